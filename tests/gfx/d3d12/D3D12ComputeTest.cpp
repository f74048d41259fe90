/*
 * Runs compute work through the graphics device and checks the results by reading them back:
 * dispatches of small programs assembled from text, skinning of vertices, and a blit. Constant
 * buffers and resources are bound by two separate calls that leave their result in shared compute
 * bindings, and a dispatch uses whatever those hold at that moment. The tests look into these
 * bindings directly to check slots and counts. The fixture's helpers remember the programs,
 * surfaces and vertex buffers they make, and TearDown deletes them before the device.
 */
#include "gfx/d3d12/D3D12Compute.h"

#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12RenderSurfaces.h"
#include "gfx/d3d12/D3D12Samplers.h"
#include "gfx/d3d12/D3D12Skinning.h"
#include "gfx/d3d12/D3D12StateCaches.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/device/ComputeDeviceTypes.h"
#include "gfx/mesh/BoneWeights.h"
#include "gfx/mesh/SkinJob.h"
#include "images/TextureFormat.h"
#include "math/Matrix4x4.h"

#include "D3D12TestPrograms.h"
#include "D3D12TestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Each thread reads its input word, multiplies it by the constant and adds
// its index; the structure gets the sum and its float, the raw buffer the sum.
const char kArithmeticProgram[] = R"(cs_5_0
threads 4 1 1
cbuffer cb0[1]
structuredbuffer t0 4
rwstructuredbuffer u0 8
rwbyteaddressbuffer u1
ld_structured r0.x, vThreadID.x, l(0), t0.xxxx
imad r1.x, r0.x, cb0[0].x, vThreadID.x
utof r1.y, r1.x
store_structured u0.xy, vThreadID.x, l(0), r1.xyxx
ishl r2.x, vThreadID.x, l(2)
store_raw u1.x, r2.x, r1.x
ret
)";

// Each thread writes its index + 1 into its own structure.
const char kCountingProgram[] = R"(cs_5_0
threads 1 1 1
rwstructuredbuffer u0 4
iadd r0.x, vThreadID.x, l(1)
store_structured u0.x, vThreadID.x, l(0), r0.x
ret
)";

// Adds a texture id map and helpers to the device fixture. TearDown undoes things in a fixed
// order: the objects the helpers made, then the device, then the id map, and the base fixture
// last.
class D3D12ComputeTest : public D3D12GraphicsDeviceTestBase
{
protected:
    void SetUp() override
    {
        D3D12GraphicsDeviceTestBase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateTextureIdMap();
    }
    void TearDown() override
    {
        // The device can be null when the base SetUp skipped or failed, and then there is nothing
        // to delete through it.
        if (device)
        {
            for (DeviceComputeProgram* program : m_Programs)
                device->DeleteComputeProgram(program);
            for (RenderSurface*& surface : m_Surfaces)
                device->DestroyRenderSurface(surface);
            for (DeviceBuffer* buffer : m_Buffers)
                device->DeleteBuffer(buffer);
            DeleteTagged(device, kGraphicsDeviceCategory);
            // The pointer is cleared so that the base TearDown does not meet a device that is
            // already deleted.
            device = nullptr;
        }
        DestroyTextureIdMap();
        D3D12GraphicsDeviceTestBase::TearDown();
    }

