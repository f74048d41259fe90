/*
 * Runs procedural material generation on one worker thread, with the main thread as its partner.
 * The main thread collects commands in m_Staging, and FrameStep swaps the whole list into m_Worker
 * when the worker is idle. The worker executes that batch and posts its results to m_ToMain under
 * a small lock, and a later FrameStep executes them. Counters of pending commands, undelivered
 * images and fences tell the wait loops when everything has drained. One reply semaphore wakes the
 * worker from both of its waits on the main thread: the to-main lock and the read of a texture's
 * pixels.
 */
#include "procedural/GenerationManager.h"

#include "app/FrameHooks.h"
#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/StartupCallbackTable.h"
#include "files/FileConveniences.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/GeneratedTexture.h"
#include "gfx/textures/Texture.h"
#include "images/ImageFill.h"
#include "object/ManagerTable.h"
#include "platform/windows/NativeLibrary.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace
{

constexpr int kGenerationFrameHook = 73;
// The usage word of textures that hold packed normal maps.
constexpr int32_t kNormalMapUsage = 3;

// The generator's allocation callback. Alignment is raised to at least 16, so a request for 4 gets
// 16 and one for 64 keeps 64. A failure is logged and returned to the library as null.
void* GeneratorAllocate(uint32_t size, uint32_t alignment)
{
    void* block = AllocateTaggedWithFlags(size, alignment < 16 ? 16 : alignment, kProceduralRecordCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    if (!block)
    {
        const std::string message = "The procedural generator could not have " + std::to_string(size) + " bytes";
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1);
    }
    return block;
}

// Counterpart of GeneratorAllocate, under the same memory category. The manager also frees
// delivered pixel buffers through it, so whatever travels in a kCommandDeliverImage must have been
// allocated in that category.
void GeneratorFree(void* block)
{
    if (block)
        FreeTagged(block, kProceduralRecordCategory);
}

void GeneratorIgnoreFour(void*, void*, void*, void*)
{
}

GenerationManager* g_GenerationManager = nullptr;

// The arguments of this callback are ignored, so the manager is found through the global pointer,
// which may be null once the manager has been destroyed.
void GeneratorLevelRaise(void*, void*)
{
    if (GenerationManager* manager = g_GenerationManager)
        manager->OnLevelRaise();
}

// The request is answered on behalf of the record of the current job. With no current job it is
// ignored, as there is no record whose inputs could be looked up.
void GeneratorImageInputRequest(void* userData, GeneratorHandle, uint32_t position, void*, void* request)
{
    auto* manager = static_cast<GenerationManager*>(userData);
    if (manager && manager->GetCurrentJob())
        manager->HandleImageInputRequest(*manager->GetCurrentJob(), position, static_cast<const uint8_t*>(request));
}

void GeneratorOutputReady(void* first, void* second, void* userData)
{
    if (auto* manager = static_cast<GenerationManager*>(userData))
        manager->OnOutputReady(first, second);
}

GeneratedMaterial* LiveGeneratedMaterial(InstanceId id)
{
    SceneObject* object = FindLiveObject(id);
    return object && object->IsDerivedFrom(GeneratedMaterial::GetClassTypeInfo()) ? static_cast<GeneratedMaterial*>(object)
                                                                                  : nullptr;
}

GeneratedMaterial* ResolvedGeneratedMaterial(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(GeneratedMaterial::GetClassTypeInfo()) ? static_cast<GeneratedMaterial*>(object)
                                                                                  : nullptr;
}

GenerationCommand MakeCommand(int32_t kind, uintptr_t w1 = 0, uintptr_t w2 = 0, uintptr_t w3 = 0)
{
    return MakeGenerationCommand(kind, w1, w2, w3);
}

// The library beside the player, loaded once when the first manager is made
// (a table a test installed stays).
void LoadGeneratorLibraryBesidePlayer()
{
    static bool tried = false;
    // The flag is set only past this test, so a call made while another table is installed does
    // not use up the single attempt.
    if (tried || &GetGeneratorLibrary() != &GetUnavailableGeneratorLibrary())
        return;
    tried = true;
    String folder = GetExecutablePath();
    const size_t slash = std::string(folder.c_str()).find_last_of('/');
    // Keeps what stands before the last slash: "/opt/game/player" gives "/opt/game". A path
    // without a slash gives ".", the current folder.
    folder = slash == std::string::npos ? String(".") : String(std::string(folder.c_str()).substr(0, slash).c_str());
    // A player copied elsewhere with only its data folder still finds the
    // library its build put in its run path.
    StringArray folders;
    folders.push_back(folder);
    for (const String& other : ExecutableRunPathFolders())
    {
        // The player's own folder stays first in the list, and a run path folder that repeats an
        // earlier entry is left out, so no folder is listed twice.
        if (std::find(folders.begin(), folders.end(), other) == folders.end())
            folders.push_back(other);
    }
    LoadGeneratorLibraryFromFolders(folders);
}

GeneratedMaterialManager* MakeGenerationManager()
{
    // Must come before the construction: the manager binds its library reference in its
    // constructor and keeps that table for its whole life.
    LoadGeneratorLibraryBesidePlayer();
    return NewTaggedWithFlags<GenerationManager>(kProceduralRecordCategory, kAllocateNullOnFailure);
}

void RunGenerationFrameStep()
{
    if (GeneratedMaterialManager* manager = GetGeneratedMaterialManager())
        manager->FrameStep(false);
}

GenerationManager* GetGenerationManager()
{
    // The global is set by the constructor of any manager, so it is compared with the installed
    // one. The wrappers at the end of the file therefore act only on the manager that the engine
    // really uses.
    return g_GenerationManager && GetGeneratedMaterialManager() == g_GenerationManager ? g_GenerationManager
                                                                                        : nullptr;
}

} // namespace

