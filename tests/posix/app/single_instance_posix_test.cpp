// One client per data folder on POSIX. flock conflicts between two open file descriptions
// even within one process, so most cases play both starts here; a holder that dies and a
// start of another user run in forked children.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/instance_channel.hpp"
#include "app/single_instance_posix.hpp"
#include "posix/support/posix_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using qmk::InstanceVerdict;

// The user's folders are the scratch folder's: the state home holds the lock files, the
// runtime folder (the user's, mode 0700) the sockets.
class OneClientPerFolder : public testing::Test {
protected:
    void SetUp() override {
        qmk::test::make_dirs(runtime);
        chmod(runtime.c_str(), 0700);
        setenv("HOME", (scratch / "home").c_str(), 1);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    std::string lock_file() const {
        return state + "/orvane-client/" + qmk::instance_channel_name(data_dir) + ".lock";
    }
    std::string socket_in(const std::string& dir) const {
        return dir + "/orvane-client/" + qmk::instance_channel_name(data_dir) + ".sock";
    }

    qmk::test::ScratchDir scratch;
    std::string data_dir = scratch / "OrvaneClient";
    std::string state = scratch / "state";
    std::string runtime = scratch / "run";
};

TEST_F(OneClientPerFolder, SecondStartSwitchesToTheShownHolder) {
    qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
    ASSERT_EQ(first.verdict, InstanceVerdict::Run);
    ASSERT_GE(first.lock_fd, 0);
    EXPECT_TRUE(qmk::test::exists_no_follow(lock_file()));
    EXPECT_FALSE(qmk::test::exists_no_follow(data_dir + ".lock")) << "nothing beside the folder";
    std::atomic<int> presented{0};
    auto beacon = qmk::HolderBeacon::start(data_dir, [&](const std::string&) {
        ++presented;
        return true;
    });
    ASSERT_TRUE(beacon);
    struct stat st {};
    ASSERT_EQ(lstat(socket_in(runtime).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    const auto begun = Clock::now();
    qmk::InstanceStart second = qmk::claim_data_dir(data_dir + "/");
    EXPECT_EQ(second.verdict, InstanceVerdict::SwitchToHolder)
        << "the same folder, spelt with a slash";
    EXPECT_EQ(second.lock_fd, -1);
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(2));
    EXPECT_EQ(presented.load(), 1);
    qmk::release_data_dir(first);
}

// The launcher's activation token of the later start reaches the holder, which needs it to
// raise its window where the desktop prevents focus stealing (Wayland): XDG_ACTIVATION_TOKEN
// first, the X11 startup id otherwise, nothing that is no token.
TEST_F(OneClientPerFolder, LaterStartHandsItsActivationTokenToTheHolder) {
    struct Case {
        const char* xdg_activation_token;
        const char* desktop_startup_id;
        const char* expected;
    } cases[] = {
        {"wayland-token-1", "x11_TIME5", "wayland-token-1"},
        {nullptr, "x11_TIME5", "x11_TIME5"},
        {"not a token", "x11_TIME6", "x11_TIME6"},
        {nullptr, nullptr, ""},
    };
    qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
    ASSERT_EQ(first.verdict, InstanceVerdict::Run);
    std::mutex m;
    std::vector<std::string> tokens;
    auto beacon = qmk::HolderBeacon::start(data_dir, [&](const std::string& token) {
        std::lock_guard<std::mutex> lock(m);
        tokens.push_back(token);
        return true;
    });
    ASSERT_TRUE(beacon);
    for (const auto& c : cases) {
        for (const auto& [name, value] : {std::pair{"XDG_ACTIVATION_TOKEN", c.xdg_activation_token},
                                          std::pair{"DESKTOP_STARTUP_ID", c.desktop_startup_id}}) {
            if (value) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
        qmk::InstanceStart second = qmk::claim_data_dir(data_dir);
        EXPECT_EQ(second.verdict, InstanceVerdict::SwitchToHolder);
    }
    unsetenv("XDG_ACTIVATION_TOKEN");
    unsetenv("DESKTOP_STARTUP_ID");
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(tokens.size(), std::size(cases));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i], cases[i].expected) << i;
    }
    qmk::release_data_dir(first);
}

TEST_F(OneClientPerFolder, HiddenHolderIsWaitedForUntilItLetsGo) {
    qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
    ASSERT_EQ(first.verdict, InstanceVerdict::Run);
    auto beacon =
        qmk::HolderBeacon::start(data_dir, [](const std::string&) { return false; }); // closing
    std::thread closing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        beacon.reset();
        qmk::release_data_dir(first); // the data directory is gone
    });
    const auto begun = Clock::now();
    qmk::InstanceStart second = qmk::claim_data_dir(data_dir);
    const auto waited = Clock::now() - begun;
    closing.join();
    EXPECT_EQ(second.verdict, InstanceVerdict::Run);
    EXPECT_GE(second.lock_fd, 0) << "it holds the lock itself now";
    EXPECT_GE(waited, std::chrono::milliseconds(700));
    EXPECT_LT(waited, qmk::HOLDER_WAIT_LIMIT);
    qmk::release_data_dir(second);
}

