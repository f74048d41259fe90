/*
 * Reads the live Direct3D 11 device and its adapter and writes what they can do into a
 * GraphicsCaps. FillD3D11Caps drives it all: adapter identity first, then the feature-level index,
 * then format and multisample tables, then single limits and switches. Some answers come from
 * device queries, others from level tables or comparisons with the level index, where indexes
 * below 3 are the level-9 devices. The order matters, because later fields read earlier ones: name
 * checks use the renderer name, and the shadow and depth switches use the render-texture format
 * table.
 */
#include "gfx/d3d11/D3D11Caps.h"

#include "app/screen/SystemInformationQueries.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d/D3DCapsTables.h"
#include "gfx/d3d/D3DFeatureLevels.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11Formats.h"
#include "platform/d3d/D3D11Api.h"
#include "platform/windows/WideTextConversion.h"

#include <algorithm>
#include <cstring>

namespace
{

// Adapters whose names mark old drivers: timer queries are left alone on
// their level-9 devices, and their level-9 shader code loses its
// partial-precision hints.
constexpr const char* kNoLevel9TimerAdapterText = "Intel(R) G41 Ex";
// This text is the start of the longer one above and both are looked up as substrings, so an
// adapter that matches the longer text matches this one too.
constexpr const char* kPartialPrecisionAdapterText = "Intel(R)";
static_assert(sizeof("Intel(R) G41 Ex") - 1 == 15 && sizeof("Intel(R)") - 1 == 8);

// Both ids have to match for an adapter to count as the software one; FillD3D11Caps then logs no
// driver line.
constexpr uint32_t kSoftwareVendor = 0x1414;
constexpr uint32_t kSoftwareDevice = 0x8c;

// Walks from the device to its DXGI device and on to the adapter that it was created on. The
// result says whether the description was read, but FillD3D11Caps does not look at it and relies
// on the zeroed fields instead.
bool AdapterDescription(DXGI_ADAPTER_DESC& description)
{
    // Zeroing comes before the first early return, so a failure leaves an empty name, ids of 0 and
    // memory sizes of 0 rather than stack contents.
    std::memset(&description, 0, sizeof description);
    ID3D11Device* device = GetD3D11Device();
    void* object = nullptr;
    if (!device || !Succeeded(device->QueryInterface(IID_IDXGIDevice, &object)) || !object)
        return false;
    IDXGIDevice* dxgi = static_cast<IDXGIDevice*>(object);
    IDXGIAdapter* adapter = nullptr;
    bool ok = Succeeded(dxgi->GetAdapter(&adapter)) && adapter;
    if (ok)
        ok = Succeeded(adapter->GetDesc(&description));
    // QueryInterface and GetAdapter each added a reference, and both are given back here whether
    // or not GetDesc worked.
    SafeRelease(adapter);
    dxgi->Release();
    // The name array has 128 wide characters. WideToUtf8 gets only a pointer, so the last element
    // is forced to zero to give it an end.
    description.description[127] = 0;
    return ok;
}

// Tests by creating one query of each kind and releasing it at once; no timing is measured. Both
// kinds must succeed, since a timestamp can only be turned into time with the frequency from the
// disjoint query.
bool TimerQueriesWork(ID3D11Device* device)
{
    bool ok = true;
    for (D3D11_QUERY kind : {D3D11_QUERY_TIMESTAMP_DISJOINT, D3D11_QUERY_TIMESTAMP})
    {
        D3D11_QUERY_DESC desc = {kind, 0};
        ID3D11Query* query = nullptr;
        if (!Succeeded(device->CreateQuery(&desc, &query)) || !query)
            ok = false;
        SafeRelease(query);
    }
    return ok;
}

// Packs the supported sample counts into one word, with bit n standing for n samples. If 2 and 4
// are supported and nothing else is, the mask is (1 << 2) | (1 << 4) = 0x14. An unknown format
// gives 0 without asking the device.
uint32_t SampleMask(ID3D11Device* device, DXGI_FORMAT format)
{
    uint32_t mask = 0;
    if (format == DXGI_FORMAT_UNKNOWN)
        return 0;
    for (uint32_t samples : kD3DTestedSampleCounts)
    {
        UINT levels = 0;
        // The call can succeed and still report 0 quality levels, which means the count is not
        // supported, so both tests are needed.
        if (Succeeded(device->CheckMultisampleQualityLevels(format, samples, &levels)) && levels > 0)
            mask |= 1u << samples;
    }
    return mask;
}

} // namespace

float ComputeD3D11VideoMemoryMB(SIZE_T dedicatedVideo, SIZE_T dedicatedSystem, SIZE_T sharedSystem)
{
    return std::max(float(ComputeD3DVideoMemoryMB(dedicatedVideo, dedicatedSystem, sharedSystem)),
                    kD3D11MinimumVideoMemoryMB);
}

