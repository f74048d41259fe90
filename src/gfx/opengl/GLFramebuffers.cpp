// Framebuffer objects: the GL API's framebuffer and render-buffer
// operations, the framebuffer made for a render-target description, the
// per-context framebuffer manager with its cache, and the context registry.

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLBlitter.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLContextRegistry.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/GLStateCache.h"
#include "gfx/opengl/GLContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr uint32_t kLogError = 1;
// Colour attachment points are numbered consecutively, so adding a slot index gives the point of
// that slot: slot 3 is 0x8CE0 + 3 = 0x8CE3.
constexpr GLenum kColorAttachment0 = 0x8CE0;
constexpr GLenum kDepthAttachment = 0x8D00;
constexpr GLenum kStencilAttachment = 0x8D20;
constexpr GLenum kFramebufferComplete = 0x8CD5;
constexpr GLenum kAttachmentObjectType = 0x8CD0;
constexpr GLenum kAttachmentObjectName = 0x8CD1;
constexpr GLenum kTexture = 0x1702;
constexpr GLenum kReadBuffer = 0x0C02;
constexpr GLenum kLinear = 0x2601;
constexpr GLenum kNearest = 0x2600;
constexpr GLenum kScaledResolveFastest = 0x90BB;
// The six cube faces follow each other from here, so a face index 0 to 5 is simply added: face 5
// is 0x851A.
constexpr GLenum kCubeMapPositiveX = 0x8515;
constexpr GLenum kNone = 0;
// GL names the buffers of framebuffer 0 with these three values when they are invalidated;
// framebuffer objects use the attachment points above instead.
constexpr GLenum kColor = 0x1800;
constexpr GLenum kDepth = 0x1801;
constexpr GLenum kStencil = 0x1802;
// The clear of don't-care attachments where the driver needs one.
constexpr float kLoadClearAlpha = 1.0f;
constexpr float kLoadClearDepth = 1.0f;

// One instance serves the managers of all contexts. Each entry is tested for null before it is
// called here, so a hook can be installed late or left out.
GLSurfaceHooks s_SurfaceHooks;

// An unchecked downcast: the surface must really be a GLRenderSurface. Null stays null.
GLRenderSurface* AsGL(RenderSurface* surface)
{
    return static_cast<GLRenderSurface*>(surface);
}

// Decides whether there is anything to attach, draw to or clear. The cache key, the attachment
// code, the draw-buffer list and Clear share this test so that they agree on which slots count;
// null is treated like a surface without backing.
bool IsBacked(const RenderSurface* surface)
{
    return surface && !(surface->flags & kGLSurfaceNoBackingImage);
}

// Looks the surface's format up in the depth map, so the surface must be a non-null depth surface:
// a colour surface keeps a render-texture format in the same field, which would index the wrong
// map.
bool DepthFormatHasStencil(const GLApi& api, const RenderSurface* surface)
{
    const GLEnumTables& tables = api.GetEnumTables();
    const int32_t row = tables.GetDepthFormatRow(static_cast<const GLRenderSurface*>(surface)->format);
    const uint32_t flags = tables.GetFormatRow(row).flags;
    return (flags & kGLFormatDepth) && (flags & kGLFormatStencil);
}

bool IsDepthFormat(const GLApi& api, const RenderSurface* surface)
{
    const GLEnumTables& tables = api.GetEnumTables();
    const int32_t row = tables.GetDepthFormatRow(static_cast<const GLRenderSurface*>(surface)->format);
    return (tables.GetFormatRow(row).flags & kGLFormatDepth) != 0;
}

// The colour count a description really has: one colour surface without
// backing image counts as none.
int32_t EffectiveColorCount(const RenderTargetSetup& setup)
{
    // Only the single-colour case collapses to 0. Two unbacked surfaces still count as 2, because
    // the slot positions matter once there are several; the clamp keeps a bad count inside the
    // fixed arrays.
    if (setup.colorCount == 1 && !IsBacked(setup.colors[0]))
        return 0;
    return std::clamp(setup.colorCount, 0, kMaxRenderTargets);
}

} // namespace

GLSurfaceHooks& GetGLSurfaceHooks()
{
    return s_SurfaceHooks;
}

GLTextureRecord* LookupTextureRecord(int32_t textureId)
{
    // The lookup returns an untyped pointer, so this cast holds only while the records kept under
    // texture ids are GLTextureRecord objects.
    return static_cast<GLTextureRecord*>(FindNativeTexture(textureId));
}

// Takes the result of glCheckFramebufferStatus. That call returns 0 when it fails itself, which
// ends up in the default text.
const char* GetFramebufferStatusName(GLenum status)
{
    switch (status)
    {
    case 0x8CD6:
        return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case 0x8CD7:
        return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case 0x8CD9:
        return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS";
    case 0x8CDA:
        return "GL_FRAMEBUFFER_INCOMPLETE_FORMATS";
    case 0x8CDB:
        return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
    case 0x8CDC:
        return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
    case 0x8CDD:
        return "GL_FRAMEBUFFER_UNSUPPORTED";
    case 0x8D56:
        return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    default:
        return "unknown framebuffer status";
    }
}

// ---- GL API operations -------------------------------------------------------------------------

GLContextName GLApi::GenFramebuffer()
{
    // Framebuffer objects are not shared between contexts, so the number alone is ambiguous: name
    // 5 may be a different object in each. The context tag stored beside it tells them apart.
    GLuint name = 0;
    gl.glGenFramebuffers(1, &name);
    return {name, m_ContextTag};
}

// Deletes a framebuffer and marks the caller's handle as deleted. Wherever it is bound, the
// replacement is bound first.
void GLApi::DeleteFramebuffer(GLContextName& framebuffer, GLContextName replacement)
{
    // Name 0 is the window's own framebuffer and cannot be deleted; the other pair is the mark
    // this method leaves behind, which makes a second call harmless.
    if (framebuffer.name == 0 || (framebuffer.name == kDeletedGLName && framebuffer.tag == kNoGLContext))
        return;
    // A framebuffer cannot replace itself, so framebuffer 0 takes over when both arguments are the
    // same.
    if (replacement == framebuffer)
        replacement = {0, uintptr_t(-1)};
    // GL would fall back to framebuffer 0 by itself on deletion, but m_Framebuffers would go on
    // holding the dead name. Rebinding through BindFramebuffer beforehand lets the draw and read
    // slots follow.
    if (m_Framebuffers[0] == framebuffer)
        BindFramebuffer(0, replacement);
    if (m_Framebuffers[1] == framebuffer)
        BindFramebuffer(1, replacement);
    // A number from another context could belong to an unrelated object in this one, so it is not
    // passed on; a foreign marker goes to GL in its place.
    const GLuint name = framebuffer.tag == m_ContextTag ? framebuffer.name : kForeignGLName;
    gl.glDeleteFramebuffers(1, &name);
    framebuffer = {kDeletedGLName, kNoGLContext};
}

