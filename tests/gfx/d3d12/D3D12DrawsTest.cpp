/*
 * Checks drawing through the D3D12 device by what reaches pixels, frame counters and device state.
 * The base fixture creates six clip-space corners, an index buffer and two programs; a test sets
 * viewport and clear colour, binds programs, draws a byte range of the indices, then copies the
 * back buffer to memory and compares words. The job fixtures build on it: they install settings
 * and a job queue before the device exists, run eight tasks that draw through the device handed to
 * them, and record what those tasks saw. Reading back waits for the GPU, so resources a test made
 * itself are deleted after that point. One last test reads a window through X11 instead.
 */
#include "gfx/d3d12/D3D12Draws.h"

#include "app/GlobalJobQueue.h"
#include "app/settings/ApplicationSettings.h"
#include "object/ManagerTable.h"

#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12StateCaches.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Programs.h"
#include "gfx/device/ComputeDeviceTypes.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/shaders/DeviceProgramParameters.h"

#include "D3D12TestPrograms.h"
#include "D3D12TestSupport.h"
#include "gfx/d3d12/D3D12SwapChain.h"
#include "gfx/vulkan/VulkanTestDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Leftover indices are dropped: 7 in a triangle list give 7 / 3 = 2. A strip gives count - 2, so 5
// give 3 and 2 give 0. Quads count as two triangles each, so 8 indices give 4. A line strip of 0
// must give 0, not -1, and the unknown topology 9 gives 0 whatever its count.
TEST(D3D12PrimitiveCountTest, EachTopologyCountsItsPrimitives)
{
    struct Case
    {
        int32_t topology;
        int32_t count;
        int32_t primitives;
    } const cases[] = {{kD3D12TopologyTriangles, 7, 2},   {kD3D12TopologyTriangleStrip, 5, 3},
                       {kD3D12TopologyTriangleStrip, 2, 0}, {kD3D12TopologyQuads, 8, 4},
                       {kD3D12TopologyLines, 5, 2},        {kD3D12TopologyLineStrip, 4, 3},
                       {kD3D12TopologyPoints, 3, 3},       {9, 30, 0},
                       {kD3D12TopologyLineStrip, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CountD3D12Primitives(c.topology, c.count), c.primitives) << c.topology << " x " << c.count;
}

// A position-only mesh drawn from vertex and index buffers into the
// off-screen back buffer with a constant-colour pixel program.
class D3D12DrawsTest : public D3D12GraphicsDeviceTestBase
{
protected:
    // The base fixture must run first, since everything below is made on its device. A derived
    // fixture that needs something in place before the device is created does so before calling
    // this.
    void SetUp() override
    {
        D3D12GraphicsDeviceTestBase::SetUp();
        // A skip or fatal failure in the base only returns from that function, so it has to be
        // tested here before the device is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The target's size is taken from the back buffer itself, so pixel positions in the tests
        // are computed from m_Width and m_Height and not from fixed numbers.
        D3D12_RESOURCE_DESC desc;
        device->GetBackBufferColorViews().resource->GetDesc(&desc);
        m_Width = uint32_t(desc.Width);
        m_Height = desc.Height;
        m_Vertex = MakeProgram(16, kPassThroughVertexProgram, 0);
        m_Pixel = MakeProgram(18, kConstantColorPixelProgram, 1);
        ASSERT_TRUE(m_Vertex && m_Vertex->IsSupported() && m_Pixel && m_Pixel->IsSupported());
        // The pixel program reads one buffer of 16 bytes, which is the four floats BindColor
        // writes. The buffer's count of 1 also went into the program's header through MakeProgram
        // above.
        m_PixelParameters.AddConstantBuffer("TestDrawColor", 16, 0, kConstantBufferOrdinary);
        m_PixelParameters.AddVectorParam("TestDrawColorValue", 0, 0, kValueTypeFloat, 4, 0, nullptr);
        m_PixelParameters.Finalize();
        // The vertex parameters are finalized empty, so they also serve tests whose pixel program
        // takes no values.
        m_VertexParameters.Finalize();
        m_Layout.channels[0] = {0, 0, 0, 4};

        // Clip-space corners: the upper-left half and the lower-right half.
        const float corners[6][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1},
                                     {1, 1, 0, 1},  {1, -1, 0, 1}, {-1, -1, 0, 1}};
        // Both buffers stay owned by the fixture and are deleted in TearDown. A test that replaces
        // one must delete the old one and store the new one in the member.
        m_Vertices = device->CreateVertexBuffer();
        device->UpdateBuffer(m_Vertices, kD3D12BufferStatic, 0, int32_t(sizeof corners), corners, 0);
        // Three unused indices first: the ranges start 6 bytes in.
        const uint16_t indices[9] = {5, 5, 5, 0, 1, 2, 3, 4, 5};
        m_Indices = device->CreateIndexBuffer();
        device->UpdateBuffer(m_Indices, kD3D12BufferStatic, 0, int32_t(sizeof indices), indices, 0);
    }
    // Runs after a skipped or failed SetUp too, hence the checks for a device and for each buffer.
    // The objects go before the base teardown because deleting them needs the device.
    void TearDown() override
    {
        if (device)
        {
            if (m_Vertices)
                device->DeleteBuffer(m_Vertices);
            if (m_Indices)
                device->DeleteBuffer(m_Indices);
            for (DeviceProgram* program : m_Programs)
                device->DeleteGpuProgram(program);
        }
        D3D12GraphicsDeviceTestBase::TearDown();
    }

    // Assembles the text and puts a six-byte header in front of the bytecode. The header's third
    // byte is the constant buffer count; the second and fourth are the texture and sampler counts,
    // left at 0 here. The bytecode is copied into the blob, so the assembled program can go when
    // the function returns.
    DeviceProgram* MakeProgram(int32_t kind, const char* text, uint8_t constantBuffers)
    {
        const TestProgram program(text);
        const D3D12_SHADER_BYTECODE& code = program.Bytecode();
        std::vector<uint8_t> blob = {1, 0, constantBuffers, 0, 0, 0};
        const auto* bytes = static_cast<const uint8_t*>(code.pShaderBytecode);
        blob.insert(blob.end(), bytes, bytes + code.BytecodeLength);
        DeviceProgram* made = device->CreateGpuProgram(kind, blob.data(), int32_t(blob.size()));
        // Stored before the caller checks it, so a test that stops at an assertion still has its
        // program deleted in TearDown.
        m_Programs.push_back(made);
        return made;
    }

    // Binds the two programs with the colour in the pixel stage's buffer, on
    // the target device (the test's device when none is given).
    void BindColor(float r, float g, float b, GraphicsDevice* target = nullptr)
    {
        const float color[4] = {r, g, b, 1.0f};
        // The first word is a placeholder for the size, filled in once the list is complete.
        std::vector<uint32_t> words = {0, kValueBlockEnd, 1u << 16};
        for (float value : color)
        {
            uint32_t word;
            // The float's bits are copied, not its value converted: 1.0f must arrive as
            // 0x3F800000, not as the integer 1.
            std::memcpy(&word, &value, 4);
            words.push_back(word);
        }
        words.insert(words.end(), {kValueBlockEnd, 0, kBufferBlockEnd});
        // The first word holds the bytes that follow it. Three words, four colour floats and three
        // closing words make 10, so it becomes 10 * 4 - 4 = 36.
        words[0] = uint32_t(words.size() * 4 - 4);
        // A list without values in the same form: three words follow the first, hence 12.
        static const uint32_t kVertexWords[] = {12, kValueBlockEnd, 0, kBufferBlockEnd};
        // Stages past the first two are left null by the initializer. The three arrays run in
        // parallel, with vertex at 0 and pixel at 1.
        DeviceProgram* stages[kDeviceProgramStageCount] = {m_Vertex, m_Pixel};
        const void* parameters[kDeviceProgramStageCount] = {&m_VertexParameters, &m_PixelParameters};
        const uint8_t* values[kDeviceProgramStageCount] = {reinterpret_cast<const uint8_t*>(kVertexWords),
                                                           reinterpret_cast<const uint8_t*>(words.data())};
        (target ? target : device)->SetGpuPrograms(stages, parameters, values);
    }

    // Draws a range of the shared index buffer as a triangle list. The start is in bytes and an
    // index takes 2, so 6 skips the three unused ones: (6, 3) is the upper-left triangle, (12, 3)
    // the lower-right one and (6, 6) the whole viewport.
    void Draw(int32_t firstIndexBytes, int32_t indexCount, int32_t instances, GraphicsDevice* target = nullptr)
    {
        // The index buffer comes last, after the one vertex stream. Its stream entry is zero,
        // while the vertex entry's 16 is the stride of four floats.
        DeviceBuffer* buffers[2] = {m_Vertices, m_Indices};
        const DeviceVertexStream streams[2] = {{0, 16}, {0, 0}};
        DeviceDrawRange range = {};
        range.topology = kD3D12TopologyTriangles;
        range.firstIndex = firstIndexBytes;
        range.indexCount = indexCount;
        // Stays 6 however many indices are drawn, and it is this number that the vertex counter is
        // expected to grow by.
        range.vertexCount = 6;
        range.instanceCount = instances;
        (target ? target : device)->DrawBuffers(buffers, 2, streams, 1, &range, &m_Layout, 0);
    }

    // The back buffer's pixels (RGBA, little-endian words) after the work.
    std::vector<uint32_t> ReadBack()
    {
        // The copy is recorded behind the draws already made, and the wait below has to come
        // before mapping, or the memory could be read before the GPU has filled it. On failure the
        // result is empty, so callers assert the size before they index into it.
        D3D12CommandContext& context = device->Core().GetContext();
        ID3D12Resource* back = device->GetBackBufferColorViews().resource;
        D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
        ID3D12Resource* readback = RecordReadBack(context, back, footprint);
        std::vector<uint32_t> pixels;
        if (!readback)
            return pixels;
        device->FinishAndWait();
        uint8_t* mapped = nullptr;
        if (D3D12Succeeded(readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped))))
        {
            pixels.resize(size_t(m_Width) * m_Height);
            // Rows are copied one at a time because D3D12 aligns the row pitch to 256 bytes. A row
            // of 100 pixels takes 400 bytes but starts 512 after the one before, while the result
            // is packed without gaps.
            for (uint32_t y = 0; y < m_Height; ++y)
                std::memcpy(&pixels[y * m_Width], mapped + y * footprint.Footprint.RowPitch, m_Width * 4);
            readback->Unmap(0, nullptr);
        }
        ReleaseD3D12Object(readback);
        return pixels;
    }

    // The bottom-right pixel, which lies in the second triangle and so outside a Draw(6, 3, 1).
    uint32_t Last() const { return m_Width * m_Height - 1; }

    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    // These two point at programs that m_Programs holds, so they are not deleted separately.
    DeviceProgram* m_Vertex = nullptr;
    DeviceProgram* m_Pixel = nullptr;
    // Everything created through MakeProgram, plus what a test adds by hand, deleted together in
    // TearDown.
    std::vector<DeviceProgram*> m_Programs;
    DeviceProgramParameters m_VertexParameters;
    DeviceProgramParameters m_PixelParameters;
    VertexChannelLayout m_Layout = {};
    DeviceBuffer* m_Vertices = nullptr;
    DeviceBuffer* m_Indices = nullptr;
};

