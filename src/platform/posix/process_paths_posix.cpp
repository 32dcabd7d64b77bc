#include "platform/process_paths.hpp"

#include <unistd.h>

namespace qmk {

namespace {

// readlink neither terminates nor reports truncation, so the buffer grows until the answer
// is shorter than it. The kernel resolves every link on the way, so the answer is the
// executable's real place even when it was started through a link.
std::optional<std::string> proc_self_exe() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (buffer.size() >= 65536) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// "/opt/app/client" -> "/opt/app"; "/client" -> "/".
std::optional<std::string> parent_of(const std::string& path) {
    const std::size_t sep = path.find_last_of('/');
    if (sep == std::string::npos) {
        return std::nullopt;
    }
    if (sep == 0) {
        return std::string("/");
    }
    return path.substr(0, sep);
}

} // namespace

std::optional<std::string> exe_path() {
    return proc_self_exe();
}

std::optional<std::string> exe_dir() {
    const auto path = proc_self_exe();
    if (!path) {
        return std::nullopt;
    }
    return parent_of(*path);
}

} // namespace qmk
