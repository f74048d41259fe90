/*
 * Holds a render texture's settings, turns them into device surfaces and gives those back.
 * Settings are frozen while surfaces exist; CreateSurfaces checks them against the device, picks
 * sample count, texture ids and flags, creates the surfaces and registers them, and
 * ReleaseSurfaces undoes that while keeping the settings. Textures woken after loading sit in a
 * linked list headed by s_First, which the release and device-event functions walk. Hooks
 * installed at start-up tie this to the device: the owner registry is created with it, and
 * surfaces are released before the registry goes.
 */
#include "gfx/rendertextures/RenderTexture.h"

#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/view/CameraManager.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <bit>
#include <string>

GANNET_DEFINE_TRANSFER_ENTRIES(RenderTexture)

namespace {

// Colour surface flags.
constexpr uint32_t kColorSurfaceMipMaps = 0x2;
constexpr uint32_t kColorSurfaceSRGB = 0x4;
constexpr uint32_t kColorSurfaceRandomWrite = 0x10;
// For a colour surface with no texture id behind it, which can be rendered to but not sampled.
constexpr uint32_t kColorSurfaceNoTexture = 0x40;
constexpr uint32_t kColorSurfaceAutoMips = 0x80;
constexpr uint32_t kColorSurfaceExtra = 0x400;
// Depth surface flags.
constexpr uint32_t kDepthSurfaceShadowMap = 0x8;
constexpr uint32_t kDepthSurfaceOption = 0x20;
constexpr uint32_t kDepthSurfaceNoTexture = 0x40;
// Marks the depth surface of a texture that has no depth buffer. Such a surface is still created,
// because CreateSurfaces requires both a colour and a depth surface.
constexpr uint32_t kDepthSurfaceNoDepth = 0x1000;
// Marks of surfaces made for scripts.
constexpr int32_t kSurfaceMark = 2;
constexpr int32_t kSurfaceMarkValue = -4;

// Bytes per pixel of each colour format as the device stores it.
constexpr int32_t kColorBytesPerPixel[kRenderTextureFormatCount] = {
    4, 4, 8, 4, 2, 2, 2, 4, 4, 8, 8, 16, 8, 4, 4, 2, 1, 16, 8, 4, 4, 4, 4};
// None, 16-bit, 24-bit with stencil.
constexpr int32_t kDepthBytesPerPixel[kDepthBufferFormatCount] = {0, 2, 4};

// Head of the list of linked textures, chained through m_Previous and m_Next. The list does not
// own them, and no lock is taken here around its changes.
RenderTexture* s_First = nullptr;
// Number of resolve surfaces alive in all textures. Binding reads it to skip the resolve step, so
// each increment in CreateSurfaces needs its decrement in ReleaseSurfaces.
int32_t s_ResolveSurfaceCount = 0;

// 64 passes, 96 does not. The test for a positive side is needed before the cast: the smallest
// negative integer would become 0x80000000, which has a single bit set.
bool IsPowerOfTwoSide(int32_t side)
{
    return side > 0 && std::has_single_bit(uint32_t(side));
}

bool IsLinearColorSpace()
{
    return GetColorSpace() == 1;
}

// Asks the device for its concrete HDR format; without a device the constant kRTFormatDefaultHDR
// is returned instead.
int32_t DefaultHDRFormat()
{
    GraphicsDevice* device = GetGraphicsDevice();
    return device ? device->GetDefaultHDRRenderTextureFormat() : kRTFormatDefaultHDR;
}

} // namespace

RenderTexture::RenderTexture(MemoryCategory category, int32_t creationMode) : Texture(category, creationMode)
{
    m_Sampler.wrapMode = 1;
    // The depth texture id belongs to the object, not to its surfaces, so it stays the same
    // through release and re-creation until the destructor gives it back.
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->CreateTextureId(&m_DepthTextureId);
}

RenderTexture::~RenderTexture()
{
    // Objects destroyed without the about-to-destroy step (made on the stack)
    // still leave no bound surface, no surface and no list entry behind.
    Release();
    // After AboutToDestroy both this and Release find nothing left to do, so running them a second
    // time is harmless.
    Unlink();
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->ReleaseTextureId(m_DepthTextureId);
}

RenderTexture* RenderTexture::GetFirstInList()
{
    return s_First;
}

int32_t RenderTexture::GetResolveSurfaceCount()
{
    return s_ResolveSurfaceCount;
}

void RenderTexture::LinkAtFront()
{
    // Waking an already linked texture would otherwise corrupt the list: if it were the head,
    // m_Next would be set to the texture itself and a walk would not end.
    Unlink();
    m_Previous = nullptr;
    m_Next = s_First;
    if (s_First)
        s_First->m_Previous = this;
    s_First = this;
    m_Linked = true;
}

