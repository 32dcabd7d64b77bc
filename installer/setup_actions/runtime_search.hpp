#pragma once
// Whether the client will start on this machine's WebView2 runtime, told before any file is
// copied. The search itself is the client's own (platform/runtime_choice.hpp): its places
// and precedence for the settings, its channel order, its minimum version. This side only
// asks the machine through RuntimeFacts and words the result for the installer's log and
// pages, so the installer cannot promise a runtime the client would pass over.
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime_choice.hpp"

namespace qmk {

enum class Scope { machine, user };

// What the machine says; the Windows side reads the registry, environment and files.
class RuntimeFacts {
public:
    virtual ~RuntimeFacts() = default;
    // A policy value as text (REG_SZ, REG_EXPAND_SZ expanded, or a REG_DWORD's number):
    // `key` below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, value named `value_name`.
    virtual std::optional<std::u16string> policy(Scope scope, std::u16string_view key,
                                                 std::u16string_view value_name) = 0;
    virtual std::optional<std::u16string> environment(std::u16string_view name) = 0;
    // The EBWebView value of a channel's ClientState `key` (the 32-bit registry view).
    virtual std::optional<std::u16string> installed_folder(Scope scope,
                                                           std::u16string_view key) = 0;
    virtual bool file_exists(std::u16string_view path) = 0;
    // The product version in the file's version block, if it has one.
    virtual std::optional<std::u16string> file_version(std::u16string_view path) = 0;
};

// The client as it will be installed: policies may name its file, and a relative fixed
// runtime folder is taken from its folder.
struct ClientLocation {
    std::u16string folder;
    std::u16string file_name;
};

struct RuntimeChoice {
    bool found = false;   // the runtime the client picks (which may still be too old)
    bool too_old = false; // found, but older than the client accepts: it will not start
    std::optional<wv2::RuntimeVersion> version;
    std::u16string folder; // the runtime folder (or the fixed folder that was named)
    std::string source;    // where it came from, as the installer reports it
    std::string refusal;   // why a named fixed folder cannot be used, when it cannot
};

RuntimeChoice find_runtime(RuntimeFacts& facts, const ClientLocation& client);

// True when the client will start on what was found.
bool client_can_start(const RuntimeChoice& choice);

// One line for the setup log and the installer's pages.
std::string describe_runtime(const RuntimeChoice& choice);

} // namespace qmk
