#include "settings/xdg_folders.hpp"

namespace qmk {

namespace {

bool is_absolute(const std::optional<std::string>& path) {
    return path && !path->empty() && path->front() == '/';
}

std::optional<std::string> base_dir(const std::optional<std::string>& env,
                                    const std::optional<std::string>& home_env,
                                    const char* default_below_home) {
    if (is_absolute(env)) {
        return env;
    }
    if (is_absolute(home_env)) {
        std::string home = *home_env;
        while (home.size() > 1 && home.back() == '/') {
            home.pop_back();
        }
        return (home == "/" ? "" : home) + default_below_home;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> xdg_data_home(const std::optional<std::string>& xdg_data_home_env,
                                         const std::optional<std::string>& home_env) {
    return base_dir(xdg_data_home_env, home_env, "/.local/share");
}

std::optional<std::string> xdg_state_home(const std::optional<std::string>& xdg_state_home_env,
                                          const std::optional<std::string>& home_env) {
    return base_dir(xdg_state_home_env, home_env, "/.local/state");
}

std::vector<ConfigPlace> config_places(const std::optional<std::string>& exe_dir,
                                       const std::string& system_dir,
                                       const std::string& beside_name,
                                       const std::string& system_name) {
    std::vector<ConfigPlace> places;
    if (exe_dir && *exe_dir != system_dir) {
        places.push_back({*exe_dir, {beside_name}, true});
    }
    places.push_back({system_dir, {system_name, beside_name}, false});
    return places;
}

} // namespace qmk
