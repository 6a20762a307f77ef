// Placeholders that keep the tree linking while the backend is written.
// Each one is removed as soon as its real body exists.
#include "os/console.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/process.h"

namespace quelm::os {
namespace {
// Stands in for the file system, process and console calls with fixed answers, so callers link but
// reach no real system. File operations that can fail all return the one error made here, while
// the free functions return empty, zero or false values or do nothing. real_fs is the way to the
// file system object, which holds no state. A real body for one of these free functions must
// replace its stub, because two definitions would fail to link.
OsError pending() { return OsError::own("not implemented yet"); }

class PendingFileSystem final : public FileSystem {
public:
    Result<PathString> current_dir() override { return pending(); }
    Result<PathString> canonical_folder(const PathString&) override { return pending(); }
    Result<FileIdentity> probe(const PathString&) override { return pending(); }
    std::optional<ListError> list_folder(const PathString&, const ListCallback&) override {
        // The error is returned without the callback ever being called, so the caller sees a
        // failure at the open stage and no entries.
        return ListError{ListError::Stage::open, pending()};
    }
    Result<FileHandle> open_for_overwrite(const PathString&) override { return pending(); }
    Result<bool> clear_readonly(const PathString&) override { return pending(); }
    Result<OpenFileInfo> query(FileHandle) override { return pending(); }
    Result<void> seek_to_start(FileHandle) override { return pending(); }
    Result<std::size_t> write(FileHandle, const void*, std::size_t) override { return pending(); }
    Result<void> flush(FileHandle) override { return pending(); }
    Result<void> truncate_to_zero(FileHandle) override { return pending(); }
    // Has no result to carry an error; open_for_overwrite never hands out a handle here, so there
    // is nothing to release.
    void close(FileHandle) override {}
    Result<void> rename_no_replace(const PathString&, const PathString&) override { return pending(); }
    Result<void> remove_folder(const PathString&) override { return pending(); }
    Result<void> remove_name(const PathString&) override { return pending(); }
    Result<void> random_bytes(void*, std::size_t) override { return pending(); }
    Result<PathString> temp_folder() override { return pending(); }
    Result<void> make_private_folder(const PathString&) override { return pending(); }
    Result<void> write_whole_file(const PathString&, std::string_view) override { return pending(); }
    Result<void> create_exclusive(const PathString&) override { return pending(); }
    Result<std::int64_t> modified_time(const PathString&) override { return pending(); }
    Result<std::string> read_whole_file(const PathString&) override { return pending(); }
    Result<void> delete_file(const PathString&) override { return pending(); }
};
}  // namespace

FileSystem& real_fs() {
    // Built on the first call and shared by every later one, so the returned reference stays valid
    // between calls.
    static PendingFileSystem instance;
    return instance;
}

// Even the program name is left out, so the list has no element 0.
std::vector<PathString> arguments(int, char**) { return {}; }
std::optional<PathString> get_env(const char*) { return std::nullopt; }
std::optional<std::string> system_language_setting() { return std::nullopt; }
std::uint32_t process_id() { return 0; }
std::int64_t system_time_now() { return 0; }
// The clock stands still: any measured interval is 0, and a loop waiting for a deadline above 0
// would never end.
std::int64_t monotonic_now_ns() { return 0; }
void sleep_ms(unsigned) {}
// The function is dropped without being run, and false tells the caller that no thread took it.
bool start_detached_thread(std::function<void()>, std::size_t) { return false; }
void open_web_address(std::string_view) {}

void write_text(Stream, std::string_view) {}
void flush(Stream) {}
bool stdin_is_interactive() { return false; }
std::optional<std::string> read_line() { return std::nullopt; }
}  // namespace quelm::os