// Red is the lowest byte and alpha the highest, so blue reads as alpha FF, blue FF, green 00, red
// 00.
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kRed = 0xFF0000FFu;

TEST_F(D3D12DrawsTest, AMeshDrawnFromBuffersShowsInRealPixelsAndIsCounted)
{
    // What plug-ins get for the mesh's buffers.
    EXPECT_EQ(m_Vertices->GetNativeBuffer(), static_cast<D3D12Buffer*>(m_Vertices)->GetResource());
    EXPECT_NE(m_Vertices->GetNativeBuffer(), nullptr);
    device->SetFrameStatsEnabled(true);
    int32_t* counters = device->GetCurrentFrameStats().counterBlock;
    // A copy of the values, because the pointer refers to the live block that the draw below
    // changes. The checks compare differences, so earlier counts do not matter.
    const int32_t before[6] = {counters[0], counters[1], counters[2], counters[3], counters[4], counters[5]};
    device->SetViewport(RectInt{0, 0, int32_t(m_Width), int32_t(m_Height)});
    // The clear colour differs from the draw colour, so a blue pixel shows that the triangle did
    // not cover it.
    device->Clear(kClearColor | kClearDepth, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    BindColor(0.0f, 1.0f, 0.0f);
    // Index byte offset 6 starts at index 3; no instance count is one.
    Draw(6, 3, 0);
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), size_t(m_Width) * m_Height);
    EXPECT_EQ(pixels[0], kGreen) << "the triangle's first corner";
    // The triangle's edge runs from the top-right to the bottom-left corner, so the samples keep a
    // few pixels away from it: 4 in from the right on the top row, and the second pixel from
    // either side on the middle row.
    EXPECT_EQ(pixels[m_Width - 4], kGreen);
    EXPECT_EQ(pixels[(m_Height / 2) * m_Width + 1], kGreen) << "towards its third corner";
    EXPECT_EQ(pixels[(m_Height / 2) * m_Width + m_Width - 2], kBlue);
    EXPECT_EQ(pixels[Last()], kBlue) << "the clear colour beyond it";
    EXPECT_EQ(counters[kStatsTriangles] - before[kStatsTriangles], 1);
    EXPECT_EQ(counters[kStatsDrawCalls] - before[kStatsDrawCalls], 1);
    EXPECT_EQ(counters[kStatsBatches] - before[kStatsBatches], 1);
    // Six, the range's vertex count, although three indices were drawn.
    EXPECT_EQ(counters[kStatsVertices] - before[kStatsVertices], 6);
    device->SetFrameStatsEnabled(false);
}

