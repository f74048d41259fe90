/*
 * Tests compute buffers that are made, filled, read back, bound for random writes and made again
 * through integer handles, and the bone matrix buffer behind a skin object. Handle 0 means none,
 * and an unknown handle such as 999 gives zero bytes or no effect instead of an error. Uploads,
 * counter copies and readbacks take effect in the order of the calls, which the tests rely on when
 * they change a value between two copies. Where a test maps memory or counts references itself, it
 * first waits for the GPU.
 */
#include "gfx/d3d12/D3D12ComputeBuffers.h"

#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/device/ComputeDeviceTypes.h"
#include "math/Matrix4x4.h"

#include "D3D12TestSupport.h"

#include <cstring>
#include <vector>

namespace
{

using D3D12ComputeBuffersTest = D3D12GraphicsDeviceTestBase;

TEST_F(D3D12ComputeBuffersTest, BuffersHoldTheirBytesAndReadBackAtMostTheirSize)
{
    // Four elements of 4 bytes make the 16 bytes checked below. The counter flag adds a separate
    // 4-byte buffer beside them.
    const int32_t handle = device->CreateComputeBufferHandle(
        ComputeBufferDescription{4, 4, int32_t(kD3D12ComputeBufferRaw | kD3D12ComputeBufferCounter)});
    ASSERT_NE(handle, 0);
    const D3D12ComputeBufferRecord* record = device->FindComputeBuffer(handle);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->unorderedView.block, nullptr);
    EXPECT_NE(record->shaderView.block, nullptr);
    ASSERT_NE(record->counter, nullptr);
    EXPECT_EQ(record->counter->GetSize(), 4u);
    EXPECT_EQ(record->buffer->GetSize(), 16u);

    const uint32_t values[4] = {1, 2, 3, 0xDEADBEEF};
    EXPECT_EQ(device->SetComputeBufferBytes(handle, values, 16), 16);
    uint32_t back[8] = {};
    // Asks for 32 bytes of a 16-byte buffer. The return value is cut to 16, and back[4] still
    // being 0 shows that the rest of the destination is left alone.
    EXPECT_EQ(device->GetComputeBufferBytes(handle, back, int32_t(sizeof back)), 16) << "no more than it holds";
    EXPECT_EQ(std::memcmp(back, values, 16), 0);
    EXPECT_EQ(back[4], 0u);
    uint32_t two[2] = {};
    EXPECT_EQ(device->GetComputeBufferBytes(handle, two, 8), 8);
    EXPECT_EQ(two[1], 2u);
    // A null destination, a zero length and an unknown handle each report 0 bytes.
    EXPECT_EQ(device->GetComputeBufferBytes(handle, nullptr, 8), 0);
    EXPECT_EQ(device->GetComputeBufferBytes(handle, two, 0), 0);
    EXPECT_EQ(device->GetComputeBufferBytes(999, two, 8), 0);
    // The native handle is the resource pointer itself, turned into an integer.
    EXPECT_EQ(device->GetComputeBufferNativeHandle(handle), reinterpret_cast<intptr_t>(record->buffer->GetResource()));
}

TEST_F(D3D12ComputeBuffersTest, ARandomWriteTargetBindsTheBuffersUnorderedViewForTheDraws)
{
    const int32_t handle = device->CreateComputeBufferHandle(ComputeBufferDescription{4, 4, 0});
    ASSERT_NE(handle, 0);
    const D3D12ComputeBufferRecord* record = device->FindComputeBuffer(handle);
    ASSERT_NE(record, nullptr);
    // A reference to the live tables, so the effect of later calls shows through it without asking
    // again.
    const BindingTables& tables = device->GetBindingState().Tables();
    device->SetRandomWriteTarget(1, handle);
    EXPECT_EQ(tables.uavs[1].ptr, record->unorderedView.cpu.ptr);
    EXPECT_EQ(tables.uavResources[1], record->buffer->GetResource());
    // None (0) puts the null view back; an index past the eight is ignored.
    device->SetRandomWriteTarget(1, 0);
    EXPECT_EQ(tables.uavResources[1], nullptr);
    EXPECT_NE(tables.uavs[1].ptr, record->unorderedView.cpu.ptr);
    device->SetRandomWriteTarget(8, handle);
    device->ReleaseComputeBuffer(handle);
}

TEST_F(D3D12ComputeBuffersTest, ACounterIsCopiedIntoAnotherBufferAtItsOffsetWhereItFits)
{
    const int32_t counted = device->CreateComputeBufferHandle(ComputeBufferDescription{4, 4, int32_t(kD3D12ComputeBufferCounter)});
    const int32_t plain = device->CreateComputeBufferHandle(ComputeBufferDescription{4, 4, 0});
    ASSERT_NE(counted, 0);
    ASSERT_NE(plain, 0);
    // Four different words, so a counter written at a wrong offset would be seen.
    const uint32_t filler[4] = {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD};
    device->SetComputeBufferBytes(plain, filler, 16);
    device->SetComputeBufferCounter(counted, 7);
    // Byte 8 is word 2. The counter is set to 9 right after this, yet word 2 must read 7: the copy
    // takes the value the counter had at this point.
    device->CopyComputeBufferCounter(counted, plain, 8);
    device->SetComputeBufferCounter(counted, 9);
    // 13 + 4 is 17, one byte past the 16 the target holds, so nothing is written.
    device->CopyComputeBufferCounter(counted, plain, 13); // would end past byte 16
    device->CopyComputeBufferCounter(plain, counted, 0);  // the source has no counter
    device->CopyComputeBufferCounter(counted, 999, 0);
    device->CopyComputeBufferCounter(999, plain, 0);
    uint32_t back[4] = {};
    ASSERT_EQ(device->GetComputeBufferBytes(plain, back, 16), 16);
    EXPECT_EQ(back[0], filler[0]);
    EXPECT_EQ(back[1], filler[1]);
    EXPECT_EQ(back[2], 7u);
    EXPECT_EQ(back[3], filler[3]);
    // The counter itself is still readable as the next copy's source.
    device->CopyComputeBufferCounter(counted, plain, 12);
    // 12 + 4 is exactly 16, the last offset that fits.
    ASSERT_EQ(device->GetComputeBufferBytes(plain, back, 16), 16);
    EXPECT_EQ(back[3], 9u);
}

