#pragma once
// A name for the calling thread, as debuggers, `top -H` and crash reports show it. Without
// one a background thread carries the program's name and cannot be told from the main
// thread. Failure is harmless and silent: the name is only a help for whoever looks.

namespace qmk {

// `name` is ASCII and at most 15 characters (the most Linux keeps).
void name_this_thread(const char* name);

} // namespace qmk