void RenderTexture::Unlink()
{
    // The flag is needed because null links do not tell an unlinked texture from the only one in
    // the list. Without it, unlinking a texture that was never linked would set s_First to null
    // and lose the whole list.
    if (!m_Linked)
        return;
    if (m_Previous)
        m_Previous->m_Next = m_Next;
    else
        s_First = m_Next;
    if (m_Next)
        m_Next->m_Previous = m_Previous;
    m_Previous = m_Next = nullptr;
    m_Linked = false;
}

// ---- settings ------------------------------------------------------------------------------------

bool RenderTexture::RefuseWhileCreated(const char* message, int line)
{
    // The settings feed surface creation, so changing one under live surfaces would make the two
    // disagree. Returns true when the change is refused; the line passed in makes the log point at
    // the setter.
    if (!IsCreated())
        return false;
    LogMessage(message, 0, __FILE__, line, 1, this);
    return true;
}

// Stores the width without a range check; CreateSurfaces refuses sides below 1. Unlike setters
// that compare first, this one refuses even the current value while the texture is created.
bool RenderTexture::SetWidth(int32_t width)
{
    if (RefuseWhileCreated("Setting the width of a render texture that is created is not supported", __LINE__))
        return false;
    m_Width = width;
    UpdateTexelSizeAndMipCount(m_UseMipMap != 0);
    return true;
}

bool RenderTexture::SetHeight(int32_t height)
{
    if (RefuseWhileCreated("Setting the height of a render texture that is created is not supported", __LINE__))
        return false;
    m_Height = height;
    UpdateTexelSizeAndMipCount(m_UseMipMap != 0);
    return true;
}

bool RenderTexture::SetAntiAliasing(int32_t samples)
{
    // Compared before the created check, so setting the value it already has succeeds on a created
    // texture too.
    if (samples == m_AntiAliasing)
        return true;
    if (RefuseWhileCreated("Setting the anti-aliasing of a render texture that is created is not supported",
                           __LINE__))
        return false;
    if (samples != 1 && samples != 2 && samples != 4 && samples != 8)
    {
        LogMessage(FormatString("Invalid render texture anti-aliasing value %d: it must be 1, 2, 4 or 8", samples)
                       .c_str(),
                   0, __FILE__, __LINE__, 1, this);
        return false;
    }
    // This is the requested count; CreateSurfaces may use fewer samples and leaves this field
    // unchanged.
    m_AntiAliasing = samples;
    return true;
}

bool RenderTexture::SetVolumeDepth(int32_t depth)
{
    if (depth == m_VolumeDepth)
        return true;
    if (RefuseWhileCreated("Setting the volume depth of a render texture that is created is not supported",
                           __LINE__))
        return false;
    m_VolumeDepth = depth;
    return true;
}

bool RenderTexture::SetDepthFormat(int32_t format)
{
    if (format == m_DepthFormat)
        return true;
    if (RefuseWhileCreated("Setting the depth format of a render texture that is created is not supported",
                           __LINE__))
        return false;
    if (format < 0 || format >= kDepthBufferFormatCount)
    {
        LogMessage(FormatString("Invalid depth buffer format %d", format).c_str(), 0, __FILE__, __LINE__, 1);
        return false;
    }
    m_DepthFormat = format;
    return true;
}

bool RenderTexture::SetColorFormat(int32_t format)
{
    // The default placeholder is replaced by the device's concrete format at once, so the field
    // does not follow later changes of the default. Without a device the placeholder itself goes
    // on to the range check.
    if (format == kRTFormatDefault)
        if (GraphicsDevice* device = GetGraphicsDevice())
            format = device->GetDefaultRenderTextureFormat();
    if (RefuseWhileCreated("Setting the format of a render texture that is created is not supported", __LINE__))
        return false;
    if (format < 0 || format >= kRenderTextureFormatCount)
    {
        LogMessage(FormatString("Invalid render texture format %d", format).c_str(), 0, __FILE__, __LINE__, 1);
        return false;
    }
    m_ColorFormat = format;
    if (IsDepthFormat() || m_UseCameraViewport)
        m_Sampler.anisoLevel = 0;
    return true;
}

bool RenderTexture::SetDimension(int32_t dimension)
{
    if (dimension == m_Dimension)
        return true;
    if (RefuseWhileCreated("Setting the dimension of a render texture that is created is not supported", __LINE__))
        return false;
    if (dimension < kTexDim2D || dimension > 6)
    {
        LogMessage(FormatString("Invalid render texture dimension %d", dimension).c_str(), 0, __FILE__, __LINE__, 1,
                   this);
        return false;
    }
    m_Dimension = dimension;
    return true;
}

