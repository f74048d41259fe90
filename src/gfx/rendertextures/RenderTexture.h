#pragma once

#include "gfx/textures/Texture.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

struct RenderSurface;
struct ShaderGlobalState;
struct ShaderPropertyName;

constexpr int32_t kRenderTextureClassId = 84;

// Values of DepthBufferFormat.
constexpr int32_t kDepthBufferNone = 0;
constexpr int32_t kDepthBuffer16 = 1;
constexpr int32_t kDepthBuffer24Stencil = 2;

// Flags of RenderTexture::BindAsTarget and SetRenderTargets.
constexpr uint32_t kBindNoViewport = 0x1;
constexpr uint32_t kBindResolveStayingTargets = 0x2;
constexpr uint32_t kBindForceColorLoad = 0x4;
constexpr uint32_t kBindForceDepthLoad = 0x8;
constexpr uint32_t kBindPassThrough = 0x10;
constexpr uint32_t kBindNoResolve = 0x20;

// A texture whose pixels the graphics device draws. It owns up to three device
// surfaces made on demand from its settings: a colour surface, a resolve
// surface when the colour surface is multisampled and the device cannot sample
// it, and a depth surface. The settings that shape the surfaces are frozen
// while the surfaces exist.
class RenderTexture : public Texture
{
    GANNET_CLASS(RenderTexture, Texture)
    GANNET_TRANSFER_ENTRIES()
public:
    RenderTexture(MemoryCategory category, int32_t creationMode = 0);
    ~RenderTexture() override;

    // Each refuses, with an error line, while the surfaces exist; values out of
    // range are refused too and the stored value stays.
    bool SetWidth(int32_t width);
    bool SetHeight(int32_t height);
    bool SetAntiAliasing(int32_t samples);
    bool SetVolumeDepth(int32_t depth);
    bool SetDepthFormat(int32_t format);
    // 7 stands for the device's default format and is stored as that.
    bool SetColorFormat(int32_t format);
    bool SetDimension(int32_t dimension);
    // Mip maps only where the device renders them.
    bool SetUseMipMap(bool useMipMap);
    bool SetAutoGenerateMips(bool autoGenerate);
    // Only in linear colour space, and never for the default high-range format.
    bool SetSRGB(bool sRGB);
    bool SetExtraSurfaceFlag(int32_t flag);
    bool SetUseCameraViewport(bool use);
    bool SetDepthSurfaceFlag(bool flag);
    // Refuses while created, unlike the base's setter, which it hides.
    bool SetUsageMode(int32_t mode);
    // Acts only on the shadow-map format; never refused.
    void SetDepthSamplingMode(int32_t mode);
    // Not part of the frozen shape.
    void SetRandomWrite(bool randomWrite) { m_RandomWrite = randomWrite ? 1 : 0; }
    void SetMarkSurfaces(bool mark) { m_MarkSurfaces = mark ? 1 : 0; }
    void SetFlipProjection(bool flip) { m_FlipProjection = flip ? 1 : 0; }

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetAntiAliasing() const { return m_AntiAliasing; }
    int32_t GetVolumeDepth() const { return m_VolumeDepth; }
    int32_t GetColorFormat() const { return m_ColorFormat; }
    int32_t GetDepthFormat() const { return m_DepthFormat; }
    int32_t GetDimension() const override { return m_Dimension; }
    int32_t GetDepthSamplingMode() const { return m_DepthSamplingMode; }
    int32_t GetExtraSurfaceFlag() const { return m_ExtraSurfaceFlag; }
    bool GetUseMipMap() const { return m_UseMipMap != 0; }
    bool GetAutoGenerateMips() const { return m_AutoGenerateMips != 0; }
    bool GetSRGB() const { return m_SRGB != 0; }
    bool GetUseCameraViewport() const { return m_UseCameraViewport != 0; }
    bool GetDepthSurfaceFlag() const { return m_DepthSurfaceFlag != 0; }
    bool GetRandomWrite() const { return m_RandomWrite != 0; }
    bool GetFlipProjection() const { return m_FlipProjection != 0; }
    bool GetSamplesDepth() const { return m_SamplesDepth != 0; }
    int32_t GetDepthTextureId() const { return m_DepthTextureId; }
    int64_t GetAccountedMemory() const { return m_AccountedMemory; }
    int32_t GetDeviceWidth() const override { return m_Width; }
    int32_t GetDeviceHeight() const override { return m_Height; }
    bool IsDepthFormat() const;
    bool IsPowerOfTwo() const;
    // volumeDepth for volumes and arrays, 6 for a cube, else 1.
    int32_t GetDepthOrSliceCount() const;
    // The request, unless the device cannot render mip maps for this shape.
    bool GetEffectiveMipMap(bool request) const;

    // Created exactly while a colour or a depth surface exists.
    bool IsCreated() const { return m_ColorSurface != nullptr || m_DepthSurface != nullptr; }
    RenderSurface* GetColorSurface() const { return m_ColorSurface; }
    RenderSurface* GetDepthSurface() const { return m_DepthSurface; }
    // The surface a multisampled texture resolves into; null with one sample.
    RenderSurface* GetResolveSurface() const { return m_ResolveSurface; }

