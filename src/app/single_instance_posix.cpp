#include "app/single_instance_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "app/instance_channel.hpp"

namespace qmk {

namespace {

// A request or an answer that does not come within this is treated as none.
constexpr int EXCHANGE_TIMEOUT_MS = 1000;

// The abstract namespace (a leading NUL) needs no file and vanishes with its last socket,
// so a holder that crashed leaves nothing behind to confuse the next start.
socklen_t channel_address(const std::string& data_dir, sockaddr_un& sa) {
    const std::string name = instance_channel_name(data_dir);
    sa = {};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Any local user can take or reach an abstract name, so each side only deals with a peer
// of its own user.
bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

bool wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    while ((ready = poll(&p, 1, EXCHANGE_TIMEOUT_MS)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

std::string read_some(int fd) {
    char buf[64];
    if (!wait_readable(fd)) {
        return {};
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Asks the holder to present its window; true when it says the window is shown.
bool ask_holder_to_present(const std::string& data_dir) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un sa{};
    const socklen_t len = channel_address(data_dir, sa);
    bool shown = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), len) == 0 && peer_is_same_user(fd)) {
        write_all(fd, PRESENT_REQUEST);
        shown = read_some(fd) == PRESENTED_REPLY;
    }
    close(fd);
    return shown;
}

// Makes the folder that will hold the lock file, as the data directory's parents are made
// later (mode 0700); a failure shows when the lock file is opened.
void make_parents(const std::string& path) {
    for (std::size_t sep = path.find('/', 1); sep != std::string::npos;
         sep = path.find('/', sep + 1)) {
        mkdir(path.substr(0, sep).c_str(), 0700);
    }
}

class LockClaimer {
public:
    explicit LockClaimer(const std::string& data_dir) : path_(instance_lock_path(data_dir)) {}
    ~LockClaimer() {
        if (fd_ >= 0 && !kept_) {
            close(fd_);
        }
    }
    LockClaimer(const LockClaimer&) = delete;
    LockClaimer& operator=(const LockClaimer&) = delete;

    GuardClaim operator()() {
        if (fd_ < 0 && !open_lock_file()) {
            return error_ == EACCES || error_ == EPERM ? GuardClaim::Denied : GuardClaim::Taken;
        }
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            kept_ = true;
            return GuardClaim::Taken;
        }
        return errno == EWOULDBLOCK ? GuardClaim::Held : GuardClaim::Taken;
    }

    // The descriptor holding the lock, or -1.
    int kept() const { return kept_ ? fd_ : -1; }

private:
    // O_NOFOLLOW: a link planted in the lock file's place must not make this start create
    // or lock a file elsewhere; it counts as a lock file that cannot be used.
    bool open_lock_file() {
        make_parents(path_);
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        error_ = fd_ < 0 ? errno : 0;
        return fd_ >= 0;
    }

    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool kept_ = false;
};

} // namespace

InstanceStart claim_data_dir(const std::string& data_dir) {
    LockClaimer claimer(data_dir);
    InstanceSteps steps;
    // An flock cannot be shared with the holder, so after the wait-out the start runs
    // without one whether or not it asked to keep it.
    steps.claim = [&](bool) { return claimer(); };
    steps.holder_window_shown = [&] { return ask_holder_to_present(data_dir); };
    steps.now = [] { return MonoInstant::clock::now(); };
    steps.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    InstanceStart start;
    start.verdict = settle_instance(steps);
    if (start.verdict == InstanceVerdict::Run) {
        start.lock_fd = claimer.kept();
    }
    // On the other verdicts the claimer closes the file; it never held the lock.
    return start;
}

void release_data_dir(InstanceStart& start) {
    if (start.lock_fd >= 0) {
        close(start.lock_fd);
        start.lock_fd = -1;
    }
}

struct HolderBeacon::State {
    int listener = -1;
    int stop = -1;
    std::function<bool()> present;
    std::thread thread;

    void serve(int fd) {
        if (peer_is_same_user(fd) && read_some(fd) == PRESENT_REQUEST) {
            write_all(fd, present() ? PRESENTED_REPLY : NOT_SHOWN_REPLY);
        }
        close(fd);
    }

    void run() {
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                serve(fd);
            }
        }
    }
};

std::unique_ptr<HolderBeacon> HolderBeacon::start(const std::string& data_dir,
                                                  std::function<bool()> present) {
    auto state = std::make_shared<State>();
    state->present = std::move(present);
    state->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    state->stop = eventfd(0, EFD_CLOEXEC);
    sockaddr_un sa{};
    const socklen_t len = channel_address(data_dir, sa);
    if (state->listener < 0 || state->stop < 0 ||
        bind(state->listener, reinterpret_cast<const sockaddr*>(&sa), len) != 0 ||
        listen(state->listener, 8) != 0) {
        for (int fd : {state->listener, state->stop}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return nullptr;
    }
    state->thread = std::thread([s = state.get()] { s->run(); });
    return std::unique_ptr<HolderBeacon>(new HolderBeacon(std::move(state)));
}

HolderBeacon::HolderBeacon(std::shared_ptr<State> state) : state_(std::move(state)) {}

HolderBeacon::~HolderBeacon() {
    // An eventfd write only fails when its counter would overflow, which one write cannot.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(state_->stop, &one, sizeof one);
    state_->thread.join();
    close(state_->listener);
    close(state_->stop);
}

} // namespace qmk
