/*
 * Checks how D3D12 buffers pick a heap, a state and a resource for each mode, and that the bytes
 * written reach the GPU. Data goes in through Update or Map, and ReadBack copies it out through
 * the device's command list into a read-back buffer for comparison. Resources that are replaced
 * must turn up in the frame's deferred releases, as recorded work may still use them. Scripted
 * budgets and creation faults steer the less common paths; both are global and have to be undone.
 */
#include "gfx/d3d12/D3D12Buffers.h"

#include "core/sync/ThreadIdentity.h"

#include "D3D12TestSupport.h"

#include <cstring>
#include <vector>

namespace
{

class D3D12BuffersTest : public D3D12DeviceTest
{
protected:
    void SetUp() override
    {
        // The thread is named the main one before the base set-up runs, so that everything made
        // there already finds it set.
        SetMainThreadId(CurrentThreadId());
        D3D12DeviceTest::SetUp();
    }
    void TearDown() override
    {
        // The quad buffers belong to free functions and not to the fixture, so they would outlive
        // the test. They are released here while the device still exists.
        ReleaseQuadBuffers();
        // The budget script is global and a test's own script is a local variable, so it is taken
        // out before the next test runs.
        SetSubstituteMemoryScript(nullptr);
        D3D12DeviceTest::TearDown();
    }

