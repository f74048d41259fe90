/*
 * Makes the render textures a headset's eyes are drawn into, picks an entry for each frame and
 * shows it in the window. Configure stores the wishes, Create turns them and the device's table
 * into entries, and SelectForFrame must then choose one before GetEyeTexture, CopyToDevice or the
 * mirror have anything to work on. When the device lacks the requested layout or its table asks
 * for it, cameras draw into one intermediate entry and CopyToDevice moves the picture to the
 * chosen device entry. While surfaces are being created, m_Creating lets the lookups answer for a
 * texture not yet stored in its entry.
 */
#include "vr/VrEyeTextures.h"

#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/camera/Blit.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/ParameterSheet.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "math/Color.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr int32_t kDepthNone = 0;
constexpr int32_t kDepth16 = 1;
constexpr int32_t kDepth24Stencil = 2;
constexpr int32_t kDimension2D = 2;
constexpr int32_t kDimension2DArray = 5;
constexpr uint32_t kEyeTextureVisibility = 61;
constexpr uint32_t kClearAll = 7;

// A texture with an instance id goes through the object system; one without, as when it was never
// registered, is freed directly, in the category it was made in.
void DestroyEyeTexture(RenderTexture* texture)
{
    if (texture->GetInstanceId() != 0)
        DestroySceneObject(texture);
    else
        DeleteTagged(texture, kVrMemoryCategory);
}

void CopyElement(GraphicsDevice& device, const RenderTexture* source, int32_t sourceSlice,
                 const RenderTexture* destination, int32_t destinationSlice)
{
    TextureElementCopy copy{source->GetTextureId(), sourceSlice, 0, 1, destination->GetTextureId(), destinationSlice,
                            0, 1};
    device.CopyTextureElement(copy);
}

// One width and height serve both sides, so callers pass the smaller of the source and target
// extents.
void CopyRegion(GraphicsDevice& device, const RenderTexture* source, int32_t sourceSlice, int32_t sourceX,
                int32_t width, int32_t height, const RenderTexture* destination, int32_t destinationSlice,
                int32_t destinationX)
{
    TextureRegionCopy copy{source->GetTextureId(), sourceSlice, 0, 1, sourceX, 0, width, height,
                           destination->GetTextureId(), destinationSlice, 0, 1, destinationX, 0};
    device.CopyTextureRegion(copy);
}

} // namespace

// Counts one slice with the 24-bit depth format, whatever layout or shallow depth a set would use.
// It needs no set and makes no texture; an antiAliasing of 0 counts as one sample.
int64_t EstimateVrEyeTextureMemory(const VrDeviceTable& table, int32_t width, int32_t height, int32_t antiAliasing)
{
    const int32_t samples = std::max(antiAliasing, 1);
    return EstimateRenderTextureMemory(width, height, 1, table.eyeTextureFormat, kDepth24Stencil, kDimension2D,
                                       false) *
           samples;
}

// Only stores the values: textures already made keep theirs until the next Create.
void VrEyeTextureSet::Configure(int32_t requestedLayout, bool sRGB, int32_t antiAliasing)
{
    m_RequestedLayout = requestedLayout;
    m_SRGB = sRGB;
    m_AntiAliasing = std::max(antiAliasing, 1);
}

