#include "settings/cleanup_command.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"
#include "settings/child_environment.hpp"

namespace qmk {

namespace {

std::optional<std::wstring> system_cmd_path() {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return std::nullopt;
    }
    return std::wstring(dir, n) + L"\\cmd.exe";
}

std::u16string current_environment_block() {
    std::u16string block;
    wchar_t* env = GetEnvironmentStringsW();
    if (env == nullptr) {
        return block;
    }
    const wchar_t* end = env;
    while (*end != L'\0') {
        end += wcslen(end) + 1;
    }
    block.assign(reinterpret_cast<const char16_t*>(env), static_cast<std::size_t>(end - env));
    FreeEnvironmentStringsW(env);
    return block;
}

std::u16string as_u16(const std::wstring& w) {
    return std::u16string(w.begin(), w.end());
}

} // namespace

void start_cleanup_command(const std::string& data_dir) {
    const auto command = cleanup_command(data_dir);
    if (!command) {
        return;
    }
    const auto cmd = system_cmd_path();
    if (!cmd) {
        return;
    }
    std::u16string env = environment_block_with(current_environment_block(),
                                                as_u16(win::to_wide(CLEANUP_DIR_VARIABLE)),
                                                as_u16(win::to_wide(command->directory)));
    std::wstring command_line = win::to_wide(command->command_line);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(cmd->c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr,
                        &startup, &started)) {
        return;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
}

} // namespace qmk