TEST_F(D3D12DrawsTest, EachRangeOfADrawUsesItsOwnTopology)
{
    // A list of the upper-left triangle, then a strip of four corners whose
    // second triangle is the lower-right half: drawn as a list, the strip
    // would stop after its first triangle.
    const uint16_t indices[7] = {0, 1, 2, 0, 1, 2, 4};
    // A buffer of the test's own, so TearDown does not know it and it has to be deleted here.
    DeviceBuffer* strip = device->CreateIndexBuffer();
    device->UpdateBuffer(strip, kD3D12BufferStatic, 0, int32_t(sizeof indices), indices, 0);
    device->SetViewport(RectInt{0, 0, int32_t(m_Width), int32_t(m_Height)});
    device->Clear(kClearColor | kClearDepth, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    BindColor(0.0f, 1.0f, 0.0f);
    DeviceBuffer* buffers[2] = {m_Vertices, strip};
    const DeviceVertexStream streams[2] = {{0, 16}, {0, 0}};
    DeviceDrawRange ranges[2] = {};
    ranges[0].topology = kD3D12TopologyTriangles;
    ranges[0].indexCount = 3;
    ranges[0].vertexCount = 6;
    ranges[1].topology = kD3D12TopologyTriangleStrip;
    // In bytes, as in Draw: 6 / 2 = index 3, where the strip 0, 1, 2, 4 begins. Its second
    // triangle uses corners 1, 2 and 4, the lower-right half.
    ranges[1].firstIndex = 6;
    ranges[1].indexCount = 4;
    ranges[1].vertexCount = 6;
    device->SetFrameStatsEnabled(true);
    int32_t* counters = device->GetCurrentFrameStats().counterBlock;
    const int32_t triangles = counters[kStatsTriangles];
    device->DrawBuffers(buffers, 2, streams, 2, ranges, &m_Layout, 0);
    // One from the list and 4 - 2 = 2 from the strip. Counting both ranges as lists would give 2.
    EXPECT_EQ(counters[kStatsTriangles] - triangles, 3);
    device->SetFrameStatsEnabled(false);
    const std::vector<uint32_t> pixels = ReadBack();
    // Deleted after the read back has waited for the GPU, and before the assertion that could
    // leave the test early.
    device->DeleteBuffer(strip);
    ASSERT_EQ(pixels.size(), size_t(m_Width) * m_Height);
    EXPECT_EQ(pixels[0], kGreen);
    EXPECT_EQ(pixels[(m_Height / 2) * m_Width + m_Width - 2], kGreen) << "the strip's second triangle";
    EXPECT_EQ(pixels[Last()], kGreen);
}

// Back faces culled: the triangle (clockwise on the screen, the front winding)
// shows unless an odd number of the three flips turns its winding around:
// scripts' inverted culling, a mirrored object and the projection inverted
// for a render texture.
TEST_F(D3D12DrawsTest, EachWindingFlipTurnsWhichFacesAreCulled)
{
    struct Case
    {
        bool invertCulling, mirrored, invertProjection;
        // True when the number of flips set is even: two of them cancel out, and three act like
        // one.
        bool shows;
    } const cases[] = {{false, false, false, true}, {true, false, false, false}, {false, true, false, false},
                       {false, false, true, false}, {true, true, false, true},   {true, false, true, true},
                       {true, true, true, false}};
    // Set once for all cases, so between them only the three flips change.
    device->SetRasterState(device->CreateRasterState(RasterStateDescription{2, 0, 0.0f}));
    for (const Case& c : cases)
    {
        // Labels a failure with the flips as digits, such as 110 for inverted culling on a
        // mirrored object.
        SCOPED_TRACE(std::to_string(c.invertCulling) + std::to_string(c.mirrored) + std::to_string(c.invertProjection));
        device->SetInvertCulling(c.invertCulling);
        device->SetMirroredWinding(c.mirrored);
        device->SetInvertProjectionMatrix(c.invertProjection);
        device->SetViewport(RectInt{0, 0, int32_t(m_Width), int32_t(m_Height)});
        // Cleared again in each case, or the green left by one case would hide a triangle culled
        // in the next.
        device->Clear(kClearColor | kClearDepth, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
        BindColor(0.0f, 1.0f, 0.0f);
        Draw(6, 3, 1);
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), size_t(m_Width) * m_Height);
        EXPECT_EQ(pixels[0], c.shows ? kGreen : kBlue);
    }
    // The last case leaves all three flips on.
    device->SetInvertCulling(false);
    device->SetMirroredWinding(false);
    device->SetInvertProjectionMatrix(false);
}

// A pass that writes the stencil with one reference, then tests it with the
// reference given alone: only the pixels the first pass marked take the
// second colour. The recorded work is flushed to the queue in between, so
// the second pass also records on a fresh list.
TEST_F(D3D12DrawsTest, TheStencilReferenceGivenAloneTestsThePixelsAPassMarked)
{
    // The first state marks what is drawn with its reference, and the second lets through pixels
    // whose stencil equals its reference. The same face description is given twice to each state,
    // so winding has no part in the result.
    const StencilStateDescription::Face replace = {8, 2, 0, 0};
    const StencilStateDescription::Face equal = {3, 0, 0, 0};
    DeviceStencilState* writing = device->CreateStencilState(StencilStateDescription{1, 0xFF, 0xFF, 0, replace, replace});
    DeviceStencilState* testing = device->CreateStencilState(StencilStateDescription{1, 0xFF, 0, 0, equal, equal});
    device->SetViewport(RectInt{0, 0, int32_t(m_Width), int32_t(m_Height)});
    // The stencil is cleared to 0 as well, which the last part of the test relies on for its
    // unmarked half.
    device->Clear(kClearColor | kClearDepth | kClearStencil, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    // The upper-left half is drawn green and marked 5.
    device->SetStencilState(writing, 5);
    BindColor(0.0f, 1.0f, 0.0f);
    Draw(6, 3, 1);
    device->FlushCommands();
    // The whole target drawn red where the stencil equals 5.
    device->SetStencilState(testing, 0);
    // The state was set with reference 0 on purpose for this check: if the new reference were
    // ignored, the test would pass where the stencil is still 0 and the unmarked half would turn
    // red instead.
    device->SetStencilReference(5);
    BindColor(1.0f, 0.0f, 0.0f);
    // Both triangles are drawn, so it is the stencil and not the geometry that limits the red to
    // one half.
    Draw(6, 6, 1);
    std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), size_t(m_Width) * m_Height);
    EXPECT_EQ(pixels[0], kRed) << "marked";
    EXPECT_EQ(pixels[Last()], kBlue) << "not marked";

    // Reference 0 draws where nothing was marked.
    device->SetStencilReference(0);
    // Drawn over the whole target again: the marked half holds 5, fails against 0 and keeps its
    // red, while the rest holds 0 and turns green.
    BindColor(0.0f, 1.0f, 0.0f);
    Draw(6, 6, 1);
    device->FinishRendering();
    pixels = ReadBack();
    ASSERT_EQ(pixels.size(), size_t(m_Width) * m_Height);
    EXPECT_EQ(pixels[0], kRed);
    EXPECT_EQ(pixels[Last()], kGreen);
    device->SetStencilState(nullptr, 0);
}