bool IsD3D11TextureFormatSupported(TextureFormat format)
{
    ID3D11Device* device = GetD3D11Device();
    const DXGI_FORMAT linear = GetD3D11TextureFormatEntry(format).linear;
    if (!device || linear == DXGI_FORMAT_UNKNOWN)
        return false;
    UINT support = 0;
    if (!Succeeded(device->CheckFormatSupport(linear, &support)))
        return false;
    return (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0;
}

// Without a device it returns before writing anything, so the caller's values stay as they were.
void FillD3D11Caps(GraphicsCaps& caps)
{
    ID3D11Device* device = GetD3D11Device();
    if (!device)
        return;

    DXGI_ADAPTER_DESC adapter;
    AdapterDescription(adapter);
    WideToUtf8(reinterpret_cast<const uint16_t*>(adapter.description), caps.rendererName);
    const char* vendor = FindD3DVendorName(adapter.vendorId);
    caps.vendorName = vendor ? String(vendor) : FormatString("Unknown (ID=%x)", adapter.vendorId);
    caps.vendorId = int32_t(adapter.vendorId);
    caps.deviceId = int32_t(adapter.deviceId);
    caps.driverVersionText.clear();

    const D3D_FEATURE_LEVEL level = device->GetFeatureLevel();
    const int32_t L = GetD3DFeatureLevelIndex(level);
    // The format look-ups below answer by level.
    caps.direct3D11.featureLevelIndex = L;
    // The level packs its major number in bits 12 to 15 and its minor number in bits 8 to 11:
    // 0xa100 gives 10 and 1, so the text reads "Direct3D 11.0 [level 10.1]".
    caps.apiVersionText = FormatString("Direct3D 11.0 [level %u.%u]", (level >> 12) & 0xf, (level >> 8) & 0xf);
    caps.apiDescription = caps.apiVersionText;

    caps.videoMemoryMB = ComputeD3D11VideoMemoryMB(adapter.dedicatedVideoMemory, adapter.dedicatedSystemMemory,
                                                   adapter.sharedSystemMemory);
    LogFormat("Direct3D:\n    Version:  %s\n    Renderer: %s (ID=0x%x)\n    Vendor:   %s\n    VRAM:     %d MB\n",
              caps.apiVersionText.c_str(), caps.rendererName.c_str(), adapter.deviceId, caps.vendorName.c_str(),
              int32_t(caps.videoMemoryMB));
    if (!(adapter.vendorId == kSoftwareVendor && adapter.deviceId == kSoftwareDevice))
    {
        String driver;
        if (GetDisplayDriverVersion(GetD3D11RequestedAdapter(), driver) && !driver.empty())
            LogFormat("    Driver:   %s\n", driver.c_str());
    }

    // Formats.
    for (TextureFormat f = 0; f < kTextureFormatCount; ++f)
        caps.textureFormatSupported[f] = IsD3D11TextureFormatSupported(f);
    // Has to follow the loop, which would otherwise overwrite it with the device's answer.
    caps.textureFormatSupported[kTexFormatR16] = true;
    // Render-texture formats are judged by minimum level, not by a device query. The two default
    // formats are skipped and keep the value they had.
    for (RenderTextureFormat f = 0; f < kRenderTextureFormatCount; ++f)
        if (f != kRTFormatDefault && f != kRTFormatDefaultHDR)
            caps.renderTextureFormatSupported[f] = L >= kD3DRenderTextureMinimumLevels[f];

    // Multisampling.
    for (RenderTextureFormat f = 0; f < kRenderTextureFormatCount; ++f)
    {
        caps.renderTextureSampleCounts[f] = SampleMask(device, GetD3D11RenderTextureFormat(f, false));
        caps.renderTextureSampleCountsAlt[f] = SampleMask(device, GetD3D11RenderTextureFormat(f, true));
    }
    // Entry 0 is not queried; with all bits set, a test for any sample count passes.
    caps.depthSampleCounts[0] = ~0u;
    caps.depthSampleCounts[1] = SampleMask(device, GetD3D11DepthTextureFormat(1));
    caps.depthSampleCounts[2] = SampleMask(device, GetD3D11DepthTextureFormat(2));

    // Timer queries.
    const String& description = caps.rendererName;
    caps.supportsTimerQueries = false;
    // From index 3 up the queries are always tried. Below that, a matching adapter name leaves the
    // field false without creating any query.
    if (L >= 3 || description.find(kNoLevel9TimerAdapterText) == String::npos)
        caps.supportsTimerQueries = TimerQueriesWork(device);

    // Sparse textures.
    D3D11_FEATURE_DATA_D3D11_OPTIONS1 options1 = {};
    // Stays 0 when the query fails. Tiers above 2 are reported as 2, so a device with tier 3 gives
    // 2.
    caps.sparseTextureTier = 0;
    if (Succeeded(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS1, &options1, sizeof options1)))
        caps.sparseTextureTier = options1.tiledResourcesTier == 0 ? 0 : options1.tiledResourcesTier == 1 ? 1 : 2;

    caps.direct3D11.lowLevelRendererFlag = L < 3 && description.find(kPartialPrecisionAdapterText) != String::npos;

    // The per-level fields.
    const D3DFeatureLevelLimits& limits = GetD3DFeatureLevelLimits(L);
    caps.shaderLevel = limits.shaderLevel;
    // Only lowers the tier: from index 3 up, the value already in caps is kept.
    if (L < 3)
        caps.graphicsTier = 0;
    caps.requiredVertexChannels = 0x8e;
    caps.decodesSecondLightmapEncoding = true;
    caps.usesReversedDepth = L >= 3;
    caps.maxSwapInterval = 4;
    caps.maxAnisotropy = limits.maxAnisotropy;
    caps.maxSimultaneousTextures = 8;
    caps.maxTextureUnits = L >= 3 ? 32 : 16;
    caps.maxTextureSize = limits.maxTextureSize;
    caps.maxCubemapSize = limits.maxCubemapSize;
    caps.maxRenderTextureSize = limits.maxTextureSize;
    if (L >= 3)
        caps.max3DTextureSize = 2048;
    caps.maxRenderTargets = std::min(limits.maxRenderTargets, 8);
    caps.supportsMRTIndependentBitDepths = L >= 3;
    // Gives 8 from index 5 up, 1 for indexes 3 and 4, and 0 below.
    caps.maxRandomWriteTargets = L >= 5 ? 8 : L >= 3 ? 1 : 0;
    caps.supportsAnisotropicFiltering = true;
    caps.supportsMipBias = true;

    caps.supportsWindowedStereo = false;
    // A null factory leaves the field false, as a null ID3D11Device1 does for the logic blend
    // operations below.
    if (IDXGIFactory2* factory2 = GetD3D11Factory2())
        caps.supportsWindowedStereo = factory2->IsWindowedStereoEnabled() != 0;
    caps.supportsMultisampling = true;
    caps.supportsSeparateAlphaBlend = L > 0;
    caps.supportsIndependentBlend = L >= 4;
    caps.supportsBlendSubtract = true;
    caps.supportsBlendMinMax = true;
    caps.supportsLogicBlendOps = false;
    if (ID3D11Device1* device1 = GetD3D11Device1())
    {
        D3D11_FEATURE_DATA_D3D11_OPTIONS options = {};
        if (Succeeded(device1->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof options)))
            caps.supportsLogicBlendOps = options.outputMergerLogicOp != 0;
    }
    caps.supportsRenderTextureMipMaps = true;
    caps.supports3DTextures = true;
    if (L >= 3)
        caps.supports2DArrayTextures = true;
    if (L >= 4)
        caps.supportsCubeArrayTextures = true;
    // The value is 2 from index 3 up and 1 below, so it is never 0.
    caps.nonPowerOfTwoTextures = 1 + (L >= 3 ? 1 : 0);
    caps.nonPowerOfTwoRenderTextures = caps.nonPowerOfTwoTextures;
    caps.supportsSRGBRendering = L >= 3;
    caps.supportsComputeShaders = L >= 5;
    caps.supportsInstancing = L >= 3;
    caps.clearsSubRectangles = false;
    caps.frameBeginDeviceFlag = true;
    caps.supports3DRenderTextures = L >= 5;
    // This and the next three fields copy entries of the render-texture format table, so the loop
    // that fills it must have run.
    caps.supportsShadowSampling = caps.renderTextureFormatSupported[kRTFormatShadowMap];
    caps.nativeDepthRenderTexture = caps.renderTextureFormatSupported[kRTFormatDepth];
    caps.nativeDepthSampling = caps.renderTextureFormatSupported[kRTFormatDepth];
    caps.nativeShadowMapRenderTexture = caps.renderTextureFormatSupported[kRTFormatShadowMap];
    caps.supportsGPUSkinning = L >= 3;
    caps.supportsHalfFloatVertices = L >= 2;
    caps.supportsSignedByteVertices = L >= 3;
    caps.vertexColorsBlueFirst = false;
    caps.texturesUpdateThroughPixelCopy = 0;
    if (L >= 3)
        caps.stereoMode1Support = 1;
    caps.scriptExposedLimit = 31;
    caps.featureLevel9Limits = L < 3;
}
