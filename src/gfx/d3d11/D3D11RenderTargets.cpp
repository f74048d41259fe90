/*
 * Binds colour and depth surfaces to the Direct3D 11 output stage and remembers the request in one
 * file-wide state, s_Bound. A bind swaps back-buffer placeholders for the current window surfaces,
 * calls the API, makes mips for the targets left behind and then records the new state with the
 * placeholders put back. A rebind replays that record, so it picks up the window surface and sRGB
 * setting of the moment. Random-write slots are only stored when set and reach the API with the
 * next bind that goes through.
 */
#include "gfx/d3d11/D3D11RenderTargets.h"

#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11TextureStore.h"

#include <algorithm>

namespace
{

constexpr int32_t kMaxColors = 8;

// Holds two views of one bind: colors and depth are what the caller asked for, with window
// surfaces kept as placeholders, while views and depthView are what the API was given. The
// pointers are plain copies that hold no reference.
struct BoundState
{
    int32_t count = 0;
    RenderSurface* colors[kMaxColors] = {};
    RenderSurface* depth = nullptr;
    int32_t mip = 0;
    int32_t face = -1;
    int32_t slice = 0;
    bool srgbWrite = false;
    // -1 means no slot is set. Setting a slot can only raise it; a clear or a reset brings it back
    // to -1.
    int32_t highestRandomWrite = -1;
    int32_t randomWriteTextures[kMaxColors] = {};
    int32_t randomWriteBuffers[kMaxColors] = {};
    int64_t changes = 0;
    // The views the last bind handed to the API (clears go to these).
    int32_t viewCount = 0;
    ID3D11RenderTargetView* views[kMaxColors] = {};
    ID3D11DepthStencilView* depthView = nullptr;
};

BoundState s_Bound;
bool s_SRGBWrite = false;
void (*s_Unbind)(int32_t, void*) = nullptr;
void* s_UnbindData = nullptr;

void Unbind(const RenderSurface* surface)
{
    if (surface && surface->textureId != 0 && s_Unbind)
        s_Unbind(surface->textureId, s_UnbindData);
}

// Compares with the recorded request. Random-write slots are not part of it, so a changed slot
// alone does not carry an unforced bind past this test.
bool SameAsBound(int32_t count, RenderSurface* const* colors, RenderSurface* depth, int32_t mip, int32_t face,
                 int32_t slice, bool srgbWrite)
{
    if (count != s_Bound.count || srgbWrite != s_Bound.srgbWrite || depth != s_Bound.depth || face != s_Bound.face ||
        mip != s_Bound.mip || slice != s_Bound.slice)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (colors[i] != s_Bound.colors[i])
            return false;
    return true;
}

} // namespace

