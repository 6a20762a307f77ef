#pragma once
// Errors as values: every platform operation returns a Result.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quelm::os {

// How the program reacts to an error; one mapping per backend (error-*.cpp).
enum class ErrorKind {
    NotFound,          // Windows 2, 3, 15, 53, 67; ENOENT
    PermissionDenied,  // Windows 5; EACCES, EPERM
    DirNotEmpty,       // Windows 145; ENOTEMPTY, EEXIST from rmdir
    AlreadyExists,     // Windows 80, 183; EEXIST
    Interrupted,       // EINTR: the call is simply repeated
    Changed,           // the item, or a folder on the way to it, is no longer the one expected
    InUse,             // POSIX: another process has the file open (no write lease to be had)
    Unexpected,        // the system refused without a reason to give (any code it gave is kept)
    ShortWrite,        // a write that accepted no byte (found by the program: no code)
    UnsafeFolder,      // a folder not safe to use: a link or no folder, another user's, writable by others (no code)
    Other,

    Count,  // not a kind: how many there are, so that a table of every kind cannot miss one
};

// A failure as the system or the program found it: its facts, never a
// sentence; the words for it are made where it is shown (lang).
struct OsError {
    int code = 0;  // GetLastError() / errno; 0 for what the program finds itself
    ErrorKind kind = ErrorKind::Other;
    std::string message;  // the system's text (trimmed, UTF-8); empty for what the program finds

    // "{message} (os error {code})": the system's own words.
    std::string display() const;

    // The system's error `code` with its kind and message (backend-specific).
    static OsError from_code(int code);
    // The calling thread's last system error (GetLastError() / errno).
    static OsError last();
    // A failure the program finds itself, told by its kind alone.
    static OsError found(ErrorKind kind) { return OsError{0, kind, {}}; }
};

// What a step that succeeded returns: `return os::ok();`. A Result<void> says
// success only when it is told so.
struct Success {};
constexpr Success ok() { return {}; }

// Debug builds (no NDEBUG): a result dropped without being looked at aborts,
// as llvm::Error does, so that no failure goes unseen. A copy or a move
// hands the duty to look on to the new result.
class CheckedOnce {
#ifdef NDEBUG
protected:
    void checked() const {}
#else
public:
    CheckedOnce() = default;
    CheckedOnce(const CheckedOnce& o) : unchecked_(o.unchecked_) { o.unchecked_ = false; }
    CheckedOnce(CheckedOnce&& o) noexcept : unchecked_(o.unchecked_) { o.unchecked_ = false; }
    CheckedOnce& operator=(const CheckedOnce& o) {
        expect_checked();
        unchecked_ = o.unchecked_;
        o.unchecked_ = false;
        return *this;
    }
    CheckedOnce& operator=(CheckedOnce&& o) noexcept {
        expect_checked();
        unchecked_ = o.unchecked_;
        o.unchecked_ = false;
        return *this;
    }
    ~CheckedOnce() { expect_checked(); }

protected:
    void checked() const { unchecked_ = false; }

private:
    void expect_checked() const {
        if (!unchecked_) return;
        std::fputs("quelm: a Result was dropped without being checked\n", stderr);
        std::abort();
    }
    mutable bool unchecked_ = true;
#endif
};

// A value or the reason there is none; E is the system's error unless a
// layer above gives its own reasons.
template <class T, class E = OsError>
class [[nodiscard]] Result : CheckedOnce {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const {
        checked();
        return v_.index() == 0;
    }
    explicit operator bool() const { return ok(); }
    T& value() & {
        checked();
        return std::get<0>(v_);
    }
    const T& value() const& {
        checked();
        return std::get<0>(v_);
    }
    T&& value() && {
        checked();
        return std::get<0>(std::move(v_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const E& error() const& {
        checked();
        return std::get<1>(v_);
    }
    E&& error() && {
        checked();
        return std::get<1>(std::move(v_));
    }
    // Drops the result on purpose: whatever it says changes nothing here.
    void ignore() const { checked(); }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> : CheckedOnce {
public:
    // No default: success is said (os::ok()), never assumed.
    Result(Success) {}
    Result(E error) : error_(std::move(error)) {}

    bool ok() const {
        checked();
        return !error_.has_value();
    }
    explicit operator bool() const { return ok(); }
    const E& error() const& {
        checked();
        return *error_;
    }
    E&& error() && {
        checked();
        return std::move(*error_);
    }
    // Drops the result on purpose: whatever it says changes nothing here.
    void ignore() const { checked(); }

private:
    std::optional<E> error_;
};

}  // namespace quelm::os