    // Assembles the text into shader bytecode and makes a program from it. A failed assembly marks
    // the test as failed but does not stop it, since a function with a return value cannot use
    // ASSERT. The result is remembered for TearDown, so a test that deletes its program must also
    // take it off the list.
    DeviceComputeProgram* Program(const char* text)
    {
        DynamicArray<uint8_t> code{MemoryCategory::Temporary};
        std::string error;
        EXPECT_TRUE(AssembleDxbc(text, code, error)) << error;
        void* made = device->CreateComputeProgram(nullptr, code.data(), int32_t(code.size()));
        m_Programs.push_back(static_cast<DeviceComputeProgram*>(made));
        return static_cast<DeviceComputeProgram*>(made);
    }
    // Makes a buffer of count * stride bytes and fills it from the start when words are given;
    // with an empty list no contents are uploaded. The handle is not remembered for TearDown.
    int32_t Buffer(int32_t count, int32_t stride, uint32_t flags, const std::vector<uint32_t>& words)
    {
        const int32_t handle = device->CreateComputeBufferHandle(ComputeBufferDescription{count, stride, int32_t(flags)});
        EXPECT_NE(handle, 0);
        if (!words.empty())
            device->SetComputeBufferBytes(handle, words.data(), int32_t(words.size() * 4));
        return handle;
    }
    // Reads count words from the start of the buffer. The whole length must come back, so count *
    // 4 may not exceed the buffer's size.
    std::vector<uint32_t> Words(int32_t handle, size_t count)
    {
        std::vector<uint32_t> words(count, 0);
        EXPECT_EQ(device->GetComputeBufferBytes(handle, words.data(), int32_t(count * 4)), int32_t(count * 4));
        return words;
    }
    // No constant buffers, and one buffer UAV at slot 0.
    void BindWriter(int32_t handle)
    {
        device->UpdateComputeConstantBuffers(0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // The tables point at this local and at the parameter, so they are good for the
        // SetComputeResources call and no longer.
        const uint32_t slot = 0;
        ComputeResourceTables tables = {};
        tables.randomWriteCount = 1;
        tables.randomWriteBufferHandles = &handle;
        tables.randomWriteBindPoints = &slot;
        device->SetComputeResources(tables);
    }
    // Makes a colour surface that TearDown destroys. With an id such as 8 its record can be found
    // among the device's textures; 0 is passed where no lookup by id is needed.
    D3D12RenderSurface* Target(int32_t textureId, int32_t width, int32_t height, uint32_t flags)
    {
        RenderSurface* surface = nullptr;
        device->MakeColorSurface(surface, textureId, width, height, 1, 1, 2, kRTFormatDefault, flags);
        m_Surfaces.push_back(surface);
        return static_cast<D3D12RenderSurface*>(surface);
    }
    // Makes a vertex buffer and uploads its contents in one go. The mode decides its use: the
    // skinning tests pass kD3D12BufferStreamOut for the buffer that receives the skinned vertices
    // and 0 for the inputs.
    D3D12Buffer* VertexBuffer(int32_t mode, const void* data, int32_t bytes)
    {
        DeviceBuffer* buffer = device->CreateVertexBuffer();
        device->UpdateBuffer(buffer, mode, 0, bytes, data, 0);
        m_Buffers.push_back(buffer);
        return static_cast<D3D12Buffer*>(buffer);
    }
    // Copies the whole buffer into readback memory and waits, because the GPU must have finished
    // the copy before Map gives the right bytes.
    std::vector<float> ReadFloats(D3D12Buffer* buffer)
    {
        ID3D12Resource* readback = CreateReadbackBuffer(buffer->GetByteSize());
        D3D12CommandContext& context = device->Core().GetContext();
        context.SetResourceState(buffer->GetResource(), D3D12_RESOURCE_STATE_COPY_SOURCE);
        context.GetCommandList()->CopyResource(readback, buffer->GetResource());
        // Puts the buffer back into its steady state after the copy, so that later work finds it
        // where it expects it.
        context.SetResourceState(buffer->GetResource(), buffer->SteadyState());
        device->FinishAndWait();
        std::vector<float> floats(buffer->GetByteSize() / 4);
        void* mapped = nullptr;
        EXPECT_TRUE(D3D12Succeeded(readback->Map(0, nullptr, &mapped)));
        std::memcpy(floats.data(), mapped, floats.size() * 4);
        readback->Unmap(0, nullptr);
        readback->Release();
        return floats;
    }

    std::vector<DeviceComputeProgram*> m_Programs;
    std::vector<RenderSurface*> m_Surfaces;
    std::vector<DeviceBuffer*> m_Buffers;
};

TEST_F(D3D12ComputeTest, ADispatchWithoutBindingsHasARootSignatureWithoutParameters)
{
    DeviceComputeProgram* program = Program("cs_5_0\nthreads 1 1 1\nret\n");
    ASSERT_NE(program, nullptr);
    ComputeResourceTables none = {};
    device->UpdateComputeConstantBuffers(0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
    device->SetComputeResources(none);
    const DescriptorLayout layout = BuildD3D12ComputeLayout(GetD3D12ComputeBindings());
    DescriptorLayout expected = {};
    // The compute bit shares a field with the UAV count. With no UAVs bound the bit is all that
    // sets this layout apart from a zeroed one.
    expected.uavCountAndCompute = kComputeLayoutBit;
    // Compares the raw bytes of the whole layout, so a leftover value in an unused field would
    // fail here too.
    EXPECT_EQ(std::memcmp(&layout, &expected, sizeof layout), 0);
    RootSignatureParameters parameters;
    BuildRootSignatureParameters(layout, parameters);
    EXPECT_TRUE(parameters.parameters.empty());

    D3D12PipelineCaches& caches = *device->Core().GetDrawResources().caches;
    device->DispatchCompute(program, 1, 1, 1);
    EXPECT_TRUE(device->Core().GetContext().CanDispatch()) << "the empty root signature and its pipeline exist";
    // The cache is shared, so the test does not assume it holds one pipeline. It keeps the size
    // and later expects exactly one fewer.
    const size_t pipelines = caches.compute.Size();
    EXPECT_GE(pipelines, 1u);
    device->FinishAndWait();

    // A program that goes takes its pipelines with it once the GPU is past them.
    device->DeleteComputeProgram(program);
    // The program is already deleted; left in the list, it would be deleted a second time by
    // TearDown.
    m_Programs.clear();
    // The pipeline goes after the GPU has passed its last use, so the size is compared after the
    // device is idle.
    device->Core().WaitForIdle();
    EXPECT_EQ(caches.compute.Size(), pipelines - 1);
}

TEST_F(D3D12ComputeTest, AProgramReadsABufferAndAConstantAndWritesStructuredAndRawBuffers)
{
    DeviceComputeProgram* program = Program(kArithmeticProgram);
    const int32_t input = Buffer(4, 4, 0, {10, 20, 30, 40});
    // Each thread stores two words here, the sum and the same value as a float, hence the stride
    // of 8. The raw buffer takes one word per thread at byte 4 * index.
    const int32_t structured = Buffer(4, 8, 0, {});
    const int32_t raw = Buffer(4, 4, kD3D12ComputeBufferRaw, {});

    void* constants = nullptr;
    const int32_t size = 16;
    device->CreateComputeConstantBuffers(1, &size, &constants);
    // Only the first component is used by the program: cb0[0].x is the multiplier 3.
    const uint32_t multiplier[4] = {3, 0, 0, 0};
    const int32_t offset = 0, slot = 0;
    device->UpdateComputeConstantBuffers(1, &constants, 1, 16, reinterpret_cast<const uint8_t*>(multiplier), &size,
                                         &offset, &slot);
    const int32_t bufferSlot = 0;
    const int32_t writers[2] = {structured, raw};
    // The slots match the program's declarations: u0 is the structured buffer and u1 the raw one.
    const uint32_t writerSlots[2] = {0, 1};
    ComputeResourceTables tables = {};
    tables.bufferCount = 1;
    tables.bufferHandles = &input;
    tables.bufferBindPoints = &bufferSlot;
    tables.randomWriteCount = 2;
    tables.randomWriteBufferHandles = writers;
    tables.randomWriteBindPoints = writerSlots;
    device->SetComputeResources(tables);
    device->DispatchCompute(program, 1, 1, 1);

    const std::vector<uint32_t> pairs = Words(structured, 8);
    const std::vector<uint32_t> sums = Words(raw, 4);
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The inputs are 10, 20, 30 and 40, so thread 1 gives 20 * 3 + 1 = 61 and thread 3 gives
        // 40 * 3 + 3 = 123.
        const uint32_t sum = (10 + 10 * i) * 3 + i;
        EXPECT_EQ(pairs[2 * i], sum) << i;
        float asFloat = 0;
        // The second word holds the bits of a float, so it is copied into one and not converted.
        std::memcpy(&asFloat, &pairs[2 * i + 1], 4);
        EXPECT_EQ(asFloat, float(sum)) << i;
        EXPECT_EQ(sums[i], sum) << i;
    }
    device->DestroyComputeConstantBuffers(1, &constants);
}

TEST_F(D3D12ComputeTest, AnIndirectDispatchReadsItsGroupCountsFromABuffer)
{
    DeviceComputeProgram* program = Program(kCountingProgram);
    const int32_t target = Buffer(8, 4, 0, std::vector<uint32_t>(8, 0));
    // The counts start at byte 4: three groups.
    const int32_t arguments = Buffer(4, 4, 0, {9, 3, 1, 1});
    BindWriter(target);
    // Offset 4 skips the 9 and reads (3, 1, 1). With one thread per group, three threads write 1,
    // 2 and 3 and the other five words stay 0.
    device->DispatchComputeIndirect(program, arguments, 4);
    EXPECT_EQ(Words(target, 8), (std::vector<uint32_t>{1, 2, 3, 0, 0, 0, 0, 0}));

    // Arguments past the buffer's end, an unknown buffer or no program: nothing.
    device->SetComputeBufferBytes(target, std::vector<uint32_t>(8, 0).data(), 32);
    // Three counts take 12 bytes, and from offset 8 they would end at byte 20 of 16. Had the nines
    // been used as counts, the cleared target would show it.
    const int32_t nine = Buffer(4, 4, 0, {9, 9, 9, 9});
    BindWriter(target);
    LogCapture log;
    device->DispatchComputeIndirect(program, nine, 8);
    device->DispatchComputeIndirect(program, 999, 0);
    device->DispatchComputeIndirect(nullptr, arguments, 4);
    EXPECT_EQ(Words(target, 8), std::vector<uint32_t>(8, 0));
}

TEST_F(D3D12ComputeTest, TextureSamplerAndUnorderedEntriesBindAsTheirWordsSay)
{
    const std::vector<uint8_t> texel = {255, 0, 0, 255};
    TextureUploadParameters upload = {};
    upload.format = kTexFormatR8G8B8A8;
    upload.width = 1;
    upload.height = 1;
    upload.depth = 1;
    upload.mipCount = 1;
    device->UploadTexture2D(7, upload, texel.data());
    const D3D12TextureRecord* texture = device->GetTextures().Find(7);
    ASSERT_NE(texture, nullptr);
    D3D12RenderSurface* surface = Target(8, 8, 8, kD3D12SurfaceRandomWrite);
    const D3D12TextureRecord* writable = device->GetTextures().Find(8);
    ASSERT_NE(writable, nullptr);
    // The second view is the texture's UAV, which the surface has because it was made with the
    // random-write flag.
    ASSERT_NE(writable->secondView.block, nullptr);
    const int32_t buffer = Buffer(4, 4, 0, {});

    // Texture 7 at SRV 3 without a sampler, and at SRV 1 with sampler 2; a
    // built-in sampler at slot 0; the texture's UAV at 1, the buffer's at 0.
    const int32_t textureIds[2] = {7, 7};
    // The low half of a word is the SRV slot and the high half the sampler slot: 0x00020001 means
    // view 1 and sampler 2, while 0xFFFF in the high half means no sampler.
    const int32_t textureWords[2] = {int32_t(0xFFFF0003u), int32_t(0x00020001u)};
    // The high half picks the built-in sampler, here 1, and the low half the slot it goes to, here
    // 0.
    const uint32_t builtIn = 1u << 16 | 0u;
    const int32_t writerBuffers[2] = {buffer, 0};
    const int32_t writerTextures[2] = {0, 8};
    // The buffer and texture arrays run in parallel, and the bit in the slot word tells which of
    // them an entry takes. Entry 0 is the buffer at slot 0 and entry 1 is texture 8 at slot 1; the
    // zeros fill the places not used.
    const uint32_t writerSlots[2] = {0, 1 | kComputeRandomWriteTextureBit};
    ComputeResourceTables tables = {};
    // Binds just the first entry, so that the counts can be checked without the sampler of the
    // second.
    tables.textureCount = 1;
    tables.textureIds = textureIds;
    tables.textureBindPoints = textureWords;
    device->SetComputeResources(tables);
    const D3D12ComputeBindings& bound = GetD3D12ComputeBindings();
    // The count is the highest slot in use plus one, so a single view at slot 3 gives 4.
    EXPECT_EQ(bound.srvCount, 4);
    EXPECT_EQ(bound.samplerCount, 0) << "sampler slot 0xFFFF binds the view only";
    EXPECT_EQ(bound.tables.stages[0].srvs[3].ptr, texture->view.cpu.ptr);
    EXPECT_EQ(bound.tables.stages[0].srvResources[3], texture->resource);

    tables.textureCount = 2;
    tables.samplerCount = 1;
    tables.samplers = &builtIn;
    tables.randomWriteCount = 2;
    tables.randomWriteBufferHandles = writerBuffers;
    tables.randomWriteTextureIds = writerTextures;
    tables.randomWriteBindPoints = writerSlots;
    // The same tables are bound again with more entries. The reference taken above shows the new
    // state, as the call updates the bindings in place.
    device->SetComputeResources(tables);
    // Sampler slots 0 and 2 are in use, so the count is 2 + 1.
    EXPECT_EQ(bound.samplerCount, 3);
    EXPECT_EQ(bound.tables.stages[0].samplers[2].ptr, texture->sampler.cpu.ptr);
    EXPECT_EQ(bound.tables.stages[0].samplers[0].ptr, GetSamplerCache()->GetBuiltIn(1).cpu.ptr);
    EXPECT_EQ(bound.tables.stages[0].srvs[1].ptr, texture->view.cpu.ptr);
    EXPECT_EQ(bound.uavCount, 2);
    EXPECT_EQ(bound.tables.uavs[0].ptr, device->FindComputeBuffer(buffer)->unorderedView.cpu.ptr);
    EXPECT_EQ(bound.tables.uavs[1].ptr, writable->secondView.cpu.ptr);
    EXPECT_EQ(bound.tables.uavResources[1], surface->views.resource);

    // The texture's UAV written by a dispatch: every pixel red.
    DeviceComputeProgram* fill = Program(kFillComputeProgram);
    // The bit alone means a texture at slot 0, because the slot number in the low bits is 0.
    const uint32_t textureSlot = kComputeRandomWriteTextureBit;
    const int32_t eight = 8;
    ComputeResourceTables writer = {};
    writer.randomWriteCount = 1;
    writer.randomWriteTextureIds = &eight;
    // The buffer handles stay null here, since the one entry is marked as a texture.
    writer.randomWriteBindPoints = &textureSlot;
    device->UpdateComputeConstantBuffers(0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
    device->SetComputeResources(writer);
    device->DispatchCompute(fill, 1, 1, 1);
    // ReadPixelsRGBA reads the current render target, so the surface the dispatch wrote is set as
    // target first.
    device->SetRenderTargets(surface, nullptr);
    uint8_t rgba[8 * 8 * 4] = {};
    ASSERT_TRUE(device->ReadPixelsRGBA(0, 0, 8, 8, rgba));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(std::memcmp(rgba + 4 * i, texel.data(), 4), 0) << "pixel " << i;
}

TEST_F(D3D12ComputeTest, ABindingPastTheTablesIsRefusedAndTheDispatchDoesNothing)
{
    DeviceComputeProgram* program = Program(kCountingProgram);
    const int32_t target = Buffer(4, 4, 0, std::vector<uint32_t>(4, 0));
    const int32_t seven = 7;
    // Each case puts one binding at the first slot past its table and keeps the others in range:
    // slots end at 31 for views and samplers, 7 for UAVs and 15 for constant buffers. The texture
    // word 0xFFFF0000 stands for view slot 0 without a sampler.
    const struct
    {
        const char* what;
        int32_t textureWord;
        uint32_t sampler;
        int32_t bufferSlot;
        uint32_t extraUav;
        int32_t constantSlot;
    } cases[] = {
        {"SRV slot 32", 32 | int32_t(0xFFFF0000u), 0, 0, 1, 0},
        {"texture sampler slot 32", int32_t(32u << 16), 0, 0, 1, 0},
        {"built-in sampler slot 32", int32_t(0xFFFF0000u), 32, 0, 1, 0},
        {"buffer slot 32", int32_t(0xFFFF0000u), 0, 32, 1, 0},
        {"buffer UAV slot 8", int32_t(0xFFFF0000u), 0, 0, 8, 0},
        {"texture UAV slot 8", int32_t(0xFFFF0000u), 0, 0, 8 | kComputeRandomWriteTextureBit, 0},
        {"constant buffer slot 16", int32_t(0xFFFF0000u), 0, 0, 1, 16},
    };
    void* constants = nullptr;
    const int32_t size = 16;
    device->CreateComputeConstantBuffers(1, &size, &constants);
    LogCapture log;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int32_t zero = 0;
        const uint8_t bytes[16] = {};
        // Constants are bound anew for each case, so the bad slot 16 of the last one cannot affect
        // the others.
        device->UpdateComputeConstantBuffers(1, &constants, 1, 16, bytes, &size, &zero, &c.constantSlot);
        const int32_t writers[2] = {target, 0};
        const int32_t textures[2] = {0, 7};
        const uint32_t slots[2] = {0, c.extraUav};
        ComputeResourceTables tables = {};
        tables.textureCount = 1;
        tables.textureIds = &seven;
        tables.textureBindPoints = &c.textureWord;
        tables.samplerCount = 1;
        tables.samplers = &c.sampler;
        tables.bufferCount = 1;
        tables.bufferHandles = &target;
        tables.bufferBindPoints = &c.bufferSlot;
        tables.randomWriteCount = 2;
        tables.randomWriteBufferHandles = writers;
        tables.randomWriteTextureIds = textures;
        tables.randomWriteBindPoints = slots;
        device->SetComputeResources(tables);
        device->DispatchCompute(program, 4, 1, 1);
        // Four groups would have written 1, 2, 3, 4, so words that are still 0 show that the
        // dispatch did not run, although the target itself is bound at a valid slot.
        EXPECT_EQ(Words(target, 4), std::vector<uint32_t>(4, 0));
    }
    // Each refusal says so once.
    std::vector<std::string> texts;
    for (const LogCapture::Record& record : LogCapture::Records())
    {
        EXPECT_NE(record.message.find("the dispatch is skipped"), std::string::npos) << record.message;
        // The text is looked up before it is added to the list, so a message logged twice would be
        // found here.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), record.message), 0) << record.message;
        texts.push_back(record.message);
    }
    // Seven cases give five messages: the two sampler cases share one, and so do the two UAV
    // cases.
    EXPECT_EQ(texts.size(), 5u) << "SRV, sampler, buffer, UAV and constant-buffer slots";

    // The next binding that fits dispatches again.
    BindWriter(target);
    // The refusals leave nothing behind that would stop this dispatch; BindWriter has replaced
    // both the constants and the resources.
    device->DispatchCompute(program, 4, 1, 1);
    EXPECT_EQ(Words(target, 4), (std::vector<uint32_t>{1, 2, 3, 4}));
    // A buffer let go while bound takes the binding along.
    EXPECT_TRUE(GetD3D12ComputeBindings().resourcesValid);
    device->ReleaseComputeBuffer(target);
    // Releasing a bound buffer marks the resources as invalid, so the bindings do not go on naming
    // a buffer that is gone. New resources must be bound before the next dispatch.
    EXPECT_FALSE(GetD3D12ComputeBindings().resourcesValid);
    device->DestroyComputeConstantBuffers(1, &constants);
}

// Four vertices skinned on the GPU read back as the processor's skinning of
// the same input makes them, for each channel layout and bone count.
struct SkinSource
{
    // The three channels come to ten floats, or 40 bytes, which is the stride of the layout that
    // holds them all.
    float position[3];
    float normal[3];
    float tangent[4];
};

// Runs four channel layouts with one, two and four bones per vertex, twelve combinations in all.
// The GPU result is compared float by float with a SkinJob fed the same bytes, except for tangents
// without normals, which are compared with an earlier GPU result.
TEST_F(D3D12ComputeTest, GpuSkinningWritesWhatTheProcessorSkinningMakes)
{
    Matrix4x4 bones[4];
    for (int b = 0; b < 4; ++b)
    {
        bones[b].SetIdentity();
        // Column 3 holds the translation, different for each bone: bone 0 moves by (-1, 0, 2) and
        // bone 3 by (2, 1.5, 2). A wrong bone index therefore shows in the position.
        bones[b].Get(0, 3) = float(b) - 1.0f;
        bones[b].Get(1, 3) = 0.5f * float(b);
        bones[b].Get(2, 3) = 2.0f;
    }
    // A quarter turn around z and a scale of 2 along x.
    bones[1].Get(0, 0) = 0;
    bones[1].Get(0, 1) = -1;
    bones[1].Get(1, 0) = 1;
    bones[1].Get(1, 1) = 0;
    bones[3].Get(0, 0) = 2;
    const SkinSource vertices[4] = {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0, 1}},
                                    {{1, 0, 0}, {0, 1, 0}, {0, 1, 0, -1}},
                                    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1, 1}},
                                    {{1, 1, 1}, {0.6f, 0.8f, 0}, {0.8f, 0, 0.6f, -1}}};
    // With one bone per vertex there is an index and no weight. Vertex 1 at (1, 0, 0) is turned by
    // bone 1 to (0, 1, 0) and moved by (0, 0.5, 2), which gives (0, 1.5, 2).
    const uint32_t one[4] = {0, 1, 2, 3};
    const BoneWeights2 two[4] = {{{1, 0}, {0, 1}}, {{0, 1}, {0, 1}}, {{0.5f, 0.5f}, {1, 3}}, {{0.25f, 0.75f}, {3, 2}}};
    // The weights of each vertex add up to 1. Vertex 2 names bones 3 and 1 twice with zero weight
    // on the repeats, so it is the same even blend of bones 1 and 3 as in the two-bone set.
    const BoneWeights4 four[4] = {{{1, 0, 0, 0}, {0, 1, 2, 3}},
                                  {{0.25f, 0.25f, 0.25f, 0.25f}, {0, 1, 2, 3}},
                                  {{0.5f, 0, 0.5f, 0}, {3, 3, 1, 1}},
                                  {{0.1f, 0.2f, 0.3f, 0.4f}, {2, 0, 3, 1}}};
    const void* influences[3] = {one, two, four};
    const int32_t influenceBytes[3] = {sizeof one, sizeof two, sizeof four};
    const int32_t boneCounts[3] = {1, 2, 4};

    DeviceSkinObject* skin = device->CreateSkinObject();
    device->SetSkinBoneMatrices(skin, bones, 4);
    // The layouts' channels packed one after another, as the source streams.
    const struct
    {
        // Bit 0x1 is the position, 0x2 the normal and 0x80 the tangent. The stride is the sum of
        // the channels: 12 for a position, 24 with normals, 40 with tangents as well, and 12 + 16
        // = 28 for position and tangent.
        uint32_t mask;
        int32_t stride;
        bool normals;
        bool tangents;
    } layouts[] = {{0x1, 12, false, false}, {0x3, 24, true, false}, {0x83, 40, true, true}, {0x81, 28, false, true}};
    // Filled while the full layout 0x83 runs and read by 0x81, one list per bone count. The full
    // layout must therefore stay ahead of 0x81 in the table.
    std::vector<float> tangentsOfFullLayout[3];
    for (const auto& layout : layouts)
        for (int k = 0; k < 3; ++k)
        {
            SCOPED_TRACE("mask " + std::to_string(layout.mask) + ", bones " + std::to_string(boneCounts[k]));
            std::vector<float> source;
            for (const SkinSource& v : vertices)
            {
                // Adds just the channels this layout has, with no gaps, so the source has the same
                // stride as the output.
                source.insert(source.end(), v.position, v.position + 3);
                if (layout.normals)
                    source.insert(source.end(), v.normal, v.normal + 3);
                if (layout.tangents)
                    source.insert(source.end(), v.tangent, v.tangent + 4);
            }
            const int32_t bytes = layout.stride * 4;
            const std::vector<float> sentinel(size_t(bytes / 4), -7.0f);
            D3D12Buffer* input = VertexBuffer(0, source.data(), bytes);
            D3D12Buffer* weights = VertexBuffer(0, influences[k], influenceBytes[k]);
            // The output starts out full of -7, so a float the GPU pass leaves unwritten differs
            // from the skinned value.
            D3D12Buffer* output = VertexBuffer(kD3D12BufferStreamOut, sentinel.data(), bytes);
            device->SkinOnGpu(weights, input, skin, output, 4, layout.stride, boneCounts[k], int32_t(layout.mask), 1);
            const std::vector<float> gpu = ReadFloats(output);

            // Starts from the same sentinel, so where the processor writes nothing -7 remains. For
            // tangents without normals this is no usable reference, hence the separate comparison
            // below.
            std::vector<float> cpu = sentinel;
            SkinJob* job = SkinJob::Create(4, 0, false);
            // The job has its own matrix storage, made for four bones by Create, so the matrices
            // are copied in.
            std::memcpy(static_cast<void*>(job->boneMatrices), bones, sizeof bones);
            job->bonesPerVertex = boneCounts[k];
            // Influences and vertex streams are handed over as plain pointers, so these arrays
            // must stay alive until the dispatch is done.
            job->influences = influences[k];
            job->boneCount = 4;
            job->sourceVertices = reinterpret_cast<const uint8_t*>(source.data());
            job->outputVertices = reinterpret_cast<uint8_t*>(cpu.data());
            job->sourceStride = layout.stride;
            job->outputStride = layout.stride;
            job->normalOffset = 12;
            // Tangents follow the normals at byte 24 when there are any, and otherwise come right
            // after the position at byte 12.
            job->tangentOffset = layout.normals ? 24 : 12;
            job->hasNormals = layout.normals;
            job->hasTangents = layout.tangents;
            job->vertexCount = 4;
            SkinJob::Dispatch(job);
            SkinJob::Destroy(job);

            ASSERT_EQ(gpu.size(), cpu.size());
            const size_t floatsPerVertex = size_t(layout.stride / 4);
            for (size_t i = 0; i < gpu.size(); ++i)
            {
                // Position of this float inside its vertex: 0 to 2 are the position, and in layout
                // 0x81 the numbers from 3 on are the tangent.
                const size_t within = i % floatsPerVertex;
                // The processor skins tangents only with normals: without
                // normals the tangents are checked against the full layout's.
                if (layout.tangents && !layout.normals && within >= 3)
                {
                    const size_t vertex = i / floatsPerVertex;
                    // The kept list has four floats per vertex. Float 17 with seven floats per
                    // vertex is vertex 2, place 3, and so is compared with entry 2 * 4 + 3 - 3 =
                    // 8.
                    EXPECT_NEAR(gpu[i], tangentsOfFullLayout[k][vertex * 4 + within - 3], 1e-5f) << "float " << i;
                    continue;
                }
                EXPECT_NEAR(gpu[i], cpu[i], 1e-5f) << "float " << i;
            }
            // In the full layout a vertex has ten floats and the tangent takes numbers 6 to 9, so
            // vertex 2 gives floats 26 to 29. They have already been checked against the processor
            // at this point.
            if (layout.tangents && layout.normals)
                for (size_t v = 0; v < 4; ++v)
                    tangentsOfFullLayout[k].insert(tangentsOfFullLayout[k].end(), gpu.begin() + long(v * 10 + 6),
                                                   gpu.begin() + long(v * 10 + 10));
        }
    device->DeleteSkinObject(skin);
}

