/*
 * Copies the current render target into pooled textures that shaders can sample. GrabToGlobal
 * acquires a texture, copies at once and publishes it globally. The batch path splits this:
 * CaptureGrabForBatch acquires without copying and records the surface in a GrabCaptureStore, and
 * ApplyCapturedGrab later copies and publishes. Both share the frame's unnamed texture and the
 * list of named ones. ReleaseGrabTextures has to run between frames, or named grabs would keep
 * showing the earlier frame.
 */
#include "gfx/runtimeshaders/GrabPasses.h"

#include "resources/objects/ObjectUnloading.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"

namespace
{

// Render-texture formats of grab textures: the device's default, or its HDR
// default for cameras that render in high dynamic range.
constexpr int32_t kGrabFormat = 7;
constexpr int32_t kGrabFormatHDR = 9;
constexpr int32_t kGrabFilterBilinear = 1;

// The texture is null when the pool gave none; a later request for the id then fills in the same
// entry.
struct NamedGrab
{
    int32_t id;
    RenderTexture* texture;
};

// The frame's grab textures (main thread).
RenderTexture* s_UnnamedGrab = nullptr;
DynamicArray<NamedGrab> s_NamedGrabs{MemoryCategory(68)};

// Forgetting at shutdown: the objects are destroyed with everything else.
const bool s_ResetRegistered =
    (GetEventCallbackLists().lists[kBeforeAllObjectsDestroyedEventList].Register(ResetGrabTextures, nullptr), true);

// The region sets both the size of the grab texture and the area copied. A bound 512 by 256
// texture gives {0, 0, 512, 256}; without one, the camera's viewport is rounded to pixels.
RectInt GrabRegion(const CameraView& camera)
{
    if (const RenderTexture* bound = GetBoundRenderTexture(0))
        return {0, 0, bound->GetWidth(), bound->GetHeight()};
    RectInt region;
    RoundRectToPixels(camera.GetViewportPixels(), region);
    return region;
}

RenderTexture* AcquireFromPool(const CameraView& camera, const RectInt& region)
{
    RenderTexturePool* pool = GetRenderTexturePool();
    if (!pool)
        return nullptr;
    // Apart from size and dynamic range the arguments are constant, so a grab released earlier can
    // match a later request of the same size.
    RenderTexture* texture = pool->Acquire(region.width, region.height, 0,
                                           camera.highDynamicRange ? kGrabFormatHDR : kGrabFormat, 0, 0, 0, 1);
    if (texture)
        texture->SetName(kGrabTextureObjectName);
    return texture;
}

} // namespace

int32_t GetDefaultGrabTextureId()
{
    static const ShaderPropertyName id(kDefaultGrabTextureName);
    return id.index;
}

RenderTexture* AcquireGrabTexture(const CameraView& camera, int32_t id, bool unnamed, bool copy, bool& already)
{
    const RectInt region = GrabRegion(camera);
    already = false;
    RenderTexture* texture = nullptr;
    if (unnamed)
    {
        // The pool may hand the same texture back.
        if (RenderTexturePool* pool = GetRenderTexturePool())
            pool->Release(s_UnnamedGrab);
        // The pointer is dropped even without a pool. Release ignores null, so the first unnamed
        // grab of a frame needs no test.
        s_UnnamedGrab = nullptr;
        texture = AcquireFromPool(camera, region);
        s_UnnamedGrab = texture;
    }
    else
    {
        NamedGrab* found = nullptr;
        for (NamedGrab& grab : s_NamedGrabs)
            if (grab.id == id)
            {
                found = &grab;
                break;
            }
        // An entry without texture (the pool had none the first time) has no
        // copy either: the new texture is made and filled like a first one.
        if (found && found->texture)
        {
            // Returning here skips the copy below even when copy is set, so a named grab keeps its
            // content for the rest of the frame.
            already = true;
            return found->texture;
        }
        texture = AcquireFromPool(camera, region);
        // The result is stored even when null, which keeps one entry per id.
        if (found)
            found->texture = texture;
        else
            s_NamedGrabs.PushBack({id, texture});
    }
    if (texture && !already)
    {
        texture->Create();
        texture->SetTexelHeightSign(false);
        if (copy)
            texture->GrabFromCurrentTarget(region.x, region.y, region.width, region.height);
        texture->SetFilterMode(kGrabFilterBilinear);
    }
    return texture;
}

bool CaptureGrabForBatch(GrabCaptureStore& store, const ShaderPass& pass, const CameraView& camera)
{
    bool unnamed = false;
    const int32_t id = pass.GetGrabPropertyId(unnamed);
    // Unnamed grabs share the default id, so a batch holds at most one of them.
    if (store.Find(id))
        return true;
    bool already = false;
    RenderTexture* texture = AcquireGrabTexture(camera, id, unnamed, false, already);
    if (!texture)
        return false;
    // A multisampled texture is represented by its resolve surface.
    RenderSurface* surface = texture->GetAntiAliasing() > 1 ? texture->GetResolveSurface() : texture->GetColorSurface();
    if (!surface)
        return false;
    // The store deletes its grabs with its own memory category, so the allocation has to use the
    // same one.
    GrabbedTexture* grab = NewTagged<GrabbedTexture>(store.GetMemoryCategory(), store.GetMemoryCategory());
    if (!grab)
        return false;
    grab->surface = surface;
    RoundRectToPixels(camera.GetPixelRect(), grab->rect);
    // Clamping keeps the later copy within the texture that receives it.
    texture->ClampRectToSize(grab->rect.x, grab->rect.y, grab->rect.width, grab->rect.height);
    const ShaderPropertyName name(id);
    grab->SetTextureWithScaleOffset(name, texture, 1.0f, 1.0f, 0.0f, 0.0f);
    // A texture the frame already had counts as filled. A named grab thus starts with flags 0 at
    // its first capture and 2 in a later batch, while an unnamed one starts with 1.
    grab->flags = uint8_t((unnamed ? kGrabUnnamed : 0) | (already ? kGrabHoldsFrameCopy : 0));
    store.Insert(id, grab);
    if (ShaderGlobalState* state = GetShaderGlobalState())
        state->sheet.CopyTextureFrom(name, *grab);
    return true;
}