bool VrEyeTextureSet::Create(const VrDeviceTable& table, float scale)
{
    std::memcpy(&m_Description, &table, sizeof table);
    m_TextureScale = std::clamp(scale, kVrMinTextureScale, kVrMaxTextureScale);
    const int32_t supported = m_Description.supportedEyeTextureLayouts;
    // Decided before any entry is made, because CreateEntry reads it to leave out the depth of
    // device textures.
    m_UseIntermediates = (supported & m_RequestedLayout) == 0 || m_Description.renderThroughIntermediates != 0;
    // The old textures go before new ones are made, so that no entry is overwritten while it still
    // owns a texture and no shared surface of the old size is reused.
    Release();
    m_EntryCount = std::clamp(m_Description.eyeTextureCount, 0, kMaxEntries);
    bool created = true;
    for (int32_t i = 0; created && i < m_EntryCount; ++i)
    {
        // With intermediates a device entry only receives copies: it takes a layout the device
        // supports and one sample. Without them cameras draw into it, so it gets the requested
        // layout and the full sample count.
        if (m_UseIntermediates)
            created = CreateEntry(m_Entries[i], supported, true, 1, i);
        else
            created = CreateEntry(m_Entries[i], supported & m_RequestedLayout, true, m_AntiAliasing, i);
    }
    // Passing m_EntryCount as the index only keeps the intermediate's texture names apart from
    // those of the device entries.
    if (created && m_UseIntermediates)
        created = CreateEntry(m_Intermediate, m_RequestedLayout, false, m_AntiAliasing, m_EntryCount);
    m_Selected = m_SelectedDevice = nullptr;
    // Textures made before the failure stay in their entries until the next Release, but nothing
    // is selected.
    if (!created)
        return false;
    // Every texture starts cleared, and none stays bound.
    if (GraphicsDevice* device = GetGraphicsDevice())
    {
        auto clear = [device](const VrEyeTextureEntry& entry)
        {
            // Slots without a texture are skipped, which covers the whole intermediate entry when
            // it is not used. An array texture is cleared slice by slice.
            for (RenderTexture* texture : entry.textures)
                if (texture)
                    for (int32_t slice = 0; slice < texture->GetVolumeDepth(); ++slice)
                    {
                        RenderTexture::BindAsTarget(texture, 0, -1, slice, 0);
                        device->Clear(kClearAll, Color(0, 0, 0, 0), 1.0f, 0);
                    }
        };
        for (int32_t i = 0; i < m_EntryCount; ++i)
            clear(m_Entries[i]);
        clear(m_Intermediate);
        RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    }
    return true;
}

bool VrEyeTextureSet::CreateEntry(VrEyeTextureEntry& entry, int32_t layoutFlags, bool deviceTexture,
                                  int32_t antiAliasing, int32_t index)
{
    int32_t width = int32_t(std::lround(double(m_Description.eyeWidth) * m_TextureScale));
    const int32_t height = int32_t(std::lround(double(m_Description.eyeHeight) * m_TextureScale));
    // The padding is per eye, before doubling: an eye width of 1512 at scale 1.25 gives 1890,
    // padded to 1920, and so a side-by-side texture 3840 wide. The flag decides, so separate
    // textures are padded too when the mask holds both bits.
    if ((layoutFlags & kVrEyeLayoutSideBySide) && !m_Description.noWidthAlignment)
        width = (width + kVrSideBySideWidthAlignment - 1) / kVrSideBySideWidthAlignment * kVrSideBySideWidthAlignment;
    int32_t dimension = kDimension2D;
    // The mask may hold several layouts; the first match in this order wins.
    if (layoutFlags & kVrEyeLayoutSeparate)
        entry.layout = kVrEyeLayoutSeparate;
    else if (layoutFlags & kVrEyeLayoutSideBySide)
        entry.layout = kVrEyeLayoutSideBySide;
    else if (layoutFlags & kVrEyeLayoutArray)
    {
        entry.layout = kVrEyeLayoutArray;
        dimension = kDimension2DArray;
    }
    else
    {
        // A mask without a known layout is not a failure: the entry stays without textures and
        // Create goes on.
        entry.layout = kVrEyeLayoutNone;
        return true;
    }
    entry.width = entry.layout == kVrEyeLayoutSideBySide ? width * 2 : width;
    entry.height = height;
    // A 16-bit eye depth needs both the device's byte and the project's
    // choice of shallow depth buffers.
    const ApplicationSettings* settings = GetApplicationSettings();
    const bool shallowDepth = m_Description.flag130 && settings && settings->shallowDepthBuffers;
    // Device textures behind intermediates get no depth, because cameras render into the
    // intermediate entry, which has its own.
    const int32_t depth = deviceTexture && m_UseIntermediates ? kDepthNone : shallowDepth ? kDepth16 : kDepth24Stencil;
    const int32_t slices = dimension == kDimension2DArray ? 2 : 1;
    const int64_t bytes = EstimateRenderTextureMemory(entry.width, entry.height, slices, m_Description.eyeTextureFormat,
                                                      depth, dimension, false) *
                          std::max(antiAliasing, 1);
    // A size the estimate puts at nothing is refused before any texture object is made. For
    // separate textures the figure covers one eye.
    if (bytes <= 0)
        return false;
    if (entry.layout == kVrEyeLayoutSeparate)
    {
        for (int32_t eye = 0; eye < 2; ++eye)
            if (!(entry.textures[eye] = CreateTexture(width, height, kDimension2D, depth, antiAliasing,
                                                      kVrEyeTextureUsageOneEye, deviceTexture, eye, index)))
                return false;
        return true;
    }
    entry.textures[0] = CreateTexture(entry.width, height, dimension, depth, antiAliasing, kVrEyeTextureUsageBothEyes,
                                      deviceTexture, 0, index);
    return entry.textures[0] != nullptr;
}

