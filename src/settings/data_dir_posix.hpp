#pragma once
// What the POSIX client checks of its data directory beyond the shared rules.
#include <string>

namespace qmk {

// After reset_data_dir: true when `dir` is a directory of this user's (not a link), which is
// then made reachable by the user alone (mode 0700). A folder that another user made in its
// place between the choice and the reset is not taken: the engine's cookies and cache would
// be theirs to read.
bool data_dir_is_private(const std::string& dir);

// What the client writes to standard error, followed by the folder, before it ends then.
inline constexpr const char* DATA_DIR_NOT_PRIVATE_TEXT = "数据目录不属于当前用户，客户端无法启动：";

} // namespace qmk
