#pragma once
// Link-time stand-ins for the settings layer, for tests of portable logic: diag_log records
// the message texts (without stamps) and home_url returns what the test set.
#include <string>
#include <vector>

namespace qmk::test {

std::vector<std::string> log_lines();
void clear_log();
void set_home_url(std::string url);

} // namespace qmk::test
