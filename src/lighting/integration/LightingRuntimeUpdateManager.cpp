#include "lighting/integration/LightingRuntimeUpdateManager.h"

#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingOutputTargets.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/LightingRuntimeParameterHooks.h"
#include "lighting/integration/LightingRuntimeVolumeHooks.h"
#include "lighting/integration/LightingWorkerPool.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"
#include "lighting/runtime/objects/LightingHostSurface.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingOutputBuffers.h"
#include "lighting/runtime/objects/LightingSurfaceSet.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/LightingWorld.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "lighting/runtime/world/ScheduledLightingWorld.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lighting_runtime_update_manager
{
constexpr const char* kUpdateManagerLabel = "LightingUpdateManager";
constexpr const char* kJobRunnerLabel = "LightingPoolJobRunner";
constexpr const char* kOutputObjectLabel = "LightingRuntimeOutputObject";
constexpr const char* kColourSourceLabel = "LightingSystemColourSource";
// The context settings word that carries the world's job runner.
constexpr int kJobRunnerWord = 9;
// The settings word of a volume's coefficients per colour channel: the
// probes' first four (constant and linear terms).
constexpr int kVolumeCoefficientsWord = 6;
constexpr uintptr_t kPlayerVolumeCoefficients = 4;
// Every object stays due on every cycle: the steps skip on their own what
// has not changed, so nothing has to be counted down and rescheduled when a
// light, a system or the environment changes.
constexpr int32_t kPlayerUpdateCount = -1;
// The encoding of the systems' surfaces, the lightmaps' own (four bytes a
// texel), so that results go to the lightmap as they are.
constexpr int32_t kPlayerSurfaceEncoding = 5;
// The colour every cluster reflects until the host hands over captured albedo.
constexpr uint8_t kNeutralColourByte = 255;

// Before each step, on the world: the light handles the solves read, and
// every object due.
class ScheduleObjectsCall final : public LightingCommand
{
public:
    explicit ScheduleObjectsCall(bool markAll) : m_MarkAll(markAll) {}
    bool Execute(LightingWorldOperations& operations) override
    {
        auto* world = dynamic_cast<RuntimeLightingWorld*>(&operations);
        if (!world)
            return false;
        if (m_MarkAll)
            world->MarkAllChanged();
        world->SizeLightHandleArray();
        world->GatherLightHandles();
        world->SetUpdateCounts(kPlayerUpdateCount);
        return true;
    }

private:
    bool m_MarkAll;
};

constexpr const char* kEnvironmentLabel = "LightingEnvironmentFaces";
// Faces of at most 1024 x 1024 texels.
constexpr int64_t kEnvironmentFloatLimit = int64_t(6) * 1024 * 1024 * 4;

// On the world: the sky given to (faces) or taken from (no faces) every
// object lit by the environment of the id.
class EnvironmentCall final : public LightingCommand
{
public:
    EnvironmentCall(const LightingObjectId& id, int32_t faceSize, const float* faces)
        : m_Id(id), m_FaceSize(faceSize), m_Faces(faces)
    {
    }
    bool Execute(LightingWorldOperations& operations) override
    {
        auto* world = dynamic_cast<LightingWorld*>(&operations);
        if (!world)
            return false;
        if (m_Faces)
            world->SetObjectEnvironments(m_Id, m_FaceSize, m_Faces);
        else
            world->ClearObjectEnvironments(m_Id);
        return true;
    }

private:
    LightingObjectId m_Id;
    int32_t m_FaceSize;
    const float* m_Faces;
};

// A colour source of one element per cluster, all channels at the neutral byte.
void* CreateNeutralColourSource(const void* input)
{
    const int32_t bytes = GetLightingIntegrationHooks().getColourOutputSize(input);
    if (bytes < kLightingOutputArrayHeaderSize)
        return nullptr;
    auto* block = static_cast<uint8_t*>(
        LightingRuntimeAllocate(uint32_t(bytes), 16, __FILE__, __LINE__, kColourSourceLabel));
    if (!block)
        return nullptr;
    std::memset(block, 0, kLightingOutputArrayHeaderSize);
    const uint32_t count = uint32_t(bytes - kLightingOutputArrayHeaderSize) / 4;
    std::memcpy(block + kLightingOutputArrayCountOffset, &count, sizeof(count));
    std::memset(block + kLightingOutputArrayHeaderSize, kNeutralColourByte, size_t(count) * 4);
    return block;
}

// The surface set the system's lightmap solve writes: one surface of the
// output's size in the lightmap's encoding, owned by the set.
LightingSurfaceSet* CreateOutputSurfaceSet(const void* coreData)
{
    const auto* radiosity = static_cast<const RadiosityCore*>(coreData);
    if (radiosity->width <= 0 || radiosity->height <= 0)
        return nullptr;
    LightingHostSurface* surfaces[LightingSurfaceSet::kSlotCount] = {
        MemoryLightingSurface::Create(radiosity->width, radiosity->height, 1, 1,
                                      LightingSurfaceFormatForEncoding(kPlayerSurfaceEncoding)),
        nullptr, nullptr, nullptr};
    if (!surfaces[0])
        return nullptr;
    LightingSurfaceSet* set = LightingSurfaceSet::Create(coreData, surfaces, kPlayerSurfaceEncoding, true);
    if (!set)
        surfaces[0]->Release();
    return set;
}

// Runs the world's jobs on the worker pool: one item per worker, each running
// the job once on that worker's context.
class PoolJobRunner final : public LightingJobRunner
{
public:
    explicit PoolJobRunner(LightingWorkerPool* pool) : m_Pool(pool) {}

    void Release() override { DestroyAndFree(this, __FILE__, __LINE__, kJobRunnerLabel); }
    int32_t WorkerCount() override { return m_Pool->GetThreadCount(); }
    void Run(LightingWorkerContext* contexts, const LightingJobDescription& job) override
    {
        const int32_t count = m_Pool->GetThreadCount();
        DynamicArray<JobTask> tasks{MemoryCategory::Temporary};
        DynamicArray<LightingPoolWorkItem> items{MemoryCategory::Temporary};
        tasks.ResizeUninitialized(uint32_t(count));
        items.ResizeUninitialized(uint32_t(count));
        if (tasks.size() != uint32_t(count) || items.size() != uint32_t(count))
        {
            // Without the lists the caller runs every worker's share itself.
            for (int32_t i = 0; i < count; ++i)
                job.run(&contexts[i], job.user);
            return;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            tasks[uint32_t(i)] = JobTask{{&JobTask::RunOnce}, &job, &contexts[i]};
            items[uint32_t(i)] = LightingPoolWorkItem{&tasks[uint32_t(i)].base, nullptr, 0};
        }
        m_Pool->RunOnAllWorkers(items.data());
    }

private:
    struct JobTask
    {
        LightingWorkTask base;
        const LightingJobDescription* job;
        LightingWorkerContext* context;

        static bool RunOnce(LightingWorkTask* task, uint32_t)
        {
            JobTask* self = reinterpret_cast<JobTask*>(task);
            self->job->run(self->context, self->job->user);
            return false;
        }
    };

    LightingWorkerPool* m_Pool;
};

// A system's output object over its two targets, which it owns: the texels
// the system's lightmap solve wrote into its surface go to the first target
// (the lightmap) once the solve has marked them written.
class RuntimeOutputObject final : public LightingOutputObject
{
public:
    RuntimeOutputObject(LightingOutputTarget* const* targets, LightingSystem* system)
        : m_Targets{targets[0], targets[1]}, m_System(system)
    {
    }
    ~RuntimeOutputObject()
    {
        ReleaseOutputTarget(m_Targets[0]);
        ReleaseOutputTarget(m_Targets[1]);
    }
    bool HasNewResults() override
    {
        const LightingSurfaceSet* set = m_System ? m_System->ActiveSurfaceSet() : nullptr;
        return set && set->IsUpdated(0);
    }
    void CommitResults() override
    {
        LightingSurfaceSet* set = m_System ? m_System->ActiveSurfaceSet() : nullptr;
        if (!set || !set->IsUpdated(0))
            return;
        CopySurface(*set, m_Targets[0] ? m_Targets[0]->descriptor : nullptr);
        set->ResetSlot(0, 0);
    }
    const LightingOutputTarget* Target(int index) const { return m_Targets[index]; }
    void ForgetSystem() { m_System = nullptr; }

private:
    // Row by row, as much of each row as both hold.
    static void CopySurface(const LightingSurfaceSet& set, const LightingOutputDescriptor* target)
    {
        const auto* texels = static_cast<const uint8_t*>(set.SlotTexels(0));
        const int32_t pitch = set.SlotRowPitch(0);
        if (!texels || pitch <= 0 || !target || !target->pixels || target->width <= 0 || target->height <= 0)
            return;
        const int32_t rowBytes = target->rowBytes > 0 ? target->rowBytes : target->width * kTargetBytesPerTexel;
        const int32_t copied = std::min(std::min(pitch, rowBytes), target->width * kTargetBytesPerTexel);
        // The surface has the radiosity data's size (CreateOutputSurfaceSet).
        const auto* radiosity = static_cast<const RadiosityCore*>(set.Data());
        const int32_t rows = radiosity ? std::min(target->height, radiosity->height) : 0;
        auto* pixels = static_cast<uint8_t*>(target->pixels);
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(pixels + size_t(y) * size_t(rowBytes), texels + size_t(y) * size_t(pitch), size_t(copied));
    }
    static constexpr int32_t kTargetBytesPerTexel = 4;

    LightingOutputTarget* m_Targets[2];
    LightingSystem* m_System;
};

Hash128 IdAtHeadOf(const void* data)
{
    Hash128 id;
    std::memcpy(id.m_Bytes, data, sizeof(id.m_Bytes));
    return id;
}

LightingUpdateManager* ConstructRuntimeUpdateManager(void* block, const UpdateManagerConfig& config)
{
    return new (block) RuntimeLightingUpdateManager(config);
}

const LightingUpdateManagerClass kRuntimeUpdateManagerClass = {uint32_t(sizeof(RuntimeLightingUpdateManager)),
                                                               &ConstructRuntimeUpdateManager};
} // namespace lighting_runtime_update_manager

