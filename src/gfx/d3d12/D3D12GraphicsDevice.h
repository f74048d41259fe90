#pragma once

#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12StateApplication.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/StateObjectCache.h"

#include <cstdint>
#include <memory>
#include <vector>

// The Direct3D 12 graphics device (type 18) over vkd3d. It owns the shared
// device parts (fences, descriptor allocators, command contexts, uploads,
// pipeline caches and target heaps), the interned state descriptions, the
// indirect command signatures and the back-buffer surfaces. Without a swap
// chain the back buffer is an off-screen colour target with a depth target
// at the frame statistics' screen size. Submission is synchronous: each
// present runs the frame's list and waits for it.
class D3D12GraphicsDevice final : public GraphicsDevice
{
public:
    // Starts Direct3D 12, fills the format table and the capabilities and
    // builds the device; null (nothing built) when start-up fails, and null
    // (logged, everything released again) when a part cannot be made.
    static D3D12GraphicsDevice* Create();
    ~D3D12GraphicsDevice() override;

    bool IsGraphicsJobsEnabled() const { return m_GraphicsJobs; }
    // The submission worker runs on a thread of its own when the graphics
    // threading option was given at all.
    bool IsWorkerThreaded() const { return m_WorkerThreaded; }
    D3D12DeviceCore& Core() { return *m_Core; }
    StateObjectCache& GetStateObjects() { return m_StateObjects; }
    const D3D12SurfaceViews& GetBackBufferColorViews() const { return m_BackColor; }
    const D3D12SurfaceViews& GetBackBufferDepthViews() const { return m_BackDepth; }
    // The state the next draw or clear asks for.
    GraphicsStateBlock& GetRequestedState() { return m_Requested; }
    // Frame slot i's fence value: a slot waits for it before it is reused.
    uint64_t GetFrameSlotFenceValue(int slot) const { return m_FrameSlotFences[slot]; }
    uint64_t GetFrameIndex() const { return m_FrameIndex; }

    // Operations of the device interface.
    void* GetNativeDeviceObject(int type) override;
    void Clear(uint32_t flags, const Color& color, float depth, int32_t stencil) override;
    void SetViewport(const RectInt& rect) override;
    void BeginFrame() override;
    void EndFrame() override;
    void Present(uint32_t flags) override;
    void FinishAndWait() override;
    DeviceBlendState* CreateBlendState(const BlendStateDescription& description) override;
    DeviceDepthState* CreateDepthState(const DepthStateDescription& description) override;
    DeviceStencilState* CreateStencilState(const StencilStateDescription& description) override;
    DeviceRasterState* CreateRasterState(const RasterStateDescription& description) override;

private:
    explicit D3D12GraphicsDevice(bool graphicsJobs);
    bool Construct();
    void InitBase();
    bool CreateBackBuffer(int32_t width, int32_t height);
    void ReleaseBackBuffer();

    bool m_GraphicsJobs;
    bool m_WorkerThreaded = false;
    std::unique_ptr<D3D12DeviceCore> m_Core;
    StateObjectCache m_StateObjects;
    ID3D12Resource* m_BackColorResource = nullptr;
    ID3D12Resource* m_BackDepthResource = nullptr;
    D3D12SurfaceViews m_BackColor = {};
    D3D12SurfaceViews m_BackDepth = {};
    GraphicsStateBlock m_Requested;
    std::vector<uint8_t> m_ConstantScratch;
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> m_DescriptorCopies;
    uint64_t m_FrameSlotFences[3] = {};
    uint64_t m_FrameIndex = 0;
    bool m_Published = false;
};

// The one Direct3D 12 device of the process, from construction until its
// destruction releases the process-wide objects; null otherwise.
D3D12GraphicsDevice* GetD3D12GraphicsDevice();

constexpr uint64_t kD3D12InitialFrameFenceValue = 3;
constexpr int kD3D12FrameSlotCount = 3;
constexpr size_t kD3D12ConstantScratchSize = 16 * 1024;