bool RenderTexture::SetUseMipMap(bool useMipMap)
{
    if (RefuseWhileCreated("Setting the mip maps of a render texture that is created is not supported", __LINE__))
        return false;
    // Stores what the device allows rather than the request, and still returns true. The answer
    // depends on m_Dimension, so the dimension should be set first.
    m_UseMipMap = GetEffectiveMipMap(useMipMap) ? 1 : 0;
    UpdateTexelSizeAndMipCount(m_UseMipMap != 0);
    return true;
}

bool RenderTexture::SetAutoGenerateMips(bool autoGenerate)
{
    if (uint8_t(autoGenerate) == m_AutoGenerateMips)
        return true;
    if (RefuseWhileCreated(
            "Setting the automatic mip generation of a render texture that is created is not supported", __LINE__))
        return false;
    m_AutoGenerateMips = autoGenerate ? 1 : 0;
    return true;
}

bool RenderTexture::SetSRGB(bool sRGB)
{
    // sRGB is kept only in linear colour space and for a format other than the default HDR one;
    // otherwise 0 is stored and the call still succeeds. The format is read now, so the colour
    // format should be set before this.
    const uint8_t value = sRGB && IsLinearColorSpace() && m_ColorFormat != DefaultHDRFormat() ? 1 : 0;
    if (value == m_SRGB)
        return true;
    if (RefuseWhileCreated("Setting the sRGB mode of a render texture that is created is not supported", __LINE__))
        return false;
    m_SRGB = value;
    return true;
}

bool RenderTexture::SetExtraSurfaceFlag(int32_t flag)
{
    if (flag == m_ExtraSurfaceFlag)
        return true;
    if (RefuseWhileCreated("Setting the surface option of a render texture that is created is not supported",
                           __LINE__))
        return false;
    m_ExtraSurfaceFlag = flag;
    return true;
}

bool RenderTexture::SetUseCameraViewport(bool use)
{
    if (uint8_t(use) == m_UseCameraViewport)
        return true;
    if (RefuseWhileCreated("Setting the camera viewport use of a render texture that is created is not supported",
                           __LINE__))
        return false;
    m_UseCameraViewport = use ? 1 : 0;
    return true;
}

bool RenderTexture::SetDepthSurfaceFlag(bool flag)
{
    if (uint8_t(flag) == m_DepthSurfaceFlag)
        return true;
    if (RefuseWhileCreated("Setting the depth surface option of a render texture that is created is not supported",
                           __LINE__))
        return false;
    m_DepthSurfaceFlag = flag ? 1 : 0;
    return true;
}

bool RenderTexture::SetUsageMode(int32_t mode)
{
    if (RefuseWhileCreated("Setting the usage of a render texture that is created is not supported", __LINE__))
        return false;
    m_UsageMode = mode;
    return true;
}

// Can be changed while the texture is created, since it goes into the sampler state and needs no
// new surfaces. It has an effect only for shadow maps, and CreateSurfaces resets the mode to 0 for
// those, so it has to be set after creation.
void RenderTexture::SetDepthSamplingMode(int32_t mode)
{
    if (mode == m_DepthSamplingMode || m_ColorFormat != kRTFormatShadowMap)
        return;
    m_DepthSamplingMode = mode;
    ApplySettings();
}

bool RenderTexture::IsDepthFormat() const
{
    return m_ColorFormat == kRTFormatDepth || m_ColorFormat == kRTFormatShadowMap;
}

bool RenderTexture::IsPowerOfTwo() const
{
    return IsPowerOfTwoSide(m_Width) && IsPowerOfTwoSide(m_Height);
}

// Volumes and both array kinds (5 and 6) report the stored depth, a cube map its six faces,
// everything else 1.
int32_t RenderTexture::GetDepthOrSliceCount() const
{
    if (m_Dimension == kTexDim3D || m_Dimension == 5 || m_Dimension == 6)
        return m_VolumeDepth;
    return m_Dimension == kTexDimCube ? 6 : 1;
}

bool RenderTexture::GetEffectiveMipMap(bool request) const
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.supportsRenderTextureMipMaps)
        return false;
    // Devices with the feature level 9 limits get no mip maps on volume textures, even where other
    // render textures can have them.
    if (m_Dimension == kTexDim3D && caps.featureLevel9Limits)
        return false;
    return request;
}

