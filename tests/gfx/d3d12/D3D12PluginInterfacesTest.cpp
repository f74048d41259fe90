/*
 * Exercises the D3D12 plug-in tables against a live device, calling through function pointers the
 * way a plug-in would. The fixture creates the device, then looks up the newer table; after that,
 * tests act through m_Plugin and check the outcome through m_Graphics, the pixels read back or
 * DXGI. Lists given to ExecuteCommandList come from RecordPluginClear, which closes them first.
 * The device has to go before the list, allocator and heap are released, so TearDown keeps that
 * order.
 */
#include "gfx/d3d12/D3D12PluginInterfaces.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/device/DeviceSelection.h"

#include "D3D12TestSupport.h"

#include <cstring>

namespace
{

// A native plug-in's view: it finds the tables by identifier and calls
// through them, as a plug-in library does.
template <class Table> Table* FindTable(const PluginInterfaceId& id)
{
    // The registry's answer is read as the address of a table pointer, not as the table itself,
    // hence the extra dereference. Nothing ties Table to the identifier, so the caller must pair
    // them correctly.
    void* slot = GetPluginInterfaceRegistry()->GetInterface(id);
    return slot ? *static_cast<Table**>(slot) : nullptr;
}

// Owns the device and the plug-in's own D3D12 objects. GoogleTest calls TearDown even after a
// skipped or failed SetUp, so each pointer starts as null and stays so until it is filled.
class D3D12PluginInterfacesTest : public D3D12Test
{
protected:
    void SetUp() override
    {
        D3D12Test::SetUp();
        if (IsSkipped())
            return;
        GetGraphicsDeviceOptions().threadingOption = kThreadingAutomatic;
        m_Graphics = D3D12GraphicsDevice::Create();
        ASSERT_NE(m_Graphics, nullptr);
        m_Plugin = FindTable<D3D12PluginInterfaceNewer>(kD3D12PluginInterfaceNewerId);
        ASSERT_NE(m_Plugin, nullptr);
    }
    void TearDown() override
    {
        // The device waits for the GPU as it goes: the plug-in's list may
        // still run until then.
        Destroy();
        ReleaseD3D12Object(m_List);
        ReleaseD3D12Object(m_Allocator);
        ReleaseD3D12Object(m_Heap);
        D3D12Test::TearDown();
    }
    void Destroy()
    {
        // One test destroys the device itself and TearDown then comes here again; the null set
        // below makes that second call do nothing.
        if (m_Graphics)
            DeleteTagged(m_Graphics, kGraphicsDeviceCategory);
        m_Graphics = nullptr;
    }

    // The plug-in's own closed list: with clear, a clear of the first two
    // pixels of the back buffer's first row to green, else nothing; null when
    // it cannot be recorded.
    ID3D12GraphicsCommandList* RecordPluginClear(bool clear = true)
    {
        ID3D12Device* device = m_Plugin->GetDevice();
        if (!D3D12Succeeded(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                           __uuidof(ID3D12CommandAllocator),
                                                           reinterpret_cast<void**>(&m_Allocator))) ||
            !D3D12Succeeded(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, m_Allocator, nullptr,
                                                      __uuidof(ID3D12GraphicsCommandList),
                                                      reinterpret_cast<void**>(&m_List))))
            return nullptr;
        // CreateCommandList returns a list that is open for recording, so even an empty one has to
        // be closed before it can be executed.
        if (!clear)
            return D3D12Succeeded(m_List->Close()) ? m_List : nullptr;
        D3D12_DESCRIPTOR_HEAP_DESC heapDesc = {};
        heapDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
        heapDesc.NumDescriptors = 1;
        if (!D3D12Succeeded(device->CreateDescriptorHeap(&heapDesc, __uuidof(ID3D12DescriptorHeap),
                                                         reinterpret_cast<void**>(&m_Heap))))
            return nullptr;
        D3D12_RENDER_TARGET_VIEW_DESC view = {};
        // With a UNORM view 1.0 is stored as 255, so the green below reads back as the bytes 0,
        // 255, 0, 255.
        view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
        const D3D12_CPU_DESCRIPTOR_HANDLE handle = m_Heap->GetCPUDescriptorHandleForHeapStart();
        device->CreateRenderTargetView(BackBuffer(), &view, handle);
        const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        const D3D12_RECT rect = {0, 0, 2, 1};
        m_List->ClearRenderTargetView(handle, green, 1, &rect);
        return D3D12Succeeded(m_List->Close()) ? m_List : nullptr;
    }
    ID3D12Resource* BackBuffer() { return m_Graphics->GetBackBufferColorViews().resource; }

    D3D12GraphicsDevice* m_Graphics = nullptr;
    D3D12PluginInterfaceNewer* m_Plugin = nullptr;
    ID3D12CommandAllocator* m_Allocator = nullptr;
    ID3D12GraphicsCommandList* m_List = nullptr;
    ID3D12DescriptorHeap* m_Heap = nullptr;
};

} // namespace

