#pragma once
// Test programs here double as the client-side child: started with "--child ACTION ARGS",
// they run one action of the settings layer and exit instead of running the tests.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qmk::test {

using ChildAction = std::function<int(const std::vector<std::string>& args)>;

// Runs GoogleTest, or the named child action when the command line asks for one.
int test_or_child_main(int argc, char** argv, const std::map<std::string, ChildAction>& actions);

// Writes bytes to this process's standard output handle unchanged.
void write_stdout(const std::string& text);

} // namespace qmk::test
