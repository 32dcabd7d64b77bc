#include <windows.h>

#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "platform/win32/system_library_win.hpp"
#include "win/settings/child_main.hpp"
#include "win/settings/child_process.hpp"

namespace {

using namespace qmk::test;

std::string module_path(HMODULE m) {
    wchar_t path[MAX_PATH] = L"";
    const DWORD n = m ? GetModuleFileNameW(m, path, MAX_PATH) : 0;
    return narrow(std::wstring_view(path, n));
}

// Child actions: load dwmapi.dll the way named by the action and write where it came from.
int plain(const std::vector<std::string>& a) {
    write_file(wide(a.at(0)), module_path(LoadLibraryW(L"dwmapi.dll")));
    return 0;
}

int restricted(const std::vector<std::string>& a) {
    qmk::win::restrict_dll_search_to_system();
    write_file(wide(a.at(0)), module_path(LoadLibraryW(L"dwmapi.dll")));
    return 0;
}

int system_library(const std::vector<std::string>& a) {
    write_file(wide(a.at(0)), module_path(qmk::win::load_system_library(L"dwmapi.dll")));
    return 0;
}

fs::path own_dir() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, n)).parent_path();
}

struct LoadCase {
    const char* action;
    bool planted_loads; // true only for the unguarded load, which shows the plant works
};

class PlantedDll : public testing::TestWithParam<LoadCase> {};

TEST_P(PlantedDll, LoadByNameComesFromTheSystemDirectory) {
    const LoadCase& c = GetParam();
    const fs::path root = fresh_folder(std::string("DllSearch.") + c.action);
    const fs::path program = copy_of_self(root);
    fs::copy_file(own_dir() / "planted" / "dwmapi.dll", root / "dwmapi.dll");
    const fs::path result = root / "result.txt";
    const auto run =
        run_child(program, {wide(c.action), result.wstring()}, environment_with({}), root);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exit_code, 0u) << run.standard_error;
    const std::string loaded = qmk::ascii_lower(read_file(result));
    const bool marker = fs::exists(root / "dwmapi.dll.loaded");
    if (c.planted_loads) {
        EXPECT_EQ(loaded, qmk::ascii_lower(narrow((root / "dwmapi.dll").wstring())))
            << "the plant is not taken even without the restriction: the cases tell nothing";
        EXPECT_TRUE(marker);
    } else {
        EXPECT_EQ(loaded, R"(c:\windows\system32\dwmapi.dll)");
        EXPECT_FALSE(marker) << "the planted DLL ran";
    }
}

const LoadCase LOAD_CASES[] = {
    {"plain", true},
    {"restricted", false},
    {"system_library", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlantedDll, testing::ValuesIn(LOAD_CASES),
                         [](const auto& info) { return std::string(info.param.action); });

} // namespace

int main(int argc, char** argv) {
    return test_or_child_main(
        argc, argv,
        {{"plain", plain}, {"restricted", restricted}, {"system_library", system_library}});
}
