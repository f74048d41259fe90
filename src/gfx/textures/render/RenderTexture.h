#pragma once

#include "gfx/textures/Texture.h"

#include <cstdint>

struct RenderSurface;
struct ShaderGlobalState;
struct ShaderPropertyName;

// A texture whose pixels the graphics device draws. It owns a colour and a
// depth surface, made on demand from its settings; the settings that shape
// the surfaces are frozen while the surfaces exist.
class RenderTexture : public Texture
{
    GANNET_CLASS(RenderTexture, Texture)
public:
    // Creation mode 0: 256 x 256, depth format 2, no anti-aliasing.
    explicit RenderTexture(MemoryCategory category, int32_t mode = 0);
    ~RenderTexture() override;

    // Each refuses, with an error line, while the surfaces exist or for a value
    // outside its range.
    bool SetWidth(int32_t width);
    bool SetHeight(int32_t height);
    bool SetColorFormat(int32_t format);
    bool SetDepthFormat(int32_t format);
    bool SetDimension(int32_t dimension);
    bool SetSRGB(bool sRGB);
    // Refuses while created, unlike the base's setter, which it hides.
    bool SetUsageMode(int32_t mode);
    bool SetAntiAliasing(int32_t samples);

    // Makes the device surfaces; true when they exist afterwards.
    bool Create();
    void Release();
    bool IsCreated() const { return m_ColorSurface != nullptr; }
    void DiscardContents();

    // With no texture, makes the back buffer the colour and depth target.
    static void BindAsTarget(RenderTexture* texture, int32_t mip, int32_t face, int32_t slice, uint32_t flags);

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetColorFormat() const { return m_ColorFormat; }
    int32_t GetDepthFormat() const { return m_DepthFormat; }
    int32_t GetDimension() const override { return m_Dimension; }
    int32_t GetDeviceWidth() const override { return m_Width; }
    int32_t GetDeviceHeight() const override { return m_Height; }
    int32_t GetAntiAliasing() const { return m_AntiAliasing; }
    bool GetSRGB() const { return m_SRGB; }
    RenderSurface* GetColorSurface() const { return m_ColorSurface; }
    RenderSurface* GetDepthSurface() const { return m_DepthSurface; }
    // The surface a multisampled texture resolves into; null with one sample.
    RenderSurface* GetResolveSurface() const { return m_ResolveSurface; }

    // A rectangle in pixels made to fit the texture: a negative corner moves
    // to 0 (the size shrinks by as much), the size is limited to the texture's.
    void ClampRectToSize(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    // Copies the region of the current target into the texture (into its
    // resolve surface when it is multisampled).
    void GrabFromCurrentTarget(int32_t x, int32_t y, int32_t width, int32_t height);
    // Stores the texture under the name in the global sheet, with scale (1, 1)
    // and offset (0, 0).
    void SetAsGlobalTexture(const ShaderPropertyName& name, ShaderGlobalState& state);

    // Set directly by the pool: the surfaces get a device surface option when
    // made; the depth surface gets a creation flag.
    uint8_t deferredSurfaceOption = 0;
    uint8_t depthSurfaceOption = 0;

    // Every render texture that exists, for the device-event recreation.
    RenderTexture* GetNextInList() const { return m_Next; }
    static RenderTexture* GetFirstInList();

private:
    bool RefuseWhileCreated(int line);

    int32_t m_Width = 256;
    int32_t m_Height = 256;
    int32_t m_AntiAliasing = 1;
    int32_t m_VolumeDepth = 1;
    int32_t m_ColorFormat = 0;
    int32_t m_DepthFormat = 2;
    int32_t m_Dimension = 2;
    bool m_SRGB = false;
    RenderSurface* m_ColorSurface = nullptr;
    RenderSurface* m_DepthSurface = nullptr;
    RenderSurface* m_ResolveSurface = nullptr;
    RenderTexture* m_Previous = nullptr;
    RenderTexture* m_Next = nullptr;
};

// What the device calls after it was lost and restored: textures upload their
// pixels again; render textures that had surfaces make them again.
void RestoreTexturesAfterDeviceEvent();
void RecreateRenderTexturesAfterDeviceEvent();
// Hands both to the device layer.
void InstallDeviceEventTextureHooks();
