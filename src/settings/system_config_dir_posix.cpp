#include "settings/system_config_dir_posix.hpp"

#include "settings/xdg_folders.hpp"

namespace qmk {

std::string system_config_dir() {
    return SYSTEM_CONFIG_DIR;
}

} // namespace qmk
