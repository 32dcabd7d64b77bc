#include <windows.h>

#include <string>

#include "platform/thread_name.hpp"
#include "platform/win32/proc_address_win.hpp"

namespace qmk {

// SetThreadDescription came with Windows 10 1607: looked up, so older systems still start.
void name_this_thread(const char* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const auto set =
        win::loaded_proc_address<SetDescription>(L"kernel32.dll", "SetThreadDescription");
    if (!set) {
        return;
    }
    const std::string ascii(name);
    const std::wstring wide(ascii.begin(), ascii.end());
    if (FAILED(set(GetCurrentThread(), wide.c_str()))) {
        return; // a thread without a name works the same
    }
}

} // namespace qmk
