#pragma once
// The one owner of a string that COM hands out (a getter's LPWSTR out-parameter): freed with
// CoTaskMemFree exactly once, also when the call that filled it reported a failure.
#include <windows.h>

#include <objbase.h>

#include <string>
#include <utility>

#include "platform/win32/wide.hpp"

namespace qmk::win {

class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    CoTaskString(CoTaskString&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    CoTaskString& operator=(CoTaskString&& o) noexcept {
        if (this != &o) {
            CoTaskMemFree(std::exchange(p_, std::exchange(o.p_, nullptr)));
        }
        return *this;
    }
    ~CoTaskString() { CoTaskMemFree(p_); }

    // For the out-parameter: frees what is held and hands out the slot.
    LPWSTR* put() {
        CoTaskMemFree(std::exchange(p_, nullptr));
        return &p_;
    }
    const wchar_t* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // As UTF-8; empty when nothing is held.
    std::string utf8() const { return p_ ? from_wide(p_) : std::string(); }

private:
    LPWSTR p_ = nullptr;
};

} // namespace qmk::win