// Tests completeness by binding the framebuffer to the draw slot for a moment and putting the
// previous one back. The result is the same with or without a report; the flag only decides
// whether the status and the attachments are logged.
bool GLApi::CheckFramebufferStatus(const GLContextName& framebuffer, bool report)
{
    const GLContextName previous = m_Framebuffers[0];
    BindFramebuffer(0, framebuffer);
    const GLenum status = gl.glCheckFramebufferStatus(gl::kFramebuffer);
    const bool complete = status == kFramebufferComplete;
    if (!complete && report)
    {
        std::string text = "Framebuffer is not complete: ";
        text += GetFramebufferStatusName(status);
        // Adds one line per occupied attachment point. It queries the framebuffer bound at that
        // moment, so it has to run before the previous binding is restored.
        auto describe = [this, &text](GLenum attachment, const char* what, int index)
        {
            GLint type = 0, name = 0;
            gl.glGetFramebufferAttachmentParameteriv(gl::kFramebuffer, attachment, kAttachmentObjectType, &type);
            // Object type 0 means nothing is attached at this point, so there is no name to ask
            // for.
            if (type == 0)
                return;
            gl.glGetFramebufferAttachmentParameteriv(gl::kFramebuffer, attachment, kAttachmentObjectName, &name);
            char line[128];
            std::snprintf(line, sizeof(line), "\n%s %d: %s %d", what, index,
                          GLenum(type) == kTexture             ? "texture"
                          : GLenum(type) == gl::kRenderbuffer ? "render buffer"
                                                               : "other object",
                          int(name));
            text += line;
        };
        for (int i = 0; i < m_Caps->colorAttachments; ++i)
            describe(kColorAttachment0 + GLenum(i), "colour attachment", i);
        describe(kDepthAttachment, "depth attachment", 0);
        describe(kStencilAttachment, "stencil attachment", 0);
        LogMessage(text.c_str(), 0, __FILE__, __LINE__, kLogError);
    }
    BindFramebuffer(0, previous);
    return complete;
}

// Makes a render buffer with storage in the internal format of the given format row. It leaves
// render buffer 0 bound rather than whatever was bound before.
GLuint GLApi::CreateRenderbuffer(int32_t samples, int32_t row, int32_t width, int32_t height)
{
    GLuint name = 0;
    gl.glGenRenderbuffers(1, &name);
    gl.glBindRenderbuffer(gl::kRenderbuffer, name);
    const GLenum internal = m_Tables->GetFormatRow(row).internalFormat;
    // Multisampling needs a sample count above 1, the capability and the loaded function. If one
    // is missing the storage silently becomes single-sampled: asking for 4 samples without the
    // capability gives an ordinary buffer, and the caller is not told.
    if (samples > 1 && m_Caps->multisampledRenderTargets && gl.glRenderbufferStorageMultisample)
        gl.glRenderbufferStorageMultisample(gl::kRenderbuffer, samples, internal, width, height);
    else
        gl.glRenderbufferStorage(gl::kRenderbuffer, internal, width, height);
    gl.glBindRenderbuffer(gl::kRenderbuffer, 0);
    return name;
}

// Sets the caller's name to the deleted marker, so a repeated call returns at once. Unlike
// framebuffers, render buffers are shared between sharing contexts, so the name carries no context
// tag.
void GLApi::DeleteRenderbuffer(GLuint& name)
{
    if (name == 0 || name == kDeletedGLName)
        return;
    gl.glBindRenderbuffer(gl::kRenderbuffer, 0);
    gl.glDeleteRenderbuffers(1, &name);
    name = kDeletedGLName;
}

// Copies a rectangle between two framebuffers, resolving and scaling as needed, and puts the
// previous draw and read bindings back. The intermediate framebuffer is touched only when a
// multisampled source must be scaled and the driver cannot do both in one blit.
void GLApi::BlitFramebuffer(const GLContextName& source, int32_t readBuffer, const GLContextName& destination,
                            const GLContextName& intermediate, GLint sx, GLint sy, GLint sw, GLint sh, GLint dx,
                            GLint dy, GLint dw, GLint dh, int32_t mask)
{
    // Only the sizes count, not the positions: moving a 640x360 area elsewhere is no scaling,
    // while 1920x1080 to 960x540 is.
    const bool scaling = sw != dw || sh != dh;
    const GLContextName previousDraw = m_Framebuffers[0];
    const GLContextName previousRead = m_Framebuffers[1];
    // GL reports the sample count of the framebuffer bound for drawing, so the source has to sit
    // in the draw slot while it is queried.
    BindFramebuffer(0, source);
    GLint samples = 0;
    gl.glGetIntegerv(gl::kSamples, &samples);
    const bool multisampled = samples > 1;
    // A plain blit from a multisampled source must keep the size of the rectangle. Without the
    // scaled-resolve capability, resolving and scaling therefore have to be separate blits.
    const bool twoPasses = scaling && multisampled && !m_Caps->scaledResolve;
    const GLenum filter = scaling ? (multisampled ? kScaledResolveFastest : kLinear) : kNearest;

    GLint previousReadBuffer = 0;
    gl.glGetIntegerv(kReadBuffer, &previousReadBuffer);
    BindFramebuffer(1, source);
    bool readBufferChanged = false;
    if (readBuffer != 1)
    {
        gl.glReadBuffer(GetGLReadBuffer(readBuffer));
        readBufferChanged = true;
    }
    const GLbitfield bits = GetGLBlitMask(mask);
    if (twoPasses)
    {
        // The first pass resolves without moving or resizing, so the intermediate must reach as
        // far as the source rectangle does: a 640x360 area at (100, 50) needs at least 740x410
        // there.
        BindFramebuffer(0, intermediate);
        gl.glBlitFramebuffer(sx, sy, sx + sw, sy + sh, sx, sy, sx + sw, sy + sh, bits, kNearest);
        // The resolved copy now becomes the source. Being single-sampled, it may be scaled with an
        // ordinary linear filter.
        BindFramebuffer(1, intermediate);
        BindFramebuffer(0, destination);
        gl.glBlitFramebuffer(sx, sy, sx + sw, sy + sh, dx, dy, dx + dw, dy + dh, bits, kLinear);
    }
    else
    {
        BindFramebuffer(0, destination);
        gl.glBlitFramebuffer(sx, sy, sx + sw, sy + sh, dx, dy, dx + dw, dy + dh, bits, filter);
    }
    BindFramebuffer(1, previousRead);
    if (readBufferChanged)
        gl.glReadBuffer(GLenum(previousReadBuffer));
    BindFramebuffer(0, previousDraw);
}

void GLApi::BlitFramebufferSimple(const GLContextName& source, int32_t readBuffer, const GLContextName& destination,
                                  GLint width, GLint height, int32_t mask)
{
    // Without blit support the call does nothing and reports nothing; the destination keeps its
    // contents.
    if (!m_Caps->framebufferBlit)
        return;
    // Both rectangles have the same size, so the two-pass path cannot be taken and framebuffer 0
    // merely fills the intermediate argument.
    BlitFramebuffer(source, readBuffer, destination, GLContextName{0, uintptr_t(-1)}, 0, 0, width, height, 0, 0,
                    width, height, mask);
}

// ---- framebuffer creation ----------------------------------------------------------------------

FramebufferKey FramebufferKey::FromSetup(const RenderTargetSetup& setup)
{
    // The key holds GL ids instead of surface pointers, so different surface objects over the same
    // texture share one framebuffer. The price is that entries have to be removed when an id dies,
    // as the id may be used again.
    FramebufferKey key;
    key.colorCount = uint32_t(EffectiveColorCount(setup));
    // A null slot keeps the pair {0, 0} but still counts towards colorCount, so colours {A, null,
    // B} and {A, B} give different keys.
    for (uint32_t i = 0; i < key.colorCount; ++i)
        if (const GLRenderSurface* surface = static_cast<const GLRenderSurface*>(setup.colors[i]))
            key.colors[i] = {uint32_t(surface->textureId), surface->renderbuffer};
    const GLRenderSurface* depth = static_cast<const GLRenderSurface*>(setup.depth);
    // A depth surface without backing gives the same key as no depth at all, just as neither gets
    // attached.
    key.hasDepth = IsBacked(depth) ? 1 : 0;
    if (key.hasDepth)
    {
        key.depthRenderbuffer = depth->renderbuffer;
        key.depthTextureId = uint32_t(depth->textureId);
        key.stencilRenderbuffer = depth->stencilRenderbuffer;
    }
    // These select the part of a texture that is attached, so two mips of one texture need two
    // framebuffers.
    key.mipLevel = setup.mipLevel;
    key.slice = setup.depthSlice;
    key.face = setup.cubeFace;
    return key;
}

