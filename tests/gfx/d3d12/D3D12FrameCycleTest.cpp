#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12SwapChain.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceSelection.h"

#include "D3D12TestPrograms.h"
#include "D3D12TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{

// The device's frame cycle with an inline and with a threaded worker.
class D3D12FrameCycleTest : public D3D12Test, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        D3D12Test::SetUp();
        if (IsSkipped())
            return;
        GetGraphicsDeviceOptions().threadingOption = GetParam() ? kThreadingDirect : kThreadingAutomatic;
        m_Graphics = D3D12GraphicsDevice::Create();
        ASSERT_NE(m_Graphics, nullptr);
        ASSERT_EQ(m_Graphics->IsWorkerThreaded(), GetParam());
    }
    void TearDown() override
    {
        if (m_Graphics)
            DeleteTagged(m_Graphics, kGraphicsDeviceCategory);
        m_Graphics = nullptr;
        SetD3D12ProgramReleaseHooks(nullptr, nullptr);
        SetD3D12ProgramBytecodeHooks(nullptr, nullptr);
        GetGraphicsDeviceOptions().threadingOption = kThreadingAutomatic;
        D3D12Test::TearDown();
    }
    D3D12DeviceCore& Core() { return m_Graphics->Core(); }

    D3D12GraphicsDevice* m_Graphics = nullptr;
    // Presented on the worker's thread: they outlive the device.
    D3D12SwapChain m_First{0};
    D3D12SwapChain m_Second{0};
};

TEST_P(D3D12FrameCycleTest, PresentingADisplayMidFrameLeavesAFreshContextAndSignalsNothing)
{
    D3D12CommandContext* before = &Core().GetContext();
    before->GetCommandList();
    const uint64_t signalled = Core().GetFrameFence().LastValue();
    // A swap chain not yet made presents nothing of its own.
    m_Graphics->PresentDisplay(&m_First, false);
    ASSERT_TRUE(Core().HasCurrentContext());
    EXPECT_NE(&Core().GetContext(), before);
    EXPECT_EQ(Core().GetContext().GetRecordingState(), kD3D12ContextEmpty);
    EXPECT_EQ(Core().GetFrameFence().LastValue(), signalled);
    EXPECT_EQ(m_Graphics->GetFrameIndex(), 0u);
    EXPECT_EQ(Core().GetPendingContextCount(), 1u);
}

TEST_P(D3D12FrameCycleTest, PresentFrameShowsTheAdditionalDisplaysFirstAndAdvancesOnce)
{
    static std::vector<void*> presented;
    presented.clear();
    Core().GetWorker().SetPresentHandler([](void* swapChain, uint32_t, uint32_t) { presented.push_back(swapChain); });
    m_Graphics->SetAdditionalDisplays({&m_First, nullptr, &m_Second});
    const uint64_t signalled = Core().GetFrameFence().LastValue();
    m_Graphics->PresentFrame();
    // The frame's signal follows the presents: once it is passed, they ran.
    Core().GetFrameFence().WaitForValue(signalled + 1);
    EXPECT_EQ(presented, (std::vector<void*>{&m_First, &m_Second}));
    EXPECT_EQ(Core().GetFrameFence().LastValue(), signalled + 1);
    EXPECT_EQ(m_Graphics->GetFrameIndex(), 1u);
    EXPECT_EQ(m_Graphics->GetFrameSlotFenceValue(0), signalled + 1);
    // Two displays and the main window, each on a context of its own.
    EXPECT_EQ(Core().GetContextCount(), 4u);
}

// With an inline worker only: the queue spy cannot be taken off the queue
// while a worker thread may call through it, nor after the device is gone.
using D3D12FrameSlotReuseTest = D3D12FrameCycleTest;

