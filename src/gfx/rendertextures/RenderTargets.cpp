/*
 * Binds render textures or the back buffer as the device's targets and leads from a device surface
 * back to the texture that owns it. BindAsTarget and SetRenderTargets meet in
 * SetRenderTargetsOnDevice, which fills a RenderTargetSetup, puts the back buffer's surfaces in
 * place of null ones and consumes pending load and store actions. ApplySetupOnDevice then resolves
 * outgoing targets, binds the new ones and derives viewports and projection inversion from the
 * first surface. Surface creation and release keep the owner registry current, and both the
 * resolve step and Release depend on it to tell which textures are bound.
 */
#include "gfx/rendertextures/RenderTargets.h"

#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "core/containers/HashMap.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/threads/SpinReadWriteLock.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/TextureFormat.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

// ---- the surface owner registry ------------------------------------------------------------------

namespace {

// Keyed by the handle's value; all bits set and all bits but the lowest are the
// reserved keys, which no aligned surface record can have.
using SurfaceOwnerMap = HashMap<uintptr_t, RenderTexture*, JenkinsHasher, std::equal_to<uintptr_t>,
                                kGraphicsDeviceCategory>;
constexpr uintptr_t kEmptySurfaceKey = ~uintptr_t(0);
constexpr uintptr_t kDeletedSurfaceKey = ~uintptr_t(1);

SurfaceOwnerMap* s_SurfaceOwners = nullptr;
// Guards the pointer s_SurfaceOwners as well as the map behind it, so each registry method takes
// the lock before it even tests the pointer for null.
SpinReadWriteLock s_SurfaceOwnersLock;

uintptr_t SurfaceKey(const RenderSurface* surface)
{
    return reinterpret_cast<uintptr_t>(surface);
}

} // namespace

// Calling this again while the map exists keeps the map and its entries.
void SurfaceOwnerRegistry::Create()
{
    std::unique_lock<SpinReadWriteLock> lock(s_SurfaceOwnersLock);
    if (!s_SurfaceOwners)
        s_SurfaceOwners = NewTagged<SurfaceOwnerMap>(kGraphicsDeviceCategory, kEmptySurfaceKey, kDeletedSurfaceKey);
}

void SurfaceOwnerRegistry::Destroy()
{
    std::unique_lock<SpinReadWriteLock> lock(s_SurfaceOwnersLock);
    DeleteTagged(s_SurfaceOwners, kGraphicsDeviceCategory);
    // Cleared under the same lock as the deletion, so a thread that waited for the lock sees null:
    // Add and Remove then do nothing, FindOwner returns null and GetCount returns 0.
    s_SurfaceOwners = nullptr;
}

bool SurfaceOwnerRegistry::Exists()
{
    // The answer holds only while the lock is held; another thread may create or destroy the map
    // right after the return.
    std::shared_lock<SpinReadWriteLock> lock(s_SurfaceOwnersLock);
    return s_SurfaceOwners != nullptr;
}

void SurfaceOwnerRegistry::Add(const RenderSurface* surface, RenderTexture* texture)
{
    if (!surface)
        return;
    std::unique_lock<SpinReadWriteLock> lock(s_SurfaceOwnersLock);
    if (s_SurfaceOwners)
        (*s_SurfaceOwners)[SurfaceKey(surface)] = texture;
}

void SurfaceOwnerRegistry::Remove(const RenderSurface* surface)
{
    if (!surface)
        return;
    std::unique_lock<SpinReadWriteLock> lock(s_SurfaceOwnersLock);
    if (s_SurfaceOwners)
        s_SurfaceOwners->erase(SurfaceKey(surface));
}

RenderTexture* SurfaceOwnerRegistry::FindOwner(const RenderSurface* surface)
{
    if (!surface)
        return nullptr;
    // The shared lock covers the look-up and ends with the return. The pointer handed out carries
    // no ownership and does not keep the texture alive.
    std::shared_lock<SpinReadWriteLock> lock(s_SurfaceOwnersLock);
    if (!s_SurfaceOwners)
        return nullptr;
    const auto found = s_SurfaceOwners->find(SurfaceKey(surface));
    return found == s_SurfaceOwners->end() ? nullptr : found->second;
}

