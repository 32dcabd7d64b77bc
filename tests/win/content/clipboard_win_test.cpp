#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "content/clipboard_win.hpp"

namespace {

// Puts data on the clipboard the way another program would. Setting data needs an owner
// window (with a null owner EmptyClipboard leaves no owner and SetClipboardData fails), so
// the fixture keeps a message-only window for that.
class Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        owner_ = CreateWindowExW(0, L"STATIC", L"clipboard owner", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override { DestroyWindow(owner_); }

    // Replaces the clipboard's contents by the given formats; each handle is handed over.
    void put(std::initializer_list<std::pair<UINT, HANDLE>> items) {
        ASSERT_TRUE(OpenClipboard(owner_));
        ASSERT_TRUE(EmptyClipboard());
        for (const auto& [format, data] : items) {
            EXPECT_NE(SetClipboardData(format, data), nullptr) << format;
        }
        ASSERT_TRUE(CloseClipboard());
    }

    static HANDLE units_block(std::u16string_view units) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (units.size() + 1) * 2);
        auto* p = static_cast<char16_t*>(GlobalLock(h));
        std::memcpy(p, units.data(), units.size() * 2);
        GlobalUnlock(h);
        return h;
    }

    static HANDLE small_dib() {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = 2;
        header.biHeight = 2;
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof header + 16);
        std::memcpy(GlobalLock(h), &header, sizeof header);
        GlobalUnlock(h);
        return h;
    }

    HWND owner_ = nullptr;
};

TEST_F(Clipboard, ReadsUnicodeTextAsUtf8) {
    const struct {
        std::u16string units;
        std::string text;
    } cases[] = {
        {u"hello", "hello"},
        {u"价格 \"12\" \\ 😀\r\n\t", "价格 \"12\" \\ 😀\r\n\t"},
        {u"lone \xD800 high", "lone \uFFFD high"},
    };
    for (const auto& c : cases) {
        put({{CF_UNICODETEXT, units_block(c.units)}});
        EXPECT_EQ(qmk::win::read_clipboard_text(), c.text);
    }
}

TEST_F(Clipboard, PictureOrEmptyTextIsNoText) {
    put({{CF_DIB, small_dib()}});
    EXPECT_EQ(qmk::win::read_clipboard_text(), std::nullopt);

    put({{CF_BITMAP, CreateBitmap(2, 2, 1, 32, nullptr)}});
    EXPECT_EQ(qmk::win::read_clipboard_text(), std::nullopt);

    put({{CF_UNICODETEXT, units_block(u"")}});
    EXPECT_EQ(qmk::win::read_clipboard_text(), std::nullopt);

    put({});
    EXPECT_EQ(qmk::win::read_clipboard_text(), std::nullopt);
}

TEST_F(Clipboard, TextIsCutAtTheUnitLimit) {
    // 200,001 units whose last two are a surrogate pair: the limit splits it.
    std::u16string units(199999, u'a');
    units += u"\xD83D\xDE00";
    put({{CF_UNICODETEXT, units_block(units)}});
    EXPECT_EQ(qmk::win::read_clipboard_text(), std::string(199999, 'a') + "\uFFFD");
}

TEST_F(Clipboard, BusyClipboardGivesNoTextAndIsLeftToItsHolder) {
    put({{CF_UNICODETEXT, units_block(u"held")}});
    std::atomic<int> stage{0};
    std::thread holder([&] {
        // Another program holding the clipboard open is what a busy clipboard looks like: a
        // window of another thread has it open.
        HWND other = CreateWindowExW(0, L"STATIC", L"clipboard holder", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                     nullptr, nullptr, nullptr);
        stage = other && OpenClipboard(other) ? 1 : -1;
        while (stage == 1) {
            Sleep(5);
        }
        CloseClipboard();
        DestroyWindow(other);
    });
    while (stage == 0) {
        Sleep(5);
    }
    ASSERT_EQ(stage, 1) << "the holder thread could not open the clipboard";
    EXPECT_EQ(qmk::win::read_clipboard_text(), std::nullopt);
    stage = 2;
    holder.join();
    // Once released the text is there again, and a read leaves the clipboard closed.
    EXPECT_EQ(qmk::win::read_clipboard_text(), "held");
    EXPECT_EQ(qmk::win::read_clipboard_text(), "held");
    ASSERT_TRUE(OpenClipboard(owner_));
    CloseClipboard();
}

} // namespace