TEST_F(D3D12PluginInterfacesTest, BothTablesAreFoundAndShareTheirOperations)
{
    auto* older = FindTable<D3D12PluginInterfaceOlder>(kD3D12PluginInterfaceOlderId);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(m_Plugin->GetDevice(), GetD3D12Device());
    EXPECT_EQ(older->GetDevice(), GetD3D12Device());
    EXPECT_EQ(m_Plugin->GetFrameFence(), m_Graphics->Core().GetFrameFence().Get());
    EXPECT_EQ(older->GetFrameFence(), m_Plugin->GetFrameFence());
    // Compares the function pointers themselves, so both tables must lead to one implementation,
    // not to two that happen to agree.
    EXPECT_EQ(older->ExecuteCommandList, m_Plugin->ExecuteCommandList);
    EXPECT_NE(m_Plugin->SetMemoryBudgets, nullptr);
}

TEST_F(D3D12PluginInterfacesTest, APluginsListRunsAfterTheDevicesWorkAtTheValueItWasPromised)
{
    // The device clears its back buffer red and submits it; the plug-in then
    // clears two pixels green, which must land on top.
    m_Graphics->Clear(kClearColor, Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    m_Graphics->Core().SubmitCurrentContext(true);

    const uint64_t promised = m_Plugin->GetNextFrameFenceValue();
    EXPECT_EQ(m_Plugin->GetNextFrameFenceValue(), promised) << "no frame went by";
    ID3D12GraphicsCommandList* list = RecordPluginClear();
    ASSERT_NE(list, nullptr);
    // The back buffer is tracked in the render-target state the clear wants:
    // nothing needs a fix-up list.
    const D3D12ResourceStateRecord state{BackBuffer(), D3D12_RESOURCE_STATE_RENDER_TARGET,
                                         D3D12_RESOURCE_STATE_RENDER_TARGET};
    const size_t fixups = m_Graphics->Core().GetWorker().GetFixupContextCount();
    // No frame ends between the promise and this call, so the list must be counted under the very
    // value announced before.
    EXPECT_EQ(m_Plugin->ExecuteCommandList(list, 1, &state), promised);
    EXPECT_EQ(m_Graphics->Core().GetWorker().GetFixupContextCount(), fixups);

    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
    // Recorded in the device's own context after the plug-in's list was handed over, so the copy
    // sees both clears once FinishAndWait has run it.
    ID3D12Resource* readback = RecordReadBack(m_Graphics->Core().GetContext(), BackBuffer(), footprint);
    ASSERT_NE(readback, nullptr);
    m_Graphics->FinishAndWait();
    EXPECT_GE(m_Graphics->Core().GetFrameFence().CompletedValue(), promised);
    uint8_t* mapped = nullptr;
    ASSERT_TRUE(D3D12Succeeded(readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped))));
    const uint8_t green[4] = {0, 255, 0, 255};
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(mapped, green, 4), 0) << int(mapped[0]) << "," << int(mapped[1]);
    EXPECT_EQ(std::memcmp(mapped + 4, green, 4), 0);
    // Four bytes a pixel: offset 8 is the third pixel, the first one outside the plug-in's
    // rectangle.
    EXPECT_EQ(std::memcmp(mapped + 8, red, 4), 0) << "the plug-in cleared only two pixels";
    readback->Unmap(0, nullptr);
    ReleaseD3D12Object(readback);
}

