/*
 * Carries loaded objects from the loader thread to the main thread. Perform reads the listed ids
 * through the object store, which calls QueueLoadedObject for the objects it reads; that sorts
 * them into the pending-upload queue, the ready queue or neither. Meanwhile the main thread calls
 * IntegrateStep, whose Drain takes objects out of the store and wakes them within a time budget.
 * An entry is consumed only after its integration, so an interrupted step resumes at the same
 * entry.
 */
#include "resources/PreloadOperation.h"

#include "core/memory/NewTagged.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "resources/upload/TextureUploadQueue.h"
#include "core/system/SystemClock.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <cstring>

namespace
{
constexpr int32_t kTextureClassId = 27;
constexpr int32_t kMeshClassId = 43;
constexpr int32_t kReadyClassId74 = 74;

// A class id with no registered type matches nothing.
bool IsOfClassFamily(const SceneObject& object, int32_t classId)
{
    const TypeInfo* type = FindTypeById(classId);
    return type && object.IsDerivedFrom(type);
}

// The store's integration lock is only tried: the main thread never waits for the
// loader thread's reading.
bool IntegrateObject(ObjectStore& store, InstanceId id)
{
    CriticalSection& lock = store.GetMainLock();
    if (!lock.TryEnter())
        return false;
    SceneObject* object = store.TakeLoadedObject(id);
    // The lock is released before waking, so the wake code runs outside it. True also covers an id
    // with nothing pending, which lets the caller consume the entry instead of retrying it.
    lock.Leave();
    // A second integration of one id finds nothing pending.
    if (object)
        ObjectStore::WakeObject(*object, 3);
    return true;
}
} // namespace

HandOverQueues::HandOverQueues()
    : m_ReadyIds(NewTagged<ByteQueue>(kHandOverCategory, kReadyIdsChunkSize, kHandOverCategory)),
      m_PendingUploads(NewTagged<ByteQueue>(kHandOverCategory, kPendingUploadsChunkSize, kHandOverCategory))
{
}

HandOverQueues::~HandOverQueues()
{
    FreeAll();
}

// With null pointers, PushPending refuses items, PeekPending finds none and Drain reports empty.
// The ReadyIds and PendingUploads accessors dereference without a test, so they need the queues
// alive.
void HandOverQueues::FreeAll()
{
    DeleteTagged(m_ReadyIds, kHandOverCategory);
    DeleteTagged(m_PendingUploads, kHandOverCategory);
    m_ReadyIds = nullptr;
    m_PendingUploads = nullptr;
}

bool HandOverQueues::PushPending(const PendingUploadItem& item)
{
    return m_PendingUploads && m_PendingUploads->Push(&item, kPendingUploadItemSize);
}

bool HandOverQueues::PeekPending(PendingUploadItem& out)
{
    const void* item = m_PendingUploads ? m_PendingUploads->Peek(kPendingUploadItemSize) : nullptr;
    if (!item)
        return false;
    std::memcpy(&out, item, sizeof(out));
    return true;
}

// True says only that nothing waits at this moment; the loader thread may still add entries. The
// budget is checked between items, so with 2 ms an item may start at 1 ms and run past the limit.
// A budget of 0 integrates nothing and just reports whether the queues are empty.
bool HandOverQueues::Drain(int32_t budgetMs)
{
    if (!m_ReadyIds || !m_PendingUploads)
        return true;
    if (m_ReadyIds->GetByteCount() == 0 && m_PendingUploads->GetByteCount() == 0)
        return true;
    ObjectStore* store = GetObjectStore();
    if (!store)
        return false;
    const uint64_t start = ReadHighResolutionCounter();
    PendingUploadItem item;
    while (ElapsedWholeMilliseconds(start) < budgetMs && PeekPending(item))
    {
        // An unfinished upload at the head ends the whole step, so later uploads and the ready ids
        // wait behind it.
        if (!TextureUploadQueue::IsDone(PendingTextureUpload{item.command, item.sequence}))
            return false;
        if (!IntegrateObject(*store, item.id))
            return false;
        ConsumePending();
    }
    while (ElapsedWholeMilliseconds(start) < budgetMs)
    {
        const int32_t* id = m_ReadyIds->PopId();
        if (!id)
            break;
        if (!IntegrateObject(*store, *id))
            return false;
        // Consumed only now, since a busy lock returns above and the id must still be there for
        // the next step.
        m_ReadyIds->ConsumeId();
    }
    return m_ReadyIds->GetByteCount() == 0 && m_PendingUploads->GetByteCount() == 0;
}

void QueueLoadedObject(SceneObject* object, void* handOver)
{
    if (!object || !handOver)
        return;
    HandOverQueues& queues = *static_cast<HandOverQueues*>(handOver);
    // The upload test comes before the class tests, so a texture in flight goes into one queue
    // only and is not woken before its upload ends.
    const PendingTextureUpload upload = GetTextureUploadQueue()->GetPendingUpload(object);
    if (upload.command)
    {
        queues.PushPending(PendingUploadItem{upload.command, upload.sequence, object->GetInstanceId()});
        return;
    }
    if (IsOfClassFamily(*object, kTextureClassId) || IsOfClassFamily(*object, kMeshClassId) ||
        IsOfClassFamily(*object, kReadyClassId74))
        queues.ReadyIds().PushId(object->GetInstanceId());
}

PreloadOperation::PreloadOperation() = default;
PreloadOperation::~PreloadOperation() = default;

void PreloadOperation::Perform()
{
    if (GeneratedMaterialManager* materials = GetGeneratedMaterialManager())
        materials->NoteLoadStarted();
    if (ObjectStore* store = GetObjectStore())
    {
        // The record and its listener point into this operation and this stack frame; both outlive
        // the LoadObjects call that uses them.
        LoadProgress record;
        record.output = &ProgressTarget();
        record.scale = kLoadingProgressShare;
        record.total = float(m_ObjectIds.size());
        record.listeners.PushBack(LoadProgress::Listener{&QueueLoadedObject, &m_HandOver});
        store->LoadObjects(m_ObjectIds.data(), int32_t(m_ObjectIds.size()), &record);
        store->QueueAwake(m_HandOver.ReadyIds());
    }
    m_ObjectIds.Free();
    // Reading accounts for 0.9 of the progress; this supplies the rest, and also completes it when
    // there is no store.
    SetProgress(1.0f);
}

bool PreloadOperation::IntegrateStep(int32_t budgetMs)
{
    if (!m_HandOver.Drain(budgetMs))
        return false;
    // Empty queues are not enough: the step stays unfinished while generated materials are still
    // being worked on.
    GeneratedMaterialManager* materials = GetGeneratedMaterialManager();
    return !(materials && materials->IsBusy());
}