TEST_P(D3D12FrameSlotReuseTest, AFrameSlotIsReusedOnlyOnceTheGpuHasPassedItsValue)
{
    // The GPU seems not to get past the first frame until the test says so.
    D3D12Fence& fence = Core().GetFrameFence();
    const uint64_t first = fence.LastValue() + 1;
    EXPECT_EQ(first, kD3D12InitialFrameFenceValue + 1);
    QueueSpy spy(GetD3D12DirectQueue());
    spy.withheldFrom = first;
    m_Graphics->PresentFrame();
    m_Graphics->PresentFrame();
    // The first two slots started at the initial value: no wait.
    EXPECT_TRUE(Faults().waitTimeouts.empty());
    EXPECT_EQ(m_Graphics->GetFrameSlotFenceValue(0), first);
    EXPECT_EQ(m_Graphics->GetFrameSlotFenceValue(1), first + 1);

    // The GPU has in fact run both frames' lists before the test lets their
    // value through: nothing reuses a list it still runs.
    ID3D12Fence* ran = nullptr;
    ASSERT_TRUE(D3D12Succeeded(
        GetD3D12Device()->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), reinterpret_cast<void**>(&ran))));
    ASSERT_TRUE(D3D12Succeeded(GetD3D12DirectQueue()->Signal(ran, 1)));
    while (ran->GetCompletedValue() < 1)
        std::this_thread::yield();
    ran->Release();

    std::atomic<bool> released{false};
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        spy.withheldFrom = 0;
        released = true;
        fence.Get()->Signal(first);
    });
    // Back to the first slot, whose value is the first frame's.
    m_Graphics->PresentFrame();
    EXPECT_TRUE(released.load());
    release.join();
    EXPECT_EQ(m_Graphics->GetFrameIndex(), 0u);
    EXPECT_EQ(Faults().waitTimeouts.size(), 1u);
    EXPECT_EQ(m_Graphics->GetFrameSlotFenceValue(2), first + 2);
}

TEST_P(D3D12FrameCycleTest, PagesAndHeapsOfASlotAreFreeOnlyWhenItIsReused)
{
    Core().GetContext().AllocateUpload(64, 0);
    const uint8_t layout[16] = {1};
    Core().GetContext().EnsureDescriptorHeaps(layout);
    ASSERT_EQ(Core().PeekFrameSlot().retiredPages.size(), 1u);
    m_Graphics->PresentFrame();
    m_Graphics->PresentFrame();
    EXPECT_EQ(Core().IdlePageCount(), 0u);
    EXPECT_EQ(Core().IdleHeapCount(kResourceHeapKind), 0u);
    m_Graphics->PresentFrame();
    EXPECT_EQ(Core().IdlePageCount(), 1u);
    EXPECT_EQ(Core().IdleHeapCount(kResourceHeapKind), 1u);
    EXPECT_EQ(Core().IdleHeapCount(kSamplerHeapKind), 1u);
}

TEST_P(D3D12FrameCycleTest, ExecuteAndWaitGivesTheSameContextBackResetAfterTheFence)
{
    D3D12CommandContext& context = Core().GetContext();
    context.GetCommandList();
    D3D12CommandContext& back = m_Graphics->ExecuteAndWait(context);
    EXPECT_EQ(&back, &context);
    EXPECT_EQ(back.GetRecordingState(), kD3D12ContextEmpty);
    EXPECT_EQ(Core().GetFrameFence().CompletedValue(), Core().GetFrameFence().LastValue());
}

// A program whose pipelines name it by its vertex bytecode descriptor.
struct FakeProgram
{
    const D3D12_SHADER_BYTECODE* bytecode;
    bool destroyed;
};

