#pragma once
// Finding the WebView2 runtime the way the client's loader finds it, so the installer can
// say before copying files whether the client will start: an administrator's fixed runtime
// folder (environment variable, then machine policy, then user policy), else the installed
// channels' registry entries in the configured order, each machine-wide before per user,
// counted only when the runtime's DLL is really there.
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

enum class Scope { machine, user };

// What the machine says; the Windows side reads the registry, environment and files.
class RuntimeFacts {
public:
    virtual ~RuntimeFacts() = default;
    // A value under Software\Policies\Microsoft\Edge\WebView2\<policy> (REG_SZ or REG_DWORD
    // as text), value named `value_name`.
    virtual std::optional<std::u16string> policy(Scope scope, std::u16string_view policy,
                                                 std::u16string_view value_name) = 0;
    virtual std::optional<std::u16string> environment(std::u16string_view name) = 0;
    // The EBWebView value of the channel's ClientState key (the 32-bit registry view).
    virtual std::optional<std::u16string> installed_folder(Scope scope,
                                                           std::u16string_view channel_id) = 0;
    virtual bool file_exists(std::u16string_view path) = 0;
    // The product version in the file's version block, if it has one.
    virtual std::optional<std::u16string> file_version(std::u16string_view path) = 0;
};

struct RuntimeChoice {
    bool found = false;
    std::u16string version;
    std::u16string folder; // the runtime folder (or the fixed folder that was named)
    std::string source;    // where it came from, as the installer reports it
};

// `exe_name` names the policy values meant for the client ("OrvaneClient.exe"); "*" values
// apply to every program.
RuntimeChoice find_runtime(RuntimeFacts& facts, std::u16string_view exe_name);

// One line for the setup log and the installer's pages.
std::string describe_runtime(const RuntimeChoice& choice);

} // namespace qmk