// ---- command lists -------------------------------------------------------------------------------

bool GenerationCommandList::PushBack(const GenerationCommand& command)
{
    // Capacity runs 1, 2, 4, 8: the fifth command finds size 4 and capacity 4 and moves the list
    // to room for 8. Growth invalidates pointers and references into the list.
    if (m_Size + 1 > m_Capacity)
    {
        const uint32_t capacity = m_Capacity ? m_Capacity * 2 : 1;
        void* grown = AllocateTaggedWithFlags(uint32_t(capacity * sizeof(GenerationCommand)), 8,
                                              kProceduralBytesCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
        // Leaves before any member has changed, so the commands already held stay valid after a
        // failed growth.
        if (!grown)
            return false;
        if (m_Size)
            std::memcpy(grown, m_Data, m_Size * sizeof(GenerationCommand));
        if (m_Data)
            FreeTagged(m_Data, kProceduralBytesCategory);
        m_Data = static_cast<GenerationCommand*>(grown);
        m_Capacity = capacity;
    }
    m_Data[m_Size++] = command;
    return true;
}

void GenerationCommandList::Swap(GenerationCommandList& other)
{
    std::swap(m_Data, other.m_Data);
    std::swap(m_Size, other.m_Size);
    std::swap(m_Capacity, other.m_Capacity);
}

void GenerationCommandList::Free()
{
    if (m_Data)
        FreeTagged(m_Data, kProceduralBytesCategory);
    m_Data = nullptr;
    m_Size = 0;
    m_Capacity = 0;
}

// ---- construction and shutdown -----------------------------------------------------------------

GenerationManager::GenerationManager()
    : m_Library(GetGeneratorLibrary())
{
    // Both semaphores, the context and the global pointer have to be in place before the thread
    // starts, because the worker waits on m_WorkSemaphore at once and its callbacks reach the
    // manager.
    m_WorkSemaphore.Create();
    m_ReplySemaphore.Create();
    GeneratorCallbacks callbacks;
    callbacks.allocate = &GeneratorAllocate;
    callbacks.release = &GeneratorFree;
    callbacks.imageInput = &GeneratorImageInputRequest;
    callbacks.unused = &GeneratorIgnoreFour;
    callbacks.levelRaise = &GeneratorLevelRaise;
    callbacks.outputReady = &GeneratorOutputReady;
    m_Context = OpenGeneratorContext(m_Library, this, callbacks);
    g_GenerationManager = this;
    m_Thread.SetName(kGeneratorThreadName);
    m_Thread.Start(&GenerationManager::WorkerMain, this, 0, 0);
    // Mode 1 goes with the lowest priority, the same pairing that SetThreadMode makes.
    m_ThreadMode.store(1, std::memory_order_relaxed);
    m_Thread.ChangePriority(Thread::kPriorityLowest);
}

GenerationManager* GenerationManager::Current()
{
    return g_GenerationManager;
}

GenerationManager::~GenerationManager()
{
    // Shutdown runs while the global pointer is still set, because destroying the last records can
    // release generator instances, which look the manager up through Current().
    Shutdown();
    // A manager made later may have taken over the global pointer; it must not be cleared for that
    // one.
    if (g_GenerationManager == this)
        g_GenerationManager = nullptr;
}

// Frees what unexecuted commands own. The listed record kinds own the record in word 0, and an
// image delivery owns its pixels in word 2. A new command kind that carries an owned pointer needs
// a case here, or its memory leaks at shutdown.
void GenerationManager::DiscardQueuedRecords(GenerationCommandList& list)
{
    for (const GenerationCommand& command : list)
    {
        switch (command.kind)
        {
        case kCommandRerunInstance:
        case kCommandRunJob:
        case kCommandQueueForLink:
        case kCommandApplyAndRequest:
        case kCommandApplyData:
            DestroyRecord(reinterpret_cast<GeneratedMaterialData*>(command.words[0]));
            break;
        case kCommandDeliverImage:
            GeneratorFree(reinterpret_cast<void*>(command.words[2]));
            break;
        default:
            break;
        }
    }
    list.Free();
}

void GenerationManager::Shutdown()
{
    // Shutdown can be called explicitly and again by the destructor; the second call does nothing.
    if (m_ShutDown)
        return;
    m_ShutDown = true;
    m_JobsEnabled.store(0, std::memory_order_release);
    // The quit request has to precede the signal. A worker woken first could test the flag too
    // early and go back to a wait that nobody ends.
    m_Thread.RequestQuit();
    m_WorkSemaphore.Signal();
    // A worker waiting for the to-main lock is served until it has ended, so
    // the join never waits for a frame step that will not come.
    while (m_Thread.IsRunning())
    {
        // With true, a pending image read is answered with the fallback colour, so no texture is
        // touched during the shutdown and the worker still gets its reply.
        ServeImageRead(true);
        if (GraphicsDevice* device = GetGraphicsDevice())
            device->PollFences();
        int32_t expected = 0;
        // Does what FrameStep does with the lock but without running the list: take it if free,
        // give it back, then wake a worker that had flagged itself as waiting. The posted commands
        // are thrown away below.
        if (m_ToMainLock.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
        {
            m_ToMainLock.exchange(0, std::memory_order_acq_rel);
            int32_t waiter = 1;
            if (m_ToMainWaiter.compare_exchange_strong(waiter, 0, std::memory_order_acq_rel))
                m_ReplySemaphore.Signal();
        }
        SleepSeconds(kGenerationWaitSleepSeconds);
    }
    // From here on the worker is gone, so the lists, maps and queue it used can be emptied without
    // the lock.
    m_Thread.WaitForExit(true);
    // Records still held by commands keep generator instances and package
    // data alive: they go with the commands, before the context.
    DiscardQueuedRecords(m_Staging);
    DiscardQueuedRecords(m_Worker);
    DiscardQueuedRecords(m_ToMain);
    for (GeneratedMaterialData* record : m_LinkQueue)
        DestroyRecord(record);
    m_LinkQueue.clear();
    for (auto& [material, images] : m_ReadyOutputs)
        for (ReadyImage& ready : images)
            GeneratorFree(ready.image.pixels);
    m_ReadyOutputs.clear();
    for (auto& [texture, image] : m_JobImages)
        GeneratorFree(image.pixels);
    m_JobImages.clear();
    m_ImageUsers.clear();
    m_ActiveInstance.store(nullptr, std::memory_order_release);
    if (m_Context)
    {
        m_Library.destroyContext(m_Context);
        m_Context = 0;
    }
    m_WorkSemaphore.Destroy();
    m_ReplySemaphore.Destroy();
}

void* GenerationManager::WorkerMain(void* self)
{
    auto* manager = static_cast<GenerationManager*>(self);
    // The stop request is read after a batch, not before the wait: a batch
    // handed over just before the shutdown runs whether or not this thread had
    // reached its loop by then. The shutdown releases the semaphore once, so
    // the last wait always returns.
    for (;;)
    {
        manager->m_WorkSemaphore.Wait();
        manager->ExecuteCommands(manager->m_Worker);
        // Cleared only after the batch has run. Until then m_Worker belongs to this thread;
        // afterwards FrameStep may swap a new batch into it.
        manager->m_BatchInFlight.exchange(0, std::memory_order_acq_rel);
        if (manager->m_Thread.IsQuitRequested())
            break;
    }
    return nullptr;
}

// ---- records ------------------------------------------------------------------------------------------

GeneratedMaterialData* GenerationManager::NewRecordOf(const GeneratedMaterial& material)
{
    auto* record = NewTaggedWithFlags<GeneratedMaterialData>(kProceduralRecordCategory, kAllocateNullOnFailure);
    if (record)
        record->CopyFromMaterial(material);
    return record;
}

void GenerationManager::DestroyRecord(GeneratedMaterialData* record)
{
    DeleteTagged(record, kProceduralRecordCategory);
}

// ---- command lists ------------------------------------------------------------------------------------

void GenerationManager::Stage(const GenerationCommand& command)
{
    m_PendingCommands.fetch_add(1, std::memory_order_acq_rel);
    m_Staging.PushBack(command);
}

// Meant for the worker: a failed attempt flags the waiter and sleeps until the main thread has
// released the lock. If the flag is raised just after the main thread looked at it, the next frame
// step finds it and signals then.
void GenerationManager::LockToMainList()
{
    int32_t expected = 0;
    while (!m_ToMainLock.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
    {
        m_ToMainWaiter.exchange(1, std::memory_order_acq_rel);
        m_ReplySemaphore.Wait();
        // A failed exchange writes the value it saw, 1, into expected. Without the reset the next
        // try would exchange 1 for 1 and appear to win a lock that is still held.
        expected = 0;
    }
}

// Not for commands that the frame step runs out of m_ToMain: the main thread holds the lock then
// and would wait for its own signal.
void GenerationManager::PostToMain(const GenerationCommand& command)
{
    LockToMainList();
    m_PendingCommands.fetch_add(1, std::memory_order_acq_rel);
    m_ToMain.PushBack(command);
    UnlockToMainList();
}

void GenerationManager::PostRegisterImageUser(GeneratorHandle handle, InstanceId material)
{
    // Ids may be negative, so they pass through uint32_t: -5 travels as 4294967291 and becomes -5
    // again when ExecuteOne casts it back.
    PostToMain(MakeCommand(kCommandRegisterImageUser, handle, uintptr_t(uint32_t(material))));
}

// Only the pointer of the text travels, and it is read on the main thread in a later frame step,
// so it must stay valid until then, as a string literal does.
void GenerationManager::PostError(const char* messageTemplate, InstanceId material, int32_t errorCode)
{
    PostToMain(MakeCommand(kCommandReportError, uintptr_t(uint32_t(material)), uintptr_t(uint32_t(errorCode)),
                           reinterpret_cast<uintptr_t>(messageTemplate)));
}

void GenerationManager::ExecuteCommands(GenerationCommandList& list)
{
    if (list.empty())
        return;
    // The end is read again before each command: commands appended while the
    // list runs are executed in the same call.
    for (uint32_t i = 0; i < list.size(); ++i)
    {
        // Taken by value, because ExecuteOne may append to this same list, and a growing list
        // frees the storage a reference would point into.
        const GenerationCommand command = list[i];
        ExecuteOne(command);
        // Lowered after the execution. A command that stages a follow-up has already raised the
        // count for it, so a waiting thread never sees zero between the two.
        m_PendingCommands.fetch_sub(1, std::memory_order_acq_rel);
    }
    // A list that grew for one large batch gives its memory back: 43 commands free the storage, 42
    // keep it for the next batch.
    if (list.size() > kCommandListKeptCount)
        list.Free();
    else
        list.Clear();
}

// Consumes the copy whether or not its owner still exists. The material is returned so that
// kCommandApplyAndRequest can go on with it; null means there is nobody to continue for.
GeneratedMaterial* GenerationManager::ApplyQueuedData(GeneratedMaterialData* copy)
{
    GeneratedMaterial* material = copy ? ResolvedGeneratedMaterial(copy->ownerId) : nullptr;
    if (material)
        material->ApplyGenerationResult(*copy);
    DestroyRecord(copy);
    return material;
}

void GenerationManager::ExecuteOne(const GenerationCommand& command)
{
    const uintptr_t* w = command.words;
    // Meaningful only for the kinds whose word 0 is a record pointer. For the others this is an id
    // or a handle in disguise, and their cases never dereference it.
    auto* record = reinterpret_cast<GeneratedMaterialData*>(w[0]);
    switch (command.kind)
    {
    case kCommandRegisterImageUser:
        m_ImageUsers[GeneratorHandle(w[0])].insert(InstanceId(int32_t(uint32_t(w[1]))));
        break;
    case kCommandRerunInstance:
        RunInstance(record);
        break;
    case kCommandReportError:
    {
        const InstanceId id = InstanceId(int32_t(uint32_t(w[0])));
        SceneObject* object = ObjectRef::Get(id);
        const char* name = object ? object->GetName() : "(destroyed material)";
        const char* text = w[2] ? reinterpret_cast<const char*>(w[2]) : "";
        const std::string message = std::string("Procedural material '") + name + "': " + text + " (error " +
                                    std::to_string(int32_t(uint32_t(w[1]))) + ")";
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, object, object ? id : 0);
        break;
    }
    case kCommandLinkPass:
        RunLinkPass();
        break;
    case kCommandResumeJobs:
        // Staged by CancelPending behind the jobs it cancels, so jobs are enabled again only when
        // the worker has passed all of them.
        m_JobsEnabled.exchange(1, std::memory_order_acq_rel);
        break;
    case kCommandRunJob:
        RunJob(record);
        break;
    case kCommandForceRegenerate:
        if (GeneratedMaterial* material = ResolvedGeneratedMaterial(InstanceId(int32_t(uint32_t(w[0])))))
            RequestGeneration(*material, true);
        break;
    case kCommandQueueForLink:
        // The queue now owns the record. Its length is mirrored in an atomic, since the main
        // thread reads it for progress while the worker changes the queue.
        m_LinkQueue.push_back(record);
        m_LinkQueueLength.store(int32_t(m_LinkQueue.size()), std::memory_order_release);
        break;
    case kCommandApplyAndRequest:
        if (GeneratedMaterial* material = ApplyQueuedData(record))
            RequestGeneration(*material, false);
        break;
    case kCommandReleaseGeneratorObject:
        m_Library.releaseInstance(GeneratorHandle(w[0]));
        break;
    case kCommandApplyData:
        ApplyQueuedData(record);
        break;
    case kCommandDeliverImage:
    {
        ReadyImage ready;
        ready.textureId = InstanceId(int32_t(uint32_t(w[1])));
        ready.image.pixels = reinterpret_cast<uint8_t*>(w[2]);
        // Word 3 packs both sides, with the width in the low 16 bits: 1024 by 512 arrives as 512 *
        // 65536 + 1024 = 33555456. Word 4 holds format, extra and mip count in its three lowest
        // bytes. MakeCommand fills just three words, so the sender has to set these two itself.
        ready.image.width = uint16_t(w[3]);
        ready.image.height = uint16_t(w[3] >> 16);
        ready.image.format = uint8_t(w[4]);
        ready.image.extra = uint8_t(w[4] >> 8);
        ready.image.mipCount = uint8_t(w[4] >> 16);
        m_ReadyOutputs[InstanceId(int32_t(uint32_t(w[0])))].push_back(ready);
        // Raised while the command itself is still counted as pending, so a wait cannot slip
        // through between delivery and upload.
        m_UndeliveredImages.fetch_add(1, std::memory_order_acq_rel);
        break;
    }
    case kCommandDeviceFence:
        // On the worker this waits until the main thread's device has seen
        // the fence passed (the frame step polls it there).
        if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
            device->WaitForFence(int32_t(uint32_t(w[0])));
        m_FencesInFlight.fetch_sub(1, std::memory_order_acq_rel);
        break;
    case kCommandJobDropped:
        if (GeneratedMaterial* material = LiveGeneratedMaterial(InstanceId(int32_t(uint32_t(w[0])))))
            material->AdjustPendingGenerations(-1);
        break;
    default:
        // NoOperation and unknown kinds are only counted.
        break;
    }
}

void GenerationManager::RunInstance(GeneratedMaterialData* copy)
{
    // The copy is destroyed only after the run, so its reference to the generator instance lasts
    // as long as the instance is in use.
    if (copy)
        RunInstance(copy->generatorHandle.Get(), false, false);
    DestroyRecord(copy);
}

// ---- requests ----------------------------------------------------------------------------------------

bool GenerationManager::QueueForLink(GeneratedMaterial& material)
{
    const GeneratedMaterialData& data = material.GetData();
    if ((data.flags & kGenerationLinkFailed) || data.generatorHandle)
        return true;
    for (const GenerationCommand& command : m_Staging)
        if (command.kind == kCommandQueueForLink &&
            reinterpret_cast<GeneratedMaterialData*>(command.words[0])->ownerId == material.GetInstanceId())
            return true;
    GeneratedMaterialData* copy = NewRecordOf(material);
    if (!copy)
        return true;
    Stage(MakeCommand(kCommandQueueForLink, reinterpret_cast<uintptr_t>(copy)));
    // Makes the next FrameStep stage a single kCommandLinkPass behind all the copies, however many
    // materials asked.
    m_LinkRequests.fetch_add(1, std::memory_order_acq_rel);
    return false;
}

// Turns a request into a command and keeps the material's pending count balanced. An ordinary
// request arrives with the count already raised, so a path that drops it or merges it into another
// must lower the count again; otherwise WaitForMaterial would not return.
void GenerationManager::RequestGeneration(GeneratedMaterial& material, bool force)
{
    GeneratedMaterialData& data = material.GetData();
    if (data.flags & kGenerationLinkFailed)
    {
        material.AdjustPendingGenerations(-1);
        return;
    }
    if (data.flags & kGenerationFrozen)
    {
        // Engine paths (wake, animation, a finished record) have no script
        // frame to raise into: the request is dropped with one error.
        const std::string message = std::string("The generated material '") + material.GetName() +
                                    "' is frozen: its generation request is dropped";
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, &material, material.GetInstanceId());
        if (!force)
            material.AdjustPendingGenerations(-1);
        return;
    }
    const bool onRequest = data.loadBehaviour == kLoadOnRequest || data.loadBehaviour == kLoadOnRequestCached;
    if (!data.generatorHandle)
    {
        // A forced request takes the ordinary path: it raises the count itself,
        // so that the one later lowering keeps it at 0 or above.
        if (force)
            material.AdjustPendingGenerations(1);
        // Set on the material before QueueForLink, which takes its snapshot from the material
        // afterwards.
        if (IsWorldRunning() && onRequest)
            data.flags |= kGenerationWaitModeRequested;
        if (QueueForLink(material) && !(IsWorldRunning() && data.loadBehaviour == kLoadBakedOnly))
            material.AdjustPendingGenerations(-1);
        return;
    }
    if (force)
    {
        GeneratorInstance* instance = data.generatorHandle.Get();
        // A forced run must read its input textures afresh, so the decoded images of the materials
        // registered for this instance are released first.
        DropCachedInputImages(instance->handle);
        // Reruns are merged by instance, not by material: two materials sharing one instance and
        // both forced before the hand-over cause a single rerun.
        for (const GenerationCommand& command : m_Staging)
            if (command.kind == kCommandRerunInstance &&
                reinterpret_cast<GeneratedMaterialData*>(command.words[0])->generatorHandle.Get() == instance)
                return;
        if (GeneratedMaterialData* copy = NewRecordOf(material))
            Stage(MakeCommand(kCommandRerunInstance, reinterpret_cast<uintptr_t>(copy)));
        return;
    }
    for (const GenerationCommand& command : m_Staging)
    {
        auto* staged = reinterpret_cast<GeneratedMaterialData*>(command.words[0]);
        if (command.kind == kCommandRunJob && staged->ownerId == material.GetInstanceId())
        {
            // The staged job takes over the newest values instead of being queued twice. Two
            // requests before one hand-over raise the count to 2; merging brings it to 1, and the
            // one result brings it to 0.
            staged->CopyFromMaterial(material);
            material.AdjustPendingGenerations(-1);
            return;
        }
    }
    if (GeneratedMaterialData* copy = NewRecordOf(material))
        Stage(MakeCommand(kCommandRunJob, reinterpret_cast<uintptr_t>(copy)));
    else
        material.AdjustPendingGenerations(-1);
}

// Looks up the materials registered under the handle. An id that no longer resolves to a generated
// material is skipped and stays registered until UnregisterImageUser removes it.
void GenerationManager::DropCachedInputImages(GeneratorHandle handle)
{
    auto users = m_ImageUsers.find(handle);
    if (users == m_ImageUsers.end())
        return;
    for (InstanceId id : users->second)
    {
        SceneObject* object = ObjectRef::Get(id);
        if (object && object->IsDerivedFrom(GeneratedMaterial::GetClassTypeInfo()))
            ReleaseImageBindingImages(static_cast<GeneratedMaterial*>(object)->GetData());
    }
}

void GenerationManager::UnregisterImageUser(uintptr_t generatorHandle, InstanceId material)
{
    auto users = m_ImageUsers.find(GeneratorHandle(generatorHandle));
    if (users == m_ImageUsers.end())
        return;
    users->second.erase(material);
    // An emptied set is removed with its handle, so the map holds only handles that still have
    // users.
    if (users->second.empty())
        m_ImageUsers.erase(users);
}

void GenerationManager::CancelPending()
{
    // The flag drops at once, so a batch already running sees it too. The staged resume travels
    // behind everything queued so far, and jobs staged after it find generation enabled again.
    m_JobsEnabled.store(0, std::memory_order_release);
    Stage(MakeCommand(kCommandResumeJobs));
}

void GenerationManager::ReleaseGeneratorObject(GeneratorHandle handle)
{
    // While the worker has a batch it may be inside the library, so the main thread defers the
    // release to a later batch. With no batch running, or on another thread, the library is called
    // directly.
    if (IsMainThread() && m_BatchInFlight.load(std::memory_order_acquire) > 0)
        Stage(MakeCommand(kCommandReleaseGeneratorObject, handle));
    else
        m_Library.releaseInstance(handle);
}

void GenerationManager::SetThreadMode(int32_t mode)
{
    m_ThreadMode.store(mode, std::memory_order_relaxed);
    // Modes 2 and 3 run the worker at normal priority; every other value puts it at the lowest.
    m_Thread.ChangePriority(mode == 2 || mode == 3 ? Thread::kPriorityNormal : Thread::kPriorityLowest);
}

// ---- the frame step ----------------------------------------------------------------------------------

bool GenerationManager::IsBusy() const
{
    return GetLoadCount() > 0 || m_PendingCommands.load(std::memory_order_acquire) > 0 ||
           m_UndeliveredImages.load(std::memory_order_acquire) > 0 ||
           m_FencesInFlight.load(std::memory_order_acquire) > 0;
}

void GenerationManager::TickAnimated()
{
    TimeManager* time = GetTimeManager();
    if (!time)
        return;
    const float now = float(time->GetTimeAsDouble());
    const auto& animated = GetAnimatedMaterials();
    // The index advances only past materials that still resolve. The loop counts on
    // UnregisterAnimated taking the stale id out of this same list, which moves the next one into
    // its place.
    for (size_t i = 0; i < animated.size();)
    {
        const InstanceId id = animated[i];
        if (GeneratedMaterial* material = ResolvedGeneratedMaterial(id))
        {
            material->UpdateAnimation(now);
            ++i;
        }
        else
            UnregisterAnimated(id);
    }
}

void GenerationManager::IntegrateReadyImages(InstanceId materialId, std::vector<ReadyImage>& images)
{
    GeneratedMaterial* material = LiveGeneratedMaterial(materialId);
    for (ReadyImage& ready : images)
    {
        // A material destroyed since its job uploads nothing, and neither
        // does a texture no longer in memory: it is not loaded for the image.
        if (material)
        {
            SceneObject* object = FindLiveObject(ready.textureId);
            if (object && object->IsDerivedFrom(GeneratedTexture::GetClassTypeInfo()))
                static_cast<GeneratedTexture*>(object)->UploadGeneratedImage(ready.image);
        }
        // The pixels are freed and the count lowered whether or not an upload took place; an image
        // skipped without this would keep IsBusy true and the waits running.
        GeneratorFree(ready.image.pixels);
        m_UndeliveredImages.fetch_sub(1, std::memory_order_acq_rel);
    }
    if (!material)
        return;
    GeneratedMaterialData& data = material->GetData();
    // The instance was marked as in flight for this material's job. Clearing the flag together
    // with EndInFlight keeps that mark from being ended twice.
    if (data.flags & kGenerationHandleBusy)
    {
        data.flags &= ~kGenerationHandleBusy;
        if (GeneratorInstance* instance = data.generatorHandle.Get())
            instance->EndInFlight();
    }
    material->AdjustPendingGenerations(-1);
}

void GenerationManager::FrameStep(bool skipTicks)
{
    // A worker waiting for a fence returns once this thread, which holds the
    // device's context, has seen it passed. Asked before this step's own
    // fence, so that a frame has usually been presented since the fence.
    if (m_FencesInFlight.load(std::memory_order_acquire) > 0)
        if (GraphicsDevice* device = GetGraphicsDevice())
            device->PollFences();
    // Staged before the hand-over below, so the link pass can leave in the same batch as the
    // copies it is to link and runs after them.
    if (m_LinkRequests.exchange(0, std::memory_order_acq_rel) > 0)
        Stage(MakeCommand(kCommandLinkPass));

    int32_t unlocked = 0;
    // Never blocks: if the worker is just posting, the list is left for the next step. The lock is
    // taken even when the list is empty, because releasing it is also what wakes a waiting worker.
    if (m_ToMainLock.compare_exchange_strong(unlocked, 1, std::memory_order_acq_rel))
    {
        ExecuteCommands(m_ToMain);
        m_ToMainLock.exchange(0, std::memory_order_acq_rel);
        int32_t waiter = 1;
        if (m_ToMainWaiter.compare_exchange_strong(waiter, 0, std::memory_order_acq_rel))
            m_ReplySemaphore.Signal();
    }

    int32_t idle = 0;
    // An empty staging list must not claim the batch flag, since no signal would follow to clear
    // it. While a batch is running, commands simply gather here for a later step.
    if (!m_Staging.empty() && m_BatchInFlight.compare_exchange_strong(idle, 1, std::memory_order_acq_rel))
    {
        // Both arrays are exchanged whole: neither thread copies commands.
        m_Staging.Swap(m_Worker);
        m_WorkSemaphore.Signal();
    }

    ServeImageRead(false);

    // Animation can request new generations, so it is held back during the waits, which might
    // otherwise never see the counters reach zero.
    if (!m_Waiting && !skipTicks && IsWorldRunning())
        TickAnimated();

    uint32_t integrated = 0;
    // Spreads the uploads over frames: ten finished materials take three steps, as 4, 4 and 2. The
    // map hands them out in ascending order of id.
    while (integrated < kIntegrationsPerStep && !m_ReadyOutputs.empty())
    {
        auto first = m_ReadyOutputs.begin();
        IntegrateReadyImages(first->first, first->second);
        m_ReadyOutputs.erase(first);
        ++integrated;
    }

    // Only the step that uploads the last outstanding image adds a fence. The worker waits for it
    // in a later batch, and until then m_FencesInFlight keeps the manager busy.
    if (integrated > 0 && m_UndeliveredImages.load(std::memory_order_acquire) == 0)
    {
        GraphicsDevice* device = GetGraphicsDevice();
        m_FencesInFlight.fetch_add(1, std::memory_order_acq_rel);
        Stage(MakeCommand(kCommandDeviceFence, uintptr_t(uint32_t(device ? device->InsertFence() : 0))));
    }
}

void GenerationManager::RequestImageRead(InstanceId material, InstanceId texture, const ImageRef& image)
{
    m_ImageRead.material = material;
    m_ImageRead.texture = texture;
    m_ImageRead.image = image;
    // Published last, with release order, so that the main thread sees the three fields complete
    // once it reads pending as 1. There is one slot, which is enough because the single worker
    // sleeps until it is answered.
    m_ImageRead.pending.store(1, std::memory_order_release);
    m_ReplySemaphore.Wait();
}

bool GenerationManager::ServeImageRead(bool fallbackOnly)
{
    int32_t pending = 1;
    // Exchanging 1 for 0 claims the request, so each one is answered, and the semaphore signalled,
    // exactly once.
    if (!m_ImageRead.pending.compare_exchange_strong(pending, 0, std::memory_order_acq_rel))
        return false;
    const ImageRef& image = m_ImageRead.image;
    SceneObject* object = fallbackOnly ? nullptr : ObjectRef::Get(m_ImageRead.texture);
    Texture* texture = object && object->IsDerivedFrom(Texture::GetClassTypeInfo()) ? static_cast<Texture*>(object)
                                                                                    : nullptr;
    if (texture && texture->ExtractImage(image, 2, true, 0))
    {
        if (texture->GetUsageMode() == kNormalMapUsage)
            ExpandNormalMap(image);
        FlipImageVertically(image);
        // The signal comes last on both paths: once awake, the worker may use the image and fill
        // the request slot again.
        m_ReplySemaphore.Signal();
        return true;
    }
    // Reached with a texture only when its pixels could not be extracted, which is logged. A
    // missing object, one of another type or the shutdown gets the fallback colour without a
    // message.
    if (texture)
    {
        SceneObject* material = ObjectRef::Get(m_ImageRead.material);
        const std::string message = std::string("The image input of the generated material '") +
                                    (material ? material->GetName() : "") + "' could not read its texture's pixels";
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, texture, texture->GetInstanceId());
    }
    const uint8_t channel = uint8_t(FloatToByte(kUnreadableImageChannel));
    const uint8_t zero = uint8_t(FloatToByte(0.0f));
    const uint8_t colour[4] = {channel, zero, zero, channel};
    FillImage(image, colour, kFillColorChannels | kFillAlphaChannel);
    m_ReplySemaphore.Signal();
    return true;
}

