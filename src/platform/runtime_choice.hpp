#pragma once
// Which WebView2 runtime the client starts, decided the way the official loader documents
// it for every WebView2 program: a Fixed Version folder named by the environment or by the
// administrator's policy wins; otherwise the installed channels are searched in the order
// the environment or the policy configures (Stable, Beta, Dev, Canary by default). Extra
// browser arguments from either place are appended to the client's own. A user-data folder
// from either place is not honoured: the client owns its data directory, which it empties
// at every start and deletes after every run.
//
// Portable: the Windows side reads the places listed here and the files they name.
#include <array>
#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/minimum_runtime_version.hpp"
#include "platform/result.hpp"

namespace qmk::wv2 {

// "94.0.992.31": four numbers, as runtime versions are written.
struct RuntimeVersion {
    std::array<unsigned, 4> parts{};
    auto operator<=>(const RuntimeVersion&) const = default;
    std::string text() const;
};

// Exactly four dot-separated decimal numbers (each below 2^32), nothing else.
std::optional<RuntimeVersion> parse_runtime_version(std::string_view text);

RuntimeVersion minimum_runtime_version();

// The one comparison with the minimum, for the client and the installers alike: true when
// the version is known and below the minimum; a runtime exactly at the minimum is supported,
// and one whose version cannot be told is tried rather than refused.
bool is_below_minimum(const std::optional<RuntimeVersion>& version);

// The product version of a module's version resource (the VS_VERSIONINFO block): the
// fixed part's ProductVersion, found by its signature. Nothing when there is none.
std::optional<RuntimeVersion> version_from_version_resource(std::string_view block);

// The administrator's settings the client honours.
enum class RuntimeSetting {
    BrowserExecutableFolder,
    ReleaseChannels,
    ChannelSearchKind,
    AdditionalBrowserArguments
};

// One place a setting may be read from: an environment variable, or a policy value
// (`key` under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, value `value_name`).
struct SettingPlace {
    enum class Kind { Environment, MachinePolicy, UserPolicy } kind;
    std::string name;       // environment: the variable; policy: the key below the root
    std::string value_name; // policy only
    // "环境变量 WEBVIEW2_RELEASE_CHANNELS", "策略 ReleaseChannels（本机）", for the log.
    std::string origin() const;
};

// In the order they are consulted; the first that holds a non-empty value decides. The
// environment variable comes first, as the official loader documents it (it is how a
// developer points one program at another runtime); then the machine's policy before the
// user's, each under the executable's file name before the catch-all "*".
std::vector<SettingPlace> places_of(RuntimeSetting setting, std::string_view exe_file_name);

struct SettingValue {
    std::string value;
    std::string origin;
};

// The first of `places` whose value, read by `read`, is not blank: trimmed, with that
// place's origin. A blank value counts as unset, so it never hides one further down.
std::optional<SettingValue>
first_setting_value(const std::vector<SettingPlace>& places,
                    const std::function<std::optional<std::string>(const SettingPlace&)>& read);

enum class Channel { Stable, Beta, Dev, Canary };

// The channel's registry key below the root, as its updater writes it (32-bit view).
std::string channel_client_state_key(Channel c);
// "稳定版通道", "Beta 通道", "Dev 通道", "Canary 通道", for the log.
std::string channel_name(Channel c);

// The channels to search, in order. `release_channels` is the documented list of numbers
// ("0,2": Stable 0, Beta 1, Dev 2, Canary 3, in any order, each used once; an entry that is
// not one of them counts as Stable); nothing or an empty list means all four.
// `search_kind` "1" reverses the order to least stable first; anything else keeps it.
std::vector<Channel> channel_search_order(const std::optional<std::string>& release_channels,
                                          const std::optional<std::string>& search_kind);

// The client's own arguments followed by the administrator's, separated by one space.
std::string joined_browser_arguments(std::string_view own, std::string_view added);

// A Fixed Version folder as given (absolute, or relative to the executable's folder), with
// separators trimmed at the end. A folder inside an Edge browser's installation
// ("\Edge\Application\") is refused, as the official loader refuses it.
Result<std::string> fixed_runtime_folder(std::string_view given, std::string_view exe_dir);

// An installed channel's folder from its registry value, blanks and separators trimmed at
// the end; empty when the value names none.
std::string installed_runtime_folder(std::string_view registry_value);

// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
std::string runtime_module_path(std::string_view folder);

// The version an installed runtime's folder is named after (its last component).
std::optional<RuntimeVersion> version_from_folder(std::string_view folder);

// "浏览器内核版本过低：已找到 90.0.818.66，至少需要 94.0.992.31"
std::string too_old_description(const RuntimeVersion& found);

// "浏览器内核 138.0.3351.48 C:\...\138.0.3351.48（来源：Beta 通道，本机安装）"; a version
// the module does not tell is written "版本未知".
std::string runtime_log_line(const std::optional<RuntimeVersion>& version, std::string_view folder,
                             std::string_view origin);

} // namespace qmk::wv2