TEST_F(D3D12DrawsTest, AConstantBufferValueChangesTheColourBetweenTwoDrawsOfAFrame)
{
    device->SetViewport(RectInt{0, 0, int32_t(m_Width), int32_t(m_Height)});
    device->Clear(kClearColor | kClearDepth, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    BindColor(0.0f, 1.0f, 0.0f);
    Draw(6, 3, 1);
    // Nothing waits for the GPU between the draws, so each must keep its own constants. If this
    // colour were written over memory the first draw still refers to, both triangles would come
    // out red.
    BindColor(1.0f, 0.0f, 0.0f);
    // Byte 12 is index 6, the start of the second triangle.
    Draw(12, 3, 1);
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), size_t(m_Width) * m_Height);
    EXPECT_EQ(pixels[0], kGreen);
    EXPECT_EQ(pixels[Last()], kRed);
}

TEST_F(D3D12DrawsTest, ADynamicBufferTheFrameDrewFromIsMappedIntoAFreshResource)
{
    const float corners[6][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1},
                                 {1, 1, 0, 1},  {1, -1, 0, 1}, {-1, -1, 0, 1}};
    // The fixture's static buffer is replaced, and the member is set again so that TearDown
    // deletes the new one.
    device->DeleteBuffer(m_Vertices);
    m_Vertices = device->CreateVertexBuffer();
    device->UpdateBuffer(m_Vertices, kD3D12BufferDynamic, 0, int32_t(sizeof corners), corners, 0);
    auto* buffer = static_cast<D3D12Buffer*>(m_Vertices);
    ID3D12Resource* before = buffer->GetResource();
    ASSERT_NE(before, nullptr);
    device->SetViewport(RectInt{0, 0, int32_t(m_Width), int32_t(m_Height)});
    BindColor(0.0f, 1.0f, 0.0f);
    Draw(6, 3, 1);
    // The draw above is recorded but not yet known to be finished, so writing into the same memory
    // could change what it reads. The buffer has to move to another resource.
    ASSERT_NE(device->LockBuffer(m_Vertices, 0, 0), nullptr);
    device->UnlockBuffer(m_Vertices, int32_t(sizeof corners));
    EXPECT_NE(buffer->GetResource(), before) << "the frame still reads the old contents";
    // Once the GPU has passed the frame, the buffer is written in place.
    ID3D12Resource* current = buffer->GetResource();
    // After the wait no recorded work reads the buffer any more, so a second lock has no reason to
    // replace the resource.
    device->FinishAndWait();
    ASSERT_NE(device->LockBuffer(m_Vertices, 0, 0), nullptr);
    device->UnlockBuffer(m_Vertices, int32_t(sizeof corners));
    EXPECT_EQ(buffer->GetResource(), current);
}

// Draws and dispatches share the list's pipeline state: a draw after a
// dispatch sets its own again even though its state did not change.
TEST_F(D3D12DrawsTest, ADrawAfterADispatchSetsItsPipelineAgain)
{
    // This first draw makes the graphics pipeline current, so the last draw finds its own state
    // unchanged. If that alone decided whether to set the pipeline, the compute one would still be
    // in place.
    device->SetViewport(RectInt{0, 0, int32_t(m_Width), int32_t(m_Height)});
    BindColor(1.0f, 0.0f, 0.0f);
    Draw(6, 6, 1);
    // Does nothing itself; dispatching it is enough to put a compute pipeline on the list.
    const TestProgram empty("cs_5_0\nthreads 1 1 1\nret\n");
    void* compute = device->CreateComputeProgram(
        nullptr, static_cast<const uint8_t*>(empty.Bytecode().pShaderBytecode), int32_t(empty.Bytecode().BytecodeLength));
    ASSERT_NE(compute, nullptr);
    device->UpdateComputeConstantBuffers(0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
    device->SetComputeResources(ComputeResourceTables{});
    device->DispatchCompute(static_cast<DeviceComputeProgram*>(compute), 1, 1, 1);
    // Wipes the first draw's red, so the red checked below can only come from the draw after the
    // dispatch.
    device->Clear(kClearColor, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    // No programs or colour are bound again, so the draw also depends on those surviving the
    // dispatch.
    Draw(6, 6, 1);
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), size_t(m_Width) * m_Height);
    EXPECT_EQ(pixels[(m_Height / 2) * m_Width + 1], kRed);
    EXPECT_EQ(pixels[Last()], kRed);
    device->DeleteComputeProgram(compute);
}

TEST_F(D3D12DrawsTest, ADrawTheStateCannotMakeIsSkippedWithOneWarning)
{
    device->SetViewport(RectInt{0, 0, int32_t(m_Width), int32_t(m_Height)});
    device->Clear(kClearColor, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    // Capturing starts after the setup and the clear, just ahead of the draws whose warnings are
    // counted.
    LogCapture log;
    // No programs bound.
    Draw(6, 3, 1);
    Draw(6, 3, 1);
    size_t warnings = 0;
    // Each match adds 1. Two identical draws were skipped, so a count of 2 would mean that the
    // message repeats.
    for (const LogCapture::Record& record : LogCapture::Records())
        warnings += record.message.find("without a vertex program") != std::string::npos;
    EXPECT_EQ(warnings, 1u) << "one warning per distinct text";
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), size_t(m_Width) * m_Height);
    EXPECT_EQ(pixels[0], kBlue) << "nothing was drawn";
}

