// Standard streams on POSIX: whole lines, closed pipes, closed streams, one line of input.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "os/console.h"

namespace quelm::os {
namespace {

// Runs `body` in a child process and returns its wait status; the child
// leaves with _exit(body()).
int in_child(const std::function<int()>& body) {
    std::fflush(nullptr);  // the child must not write out what the parent has buffered
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

std::string drain(int fd) {
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// A reader that has gone away is an output error like any other: the
// process goes on (a run is never cut short) and learns of it from write_error.
TEST(ConsolePosixTest, AClosedPipeIsAWriteErrorAndTheProcessGoesOn) {
    for (const Stream stream : {Stream::Out, Stream::Err}) {
        const int status = in_child([&] {
            claim_standard_streams();
            int p[2];
            if (::pipe(p) != 0) return 90;
            ::close(p[0]);
            ::dup2(p[1], stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO);
            if (write_error(stream)) return 91;
            write_line(stream, "nobody reads this");
            const std::optional<OsError> error = write_error(stream);
            if (!error) return 92;
            return error->code == EPIPE ? 0 : 93;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (stream == Stream::Out ? "out" : "err") << ": status " << status;
    }
}

// A standard stream closed before the start: whatever the program writes
// there fails, and no file opened later takes its number (our text would land in it).
TEST(ConsolePosixTest, AStreamClosedBeforeTheStartFailsAndLendsNoFileItsNumber) {
    char name[] = "/tmp/quelm-console-XXXXXX";
    const int made = ::mkstemp(name);
    ASSERT_GE(made, 0);
    ::close(made);
    for (const Stream stream : {Stream::Out, Stream::Err}) {
        const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
        const int status = in_child([&] {
            ::close(fd);
            claim_standard_streams();
            const int file = ::open(name, O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (file < 0) return 90;
            if (file == fd) return 91;
            write_line(stream, "plan text");
            flush(stream);
            return write_error(stream) ? 0 : 92;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (stream == Stream::Out ? "out" : "err") << ": status " << status;
        int file = ::open(name, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        EXPECT_EQ(drain(file), "");
        ::close(file);
    }
    ::unlink(name);
}

// A failed write is recorded for the stream it failed on, the first failure
// kept; text that went out records nothing.
TEST(ConsolePosixTest, AFailedWriteIsRecordedAndASuccessfulOneIsNot) {
    struct Row {
        const char* name;
        const char* device;  // opened as standard output; nullptr: a pipe that is read
        int expected_errno;  // 0: no failure recorded
    };
    const Row rows[] = {{"full device", "/dev/full", ENOSPC}, {"pipe", nullptr, 0}, {"null device", "/dev/null", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.device && ::access(row.device, W_OK) != 0) GTEST_SKIP() << row.device << " is not here";
        const int status = in_child([&] {
            int p[2] = {-1, -1};
            const int fd = row.device ? ::open(row.device, O_WRONLY) : (::pipe(p) == 0 ? p[1] : -1);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return 90;
            // The pipe holds one short line without a reader having to take it.
            write_line(Stream::Out, "one line");
            write_line(Stream::Out, "and another");
            if (write_error(Stream::Err)) return 91;  // the other stream stays clean
            const std::optional<OsError> failed = write_error(Stream::Out);
            if (!failed) return 0;
            return failed->code == ENOSPC ? 28 : 92;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), row.expected_errno == ENOSPC ? 28 : 0);
    }
}

TEST(ConsolePosixTest, TextReachesTheStreamLineByLineOrOnFlush) {
    // Each step's failure is its own exit code.
    const int status = in_child([] {
        int p[2];
        if (::pipe(p) != 0) return 90;
        ::fcntl(p[0], F_SETFL, O_NONBLOCK);
        ::dup2(p[1], STDERR_FILENO);
        write_text(Stream::Err, "abc");
        if (!drain(p[0]).empty()) return 1;
        write_text(Stream::Err, "d\ne");
        if (drain(p[0]) != "abcd\n") return 2;
        write_text(Stream::Err, "f\ng\nh");
        if (drain(p[0]) != "ef\ng\n") return 3;
        flush(Stream::Err);
        if (drain(p[0]) != "h") return 4;
        write_text(Stream::Err, "prompt: ");
        std::exit(0);  // text without a line break still goes out at the end
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // The unfinished prompt of a process that ends normally is not lost.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::fflush(nullptr);  // the child's exit flushes every stream it inherited
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        ::dup2(p[1], STDOUT_FILENO);
        write_text(Stream::Out, "Type yes: ");
        std::exit(0);
    }
    ::close(p[1]);
    EXPECT_EQ(drain(p[0]), "Type yes: ");
    ::close(p[0]);
    ::waitpid(pid, nullptr, 0);
}

class StdinFrom {
public:
    explicit StdinFrom(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    ~StdinFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

TEST(ConsolePosixTest, ReadLineStopsAtTheLineBreak) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const std::string input = "first\nsecond\nbad \xff\nlast";
    ASSERT_EQ(::write(p[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(p[1]);
    StdinFrom redirect(p[0]);
    ::close(p[0]);

    EXPECT_FALSE(stdin_is_interactive());
    EXPECT_EQ(read_line(), std::optional<std::string>("first\n"));
    char rest[7];
    ASSERT_EQ(::read(STDIN_FILENO, rest, sizeof rest), 7);  // nothing after the line was consumed
    EXPECT_EQ(std::string(rest, 7), "second\n");
    EXPECT_EQ(read_line(), std::nullopt);  // not UTF-8
    EXPECT_EQ(read_line(), std::optional<std::string>("last"));
    EXPECT_EQ(read_line(), std::optional<std::string>(""));

    ::close(STDIN_FILENO);
    EXPECT_EQ(read_line(), std::optional<std::string>(""));  // no standard input: end of input
}

TEST(ConsolePosixTest, ATerminalIsInteractive) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    {
        StdinFrom redirect(terminal);
        EXPECT_TRUE(stdin_is_interactive());
    }
    ::close(terminal);
    ::close(master);
}

}  // namespace
}  // namespace quelm::os
