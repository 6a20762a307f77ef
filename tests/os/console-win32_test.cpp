// The standard streams on Windows when they are pipes, files or missing.
// (A real console cannot be had in a test run; WriteConsoleW and ReadConsoleW
// are taken only where GetConsoleMode succeeds.)
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "os/console.h"

namespace quelm::os {
namespace {

// Puts `replacement` in place of a standard handle for the scope.
class StdHandleSwap {
public:
    // The parameter `which` is read here, and the old handle is fetched before the body replaces
    // it, so the destructor can put it back. Neither handle is owned or closed: whoever made the
    // replacement must keep it open until the swap is gone. The tests therefore declare the Pipe
    // first, as locals are destroyed in reverse order.
    StdHandleSwap(DWORD which, HANDLE replacement) : which_(which), previous_(GetStdHandle(which)) {
        SetStdHandle(which, replacement);
    }
    ~StdHandleSwap() { SetStdHandle(which_, previous_); }

private:
    DWORD which_;
    HANDLE previous_;
};

// Owns both ends of an anonymous pipe. The 64 KiB buffer lets one thread write a test's short text
// and read it back later, with no second thread to drain it.
struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    Pipe() { CreatePipe(&read, &write, nullptr, 1 << 16); }
    ~Pipe() {
        close_read();
        close_write();
    }
    // Nulling the handle makes a second call do nothing, so a test may close an end early and the
    // destructor still runs without closing it twice.
    void close_read() {
        if (read) CloseHandle(read);
        read = nullptr;
    }
    // Once this end is closed, a reader gets the bytes still buffered and then the end of input,
    // instead of waiting for more.
    void close_write() {
        if (write) CloseHandle(write);
        write = nullptr;
    }
    // Takes out what has arrived since the last call. It peeks first because ReadFile on an empty
    // pipe whose write end is open would block the test.
    std::string available() const {
        DWORD n = 0;
        if (!PeekNamedPipe(read, nullptr, 0, nullptr, &n, nullptr) || n == 0) return {};
        std::string bytes(n, '\0');
        DWORD got = 0;
        ReadFile(read, bytes.data(), n, &got, nullptr);
        bytes.resize(got);
        return bytes;
    }
    void put(std::string_view bytes) const {
        DWORD written = 0;
        WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
};

TEST(Win32ConsoleTest, TextReachesAPipeLineByLineAsUtf8) {
    Pipe pipe;
    ASSERT_NE(pipe.read, nullptr);
    StdHandleSwap swap(STD_OUTPUT_HANDLE, pipe.write);
    write_text(Stream::Out, "\xE2\x9C\x97 NOT ");
    EXPECT_EQ(pipe.available(), "");
    // The line break releases the held "NOT " text along with "touched", while "rest" after the
    // break is held back in turn.
    write_text(Stream::Out, "touched \xE2\x80\x93 x\nrest");
    EXPECT_EQ(pipe.available(), "\xE2\x9C\x97 NOT touched \xE2\x80\x93 x\n");
    // An empty line still adds its break, which completes the held "rest"; the break reaches the
    // pipe as a bare \n, with no \r.
    write_line(Stream::Out, "");
    EXPECT_EQ(pipe.available(), "rest\n");
    write_text(Stream::Out, "prompt: ");
    flush(Stream::Out);
    EXPECT_EQ(pipe.available(), "prompt: ");
}

TEST(Win32ConsoleTest, MissingStreamsDropTextAndReadAsEndOfInput) {
    // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE when it
    // fails, so both count as missing.
    for (HANDLE missing : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
        StdHandleSwap out(STD_OUTPUT_HANDLE, missing);
        StdHandleSwap err(STD_ERROR_HANDLE, missing);
        StdHandleSwap in(STD_INPUT_HANDLE, missing);
        write_line(Stream::Out, "dropped");
        write_line(Stream::Err, "dropped");
        flush(Stream::Out);
        EXPECT_FALSE(stdin_is_interactive());
        const std::optional<std::string> line = read_line();
        // End of input is an empty string; nullopt is kept for input that cannot be used, as in
        // ReadLineRefusesInvalidUtf8.
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, "");
    }
}

TEST(Win32ConsoleTest, ReadLineTakesOneLineAtATime) {
    Pipe pipe;
    StdHandleSwap swap(STD_INPUT_HANDLE, pipe.read);
    pipe.put(" yes \r\nja\n\xC3\xA4nd");
    // Without this close, the read of the last line, which has no break, would wait for more
    // bytes.
    pipe.close_write();
    EXPECT_FALSE(stdin_is_interactive());
    EXPECT_EQ(read_line(), std::optional<std::string>(" yes \r\n"));
    EXPECT_EQ(read_line(), std::optional<std::string>("ja\n"));
    EXPECT_EQ(read_line(), std::optional<std::string>("\xC3\xA4nd"));
    EXPECT_EQ(read_line(), std::optional<std::string>(""));
}

TEST(Win32ConsoleTest, ReadLineRefusesInvalidUtf8) {
    Pipe pipe;
    StdHandleSwap swap(STD_INPUT_HANDLE, pipe.read);
    pipe.put("y\xFFs\n");
    pipe.close_write();
    EXPECT_EQ(read_line(), std::nullopt);
}

TEST(Win32ConsoleTest, FilesAndOrdinaryPipesAreNotInteractive) {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::wstring path = std::wstring(temp) + L"quelm-console-test-" + std::to_wstring(GetCurrentProcessId());
    // The process id keeps parallel runs apart, and closing the handle deletes the file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        StdHandleSwap swap(STD_INPUT_HANDLE, file);
        EXPECT_FALSE(stdin_is_interactive());
    }
    CloseHandle(file);

