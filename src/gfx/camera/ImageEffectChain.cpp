/*
 * Keeps image effects in two lists sorted by component position and runs either list as a chain,
 * where the output of one effect is the input of the next. PrepareTargets takes two pooled
 * textures. Run for the opaque stage leaves them held, and Run for the final stage reads one of
 * them and then gives both back. Which texture holds the picture is not stored but worked out from
 * the list contents and the caller's flags, so both stages need matching flags. The global chain
 * state describes the run in progress and is put back when Run ends.
 */
#include "gfx/camera/ImageEffectChain.h"

#include "core/log/LogMessage.h"
#include "gfx/camera/Blit.h"
#include "gfx/camera/CameraSupport.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "object/Component.h"
#include "object/Entity.h"

#include <atomic>

const char kImageEffectTextureName[] = "ImageEffects Temp";

namespace
{

// The pool's "default" and "default high range" colour formats, and the
// 24-bit depth of the first target.
constexpr int32_t kDefaultColorFormat = 7;
constexpr int32_t kDefaultHighRangeFormat = 9;
constexpr int32_t kFirstTargetDepthFormat = 2;
// The log message reports the line of this constant, not the line of the call.
constexpr int32_t kUnsupportedLine = __LINE__;

ImageEffectChainState s_ChainState;
// Atomic so that several threads meeting the missing support at once still log a single message.
std::atomic<bool> s_UnsupportedLogged{false};

// Position of the component on its entity, used as the sort key. A null component or one without
// an entity gives -1 and so sorts before the attached ones.
int32_t KeyOf(const Component* component)
{
    Entity* entity = component ? component->GetEntity() : nullptr;
    return entity ? entity->IndexOfComponent(component) : -1;
}

// The two flags are left out of the comparison, so adding an effect again with other flags
// replaces the old entry and may move it to the other list.
bool SameEffect(const ImageEffectEntry& a, const ImageEffectEntry& b)
{
    return a.component == b.component && a.callback == b.callback;
}

void RemoveFrom(DynamicArray<ImageEffectEntry>& list, const ImageEffectEntry& entry)
{
    // Walks backwards because Erase shifts the later entries down; a forward walk would skip the
    // one after each removal.
    for (uint32_t i = list.size(); i-- > 0;)
        if (SameEffect(list[i], entry))
            list.Erase(list.begin() + i, list.begin() + i + 1);
}

// A camera-sized texture from the pool, upright and named.
RenderTexture* AcquireChainTexture(int32_t depthFormat, bool highRange, int32_t antiAliasing)
{
    RenderTexturePool* pool = GetRenderTexturePool();
    // Callers get null both when there is no pool and when the pool has no texture to give.
    if (!pool)
        return nullptr;
    RenderTexture* texture = pool->Acquire(-1, -1, depthFormat, highRange ? kDefaultHighRangeFormat : kDefaultColorFormat,
                                           0, 0, pool->usageMode, antiAliasing);
    if (!texture)
        return nullptr;
    texture->SetTexelHeightSign(true);
    texture->SetName(kImageEffectTextureName);
    return texture;
}

void ReleaseToPool(RenderTexture* texture)
{
    if (RenderTexturePool* pool = GetRenderTexturePool())
        pool->Release(texture);
}

bool IsWindowSurface(const RenderSurface* surface)
{
    // A null surface counts as the window's, which keeps Run from discarding it.
    return !surface || surface->backBuffer != 0;
}

} // namespace

ImageEffectChainState& GetImageEffectChainState()
{
    return s_ChainState;
}

void ResetImageEffectSupportLog()
{
    // Lets the next PrepareTargets that finds no render texture support log again.
    s_UnsupportedLogged.store(false);
}

ImageEffectChain::~ImageEffectChain()
{
    ReleaseTargets();
}

void ImageEffectChain::ReleaseTargets()
{
    if (firstTarget)
        ReleaseToPool(firstTarget);
    if (secondTarget)
        ReleaseToPool(secondTarget);
    // The pool may hand a returned texture to somebody else, so lastTarget must not keep pointing
    // at it. A lastTarget that is neither held texture stays as it is.
    if (lastTarget == firstTarget || lastTarget == secondTarget)
        lastTarget = nullptr;
    firstTarget = secondTarget = nullptr;
}

