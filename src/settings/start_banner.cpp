#include "settings/start_banner.hpp"

#include "platform/process_paths.hpp"
#include "settings/config.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

void write_start_banner(const std::string& data_dir) {
    diag_log("========== 新启动 ==========");
    // Asked for even with the log off: the empty file beside the executable is made here.
    if (const auto& path = log_file_path()) {
        diag_log("日志文件 " + *path);
    }
    diag_log("首页=" + home_url() + " 数据目录=" + data_dir + " exe=" + exe_path().value_or(""));
}

} // namespace qmk