TEST_F(D3D12PluginInterfacesTest, AStateOtherThanTheTrackedOneIsFixedUpAndTheFinalStateKept)
{
    // A list that expects the back buffer as a copy source (it is a render
    // target) gets a transition in front of it, and leaves the buffer in the
    // final state it names.
    ID3D12GraphicsCommandList* list = RecordPluginClear(false);
    ASSERT_NE(list, nullptr);
    // The list is empty because a clear would need the render-target state, which the buffer no
    // longer has once it is moved to the copy-source state.
    const D3D12ResourceStateRecord state{BackBuffer(), D3D12_RESOURCE_STATE_COPY_SOURCE,
                                         D3D12_RESOURCE_STATE_COPY_SOURCE};
    const size_t fixups = m_Graphics->Core().GetWorker().GetFixupContextCount();
    EXPECT_NE(m_Plugin->ExecuteCommandList(list, 1, &state), 0u);
    EXPECT_EQ(m_Graphics->Core().GetWorker().GetFixupContextCount(), fixups + 1);
    uint32_t tracked = 0;
    ASSERT_TRUE(m_Graphics->Core().GetResourceState(BackBuffer(), tracked));
    EXPECT_EQ(tracked, uint32_t(D3D12_RESOURCE_STATE_COPY_SOURCE));
    // A state count without records runs nothing.
    EXPECT_EQ(m_Plugin->ExecuteCommandList(list, 2, nullptr), 0u);
}

TEST_F(D3D12PluginInterfacesTest, MemoryBudgetsAreStoredAndTheReservationReachesTheAdapter)
{
    // In order: reservation, allocation headroom and restore threshold, here 96, 32 and 256 MiB.
    // Three different values expose a mix-up of the slots.
    const uint64_t budgets[3] = {96ull << 20, 32ull << 20, 256ull << 20};
    m_Plugin->SetMemoryBudgets(budgets);
    EXPECT_EQ(GetD3D12VideoMemoryReservation(), budgets[0]);
    EXPECT_EQ(GetD3D12AllocationHeadroom(), budgets[1]);
    EXPECT_EQ(GetD3D12RestoreThreshold(), budgets[2]);
    DXGI_QUERY_VIDEO_MEMORY_INFO info = {};
    // Asks DXGI itself, so a reservation that was only stored and not passed on fails here.
    ASSERT_TRUE(D3D12Succeeded(GetDXGIAdapter()->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info)));
    EXPECT_EQ(info.CurrentReservation, budgets[0]);
}

TEST_F(D3D12PluginInterfacesTest, AfterTheDeviceIsGoneEveryOperationAnswersNothing)
{
    // Recorded while the device exists, since the table gives no device afterwards. The list is
    // already closed, so the 0 expected below comes from the missing device.
    ID3D12GraphicsCommandList* list = RecordPluginClear();
    ASSERT_NE(list, nullptr);
    Destroy();
    EXPECT_EQ(m_Plugin->GetDevice(), nullptr);
    EXPECT_EQ(m_Plugin->GetFrameFence(), nullptr);
    EXPECT_EQ(m_Plugin->GetNextFrameFenceValue(), 0u);
    EXPECT_EQ(m_Plugin->ExecuteCommandList(list, 0, nullptr), 0u);
    const uint64_t budgets[3] = {1, 2, 3};
    // There is no result to check; the call only has to return.
    m_Plugin->SetMemoryBudgets(budgets);
}