TEST_P(D3D12FrameCycleTest, ADeletedProgramLivesUntilItsSlotIsReusedAndTakesExactlyItsPipelines)
{
    static std::vector<void*> destroyed;
    destroyed.clear();
    SetD3D12ProgramReleaseHooks([](void* p) { destroyed.push_back(p); }, [](void* p) { destroyed.push_back(p); });
    SetD3D12ProgramBytecodeHooks([](void* p) -> const void* { return static_cast<FakeProgram*>(p)->bytecode; },
                                 [](void* p) -> const void* { return static_cast<FakeProgram*>(p)->bytecode->pShaderBytecode; });

    // Two vertex programs of the same text: two descriptors, two pipelines.
    const TestProgram kept(kPassThroughVertexProgram);
    const TestProgram deleted(kPassThroughVertexProgram);
    const TestProgram pixel(kConstantColorPixelProgram);
    const TestProgram fill(kFillComputeProgram);
    D3D12PipelineCaches& caches = Core().GetPipelineCaches();
    DescriptorLayout layout = {};
    layout.constantBufferCounts[1] = 1;
    RootSignatureRecord* record = caches.rootSignatures.Get(layout);
    ASSERT_TRUE(record && record->rootSignature);
    const D3D12_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                              D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
    D3D12VertexLayout vertexLayout = {};
    vertexLayout.variants[0] = {&element, 1};
    GraphicsPipelineKey key;
    std::memset(&key, 0, sizeof key);
    key.rootSignature = record->rootSignature;
    key.programs[1] = &pixel.Bytecode();
    key.vertexLayout = &vertexLayout;
    key.renderTargetFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    key.sampleCount = 1;
    key.cullOverride = kNoCullOverride;
    key.programs[0] = &kept.Bytecode();
    ID3D12PipelineState* keptState = caches.graphics.Get(key);
    key.programs[0] = &deleted.Bytecode();
    ID3D12PipelineState* deletedState = caches.graphics.Get(key);
    ASSERT_TRUE(keptState && deletedState);
    keptState->AddRef();
    deletedState->AddRef();

    DescriptorLayout computeLayout = {};
    computeLayout.uavCountAndCompute = uint8_t(kComputeLayoutBit | 1);
    RootSignatureRecord* computeRecord = caches.rootSignatures.Get(computeLayout);
    ASSERT_TRUE(computeRecord && computeRecord->rootSignature);
    D3D12_COMPUTE_PIPELINE_STATE_DESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.pRootSignature = computeRecord->rootSignature;
    desc.CS = fill.Bytecode();
    ASSERT_NE(caches.compute.Get(desc), nullptr);

    FakeProgram graphicsProgram = {&deleted.Bytecode(), false};
    FakeProgram computeProgram = {&fill.Bytecode(), false};
    void* computeReference = &computeProgram;
    ReleaseProgramWhenGpuDone(&graphicsProgram);
    ReleaseComputeProgramWhenGpuDone(computeReference);
    // Releasing a resource the worker does not track only releases it.
    ID3D12Resource* untracked = CreateTestBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
    ASSERT_NE(untracked, nullptr);
    untracked->AddRef();
    ReleaseWhenGpuDone(untracked);

    m_Graphics->PresentFrame();
    m_Graphics->PresentFrame();
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(caches.graphics.Size(), 2u);
    EXPECT_EQ(Core().GetReleaseNodePoolCount(), 0u);
    m_Graphics->PresentFrame();
    EXPECT_EQ(destroyed, (std::vector<void*>{&graphicsProgram, &computeProgram}));
    EXPECT_EQ(caches.graphics.Size(), 1u);
    EXPECT_EQ(caches.compute.Size(), 0u);
    EXPECT_EQ(Core().GetReleaseNodePoolCount(), 3u);
    EXPECT_EQ(deletedState->Release(), 0u) << "the cache let its pipeline go";
    EXPECT_GT(keptState->Release(), 0u) << "the other program's pipeline stays";
    EXPECT_EQ(untracked->Release(), 0u);
    uint32_t state = 0;
    EXPECT_FALSE(Core().GetResourceState(untracked, state));
}

// The generator thread's wait: a fence on the frame fence waited for on a
// thread of its own returns once the device's thread has seen its value
// completed, after a present or, with no present coming, by the poll itself.
TEST_P(D3D12FrameCycleTest, AFenceWaitedForOnAnotherThreadReturnsWithAndWithoutAPresent)
{
    for (bool present : {true, false})
    {
        Core().GetContext().GetCommandList();
        const uint64_t value = Core().GetFrameFence().LastValue() + 1;
        const int32_t fence = m_Graphics->InsertFence();
        ASSERT_NE(fence, 0);
        std::atomic<bool> returned{false};
        std::thread waiter([&] {
            m_Graphics->WaitForFence(fence);
            returned.store(true);
        });
        if (present)
            m_Graphics->PresentFrame();
        for (int i = 0; i < 5000 && !returned.load(); ++i)
        {
            m_Graphics->PollFences();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        waiter.join();
        EXPECT_TRUE(returned.load()) << present;
        EXPECT_GE(Core().GetFrameFence().CompletedValue(), value) << present;
    }
}


INSTANTIATE_TEST_SUITE_P(Inline, D3D12FrameSlotReuseTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Modes, D3D12FrameCycleTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Inline";
                         });

} // namespace
