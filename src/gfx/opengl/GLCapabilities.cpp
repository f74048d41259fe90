#include "gfx/opengl/GLCapabilities.h"

#include "core/files/CommandLine.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLContext.h"

#include <algorithm>

namespace
{

GLCaps s_Caps;

constexpr GLenum kMaxCombinedTextureImageUnits = 0x8B4D;
constexpr GLenum kMaxVertexAttribs = 0x8869;
constexpr GLenum kMaxUniformBufferBindings = 0x8A2F;
constexpr GLenum kMaxTransformFeedbackBuffers = 0x8E70;
constexpr GLenum kMaxShaderStorageBufferBindings = 0x90DD;
constexpr GLenum kMaxAtomicCounterBufferBindings = 0x92DC;
constexpr GLenum kMaxSamples = 0x8D57;

bool InRange(int32_t level, int32_t low, int32_t high)
{
    return level >= low && level <= high;
}

} // namespace

GLCaps& GetGLCaps()
{
    return s_Caps;
}

int32_t ClampFeatureLevel(int32_t level, int32_t major, int32_t minor)
{
    int32_t cap = 12;
    if (level > 4)
    {
        if (major == 3)
            cap = minor < 3 ? 5 : 6;
        else if (major == 4)
            cap = minor + 7;
    }
    else if (major == 2)
        cap = 1;
    else if (major == 3 && minor == 0)
        cap = 2;
    return std::min(level, std::min(cap, 12));
}

