/*
 * Asks the GL context for its version, texts, extensions and limits and turns the answers into two
 * records: GLCaps for the GL code and GraphicsCaps with the general device abilities.
 * DetectGLCapabilities first settles the feature level, and nearly every later flag follows from
 * that level, an extension or a renderer work-around. DetectRenderTextureFormats comes after it,
 * since it reads the level and the depth texture flag from the API's caps, and proves most formats
 * by building a small framebuffer. Both need a current context.
 */
#include "gfx/opengl/GLCapabilities.h"

#include "app/screen/SystemInformationQueries.h"
#include "platform/common/CommandLine.h"
#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/GLProgramBinaryCache.h"
#include "platform/gl/GLWindowSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

GLCaps s_Caps;
// Points at the caps that the latest detection filled, which may belong to a caller; until then at
// s_Caps. Caps passed to DetectGLCapabilities must therefore outlive the users of
// GetDetectedGLCaps.
GLCaps* s_Detected = &s_Caps;

constexpr GLenum kMax3DTextureSize = 0x8073;
constexpr GLenum kMaxCombinedTextureImageUnits = 0x8B4D;
constexpr GLenum kMaxVertexAttribs = 0x8869;
constexpr GLenum kMaxUniformBufferBindings = 0x8A2F;
constexpr GLenum kMaxTransformFeedbackBuffers = 0x8E70;
constexpr GLenum kMaxShaderStorageBufferBindings = 0x90DD;
constexpr GLenum kMaxAtomicCounterBufferBindings = 0x92DC;
constexpr GLenum kMaxSamples = 0x8D57;
constexpr GLenum kMaxSamplesImg = 0x9135;
constexpr GLenum kMaxImageUnits = 0x8F38;
constexpr GLenum kMaxVertexTextureImageUnits = 0x8B4C;
constexpr GLenum kMaxTextureSize = 0x0D33;
constexpr GLenum kMaxCubeMapTextureSize = 0x851C;
constexpr GLenum kMaxArrayTextureLayers = 0x88FF;
constexpr GLenum kMaxRenderbufferSize = 0x84E8;
constexpr GLenum kMaxVertexUniformVectors = 0x8DFB;
constexpr GLenum kMaxVertexUniformComponents = 0x8B4A;
constexpr GLenum kMaxUniformBlockSize = 0x8A30;
constexpr GLenum kNumProgramBinaryFormats = 0x87FE;
constexpr GLenum kStereo = 0x0C33;
constexpr GLenum kFragmentShader = 0x8B30;
constexpr GLenum kHighFloat = 0x8DF2;
constexpr GLenum kColorAttachment0 = 0x8CE0;
constexpr GLenum kTexture2D = 0x0DE1;
constexpr GLenum kFramebufferBinding = 0x8CA6;

// The renderer tokens of the work-arounds, by their length.
constexpr const char* kRendererToken7 = "Adreno ";
constexpr const char* kRendererToken4 = "Mali";
constexpr const char* kRendererToken6 = "Vivant";
constexpr const char* kRendererToken5a = "Intel";
constexpr const char* kRendererToken5b = "Tegra";
constexpr const char* kRendererToken6b = "PowerV";
constexpr const char* kRendererTokens3[2] = {"AMD", "ATI"};
constexpr const char* kVendorToken7 = "Broadco";
// Compared only at level 1, where a hit lowers the graphics tier to 0.
constexpr const char* kEs2RendererTokens[12] = {"Mali-4",  "Mali-3",   "Adreno (TM) 2", "Adreno 2", "PowerVR SGX",
                                                "SGX 5",   "Tegra 2",  "Tegra 3",       "GC1000",   "GC2000",
                                                "VideoCore", "Immersion"};
// Renderers whose channel swizzles cannot be trusted.
constexpr const char* kNoSwizzleTokens[3] = {"Adreno (TM", "PowerVR SG", "Mali-400 MP"};
// Renderers whose program binaries cannot be trusted.
constexpr const char* kNoBinaryToken = "Vivante G";

// A case-sensitive substring test; a null text counts as no match.
bool Contains(const char* text, const char* token)
{
    return text && std::strstr(text, token) != nullptr;
}

bool InRange(int32_t level, int32_t low, int32_t high)
{
    return level >= low && level <= high;
}

} // namespace

GLCaps& GetGLCaps()
{
    return s_Caps;
}

// Lowers a requested level to what the version offers and never raises it. Levels above 4 are
// desktop: 3.0 to 3.2 allow 5, 3.3 allows 6, and 4.x allows x + 7, so 4.1 gives 8. Levels up to 4
// are ES: 2.0 allows 1 and 3.0 allows 2. A request for 12 on a 3.3 context becomes 6.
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
    // The inner limit matters for 4.6, where minor + 7 is 13 although 12 is the top level.
    return std::min(level, std::min(cap, 12));
}


GLCaps* GetDetectedGLCaps()
{
    return s_Detected;
}

// Both ids stay 0 when there is no window system to ask.
void GetPrimaryDisplayIds(int32_t& vendorId, int32_t& deviceId)
{
    vendorId = deviceId = 0;
    if (GLWindowSystem* system = GetGLWindowSystem())
        system->GetAdapterIds(vendorId, deviceId);
}

