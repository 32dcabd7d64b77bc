#pragma once
// DLLs come from the Windows system directory only. A file that a user or a page placed in
// the executable's folder or the current folder (Downloads, for a portable copy) under the
// name of a system DLL would otherwise run inside the client.
#include <windows.h>

namespace qmk::win {

// Restricts the search of every later load by name in the whole process, including the
// loads that system DLLs make themselves, to the system directory. Call first thing at
// start, before anything loads a DLL. Where SetDefaultDllDirectories is missing (Windows 7
// without its update), the current folder at least is dropped from the search.
void restrict_dll_search_to_system();

// The system directory's copy of `name` ("shcore.dll"), or nullptr with the load's error
// in GetLastError.
HMODULE load_system_library(const wchar_t* name);

} // namespace qmk::win
