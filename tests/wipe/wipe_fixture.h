#pragma once
// Seams for the wipe tests: a known key, recorded writes, and faults on chosen calls.

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "os/fs.h"
#include "plan/plan.h"
#include "support/temp_dir.h"
#include "wipe/random.h"
#include "wipe/wipe.h"

namespace quelm::test {

inline constexpr std::uint8_t TEST_KEY[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// The real destructive steps with a known key, every write recorded, and optional
// faults: each hook returns an error to fail the call, or nullopt to let it through.
class SeamFs : public os::ForwardingOverwriteDisk, public os::ForwardingNameDisk, public os::EntropySource {
public:
    template <class T>
    using Result = os::Result<T>;

    // Both halves of the disk, as a wipe is handed them.
    os::Disk disk() { return {*this, *this}; }

    struct Write {
        os::FileHandle file;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Write> writes;
    // Write-behind hints, with how many bytes had been written when each came.
    struct Hint {
        bool drop;
        std::uint64_t offset, size, written_before;
    };
    std::vector<Hint> hints;
    std::vector<PathString> renamed_to;
    bool random_down = false;
    // What the random source fails with while it is down: as the backends report a refusal.
    os::OsError random_failure = os::OsError::found(os::ErrorKind::Unexpected);
    std::function<std::optional<os::OsError>(const PathString&)> on_open;
    std::function<std::optional<os::OsError>(std::size_t write_index)> on_write;
    bool accept_no_byte = false;  // every write takes nothing, as a full device may answer
    std::function<void(const PathString& from, const PathString& to)> after_rename;
    // Runs right before each rename, after the run's check of the name.
    std::function<void(const PathString& from)> before_rename;
    std::function<std::optional<os::OsError>(const PathString&)> on_remove_name;
    // Whether the removal of this item (file, link or folder, under whatever
    // name it has by then) reports success and leaves the name, as a name
    // held open elsewhere does.
    std::function<bool(const FileIdentity&)> removal_leaves_name;
    // Runs before each query() of an open file, with the index of the query.
    std::function<void(os::FileHandle, int index)> before_query;
    int queries = 0;

    // lease_broken() answers true from its call with this index on (-1: never);
    // the calls are counted in `lease_queries`.
    int lease_broken_from = -1;
    int lease_queries = 0;
    // The break time lease_break_ms() reports (nullopt: the real one).
    std::optional<std::uint64_t> break_ms;
    // Names removed so far, and at each close of an open file how many had been.
    int removals = 0;
    std::vector<int> removals_at_close;

    // Appends `n` bytes to the open file behind the run's back (not recorded).
    void append(os::FileHandle f, std::size_t n) {
        const auto size = real_.query(f);
        if (!size || !real_.seek(f, size->size)) throw std::runtime_error("cannot append");
        const std::string bytes(n, 'A');
        if (!real_.write(f, bytes.data(), n) || !real_.flush(f)) throw std::runtime_error("cannot append");
    }

    Result<void> random_bytes(void* out, std::size_t n) override {
        if (random_down) return random_failure;
        std::memcpy(out, TEST_KEY, n < 32 ? n : 32);
        return os::ok();
    }
    Result<os::FileHandle> open_exclusive(const os::Folder& f, const PathString& n) override {
        if (on_open)
            if (auto e = on_open(os::join(f.path, n))) return *e;
        return real_.open_exclusive(f, n);
    }
    Result<os::OpenFileInfo> query(os::FileHandle f) override {
        if (before_query) before_query(f, queries);
        ++queries;
        return real_.query(f);
    }
    Result<std::size_t> write(os::FileHandle f, const void* d, std::size_t n) override {
        if (on_write)
            if (auto e = on_write(writes.size())) return *e;
        if (accept_no_byte) return std::size_t{0};
        auto r = real_.write(f, d, n);
        if (r) {
            auto* b = static_cast<const std::uint8_t*>(d);
            writes.push_back({f, std::vector<std::uint8_t>(b, b + *r)});
        }
        return r;
    }
    bool lease_broken(os::FileHandle f) override {
        const int index = lease_queries++;
        if (lease_broken_from >= 0 && index >= lease_broken_from) return true;
        return real_.lease_broken(f);
    }
    std::uint64_t lease_break_ms() override { return break_ms ? *break_ms : real_.lease_break_ms(); }
    void close(os::FileHandle f) override {
        if (f != os::NO_FILE) removals_at_close.push_back(removals);
        real_.close(f);
    }
    void start_writeback(os::FileHandle f, std::uint64_t o, std::uint64_t n) override {
        hints.push_back({false, o, n, bytes_written()});
        real_.start_writeback(f, o, n);
    }
    void drop_cached(os::FileHandle f, std::uint64_t o, std::uint64_t n) override {
        hints.push_back({true, o, n, bytes_written()});
        real_.drop_cached(f, o, n);
    }
    std::uint64_t bytes_written() const {
        std::uint64_t total = 0;
        for (const auto& w : writes) total += w.bytes.size();
        return total;
    }
    Result<void> rename_no_replace(const os::Folder& f, const PathString& a, const PathString& b,
                                   const FileIdentity& expected) override {
        if (before_rename) before_rename(os::join(f.path, a));
        auto r = real_.rename_no_replace(f, a, b, expected);
        if (r) {
            renamed_to.push_back(os::join(f.path, b));
            if (after_rename) after_rename(os::join(f.path, a), os::join(f.path, b));
        }
        return r;
    }
    Result<void> remove_name(const os::Folder& f, const PathString& n, const FileIdentity& expected) override {
        if (on_remove_name)
            if (auto e = on_remove_name(os::join(f.path, n))) return *e;
        if (removal_leaves_name && removal_leaves_name(expected)) return os::ok();
        Result<void> removed = real_.remove_name(f, n, expected);
        if (removed) ++removals;
        return removed;
    }
    Result<void> remove_folder(const os::Folder& f, const PathString& n, const FileIdentity& expected) override {
        if (removal_leaves_name && removal_leaves_name(expected)) return os::ok();
        return real_.remove_folder(f, n, expected);
    }

protected:
    os::FileSystem& real_ = os::real_fs();
};

// A wipe of single entries on a seam's disk with the keystream of TEST_KEY:
// the chunks it reports are recorded, and it stops when `stop` says so.
class SeamWipe : public RunObserver {
public:
    explicit SeamWipe(SeamFs& seam) : seam_(seam) {}

    RandomSource source = RandomSource::with_key(TEST_KEY);
    std::vector<std::uint64_t> chunks;
    std::function<void(std::uint64_t bytes)> on_chunk;  // runs after each chunk is recorded
    std::function<bool()> stop;

    WipeContext context() { return {seam_.disk(), source, *this}; }
    EntryResult wipe(const PlanEntry& entry) { return wipe_file(context(), entry); }
    Step remove(const PlanEntry& entry, bool as_folder) { return remove_entry(context(), entry, as_folder); }

    void chunk_written(std::uint64_t bytes) override {
        chunks.push_back(bytes);
        if (on_chunk) on_chunk(bytes);
    }
    bool stop_requested() override { return stop && stop(); }

private:
    SeamFs& seam_;
};

// How a wiped entry went, as one value to compare: nullopt when it failed.
inline std::optional<Removal> removal_of(const EntryResult& result) {
    if (!result) return std::nullopt;
    return result->how;
}
// Why it failed, as the user reads it (a failed expectation's message); empty when it did not fail.
inline std::string failure_text(const EntryResult& result) { return result ? std::string() : describe(result.error()); }

// The kind a step failed with; nullopt when it was done.
inline std::optional<ReasonKind> failed_with(const Step& step) {
    if (step) return std::nullopt;
    return step.error().kind;
}

// The keystream of TEST_KEY from its start.
inline std::vector<std::uint8_t> test_keystream(std::size_t bytes) {
    RandomSource s = RandomSource::with_key(TEST_KEY);
    std::vector<std::uint8_t> out;
    out.reserve(bytes);
    while (out.size() < bytes) {
        std::size_t n = std::min(bytes - out.size(), CHUNK_SIZE);
        const std::uint8_t* p = s.fill(n);
        out.insert(out.end(), p, p + n);
    }
    return out;
}

inline PlanEntry entry_for(const std::filesystem::path& p) {
    auto probed = probe_identity(os::real_fs(), test::path_string(p));
    if (!probed) throw std::runtime_error("cannot probe " + p.string());
    return PlanEntry{test::path_string(p), *probed, 0};
}

}  // namespace quelm::test

namespace quelm {
// A reason in a failed expectation reads as the user would see it.
inline void PrintTo(const Reason& reason, std::ostream* out) { *out << describe(reason); }
}  // namespace quelm
