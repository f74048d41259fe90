#pragma once

#include "core/containers/HashMap.h"
#include "resources/procedural/PackageData.h"

#include <atomic>
#include <cstdint>
#include <vector>

class GeneratedMaterial;

// What the manager needs of a generated material, which sits on a floor above:
// filled by the material class when it registers.
struct GeneratedMaterialHooks
{
    // Adds delta to the material's pending-generation count; the new count.
    int32_t (*adjustPending)(GeneratedMaterial& material, int32_t delta) = nullptr;
    bool (*isAnimated)(const GeneratedMaterial& material) = nullptr;
    InstanceId (*idOf)(const GeneratedMaterial& material) = nullptr;
};
void SetGeneratedMaterialHooks(const GeneratedMaterialHooks& hooks);
const GeneratedMaterialHooks& GetGeneratedMaterialHooks();

// Generates procedural materials in steps on the main thread. Its work counters
// are above 0 while anything is pending. The requests' bodies are the least
// ones until the generator thread takes them over.
class GeneratedMaterialManager
{
public:
    GeneratedMaterialManager() = default;
    virtual ~GeneratedMaterialManager() = default;
    GeneratedMaterialManager(const GeneratedMaterialManager&) = delete;
    GeneratedMaterialManager& operator=(const GeneratedMaterialManager&) = delete;

    // Pending work, or a load waiting for the next step.
    virtual bool IsBusy() const;
    // The loader's main-thread step: the frame step (flag bit 0 skips the
    // animation ticks), then the loads that waited for it end.
    void Step(uint32_t flags);
    // The main thread's step (frame hook 73); nothing to do without a generator.
    virtual void FrameStep(bool skipTicks) { (void)skipTicks; }
    // A preload or scene load began.
    void NoteLoadStarted() { m_LoadCount.fetch_add(1, std::memory_order_acq_rel); }
    int32_t GetLoadCount() const { return m_LoadCount.load(std::memory_order_acquire); }

    // The material raised its pending count by one before; the manager lowers
    // it once per request. With nothing to generate on, at once.
    virtual void RequestGeneration(GeneratedMaterial& material, bool force);
    // Lists the material's id for time-driven regeneration when it is animated.
    virtual void RegisterAnimated(GeneratedMaterial& material);
    // Removes the first equal id; an id not listed changes nothing.
    virtual void UnregisterAnimated(InstanceId material);
    // Returns when the material's pending count is 0.
    virtual void WaitForMaterial(GeneratedMaterial& material);
    // Returns when no batch is on the generator thread (package bytes may then change).
    virtual void WaitForBatchInFlight() {}
    // Returns when nothing is pending.
    virtual void WaitForAll() {}
    // A request that runs the material again even when nothing changed.
    virtual void ForceRegeneration(GeneratedMaterial& material) { RequestGeneration(material, true); }
    // Stages a copy of the material for the link pass; true when no new copy was staged.
    virtual bool QueueForLink(GeneratedMaterial& material)
    {
        (void)material;
        return true;
    }
    // The material's decoded images no longer belong to the instance.
    virtual void UnregisterImageUser(uintptr_t generatorHandle, InstanceId material)
    {
        (void)generatorHandle, (void)material;
    }

    const std::vector<InstanceId, HashMapAllocator<InstanceId, kProceduralRecordCategory>>& GetAnimatedMaterials() const
    {
        return m_Animated;
    }

private:
    std::atomic<int32_t> m_LoadCount{0};
    std::atomic<int32_t> m_Pending{0};
    std::atomic<int32_t> m_Generating{0};
    std::vector<InstanceId, HashMapAllocator<InstanceId, kProceduralRecordCategory>> m_Animated;
};

// Null while no procedural material subsystem is present.
GeneratedMaterialManager* GetGeneratedMaterialManager();
void SetGeneratedMaterialManager(GeneratedMaterialManager* manager);
// The generated material class's post-init and cleanup hooks: the manager
// lives from after the device exists until shutdown. A manager set already is
// kept; the factory, when one is installed at start-up, makes the manager
// (made in kProceduralRecordCategory; null when that failed).
using GeneratedMaterialManagerFactory = GeneratedMaterialManager* (*)();
void SetGeneratedMaterialManagerFactory(GeneratedMaterialManagerFactory factory);
void CreateGeneratedMaterialManager();
void DestroyGeneratedMaterialManager();
