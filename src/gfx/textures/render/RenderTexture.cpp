/*
 * Manages textures that the graphics device draws into. Setters record the shape, and Create turns
 * it into a colour surface and an optional depth surface, either when asked or on first use as a
 * target or grab destination. While the colour surface exists the setters refuse changes, so
 * Release has to come before a new shape. All instances are linked in one list, which lets the
 * device-event hook rebuild the surfaces of those that had them.
 */
#include "gfx/textures/render/RenderTexture.h"

#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/render/RenderTargets.h"
#include "gfx/textures/render/RenderTexturePool.h"

#include <algorithm>

namespace {

constexpr int kCreatedRefusalLine = 1204;
constexpr int kBadValueLine = 1210;
constexpr uint32_t kDeferredSurfaceFlag = 0x200;
constexpr uint32_t kDepthSurfaceOptionFlag = 0x20;

// Head of the doubly linked list of all render textures. It is changed without a lock by the
// constructor and destructor.
RenderTexture* s_First = nullptr;

// Returns false so that a setter can log and refuse in one statement.
bool RefuseValue(const char* what)
{
    LogMessage(what, 0, __FILE__, kBadValueLine, 1);
    return false;
}

} // namespace

RenderTexture::RenderTexture(MemoryCategory category, int32_t mode) : Texture(category, mode)
{
    m_Next = s_First;
    if (s_First)
        s_First->m_Previous = this;
    s_First = this;
}

RenderTexture::~RenderTexture()
{
    Release();
    // A texture without a previous neighbour is the head, so the head itself has to move on to the
    // next one.
    if (m_Previous)
        m_Previous->m_Next = m_Next;
    else
        s_First = m_Next;
    if (m_Next)
        m_Next->m_Previous = m_Previous;
}

RenderTexture* RenderTexture::GetFirstInList()
{
    return s_First;
}

// True means refused. Setters call this before they look at the value, so on a created texture
// even an invalid value is reported as a shape change.
bool RenderTexture::RefuseWhileCreated(int line)
{
    if (!IsCreated())
        return false;
    LogMessage("Setting a render texture's shape while it is created is not supported; release it first", 0,
               __FILE__, line, 1);
    return true;
}

bool RenderTexture::SetWidth(int32_t width)
{
    if (RefuseWhileCreated(kCreatedRefusalLine))
        return false;
    if (width <= 0)
        return RefuseValue("Render texture width must be positive");
    m_Width = width;
    return true;
}

bool RenderTexture::SetHeight(int32_t height)
{
    if (RefuseWhileCreated(kCreatedRefusalLine))
        return false;
    if (height <= 0)
        return RefuseValue("Render texture height must be positive");
    m_Height = height;
    return true;
}

bool RenderTexture::SetColorFormat(int32_t format)
{
    if (RefuseWhileCreated(kCreatedRefusalLine))
        return false;
    if (format < 0 || format > 22)
        return RefuseValue("Unknown render texture format");
    m_ColorFormat = format;
    return true;
}

bool RenderTexture::SetDepthFormat(int32_t format)
{
    if (RefuseWhileCreated(kCreatedRefusalLine))
        return false;
    if (format < 0 || format > 2)
        return RefuseValue("Unknown depth buffer format");
    m_DepthFormat = format;
    return true;
}

bool RenderTexture::SetDimension(int32_t dimension)
{
    if (RefuseWhileCreated(kCreatedRefusalLine))
        return false;
    if (dimension < 2 || dimension > 6)
        return RefuseValue("Unknown render texture dimension");
    m_Dimension = dimension;
    return true;
}

bool RenderTexture::SetSRGB(bool sRGB)
{
    if (RefuseWhileCreated(kCreatedRefusalLine))
        return false;
    m_SRGB = sRGB;
    return true;
}

bool RenderTexture::SetUsageMode(int32_t mode)
{
    if (RefuseWhileCreated(kCreatedRefusalLine))
        return false;
    m_UsageMode = mode;
    return true;
}

