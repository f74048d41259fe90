/*
 * Holds the one record of what the graphics device can do and judges whether that device is good
 * enough to run on. The record is built in static storage by the registered start-up callback or
 * by a GetGraphicsCaps call, whichever comes first. Once its basic fields are filled in,
 * ComputeDerivedFlags works out the dependent ones and tells the listeners. CheckDeviceSupported
 * writes a refusal text, or leaves the text empty if it finds no objection. That text quotes
 * rendererName, so the check belongs before ReleaseTexts.
 */
#include "gfx/device/GraphicsCaps.h"

#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/text/TextUtilities.h"
#include "core/threads/StartupCallbackTable.h"
#include "platform/windows/SystemInformation.h"

#include <mutex>
#include <new>

namespace {

// Device types that the start-up check knows.
constexpr int32_t kDirect3D9Type = 1;
constexpr int32_t kNullType = 4;
constexpr int32_t kOpenGLType8 = 8;
constexpr int32_t kOpenGLType11 = 11;
constexpr int32_t kOpenGLType17 = 17;
constexpr int32_t kLinearColorSpace = 1;

// The refusal texts; each starts from the renderer's name, which is always an
// argument, never part of the format.
constexpr const char* kLinearColorSpaceRefusal =
    "Graphics device '%s' is not supported: it cannot render in the linear colour space the project uses.";
constexpr const char* kOpenGLKind1Refusal =
    "Graphics device '%s' is not supported: it offers OpenGL %d.%d, and 2.0 or later is needed.";
constexpr const char* kOpenGLKind2UnknownRefusal =
    "Graphics device '%s' is not supported: it does not tell its OpenGL ES version, and 3.0 or later is needed.";
constexpr const char* kOpenGLKind2Refusal =
    "Graphics device '%s' is not supported: it offers OpenGL ES %d.%d, and 3.0 or later is needed.";
constexpr const char* kOpenGLKind3Refusal =
    "Graphics device '%s' is not supported: it offers OpenGL ES %d.%d, and 3.1 or later is needed.";
constexpr const char* kOpenGLCoreRefusal =
    "Graphics device '%s' is not supported: it offers OpenGL core %d.%d, and 3.1 or later is needed.";
constexpr const char* kDirect3D9ShaderRefusal =
    "Graphics device '%s' is not supported: it offers pixel shaders %d.%d, and pixel and vertex shaders 2.0 "
    "or later are needed.";
constexpr const char* kDirect3D9RenderTextureRefusal =
    "Graphics device '%s' is not supported: it cannot render into textures.";
constexpr const char* kDirect3D9BlendRefusal =
    "Graphics device '%s' is not supported: it lacks the colour blend factors the player needs.";
constexpr const char* kDirect3D9StencilRefusal =
    "Graphics device '%s' is not supported: it has no two-sided stencil.";

// The instance pointer leads into the holder's own storage while the object lives, and is null
// otherwise.
GraphicsCapsHolder s_Holder;
// Serialises building and destroying; GetGraphicsCaps reads an existing instance without taking
// it.
std::mutex s_CreateLock;

void ClearAndRelease(String& text)
{
    text.clear();
    text.shrink_to_fit();
}

// The OpenGL rules: the least version each context kind runs on.
void CheckOpenGLContext(const GraphicsCaps& caps, String& out)
{
    const int32_t major = caps.openGL.openGLMajorVersion;
    const int32_t minor = caps.openGL.openGLMinorVersion;
    // Version 3.1 becomes 31, so one comparison covers both parts as long as the minor number
    // stays below 10.
    const int32_t level = major * 10 + minor;
    const char* name = caps.rendererName.c_str();
    switch (caps.openGL.openGLContextKind)
    {
    case 1:
        if (level < 20)
            out = FormatString(kOpenGLKind1Refusal, name, major, minor);
        break;
    case 2:
        // Version 0.0 is reported as unknown. It has to be tested first, since 0 is below 30 as
        // well.
        if (level == 0)
            out = FormatString(kOpenGLKind2UnknownRefusal, name);
        else if (level < 30)
            out = FormatString(kOpenGLKind2Refusal, name, major, minor);
        break;
    case 3:
    case 4:
        if (level < 31)
            out = FormatString(kOpenGLKind3Refusal, name, major, minor);
        break;
    // Other context kinds pass without a version test, and out stays empty.
    default:
        break;
    }
}

void CheckDirect3D9(const GraphicsCaps& caps, String& out)
{
    const Direct3D9DeviceCaps& device = caps.direct3D9.deviceCaps;
    const char* name = caps.rendererName.c_str();
    // A vertex-shader version of 0 means software vertex processing, which is fine.
    const uint32_t vertex = device.vertexShaderVersion & 0xFFFF;
    // The low word holds the major version in its high byte and the minor in its low byte:
    // 0xFFFF0104 is masked to 0x0104, which is below 0x0200 and prints as 1.4.
    const uint32_t pixel = device.pixelShaderVersion & 0xFFFF;
    // The first rule that fails supplies the text, and the later ones are not looked at.
    if ((vertex != 0 && vertex < 0x200) || pixel < 0x200)
        out = FormatString(kDirect3D9ShaderRefusal, name, int(pixel >> 8), int(pixel & 0xFF));
    else if (!caps.renderTextureFormatSupported[0])
        out = FormatString(kDirect3D9RenderTextureRefusal, name);
    else if (!(device.sourceBlendCaps & kD3D9BlendSourceColor) ||
             !(device.destinationBlendCaps & kD3D9BlendDestinationColor))
        out = FormatString(kDirect3D9BlendRefusal, name);
    else if (!(device.stencilCaps & kD3D9StencilTwoSided))
        out = FormatString(kDirect3D9StencilRefusal, name);
}

// Both callbacks receive &s_Holder as their untyped argument and cast it back to
// GraphicsCapsHolder.
const StartupCallbackRegistrar s_Registration(&GraphicsCaps::CreateInstance, &GraphicsCaps::DestroyInstance, 0,
                                              &s_Holder);

} // namespace

