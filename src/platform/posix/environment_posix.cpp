#include "platform/posix/environment_posix.hpp"

#include <cstdlib>

#include "platform/text.hpp"

namespace qmk::posix {

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace qmk::posix
