#pragma once
// The one owner of a kernel handle: move-only, closed exactly once. The system reports "no
// handle" as null from some calls and as INVALID_HANDLE_VALUE from others (CreateFileW);
// both mean empty here, so a failed open never reaches CloseHandle.
#include <windows.h>

#include <utility>

namespace qmk::win {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) {
            reset(o.release());
        }
        return *this;
    }
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    // Gives up ownership without closing (a handle kept for the rest of the process).
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) {
        if (HANDLE old = std::exchange(h_, h == INVALID_HANDLE_VALUE ? nullptr : h)) {
            CloseHandle(old);
        }
    }

private:
    HANDLE h_ = nullptr;
};

} // namespace qmk::win