TEST_F(OneClientPerFolder, AnotherFolderIsNotAffected) {
    qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
    auto beacon = qmk::HolderBeacon::start(data_dir, [](const std::string&) { return true; });
    qmk::InstanceStart other = qmk::claim_data_dir(scratch / "orvaneclient");
    EXPECT_EQ(other.verdict, InstanceVerdict::Run) << "names differing in case are two folders";
    EXPECT_GE(other.lock_fd, 0);
    qmk::release_data_dir(other);
    qmk::release_data_dir(first);
}

TEST_F(OneClientPerFolder, HolderThatDiedLeavesNothingHeld) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        qmk::InstanceStart s = qmk::claim_data_dir(data_dir);
        auto beacon = qmk::HolderBeacon::start(data_dir, [](const std::string&) { return false; });
        const char c = s.verdict == InstanceVerdict::Run && beacon ? '1' : '0';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    const auto begun = Clock::now();
    qmk::InstanceStart next = qmk::claim_data_dir(data_dir);
    EXPECT_EQ(next.verdict, InstanceVerdict::Run);
    EXPECT_GE(next.lock_fd, 0);
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(1)) << "no waiting for a dead holder";
    // The beacon's name went with its process: a new holder can take it.
    EXPECT_TRUE(qmk::HolderBeacon::start(data_dir, [](const std::string&) { return true; }));
    qmk::release_data_dir(next);
    close(ready[0]);
    close(ready[1]);
}

// Another user takes the beacon's name first, as the abstract socket name could be taken:
// the holder must still be reachable, so that a second start switches to it instead of
// waiting it out and emptying its data directory.
TEST_F(OneClientPerFolder, NameSquattedByAnotherUserDoesNotHideTheHolder) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to start as another user";
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string name = qmk::instance_channel_name(data_dir);
    const std::string paths[] = {socket_in(runtime), socket_in(state)};
    const pid_t squatter = fork();
    if (squatter == 0) {
        if (setgid(qmk::test::OTHER_UID) != 0 || setuid(qmk::test::OTHER_UID) != 0) {
            _exit(100);
        }
        // Every name it can guess: the abstract one and the files the holder may use.
        int taken = 0;
        auto squat = [&](const sockaddr_un& sa, socklen_t len) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            taken +=
                bind(fd, reinterpret_cast<const sockaddr*>(&sa), len) == 0 && listen(fd, 8) == 0;
        };
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path + 1, name.data(), name.size());
        squat(sa, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
        for (const std::string& path : paths) {
            sockaddr_un file{};
            file.sun_family = AF_UNIX;
            std::memcpy(file.sun_path, path.data(), path.size());
            squat(file, sizeof file);
        }
        const char c = taken > 0 ? '1' : '0';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1') << "the squatter holds at least the abstract name";

    qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
    ASSERT_TRUE(first.holds_lock());
    auto beacon = qmk::HolderBeacon::start(data_dir, [](const std::string&) { return true; });
    EXPECT_TRUE(beacon) << "the holder's beacon was shut out by the squatter";
    const auto begun = Clock::now();
    qmk::InstanceStart second = qmk::claim_data_dir(data_dir);
    EXPECT_EQ(second.verdict, InstanceVerdict::SwitchToHolder);
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(3));
    kill(squatter, SIGKILL);
    waitpid(squatter, nullptr, 0);
    qmk::release_data_dir(first);
    close(ready[0]);
    close(ready[1]);
}

// A runtime folder that is not the user's alone is passed over: the socket goes beside the
// lock files, where the holder and the second start still meet.
TEST_F(OneClientPerFolder, RuntimeFolderThatIsNotTheUsersAloneIsPassedOver) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"unset", [] { unsetenv("XDG_RUNTIME_DIR"); }},
        {"relative", [] { setenv("XDG_RUNTIME_DIR", "run", 1); }},
        {"open to others", [&] { chmod(runtime.c_str(), 0755); }},
        {"another user's",
         [&] {
             if (geteuid() == 0) {
                 qmk::test::give_to_other_user(runtime);
             } else {
                 unsetenv("XDG_RUNTIME_DIR");
             }
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange();
        qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
        ASSERT_TRUE(first.holds_lock()) << c.name;
        auto beacon = qmk::HolderBeacon::start(data_dir, [](const std::string&) { return true; });
        ASSERT_TRUE(beacon) << c.name;
        EXPECT_TRUE(qmk::test::exists_no_follow(socket_in(state))) << c.name;
        EXPECT_FALSE(qmk::test::exists_no_follow(runtime + "/orvane-client")) << c.name;
        EXPECT_EQ(qmk::claim_data_dir(data_dir).verdict, InstanceVerdict::SwitchToHolder) << c.name;
        beacon.reset();
        qmk::release_data_dir(first);
        chown(runtime.c_str(), geteuid(), getegid());
    }
}

