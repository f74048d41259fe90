#pragma once

#include <cstdint>

// A named block of memory that two processes of one user map at once, and an
// exclusive lock on it. Names follow the POSIX rule: one leading '/', no other.
struct SharedMemoryBlock
{
    int32_t descriptor = -1;
    void* view = nullptr;
    uint32_t size = 0;
    // This side made the object; it goes away with this side's close, as a
    // mapping nobody else holds would.
    bool created = false;
    char name[256] = {};
};

enum class SharedMemoryResult
{
    kOpened,
    kNameInvalid,
    kOpenFailed,
    // The object exists but belongs to another user: its frames and input are
    // not ours to read or write.
    kForeignOwner,
    kSizeFailed,
    kMapFailed,
};

// Opens the object of that name, or creates it readable and writable by this
// user only, grows it to size bytes when it is shorter and maps size bytes
// read-write. errorNumber receives errno of a failed system call (0 else).
SharedMemoryResult OpenSharedMemory(const char* name, uint32_t size, SharedMemoryBlock& block, int& errorNumber);
// Unmaps and closes; an object this side created is removed. Safe to repeat.
void CloseSharedMemory(SharedMemoryBlock& block);
// Removes the name (the host side's clean-up); false when there was none.
bool RemoveSharedMemory(const char* name);

// The exclusive lock on the object. It waits without time-out; a process that
// dies holding it releases it, so the wait ends.
bool LockSharedMemory(const SharedMemoryBlock& block);
void UnlockSharedMemory(const SharedMemoryBlock& block);
// Takes the lock only when it is free.
bool TryLockSharedMemory(const SharedMemoryBlock& block);

// The C library's text for an error number.
const char* SharedMemoryErrorText(int errorNumber);