// Blocks until no command, image or fence is outstanding. The main thread drives the frame steps
// itself here; another thread only sleeps and depends on the main thread to keep stepping.
void GenerationManager::WaitForAll(GenerationProgress* progress)
{
    m_Waiting = 1;
    float queued = float(m_LinkQueueLength.load(std::memory_order_acquire));
    if (progress)
        progress->total += queued;
    while (m_PendingCommands.load(std::memory_order_acquire) > 0 ||
           m_UndeliveredImages.load(std::memory_order_acquire) > 0 ||
           m_FencesInFlight.load(std::memory_order_acquire) > 0)
    {
        if (IsMainThread())
            FrameStep(false);
        if (progress)
        {
            const float now = float(m_LinkQueueLength.load(std::memory_order_acquire));
            // Progress follows the link queue. With 10 records queued at the start and 7 left,
            // done becomes 10 - 7 + 0 = 3, and with a scale of 1 the output is 3 / 10 = 0.3. The
            // minimum keeps done from passing the total.
            progress->done = std::min(progress->total, queued - now + progress->done);
            if (progress->output)
                *progress->output = progress->total != 0.0f ? progress->scale * progress->done / progress->total
                                                            : kGenerationProgressWithoutTotal;
            queued = now;
        }
        SleepSeconds(kGenerationWaitSleepSeconds);
    }
    m_Waiting = 0;
}