// A socket path longer than a socket address holds (a deep home folder) still meets.
TEST_F(OneClientPerFolder, SocketPathLongerThanAnAddressHoldsStillMeets) {
    const std::string deep = state + "/" + std::string(120, 'd') + "/state";
    setenv("XDG_STATE_HOME", deep.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
    ASSERT_TRUE(first.holds_lock());
    auto beacon = qmk::HolderBeacon::start(data_dir, [](const std::string&) { return true; });
    ASSERT_TRUE(beacon);
    const std::string path =
        deep + "/orvane-client/" + qmk::instance_channel_name(data_dir) + ".sock";
    ASSERT_GT(path.size(), sizeof(sockaddr_un::sun_path));
    EXPECT_TRUE(qmk::test::exists_no_follow(path));
    EXPECT_EQ(qmk::claim_data_dir(data_dir).verdict, InstanceVerdict::SwitchToHolder);
    qmk::release_data_dir(first);
}

// A start that cannot hold the lock never goes on: the caller ends it and leaves the data
// directory to whoever may be using it.
TEST_F(OneClientPerFolder, StartThatCannotHoldTheLockIsToldSo) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::string target = scratch / "elsewhere";
    const Case cases[] = {
        {"a link in the lock file's place",
         [&] {
             qmk::test::make_dirs(state + "/orvane-client");
             ASSERT_EQ(symlink(target.c_str(), lock_file().c_str()), 0);
         }},
        {"no state home",
         [] {
             unsetenv("XDG_STATE_HOME");
             unsetenv("HOME");
         }},
        {"a state folder of another user",
         [&] {
             if (geteuid() != 0) {
                 GTEST_SKIP() << "needs root to make a folder of another user";
             }
             std::remove(lock_file().c_str());
             qmk::test::give_to_other_user(state + "/orvane-client");
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange();
        if (IsSkipped()) {
            return;
        }
        qmk::InstanceStart s = qmk::claim_data_dir(data_dir);
        EXPECT_EQ(s.verdict, InstanceVerdict::Run) << c.name;
        EXPECT_FALSE(s.holds_lock()) << c.name;
        EXPECT_FALSE(qmk::test::exists_no_follow(target)) << c.name;
    }
}

TEST_F(OneClientPerFolder, HolderThatNeverShowsAWindowIsWaitedOutAndTheStartEnds) {
    qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
    ASSERT_TRUE(first.holds_lock());
    auto beacon = qmk::HolderBeacon::start(data_dir, [](const std::string&) { return false; });
    const auto begun = Clock::now();
    qmk::InstanceStart second = qmk::claim_data_dir(data_dir);
    EXPECT_GE(Clock::now() - begun, qmk::HOLDER_WAIT_LIMIT);
    EXPECT_EQ(second.verdict, InstanceVerdict::Run);
    EXPECT_FALSE(second.holds_lock()) << "it must not go on beside the holder";
    qmk::release_data_dir(first);
}

// A holder that has stopped answering (suspended, or stuck) no longer takes connections,
// and its queue fills up: the second start must still end within the wait, not hang in a
// connect.
TEST_F(OneClientPerFolder, HolderThatTakesNoConnectionsIsWaitedOutWithoutHanging) {
    qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
    ASSERT_TRUE(first.holds_lock());
    const std::string path = socket_in(runtime);
    const int stuck = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.data(), path.size());
    ASSERT_EQ(bind(stuck, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(stuck, 0), 0); // never accepted

    const pid_t second = fork();
    if (second == 0) {
        const qmk::InstanceStart s = qmk::claim_data_dir(data_dir);
        _exit(s.verdict == InstanceVerdict::Run && !s.holds_lock() ? 0 : 1);
    }
    const auto begun = Clock::now();
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(second, &status, WNOHANG)) == 0 &&
           Clock::now() - begun < qmk::HOLDER_WAIT_LIMIT + std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (done == 0) {
        kill(second, SIGKILL);
        waitpid(second, nullptr, 0);
    }
    ASSERT_EQ(done, second) << "the second start hung on the holder's full queue";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "it ends without the lock";
    close(stuck);
    qmk::release_data_dir(first);
}

TEST(InstanceChannelName, OneNamePerFolderSpelling) {
    const std::string a = qmk::instance_channel_name("/home/u/.local/share/OrvaneClient");
    EXPECT_EQ(a, qmk::instance_channel_name("/home/u/.local/share/OrvaneClient//"));
    EXPECT_NE(a, qmk::instance_channel_name("/home/u/.local/share/orvaneclient"));
    EXPECT_EQ(a.size(), std::string("orvane-client-").size() + 16);
    EXPECT_EQ(qmk::instance_lock_path("/home/u/.local/state/orvane-client", "/opt/x/OrvaneClient/"),
              "/home/u/.local/state/orvane-client/" +
                  qmk::instance_channel_name("/opt/x/OrvaneClient") + ".lock");
    EXPECT_EQ(qmk::instance_socket_path("/run/user/1000/orvane-client", "/opt/x/OrvaneClient"),
              "/run/user/1000/orvane-client/" + qmk::instance_channel_name("/opt/x/OrvaneClient") +
                  ".sock");
}

} // namespace
