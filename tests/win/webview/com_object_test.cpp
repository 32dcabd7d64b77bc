// The IUnknown every object we hand to WebView2 carries. The runtime asks our handlers for
// IUnknown (to compare identities and to hold them) and releases them on its own threads'
// schedule, so the answers and the reference count must be exactly COM's.
#include <gtest/gtest.h>

#include <memory>

#include "platform/win32/webview2/com_object.hpp"
#include "platform/win32/webview2/environment_options_win.hpp"

namespace {

using qmk::wv2::iid;

using ScriptDone = ICoreWebView2ExecuteScriptCompletedHandler;

// AddRef and Release report the count after the change; together they read it without
// changing it.
ULONG count_of(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

TEST(ComObject, AnswersIUnknownAndItsOwnInterfaceWithOneIdentity) {
    auto handler = qmk::wv2::make_handler<ScriptDone>([](HRESULT, LPCWSTR) { return S_OK; });
    IUnknown* as_iface = handler.get();
    const struct {
        const IID* riid;
        const char* name;
    } cases[] = {{&IID_IUnknown, "IUnknown"}, {&iid<ScriptDone>, "its handler interface"}};
    for (const auto& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(handler->QueryInterface(*c.riid, &out), S_OK) << c.name;
        EXPECT_EQ(out, static_cast<void*>(as_iface)) << c.name;
        EXPECT_EQ(count_of(as_iface), 2u) << c.name; // the answer holds its own reference
        if (out) {
            static_cast<IUnknown*>(out)->Release();
        }
        EXPECT_EQ(count_of(as_iface), 1u) << c.name;
    }
}

TEST(ComObject, RefusesOtherInterfacesAndClearsTheAnswer) {
    auto handler = qmk::wv2::make_handler<ScriptDone>([](HRESULT, LPCWSTR) { return S_OK; });
    const IID* others[] = {&iid<ICoreWebView2NavigationStartingEventHandler>,
                           &iid<ICoreWebView2EnvironmentOptions>, &iid<ICoreWebView2>};
    for (const IID* riid : others) {
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(handler->QueryInterface(*riid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(count_of(handler.get()), 1u); // a refused question takes no reference
}

TEST(ComObject, LivesUntilTheLastReferenceGoesWhoeverHoldsIt) {
    // The handler's function holds the only share of `token`: it expires with the handler.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = token;
    auto handler = qmk::wv2::make_handler<ScriptDone>(
        [token = std::move(token)](HRESULT, LPCWSTR) { return S_OK; });
    IUnknown* runtime_copy = nullptr;
    ASSERT_EQ(handler->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&runtime_copy)), S_OK);
    handler.reset(); // our owner lets go first, as when a call returns before the runtime
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(runtime_copy->AddRef(), 2u);
    EXPECT_EQ(runtime_copy->Release(), 1u);
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(runtime_copy->Release(), 0u);
    EXPECT_TRUE(watch.expired());
}

TEST(ComObject, TheEnvironmentOptionsAnswerIUnknownToo) {
    auto options = qmk::wv2::make_environment_options({});
    ASSERT_NE(options.get(), nullptr);
    void* out = nullptr;
    ASSERT_EQ(options->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(static_cast<IUnknown*>(options.get())));
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(count_of(options.get()), 1u);
}

} // namespace