// Compares field by field, the first difference deciding: one colour with texture 9 sorts before
// two colours with texture 3. Whatever changes the attachments must take part here, or two
// different targets would share a cache entry.
bool FramebufferKey::operator<(const FramebufferKey& o) const
{
    if (colorCount != o.colorCount)
        return colorCount < o.colorCount;
    // The counts are equal at this point, so one bound serves both keys; slots beyond it are not
    // looked at.
    for (uint32_t i = 0; i < colorCount; ++i)
    {
        if (colors[i].textureId != o.colors[i].textureId)
            return colors[i].textureId < o.colors[i].textureId;
        if (colors[i].renderbuffer != o.colors[i].renderbuffer)
            return colors[i].renderbuffer < o.colors[i].renderbuffer;
    }
    if (hasDepth != o.hasDepth)
        return hasDepth < o.hasDepth;
    // Both keys agree on hasDepth here. Without depth the three ids carry no meaning and are
    // skipped.
    if (hasDepth)
    {
        if (depthRenderbuffer != o.depthRenderbuffer)
            return depthRenderbuffer < o.depthRenderbuffer;
        if (depthTextureId != o.depthTextureId)
            return depthTextureId < o.depthTextureId;
        if (stencilRenderbuffer != o.stencilRenderbuffer)
            return stencilRenderbuffer < o.stencilRenderbuffer;
    }
    if (mipLevel != o.mipLevel)
        return mipLevel < o.mipLevel;
    if (slice != o.slice)
        return slice < o.slice;
    return face < o.face;
}

// Derived from the ordering, so equality covers exactly the fields that the map's lookups compare.
bool FramebufferKey::Equals(const FramebufferKey& o) const
{
    return !(*this < o) && !(o < *this);
}

// Tells whether a framebuffer cached under this key would lose an attachment if the surface died.
// It compares ids, so it also finds framebuffers made through another surface object over the same
// texture or render buffer.
bool FramebufferKey::References(const RenderSurface* surface) const
{
    if (!surface)
        return false;
    const GLRenderSurface* gl = static_cast<const GLRenderSurface*>(surface);
    // Id and render buffer 0 stand for none, which every key would share.
    const uint32_t id = uint32_t(gl->textureId);
    const uint32_t buffer = gl->renderbuffer;
    auto matches = [](uint32_t value, uint32_t wanted) { return wanted != 0 && value == wanted; };
    for (uint32_t i = 0; i < colorCount; ++i)
        if (matches(colors[i].textureId, id) || matches(colors[i].renderbuffer, buffer))
            return true;
    // The stencil slot is checked against both buffers of the surface, since stencil can live in
    // the depth buffer or in one of its own.
    return hasDepth && (matches(depthTextureId, id) || matches(depthRenderbuffer, buffer) ||
                        matches(stencilRenderbuffer, buffer) || matches(stencilRenderbuffer, gl->stencilRenderbuffer));
}

// Builds a new framebuffer object for the description and leaves the previous draw binding in
// place. It neither caches the result nor checks it for completeness; GetOrCreateFramebuffer does
// the caching.
GLContextName CreateFramebufferForTarget(GLApi& api, const RenderTargetSetup& setup)
{
    GLFunctions& gl = api.gl;
    const GLCaps& caps = api.GetCaps();
    const GLContextName framebuffer = api.GenFramebuffer();
    // Framebuffers are made when a target is requested, while an earlier target is still the bound
    // one, so that binding must survive the attachment calls below.
    const GLContextName previous = api.GetBoundFramebuffer(0);
    api.BindFramebuffer(0, framebuffer);
    const GLenum target = caps.drawFramebufferTarget;

    const int32_t count = std::clamp(setup.colorCount, 0, kMaxRenderTargets);
    for (int32_t i = 0; i < count; ++i)
    {
        const GLRenderSurface* surface = static_cast<const GLRenderSurface*>(setup.colors[i]);
        // A skipped slot leaves a gap instead of moving the later ones up: with {A, unbacked, B}
        // the attachments are 0 and 2, which matches the draw-buffer list.
        if (!IsBacked(surface))
            continue;
        const GLenum attachment = kColorAttachment0 + GLenum(i);
        // A texture takes precedence over a render buffer. The render buffer is used when the id
        // has no record or its record has no GL name yet.
        const GLTextureRecord* record = LookupTextureRecord(surface->textureId);
        if (record && record->name != 0)
        {
            const GLuint name = record->name;
            const int32_t level = setup.mipLevel;
            switch (surface->dimension)
            {
            case kGLTextureKind3D:
            case kGLTextureKind2DArray:
            case kGLTextureKindCubeArray:
                // Slice -1 asks for all layers at once, which needs glFramebufferTexture. Where
                // that function is not loaded, layer 0 alone is attached.
                if (setup.depthSlice == -1 && gl.glFramebufferTexture)
                    gl.glFramebufferTexture(target, attachment, name, level);
                else
                    gl.glFramebufferTextureLayer(target, attachment, name, level,
                                                 setup.depthSlice == -1 ? 0 : setup.depthSlice);
                break;
            // A single face is attached unless slice -1 asks for the whole cube. The clamp turns
            // the face value -1, which the manager's own descriptions use, into face 0 (0x8515).
            case kGLTextureKindCube:
                if (setup.depthSlice == -1 && gl.glFramebufferTexture)
                    gl.glFramebufferTexture(target, attachment, name, level);
                else
                    gl.glFramebufferTexture2D(target, attachment,
                                              kCubeMapPositiveX + GLenum(std::clamp(setup.cubeFace, 0, 5)), name,
                                              level);
                break;
            default:
                // With this extension the texture itself stays single-sampled and the driver
                // resolves into it implicitly, so the sample count is given at the attachment.
                if (surface->samples >= 2 && caps.multisampledRenderToTexture && gl.glFramebufferTexture2DMultisample)
                    gl.glFramebufferTexture2DMultisample(target, attachment, gl::kTexture2D, name, level,
                                                         surface->samples);
                else
                    gl.glFramebufferTexture2D(target, attachment, gl::kTexture2D, name, level);
                break;
            }
        }
        else
            gl.glFramebufferRenderbuffer(target, attachment, gl::kRenderbuffer, surface->renderbuffer);
    }

    const GLRenderSurface* depth = static_cast<const GLRenderSurface*>(setup.depth);
    if (IsBacked(depth))
    {
        const bool stencil = DepthFormatHasStencil(api, depth);
        // As with colours, a texture with a GL name wins over the render buffer. It is attached at
        // level 0, whatever mip the description names.
        const GLTextureRecord* record = LookupTextureRecord(depth->textureId);
        if (record && record->name != 0)
        {
            gl.glFramebufferTexture2D(target, kDepthAttachment, gl::kTexture2D, record->name, 0);
            // Stencil has three sources: none, where attaching texture 0 clears the point; a
            // render buffer of its own; or the depth texture itself when the format packs both.
            if (!stencil || caps.separateStencilWorkaround)
                gl.glFramebufferTexture2D(target, kStencilAttachment, gl::kTexture2D, 0, 0);
            else if (depth->stencilRenderbuffer != 0)
                gl.glFramebufferRenderbuffer(target, kStencilAttachment, gl::kRenderbuffer,
                                             depth->stencilRenderbuffer);
            else
                gl.glFramebufferTexture2D(target, kStencilAttachment, gl::kTexture2D, record->name, 0);
        }
        else
        {
            gl.glFramebufferRenderbuffer(target, kDepthAttachment, gl::kRenderbuffer, depth->renderbuffer);
            // With depth buffer 7, a packed format and no separate stencil buffer attach 7 at both
            // points, a separate stencil buffer 8 gives 7 and 8, and a format without stencil
            // gives 7 and 0.
            const GLuint stencilBuffer =
                stencil ? (depth->stencilRenderbuffer != 0 ? depth->stencilRenderbuffer : depth->renderbuffer) : 0;
            gl.glFramebufferRenderbuffer(target, kStencilAttachment, gl::kRenderbuffer, stencilBuffer);
        }
    }

    // Draw buffers are part of the framebuffer object's state, so they must be set while the new
    // one is still bound.
    SetFramebufferDrawBuffers(api, framebuffer, setup);
    if (caps.debugLabels)
        LabelFramebufferFromAttachments(api, framebuffer, setup);
    api.BindFramebuffer(0, previous);
    return framebuffer;
}

