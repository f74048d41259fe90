#pragma once

#include "vr/VrDeviceRegistry.h"

#include <cstdint>

class RenderTexture;
struct RenderSurface;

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

// Eye-texture usage the back ends see (render-texture flag 0x400): a
// texture of one eye, or one that holds both.
constexpr int32_t kVrEyeTextureUsageOneEye = 1;
constexpr int32_t kVrEyeTextureUsageBothEyes = 2;

// One texture set of the device's swap chain: its texture(s), the native
// surface the device last reported for it, its layout and the size of its
// texture(s) (a side-by-side texture is twice the width).
struct VrEyeTextureEntry
{
    RenderTexture* textures[2] = {nullptr, nullptr};
    void* nativeSurface = nullptr;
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

    VrEyeTextureSet() = default;
    ~VrEyeTextureSet() { Release(); }
    VrEyeTextureSet(const VrEyeTextureSet&) = delete;
    VrEyeTextureSet& operator=(const VrEyeTextureSet&) = delete;

    void Configure(int32_t requestedLayout, bool sRGB, int32_t antiAliasing);
    // Lays out every entry at the scale; false when any texture would need no memory.
    bool Create(const VrDeviceTable& table, float scale);
    // Picks this frame's entry (and device entry with intermediates).
    void SelectForFrame(int32_t frameIndex);
    // Destroys every texture; true when there was one.
    bool Release();
    // What the cameras draw the eye into this frame (for layouts 2 and 4 the
    // single texture); null before a frame was selected.
    RenderTexture* GetEyeTexture(int32_t eye) const;
    // Where a texture sits: the entry's index (-1 for the intermediate entry)
    // and the eye; false for a texture not of the set.
    bool FindTexture(const RenderTexture* texture, int32_t& entryIndex, int32_t& eye) const;
    VrEyeTextureEntry* GetEntryAt(int32_t entryIndex);
    // The texture whose colour surface carries the texture id (also while it
    // is being made); null when none of the set does.
    const RenderTexture* FindBySurfaceTextureId(int32_t textureId) const;
    // From the intermediate entry into this frame's device entry.
    void CopyToDevice(float viewportScale);
    // The eye's depth surface (and multisample colour surface) the device
    // textures of that eye share.
    RenderSurface* GetSharedColor(int32_t eye) const { return m_Shared[eye & 1]; }
    RenderSurface* GetSharedDepth(int32_t eye) const { return m_Shared[2 + (eye & 1)]; }

    int32_t GetEntryCount() const { return m_EntryCount; }
    const VrEyeTextureEntry& GetEntry(int32_t index) const { return m_Entries[index]; }
    const VrEyeTextureEntry& GetIntermediateEntry() const { return m_Intermediate; }
    const VrEyeTextureEntry* GetSelected() const { return m_Selected; }
    const VrEyeTextureEntry* GetSelectedDeviceEntry() const { return m_SelectedDevice; }
    bool UsesIntermediates() const { return m_UseIntermediates; }
    int32_t GetAntiAliasing() const { return m_AntiAliasing; }
    float GetTextureScale() const { return m_TextureScale; }

private:
    bool CreateEntry(VrEyeTextureEntry& entry, int32_t layoutFlags, bool deviceTexture, int32_t antiAliasing,
                     int32_t index);
    RenderTexture* CreateTexture(int32_t width, int32_t height, int32_t dimension, int32_t depthFormat,
                                 int32_t antiAliasing, int32_t usage, bool deviceTexture, int32_t eye, int32_t index);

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
    // The texture being made, and where it goes, for the device's questions
    // while its surfaces are created.
    const RenderTexture* m_Creating = nullptr;
    int32_t m_CreatingEntry = 0;
    int32_t m_CreatingEye = 0;
    // Colour records of eyes 0 and 1, then depth records of eyes 0 and 1.
    RenderSurface* m_Shared[4] = {nullptr, nullptr, nullptr, nullptr};
};

// One draw of the mirror: a normalized source rectangle of an eye texture
// onto a normalized rectangle of the window.
struct VrMirrorDraw
{
    int32_t eye = 0;
    float source[4] = {0, 0, 1, 1};
    float destination[4] = {0, 0, 1, 1};
};

// The source rectangle cropped about its centre until its aspect in pixels
// equals the destination's, then scaled by the viewport scale.
void CropVrMirrorSource(float source[4], const float destination[4], int32_t textureWidth, int32_t textureHeight,
                        int32_t windowWidth, int32_t windowHeight, float viewportScale);
// The draws of a mirror mode (1 eye 0, 2 eye 1, 3 both) of textures in the
// layout; returns how many (at most 2).
int32_t PlanVrMirror(int32_t mode, int32_t layout, const float sourceRect[4], int32_t textureWidth,
                     int32_t textureHeight, int32_t windowWidth, int32_t windowHeight, float viewportScale,
                     VrMirrorDraw out[2]);
// Draws this frame's eye textures into the window (v flipped when asked).
void MirrorEyeTextures(const VrEyeTextureSet& set, int32_t mode, const float sourceRect[4], float viewportScale,
                       bool flipV);

// Bytes of one eye texture of the table's format at the scale, times its
// samples: what a render scale is checked against.
int64_t EstimateVrEyeTextureMemory(const VrDeviceTable& table, int32_t width, int32_t height, int32_t antiAliasing);