void RenderTexture::UpdateTexelSizeAndMipCount(bool mipFlag)
{
    // Set before the early return, so a texture with a zero side still has a valid count of 1; its
    // texel size is left alone, because computing it would divide by zero.
    m_MipCount = 1;
    if (m_Width == 0 || m_Height == 0)
        return;
    m_TexelSize[0] = kUnitTexelSize / float(m_Width);
    m_TexelSize[1] = kUnitTexelSize / float(m_Height);
    m_MipCount = mipFlag ? CalculateMipCount(m_Width, m_Height, 1) : 1;
}

// Repairs loaded settings, which did not pass through the setters. The clamp lets a sample count
// such as 3 through; CreateSurfaces brings it down to one the device has.
void RenderTexture::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    m_Width = std::max(m_Width, 1);
    m_Height = std::max(m_Height, 1);
    m_VolumeDepth = std::max(m_VolumeDepth, 1);
    m_AntiAliasing = std::clamp(m_AntiAliasing, 1, 8);
    if (IsDepthFormat())
        m_UseMipMap = 0;
    // Done before the power-of-two test and the texel size below, so both see the corrected
    // height.
    if (m_Dimension == kTexDimCube)
        m_Height = m_Width;
    if (!IsPowerOfTwo() && m_Sampler.wrapMode == 0)
        m_Sampler.wrapMode = 1;
    if (IsDepthFormat())
        m_Sampler.wrapMode = 1;
    // From here on the texture is reached by ReleaseAllRenderTextures and by re-creation after a
    // device event.
    LinkAtFront();
    UpdateTexelSizeAndMipCount(m_UseMipMap != 0);
}

// ---- creation ------------------------------------------------------------------------------------

bool RenderTexture::Create()
{
    return CreateSurfaces(nullptr, nullptr);
}

// Returns the texture only if it has its surfaces afterwards, so callers can test the one pointer
// for both a null argument and a failed creation.
RenderTexture* RenderTexture::GetCreated(RenderTexture* texture)
{
    if (!texture)
        return nullptr;
    texture->Create();
    return texture->IsCreated() ? texture : nullptr;
}

// Logs and returns false, so that a failed check can be written as a single return statement.
bool RenderTexture::RefuseCreation(const char* message, int line)
{
    LogMessage(message, 0, __FILE__, line, 1, this);
    return false;
}

// The device may refuse the size: a power-of-two texture is halved until it
// accepts, never below 4 x 4; a device that refuses even that ends creation.
bool RenderTexture::FitSizeToDevice()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (device->CanCreateRenderTexture(m_Width, m_Height, m_ColorFormat, m_DepthFormat))
        return true;
    if (!IsPowerOfTwo())
        return RefuseCreation(
            FormatString("Render texture size %d x %d is not supported by the device", m_Width, m_Height).c_str(),
            __LINE__);
    // The halving below stops at 4, so a device limit under 4 could not be met and is refused
    // before any size is changed.
    const int32_t limit = GetGraphicsCaps().maxRenderTextureSize;
    if (limit <= 3)
        return RefuseCreation(
            FormatString("Render textures are not supported at this device level (%d)", limit).c_str(), __LINE__);
    while (!device->CanCreateRenderTexture(m_Width, m_Height, m_ColorFormat, m_DepthFormat))
    {
        if (m_Width <= 4 && m_Height <= 4)
            return RefuseCreation("The device could not create the surfaces of a render texture, even at 4 x 4",
                                  __LINE__);
        // The smaller size is stored in the texture and stays after a release. 4096 x 16 becomes
        // 2048 x 8, then 1024 x 4, then 512 x 4, so the proportions change once one side has
        // reached 4. Equal sides shrink alike, which keeps a cube map square.
        m_Width = std::max(m_Width / 2, 4);
        m_Height = std::max(m_Height / 2, 4);
    }
    return true;
}

bool RenderTexture::CheckCreationCaps()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The format is used as an index into the capability tables here and below, so its range has
    // to be established first.
    const bool formatKnown = m_ColorFormat >= 0 && m_ColorFormat < kRenderTextureFormatCount;
    if (!formatKnown || !caps.renderTextureFormatSupported[m_ColorFormat])
        return RefuseCreation(
            FormatString("Render texture format %d is not supported by the device", m_ColorFormat).c_str(),
            __LINE__);
    // Stored files can hold any number here; the setter refuses what they cannot.
    if (m_DepthFormat < 0 || m_DepthFormat >= kDepthBufferFormatCount)
        return RefuseCreation(FormatString("Invalid depth buffer format %d", m_DepthFormat).c_str(), __LINE__);
    if (m_RandomWrite && !caps.renderTextureFormatRandomWrite[m_ColorFormat])
        return RefuseCreation(
            FormatString("Random writes into render texture format %d are not supported", m_ColorFormat).c_str(),
            __LINE__);
    if (!IsPowerOfTwo() && caps.nonPowerOfTwoRenderTextures == 0)
        return RefuseCreation("Render textures whose sides are not powers of two are not supported", __LINE__);
    switch (m_Dimension)
    {
    case kTexDimCube:
        if (!caps.supportsCubeRenderTextures || IsDepthFormat())
            return RefuseCreation("Cube map render textures are not supported", __LINE__);
        break;
    case kTexDim3D:
        // A volume texture with random writes gets by with plain 3D texture support; without
        // random writes the device must also be able to render into volumes.
        if (!caps.supports3DTextures || (!m_RandomWrite && !caps.supports3DRenderTextures))
            return RefuseCreation("Volume render textures are not supported", __LINE__);
        break;
    case 5:
        if (!caps.supports2DArrayTextures)
            return RefuseCreation("Array render textures are not supported", __LINE__);
        break;
    case 6:
        if (!caps.supportsCubeArrayTextures)
            return RefuseCreation("Cube map array render textures are not supported", __LINE__);
        break;
    default:
        break;
    }
    return true;
}