void GraphicsCaps::CreateInstance(void* argument)
{
    auto* holder = static_cast<GraphicsCapsHolder*>(argument);
    std::lock_guard<std::mutex> lock(s_CreateLock);
    // Tested again under the lock, because two threads can both find null in GetGraphicsCaps and
    // the second must not build over the first. The release store publishes the finished object to
    // the acquire load there. A relaxed load is enough here, as the mutex already orders the
    // writers.
    if (!holder->instance.load(std::memory_order_relaxed))
        holder->instance.store(new (holder->storage) GraphicsCaps(), std::memory_order_release);
}

void GraphicsCaps::DestroyInstance(void* argument)
{
    auto* holder = static_cast<GraphicsCapsHolder*>(argument);
    std::lock_guard<std::mutex> lock(s_CreateLock);
    // Swapping in null makes a second call do nothing. References from GetGraphicsCaps end here,
    // and a later call to it builds a fresh object in the same storage.
    GraphicsCaps* caps = holder->instance.exchange(nullptr, std::memory_order_acq_rel);
    // Placement new built the object, so its destructor is called by hand and no memory is freed.
    if (caps)
        caps->~GraphicsCaps();
}

GraphicsCaps& GetGraphicsCaps()
{
    if (GraphicsCaps* caps = s_Holder.instance.load(std::memory_order_acquire)) [[likely]]
        return *caps;
    GraphicsCaps::CreateInstance(&s_Holder);
    return *s_Holder.instance.load(std::memory_order_acquire);
}

void GraphicsCaps::ReleaseTexts()
{
    ClearAndRelease(rendererName);
    ClearAndRelease(vendorName);
    ClearAndRelease(apiVersionText);
    ClearAndRelease(apiDescription);
    ClearAndRelease(driverVersionText);
}

void GraphicsCaps::ComputeDerivedFlags()
{
    const uint64_t memoryMB = GetPhysicalMemoryMB();
    // 0: the system did not tell, which counts as enough.
    const bool enoughMemory = memoryMB == 0 || memoryMB >= kMinimumMemoryForPath2MB;
    renderingPath2Allowed = shaderLevel >= 30 && renderTextureFormatSupported[1] && enoughMemory;
    // Path 3 is path 2 plus four render targets: a device that meets the path 2 conditions but has
    // 2 targets gets path 2 alone.
    renderingPath3Allowed = renderingPath2Allowed && maxRenderTargets >= 4;
    // A smaller reported amount is raised to the minimum, so later readers do not see less than
    // that.
    if (!(videoMemoryMB >= kMinimumVideoMemoryMB))
        videoMemoryMB = kMinimumVideoMemoryMB;
    FillReportFields();
    // Comes last, so that the callbacks find the flags, the raised video memory and the report
    // fields complete.
    GetEventCallbackLists().lists[kGraphicsCapsSetList].Invoke();
}

void GraphicsCaps::FillReportFields()
{
    // A value other than 2 reports as level 1.
    reportCapabilityLevel = nonPowerOfTwoTextures == 2 ? 2 : 1;
    // Position is the only link between a flag and its report slot, from 0 for shadow sampling to
    // 11 for sparse textures, so inserting or reordering entries changes what the slots mean. The
    // sparse tier is reduced to yes or no: tiers 1 and 3 both give true.
    const bool flags[kReportCapabilityFlagCount] = {
        supportsShadowSampling,   supportsCubeRenderTextures, supports3DTextures,    supports3DRenderTextures,
        supports2DArrayTextures,  supportsCubeArrayTextures,  supportsComputeShaders, supportsInstancing,
        supportsMultisampling,    supportsSRGBRendering,      supportsReadableDepth, sparseTextureTier > 0,
    };
    for (int i = 0; i < kReportCapabilityFlagCount; ++i)
        reportCapabilityFlags[i] = flags[i];
    reportProcessorFlags[0] = supportsGPUSkinning;
    reportProcessorFlags[1] = supportsIndirectDraws;
}

void GraphicsCaps::CheckDeviceSupported(String& out, int32_t deviceType) const
{
    out.clear();
    // The null device is exempt from the colour space rule. For the others this refusal ends the
    // check, so the rules by device type are not reached.
    if (!supportsSRGBRendering && GetColorSpace() == kLinearColorSpace && deviceType != kNullType)
    {
        out = FormatString(kLinearColorSpaceRefusal, rendererName.c_str());
        return;
    }
    // Types 8 and 11 are judged by their context kind, type 17 by version alone. A type that is
    // not named in this chain passes.
    if (deviceType == kOpenGLType8 || deviceType == kOpenGLType11)
        CheckOpenGLContext(*this, out);
    else if (deviceType == kOpenGLType17)
    {
        const int32_t major = openGL.openGLMajorVersion;
        const int32_t minor = openGL.openGLMinorVersion;
        // 3.0 gives 30 and is refused, 3.1 gives 31 and passes.
        if (major * 10 + minor < 31)
            out = FormatString(kOpenGLCoreRefusal, rendererName.c_str(), major, minor);
    }
    else if (deviceType == kDirect3D9Type)
        CheckDirect3D9(*this, out);
}