void DetectGLCapabilities(GLApi& api, GLCaps& caps, int32_t& level)
{
    DetectGLCapabilities(api, GetGraphicsCaps(), caps, level);
}

// The level goes in as the request and comes back lowered to what the context supports. The order
// of the steps counts: later rows read flags set earlier, and some work-arounds overwrite a flag
// before it is copied on.
void DetectGLCapabilities(GLApi& api, GraphicsCaps& general, GLCaps& caps, int32_t& level)
{
    // 1. The version.
    s_Detected = &caps;
    // ES 2.0 has no major and minor version queries, so level 1 takes 2.0 as given instead of
    // raising a GL error.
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
    // 2. A request above what the context offers is lowered.
    level = ClampFeatureLevel(level, caps.majorVersion, caps.minorVersion);
    // From here on the lowered level is in force; every range test below depends on it.
    caps.level = level;
    general.openGL.openGLMajorVersion = caps.majorVersion;
    general.openGL.openGLMinorVersion = caps.minorVersion;
    const bool desktop = IsDesktopContextLevel(level);
    const bool es = IsEmbeddedContextLevel(level);
    const bool es3 = InRange(level, 2, 4);
    const bool l5up = InRange(level, 5, 12);

    // 3. Identification.
    general.vertexChannelMask = 134;
    general.requiredVertexChannels = 0x86;
    // The first matching row wins. Level 8, a desktop 4.1 context, gives 41, while level 1 falls
    // through to 30.
    general.shaderLevel = (InRange(level, 10, 12) || InRange(level, 3, 4)) ? 50
                          : InRange(level, 8, 9)                          ? 41
                          : (InRange(level, 5, 7) || level == 2)          ? 40
                                                                          : 30;
    GetPrimaryDisplayIds(general.vendorId, general.deviceId);

    // 4. Texts and the core-only switch.
    const char* vendor = api.GetString(0);
    const char* renderer = api.GetString(1);
    const char* version = api.GetString(2);
    // A driver may return null for a text, and the searches, copies and log lines below need a
    // real string.
    vendor = vendor ? vendor : "";
    renderer = renderer ? renderer : "";
    version = version ? version : "";
    // With this option the extension helper answers no to everything, which leaves only what the
    // level itself grants. Calls to api.HasExtension bypass the switch.
    caps.coreOnly = HasCommandLineOption(kOptionGLNoExtensions);
    auto extension = [&api, &caps](const char* name) { return !caps.coreOnly && api.HasExtension(name); };
    std::snprintf(caps.shortVersion, sizeof(caps.shortVersion), "%s", "1.0");
    caps.esVersion = 0.0f;
    std::vector<std::string> words;
    // Splits the version text at blanks; runs of blanks yield no empty words.
    for (const char* p = version; *p;)
    {
        while (*p == ' ')
            ++p;
        const char* end = p;
        while (*end && *end != ' ')
            ++end;
        if (end > p)
            words.emplace_back(p, end);
        p = end;
    }
    // ES contexts report a text such as "OpenGL ES 3.2 build7", which gives esVersion 3.2 and
    // shortVersion "build7". A desktop text such as "4.5.0 Core" does not match and leaves 0 and
    // "1.0".
    if (words.size() >= 3 && words[0].rfind("OpenGL", 0) == 0 && words[1] == "ES")
    {
        caps.esVersion = float(std::atof(words[2].c_str()));
        if (words.size() >= 4)
            std::snprintf(caps.shortVersion, sizeof(caps.shortVersion), "%s", words[3].c_str());
    }
    general.vendorName = vendor;
    general.rendererName = renderer;
    // Desktop version texts start with the number, so "4.5.0" is stored as "OpenGL 4.5.0"; an ES
    // text already has the prefix and is kept.
    const bool named = !words.empty() && words[0].size() >= 6 && words[0].rfind("OpenGL", 0) == 0;
    general.apiVersionText = named ? String(version) : String((std::string("OpenGL ") + version).c_str());

    // 5. General flags and the work-around selectors.
    general.usesOpenGLConventions = true;
    // GL's depth runs near to far; a device made before this one (another
    // back end) may have left the reversed flag set.
    general.usesReversedDepth = false;
    // The selectors are independent substring tests, so several may be set for one renderer. They
    // have to be ready before the feature rows, many of which they switch off.
    caps.rendererSelector7 = Contains(renderer, kRendererToken7);
    caps.rendererSelector4 = Contains(renderer, kRendererToken4);
    caps.rendererSelector6 = Contains(renderer, kRendererToken6);
    caps.rendererSelector5a = Contains(renderer, kRendererToken5a);
    caps.rendererSelector5b = Contains(renderer, kRendererToken5b);
    caps.rendererSelector6b = Contains(renderer, kRendererToken6b);
    caps.rendererSelector3 = Contains(renderer, kRendererTokens3[0]) || Contains(renderer, kRendererTokens3[1]);
    caps.vendorSelector = Contains(vendor, kVendorToken7);
    caps.es2RendererSelector = false;
    if (level == 1)
        for (const char* token : kEs2RendererTokens)
            caps.es2RendererSelector |= Contains(renderer, token);
    caps.derivedSelector =
        caps.rendererSelector7 || caps.rendererSelector4 || caps.rendererSelector6 || caps.vendorSelector;
    caps.derivedSelector7 = caps.rendererSelector7;

    // 6. Memory and stereo.
    String memorySource;
    // Kept at 1 or more, so a size that could not be found does not show up as 0.
    general.videoMemoryMB = float(std::max<int32_t>(GetVideoMemorySizeMB(0, memorySource), 1));
    general.supportsWindowedStereo = desktop && api.GetInteger(kStereo) == 1;

    // Feature rows.
    caps.compute = InRange(level, 10, 12) || InRange(level, 3, 4) ||
                   (extension("GL_ARB_compute_shader") && extension("GL_ARB_shader_storage_buffer_object") &&
                    extension("GL_ARB_shader_image_load_store"));
    caps.uniformBuffers = l5up || es3 || extension("GL_ARB_uniform_buffer_object");
    // At level 4 the geometry, tessellation and ASTC rows look at the driver's extension list even
    // when the core-only switch is on.
    const bool level4Extensions = level == 4;
    // True when at least one of the names is present. With ignoreCoreOnly the names are looked up
    // past the core-only switch.
    auto anyOf = [&](std::initializer_list<const char*> names, bool ignoreCoreOnly = false) {
        for (const char* n : names)
            if ((ignoreCoreOnly ? api.HasExtension(n) : extension(n)))
                return true;
        return false;
    };
    caps.geometryShaders =
        l5up || anyOf({"GL_EXT_geometry_shader", "GL_OES_geometry_shader", "GL_ARB_geometry_shader4"},
                      level4Extensions);
    caps.tessellation =
        InRange(level, 7, 12) ||
        anyOf({"GL_EXT_tessellation_shader", "GL_OES_tessellation_shader", "GL_ARB_tessellation_shader"},
              level4Extensions);
    caps.textureViews = InRange(level, 10, 12) || anyOf({"GL_ARB_texture_view", "GL_EXT_texture_view",
                                                         "GL_OES_texture_view"});
    caps.separateReadDrawFramebuffers = desktop || es3 || extension("GL_NV_framebuffer_blit");
    caps.textures3D = desktop || es3 || extension("GL_OES_texture_3D");
    // The vendor work-around turns array textures off even where the level has them, and
    // maxTextureArrayLayers below then becomes 1.
    caps.textures2DArray = (l5up || es3) && !caps.vendorSelector;
    caps.texturesCubeArray = InRange(level, 7, 12) || extension("GL_ARB_texture_cube_map_array");
    caps.distinctBufferTargets = true;
    caps.instancing = desktop || es3;
    caps.baseVertexDraws = l5up || anyOf({"GL_EXT_draw_elements_base_vertex", "GL_OES_draw_elements_base_vertex",
                                          "GL_ARB_draw_elements_base_vertex"});
    // glClearDepthf belongs to ES from the start but to desktop GL only from 4.1. A 3.3 context
    // computes 33, is below 41 and gets false.
    caps.floatDepthClear = !desktop || (caps.majorVersion * 10 + caps.minorVersion) >= 41;
    caps.srgbWriteControl = desktop || extension("GL_EXT_sRGB_write_control");
    caps.samplerObjects = InRange(level, 6, 12) || es3 || extension("GL_ARB_sampler_objects");
    caps.drawIndirect = InRange(level, 7, 12) || InRange(level, 3, 4) || extension("GL_ARB_draw_indirect");
    caps.copyBuffers = desktop || es3;
    caps.transformFeedback = level >= 2;
    caps.polygonModes = desktop;
    caps.vertexArraysRequired = desktop;
    caps.seamlessCubeMaps = desktop;
    // At level 1 the EXT extension counts only if the driver's text names an ES version above 2.0,
    // as when a 3.0 driver serves a level 1 request.
    caps.immutableTextureStorage =
        InRange(level, 9, 12) || es3 || extension("GL_ARB_texture_storage") ||
        (extension("GL_EXT_texture_storage") && (level != 1 || caps.esVersion > 2.0f));
    // This has to run before textureStorage copies the flag on the next step, or the two would
    // disagree.
    if (caps.rendererSelector3 && caps.majorVersion < 4)
        caps.immutableTextureStorage = false;
    caps.textureStorage = caps.immutableTextureStorage;
    caps.depthTextures = level >= 2 || anyOf({"GL_OES_depth_texture", "GL_ANGLE_depth_texture",
                                              "GL_ARB_depth_texture", "GL_EXT_depth_texture",
                                              "GL_OES_packed_depth_stencil"});
    caps.srgbTextures = level >= 2 || extension("GL_EXT_sRGB");
    caps.packedDepthStencil =
        level >= 2 || anyOf({"GL_OES_packed_depth_stencil", "GL_EXT_packed_depth_stencil"});
    caps.depth24 = level >= 2 || extension("GL_OES_depth24");
    // Level 5 must be tested ahead of the general case, which would otherwise give it 2. Below
    // level 2 the mode depends on the BGRA extension.
    caps.channelOrderMode = level == 5                                    ? 1
                            : level >= 2                                  ? 2
                            : extension("GL_EXT_texture_format_BGRA8888") ? 1
                                                                          : 0;
    // Decides two entries of the format table below: tex[9] needs a value of 2, and tex[14] any
    // value but 0.
    int32_t swizzle = 0;
    if (level == 5)
        swizzle = 1;
    else if (es3 || InRange(level, 6, 12))
        swizzle = 2;
    else if (anyOf({"GL_ARB_texture_swizzle", "GL_EXT_texture_swizzle"}))
        swizzle = 2;
    else if (anyOf({"GL_EXT_texture_format_BGRA8888", "GL_APPLE_texture_format_BGRA8888", "GL_EXT_bgra"}))
        swizzle = 1;
    // Runs last so that a listed renderer loses the swizzle however it was granted: at level 3 the
    // value goes from 2 to 0, and tex[9] and tex[14] end up false.
    for (const char* token : kNoSwizzleTokens)
        if (Contains(renderer, token))
            swizzle = 0;

    caps.maxLevelControl = level >= 2 || extension("GL_APPLE_texture_max_level");
    caps.copyImage = InRange(level, 10, 12) || level == 4 ||
                     anyOf({"GL_ARB_copy_image", "GL_EXT_copy_image", "GL_OES_copy_image"});
    caps.copySupportMask = caps.copyImage ? 31 : 0;
    caps.srgbDecode = extension("GL_EXT_texture_sRGB_decode");
    caps.mapBufferRange = l5up || es3 || anyOf({"GL_EXT_map_buffer_range", "GL_ARB_map_buffer_range"});
    caps.syncObjects = desktop || es3 || extension("GL_APPLE_sync");
    // The two ANGLE extensions count only as a pair, while the NV one is enough alone.
    caps.framebufferBlit = l5up || es3 ||
                           (extension("GL_ANGLE_framebuffer_blit") && extension("GL_ANGLE_framebuffer_multisample")) ||
                           extension("GL_NV_framebuffer_blit");
    caps.framebufferInvalidation = InRange(level, 10, 12) || es3 ||
                                   anyOf({"GL_EXT_discard_framebuffer", "GL_ARB_invalidate_subdata"});
    caps.drawBufferControl = level >= 2 || extension("GL_EXT_draw_buffers") ||
                             (extension("GL_NV_draw_buffers") && extension("GL_NV_fbo_color_attachments"));
    caps.colorlessTargets = level >= 2;
    // The vendor selector binds only to the first half of the condition. Separate read and draw
    // framebuffers pick the first value by themselves; otherwise it takes blit or the APPLE
    // extension together with that vendor.
    caps.drawFramebufferTarget =
        ((caps.framebufferBlit || extension("GL_APPLE_framebuffer_multisample")) && caps.vendorSelector) ||
                caps.separateReadDrawFramebuffers
            ? 0x8CA9
            : 0x8D40;
    caps.debugLabels = extension("GL_EXT_debug_label");
    caps.multisampledTextures = l5up || InRange(level, 3, 4) ||
                                anyOf({"GL_ARB_texture_multisample", "GL_OES_texture_storage_multisample_2d_array"});
    caps.highFloatFragmentPrecision = level >= 2;
    // High precision is optional in ES 2.0 fragment shaders, and a driver without it reports a
    // range and precision of all zeros. If the query function is absent the flag stays false.
    if (level == 1 && api.gl.glGetShaderPrecisionFormat)
    {
        GLint range[2] = {}, precision = 0;
        api.gl.glGetShaderPrecisionFormat(kFragmentShader, kHighFloat, range, &precision);
        caps.highFloatFragmentPrecision = range[0] != 0 || range[1] != 0 || precision != 0;
    }
    caps.commonShaderPrefix = caps.rendererSelector6;
    caps.es2VendorWorkaround = level == 1 && caps.rendererSelector6 && !api.HasExtension("GL_OES_depth_texture");
    // Depends on depthTextures, packedDepthStencil and es2VendorWorkaround, so it has to stay
    // below all three.
    caps.extensionDirectiveRewrite = caps.depthTextures && !caps.es2VendorWorkaround && caps.packedDepthStencil;
    // ES has this read format query in its core, and desktop GL gained it with 4.1, which is level
    // 8. Levels 5 to 7 need the compatibility extension, and on desktop the 5a renderers are left
    // out.
    caps.implementationReadFormat =
        InRange(level, 1, 4) || (InRange(level, 8, 12) && !caps.rendererSelector5a) ||
        (InRange(level, 5, 7) && api.HasExtension("GL_ARB_ES2_compatibility") && !caps.rendererSelector5a);
    caps.coverageClear = extension("GL_NV_coverage_sample");
    caps.pointSizeState = l5up || es3;

    // 7. Compute limits.
    if (caps.compute)
    {
        // Capped at the sizes of the API's shadow arrays, which hold one entry per binding point;
        // a driver offering more would otherwise let an index run past them.
        caps.storageBufferBindings = std::min(api.GetInteger(kMaxShaderStorageBufferBindings), kGLStoragePoints);
        caps.atomicCounterBindings = std::min(api.GetInteger(kMaxAtomicCounterBufferBindings), kGLAtomicCounterPoints);
        // Random-write targets may be buffers or images, so the smaller limit holds for both: 16
        // storage bindings and 8 image units give 8.
        general.maxRandomWriteTargets = std::min(caps.storageBufferBindings, api.GetInteger(kMaxImageUnits));
    }
    else
    {
        // The limits are not queried here, because a context without compute would answer with a
        // GL error.
        caps.storageBufferBindings = caps.atomicCounterBindings = 0;
        general.maxRandomWriteTargets = 0;
    }
    general.supportsComputeShaders = caps.compute;

    // 8. The log lines.
    LogFormat("Renderer: %s\n", renderer);
    LogFormat("Vendor: %s\n", vendor);
    LogFormat("Version: %s\n", version);
    LogFormat("GLES: %g\n", double(caps.esVersion));
    const String extensions = api.GetExtensionList();
    if (extensions.empty())
        LogFormat("GL extensions: none\n");
    else
    {
        // One text, broken at blanks into lines the log takes whole.
        std::string text;
        size_t lineStart = 0;
        for (const char* p = extensions.c_str(); *p;)
        {
            const char* end = std::strchr(p, ' ');
            const size_t length = end ? size_t(end - p) : std::strlen(p);
            // A line holds at most 1000 characters, counting the blank. With 980 on the line a
            // name of 19 still fits, as 980 + 19 + 1 is 1000, and one of 20 starts a new line. A
            // name longer than the limit goes whole on a line of its own, since an empty line is
            // never broken.
            if (text.size() - lineStart + length + 1 > 1000 && text.size() > lineStart)
            {
                text += '\n';
                lineStart = text.size();
            }
            else if (text.size() > lineStart)
                text += ' ';
            text.append(p, length);
            p += length;
            // Skipping every blank keeps repeated or trailing ones from producing empty names.
            while (*p == ' ')
                ++p;
        }
        LogTextLines(text.c_str(), -1);
    }

    // 9. Multisampling.
    const int32_t glVersion = caps.majorVersion * 10 + caps.minorVersion;
    caps.multisampledRenderTargets =
        l5up || es3 ||
        anyOf({"GL_EXT_framebuffer_multisample", "GL_APPLE_framebuffer_multisample", "GL_NV_framebuffer_multisample",
               "GL_ARB_framebuffer_object"}) ||
        (extension("GL_ANGLE_framebuffer_blit") && extension("GL_ANGLE_framebuffer_multisample"));
    // Compares major * 10 + minor, so for these renderers 3.1 (31) loses multisampled targets and
    // 3.2 (32) keeps them.
    if (caps.rendererSelector5b && glVersion < 32)
        caps.multisampledRenderTargets = false;
    caps.multisampledRenderToTexture =
        anyOf({"GL_IMG_multisampled_render_to_texture", "GL_EXT_multisampled_render_to_texture"});
    caps.maxSamples = 1;
    if (caps.multisampledRenderTargets || caps.multisampledRenderToTexture)
    {
        // The IMG extension has its own enum for the sample limit, so it decides which one is
        // asked.
        caps.maxSamples = api.HasExtension("GL_IMG_multisampled_render_to_texture") && !caps.coreOnly
                              ? api.GetInteger(kMaxSamplesImg)
                              : api.GetInteger(kMaxSamples);
        // A driver can announce the extension and still report no samples. Both flags are then
        // withdrawn and the count returns to 1, so maxSamples is never below 1.
        if (caps.maxSamples <= 0)
        {
            caps.multisampledRenderTargets = false;
            caps.multisampledRenderToTexture = false;
            caps.maxSamples = 1;
        }
    }
    // Copied only after the correction above, so that it cannot claim multisampling that was
    // withdrawn.
    caps.multisampling = caps.multisampledRenderTargets;
    caps.scaledResolve = extension("GL_EXT_framebuffer_multisample_blit_scaled");
    general.supportsMultisampling = caps.multisampledRenderTargets || caps.multisampledRenderToTexture;
    general.resolvesMultisampledTextures = caps.multisampledRenderToTexture;

    // 10. Texture limits.
    caps.textureUnits = std::clamp(api.GetInteger(kMaxCombinedTextureImageUnits), 1, kGLTextureUnits);
    general.maxTextureUnits = caps.textureUnits;
    // Zero vertex texture units is a legal answer on ES 2.0, so the limit itself decides.
    caps.vertexTextureFetch = api.GetInteger(kMaxVertexTextureImageUnits) > 0;
    general.maxTextureSize = api.GetInteger(kMaxTextureSize);
    // Region uploads reach the texture directly.
    general.texturesUpdateThroughPixelCopy = 0;
    general.maxCubemapSize = api.GetInteger(kMaxCubeMapTextureSize);
    // Without array textures the enum is unknown to the context, so a single layer is reported and
    // nothing is asked.
    general.maxTextureArrayLayers = caps.textures2DArray ? api.GetInteger(kMaxArrayTextureLayers) : 1;
    // A value of 1 means no anisotropic filtering. It stays when the extension or the query
    // function is missing, and a smaller answer from the driver is raised to it.
    caps.maxAnisotropy = 1.0f;
    if (anyOf({"GL_EXT_texture_filter_anisotropic", "GL_ARB_texture_filter_anisotropic"}))
    {
        GLfloat anisotropy = 1.0f;
        if (api.gl.glGetFloatv)
            api.gl.glGetFloatv(0x84FF /* GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT */, &anisotropy);
        caps.maxAnisotropy = std::max(1.0f, anisotropy);
    }
    general.maxAnisotropy = int32_t(caps.maxAnisotropy);
    general.supportsAnisotropicFiltering = caps.maxAnisotropy > 1.0f;
    caps.textureViewMask = caps.textureViews ? 31 : 0;

    // 11. Render targets.
    caps.colorAttachments =
        caps.drawBufferControl ? std::clamp(api.GetInteger(0x8CDF /* GL_MAX_COLOR_ATTACHMENTS */), 1, 8) : 1;
    general.maxRenderTargets = caps.colorAttachments;
    general.maxRenderTextureSize = api.GetInteger(kMaxRenderbufferSize);

    // 12. Uniform limits and buffers.
    const int32_t vertexUniforms = level == 1 ? 4 * api.GetInteger(kMaxVertexUniformVectors)
                                              : api.GetInteger(kMaxVertexUniformComponents);
    (void)vertexUniforms;
    // Zero when uniform buffers are missing; otherwise limited to the binding points the API keeps
    // track of.
    caps.uniformBufferBindings =
        caps.uniformBuffers ? std::min(api.GetInteger(kMaxUniformBufferBindings), kGLUniformBufferPoints) : 0;
    caps.maxUniformBlockSize = caps.uniformBuffers ? api.GetInteger(kMaxUniformBlockSize) : 0;
    // GL_MAX_VERTEX_UNIFORM_COMPONENTS; ES 2 names vectors instead (GL_MAX_VERTEX_UNIFORM_VECTORS).
    caps.vertexUniformComponents =
        caps.level == 1 ? api.GetInteger(0x8DFB) * 4 : api.GetInteger(0x8B4A);
    caps.vertexAttributes = std::min(api.GetInteger(kMaxVertexAttribs), kGLVertexAttributes);
    // Level 1 has no transform feedback. Several buffers need ARB_transform_feedback3, part of the
    // core from 4.0 (level 7); other contexts get one.
    caps.transformFeedbackBuffers =
        level == 1 ? 0
        : (InRange(level, 7, 12) || extension("GL_ARB_transform_feedback3"))
            ? std::min(api.GetInteger(kMaxTransformFeedbackBuffers), kGLTransformFeedbackPoints)
            : 1;

    // 13. A 565 default framebuffer on ES.
    caps.backBufferRenderTextureFormat = 0;
    if (es)
    {
        GLint bits[10] = {};
        api.GetFramebufferBits(bits);
        // Only the exact bit counts 5, 6 and 5 match; any other default framebuffer leaves the
        // value at 0.
        if (bits[0] == 5 && bits[1] == 6 && bits[2] == 5)
            caps.backBufferRenderTextureFormat = 4;
    }

    // 14. Program kinds.
    GraphicsCaps::OpenGLProgramKinds& kinds = general.openGLProgramKinds;
    // Cleared first, because addKind appends and a second detection would add to the old list.
    // Level 4 yields 4, 3, 2; level 7 yields 6 alone; level 12 yields 6, 7, 8.
    kinds = {};
    auto addKind = [&kinds](int32_t kind) { kinds.kinds[kinds.count++] = kind; };
    if (level == 1)
        addKind(5);
    else if (es3)
    {
        addKind(4);
        if (level >= 3)
            addKind(3);
        if (level == 4)
            addKind(2);
    }
    else if (desktop)
    {
        addKind(6);
        if (level >= 8)
            addKind(7);
        if (level >= 10)
            addKind(8);
    }

    // 15. Program binaries.
    const bool binaryLevel = InRange(level, 8, 12) || es3;
    // The format count is asked last and only if the earlier terms hold, so a context without the
    // feature never sees the query. A driver may support the calls yet offer zero formats, which
    // makes the feature useless.
    caps.programBinaries = !Contains(renderer, kNoBinaryToken) && !caps.vendorSelector &&
                           (binaryLevel || anyOf({"GL_ARB_get_program_binary", "GL_OES_get_program_binary"})) &&
                           api.GetInteger(kNumProgramBinaryFormats) > 0;
    if (caps.programBinaries)
        InitProgramBinaryCache(api);
    // Narrower than programBinaries: a level 1 context that has only the OES extension stores
    // binaries but does not set this flag.
    caps.retrievableBinaries =
        caps.programBinaries && (binaryLevel || api.HasExtension("GL_ARB_get_program_binary"));

    // General flags by rule.
    general.supports3DTextures = caps.textures3D;
    general.supports2DArrayTextures = caps.textures2DArray;
    general.supportsCubeArrayTextures = caps.texturesCubeArray;
    general.supportsInstancing = caps.instancing;
    general.supportsIndirectDraws = caps.drawIndirect;
    general.supportsMaxMipLevel = caps.maxLevelControl;
    general.supportsSRGBRendering = caps.srgbTextures;
    general.supports32BitIndices = level >= 2 || extension("GL_OES_element_index_uint");
    general.supportsSeparateAlphaBlend = true;
    general.supportsIndependentBlend = l5up || InRange(level, 3, 4) || extension("GL_EXT_draw_buffers_indexed");
    general.supportsBlendSubtract = true;
    general.supportsBlendMinMax = level >= 2 || extension("GL_EXT_blend_minmax");
    general.supportsAdvancedBlendOps = anyOf({"GL_KHR_blend_equation_advanced", "GL_NV_blend_equation_advanced"});
    general.supportsGPUSkinning = caps.transformFeedback;
    // Desktop is 2 and ES is 1, except for a listed renderer at level 1, which is 0.
    general.graphicsTier = desktop ? 2 : (level == 1 && caps.es2RendererSelector ? 0 : 1);
    general.decodesSecondLightmapEncoding = desktop;
    general.nativeDepthRenderTexture = caps.depthTextures;
    // Sides that are not powers of two: in full (mip maps and repeating
    // wraps) from ES 3.0 and desktop 3.x up; ES 2.0 restricts them unless an
    // extension lifts that. Render textures are textures of the same kinds.
    general.nonPowerOfTwoTextures =
        level >= 2 || anyOf({"GL_OES_texture_npot", "GL_ARB_texture_non_power_of_two"}) ? 2 : 1;
    general.nonPowerOfTwoRenderTextures = general.nonPowerOfTwoTextures;
    general.restrictsCompressedNonPowerOfTwo = false;
    // Every level has glGenerateMipmap for the surfaces' mip maps.
    general.supportsRenderTextureMipMaps = true;
    // Asked only where volume textures exist; otherwise the size is 1.
    general.max3DTextureSize = caps.textures3D ? std::max(1, api.GetInteger(kMax3DTextureSize)) : 1;
    // Slices of a volume are attached as layers (ES 3.0 and desktop 3.0 up).
    general.supports3DRenderTextures = caps.textures3D && level >= 2;
    general.driverVersionText = version;
    general.apiDescription = general.apiVersionText;

    // 16. Texture formats and random-write formats.
    bool* tex = general.textureFormatSupported;
    // Every entry starts as false, so formats not named below stay unsupported and nothing
    // survives from an earlier detection.
    std::fill(tex, tex + kTextureFormatCount, false);
    const bool renderFloat = l5up || es3 || anyOf({"GL_EXT_color_buffer_float", "GL_EXT_color_buffer_half_float"});
    const bool halfFormats = l5up || es3 || anyOf({"GL_OES_texture_half_float", "GL_ARB_half_float_pixel"});
    const bool floatFormats = l5up || es3 || anyOf({"GL_OES_texture_float", "GL_ARB_texture_float"});
    for (int f : {1, 3, 4, 7, 13, 21})
        tex[f] = true;
    tex[8] = desktop;
    tex[9] = (desktop || (es && extension("GL_EXT_texture_norm16"))) && swizzle == 2;
    const bool s3tc = l5up || anyOf({"GL_EXT_texture_compression_s3tc", "GL_EXT_texture_compression_dxt1",
                                     "GL_WEBGL_compressed_texture_s3tc"});
    tex[10] = tex[11] = tex[12] = s3tc;
    tex[14] = swizzle != 0;
    // These entries need the format both as a texture and as a color target, whereas tex[17] needs
    // only the texture side. The full float entries below follow the same pattern.
    tex[15] = tex[16] = renderFloat && halfFormats;
    tex[17] = halfFormats;
    tex[18] = tex[19] = renderFloat && floatFormats;
    tex[20] = floatFormats;
    tex[24] = tex[25] = InRange(level, 9, 12) || extension("GL_ARB_texture_compression_bptc");
    tex[26] = tex[27] =
        l5up || anyOf({"GL_ARB_texture_compression_rgtc", "GL_EXT_texture_compression_rgtc"});
    const bool pvrtc = anyOf({"GL_IMG_texture_compression_pvrtc", "GL_IMG_texture_compression_pvrtc2"});
    for (int f = 30; f <= 33; ++f)
        tex[f] = pvrtc;
    const bool etc2 =
        !caps.rendererSelector3 && ((InRange(level, 10, 12) && es3) || InRange(level, 10, 12) || es3 ||
                                    anyOf({"GL_ARB_ES3_compatibility", "GL_OES_compressed_ETC2_RGB8_texture"}));
    // An ETC2 decoder also reads ETC1 data, so ETC2 support is enough. A renderer excluded from
    // ETC2 can still get this entry through an ETC1 extension.
    tex[34] = anyOf({"GL_OES_compressed_ETC1_RGB8_texture", "GL_EXT_compressed_ETC1_RGB8_sub_texture"}) || etc2;
    tex[35] = tex[36] = anyOf({"GL_AMD_compressed_ATC_texture", "GL_ATI_texture_compression_atitc",
                               "GL_QCOM_compressed_ATC_texture"});
    for (int f = 41; f <= 47; ++f)
        tex[f] = etc2;
    const bool astc = anyOf({"GL_KHR_texture_compression_astc_ldr", "GL_OES_texture_compression_astc"},
                            level4Extensions);
    for (int f = 48; f <= 59; ++f)
        tex[f] = astc;
    caps.renderTextureFloat = renderFloat;

    bool* random = general.renderTextureFormatRandomWrite;
    // Cleared before the test for compute, so a context without it reports no random-write format
    // at all.
    std::fill(random, random + kRenderTextureFormatCount, false);
    if (caps.compute)
    {
        for (int f : {0, 2, 11, 14, 17, 19})
            random[f] = true;
        if (desktop)
            for (int f : {8, 9, 12, 15, 16, 18})
                random[f] = true;
    }
}

