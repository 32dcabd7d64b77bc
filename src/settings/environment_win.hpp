#pragma once
// Reading an environment variable of this process.
#include <optional>
#include <string>

namespace qmk::win {

// The variable's value as UTF-8, or nothing when it is unset or its value is not valid
// Unicode (an unpaired surrogate): such a value would name a path nobody can reproduce.
std::optional<std::string> environment_text(const wchar_t* name);

} // namespace qmk::win
