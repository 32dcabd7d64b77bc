#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/single_instance_win.hpp"
#include "platform/win32/wide.hpp"

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& p) {
    return qmk::win::from_wide(p.wstring());
}

// Every spelling the system treats as one folder names one mutex: letter case (also beyond
// ASCII), separators, a relative path, a short 8.3 form of the parent.
TEST(GuardObjectName, OneFolderOneName) {
    const fs::path base = fs::current_path() / L"instance_names" / L"Über Ordner";
    fs::create_directories(base);
    const fs::path data = base / L"OrvaneClient";
    const std::wstring name = qmk::guard_object_name(utf8(data));
    EXPECT_TRUE(name.starts_with(L"Global\\OrvaneClient-")) << qmk::win::from_wide(name);

    std::wstring lower = data.wstring();
    CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    std::wstring slashes = data.wstring();
    std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
    std::vector<std::string> same = {qmk::win::from_wide(lower), qmk::win::from_wide(slashes),
                                     utf8(data) + "\\"};
    wchar_t short_parent[MAX_PATH];
    const DWORD n = GetShortPathNameW(base.c_str(), short_parent, MAX_PATH);
    if (n > 0 && n < MAX_PATH && base.wstring() != short_parent) {
        same.push_back(qmk::win::from_wide(std::wstring(short_parent, n) + L"\\OrvaneClient"));
    }
    const fs::path before = fs::current_path();
    fs::current_path(base);
    same.push_back("OrvaneClient");
    for (const auto& spelling : same) {
        EXPECT_EQ(qmk::guard_object_name(spelling), name) << spelling;
    }
    fs::current_path(before);
    EXPECT_NE(qmk::guard_object_name(utf8(base / L"OrvaneClient2")), name);
    EXPECT_NE(qmk::guard_object_name(utf8(base.parent_path() / L"OrvaneClient")), name);
}

} // namespace