// Each instruction the assembler writes computes on vkd3d what it names: a
// full-screen draw of a pixel program of immediates, read back at a pixel
// of each half (the colour is within one step of the expected bytes).
TEST_F(D3D12DrawsTest, PixelProgramsComputeWithTheAssemblersInstructions)
{
    // Pixel positions in SV_Position lie at centres. With a width of 64 the text is 32.0: pixel 31
    // is at 31.5 and is discarded, pixel 32 is at 32.5 and stays.
    const std::string half = std::to_string(m_Width / 2) + ".0";
    const struct
    {
        // The body goes between shared declarations and a final ret. In the first case 1 / 4 =
        // 0.25 gives red 0x40 and 1 / sqrt(4) = 0.5 gives green 0x80. In the second a true
        // comparison is a mask of all ones, so the and with 0x3f800000 yields 1.0; 3 < 2 is false,
        // so movc picks 0.5 for green. The third leaves the clear colour on the left.
        const char* what;
        std::string body;
        uint32_t left;
        uint32_t right;
    } cases[] = {
        {"div and rsq",
         "div r0.x, l(1.0), l(4.0)\nrsq r0.y, l(4.0)\nmov r0.zw, l(0.0, 0.0, 0.0, 1.0)\nmov o0, r0\n", 0xFF008040u,
         0xFF008040u},
        {"lt, ge, and, movc",
         "lt r0.xy, l(1.0, 3.0, 0.0, 0.0), l(2.0, 2.0, 0.0, 0.0)\nge r0.z, l(2.0), l(2.0)\n"
         "and r1.xyz, r0.xyzx, l(0x3f800000, 0x3f800000, 0x3f800000, 0)\nmovc r1.y, r0.y, l(0.0), l(0.5)\n"
         "mov r1.w, l(1.0)\nmov o0, r1\n",
         0xFFFF80FFu, 0xFFFF80FFu},
        {"discard_nz left of the middle",
         "lt r0.x, v0.x, l(" + half + ")\ndiscard_nz r0.x\nmov o0, l(1.0, 0.0, 0.0, 1.0)\n", kBlue, kRed},
    };
    // Compares the four bytes separately, since 0.5 * 255 = 127.5 may be stored as 7F or 80. The
    // bytes are made signed before subtracting, so a negative difference does not wrap.
    const auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 1)
                return false;
        return true;
    };
    static const uint32_t kNoValues[] = {12, kValueBlockEnd, 0, kBufferBlockEnd};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string text =
            "ps_5_0\ninput v0.xyzw SV_Position\noutput o0.xyzw SV_Target0\n" + c.body + "ret\n";
        DeviceProgram* pixel = MakeProgram(18, text.c_str(), 0);
        ASSERT_TRUE(pixel && pixel->IsSupported());
        DeviceProgram* stages[kDeviceProgramStageCount] = {m_Vertex, pixel};
        // The empty vertex parameters stand in for the pixel stage too, matching the header's
        // constant buffer count of 0.
        const void* parameters[kDeviceProgramStageCount] = {&m_VertexParameters, &m_VertexParameters};
        const uint8_t* values[kDeviceProgramStageCount] = {reinterpret_cast<const uint8_t*>(kNoValues),
                                                           reinterpret_cast<const uint8_t*>(kNoValues)};
        device->SetViewport(RectInt{0, 0, int32_t(m_Width), int32_t(m_Height)});
        device->Clear(kClearColor | kClearDepth, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
        device->SetGpuPrograms(stages, parameters, values);
        Draw(6, 6, 1);
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), size_t(m_Width) * m_Height);
        // The middle row, sampled near both ends so that the discard case shows its two halves.
        const size_t row = size_t(m_Height / 2) * m_Width;
        EXPECT_TRUE(near(pixels[row + 1], c.left)) << std::hex << pixels[row + 1] << " for " << c.left;
        EXPECT_TRUE(near(pixels[row + m_Width - 2], c.right)) << std::hex << pixels[row + m_Width - 2] << " for "
                                                               << c.right;
    }
}

// A program that compares depths at a slot with nothing bound reads a map
// with nothing in it: every reference passes, and the point is lit.
TEST_F(D3D12DrawsTest, AComparisonSlotWithNothingBoundPassesEveryReference)
{
    // The output starts as opaque black and takes red from the comparison's result, so a failing
    // comparison would read black and a missing draw would leave the blue clear colour.
    static const char kComparePixel[] = "ps_5_0\ninput v0.xyzw SV_Position\noutput o0.xyzw SV_Target0\n"
                                        "texture2d t0\nsampler s0 comparison\n"
                                        "sample_c_lz r0.x, l(0.5, 0.5, 0.0, 0.0), t0, s0, l(0.25)\n"
                                        "mov o0, l(0.0, 0.0, 0.0, 1.0)\nmov o0.x, r0.x\nret\n";
    const TestProgram program(kComparePixel);
    // The header is written by hand because MakeProgram has no way to give texture and sampler
    // counts.
    const D3D12_SHADER_BYTECODE& code = program.Bytecode();
    // One texture, no constant buffer, one sampler.
    std::vector<uint8_t> blob = {1, 1, 0, 1, 0, 0};
    const auto* bytes = static_cast<const uint8_t*>(code.pShaderBytecode);
    blob.insert(blob.end(), bytes, bytes + code.BytecodeLength);
    DeviceProgram* pixel = device->CreateGpuProgram(18, blob.data(), int32_t(blob.size()));
    // Handed to the fixture's list, which deletes it in TearDown.
    m_Programs.push_back(pixel);
    ASSERT_TRUE(pixel && pixel->IsSupported());
    EXPECT_EQ(static_cast<D3D12GpuProgram*>(pixel)->GetComparisonSamplers(), 1u);

    static const uint32_t kNoValues[] = {12, kValueBlockEnd, 0, kBufferBlockEnd};
    DeviceProgram* stages[kDeviceProgramStageCount] = {m_Vertex, pixel};
    const void* parameters[kDeviceProgramStageCount] = {&m_VertexParameters, &m_VertexParameters};
    const uint8_t* values[kDeviceProgramStageCount] = {reinterpret_cast<const uint8_t*>(kNoValues),
                                                       reinterpret_cast<const uint8_t*>(kNoValues)};
    device->SetViewport(RectInt{0, 0, int32_t(m_Width), int32_t(m_Height)});
    device->Clear(kClearColor | kClearDepth, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    // No texture or sampler is set anywhere in the test, so the draw itself has to supply what t0
    // and s0 read.
    device->SetGpuPrograms(stages, parameters, values);
    Draw(6, 6, 1);
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), size_t(m_Width) * m_Height);
    EXPECT_EQ(pixels[size_t(m_Height / 2) * m_Width + 1], kRed);
}