// Works on two lists: colors is the request and gets recorded, applied is what reaches the API.
// Unforced, a count of 0 returns false and leaves the previous targets bound.
bool SetD3D11RenderTargets(int32_t count, RenderSurface* const* colors, RenderSurface* depth, int32_t mip,
                           int32_t face, int32_t slice, D3D11TextureStore& store, bool force)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context)
        return false;
    // The arrays here and in s_Bound have 8 entries, so 10 is cut to 8 and -1 becomes 0 before any
    // loop runs.
    count = std::clamp(count, 0, kMaxColors);
    const bool srgbWrite = s_SRGBWrite;
    if (!force && (count == 0 || SameAsBound(count, colors, depth, mip, face, slice, srgbWrite)))
        return false;

    RenderSurface* applied[kMaxColors] = {};
    for (int32_t i = 0; i < count; ++i)
        applied[i] = colors[i];
    RenderSurface* appliedDepth = depth;
    // Slot 0 alone decides whether this is a window bind; the depth placeholder is resolved only
    // together with a window colour.
    const bool backBufferBind = count > 0 && applied[0] && applied[0]->backBuffer;
    if (backBufferBind)
    {
        if (applied[0] == GetBackBufferColorPlaceholder())
            applied[0] = GetCurrentD3D11BackBufferColor();
        if (appliedDepth && appliedDepth == GetBackBufferDepthPlaceholder())
            appliedDepth = GetCurrentD3D11BackBufferDepth();
    }
    else
    {
        ++s_Bound.changes;
    }

    if (count > 0 && applied[0])
    {
        // Direct3D 11 does not allow a texture to be a shader input and an output at once, so the
        // new targets leave the shader stages before they are bound.
        Unbind(appliedDepth);
        for (int32_t i = 0; i < count; ++i)
            Unbind(applied[i]);
        // Face -1 becomes 0 and slice -1 becomes 65535 (0xFFFF) in the key. The last argument is
        // inverted: it is true when sRGB write is off.
        const uint32_t key = D3D11RenderTargetViewKey(uint32_t(std::clamp(face, 0, 5)), uint32_t(mip),
                                                      uint32_t(slice) & 0xFFFF, !srgbWrite);
        ID3D11RenderTargetView* views[kMaxColors] = {};
        // A missing or non-colour surface leaves a null view in its slot, so the later colours
        // keep their positions.
        for (int32_t i = 0; i < count; ++i)
            if (applied[i] && applied[i]->kind == kRenderSurfaceColor)
                views[i] = FindD3D11RenderTargetView(*static_cast<D3D11RenderSurface*>(applied[i]), key);
        ID3D11DepthStencilView* depthView =
            appliedDepth && appliedDepth->kind == kRenderSurfaceDepth
                ? static_cast<D3D11DepthSurface*>(appliedDepth)->depthStencilView
                : nullptr;
        // Colour and random-write views share one range of output slots, so random writes can only
        // start at slot count and lower ones are left out. With count 2 and highest slot 3, used
        // is 2 and slots 2 and 3 go to entries 0 and 1.
        if (s_Bound.highestRandomWrite >= count)
        {
            ID3D11UnorderedAccessView* randomWrite[kMaxColors] = {};
            UINT initialCounts[kMaxColors];
            const int32_t used = s_Bound.highestRandomWrite - count + 1;
            for (int32_t slot = count; slot <= s_Bound.highestRandomWrite; ++slot)
            {
                // -1 keeps the hidden counter of an append or consume buffer at its present value
                // instead of resetting it.
                initialCounts[slot - count] = UINT(-1);
                if (const D3D11TextureRecord* record = FindD3D11Texture(s_Bound.randomWriteTextures[slot]))
                    randomWrite[slot - count] = record->randomWriteView;
                else if (s_Bound.randomWriteBuffers[slot] != 0)
                {
                    const D3D11ComputeBufferRecord* buffer = store.FindComputeBuffer(s_Bound.randomWriteBuffers[slot]);
                    randomWrite[slot - count] = buffer ? buffer->randomWriteView : nullptr;
                }
            }
            context->OMSetRenderTargetsAndUnorderedAccessViews(UINT(count), views, depthView, UINT(count),
                                                               UINT(used), randomWrite, initialCounts);
        }
        else
        {
            context->OMSetRenderTargets(UINT(count), views, depthView);
        }
        const auto* first = applied[0]->kind == kRenderSurfaceColor ? static_cast<D3D11RenderSurface*>(applied[0])
                                                                    : nullptr;
        store.SetActiveColorResource(first ? first->texture : nullptr);
        s_Bound.viewCount = count;
        std::copy(std::begin(views), std::end(views), std::begin(s_Bound.views));
        s_Bound.depthView = depthView;
    }
    else
    {
        // Without a first colour no bind call goes to the API; the recorded views are emptied, so
        // GetBoundD3D11Views answers 0.
        store.SetActiveColorResource(nullptr);
        s_Bound.viewCount = 0;
        std::fill(std::begin(s_Bound.views), std::end(s_Bound.views), nullptr);
        s_Bound.depthView = nullptr;
    }

    // Targets left behind get their automatic mips.
    for (int32_t i = 0; i < s_Bound.count; ++i)
    {
        // s_Bound still describes the previous bind here, so this loop has to run before the state
        // is overwritten below.
        RenderSurface* previous = s_Bound.colors[i];
        if (!previous || previous->kind != kRenderSurfaceColor)
            continue;
        const auto* color = static_cast<D3D11RenderSurface*>(previous);
        if ((color->flags & kD3D11SurfaceMips) == 0 || (color->flags & kD3D11SurfaceAutoMips) == 0 ||
            !color->alternateView)
            continue;
        // A surface that stays bound, in whichever slot, is still being drawn to; its mips wait
        // until a bind leaves it out.
        if (std::find(colors, colors + count, previous) != colors + count)
            continue;
        context->GenerateMips(color->alternateView);
    }

    s_Bound.count = count;
    // Entries past count become null, so GetBoundD3D11Color answers null for them and no surface
    // of a larger earlier bind lingers.
    std::fill(std::begin(s_Bound.colors), std::end(s_Bound.colors), nullptr);
    for (int32_t i = 0; i < count; ++i)
        s_Bound.colors[i] = colors[i];
    s_Bound.depth = depth;
    s_Bound.face = face;
    s_Bound.mip = mip;
    s_Bound.slice = slice;
    s_Bound.srgbWrite = srgbWrite;
    if (backBufferBind)
    {
        SetCurrentD3D11BackBufferSurfaces(
            applied[0] && applied[0]->kind == kRenderSurfaceColor ? static_cast<D3D11RenderSurface*>(applied[0])
                                                                  : nullptr,
            appliedDepth && appliedDepth->kind == kRenderSurfaceDepth ? static_cast<D3D11DepthSurface*>(appliedDepth)
                                                                      : nullptr);
        // Real window surfaces are recorded as placeholders too, so a later rebind resolves to
        // whichever surface is current then.
        if (colors[0] == GetCurrentD3D11BackBufferColor() || colors[0] == GetBackBufferColorPlaceholder())
            s_Bound.colors[0] = GetBackBufferColorPlaceholder();
        if (depth && (depth == GetCurrentD3D11BackBufferDepth() || depth == GetBackBufferDepthPlaceholder()))
            s_Bound.depth = GetBackBufferDepthPlaceholder();
    }
    return true;
}