// Creates colour, optional resolve and depth surfaces, adopting external ones where given. The
// checks come first, since they may shrink the size or refuse. On failure it returns false and
// keeps no surface.
bool RenderTexture::CreateSurfaces(RenderSurface* externalColor, RenderSurface* externalDepth)
{
    // An already created texture reports success at once; external surfaces passed in that case
    // are not adopted.
    if (IsCreated())
        return true;
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return false;
    // Clears any surface still held, so that the assignments below do not overwrite a pointer that
    // has not been given back.
    ReleaseSurfaces();
    if (m_Width < 1 || m_Height < 1)
        return RefuseCreation("A render texture needs a width and a height of at least 1", __LINE__);
    if (m_Dimension == kTexDimCube && (m_Width != m_Height || !IsPowerOfTwo()))
        return RefuseCreation("A cube map render texture must be square with power-of-two sides", __LINE__);
    if (!FitSizeToDevice() || !CheckCreationCaps())
        return false;

    const GraphicsCaps& caps = GetGraphicsCaps();
    // In this mode the depth surface is the texture that shaders sample, and the colour surface is
    // only there to accompany it. Where the device lacks native support, the depth format goes
    // down the ordinary colour path.
    const bool depthTextureMode = (m_ColorFormat == kRTFormatDepth && caps.nativeDepthRenderTexture) ||
                                  (m_ColorFormat == kRTFormatShadowMap && caps.nativeShadowMapRenderTexture);
    if (depthTextureMode && m_DepthFormat == kDepthBufferNone)
    {
        LogMessage("A depth render texture needs a depth buffer; a 16-bit one is used", 0, __FILE__, __LINE__, 0x200,
                   this);
        // Changes the setting itself, and does so before the depth format is used to look up
        // sample counts and to create the surface.
        m_DepthFormat = kDepthBuffer16;
    }
    bool mipFlag = GetEffectiveMipMap(m_UseMipMap != 0) && IsPowerOfTwo();
    const int32_t deviceFormat = ResolveRenderTextureFormat(m_ColorFormat);

    int32_t samples = std::clamp(m_AntiAliasing, 1, 8);
    if (!caps.supportsMultisampling)
        samples = 1;
    else
    {
        const bool formatKnown = deviceFormat >= 0 && deviceFormat < kRenderTextureFormatCount;
        // Bit n of a mask means n samples are supported. An unknown format gets a mask with only
        // bit 0, which ends the search at 1 sample.
        const uint32_t colorMask = !formatKnown ? 1u
                                   : m_SRGB     ? caps.renderTextureSampleCountsAlt[deviceFormat]
                                                : caps.renderTextureSampleCounts[deviceFormat];
        const uint32_t depthMask = caps.depthSampleCounts[std::clamp(m_DepthFormat, 0, kDepthBufferFormatCount - 1)];
        // Halves the count until colour and depth both support it. With a common mask of 0x16
        // (bits 1, 2 and 4) a request for 8 becomes 4; an odd 3 that is not supported becomes 1.
        while (samples > 1 && !((colorMask & depthMask) & (1u << samples)))
            samples /= 2;
    }
    // Only plain 2D textures are multisampled; and since a multisampled surface gets no mip maps,
    // the sample count must be final before mipFlag is.
    if (m_Dimension != kTexDim2D)
        samples = 1;
    if (samples > 1)
        mipFlag = false;

    // An id of 0 means a surface without a texture. The main id m_TextureId goes to the surface
    // shaders will read: depth in depth texture mode, the resolve surface when there is a separate
    // one, otherwise colour.
    int32_t colorId = 0, resolveId = 0, depthId = 0;
    // A device that can resolve a multisampled texture by itself needs no second surface.
    const bool separateResolve = samples > 1 && !caps.resolvesMultisampledTextures;
    if (depthTextureMode)
    {
        depthId = samples == 1 ? m_TextureId : 0;
        m_SamplesDepth = 0;
    }
    else
    {
        if (separateResolve)
            resolveId = m_TextureId;
        else
            colorId = m_TextureId;
        // Where the device can sample a depth buffer directly, a single-sample 2D texture with
        // depth exposes it under its second id, next to the colour texture.
        const bool samplesDepth = m_Dimension == kTexDim2D && m_DepthFormat != kDepthBufferNone && samples == 1 &&
                                  caps.nativeDepthSampling;
        m_SamplesDepth = samplesDepth ? 1 : 0;
        if (samplesDepth)
            depthId = m_DepthTextureId;
    }

    uint32_t colorFlags = 0;
    if (mipFlag)
        colorFlags |= kColorSurfaceMipMaps;
    if (m_AutoGenerateMips)
        colorFlags |= kColorSurfaceAutoMips;
    if (m_SRGB)
        colorFlags |= kColorSurfaceSRGB;
    if (m_RandomWrite)
        colorFlags |= kColorSurfaceRandomWrite;
    // A multisampled colour surface without an id does not get this flag, because colorFlags is
    // also used for the resolve surface, which does have the texture.
    if ((colorId == 0 && samples == 1) || depthTextureMode)
        colorFlags |= kColorSurfaceNoTexture;
    if (m_ExtraSurfaceFlag)
        colorFlags |= kColorSurfaceExtra;
    m_ColorSurface = externalColor ? device->AdoptExternalSurface(colorId, externalColor)
                                   : device->CreateRenderColorSurface(colorId, m_Width, m_Height, samples,
                                                                      m_VolumeDepth, m_Dimension, deviceFormat,
                                                                      colorFlags);
    if (separateResolve)
    {
        m_ResolveSurface = device->CreateRenderColorSurface(resolveId, m_Width, m_Height, 1, m_VolumeDepth,
                                                            m_Dimension, deviceFormat, colorFlags);
        // Counted only when it exists, since ReleaseSurfaces lowers the count for non-null
        // surfaces only.
        if (m_ResolveSurface)
            ++s_ResolveSurfaceCount;
    }

    uint32_t depthFlags = 0;
    if (m_ColorFormat == kRTFormatShadowMap)
    {
        depthFlags |= kDepthSurfaceShadowMap;
        m_DepthSamplingMode = 0;
    }
    if (m_DepthSurfaceFlag)
        depthFlags |= kDepthSurfaceOption;
    // Having no depth buffer sets both flags when there is no id. A depth buffer without an id, as
    // with ordinary multisampled textures, sets neither.
    if (depthId == 0 && m_DepthFormat == kDepthBufferNone)
        depthFlags |= kDepthSurfaceNoTexture;
    if (m_DepthFormat == kDepthBufferNone)
        depthFlags |= kDepthSurfaceNoDepth;
    m_DepthSurface = externalDepth ? device->AdoptExternalSurface(depthId, externalDepth)
                                   : device->CreateRenderDepthSurface(depthId, m_Width, m_Height, samples,
                                                                      m_Dimension, m_DepthFormat, depthFlags);

    if (!m_ColorSurface || !m_DepthSurface || (separateResolve && !m_ResolveSurface))
    {
        LogMessage("The device could not create the surfaces of a render texture", 0, __FILE__, __LINE__, 1, this);
        // Gives back whichever surfaces were made, including the resolve count, so a later attempt
        // starts from nothing.
        ReleaseSurfaces();
        return false;
    }

    // The figure is remembered so that ReleaseSurfaces subtracts exactly what was added, even if
    // the estimate would come out differently by then.
    m_AccountedMemory = GetRuntimeMemorySize();
    device->AddRenderTextureMemory(m_AccountedMemory);
    TextureIdMapAdd(m_TextureId, this);
    if (m_SamplesDepth)
        TextureIdMapAdd(m_DepthTextureId, this);
    if (m_MarkSurfaces)
    {
        device->SetSurfaceMark(m_ColorSurface, kSurfaceMark, kSurfaceMarkValue);
        device->SetSurfaceMark(m_DepthSurface, kSurfaceMark, kSurfaceMarkValue);
    }
    device->SetSurfaceName(m_ColorSurface, GetName());
    device->SetSurfaceName(m_DepthSurface, GetName());
    // From now on a look-up by surface finds this texture. The resolve surface is left out, so
    // FindOwner returns null for it.
    SurfaceOwnerRegistry::Add(m_ColorSurface, this);
    SurfaceOwnerRegistry::Add(m_DepthSurface, this);
    m_ColorSpace = m_SRGB;
    // Uses the flag as decided here, not m_UseMipMap, so a texture that lost its mip maps to
    // multisampling or an odd size reports one level.
    UpdateTexelSizeAndMipCount(mipFlag);
    // Comes last because it reads m_SamplesDepth and m_ColorSpace, which are set above.
    ApplySettings();
    return true;
}