// Task i's colour: its bits 0, 1 and 2 (7 is grey, not white).
void TaskColor(int32_t index, float rgb[3])
{
    // Index 5 is binary 101, so red and blue are 1 and green is 0.
    for (int32_t c = 0; c < 3; ++c)
        rgb[c] = (index & (1 << c)) ? 1.0f : 0.0f;
    if (index == 7)
        rgb[0] = rgb[1] = rgb[2] = 0.5f;
}

// The word ReadBack should hold for a task's colour, with alpha FF: task 5 gives 0xFFFF00FF. Task
// 0 is opaque black, which still differs from the batch's clear colour because that has alpha 0.
uint32_t TaskPixel(int32_t index)
{
    float rgb[3];
    TaskColor(index, rgb);
    uint32_t pixel = 0xFF000000u;
    // The half is written as 0x80 because 0.5 * 255 = 127.5 would be cut to 0x7F. Comparing with
    // 0.5 is exact, since a float can hold it.
    for (int32_t c = 0; c < 3; ++c)
        pixel |= uint32_t(rgb[c] == 0.5f ? 0x80 : rgb[c] * 255.0f) << (8 * c);
    return pixel;
}

// Render-task batches, with the application's graphics-jobs byte on and off,
// and with the submission worker inline and on its own thread.
// Each task draws its own strip of the upper half of the target, then the
// whole lower half: the lower half shows the task whose list ran last.
struct D3D12JobsMode
{
    bool graphicsJobs;
    bool threadedWorker;
};

// Runs the same batch of tasks in each parameter's mode. Its tests get one instantiation and those
// of the derived fixtures get their own.
class D3D12DeviceJobsTest : public D3D12DrawsTest, public ::testing::WithParamInterface<D3D12JobsMode>
{
protected:
    // Chooses where the submission worker runs: kThreadingDirect gives it a thread, and
    // kThreadingAutomatic keeps it inline.
    int32_t DeviceThreadingOption() const override
    {
        return GetParam().threadedWorker ? kThreadingDirect : kThreadingAutomatic;
    }

    // The three colour bits tell eight tasks apart. A ninth would repeat task 0's black, and the
    // pixel checks could no longer distinguish them.
    static constexpr int32_t kTasks = 8;

    void SetUp() override
    {
        // The settings and the job queue come before the base SetUp because that is where the
        // device is made. The assertion further down confirms that the device took the setting.
        m_Settings.renderJobsEnabled = GetParam().graphicsJobs;
        SetManager(kApplicationSettingsSlot, &m_Settings);
        StartDefaultJobQueue();
        D3D12DrawsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(device->IsGraphicsJobsEnabled(), GetParam().graphicsJobs);
        m_PreviousMain = GetMainGraphicsDevice();
        SetMainGraphicsDevice(device);
        // The completion callback captures nothing and receives just the item, so it finds the
        // fixture through this static pointer. The item's distance from the start of m_Items is
        // the task's number.
        s_Current = this;
        for (DeviceJobItem& item : m_Items)
            item.complete = [](DeviceJobItem* done) { s_Current->m_Completed[done - s_Current->m_Items] = true; };
    }
    // Undoes SetUp in reverse: the device goes while the job queue and the settings are still
    // there.
    void TearDown() override
    {
        if (device)
            SetMainGraphicsDevice(m_PreviousMain);
        D3D12DrawsTest::TearDown();
        ShutdownDefaultJobQueue();
        SetManager(kApplicationSettingsSlot, nullptr);
    }

    // What a task saw of the devices while it ran.
    struct Seen
    {
        int32_t index;
        GraphicsDevice* device;
        // What the running thread answers as its own device, to be compared with the one the task
        // was given.
        GraphicsDevice* threadDevice;
        GraphicsDevice* mainDevice;
        // Taken before the task sets a viewport, so it shows the state the device started with.
        RectInt viewportOnEntry;
        // Read after the draws, as a pipeline is applied by drawing. It is null until then.
        ID3D12PipelineState* pipeline;
    };

    // Runs for each task, possibly on several threads at once. It draws through the item's device
    // alone, and what it shares with other tasks is either atomic, guarded by the lock or its own
    // element.
    static void DrawTask(DeviceJobItem* item, void* userData)
    {
        auto* test = static_cast<D3D12DeviceJobsTest*>(userData);
        const int32_t index = int32_t(item - test->m_Items);
        auto* target = static_cast<D3D12GraphicsDevice*>(item->device);
        Seen seen = {index, target, GetGraphicsDevice(), GetMainGraphicsDevice(),
                     target->GetBindingState().GetViewport(), nullptr};
        // The flag is only ever cleared here, so one task that starts too early is enough to fail
        // the check. Batches without a dependency clear it as well, and their tests do not look at
        // it.
        if (!test->m_DependencyDone.load())
            test->m_DependencyFirst = false;
        // Early tasks finish last, so that the jobs' order differs from the tasks'.
        if (test->m_SlowEarlyTasks)
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * (kTasks - index)));
        // Rounded down, so a width of 100 gives strips of 12 and leaves the last 4 columns of the
        // upper half undrawn.
        const int32_t strip = int32_t(test->m_Width) / kTasks;
        const int32_t half = int32_t(test->m_Height) / 2;
        target->SetViewport(RectInt{index * strip, 0, strip, half});
        float rgb[3];
        TaskColor(index, rgb);
        test->BindColor(rgb[0], rgb[1], rgb[2], target);
        // The corners span the whole clip space, so the same six indices fill whichever viewport
        // is set.
        test->Draw(6, 6, 1, target);
        // Taking the height minus the half covers the middle row when the height is odd.
        target->SetViewport(RectInt{0, half, int32_t(test->m_Width), int32_t(test->m_Height) - half});
        test->Draw(6, 6, 1, target);
        // On the task's thread the core hands out the context it records into.
        seen.pipeline = target->Core().GetContext().GetAppliedGraphicsState().pipelineState;
        std::lock_guard<std::mutex> hold(test->m_Lock);
        test->m_Seen.push_back(seen);
    }

    // Clears the target on the main device, runs a batch of the tasks and
    // answers what they saw, by task.
    std::vector<Seen> RunBatch(JobGroup dependency = JobGroup{})
    {
        // The recording devices are expected to start with this viewport, which the tests compare
        // with viewportOnEntry.
        device->SetViewport(RectInt{0, 0, int32_t(m_Width), int32_t(m_Height)});
        device->Clear(kClearColor | kClearDepth, Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0);
        m_Seen.clear();
        // Cleared before the batch, so flags from an earlier one cannot pass for this one's.
        for (bool& completed : m_Completed)
            completed = false;
        device->ExecuteDeviceJobs(kTasks, &DrawTask, m_Items, this, dependency);
        for (bool completed : m_Completed)
            EXPECT_TRUE(completed);
        // A copy is sorted, because m_Seen itself keeps the order in which the tasks finished and
        // one test examines that.
        std::vector<Seen> byTask = m_Seen;
        std::sort(byTask.begin(), byTask.end(), [](const Seen& a, const Seen& b) { return a.index < b.index; });
        return byTask;
    }

    // Every task's strip, and the lower half in the last task's colour.
    void ExpectTaskPixels()
    {
        // Samples the centre of each strip at a quarter and at three quarters of the height. With
        // a width of 64 a strip is 8 wide, and task 2 is read at x = 2 * 8 + 4 = 20.
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), size_t(m_Width) * m_Height);
        const uint32_t strip = m_Width / kTasks;
        for (int32_t i = 0; i < kTasks; ++i)
        {
            const uint32_t x = uint32_t(i) * strip + strip / 2;
            EXPECT_EQ(pixels[(m_Height / 4) * m_Width + x], TaskPixel(i)) << "strip of task " << i;
            EXPECT_EQ(pixels[(3 * m_Height / 4) * m_Width + x], TaskPixel(kTasks - 1)) << "lower half at " << x;
        }
    }

    // Registered by address in SetUp, so it has to stay in place until TearDown clears the slot.
    ApplicationSettings m_Settings;
    GraphicsDevice* m_PreviousMain = nullptr;
    static inline D3D12DeviceJobsTest* s_Current = nullptr;
    DeviceJobItem m_Items[kTasks];
    bool m_Completed[kTasks] = {};
    std::atomic<bool> m_DependencyDone{false};
    std::atomic<bool> m_DependencyFirst{true};
    bool m_SlowEarlyTasks = false;
    // Guards m_Seen while tasks run. RunBatch uses the list without it, before and after the
    // batch.
    std::mutex m_Lock;
    // In the order the tasks finished.
    std::vector<Seen> m_Seen;
};

