#pragma once
// What the POSIX tests share: a scratch folder removed after the case, small file helpers,
// and starting a program with an exact environment, optionally with one folder mounted
// read-only for it alone.
#include <optional>
#include <string>
#include <vector>

namespace qmk::test {

// A fresh folder under /tmp whose name holds a space and CJK text (paths the client must
// pass through unchanged); removed with everything in it at destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::optional<std::string> read_file(const std::string& path);
void make_dirs(const std::string& path);
// Copies a file with its mode (the program copies the tests place as the client).
void copy_file(const std::string& from, const std::string& to);
bool exists_no_follow(const std::string& path);
// Names in a folder, without "." and "..", sorted.
std::vector<std::string> list_dir(const std::string& path);

struct ChildRun {
    int exit_code = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct ChildOptions {
    std::vector<std::string> env;            // the whole environment, "NAME=value"
    std::optional<std::string> readonly_dir; // mounted read-only for the child only
    bool as_other_user = false;              // runs as OTHER_UID (the test must be root)
};

// A user id that is not the test's: root's tests play another local user with it.
inline constexpr unsigned OTHER_UID = 65534;

// Gives `path` itself (a link as a link) to OTHER_UID, as if that user had made it.
void give_to_other_user(const std::string& path);

// The exit code 77 means the child could not get its private read-only mount (no mount
// namespace here); callers skip then.
inline constexpr int NO_MOUNT_NAMESPACE = 77;

ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const ChildOptions& options = {});

// True when every network interface of this process's namespace is a loopback one, so that
// no packet can leave the machine (inside `unshare -n` with lo up).
bool network_isolated();

inline constexpr const char* NOT_ISOLATED =
    "not inside an isolated network namespace (run through unshare -n): skipped so that "
    "nothing reaches the network";

// Lines of a text, without their line breaks.
std::vector<std::string> split_lines(const std::string& text);

} // namespace qmk::test
