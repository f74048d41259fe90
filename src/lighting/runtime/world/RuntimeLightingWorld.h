#pragma once

#include "lighting/runtime/objects/LightingContext.h"
#include "lighting/runtime/world/ScheduledLightingWorld.h"

// The top layer, the one the context makes: the copies of the current
// lights (a counted array of light handles) and the block-format object.
// Makes the contexts' worlds from now on (the world factory of the objects' folder).
void InstallRuntimeLightingWorldFactory();

class RuntimeLightingWorld : public ScheduledLightingWorld
{
public:
    // Null when the allocation fails.
    static RuntimeLightingWorld* Create(const LightingWorldCreation& creation);
    static void Destroy(RuntimeLightingWorld* world);

    explicit RuntimeLightingWorld(const LightingWorldCreation& creation);
    ~RuntimeLightingWorld() override;

    void Reset();
    // The light handle array: sized for the lights of A, B and C (the count
    // is stored; the storage grows only), then filled A, then B, then C.
    void SizeLightHandleArray();
    // The position after the last handle written.
    void** GatherLightHandles();
    void** LightArray() const { return m_LightArray; }
    void SetLightArray(void** handles) { m_LightArray = handles; }

    // One system's lighting step (work items of kind 0): the direct light of
    // every output key in use, the follow-on target, the output arrays and
    // the compose into the back result, which then becomes the front one.
    // The worker block holds the worker's visibility table and work buffer.
    void UpdateSystemLighting(LightingSystem* system, LightingWorkerBlock* block) override;
    // Every registry-A light's per-light update of the system (its operation
    // 22), timed into slot 6 of the system's statistics.
    void PrepareSystemLights(LightingSystem* system);
    // One instance's step (work items of kind 3): the gather path when the
    // world's gather switch is on and the instance's data has a sample set,
    // else the direct path.
    void UpdateInstance(void* instance, LightingWorkerBlock* block) override;
    // The gather path: a change test, the update interval, then the gather
    // of every output key in use, the cube-map stage and the compose stage.
    void UpdateInstanceLighting(LightingInstance* instance, LightingWorkerBlock* block);
    // The direct path: the instance's cube map solved without a gather, on
    // counter 0 when pending or not current (pending marked between).
    virtual void UpdateInstanceDirect(LightingInstance* instance, LightingWorkerBlock* block);
    // Every registry-A light's slot value of an instance with a sample set,
    // timed into slot 3 of the instance's statistics.
    void PrepareInstanceLights(LightingInstance* instance);
    // One probe set's update (work items of kind 2): with the world's first
    // flag the two-stage form (first and continuing solves), else the kernel
    // form; either spreads its solves over the set's update period.
    void UpdateProbeSet(void* probeSet, int32_t worker) override;
    // The indirect solve of a system's inputs (work items of kind 1): a full
    // solve on counter 0, partial solves between, each only when due.
    void SolveSystemInputs(LightingSystem* system, int32_t worker) override;
    // Operation 62: the system's selected input had a full solve; the body does nothing.
    virtual void SelectedInputSolved(LightingSystem* system);
    // The world's change records fed into the system's follow-on target
    // (from the provider when there is one), changed when their number
    // differs from the last one fed or when forced. Nothing for a system with
    // an active surface set, without data or target, or with no records.
    void FeedChangeRecords(LightingSystem* system, bool force);
    // Told by a step that found its system changed; the body does nothing.
    virtual void SystemChanged(LightingSystem* system, bool lightSetChanged);

private:
    void** m_LightArray = nullptr;
};