void ShaderPass::GrabToGlobal(ShaderGlobalState& state)
{
    const CameraView* camera = GetCameraManager().GetCurrentCamera();
    if (!camera)
        return;
    bool unnamed = false;
    const int32_t id = GetGrabPropertyId(unnamed);
    bool already = false;
    if (RenderTexture* texture = AcquireGrabTexture(*camera, id, unnamed, true, already))
        texture->SetAsGlobalTexture(ShaderPropertyName(id), state);
}

void ShaderPass::ApplyCapturedGrab(ShaderGlobalState& state, GrabCaptureStore& store)
{
    bool unnamed = false;
    const int32_t id = GetGrabPropertyId(unnamed);
    GrabbedTexture* grab = store.Find(id);
    if (!grab || !grab->surface)
        return;
    // Named flags go from 0 to 2 after one copy, and further calls skip it. Unnamed flags go from
    // 1 to 3 and still copy, so each such pass sees the target as it is at that moment.
    if ((grab->flags & kGrabUnnamed) || !(grab->flags & kGrabHoldsFrameCopy))
    {
        GrabIntoSurfaceCounted(grab->surface, nullptr, grab->rect.x, grab->rect.y, grab->rect.width,
                               grab->rect.height);
        grab->flags |= kGrabHoldsFrameCopy;
    }
    state.sheet.CopyTextureFrom(ShaderPropertyName(id), *grab);
}

int32_t ShaderPass::GetGrabPropertyId(bool& unnamed) const
{
    unnamed = m_GrabTextureId == ShaderPropertyName::kNone;
    return unnamed ? GetDefaultGrabTextureId() : m_GrabTextureId;
}

void ReleaseGrabTextures()
{
    RenderTexturePool* pool = GetRenderTexturePool();
    if (pool)
    {
        pool->Release(s_UnnamedGrab);
        for (const NamedGrab& grab : s_NamedGrabs)
            pool->Release(grab.texture);
    }
    // Emptying the list makes the next frame acquire and fill its named grabs anew.
    s_UnnamedGrab = nullptr;
    s_NamedGrabs.ResizeUninitialized(0);
}

void ResetGrabTextures()
{
    s_UnnamedGrab = nullptr;
    s_NamedGrabs.ResizeUninitialized(0);
}

uint32_t GetNamedGrabCount()
{
    // Entries with a null texture count too.
    return s_NamedGrabs.size();
}

RenderTexture* GetUnnamedGrabTexture()
{
    return s_UnnamedGrab;
}

// Entries before first have smaller ids, and those from first + count on do not. For 25 in 10, 20,
// 30 the middle 20 moves first to index 2, then 30 ends the search there.
const GrabCaptureStore::Entry* GrabCaptureStore::LowerBound(int32_t id) const
{
    const Entry* first = m_Entries.begin();
    uint32_t count = m_Entries.size();
    while (count > 0)
    {
        const uint32_t half = count / 2;
        if (first[half].id < id)
        {
            first += half + 1;
            count -= half + 1;
        }
        else
            count = half;
    }
    return first;
}

GrabbedTexture* GrabCaptureStore::Find(int32_t id) const
{
    const Entry* at = LowerBound(id);
    return at != m_Entries.end() && at->id == id ? at->grab : nullptr;
}

void GrabCaptureStore::Insert(int32_t id, GrabbedTexture* grab)
{
    if (!grab)
        return;
    if (Find(id))
    {
        DeleteTagged(grab, m_Category);
        return;
    }
    // Kept as an index because growing the array may move its storage.
    const uint32_t position = uint32_t(LowerBound(id) - m_Entries.begin());
    if (!m_Entries.ResizeUninitialized(m_Entries.size() + 1))
    {
        DeleteTagged(grab, m_Category);
        return;
    }
    // Shifting runs from the back so no entry is overwritten before it is moved. Inserting 25 into
    // 10, 20, 30 moves 30 to index 3 and frees index 2.
    for (uint32_t i = m_Entries.size() - 1; i > position; --i)
        m_Entries[i] = m_Entries[i - 1];
    m_Entries[position] = {id, grab};
}

void GrabCaptureStore::Clear()
{
    // Only the grab records are deleted; the textures stay with the frame's lists until
    // ReleaseGrabTextures.
    for (Entry& entry : m_Entries)
        DeleteTagged(entry.grab, m_Category);
    m_Entries.ResizeUninitialized(0);
}
