/*
 * Checks and binds the colour and depth buffers a script hands in. SetScriptRenderTargets drains
 * the one-shot load and store actions of the surfaces into local arrays and passes them to
 * BindRenderTargetsByInstanceId. That function resolves the owners by id, then binds either the
 * window or a RenderTargetSetup filled from the buffers. ValidateRenderTargetArguments is a
 * separate call that has to come first, because the binding functions raise no argument exceptions
 * themselves.
 */
#include "gfx/rendertextures/ScriptRenderTargets.h"

#include "images/TextureFormat.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "object/managed/ScriptExceptions.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cstring>

namespace
{

// Id 0, an id without an object and an object of another class all give null, so the cast is
// reached only by render textures.
RenderTexture* ResolveRenderTexture(InstanceId id)
{
    if (id == 0)
        return nullptr;
    SceneObject* object = ObjectRef::Get(id);
    if (!object || !object->IsDerivedFrom(RenderTexture::GetClassTypeInfo()))
        return nullptr;
    return static_cast<RenderTexture*>(object);
}

// Takes a surface's one-shot actions and resets them.
void TakeActions(RenderSurface* surface, int32_t& load, int32_t& store)
{
    // Both results are written before the null test, so a missing surface yields 0 and 0. A
    // surface listed twice gives its actions to the first taker: with a pending load of 2 in slots
    // 0 and 1, slot 0 gets 2 and slot 1 gets 0.
    load = store = 0;
    if (!surface)
        return;
    load = surface->pendingLoadAction;
    store = surface->pendingStoreAction;
    surface->pendingLoadAction = 0;
    surface->pendingStoreAction = 0;
}

} // namespace

void ValidateRenderTargetArguments(int32_t count, const RenderBuffer* colors, const RenderBuffer* depth)
{
    if (count <= 0)
        RaiseArgumentException("No colour buffers given to bind.");
    // Buffers beyond the limit are not checked, and the binding functions clamp to the same limit,
    // so they are not bound either.
    count = std::min(count, kMaxRenderTargets);
    if (!depth || !depth->surface)
        RaiseArgumentException("The depth buffer is missing.");
    const bool depthIsBackBuffer = depth->surface->backBuffer != 0;
    // A missing first buffer gives false here, which does no harm: the loop raises for slot 0
    // before it compares this flag.
    const bool firstIsBackBuffer = colors && colors[0].surface && colors[0].surface->backBuffer != 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const RenderSurface* surface = colors ? colors[i].surface : nullptr;
        if (!surface)
            RaiseArgumentException("Colour buffer %d is missing.", i);
        const bool isBackBuffer = surface->backBuffer != 0;
        // Slot 0 always matches itself, so a mix of colours shows up from slot 1 on. A window
        // colour with a texture depth already fails at slot 0 in the test below.
        if (isBackBuffer != firstIsBackBuffer)
            RaiseArgumentException("Colour buffers of the window and of render textures cannot be bound together.");
        if (isBackBuffer != depthIsBackBuffer)
        {
            if (isBackBuffer)
                RaiseArgumentException("The window's colour buffer needs the window's depth buffer.");
            RaiseArgumentException("A render texture's colour buffer cannot use the window's depth buffer.");
        }
    }
}

void SetScriptRenderTargets(int32_t count, const RenderBuffer* colors, const RenderBuffer& depth, int32_t mipLevel,
                            int32_t cubeFace, int32_t depthSlice)
{
    // The clamp keeps the loops inside the fixed arrays and turns a negative count into 0.
    count = std::clamp(count, 0, kMaxRenderTargets);
    int32_t loads[kMaxRenderTargets] = {};
    int32_t stores[kMaxRenderTargets] = {};
    for (int32_t i = 0; i < count; ++i)
        TakeActions(colors[i].surface, loads[i], stores[i]);
    int32_t depthLoad = 0, depthStore = 0;
    // Depth actions are taken even if the bind ends at the window and uses none of them, so they
    // do not linger for a later bind.
    TakeActions(depth.surface, depthLoad, depthStore);
    BindRenderTargetsByInstanceId(count, colors, depth, mipLevel, cubeFace, depthSlice, loads, stores, depthLoad,
                                  depthStore);
}

void BindRenderTargetsByInstanceId(int32_t count, const RenderBuffer* colors, const RenderBuffer& depth,
                                   int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                                   const int32_t* colorLoadActions, const int32_t* colorStoreActions,
                                   int32_t depthLoadAction, int32_t depthStoreAction)
{
    count = std::clamp(count, 0, kMaxRenderTargets);
    RenderTexture* textures[kMaxRenderTargets] = {};
    for (int32_t i = 0; i < count; ++i)
        textures[i] = ResolveRenderTexture(colors[i].owner);
    // Slot 0 alone decides. A texture without a colour surface does not count as the window and
    // goes on to the setup.
    if (count == 0 || !textures[0] || (textures[0]->GetColorSurface() && textures[0]->GetColorSurface()->backBuffer))
    {
        // The window's own targets take no level, face or slice.
        RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
        return;
    }
    RenderTargetSetup setup;
    FillRenderTargetSetup(setup, count, colors, depth, mipLevel, cubeFace, depthSlice, colorLoadActions,
                          colorStoreActions, depthLoadAction, depthStoreAction);
    ApplyRenderTargetSetup(setup, textures[0], 0);
}

void FillRenderTargetSetup(RenderTargetSetup& setup, int32_t count, const RenderBuffer* colors,
                           const RenderBuffer& depth, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                           const int32_t* colorLoadActions, const int32_t* colorStoreActions,
                           int32_t depthLoadAction, int32_t depthStoreAction)
{
    // Slots from count onward stay null with actions 0.
    std::memset(&setup, 0, sizeof(setup));
    count = std::clamp(count, 0, kMaxRenderTargets);
    for (int32_t i = 0; i < count; ++i)
    {
        setup.colors[i] = colors[i].surface;
        // A null action array means action 0 for its slots.
        setup.colorLoadActions[i] = colorLoadActions ? uint8_t(colorLoadActions[i]) : 0;
        setup.colorStoreActions[i] = colorStoreActions ? uint8_t(colorStoreActions[i]) : 0;
    }
    setup.colorCount = count;
    setup.depth = depth.surface;
    setup.cubeFace = cubeFace;
    setup.depthSlice = depthSlice;
    // Without a first colour surface, or with the back buffer, the chain counts as one level,
    // which forces level 0 below.
    int32_t levels = 1;
    const RenderSurface* first = count > 0 ? setup.colors[0] : nullptr;
    if (first && !first->backBuffer)
        levels = CalculateMipCount(first->width, first->height, 1);
    // With 9 levels, a request for 12 gives 8 and a request for -1 gives 0.
    setup.mipLevel = mipLevel < 0 ? 0 : std::min(mipLevel, levels - 1);
    setup.depthLoadAction = uint8_t(depthLoadAction);
    setup.depthStoreAction = uint8_t(depthStoreAction);
}
