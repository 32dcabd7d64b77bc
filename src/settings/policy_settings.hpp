#pragma once
// Settings an administrator pushes through Group Policy or an MDM service: registry values
// under one policy key, the machine's first, then the user's, both winning over the files
// beside the executable. The registry itself is read by the platform layer; the choice
// between what it found is made here, so it is the same on every build and tested natively.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmk {

// The key the administrative templates write, in both HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER.
inline constexpr const char* POLICY_KEY = "Software\\Policies\\QuillmarkNet\\OrvaneClient";

// REG_SZ: the home URL, taken by the address file's rule (its first http(s) line).
inline constexpr const char* HOME_URL_POLICY = "HomeUrl";
// REG_DWORD: 1 switches debug mode on, 0 keeps it off even with the marker file present.
inline constexpr const char* DEBUG_MODE_POLICY = "DebugMode";

enum class PolicyHive { Machine, User };

enum class PolicyType { String, Dword };

struct PolicyDefinition {
    const char* value_name;
    PolicyType type;
};

// Every value the client reads under POLICY_KEY. The templates shipped for Group Policy
// must define exactly these (checked by the template test).
inline constexpr PolicyDefinition POLICY_DEFINITIONS[] = {
    {HOME_URL_POLICY, PolicyType::String},
    {DEBUG_MODE_POLICY, PolicyType::Dword},
};

// What one registry value held, as the platform layer found it.
struct PolicyValue {
    enum class Kind { Absent, String, Dword, OtherType };
    Kind kind = Kind::Absent;
    std::string text;         // Kind::String, as UTF-8
    std::uint32_t number = 0; // Kind::Dword
};

// Reads one value under POLICY_KEY in the given hive.
using PolicyReader = std::function<PolicyValue(PolicyHive, const char* value_name)>;

// "HKLM\Software\Policies\QuillmarkNet\OrvaneClient\HomeUrl": how a value is named in the
// log, the way an administrator finds it in regedit.
std::string policy_value_path(PolicyHive hive, std::string_view value_name);

// A setting as the policies decide it, with the lines that say where it came from or why a
// value was passed over. No value means no policy applies and the files decide.
template <typename T> struct PolicyChoice {
    std::optional<T> value;
    std::vector<std::string> log_lines;
};

// The first hive whose HomeUrl yields an address by the address file's rule. A value that
// yields none (another scheme, another type) is passed over with a log line, so the next
// source still applies.
PolicyChoice<std::string> home_url_from_policy(const PolicyReader& read);

// The first hive whose DebugMode is a DWORD 0 or 1; any other value or type is passed over.
// The lines are for the log once it is open: deciding the switch comes before it.
PolicyChoice<bool> debug_mode_from_policy(const PolicyReader& read);

} // namespace qmk
