/*
 * Turns what the Direct3D 9 adapter reports into the engine's capability record. FillD3D9Caps
 * reads the device caps and the adapter identifier once, derives names, versions and limits from
 * them, and puts its format questions to the driver through FormatChecker. The answers feed both
 * the general fields and the private Direct3D 9 flags. ApplyD3D9DriverQuirks comes after that,
 * because it works on the filled record and changes answers for particular vendors and drivers.
 * The Direct3D object must exist by then, but a device need not.
 */
#include "gfx/d3d9/D3D9Caps.h"

#include "app/screen/SystemInformationQueries.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9RenderSurfaces.h"
#include "gfx/d3d9/D3D9Textures.h"
#include "images/TextureFormat.h"

#include <algorithm>
#include <cstring>

namespace
{

// FillD3D9Caps copies the whole structure as bytes into the record, so the two types must agree in
// size.
static_assert(sizeof(D3DCAPS9) == sizeof(Direct3D9DeviceCaps));

struct VendorName
{
    uint32_t id;
    const char* name;
};
// Used for the display name alone; the quirks compare against the vendor constants of the header.
// An id outside the table is printed in hexadecimal instead.
constexpr VendorName kVendors[] = {
    {0x1002, "ATI"}, {0x10de, "NVIDIA"}, {0x8086, "Intel"}, {0x1414, "Microsoft"}, {0x5333, "S3"}, {0x102b, "Matrox"},
};

constexpr const char* kReferenceRendererName = "Direct3D 9 reference rasterizer";
// Fifteen characters, then the driver text and "]".
constexpr const char* kApiVersionPrefix = "Direct3D 9.0c [";
// sizeof counts the closing null, hence the one taken off.
static_assert(sizeof("Direct3D 9.0c [") - 1 == 15);

// The last NVIDIA driver of shader-model-2 parts whose full-screen
// multisampling is broken: 6.14.10.9147.
constexpr uint32_t kNoFullScreenMultisampleHigh = 0x0006000E;
// The low half packs build and revision: 0x000A is 10 and 0x23BB is 9147.
constexpr uint32_t kNoFullScreenMultisampleLow = 0x000A23BB;

// Render-texture formats by number: depth, shadow map.
constexpr int kRenderFormatDepth = 1;
constexpr int kRenderFormatShadowMap = 3;
// Reported as supported without asking the driver.
constexpr int kRenderFormatAlwaysOn = 7;

// Holds what stays the same between format questions, so that a call names just usage, resource
// type and format. It borrows the Direct3D pointer and takes no reference. It is filled by
// position, so the order of the fields must match the initialiser in FillD3D9Caps.
struct FormatChecker
{
    IDirect3D9* d3d;
    UINT adapter;
    D3DDEVTYPE type;
    D3DFORMAT display;

    bool operator()(DWORD usage, D3DRESOURCETYPE resource, D3DFORMAT format) const
    {
        return Succeeded(d3d->CheckDeviceFormat(adapter, type, display, usage, resource, format));
    }
};

// Gives 2 for unrestricted sizes, 1 for conditional support and 0 for powers of two only. The
// conditional bit counts only together with the POW2 bit: both set give 1, POW2 alone gives 0, and
// neither gives 2.
int NonPowerOfTwoLevel(uint32_t textureCaps)
{
    if (!(textureCaps & D3DPTEXTURECAPS_POW2))
        return 2;
    return (textureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) ? 1 : 0;
}

} // namespace

