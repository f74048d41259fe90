#pragma once

#include <cstdint>

class GLApi;
using GLenumValue = uint32_t;

// Context levels: 0 legacy, 1 OpenGL ES 2.0, 2 to 4 the ES 3 levels, 5 to 12
// desktop 3.2 to 4.5 core.
inline bool IsEmbeddedContextLevel(int32_t level)
{
    return level >= 1 && level <= 4;
}
inline bool IsDesktopContextLevel(int32_t level)
{
    return level >= 5 && level <= 12;
}

// The OpenGL area of the capabilities: what the GL code of the device asks
// of the context it runs on. One process-wide record, filled when the device
// initialises.
struct GLCaps
{
    int32_t level = 0;
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
    // The context is an OpenGL ES one.
    bool embedded = false;
    // Extensions are ignored (a command-line option).
    bool coreOnly = false;

    bool separateReadDrawFramebuffers = false;
    bool textures3D = false;
    bool textures2DArray = false;
    bool texturesCubeArray = false;
    // Without distinct targets every buffer binds to the generic target index.
    bool distinctBufferTargets = true;
    int32_t genericBufferTarget = 1;
    bool instancing = false;
    bool baseVertexDraws = false;
    bool floatDepthClear = false;
    bool srgbWriteControl = false;
    bool multisampling = false;
    bool coverageSampling = false;
    bool samplerObjects = false;
    bool drawIndirect = false;
    bool copyBuffers = false;
    bool uniformBuffers = false;
    bool transformFeedback = false;
    bool compute = false;
    bool geometryShaders = false;
    bool tessellation = false;
    bool textureViews = false;
    bool polygonModes = false;
    bool vertexArraysRequired = false;
    // Capability index 15 is enabled at every reset.
    bool seamlessCubeMaps = false;
    bool arrayBufferRebindWorkaround = false;
    bool textureStorage = false;
    bool excludeS3TCFromStorage = false;
    bool excludeETCFromStorage = false;
    bool srgbTextures = false;
    bool nonLinearDepth = false;
    bool packedDepthStencil = false;
    bool depth24 = false;
    // 1: BGRA formats exist; 2: texture swizzles stand in for them; 0 neither.
    int32_t channelOrderMode = 0;
    // GL_TEXTURE_MAX_LEVEL can be set.
    bool maxLevelControl = false;
    bool copyImage = false;
    bool srgbDecode = false;
    float maxAnisotropy = 1.0f;
    bool mapBufferRange = false;
    bool syncObjects = false;
    // Renderer work-around: buffer updates use the buffers' natural targets.
    bool naturalBufferTargets = false;
    // Framebuffers.
    bool framebufferBlit = false;
    bool framebufferInvalidation = false;
    bool multisampledRenderTargets = false;
    bool multisampledRenderToTexture = false;
    bool scaledResolve = false;
    bool colorlessTargets = false;
    bool drawBufferControl = false;
    int32_t colorAttachments = 1;
    // The target framebuffer attachments go to (GL_DRAW_FRAMEBUFFER or GL_FRAMEBUFFER).
    GLenumValue drawFramebufferTarget = 0x8D40;
    // Renderer work-arounds of the attachments and load actions.
    bool separateStencilWorkaround = false;
    bool clearOnLoadWorkaround = false;
    bool invalidateOnLoadWorkaround = false;
    bool discardLoadWorkaround = false;
    bool debugLabels = false;
    bool retrievableBinaries = false;

    // Renderer and vendor work-arounds, named by their token's length.
    bool rendererSelector7 = false;
    bool rendererSelector4 = false;
    bool rendererSelector6 = false;
    bool rendererSelector5a = false;
    bool rendererSelector5b = false;
    bool rendererSelector6b = false;
    bool rendererSelector3 = false;
    bool vendorSelector = false;
    bool es2RendererSelector = false;
    bool derivedSelector = false;
    bool derivedSelector7 = false;
    bool commonShaderPrefix = false;
    bool es2VendorWorkaround = false;
    bool extensionDirectiveRewrite = false;
    bool highFloatFragmentPrecision = false;
    bool depthTextures = false;
    bool multisampledTextures = false;
    bool implementationReadFormat = false;
    bool coverageClear = false;
    bool pointSizeState = false;
    bool programBinaries = false;
    bool immutableTextureStorage = false;
    bool vertexTextureFetch = false;
    int32_t textureViewMask = 0;
    int32_t copySupportMask = 0;
    int32_t maxSamples = 1;
    int32_t maxUniformBlockSize = 0;
    int32_t vertexUniformComponents = 0;
    // The render-texture format of the back buffer (4 for a 565 one).
    int32_t backBufferRenderTextureFormat = 0;
    // Float colour formats can be rendered to (the render-texture flag of the format table).
    bool renderTextureFloat = false;
    // The ES version the version text names (3.1 and so on), 0 on desktop.
    float esVersion = 0.0f;
    // The fourth word of an ES version text, or a fixed short text.
    char shortVersion[16] = {};

    int32_t textureUnits = 8;
    int32_t vertexAttributes = 0;
    int32_t uniformBufferBindings = 0;
    int32_t transformFeedbackBuffers = 0;
    int32_t storageBufferBindings = 0;
    int32_t atomicCounterBindings = 0;
};

GLCaps& GetGLCaps();
// The process's OpenGL area as detection last pointed it (the process-wide one by default).
GLCaps* GetDetectedGLCaps();

struct GraphicsCaps;

// Reads the context's version and limits and sets the feature flags by level
// and extension; the level comes back lowered when the context offers less.
void DetectGLCapabilities(GLApi& api, GLCaps& caps, int32_t& level);
// The same, writing the general part into the given block.
void DetectGLCapabilities(GLApi& api, GraphicsCaps& general, GLCaps& caps, int32_t& level);
// After the state cache exists: which render-texture formats can be rendered to.
void DetectRenderTextureFormats(GLApi& api, GraphicsCaps& general);
// A 16 x 16 texture of the format attached to a framebuffer: whether it is complete.
bool TestRenderTextureFormat(GLApi& api, int32_t renderTextureFormat);
// The primary adapter's vendor and device numbers (0 when unknown).
void GetPrimaryDisplayIds(int32_t& vendorId, int32_t& deviceId);
// The level a request may keep on a context of the given version.
int32_t ClampFeatureLevel(int32_t level, int32_t major, int32_t minor);
