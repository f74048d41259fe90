// The OpenGL device's render surfaces: backing by texture or render buffer
// shared between aliases by reference count, resolves of multisampled
// surfaces, grabs of the framebuffer into textures and pixel reads into images.

#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/Image.h"
#include "images/TextureFormat.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/OpenGLDevice.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogWarning = 0x200;
constexpr uint32_t kSurfaceSrgb = 0x4;
constexpr uint32_t kSurfaceShadow = 0x8;
constexpr uint32_t kSurfaceExternal = 0x400;
// Row used for the separate stencil buffer that CreateSurface adds when depth and stencil cannot
// share one.
constexpr int32_t kStencilRow = 32;
constexpr int32_t kBarrierFramebufferWrite = 9;
constexpr int32_t kBarrierTextureUpload = 7;
constexpr int32_t kBarrierPixelBuffer = 6;
constexpr int32_t kBlitColor = 1;
constexpr int32_t kBlitDepth = 2;

constexpr GLenum kAlpha = 0x1906;
constexpr GLenum kRgb = 0x1907;
constexpr GLenum kRgba = 0x1908;
constexpr GLenum kRgb565 = 0x8363;
constexpr GLenum kUnsignedByte = 0x1401;
constexpr GLenum kFloat = 0x1406;
constexpr GLenum kHalfFloat = 0x140B;
// The OpenGL ES 2 extension has its own value for half floats, different from the core constant
// above, so both must be recognised.
constexpr GLenum kHalfFloatOes = 0x8D61;
constexpr GLenum kReadFormatQuery = 0x8B9B;
constexpr GLenum kReadTypeQuery = 0x8B9A;
constexpr GLenum kSamplesQuery = 0x80A9;
constexpr GLenum kTexture2D = 0x0DE1;
constexpr GLenum kCompareMode = 0x884C;
constexpr GLenum kCompareFunc = 0x884D;
constexpr GLenum kCompareRefToTexture = 0x884E;
constexpr GLenum kLequal = 0x0203;

// GL base formats as colour and alpha channel counts; false for any other.
bool ChannelCounts(GLenum format, int32_t& colors, int32_t& alphas)
{
    switch (format)
    {
    case 0x1908: // GL_RGBA
    case 0x8D99: // GL_RGBA_INTEGER
        colors = 3, alphas = 1;
        return true;
    case 0x1907: // GL_RGB
    case 0x8D98: // GL_RGB_INTEGER
        colors = 3, alphas = 0;
        return true;
    case 0x8227: // GL_RG
    case 0x8228: // GL_RG_INTEGER
        colors = 2, alphas = 0;
        return true;
    case 0x1903: // GL_RED
    case 0x8D94: // GL_RED_INTEGER
        colors = 1, alphas = 0;
        return true;
    case 0x1906: // GL_ALPHA
        colors = 0, alphas = 1;
        return true;
    case 0x1902: // GL_DEPTH_COMPONENT
    case 0x84F9: // GL_DEPTH_STENCIL
        // Depth formats are known but have no colour channels. They succeed with two zeros, and
        // RowsCopyCompatible has to turn that pair away itself.
        colors = 0, alphas = 0;
        return true;
    default:
        return false;
    }
}

bool RowIsFloat(const GLFormatRow& row)
{
    return (row.flags & (kGLFormatFloat32 | kGLFormatFloat16)) != 0;
}

bool RowIsInteger(const GLFormatRow& row)
{
    return (row.flags & kGLFormatInteger) != 0;
}

// Whether framebuffer pixels of the source row copy into a texture of the destination row.
bool RowsCopyCompatible(const GLEnumTables& tables, int32_t level, int32_t sourceRow, int32_t destinationRow)
{
    // Equal rows pass before any other test, so on OpenGL ES a float row can still be copied into
    // the same float row.
    if (sourceRow == destinationRow)
        return true;
    const GLFormatRow& source = tables.GetFormatRow(sourceRow);
    const GLFormatRow& destination = tables.GetFormatRow(destinationRow);
    // GL does not convert between integer and non-integer pixels in a framebuffer copy, on any
    // kind of context.
    if (RowIsInteger(source) != RowIsInteger(destination))
        return false;
    // Desktop GL converts between the remaining formats by itself; the tests below are for OpenGL
    // ES.
    if (IsDesktopContextLevel(level))
        return true;
    if (RowIsFloat(source) || RowIsFloat(destination))
        return false;
    int32_t sourceColors = 0, sourceAlphas = 0, destinationColors = 0, destinationAlphas = 0;
    if (!ChannelCounts(source.format, sourceColors, sourceAlphas) ||
        !ChannelCounts(destination.format, destinationColors, destinationAlphas))
        return false;
    // Without this test a depth destination would pass the comparison below, since every count is
    // at least zero.
    if ((sourceColors == 0 && sourceAlphas == 0) || (destinationColors == 0 && destinationAlphas == 0))
        return false;
    // OpenGL ES may drop channels in a copy but not invent them. RGBA (3, 1) into RGB (3, 0)
    // passes; RGB into RGBA fails on alpha, 0 against 1.
    return sourceColors >= destinationColors && sourceAlphas >= destinationAlphas;
}