// Builds a 16 by 16 texture of the format, attaches it to a temporary framebuffer and asks GL
// whether that is complete. The caller's framebuffer binding is put back afterwards.
bool TestRenderTextureFormat(GLApi& api, int32_t renderTextureFormat)
{
    const int32_t row = api.GetEnumTables().GetRenderTextureFormatRow(renderTextureFormat, false);
    // A format without a row in the enum tables has no GL counterpart, so nothing is created for
    // it.
    if (row <= 0)
        return false;
    GLuint texture = api.GenAndCreateTexture(kGLTextureKind2D, row, 1, 16, 16, 1);
    if (texture == 0)
        return false;
    GLContextName framebuffer = api.GenFramebuffer();
    // Read before the test framebuffer is bound, or the caller's binding would be lost.
    const GLContextName previous = api.GetBoundFramebuffer(0);
    api.BindFramebuffer(0, framebuffer);
    api.gl.glFramebufferTexture2D(gl::kFramebuffer, kColorAttachment0, kTexture2D, texture, 0);
    const bool complete = api.CheckFramebufferStatus(framebuffer, false);
    // Detaches while the test framebuffer is still bound, since the call acts on the bound one;
    // the texture is then free of attachments when it is deleted.
    api.gl.glFramebufferTexture2D(gl::kFramebuffer, kColorAttachment0, kTexture2D, 0, 0);
    api.BindFramebuffer(0, previous);
    api.DeleteTexture(texture);
    api.DeleteFramebuffer(framebuffer, previous);
    // A format the driver refuses may leave an error behind; it belongs to the test.
    api.DiscardErrors();
    return complete;
}