const LightingUpdateManagerClass& RuntimeLightingUpdateManager::Class()
{
    return lighting_runtime_update_manager::kRuntimeUpdateManagerClass;
}

RuntimeLightingUpdateManager::RuntimeLightingUpdateManager(const UpdateManagerConfig& config)
    : m_Pool(config.workerPool)
{
    using namespace lighting_runtime_update_manager;
    LightingContextSettings settings{};
    settings.words[kVolumeCoefficientsWord] = kPlayerVolumeCoefficients;
    PoolJobRunner* runner = nullptr;
    if (m_Pool)
    {
        m_Pool->Start();
        runner = CreateLightingObject<PoolJobRunner>(__FILE__, __LINE__, kJobRunnerLabel, m_Pool);
        settings.words[kJobRunnerWord] = reinterpret_cast<uintptr_t>(runner);
    }
    m_Context = CreateLightingObject<HostLightingContext>(__FILE__, __LINE__, kUpdateManagerLabel, settings, nullptr);
    m_World = m_Context ? dynamic_cast<LightingWorld*>(m_Context->World()) : nullptr;
    // A world takes the runner over; without one it is still ours.
    if (!m_World && runner)
        runner->Release();
}

RuntimeLightingUpdateManager::~RuntimeLightingUpdateManager()
{
    while (!m_Outputs.empty())
        FreeOutputObject(m_Outputs.begin()->first);
    // The context (its world first) goes before the pool its jobs run on.
    LightingObject::Release(m_Context);
    m_Context = nullptr;
    m_World = nullptr;
    // The systems that read them went with the context.
    while (!m_ColourSources.empty())
        FreeColourSource(m_ColourSources.begin()->first);
    while (!m_SystemParameters.empty())
        FreeParameters(m_SystemParameters.begin()->first);
    LightingRuntimeFree(m_EnvironmentFaces, __FILE__, __LINE__, lighting_runtime_update_manager::kEnvironmentLabel);
    m_EnvironmentFaces = nullptr;
    if (m_Pool)
        m_Pool->Destroy();
    m_Pool = nullptr;
}

