#pragma once
// A thread's membership in a COM apartment, held for as long as the holder lives. The main
// thread's single-threaded apartment is held by the entry point for the whole run (the
// browser core and the image decoder need it); a modal dialog on another path joins for its
// own use only.
#include <windows.h>

#include <objbase.h>

namespace qmk::win {

class ComApartment {
public:
    explicit ComApartment(DWORD mode = COINIT_APARTMENTTHREADED);
    // Balances a successful join only: S_FALSE (already a member in the same mode) counts,
    // a refusal such as RPC_E_CHANGED_MODE does not.
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT result() const { return hr_; }
    bool joined() const { return SUCCEEDED(hr_); }

private:
    HRESULT hr_;
};

// True when the calling thread is in a single-threaded apartment, the main one included.
bool in_single_threaded_apartment();

} // namespace qmk::win
