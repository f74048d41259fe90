#pragma once

#include "core/containers/String.h"
#include "images/TextureFormat.h"
#include "platform/d3d/D3D9Caps.h"

#include <atomic>
#include <cstdint>

// The event list that runs once the capabilities are known (after every
// ComputeDerivedFlags).
constexpr int kGraphicsCapsSetList = 14;

// Installed memory below this (in MB, when it is known at all) keeps rendering
// paths 2 and 3 off.
constexpr uint64_t kMinimumMemoryForPath2MB = 450;
// Adapter memory is never reported below this.
constexpr float kMinimumVideoMemoryMB = 32.0f;

// The Direct3D 9 device capability record. Only the shader versions and the
// blend and stencil bits are read outside the Direct3D 9 back end.
using Direct3D9DeviceCaps = D3DCAPS9;

// The bits of that record that the start-up check asks for.
constexpr uint32_t kD3D9BlendSourceColor = 0x4;
constexpr uint32_t kD3D9BlendDestinationColor = 0x100;
constexpr uint32_t kD3D9StencilTwoSided = 0x100;

constexpr int32_t kMaxOpenGLProgramKinds = 10;

// What the graphics device can do: one record, filled by the back end that is
// created and read by every code path that depends on the device. Its shared
// area comes first; each back-end family keeps a private area after it.
struct GraphicsCaps
{
    GraphicsCaps() = default;
    GraphicsCaps(const GraphicsCaps&) = delete;
    GraphicsCaps& operator=(const GraphicsCaps&) = delete;

    // Start-up callbacks of the one record (argument: its GraphicsCapsHolder).
    static void CreateInstance(void* holder);
    static void DestroyInstance(void* holder);

    // Empties the five texts and gives their heap storage back, while the
    // device that wrote them goes away.
    void ReleaseTexts();
    // Once the back end has filled the record: the rendering-path flags and
    // the report fields, then the capabilities-set event.
    void ComputeDerivedFlags();
    // The report fields from the record's own facts: level 2 with full
    // non-power-of-two textures, else 1; the graphics word's flags shadow
    // sampling, cube render textures, 3D textures, 3D render textures, 2D
    // array textures, cube array textures, compute shaders, instancing,
    // multisampling, sRGB rendering, readable depth, sparse textures; the
    // processor word's GPU skinning and indirect draws.
    void FillReportFields();
    // The refusal text when the device of the given type is not good enough to
    // run on; empty otherwise.
    void CheckDeviceSupported(String& out, int32_t deviceType) const;
    // Volume textures of four-float texels (format 6 or 20) and shader level 4.0.
    bool SupportsProbeVolumes() const
    {
        return supports3DTextures && (textureFormatSupported[6] || textureFormatSupported[20]) && shaderLevel >= 40;
    }

    // Texts.
    String rendererName;
    String vendorName;
    String apiVersionText;
    String apiDescription;
    String driverVersionText;

    // Identity and limits.
    int32_t vendorId = 0;
    int32_t deviceId = 0;
    // major x 10 + minor.
    int32_t shaderLevel = 20;
    int32_t graphicsTier = 2;
    int32_t vertexChannelMask = 4;
    float videoMemoryMB = kMinimumVideoMemoryMB;
    // Clip-space depth runs -1..1 and textures share the screen's vertical
    // orientation: projections go to the device in that convention as they are.
    bool usesOpenGLConventions = false;
    // Depth runs 1..0 instead of 0..1.
    bool usesReversedDepth = false;
    int32_t maxSwapInterval = 0;
    int32_t maxAnisotropy = 1;
    // Fixed-function texture stages.
    int32_t maxSimultaneousTextures = 0;
    int32_t maxTextureUnits = 8;
    int32_t maxTextureSize = 256;
    int32_t maxCubemapSize = 64;
    // Layers of one array texture; a cube-map array takes six per cube.
    int32_t maxTextureArrayLayers = 256;
    // The device layer's default size test accepts no larger side.
    int32_t maxRenderTextureSize = 128;
    int32_t max3DTextureSize = 1;
    int32_t maxRenderTargets = 1;
    bool supportsHDRWithPath3 = false;
    int32_t maxRandomWriteTargets = 0;