// Bytes per pixel of a readable image format and whether the read format already matches it.
bool ReadTarget(int32_t format, GLenum readFormat, bool& matches)
{
    // A format outside these four, such as GL_BGRA reported by the driver, is taken as the match
    // for the image formats that begin with alpha.
    const bool other = readFormat != kRgba && readFormat != kRgb && readFormat != kAlpha && readFormat != kRgb565;
    switch (format)
    {
    case kTexFormatA8:
        matches = readFormat == kAlpha;
        return true;
    case kTexFormatR8G8B8:
        matches = readFormat == kRgb;
        return true;
    case kTexFormatR8G8B8A8:
    case kTexFormatR16G16B16A16F:
    case kTexFormatR32G32B32A32F:
        matches = readFormat == kRgba;
        return true;
    case kTexFormatA8R8G8B8:
    case kTexFormatR5G6B5:
        matches = format == kTexFormatR5G6B5 ? readFormat == kRgb565 : other;
        return true;
    case kTexFormatA32R32G32B32F:
        matches = other;
        return true;
    default:
        return false;
    }
}

void LogText(uint32_t mode, const char* text)
{
    LogMessage(text, 0, __FILE__, __LINE__, mode);
}

} // namespace

int32_t OpenGLDevice::GetRenderSurfaceSize(int32_t)
{
    // The size is that of the derived type, because the methods here cast every RenderSurface they
    // get to GLRenderSurface without a check.
    return int32_t(sizeof(GLRenderSurface));
}

int32_t OpenGLDevice::SurfaceFormatRow(const GLRenderSurface* surface)
{
    const GLEnumTables& tables = m_Api.GetEnumTables();
    // The back buffer's row is looked up from the device's back buffer format and the surface's
    // sRGB flag, not from its formatRow.
    if (surface->backBuffer)
        return tables.GetRenderTextureFormatRow(m_Api.GetCaps().backBufferRenderTextureFormat,
                                                (surface->flags & kSurfaceSrgb) != 0);
    // A surface without a valid row counts as row 3, the 8-bit RGBA row that GrabIntoTexture can
    // read back through memory.
    return surface->formatRow > 0 ? surface->formatRow : 3;
}

// Gives a surface its reference count and its storage: a texture when it has a texture record that
// can be rendered to at its sample count, otherwise render buffers. The caller fills in size,
// samples, flags and dimension first. The steps are count and format, texture, render buffers,
// then depth comparison.
bool OpenGLDevice::CreateSurface(RenderSurface* base, int32_t row, bool depth)
{
    auto* surface = static_cast<GLRenderSurface*>(base);
    const GLCaps& caps = m_Api.GetCaps();
    // 1.
    surface->formatRow = row;
    // The count lives on the heap because several surfaces can point to it; the last one to go
    // frees it in DestroySurface. A count that already exists is kept, so creating again does not
    // reset it.
    if (!surface->sharedCount)
    {
        surface->sharedCount = static_cast<int32_t*>(
            AllocateTagged(sizeof(int32_t), kGraphicsDeviceCategory, alignof(int32_t), __FILE__, __LINE__));
        if (!surface->sharedCount)
            return false;
        *surface->sharedCount = 1;
    }
    // With a maximum of 4, a request for 8 becomes 4 and 0 becomes 1. The inner max keeps the
    // upper bound at 1 or more, as std::clamp is undefined when its bounds are reversed.
    surface->samples = std::clamp(surface->samples, 1, std::max(1, caps.maxSamples));
    GLTextureRecord* record = surface->textureId != 0 ? GetOrCreateTextureRecord(surface->textureId) : nullptr;
    const GLFormatRow& format = m_Api.GetEnumTables().GetFormatRow(row);
    if (record)
        record->imageFormat = format.internalFormat;
    // 2.
    if (surface->flags & kGLSurfaceNoBackingImage)
        return true;
    // The texture below is created without a sample count. A multisampled surface therefore gets a
    // texture name only if the driver can render multisampled into an ordinary texture; otherwise
    // it goes to the render buffer branch.
    if (record && record->name == 0 && (surface->samples < 2 || caps.multisampledRenderToTexture))
        record->name = m_Api.GenTexture();
    if (record && record->name != 0)
    {
        record->formatRow = row;
        record->dimension = surface->dimension;
        // When the VR module accepts the texture name, the surface is complete and no storage is
        // allocated here. If it declines, creation carries on as for an ordinary texture.
        if (surface->flags & kSurfaceExternal)
            if (VrModuleInterface* vr = GetVrModule(); vr && vr->TakeExternalSurface(record->name, surface))
                return true;
        const int32_t mips = (surface->flags & kGLSurfaceMips) ? CalculateMipCount(surface->width, surface->height, 1) : 1;
        const bool cube = surface->dimension == kGLTextureKindCube;
        // A cube is created with one slice but recorded with a depth of 6, one for each face.
        const int32_t slices = cube ? 1 : std::max(1, surface->depthSlices);
        record->width = surface->width;
        record->height = surface->height;
        record->depth = cube ? 6 : slices;
        record->mipCount =
            m_Api.CreateTexture(record->name, surface->dimension, row, mips, surface->width, surface->height, slices);
        if (surface->dimension == kGLTextureKind2D)
        {
            m_Cache.BindTexture(record->name, kGLTextureKind2D, 0, kNoSamplerOverride);
            m_Api.SetTextureSampling(kGLTextureKind2D, 1, 1, 0, 0.0f, mips > 1, 2, -1);
        }
    }
    else
    {
        // 3.
        if (surface->renderbuffer == 0 && row > 0)
            surface->renderbuffer = m_Api.CreateRenderbuffer(surface->samples, row, surface->width, surface->height);
        // A format with stencil needs a second buffer where the driver cannot pack depth and
        // stencil together. Both buffers take the same clamped sample count and size, since
        // attachments of one framebuffer have to agree in samples.
        if (surface->stencilRenderbuffer == 0 && (format.flags & kGLFormatStencil) && !caps.packedDepthStencil &&
            !caps.es2VendorWorkaround)
            surface->stencilRenderbuffer =
                m_Api.CreateRenderbuffer(surface->samples, kStencilRow, surface->width, surface->height);
    }
    // 4.
    if (depth && (surface->flags & kSurfaceShadow) && surface->samples < 2 && record && record->name != 0)
    {
        // Sampling now compares the reference depth with the stored one and passes where it is
        // less or equal, as shadow samplers expect. Multisampled surfaces are left out along with
        // those that have no texture name.
        m_Cache.BindTexture(record->name, kGLTextureKind2D, 0, kNoSamplerOverride);
        m_Api.gl.glTexParameteri(kTexture2D, kCompareMode, GLint(kCompareRefToTexture));
        m_Api.gl.glTexParameteri(kTexture2D, kCompareFunc, GLint(kLequal));
    }
    return true;
}

