#include "posix/support/posix_fixture.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qmk::test {

ScratchDir::ScratchDir() {
    std::string pattern = "/tmp/qmk 测试-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // Folders a case made unreadable or unwritable are opened up again first.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            chmod(it->path().c_str(), 0700);
        }
    }
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
    if (!f) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return std::nullopt;
    }
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void make_dirs(const std::string& path) {
    std::filesystem::create_directories(path);
}

void copy_file(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void give_to_other_user(const std::string& path) {
    if (lchown(path.c_str(), OTHER_UID, OTHER_UID) != 0) {
        throw std::runtime_error("cannot give " + path + " to another user (needs root)");
    }
}

bool exists_no_follow(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// In the forked child only: a private mount namespace in which `dir` is read-only, so that
// even root cannot write there, while the folder stays writable for everyone else.
bool mount_read_only(const std::string& dir) {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args,
                             const ChildOptions& options, int out_fd, int err_fd) {
    if (options.readonly_dir && !mount_read_only(*options.readonly_dir)) {
        _exit(NO_MOUNT_NAMESPACE);
    }
    if (options.as_other_user &&
        (setgroups(0, nullptr) != 0 || setgid(OTHER_UID) != 0 || setuid(OTHER_UID) != 0)) {
        _exit(126);
    }
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : options.env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    // Under user-mode emulation (the arm64 tree) the child is the target's binary too: the
    // emulator needs the target root to find its loader, whatever environment the test sets.
    static const std::string emulator_root = [] {
        const char* root = getenv("QEMU_LD_PREFIX");
        return root ? std::string("QEMU_LD_PREFIX=") + root : std::string();
    }();
    if (!emulator_root.empty()) {
        envp.push_back(const_cast<char*>(emulator_root.c_str()));
    }
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
}

std::string slurp_and_close(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

} // namespace

ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const ChildOptions& options) {
    // Unnamed temporary files instead of pipes: a chatty child can never block on a full pipe.
    const int out_fd = open("/tmp", O_TMPFILE | O_RDWR, 0600);
    const int err_fd = open("/tmp", O_TMPFILE | O_RDWR, 0600);
    if (out_fd < 0 || err_fd < 0) {
        throw std::runtime_error("cannot make output files");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        exec_child(program, args, options, out_fd, err_fd);
    }
    ChildRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    }
    run.out = slurp_and_close(out_fd);
    run.err = slurp_and_close(err_fd);
    return run;
}

bool network_isolated() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool only_loopback = true;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        only_loopback &= (i->ifa_flags & IFF_LOOPBACK) != 0;
    }
    freeifaddrs(list);
    return only_loopback;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace qmk::test