int32_t SurfaceOwnerRegistry::GetCount()
{
    std::shared_lock<SpinReadWriteLock> lock(s_SurfaceOwnersLock);
    // Counts surfaces, not textures: CreateSurfaces adds the colour and the depth surface, so one
    // created texture accounts for two entries. Resolve surfaces are not registered.
    return s_SurfaceOwners ? int32_t(s_SurfaceOwners->size()) : 0;
}

// ---- binding -------------------------------------------------------------------------------------

namespace {

RenderSurface* BackBufferColor(GraphicsDevice& device)
{
    RenderSurface* surface = nullptr;
    device.GetBackBufferColorSurface(surface);
    return surface;
}

RenderSurface* BackBufferDepth(GraphicsDevice& device)
{
    RenderSurface* surface = nullptr;
    device.GetBackBufferDepthSurface(surface);
    return surface;
}

// The surface whose size the level, the viewport and the inversion follow: the
// first colour target, or the depth target of a depth-only binding.
const RenderSurface* FirstSurface(const RenderTargetSetup& setup)
{
    // With a colour count of 0 the colour slots are not looked at. If slot 0 is null the depth
    // surface is taken, even when a later colour slot is filled.
    return setup.colorCount > 0 && setup.colors[0] ? setup.colors[0] : setup.depth;
}

bool IsBackBufferSurface(const RenderSurface* surface)
{
    return surface && surface->backBuffer != 0;
}

// Side length of a mip level, at least 1: side 1920 at level 3 gives 240, and side 5 at level 4
// shifts down to 0 and is raised to 1. Levels from 31 up skip the shift, because shifting a 32-bit
// value by 32 or more is undefined.
int32_t MipSide(int32_t side, int32_t mip)
{
    return std::max(1, mip >= 31 ? 0 : side >> mip);
}

bool IsNewColorTarget(const RenderTargetSetup& setup, const RenderSurface* surface)
{
    for (int32_t i = 0; i < setup.colorCount; ++i)
        if (setup.colors[i] == surface)
            return true;
    return false;
}

// Copies multisampled targets that are about to be unbound into their resolve surfaces. It asks
// the device for the targets still bound, so it has to run before the new setup is handed over.
void ResolveOutgoingTargets(GraphicsDevice& device, const RenderTargetSetup& setup)
{
    const int32_t count = device.GetActiveColorSurfaceCount();
    for (int32_t i = 0; i < count; ++i)
    {
        RenderSurface* current = nullptr;
        device.GetActiveColorSurface(current, i);
        // A target that is also in the new setup will still be drawn to, so its resolve waits
        // until it leaves, unless the setup asks for it with kSetupResolveStayingTargets.
        if (current && IsNewColorTarget(setup, current) && !(setup.flags & kSetupResolveStayingTargets))
            continue;
        // An empty colour slot falls back to the bound depth surface. It serves only to find the
        // owner; what gets resolved below is the owner's colour surface.
        if (!current)
            device.GetActiveDepthSurface(current);
        if (!current)
            continue;
        RenderTexture* owner = SurfaceOwnerRegistry::FindOwner(current);
        // Textures without a separate resolve surface are passed over, and so is the back buffer,
        // which has no owner in the registry.
        if (owner && owner->GetAntiAliasing() > 1 && owner->GetResolveSurface())
            device.ResolveColorSurface(owner->GetColorSurface(), owner->GetResolveSurface());
    }
}

// The whole screen as a pixel rectangle, or an empty rectangle at the origin when there is no
// display manager.
RectInt ScreenViewport()
{
    RectInt out = {0, 0, 0, 0};
    if (DisplayManager* display = GetDisplayManager())
    {
        const Resolution size = display->GetScreenSize();
        RoundRectToPixels(Rect(0.0f, 0.0f, float(size.width), float(size.height)), out);
    }
    return out;
}

// Chooses the viewport in a fixed order. A texture surface gets the full area of the bound mip
// level, for example 256 x 128 for level 2 of a 1024 x 512 surface, unless its texture asks for
// the camera's viewport. Otherwise the current camera's pixel rectangle is used if its
// viewportFlag is set, then the size of a texture that wanted the camera's viewport, and last the
// screen.
RectInt ComputeViewport(const RenderSurface* first, bool firstIsBackBuffer, RenderTexture* texture, int32_t mip)
{
    if (first && !firstIsBackBuffer && (!texture || !texture->GetUseCameraViewport()))
        return {0, 0, MipSide(first->width, mip), MipSide(first->height, mip)};
    CameraView* camera = GetCameraManager().GetCurrentCamera();
    if (camera && camera->viewportFlag)
    {
        RectInt out;
        RoundRectToPixels(camera->GetViewportPixels(-1), out);
        return out;
    }
    if (texture && texture->GetUseCameraViewport())
        return {0, 0, texture->GetWidth(), texture->GetHeight()};
    return ScreenViewport();
}

// Sets one viewport per eye from the fractions the VR module returns, scaled to the size of the
// bound mip level. Does nothing without a VR module or without any surface to take the size from.
void SetStereoViewports(GraphicsDevice& device, const RenderSurface* first, RenderTexture* texture, int32_t mip)
{
    VrModuleInterface* vr = GetVrModule();
    if (!vr || !first)
        return;
    const float width = float(MipSide(first->width, mip));
    const float height = float(MipSide(first->height, mip));
    // The unit rectangle stands for the whole target; a texture that follows the camera viewport
    // narrows it to the current camera's normalized rectangle.
    Rect input(0.0f, 0.0f, 1.0f, 1.0f);
    if (texture && texture->GetUseCameraViewport())
        if (CameraView* camera = GetCameraManager().GetCurrentCamera())
            input = camera->normalizedViewport;
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        Rect eyeRect;
        // When the module gives no rectangle for an eye, that eye's viewport on the device is left
        // as it was.
        if (!vr->GetEyeViewport(eye, input, eyeRect))
            continue;
        // Adding 0.5 before floor rounds to the nearest pixel: x 0.5 on a 1001 pixel wide level is
        // 500.5 and becomes 501. Position and size are rounded separately.
        const RectInt rect = {int32_t(std::floor(eyeRect.x * width + 0.5f)),
                              int32_t(std::floor(eyeRect.y * height + 0.5f)),
                              int32_t(std::floor(eyeRect.width * width + 0.5f)),
                              int32_t(std::floor(eyeRect.height * height + 0.5f))};
        device.SetStereoViewport(eye, rect);
    }
}

} // namespace

