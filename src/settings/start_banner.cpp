#include "settings/start_banner.hpp"

#include "platform/process_paths.hpp"
#include "settings/config.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"

namespace qmk {

void write_start_banner(const std::string& data_dir) {
    diag_log("========== 新启动 ==========");
    // Asked for even with the log off: the empty file beside the executable is made here.
    if (const auto& path = log_file_path()) {
        diag_log("日志文件 " + *path);
    }
    // The address comes from a file anyone may edit, and the paths are the file system's:
    // all three are shown escaped, so the banner stays three lines.
    diag_log("首页=" + escape_log_text(home_url()) + " 数据目录=" + escape_log_text(data_dir) +
             " exe=" + escape_log_text(exe_path().value_or("")));
}

} // namespace qmk