void RuntimeLightingUpdateManager::Step()
{
    if (!m_Context)
        return;
    ++m_StepCount;
    if (m_World)
    {
        lighting_runtime_update_manager::ScheduleObjectsCall schedule(m_MarkAllPending);
        m_MarkAllPending = false;
        SubmitLightingCommand(*m_World, schedule);
    }
    m_Context->Update();
    m_Context->FlushWorld();
    // The step's results go to the systems' output targets, and the texture
    // sets learn which of their textures to upload.
    for (const auto& made : m_Systems)
        if (auto* system = dynamic_cast<HostLightingSystem*>(made.second))
            system->CommitOutput();
}

void RuntimeLightingUpdateManager::FinishPendingWork()
{
    if (m_Context)
        m_Context->FlushWorld();
}

void RuntimeLightingUpdateManager::Stop()
{
    if (m_Context)
        m_Context->StopWorld();
    if (m_Pool)
        m_Pool->Stop();
}

bool RuntimeLightingUpdateManager::IsSystemHeld(const Hash128& systemId) const
{
    return m_Context && m_Context->HasSystem(ToLightingObjectId(systemId));
}

bool RuntimeLightingUpdateManager::IsProbeSetHeld(const Hash128& probeSetId) const
{
    return m_Context && m_Context->HasProbeSet(ToLightingObjectId(probeSetId));
}

