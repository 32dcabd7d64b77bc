#pragma once
// Running a copy of this test program as a child with a chosen environment, so that code
// which looks beside its executable or at APPDATA sees what a test sets up. Wine gives every
// process started from Linux its own APPDATA, LOCALAPPDATA and USERPROFILE, but passes an
// explicit environment block to a Windows child unchanged.
#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qmk::test {

namespace fs = std::filesystem;

// Name -> value; a missing value removes the variable.
using EnvChanges = std::map<std::u16string, std::optional<std::u16string>>;

// This process's environment with the changes applied, as a block for CreateProcessW.
std::u16string environment_with(const EnvChanges& changes);

struct ChildResult {
    bool started = false;
    DWORD exit_code = 0;
    std::string standard_error;
};

// Starts `exe` with "--child" and `args`, waits for it (a minute at most) and collects its
// standard error. `cwd` empty: the parent's current directory.
ChildResult run_child(const fs::path& exe, const std::vector<std::wstring>& args,
                      const std::u16string& environment, const fs::path& cwd = {});

// A fresh, empty folder for one test, below the current directory.
fs::path fresh_folder(const std::string& name);

// A copy of this test program named "client.exe" in `dir`.
fs::path copy_of_self(const fs::path& dir);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view bytes);
std::vector<std::string> split_lines(const std::string& text);

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view w);
std::u16string u16(const std::wstring& w);

// Entries of this process's environment, as UTF-8.
std::vector<std::string> own_environment();

} // namespace qmk::test