bool OpenGLDevice::CreateColorSurface(RenderSurface* surface, int32_t format)
{
    if (!surface)
        return false;
    const int32_t row =
        m_Api.GetEnumTables().GetRenderTextureFormatRow(format, (surface->flags & kSurfaceSrgb) != 0);
    // Depth and shadow-map textures draw into their depth surface alone: their
    // colour surface has no image, so their formats need no colour row.
    if (row <= 0 && !(surface->flags & kGLSurfaceNoBackingImage))
        return false;
    // The format is remembered next to the row because ResolveIntoTemporary copies it to the
    // temporary surface.
    static_cast<GLRenderSurface*>(surface)->format = format;
    return CreateSurface(surface, row, false);
}

bool OpenGLDevice::CreateDepthSurface(RenderSurface* surface, int32_t depthFormat)
{
    if (!surface)
        return false;
    static_cast<GLRenderSurface*>(surface)->format = depthFormat;
    // The last argument marks a depth surface, which lets CreateSurface set up depth comparison if
    // the surface also has the shadow flag.
    return CreateSurface(surface, m_Api.GetEnumTables().GetDepthFormatRow(depthFormat), true);
}

void OpenGLDevice::DestroySurfaceResources(RenderSurface* surface)
{
    if (!surface)
        return;
    // The framebuffer manager is told first, while the surface still has its texture id, render
    // buffers and count; DestroySurface then takes them apart.
    if (GLFramebufferManager* framebuffers = Framebuffers())
        framebuffers->SurfaceDestroyed(surface, m_Registry);
    DestroySurface(surface);
}

RenderSurface* OpenGLDevice::AdoptExternalSurface(int32_t textureId, RenderSurface* external)
{
    auto* surface = static_cast<GLRenderSurface*>(GraphicsDevice::AdoptExternalSurface(textureId, external));
    // The adopted surface holds a reference of its own, which a later DestroySurface gives back.
    if (surface && surface->sharedCount)
        std::atomic_ref<int32_t>(*surface->sharedCount).fetch_add(1, std::memory_order_acq_rel);
    return surface;
}

