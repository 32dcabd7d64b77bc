#pragma once
// Functions looked up at run time, for entry points that older Windows versions lack: a
// static import of one of them would keep the whole program from starting there.
#include <windows.h>

namespace qmk::win {

// `name` in `module` as the function type F; nullptr when the module or the name is missing.
// The detour through void* is the conversion the language allows between unrelated function
// pointer types without a warning.
template <class F> F proc_address(HMODULE module, const char* name) {
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                  : nullptr;
}

// The same in a DLL that is already mapped into the process (kernel32, user32): the look-up
// loads nothing.
template <class F> F loaded_proc_address(const wchar_t* module, const char* name) {
    return proc_address<F>(GetModuleHandleW(module), name);
}

} // namespace qmk::win