// Acts on whatever framebuffer is bound for drawing; the framebuffer argument is not used, so the
// caller has to bind it first.
void SetFramebufferDrawBuffers(GLApi& api, const GLContextName&, const RenderTargetSetup& setup)
{
    const GLCaps& caps = api.GetCaps();
    const int32_t count = EffectiveColorCount(setup);
    if (count == 0)
    {
        // With no colour to write, the draw buffer is set to none, where the context supports such
        // targets; otherwise the framebuffer keeps the draw buffers it was created with.
        if (caps.colorlessTargets)
        {
            const GLenum none = kNone;
            api.SetDrawBuffers(1, &none);
        }
        return;
    }
    if (!caps.drawBufferControl)
        return;
    GLenum buffers[kMaxRenderTargets];
    // Shader output i goes to entry i, so an unbacked slot must stay in the list as none: {A,
    // unbacked, B} becomes {0x8CE0, 0, 0x8CE2}.
    for (int32_t i = 0; i < count; ++i)
        buffers[i] = IsBacked(setup.colors[i]) ? kColorAttachment0 + GLenum(i) : kNone;
    api.SetDrawBuffers(count, buffers);
}

void GetSurfaceLabel(GLApi& api, const RenderSurface* surface, char buffer[128])
{
    buffer[0] = '\0';
    if (!surface)
        return;
    const GLRenderSurface* gl = static_cast<const GLRenderSurface*>(surface);
    GLsizei length = 0;
    // Looks for the object in the same order as the attachment code, so the label belongs to the
    // object that is actually attached.
    if (const GLTextureRecord* record = LookupTextureRecord(gl->textureId); record && record->name != 0)
        api.GetObjectLabel(kGLLabelTexture, record->name, 128, &length, buffer);
    else if (gl->renderbuffer != 0)
        api.GetObjectLabel(kGLLabelRenderbuffer, gl->renderbuffer, 128, &length, buffer);
    // The clamp keeps the terminator inside the 128 bytes even if the reported length is larger.
    // With no object the length is still 0 and the text is empty.
    buffer[std::clamp(length, 0, 127)] = '\0';
}

// Names the framebuffer after its attachments, but only when all backed ones carry the same label.
// Colour and depth both called \"Shadow\" pass the name on; \"Scene\" with \"SceneDepth\" leaves
// the framebuffer unlabelled.
void LabelFramebufferFromAttachments(GLApi& api, const GLContextName& framebuffer, const RenderTargetSetup& setup)
{
    char first[128] = {};
    char label[128];
    int read = 0;
    bool same = true;
    auto take = [&](const RenderSurface* surface)
    {
        if (!IsBacked(surface))
            return;
        GetSurfaceLabel(api, surface, label);
        // The first backed surface sets the text the others are compared with, and read counts
        // only backed surfaces, so an empty slot does not spoil the match.
        if (read++ == 0)
            std::memcpy(first, label, sizeof(first));
        else if (std::strcmp(first, label) != 0)
            same = false;
    };
    for (int32_t i = 0; i < std::clamp(setup.colorCount, 0, kMaxRenderTargets); ++i)
        take(setup.colors[i]);
    take(setup.depth);
    if (read > 0 && same)
        api.SetObjectLabel(kGLLabelFramebuffer, framebuffer.name, GLsizei(std::strlen(first)), first);
}

// ---- GLFramebufferManager ----------------------------------------------------------------------

GLFramebufferManager::GLFramebufferManager(GLApi& api, GLContextState* owner)
    : m_Api(api), m_Owner(owner), m_DeferredTextures(MemoryCategory(68)), m_DeferredRenderbuffers(MemoryCategory(68))
{
    ResetBackBufferRecords();
    // All three descriptions start out pointing at this object's own back-buffer members. A copied
    // or moved manager would be left with pointers into the old one, which is why copying is
    // deleted.
    for (RenderTargetSetup* setup : {&m_Default, &m_Current, &m_Pending})
    {
        PointAtBackBuffers(*setup);
        setup->cubeFace = -1;
    }
}

GLFramebufferManager::~GLFramebufferManager()
{
    // The GL objects go with their context; only the record is freed here.
    DeleteTagged(m_Blitter, MemoryCategory::Default);
}

// Restores the fields that mark the two records as the window's surfaces. Size, format and GL ids
// are left alone, so a size taken earlier survives a reset.
void GLFramebufferManager::ResetBackBufferRecords()
{
    for (GLRenderSurface* surface : {&m_BackColor, &m_BackDepth})
    {
        surface->samples = 1;
        surface->dimension = kGLTextureKind2D;
        surface->backBuffer = 1;
    }
    m_BackColor.kind = kRenderSurfaceColor;
    m_BackDepth.kind = kRenderSurfaceDepth;
}

// Replaces the whole description, so mip, slice and load actions from an earlier use do not
// linger. The pointers stay good as long as this manager lives.
void GLFramebufferManager::PointAtBackBuffers(RenderTargetSetup& setup)
{
    setup = RenderTargetSetup{};
    setup.colors[0] = &m_BackColor;
    setup.depth = &m_BackDepth;
    setup.colorCount = 1;
    setup.cubeFace = -1;
}

// Makes the given framebuffer the default target and hands out this manager's back-buffer records.
// The caller receives pointers to members, not objects to free.
void GLFramebufferManager::SetupDefaultTarget(GLRenderSurface*& color, GLRenderSurface*& depth,
                                              const GLContextName& framebuffer)
{
    ResetBackBufferRecords();
    PointAtBackBuffers(m_Default);
    // Registering it under the default key makes later requests for the back buffers find this
    // framebuffer; otherwise GetOrCreateFramebuffer would build a new one from the records.
    m_Cache[FramebufferKey::FromSetup(m_Default)] = framebuffer;
    m_DefaultFramebuffer = framebuffer;
    TakeWindowSize();
    color = &m_BackColor;
    depth = &m_BackDepth;
}