// Gives up one reference and frees the backing with the last one. A second call on the same
// surface does nothing, because the count pointer is cleared on both paths.
void OpenGLDevice::DestroySurface(RenderSurface* base)
{
    auto* surface = static_cast<GLRenderSurface*>(base);
    if (!surface || !surface->sharedCount)
        return;
    // fetch_sub returns the value before the subtraction, hence the extra minus one. With two
    // owners the first call gets 1 and keeps the backing, the second gets 0 and frees it. The
    // acquire-release order makes the other owners' earlier writes visible to the one that frees.
    const int32_t left = std::atomic_ref<int32_t>(*surface->sharedCount).fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left <= 0)
    {
        FreeTagged(surface->sharedCount, kGraphicsDeviceCategory);
        surface->sharedCount = nullptr;
        // The VR module hears of the loss before the texture is deleted below.
        if (surface->flags & kSurfaceExternal)
            if (VrModuleInterface* vr = GetVrModule())
                vr->ExternalSurfaceDestroyed(surface);
        if (surface->textureId != 0)
        {
            // The active device may be another object than this one, so the texture is deleted
            // through it when it is an OpenGL device. The cast yields null for no device or
            // another kind, and this object does the work then.
            if (auto* device = dynamic_cast<OpenGLDevice*>(GetActiveGraphicsDevice()))
                device->DeleteTexture(surface->textureId);
            else
                DeleteTexture(surface->textureId);
        }
        if (surface->renderbuffer != 0)
            m_Api.DeleteRenderbuffer(surface->renderbuffer);
        if (surface->stencilRenderbuffer != 0)
            m_Api.DeleteRenderbuffer(surface->stencilRenderbuffer);
        surface->renderbuffer = 0;
        surface->stencilRenderbuffer = 0;
        return;
    }
    // Other aliases still use the backing: only this id's record goes.
    surface->sharedCount = nullptr;
    // Removing the record leaves the GL texture alone, as the other aliases reach it by the same
    // name through their own records.
    if (surface->textureId != 0)
        RemoveTextureRecord(surface->textureId);
}

void OpenGLDevice::AliasSurface(RenderSurface* base, int32_t newTextureId)
{
    auto* surface = static_cast<GLRenderSurface*>(base);
    if (!surface || !surface->sharedCount)
        return;
    // The record is copied whole, so both ids lead to the same GL texture name. The copy is
    // skipped when both ids share one record.
    if (const GLTextureRecord* record = LookupTextureRecord(surface->textureId))
        if (GLTextureRecord* alias = GetOrCreateTextureRecord(newTextureId); alias && alias != record)
            *alias = *record;
    // Relaxed order is enough because the caller's surface already holds a reference, so the count
    // cannot drop to zero meanwhile. Surfaces with only a render buffer have no record to copy but
    // are still counted.
    std::atomic_ref<int32_t>(*surface->sharedCount).fetch_add(1, std::memory_order_relaxed);
}

// Tells whether the source has to be blitted before its pixels can be read or copied. A negative
// destinationRow means there is no destination texture, which is how ReadPixels calls it.
bool OpenGLDevice::ResolveIsNeeded(const GLRenderSurface* source, int32_t sourceRow, int32_t destinationRow)
{
    const GLCaps& caps = m_Api.GetCaps();
    // There is nothing to resolve if the device has no separate multisampled targets, or if it
    // renders multisampled straight into textures.
    if (!caps.multisampledRenderTargets || caps.multisampledRenderToTexture)
        return false;
    const GLEnumTables& tables = m_Api.GetEnumTables();
    // Going from float to non-float, or back, asks for the blit even when the source has a single
    // sample.
    if (destinationRow >= 0 && caps.framebufferBlit &&
        RowIsFloat(tables.GetFormatRow(sourceRow)) != RowIsFloat(tables.GetFormatRow(destinationRow)))
        return true;
    // The back buffer's sample count comes from GL, which answers for the framebuffer bound at the
    // moment. Callers must therefore have applied the pending target already.
    if (source->backBuffer)
        return m_Api.GetInteger(kSamplesQuery) > 0;
    return source->samples > 1;
}

void OpenGLDevice::ResolveColorSurface(RenderSurface* sourceBase, RenderSurface* destinationBase)
{
    auto* source = static_cast<GLRenderSurface*>(sourceBase);
    auto* destination = static_cast<GLRenderSurface*>(destinationBase);
    if (!source || !destination || !source->sharedCount || !destination->sharedCount)
    {
        LogText(kLogWarning, "Resolving a render surface that has not been created");
        return;
    }
    GLTextureRecord* record = LookupTextureRecord(destination->textureId);
    // A surface backed by a texture has no render buffer and is turned away here, so only sources
    // that took the render buffer branch of CreateSurface get through.
    if (source->renderbuffer == 0 || !record || record->name == 0)
    {
        LogText(kLogWarning, "Resolving needs a multisampled source and a destination texture");
        return;
    }
    // Earlier writes recorded in the destination's stamps are dealt with before the blit writes to
    // the same texture.
    BarrierNow(record->writeStamp[0], record->writeStamp[1], kBarrierFramebufferWrite);
    GLFramebufferManager* framebuffers = Framebuffers();
    if (!framebuffers)
        return;
    framebuffers->ApplyPendingTarget();
    const GLCaps& caps = m_Api.GetCaps();
    if (!caps.multisampledRenderTargets || caps.multisampledRenderToTexture)
        return;
    const GLContextName from = framebuffers->GetFramebufferForColorSurface(source);
    const GLContextName to = framebuffers->GetFramebufferForColorSurface(destination);
    // One size, the source's, serves both sides, so the destination is expected to be at least as
    // large.
    m_Api.BlitFramebufferSimple(from, 1, to, source->width, source->height, kBlitColor);
    // This has to follow the blit: invalidated attachments have undefined contents, and the blit
    // reads from them.
    framebuffers->InvalidateDiscardedAttachments();
}

