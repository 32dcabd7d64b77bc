#include "settings/cleanup_command.hpp"

#include <windows.h>

#include <atomic>
#include <vector>

#include "platform/win32/unique_handle_win.hpp"
#include "platform/win32/wide.hpp"
#include "settings/child_environment.hpp"

namespace qmk {

namespace {

std::atomic<HANDLE> handed_handle{nullptr};

std::optional<std::wstring> system_directory() {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return std::nullopt;
    }
    return std::wstring(dir, n);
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

std::u16string as_u16(const std::string& utf8) {
    const std::wstring w = win::to_wide(utf8);
    return std::u16string(w.begin(), w.end());
}

std::u16string child_environment(const CleanupCommand& command) {
    std::u16string env = current_environment_block();
    for (const auto& [name, value] : command.variables) {
        env = environment_block_with(env, as_u16(name), as_u16(value));
    }
    return env;
}

// The one handle the child inherits, named in an attribute list so that no other
// inheritable handle of the client leaks into it. Empty when there is none to hand over or
// the list cannot be made; the child then inherits nothing.
class InheritList {
public:
    explicit InheritList(HANDLE handle) : handle_(handle) {
        if (handle_ == nullptr) {
            return;
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buffer_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
        if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            return;
        }
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_,
                                       sizeof handle_, nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        list_ = list;
    }
    ~InheritList() {
        if (list_ != nullptr) {
            DeleteProcThreadAttributeList(list_);
        }
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    HANDLE handle_;
    std::vector<char> buffer_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

} // namespace

void inherit_into_cleanup(void* handle) {
    if (handle != nullptr &&
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        handed_handle.store(handle);
    }
}

void start_cleanup_command(const std::string& data_dir) {
    const auto system_dir = system_directory();
    if (!system_dir) {
        return;
    }
    const auto command = cleanup_command(data_dir, win::from_wide(*system_dir));
    if (!command) {
        return;
    }
    const std::wstring cmd = *system_dir + L"\\cmd.exe";
    std::u16string env = child_environment(*command);
    std::wstring command_line = win::to_wide(command->command_line);
    const std::wstring current_dir = win::to_wide(command->current_directory);

    const InheritList inherit(handed_handle.load());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = inherit.get();
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (inherit.get() != nullptr) {
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(cmd.c_str(), command_line.data(), nullptr, nullptr,
                        inherit.get() != nullptr, flags, env.data(), current_dir.c_str(),
                        &startup.StartupInfo, &started)) {
        return;
    }
    // Nothing waits for the command: it outlives the client by design.
    win::UniqueHandle(started.hThread).reset();
    win::UniqueHandle(started.hProcess).reset();
}

} // namespace qmk
