#pragma once
// Removing and writing files in a folder that someone with fewer rights may be able to
// write to (a custom install folder), from a process that may run as the system. Neither
// ever acts on what a link names: a planted junction, symbolic link or hard link must not
// turn the installer into a tool for deleting or replacing another folder's files.
#include <windows.h>

#include <string>
#include <string_view>

namespace qmk::setup {

// Removes `path` and, for a folder, everything in it. A link is removed as a link, and only
// where the system shows the open handle as the link itself; where it does not (it opened
// what the link names, as Wine does), the link stays. True when `path` is gone.
bool remove_tree(const std::wstring& path);

// Puts `bytes` into the file `path` by writing a new file beside it and moving that into
// place: a link or a second hard link with that name is replaced, never written through.
// ERROR_SUCCESS or the Windows error; on failure the old file is as it was.
DWORD replace_file(const std::wstring& path, std::string_view bytes);

} // namespace qmk::setup