namespace {

// The common last step of all binding paths. The flags parameter holds the caller's kBind bits,
// while setup.flags holds the bits meant for the setup; the two use different layouts and must not
// be mixed.
void ApplySetupOnDevice(GraphicsDevice* device, const RenderTargetSetup& setup, RenderTexture* texture,
                        uint32_t flags)
{
    const RenderSurface* first = FirstSurface(setup);
    const bool firstIsBackBuffer = IsBackBufferSurface(first);
    // The global count makes this cheap in the common case: while no texture has a resolve surface
    // there is nothing to resolve, and the walk over the bound targets is skipped.
    if (!(setup.flags & kSetupNoResolve) && RenderTexture::GetResolveSurfaceCount() > 0)
        ResolveOutgoingTargets(*device, setup);
    device->SetRenderTargetsDesc(setup);
    if (!(flags & kBindNoViewport))
        device->SetViewport(ComputeViewport(first, firstIsBackBuffer, texture, setup.mipLevel));
    // Outside the kBindNoViewport test, so that flag holds back the plain viewport but not the
    // per-eye ones.
    if (device->GetStereoMode() == 1)
        SetStereoViewports(*device, first, texture, setup.mipLevel);
    // Worked out anew at every bind and sent even when false, so the inversion of a flipped
    // texture does not linger once the back buffer or an unflipped texture is bound.
    const bool invert = first && !firstIsBackBuffer && texture && texture->GetFlipProjection() &&
                        !GetGraphicsCaps().usesOpenGLConventions;
    device->SetInvertProjectionMatrix(invert);
}

} // namespace

