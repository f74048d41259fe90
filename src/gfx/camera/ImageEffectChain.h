#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

class Component;
class RenderTexture;
struct ShaderGlobalState;

// An image effect: called with its component, the texture to read and the
// texture to write.
using ImageEffectCallback = void (*)(Component* component, RenderTexture* source, RenderTexture* destination);

struct ImageEffectEntry
{
    Component* component = nullptr;
    ImageEffectCallback callback = nullptr;
    // The effect writes a low-range result from a high-range source.
    uint8_t convertsToLowRange = 0;
    // The effect runs after the opaque geometry rather than at the end.
    uint8_t opaqueStage = 0;
};

// What the blit code needs of the chain that is running (one for the whole
// program, saved and restored around every run so that runs may nest).
struct ImageEffectChainState
{
    // Set only while an effect callback executes.
    bool running = false;
    RenderTexture* source = nullptr;
    RenderTexture* destination = nullptr;
};
ImageEffectChainState& GetImageEffectChainState();

// The stored name of the chain's textures.
extern const char kImageEffectTextureName[];

// The image effects registered on a camera's entity, in component order, and
// the pooled textures they ping-pong between.
struct ImageEffectChain
{
    DynamicArray<ImageEffectEntry> opaqueEffects{MemoryCategory::Default};
    DynamicArray<ImageEffectEntry> finalEffects{MemoryCategory::Default};
    RenderTexture* firstTarget = nullptr;
    RenderTexture* secondTarget = nullptr;
    // What the chain last wrote, or what was bound when it started.
    RenderTexture* lastTarget = nullptr;

    ImageEffectChain() = default;
    ImageEffectChain(const ImageEffectChain&) = delete;
    ImageEffectChain& operator=(const ImageEffectChain&) = delete;
    ~ImageEffectChain();

    void Add(const ImageEffectEntry& entry);
    // Every entry of the component and callback, from both lists.
    void Remove(const ImageEffectEntry& entry);
    void PrepareTargets(bool force, bool highRange, int32_t antiAliasing);
    RenderTexture* GetFirstTarget() const { return firstTarget; }
    // Where the camera renders the scene.
    RenderTexture* GetRenderTarget(bool intermediate, bool opaqueOnly) const;
    // Swaps a held texture for a new low-range one; the old one goes back to the pool.
    RenderTexture* ReplaceTarget(RenderTexture* texture);
    void Run(ShaderGlobalState& state, RenderTexture* finalDestination, bool intermediate, bool opaqueStage,
             bool effectsActive, bool highRange);
    // Gives the held targets back to the pool.
    void ReleaseTargets();
};

// Logged once per process when render textures are missing.
void ResetImageEffectSupportLog();
