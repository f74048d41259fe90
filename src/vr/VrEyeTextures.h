#pragma once

#include "vr/VrDeviceRegistry.h"

#include <cstdint>

// Entry layouts (and requested layouts): one texture per eye, both eyes side
// by side in one texture, one two-slice array texture.
constexpr int32_t kVrEyeLayoutNone = 0;
constexpr int32_t kVrEyeLayoutSeparate = GANNET_VR_LAYOUT_SEPARATE;
constexpr int32_t kVrEyeLayoutSideBySide = GANNET_VR_LAYOUT_SIDE_BY_SIDE;
constexpr int32_t kVrEyeLayoutArray = GANNET_VR_LAYOUT_ARRAY;
// Side-by-side textures are padded to a multiple of this width.
constexpr int32_t kVrSideBySideWidthAlignment = 128;
// The render scale's allowed range for eye textures.
constexpr float kVrMinTextureScale = 0.01f;
constexpr float kVrMaxTextureScale = 10.0f;

// One texture set of the device's swap chain: its layout and the size of its
// texture(s) (a side-by-side texture is twice the width).
struct VrEyeTextureEntry
{
    int32_t layout = kVrEyeLayoutNone;
    int32_t width = 0;
    int32_t height = 0;
};

// The eye textures of a running device, as many entries as the device's
// swap chain has, plus the intermediate entry cameras render into when the
// device's own textures cannot be rendered into directly.
class VrEyeTextureSet
{
public:
    static constexpr int32_t kMaxEntries = 8;

    void Configure(int32_t requestedLayout, bool sRGB, int32_t antiAliasing);
    // Lays out every entry at the scale; false when any texture would need no memory.
    bool Create(const VrDeviceTable& table, float scale);
    // Picks this frame's entry (and device entry with intermediates).
    void SelectForFrame(int32_t frameIndex);

    int32_t GetEntryCount() const { return m_EntryCount; }
    const VrEyeTextureEntry& GetEntry(int32_t index) const { return m_Entries[index]; }
    const VrEyeTextureEntry& GetIntermediateEntry() const { return m_Intermediate; }
    const VrEyeTextureEntry* GetSelected() const { return m_Selected; }
    const VrEyeTextureEntry* GetSelectedDeviceEntry() const { return m_SelectedDevice; }
    bool UsesIntermediates() const { return m_UseIntermediates; }
    int32_t GetAntiAliasing() const { return m_AntiAliasing; }
    float GetTextureScale() const { return m_TextureScale; }

private:
    bool CreateEntry(VrEyeTextureEntry& entry, int32_t layoutFlags, bool deviceTexture, int32_t antiAliasing);

    VrEyeTextureEntry m_Entries[kMaxEntries];
    int32_t m_EntryCount = 0;
    VrEyeTextureEntry m_Intermediate;
    const VrEyeTextureEntry* m_Selected = nullptr;
    const VrEyeTextureEntry* m_SelectedDevice = nullptr;
    int32_t m_RequestedLayout = kVrEyeLayoutSeparate;
    VrDeviceTable m_Description{};
    float m_TextureScale = 1.0f;
    int32_t m_AntiAliasing = 1;
    bool m_UseIntermediates = false;
    bool m_SRGB = false;
};

// Bytes of one eye texture of the table's format at the scale, times its
// samples: what a render scale is checked against.
int64_t EstimateVrEyeTextureMemory(const VrDeviceTable& table, int32_t width, int32_t height, int32_t antiAliasing);
