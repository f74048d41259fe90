#include "vr/VrEyeTextures.h"

#include "gfx/rendertextures/RenderTexture.h"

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

} // namespace

int64_t EstimateVrEyeTextureMemory(const VrDeviceTable& table, int32_t width, int32_t height, int32_t antiAliasing)
{
    const int32_t samples = std::max(antiAliasing, 1);
    return EstimateRenderTextureMemory(width, height, 1, table.eyeTextureFormat, kDepth24Stencil, kDimension2D,
                                       false) *
           samples;
}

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
    m_UseIntermediates = (supported & m_RequestedLayout) == 0 || m_Description.renderThroughIntermediates != 0;
    m_EntryCount = std::clamp(m_Description.eyeTextureCount, 0, kMaxEntries);
    m_Intermediate = VrEyeTextureEntry();
    bool created = true;
    for (int32_t i = 0; i < m_EntryCount; ++i)
    {
        m_Entries[i] = VrEyeTextureEntry();
        if (m_UseIntermediates)
            created &= CreateEntry(m_Entries[i], supported, true, 1);
        else
            created &= CreateEntry(m_Entries[i], supported & m_RequestedLayout, true, m_AntiAliasing);
    }
    if (m_UseIntermediates)
        created &= CreateEntry(m_Intermediate, m_RequestedLayout, false, m_AntiAliasing);
    m_Selected = m_SelectedDevice = nullptr;
    return created;
}

bool VrEyeTextureSet::CreateEntry(VrEyeTextureEntry& entry, int32_t layoutFlags, bool deviceTexture,
                                  int32_t antiAliasing)
{
    (void)deviceTexture;
    int32_t width = int32_t(std::lround(double(m_Description.eyeWidth) * m_TextureScale));
    const int32_t height = int32_t(std::lround(double(m_Description.eyeHeight) * m_TextureScale));
    if ((layoutFlags & kVrEyeLayoutSideBySide) && !m_Description.noWidthAlignment)
        width = (width + kVrSideBySideWidthAlignment - 1) / kVrSideBySideWidthAlignment * kVrSideBySideWidthAlignment;
    int32_t dimension = kDimension2D;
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
        entry.layout = kVrEyeLayoutNone;
        return true;
    }
    entry.width = entry.layout == kVrEyeLayoutSideBySide ? width * 2 : width;
    entry.height = height;
    const int32_t depth = deviceTexture && m_UseIntermediates ? kDepthNone
                          : m_Description.flag130                 ? kDepth16
                                                                  : kDepth24Stencil;
    const int32_t slices = dimension == kDimension2DArray ? 2 : 1;
    const int64_t bytes = EstimateRenderTextureMemory(entry.width, entry.height, slices, m_Description.eyeTextureFormat,
                                                      depth, dimension, false) *
                          std::max(antiAliasing, 1);
    return bytes > 0;
}

void VrEyeTextureSet::SelectForFrame(int32_t frameIndex)
{
    if (m_EntryCount <= 0)
    {
        m_Selected = m_SelectedDevice = nullptr;
        return;
    }
    const VrEyeTextureEntry* entry = &m_Entries[((frameIndex % m_EntryCount) + m_EntryCount) % m_EntryCount];
    if (m_UseIntermediates)
    {
        m_Selected = &m_Intermediate;
        m_SelectedDevice = entry;
    }
    else
    {
        m_Selected = entry;
        m_SelectedDevice = nullptr;
    }
}