// Changes only the records. A viewport already requested keeps its rectangle, and the new size
// takes effect with the next SetRenderTarget to the back buffers.
void GLFramebufferManager::TakeWindowSize()
{
    if (!s_SurfaceHooks.windowSize)
        return;
    int32_t width = 0, height = 0;
    s_SurfaceHooks.windowSize(width, height);
    // Without a screen the records keep the size they have.
    if (width > 0 && height > 0)
    {
        m_BackColor.width = m_BackDepth.width = width;
        m_BackColor.height = m_BackDepth.height = height;
    }
}

// Copies the two records by value, so later changes to the caller's surfaces are not seen here.
// The ids copied with them change the default key, which is why the default framebuffer is looked
// up again.
void GLFramebufferManager::SetBackBufferSurfaces(const GLRenderSurface& color, const GLRenderSurface& depth)
{
    m_BackColor = color;
    m_BackDepth = depth;
    PointAtBackBuffers(m_Default);
    m_DefaultFramebuffer = GetOrCreateFramebuffer(m_Default);
    m_Cache[FramebufferKey::FromSetup(m_Default)] = m_DefaultFramebuffer;
}

// Gives one framebuffer per distinct key, created on first use in the context that is current. The
// result is cached without a completeness check, so an incomplete one is handed out again as it
// is.
GLContextName GLFramebufferManager::GetOrCreateFramebuffer(const RenderTargetSetup& setup)
{
    const FramebufferKey key = FramebufferKey::FromSetup(setup);
    auto it = m_Cache.find(key);
    if (it != m_Cache.end())
        return it->second;
    const GLContextName framebuffer = CreateFramebufferForTarget(m_Api, setup);
    m_Cache.emplace(key, framebuffer);
    return framebuffer;
}

// Goes through the same cache as full targets, so asking repeatedly for one surface costs a map
// lookup. The current and pending targets are not touched.
GLContextName GLFramebufferManager::GetFramebufferForColorSurface(RenderSurface* surface)
{
    RenderTargetSetup setup = {};
    setup.colors[0] = surface;
    setup.colorCount = 1;
    setup.cubeFace = -1;
    return GetOrCreateFramebuffer(setup);
}

GLContextName GLFramebufferManager::GetFramebufferForDepthSurface(RenderSurface* surface)
{
    RenderTargetSetup setup = {};
    setup.depth = surface;
    setup.cubeFace = -1;
    return GetOrCreateFramebuffer(setup);
}

// Puts the entries for targets without GL objects of their own into the cache. It runs once, and
// again after ResetCache has emptied the map.
void GLFramebufferManager::MakeNullTargets()
{
    if (m_NullTargetsMade)
        return;
    m_NullTargetsMade = true;
    m_Cache[FramebufferKey::FromSetup(m_Default)] = m_DefaultFramebuffer;
    // When the default framebuffer is an object of its own, a description whose colour and depth
    // ids are all 0 has to lead to framebuffer 0. emplace does not overwrite, so if the default
    // target has that very key, its entry stays.
    if (m_DefaultFramebuffer.name != 0)
    {
        FramebufferKey empty;
        empty.colorCount = 1;
        empty.hasDepth = 1;
        empty.face = -1;
        m_Cache.emplace(empty, GLContextName{0, uintptr_t(-1)});
    }
}

// Records the target and finds or creates its framebuffer, but does not bind it;
// ApplyPendingTarget does that later. Several requests in a row thus cost one bind, and only the
// last one is applied.
GLContextName GLFramebufferManager::SetRenderTarget(const RenderTargetSetup& setup)
{
    MakeNullTargets();
    // The old target is still described by m_Current here, so this is the moment to drop contents
    // its surfaces marked as discardable.
    InvalidateDiscardedAttachments();
    m_Pending = setup;
    m_PendingValid = true;
    // A back-buffer surface may be the record of another manager. Swapping in this manager's own
    // record gives the key and the size that belong to this context.
    if (m_Pending.colors[0] && m_Pending.colors[0]->backBuffer)
        m_Pending.colors[0] = &m_BackColor;
    if (m_Pending.depth && m_Pending.depth->backBuffer)
        m_Pending.depth = &m_BackDepth;
    // The first colour surface sets the size, a depth-only target uses its depth surface, and a
    // target with neither gets an empty 0x0 rectangle.
    const RenderSurface* sized = m_Pending.colors[0] ? m_Pending.colors[0] : m_Pending.depth;
    const RectInt full = {0, 0, sized ? sized->width : 0, sized ? sized->height : 0};
    // Each request resets viewport and scissor to the full surface, so a caller who wants a
    // smaller area must set it afterwards.
    m_RequestedViewport = full;
    m_RequestedScissor = full;
    m_TargetPending = true;
    m_PendingFramebuffer = GetOrCreateFramebuffer(m_Pending);
    return m_PendingFramebuffer;
}

void GLFramebufferManager::SetRenderTargetByKind(int32_t kind, bool dontCare)
{
    // Works on a copy, as the load actions are edited below and SetRenderTarget then overwrites
    // m_Pending. Values other than 0 and 1 select the current target.
    RenderTargetSetup chosen = kind == 0 ? m_Default : kind == 1 ? m_Pending : m_Current;
    if (dontCare)
    {
        // ApplyPendingTarget reads the load action from the surface and not from the description,
        // so it is set in both. Among the colours only the first is marked.
        if (chosen.colors[0])
            chosen.colors[0]->pendingLoadAction = kGLLoadDontCare;
        if (chosen.depth)
            chosen.depth->pendingLoadAction = kGLLoadDontCare;
        chosen.colorLoadActions[0] = kGLLoadDontCare;
        chosen.depthLoadAction = kGLLoadDontCare;
    }
    SetRenderTarget(chosen);
}

// Turns the requested target into the current one: bind, viewport and scissor, mips of earlier
// targets, then the load actions. Without a pending request it returns at once, so it can be
// called before every draw.
void GLFramebufferManager::ApplyPendingTarget()
{
    if (!m_TargetPending)
        return;
    m_Current = m_Pending;
    m_CurrentFramebuffer = m_PendingFramebuffer;
    m_Bound = true;
    m_Api.BindFramebuffer(0, m_CurrentFramebuffer);
    // Rectangles set while the request was pending were only stored; they reach GL here, once the
    // new framebuffer is bound.
    ApplyViewport();
    ApplyScissor();

    // This runs before the surfaces of the new target join the list below, so it handles those
    // rendered to earlier and not the ones about to be drawn.
    if (s_SurfaceHooks.generateRenderedMips)
        s_SurfaceHooks.generateRenderedMips();
    bool dontCare[kMaxRenderTargets] = {};
    bool anyColor = false;
    const int32_t count = std::clamp(m_Current.colorCount, 0, kMaxRenderTargets);
    for (int32_t i = 0; i < count; ++i)
    {
        RenderSurface* surface = m_Current.colors[i];
        if (!surface)
            continue;
        // A load action counts for one use: it is read and reset here, so binding the same surface
        // again keeps its contents unless it is marked anew.
        dontCare[i] = surface->pendingLoadAction == kGLLoadDontCare;
        anyColor = anyColor || dontCare[i];
        surface->pendingLoadAction = 0;
        if ((surface->flags & kGLSurfaceMips) && (surface->flags & kGLSurfaceAutoMips) &&
            s_SurfaceHooks.addMipSurface)
            s_SurfaceHooks.addMipSurface(surface);
    }
    bool depthDontCare = false;
    if (m_Current.depth)
    {
        depthDontCare = m_Current.depth->pendingLoadAction == kGLLoadDontCare;
        m_Current.depth->pendingLoadAction = 0;
    }
    const GLCaps& caps = m_Api.GetCaps();
    // Invalidation comes before the clear, since the other way round it would throw the cleared
    // values away.
    if (caps.invalidateOnLoadWorkaround)
        InvalidateAttachments(dontCare, depthDontCare);
    if (caps.clearOnLoadWorkaround && (anyColor || depthDontCare))
    {
        // The current masks may have writes off; the overriding clear
        // writes every channel, depth and stencil all the same.
        const float color[4] = {0.0f, 0.0f, 0.0f, kLoadClearAlpha};
        ClearWithStateOverrides(m_Api, anyColor, depthDontCare, depthDontCare, color, kLoadClearDepth, 0);
    }
    m_TargetPending = false;
}