bool RenderTexture::SetAntiAliasing(int32_t samples)
{
    if (RefuseWhileCreated(kCreatedRefusalLine))
        return false;
    if (samples != 1 && samples != 2 && samples != 4 && samples != 8)
        return RefuseValue("Render texture anti-aliasing must be 1, 2, 4 or 8");
    m_AntiAliasing = samples;
    return true;
}

// Calling this again is cheap and keeps the existing surfaces, which is why binding and grabbing
// can call it every time.
bool RenderTexture::Create()
{
    if (IsCreated())
        return true;
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return false;
    // The resolved format goes to the device only. The requested one stays in m_ColorFormat, so it
    // is resolved again each time the surfaces are made.
    const int32_t format = ResolveRenderTextureFormat(m_ColorFormat);
    const uint32_t surfaceFlags = deferredSurfaceOption ? kDeferredSurfaceFlag : 0;
    device->MakeColorSurface(m_ColorSurface, m_TextureId, m_Width, m_Height, m_AntiAliasing, m_VolumeDepth,
                             m_Dimension, format, surfaceFlags);
    // Depth format 0 means no depth surface. The depth surface takes the colour surface's flags
    // plus its own, so with both options set it gets 0x220 while the colour surface gets 0x200.
    if (m_DepthFormat != 0)
        device->MakeDepthSurface(m_DepthSurface, 0, m_Width, m_Height, m_AntiAliasing, m_Dimension, m_DepthFormat,
                                 surfaceFlags | (depthSurfaceOption ? kDepthSurfaceOptionFlag : 0));
    return IsCreated();
}

void RenderTexture::Release()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    device->DestroyRenderSurface(m_ColorSurface);
    device->DestroyRenderSurface(m_DepthSurface);
}

void RenderTexture::ClampRectToSize(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    // Moving the corner to 0 takes the cut-off part from the size, so the far edge stays in place:
    // x -10 with width 100 becomes x 0 with width 90.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, m_Width);
    height = std::min(height, m_Height);
}

void RenderTexture::GrabFromCurrentTarget(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!Create())
        return;
    // Read after Create, since the colour surface pointer may have been null until then.
    RenderSurface* target = m_ResolveSurface ? m_ResolveSurface : m_ColorSurface;
    GrabIntoSurfaceCounted(target, nullptr, x, y, width, height);
}

void RenderTexture::SetAsGlobalTexture(const ShaderPropertyName& name, ShaderGlobalState& state)
{
    state.sheet.SetTextureWithScaleOffset(name, this, 1.0f, 1.0f, 0.0f, 0.0f);
}

void RenderTexture::DiscardContents()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device || !IsCreated())
        return;
    device->DiscardSurface(m_ColorSurface, 0);
    if (m_DepthSurface)
        device->DiscardSurface(m_DepthSurface, 0);
}

void RenderTexture::BindAsTarget(RenderTexture* texture, int32_t, int32_t, int32_t, uint32_t)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    if (!texture)
    {
        BindBackBufferAsTarget(*device);
        return;
    }
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    if (texture->Create())
    {
        color = texture->m_ColorSurface;
        depth = texture->m_DepthSurface;
        // A texture made without its own depth surface is drawn with the back buffer's depth
        // surface.
        if (!depth)
            device->GetBackBufferDepthSurface(depth);
    }
    else
        return;
    device->SetRenderTargets(color, depth);
}

// No texture class uploads pixels yet; render textures are the textures whose
// contents a device event loses.
void RestoreTexturesAfterDeviceEvent() {}

void RecreateRenderTexturesAfterDeviceEvent()
{
    // Releasing a texture does not unlink it, so the walk can go on from the same node. Textures
    // without surfaces are skipped, as they make them when first used.
    for (RenderTexture* texture = s_First; texture; texture = texture->GetNextInList())
        if (texture->IsCreated())
        {
            // Release must come first, because Create returns at once while the old colour surface
            // pointer is still set.
            texture->Release();
            texture->Create();
        }
}

void InstallDeviceEventTextureHooks()
{
    SetDeviceEventRestoreHooks(RestoreTexturesAfterDeviceEvent, RecreateRenderTexturesAfterDeviceEvent);
}
