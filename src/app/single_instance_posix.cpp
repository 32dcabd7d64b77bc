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
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "app/instance_channel.hpp"
#include "platform/posix/environment_posix.hpp"
#include "settings/own_files_posix.hpp"
#include "settings/xdg_folders.hpp"

namespace qmk {

namespace {

// A request or an answer that does not come within this is treated as none.
constexpr int EXCHANGE_TIMEOUT_MS = 1000;

// Where one user's clients meet: the lock files in the state home, which lasts as long as
// the data directory may (a runtime folder may be another per login), and the sockets in
// $XDG_RUNTIME_DIR when it is the user's alone, else beside the lock files.
struct InstancePlaces {
    std::string lock_dir;
    std::string socket_dir;
};

// The base directory rules ask of $XDG_RUNTIME_DIR that it be the user's with mode 0700;
// one that is not could be watched or squatted by someone else, so it is passed over.
std::optional<std::string> runtime_socket_dir() {
    const auto runtime = posix::environment_text("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty() || runtime->front() != '/') {
        return std::nullopt;
    }
    struct stat st {};
    if (lstat(runtime->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        return std::nullopt;
    }
    std::string dir = *runtime + "/" + STATE_DIR_NAME;
    if (!posix::ensure_private_dir(dir)) {
        return std::nullopt;
    }
    return dir;
}

std::optional<InstancePlaces> instance_places() {
    const auto state =
        xdg_state_home(posix::environment_text("XDG_STATE_HOME"), posix::environment_text("HOME"));
    if (!state) {
        return std::nullopt;
    }
    std::string lock_dir = *state + "/" + STATE_DIR_NAME;
    if (!posix::ensure_private_dir(lock_dir)) {
        return std::nullopt;
    }
    std::string socket_dir = runtime_socket_dir().value_or(lock_dir);
    return InstancePlaces{std::move(lock_dir), std::move(socket_dir)};
}

// A socket's path must fit sun_path; a longer one is reached through the open folder's
// /proc entry, which the kernel resolves like the path itself.
class SocketAddress {
public:
    explicit SocketAddress(const std::string& path) {
        std::string name = path;
        if (name.size() >= sizeof sa_.sun_path) {
            const std::size_t sep = path.find_last_of('/');
            dir_fd_ = open(path.substr(0, sep).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            name = "/proc/self/fd/" + std::to_string(dir_fd_) + path.substr(sep);
        }
        sa_.sun_family = AF_UNIX;
        ok_ = name.size() < sizeof sa_.sun_path && (dir_fd_ >= 0 || name == path);
        if (ok_) {
            std::memcpy(sa_.sun_path, name.data(), name.size());
            len_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
        }
    }
    ~SocketAddress() {
        if (dir_fd_ >= 0) {
            close(dir_fd_);
        }
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool ok() const { return ok_; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&sa_); }
    socklen_t size() const { return len_; }

private:
    sockaddr_un sa_{};
    socklen_t len_ = 0;
    int dir_fd_ = -1;
    bool ok_ = false;
};

// Only the user can make a socket in its folders; the peer check still keeps a socket that
// another user's process was handed from counting as the holder.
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

// One line of the channel, its newline included; what has come when the peer stops, ends
// or sends more than a request can hold.
std::string read_some(int fd) {
    std::string text;
    char buf[128];
    while (text.size() <= ACTIVATION_TOKEN_LIMIT + 16 && wait_readable(fd)) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
        if (text.back() == '\n') {
            break;
        }
    }
    return text;
}

// The token the launcher gave this start, for the holder to show its window with.
std::string launch_activation_token() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = getenv(name);
        if (value && activation_token_valid(value)) {
            return value;
        }
    }
    return {};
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

// Asks the holder to present its window; true when it says the window is shown. The socket
// does not block: a holder that has stopped answering (suspended, or stuck) lets its queue
// of waiting connections fill up, and a blocking connect would then wait for ever.
bool ask_holder_to_present(const std::string& socket_path) {
    const SocketAddress address(socket_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    bool shown = false;
    if (address.ok() && connect(fd, address.get(), address.size()) == 0 && peer_is_same_user(fd)) {
        write_all(fd, present_request(launch_activation_token()));
        shown = read_some(fd) == PRESENTED_REPLY;
    }
    close(fd);
    return shown;
}

class LockClaimer {
public:
    explicit LockClaimer(std::string path) : path_(std::move(path)) {}
    ~LockClaimer() {
        if (fd_ >= 0 && !kept_) {
            close(fd_);
        }
    }
    LockClaimer(const LockClaimer&) = delete;
    LockClaimer& operator=(const LockClaimer&) = delete;

    // A lock file that cannot be opened or locked for another reason counts as Taken without
    // a lock: the start then ends, as it does when it cannot hold the lock at all.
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
    InstanceStart start;
    const auto places = instance_places();
    if (!places) {
        return start; // Run without the lock: the caller ends the start
    }
    LockClaimer claimer(instance_lock_path(places->lock_dir, data_dir));
    const std::string socket_path = instance_socket_path(places->socket_dir, data_dir);
    InstanceSteps steps;
    // An flock cannot be shared with the holder, so after the wait-out the start has none
    // whether or not it asked to keep it, and ends.
    steps.claim = [&](bool) { return claimer(); };
    steps.holder_window_shown = [&] { return ask_holder_to_present(socket_path); };
    steps.now = [] { return MonoInstant::clock::now(); };
    steps.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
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
    std::function<bool(const std::string& activation_token)> present;
    std::thread thread;

    void serve(int fd) {
        if (!peer_is_same_user(fd)) {
            close(fd);
            return;
        }
        if (const auto request = parse_present_request(read_some(fd))) {
            write_all(fd, present(request->token) ? PRESENTED_REPLY : NOT_SHOWN_REPLY);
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
                                                  std::function<bool(const std::string&)> present) {
    const auto places = instance_places();
    if (!places) {
        return nullptr;
    }
    const std::string path = instance_socket_path(places->socket_dir, data_dir);
    // Only the lock's holder starts a beacon, so a socket left there is a dead holder's.
    unlink(path.c_str());
    const SocketAddress address(path);
    auto state = std::make_shared<State>();
    state->present = std::move(present);
    state->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    state->stop = eventfd(0, EFD_CLOEXEC);
    if (!address.ok() || state->listener < 0 || state->stop < 0 ||
        bind(state->listener, address.get(), address.size()) != 0 ||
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