RenderTexture* VrEyeTextureSet::CreateTexture(int32_t width, int32_t height, int32_t dimension, int32_t depthFormat,
                                              int32_t antiAliasing, int32_t usage, bool deviceTexture, int32_t eye,
                                              int32_t index)
{
    auto* texture = static_cast<RenderTexture*>(ProduceObject<RenderTexture>(kVrMemoryCategory, 0));
    if (!texture)
        return nullptr;
    // Registered, so that cameras and the device layer can name it by id.
    if (IsObjectSystemInitialized())
        RegisterNewObject(texture);
    // Rounds down to a power of two from 1 to 8: 3 gives 2, 6 gives 4.
    int32_t samples = 1;
    while (samples * 2 <= std::clamp(antiAliasing, 1, 8))
        samples *= 2;
    texture->SetVisibilityFlags(kEyeTextureVisibility);
    texture->SetName(FormatString("VR Eye Texture %d %d", eye, index).c_str());
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(m_Description.eyeTextureFormat);
    texture->SetDepthFormat(depthFormat);
    texture->SetDimension(dimension);
    if (dimension == kDimension2DArray)
        texture->SetVolumeDepth(2);
    texture->SetSRGB(m_SRGB);
    texture->SetAntiAliasing(samples);
    texture->SetExtraSurfaceFlag(usage);
    texture->SetFlipProjection(m_Description.flag129 == 0);
    // Device textures of one eye share its depth surface and, multisampled,
    // its multisample colour surface; each keeps its own resolved texture.
    RenderSurface*& sharedColor = m_Shared[eye & 1];
    RenderSurface*& sharedDepth = m_Shared[2 + (eye & 1)];
    // Set before the surfaces are made, because the entry gets its pointer only after this method
    // returns; FindTexture and FindBySurfaceTextureId would otherwise miss the texture. It is
    // cleared on failure too, since the texture is then destroyed.
    m_Creating = texture;
    m_CreatingEntry = deviceTexture ? index : -1;
    m_CreatingEye = eye;
    const bool created = deviceTexture ? texture->CreateSurfaces(sharedColor, sharedDepth) : texture->Create();
    m_Creating = nullptr;
    if (!created || texture->GetRuntimeMemorySize() <= 0)
    {
        DestroyEyeTexture(texture);
        return nullptr;
    }
    // The first device texture made for an eye leaves its surfaces for the ones that follow. This
    // comes after the failure check, so nothing is taken from a texture that was just destroyed.
    // With one sample the colour slot is not filled here.
    if (deviceTexture)
    {
        if (!sharedDepth)
            sharedDepth = texture->GetDepthSurface();
        if (!sharedColor && samples >= 2)
            sharedColor = texture->GetColorSurface();
    }
    return texture;
}