TEST_F(D3D12ComputeTest, SkinningWithAnotherBoneCountIsRefusedOncePerCountAndWritesNothing)
{
    const float source[4 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const BoneWeights4 weights[4] = {};
    const std::vector<float> sentinel(12, -7.0f);
    D3D12Buffer* input = VertexBuffer(0, source, sizeof source);
    D3D12Buffer* influences = VertexBuffer(0, weights, sizeof weights);
    D3D12Buffer* output = VertexBuffer(kD3D12BufferStreamOut, sentinel.data(), int32_t(sentinel.size() * 4));
    DeviceSkinObject* skin = device->CreateSkinObject();
    Matrix4x4 bone;
    bone.SetIdentity();
    device->SetSkinBoneMatrices(skin, &bone, 1);
    PrintCapture print;
    // The repeated 3 prints nothing new, so the four calls give three lines: one each for 3, 5 and
    // 0.
    for (int32_t count : {3, 3, 5, 0})
        device->SkinOnGpu(influences, input, skin, output, 4, 12, count, 1, 1);
    ASSERT_EQ(PrintCapture::Lines().size(), 3u);
    EXPECT_NE(PrintCapture::Lines()[0].find("3 bones per vertex"), std::string::npos) << PrintCapture::Lines()[0];
    EXPECT_NE(PrintCapture::Lines()[1].find("5 bones per vertex"), std::string::npos) << PrintCapture::Lines()[1];
    // The refusal comes before any output is written, so the buffer still holds the sentinel
    // throughout.
    EXPECT_EQ(ReadFloats(output), sentinel);
    // The refusal matches the layout lookup, which gives null for a bone count it does not
    // support. For a supported one the output stride equals the packed channels, 12 + 12 + 16 = 40
    // bytes.
    EXPECT_EQ(GetSkinningLayout(1, 3), nullptr);
    ASSERT_NE(GetSkinningLayout(0x83, 4), nullptr);
    EXPECT_EQ(GetSkinningLayout(0x83, 4)->outputStride, 40u);
    device->DeleteSkinObject(skin);
}

// A blit of (0, 0, 1, 1) covers the whole source: each corner of the target
// shows the source's texel of that corner (the first row at the bottom).
TEST_F(D3D12ComputeTest, ABlitOfTheUnitRectangleSamplesTheWholeSource)
{
    // Two rows of two texels: red and green in the first row, blue and white in the second. Four
    // different colours show a flip along either axis.
    const std::vector<uint8_t> texels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    TextureUploadParameters upload = {};
    upload.format = kTexFormatR8G8B8A8;
    upload.width = 2;
    upload.height = 2;
    upload.depth = 1;
    upload.mipCount = 1;
    device->UploadTexture2D(5, upload, texels.data());
    const D3D12TextureRecord* source = device->GetTextures().Find(5);
    ASSERT_NE(source, nullptr);
    D3D12RenderSurface* target = Target(0, 4, 4, 0);
    ASSERT_TRUE(device->BlitTexture(target, 0, 0, 1, 1, source->resource, source->view.cpu));
    // The blit is given its target directly, but the pixels are read from the bound render target,
    // so it has to be set here.
    device->SetRenderTargets(target, nullptr);
    uint8_t rgba[4 * 4 * 4] = {};
    ASSERT_TRUE(device->ReadPixelsRGBA(0, 0, 4, 4, rgba));
    // Four bytes per pixel and four pixels per row, so pixel (3, 3) starts at byte 60.
    const auto pixel = [&](int x, int y) { return std::vector<uint8_t>(rgba + (y * 4 + x) * 4, rgba + (y * 4 + x) * 4 + 4); };
    const auto texel = [&](int i) { return std::vector<uint8_t>(texels.begin() + i * 4, texels.begin() + i * 4 + 4); };
    // Compares the corners alone. Pixels nearer the middle of the 4 x 4 target lie between texel
    // centres, where the colour would depend on the filter.
    EXPECT_EQ(pixel(0, 0), texel(0));
    EXPECT_EQ(pixel(3, 0), texel(1));
    EXPECT_EQ(pixel(0, 3), texel(2));
    EXPECT_EQ(pixel(3, 3), texel(3));
    // Without a target the blit reports false and the test carries on.
    EXPECT_FALSE(device->BlitTexture(nullptr, 0, 0, 1, 1, source->resource, source->view.cpu));
}

} // namespace
