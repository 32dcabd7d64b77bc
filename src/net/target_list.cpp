#include "net/target_list.hpp"

namespace qmk {

std::optional<std::string> home_target(std::string_view home_url) {
    std::string_view rest = home_url;
    if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        rest.remove_prefix(scheme_end + 3);
    }
    const std::string_view host = rest.substr(0, rest.find('/'));
    if (host.empty()) {
        return std::nullopt;
    }
    if (host.find(':') != std::string_view::npos) {
        return std::string(host);
    }
    return std::string(host) + ":80";
}

std::vector<std::string> target_list(std::string_view home_url) {
    std::vector<std::string> targets;
    if (auto home = home_target(home_url)) {
        targets.push_back(std::move(*home));
    }
    for (std::string_view fixed : FIXED_TARGETS) {
        targets.emplace_back(fixed);
    }
    return targets;
}

} // namespace qmk