bool VrEyeTextureSet::Release()
{
    bool any = false;
    auto release = [&any](VrEyeTextureEntry& entry)
    {
        for (RenderTexture*& texture : entry.textures)
            if (texture)
            {
                DestroyEyeTexture(texture);
                texture = nullptr;
                any = true;
            }
        entry = VrEyeTextureEntry();
    };
    // Walks all kMaxEntries slots, so that the result does not depend on m_EntryCount, which
    // Release leaves as it is.
    for (VrEyeTextureEntry& entry : m_Entries)
        release(entry);
    release(m_Intermediate);
    // These surfaces came from the textures just destroyed, so the pointers are dropped and not
    // freed. Left in place, they would be handed to the next CreateSurfaces.
    for (RenderSurface*& shared : m_Shared)
        shared = nullptr;
    m_Selected = m_SelectedDevice = nullptr;
    return any;
}

RenderTexture* VrEyeTextureSet::GetEyeTexture(int32_t eye) const
{
    if (!m_Selected)
        return nullptr;
    return m_Selected->layout == kVrEyeLayoutSeparate ? m_Selected->textures[eye & 1] : m_Selected->textures[0];
}

const RenderTexture* VrEyeTextureSet::FindBySurfaceTextureId(int32_t textureId) const
{
    // Refused up front, so that a texture whose own id is still 0 cannot match.
    if (textureId == 0)
        return nullptr;
    if (m_Creating && m_Creating->GetTextureId() == textureId)
        return m_Creating;
    for (int32_t i = -1; i < m_EntryCount; ++i)
        for (const RenderTexture* texture : (i < 0 ? m_Intermediate : m_Entries[i]).textures)
            if (texture && texture->GetTextureId() == textureId)
                return texture;
    return nullptr;
}

bool VrEyeTextureSet::FindTexture(const RenderTexture* texture, int32_t& entryIndex, int32_t& eye) const
{
    if (!texture)
        return false;
    if (texture == m_Creating)
    {
        entryIndex = m_CreatingEntry;
        eye = m_CreatingEye;
        return true;
    }
    // Index -1 stands for the intermediate entry, so one loop covers both kinds; GetEntryAt takes
    // the same index back.
    for (int32_t i = -1; i < m_EntryCount; ++i)
    {
        const VrEyeTextureEntry& entry = i < 0 ? m_Intermediate : m_Entries[i];
        for (int32_t e = 0; e < 2; ++e)
            if (entry.textures[e] == texture)
            {
                entryIndex = i;
                eye = e;
                return true;
            }
    }
    return false;
}

VrEyeTextureEntry* VrEyeTextureSet::GetEntryAt(int32_t entryIndex)
{
    if (entryIndex < 0)
        return &m_Intermediate;
    return entryIndex < m_EntryCount ? &m_Entries[entryIndex] : nullptr;
}

