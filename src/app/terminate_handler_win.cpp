// The process's last-resort handler for an exception nobody caught. The C++ runtime's own
// handler prints the exception's demangled type name to the standard error stream, which a
// windowed program does not have; defining it here keeps the runtime's demangler and the C
// library's formatted printing (together about 40 KB) out of the executable. The client
// catches its exceptions at every boundary, so reaching this point is a fault: end at once,
// as the runtime's handler would after printing.
#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() {
    std::abort();
}

} // namespace __gnu_cxx