void RenderTexture::ReleaseSurfaces()
{
    if (!m_ColorSurface && !m_DepthSurface && !m_ResolveSurface)
        return;
    // Unregistered before the surfaces are destroyed, so a look-up on another thread cannot find
    // this texture through a surface that is already gone.
    SurfaceOwnerRegistry::Remove(m_ColorSurface);
    SurfaceOwnerRegistry::Remove(m_DepthSurface);
    GraphicsDevice* device = GetGraphicsDevice();
    if (device)
        device->AddRenderTextureMemory(-m_AccountedMemory);
    m_AccountedMemory = 0;
    // Walks the addresses of the fields, so each can be set to null after use. Without a device
    // the pointers are simply dropped.
    for (RenderSurface** field : {&m_ColorSurface, &m_ResolveSurface, &m_DepthSurface})
    {
        if (!*field)
            continue;
        if (field == &m_ResolveSurface)
            --s_ResolveSurfaceCount;
        // The camera manager is told while the surface still exists, before the device destroys
        // it.
        GetCameraManager().ForgetSurface(*field, this);
        if (device)
            device->DestroyRenderSurface(*field);
        *field = nullptr;
    }
}

// The sample count multiplies the whole estimate, depth included: an estimate of 1 MB at 4 samples
// counts as 4 MB.
int64_t RenderTexture::GetRuntimeMemorySize() const
{
    return EstimateRenderTextureMemory(m_Width, m_Height, m_VolumeDepth, m_ColorFormat, m_DepthFormat, m_Dimension,
                                       m_UseMipMap != 0) *
           int64_t(m_AntiAliasing);
}

