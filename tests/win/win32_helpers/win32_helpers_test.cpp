// The handle, COM string and apartment owners, the typed function look-up and the call
// error text, under Wine.
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "platform/win32/co_task_string_win.hpp"
#include "platform/win32/com_apartment_win.hpp"
#include "platform/win32/error_text_win.hpp"
#include "platform/win32/proc_address_win.hpp"
#include "platform/win32/unique_handle_win.hpp"

namespace {

using qmk::win::ComApartment;
using qmk::win::CoTaskString;
using qmk::win::UniqueHandle;

// Windows can give a closed handle's number to the next object created, so a check for closure
// only means something if no new handle was opened since the close.
bool is_open(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}

// Unnamed, auto-reset and unsignalled: a cheap kernel object that is nobody's until the caller
// wraps or closes it.
HANDLE new_event() {
    return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

TEST(UniqueHandle, ClosesOnceAtTheEndOfItsLastOwner) {
    const HANDLE raw = new_event();
    ASSERT_NE(raw, nullptr);
    {
        UniqueHandle first(raw);
        UniqueHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        UniqueHandle third;
        third = std::move(second);
        // All three owners are still in scope here, so the handle must survive both moves and
        // close only when the block ends.
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));
}

TEST(UniqueHandle, AssignmentAndResetCloseWhatWasHeld) {
    const HANDLE a = new_event();
    // Both events exist before either is closed, so b cannot be given a's old number and make
    // is_open(a) true by accident.
    const HANDLE b = new_event();
    UniqueHandle held(a);
    held = UniqueHandle(b);
    EXPECT_FALSE(is_open(a));
    EXPECT_TRUE(is_open(b));
    held.reset();
    EXPECT_FALSE(is_open(b));
    EXPECT_FALSE(held);
}

TEST(UniqueHandle, ReleasedHandleStaysOpen) {
    const HANDLE raw = new_event();
    HANDLE kept = nullptr;
    {
        UniqueHandle h(raw);
        kept = h.release();
    }
    EXPECT_EQ(kept, raw);
    EXPECT_TRUE(is_open(raw));
    // release() gave up ownership, so the test has to close the event itself.
    CloseHandle(raw);
}

TEST(UniqueHandle, BothFormsOfNoHandleAreEmpty) {
    // Win32 calls disagree on failure: CreateFileW returns INVALID_HANDLE_VALUE, CreateEventW
    // returns null. The owner has to treat both as empty.
    EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(UniqueHandle(nullptr));
    const UniqueHandle failed_open(CreateFileW(L"C:\\no\\such\\folder\\file.txt", GENERIC_READ, 0,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(failed_open);
}

wchar_t* co_task_copy(const wchar_t* text) {
    // The count includes the terminator: with two-byte wchar_t, L"b" takes (1 + 1) * 2 = 4 bytes.
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    auto* p = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    memcpy(p, text, bytes);
    return p;
}

TEST(CoTaskString, HoldsWhatAGetterHandsOutAndMovesIt) {
    CoTaskString s;
    EXPECT_FALSE(s);
    EXPECT_EQ(s.utf8(), "");
    *s.put() = co_task_copy(L"名单.pdf");
    EXPECT_EQ(s.utf8(), "名单.pdf");
    CoTaskString moved(std::move(s));
    EXPECT_FALSE(s);
    EXPECT_EQ(moved.utf8(), "名单.pdf");
    // Refilling frees the old string first; the slot handed out is empty.
    LPWSTR* slot = moved.put();
    EXPECT_EQ(*slot, nullptr);
    *slot = co_task_copy(L"b");
    EXPECT_EQ(moved.utf8(), "b");
}

// Each case on a fresh thread, so the apartments of the test runner play no part.
template <class F> void on_new_thread(F f) {
    std::thread(f).join();
}

TEST(ComApartment, JoinsForItsLifeAndLeavesAfter) {
    on_new_thread([] {
        EXPECT_FALSE(qmk::win::in_single_threaded_apartment());
        {
            const ComApartment sta;
            EXPECT_EQ(sta.result(), S_OK);
            EXPECT_TRUE(qmk::win::in_single_threaded_apartment());
            {
                const ComApartment again; // S_FALSE, balanced too
                EXPECT_EQ(again.result(), S_FALSE);
            }
            // COM counts joins per thread, so the inner owner's exit takes back only its own and
            // the outer one still holds the apartment.
            EXPECT_TRUE(qmk::win::in_single_threaded_apartment());
        }
        EXPECT_FALSE(qmk::win::in_single_threaded_apartment());
    });
}

TEST(ComApartment, RefusedJoinLeavesTheThreadsApartmentAlone) {
    on_new_thread([] {
        const ComApartment sta;
        {
            // A thread cannot change its apartment kind while joined. The refused call adds no
            // count, so a CoUninitialize for it would undo the join held by sta and fail the last
            // check.
            const ComApartment mta(COINIT_MULTITHREADED);
            EXPECT_EQ(mta.result(), RPC_E_CHANGED_MODE);
            EXPECT_FALSE(mta.joined());
        }
        EXPECT_TRUE(qmk::win::in_single_threaded_apartment());
    });
    on_new_thread([] {
        const ComApartment mta(COINIT_MULTITHREADED);
        EXPECT_TRUE(mta.joined());
        // Being joined is not enough: the query must tell a multithreaded apartment from a
        // single-threaded one.
        EXPECT_FALSE(qmk::win::in_single_threaded_apartment());
    });
}

TEST(ProcAddress, FindsPresentEntriesOnlyAndCallsThem) {
    using GetTick = ULONGLONG(WINAPI*)();
    const auto tick = qmk::win::loaded_proc_address<GetTick>(L"kernel32.dll", "GetTickCount64");
    // Fatal on null, because the next line calls through the pointer.
    ASSERT_NE(tick, nullptr);
    EXPECT_GT(tick(), 0u);
    EXPECT_EQ(qmk::win::loaded_proc_address<GetTick>(L"kernel32.dll", "NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(qmk::win::loaded_proc_address<GetTick>(L"no_such_module.dll", "GetTickCount64"),
              nullptr);
}

TEST(CallFailed, NamesTheCallThenTheSystemsText) {
    const std::string text =
        qmk::win::call_failed("CreateFileW", static_cast<unsigned long>(E_ACCESSDENIED)).message;
    // rfind from position 0 can match only at the start, making this a prefix test. The system's
    // wording depends on its language, so only the prefix and the hex code are checked.
    EXPECT_EQ(text.rfind("CreateFileW 失败：", 0), 0u) << text;
    EXPECT_NE(text.find("(0x80070005)"), std::string::npos) << text;
}

} // namespace