void OpenGLDevice::CopyDepthToTexture(RenderSurface*, RenderSurface* depthBase)
{
    auto* depth = static_cast<GLRenderSurface*>(depthBase);
    GLFramebufferManager* framebuffers = Framebuffers();
    if (!depth || !depth->sharedCount || !framebuffers)
    {
        LogText(kLogWarning, "Copying depth into a surface that has not been created");
        return;
    }
    // The source is whatever framebuffer is current, not a surface passed in. The pending target
    // has to be applied first, or the depth would come from the previous target.
    framebuffers->ApplyPendingTarget();
    const GLContextName from = framebuffers->GetCurrentFramebuffer();
    const GLContextName to = framebuffers->GetFramebufferForDepthSurface(depth);
    m_Api.BlitFramebufferSimple(from, 1, to, depth->width, depth->height, kBlitDepth);
}

void OpenGLDevice::ResolveDepthSurface(RenderSurface* base)
{
    // Depth is never read back from a multisampled surface: the check is all there is.
    auto* surface = static_cast<GLRenderSurface*>(base);
    if (!surface || !surface->sharedCount)
        LogText(kLogWarning, "Resolving a depth surface that has not been created");
}

// Blits the current framebuffer into a new single-sampled texture surface and leaves that bound
// for reading. The result goes back through ReleaseTemporary. On null the callers carry on with
// the original source.
GLRenderSurface* OpenGLDevice::ResolveIntoTemporary(GLRenderSurface* source, int32_t sourceRow)
{
    GLFramebufferManager* framebuffers = Framebuffers();
    auto* temporary = static_cast<GLRenderSurface*>(CreateRenderSurfaceProxy(true));
    if (!temporary || !framebuffers)
        return nullptr;
    temporary->textureId = CreateTextureId(nullptr);
    temporary->width = source->width;
    temporary->height = source->height;
    temporary->samples = 1;
    temporary->depthSlices = 1;
    temporary->dimension = kGLTextureKind2D;
    // No flags means no mips, no external owner and no sRGB flag. The sRGB choice is not lost,
    // because sourceRow already includes it and is passed on directly.
    temporary->flags = 0;
    temporary->format = source->backBuffer ? m_Api.GetCaps().backBufferRenderTextureFormat : source->format;
    if (!CreateSurface(temporary, sourceRow, false))
    {
        DeleteRenderSurface(temporary);
        return nullptr;
    }
    const GLContextName from = framebuffers->GetCurrentFramebuffer();
    const GLContextName to = framebuffers->GetFramebufferForColorSurface(temporary);
    m_Api.BlitFramebufferSimple(from, 1, to, source->width, source->height, kBlitColor);
    // Reads and copies that follow in the callers now take the resolved pixels; the callers put
    // the earlier read binding back.
    m_Api.BindFramebuffer(1, to);
    return temporary;
}

// Undoes ResolveIntoTemporary. Null returns at once without touching the bindings, so a caller
// that changed the draw binding on another path has to restore it there.
void OpenGLDevice::ReleaseTemporary(GLRenderSurface* temporary, const GLContextName& draw)
{
    if (!temporary)
        return;
    // The caller's framebuffer is bound for drawing before the temporary's framebuffer and texture
    // go away.
    m_Api.BindFramebuffer(0, draw);
    if (GLFramebufferManager* framebuffers = Framebuffers())
        framebuffers->SurfaceDestroyed(temporary, m_Registry);
    DestroySurface(temporary);
    DeleteRenderSurface(temporary);
}

GLRenderSurface* OpenGLDevice::CurrentColorSource()
{
    GLFramebufferManager* framebuffers = Framebuffers();
    if (!framebuffers)
        return nullptr;
    // An empty first colour slot stands for the back buffer. The surface returned for it belongs
    // to the framebuffer manager and must not be deleted.
    if (RenderSurface* color = framebuffers->GetCurrentSetup().colors[0])
        return static_cast<GLRenderSurface*>(color);
    return &framebuffers->GetBackBufferColor();
}

