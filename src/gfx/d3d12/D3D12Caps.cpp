/*
 * Answers what the Direct3D 12 device and its adapter can do, and writes the answers into the
 * shared caps block. Texture formats go through one process-wide table: Fill writes it, Get reads
 * it, and IsD3D12TextureFormatSupported puts the row's DXGI format to the device.
 * DescribeD3D12Adapter runs that check over the formats, so Fill has to come first; without a
 * device or an adapter it leaves the caps as they were. The remaining caps come from the limits of
 * the feature level, from device queries and from constants.
 */
#include "gfx/d3d12/D3D12Caps.h"

#include "app/screen/SystemInformationQueries.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d/D3DCapsTables.h"
#include "gfx/d3d/D3DFeatureLevels.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/device/GraphicsCaps.h"
#include "platform/d3d12/D3D12Api.h"
#include "platform/windows/WideTextConversion.h"

#include <algorithm>
#include <cstring>

namespace
{

D3D12FormatTable s_FormatTable;

// Format 14 is uploaded as four 8-bit channels.
constexpr D3D12FormatRow kFormat14Row = {14, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB};

// The DXGI formats of the two depth kinds that render.
constexpr uint32_t kDepthKindFormats[kDepthBufferFormatCount] = {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_D16_UNORM,
                                                                 DXGI_FORMAT_D32_FLOAT_S8X24_UINT};

// The 2D, 3D and cube texture bits of the first support word.
constexpr uint32_t kTextureSupportBits = 0xe0;

// Collects the sample counts the device offers for a DXGI format in a mask indexed by the count
// itself: support for 4 samples sets bit 4 (0x10), not bit 2. A count that the device rejects, or
// reports without a quality level, stays clear.
uint32_t SampleMask(ID3D12Device* device, uint32_t format)
{
    uint32_t mask = 0;
    if (format == DXGI_FORMAT_UNKNOWN)
        return 0;
    for (uint32_t samples : kD3DTestedSampleCounts)
    {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {};
        levels.Format = DXGI_FORMAT(format);
        levels.SampleCount = samples;
        if (D3D12Succeeded(device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels,
                                                       sizeof levels)) &&
            levels.NumQualityLevels > 0)
            mask |= 1u << samples;
    }
    return mask;
}

} // namespace

