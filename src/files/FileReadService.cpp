#include "files/FileReadService.h"

#include "core/log/LogMessage.h"
#include "core/sync/TaggedPointer.h"
#include "core/system/SystemClock.h"
#include "core/system/SystemThreads.h"
#include "files/FileHandle.h"

#include <algorithm>

#include <cstdio>
#include <new>

static FileReadService* s_Service = nullptr;

static Semaphore& ThreadWaitEvent()
{
    thread_local Semaphore event;
    thread_local bool created = event.Create();
    (void)created;
    return event;
}

FileReadService::FileReadService()
{
    m_Wake.Create();
}

FileReadService::~FileReadService()
{
    Stop();
    for (CachedFile& slot : m_Cache)
        CloseSlot(slot);
}

void FileReadService::Start()
{
    m_Worker.SetName("FileReads");
    m_Worker.Start(WorkerEntry, this, 0, uint32_t(-1));
}

void FileReadService::Stop()
{
    if (!m_Worker.IsRunning())
        return;
    m_Worker.RequestQuit();
    m_Wake.Signal();
    m_Worker.WaitForExit(false);
}

void FileReadService::Post(FileReadRequest& request)
{
    {
        ScopedLock lock(m_Lock);
        request.state = FileReadRequest::kStatePending;
        request.transferred = 0;
        m_Pending.PushBack(&request);
        m_PendingCount.store(m_Pending.size(), std::memory_order_release);
    }
    m_Wake.Signal();
}

// A streaming reader posts the next reads before waiting for this one, so the
// wait is often a few microseconds: spinning that long is cheaper than a sleep
// and the wake-up that follows it. The spin is bounded by time, not by rounds
// (a pause lasts from a few to over a hundred cycles, by processor), and gives
// its processor away every few rounds: when the reader and the worker share
// one processor (or others need it), a spin that keeps it holds up the very
// thread it waits for.
static constexpr uint64_t kSpinNanoseconds = 20000;
static constexpr int kSpinRoundsPerClockRead = 16;
static constexpr int kSpinRoundsPerYield = 64;

template <typename Ready>
static bool SpinUntil(Ready ready)
{
    const uint64_t start = ReadHighResolutionCounter();
    for (int round = 1;; ++round)
    {
        if (ready())
            return true;
        if (round % kSpinRoundsPerClockRead == 0 &&
            CounterTicksToNanoseconds(ReadHighResolutionCounter() - start) >= kSpinNanoseconds)
            return false;
        if (round % kSpinRoundsPerYield == 0)
            SystemSleepMilliseconds(0);
        else
            SpinPause();
    }
}

void FileReadService::Wait(FileReadRequest& request)
{
    if (SpinUntil([&] { return __atomic_load_n(&request.state, __ATOMIC_ACQUIRE) != FileReadRequest::kStatePending; }))
        return;
    m_Lock.Enter();
    if (request.state != FileReadRequest::kStatePending)
    {
        m_Lock.Leave();
        return;
    }
    // Without an event of its own the request borrows the thread's one: the
    // wait must end when the request completes, not loop on a missing event.
    Semaphore* event = request.event;
    const bool borrowed = event == nullptr;
    if (borrowed)
    {
        event = &ThreadWaitEvent();
        request.event = event;
    }
    request.waiting = true;
    m_Lock.Leave();
    event->Wait();
    ScopedLock lock(m_Lock);
    request.waiting = false;
    if (borrowed)
        request.event = nullptr;
}

bool FileReadService::Withdraw(FileReadRequest& request)
{
    ScopedLock lock(m_Lock);
    for (uint32_t i = 0; i < m_Pending.size(); ++i)
    {
        if (m_Pending[i] != &request)
            continue;
        m_Pending.Erase(m_Pending.begin() + i, m_Pending.begin() + i + 1);
        m_PendingCount.store(m_Pending.size(), std::memory_order_release);
        // The post's wake-up count stays: the worker finds nothing for it.
        __atomic_store_n(&request.state, FileReadRequest::kStateIdle, __ATOMIC_RELEASE);
        return true;
    }
    return false;
}

void FileReadService::Complete(FileReadRequest& request, int32_t state)
{
    ScopedLock lock(m_Lock);
    // Read what the waiter left before publishing the state: a waiter that sees
    // the state without the lock returns at once and may reuse the request.
    Semaphore* wake = request.waiting ? request.event : nullptr;
    __atomic_store_n(&request.state, state, __ATOMIC_RELEASE);
    if (wake)
        wake->Signal();
}