// Estimates the bytes of a single-sample texture. For 256 x 256 with a four-byte colour format,
// mip maps and 24-bit depth: 262144 for colour, 87381 more for the mips and 262144 for depth,
// 611669 in all. Formats out of range add nothing.
int64_t EstimateRenderTextureMemory(int32_t width, int32_t height, int32_t volumeDepth, int32_t colorFormat,
                                    int32_t depthFormat, int32_t dimension, bool mipFlag)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    int64_t colorBytes = 0;
    if (colorFormat >= 0 && colorFormat < kRenderTextureFormatCount)
        colorBytes = kColorBytesPerPixel[colorFormat];
    // With a native depth texture the contents live in the depth surface, so colour counts as 0
    // and the pixels are not counted twice.
    if ((colorFormat == kRTFormatDepth && caps.nativeDepthRenderTexture) ||
        (colorFormat == kRTFormatShadowMap && caps.nativeShadowMapRenderTexture))
        colorBytes = 0;
    // Widened before multiplying: 65536 x 65536 would overflow 32 bits.
    const int64_t pixels = int64_t(width) * int64_t(height);
    int64_t bytes = colorBytes * pixels;
    if (dimension == kTexDim3D || dimension == 5 || dimension == 6)
        bytes *= int64_t(volumeDepth);
    else if (dimension == kTexDimCube)
        bytes *= 6;
    // Each level has a quarter of the pixels of the one above, and 1/4 + 1/16 + ... approaches
    // 1/3.
    if (mipFlag && caps.supportsRenderTextureMipMaps)
        bytes += bytes / 3;
    // Added after the slice, face and mip factors, so depth counts as one full-size layer.
    if (depthFormat >= 0 && depthFormat < kDepthBufferFormatCount)
        bytes += int64_t(kDepthBytesPerPixel[depthFormat]) * pixels;
    return bytes;
}

// Null stands for the back buffer, whose surface is asked for its actual count; a texture answers
// with the count it was set to.
bool IsRenderTextureMultisampled(const RenderTexture* texture)
{
    if (texture)
        return texture->GetAntiAliasing() > 1;
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return false;
    RenderSurface* back = nullptr;
    device->GetBackBufferColorSurface(back);
    return back && back->samples > 1;
}