TEST_P(D3D12DeviceJobsTest, EightTasksDrawTheirQuadsInTaskOrderAfterTheDependency)
{
    // The job waits 20 ms before it sets the flag, so tasks that did not wait for it would be
    // likely to find the flag still false.
    JobGroup dependency;
    ScheduleJob(
        dependency,
        [](void* data) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            static_cast<std::atomic<bool>*>(data)->store(true);
        },
        &m_DependencyDone, 0);
    // Task 0 sleeps 80 ms and task 7 only 10, so overlapping tasks tend to finish in the opposite
    // order to their numbers.
    m_SlowEarlyTasks = true;
    const std::vector<Seen> seen = RunBatch(dependency);
    ASSERT_EQ(seen.size(), size_t(kTasks));
    EXPECT_TRUE(m_DependencyFirst.load());
    std::set<GraphicsDevice*> clones;
    for (const Seen& task : seen)
    {
        // Only the task's own thread records into its device.
        EXPECT_EQ(task.mainDevice, device) << "task " << task.index;
        EXPECT_EQ(task.threadDevice, task.device) << "task " << task.index;
        // With graphics jobs each task gets a recording clone of its own, so the set must reach
        // eight. Without them the tasks run one after another on the main device.
        if (GetParam().graphicsJobs)
        {
            EXPECT_TRUE(static_cast<D3D12GraphicsDevice*>(task.device)->IsRecordingClone());
            clones.insert(task.device);
        }
        else
            EXPECT_EQ(task.device, device);
    }
    if (GetParam().graphicsJobs)
    {
        EXPECT_EQ(clones.size(), size_t(kTasks));
        // With two workers or more the slow early tasks finish after later ones.
        if (GetWorkerThreadCount() >= 2)
        {
            EXPECT_NE(m_Seen.front().index, 0) << "the tasks overlap";
        }
    }
    else
        EXPECT_EQ(m_Seen.front().index, 0);
    EXPECT_EQ(GetMainGraphicsDevice(), device);
    EXPECT_EQ(GetGraphicsDevice(), device) << "the calling thread's device is its own again";
    // The lower half must show task 7's colour even where task 0 finished last, so submission has
    // to follow the tasks' numbers and not the order they ended in.
    ExpectTaskPixels();
}

TEST_P(D3D12DeviceJobsTest, TheTasksDrawsCountInTheDevicesFrameStatistics)
{
    device->SetFrameStatsEnabled(true);
    const int32_t* counters = device->GetCurrentFrameStats().counterBlock;
    const int32_t calls = counters[kStatsDrawCalls];
    const int32_t triangles = counters[kStatsTriangles];
    const int32_t vertices = counters[kStatsVertices];
    // Eight tasks with two draws each make 16 calls, 32 triangles and 96 vertices.
    ASSERT_EQ(RunBatch().size(), size_t(kTasks));
    // Two quads a task, each two triangles of six vertices.
    EXPECT_EQ(counters[kStatsDrawCalls] - calls, 2 * kTasks);
    EXPECT_EQ(counters[kStatsTriangles] - triangles, 4 * kTasks);
    EXPECT_EQ(counters[kStatsVertices] - vertices, 12 * kTasks);
    ExpectTaskPixels();
    // A later batch adds its own draws only.
    ASSERT_EQ(RunBatch().size(), size_t(kTasks));
    // Measured from the same starting value, so two batches give 32 calls. Clones that kept their
    // old counts and added them again would give more.
    EXPECT_EQ(counters[kStatsDrawCalls] - calls, 4 * kTasks);
    device->SetFrameStatsEnabled(false);
}

// Clones record only with graphics jobs.
class D3D12DeviceJobClonesTest : public D3D12DeviceJobsTest
{
};

TEST_P(D3D12DeviceJobClonesTest, ASecondBatchInTheFrameReusesTheReturnedClones)
{
    std::set<GraphicsDevice*> first;
    for (const Seen& task : RunBatch())
        first.insert(task.device);
    // A threaded worker hands the clones back once it reaches them.
    device->FinishAndWait();
    // Equal counts mean that no clone is still held by a task or by submitted work.
    EXPECT_EQ(device->GetRecordingCloneCount(), size_t(kTasks));
    EXPECT_EQ(device->GetIdleCloneCount(), size_t(kTasks));
    for (GraphicsDevice* clone : first)
    {
        // Returned clones keep nothing of the task they recorded.
        auto* returned = static_cast<D3D12GraphicsDevice*>(clone);
        // Programs, context and viewport are checked on the returned clones before the next batch
        // gives them new state.
        EXPECT_FALSE(returned->GetBindingState().HasProgram(1));
        EXPECT_EQ(returned->GetRecordingContext(), nullptr);
        EXPECT_EQ(returned->GetBindingState().GetViewport().width, 0);
    }

    const std::vector<Seen> second = RunBatch();
    std::set<GraphicsDevice*> reused;
    for (const Seen& task : second)
    {
        reused.insert(task.device);
        // Each starts from the main device's state, not its last task's.
        EXPECT_EQ(task.viewportOnEntry.width, int32_t(m_Width)) << "task " << task.index;
        EXPECT_EQ(task.viewportOnEntry.height, int32_t(m_Height)) << "task " << task.index;
    }
    // The same eight devices come back, in whatever order they were handed out, and the count
    // below shows that no more were made.
    EXPECT_EQ(reused, first);
    EXPECT_EQ(device->GetRecordingCloneCount(), size_t(kTasks));
    ExpectTaskPixels();
}

