#pragma once

#include "gfx/d3d12/D3D12StateApplication.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>

class D3D12CommandContext;

constexpr uint32_t kD3D12SwapChainFullScreenAllowed = 1;
constexpr int kD3D12SwapChainBufferCount = 3;
constexpr uint32_t kD3D12SwapChainBufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;

// A surface of the swap chain: its views as the targets bind them, its
// size and sample count, and whether it is written in sRGB.
struct D3D12SwapChainSurface
{
    D3D12SurfaceViews views = {};
    bool srgb = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t samples = 1;
};

// The main window's or an extra display's flip-model swap chain of three
// buffers, with the colour and depth surfaces the device renders into (per
// view; two with stereo). With multisampling the colour surface is a texture
// of its own that is resolved into the buffer (the presentation surface)
// before presenting.
class D3D12SwapChain
{
public:
    explicit D3D12SwapChain(uint32_t flags);
    ~D3D12SwapChain();
    D3D12SwapChain(const D3D12SwapChain&) = delete;
    D3D12SwapChain& operator=(const D3D12SwapChain&) = delete;

    // False when the DXGI swap chain cannot be had as IDXGISwapChain3.
    bool Create(void* window, int32_t width, int32_t height, bool fullScreen, IDXGIOutput* output);
    // False (logged) when the buffers or a surface's resource cannot be had.
    bool SetMode(int32_t modeWidth, int32_t modeHeight, int32_t renderWidth, int32_t renderHeight,
                 int32_t refreshNumerator, bool fullScreen, bool stereo, int32_t syncInterval,
                 int32_t requestedSamples, bool firstTime);
    void Resize(int32_t width, int32_t height);
    HRESULT Present();
    // Resolves a multisampled colour surface into the buffer and moves the
    // buffer to PRESENT, in the context.
    void PrepareForPresent(D3D12CommandContext& context);
    // After presenting: the next buffer, bound where the last one was.
    void AdvanceBuffer();
    // What Present passes to Present1.
    UINT GetPresentFlags() const;

    bool IsCreated() const { return m_Created != 0; }
    bool IsFullScreen() const { return m_FullScreen; }
    IDXGISwapChain3* GetSwapChain() const { return m_SwapChain; }
    int32_t GetSyncInterval() const { return m_SyncInterval; }
    int32_t GetSampleCount() const { return m_SampleCount; }
    int32_t GetViewCount() const { return m_ViewCount; }
    int32_t GetCurrentBuffer() const { return m_CurrentBuffer; }
    ID3D12Resource* GetBuffer(int index) const { return m_Buffers[index]; }
    D3D12SwapChainSurface& GetColorSurface(int view) { return m_Color[view]; }
    D3D12SwapChainSurface& GetDepthSurface(int view) { return m_Depth[view]; }
    D3D12SwapChainSurface& GetPresentationSurface(int view) { return m_Presentation[view]; }
    // View 0's colour and depth surfaces become the device's back buffer.
    void MakeBackBuffer();

private:
    bool GetBuffers();
    void ReleaseBuffers();
    bool CreateSurfaces(int32_t width, int32_t height, bool linear, bool previousMultisampled);
    // The multisampled colour textures (when there are) and the depth
    // textures, at once when the GPU is idle, else after the frame.
    void ReleaseSurfaceResources(bool multisampled, bool idle);
    void SetSrgbFlags(bool linear);

    uint32_t m_Flags;
    int m_Created = 0;
    IDXGISwapChain3* m_SwapChain = nullptr;
    IDXGIOutput* m_Output = nullptr;
    int32_t m_SyncInterval = 0;
    int32_t m_SampleCount = 1;
    int32_t m_ViewCount = 1;
    int32_t m_CurrentBuffer = 0;
    ID3D12Resource* m_Buffers[kD3D12SwapChainBufferCount] = {};
    bool m_FullScreen = false;
    D3D12SwapChainSurface m_Color[2];
    D3D12SwapChainSurface m_Depth[2];
    D3D12SwapChainSurface m_Presentation[2];
};

// The sample count for a requested one (-1: the current quality level's
// anti-aliasing): lowered until render-texture format 0 supports it (its
// sRGB form in linear colour space), at least 1.
int32_t ChooseSampleCount(int32_t requested, bool linear);

// The screen's entries while the Direct3D 12 device is active: the out
// integers become 4, 4, 4, 0; the main swap chain is made on the window the
// first time (false when it cannot be), then its mode set.
bool D3D12SetScreenParameters(void* window, int32_t windowWidth, int32_t windowHeight, int32_t renderWidth,
                              int32_t renderHeight, int32_t refreshNumerator, bool fullScreen, bool stereo,
                              int32_t syncInterval, int32_t requestedSamples, int32_t* outputs);
// The main swap chain takes the size; without one, the off-screen back buffer.
void D3D12ResizeSwapChain(int32_t width, int32_t height);
