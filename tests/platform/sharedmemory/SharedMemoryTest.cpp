/*
 * Checks shared memory blocks through real POSIX objects. Each test opens the same name twice, as
 * two blocks with separate views and descriptors, and watches what one block does to the other.
 * The first test follows creation, sharing and removal by the creator's close, the second starts
 * from an object made by hand with shm_open, and the third passes the lock between two opens and
 * then to a forked child. Blocks are closed by the test that opened them, so names do not pile up
 * between runs.
 */
#include "platform/sharedmemory/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr uint32_t kSize = 64 * 1024;

std::string UniqueName(const char* what)
{
    // The process id keeps runs at the same time apart. The result has one slash, at its start,
    // because names with none or two are refused.
    return "/gannet-shm-test-" + std::to_string(getpid()) + "-" + what;
}

TEST(SharedMemory, ACreatedBlockIsPrivateSharedWithASecondOpenAndGoneAfterItsCreatorCloses)
{
    const std::string name = UniqueName("private");
    SharedMemoryBlock first, second;
    // Starts at -1 so that the zero expected below must have been written by the call.
    int error = -1;
    ASSERT_EQ(OpenSharedMemory(name.c_str(), kSize, first, error), SharedMemoryResult::kOpened);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(first.created);
    struct stat status = {};
    ASSERT_EQ(fstat(first.descriptor, &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "no other user may open it";
    EXPECT_EQ(status.st_size, off_t(kSize));

    ASSERT_EQ(OpenSharedMemory(name.c_str(), kSize, second, error), SharedMemoryResult::kOpened);
    EXPECT_FALSE(second.created);
    // The last byte, index 65535, shows that both views reach the full size.
    static_cast<uint8_t*>(first.view)[kSize - 1] = 0x5A;
    EXPECT_EQ(static_cast<uint8_t*>(second.view)[kSize - 1], 0x5A) << "one object, two views";

    CloseSharedMemory(first);
    // A second close of the same block must do nothing.
    CloseSharedMemory(first);
    EXPECT_EQ(first.view, nullptr);
    EXPECT_FALSE(RemoveSharedMemory(name.c_str())) << "the creator's close removed the name";
    CloseSharedMemory(second);
}

TEST(SharedMemory, AShortObjectGrowsAndBadNamesOrForeignOwnersAreRefused)
{
    const std::string name = UniqueName("short");
    // The descriptor stays open to the end, because fchown needs it further down.
    const int descriptor = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(ftruncate(descriptor, 16), 0);
    SharedMemoryBlock block;
    int error = 0;
    ASSERT_EQ(OpenSharedMemory(name.c_str(), kSize, block, error), SharedMemoryResult::kOpened);
    static_cast<uint8_t*>(block.view)[kSize - 1] = 1; // would fault past a 16-byte object
    // This block did not create the object, so its close leaves the name in place for the opens
    // below and for the final removal.
    CloseSharedMemory(block);

    for (const char* bad : {"", "/", "no-slash", "/two/slashes"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(OpenSharedMemory(bad, kSize, block, error), SharedMemoryResult::kNameInvalid);
    }
    EXPECT_EQ(OpenSharedMemory(name.c_str(), 0, block, error), SharedMemoryResult::kNameInvalid);

    // Another user's object: given away when the test may, refused either way
    // without a view.
    if (geteuid() == 0 && fchown(descriptor, 65534, 65534) == 0)
    {
        EXPECT_EQ(OpenSharedMemory(name.c_str(), kSize, block, error), SharedMemoryResult::kForeignOwner);
        EXPECT_EQ(block.view, nullptr);
        EXPECT_EQ(block.descriptor, -1);
    }
    close(descriptor);
    EXPECT_TRUE(RemoveSharedMemory(name.c_str()));
}

TEST(SharedMemory, TheLockExcludesTheOtherOpenAndDiesWithAProcessThatHeldIt)
{
    const std::string name = UniqueName("lock");
    SharedMemoryBlock mine, other;
    int error = 0;
    ASSERT_EQ(OpenSharedMemory(name.c_str(), kSize, mine, error), SharedMemoryResult::kOpened);
    ASSERT_EQ(OpenSharedMemory(name.c_str(), kSize, other, error), SharedMemoryResult::kOpened);
    ASSERT_TRUE(LockSharedMemory(mine));
    // Both opens belong to this process, so the lock must tell opens apart and not just processes.
    EXPECT_FALSE(TryLockSharedMemory(other));
    UnlockSharedMemory(mine);
    EXPECT_TRUE(TryLockSharedMemory(other));
    UnlockSharedMemory(other);

    // A child takes the lock and dies without releasing it.
    int ready[2];
    // The pipe makes the parent wait until the child really holds the lock.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        SharedMemoryBlock held;
        int childError = 0;
        if (OpenSharedMemory(name.c_str(), kSize, held, childError) != SharedMemoryResult::kOpened ||
            !LockSharedMemory(held))
            _exit(2);
        const char byte = 1;
        (void)!write(ready[1], &byte, 1);
        // Keeps the lock held until the parent's SIGKILL, which gives the child no chance to
        // unlock.
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_FALSE(TryLockSharedMemory(mine)) << "the child holds it";
    kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped its descriptors are closed, so the blocking lock below cannot wait
    // on it.
    waitpid(child, &status, 0);
    EXPECT_TRUE(LockSharedMemory(mine)) << "the dead child's lock went with it";
    UnlockSharedMemory(mine);
    close(ready[0]);
    close(ready[1]);
    CloseSharedMemory(other);
    CloseSharedMemory(mine);
}

} // namespace