TEST_P(D3D12DeviceJobClonesTest, ClonesDrawWithThePipelineOneOfThemMade)
{
    D3D12GraphicsPipelineCache& pipelines = device->Core().GetPipelineCaches().graphics;
    // Starting values, so that pipelines made before the batch do not count.
    const uint64_t made = pipelines.GetCreationCount();
    const size_t published = pipelines.GetPublishedCount();
    const std::vector<Seen> seen = RunBatch();
    ASSERT_EQ(seen.size(), size_t(kTasks));
    // One creation for the eight tasks' one key, found by the others in the
    // cache's write map: nothing was published within the frame.
    EXPECT_EQ(pipelines.GetCreationCount(), made + 1);
    EXPECT_EQ(pipelines.GetPublishedCount(), published);
    for (const Seen& task : seen)
    {
        EXPECT_NE(task.pipeline, nullptr);
        EXPECT_EQ(task.pipeline, seen[0].pipeline) << "task " << task.index;
    }
    ExpectTaskPixels();
}

// The pending wait is read on the thread that executes: the inline worker's cases.
class D3D12DeviceJobsInlineWorkerTest : public D3D12DeviceJobsTest
{
};

TEST_P(D3D12DeviceJobsInlineWorkerTest, NoTasksQueueOnlyTheEmptyExecution)
{
    // The empty execution still applies the copy queue's pending wait.
    D3D12SubmissionWorker& worker = device->Core().GetWorker();
    // With a threaded worker the wait could still be pending when the test reads it, so the check
    // below needs execution on the calling thread.
    ASSERT_FALSE(worker.IsThreaded());
    const uint64_t copied = device->Core().GetCopyFence().CompletedValue();
    // Must not be 0, as 0 is the value that shows below that nothing is pending.
    worker.SetQueueWait(copied ? copied : 1);
    const uint32_t contexts = device->Core().GetPendingContextCount();
    device->ExecuteDeviceJobs(
        0, [](DeviceJobItem*, void*) { ADD_FAILURE() << "no task runs"; }, m_Items, this, JobGroup{});
    EXPECT_EQ(worker.GetPendingQueueWait(), 0u);
    // Unchanged, so a batch without tasks adds no context to the pending ones.
    EXPECT_EQ(device->Core().GetPendingContextCount(), contexts);
    EXPECT_TRUE(m_Seen.empty());
    EXPECT_EQ(device->GetRecordingCloneCount(), 0u);
}

// Gives Off, On or OnThreadedWorker. Test names must be distinct within a suite and made of
// letters and digits.
std::string JobsName(const ::testing::TestParamInfo<D3D12JobsMode>& info)
{
    return std::string(info.param.graphicsJobs ? "On" : "Off") + (info.param.threadedWorker ? "ThreadedWorker" : "");
}

// A parameterized test belongs to the fixture it names, so a new derived fixture needs an
// instantiation of its own.
INSTANTIATE_TEST_SUITE_P(GraphicsJobs, D3D12DeviceJobsTest,
                         ::testing::Values(D3D12JobsMode{false, false}, D3D12JobsMode{true, false},
                                           D3D12JobsMode{true, true}),
                         JobsName);
INSTANTIATE_TEST_SUITE_P(GraphicsJobs, D3D12DeviceJobClonesTest,
                         ::testing::Values(D3D12JobsMode{true, false}, D3D12JobsMode{true, true}), JobsName);
INSTANTIATE_TEST_SUITE_P(GraphicsJobs, D3D12DeviceJobsInlineWorkerTest,
                         ::testing::Values(D3D12JobsMode{false, false}, D3D12JobsMode{true, false}), JobsName);

// The same mesh drawn into the window's swap chain shows in the window.
TEST_F(D3D12DrawsTest, AMeshDrawnIntoTheWindowShowsThere)
{
    // Sized 64 by 48, the numbers that the screen parameters, viewport and image below repeat.
    void* window = OpenTestWindow("D3D12DrawsWindow", 64, 48);
    if (!window)
        GTEST_SKIP() << "Xvfb is not installed";
    // vkd3d's own calls on the device check its table.
    d3d12test::SetDevicePatched(GetD3D12Device(), false);
    int32_t outputs[4] = {};
    ASSERT_TRUE(D3D12SetScreenParameters(window, 64, 48, 64, 48, 60, false, false, 1, 1, outputs));
    // A separate connection to the X server, so the check sees what the window shows and not the
    // device's own copy.
    Display* peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
    const Window id = Window(GetDisplayWindowId(window));
    unsigned long inside = 0;
    unsigned long outside = 0;
    bool shown = false;
    // The server may show a frame some time after it is presented, so the whole frame is drawn
    // again up to 50 times, 20 ms apart, until both samples match.
    for (int attempt = 0; attempt < 50 && !shown; ++attempt)
    {
        device->SetViewport(RectInt{0, 0, 64, 48});
        device->Clear(kClearColor | kClearDepth, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
        BindColor(0.0f, 1.0f, 0.0f);
        Draw(6, 3, 1);
        device->PresentFrame();
        device->FinishAndWait();
        XImage* image = XGetImage(peer, id, 0, 0, 64, 48, AllPlanes, ZPixmap);
        if (image)
        {
            // (4, 4) lies in the upper-left triangle and (60, 44) beyond its edge. The mask drops
            // the unused top byte, and red is the high byte here, so blue is 0x0000FF and not the
            // order of kBlue.
            inside = XGetPixel(image, 4, 4) & 0xFFFFFF;
            outside = XGetPixel(image, 60, 44) & 0xFFFFFF;
            XDestroyImage(image);
            shown = inside == 0x00FF00 && outside == 0x0000FF;
        }
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(peer);
    EXPECT_TRUE(shown) << std::hex << inside << " " << outside;
    // The swap chain is let go before the window it presents to is closed.
    device->SetMainSwapChain(nullptr);
    CloseTestWindow(window, "D3D12DrawsWindow");
}

} // namespace
