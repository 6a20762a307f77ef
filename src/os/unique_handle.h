#pragma once
// One owner for a system handle, closed when the owner goes; the backends
// give it their kind of handle through a small traits type:
//   struct Traits { using Handle = ...; static bool valid(Handle); static void close(Handle); };

#include <utility>

namespace quelm::os {

template <class Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    explicit UniqueHandle(Handle h) : h_(h) {}
    ~UniqueHandle() {
        if (valid()) Traits::close(h_);
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    bool valid() const { return Traits::valid(h_); }
    Handle get() const { return h_; }
    // Hands the handle on; this owner then closes nothing.
    Handle release() { return std::exchange(h_, Traits::invalid()); }

private:
    Handle h_;
};

}  // namespace quelm::os