void* FileReadService::WorkerEntry(void* self)
{
    auto* service = static_cast<FileReadService*>(self);
    for (;;)
    {
        // A little spinning catches the next post of a streaming reader before
        // the worker falls asleep; the semaphore still takes the post's count.
        SpinUntil([&] { return service->m_PendingCount.load(std::memory_order_acquire) != 0; });
        service->m_Wake.Wait();
        if (service->m_Worker.IsQuitRequested())
            break;
        // One request at a time, oldest first: those still queued can be
        // withdrawn by an owner that would rather read than wait for a worker
        // that other threads keep off its processor.
        for (;;)
        {
            FileReadRequest* request = nullptr;
            {
                ScopedLock lock(service->m_Lock);
                if (service->m_Pending.size() == 0)
                    break;
                request = service->m_Pending[0];
                service->m_Pending.Erase(service->m_Pending.begin(), service->m_Pending.begin() + 1);
                service->m_PendingCount.store(service->m_Pending.size(), std::memory_order_relaxed);
            }
            service->Serve(*request);
        }
    }
    // Whatever is still queued fails rather than leaving its owner waiting.
    ScopedLock lock(service->m_Lock);
    for (FileReadRequest* request : service->m_Pending)
    {
        request->state = FileReadRequest::kStateFailed;
        if (request->waiting && request->event)
            request->event->Signal();
    }
    service->m_Pending.ResizeUninitialized(0);
    service->m_PendingCount.store(0, std::memory_order_relaxed);
    return nullptr;
}

void FileReadService::CloseSlot(CachedFile& slot)
{
    if (slot.file)
        DeleteFileObject(slot.file, MemoryCategory::FileBackend);
    slot.file = nullptr;
    slot.path.clear();
    slot.stamp = 0;
}

File* FileReadService::LookUp(const String& path)
{
    ScopedLock lock(m_CacheLock);
    ++m_UseCounter;
    for (CachedFile& slot : m_Cache)
    {
        if (slot.file && slot.path == path)
        {
            slot.stamp = m_UseCounter;
            return slot.file;
        }
    }
    CachedFile* victim = &m_Cache[0];
    for (CachedFile& slot : m_Cache)
    {
        if (slot.stamp < victim->stamp)
            victim = &slot;
    }
    CloseSlot(*victim);
    File* file = NewFileObject<File>(MemoryCategory::FileBackend, __LINE__);
    if (!file->Open(path.c_str(), 0, 0))
    {
        DeleteFileObject(file, MemoryCategory::FileBackend);
        char message[1200];
        std::snprintf(message, sizeof(message), "Could not open %s for reading", path.c_str());
        LogMessage(message, 0, "", 54, 1);
        return nullptr;
    }
    victim->file = file;
    victim->path = path;
    victim->stamp = m_UseCounter;
    return file;
}

void FileReadService::Serve(FileReadRequest& request)
{
    switch (request.kind)
    {
    case FileReadRequest::kKindCloseFile:
    {
        {
            ScopedLock lock(m_CacheLock);
            for (CachedFile& slot : m_Cache)
            {
                if (slot.file && slot.path == request.path)
                    CloseSlot(slot);
            }
        }
        Complete(request, FileReadRequest::kStateDone);
        return;
    }
    case FileReadRequest::kKindCloseAll:
    {
        {
            ScopedLock lock(m_CacheLock);
            for (CachedFile& slot : m_Cache)
                CloseSlot(slot);
        }
        Complete(request, FileReadRequest::kStateDone);
        return;
    }
    case FileReadRequest::kKindRead:
    {
        File* file = LookUp(request.path);
        if (!file)
        {
            Complete(request, FileReadRequest::kStateFailed);
            return;
        }
        const uint64_t got = file->ReadAt(request.position, request.buffer, request.size);
        request.transferred = uint32_t(std::min<uint64_t>(got, request.size));
        Complete(request, got == request.size ? FileReadRequest::kStateDone : FileReadRequest::kStateFailed);
        return;
    }
    default:
        Complete(request, FileReadRequest::kStateFailed);
        return;
    }
}

String FileReadService::GetCachedPath(int slot)
{
    ScopedLock lock(m_CacheLock);
    return m_Cache[slot].file ? m_Cache[slot].path : String();
}

uint32_t FileReadService::GetOpenCount()
{
    ScopedLock lock(m_CacheLock);
    uint32_t count = 0;
    for (const CachedFile& slot : m_Cache)
        count += slot.file != nullptr;
    return count;
}

void CreateFileReadService()
{
    if (s_Service)
        return;
    void* block = OperatorNew(sizeof(FileReadService));
    s_Service = new (block) FileReadService();
    s_Service->Start();
}

void DestroyFileReadService()
{
    FileReadService* service = s_Service;
    s_Service = nullptr;
    if (!service)
        return;
    service->~FileReadService();
    OperatorDelete(service);
}

FileReadService* GetFileReadService()
{
    return s_Service;
}

void WaitForFileRead(FileReadRequest& request)
{
    if (s_Service)
        s_Service->Wait(request);
}

bool WithdrawFileRead(FileReadRequest& request)
{
    return s_Service && s_Service->Withdraw(request);
}

void CloseCachedFileAndWait(const char* path)
{
    if (!s_Service)
        return;
    Semaphore event;
    event.Create();
    FileReadRequest request;
    request.path = path;
    request.kind = FileReadRequest::kKindCloseFile;
    request.event = &event;
    s_Service->Post(request);
    s_Service->Wait(request);
}
