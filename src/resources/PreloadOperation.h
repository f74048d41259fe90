#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "resources/AsyncLoader.h"
#include "resources/ByteQueue.h"

class SceneObject;

// The share of an operation's progress that its loader-thread reading covers.
constexpr float kLoadingProgressShare = 0.9f;

// One pending upload as it crosses to the main thread.
struct PendingUploadItem
{
    void* command;
    uint32_t sequence;
    InstanceId id;
};

// The two single-producer, single-consumer queues through which objects read on the
// loader thread reach the main thread: ids ready to integrate, and textures whose
// upload must finish first.
class HandOverQueues
{
public:
    static constexpr uint32_t kReadyIdsChunkSize = 4096;
    static constexpr uint32_t kPendingUploadsChunkSize = 0x3000;
    // {command pointer, sequence, id}: 12 bytes on a 32-bit target, 16 here.
    static constexpr uint32_t kPendingUploadItemSize = uint32_t(sizeof(PendingUploadItem));

    HandOverQueues();
    ~HandOverQueues();

    ByteQueue& ReadyIds() { return *m_ReadyIds; }
    ByteQueue& PendingUploads() { return *m_PendingUploads; }

    bool PushPending(const PendingUploadItem& item);
    // Consumer: the next pending item, or false.
    bool PeekPending(PendingUploadItem& out);
    void ConsumePending() { m_PendingUploads->Consume(kPendingUploadItemSize); }

    // Main thread: integrates what waits, within the budget; true when both queues are empty.
    bool Drain(int32_t budgetMs);
    // Frees every chunk; the queues take nothing afterwards.
    void FreeAll();

private:
    ByteQueue* m_ReadyIds;
    ByteQueue* m_PendingUploads;
};

// Called by the object store on the loader thread after reading each object of a
// preload: textures with an upload in flight, textures, meshes and class 74 go to the
// main thread at once; everything else waits for the final wake-order pass.
void QueueLoadedObject(SceneObject* object, void* handOver);

// Loads a list of objects on the loader thread and integrates them on the main thread
// while the thread still reads.
class PreloadOperation : public AsyncOperation
{
public:
    PreloadOperation();
    ~PreloadOperation() override;

    void Perform() override;
    bool IntegrateStep(int32_t budgetMs) override;

    DynamicArray<InstanceId>& GetObjectIds() { return m_ObjectIds; }
    HandOverQueues& GetHandOver() { return m_HandOver; }
    const String& GetSubject() const { return m_Subject; }
    void SetSubject(const char* subject) { m_Subject = subject ? subject : ""; }

protected:
    DynamicArray<InstanceId> m_ObjectIds{MemoryCategory::LockFree};
    HandOverQueues m_HandOver;
    String m_Subject;
};