// Waits for one material's count alone, though the frame steps it runs serve all materials.
// Animation ticks are held back here as well.
void GenerationManager::WaitForMaterial(GeneratedMaterial& material)
{
    m_Waiting = 1;
    while (material.GetPendingGenerations() != 0)
    {
        if (IsMainThread())
            FrameStep(false);
        SleepSeconds(kGenerationWaitSleepSeconds);
    }
    m_Waiting = 0;
}

// Only sleeps until the worker has finished its batch: no results are executed and no images
// uploaded meanwhile.
void GenerationManager::WaitForBatchInFlight()
{
    while (m_BatchInFlight.load(std::memory_order_acquire) != 0)
        SleepSeconds(kGenerationWaitSleepSeconds);
}

// ---- installation and the script-facing wrappers -------------------------------------------------------

void InstallGenerationManager()
{
    // Registers a factory rather than a manager, so the library is loaded and the worker started
    // only when the engine first asks for one.
    SetGeneratedMaterialManagerFactory(&MakeGenerationManager);
    SetFrameHook(kGenerationFrameHook, &RunGenerationFrameStep);
}

namespace
{

void InstallGenerationManagerAtStartup(void*)
{
    InstallGenerationManager();
}

// Its construction during static initialisation enters the callback in the startup table, so no
// other code has to call the installer by name.
const StartupCallbackRegistrar s_GenerationManager(InstallGenerationManagerAtStartup, nullptr, 0, nullptr);

} // namespace

void SetGeneratorThreadMode(int32_t mode)
{
    if (GenerationManager* manager = GetGenerationManager())
        manager->SetThreadMode(mode);
}

int32_t GetGeneratorThreadMode()
{
    GenerationManager* manager = GetGenerationManager();
    // 0 stands for no manager in use; a new manager reports 1.
    return manager ? manager->GetThreadMode() : 0;
}

void CancelAllGenerations(bool wait)
{
    GenerationManager* manager = GetGenerationManager();
    if (!manager)
        return;
    manager->CancelPending();
    // The wait also covers the staged resume command, so by the time it returns jobs are enabled
    // again.
    if (wait)
        manager->WaitForAll(nullptr);
}
