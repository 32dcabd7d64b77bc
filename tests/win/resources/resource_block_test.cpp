// Reads the executable's resources back the way the shell does: the version block through
// the version API (as UTF-16), the icon group through the resource API, and the manifest
// through its effect on this very process. Run without arguments it checks itself (it links
// the same resource object as the client); with a path it checks that executable's file.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

std::wstring g_module_path;
bool g_checking_self = true;

std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path;
}

std::vector<BYTE> version_block(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        block.clear();
    return block;
}

std::optional<std::wstring> version_string(std::vector<BYTE>& block, const std::wstring& key) {
    struct Translation {
        WORD language;
        WORD code_page;
    }* translations = nullptr;
    UINT bytes = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &bytes) ||
        bytes < sizeof(Translation))
        return std::nullopt;
    wchar_t query[64];
    swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
             translations[0].code_page, key.c_str());
    wchar_t* value = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &chars))
        return std::nullopt;
    std::wstring text(value, chars);
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

// The module's resources without running it: loaded as an image resource only.
struct ResourceModule {
    HMODULE module = nullptr;
    explicit ResourceModule(const std::wstring& path) {
        module = g_checking_self
                     ? GetModuleHandleW(nullptr)
                     : LoadLibraryExW(path.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    ~ResourceModule() {
        if (module && !g_checking_self)
            FreeLibrary(module);
    }
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    std::vector<BYTE> bytes(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = FindResourceW(module, name, type);
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        auto* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
        if (!data)
            return {};
        return {data, data + SizeofResource(module, found)};
    }
};

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

std::vector<GroupIconEntry> group_entries(const std::vector<BYTE>& group) {
    if (group.size() < 6)
        return {};
    WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    if (group.size() < 6 + count * sizeof(GroupIconEntry))
        return {};
    auto* first = reinterpret_cast<const GroupIconEntry*>(group.data() + 6);
    return {first, first + count};
}

bool running_under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
    reinterpret_cast<std::vector<std::wstring>*>(names)->push_back(
        IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                             : std::wstring(name));
    return TRUE;
}

TEST(VersionBlock, FixedVersionsAreOneZeroOneZero) {
    auto block = version_block(g_module_path);
    ASSERT_FALSE(block.empty()) << "no version block";
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT bytes = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &bytes));
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileVersionLS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwProductVersionLS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(VersionBlock, StringsReadBackAsUtf16) {
    auto block = version_block(g_module_path);
    ASSERT_FALSE(block.empty());
    // The full-width parentheses and the Chinese word are where a script read in the wrong
    // code page shows: they would come back as several characters each.
    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } cases[] = {
        {L"FileDescription", L"Orvane\xFF08QuillmarkNet\xFF09Windows \x5BA2\x6237\x7AEF"},
        {L"ProductName", L"Orvane\xFF08QuillmarkNet\xFF09"},
        {L"FileVersion", L"1.0.1.0"},
        {L"ProductVersion", L"1.0.1.0"},
        {L"OriginalFilename", L"OrvaneClient.exe"},
    };
    for (const auto& c : cases) {
        auto value = version_string(block, c.key);
        ASSERT_TRUE(value.has_value()) << "missing " << testing::PrintToString(c.key);
        EXPECT_EQ(*value, c.value) << testing::PrintToString(c.key);
    }
}

TEST(IconGroup, OneGroupWithEverySizeInThirtyTwoBits) {
    ResourceModule res(g_module_path);
    ASSERT_NE(res.module, nullptr);
    std::vector<std::wstring> groups;
    EnumResourceNamesW(res.module, RT_GROUP_ICON, collect_name,
                       reinterpret_cast<LONG_PTR>(&groups));
    ASSERT_EQ(groups, std::vector<std::wstring>{L"#1"});

    auto entries = group_entries(res.bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(1)));
    std::vector<int> sizes;
    for (const auto& e : entries) {
        EXPECT_EQ(e.width, e.height);
        EXPECT_EQ(e.bit_count, 32) << "size " << int(e.width);
        sizes.push_back(e.width == 0 ? 256 : e.width);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

// Every entry must lead to an image the system can turn into an icon of exactly that size;
// a broken entry only shows as a blank icon somewhere in the shell.
TEST(IconGroup, EachSizeBecomesAnIconOfThatSize) {
    ResourceModule res(g_module_path);
    ASSERT_NE(res.module, nullptr);
    auto group = res.bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(group.empty());
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        int id = LookupIconIdFromDirectoryEx(group.data(), TRUE, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(id, 0) << size;
        auto image = res.bytes(RT_ICON, MAKEINTRESOURCEW(id));
        ASSERT_FALSE(image.empty()) << size;
        HICON icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE,
                                              0x00030000, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

TEST(Manifest, NamesWindowsTenAndCommonControlsSix) {
    ResourceModule res(g_module_path);
    ASSERT_NE(res.module, nullptr);
    auto bytes = res.bytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    std::string text(bytes.begin(), bytes.end());
    ASSERT_FALSE(text.empty()) << "no manifest with id 1";
    for (const char* part : {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "PerMonitorV2", "true/pm",
                             "Microsoft.Windows.Common-Controls", "asInvoker"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

// The loader applies the manifest before main runs; these see its effect, not its text.
TEST(Manifest, ProcessIsPerMonitorAwareV2) {
    if (!g_checking_self)
        GTEST_SKIP() << "checks this process only";
    DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(context), DPI_AWARENESS_PER_MONITOR_AWARE);
    // Wine 8 reports per-monitor awareness for a PerMonitorV2 manifest but has no separate
    // V2 context to compare with; Windows has.
    if (!running_under_wine()) {
        EXPECT_TRUE(
            AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
    }
}

TEST(Manifest, CommonControlsSixAreActivated) {
    if (!g_checking_self)
        GTEST_SKIP() << "checks this process only";
    // The version 6 library lives in the side-by-side store under the assembly's name; the
    // plain one in system32 is version 5. (Wine's copy reports 5 from DllGetVersion in both
    // places, so the folder is what tells them apart.)
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(comctl, path.data(), MAX_PATH));
    CharLowerW(path.data());
    EXPECT_NE(path.find(L"\\winsxs\\"), std::wstring::npos) << testing::PrintToString(path);
    EXPECT_NE(path.find(L"common-controls_6595b64144ccf1df_6.0."), std::wstring::npos)
        << testing::PrintToString(path);
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    g_module_path = own_path();
    if (argc > 1) {
        int n = MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, nullptr, 0);
        std::wstring path(n, L'\0');
        MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, path.data(), n);
        path.resize(n - 1);
        g_module_path = path;
        g_checking_self = false;
    }
    return RUN_ALL_TESTS();
}
