/*
 * Tests constant buffers that keep a copy of their bytes in memory and send it to Direct3D when
 * they are bound. Writes change the copy and raise a dirty flag if bytes differ, SetStageSlot
 * records where a buffer belongs, and UploadAndBind maps what is dirty and sets the slots that are
 * not yet right. The later tests drive the same buffers through the device's matrix setters, with
 * built-in buffer 1 for mono and 2 for stereo. Tests often clear the dirty flag by hand, so that a
 * raised flag can come just from the call under test. Sent returns the calls made since the last
 * look.
 */
#include "D3D11DeviceFixture.h"

#include "support/LogCapture.h"

#include <cstring>

namespace
{

using Calls = std::vector<std::string>;

// The fake's name for the Direct3D object, used to build the expected call text. The buffer's
// creation must have succeeded.
std::string Name(const D3D11ConstantBuffer* buffer)
{
    return FakeD3D11ObjectName(buffer->buffer);
}

// Sixteen rising values, so Numbered(1) holds 1 to 16. No two elements are equal, which makes a
// shifted or transposed copy visible.
Matrix4x4 Numbered(float start)
{
    Matrix4x4 m;
    for (int i = 0; i < 16; ++i)
        m[i] = start + float(i);
    return m;
}

class D3D11ConstantBuffersTest : public D3D11DeviceTest
{
protected:
    D3D11ConstantBufferCache& Cache() { return device->GetConstantBuffers(); }
};

TEST_F(D3D11ConstantBuffersTest, GetOrCreateKeysByIdAndSize)
{
    const uint8_t initial[32] = {1, 2, 3};
    D3D11ConstantBuffer* a = Cache().GetOrCreate(700, 32, initial);
    ASSERT_NE(a, nullptr);
    // The same id and size give back the first buffer, and the null data does not reset it: its
    // image is still compared with the initial bytes below. Another size under the same id is a
    // separate buffer.
    EXPECT_EQ(Cache().GetOrCreate(700, 32, nullptr), a);
    D3D11ConstantBuffer* b = Cache().GetOrCreate(700, 64, nullptr);
    EXPECT_NE(b, a);

    // A new buffer starts dirty, so its first bind uploads the image. It belongs to no stage yet,
    // and -1 marks an unused slot.
    EXPECT_EQ(a->dirty, 1);
    EXPECT_EQ(a->stageMask, 0u);
    for (int32_t slot : a->stageSlots)
        EXPECT_EQ(slot, -1);
    // The image has to start on a 32 byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->image) % 32, 0u);
    EXPECT_EQ(std::memcmp(a->image, initial, 32), 0);
    const uint8_t zero[64] = {};
    EXPECT_EQ(std::memcmp(b->image, zero, 64), 0);

    D3D11_BUFFER_DESC desc = {};
    ASSERT_TRUE(FakeD3D11GetBufferDesc(a->buffer, desc));
    EXPECT_EQ(desc.byteWidth, 32u);
    EXPECT_EQ(desc.usage, D3D11_USAGE_DYNAMIC);
    EXPECT_EQ(desc.bindFlags, D3D11_BIND_CONSTANT_BUFFER);
    EXPECT_EQ(desc.cpuAccessFlags, D3D11_CPU_ACCESS_WRITE);
    EXPECT_EQ(desc.miscFlags | desc.structureByteStride, 0u);
    EXPECT_FALSE(FakeD3D11DebugName(a->buffer).empty());

    // A failed creation still caches the buffer, with no Direct3D object.
    FakeD3D11GetScript().failingCalls.insert("CreateBuffer");
    D3D11ConstantBuffer* c = Cache().GetOrCreate(701, 16, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->buffer, nullptr);
    // The failed buffer is found by its key like any other, so a repeated request neither returns
    // null nor makes a second entry.
    EXPECT_EQ(Cache().GetOrCreate(701, 16, nullptr), c);
}

TEST_F(D3D11ConstantBuffersTest, OnlyChangedBytesMarkTheBufferForUpload)
{
    D3D11ConstantBuffer* buffer = Cache().GetOrCreate(710, 64, nullptr);
    // WriteBytes finds the buffer by this key, made from id and size, while WriteVectors is called
    // on the buffer itself. Both paths must follow the same rules.
    const uint32_t key = D3D11ConstantBufferCache::MakeKey(710, 64);
    const uint8_t zeros[32] = {};
    uint8_t ones[32];
    std::memset(ones, 1, sizeof ones);

    buffer->dirty = 0;
    Cache().WriteBytes(key, 16, zeros, 32);
    // Lengths here count vectors of 16 bytes, so 2 covers the same 32 bytes as the call above, at
    // another offset.
    buffer->WriteVectors(0, zeros, 2, false);
    EXPECT_EQ(buffer->dirty, 0) << "equal bytes";
    Cache().WriteBytes(D3D11ConstantBufferCache::MakeKey(711, 64), 0, ones, 32);
    EXPECT_EQ(buffer->image[0], 0) << "an unknown key writes nothing";
    EXPECT_EQ(buffer->dirty, 0);
    buffer->WriteVectors(0, zeros, 2, true);
    EXPECT_EQ(buffer->dirty, 1) << "forced";
    buffer->dirty = 0;
    // 32 bytes at offset 32 end exactly at 64, the last range that fits. Byte 63 is left at 1 for
    // the check at the end of the test.
    Cache().WriteBytes(key, 32, ones, 32);
    EXPECT_EQ(buffer->dirty, 1);
    EXPECT_EQ(buffer->image[63], 1);
    buffer->dirty = 0;
    buffer->WriteVectors(16, ones, 1, false);
    EXPECT_EQ(buffer->dirty, 1);

    // Write ranges come from program data: one past the end is refused whole.
    struct Bad
    {
        int32_t offset;
        int32_t length;
    };
    // In a 64 byte buffer, 40 + 32 reaches 72, -16 starts before the image, and 64 starts at its
    // end. The last pair adds up to more than a signed 32-bit number holds, so a range check that
    // simply added the two could wrap and let it through.
    for (const Bad bad : {Bad{40, 32}, Bad{-16, 16}, Bad{64, 16}, Bad{0x7FFFFFF0, 32}})
    {
        SCOPED_TRACE(bad.offset);
        buffer->dirty = 0;
        LogCapture log;
        Cache().WriteBytes(key, bad.offset, zeros, bad.length);
        // The write is forced, so a clean flag afterwards means that it was refused and not merely
        // found equal.
        buffer->WriteVectors(bad.offset, zeros, bad.length / 16, true);
        EXPECT_EQ(buffer->dirty, 0);
        EXPECT_EQ(LogCapture::Records().size(), 2u);
    }
    // The first bad range covers byte 63 and carries zeros. Had it been shortened to fit, this
    // byte would be 0.
    EXPECT_EQ(buffer->image[63], 1);
}

TEST_F(D3D11ConstantBuffersTest, UploadAndBindSendsOnlyWhatChanged)
{
    D3D11ConstantBuffer* buffer = Cache().GetOrCreate(720, 32, nullptr);
    // Stage 1 is the vertex stage and 2 the pixel stage, as the bind calls below show. The mask
    // has one bit per stage, so the two give 2 + 4 = 6.
    ASSERT_EQ(Cache().SetStageSlot(720, 1, 0, 32), buffer);
    ASSERT_EQ(Cache().SetStageSlot(720, 2, 3, 32), buffer);
    EXPECT_EQ(buffer->stageMask, 6u);
    const std::string n = Name(buffer);
    Mark();
    Cache().UploadAndBind(&buffer, 1, kD3D11NoEye, false);
    // The upload comes before the binds. The 4 is the discard mode of Map, which hands out fresh
    // memory, so the whole image has to be written each time.
    EXPECT_EQ(Sent(), (Calls{"context.Map(" + n + ",0,4)", "context.Unmap(" + n + ",0)",
                             "context.VSSetConstantBuffers(0," + n + ")",
                             "context.PSSetConstantBuffers(3," + n + ")"}));
    EXPECT_EQ(buffer->dirty, 0);
    Cache().UploadAndBind(&buffer, 1, kD3D11NoEye, false);
    EXPECT_TRUE(Sent().empty());

    const uint8_t value[16] = {9};
    buffer->WriteVectors(16, value, 1, false);
    Cache().UploadAndBind(&buffer, 1, kD3D11NoEye, false);
    // New contents need no new bind, as the slots still hold the same object. All 32 bytes are
    // compared, although 16 were written, because the discard leaves nothing of the old contents
    // to rely on.
    EXPECT_EQ(Sent(), (Calls{"context.Map(" + n + ",0,4)", "context.Unmap(" + n + ",0)"}));
    EXPECT_EQ(FakeD3D11BufferContents(buffer->buffer),
              std::vector<uint8_t>(buffer->image, buffer->image + 32));

    // This drops the memory of what is bound and leaves the contents alone, so both slots are set
    // again without a Map.
    Cache().ForgetBindings();
    Cache().UploadAndBind(&buffer, 1, kD3D11NoEye, false);
    EXPECT_EQ(Sent(), (Calls{"context.VSSetConstantBuffers(0," + n + ")",
                             "context.PSSetConstantBuffers(3," + n + ")"}));

    Cache().ClearStage(1);
    Cache().ClearStage(2);
    EXPECT_EQ(buffer->stageMask, 0u);
    // Even a dirty buffer is passed over while its mask is empty; it is not uploaded ahead of
    // need.
    buffer->dirty = 1;
    Cache().UploadAndBind(&buffer, 1, kD3D11NoEye, false);
    EXPECT_TRUE(Sent().empty()) << "no stage uses it";
}

TEST_F(D3D11ConstantBuffersTest, EyePassesBindTheAlternatesInTheBaseSlots)
{
    D3D11ConstantBuffer* base = Cache().GetOrCreate(730, 16, nullptr);
    D3D11ConstantBuffer* left = Cache().GetOrCreate(731, 16, nullptr);
    D3D11ConstantBuffer* right = Cache().GetOrCreate(732, 16, nullptr);
    D3D11ConstantBuffer* plain = Cache().GetOrCreate(733, 16, nullptr);
    // The arguments are the two alternates, then the base buffer and the size they share. The
    // alternates get no slots of their own; they are bound through those of the base.
    Cache().LinkEyeAlternates(731, 732, 730, 16);
    EXPECT_EQ(base->alternates[0], left);
    EXPECT_EQ(base->alternates[1], right);
    Cache().SetStageSlot(730, 2, 5, 16);
    Cache().SetStageSlot(733, 1, 1, 16);
    D3D11ConstantBuffer* list[] = {plain, base};
    Mark();

    // Eye 0 with skipping on. The left alternate takes the base's pixel slot 5, and since neither
    // the base nor the plain buffer is sent, both keep their dirty flags.
    Cache().UploadAndBind(list, 2, 0, true);
    const std::string l = Name(left), r = Name(right);
    EXPECT_EQ(Sent(), (Calls{"context.Map(" + l + ",0,4)", "context.Unmap(" + l + ",0)",
                             "context.PSSetConstantBuffers(5," + l + ")"}))
        << "the buffer without alternates is left alone";
    EXPECT_EQ(plain->dirty, 1);
    EXPECT_EQ(base->dirty, 1);
    // The other eye replaces the buffer in the same slot, so a bind is needed here although the
    // slot number has not changed.
    Cache().UploadAndBind(list, 2, 1, true);
    EXPECT_EQ(Sent(), (Calls{"context.Map(" + r + ",0,4)", "context.Unmap(" + r + ",0)",
                             "context.PSSetConstantBuffers(5," + r + ")"}));
    // Without skipping, a buffer with no alternate binds itself.
    Cache().UploadAndBind(list, 2, 1, false);
    // The right alternate is clean and still in slot 5, which leaves the plain buffer as the one
    // thing to send.
    const std::string p = Name(plain);
    EXPECT_EQ(Sent(), (Calls{"context.Map(" + p + ",0,4)", "context.Unmap(" + p + ",0)",
                             "context.VSSetConstantBuffers(1," + p + ")"}));
}

// A failed map must not lose the change: the next bind uploads it.
TEST_F(D3D11ConstantBuffersTest, AFailedMapKeepsTheBufferDirty)
{
    D3D11ConstantBuffer* buffer = Cache().GetOrCreate(740, 16, nullptr);
    Cache().SetStageSlot(740, 1, 0, 16);
    const uint8_t value[16] = {7, 7, 7};
    buffer->WriteVectors(0, value, 1, true);
    FakeD3D11GetScript().failingCalls.insert("Map");
    Cache().UploadAndBind(&buffer, 1, kD3D11NoEye, false);
    EXPECT_EQ(buffer->dirty, 1);
    FakeD3D11GetScript().failingCalls.erase("Map");
    Mark();
    Cache().UploadAndBind(&buffer, 1, kD3D11NoEye, false);
    const std::string n = Name(buffer);
    // No bind is expected in this round: the slot was already set in the round whose Map failed,
    // so just the upload is caught up.
    EXPECT_EQ(Sent(), (Calls{"context.Map(" + n + ",0,4)", "context.Unmap(" + n + ",0)"}));
    EXPECT_EQ(buffer->dirty, 0);
    EXPECT_EQ(FakeD3D11BufferContents(buffer->buffer)[2], 7);
}

// Slots come from program data; the binding table has sixteen per stage.
TEST_F(D3D11ConstantBuffersTest, ASlotPastTheTableIsRefused)
{
    D3D11ConstantBuffer* buffer = Cache().GetOrCreate(750, 16, nullptr);
    LogCapture log;
    // Slots run from 0 to 15, so 16 is the first one outside, and stage 6 is refused as well. Both
    // calls return null, log a record and leave the mask as it was.
    EXPECT_EQ(Cache().SetStageSlot(750, 1, 16, 16), nullptr);
    EXPECT_EQ(Cache().SetStageSlot(750, 6, 0, 16), nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(buffer->stageMask, 0u);
    EXPECT_EQ(Cache().SetStageSlot(750, 1, 15, 16), buffer);
    EXPECT_EQ(Cache().SetStageSlot(750, 2, -1, 16), buffer) << "a negative slot records nothing";
    // Just stage 1 with slot 15 was recorded, which is bit 1. The negative slot for stage 2
    // succeeded without adding 4.
    EXPECT_EQ(buffer->stageMask, 2u);
    // No buffer was made under the id 751, and setting a slot does not create one.
    EXPECT_EQ(Cache().SetStageSlot(751, 1, 0, 16), nullptr);
}

TEST_F(D3D11ConstantBuffersTest, MatrixOverridesWriteOnlyWhatChanged)
{
    D3D11ConstantBuffer* mono = device->GetBuiltinBuffer(1);
    const Matrix4x4* builtin = device->GetBuiltinValues().matrices;
    device->SetProjectionMatrix(Numbered(1));
    // The image is compared with the device's stored matrix and not with Numbered(1), because the
    // projection is converted before it is stored.
    EXPECT_EQ(std::memcmp(mono->image, &builtin[kBuiltinMatrixProjection], 64), 0);
    mono->dirty = 0;
    device->SetProjectionMatrix(Numbered(1));
    EXPECT_EQ(mono->dirty, 0) << "the same projection again";

    Matrix4x4 view = Numbered(0);
    // These elements make the matrix affine, with the translation in elements 12 to 14, which is
    // the form that the affine inverse works on.
    view[3] = view[7] = view[11] = 0;
    view[15] = 1;
    device->SetViewMatrix(view);
    EXPECT_EQ(mono->dirty, 1);
    // One call writes three places: the view at 128, its inverse at 256 and the product with the
    // projection at 384. All have to change together, or shaders would mix old and new matrices.
    EXPECT_EQ(std::memcmp(mono->image + 128, &view, 64), 0);
    EXPECT_EQ(std::memcmp(mono->image + 256, &builtin[kBuiltinMatrixInverseView], 64), 0);
    EXPECT_EQ(std::memcmp(mono->image + 384, &builtin[kBuiltinMatrixViewProjection], 64), 0);
    mono->dirty = 0;
    // The inputs are unchanged, so the product comes out with the same bytes and the buffer stays
    // clean.
    device->UpdateViewProjectionMatrix();
    EXPECT_EQ(mono->dirty, 0);

    // The invert flag: nothing while unchanged; a change flips the projection,
    // raises the projection bit and forgets the rasterizer state.
    const RasterStateDescription raster = {2, 0, 0.0f};
    // A state has to be applied first, or there would be nothing for the invert flag to forget.
    device->SetRasterState(device->CreateRasterState(raster));
    device->ApplyRasterState();
    ASSERT_NE(device->GetAppliedRasterizerState(), nullptr);
    device->SetInvertProjectionMatrix(false);
    EXPECT_EQ(mono->dirty, 0);
    EXPECT_NE(device->GetAppliedRasterizerState(), nullptr);
    device->SetInvertProjectionMatrix(true);
    EXPECT_EQ(mono->dirty, 1);
    EXPECT_NE(device->GetMatrixChangeBits() & kProjectionMatrixChanged, 0u);
    EXPECT_EQ(device->GetAppliedRasterizerState(), nullptr);
    EXPECT_EQ(std::memcmp(mono->image, &builtin[kBuiltinMatrixProjection], 64), 0);
    // The flipped projection goes into the product too, so the combined matrix is written again
    // along with it.
    EXPECT_EQ(std::memcmp(mono->image + 384, &builtin[kBuiltinMatrixViewProjection], 64), 0);
}

TEST_F(D3D11ConstantBuffersTest, StereoMatricesGoToTheirPlaces)
{
    D3D11ConstantBuffer* mono = device->GetBuiltinBuffer(1);
    D3D11ConstantBuffer* stereo = device->GetBuiltinBuffer(2);
    const Matrix4x4 matrix = Numbered(3);
    Matrix4x4 projection = Numbered(1);
    Matrix4x4 converted = projection;
    // Kind 0 is stored in the device's own conventions, so the expected matrix takes the same
    // conversion. The other kinds are compared as given.
    device->ConvertProjectionForDevice(converted, GetGraphicsCaps().usesOpenGLConventions,
                                       device->IsInvertProjectionMatrix());
    struct Case
    {
        int32_t eye;
        int32_t kind;
        const Matrix4x4* given;
        bool stereo;
        std::vector<int32_t> offsets;
    };
    // The offsets are bytes in the image. Eyes 0 and 1 write to the stereo buffer and eye 2 to the
    // mono one. Eye 1 lies one matrix after the mono place, such as a view at 192 against 128, and
    // the position vector of kind 5 lies 16 bytes further, 1040 against 1024.
    const Case cases[] = {
        {0, 0, &projection, true, {0}},      {1, 1, &matrix, true, {192, 320, 448}},
        {1, 16, &matrix, true, {576}},       {0, 17, &matrix, true, {640}},
        {1, 4, &matrix, true, {832}},        {1, 5, &matrix, true, {960, 1040}},
        {2, 5, &matrix, false, {896, 1024}}, {2, 1, &matrix, false, {128, 256, 384}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "eye " << c.eye << " kind " << c.kind);
        // Both images are copied whole before the call, so a write to the wrong buffer or to a
        // wrong offset is caught as well as a missing one.
        std::vector<uint8_t> monoBefore(mono->image, mono->image + 1088);
        std::vector<uint8_t> stereoBefore(stereo->image, stereo->image + 1088);
        device->SetStereoMatrix(c.eye, c.kind, *c.given);
        const D3D11ConstantBuffer* target = c.stereo ? stereo : mono;
        std::vector<uint8_t>& before = c.stereo ? stereoBefore : monoBefore;
        EXPECT_EQ(
            std::vector<uint8_t>(c.stereo ? monoBefore : stereoBefore),
            std::vector<uint8_t>((c.stereo ? mono : stereo)->image, (c.stereo ? mono : stereo)->image + 1088))
            << "the other buffer";
        // The staging copy has to stay equal to the image that was written.
        EXPECT_EQ(std::memcmp(device->GetMatrixStagingImage(c.stereo), target->image, 1088), 0);
        std::vector<uint8_t> expected = before;
        if (c.kind == 0)
            std::memcpy(expected.data() + c.offsets[0], &converted, 64);
        else if (c.kind == 1)
        {
            Matrix4x4 inverse, viewProjection;
            c.given->InvertAffine(inverse);
            // Kind 3 reads back the combined matrix. This checks that the device's own product
            // lands in the right place, not how it is computed.
            device->GetStereoMatrix(c.eye, 3, viewProjection);
            std::memcpy(expected.data() + c.offsets[0], c.given, 64);
            std::memcpy(expected.data() + c.offsets[1], &inverse, 64);
            std::memcpy(expected.data() + c.offsets[2], &viewProjection, 64);
        }
        else
        {
            std::memcpy(expected.data() + c.offsets[0], c.given, 64);
            if (c.kind == 5)
            {
                // Kind 5 also stores the matrix's translation as a vector. For Numbered(3),
                // elements 12 to 14 are 15, 16 and 17, followed by 1.
                const float position[4] = {(*c.given)[12], (*c.given)[13], (*c.given)[14], 1.0f};
                std::memcpy(expected.data() + c.offsets[1], position, 16);
            }
        }
        EXPECT_EQ(std::vector<uint8_t>(target->image, target->image + 1088), expected);
    }

    // An unknown kind: one error line, neither buffer touched.
    std::vector<uint8_t> monoBefore(mono->image, mono->image + 1088);
    std::vector<uint8_t> stereoBefore(stereo->image, stereo->image + 1088);
    mono->dirty = stereo->dirty = 0;
    LogCapture log;
    // Kind 3 was read through GetStereoMatrix above, but it cannot be set, since it is derived
    // from other matrices.
    device->SetStereoMatrix(0, 3, matrix);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(monoBefore, std::vector<uint8_t>(mono->image, mono->image + 1088));
    EXPECT_EQ(stereoBefore, std::vector<uint8_t>(stereo->image, stereo->image + 1088));
    EXPECT_EQ(mono->dirty | stereo->dirty, 0);
}

TEST_F(D3D11ConstantBuffersTest, SavedStereoMatricesComeBackForUpload)
{
    D3D11ConstantBuffer* stereo = device->GetBuiltinBuffer(2);
    device->SetStereoMatrix(1, 4, Numbered(5));
    device->SaveStereoMatrices();
    // Taken after the save and before the changes, so it holds what the restore has to bring back.
    const std::vector<uint8_t> saved(stereo->image, stereo->image + 1088);
    device->SetStereoMatrix(1, 4, Numbered(50));
    device->SetStereoMatrix(0, 16, Numbered(60));
    // Cleared after the two changes, so the flag checked below can come just from the restore. It
    // must be raised, because the Direct3D buffer may hold the later matrices by then.
    stereo->dirty = 0;
    device->RestoreStereoMatrices();
    EXPECT_EQ(saved, std::vector<uint8_t>(stereo->image, stereo->image + 1088));
    EXPECT_EQ(std::memcmp(device->GetMatrixStagingImage(true), saved.data(), 1088), 0);
    EXPECT_EQ(stereo->dirty, 1);
}

} // namespace