    // Sampling, blending and queries.
    bool supportsAnisotropicFiltering = false;
    bool supportsMipBias = false;
    bool supportsMaxMipLevel = false;
    bool supportsWindowedStereo = false;
    bool supportsMultisampling = false;
    bool resolvesMultisampledTextures = false;
    bool supportsMultisampledBackBufferUse = false;
    bool supportsTargetResolve = false;
    bool supportsTargetResolveExtra = false;
    bool supportsSeparateAlphaBlend = false;
    bool supportsIndependentBlend = false;
    // Colour targets of different formats can be bound together.
    bool supportsMRTIndependentBitDepths = false;
    bool supportsBlendSubtract = false;
    bool supportsBlendMinMax = false;
    bool supportsLogicBlendOps = false;
    bool supportsAdvancedBlendOps = false;
    bool direct3D9DeviceFlag = true;
    bool supportsTimerQueries = false;
    bool supportsRenderTextureMipMaps = false;
    // Alpha-scaled colour data is decoded where it is sampled, so uploads pass
    // it on encoded (heeded only with more than two texture units).
    bool decodesAlphaScaleElsewhere = false;

    // Per format: texture formats by TextureFormat number, render-texture
    // formats by RenderTextureFormat number; masks have bit n set when n
    // samples work.
    bool textureFormatSupported[kTextureFormatCount] = {};
    bool renderTextureFormatSupported[kRenderTextureFormatCount] = {
        false, false, false, false, false, false, false, true, false, true};
    bool renderTextureFormatRandomWrite[kRenderTextureFormatCount] = {
        true, true, true, true, true, true, true, true, true, true, true, true,
        true, true, true, true, true, true, true, true, true, true, true};
    uint32_t renderTextureSampleCounts[kRenderTextureFormatCount] = {
        ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
        ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    // The same for the back end's second device format of each format.
    uint32_t renderTextureSampleCountsAlt[kRenderTextureFormatCount] = {
        ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
        ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    // By DepthBufferFormat.
    uint32_t depthSampleCounts[kDepthBufferFormatCount] = {~0u, ~0u, ~0u};

    // Features and levels.
    bool filtersHalfFloatTextures = true;
    bool filtersFloatTextures = true;
    bool filtersFormat1 = true;
    bool cameraTargetFormatFlag = false;
    bool supports32BitIndices = false;
    bool supports3DTextures = false;
    bool supports2DArrayTextures = false;
    bool supportsCubeArrayTextures = false;
    // What the usage reports carry of the device beyond its format tables: a
    // capability level and fourteen single flags, twelve for the report's
    // graphics word and two for its processor word. ComputeDerivedFlags takes
    // them from what the back end filled in (FillReportFields).
    static constexpr int kReportCapabilityFlagCount = 12;
    int32_t reportCapabilityLevel = 1;
    bool reportCapabilityFlags[kReportCapabilityFlagCount] = {};
    bool reportProcessorFlags[2] = {};
    // 0 none, 1 restricted, 2 full.
    int32_t nonPowerOfTwoTextures = 0;
    int32_t nonPowerOfTwoRenderTextures = 0;
    bool restrictsCompressedNonPowerOfTwo = false;
    bool supportsSRGBRendering = false;
    bool supportsComputeShaders = false;
    bool supportsInstancing = false;
    // Draws can take their counts from a compute buffer.
    bool supportsIndirectDraws = false;
    bool clearsSubRectangles = true;
    bool frameBeginDeviceFlag = false;
    bool supportsCubeRenderTextures = true;
    bool supports3DRenderTextures = false;
    bool supportsShadowSampling = true;
    bool scriptFeatureFlag = true;
    bool supportsStereoMode2 = false;
    bool nativeDepthRenderTexture = false;
    bool nativeDepthSampling = false;
    // Depth textures can be sampled as they are.
    bool supportsReadableDepth = false;
    // Textures can be read in vertex programs.
    bool supportsVertexTextures = false;
    bool nativeShadowMapRenderTexture = true;
    bool openGLCameraFlag = false;
    bool rendererFlagA = false;
    bool rendererFlagB = true;
    bool supportsGPUSkinning = false;
    bool supportsMeshFeatureLevel1 = false;
    bool supportsMeshFeatureLevel3 = false;
    // 32-bit vertex colours are packed blue first.
    bool vertexColorsBlueFirst = false;
    // Texture updates are written into the processor-side pixel copy and
    // uploaded whole, instead of going to the device as region uploads.
    uint8_t texturesUpdateThroughPixelCopy = 0;
    // The forward leftovers' depth that the deferred paths draw before taking
    // the depth texture goes down with a depth bias (no back end asks yet).
    bool biasesLeftoverDepth = false;
    // Lightmaps reach the shaders in the second encoding (range-scaled
    // colour), which vertex-lit passes of their own decode; otherwise in the
    // first. Taken with a shader level above 2.0.
    bool decodesSecondLightmapEncoding = false;
    // The device draws quads itself; otherwise dynamic quad chunks are drawn as
    // triangles.
    bool nativeQuads = false;
    // An OpenGL device that shares large dynamic vertex buffers between chunks
    // instead of giving each chunk a buffer of its own.
    bool sharedDynamicBuffers = false;
    // Vertex channels: the ones every declaration must supply, even for meshes
    // without them (the back end sets 0x86, 0x8e or 0), and the component formats
    // the device reads besides 32-bit floats and unsigned bytes.
    uint32_t requiredVertexChannels = 0;
    bool supportsHalfFloatVertices = false;
    bool supportsSignedByteVertices = false;
    // Skinned output buffers take the second usage on the OpenGL back ends.
    bool dynamicSkinBuffers = false;
    bool textRenderingFlag = false;
    bool cameraFlagA = false;
    // Derived by ComputeDerivedFlags.
    bool renderingPath2Allowed = false;
    bool renderingPath3Allowed = false;
    int32_t stereoMode1Support = 0;
    // 0 none, 1 first tier, 2 higher.
    int32_t sparseTextureTier = 0;
    int32_t scriptExposedLimit = 0;
    bool cameraFlagB = false;
    bool direct3D9PresentFlag = false;
    bool featureLevel9Limits = false;
    bool openGLFlagA = false;
    bool openGLFlagB = false;
    bool alwaysClearByDrawing = false;
    // The colour is cleared (to transparent black) even where a sky covers it.
    bool clearColorUnderSky = false;
    // Back ends whose cube-face targets keep stale contents unless each face is
    // cleared before the cube filters draw into it (either flag asks for it).
    bool clearsCubeFacesBeforeFilter = false;
    bool clearsCubeMipsBeforeFilter = false;
    bool rendererFlagC = false;
    bool cameraFlagC = false;

    // Private areas of the back-end families.
    struct Direct3D9Area
    {
        Direct3D9DeviceCaps deviceCaps;
        bool flags[12];
    } direct3D9 = {};
    struct Direct3D11Area
    {
        // 0 for feature level 9.1, then 9.2, 9.3, 10.0, 10.1, 11.0, 11.1.
        int32_t featureLevelIndex;
        bool lowLevelRendererFlag;
    } direct3D11 = {};
    struct Direct3D12Area
    {
        int32_t value;
        bool flags[2];
    } direct3D12 = {};
    struct OpenGLArea
    {
        // 1 to 4; other kinds are not checked at start-up.
        int32_t openGLContextKind;
        int32_t openGLMajorVersion;
        int32_t openGLMinorVersion;
    } openGL = {};
    // The stored program kinds (2 to 8) the OpenGL context can run.
    struct OpenGLProgramKinds
    {
        int32_t kinds[kMaxOpenGLProgramKinds];
        int32_t count;
    } openGLProgramKinds = {};
    struct VulkanArea
    {
        // The VkFormat of depth-stencil targets, 0 when the device has none.
        int32_t depthStencilFormat;
        // Nanoseconds per timestamp tick.
        float timestampPeriod;
        uint32_t uniformBufferOffsetAlignment;
        // Without a device-local heap every static buffer is host-visible.
        bool hasDeviceLocalHeap;
        bool hasLazilyAllocatedMemory;
        bool debugMarkersEnabled;
        // Vendor paths of the draw, read-back and uniform-buffer code.
        bool vendorNeedsWorkaround;
        bool vendorIs104A;
        bool useBlitForReadback;
        bool vendorIs5143;
        bool vendorIs1002;
    } vulkan = {};
};

// Where the one record lives between CreateInstance and DestroyInstance. The
// storage is static, so the record cannot fail to exist.
struct GraphicsCapsHolder
{
    std::atomic<GraphicsCaps*> instance{nullptr};
    alignas(GraphicsCaps) unsigned char storage[sizeof(GraphicsCaps)];
};

// The process's record. Created by the start-up table; code that runs before
// the table (or after its clean-up) gets a record with the defaults, so the
// answer is never null.
GraphicsCaps& GetGraphicsCaps();
