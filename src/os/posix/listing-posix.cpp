// Listing folders on POSIX, and the helper thread that takes the listed
// items' identities beside the listing thread.
#include "os/posix/listing-posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "os/posix/util-posix.h"

namespace quelm::os::posix {
namespace {

// A listed name and its item's identity (`error` the errno where none could be taken).
struct ListedItem {
    PathString name;
    FileIdentity identity;
    int error = 0;
};

// Names read ahead of the caller at the most: all the memory a listing holds.
constexpr std::size_t LIST_BATCH = 256;
// Below this, waking the helper costs more than it saves.
constexpr std::size_t SHARED_BATCH = 16;

// The first names of a folder, read by the helper before the walk lists it:
// its stream, open and read that far, and the names (at most LIST_BATCH).
struct ReadAhead {
    explicit ReadAhead(PathString folder) : dir(std::move(folder)), stream(open_listing(dir)) {}
    PathString dir;
    DirStream stream;
    std::vector<ListedItem> batch;
    bool ended = false;  // the stream was read to its end
};

// Opens `dir` and reads its first names; nullptr where opening or reading
// fails (the listing then does it again, and meets the failure itself).
std::unique_ptr<ReadAhead> read_ahead(PathString dir) {
    auto ahead = std::make_unique<ReadAhead>(std::move(dir));
    if (!ahead->stream.valid()) return nullptr;
    const int code = each_name(ahead->stream.get(), [&](const dirent& entry) {
        ahead->batch.emplace_back().name.assign(entry.d_name);
        return ahead->batch.size() < LIST_BATCH;
    });
    if (code != 0) return nullptr;
    ahead->ended = ahead->batch.size() < LIST_BATCH;
    return ahead;
}

// The identities of a run of listed items in one folder. The listing thread
// takes them from the front and hands each on at once; the helper thread
// (if any) takes them from the back, so that the two meet once and neither
// waits for the other before that.
class IdentityJob {
public:
    IdentityJob(int dirfd, ListedItem* items, std::size_t count) : dirfd_(dirfd), items_(items), count_(count) {
        for (std::size_t i = 0; i < count; ++i) state_[i].store(FREE, std::memory_order_relaxed);
    }

    // The helper's part: from the back until it meets an item already taken.
    void work() {
        for (std::size_t i = count_; i-- > 0 && !stopped_.load(std::memory_order_relaxed) && take(i);) {
        }
    }

    // The caller wants no more: the helper takes no further item.
    void stop() { stopped_.store(true, std::memory_order_relaxed); }

    // Item `i` with its identity, taken here unless the helper has it.
    const ListedItem& finished(std::size_t i) {
        if (!take(i)) {
            // The helper is on it: at most one item's wait, where the two met.
            for (int spins = 0; state_[i].load(std::memory_order_acquire) != DONE; ++spins) {
                if (spins > 64) std::this_thread::yield();
            }
        }
        return items_[i];
    }

private:
    enum : unsigned char { FREE, TAKEN, DONE };

    // Takes item `i`'s identity unless the other thread has claimed it.
    bool take(std::size_t i) {
        unsigned char expected = FREE;
        if (!state_[i].compare_exchange_strong(expected, TAKEN, std::memory_order_relaxed)) return false;
        ListedItem& item = items_[i];
        item.error = take_identity(dirfd_, item.name.c_str(), AT_SYMLINK_NOFOLLOW, item.identity);
        state_[i].store(DONE, std::memory_order_release);
        return true;
    }

    int dirfd_;
    ListedItem* items_;
    std::size_t count_;
    std::atomic<bool> stopped_{false};
    std::atomic<unsigned char> state_[LIST_BATCH];
};

// A second thread that takes identities alongside the listing thread: each
// item costs two system calls (statx and name_to_handle_at), most of the
// time planning takes. Between two folders it reads the next one's names,
// which the listing thread would otherwise read alone.
class IdentityHelper {
public:
    // The one helper, started at its first use; nullptr with a single CPU or
    // where no thread can be started (the listing thread then does it all).
    static IdentityHelper* get() {
        static IdentityHelper* const helper = start();
        return helper;
    }

    // Offers `job` to the helper while it is free (another listing thread
    // may have it); once the offer ends, the helper no longer touches it.
    class Offer {
    public:
        Offer(IdentityHelper* helper, IdentityJob& job) : job_(job) {
            if (helper == nullptr) return;
            {
                const std::lock_guard<std::mutex> lock(helper->mutex_);
                if (helper->job_ != nullptr || helper->working_) return;
                helper->job_ = &job;
            }
            helper_ = helper;
            helper->wake_.notify_one();
        }
        ~Offer() {
            if (helper_ == nullptr) return;
            std::unique_lock<std::mutex> lock(helper_->mutex_);
            if (helper_->job_ == &job_) helper_->job_ = nullptr;  // never taken
            helper_->done_.wait(lock, [&] { return !helper_->working_; });
        }
        Offer(const Offer&) = delete;
        Offer& operator=(const Offer&) = delete;

    private:
        IdentityJob& job_;
        IdentityHelper* helper_ = nullptr;
    };

