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

    int32_t textureUnits = 8;
    int32_t vertexAttributes = 0;
    int32_t uniformBufferBindings = 0;
    int32_t transformFeedbackBuffers = 0;
    int32_t storageBufferBindings = 0;
    int32_t atomicCounterBindings = 0;
};

GLCaps& GetGLCaps();

// Reads the context's version and limits and sets the feature flags by level
// and extension; the level comes back lowered when the context offers less.
void DetectGLCapabilities(GLApi& api, GLCaps& caps, int32_t& level);
// The level a request may keep on a context of the given version.
int32_t ClampFeatureLevel(int32_t level, int32_t major, int32_t minor);