    static D3D12_HEAP_TYPE HeapOf(ID3D12Resource* resource)
    {
        D3D12_HEAP_PROPERTIES properties = {};
        D3D12_HEAP_FLAGS flags = {};
        resource->GetHeapProperties(&properties, &flags);
        return properties.Type;
    }
    // The buffer's bytes as the GPU sees them, after what was recorded ran.
    std::vector<uint8_t> ReadBack(ID3D12Resource* resource, uint32_t steadyState, uint32_t bytes)
    {
        // Direct3D 12 requires a buffer in a read-back heap to be in the copy-destination state
        // and to stay there, so only the source needs transitions.
        ID3D12Resource* readBack = CreateTestBuffer(D3D12_HEAP_TYPE_READBACK, bytes, D3D12_RESOURCE_STATE_COPY_DEST);
        EXPECT_NE(readBack, nullptr);
        if (!readBack)
            return {};
        D3D12CommandContext& context = m_Device->GetContext();
        context.Transition(resource, steadyState, D3D12_RESOURCE_STATE_COPY_SOURCE);
        context.GetCommandList()->CopyBufferRegion(readBack, 0, resource, 0, bytes);
        // The buffer goes back to its steady state, since its owner and the next ReadBack both
        // assume it rests there.
        context.Transition(resource, D3D12_RESOURCE_STATE_COPY_SOURCE, steadyState);
        // Until here the copy is only recorded. Mapping before the submit would show memory the
        // GPU has not written.
        m_Device->Submit();
        void* mapped = nullptr;
        // If the map fails, the result is the right size but all zeros, so the caller's comparison
        // fails on the content.
        std::vector<uint8_t> out(bytes);
        if (D3D12Succeeded(readBack->Map(0, nullptr, &mapped)))
        {
            std::memcpy(out.data(), mapped, bytes);
            readBack->Unmap(0, nullptr);
        }
        readBack->Release();
        return out;
    }
    static std::vector<uint8_t> Pattern(uint32_t bytes, uint8_t seed)
    {
        // Byte i is i * 7 + seed, cut to eight bits: seed 1 gives 1, 8, 15 and so on. As 7 is odd,
        // no value repeats within 256 bytes, so shifted or partly copied data shows up.
        std::vector<uint8_t> data(bytes);
        for (uint32_t i = 0; i < bytes; ++i)
            data[i] = uint8_t(i * 7 + seed);
        return data;
    }
    bool InDeferredRelease(ID3D12Resource* resource)
    {
        // Only the current frame slot is searched, so this has to be asked before the frame moves
        // on.
        for (const DeferredReleaseRequest& request : m_Device->PeekFrameSlot().releases)
            if (request.object == resource)
                return true;
        return false;
    }
};

TEST_F(D3D12BuffersTest, StaticBuffersKeepTheirResourceAndStageTheData)
{
    D3D12Buffer buffer(*m_Device, kDeviceBufferVertex);
    const std::vector<uint8_t> first = Pattern(256, 1);
    // The arguments are mode, element value, size in bytes and data; null data, as used further
    // down, only sets up the buffer.
    buffer.Update(kD3D12BufferStatic, 0, 256, first.data());
    ID3D12Resource* resource = buffer.GetResource();
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(HeapOf(resource), D3D12_HEAP_TYPE_DEFAULT);
    EXPECT_EQ(buffer.SteadyState(), uint32_t(D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER));
    EXPECT_EQ(buffer.GetByteSize(), 256u);
    // Through the current list: the copy queue is not asked.
    EXPECT_EQ(m_Device->GetPendingCopyWait(), 0u);
    EXPECT_EQ(ReadBack(resource, buffer.SteadyState(), 256), first);

    // The same size keeps the resource; an element value with its low byte
    // set sends the copy through the copy queue.
    const std::vector<uint8_t> second = Pattern(256, 99);
    // 0x101 has the low byte 0x01, which is not zero, so this copy goes to the copy queue and
    // leaves a fence value for the main queue to wait for. The read-back below shows that the copy
    // was done by then.
    buffer.Update(kD3D12BufferStatic, 0x101, 256, second.data());
    EXPECT_EQ(buffer.GetResource(), resource);
    EXPECT_EQ(buffer.GetElementValue(), 0x101);
    EXPECT_NE(m_Device->GetPendingCopyWait(), 0u);
    EXPECT_EQ(ReadBack(resource, buffer.SteadyState(), 256), second);

    // A stream-output target stays in the same class, so it keeps it too;
    // another size does not.
    buffer.Update(kD3D12BufferStreamOut, 0, 256, nullptr);
    EXPECT_EQ(buffer.GetResource(), resource);
    buffer.Update(kD3D12BufferStatic, 0, 512, nullptr);
    EXPECT_NE(buffer.GetResource(), resource);
    // ReadBack used the old resource in this test, so it is queued for release and not dropped at
    // once.
    EXPECT_TRUE(InDeferredRelease(resource));
}

TEST_F(D3D12BuffersTest, ModesChooseHeapStateAndFlags)
{
    D3D12Buffer index(*m_Device, kDeviceBufferIndex);
    index.Update(kD3D12BufferStatic, 0, 64, nullptr);
    ID3D12Resource* staticResource = index.GetResource();
    EXPECT_EQ(index.SteadyState(), uint32_t(D3D12_RESOURCE_STATE_INDEX_BUFFER));
    D3D12_RESOURCE_DESC desc;
    staticResource->GetDesc(&desc);
    EXPECT_EQ(desc.Flags, D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE);

    // 0 -> 1: a new resource in an upload heap, kept in GENERIC_READ.
    index.Update(kD3D12BufferDynamic, 0, 64, nullptr);
    ASSERT_NE(index.GetResource(), nullptr);
    EXPECT_NE(index.GetResource(), staticResource);
    EXPECT_EQ(HeapOf(index.GetResource()), D3D12_HEAP_TYPE_UPLOAD);
    EXPECT_EQ(index.SteadyState(), uint32_t(D3D12_RESOURCE_STATE_GENERIC_READ));
    ID3D12Resource* dynamicResource = index.GetResource();
    // Both dynamic modes need the same upload heap and state, so changing between them at the same
    // size keeps the resource.
    index.Update(kD3D12BufferDynamicPieces, 0, 64, nullptr);
    EXPECT_EQ(index.GetResource(), dynamicResource);

    D3D12Buffer streamOut(*m_Device, kDeviceBufferVertex);
    streamOut.Update(kD3D12BufferStreamOut, 0, 128, nullptr);
    ASSERT_NE(streamOut.GetResource(), nullptr);
    streamOut.GetResource()->GetDesc(&desc);
    // Stream output adds the unordered-access flag to the one that denies shader views, which the
    // static index buffer above carries alone.
    EXPECT_EQ(desc.Flags, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS | D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE);
    EXPECT_EQ(HeapOf(streamOut.GetResource()), D3D12_HEAP_TYPE_DEFAULT);
}

TEST_F(D3D12BuffersTest, AShortBudgetSendsStaticBuffersToSystemMemory)
{
    const D3D12_RESOURCE_DESC desc = BufferResourceDesc(1 << 20);
    EXPECT_EQ(desc.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
    EXPECT_EQ(desc.Layout, D3D12_TEXTURE_LAYOUT_ROW_MAJOR);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_UNKNOWN);

    // 64 MiB headroom + 1 MiB + 40 MiB in use against a budget of 104 MiB.
    const SubstituteMemoryScript tight = {104ull << 20, 40ull << 20};
    SetSubstituteMemoryScript(&tight);
    D3D12_HEAP_PROPERTIES heap = ChooseHeapProperties(desc, D3D12_HEAP_TYPE_DEFAULT);
    EXPECT_EQ(heap.Type, D3D12_HEAP_TYPE_CUSTOM);
    // A custom heap has to name its page property and pool. L0 is system memory on a discrete
    // adapter, and the CPU gets no access, as with a default heap.
    EXPECT_EQ(heap.CPUPageProperty, D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE);
    EXPECT_EQ(heap.MemoryPoolPreference, D3D12_MEMORY_POOL_L0);
    EXPECT_EQ(heap.CreationNodeMask, 0u);
    // Upload heaps are never moved.
    EXPECT_EQ(ChooseHeapProperties(desc, D3D12_HEAP_TYPE_UPLOAD).Type, D3D12_HEAP_TYPE_UPLOAD);

    D3D12Buffer buffer(*m_Device, kDeviceBufferVertex);
    const std::vector<uint8_t> data = Pattern(1 << 20, 5);
    // The same choice made through a real buffer: it lands in the custom heap, and its data must
    // still arrive through the staging copy.
    buffer.Update(kD3D12BufferStatic, 0, 1 << 20, data.data());
    ASSERT_NE(buffer.GetResource(), nullptr);
    EXPECT_EQ(HeapOf(buffer.GetResource()), D3D12_HEAP_TYPE_CUSTOM);
    EXPECT_EQ(ReadBack(buffer.GetResource(), buffer.SteadyState(), 1 << 20), data);

    // The same 105 MiB fits into a budget of 106, so the default heap is kept, now with node masks
    // of 1 where the custom heap had 0.
    const SubstituteMemoryScript roomy = {106ull << 20, 40ull << 20};
    SetSubstituteMemoryScript(&roomy);
    heap = ChooseHeapProperties(desc, D3D12_HEAP_TYPE_DEFAULT);
    EXPECT_EQ(heap.Type, D3D12_HEAP_TYPE_DEFAULT);
    EXPECT_EQ(heap.CreationNodeMask, 1u);
    EXPECT_EQ(heap.VisibleNodeMask, 1u);
}

TEST_F(D3D12BuffersTest, DynamicBuffersNeverWaitForTheGpu)
{
    D3D12Buffer buffer(*m_Device, kDeviceBufferVertex);
    buffer.Update(kD3D12BufferDynamic, 0, 64, Pattern(64, 3).data());
    ID3D12Resource* resource = buffer.GetResource();
    ASSERT_NE(resource, nullptr);

    // A frame that has not finished read it: the map writes a fresh resource.
    buffer.MarkUsed(m_Device->GetFrameFence().LastValue() + 1);
    auto* mapped = static_cast<uint8_t*>(buffer.Map(0, 0));
    ASSERT_NE(mapped, nullptr);
    EXPECT_NE(buffer.GetResource(), resource);
    EXPECT_TRUE(InDeferredRelease(resource));
    // Offset 0 with length 0 is the whole buffer.
    const std::vector<uint8_t> data = Pattern(64, 42);
    // All 64 bytes are written, because the mapped memory belongs to a new resource and need not
    // hold the old contents.
    std::memcpy(mapped, data.data(), 64);
    buffer.Unmap();
    EXPECT_EQ(ReadBack(buffer.GetResource(), buffer.SteadyState(), 64), data);

    // Once that frame is done, the resource is mapped as it is.
    buffer.MarkUsed(m_Device->GetFrameFence().CompletedValue());
    resource = buffer.GetResource();
    // The pointer returned is already moved to offset 16, so the fill covers bytes 16 to 23. Bytes
    // 15 and 24, just outside on either side, must keep their old values.
    auto* part = static_cast<uint8_t*>(buffer.Map(16, 8));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(buffer.GetResource(), resource);
    std::memset(part, 0xEE, 8);
    buffer.Unmap();
    const std::vector<uint8_t> after = ReadBack(resource, buffer.SteadyState(), 64);
    EXPECT_EQ(after[15], data[15]);
    EXPECT_EQ(after[16], 0xEE);
    EXPECT_EQ(after[23], 0xEE);
    EXPECT_EQ(after[24], data[24]);

    PrintCapture print;
    // 60 + 8 is 68, beyond the 64 bytes of the buffer, so no pointer is given.
    EXPECT_EQ(buffer.Map(60, 8), nullptr) << "past the end";
}

TEST_F(D3D12BuffersTest, FailedCreationLeavesTheBufferReleased)
{
    D3D12Buffer buffer(*m_Device, kDeviceBufferIndex);
    buffer.Update(kD3D12BufferStatic, 0, 64, nullptr);
    ASSERT_NE(buffer.GetResource(), nullptr);
    Faults().committed = {1, kD3D12OutOfMemory, true};
    PrintCapture print;
    // Going from static to dynamic needs another heap and so a new resource, which is where the
    // fault strikes. With the same mode and size the old resource would have been kept and nothing
    // created.
    buffer.Update(kD3D12BufferDynamic, 0, 64, Pattern(64, 1).data());
    EXPECT_EQ(buffer.GetResource(), nullptr);
    EXPECT_EQ(buffer.GetMode(), kD3D12BufferReleased);
    EXPECT_EQ(buffer.GetByteSize(), 0u);
    EXPECT_EQ(PrintCapture::Lines().size(), 1u);
    // Mapping a buffer without a resource logs and answers none.
    EXPECT_EQ(buffer.Map(0, 0), nullptr);
    EXPECT_EQ(PrintCapture::Lines().size(), 2u);
    // The fault is lifted so that the next Update can create a resource again.
    Faults().committed = {};

    // Release hands the resource to the frame and leaves the buffer empty.
    buffer.Update(kD3D12BufferStatic, 0, 32, nullptr);
    // The pointer is fetched before the release, since the buffer no longer has it afterwards.
    ID3D12Resource* resource = buffer.GetResource();
    buffer.Release();
    EXPECT_TRUE(InDeferredRelease(resource));
    EXPECT_EQ(buffer.GetMode(), kD3D12BufferReleased);
    EXPECT_EQ(buffer.GetByteSize(), 0u);
}

TEST_F(D3D12BuffersTest, TheFullScreenQuad)
{
    const D3D12_VERTEX_BUFFER_VIEW vertices = GetQuadVertexBufferView();
    const D3D12_INDEX_BUFFER_VIEW indices = GetQuadIndexBufferView();
    ASSERT_NE(vertices.BufferLocation, 0u);
    ASSERT_NE(indices.BufferLocation, 0u);
    // Four vertices of 20 bytes, three floats of position and two of texture coordinates, make 80
    // bytes; six 16-bit indices make 12.
    EXPECT_EQ(vertices.SizeInBytes, 80u);
    EXPECT_EQ(vertices.StrideInBytes, 20u);
    EXPECT_EQ(indices.SizeInBytes, 12u);
    EXPECT_EQ(indices.Format, DXGI_FORMAT_R16_UINT);
    EXPECT_EQ(GetQuadVertexBufferView().BufferLocation, vertices.BufferLocation) << "made once";

    // The corners run lower left, upper left, upper right, lower right. The second texture
    // coordinate is 0 at the top, as in Direct3D. The indices split them into triangles 0 1 2 and
    // 0 2 3, both clockwise.
    const float expectedVertices[20] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
    const uint16_t expectedIndices[6] = {0, 1, 2, 0, 2, 3};
    const D3D12Buffer* vertexBuffer = GetQuadBuffer(kDeviceBufferVertex);
    const D3D12Buffer* indexBuffer = GetQuadBuffer(kDeviceBufferIndex);
    ASSERT_NE(vertexBuffer, nullptr);
    ASSERT_NE(indexBuffer, nullptr);
    EXPECT_EQ(vertexBuffer->GetGpuAddress(), vertices.BufferLocation);
    const std::vector<uint8_t> vertexBytes = ReadBack(vertexBuffer->GetResource(), vertexBuffer->SteadyState(), 80);
    const std::vector<uint8_t> indexBytes = ReadBack(indexBuffer->GetResource(), indexBuffer->SteadyState(), 12);
    // ReadBack answers an empty vector when it cannot make its buffer, so the sizes are checked
    // before memcmp reads 80 and 12 bytes.
    ASSERT_EQ(vertexBytes.size(), 80u);
    ASSERT_EQ(indexBytes.size(), 12u);
    EXPECT_EQ(std::memcmp(vertexBytes.data(), expectedVertices, 80), 0);
    EXPECT_EQ(std::memcmp(indexBytes.data(), expectedIndices, 12), 0);
}

} // namespace
