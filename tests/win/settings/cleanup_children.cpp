// The child actions of settings_cleanup_win_test: the client side of the cleanup command,
// and the planted program a page could have saved as ping.exe.
#include <windows.h>

#include "child_main.hpp"
#include "child_process.hpp"
#include "settings/cleanup_command.hpp"

namespace {

using namespace qmk::test;

// Records its own environment first: the command's must be exactly this plus the variables
// the command sets. A third argument names an event that the command is to keep alive.
int cleanup(const std::vector<std::string>& a) {
    std::string env;
    for (const auto& e : own_environment()) {
        env += e + "\n";
    }
    write_file(wide(a.at(1)), env);
    if (a.size() > 2) {
        qmk::inherit_into_cleanup(CreateEventW(nullptr, TRUE, FALSE, wide(a.at(2)).c_str()));
    }
    qmk::start_cleanup_command(a.at(0));
    return 0;
}

// A copy of this program named ping.exe leaves "<its path>.ran" behind when anything runs it.
bool planted_ping() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self, n);
    const std::size_t slash = path.find_last_of(L'\\');
    std::wstring name = path.substr(slash + 1);
    CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
    if (name != L"ping.exe") {
        return false;
    }
    write_file(path + L".ran", narrow(GetCommandLineW()));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (planted_ping()) {
        return 0;
    }
    return qmk::test::test_or_child_main(argc, argv, {{"cleanup", cleanup}});
}