// Entries that are not assigned here keep the value they had, since this table is not cleared
// first.
void DetectRenderTextureFormats(GLApi& api, GraphicsCaps& general)
{
    const GLCaps& caps = api.GetCaps();
    const int32_t level = caps.level;
    // Covers every level from 2 to 12, so the extension terms below matter only at level 1.
    const bool base = InRange(level, 5, 12) || InRange(level, 2, 4);
    auto extension = [&api, &caps](const char* name) { return !caps.coreOnly && api.HasExtension(name); };
    const bool f = base || extension("GL_EXT_color_buffer_float") || extension("GL_EXT_color_buffer_half_float");
    const bool b = base || extension("GL_OES_texture_float") || extension("GL_ARB_texture_float") ||
                   extension("GL_EXT_color_buffer_float");
    const bool g = base || extension("GL_OES_texture_half_float") || extension("GL_EXT_color_buffer_half_float");
    const bool h = level != 1 || extension("GL_EXT_texture_type_2_10_10_10_REV");
    // The two APPLE extensions are needed together, one for the texture and one for rendering to
    // it; the NV one covers both.
    const bool e = level >= 2 || (extension("GL_APPLE_texture_packed_float") &&
                                  extension("GL_APPLE_color_buffer_packed_float")) ||
                   extension("GL_NV_packed_float");
    bool* rt = general.renderTextureFormatSupported;
    // Each test creates and deletes GL objects, so the rows below put the cheap flags first and &&
    // skips the test when they already rule the format out.
    auto test = [&api](int32_t format) { return TestRenderTextureFormat(api, format); };
    rt[0] = true;
    rt[1] = caps.depthTextures;
    rt[3] = level != 1;
    for (int32_t format : {4, 5, 6})
        rt[format] = test(format);
    rt[12] = f && b && test(12);
    rt[14] = f && b && test(14);
    rt[11] = b && test(11);
    rt[13] = f && g && test(13);
    rt[15] = f && g && test(15);
    rt[2] = g && test(2);
    rt[8] = h && test(8);
    for (int32_t format : {17, 18, 19})
        rt[format] = level > 1 && test(format);
    rt[22] = e && test(22);
    // Follows the flag alone, without a trial framebuffer.
    rt[16] = f;
    rt[10] = false;
}