void DetectGLCapabilities(GLApi& api, GLCaps& caps, int32_t& level)
{
    if (level != 1)
    {
        GLint major = 0, minor = 0;
        api.gl.glGetIntegerv(gl::kMajorVersion, &major);
        api.gl.glGetIntegerv(gl::kMinorVersion, &minor);
        caps.majorVersion = major;
        caps.minorVersion = minor;
    }
    else
    {
        caps.majorVersion = 2;
        caps.minorVersion = 0;
    }
    level = ClampFeatureLevel(level, caps.majorVersion, caps.minorVersion);
    caps.level = level;
    caps.coreOnly = HasCommandLineOption(kOptionGLNoExtensions);
    const bool desktop = IsDesktopContextLevel(level);
    const bool es3 = InRange(level, 2, 4);
    auto extension = [&api, &caps](const char* name) { return !caps.coreOnly && api.HasExtension(name); };

    caps.separateReadDrawFramebuffers = desktop || es3 || extension("GL_NV_framebuffer_blit");
    caps.textures3D = desktop || es3 || extension("GL_OES_texture_3D");
    caps.textures2DArray = desktop || es3;
    caps.texturesCubeArray = InRange(level, 7, 12) || extension("GL_ARB_texture_cube_map_array");
    caps.distinctBufferTargets = true;
    caps.instancing = desktop || es3;
    caps.baseVertexDraws = desktop || extension("GL_EXT_draw_elements_base_vertex") ||
                           extension("GL_OES_draw_elements_base_vertex");
    caps.floatDepthClear = !desktop || (caps.majorVersion * 10 + caps.minorVersion) >= 41;
    caps.srgbWriteControl = desktop || extension("GL_EXT_sRGB_write_control");
    caps.samplerObjects = InRange(level, 6, 12) || es3 || extension("GL_ARB_sampler_objects");
    caps.drawIndirect = InRange(level, 7, 12) || InRange(level, 3, 4);
    caps.copyBuffers = desktop || es3;
    caps.uniformBuffers = desktop || es3;
    caps.transformFeedback = level >= 2;
    caps.compute = InRange(level, 10, 12) || InRange(level, 3, 4);
    caps.polygonModes = desktop;
    caps.vertexArraysRequired = desktop;
    caps.seamlessCubeMaps = desktop;
    caps.textureStorage = InRange(level, 9, 12) || es3 || extension("GL_ARB_texture_storage") ||
                          extension("GL_EXT_texture_storage");
    caps.srgbTextures = level >= 2 || extension("GL_EXT_sRGB");
    caps.packedDepthStencil = level >= 2 || extension("GL_OES_packed_depth_stencil");
    caps.depth24 = level >= 2 || extension("GL_OES_depth24");
    caps.channelOrderMode = level == 5                                    ? 1
                            : level >= 2                                  ? 2
                            : extension("GL_EXT_texture_format_BGRA8888") ? 1
                                                                          : 0;

    caps.maxLevelControl = level >= 2 || extension("GL_APPLE_texture_max_level");
    caps.copyImage = InRange(level, 10, 12) || level == 4 || extension("GL_ARB_copy_image") ||
                     extension("GL_EXT_copy_image") || extension("GL_OES_copy_image");
    caps.srgbDecode = extension("GL_EXT_texture_sRGB_decode");
    caps.maxAnisotropy = 1.0f;
    if (extension("GL_EXT_texture_filter_anisotropic") || extension("GL_ARB_texture_filter_anisotropic"))
    {
        GLfloat anisotropy = 1.0f;
        if (api.gl.glGetFloatv)
            api.gl.glGetFloatv(0x84FF /* GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT */, &anisotropy);
        caps.maxAnisotropy = std::max(1.0f, anisotropy);
    }
    caps.mapBufferRange = desktop || es3 || extension("GL_EXT_map_buffer_range");
    caps.syncObjects = desktop || es3 || extension("GL_APPLE_sync");
    caps.framebufferBlit = desktop || es3 || extension("GL_NV_framebuffer_blit");
    caps.framebufferInvalidation = InRange(level, 10, 12) || es3 || extension("GL_EXT_discard_framebuffer") ||
                                   extension("GL_ARB_invalidate_subdata");
    caps.multisampledRenderToTexture = extension("GL_EXT_multisampled_render_to_texture") ||
                                       extension("GL_IMG_multisampled_render_to_texture");
    caps.scaledResolve = extension("GL_EXT_framebuffer_multisample_blit_scaled");
    caps.drawBufferControl = level >= 2 || extension("GL_EXT_draw_buffers") || extension("GL_NV_draw_buffers");
    caps.colorlessTargets = level >= 2;
    caps.colorAttachments =
        caps.drawBufferControl ? std::clamp(api.GetInteger(0x8CDF /* GL_MAX_COLOR_ATTACHMENTS */), 1, 8) : 1;
    caps.drawFramebufferTarget = caps.separateReadDrawFramebuffers ? 0x8CA9 : 0x8D40;
    caps.debugLabels = extension("GL_EXT_debug_label");
    caps.retrievableBinaries = InRange(level, 8, 12) || es3 || extension("GL_ARB_get_program_binary");

    GLint samples = 0;
    caps.multisampling = desktop || es3;
    if (caps.multisampling)
    {
        api.gl.glGetIntegerv(kMaxSamples, &samples);
        if (samples <= 0)
            caps.multisampling = false;
    }
    caps.multisampledRenderTargets = caps.multisampling;
    caps.textureUnits = std::clamp(api.GetInteger(kMaxCombinedTextureImageUnits), 1, kGLTextureUnits);
    caps.vertexAttributes = std::min(api.GetInteger(kMaxVertexAttribs), kGLVertexAttributes);
    caps.uniformBufferBindings =
        caps.uniformBuffers ? std::min(api.GetInteger(kMaxUniformBufferBindings), kGLUniformBufferPoints) : 0;
    caps.transformFeedbackBuffers =
        level == 1 ? 0
        : InRange(level, 7, 12)
            ? std::min(api.GetInteger(kMaxTransformFeedbackBuffers), kGLTransformFeedbackPoints)
            : 1;
    caps.storageBufferBindings =
        caps.compute ? std::min(api.GetInteger(kMaxShaderStorageBufferBindings), kGLStoragePoints) : 0;
    caps.atomicCounterBindings =
        caps.compute ? std::min(api.GetInteger(kMaxAtomicCounterBufferBindings), kGLAtomicCounterPoints) : 0;
}
