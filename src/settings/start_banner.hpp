#pragma once
// The three lines that open every run's log.
#include <string>

namespace qmk {

// "========== 新启动 ==========", "日志文件 {path}" and "首页={} 数据目录={} exe={}". The
// first line settles the debug switch; the log file's path is settled here whether or not
// the log is on.
void write_start_banner(const std::string& data_dir);

} // namespace qmk
