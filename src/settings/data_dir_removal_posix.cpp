#include "settings/data_dir_removal_posix.hpp"

#include <filesystem>
#include <system_error>

#include "settings/diag_log.hpp"

namespace qmk {

void remove_data_dir_now(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (ec) {
        diag_log("数据目录删除失败：" + ec.message());
    }
}

} // namespace qmk
