#pragma once

#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/runtime/objects/LightingSystem.h"

struct LightmapTextureSet;

// The runtime's lighting system as the integration makes it: one reference
// more, to the texture set that holds the system's output lightmaps. Made by
// the update manager's system factory from the runtime's allocator and freed
// only through Release. It takes its own input hand-overs: the captured
// albedo and emission become the colour and emission its clusters reflect.
class HostLightingSystem : public LightingSystem, private LightingInputReceiver
{
public:
    // Null when the runtime's allocator gives nothing.
    static HostLightingSystem* Create();
    // Nothing for null.
    static void Release(HostLightingSystem* system)
    {
        if (system)
            system->Release();
    }

    HostLightingSystem();
    // Drops the system's two references (one per output) on its texture set.
    ~HostLightingSystem() override;

    // Destructor in place, then the memory back to the runtime's allocator.
    void Release() override;

    // False, with nothing changed, when no new results wait; otherwise they
    // are committed and textures 0 and 1 flagged for upload (when the set is
    // there yet).
    bool CommitOutput();
    // True without a current output; otherwise the output's own convergence.
    bool IsConverged() const;
    // A registry-A (directional) light's per-light update: the slot writer
    // fills the light's visibility buffer for its direction.
    void Operation22(const void* description, int32_t lightIndex) override;
    // The system's stored directional visibility (its raw blob) bound to its
    // clusters: a workspace is made for it once, and from then on each
    // directional light's slot takes the visibility blended along the light.
    // Null, or a blob the system's clusters do not fit (reported once), leaves
    // every directional light reaching every cluster. Before the world takes
    // the system in; binding again replaces the former binding.
    bool SetDirectionalVisibility(const void* visibility);
    const void* DirectionalVisibility() const { return m_Visibility.visibility; }

    LightmapTextureSet* textureSet = nullptr;

private:
    // The hand-over's block {0, albedo buffer, emission buffer}: the
    // buffers' texels become the colour and emission of the system's clusters
    // (SystemInputClusterColours.h), which its output buffers take as their
    // sources. Buffers the system's clusters cannot be paired with leave the
    // sources as they were, said once in the log.
    void Receive(const void* block, uint32_t value) override;
    // One of the system's output arrays in the runtime's memory; null when
    // the size is none or the memory is not given.
    void* MakeOwnedArray(int32_t size, void* (*init)(const void*, void*));

    SystemVisibilitySource m_Visibility{};
    void* m_ClusterColour = nullptr;
    void* m_ClusterEmission = nullptr;
    bool m_RefusalReported = false;
};
