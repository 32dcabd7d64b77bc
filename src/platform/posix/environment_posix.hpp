#pragma once
// Reading an environment variable of this process.
#include <optional>
#include <string>

namespace qmk::posix {

// The variable's value, or nothing when it is unset or its bytes are not valid UTF-8: the
// rest of the client keeps all text as UTF-8, and a path it cannot show or compare is no
// use to it. An empty value is returned as it is.
std::optional<std::string> environment_text(const char* name);

} // namespace qmk::posix
