#pragma once
// Where the Save dialog for a download starts.
#include <functional>
#include <optional>
#include <string>

namespace qmk {

// The "Downloads" folder inside the user profile when it is an existing folder, else the
// profile folder itself; nothing when the profile variable is missing or empty (the dialog
// then opens where it chooses). `is_existing_folder` answers for a Windows path.
std::optional<std::string>
download_start_folder(const std::optional<std::string>& user_profile,
                      const std::function<bool(const std::string&)>& is_existing_folder);

} // namespace qmk