    HANDLE other = CreateNamedPipeW(L"\\\\.\\pipe\\quelm-test-plain-pipe", PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                    4096, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    {
        StdHandleSwap swap(STD_INPUT_HANDLE, other);
        EXPECT_FALSE(stdin_is_interactive());
    }
    CloseHandle(other);
}

// The pipe through which an MSYS terminal stands in for a console (Wine 8
// reports pipe names as Windows does).
TEST(Win32ConsoleTest, MsysPtyPipeIsInteractive) {
    // The last row has both "msys" and "cygwin" in its name but no pty part, so a prefix alone
    // must not count. The process id added below also shows that text after "master-" does not
    // spoil a match.
    const struct {
        const wchar_t* prefix;
        bool interactive;
    } cases[] = {
        {L"msys-1888ae32e00d56aa-pty0-from-master-", true},
        {L"cygwin-e022582115c10879-pty4-to-master-", true},
        {L"msys-1888ae32e00d56aa-cygwin-pipe-", false},
    };
    for (const auto& c : cases) {
        const std::wstring name = L"\\\\.\\pipe\\" + std::wstring(c.prefix) + std::to_wstring(GetCurrentProcessId());
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
        {
            StdHandleSwap swap(STD_INPUT_HANDLE, pipe);
            EXPECT_EQ(stdin_is_interactive(), c.interactive);
        }
        CloseHandle(pipe);
    }
}

// A reader that has gone away is an output error like any other: the process
// goes on (a run is never cut short) and learns of it from write_error.
TEST(Win32ConsoleDeathTest, WritingToAClosedPipeIsAWriteErrorAndTheProcessGoesOn) {
    // The statement runs in a process of its own, so the standard handle needs no restoring. Exit
    // code 7 means the error was recorded, 3 that it was not; a process that dies in the write
    // gives neither.
    EXPECT_EXIT(
        {
            Pipe pipe;
            pipe.close_read();
            SetStdHandle(STD_OUTPUT_HANDLE, pipe.write);
            write_line(Stream::Out, "nobody reads this");
            std::exit(write_error(Stream::Out) ? 7 : 3);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace quelm::os
