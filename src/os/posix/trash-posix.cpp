#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <utility>

#include "os/posix/listing-posix.h"
#include "os/posix/mounts-posix.h"
#include "os/posix/util-posix.h"
#include "os/trash.h"

namespace quelm::os {
namespace {

using posix::Descriptor;
using posix::DirStream;
using posix::retry_after_signal;

// A real folder (not a link), owned by `uid` when given.
bool real_folder(const PathString& path, std::optional<std::uint32_t> uid, struct stat* out = nullptr) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (uid && st.st_uid != *uid) return false;
    if (out) *out = st;
    return true;
}

PathString home_trash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return join(data, "Trash");
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return join(join(home, ".local/share"), "Trash");
    return {};
}

class PosixTrashFs final : public TrashFs {
public:
    std::vector<TrashFolder> trash_folders() override {
        std::vector<TrashFolder> folders;
        std::set<std::pair<dev_t, ino_t>> seen;
        const auto add = [&](TrashFolder folder) {
            struct stat st;
            if (!real_folder(folder.folder, ::geteuid(), &st)) return;
            if (!seen.insert({st.st_dev, st.st_ino}).second) return;
            // Canonical, as the planner names what it plans, so that the review finds each item in the plan.
            if (char* real = ::realpath(folder.folder.c_str(), nullptr)) {
                folder.folder = real;
                std::free(real);
            }
            folders.push_back(std::move(folder));
        };
        if (PathString home = home_trash(); !home.empty()) add({TrashFolder::Layout::Xdg, home, {}});
        for (const posix::Mount& mount : posix::read_mounts()) {
            for (TrashFolder& folder : volume_trash_folders(mount.point, ::geteuid())) add(std::move(folder));
        }
        return folders;
    }

    std::optional<ListError> list_names(const PathString& dir, const ListCallback& on_name) override {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return ListError{ListError::Stage::Open, OsError::last()};
        const DirStream stream(::fdopendir(fd));
        if (!stream.valid()) {
            const OsError error = OsError::last();
            ::close(fd);
            return ListError{ListError::Stage::Open, error};
        }
        PathString name;
        const int code = posix::each_name(stream.get(), [&](const dirent& entry) {
            name.assign(entry.d_name);
            return on_name(name);
        });
        if (code == 0) return std::nullopt;
        return ListError{ListError::Stage::Next, OsError::from_code(code)};
    }

    Result<std::string> read_record(const PathString& path) override {
        // Never blocks on a FIFO, never reaches through a link.
        const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd.valid()) {
            if (errno == ELOOP) return OsError::found(ErrorKind::Other);
            return OsError::last();
        }
        struct stat st;
        if (::fstat(fd.get(), &st) != 0) return OsError::last();
        if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > RECORD_LIMIT) return OsError::found(ErrorKind::Other);
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t n = retry_after_signal(-1, ::read, fd.get(), buffer, sizeof buffer);
            if (n < 0) return OsError::last();
            if (n == 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (bytes.size() > RECORD_LIMIT) return OsError::found(ErrorKind::Other);
        }
    }

    Result<void> create_file(const PathString& path, std::string_view bytes) override {
        const Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
        if (!fd.valid()) return OsError::last();
        while (!bytes.empty()) {
            const ssize_t n = retry_after_signal(-1, ::write, fd.get(), bytes.data(), bytes.size());
            if (n < 0) return OsError::last();
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        if (::fsync(fd.get()) != 0) return OsError::last();
        return os::ok();
    }

    bool exists(const PathString& path) override {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }

    std::int64_t utc_offset(std::int64_t unix_seconds) override {
        const auto t = static_cast<std::time_t>(unix_seconds);
        std::tm local{};
        if (::localtime_r(&t, &local) == nullptr) return 0;
        return local.tm_gmtoff;
    }
};

}  // namespace

std::vector<TrashFolder> volume_trash_folders(const PathString& top, std::uint32_t uid) {
    std::vector<TrashFolder> folders;
    const std::string id = std::to_string(uid);
    // A shared .Trash counts only with the sticky bit, so that no other user
    // could have put this user's folder there.
    struct stat shared;
    const PathString shared_path = join(top, ".Trash");
    if (real_folder(shared_path, std::nullopt, &shared) && (shared.st_mode & S_ISVTX) != 0) {
        const PathString own = join(shared_path, id);
        if (real_folder(own, uid)) folders.push_back({TrashFolder::Layout::Xdg, own, top});
    }
    const PathString own = join(top, ".Trash-" + id);
    if (real_folder(own, uid)) folders.push_back({TrashFolder::Layout::Xdg, own, top});
    return folders;
}

TrashFs& real_trash_fs() {
    static PosixTrashFs instance;
    return instance;
}

}  // namespace quelm::os