void RuntimeLightingUpdateManager::SetUpdateSettings(const LightingUpdateSettings* settings)
{
    if (settings)
        m_Settings = *settings;
}

void RuntimeLightingUpdateManager::RequestFullUpdate(int32_t which)
{
    // Marked on the world before the next step, where its jobs cannot be running.
    (void)which;
    m_MarkAllPending = true;
}

void RuntimeLightingUpdateManager::RemoveLight(Hash128 key)
{
    if (m_World)
        m_World->RemoveLight(ToLightingObjectId(key));
}

void RuntimeLightingUpdateManager::ClearEnvironment(Hash128 environmentId)
{
    m_EnvironmentId = environmentId;
    m_HasEnvironment = false;
    if (m_World)
    {
        lighting_runtime_update_manager::EnvironmentCall call(ToLightingObjectId(environmentId), 0, nullptr);
        SubmitLightingCommand(*m_World, call);
    }
}

void RuntimeLightingUpdateManager::SetEnvironment(Hash128 environmentId, int32_t resolution, const float* cube)
{
    using namespace lighting_runtime_update_manager;
    m_EnvironmentId = environmentId;
    m_EnvironmentResolution = resolution;
    m_HasEnvironment = cube != nullptr;
    const int64_t floats = int64_t(6) * resolution * resolution * 4;
    if (!m_World || !cube || resolution <= 0 || floats > kEnvironmentFloatLimit)
        return;
    // A call still queued reads the faces kept here: it runs before they change.
    FinishPendingWork();
    if (floats != m_EnvironmentFaceFloats)
    {
        LightingRuntimeFree(m_EnvironmentFaces, __FILE__, __LINE__, kEnvironmentLabel);
        m_EnvironmentFaces = static_cast<float*>(
            LightingRuntimeAllocate(uint32_t(floats * 4), 16, __FILE__, __LINE__, kEnvironmentLabel));
        m_EnvironmentFaceFloats = m_EnvironmentFaces ? int32_t(floats) : 0;
    }
    if (!m_EnvironmentFaces)
        return;
    std::memcpy(m_EnvironmentFaces, cube, size_t(floats) * 4);
    EnvironmentCall call(ToLightingObjectId(environmentId), resolution, m_EnvironmentFaces);
    SubmitLightingCommand(*m_World, call);
}

void RuntimeLightingUpdateManager::AfterEnvironmentUpdate() {}

LightingWorld* RuntimeLightingUpdateManager::GetWorld()
{
    return m_World;
}

