#pragma once
// The small files through which invocations pool their paths (SpoolFs), and its forwarder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/fs_types.h"

namespace quelm {
namespace os {

// The small files through which several invocations pool their paths.
class SpoolFs {
public:
    virtual ~SpoolFs() = default;

    // The user's own temporary folder. Fails with the system's error when the
    // system has none to give.
    virtual Result<PathString> temp_folder() = 0;
    // Creates the folder (and missing parents) for this user alone. Fails
    // with ErrorKind::UnsafeFolder when an existing one is not safe to
    // use (POSIX: a link, another owner, writable by others), with
    // ErrorKind::AlreadyExists when a file (Windows) holds the name.
    virtual Result<void> make_private_folder(const PathString& path) = 0;
    // Lists the names in `dir` in the system's order, as PlanningFs::list_folder does.
    virtual std::optional<ListError> list_folder(const PathString& dir, const ListCallback& on_name) = 0;
    // Creates or empties the file and writes all of `bytes`. POSIX: never
    // through a link, readable by this user alone.
    virtual Result<void> write_whole_file(const PathString& path, std::string_view bytes) = 0;
    // Creates a new empty file; fails with ErrorKind::AlreadyExists if the name exists.
    virtual Result<void> create_exclusive(const PathString& path) = 0;
    // Last-write time in 100 ns units since 1601-01-01 (FILETIME scale on
    // both platforms). Fails with ErrorKind::NotFound when nothing is there.
    virtual Result<std::int64_t> modified_time(const PathString& path) = 0;
    // The whole content. Fails with ErrorKind::NotFound when nothing is there.
    virtual Result<std::string> read_whole_file(const PathString& path) = 0;
    // Removes the file's name. Fails with ErrorKind::NotFound when it is gone.
    virtual Result<void> delete_file(const PathString& path) = 0;
};

// Forwards every spool operation to another SpoolFs; tests derive from it
// and override only the calls they fail.
class ForwardingSpoolFs : public SpoolFs {
public:
    explicit ForwardingSpoolFs(SpoolFs& inner) : inner_(inner) {}

    Result<PathString> temp_folder() override { return inner_.temp_folder(); }
    Result<void> make_private_folder(const PathString& p) override { return inner_.make_private_folder(p); }
    std::optional<ListError> list_folder(const PathString& d, const ListCallback& f) override {
        return inner_.list_folder(d, f);
    }
    Result<void> write_whole_file(const PathString& p, std::string_view b) override {
        return inner_.write_whole_file(p, b);
    }
    Result<void> create_exclusive(const PathString& p) override { return inner_.create_exclusive(p); }
    Result<std::int64_t> modified_time(const PathString& p) override { return inner_.modified_time(p); }
    Result<std::string> read_whole_file(const PathString& p) override { return inner_.read_whole_file(p); }
    Result<void> delete_file(const PathString& p) override { return inner_.delete_file(p); }

protected:
    SpoolFs& inner_;
};

}  // namespace os
}  // namespace quelm