// Rebuilds the table from nothing. Formats without a set call, such as 0 and 22, keep the all-zero
// row, whose DXGI format is DXGI_FORMAT_UNKNOWN.
void D3D12FormatTable::Fill()
{
    std::memset(rows, 0, sizeof rows);
    // The format is both the index and the mark stored in the row. Where no separate sRGB format
    // is used, the linear one is passed twice, so a reader of dxgiSrgbFormat needs no special
    // case.
    auto set = [this](TextureFormat format, uint32_t linear, uint32_t srgb) { rows[format] = {format, linear, srgb}; };
    set(1, DXGI_FORMAT_A8_UNORM, DXGI_FORMAT_A8_UNORM);
    // These formats share one DXGI format, so their pixels have to be in four 8-bit channels by
    // the time they reach the resource.
    for (TextureFormat f : {2, 3, 4, 5, 7, 8, 13})
        set(f, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
    for (TextureFormat f : {6, 20})
        set(f, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT);
    set(9, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_UNORM);
    set(10, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM_SRGB);
    set(11, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC2_UNORM_SRGB);
    set(12, DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC3_UNORM_SRGB);
    set(14, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN);
    set(15, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_FLOAT);
    set(16, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_FLOAT);
    set(17, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT);
    set(18, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT);
    set(19, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32_FLOAT);
    set(21, DXGI_FORMAT_YUY2, DXGI_FORMAT_YUY2);
    set(23, DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_R32G32B32_FLOAT);
    set(24, DXGI_FORMAT_BC6H_UF16, DXGI_FORMAT_BC6H_UF16);
    set(25, DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_UNORM_SRGB);
    set(26, DXGI_FORMAT_BC4_UNORM, DXGI_FORMAT_BC4_UNORM);
    set(27, DXGI_FORMAT_BC5_UNORM, DXGI_FORMAT_BC5_UNORM);
}

// A format outside the table gets a shared zero row instead of a failure. Its mark is 0, not -1,
// so a test for -1 alone does not catch an out-of-range format.
const D3D12FormatRow& D3D12FormatTable::Get(TextureFormat format) const
{
    static const D3D12FormatRow kNone = {};
    if (format < 0 || format >= kTextureFormatCount)
        return kNone;
    // Answered before the table is read, so this row does not depend on Fill and hides what Fill
    // stored at index 14.
    if (format == 14)
        return kFormat14Row;
    const D3D12FormatRow& row = rows[format];
    if (row.format == -1 && format > 0)
        LogFormat("Direct3D 12: texture format %d is not supported\n", format);
    return row;
}

D3D12FormatTable& GetD3D12FormatTable()
{
    return s_FormatTable;
}

// The level carries its major version in bits 12 to 15 and its minor in bits 8 to 11, so 0xc100 is
// 12.1.
int32_t GetD3D12FeatureLevelIndex(uint32_t level)
{
    switch (level)
    {
    case 0xb100:
        return 6;
    case 0xc000:
        return 7;
    case 0xc100:
        return 8;
    default:
        return 5;
    }
}

bool IsD3D12TextureFormatSupported(TextureFormat format)
{
    ID3D12Device* device = GetD3D12Device();
    // Looked up before the device is checked, so a row marked -1 is logged even when there is no
    // device.
    const D3D12FormatRow& row = GetD3D12FormatTable().Get(format);
    // A zero row passes this test; for it the device's answer about DXGI_FORMAT_UNKNOWN decides.
    if (!device || row.format == -1)
        return false;
    D3D12_FEATURE_DATA_FORMAT_SUPPORT support = {};
    support.Format = DXGI_FORMAT(row.dxgiFormat);
    if (!D3D12Succeeded(device->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &support, sizeof support)))
        return false;
    // One of the three bits is enough. A format usable only as a 1D texture (0x10) is refused.
    if ((uint32_t(support.Support1) & kTextureSupportBits) != 0)
        return true;
    LogFormat("Direct3D 12: texture format %d (DXGI format %u) cannot be a texture here\n", format, row.dxgiFormat);
    return false;
}

// Direct3D reports plain loads and filtered sampling in separate bits; an integer format can be
// loaded but not sampled with a filter. The device test stands first in the returned chain, so a
// missing device gives false without a call.
bool CanD3D12FormatFilter(DXGI_FORMAT format)
{
    ID3D12Device* device = GetD3D12Device();
    D3D12_FEATURE_DATA_FORMAT_SUPPORT support = {};
    support.Format = format;
    return device && D3D12Succeeded(device->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &support, sizeof support)) &&
           (support.Support1 & D3D12_FORMAT_SUPPORT1_SHADER_SAMPLE) != 0;
}