void ApplyRenderTargetSetup(const RenderTargetSetup& setup, RenderTexture* texture, uint32_t flags)
{
    if (GraphicsDevice* device = GetGraphicsDevice())
        ApplySetupOnDevice(device, setup, texture, flags);
}

namespace {

// Turns loose surfaces into a complete setup and applies it. The device must not be null; the two
// callers check it. The surfaces' pending actions are reset here, so a second bind of the same
// surfaces finds them at 0.
void SetRenderTargetsOnDevice(GraphicsDevice* device, int32_t colorCount, RenderSurface* const* colorSurfaces,
                              RenderSurface* depthSurface, RenderTexture* texture, int32_t mipLevel, int32_t cubeFace,
                              int32_t depthSlice, uint32_t flags)
{
    RenderTargetSetup setup = {};
    // Keeps the loop below inside the setup's fixed arrays; a negative count becomes 0, which is a
    // depth-only binding.
    setup.colorCount = std::clamp(colorCount, 0, kMaxRenderTargets);
    for (int32_t i = 0; i < setup.colorCount; ++i)
    {
        // A null array is allowed and means the back buffer's colour surface for each slot.
        RenderSurface* surface = colorSurfaces && colorSurfaces[i] ? colorSurfaces[i] : BackBufferColor(*device);
        setup.colors[i] = surface;
        if (!surface)
            continue;
        setup.colorLoadActions[i] = (flags & kBindForceColorLoad) ? kSurfaceLoadActionLoad : surface->pendingLoadAction;
        setup.colorStoreActions[i] = surface->pendingStoreAction;
        // Pending actions hold for one bind. Even when kBindForceColorLoad overrides the load
        // action, the pending one is used up and does not show up at a later bind.
        surface->pendingLoadAction = surface->pendingStoreAction = 0;
    }
    RenderSurface* depth = depthSurface ? depthSurface : BackBufferDepth(*device);
    setup.depth = depth;
    if (depth)
    {
        setup.depthLoadAction = (flags & kBindForceDepthLoad) ? kSurfaceLoadActionLoad : depth->pendingLoadAction;
        setup.depthStoreAction = depth->pendingStoreAction;
        depth->pendingLoadAction = depth->pendingStoreAction = 0;
    }
    // Limits the level to the last one the first surface can have. With a mip count of 9 the last
    // level is 8, so a request for 12 binds 8. The back buffer, or no surface at all, allows level
    // 0 only, and requests of 0 or less leave the zero from the initialisation.
    if (mipLevel > 0)
    {
        const RenderSurface* first = FirstSurface(setup);
        const int32_t lastLevel =
            !first || IsBackBufferSurface(first) ? 0 : CalculateMipCount(first->width, first->height, 1) - 1;
        setup.mipLevel = std::min(mipLevel, std::max(lastLevel, 0));
    }
    setup.cubeFace = cubeFace;
    setup.depthSlice = depthSlice;
    // Moves the bind flags to their places in the setup: bits 2 and 3 go to bits 0 and 1, bit 1
    // goes to bit 3, and bits 4 and 5 stay. For example 0x16 (bits 1, 2 and 4) becomes 0x19 (bits
    // 3, 0 and 4).
    setup.flags = int32_t(((flags >> 2) & 3) | ((flags & 2) << 2) | (flags & 0x30));
    ApplySetupOnDevice(device, setup, texture, flags);
}

} // namespace

void SetRenderTargets(int32_t colorCount, RenderSurface* const* colorSurfaces, RenderSurface* depthSurface,
                      RenderTexture* texture, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice, uint32_t flags)
{
    if (GraphicsDevice* device = GetGraphicsDevice())
        SetRenderTargetsOnDevice(device, colorCount, colorSurfaces, depthSurface, texture, mipLevel, cubeFace,
                                 depthSlice, flags);
}