TEST_F(D3D12ComputeBuffersTest, MakingABufferAgainLetsTheOldResourceGoAfterItsFrame)
{
    const int32_t handle = device->CreateComputeBufferHandle(ComputeBufferDescription{4, 16, 0});
    ID3D12Resource* old = device->FindComputeBuffer(handle)->buffer->GetResource();
    // The test's own reference keeps the pointer usable after the device lets the resource go.
    old->AddRef();
    // 8 elements of 16 bytes give 128 bytes in place of the earlier 64, under the same handle.
    device->SetUpComputeBuffer(handle, 8, 16, 0);
    const D3D12ComputeBufferRecord* record = device->FindComputeBuffer(handle);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->buffer->GetSize(), 128u);
    EXPECT_NE(record->buffer->GetResource(), old);
    // AddRef returns the new count. The test accounts for two references, one from above and one
    // from this call, so a higher count means the device still holds one.
    EXPECT_GT(old->AddRef(), 2u) << "the frame still holds the old resource";
    old->Release();
    for (int frame = 0; frame < 4; ++frame)
        device->PresentFrame();
    device->FinishAndWait();
    // Once the frames have passed, the test's reference is the last, and releasing it must bring
    // the count to 0.
    EXPECT_EQ(old->Release(), 0u);

    // Indirect arguments are read in their own state; an unknown buffer
    // draws nothing.
    device->DrawProceduralIndirect(0, 999, 0);
    device->ReleaseComputeBuffer(handle);
    EXPECT_EQ(device->FindComputeBuffer(handle), nullptr);
    uint32_t word = 0;
    EXPECT_EQ(device->GetComputeBufferBytes(handle, &word, 4), 0);
}

TEST_F(D3D12ComputeBuffersTest, BoneMatricesGoUpAsTheirFirstThreeRowsForTheVertexStages)
{
    DeviceSkinObject* skin = device->CreateSkinObject();
    // The skin object handed out by the device is the bone matrix buffer under its interface type.
    auto* bones = reinterpret_cast<D3D12BoneMatrixBuffer*>(skin);
    Matrix4x4 matrices[2] = {};
    for (int i = 0; i < 2; ++i)
        for (int element = 0; element < 16; ++element)
            matrices[i][element] = float(i * 16 + element);
    // Three rows of four floats take 48 bytes, so two matrices take 96. The fourth row, elements
    // 3, 7, 11 and 15, is not uploaded.
    device->SetSkinBoneMatrices(skin, matrices, 2);
    ASSERT_NE(bones->GetResource(), nullptr);
    EXPECT_NE(bones->GetView().block, nullptr);
    ID3D12Resource* first = bones->GetResource();

    // Read the 96 bytes back.
    ID3D12Resource* readback = CreateTestBuffer(D3D12_HEAP_TYPE_READBACK, 96, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12CommandContext& context = device->Core().GetContext();
    // The change goes through the context so that its map stays right for the second upload, which
    // has to bring the buffer back from COPY_SOURCE.
    context.SetResourceState(first, D3D12_RESOURCE_STATE_COPY_SOURCE);
    context.GetCommandList()->CopyBufferRegion(readback, 0, first, 0, 96);
    // The copy must have run on the GPU before the readback buffer is mapped.
    device->FinishAndWait();
    float* rows = nullptr;
    ASSERT_TRUE(D3D12Succeeded(readback->Map(0, nullptr, reinterpret_cast<void**>(&rows))));
    // Row 0 of matrix 0 is elements 0, 4, 8, 12 (column-major storage).
    EXPECT_EQ(rows[0], 0.0f);
    EXPECT_EQ(rows[1], 4.0f);
    EXPECT_EQ(rows[3], 12.0f);
    EXPECT_EQ(rows[4], 1.0f) << "row 1";
    // Row 2, column 3 is element 3 * 4 + 2 = 14.
    EXPECT_EQ(rows[11], 14.0f);
    EXPECT_EQ(rows[12], 16.0f) << "matrix 1 follows after 48 bytes";
    readback->Unmap(0, nullptr);
    readback->Release();

    // The same count keeps the buffer; its resting state is the vertex stages'.
    device->SetSkinBoneMatrices(skin, matrices, 2);
    EXPECT_EQ(bones->GetResource(), first);
    device->FinishAndWait();
    uint32_t state = 0;
    ASSERT_TRUE(device->Core().GetResourceState(first, state));
    EXPECT_EQ(state, uint32_t(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE));
    // Going from two matrices to one changes the size, so a new resource is made.
    device->SetSkinBoneMatrices(skin, matrices, 1);
    EXPECT_NE(bones->GetResource(), first);
    EXPECT_EQ(bones->GetCount(), 1u);
    device->DeleteSkinObject(skin);
}

} // namespace