bool OpenGLDevice::ReadPixels(const ImageRef& image, int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t destinationX, int32_t destinationY)
{
    const int32_t format = image.GetFormat();
    bool matches = false;
    // This value only serves the first ReadTarget call, which asks whether the image format is
    // readable at all. The match is worked out again once the real read format is known.
    GLenum readFormat = kRgba;
    if (!ReadTarget(format, readFormat, matches))
        return false;
    // The region must lie inside the image: a script can ask for any rectangle.
    if (width <= 0 || height <= 0 || destinationX < 0 || destinationY < 0 ||
        int64_t(destinationX) + width > image.GetWidth() || int64_t(destinationY) + height > image.GetHeight())
    {
        // The sums in the test are 64-bit because a destination of 2147483647 plus a width of 1
        // would overflow 32 bits and could slip through.
        char text[200];
        std::snprintf(text, sizeof(text),
                      "ReadPixels: the region %d x %d at %d, %d does not fit the image of %d x %d", width, height,
                      destinationX, destinationY, image.GetWidth(), image.GetHeight());
        LogText(kLogError, text);
        return false;
    }
    // An image without pixels has nowhere to put the result; this counts as success and GL is not
    // touched.
    if (!image.HasData())
        return true;
    GLFramebufferManager* framebuffers = Framebuffers();
    GLRenderSurface* source = CurrentColorSource();
    if (!framebuffers || !source)
        return false;
    // 1.
    framebuffers->ApplyPendingTarget();
    // Both bindings are remembered, as the read binding is moved to the framebuffer being drawn to
    // and a resolve changes the bindings again.
    const GLContextName draw = m_Api.GetBoundFramebuffer(0);
    const GLContextName read = m_Api.GetBoundFramebuffer(1);
    m_Api.BindFramebuffer(1, draw);
    const int32_t sourceRow = SurfaceFormatRow(source);
    GLRenderSurface* temporary = ResolveIsNeeded(source, sourceRow, -1) ? ResolveIntoTemporary(source, sourceRow)
                                                                         : nullptr;
    // 2.
    const GLCaps& caps = m_Api.GetCaps();
    GLenum readType = kUnsignedByte;
    if (format == kTexFormatA32R32G32B32F || format == kTexFormatR16G16B16A16F || format == kTexFormatR32G32B32A32F)
        readType = caps.level == 1 ? kHalfFloatOes : kHalfFloat;
    // GL answers these queries for the framebuffer bound for reading, so they come after the
    // resolve, which may have bound the temporary.
    if (caps.implementationReadFormat)
    {
        readFormat = GLenum(m_Api.GetInteger(kReadFormatQuery));
        readType = GLenum(m_Api.GetInteger(kReadTypeQuery));
    }
    // The format was accepted above, so only the match is of interest this time.
    ReadTarget(format, readFormat, matches);
    const bool halfType = readType == kHalfFloat || readType == kHalfFloatOes;
    // 3.
    const GLEnumTables& tables = m_Api.GetEnumTables();
    const int32_t bytesPerPixel = GetTextureFormatBytesPerPixel(format);
    // The offset is computed in pointer width. With 256 bytes per row and 4 per pixel, the
    // position 2, 3 lies at 3 * 256 + 2 * 4 = 776.
    uint8_t* destination = image.GetImageData() + intptr_t(destinationY) * image.GetRowBytes() +
                           intptr_t(destinationX) * bytesPerPixel;
    const GLFormatRow& row = tables.GetFormatRow(tables.GetTextureFormatRow(format, false));
    // 4. Straight into the image only when GL writes exactly its pixel layout:
    // a half-float read into 32-bit floats, or a float read into half floats,
    // would write pixels of the wrong size (past the end for the latter), so
    // those go through the temporary image like every other mismatch.
    const bool tight = image.GetRowBytes() == width * bytesPerPixel;
    // GL writes the rows one behind the other. For a 64-pixel region in a 128-pixel RGBA8 image,
    // 256 bytes per row do not equal 512, so the direct way is ruled out; otherwise the second row
    // would land in the right half of the first.
    const bool direct =
        tight && row.format == readFormat && row.type == readType && width == image.GetWidth() && matches;
    if (direct)
        m_Api.gl.glReadPixels(x, y, width, height, readFormat, readType, destination);
    else
    {
        // 5.
        const bool wide = (halfType || readType == kFloat) && (format == kTexFormatA32R32G32B32F ||
                                                               format == kTexFormatR16G16B16A16F ||
                                                               format == kTexFormatR32G32B32A32F);
        // Float precision is kept only if both the read type and the image are float; in every
        // other case 8 bits per channel are read. Half-float images also go through 32-bit floats
        // here.
        const int32_t temporaryFormat = wide ? kTexFormatR32G32B32A32F : kTexFormatR8G8B8A8;
        Image pixels(width, height, temporaryFormat);
        if (pixels.HasData())
        {
            // Format and type come from the temporary image's own row, so what GL writes matches
            // the buffer made for it.
            const GLFormatRow& temporaryRow = tables.GetFormatRow(tables.GetTextureFormatRow(temporaryFormat, false));
            m_Api.gl.glReadPixels(x, y, width, height, temporaryRow.format, temporaryRow.type, pixels.GetImageData());
            // The sub-image confines the copy to the requested region, and the copy converts from
            // the temporary format to that of the image.
            image.GetSubImage(destinationX, destinationY, width, height).CopyPixelsFrom(pixels, 0);
        }
    }
    // 6.
    ReleaseTemporary(temporary, draw);
    // The read binding is restored last, because until here it may have been the temporary's
    // framebuffer.
    m_Api.BindFramebuffer(1, read);
    return true;
}