void DescribeD3D12Adapter(GraphicsCaps& caps)
{
    ID3D12Device* device = GetD3D12Device();
    IDXGIAdapter3* adapter = GetDXGIAdapter();
    if (!device || !adapter)
        return;

    DXGI_ADAPTER_DESC desc = {};
    if (!D3D12Succeeded(adapter->GetDesc(&desc)))
        std::memset(&desc, 0, sizeof desc);
    // The description is a fixed array of 128 characters. Ending it at the last one keeps the
    // conversion inside the array, whatever the query wrote.
    desc.Description[127] = 0;
    WideToUtf8(reinterpret_cast<const uint16_t*>(desc.Description), caps.rendererName);
    if (caps.rendererName.size() > 1024)
        caps.rendererName.resize(1024);
    // A vendor the lookup does not know is named by its id in hexadecimal: 0x1234 becomes "Unknown
    // (ID=1234)".
    const char* vendor = FindD3DVendorName(desc.VendorId);
    caps.vendorName = vendor ? String(vendor) : FormatString("Unknown (ID=%x)", desc.VendorId);
    caps.vendorId = int32_t(desc.VendorId);
    caps.deviceId = int32_t(desc.DeviceId);
    // Both ids have to match. The result leaves the driver line out of the log and turns
    // clearsSubRectangles off.
    const bool basicRenderDriver = desc.VendorId == kBasicRenderDriverVendor && desc.DeviceId == kBasicRenderDriverDevice;
    caps.driverVersionText.clear();
    caps.apiDescription.clear();

    const uint32_t level = GetD3D12MaxFeatureLevel();
    // The index, not the raw level, selects the limits and is compared with the minimum levels of
    // the render texture formats.
    const int32_t L = GetD3D12FeatureLevelIndex(level);
    caps.apiVersionText = FormatString("Direct3D 12.0 [level %u.%u]", (level >> 12) & 0xf, (level >> 8) & 0xf);
    caps.apiDescription = caps.apiVersionText;
    caps.videoMemoryMB = float(ComputeD3DVideoMemoryMB(desc.DedicatedVideoMemory, desc.DedicatedSystemMemory,
                                                       desc.SharedSystemMemory));

    // A failing query leaves its data zero, so what depends on it is off.
    D3D12_FEATURE_DATA_ARCHITECTURE architecture = {};
    if (!D3D12Succeeded(device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &architecture, sizeof architecture)))
        architecture = {};
    D3D12_FEATURE_DATA_D3D12_OPTIONS options = {};
    if (!D3D12Succeeded(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof options)))
        options = {};
    DXGI_QUERY_VIDEO_MEMORY_INFO memory = {};
    // Only the log uses this, where a failed query shows as a budget of 0 MB. The shift by 20
    // there turns bytes into megabytes: 8589934592 becomes 8192.
    if (!D3D12Succeeded(adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &memory)))
        memory = {};
    String driver;
    GetDisplayDriverVersion(GetD3D12AdapterIndex(), driver);

    LogFormat("Direct3D:\n    Version:  %s\n    Renderer: %s (ID=0x%x)\n    Vendor:   %s\n    VRAM:     %d MB\n"
              "    Budget:   %d MB\n",
              caps.apiVersionText.c_str(), caps.rendererName.c_str(), desc.DeviceId, caps.vendorName.c_str(),
              int32_t(caps.videoMemoryMB), int32_t(memory.Budget >> 20));
    if (!basicRenderDriver && !driver.empty())
        LogFormat("    Driver:   %s\n", driver.c_str());
    if (architecture.TileBasedRenderer)
        LogFormat("    Tile-based renderer\n");
    if (architecture.UMA)
        LogFormat("    Unified memory architecture\n");
    if (architecture.CacheCoherentUMA)
        LogFormat("    Cache-coherent unified memory architecture\n");

    const D3DFeatureLevelLimits& limits = GetD3DFeatureLevelLimits(L);
    caps.shaderLevel = limits.shaderLevel;
    caps.requiredVertexChannels = 0x8e;
    caps.decodesSecondLightmapEncoding = true;
    caps.usesReversedDepth = true;
    // A device made earlier in the process (OpenGL) may have described the
    // block: what only that device sets must not stay.
    caps.usesOpenGLConventions = false;
    caps.openGL = {};
    caps.openGLProgramKinds = {};
    caps.maxSwapInterval = 4;
    caps.maxAnisotropy = limits.maxAnisotropy;
    caps.maxSimultaneousTextures = 8;
    caps.maxTextureUnits = 32;
    caps.maxTextureSize = limits.maxTextureSize;
    caps.maxRenderTextureSize = limits.maxTextureSize;
    caps.maxCubemapSize = limits.maxCubemapSize;
    caps.max3DTextureSize = 2048;
    // Direct3D 12 binds at most 8 render targets at once, so a larger limit is cut to that.
    caps.maxRenderTargets = std::min(limits.maxRenderTargets, 8);
    caps.supportsMRTIndependentBitDepths = true;
    caps.maxRandomWriteTargets = 8;
    caps.supportsAnisotropicFiltering = true;
    caps.supportsMipBias = true;
    caps.supportsMultisampling = true;
    caps.supportsSeparateAlphaBlend = true;
    caps.supportsIndependentBlend = true;
    caps.supportsBlendSubtract = true;
    caps.supportsBlendMinMax = true;
    caps.supportsLogicBlendOps = options.OutputMergerLogicOp != 0;
    caps.supportsTimerQueries = true;
    caps.supportsRenderTextureMipMaps = true;

    for (TextureFormat f = 0; f < kTextureFormatCount; ++f)
        caps.textureFormatSupported[f] = IsD3D12TextureFormatSupported(f);
    // Support follows from the feature level alone: a format whose minimum is 6 is off when L is
    // 5. The two default formats are skipped, so their entries keep the value they had on entry.
    for (RenderTextureFormat f = 0; f < kRenderTextureFormatCount; ++f)
        if (f != kRTFormatDefault && f != kRTFormatDefaultHDR)
            caps.renderTextureFormatSupported[f] = L >= kD3DRenderTextureMinimumLevels[f];

    caps.supports3DTextures = true;
    caps.supports2DArrayTextures = true;
    caps.supportsCubeArrayTextures = true;
    caps.nonPowerOfTwoTextures = 2;
    caps.nonPowerOfTwoRenderTextures = 2;
    caps.supportsSRGBRendering = true;
    caps.supportsComputeShaders = true;
    caps.supportsInstancing = true;
    caps.clearsSubRectangles = !basicRenderDriver;
    caps.supports3DRenderTextures = true;
    // This flag and the three native depth and shadow flags read what the loop over the render
    // texture formats stored, so they have to stay behind it.
    caps.supportsShadowSampling = caps.renderTextureFormatSupported[kRTFormatShadowMap];
    caps.nativeDepthRenderTexture = caps.renderTextureFormatSupported[kRTFormatDepth];
    caps.nativeDepthSampling = caps.renderTextureFormatSupported[kRTFormatDepth];
    caps.nativeShadowMapRenderTexture = caps.renderTextureFormatSupported[kRTFormatShadowMap];
    caps.supportsGPUSkinning = true;
    caps.supportsHalfFloatVertices = true;
    caps.supportsSignedByteVertices = true;
    caps.vertexColorsBlueFirst = false;

    for (RenderTextureFormat f = 0; f < kRenderTextureFormatCount; ++f)
    {
        const D3DRenderTextureFormats& formats = GetD3DRenderTextureFormats(f);
        caps.renderTextureSampleCounts[f] = SampleMask(device, formats.linear);
        caps.renderTextureSampleCountsAlt[f] = SampleMask(device, formats.srgb);
    }
    for (int kind = 0; kind < kDepthBufferFormatCount; ++kind)
        caps.depthSampleCounts[kind] = SampleMask(device, kDepthKindFormats[kind]);
    // Kind 0 has no DXGI format, so SampleMask gave it 0. Setting all bits makes a test for any
    // sample count pass for it.
    caps.depthSampleCounts[0] = ~0u;

    const int32_t tier = int32_t(options.TiledResourcesTier);
    // A tier above 3 is reported as 3. The flag further down tests the unclamped tier, which gives
    // the same answer because the clamp does not move a value across zero.
    caps.sparseTextureTier = std::clamp(tier, 0, 3);
    caps.scriptExposedLimit = 31;
    caps.direct3D12.value = L;
    caps.direct3D12.flags[0] = architecture.UMA != 0;
    caps.direct3D12.flags[1] = tier > 0;
}