void RuntimeLightingUpdateManager::Destroy()
{
    this->~RuntimeLightingUpdateManager();
    LightingRuntimeFree(this, __FILE__, __LINE__, lighting_runtime_update_manager::kUpdateManagerLabel);
}

LightingOutputObject* RuntimeLightingUpdateManager::CreateOutputObject(const void* coreData,
                                                                      LightingOutputTarget* const* targets,
                                                                      int32_t mode)
{
    using namespace lighting_runtime_update_manager;
    (void)mode;
    if (!coreData || !targets || !targets[0] || !targets[1])
        return nullptr;
    void* block = LightingRuntimeAllocate(uint32_t(sizeof(RuntimeOutputObject)), uint32_t(alignof(RuntimeOutputObject)),
                                          __FILE__, __LINE__, kOutputObjectLabel);
    if (!block)
        return nullptr;
    // Kept by the system id of the core data until the system is removed.
    const Hash128 systemId = IdAtHeadOf(coreData);
    const auto made = m_Systems.find(systemId);
    auto* output = new (block) RuntimeOutputObject(targets, made != m_Systems.end() ? made->second : nullptr);
    FreeOutputObject(systemId);
    m_Outputs[systemId] = output;
    return output;
}

void RuntimeLightingUpdateManager::FreeOutputObject(const Hash128& systemId)
{
    using namespace lighting_runtime_update_manager;
    const auto found = m_Outputs.find(systemId);
    if (found == m_Outputs.end())
        return;
    auto* output = static_cast<RuntimeOutputObject*>(found->second);
    m_Outputs.erase(found);
    output->~RuntimeOutputObject();
    LightingRuntimeFree(output, __FILE__, __LINE__, kOutputObjectLabel);
}

LightingSystem* RuntimeLightingUpdateManager::CreateSystem(const void* systemData, const void* coreData, int32_t mode)
{
    using namespace lighting_runtime_update_manager;
    // The runtime's data hooks read a system's data as its input: a system
    // without one would have its core data misread.
    if (!m_Context || !coreData || !systemData)
        return nullptr;
    const LightingObjectId id = LightingDataId(coreData);
    LightingSystem* system = m_Context->CreateSystem(id, systemData, uint32_t(mode));
    if (!system)
        return nullptr;
    // Registered under its id; bound to its data as the world's steps read it.
    system->Bind(systemData, 0, 0);
    // The world keys the system by its own id.
    system->SetId(id);
    m_Systems[IdAtHeadOf(coreData)] = system;
    // What the world's steps read of a system: the compose's light array, the
    // colour its clusters reflect and the surface its lightmap solve writes.
    system->CreateAuxiliaryBlock();
    system->SetComposeLight(system->AuxiliaryBlock());
    const Hash128 systemId = IdAtHeadOf(coreData);
    FreeColourSource(systemId);
    if (void* colour = CreateNeutralColourSource(systemData))
    {
        m_ColourSources[systemId] = colour;
        if (LightingOutputBuffers* arrays = system->CreateOutputBuffers())
            arrays->SetSource({nullptr, nullptr, colour, nullptr, nullptr, 0}, systemData);
    }
    FreeParameters(systemId);
    if (void* parameters = MakeSystemParameters(system, systemData))
        m_SystemParameters[systemId] = parameters;
    if (LightingSurfaceSet* set = CreateOutputSurfaceSet(coreData))
    {
        if (system->SetSingleSurfaceSet(set))
            system->SetOwnsSurfaceSets(true);
        else
            LightingObject::Release(set);
    }
    return system;
}

LightingProbeSet* RuntimeLightingUpdateManager::CreateProbeSet(const void* data, int32_t flags, int32_t probeCount,
                                                               int32_t coefficients, SphericalHarmonics9* output)
{
    if (!m_Context || !data || probeCount < 0)
        return nullptr;
    return m_Context->CreateProbeSet(data, flags != 0, uint32_t(probeCount), coefficients, output);
}