// Binds at once, without the mip generation and load actions of ApplyPendingTarget.
// m_TargetPending is left as it is, so a waiting request is still carried out later.
void GLFramebufferManager::BindTarget(int32_t kind)
{
    if (kind == 0)
    {
        m_Current = m_Default;
        m_CurrentFramebuffer = m_DefaultFramebuffer;
    }
    else
    {
        m_Current = m_Pending;
        m_CurrentFramebuffer = m_PendingFramebuffer;
    }
    m_Bound = true;
    m_Api.BindFramebuffer(0, m_CurrentFramebuffer);
    ApplyViewport();
    ApplyScissor();
}

// Brings the manager back to a usable target from its two flags. Bound and valid needs nothing;
// bound without a valid request asks for the default; neither binds the default now and requests
// it too; a valid request that is not bound gets bound.
void GLFramebufferManager::RestoreTarget()
{
    if (m_Bound && !m_PendingValid)
        SetRenderTarget(m_Default);
    else if (!m_Bound && !m_PendingValid)
    {
        BindTarget(0);
        SetRenderTarget(m_Default);
    }
    else if (!m_Bound && m_PendingValid)
        BindTarget(1);
}

// While a target is pending, the rectangle is only remembered, because GL still has the old
// framebuffer bound. Otherwise it is applied immediately.
void GLFramebufferManager::SetViewport(const RectInt& rect)
{
    m_RequestedViewport = rect;
    if (!m_TargetPending)
        ApplyViewport();
}

void GLFramebufferManager::SetScissor(const RectInt& rect)
{
    m_RequestedScissor = rect;
    if (!m_TargetPending)
        ApplyScissor();
}

// Skips the GL call when the rectangle equals the last one sent. Code that calls glViewport
// directly makes that record stale until ResetBindingCache runs.
void GLFramebufferManager::ApplyViewport()
{
    if (m_RequestedViewport == m_AppliedViewport)
        return;
    m_AppliedViewport = m_RequestedViewport;
    m_Api.gl.glViewport(m_AppliedViewport.x, m_AppliedViewport.y, m_AppliedViewport.width, m_AppliedViewport.height);
}

void GLFramebufferManager::ApplyScissor()
{
    if (m_RequestedScissor == m_AppliedScissor)
        return;
    m_AppliedScissor = m_RequestedScissor;
    m_Api.gl.glScissor(m_AppliedScissor.x, m_AppliedScissor.y, m_AppliedScissor.width, m_AppliedScissor.height);
}

void GLFramebufferManager::Clear(uint32_t flags, const float color[4], float depth, int32_t stencil)
{
    if (m_Api.GetCaps().clearOnLoadWorkaround && m_TargetPending && m_Pending.colors[0] &&
        m_RequestedViewport.x == 0 && m_RequestedViewport.y == 0 &&
        m_RequestedViewport.width == m_Pending.colors[0]->width &&
        m_RequestedViewport.height == m_Pending.colors[0]->height)
    {
        // The explicit clear covers what the load-time clear would.
        m_Pending.colors[0]->pendingLoadAction = 0;
        if (m_Pending.depth)
            m_Pending.depth->pendingLoadAction = 0;
    }
    // The bits below are chosen from m_Current, so the pending target has to become current first.
    ApplyPendingTarget();
    GLbitfield bits = 0;
    if ((flags & 1) && IsBacked(m_Current.colors[0]))
        bits |= gl::kColorBufferBit;
    const RenderSurface* depthSurface = m_Current.depth;
    if ((flags & 2) && IsBacked(depthSurface))
        bits |= gl::kDepthBufferBit;
    // Stencil also needs a format that has it, though the back buffer is exempt from the lookup.
    // Flags 7 on an off-screen target whose depth format lacks stencil thus clear colour and depth
    // only.
    if ((flags & 4) && IsBacked(depthSurface) &&
        (depthSurface->backBuffer || DepthFormatHasStencil(m_Api, depthSurface)))
        bits |= gl::kStencilBufferBit;
    ClearWithStateOverrides(m_Api, bits & gl::kColorBufferBit, bits & gl::kDepthBufferBit,
                            bits & gl::kStencilBufferBit, color, depth, stencil);
}

// Tells the driver that contents of the current target are no longer needed. It acts on the bound
// framebuffer, which must match m_Current. The colour array may be null when only depth is meant,
// and without support the call does nothing.
void GLFramebufferManager::InvalidateAttachments(const bool colors[kMaxRenderTargets], bool depth)
{
    if (!m_Api.GetCaps().framebufferInvalidation || !m_Api.gl.glInvalidateFramebuffer)
        return;
    // Room for every colour slot plus depth and stencil, the most that can be listed.
    GLenum list[kMaxRenderTargets + 2];
    GLsizei count = 0;
    const bool isDefault = IsDefaultFramebuffer();
    for (int32_t i = 0; i < std::clamp(m_Current.colorCount, 0, kMaxRenderTargets); ++i)
        if (colors && colors[i])
        {
            if (isDefault)
            {
                // Framebuffer 0 has one name for its colour, so it is listed once however many
                // slots are flagged.
                if (std::find(list, list + count, kColor) == list + count)
                    list[count++] = kColor;
            }
            else
                list[count++] = kColorAttachment0 + GLenum(i);
        }
    if (depth)
    {
        if (!isDefault)
        {
            // Depth and stencil go together. GL ignores a named attachment that is not there, so a
            // target without stencil needs no special case.
            list[count++] = kDepthAttachment;
            list[count++] = kStencilAttachment;
        }
        else if (m_Current.depth && IsDepthFormat(m_Api, m_Current.depth))
        {
            list[count++] = kDepth;
            list[count++] = kStencil;
        }
    }
    if (count > 0)
        m_Api.gl.glInvalidateFramebuffer(gl::kFramebuffer, count, list);
}

// Carries out the store actions of the current target. Each is reset as it is read, so a second
// call does nothing until SetSurfaceActions marks a surface again.
void GLFramebufferManager::InvalidateDiscardedAttachments()
{
    bool discard[kMaxRenderTargets] = {};
    bool any = false;
    for (int32_t i = 0; i < std::clamp(m_Current.colorCount, 0, kMaxRenderTargets); ++i)
        if (RenderSurface* surface = m_Current.colors[i])
        {
            discard[i] = surface->pendingStoreAction == kGLStoreDiscard;
            any = any || discard[i];
            surface->pendingStoreAction = 0;
        }
    bool depth = false;
    if (m_Current.depth)
    {
        depth = m_Current.depth->pendingStoreAction == kGLStoreDiscard;
        m_Current.depth->pendingStoreAction = 0;
    }
    if (any || depth)
        InvalidateAttachments(discard, depth);
}

// Applies only while framebuffer 0 is current. A default target that is a framebuffer object of
// its own does not pass this test.
void GLFramebufferManager::InvalidateDefaultDepthStencil()
{
    if (m_Api.GetCaps().framebufferInvalidation && IsDefaultFramebuffer())
        InvalidateAttachments(nullptr, true);
}

