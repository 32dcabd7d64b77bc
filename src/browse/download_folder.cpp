#include "browse/download_folder.hpp"

#include "platform/text.hpp"

namespace qmk {

std::optional<std::string>
download_start_folder(const std::optional<std::string>& user_profile,
                      const std::function<bool(const std::string&)>& is_existing_folder) {
    // An empty profile would make "Downloads" a relative path, resolved against whatever the
    // current directory happens to be.
    if (!user_profile || user_profile->empty()) {
        return std::nullopt;
    }
    std::string downloads = join_path(*user_profile, "Downloads");
    if (is_existing_folder && is_existing_folder(downloads)) {
        return downloads;
    }
    return *user_profile;
}

} // namespace qmk
