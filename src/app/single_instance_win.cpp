#include "app/single_instance_win.hpp"

#include <sddl.h>

#include <thread>
#include <vector>

#include "platform/win32/unique_handle_win.hpp"
#include "platform/win32/wide.hpp"

namespace qmk {

namespace {

// One fixed property name for every client (a string property costs a global atom, so a
// name per folder would leave one behind per run); its value tells the folders apart.
constexpr const wchar_t* HOLDER_PROPERTY = L"OrvaneClient.DataDirHolder";

std::wstring full_path(const std::wstring& path) {
    wchar_t buffer[32768];
    const DWORD n = GetFullPathNameW(path.c_str(), 32768, buffer, nullptr);
    return n == 0 || n >= 32768 ? path : std::wstring(buffer, n);
}

// The folder holding the data directory exists (the directory itself normally does not, its
// cleanup removed it); its long form makes "PROGRA~1" and "Program Files" one folder.
std::wstring long_form(const std::wstring& path) {
    const std::size_t sep = path.find_last_of(L'\\');
    if (sep == std::wstring::npos || sep == 0) {
        return path;
    }
    const std::wstring parent = path.substr(0, sep);
    wchar_t buffer[32768];
    const DWORD n = GetLongPathNameW(parent.c_str(), buffer, 32768);
    return n == 0 || n >= 32768 ? path : std::wstring(buffer, n) + path.substr(sep);
}

std::u16string canonical_path(const std::string& data_dir) {
    std::wstring path = long_form(full_path(win::to_wide(data_dir)));
    CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    return std::u16string(path.begin(), path.end());
}

// The namespace's boundary name and its alias; the boundary also holds the user's SID.
constexpr const wchar_t* NAMESPACE_BOUNDARY = L"OrvaneClient";
constexpr const wchar_t* NAMESPACE_ALIAS = L"OrvaneClient";

// The TOKEN_USER of this process, or nothing.
std::vector<BYTE> token_user() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return {};
    }
    const win::UniqueHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
        return {};
    }
    return user;
}

// A security descriptor that lets the user alone in: owner and only entry are the user.
class UserOnlyDescriptor {
public:
    explicit UserOnlyDescriptor(PSID sid) {
        LPWSTR text = nullptr;
        if (!ConvertSidToStringSidW(sid, &text)) {
            return;
        }
        const std::wstring sddl = std::wstring(L"O:") + text + L"D:P(A;;GA;;;" + text + L")";
        LocalFree(text);
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                 &descriptor_, nullptr)) {
            attributes_.lpSecurityDescriptor = descriptor_;
        }
    }
    ~UserOnlyDescriptor() { LocalFree(descriptor_); }
    UserOnlyDescriptor(const UserOnlyDescriptor&) = delete;
    UserOnlyDescriptor& operator=(const UserOnlyDescriptor&) = delete;

    SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// The system lets only a process whose token holds every SID of the boundary create or
// open the namespace, so no other user can make it first or reach a name in it.
HANDLE open_user_namespace() {
    std::vector<BYTE> user = token_user();
    if (user.empty()) {
        return nullptr;
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    HANDLE boundary = CreateBoundaryDescriptorW(NAMESPACE_BOUNDARY, 0);
    if (boundary == nullptr) {
        return nullptr;
    }
    HANDLE ns = nullptr;
    if (AddSIDToBoundaryDescriptor(&boundary, sid)) {
        UserOnlyDescriptor descriptor(sid);
        if (descriptor.get() != nullptr) {
            ns = CreatePrivateNamespaceW(descriptor.get(), boundary, NAMESPACE_ALIAS);
        }
        if (ns == nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
            ns = OpenPrivateNamespaceW(boundary, NAMESPACE_ALIAS);
        }
    }
    DeleteBoundaryDescriptor(boundary);
    return ns;
}

struct Claimer {
    std::wstring name;
    HANDLE kept = nullptr;

    GuardClaim operator()(bool keep) {
        win::UniqueHandle h(CreateMutexW(nullptr, FALSE, name.c_str()));
        if (!h) {
            // Access denied: the mutex exists with a security descriptor that shuts this user
            // out, which is another user's client. Any other failure leaves the start
            // unguarded rather than refusing it.
            return GetLastError() == ERROR_ACCESS_DENIED ? GuardClaim::Denied : GuardClaim::Taken;
        }
        const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        if (existed && !keep) {
            return GuardClaim::Held;
        }
        kept = h.release(); // held for the rest of the process
        return existed ? GuardClaim::Held : GuardClaim::Taken;
    }
};

struct WindowSearch {
    std::uint64_t key;
    HWND found = nullptr;
};

BOOL CALLBACK match_holder(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    const auto mark = reinterpret_cast<std::uintptr_t>(GetPropW(window, HOLDER_PROPERTY));
    if (mark == static_cast<std::uintptr_t>(search->key)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND holder_window(std::uint64_t key) {
    WindowSearch search{key};
    EnumWindows(match_holder, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

HANDLE user_namespace() {
    // Never closed: the names in it must stay reachable for the rest of the process, and a
    // mutex kept alive by the cleanup command keeps the namespace with it.
    static const HANDLE ns = open_user_namespace();
    return ns;
}

std::wstring guard_mutex_name(const std::string& data_dir) {
    if (user_namespace() == nullptr) {
        return guard_object_name(data_dir);
    }
    const std::u16string name = instance_guard_name(canonical_path(data_dir));
    return std::wstring(NAMESPACE_ALIAS) + L"\\" + std::wstring(name.begin(), name.end());
}

std::wstring guard_object_name(const std::string& data_dir) {
    const std::u16string name = instance_guard_name(canonical_path(data_dir));
    return L"Global\\" + std::wstring(name.begin(), name.end());
}

InstanceStart claim_data_dir(const std::string& data_dir) {
    InstanceStart start;
    start.key = instance_guard_key(canonical_path(data_dir));
    Claimer claimer{guard_mutex_name(data_dir)};

    InstanceSteps steps;
    steps.claim = [&](bool keep) { return claimer(keep); };
    steps.holder_window_shown = [&] {
        start.holder_window = holder_window(start.key);
        return start.holder_window != nullptr && IsWindowVisible(start.holder_window);
    };
    steps.now = [] { return MonoClock::now(); };
    steps.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    start.verdict = settle_instance(steps);
    start.guard = claimer.kept;
    return start;
}

void switch_to_holder(HWND window) {
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    SetForegroundWindow(window);
}

void mark_holder_window(HWND window, std::uint64_t key) {
    SetPropW(window, HOLDER_PROPERTY, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(key)));
}

} // namespace qmk