void VrEyeTextureSet::CopyToDevice(float viewportScale)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device || !m_UseIntermediates || !m_SelectedDevice)
        return;
    const VrEyeTextureEntry& from = m_Intermediate;
    const VrEyeTextureEntry& to = *m_SelectedDevice;
    if (!from.textures[0] || !to.textures[0])
        return;
    const bool fromSideBySide = from.layout == kVrEyeLayoutSideBySide;
    const bool toSideBySide = to.layout == kVrEyeLayoutSideBySide;
    // Equal means both or neither are side by side. Array and separate layouts count as alike,
    // since each gives an eye a whole slice or texture.
    if (fromSideBySide == toSideBySide)
    {
        if (fromSideBySide)
        {
            CopyElement(*device, from.textures[0], 0, to.textures[0], 0);
            return;
        }
        // Separate textures and slices pair up eye by eye.
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            const RenderTexture* source = from.layout == kVrEyeLayoutArray ? from.textures[0] : from.textures[eye];
            const RenderTexture* target = to.layout == kVrEyeLayoutArray ? to.textures[0] : to.textures[eye];
            // From an array to separate textures, eye 1 goes from slice 1 to slice 0 of
            // textures[1].
            if (source && target)
                CopyElement(*device, source, from.layout == kVrEyeLayoutArray ? eye : 0, target,
                            to.layout == kVrEyeLayoutArray ? eye : 0);
        }
        return;
    }
    const int32_t eyeWidth = fromSideBySide ? from.width / 2 : from.width;
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        if (fromSideBySide)
        {
            // Each half goes to its eye.
            const RenderTexture* target = to.layout == kVrEyeLayoutArray ? to.textures[0] : to.textures[eye];
            if (!target)
                continue;
            // The right eye starts at the middle of the part drawn into, not of the texture: with
            // a width of 3840, eye 1 begins at 1920 for a viewport scale of 1 and at 960 for 0.5.
            const int32_t sourceX = int32_t(std::lround(float(eye) * 0.5f * viewportScale * float(from.width)));
            CopyRegion(*device, from.textures[0], 0, sourceX, std::min(eyeWidth, target->GetWidth()),
                       std::min(from.height, target->GetHeight()), target, to.layout == kVrEyeLayoutArray ? eye : 0,
                       0);
        }
        else
        {
            // Each eye into its half of the side-by-side target.
            const RenderTexture* source = from.layout == kVrEyeLayoutArray ? from.textures[0] : from.textures[eye];
            if (!source)
                continue;
            // Width padding can make a half wider than the source eye: an eye of 1890 going into a
            // half of 1920 copies 1890 columns.
            const int32_t half = to.width / 2;
            CopyRegion(*device, source, from.layout == kVrEyeLayoutArray ? eye : 0, 0, std::min(eyeWidth, half),
                       std::min(from.height, to.height), to.textures[0], 0, eye * half);
        }
    }
}

void VrEyeTextureSet::SelectForFrame(int32_t frameIndex)
{
    if (m_EntryCount <= 0)
    {
        m_Selected = m_SelectedDevice = nullptr;
        return;
    }
    // The second modulo keeps negative frames in range: with 3 entries, frame -1 gives 2 and frame
    // 7 gives 1. The early return above keeps the divisor from being 0.
    const VrEyeTextureEntry* entry = &m_Entries[((frameIndex % m_EntryCount) + m_EntryCount) % m_EntryCount];
    if (m_UseIntermediates)
    {
        // Cameras get the same intermediate entry every frame; only the target of the copy
        // rotates.
        m_Selected = &m_Intermediate;
        m_SelectedDevice = entry;
    }
    else
    {
        m_Selected = entry;
        m_SelectedDevice = nullptr;
    }
}

void CropVrMirrorSource(float source[4], const float destination[4], int32_t textureWidth, int32_t textureHeight,
                        int32_t windowWidth, int32_t windowHeight, float viewportScale)
{
    const double sourceWidth = double(source[2]) * textureWidth;
    const double sourceHeight = double(source[3]) * textureHeight;
    const double targetWidth = double(destination[2]) * windowWidth;
    const double targetHeight = double(destination[3]) * windowHeight;
    // Sizes of zero or less skip the crop, which keeps the aspect divisions defined; the viewport
    // scale is still applied.
    if (sourceWidth > 0 && sourceHeight > 0 && targetWidth > 0 && targetHeight > 0)
    {
        const double sourceAspect = sourceWidth / sourceHeight;
        const double targetAspect = targetWidth / targetHeight;
        if (sourceAspect > targetAspect)
        {
            const float width = float(double(source[2]) * targetAspect / sourceAspect);
            source[0] += (source[2] - width) * 0.5f;
            source[2] = width;
        }
        else if (sourceAspect < targetAspect)
        {
            // A full 2000 by 2000 texture shown in a 1600 by 800 window has aspects 1 and 2, so
            // the height becomes 0.5 and y 0.25. A viewport scale of 0.5 then gives 0, 0.125, 0.5,
            // 0.25.
            const float height = float(double(source[3]) * sourceAspect / targetAspect);
            source[1] += (source[3] - height) * 0.5f;
            source[3] = height;
        }
    }
    // Both corners scale with the part of the eye textures drawn into.
    for (int i = 0; i < 4; ++i)
        source[i] *= viewportScale;
}