// Through the world's commands: its worker may be walking the registries.
bool RuntimeLightingUpdateManager::AddSystem(LightingSystem* system)
{
    return m_World && system && PostWorldAdd(*m_World, WorldAddCall::Kind::System, system);
}

bool RuntimeLightingUpdateManager::AddProbeSet(LightingProbeSet* probeSet)
{
    if (!m_World || !probeSet || !PostWorldAdd(*m_World, WorldAddCall::Kind::ProbeSet, probeSet))
        return false;
    // A light volume over the probe set's box, baked from its change record.
    if (LightingVolume* volume = CreateProbeSetVolume(*m_Context, probeSet->Blob(), probeSet->Transform()))
        PostWorldAdd(*m_World, WorldAddCall::Kind::Volume, volume);
    return true;
}

void RuntimeLightingUpdateManager::RemoveSystem(const Hash128& systemId, int32_t keep)
{
    if (m_Context)
        m_Context->RemoveOutputObject(ToLightingObjectId(systemId), uint32_t(keep));
    FreeOutputObject(systemId);
    m_Systems.erase(systemId);
    // A kept system goes on reading its source.
    if (keep == 0)
    {
        FreeColourSource(systemId);
        FreeParameters(systemId);
    }
}

void RuntimeLightingUpdateManager::FreeParameters(const Hash128& systemId)
{
    const auto found = m_SystemParameters.find(systemId);
    if (found == m_SystemParameters.end())
        return;
    // The system may be gone already: only the block is freed.
    FreeSystemParameters(nullptr, found->second);
    m_SystemParameters.erase(found);
}

void RuntimeLightingUpdateManager::FreeColourSource(const Hash128& systemId)
{
    const auto found = m_ColourSources.find(systemId);
    if (found == m_ColourSources.end())
        return;
    LightingRuntimeFree(found->second, __FILE__, __LINE__, lighting_runtime_update_manager::kColourSourceLabel);
    m_ColourSources.erase(found);
}

// The instance's surface holds its six faces side by side in one row of
// texels, in the format of the instances' output encoding.
LightingInstance* RuntimeLightingUpdateManager::CreateInstance(const void* data, const float transform[16])
{
    if (!m_Context || !data)
        return nullptr;
    LightingInstance* instance = m_Context->CreateInstanceWithTransform(data, 0, kLightingBindingDefault, transform);
    if (!instance)
        return nullptr;
    int32_t extents[2] = {0, 0}, size = 0;
    if (GetLightingIntegrationHooks().getInstanceSurfaceWords(data, extents, &size) && size > 0 && !instance->Surface())
    {
        const int32_t format = LightingSurfaceFormatForEncoding(m_Context->Settings().Word(3));
        MemoryLightingSurface* surface = MemoryLightingSurface::Create(size, 1, 1, 1, format);
        if (surface && !m_Context->BindInstanceSurface(instance->Id(), surface))
            surface->Release();
    }
    return instance;
}

bool RuntimeLightingUpdateManager::AddInstance(LightingInstance* instance)
{
    return m_World && instance && PostWorldAdd(*m_World, WorldAddCall::Kind::Instance, instance);
}

void RuntimeLightingUpdateManager::RemoveInstance(const Hash128& instanceId, int32_t keep)
{
    if (m_Context)
        m_Context->RemoveInstance(ToLightingObjectId(instanceId), uint32_t(keep));
}

void RuntimeLightingUpdateManager::RemoveProbeSet(const Hash128& probeSetId, int32_t keep)
{
    LogProbeSetVolumeWhenAsked(m_Context, ToLightingObjectId(probeSetId));
    if (m_Context)
        m_Context->RemoveProbeSet(ToLightingObjectId(probeSetId), uint32_t(keep));
}

void RuntimeLightingUpdateManager::ReleaseObjectsLater(const LightingBuffer* const* objects, int32_t count)
{
    // The output records belong to the systems' solves, which free them with
    // the system; nothing is held back here.
    (void)objects;
    (void)count;
}

void InstallRuntimeLightingUpdateManager()
{
    InstallRuntimeLightingWorldFactory();
    SetLightingUpdateManagerClass(&RuntimeLightingUpdateManager::Class());
}