    // Makes the device surfaces; true when they exist afterwards.
    bool Create();
    // A non-null external surface is adopted instead of making one.
    bool CreateSurfaces(RenderSurface* externalColor, RenderSurface* externalDepth);
    // Null for null; otherwise the texture once created, else null.
    static RenderTexture* GetCreated(RenderTexture* texture);
    // Unbinds the texture when it is bound, then releases the surfaces.
    void Release();
    void ReleaseSurfaces();
    // The estimate times the sample count.
    int64_t GetRuntimeMemorySize() const;

    void ApplySettings() override;
    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;
    void UpdateTexelSizeAndMipCount(bool mipFlag);

    // A rectangle in pixels made to fit the texture: a negative corner moves
    // to 0 (the size shrinks by as much), the size is limited to the texture's.
    void ClampRectToSize(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    // Copies the region of the current target into the texture (into its
    // resolve surface when it is multisampled).
    void GrabFromCurrentTarget(int32_t x, int32_t y, int32_t width, int32_t height);
    // Stores the texture under the name in the global sheet, with scale (1, 1)
    // and offset (0, 0).
    void SetAsGlobalTexture(const ShaderPropertyName& name, ShaderGlobalState& state);

    // With no texture, or one that cannot be created, the back buffer becomes
    // the colour and depth target.
    static void BindAsTarget(RenderTexture* texture, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                             uint32_t flags);
    // Rendering into the texture turns the projection upside down.
    bool InvertsProjection() const;

    void DiscardContents();
    void DiscardSelectedContents(bool discardColor, bool discardDepth);
    void MarkAllSurfaces();
    void GenerateMips();
    void* GetNativeTexturePointer() const;

    // How many render textures hold a resolve surface now; binding skips the
    // search for outgoing targets to resolve while there are none.
    static int32_t GetResolveSurfaceCount();

    // Every woken render texture, most recently woken first.
    RenderTexture* GetNextInList() const { return m_Next; }
    static RenderTexture* GetFirstInList();

    template <class Pass> void Transfer(Pass& pass);

private:
    bool RefuseWhileCreated(const char* message, int line);
    void LinkAtFront();
    void Unlink();
    // Logs the refusal with the texture as context and answers false.
    bool RefuseCreation(const char* message, int line);
    bool FitSizeToDevice();
    bool CheckCreationCaps();

    int32_t m_Width = 256;
    int32_t m_Height = 256;
    int32_t m_AntiAliasing = 1;
    int32_t m_VolumeDepth = 1;
    int32_t m_ColorFormat = 0;
    int32_t m_DepthFormat = kDepthBuffer24Stencil;
    int32_t m_Dimension = kTexDim2D;
    int32_t m_DepthSamplingMode = 2;
    int32_t m_ExtraSurfaceFlag = 0;
    uint8_t m_UseMipMap = 0;
    uint8_t m_AutoGenerateMips = 1;
    uint8_t m_SRGB = 0;
    uint8_t m_UseCameraViewport = 0;
    uint8_t m_RandomWrite = 0;
    uint8_t m_MarkSurfaces = 0;
    uint8_t m_DepthSurfaceFlag = 0;
    uint8_t m_FlipProjection = 1;
    int32_t m_DepthTextureId = 0;
    RenderSurface* m_ColorSurface = nullptr;
    RenderSurface* m_ResolveSurface = nullptr;
    RenderSurface* m_DepthSurface = nullptr;
    int64_t m_AccountedMemory = 0;
    RenderTexture* m_Previous = nullptr;
    RenderTexture* m_Next = nullptr;
    bool m_Linked = false;
    uint8_t m_SamplesDepth = 0;
};

void RegisterRenderTextureClass();

// Bytes of a render texture's surfaces of one sample, in 64 bits.
int64_t EstimateRenderTextureMemory(int32_t width, int32_t height, int32_t volumeDepth, int32_t colorFormat,
                                    int32_t depthFormat, int32_t dimension, bool mipFlag);
// The depth class of the window's back buffer (kDepthBuffer24Stencil until
// the device start-up says otherwise).
int32_t GetBackBufferDepthFormat();
void SetBackBufferDepthFormat(int32_t format);
// Whether the texture's depth buffer has stencil (class 2); for null, the back buffer's.
bool RenderTextureHasStencil(const RenderTexture* texture);
// Above one sample; for null, the back buffer's sample count.
bool IsRenderTextureMultisampled(const RenderTexture* texture);
// Binds the back buffer, then releases every render texture front to back.
void ReleaseAllRenderTextures();

// What the device calls after it was lost and restored: textures upload their
// pixels again; render textures that had surfaces make them again.
void RestoreTexturesAfterDeviceEvent();
void RecreateRenderTexturesAfterDeviceEvent();
// Hands both to the device layer, with the surface owner registry's creation
// and destruction beside the device's.
void InstallDeviceEventTextureHooks();

template <class Pass> void RenderTexture::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        TransferField(pass, m_Width, "m_Width");
        TransferField(pass, m_Height, "m_Height");
        TransferField(pass, m_AntiAliasing, "m_AntiAliasing");
        TransferField(pass, m_DepthFormat, "m_DepthFormat");
        TransferField(pass, m_ColorFormat, "m_ColorFormat");
        pass.TransferScalar(m_UseMipMap, "m_MipMap", kBoolTypeName, 0);
        pass.TransferScalar(m_AutoGenerateMips, "m_GenerateMips", kBoolTypeName, 0);
        pass.TransferScalar(m_SRGB, "m_SRGB", kBoolTypeName, 0);
        pass.Align();
        m_Sampler.Transfer(pass);
    }
}