// Lets the caller pass s_Bound.colors itself: the bind clears that array before refilling it from
// its argument, which would lose the colours without this copy.
bool SetD3D11RenderTargetsCopy(int32_t count, RenderSurface* const* colors, RenderSurface* depth, int32_t mip,
                               int32_t face, int32_t slice, D3D11TextureStore& store, bool force)
{
    RenderSurface* copy[kMaxColors] = {};
    for (int32_t i = 0; i < std::clamp(count, 0, kMaxColors); ++i)
        copy[i] = colors[i];
    return SetD3D11RenderTargets(count, copy, depth, mip, face, slice, store, force);
}

// Forced, because the arguments equal the recorded state and SameAsBound would otherwise stop the
// call.
bool RebindD3D11RenderTargets(D3D11TextureStore& store)
{
    return SetD3D11RenderTargetsCopy(s_Bound.count, s_Bound.colors, s_Bound.depth, s_Bound.mip, s_Bound.face,
                                     s_Bound.slice, store, true);
}

// Changes the record only; a slot outside 0 to 7 is ignored.
void SetRandomWriteTexture(int32_t slot, int32_t textureId)
{
    if (slot < 0 || slot >= kMaxColors)
        return;
    s_Bound.randomWriteTextures[slot] = textureId;
    s_Bound.randomWriteBuffers[slot] = 0;
    s_Bound.highestRandomWrite = std::max(s_Bound.highestRandomWrite, slot);
}

void SetRandomWriteBuffer(int32_t slot, int32_t computeId)
{
    if (slot < 0 || slot >= kMaxColors)
        return;
    s_Bound.randomWriteBuffers[slot] = computeId;
    // The bind looks for a texture first and takes the buffer only when it finds none, so an old
    // texture id here would hide the buffer.
    s_Bound.randomWriteTextures[slot] = 0;
    s_Bound.highestRandomWrite = std::max(s_Bound.highestRandomWrite, slot);
}

void ClearRandomWriteTargets(D3D11TextureStore& store)
{
    const bool used = s_Bound.highestRandomWrite >= 0;
    // Has to be -1 before the rebind, since this value sends the bind down the plain
    // OMSetRenderTargets path. The old value is read first, so nothing is rebound when no slot was
    // set.
    s_Bound.highestRandomWrite = -1;
    std::fill(std::begin(s_Bound.randomWriteTextures), std::end(s_Bound.randomWriteTextures), 0);
    std::fill(std::begin(s_Bound.randomWriteBuffers), std::end(s_Bound.randomWriteBuffers), 0);
    if (used)
        RebindD3D11RenderTargets(store);
}

RenderSurface* GetBoundD3D11Color(int32_t index)
{
    return index >= 0 && index < kMaxColors ? s_Bound.colors[index] : nullptr;
}

RenderSurface* GetBoundD3D11Depth()
{
    return s_Bound.depth;
}

RenderSurface* GetActiveD3D11Color()
{
    RenderSurface* color = s_Bound.colors[0];
    if (color && color == GetBackBufferColorPlaceholder())
        return GetCurrentD3D11BackBufferColor();
    return color;
}

int32_t GetBoundD3D11Face()
{
    return s_Bound.face;
}

// The returned array is the one inside s_Bound, so the next bind or reset changes its contents
// under the caller.
int32_t GetBoundD3D11Views(ID3D11RenderTargetView* const*& views, ID3D11DepthStencilView*& depth)
{
    views = s_Bound.views;
    depth = s_Bound.depthView;
    return s_Bound.viewCount;
}

int32_t GetBoundD3D11ColorCount()
{
    return s_Bound.count;
}

bool HasD3D11RandomWriteTargets()
{
    return s_Bound.highestRandomWrite >= 0;
}

int64_t GetD3D11RenderTargetChanges()
{
    return s_Bound.changes;
}

// Makes no API call. The change count returns to 0, while the sRGB setting and the unbind hook
// live outside s_Bound and keep their values.
void ResetD3D11RenderTargets()
{
    s_Bound = BoundState{};
}

// Takes effect at the next bind. SameAsBound compares the setting, so after a change even an
// unforced bind of the same colours goes through.
void SetD3D11SRGBWrite(bool enabled)
{
    s_SRGBWrite = enabled;
}

bool GetD3D11SRGBWrite()
{
    return s_SRGBWrite;
}

void SetD3D11UnbindTextureHook(void (*unbind)(int32_t, void*), void* data)
{
    s_Unbind = unbind;
    s_UnbindData = data;
}

void UnbindD3D11TextureEverywhere(int32_t textureId)
{
    if (textureId != 0 && s_Unbind)
        s_Unbind(textureId, s_UnbindData);
}

bool IsD3D11SurfaceBound(const RenderSurface* surface)
{
    // Without this test a null surface would match an empty depth slot and count as bound.
    if (!surface)
        return false;
    if (surface == s_Bound.depth)
        return true;
    for (int32_t i = 0; i < s_Bound.count; ++i)
        if (s_Bound.colors[i] == surface)
            return true;
    return false;
}
