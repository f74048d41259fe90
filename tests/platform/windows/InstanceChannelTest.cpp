/*
 * Exercises the pieces that let a second program instance find the first: a listener and probe
 * over a local socket, a lock file in a runtime folder, and the desktop name and message number
 * helpers. The listener belongs to the whole process, so the fixture stops it after each test.
 * Cases about other users fork a child that gives up root and acts under another id, reporting
 * back through its exit code or a pipe.
 */
#include "platform/windows/InstanceChannel.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Lies in the range 0xC000 to 0xFFFF that the last test expects of registered messages.
constexpr uint32_t kMessage = 0xC123;
// Used both as group id and as user id.
constexpr uid_t kOtherUser = 65534;

bool AnswerWithWindow(uint32_t, uint64_t& window)
{
    window = 77;
    return true;
}

// Connects to a Linux abstract socket: the first byte of sun_path stays zero and the name follows
// it. The length counts that zero and the name but no trailing bytes, because in abstract names
// every counted byte matters. The name has to fit the 107 bytes left in sun_path. The caller
// closes the returned descriptor.
int ConnectTo(const char* name)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name, std::strlen(name));
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(name));
    if (connect(s, reinterpret_cast<sockaddr*>(&address), length) != 0)
    {
        close(s);
        return -1;
    }
    return s;
}

// Runs body in a child that has become another user; its exit code.
template <class Body> int AsOtherUser(Body body)
{
    const pid_t child = fork();
    if (child == 0)
    {
        // The group has to change first, since after setuid the process no longer has the right to
        // change it.
        if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)
            _exit(3);
        // _exit keeps the child from running the parent's exit handlers and from flushing its
        // copied output buffers. Just the low 8 bits of the body's result reach the parent.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstanceChannelTest : public ::testing::Test
{
protected:
    // Runs even when an ASSERT leaves a test early, so a listener cannot leak into the next test.
    void TearDown() override { StopInstanceListener(); }
};

TEST_F(InstanceChannelTest, OnlyTheFixedProbeOfTheSameUserIsAnswered)
{
    // The process id keeps test runs going on at the same time from sharing a channel.
    const std::string channel = "gannet-test-channel-" + std::to_string(getpid());
    ASSERT_TRUE(StartInstanceListener(channel.c_str(), kMessage, AnswerWithWindow));
    EXPECT_FALSE(StartInstanceListener(channel.c_str(), kMessage, AnswerWithWindow)) << "one per process";
    uint64_t window = 0;
    EXPECT_TRUE(ProbeInstance(channel.c_str(), kMessage, kInstanceProbeTimeoutMs, window));
    EXPECT_EQ(window, 77u);
    EXPECT_FALSE(ProbeInstance(channel.c_str(), kMessage + 1, kInstanceProbeTimeoutMs, window));
    EXPECT_FALSE(ProbeInstance((channel + "x").c_str(), kMessage, kInstanceProbeTimeoutMs, window));

    // Anything but the probe gets the connection closed without a word.
    const int raw = ConnectTo(channel.c_str());
    ASSERT_GE(raw, 0);
    const char junk[12] = "hello there";
    ASSERT_EQ(send(raw, junk, sizeof(junk), 0), ssize_t(sizeof(junk)));
    char reply[16];
    // A result of 0 means the peer closed the connection without sending. Any answer would give a
    // positive count.
    EXPECT_EQ(recv(raw, reply, sizeof(reply), 0), 0);
    close(raw);
}

TEST_F(InstanceChannelTest, AnotherUserIsNeitherAnsweredNorBelieved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "changing the user needs root";
    const std::string channel = "gannet-test-users-" + std::to_string(getpid());
    ASSERT_TRUE(StartInstanceListener(channel.c_str(), kMessage, AnswerWithWindow));
    // 0 means the probe was refused. A child that could not change its user exits with 3 and fails
    // the check too.
    EXPECT_EQ(AsOtherUser([&] {
                  uint64_t window = 0;
                  return ProbeInstance(channel.c_str(), kMessage, kInstanceProbeTimeoutMs, window) ? 1 : 0;
              }),
              0);
    // Frees the channel name, which the child is about to take.
    StopInstanceListener();

    // Another user's listener under our channel name is not taken for ours.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)
            _exit(3);
        const char started = StartInstanceListener(channel.c_str(), kMessage, AnswerWithWindow) ? 'y' : 'n';
        if (write(ready[1], &started, 1) != 1)
            _exit(2);
        // Keeps the child and its listener alive until the parent kills it.
        pause();
        _exit(0);
    }
    char started = 0;
    // Blocks until the child reports, so the probe below cannot run before the foreign listener is
    // up.
    ASSERT_EQ(read(ready[0], &started, 1), 1);
    EXPECT_EQ(started, 'y');
    uint64_t window = 0;
    EXPECT_FALSE(ProbeInstance(channel.c_str(), kMessage, kInstanceProbeTimeoutMs, window));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(InstanceChannelTest, TheLockStaysInAPrivateFolderAndFollowsNoLink)
{
    TempDir dir;
    SetInstanceRuntimeFolder(dir.Path().c_str());
    intptr_t held = -1;
    ASSERT_EQ(CreateInstanceLock("name-x", held), kInstanceLockCreated);
    intptr_t again = -1;
    EXPECT_EQ(CreateInstanceLock("name-x", again), kInstanceLockAlreadyExists);
    // A failed attempt leaves the caller's handle as it was.
    EXPECT_EQ(again, -1);
    CloseInstanceLock(held);
    EXPECT_EQ(CreateInstanceLock("name-x", again), kInstanceLockCreated);
    CloseInstanceLock(again);

    // A planted link is not followed, and its target is left alone.
    const fs::path target = dir.Path() / "target";
    std::ofstream(target) << "precious";
    // The lock file is the lock's name plus .lock, so this link sits exactly where the lock
    // "linked" would be created.
    fs::create_symlink(target, dir.Path() / "linked.lock");
    EXPECT_EQ(CreateInstanceLock("linked", again), kInstanceLockAccessDenied);
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "precious");

    // A folder others may write is refused.
    const fs::path open = dir.Path() / "open";
    fs::create_directory(open);
    // Set explicitly, because the mode given at creation is narrowed by the process's umask.
    chmod(open.c_str(), 0777);
    SetInstanceRuntimeFolder(open.c_str());
    EXPECT_EQ(CreateInstanceLock("name-x", again), kInstanceLockAccessDenied);
    SetInstanceRuntimeFolder("");
}

TEST(InstanceDesktop, SizeQueryThenReadAndStableMessages)
{
    uint32_t size = 0;
    // Without a buffer the call fails but reports the size needed. One byte less is refused as
    // well, and the exact size succeeds.
    EXPECT_EQ(QueryDesktopName(nullptr, 0, size), kInstanceBufferTooSmall);
    ASSERT_GT(size, 1u);
    std::string name(size, '\0');
    EXPECT_EQ(QueryDesktopName(name.data(), size - 1, size), kInstanceBufferTooSmall);
    EXPECT_EQ(QueryDesktopName(name.data(), size, size), 0u);
    EXPECT_EQ(name.size(), size);

    const uint32_t message = RegisterInstanceMessage("some name");
    EXPECT_GE(message, 0xC000u);
    EXPECT_LE(message, 0xFFFFu);
    // The same name has to give the same number again, or two instances could not agree on a
    // message.
    EXPECT_EQ(RegisterInstanceMessage("some name"), message);
    EXPECT_EQ(RegisterInstanceMessage(""), 0u);
}

} // namespace
