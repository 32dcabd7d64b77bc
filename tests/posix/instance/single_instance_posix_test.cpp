// One client per data folder on POSIX. flock conflicts between two open file descriptions
// even within one process, so most cases play both starts here; a holder that dies and a
// start of another user run in forked children.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/instance_channel.hpp"
#include "app/single_instance_posix.hpp"
#include "posix/support/posix_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using qmk::InstanceVerdict;

class OneClientPerFolder : public testing::Test {
protected:
    qmk::test::ScratchDir scratch;
    std::string data_dir = scratch / "OrvaneClient";
};

TEST_F(OneClientPerFolder, SecondStartSwitchesToTheShownHolder) {
    qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
    ASSERT_EQ(first.verdict, InstanceVerdict::Run);
    ASSERT_GE(first.lock_fd, 0);
    EXPECT_TRUE(qmk::test::exists_no_follow(data_dir + ".lock"));
    std::atomic<int> presented{0};
    auto beacon = qmk::HolderBeacon::start(data_dir, [&] {
        ++presented;
        return true;
    });
    ASSERT_TRUE(beacon);

    const auto begun = Clock::now();
    qmk::InstanceStart second = qmk::claim_data_dir(data_dir + "/");
    EXPECT_EQ(second.verdict, InstanceVerdict::SwitchToHolder)
        << "the same folder, spelt with a slash";
    EXPECT_EQ(second.lock_fd, -1);
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(2));
    EXPECT_EQ(presented.load(), 1);
    qmk::release_data_dir(first);
}

TEST_F(OneClientPerFolder, HiddenHolderIsWaitedForUntilItLetsGo) {
    qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
    ASSERT_EQ(first.verdict, InstanceVerdict::Run);
    auto beacon = qmk::HolderBeacon::start(data_dir, [] { return false; }); // closing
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
    auto beacon = qmk::HolderBeacon::start(data_dir, [] { return true; });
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
        auto beacon = qmk::HolderBeacon::start(data_dir, [] { return false; });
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
    EXPECT_TRUE(qmk::HolderBeacon::start(data_dir, [] { return true; }));
    qmk::release_data_dir(next);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(OneClientPerFolder, LockFileOfAnotherUserMeansOtherUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to start as another user";
    }
    chmod(scratch.path().c_str(), 0755);
    qmk::InstanceStart first = qmk::claim_data_dir(data_dir);
    ASSERT_EQ(first.verdict, InstanceVerdict::Run);
    const pid_t other = fork();
    if (other == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(100);
        }
        _exit(static_cast<int>(qmk::claim_data_dir(data_dir).verdict));
    }
    int status = 0;
    waitpid(other, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(InstanceVerdict::OtherUser));
    qmk::release_data_dir(first);
}

TEST_F(OneClientPerFolder, LinkInPlaceOfTheLockFileIsNotFollowed) {
    const std::string target = scratch / "elsewhere";
    ASSERT_EQ(symlink(target.c_str(), (data_dir + ".lock").c_str()), 0);
    qmk::InstanceStart s = qmk::claim_data_dir(data_dir);
    EXPECT_EQ(s.verdict, InstanceVerdict::Run);
    EXPECT_EQ(s.lock_fd, -1) << "runs unguarded";
    EXPECT_FALSE(qmk::test::exists_no_follow(target));
}

TEST(InstanceChannelName, OneNamePerFolderSpelling) {
    const std::string a = qmk::instance_channel_name("/home/u/.local/share/OrvaneClient");
    EXPECT_EQ(a, qmk::instance_channel_name("/home/u/.local/share/OrvaneClient//"));
    EXPECT_NE(a, qmk::instance_channel_name("/home/u/.local/share/orvaneclient"));
    EXPECT_EQ(a.size(), std::string("orvane-client-").size() + 16);
    EXPECT_EQ(qmk::instance_lock_path("/opt/x/OrvaneClient/"), "/opt/x/OrvaneClient.lock");
}

} // namespace
