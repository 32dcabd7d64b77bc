#pragma once
// The one implementation of IUnknown for every COM object we hand to WebView2 (completion
// and event handlers, the environment options) and for the objects of the test runtime.
// The runtime may hold our objects after the call that received them returns, so they
// live on the heap and die with their last reference, never with a scope of ours.
#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

#include "platform/guarded.hpp"
#include "platform/win32/com_ptr.hpp"
#include "platform/win32/webview2/webview2_abi.hpp"

namespace qmk::wv2 {

// Derived: the final class (CRTP, deleted on the last Release). Iface: the most derived
// interface it implements. Also: base interfaces of Iface that QueryInterface answers as
// well (one object, one vtable, so the same pointer serves all of them).
template <class Derived, class Iface, class... Also> class ComObject : public Iface {
    static_assert((std::is_base_of_v<Also, Iface> && ...));

public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        const bool known = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid<Iface>) ||
                           (IsEqualIID(riid, iid<Also>) || ...);
        if (!known || !static_cast<Derived*>(this)->offers(riid)) {
            return E_NOINTERFACE;
        }
        *out = static_cast<Iface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return left;
    }

    // A hook for objects that must refuse one of their interfaces at run time.
    bool offers(REFIID) const { return true; }

protected:
    ComObject() = default;
    ~ComObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};

namespace detail {
template <class M> struct invoke_signature;
template <class C, class... A> struct invoke_signature<HRESULT (C::*)(A...)> {
    using type = HRESULT(A...);
};
} // namespace detail

// A handler interface (one Invoke) whose Invoke calls a function of ours.
template <class Iface,
          class Sig = typename detail::invoke_signature<decltype(&Iface::Invoke)>::type>
class Handler;

template <class Iface, class... A>
class Handler<Iface, HRESULT(A...)> final : public ComObject<Handler<Iface, HRESULT(A...)>, Iface> {
public:
    using Function = std::function<HRESULT(A...)>;
    explicit Handler(Function fn) : fn_(std::move(fn)) {}

    // Every callback of the runtime into the client comes through here, so this is where
    // an exception of ours is stopped before it unwinds into the runtime's frames.
    HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
        HRESULT hr = E_UNEXPECTED;
        run_guarded([&] { hr = fn_ ? fn_(args...) : S_OK; });
        return hr;
    }

private:
    Function fn_;
};

// A new handler; its first reference belongs to the returned owner.
template <class Iface, class Fn> win::ComPtr<Iface> make_handler(Fn&& fn) {
    return win::ComPtr<Iface>::adopt(new Handler<Iface>(std::forward<Fn>(fn)));
}

} // namespace qmk::wv2