    // The folder to be listed after the one the caller lists now (nullopt:
    // none); what was read ahead for any other one is let go.
    void expect(const std::optional<PathString>& dir) {
        std::unique_ptr<ReadAhead> dropped[2];
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (dir == wanted_) return;
            dropped[0] = std::move(current_ahead_);
            current_ = std::exchange(wanted_, dir);
            current_ahead_ = std::move(ahead_);
            if (!dir) {
                current_.reset();
                dropped[1] = std::move(current_ahead_);
            }
            to_read_ = dir.has_value() && reading_ != dir;
        }
        wake_.notify_one();
    }

    // What was read ahead of `dir`, once the helper is done reading it; nullptr if nothing.
    std::unique_ptr<ReadAhead> claim(const PathString& dir) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return reading_ != dir; });
        if (current_ == dir) {
            current_.reset();
            return std::move(current_ahead_);
        }
        if (wanted_ == dir) {
            wanted_.reset();
            to_read_ = false;
            return std::move(ahead_);
        }
        return nullptr;
    }

private:
    static IdentityHelper* start() {
        if (std::thread::hardware_concurrency() < 2) return nullptr;
        // Lives as long as the process, as its thread does.
        auto* helper = new IdentityHelper;
        // The helper takes no signal: each stays with the threads that expect it.
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        pthread_t thread;
        const int failed = ::pthread_create(
            &thread, nullptr,
            [](void* self) -> void* {
                static_cast<IdentityHelper*>(self)->serve();
                return nullptr;
            },
            helper);
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (failed != 0) {
            delete helper;
            return nullptr;
        }
        ::pthread_detach(thread);
        return helper;
    }

    // The next folder's names first: until they are read the listing thread
    // takes the present folder's identities alone, then the helper joins it.
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return job_ != nullptr || to_read_; });
            if (to_read_ && wanted_) {
                to_read_ = false;
                PathString dir = *wanted_;
                reading_ = dir;
                lock.unlock();
                std::unique_ptr<ReadAhead> read = read_ahead(std::move(dir));
                lock.lock();
                // Kept only while that folder is still to be listed.
                if (wanted_ == reading_)
                    ahead_ = std::move(read);
                else if (current_ == reading_)
                    current_ahead_ = std::move(read);
                reading_.reset();
                if (read) {
                    lock.unlock();
                    read.reset();
                    lock.lock();
                }
            } else if (IdentityJob* job = std::exchange(job_, nullptr)) {
                working_ = true;
                lock.unlock();
                job->work();
                lock.lock();
                working_ = false;
            }
            to_read_ = to_read_ && wanted_.has_value();
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    IdentityJob* job_ = nullptr;  // offered, not yet taken by the helper
    bool working_ = false;        // the helper is on a job
    std::optional<PathString> wanted_;           // the folder expected to be listed next
    std::unique_ptr<ReadAhead> ahead_;           // read ahead of wanted_
    std::optional<PathString> current_;          // the one expected before it, listed now
    std::unique_ptr<ReadAhead> current_ahead_;   // read ahead of current_
    bool to_read_ = false;                       // wanted_ is still to be read ahead
    std::optional<PathString> reading_;          // the folder the helper reads ahead now
};

}  // namespace

DIR* stream_of(int fd) {
    if (fd < 0) return nullptr;
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        const int code = errno;
        ::close(fd);
        errno = code;
    }
    return stream;
}

DIR* open_listing(const PathString& dir) { return stream_of(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

void expect_listing(const std::optional<PathString>& dir) {
    if (IdentityHelper* helper = IdentityHelper::get()) helper->expect(dir);
}

std::optional<ListError> list_with_identities(const PathString& dir, const EntryCallback& on_entry) {
    IdentityHelper* const helper = IdentityHelper::get();
    std::unique_ptr<ReadAhead> ahead = helper != nullptr ? helper->claim(dir) : nullptr;
    const DirStream stream(ahead ? ahead->stream.release() : open_listing(dir));
    if (!stream.valid()) return ListError{ListError::Stage::Open, OsError::last()};
    const int fd = ::dirfd(stream.get());
    // Reused: each slot keeps its name's buffer from one batch to the next.
    std::vector<ListedItem> batch;
    std::size_t filled = 0;
    bool ended = false;
    if (ahead) {
        batch = std::move(ahead->batch);
        filled = batch.size();
        ended = ahead->ended;
    }
    bool stopped = false;
    // Hands on the names read so far with their identities.
    const auto deliver = [&] {
        IdentityJob job(fd, batch.data(), filled);
        const IdentityHelper::Offer offer(filled >= SHARED_BATCH ? helper : nullptr, job);
        for (std::size_t i = 0; i < filled && !stopped; ++i) {
            const ListedItem& item = job.finished(i);
            stopped = item.error == 0 ? !on_entry(item.name, item.identity)
                                      : !on_entry(item.name, OsError::from_code(item.error));
        }
        job.stop();
        filled = 0;
        return !stopped;
    };
    // A full batch read ahead goes first; a stream read to its end is not read again.
    if (filled == LIST_BATCH) deliver();
    const int code = stopped || ended ? 0 : each_name(stream.get(), [&](const dirent& entry) {
        if (filled == batch.size()) batch.emplace_back();
        batch[filled++].name.assign(entry.d_name);
        return filled < LIST_BATCH || deliver();
    });
    // What was read before the end, or before a failure, was listed.
    if (!stopped && filled > 0) deliver();
    if (stopped || code == 0) return std::nullopt;
    return ListError{ListError::Stage::Next, OsError::from_code(code)};
}

}  // namespace quelm::os::posix