// Binds one texture with its own depth surface, creating the surfaces on first use. Null, or a
// texture whose creation fails, binds the back buffer.
void RenderTexture::BindAsTarget(RenderTexture* texture, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                                 uint32_t flags)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    // Clearing the pointer makes the failed texture drop out of everything below, including the
    // viewport choice and the projection inversion.
    if (texture && !texture->IsCreated() && !texture->CreateSurfaces(nullptr, nullptr))
        texture = nullptr;
    RenderSurface* color = texture && texture->m_ColorSurface ? texture->m_ColorSurface : BackBufferColor(*device);
    RenderSurface* depth = texture && texture->m_DepthSurface ? texture->m_DepthSurface : BackBufferDepth(*device);
    // A level other than 0 is kept only for a texture that has mip maps; anything else is bound at
    // its base level.
    const int32_t mip = mipLevel != 0 && texture && texture->HasMipMaps() ? mipLevel : 0;
    SetRenderTargetsOnDevice(device, 1, &color, depth, texture, mip, cubeFace, depthSlice, flags);
}

// Tells whether this texture would be rendered flipped, whether or not it is bound.
// ApplySetupOnDevice makes the same test, but also requires that the first surface is not the back
// buffer's.
bool RenderTexture::InvertsProjection() const
{
    return m_FlipProjection && !GetGraphicsCaps().usesOpenGLConventions;
}

RenderTexture* GetBoundRenderTexture(int32_t index)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return nullptr;
    RenderSurface* surface = nullptr;
    device->GetActiveColorSurface(surface, index);
    if (!surface)
        device->GetActiveDepthSurface(surface);
    return SurfaceOwnerRegistry::FindOwner(surface);
}

// ---- release -------------------------------------------------------------------------------------

namespace {

// Every current target, colour and depth alike: a texture bound as any of them
// must be unbound before its surfaces go, or the device keeps a destroyed one.
bool IsBoundAnywhere(GraphicsDevice& device, const RenderTexture* texture)
{
    const int32_t count = std::min(device.GetActiveColorSurfaceCount(), kMaxRenderTargets);
    for (int32_t i = 0; i < count; ++i)
    {
        RenderSurface* surface = nullptr;
        device.GetActiveColorSurface(surface, i);
        if (surface && SurfaceOwnerRegistry::FindOwner(surface) == texture)
            return true;
    }
    RenderSurface* depth = nullptr;
    device.GetActiveDepthSurface(depth);
    // Tested after the colour slots, since a depth-only binding has no colour surface to recognise
    // the texture by.
    return depth && SurfaceOwnerRegistry::FindOwner(depth) == texture;
}

} // namespace

// Gives up the surfaces but keeps the settings, so Create can build them again later. Releasing a
// texture that has no surfaces has no effect.
void RenderTexture::Release()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (device && IsCreated() && IsBoundAnywhere(*device, this))
    {
        LogMessage("Releasing a render texture that is bound as a render target; the back buffer is bound instead",
                   0, __FILE__, __LINE__, 1, this);
        // Must come before ReleaseSurfaces: binding the back buffer can still resolve this
        // texture's multisampled contents, which needs its surfaces alive and registered.
        BindAsTarget(nullptr, 0, -1, 0, 0);
    }
    ReleaseSurfaces();
}

void ReleaseAllRenderTextures()
{
    // Unbinding once up front means the single releases below find nothing bound and do not log a
    // warning for each bound texture.
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    for (RenderTexture* texture = RenderTexture::GetFirstInList(); texture;)
    {
        // Read before the release, so the walk does not rely on the texture's links afterwards.
        // The textures stay in the list; only their surfaces go.
        RenderTexture* next = texture->GetNextInList();
        texture->Release();
        texture = next;
    }
}

// ---- the surfaces as a whole ---------------------------------------------------------------------

