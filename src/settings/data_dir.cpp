#include "settings/data_dir.hpp"

#include "platform/text.hpp"

namespace qmk {

std::string choose_data_dir_from(const DataDirInputs& in) {
    const char sep = in.separator;
    if (in.exe_dir && in.can_write && in.can_write(join_path(*in.exe_dir, WRITE_PROBE_NAME, sep))) {
        return join_path(*in.exe_dir, DATA_DIR_NAME, sep);
    }
    if (in.appdata) {
        return join_path(*in.appdata, DATA_DIR_NAME, sep);
    }
    if (in.local_appdata) {
        return join_path(*in.local_appdata, DATA_DIR_NAME, sep);
    }
    return DATA_DIR_NAME;
}

} // namespace qmk