// Marks a surface's contents as disposable for its coming use. The marks are consumed later: the
// load action in ApplyPendingTarget, the store action in InvalidateDiscardedAttachments.
void GLFramebufferManager::SetSurfaceActions(RenderSurface* surface)
{
    bool inPending = false;
    if (surface)
    {
        if (surface->kind == kRenderSurfaceDepth)
            inPending = m_Pending.depth == surface;
        else
            for (int32_t i = 0; i < std::clamp(m_Pending.colorCount, 0, kMaxRenderTargets); ++i)
                inPending = inPending || m_Pending.colors[i] == surface;
    }
    if (!surface)
        return;
    // Discarding is limited to surfaces of the requested target. For others the action is cleared,
    // so an older mark does not take effect later.
    surface->pendingStoreAction = m_Api.GetCaps().framebufferInvalidation && inPending ? kGLStoreDiscard : 0;
    surface->pendingLoadAction = m_Api.GetCaps().discardLoadWorkaround ? kGLLoadDontCare : 0;
}

// Takes the surface out of every slot that holds it and closes the gaps. The surface must not be
// null, as null would match empty slots.
bool GLFramebufferManager::RemoveSurface(RenderTargetSetup& setup, const RenderSurface* surface)
{
    bool found = false;
    int32_t count = std::clamp(setup.colorCount, 0, kMaxRenderTargets);
    for (int32_t i = 0; i < count;)
    {
        if (setup.colors[i] == surface)
        {
            // Later colours move down one slot and i stays put, so the one that moved in is
            // checked as well. Removing B from {A, B, C} leaves {A, C, null} with a count of 2.
            for (int32_t j = i; j + 1 < count; ++j)
                setup.colors[j] = setup.colors[j + 1];
            setup.colors[--count] = nullptr;
            found = true;
        }
        else
            ++i;
    }
    setup.colorCount = count;
    if (setup.depth == surface)
    {
        setup.depth = nullptr;
        found = true;
    }
    return found;
}

// Walks the whole cache and removes each entry whose key the predicate accepts, along with its GL
// framebuffer. The framebuffers belong to this manager's context, so that context must be current.
template <class Predicate> void GLFramebufferManager::DeleteCachedFramebuffers(Predicate picks)
{
    const GLContextName previous = m_Api.GetBoundFramebuffer(0);
    bool previousDeleted = false;
    const GLenum target = m_Api.GetCaps().drawFramebufferTarget;
    for (auto it = m_Cache.begin(); it != m_Cache.end();)
    {
        if (!picks(it->first))
        {
            ++it;
            continue;
        }
        // A copy, because DeleteFramebuffer overwrites its argument with the deleted mark.
        GLContextName framebuffer = it->second;
        // An entry for framebuffer 0 is dropped from the map only; there is no GL object to
        // delete.
        if (framebuffer.name != 0)
        {
            previousDeleted = previousDeleted || framebuffer == previous;
            // The attachments are detached before the deletion, and GL lets that happen only on a
            // bound framebuffer. Attaching texture 0 or render buffer 0 empties the point,
            // whichever kind was there.
            m_Api.BindFramebuffer(0, framebuffer);
            for (uint32_t i = 0; i < it->first.colorCount; ++i)
                m_Api.gl.glFramebufferTexture2D(target, kColorAttachment0 + GLenum(i), gl::kTexture2D, 0, 0);
            if (it->first.hasDepth)
            {
                m_Api.gl.glFramebufferRenderbuffer(target, kDepthAttachment, gl::kRenderbuffer, 0);
                m_Api.gl.glFramebufferRenderbuffer(target, kStencilAttachment, gl::kRenderbuffer, 0);
            }
            m_Api.DeleteFramebuffer(framebuffer, m_DefaultFramebuffer);
        }
        it = m_Cache.erase(it);
    }
    // If the previously bound framebuffer was among those deleted, the replacement stays bound;
    // binding the old name again would bring back a dead object.
    if (!previousDeleted)
        m_Api.BindFramebuffer(0, previous);
}

// Removes all traces of a dying surface before its GL objects go: other contexts first, then the
// mip list, the cached framebuffers and both target descriptions.
void GLFramebufferManager::SurfaceDestroyed(RenderSurface* surface, GLContextRegistry& registry)
{
    if (!surface)
        return;
    // Framebuffers of other contexts cannot be deleted from this one, so those managers only note
    // the ids and delete later.
    registry.ForgetSurfaceInOtherContexts(surface);
    if (s_SurfaceHooks.removeMipSurface)
        s_SurfaceHooks.removeMipSurface(surface);
    DeleteCachedFramebuffers([surface](const FramebufferKey& key) { return key.References(surface); });
    // The deletion may have changed the binding, so the record is read back from the API object.
    m_CurrentFramebuffer = m_Api.GetBoundFramebuffer(0);
    if (RemoveSurface(m_Pending, surface))
    {
        // With both flags off, RestoreTarget takes the path that binds the default target and then
        // requests it.
        m_PendingValid = false;
        m_Bound = false;
        LogMessage("A render surface was destroyed while it was part of the requested render target; the "
                   "default target is used instead",
                   0, __FILE__, __LINE__, kLogError);
    }
    if (RemoveSurface(m_Current, surface))
    {
        m_PendingValid = false;
        m_Bound = false;
    }
    // Must follow the removals above: the request for the default target reads the surfaces of
    // m_Current, which may no longer include the dying one.
    RestoreTarget();
    // Comes last, when neither the cached framebuffers nor the target descriptions refer to the
    // surface.
    if (s_SurfaceHooks.releaseSurfaceObjects)
        s_SurfaceHooks.releaseSurfaceObjects(surface);
}

// The counterpart of SurfaceDestroyed for a context that is not current. It makes no GL calls: it
// edits the descriptions and queues the ids for FlushDeferredReleases.
void GLFramebufferManager::ForgetSurfaceDeferred(RenderSurface* surface)
{
    if (!surface)
        return;
    // The single | is deliberate in effect: both removals must run, while || would skip the second
    // once the first had found the surface.
    if (RemoveSurface(m_Pending, surface) | RemoveSurface(m_Current, surface))
    {
        m_PendingValid = false;
        m_Bound = false;
    }
    const GLRenderSurface* gl = AsGL(surface);
    // The ids are stored instead of the pointer, because the surface may be gone by the time of
    // the flush. Id 0 is left out, since it would match keys that simply have no texture.
    if (gl->textureId != 0)
        m_DeferredTextures.PushBack(gl->textureId);
    if (gl->renderbuffer != 0)
        m_DeferredRenderbuffers.PushBack(gl->renderbuffer);
    if (gl->stencilRenderbuffer != 0)
        m_DeferredRenderbuffers.PushBack(gl->stencilRenderbuffer);
}

// Needs this manager's context to be current, as it deletes GL framebuffers. An id queued twice
// does no harm: the second pass finds no entry left.
void GLFramebufferManager::FlushDeferredReleases()
{
    for (int32_t id : m_DeferredTextures)
        ReleaseTextureFramebuffers(id);
    for (GLuint buffer : m_DeferredRenderbuffers)
        ReleaseRenderbufferFramebuffers(buffer);
    if (!m_DeferredTextures.empty())
        m_DeferredTextures.Erase(m_DeferredTextures.begin(), m_DeferredTextures.end());
    if (!m_DeferredRenderbuffers.empty())
        m_DeferredRenderbuffers.Erase(m_DeferredRenderbuffers.begin(), m_DeferredRenderbuffers.end());
}

