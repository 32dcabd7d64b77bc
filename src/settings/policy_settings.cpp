#include "settings/policy_settings.hpp"

#include "settings/address_file.hpp"

namespace qmk {

namespace {

// The machine's policy is the administrator's for every user of the PC, so it comes first.
constexpr PolicyHive HIVES_IN_ORDER[] = {PolicyHive::Machine, PolicyHive::User};

std::string ignored_line(PolicyHive hive, const char* name, std::string_view why) {
    return "策略 " + policy_value_path(hive, name) + " " + std::string(why) + "，已忽略";
}

} // namespace

std::string policy_value_path(PolicyHive hive, std::string_view value_name) {
    std::string path = hive == PolicyHive::Machine ? "HKLM\\" : "HKCU\\";
    path += POLICY_KEY;
    path += '\\';
    path += value_name;
    return path;
}

PolicyChoice<std::string> home_url_from_policy(const PolicyReader& read) {
    PolicyChoice<std::string> choice;
    for (const PolicyHive hive : HIVES_IN_ORDER) {
        const PolicyValue value = read(hive, HOME_URL_POLICY);
        if (value.kind == PolicyValue::Kind::Absent) {
            continue;
        }
        if (value.kind != PolicyValue::Kind::String) {
            choice.log_lines.push_back(ignored_line(hive, HOME_URL_POLICY, "不是字符串值"));
            continue;
        }
        // The same rule as the address file, so an address copied from a working file
        // behaves the same in the policy.
        auto address = read_address_file(value.text).address;
        if (!address) {
            choice.log_lines.push_back(
                ignored_line(hive, HOME_URL_POLICY, "不是 http:// 或 https:// 开头的地址"));
            continue;
        }
        choice.log_lines.push_back("首页来自策略 " + policy_value_path(hive, HOME_URL_POLICY));
        choice.value = std::move(*address);
        return choice;
    }
    return choice;
}

PolicyChoice<bool> debug_mode_from_policy(const PolicyReader& read) {
    PolicyChoice<bool> choice;
    for (const PolicyHive hive : HIVES_IN_ORDER) {
        const PolicyValue value = read(hive, DEBUG_MODE_POLICY);
        if (value.kind == PolicyValue::Kind::Absent) {
            continue;
        }
        if (value.kind != PolicyValue::Kind::Dword || value.number > 1) {
            choice.log_lines.push_back(
                ignored_line(hive, DEBUG_MODE_POLICY, "不是 REG_DWORD 值 0 或 1"));
            continue;
        }
        choice.value = value.number == 1;
        if (*choice.value) {
            choice.log_lines.push_back("调试模式由策略 " +
                                       policy_value_path(hive, DEBUG_MODE_POLICY) + " 开启");
        }
        return choice;
    }
    return choice;
}

} // namespace qmk
