#pragma once

#include "lighting/integration/LightingUpdateManagerSetup.h"
#include "lighting/integration/PrecomputedLightingManager.h"

class LightingWorkerPool;
class LightingOutputObject;

// The runtime's update manager: one context of the integration's level with
// its world, whose update work runs on the worker pool it was handed (and
// owns). The world runs no thread of its own, so every change reaches it at
// once on the main thread, between the steps.
class RuntimeLightingUpdateManager final : public LightingUpdateManager
{
public:
    // The class the lighting module installs.
    static const LightingUpdateManagerClass& Class();

    explicit RuntimeLightingUpdateManager(const UpdateManagerConfig& config);
    ~RuntimeLightingUpdateManager();
    RuntimeLightingUpdateManager(const RuntimeLightingUpdateManager&) = delete;
    RuntimeLightingUpdateManager& operator=(const RuntimeLightingUpdateManager&) = delete;

    void Step() override;
    void FinishPendingWork() override;
    void Stop() override;
    bool IsSystemHeld(const Hash128& systemId) const override;
    bool IsProbeSetHeld(const Hash128& probeSetId) const;
    void SetUpdateSettings(const LightingUpdateSettings* settings) override;
    void RequestFullUpdate(int32_t which) override;
    void RemoveLight(Hash128 key) override;
    void ClearEnvironment(Hash128 environmentId) override;
    void SetEnvironment(Hash128 environmentId, int32_t resolution, const float* cube) override;
    void AfterEnvironmentUpdate() override;
    LightingWorld* GetWorld() override;
    void Destroy() override;

    LightingOutputObject* CreateOutputObject(const void* coreData, LightingOutputTarget* const* targets,
                                             int32_t mode) override;
    LightingSystem* CreateSystem(const void* systemData, const void* coreData, int32_t mode) override;
    LightingProbeSet* CreateProbeSet(const void* data, int32_t flags, int32_t probeCount, int32_t coefficients,
                                     SphericalHarmonics9* output) override;
    LightingInstance* CreateInstance(const void* data, const float transform[16]) override;
    bool AddInstance(LightingInstance* instance) override;
    void RemoveInstance(const Hash128& instanceId, int32_t keep) override;
    bool AddSystem(LightingSystem* system) override;
    bool AddProbeSet(LightingProbeSet* probeSet) override;
    void RemoveSystem(const Hash128& systemId, int32_t keep) override;
    void RemoveProbeSet(const Hash128& probeSetId, int32_t keep) override;
    void ReleaseObjectsLater(const LightingBuffer* const* objects, int32_t count) override;

    HostLightingContext* Context() const { return m_Context; }
    const LightingUpdateSettings& Settings() const { return m_Settings; }
    const Hash128& EnvironmentId() const { return m_EnvironmentId; }
    int32_t EnvironmentResolution() const { return m_EnvironmentResolution; }
    bool HasEnvironment() const { return m_HasEnvironment; }
    uint32_t StepCount() const { return m_StepCount; }

private:
    void FreeOutputObject(const Hash128& systemId);
    void FreeColourSource(const Hash128& systemId);
    void FreeParameters(const Hash128& systemId);

    LightingWorkerPool* m_Pool = nullptr;
    LightingIdOrderedMap<LightingOutputObject*> m_Outputs;
    // Each system's colour source, kept until the system is removed.
    LightingIdOrderedMap<void*> m_ColourSources;
    // Each system's parameter state and blend target, freed as its colour source is.
    LightingIdOrderedMap<void*> m_SystemParameters;
    // The systems made here by their data's id, for their output objects.
    LightingIdOrderedMap<LightingSystem*> m_Systems;
    HostLightingContext* m_Context = nullptr;
    LightingWorld* m_World = nullptr;
    LightingUpdateSettings m_Settings;
    Hash128 m_EnvironmentId{};
    int32_t m_EnvironmentResolution = 0;
    bool m_HasEnvironment = false;
    // The faces last handed over, which the world's environment call reads.
    float* m_EnvironmentFaces = nullptr;
    int32_t m_EnvironmentFaceFloats = 0;
    uint32_t m_StepCount = 0;
    bool m_MarkAllPending = false;
};

// Makes the runtime's world the kind the context builds and installs the
// update manager class (the lighting module's start-up).
void InstallRuntimeLightingUpdateManager();
