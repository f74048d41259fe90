#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "core/sync/CriticalSection.h"
#include "core/sync/Semaphore.h"
#include "core/threads/Thread.h"

#include <atomic>
#include <cstdint>

class File;

// One read (or close) posted to the file read service. The owner keeps it
// alive until it is done and reads the state after WaitForFileRead.
struct FileReadRequest
{
    static constexpr int32_t kStateDone = 0;
    static constexpr int32_t kStatePending = 1;
    static constexpr int32_t kStateFailed = 2;
    static constexpr int32_t kStateIdle = 3;
    static constexpr int32_t kKindRead = 0;
    static constexpr int32_t kKindCloseFile = 1;
    static constexpr int32_t kKindCloseAll = 2;

    String path;
    void* buffer = nullptr;
    uint32_t size = 0;
    // 64-bit so that files beyond 4 GiB can be read.
    uint64_t position = 0;
    int32_t state = kStateIdle;
    int32_t kind = kKindRead;
    int32_t reserved = 0;
    // Bytes a read delivered (all of size when it is done).
    uint32_t transferred = 0;
    bool waiting = false;
    // Signalled once when a waited-for request completes. A request without one
    // borrows the waiting thread's own event for the wait.
    Semaphore* event = nullptr;
};

// Reads byte ranges of files on its own worker thread, keeping the last five
// files it read open.
class FileReadService
{
public:
    static constexpr int kCachedFiles = 5;

    FileReadService();
    ~FileReadService();
    FileReadService(const FileReadService&) = delete;
    FileReadService& operator=(const FileReadService&) = delete;

    void Start();
    void Stop();
    void Post(FileReadRequest& request);
    void Wait(FileReadRequest& request);
    // Takes back a posted read the worker has not begun: true when it was
    // still queued (it is idle again and its owner may read it itself), false
    // when it is being served or done.
    bool Withdraw(FileReadRequest& request);
    // Paths of the open cached files (empty slots give empty paths); for tests.
    String GetCachedPath(int slot);
    uint32_t GetOpenCount();

private:
    struct CachedFile
    {
        File* file = nullptr;
        String path;
        uint32_t stamp = 0;
    };

    static void* WorkerEntry(void* self);
    void Serve(FileReadRequest& request);
    File* LookUp(const String& path);
    void CloseSlot(CachedFile& slot);
    void Complete(FileReadRequest& request, int32_t state);

    DynamicArray<FileReadRequest*> m_Pending{MemoryCategory(68)};
    CriticalSection m_Lock;
    Thread m_Worker;
    Semaphore m_Wake;
    // Mirrors m_Pending's size so that the idle worker can spin on it without the lock.
    std::atomic<uint32_t> m_PendingCount{0};
    CachedFile m_Cache[kCachedFiles];
    uint32_t m_UseCounter = 0;
    CriticalSection m_CacheLock;
};

void CreateFileReadService();
void DestroyFileReadService();
FileReadService* GetFileReadService();

// Waits until a posted request has completed (returns at once when it is not pending).
void WaitForFileRead(FileReadRequest& request);
// The service's Withdraw; false without a service.
bool WithdrawFileRead(FileReadRequest& request);
// Closes the service's cached file of the path and waits for that.
void CloseCachedFileAndWait(const char* path);
