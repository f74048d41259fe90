#include "platform/sharedmemory/SharedMemory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool NameIsValid(const char* name)
{
    if (!name || name[0] != '/' || name[1] == '\0')
        return false;
    const size_t length = std::strlen(name);
    return length < sizeof(SharedMemoryBlock::name) && std::strchr(name + 1, '/') == nullptr;
}

SharedMemoryResult Fail(SharedMemoryBlock& block, SharedMemoryResult result, int& errorNumber, int error)
{
    errorNumber = error;
    CloseSharedMemory(block);
    return result;
}

} // namespace

SharedMemoryResult OpenSharedMemory(const char* name, uint32_t size, SharedMemoryBlock& block, int& errorNumber)
{
    errorNumber = 0;
    CloseSharedMemory(block);
    if (!NameIsValid(name) || size == 0)
        return SharedMemoryResult::kNameInvalid;
    std::strcpy(block.name, name);

    // A new object is made exclusively so that "created" is never claimed for
    // someone else's; an existing one is opened and its owner checked.
    int descriptor = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    bool created = descriptor >= 0;
    if (descriptor < 0 && errno == EEXIST)
        descriptor = shm_open(name, O_RDWR | O_CLOEXEC, 0);
    if (descriptor < 0)
        return Fail(block, SharedMemoryResult::kOpenFailed, errorNumber, errno);
    block.descriptor = descriptor;
    block.created = created;

    struct stat status = {};
    if (fstat(descriptor, &status) != 0)
        return Fail(block, SharedMemoryResult::kOpenFailed, errorNumber, errno);
    if (!created && status.st_uid != geteuid())
    {
        block.created = false;
        return Fail(block, SharedMemoryResult::kForeignOwner, errorNumber, EACCES);
    }
    // A shorter object would fault when the view is touched past its end.
    if (status.st_size < off_t(size))
    {
        int result;
        do
            result = ftruncate(descriptor, off_t(size));
        while (result != 0 && errno == EINTR);
        if (result != 0)
            return Fail(block, SharedMemoryResult::kSizeFailed, errorNumber, errno);
    }

    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (view == MAP_FAILED)
        return Fail(block, SharedMemoryResult::kMapFailed, errorNumber, errno);
    block.view = view;
    block.size = size;
    return SharedMemoryResult::kOpened;
}

void CloseSharedMemory(SharedMemoryBlock& block)
{
    if (block.view)
        munmap(block.view, block.size);
    if (block.descriptor >= 0)
        close(block.descriptor);
    if (block.created && block.name[0])
        shm_unlink(block.name);
    block = SharedMemoryBlock();
}

bool RemoveSharedMemory(const char* name)
{
    return NameIsValid(name) && shm_unlink(name) == 0;
}

bool LockSharedMemory(const SharedMemoryBlock& block)
{
    if (block.descriptor < 0)
        return false;
    int result;
    do
        result = flock(block.descriptor, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

void UnlockSharedMemory(const SharedMemoryBlock& block)
{
    if (block.descriptor >= 0)
        flock(block.descriptor, LOCK_UN);
}

bool TryLockSharedMemory(const SharedMemoryBlock& block)
{
    return block.descriptor >= 0 && flock(block.descriptor, LOCK_EX | LOCK_NB) == 0;
}

const char* SharedMemoryErrorText(int errorNumber)
{
    return std::strerror(errorNumber);
}