// Sends the sampler state to the device for the main texture, and for the depth texture when that
// is sampled too. The limits for the format are applied first, so what is sent has already been
// adjusted.
void RenderTexture::ApplySettings()
{
    if (IsDepthFormat() || m_SamplesDepth || m_UseCameraViewport)
        m_Sampler.anisoLevel = 0;
    m_Sampler.LimitForRenderTextureFormat(m_ColorFormat);
    // The texture's own sRGB choice counts only in linear colour space; otherwise 0 is passed.
    const int32_t colorSpace = IsLinearColorSpace() ? m_ColorSpace : 0;
    const bool notPowerOfTwo = !IsPowerOfTwo();
    m_Sampler.Apply(m_TextureId, m_Dimension, HasMipMaps(), colorSpace, GetSamplerExtra(), notPowerOfTwo);
    if (m_SamplesDepth)
        m_Sampler.Apply(m_DepthTextureId, m_Dimension, HasMipMaps(), colorSpace, GetSamplerExtra(), notPowerOfTwo);
}

// Cuts off the part left of or above the origin, moving the start to 0: x -10 with width 100
// becomes x 0 with width 90. The arguments are changed in place.
void RenderTexture::ClampRectToSize(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, m_Width);
    height = std::min(height, m_Height);
}

void RenderTexture::AboutToDestroy()
{
    // Goes first, while the texture is still registered as an owner, since that is how Release
    // notices that it is bound.
    Release();
    GetCameraManager().ForgetTargetTexture(this);
    Unlink();
    // Release leaves the id entries in place so that a texture can be created again; they are
    // dropped only now that the object itself goes.
    TextureIdMapRemove(m_DepthTextureId);
    ReleaseTextureId();
    Super::AboutToDestroy();
}

void RegisterRenderTextureClass()
{
    RegisterClass<RenderTexture>({kRenderTextureClassId, "RenderTexture"});
}

// ---- device events -------------------------------------------------------------------------------

// No texture class uploads pixels yet; render textures are the textures whose
// contents a device event loses.
void RestoreTexturesAfterDeviceEvent()
{
    // The device's textures are gone: every texture makes its device copy
    // again from the pixels it keeps (or its file).
    ReloadAllTextures(true, true, true);
}

void RecreateRenderTexturesAfterDeviceEvent()
{
    // Every surface goes before any is made again, so that a surface made anew
    // never shares a name with one of the old ones still to be released.
    DynamicArray<RenderTexture*> created(MemoryCategory::Temporary);
    // Remembers just the textures that had surfaces, so those never created, or released earlier,
    // stay without.
    for (RenderTexture* texture = s_First; texture; texture = texture->GetNextInList())
        if (texture->IsCreated())
        {
            texture->Release();
            created.PushBack(texture);
        }
    // A texture that cannot be made again logs its reason and stays without surfaces; the others
    // are still tried.
    for (RenderTexture* texture : created)
        texture->Create();
}

namespace {

// The device is about to go: no render texture may keep a surface of it.
void ReleaseRenderTexturesWithDevice()
{
    // The registry must outlive this step, because releasing surfaces looks up their owners and
    // removes their entries.
    ReleaseAllRenderTextures();
    SurfaceOwnerRegistry::Destroy();
}

} // namespace

void InstallDeviceEventTextureHooks()
{
    SetDeviceEventRestoreHooks(RestoreTexturesAfterDeviceEvent, RecreateRenderTexturesAfterDeviceEvent);
    // This hook frees the surfaces but keeps the registry, whereas the lifetime pair below also
    // destroys the registry when the device goes.
    SetReleaseRenderTextureObjectsHook(&ReleaseAllRenderTextures);
    SetDeviceLifetimeHooks(&SurfaceOwnerRegistry::Create, &ReleaseRenderTexturesWithDevice);
}

// ---- start-up ------------------------------------------------------------------------------------

namespace {

void BindRenderTexturesAtStartup(void*)
{
    InstallDeviceEventTextureHooks();
}

// Its constructor runs during static initialisation and hands the function over, so nothing needs
// to call into this code by name to get the hooks installed.
const StartupCallbackRegistrar s_RenderTextureClassRow(BindRenderTexturesAtStartup, nullptr, 0, nullptr);

} // namespace

namespace
{
// Stands in for a texture's depth format where null means the back buffer, as in
// RenderTextureHasStencil.
int32_t s_BackBufferDepthFormat = kDepthBuffer24Stencil;
} // namespace

int32_t GetBackBufferDepthFormat()
{
    return s_BackBufferDepthFormat;
}

// Records the format without a range check; it does not touch the back buffer itself.
void SetBackBufferDepthFormat(int32_t format)
{
    s_BackBufferDepthFormat = format;
}

bool RenderTextureHasStencil(const RenderTexture* texture)
{
    // Relies on the order of the depth formats: none, 16-bit, then 24-bit with stencil, so
    // anything above 16-bit has a stencil. A new format without stencil placed after them would
    // break this test.
    return (texture ? texture->GetDepthFormat() : s_BackBufferDepthFormat) > kDepthBuffer16;
}