void DiscardTargetContents(RenderTexture* texture, bool discardColor, bool discardDepth)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    RenderSurface* color = texture ? texture->GetColorSurface() : BackBufferColor(*device);
    RenderSurface* resolve = texture ? texture->GetResolveSurface() : nullptr;
    RenderSurface* depth = texture ? texture->GetDepthSurface() : BackBufferDepth(*device);
    if (discardColor)
    {
        if (color)
            device->DiscardSurface(color, 0);
        // A separate resolve surface holds a copy of the colour contents, so discarding colour
        // covers both.
        if (resolve)
            device->DiscardSurface(resolve, 0);
    }
    if (discardDepth && depth)
        device->DiscardSurface(depth, 0);
}

void RenderTexture::DiscardContents()
{
    DiscardSelectedContents(true, true);
}

void RenderTexture::DiscardSelectedContents(bool discardColor, bool discardDepth)
{
    // Passes on a texture that is not null, so this path cannot discard the back buffer, which is
    // what null stands for in DiscardTargetContents.
    if (IsCreated())
        DiscardTargetContents(this, discardColor, discardDepth);
}

void RenderTexture::MarkAllSurfaces()
{
    if (GraphicsDevice* device = GetGraphicsDevice())
    {
        device->MarkSurface(m_ColorSurface);
        device->MarkSurface(m_DepthSurface);
        device->MarkSurface(m_ResolveSurface);
    }
}

// Builds the mip chain on request. The texture must have a colour surface and mip maps, and must
// not have automatic generation switched on; each other case is logged and left alone.
void RenderTexture::GenerateMips()
{
    if (!m_ColorSurface)
    {
        LogMessage("Generating mip maps of a render texture that has no colour surface", 0, __FILE__, __LINE__, 1,
                   this);
        return;
    }
    if (!m_UseMipMap)
    {
        LogMessage("Generating mip maps of a render texture that has none", 0, __FILE__, __LINE__, 1, this);
        return;
    }
    if (m_AutoGenerateMips)
    {
        LogMessage("Generating mip maps of a render texture whose mip maps the device generates itself", 0,
                   __FILE__, __LINE__, 1, this);
        return;
    }
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->GenerateSurfaceMips(m_ColorSurface);
}

void GrabIntoSurfaceCounted(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                            int32_t height)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    device->GrabIntoSurface(color, depth, x, y, width, height);
    if (device->IsFrameStatsEnabled())
        device->CountGrab();
}

void RenderTexture::GrabFromCurrentTarget(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Creates the surfaces if need be, so grabbing into a texture that was never used works; if
    // creation fails nothing is copied.
    if (!CreateSurfaces(nullptr, nullptr))
        return;
    // With two or more samples requested, the copy goes into the single-sample resolve surface,
    // and nothing is copied when there is none.
    RenderSurface* target = m_AntiAliasing < 2 ? m_ColorSurface : m_ResolveSurface;
    if (!target)
        return;
    ClampRectToSize(x, y, width, height);
    GrabIntoSurfaceCounted(target, m_DepthSurface, x, y, width, height);
}

void* RenderTexture::GetNativeTexturePointer() const
{
    // When the depth buffer is sampled through its own texture id, that depth texture is the one
    // returned, not the colour texture the base class would give.
    if (m_SamplesDepth)
    {
        GraphicsDevice* device = GetGraphicsDevice();
        return device ? device->GetNativeTexturePointer(m_DepthTextureId) : nullptr;
    }
    return Texture::GetNativeTexturePointer();
}

namespace {

// The scale and offset a render texture is stored with as a global texture.
const float kGlobalTextureScaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};

} // namespace

void RenderTexture::SetAsGlobalTexture(const ShaderPropertyName& name, ShaderGlobalState& state)
{
    state.sheet.SetTextureWithScaleOffset(name, this, kGlobalTextureScaleOffset[0], kGlobalTextureScaleOffset[1],
                                          kGlobalTextureScaleOffset[2], kGlobalTextureScaleOffset[3]);
}
