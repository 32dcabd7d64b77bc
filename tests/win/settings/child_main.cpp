#include "child_main.hpp"

#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include "child_process.hpp"

namespace qmk::test {

void write_stdout(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

int test_or_child_main(int argc, char** argv, const std::map<std::string, ChildAction>& actions) {
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (wargv != nullptr && wargc >= 3 && std::wstring_view(wargv[1]) == L"--child") {
        std::vector<std::string> args;
        for (int i = 3; i < wargc; ++i) {
            args.push_back(narrow(wargv[i]));
        }
        const auto action = actions.find(narrow(wargv[2]));
        LocalFree(wargv);
        return action == actions.end() ? 99 : action->second(args);
    }
    LocalFree(wargv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace qmk::test
