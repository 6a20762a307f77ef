#pragma once
// Errors as values: every platform operation returns a Result.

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
    Unexpected,        // the system refused without a reason to give (the program's own error, no code)
    ShortWrite,        // a write that accepted no byte (the program's own error, no code)
    Other,
};

struct OsError {
    int code = 0;  // GetLastError() / errno; 0 for errors the program makes itself
    ErrorKind kind = ErrorKind::Other;
    std::string message;    // the system's text (trimmed, UTF-8) or the program's own text
    bool own_text = false;  // made by the program: shown as `message` alone

    // "{message} (os error {code})" for system errors, `message` for the program's own.
    std::string display() const;

    // The system's error `code` with its kind and message (backend-specific).
    static OsError from_code(int code);
    // The calling thread's last system error (GetLastError() / errno).
    static OsError last();
    static OsError own(std::string text, ErrorKind kind = ErrorKind::Other) {
        return OsError{0, kind, std::move(text), true};
    }
    static OsError short_write() { return own("failed to write whole buffer", ErrorKind::ShortWrite); }
};

// A value or the reason there is none; E is the system's error unless a
// layer above gives its own reasons.
template <class T, class E = OsError>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }

private:
    std::optional<E> error_;
};

}  // namespace quelm::os