// Variant with plain integer arguments, the first being the address of an ImageRef. The pixels go
// to the image's corner 0, 0, so width and height may not exceed the image's.
bool OpenGLDevice::ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height)
{
    const auto* target = reinterpret_cast<const ImageRef*>(image);
    if (!target)
        return false;
    return ReadPixels(*target, int32_t(x), int32_t(y), int32_t(width), int32_t(height), 0, 0);
}

// Copies a rectangle of the current colour target to the corner 0, 0 of a texture. The ways are
// tried in this order: a direct resolve for a full-size grab, drawing with the source as a
// texture, a GL copy, an integer blit, and last a read into memory with an upload. Both
// framebuffer bindings are back in place at the end.
void OpenGLDevice::GrabIntoTexture(RenderSurface* textureSurface, int32_t x, int32_t y, int32_t width,
                                   int32_t height)
{
    auto* target = static_cast<GLRenderSurface*>(textureSurface);
    GLFramebufferManager* framebuffers = Framebuffers();
    GLRenderSurface* source = CurrentColorSource();
    GLTextureRecord* record = target ? LookupTextureRecord(target->textureId) : nullptr;
    // A target without a GL texture and an empty rectangle are ignored without a message.
    if (!framebuffers || !source || !record || record->name == 0 || width <= 0 || height <= 0)
        return;
    const GLCaps& caps = m_Api.GetCaps();
    const GLEnumTables& tables = m_Api.GetEnumTables();
    // 1.
    framebuffers->ApplyPendingTarget();
    const GLContextName draw = m_Api.GetBoundFramebuffer(0);
    const GLContextName read = m_Api.GetBoundFramebuffer(1);
    m_Api.BindFramebuffer(1, draw);
    const int32_t sourceRow = SurfaceFormatRow(source);
    const int32_t destinationRow = SurfaceFormatRow(target);
    // 2.
    GLRenderSurface* temporary = nullptr;
    if (ResolveIsNeeded(source, sourceRow, destinationRow))
    {
        BarrierNow(record->writeStamp[0], record->writeStamp[1], kBarrierFramebufferWrite);
        // A grab of the whole surface into the same format, such as 1920 x 1080 at 0, 0 from a
        // source of that size, can be resolved straight into the target without a temporary.
        if (x == 0 && y == 0 && width == source->width && height == source->height && sourceRow == destinationRow)
        {
            m_Api.BlitFramebufferSimple(draw, 1, framebuffers->GetFramebufferForColorSurface(target), width, height,
                                        kBlitColor);
            // This path skips the clean-up at the end, so it restores both bindings itself.
            m_Api.BindFramebuffer(0, draw);
            m_Api.BindFramebuffer(1, read);
            return;
        }
        temporary = ResolveIntoTemporary(source, sourceRow);
        // From here on the resolved copy is the source, with its own texture id for the lookup
        // below. If it could not be made, the original source stays in use.
        if (temporary)
            source = temporary;
    }
    // 3.
    m_Cache.BindTexture(record->name, kGLTextureKind2D, 0, kNoSamplerOverride);
    BarrierNow(record->writeStamp[0], record->writeStamp[1], kBarrierTextureUpload);
    const GLTextureRecord* sourceRecord = LookupTextureRecord(source->textureId);
    // The back buffer is excluded explicitly, as it is not a texture that can be sampled.
    const bool sourceHasTexture = sourceRecord && sourceRecord->name != 0 && !source->backBuffer;
    const bool sourceInteger = RowIsInteger(tables.GetFormatRow(sourceRow));
    const bool destinationInteger = RowIsInteger(tables.GetFormatRow(destinationRow));
    // Drawing samples the source and writes the target, so channel layouts need not match. Integer
    // textures would need a different sampler type in the shader and take one of the ways below.
    if (sourceHasTexture && !sourceInteger)
    {
        // 4.
        const GLContextName to = framebuffers->GetFramebufferForColorSurface(target);
        // The target becomes the draw framebuffer for the blitter, which takes its pixels from the
        // source's texture id and not from the read framebuffer.
        m_Api.BindFramebuffer(0, to);
        m_Api.BindFramebuffer(1, to);
        if (GLBlitter* blitter = framebuffers->GetBlitter())
            blitter->Blit(*this, source->width, source->height, source->textureId, x, y, width, height, 0, 0, width,
                          height);
        // Only the draw binding is restored here; the read binding is put back at the end for all
        // of these branches.
        m_Api.BindFramebuffer(0, draw);
    }
    else if (RowsCopyCompatible(tables, caps.level, sourceRow, destinationRow))
        // 5.
        m_Api.gl.glCopyTexSubImage2D(kTexture2D, 0, 0, 0, x, y, width, height);
    else if (caps.framebufferBlit && sourceInteger && destinationInteger)
    {
        // 6.
        const GLContextName from =
            sourceHasTexture ? framebuffers->GetFramebufferForColorSurface(source) : framebuffers->GetCurrentFramebuffer();
        // Both rectangles have the same size, so nothing is scaled: a 64 x 32 grab at 10, 20 ends
        // up at 0, 0 as 64 x 32.
        m_Api.BlitFramebuffer(from, 1, framebuffers->GetFramebufferForColorSurface(target), GLContextName{0, uintptr_t(-1)},
                              x, y, width, height, 0, 0, width, height, kBlitColor);
        m_Api.BindFramebuffer(0, draw);
    }
    else
    {
        // 7.
        BarrierNow(record->writeStamp[0], record->writeStamp[1], kBarrierPixelBuffer);
        // Only row 3 can go through memory, because the read below is fixed to RGBA with unsigned
        // bytes. Any other row is logged and the texture keeps its contents.
        if (sourceRow == 3)
        {
            // Four bytes for each pixel: 256 x 128 takes 131072 bytes.
            const size_t bytes = size_t(width) * size_t(height) * 4;
            auto* pixels = static_cast<uint8_t*>(
                AllocateTagged(uint32_t(bytes), kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
            // If the memory is not available, the grab is dropped and the texture stays as it was.
            if (pixels)
            {
                m_Api.gl.glReadPixels(x, y, width, height, kRgba, kUnsignedByte, pixels);
                // The pixels are 8-bit RGBA whatever the destination's row: they
                // go up as such, so GL reads no more than the buffer holds.
                m_Api.UploadTextureLevel(record->name, kGLTextureKind2D, 0, 3, 0, width, height, 1, int32_t(bytes),
                                         pixels);
                FreeTagged(pixels, kGraphicsDeviceCategory);
            }
        }
        else
        {
            char text[160];
            std::snprintf(text, sizeof(text), "Cannot grab the framebuffer of format %d into a texture", sourceRow);
            LogText(kLogError, text);
        }
    }
    // 8.
    m_Api.BindFramebuffer(1, read);
    ReleaseTemporary(temporary, draw);
}

// Only the colour surface is filled; the second surface is ignored.
void OpenGLDevice::GrabIntoSurface(RenderSurface* color, RenderSurface*, int32_t x, int32_t y, int32_t width,
                                   int32_t height)
{
    GrabIntoTexture(color, x, y, width, height);
}

void OpenGLDevice::GetActiveColorSurface(RenderSurface*& out, int32_t index)
{
    GLFramebufferManager* framebuffers = Framebuffers();
    // The output is written in every case, null for an index out of range. Null is also what a
    // valid but empty slot gives, which for slot 0 means the back buffer, as in
    // CurrentColorSource.
    out = framebuffers && index >= 0 && index < kMaxRenderTargets ? framebuffers->GetCurrentSetup().colors[index]
                                                                   : nullptr;
}

void OpenGLDevice::GetActiveDepthSurface(RenderSurface*& out)
{
    GLFramebufferManager* framebuffers = Framebuffers();
    out = framebuffers ? framebuffers->GetCurrentSetup().depth : nullptr;
}

void OpenGLDevice::SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth)
{
    // The framebuffer manager takes references, so it is called only with both surfaces present.
    // The base class gets the pointers in any case, null included.
    if (GLFramebufferManager* framebuffers = Framebuffers(); framebuffers && color && depth)
        framebuffers->SetBackBufferSurfaces(*static_cast<GLRenderSurface*>(color),
                                            *static_cast<GLRenderSurface*>(depth));
    GraphicsDevice::SetBackBufferSurfaces(color, depth);
}

void OpenGLDevice::DiscardSurfaceContents(RenderSurface* surface)
{
    if (!surface)
        return;
    if (GLFramebufferManager* framebuffers = Framebuffers())
        framebuffers->SetSurfaceActions(surface);
}

void OpenGLDevice::DiscardSurface(RenderSurface* surface, int32_t)
{
    // The second argument has no effect here.
    DiscardSurfaceContents(surface);
}

void OpenGLDevice::GenerateSurfaceMips(RenderSurface* color)
{
    // A texture id of 0 means there is no texture to build mips for, as with a surface that has
    // only a render buffer.
    if (color && color->textureId != 0)
        GenerateMips(color->textureId);
}

void OpenGLDevice::SetSurfaceName(RenderSurface* base, const char* name)
{
    auto* surface = static_cast<GLRenderSurface*>(base);
    if (!surface || !name)
        return;
    // The label goes to the texture if there is one with a GL name, otherwise to the render
    // buffer. A surface with neither is left unnamed, and a separate stencil buffer gets no label.
    if (const GLTextureRecord* record = LookupTextureRecord(surface->textureId); record && record->name != 0)
        SetTextureName(surface->textureId, name);
    else if (surface->renderbuffer != 0)
        m_Api.SetObjectLabel(kGLLabelRenderbuffer, surface->renderbuffer, GLsizei(std::strlen(name)), name);
}