void FillD3D9Caps(GraphicsCaps& caps)
{
    // Without a Direct3D object the record is left exactly as it was.
    IDirect3D9* d3d = GetD3D9Object();
    if (!d3d)
        return;
    const D3D9Api& api = GetD3D9Api();
    const UINT adapter = api.adapter;
    const bool reference = api.deviceType == D3DDEVTYPE_REF;

    // Zeroed first, so a query that writes nothing leaves the capability bits clear.
    D3DCAPS9 deviceCaps = {};
    d3d->GetDeviceCaps(adapter, api.deviceType, &deviceCaps);
    std::memcpy(&caps.direct3D9.deviceCaps, &deviceCaps, sizeof(deviceCaps));
    D3DADAPTER_IDENTIFIER9 identifier = {};
    d3d->GetAdapterIdentifier(adapter, 0, &identifier);
    // Both texts are turned into strings below; ending them by force keeps those reads inside the
    // arrays.
    identifier.description[sizeof(identifier.description) - 1] = 0;
    identifier.driver[sizeof(identifier.driver) - 1] = 0;

    caps.rendererName = reference ? String(kReferenceRendererName) : String(identifier.description);
    const char* vendor = nullptr;
    for (const VendorName& entry : kVendors)
        if (entry.id == identifier.vendorId)
            vendor = entry.name;
    caps.vendorName = vendor ? String(vendor) : FormatString("Unknown (ID=%x)", identifier.vendorId);
    // The version is made unsigned before the shift, so the top bit cannot spread. For
    // 6.14.10.9147 the high half 0x0006000E prints as 6.14 and the low half 0x000A23BB as 10.9147.
    const uint32_t driverHigh = uint32_t(uint64_t(identifier.driverVersion) >> 32);
    const uint32_t driverLow = uint32_t(uint64_t(identifier.driverVersion));
    caps.driverVersionText = FormatString("%s %u.%u.%u.%u", identifier.driver, driverHigh >> 16,
                                          driverHigh & 0xffff, driverLow >> 16, driverLow & 0xffff);
    caps.apiVersionText = String(kApiVersionPrefix) + caps.driverVersionText + "]";
    caps.apiDescription = caps.apiVersionText;
    caps.vendorId = int32_t(identifier.vendorId);
    caps.deviceId = int32_t(identifier.deviceId);
    if (reference)
        caps.videoMemoryMB = kD3D9ReferenceVideoMemoryMB;
    else
    {
        String source;
        caps.videoMemoryMB =
            float(GetVideoMemorySizeMB(reinterpret_cast<uintptr_t>(d3d->GetAdapterMonitor(adapter)), source));
    }
    LogFormat("Direct3D 9 video memory: %d MB\n", int(caps.videoMemoryMB));

    const uint32_t psVersion = D3D9ShaderVersionNumber(deviceCaps.pixelShaderVersion);
    const uint32_t vsVersion = D3D9ShaderVersionNumber(deviceCaps.vertexShaderVersion);
    // Two levels are told apart: pixel shader 2.x gives 20, and 3.0 or above gives 30.
    caps.shaderLevel = psVersion < 0x300 ? 20 : 30;
    caps.requiredVertexChannels = 0x86;
    caps.decodesSecondLightmapEncoding = true;
    // Interval two counts only if interval one is offered too: both give 2, one alone gives 1, and
    // two alone stays at 0.
    caps.maxSwapInterval = 0;
    if (deviceCaps.presentationIntervals & D3DPRESENT_INTERVAL_ONE)
        caps.maxSwapInterval = (deviceCaps.presentationIntervals & D3DPRESENT_INTERVAL_TWO) ? 2 : 1;
    const bool anisotropy = (deviceCaps.rasterCaps & D3DPRASTERCAPS_ANISOTROPY) != 0;
    caps.maxAnisotropy = anisotropy ? int32_t(deviceCaps.maxAnisotropy) : 1;
    // The minimum is taken on unsigned values, so a huge report becomes 8 instead of turning
    // negative in the cast.
    caps.maxSimultaneousTextures = int32_t(std::min<uint32_t>(deviceCaps.maxSimultaneousTextures, 8));
    // Programs of shader model 2 and 3 sample 16 units, whatever the
    // fixed-function stages above allow.
    caps.maxTextureUnits = 16;
    // The smaller side counts, so that a square texture of this size fits: 4096 by 2048 gives
    // 2048.
    const int32_t size = int32_t(std::min(deviceCaps.maxTextureWidth, deviceCaps.maxTextureHeight));
    caps.maxTextureSize = caps.maxCubemapSize = caps.maxRenderTextureSize = size;
    const uint32_t misc = deviceCaps.primitiveMiscCaps;
    caps.maxRenderTargets = std::clamp(int32_t(deviceCaps.simultaneousRenderTargets), 1, 8);
    // A device that cannot blend after the pixel shader with several targets counts as having one,
    // even if it reports four.
    if (!(misc & D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING))
        caps.maxRenderTargets = 1;
    caps.supportsMRTIndependentBitDepths = (misc & D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS) != 0;
    caps.supportsAnisotropicFiltering = anisotropy;
    caps.supportsMipBias = (deviceCaps.rasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS) != 0;
    caps.supportsSeparateAlphaBlend = (misc & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0;
    caps.supportsBlendSubtract = caps.supportsBlendMinMax = (misc & D3DPMISCCAPS_BLENDOP) != 0;
    caps.supportsRenderTextureMipMaps = (deviceCaps.caps2 & D3DCAPS2_CANAUTOGENMIPMAP) != 0;

    // Formats are judged against the default display format, not against a mode chosen later.
    const FormatChecker accepts{d3d, adapter, api.deviceType, GetD3D9DefaultDisplayFormat()};
    // The driver is asked only if vertex shaders reach 3.0; below that the answer is no at once.
    caps.supportsVertexTextures =
        vsVersion >= 0x300 && accepts(D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_R16F);

    // These three answers are kept because several fields below are built from them: the depth and
    // shadow-map formats, native and readable depth, and the private flags.
    const bool df16 = accepts(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, kD3D9FormatDF16);
    const bool intz = accepts(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, kD3D9FormatINTZ);
    const bool d16 = accepts(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16);
    for (int f = 0; f < kTextureFormatCount; ++f)
    {
        const D3DFORMAT format = GetD3D9TextureFormat(f);
        // A number without a Direct3D format counts as unsupported and is not put to the driver.
        caps.textureFormatSupported[f] = format != D3DFMT_UNKNOWN && accepts(0, D3DRTYPE_TEXTURE, format);
    }
    for (int f = 0; f < kRenderTextureFormatCount; ++f)
    {
        // The shadow-map and always-on entries are set after the loop, not by a render-target
        // check.
        if (f == kRenderFormatShadowMap || f == kRenderFormatAlwaysOn || f == kRTFormatDefaultHDR)
            continue;
        const D3DFORMAT format = GetD3D9RenderTextureFormat(f);
        caps.renderTextureFormatSupported[f] =
            format != D3DFMT_UNKNOWN && accepts(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format);
    }
    // Must follow the loop, whose answer it widens: a depth texture in DF16 or INTZ is enough even
    // if the render-target check said no.
    caps.renderTextureFormatSupported[kRenderFormatDepth] =
        caps.renderTextureFormatSupported[kRenderFormatDepth] || df16 || intz;
    caps.renderTextureFormatSupported[kRenderFormatShadowMap] = d16;
    caps.renderTextureFormatSupported[kRenderFormatAlwaysOn] = true;
    caps.supports3DTextures = (deviceCaps.textureCaps & D3DPTEXTURECAPS_VOLUMEMAP) != 0;
    caps.nonPowerOfTwoTextures = caps.nonPowerOfTwoRenderTextures = NonPowerOfTwoLevel(deviceCaps.textureCaps);
    // sRGB rendering samples the colour formats an sRGB texture may have, so
    // each of them must take sRGB reads; the back buffer takes sRGB writes.
    bool srgbReads = true;
    for (const TextureFormat f : {3, 4, 5, 8, 10, 11, 12})
    {
        const D3DFORMAT format = GetD3D9TextureFormat(f);
        // After the first refusal srgbReads stays false, and the remaining formats are no longer
        // asked about.
        srgbReads = srgbReads && format != D3DFMT_UNKNOWN &&
                    accepts(D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, format);
    }
    caps.supportsSRGBRendering = srgbReads && accepts(D3DUSAGE_QUERY_SRGBWRITE, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8);
    // The shadow-map flag and its second, sampling copy.
    caps.nativeShadowMapRenderTexture = d16;
    caps.supportsShadowSampling = d16;
    // Either format allows rendering to a depth texture, but only INTZ counts as readable depth.
    caps.nativeDepthRenderTexture = df16 || intz;
    caps.supportsReadableDepth = intz;
    // Both the two- and the four-component half-float types are required; one of them is not
    // enough.
    caps.supportsHalfFloatVertices = (deviceCaps.declarationTypes & D3DDTCAPS_FLOAT16_2) &&
                                     (deviceCaps.declarationTypes & D3DDTCAPS_FLOAT16_4);
    D3D9Flag(caps, kD3D9HasA8Textures) = accepts(0, D3DRTYPE_TEXTURE, D3DFMT_A8);
    D3D9Flag(caps, kD3D9HasL8Textures) = accepts(0, D3DRTYPE_TEXTURE, D3DFMT_L8);
    D3D9Flag(caps, kD3D9HasA8L8Textures) = accepts(0, D3DRTYPE_TEXTURE, D3DFMT_A8L8);
    D3D9Flag(caps, kD3D9HasL16Textures) = accepts(0, D3DRTYPE_TEXTURE, D3DFMT_L16);
    D3D9Flag(caps, kD3D9HasDF16) = df16;
    D3D9Flag(caps, kD3D9HasINTZ) = intz;
    // The null target and RESZ are looked up as render-target surfaces, not as textures. Alpha to
    // coverage through A2M has no format check here and follows from the vendor id.
    D3D9Flag(caps, kD3D9HasNullRenderTarget) = accepts(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, kD3D9FormatNULL);
    D3D9Flag(caps, kD3D9HasRESZ) = accepts(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, kD3D9FormatRESZ);
    D3D9Flag(caps, kD3D9HasAlphaToCoverageATOC) = accepts(0, D3DRTYPE_SURFACE, kD3D9FormatATOC);
    D3D9Flag(caps, kD3D9HasAlphaToCoverageA2M) = identifier.vendorId == kD3D9VendorATI;
    // Cleared here because the quirks below can only set it; a value from an earlier fill would
    // otherwise stay.
    D3D9Flag(caps, kD3D9NoMultisampleInFullScreen) = false;

    caps.supportsMultisampling = true;
    caps.supportsInstancing = false;
    caps.vertexColorsBlueFirst = true;
    // Fixed for this back end: depth sampling on (until a driver quirk takes
    // it away), no GPU skinning, five script-visible slots, and the depth
    // copy that a device without readable depth textures needs.
    caps.nativeDepthSampling = true;
    caps.supportsGPUSkinning = false;
    caps.scriptExposedLimit = 5;
    caps.cameraFlagA = !intz;
    // Direct3D 9 has no compute stage, unordered-access views, texture or
    // cube-map arrays or indirect draws: said here, whatever the record held,
    // so that no caller asks the device for them.
    caps.supportsComputeShaders = false;
    caps.maxRandomWriteTargets = 0;
    caps.supports2DArrayTextures = false;
    caps.supportsCubeArrayTextures = false;
    caps.supportsIndirectDraws = false;

    // Runs once the flags, caps and video memory are in place, since it reads all three and may
    // overrule the depth answers above.
    ApplyD3D9DriverQuirks(caps, identifier.vendorId, driverHigh, driverLow);
    // Neither limit may exceed the plain texture limit, so a quirk that lowered maxTextureSize
    // would carry over to both.
    caps.maxCubemapSize = std::min(caps.maxCubemapSize, caps.maxTextureSize);
    caps.maxRenderTextureSize = std::min(caps.maxRenderTextureSize, caps.maxTextureSize);
    LogFormat("Direct3D 9: shader level %d, depth textures %d, readable depth %d, shadow maps %d, alpha to "
              "coverage %d/%d\n",
              caps.shaderLevel, int(caps.nativeDepthRenderTexture), int(caps.supportsReadableDepth),
              int(caps.nativeShadowMapRenderTexture), int(D3D9Flag(caps, kD3D9HasAlphaToCoverageATOC)),
              int(D3D9Flag(caps, kD3D9HasAlphaToCoverageA2M)));
}

// Works on the record and its arguments without calling Direct3D. The device caps must already be
// copied in, because the pixel shader version is read from there.
void ApplyD3D9DriverQuirks(GraphicsCaps& caps, uint32_t vendorId, uint32_t driverHigh, uint32_t driverLow)
{
    D3D9Flag(caps, kD3D9UseRESZResolve) = false;
    const uint32_t psVersion = D3D9ShaderVersionNumber(caps.direct3D9.deviceCaps.pixelShaderVersion);
    if (vendorId == kD3D9VendorNVIDIA && psVersion < 0x300)
    {
        LogFormat("Direct3D 9: depth textures are off on this shader-model-2 NVIDIA device\n");
        caps.nativeDepthRenderTexture = false;
        caps.nativeShadowMapRenderTexture = false;
        caps.supportsShadowSampling = false;
        caps.renderTextureFormatSupported[kRenderFormatDepth] = false;
        caps.nativeDepthSampling = false;
        if (driverHigh < kNoFullScreenMultisampleHigh ||
            (driverHigh == kNoFullScreenMultisampleHigh && driverLow <= kNoFullScreenMultisampleLow))
        {
            LogFormat("Direct3D 9: full-screen anti-aliasing is off with this NVIDIA driver\n");
            // D3D9SetScreenParameters reads this flag and cuts a full-screen sample request to 1.
            D3D9Flag(caps, kD3D9NoMultisampleInFullScreen) = true;
        }
    }
    // The format being accepted is not enough: on other vendors' devices the resolve stays off.
    if (vendorId == kD3D9VendorATI && D3D9Flag(caps, kD3D9HasRESZ))
        D3D9Flag(caps, kD3D9UseRESZResolve) = true;
    // Reports below the minimum, zero included, are raised to it, so later readers of the record
    // can count on at least that much.
    if (caps.videoMemoryMB < kMinimumVideoMemoryMB)
    {
        LogFormat("Direct3D 9: %d MB of video memory reported; counting %d MB\n", int(caps.videoMemoryMB),
                  int(kMinimumVideoMemoryMB));
        caps.videoMemoryMB = kMinimumVideoMemoryMB;
    }
}