int32_t PlanVrMirror(int32_t mode, int32_t layout, const float sourceRect[4], int32_t textureWidth,
                     int32_t textureHeight, int32_t windowWidth, int32_t windowHeight, float viewportScale,
                     VrMirrorDraw out[2])
{
    const bool sideBySide = layout == kVrEyeLayoutSideBySide;
    auto plan = [&](VrMirrorDraw& draw, int32_t eye, bool narrowToEye, float destinationX, float destinationWidth)
    {
        draw = VrMirrorDraw();
        draw.eye = eye;
        for (int i = 0; i < 4; ++i)
            draw.source[i] = sourceRect[i];
        // The rectangle is relative to one eye, so in a side-by-side texture it is squeezed into
        // that eye's half: for eye 1, 0, 0, 1, 1 becomes 0.5, 0, 0.5, 1. This must precede the
        // crop, which needs the eye's own pixel width and shrinks the 0.5 offset with the viewport
        // scale.
        if (narrowToEye)
        {
            draw.source[0] *= 0.5f;
            draw.source[2] *= 0.5f;
            if (eye == 1)
                draw.source[0] += 0.5f;
        }
        draw.destination[0] = destinationX;
        draw.destination[2] = destinationWidth;
        CropVrMirrorSource(draw.source, draw.destination, textureWidth, textureHeight, windowWidth, windowHeight,
                           viewportScale);
    };
    switch (mode)
    {
    case 1:
    case 2:
        plan(out[0], mode - 1, sideBySide, 0.0f, 1.0f);
        return 1;
    case 3:
        // A side-by-side texture already holds both eyes, so one draw over the whole window is
        // enough. Other layouts get half the window per eye, and the crop then works with the
        // aspect of that half.
        if (sideBySide)
        {
            plan(out[0], 0, false, 0.0f, 1.0f);
            return 1;
        }
        plan(out[0], 0, false, 0.0f, 0.5f);
        plan(out[1], 1, false, 0.5f, 0.5f);
        return 2;
    default:
        return 0;
    }
}

void MirrorEyeTextures(const VrEyeTextureSet& set, int32_t mode, const float sourceRect[4], float viewportScale,
                       bool flipV)
{
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    const VrEyeTextureEntry* entry = set.GetSelected();
    const DisplayManager* display = GetDisplayManager();
    if (!device || !state || !entry || !entry->textures[0] || !display)
        return;
    const int32_t windowWidth = display->GetWidth();
    const int32_t windowHeight = display->GetHeight();
    VrMirrorDraw draws[2];
    // Both eyes are planned with the size of textures[0], which holds because CreateEntry gives
    // separate textures the same size.
    const int32_t count = PlanVrMirror(mode, entry->layout, sourceRect, entry->textures[0]->GetWidth(),
                                       entry->textures[0]->GetHeight(), windowWidth, windowHeight, viewportScale,
                                       draws);
    // Returns before the bind, so a mode without draws leaves the current target alone.
    if (count == 0)
        return;
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    for (int32_t i = 0; i < count; ++i)
    {
        const VrMirrorDraw& draw = draws[i];
        RenderTexture* texture = entry->layout == kVrEyeLayoutSeparate ? entry->textures[draw.eye] : entry->textures[0];
        if (!texture)
            continue;
        device->SetViewport(RectInt{int32_t(std::lround(draw.destination[0] * float(windowWidth))),
                                    int32_t(std::lround(draw.destination[1] * float(windowHeight))),
                                    int32_t(std::lround(draw.destination[2] * float(windowWidth))),
                                    int32_t(std::lround(draw.destination[3] * float(windowHeight)))});
        Vector2 scale{draw.source[2], draw.source[3]};
        Vector2 offset{draw.source[0], draw.source[1]};
        // Starts at the far edge and runs back: y 0.25 with height 0.5 becomes offset 0.75 and
        // scale -0.5, the same rows in reverse.
        if (flipV)
        {
            offset.y += scale.y;
            scale.y = -scale.y;
        }
        Blit(*state, texture, nullptr, GetDefaultBlitMaterial(), -1, 0, -1, scale, offset);
    }
}