void ImageEffectChain::Add(const ImageEffectEntry& entry)
{
    // Taking the entry out of both lists first keeps an effect from being registered twice.
    Remove(entry);
    const int32_t key = KeyOf(entry.component);
    DynamicArray<ImageEffectEntry>& list = entry.opaqueStage ? opaqueEffects : finalEffects;
    // After the last entry whose key is not greater: equal keys keep the order
    // they were registered in.
    uint32_t position = 0;
    // With keys 0, 2, 2, 5 and a new key 2, the scan from the end passes 5, stops at the second 2
    // and inserts at position 3. If no key is small enough, position stays 0. Keys are compared
    // here alone, so a later change of component order does not re-sort the list.
    for (uint32_t i = list.size(); i-- > 0;)
    {
        if (KeyOf(list[i].component) <= key)
        {
            position = i + 1;
            break;
        }
    }
    list.Insert(position, entry);
}

void ImageEffectChain::Remove(const ImageEffectEntry& entry)
{
    RemoveFrom(opaqueEffects, entry);
    RemoveFrom(finalEffects, entry);
}

// Overwrites the held pointers without giving anything back, so earlier targets must have been
// released before. With force, targets are taken even when no effect is registered.
void ImageEffectChain::PrepareTargets(bool force, bool highRange, int32_t antiAliasing)
{
    if (opaqueEffects.empty() && finalEffects.empty() && !force)
        return;
    if (!SupportsRenderTextures())
    {
        if (!s_UnsupportedLogged.exchange(true))
            LogMessage("Image effects need render textures, which this device does not support", 0, __FILE__,
                       kUnsupportedLine, 1);
        return;
    }
    // Taken before the range may be lowered below: the scene keeps its high range even if an
    // opaque effect converts it. This is also the one chain texture that asks for depth.
    firstTarget = AcquireChainTexture(kFirstTargetDepthFormat, highRange, antiAliasing);
    for (const ImageEffectEntry& entry : opaqueEffects)
        if (entry.convertsToLowRange)
            highRange = false;
    // Receives the result of the opaque effects, so one converting effect among them makes a
    // low-range format enough.
    secondTarget = AcquireChainTexture(0, highRange, antiAliasing);
}

RenderTexture* ImageEffectChain::GetRenderTarget(bool intermediate, bool opaqueOnly) const
{
    // The second target is chosen when opaque effects exist and either the chain is intermediate,
    // or final effects follow and the caller did not ask for the opaque part alone.
    if (opaqueEffects.empty() || (finalEffects.empty() && !intermediate) || (opaqueOnly && !intermediate))
        return firstTarget;
    return secondTarget;
}

RenderTexture* ImageEffectChain::ReplaceTarget(RenderTexture* texture)
{
    if (!texture)
        return nullptr;
    // Acquired before the old texture goes back, so the pool cannot return the same one. If this
    // fails, a held field that pointed at the old texture becomes null.
    RenderTexture* replacement = AcquireChainTexture(0, false, 1);
    if (texture == firstTarget)
        firstTarget = replacement;
    else if (texture == secondTarget)
        secondTarget = replacement;
    ReleaseToPool(texture);
    return replacement;
}