// Compares the id as it is, without the exception for 0 that References makes. Passing 0 would
// pick every key with a slot that has no texture, the back buffers included.
void GLFramebufferManager::ReleaseTextureFramebuffers(int32_t textureId)
{
    const uint32_t id = uint32_t(textureId);
    DeleteCachedFramebuffers(
        [id](const FramebufferKey& key)
        {
            for (uint32_t i = 0; i < key.colorCount; ++i)
                if (key.colors[i].textureId == id)
                    return true;
            return key.hasDepth && key.depthTextureId == id;
        });
}

// Here too 0 must not be passed, as it stands for an absent render buffer in the keys. Stencil
// buffers are checked along with depth.
void GLFramebufferManager::ReleaseRenderbufferFramebuffers(GLuint renderbuffer)
{
    DeleteCachedFramebuffers(
        [renderbuffer](const FramebufferKey& key)
        {
            for (uint32_t i = 0; i < key.colorCount; ++i)
                if (key.colors[i].renderbuffer == renderbuffer)
                    return true;
            return key.hasDepth &&
                   (key.depthRenderbuffer == renderbuffer || key.stencilRenderbuffer == renderbuffer);
        });
}

// For use when GL state may have changed outside this class. It marks the target as pending, so
// the next apply binds again, and sets the applied rectangles to -1 values that no real request
// equals.
void GLFramebufferManager::ResetBindingCache()
{
    m_TargetPending = true;
    m_CurrentFramebuffer = m_Api.GetBoundFramebuffer(0);
    m_AppliedViewport = m_AppliedScissor = RectInt{-1, -1, -1, -1};
}

// Readies the manager after its context has become current: default target, binding record, valid
// target, and then the releases queued while another context was active.
void GLFramebufferManager::ResetForContext(GLRenderSurface*& color, GLRenderSurface*& depth)
{
    SetupDefaultTarget(color, depth, m_DefaultFramebuffer);
    ResetBindingCache();
    RestoreTarget();
    FlushDeferredReleases();
}

// Forgets the cached framebuffers without deleting them in GL. The flag has to be reset as well,
// or MakeNullTargets would return early and leave the map without the default entry.
void GLFramebufferManager::ResetCache()
{
    m_Cache.clear();
    m_NullTargetsMade = false;
    MakeNullTargets();
    if (m_Blitter)
        m_Blitter->Release();
}

// Creates the blitter on first use and has it ensure its resources on every call. The result is
// null if the allocation fails; the manager keeps ownership.
GLBlitter* GLFramebufferManager::GetBlitter()
{
    if (!m_Blitter)
        m_Blitter = NewTagged<GLBlitter>(MemoryCategory::Default);
    if (m_Blitter)
        m_Blitter->Ensure(0, 0);
    return m_Blitter;
}

// ---- GLContextRegistry -------------------------------------------------------------------------

GLContextRegistry::~GLContextRegistry()
{
    // The manager is freed before the state that holds its pointer. No GL calls are made, so the
    // contexts need not be current or even alive.
    for (auto& entry : m_States)
    {
        DeleteTagged(entry.second->framebuffers, MemoryCategory::Default);
        DeleteTagged(entry.second, MemoryCategory::Default);
    }
    m_States.clear();
}

// Returns the state of a context handle, creating it on first sight. Null means there is no
// context or no memory. The handle's context should be current, because a vertex array may be
// generated here.
GLContextState* GLContextRegistry::FindOrCreateState(GLApi& api, uintptr_t handle)
{
    if (handle == kNoGLContext)
        return nullptr;
    auto it = m_States.find(handle);
    if (it != m_States.end())
        return it->second;
    GLContextState* state = NewTagged<GLContextState>(MemoryCategory::Default);
    if (!state)
        return nullptr;
    state->handle = handle;
    state->api = &api;
    state->framebuffers = NewTagged<GLFramebufferManager>(MemoryCategory::Default, api, state);
    state->vertexArray = {0, uintptr_t(-1)};
    // Some contexts refuse to draw without a vertex array object, so each state gets one to fall
    // back on. Elsewhere name 0 remains.
    if (api.GetCaps().vertexArraysRequired && api.gl.glGenVertexArrays)
    {
        GLuint name = 0;
        api.gl.glGenVertexArrays(1, &name);
        state->vertexArray = {name, handle};
    }
    // Has to be read before the insertion. The first context to get a state becomes the master,
    // which later requests for the current context resolve to.
    const bool first = m_States.empty();
    m_States.emplace(handle, state);
    if (first)
    {
        m_MasterHandle = handle;
        m_Master = state;
    }
    return state;
}

GLContextState* GLContextRegistry::SelectContext(GLApi& api, uintptr_t handle)
{
    const bool current = handle == kCurrentContext;
    // The calling thread's context stands in for the master before there is one.
    if (current && m_States.empty())
        handle = GetCurrentWGLContextHandle();
    api.SetContextTag(handle);
    // Once a master exists, the special value kCurrentContext selects it directly and is not
    // looked up as a handle.
    if (current && !m_States.empty())
    {
        m_Current = m_Master;
        m_CurrentHandle = m_MasterHandle;
    }
    else if (handle != m_CurrentHandle || !m_Current)
    {
        m_Current = FindOrCreateState(api, handle);
        // If no state could be made, the handle is cleared too, so the next selection tries again
        // instead of taking the context for selected.
        m_CurrentHandle = m_Current ? handle : kNoGLContext;
    }
    api.ResetState(*this);
    return m_Current;
}

GLFramebufferManager* GLContextRegistry::GetFramebufferManager() const
{
    return m_Current ? m_Current->framebuffers : nullptr;
}

GLContextName GLContextRegistry::GetDefaultFramebuffer() const
{
    // Without a selected context the answer is framebuffer 0, so callers need no null check.
    const GLFramebufferManager* manager = GetFramebufferManager();
    return manager ? manager->GetDefaultFramebuffer() : GLContextName{0, uintptr_t(-1)};
}

GLContextName GLContextRegistry::GetDefaultVertexArray()
{
    if (!m_Current)
        return {0, uintptr_t(-1)};
    GLApi& api = *m_Current->api;
    // Checks that GL still knows the stored name and makes a new vertex array if not, so the
    // returned one can be bound even after the old object was lost.
    if (api.GetCaps().vertexArraysRequired && !api.IsVertexArray(m_Current->vertexArray) && api.gl.glGenVertexArrays)
    {
        GLuint name = 0;
        api.gl.glGenVertexArrays(1, &name);
        m_Current->vertexArray = {name, m_Current->handle};
    }
    return m_Current->vertexArray;
}

// The selected context is skipped because SurfaceDestroyed cleans it up at once; the others only
// queue the ids.
void GLContextRegistry::ForgetSurfaceInOtherContexts(RenderSurface* surface)
{
    for (auto& entry : m_States)
        if (entry.first != m_CurrentHandle && entry.second->framebuffers)
            entry.second->framebuffers->ForgetSurfaceDeferred(surface);
}

void GLContextRegistry::ResetAllContexts()
{
    for (auto& entry : m_States)
    {
        if (entry.second->framebuffers)
            entry.second->framebuffers->ResetCache();
        entry.second->api->BindVertexArray(entry.second->vertexArray);
    }
    // The states themselves stay in the map. Only the selection is dropped, so the next
    // SelectContext has to look its state up again.
    m_Current = nullptr;
    m_CurrentHandle = kNoGLContext;
}