void ImageEffectChain::Run(ShaderGlobalState& state, RenderTexture* finalDestination, bool intermediate,
                           bool opaqueStage, bool effectsActive, bool highRange)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device || !SupportsRenderTextures())
        return;
    // Stays the answer if this run writes nothing.
    lastTarget = GetBoundRenderTexture(0);
    bool hr = highRange;

    RenderTexture* source = nullptr;
    RenderTexture* destination = finalDestination;
    if (opaqueStage)
    {
        // The opaque stage writes the second target when a later stage still has to read the
        // picture, otherwise straight to the caller's destination.
        source = firstTarget;
        if ((!finalEffects.empty() && !effectsActive) || intermediate)
            destination = secondTarget;
    }
    else
    {
        // Once there are opaque effects, this equals the condition under which the opaque stage
        // wrote the second target: intermediate, or final effects present and effectsActive false.
        // Change both together, or the final stage reads the wrong texture.
        const bool fromSecond = !opaqueEffects.empty() && (!finalEffects.empty() || intermediate) &&
                                (!effectsActive || intermediate);
        source = fromSecond ? secondTarget : firstTarget;
    }

    ImageEffectChainState& chain = GetImageEffectChainState();
    // Taken after the early return above, so that return has nothing to restore.
    const ImageEffectChainState saved = chain;
    chain.running = false;
    chain.source = source;
    chain.destination = destination;

    // A copy: effects may register or remove effects while they run.
    const DynamicArray<ImageEffectEntry> effects(opaqueStage ? opaqueEffects : finalEffects);
    const uint32_t count = effects.size();
    RenderTexture* spare = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        const ImageEffectEntry& entry = effects[i];
        RenderTexture* target = nullptr;
        if (i + 1 == count)
            target = destination;
        else
        {
            // From the first converting effect on, the chain continues in low range. The spare is
            // still high range and is swapped before it becomes the target.
            if (entry.convertsToLowRange && hr)
            {
                hr = false;
                spare = spare ? ReplaceTarget(spare) : nullptr;
            }
            // Reuses the input of the previous effect. With two effects, source A and destination
            // D, the first writes A to a new B and the second B to D; B is then the spare and goes
            // back to the pool after the loop.
            target = spare ? spare : AcquireChainTexture(0, hr, 1);
        }

        chain.running = true;
        chain.source = source;
        RenderSurface* color = nullptr;
        RenderSurface* depth = nullptr;
        if (GetTargetSurfaces(target, color, depth))
        {
            // The camera's multisampled target is made ready before the last
            // effect writes it, as the camera does before it draws there.
            if (intermediate && target == destination && GetGraphicsCaps().supportsMultisampling)
                PrepareMultisampledSurfacePair(color, depth);
            // The final destination may still hold what the camera drew before.
            if (!IsWindowSurface(color) && target != destination)
                device->DiscardSurface(color, 0);
            if (depth)
            {
                // If source and target share a depth surface, discarding it would lose the depth
                // the source still needs, so it is loaded instead.
                const bool shared = source && source->GetDepthSurface() == depth;
                if (shared || IsWindowSurface(depth))
                    depth->pendingLoadAction = kSurfaceLoadActionLoad;
                else
                    device->DiscardSurface(depth, 0);
            }
            if (entry.callback)
                entry.callback(entry.component, source, target);
        }
        chain.running = false;

        bool sourceReleased = false;
        // The high-range source has no further use after the conversion. Giving it back leaves no
        // spare, so the next effect that is not the last acquires a low-range texture.
        if (entry.convertsToLowRange && highRange && !hr)
        {
            sourceReleased = true;
            ReleaseToPool(source);
            if (source == firstTarget)
                firstTarget = nullptr;
            else if (source == secondTarget)
                secondTarget = nullptr;
        }
        else if (source)
            source->SetTexelHeightSign(true);
        spare = sourceReleased ? nullptr : source;
        source = target;
        chain.source = source;
    }

    bool blitted = false;
    // Without final effects nothing has moved the picture to the destination yet, so it is copied.
    // A null destination means the window here.
    if (!opaqueStage && intermediate && count == 0)
    {
        if (GetGraphicsCaps().supportsMultisampling)
            PrepareMultisampledSurfaces(destination);
        if (!destination)
        {
            RenderSurface* windowDepth = nullptr;
            device->GetBackBufferDepthSurface(windowDepth);
            if (windowDepth)
                windowDepth->pendingLoadAction = 1;
        }
        BlitDefault(state, source, destination);
        blitted = true;
    }

    // Keep drawing with the source's depth where the destination has none of
    // the same shape, so that what follows still depth-tests against the scene.
    if (chain.source && chain.destination)
    {
        // After a loop that ran, chain.source is the destination itself, so its own depth is
        // compared with the one bound now. Samples, width and height must agree because colour and
        // depth are bound as a pair.
        RenderSurface* sourceDepth = chain.source->GetDepthSurface();
        RenderSurface* activeDepth = nullptr;
        device->GetActiveDepthSurface(activeDepth);
        if (sourceDepth && activeDepth && sourceDepth != activeDepth && sourceDepth->samples == activeDepth->samples &&
            sourceDepth->width == activeDepth->width && sourceDepth->height == activeDepth->height)
        {
            RenderSurface* activeColor = nullptr;
            device->GetActiveColorSurface(activeColor, 0);
            const GraphicsCaps& caps = GetGraphicsCaps();
            if (caps.supportsMultisampling && caps.supportsTargetResolve)
                PrepareMultisampledSurfacePair(activeColor, sourceDepth);
            SetRenderTargets(1, &activeColor, sourceDepth, chain.destination, 0, -1, 0, 0);
        }
    }

    if (count > 0 || blitted)
        lastTarget = destination;

    // Held targets are left to ReleaseTargets; returning them here as well would give them back
    // twice. The destination belongs to the caller.
    const auto held = [&](RenderTexture* texture) { return texture == firstTarget || texture == secondTarget; };
    if (spare && !held(spare))
        ReleaseToPool(spare);
    if (source && source != spare && source != destination && !held(source))
        ReleaseToPool(source);
    // After the opaque stage the targets stay held, because the final stage reads them.
    if (!opaqueStage)
    {
        if (lastTarget == secondTarget)
            lastTarget = nullptr;
        ReleaseTargets();
    }

    chain = saved;
}
