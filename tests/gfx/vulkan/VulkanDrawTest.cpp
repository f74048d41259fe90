/*
 * Draws small scenes into a 64 by 64 target and checks the pixels read back, the commands that
 * reached the driver, or the pipeline-state record. A typical test builds a program with Program,
 * selects it with Use, starts with BindTarget, calls Draw and reads the result through Pixels.
 * ScopedCommandRecording swaps wrappers into the global entry-point table; they note a call in
 * s_Recorded and pass it on through s_Real, so the drawing still happens. VulkanTextureKindsTest
 * builds on this with a quad whose cells sample separate faces, slices or layers. Colours are
 * compared with red in the low byte and alpha in the high one.
 */
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vulkan/VulkanBuffers.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanDraw.h"
#include "gfx/vulkan/VulkanPipelineState.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "gfx/vulkan/VulkanRenderTargets.h"
#include "gfx/vulkan/VulkanSwapChain.h"
#include "gfx/vulkan/VulkanTextures.h"
#include "images/TextureFormat.h"
#include "platform/window/WindowSystem.h"

#include "VulkanDeviceFixture.h"
#include "VulkanProgramBlob.h"
#include "VulkanTestDisplay.h"
#include "support/LogCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace program_test;

namespace
{

// Edge of the target in pixels. The expected pixel positions are worked out from it, and its
// halves, quarters and eighths are whole pixels.
constexpr int32_t kSize = 64;
// Stage bits of a binding word. The rest of the word gives set and binding, so kVertexStage | 0 is
// binding 0 of set 0 in the vertex stage.
constexpr uint32_t kVertexStage = 1u << 27;
constexpr uint32_t kFragmentStage = 1u << 28;

// The commands a draw records, by entry point, with the arguments the tests
// look at.
struct RecordedCommands
{
    std::vector<std::string> names;
    std::vector<int32_t> vertexOffsets;
    std::vector<uint32_t> firstVertices;
    std::vector<uint32_t> vertexBindings;
};
// Shared by the wrappers. A new ScopedCommandRecording empties it, and a test that measures twice
// within one scope empties it by hand.
RecordedCommands s_Recorded;
// A copy of the table with the real functions. The wrappers must call through this copy, because
// vk() leads back to themselves while they are installed.
VulkanEntryPoints s_Real;

void CountingDraw(VkCommandBuffer c, uint32_t count, uint32_t instances, uint32_t first, uint32_t firstInstance)
{
    s_Recorded.names.push_back("draw");
    s_Recorded.firstVertices.push_back(first);
    // Passed on unchanged, so a test can check the pixels of the same draw whose arguments it
    // inspects.
    s_Real.vkCmdDraw(c, count, instances, first, firstInstance);
}
void CountingDrawIndexed(VkCommandBuffer c, uint32_t count, uint32_t instances, uint32_t first, int32_t offset,
                         uint32_t firstInstance)
{
    s_Recorded.names.push_back("drawIndexed");
    // The value added to each index; compared with firstVertices, its counterpart for draws
    // without indices.
    s_Recorded.vertexOffsets.push_back(offset);
    s_Real.vkCmdDrawIndexed(c, count, instances, first, offset, firstInstance);
}
void CountingDrawIndirect(VkCommandBuffer c, VkBuffer b, VkDeviceSize o, uint32_t n, uint32_t s)
{
    s_Recorded.names.push_back("drawIndirect");
    s_Real.vkCmdDrawIndirect(c, b, o, n, s);
}
void CountingViewport(VkCommandBuffer c, uint32_t first, uint32_t count, const VkViewport* v)
{
    s_Recorded.names.push_back("viewport");
    s_Real.vkCmdSetViewport(c, first, count, v);
}
void CountingScissor(VkCommandBuffer c, uint32_t first, uint32_t count, const VkRect2D* r)
{
    s_Recorded.names.push_back("scissor");
    s_Real.vkCmdSetScissor(c, first, count, r);
}
void CountingStencilReference(VkCommandBuffer c, VkFlags faces, uint32_t reference)
{
    s_Recorded.names.push_back("stencilReference");
    s_Real.vkCmdSetStencilReference(c, faces, reference);
}
void CountingBindPipeline(VkCommandBuffer c, int32_t point, VkPipeline p)
{
    s_Recorded.names.push_back("pipeline");
    s_Real.vkCmdBindPipeline(c, point, p);
}
void CountingBindVertexBuffers(VkCommandBuffer c, uint32_t first, uint32_t count, const VkBuffer* b,
                               const VkDeviceSize* o)
{
    s_Recorded.names.push_back("vertexBuffers");
    // Keeps the first binding of the call only; a call that binds several buffers still adds one
    // entry.
    s_Recorded.vertexBindings.push_back(first);
    s_Real.vkCmdBindVertexBuffers(c, first, count, b, o);
}

// Puts a recording wrapper in front of the draw and state entry points.
class ScopedCommandRecording
{
public:
    ScopedCommandRecording()
    {
        s_Recorded = {};
        // Must come before the assignments below, or the copy would hold the wrappers. For the
        // same reason only one recording may live at a time: a second would save the first one's
        // wrappers as real, and they would call themselves without end.
        s_Real = vk();
        vk().vkCmdDraw = &CountingDraw;
        vk().vkCmdDrawIndexed = &CountingDrawIndexed;
        vk().vkCmdDrawIndirect = &CountingDrawIndirect;
        vk().vkCmdSetViewport = &CountingViewport;
        vk().vkCmdSetScissor = &CountingScissor;
        vk().vkCmdSetStencilReference = &CountingStencilReference;
        vk().vkCmdBindPipeline = &CountingBindPipeline;
        vk().vkCmdBindVertexBuffers = &CountingBindVertexBuffers;
    }
    // Puts the whole table back, so a change made to any other entry during the scope is undone as
    // well.
    ~ScopedCommandRecording() { vk() = s_Real; }
    // The destructor of a copy would put the real functions back while the first object is still
    // meant to record.
    ScopedCommandRecording(const ScopedCommandRecording&) = delete;
    ScopedCommandRecording& operator=(const ScopedCommandRecording&) = delete;
};

// Interleaved position and colour, both four floats.
struct Vertex
{
    // Sixteen bytes, so the colour starts at offset 16 and a vertex is 32 bytes, which Draw passes
    // as the stride.
    float position[4];
    float color[4];
};

class VulkanDrawTest : public VulkanDeviceTest
{
protected:
    void SetUp() override
    {
        VulkanDeviceTest::SetUp();
        // The base SetUp may have skipped or failed, and its return does not end this function.
        if (!m_Device)
            return;
        m_Channels.channels[0] = {0, 0, 0, 4};
        // The 16 is the offset of the colour in Vertex; it has to change with that struct.
        m_Channels.channels[1] = {0, 16, 0, 4};
        m_Target = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize);
        ASSERT_NE(m_Target, nullptr);
    }
    void TearDown() override
    {
        if (m_Device)
        {
            // Buffers and surfaces are destroyed through the device, so they go first.
            for (DeviceBuffer* buffer : m_Buffers)
                m_Device->DeleteBuffer(buffer);
            for (RenderSurface*& surface : m_Surfaces)
                m_Device->DestroyRenderSurface(surface);
            // Emptied along with the surfaces, so that nothing holds on to the destroyed pointers.
            m_Surfaces.clear();
            DestroyDevice();
        }
        // The device destroyed their pipelines.
        for (VulkanProgram* program : m_Programs)
            DeleteTagged(program, kGraphicsDeviceCategory);
        // Finds m_Device null and only takes down the map and the context.
        VulkanDeviceTest::TearDown();
    }

    // Builds a program from two shader names and lays out its bindings. The fixture owns the
    // result; null comes back, with a failure recorded, if the program cannot be made.
    VulkanProgram* Program(const char* vertex, const char* fragment, const std::vector<VulkanProgramBinding>& bindings)
    {
        const std::vector<uint8_t> blob = VertexFragment(vertex, fragment);
        VulkanProgram* program = CreateVulkanProgram(Device(), blob.data(), blob.size());
        EXPECT_NE(program, nullptr);
        if (!program)
            return nullptr;
        // Listed before it is laid out, so it is freed even if that step fails.
        m_Programs.push_back(program);
        // Inputs 0 and 1 are the position and colour that m_Channels describes. A program that
        // reads no vertices sets both to -1 afterwards.
        program->slots[0] = 0;
        program->slots[1] = 1;
        EXPECT_TRUE(program->LayOut(bindings.data(), uint32_t(bindings.size()), false));
        return program;
    }
    void Use(VulkanProgram* program)
    {
        // Vertex and fragment shader are in the one Vulkan program, so a single entry is filled
        // and the other stages stay null.
        DeviceProgram* programs[kDeviceProgramStageCount] = {};
        programs[kVulkanGpuProgramStage] = program;
        m_Device->SetGpuPrograms(programs, nullptr, nullptr);
    }
    DeviceBuffer* Buffer(bool index, const void* data, size_t size)
    {
        DeviceBuffer* buffer = index ? m_Device->CreateIndexBuffer() : m_Device->CreateVertexBuffer();
        m_Device->UpdateBuffer(buffer, kBufferModeStatic, 0, int32_t(size), data, 0);
        // Freed in TearDown rather than by the caller; one buffer can therefore serve several
        // draws of a test.
        m_Buffers.push_back(buffer);
        return buffer;
    }
    DeviceBuffer* Vertices(const std::vector<Vertex>& vertices)
    {
        return Buffer(false, vertices.data(), vertices.size() * sizeof(Vertex));
    }
    // Starts a picture: the target first, then a viewport over the whole of it, then the clear.
    // Tests that draw to a part of the target set their viewport after this.
    void BindTarget(const Color& clear)
    {
        m_Device->SetRenderTargets(m_Target, nullptr);
        Viewport(0, 0, kSize, kSize);
        m_Device->Clear(kClearColor, clear, 1.0f, 0);
    }
    void Draw(DeviceBuffer* vertices, int32_t vertexCount, DeviceBuffer* indices = nullptr, int32_t indexCount = 0,
              const VertexChannelLayout* layout = nullptr, int32_t baseVertex = 0)
    {
        // The index buffer travels behind the vertex buffer. Without one the count passed below is
        // 1, and the draw is made without indices.
        DeviceBuffer* buffers[2] = {vertices, indices};
        const DeviceVertexStream streams[2] = {{0, int32_t(sizeof(Vertex))}, {0, 0}};
        DeviceDrawRange range = {};
        range.topology = kPrimitiveTriangles;
        range.indexCount = indexCount;
        range.vertexCount = vertexCount;
        // The same number goes into both fields, so one parameter serves both kinds of draw: as
        // the offset added to indices and as the first vertex where there are none.
        range.baseVertex = baseVertex;
        range.firstVertex = baseVertex;
        m_Device->DrawBuffers(buffers, indices ? 2 : 1, streams, 1, &range, layout ? layout : &m_Channels, 0);
    }
    // Submits and waits through Read, so a draw made after this call belongs to a new pass.
    std::vector<uint8_t> Pixels() { return Read(*GetSurfaceImage(*m_Target, -1)); }
    uint32_t At(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y)
    {
        // Passes the image's own format on, so the expected colours hold whether the target is
        // RGBA or BGRA.
        return Texel(pixels, kSize, x, y, GetSurfaceImage(*m_Target, -1)->format);
    }

    VertexChannelLayout m_Channels = {};
    VulkanRenderSurface* m_Target = nullptr;
    std::vector<VulkanProgram*> m_Programs;
    std::vector<DeviceBuffer*> m_Buffers;
};

// Written as Texel packs them, from the high byte down: alpha, blue, green, red.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A triangle over the top-left half of the target, red, green and blue at
// its corners.
const std::vector<Vertex> kTriangle = {
    {{-1, -1, 0, 1}, {1, 0, 0, 1}}, {{1, -1, 0, 1}, {0, 1, 0, 1}}, {{-1, 1, 0, 1}, {0, 0, 1, 1}}};

// A device of vendor 0x1002 lays its programs' constant buffers out as plain
// uniform buffers when the device sets the program up for drawing.
TEST_F(VulkanDrawTest, ConstantBuffersOfAVendor1002DeviceArePlainUniformBuffers)
{
    // A new program is made for each setting. LayOut is not called on it here, so the binding
    // types are those the device chooses in SetGpuPrograms.
    for (const bool plain : {false, true})
    {
        GetGraphicsCaps().vulkan.vendorIs1002 = plain;
        DeviceProgramParameters parameters;
        // Fragment stage, set 0, binding 0; this is why the check below looks at the first type of
        // set 0.
        const uint32_t word = (1u << 28) | 0u;
        const int32_t buffer = parameters.AddConstantBuffer("ProgramTint", 32, int32_t(word), 0);
        parameters.AddVectorParam("_Tint", 16, 0, kValueTypeFloat, 4, buffer, nullptr);
        parameters.Finalize();
        const std::vector<uint8_t> blob = VertexFragment("passthrough.vert", "color.frag");
        VulkanProgram* program = CreateVulkanProgram(Device(), blob.data(), blob.size());
        ASSERT_NE(program, nullptr);
        m_Programs.push_back(program);
        DeviceProgram* programs[kDeviceProgramStageCount] = {};
        programs[kVulkanGpuProgramStage] = program;
        const void* descriptions[kDeviceProgramStageCount] = {};
        descriptions[kVulkanGpuProgramStage] = &parameters;
        m_Device->SetGpuPrograms(programs, descriptions, nullptr);
        // The parameters live for one round only, so the device is taken off the program and its
        // description before they go.
        m_Device->SetGpuPrograms(nullptr, nullptr, nullptr);
        EXPECT_EQ(program->GetBindingTypes(0)[0],
                  uint32_t(plain ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC))
            << "vendorIs1002 " << plain;
    }
    // The caps are global and would carry the setting into later tests.
    GetGraphicsCaps().vulkan.vendorIs1002 = false;
}

TEST_F(VulkanDrawTest, ATriangleReadsBackItsCornerColoursAndTheClearColourElsewhere)
{
    // The shaders use no constant buffers or textures, so the list of bindings is empty.
    Use(Program("passthrough.vert", "color.frag", {}));
    BindTarget(Color{1, 1, 1, 1});
    Draw(Vertices(kTriangle), 3);
    const std::vector<uint8_t> pixels = Pixels();
    // Near each corner the corner's colour dominates.
    const uint32_t corners[3][2] = {{0, 0}, {kSize - 2, 0}, {0, kSize - 2}};
    // The corners are in channel order: corner 0 is red, 1 green and 2 blue, so the channel with
    // the corner's own number must be high. At pixel (62, 0) the centre is at 62.5 / 64 of the way
    // to the green corner, which gives about 249, above the limit of 240.
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t texel = At(pixels, corners[i][0], corners[i][1]);
        for (int c = 0; c < 3; ++c)
        {
            const uint8_t channel = uint8_t(texel >> (8 * c));
            if (c == i)
                EXPECT_GT(channel, 240) << "corner " << i << " " << std::hex << texel;
            else
                EXPECT_LT(channel, 16) << "corner " << i << " " << std::hex << texel;
        }
        EXPECT_EQ(texel >> 24, 0xFFu);
    }
    // The triangle's long edge runs where the pixel centres add up to 64. This pixel is the far
    // corner, and the next one, (36, 36), adds up to 73, so both keep the clear colour.
    EXPECT_EQ(At(pixels, kSize - 1, kSize - 1), kWhite);
    EXPECT_EQ(At(pixels, kSize / 2 + 4, kSize / 2 + 4), kWhite);
}

// On the processor's driver a barrier inside a command buffer waits until all
// before it is rendered, and its render passes put one at each pass's end:
// a pass that ends goes to the queue on its own, and the next pass is
// recorded into a fresh command buffer, each with its own picture.
TEST_F(VulkanDrawTest, EachPassOfAFrameGoesToTheQueueOnItsOwnWithItsOwnPicture)
{
    ASSERT_TRUE(m_Device->SubmitsEachPass()) << "lavapipe is a processor device";
    VulkanRenderSurface* second = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize);
    ASSERT_NE(second, nullptr);
    Use(Program("passthrough.vert", "color.frag", {}));
    DeviceBuffer* triangle = Vertices(kTriangle);
    // Sends off the uploads made so far, so that they are not counted below.
    m_Device->FinishAndWait();
    const VulkanCommandBuffer* first = nullptr;
    const VulkanCommandBuffer* next = nullptr;
    int submits = 0;
    int submittedBuffers = 0;
    {
        ScopedSubmitCount count;
        BindTarget(Color{1, 1, 1, 1});
        Draw(triangle, 3);
        // Taken while the first pass is open. Setting the second target ends that pass, and the
        // second draw then records into the buffer that is compared with this one.
        first = m_Device->GetCommandBuffer();
        m_Device->SetRenderTargets(second, nullptr);
        Viewport(0, 0, kSize, kSize);
        m_Device->Clear(kClearColor, Color{0, 0, 1, 1}, 1.0f, 0);
        Draw(triangle, 3);
        next = m_Device->GetCommandBuffer();
        // Submits the second pass, so it has to come before the counts are read.
        m_Device->FinishAndWait();
        submits = count.Submits();
        submittedBuffers = count.CommandBuffers();
    }
    // The first pass left when the second began, the second with the wait.
    EXPECT_NE(next, first);
    // A lower bound, since the device may submit more than the two passes.
    EXPECT_GE(submits, 2);
    EXPECT_GE(submittedBuffers, 2);
    const std::vector<uint8_t> firstPixels = Pixels();
    // The low byte is red. The first target must still show its own triangle after the second pass
    // has run.
    EXPECT_GT(At(firstPixels, 0, 0) & 0xFFu, 240u) << "red corner of the first target";
    EXPECT_EQ(At(firstPixels, kSize - 1, kSize - 1), kWhite);
    const std::vector<uint8_t> secondPixels = Read(*GetSurfaceImage(*second, -1));
    EXPECT_GT(Texel(secondPixels, kSize, 0, 0, GetSurfaceImage(*second, -1)->format) & 0xFFu, 240u);
    // The second target was cleared to blue and the first to white, so a picture that went to the
    // wrong target would show here.
    EXPECT_EQ(Texel(secondPixels, kSize, kSize - 1, kSize - 1, GetSurfaceImage(*second, -1)->format), kBlue);
}

TEST_F(VulkanDrawTest, ATexturedQuadReadsBackItsFourTexels)
{
    const int32_t id = m_Device->CreateTextureId(nullptr);
    TextureUploadParameters parameters = {};
    parameters.format = kTexFormatR8G8B8A8;
    parameters.width = 2;
    parameters.height = 2;
    parameters.mipCount = 1;
    // The first two texels are the upper row, red and green; the last two are the lower row, blue
    // and white.
    const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
    m_Device->UploadTexture2D(id, parameters, reinterpret_cast<const uint8_t*>(texels));
    m_Device->SetTextureSampler(id, kTexDim2D, 0, 1, 1, 0.0f, false, 0, 0);
    Use(Program("passthrough.vert", "texture.frag", {{kVulkanBindingTexture, kFragmentStage | 0, 0}}));
    // Carries the same binding word as the program's list above; this is how the texture and the
    // slot find each other.
    const DeviceTextureBinding binding = {int32_t(kFragmentStage | 0), 0, id};
    m_Device->SetProgramTextures(2, 1, &binding);
    BindTarget(Color{0, 0, 0, 0});
    // The first two colour floats hold u and v, which run from 0 to 1 across the target.
    const std::vector<Vertex> quad = {{{-1, -1, 0, 1}, {0, 0, 0, 0}},
                                      {{1, -1, 0, 1}, {1, 0, 0, 0}},
                                      {{-1, 1, 0, 1}, {0, 1, 0, 0}},
                                      {{1, 1, 0, 1}, {1, 1, 0, 0}}};
    // Two triangles that share the edge between corners 1 and 2 and together cover the target.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    Draw(Vertices(quad), 4, Buffer(true, indices, sizeof(indices)), 6);
    const std::vector<uint8_t> pixels = Pixels();
    // Each texel covers 32 by 32 pixels, so 16 and 48 lie in the middle of the quarters, away from
    // the borders between texels.
    EXPECT_EQ(At(pixels, 16, 16), kRed);
    EXPECT_EQ(At(pixels, 48, 16), kGreen);
    EXPECT_EQ(At(pixels, 16, 48), kBlue);
    EXPECT_EQ(At(pixels, 48, 48), kWhite);
    m_Device->FinishAndWait();
    // The fixture does not keep track of this id, so the test deletes the texture once the device
    // is idle.
    DeleteVulkanTexture(id);
}

// The texture's data set again between two draws of one frame, whole or (on
// a copy of the image the first draw still reads) one texel of it: the
// second draw samples the new image, not the old one its first descriptor
// set named.
TEST_F(VulkanDrawTest, TheSecondDrawAfterNewTextureDataSamplesTheNewImage)
{
    Use(Program("passthrough.vert", "texture.frag", {{kVulkanBindingTexture, kFragmentStage | 0, 0}}));
    const std::vector<Vertex> quad = {{{-1, -1, 0, 1}, {0, 0, 0, 0}},
                                      {{1, -1, 0, 1}, {1, 0, 0, 0}},
                                      {{-1, 1, 0, 1}, {0, 1, 0, 0}},
                                      {{1, 1, 0, 1}, {1, 1, 0, 0}}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    // Shared by the four draws of the two rounds; only the texture and the viewport change between
    // them.
    DeviceBuffer* vertices = Vertices(quad);
    DeviceBuffer* index = Buffer(true, indices, sizeof(indices));
    const uint32_t red[2] = {kRed, kRed};
    const uint32_t green[2] = {kGreen, kGreen};
    for (const bool region : {false, true})
    {
        SCOPED_TRACE(region ? "a region of the texture" : "the whole texture");
        // Two texels side by side: u below one half reads the left one.
        const int32_t id = m_Device->CreateTextureId(nullptr);
        TextureUploadParameters parameters = {};
        parameters.format = kTexFormatR8G8B8A8;
        parameters.width = 2;
        parameters.height = 1;
        parameters.mipCount = 1;
        m_Device->UploadTexture2D(id, parameters, reinterpret_cast<const uint8_t*>(red));
        m_Device->SetTextureSampler(id, kTexDim2D, 0, 1, 1, 0.0f, false, 0, 0);
        const DeviceTextureBinding binding = {int32_t(kFragmentStage | 0), 0, id};
        // Cleared once for both draws; a clear between them would wipe out the first one's half.
        BindTarget(Color{0, 0, 0, 0});
        // The same quad into the left, then the right half of the target.
        m_Device->SetProgramTextures(2, 1, &binding);
        // The whole quad is squeezed into 32 columns, so each of the two texels covers 16 of them.
        Viewport(0, 0, kSize / 2, kSize);
        Draw(vertices, 4, index, 6);
        // One texel at the origin with rows of four bytes: the left texel turns green and the
        // right one keeps its red.
        if (region)
            m_Device->UpdateTextureRegion(TextureRegionUpdate{id, 0, 0, 1, 1, 4},
                                          reinterpret_cast<const uint8_t*>(green));
        else
            m_Device->UploadTexture2D(id, parameters, reinterpret_cast<const uint8_t*>(green));
        m_Device->SetProgramTextures(2, 1, &binding);
        Viewport(kSize / 2, 0, kSize / 2, kSize);
        Draw(vertices, 4, index, 6);
        const std::vector<uint8_t> pixels = Pixels();
        // Columns 8 and 24 are the two texels as the first draw saw them. Both must be red,
        // although the green data was set before anything was read back.
        EXPECT_EQ(At(pixels, kSize / 8, kSize / 2), kRed) << "the first draw";
        EXPECT_EQ(At(pixels, 3 * kSize / 8, kSize / 2), kRed) << "the first draw";
        EXPECT_EQ(At(pixels, kSize / 2 + kSize / 8, kSize / 2), kGreen) << "the second draw";
        // Column 56 shows the right texel in the second draw. The region update did not touch it,
        // so it is green only when the whole texture was replaced.
        EXPECT_EQ(At(pixels, kSize - kSize / 8, kSize / 2), region ? kRed : kGreen) << "the second draw";
        m_Device->FinishAndWait();
        m_Device->DeleteTexture(id);
    }
}

// The texture slot of a program that nobody bound, or that names a texture
// without an image, reads the device's own opaque black texel. The device is
// made as the device selection makes it: the texture-id map only once the
// device exists.
TEST_F(VulkanDrawTest, ATextureSlotWithoutAnImageReadsOpaqueBlack)
{
    // The fixture made its device after the map, the opposite of the order wanted here, so the
    // surfaces, the device and the map all have to go before they are made again.
    for (RenderSurface*& surface : m_Surfaces)
        m_Device->DestroyRenderSurface(surface);
    // Without this, TearDown would hand the old device's surfaces to the new one.
    m_Surfaces.clear();
    DestroyDevice();
    DestroyTextureIdMap();
    m_Device = static_cast<VulkanGraphicsDevice*>(CreateVulkanGraphicsDevice());
    ASSERT_NE(m_Device, nullptr);
    CreateTextureIdMap();
    BindBackBufferAsTarget(*m_Device);
    // The target of the fixture's SetUp went with the old device; BindTarget and Pixels need this
    // new one.
    m_Target = ColorTarget(m_Device->CreateTextureId(nullptr), kSize, kSize);
    ASSERT_NE(m_Target, nullptr);

    VulkanProgram* program = Program("passthrough.vert", "texture.frag", {{kVulkanBindingTexture, kFragmentStage | 0, 0}});
    const std::vector<Vertex> quad = {{{-1, -1, 0, 1}, {0, 0, 0, 0}},
                                      {{1, -1, 0, 1}, {1, 0, 0, 0}},
                                      {{-1, 1, 0, 1}, {0, 1, 0, 0}},
                                      {{1, 1, 0, 1}, {1, 1, 0, 0}}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    DeviceBuffer* vertices = Vertices(quad);
    DeviceBuffer* index = Buffer(true, indices, sizeof(indices));
    const int32_t empty = m_Device->CreateTextureId(nullptr);
    // Makes the texture object without uploading data, so the id is known but has no image.
    ASSERT_NE(GetOrCreateVulkanTexture(Factory(), empty), nullptr);
    // The unbound round comes first, while no texture has yet been bound on this new device.
    for (const bool bound : {false, true})
    {
        SCOPED_TRACE(bound ? "a texture without an image" : "nothing bound");
        Use(program);
        if (bound)
        {
            const DeviceTextureBinding binding = {int32_t(kFragmentStage | 0), 0, empty};
            m_Device->SetProgramTextures(2, 1, &binding);
        }
        // Cleared to white, so black pixels can only come from the quad.
        BindTarget(Color{1, 1, 1, 1});
        Draw(vertices, 4, index, 6);
        const std::vector<uint8_t> pixels = Pixels();
        // Opaque black has its alpha byte set, so a texel of all zeros would fail here.
        EXPECT_EQ(At(pixels, kSize / 2, kSize / 2), 0xFF000000u);
        EXPECT_EQ(At(pixels, 1, kSize - 2), 0xFF000000u);
    }
    m_Device->FinishAndWait();
    DeleteVulkanTexture(empty);
}

// A hundred copies through the instanced draw: one draw call, each copy in
// its own cell of the grid the program lays them out in.
TEST_F(VulkanDrawTest, AHundredInstancedCopiesAreOneDrawCall)
{
    EXPECT_TRUE(GetGraphicsCaps().supportsInstancing);
    // The property names are global to the process, and another test may have made them already.
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    CacheInstancingSupport();
    Use(Program("instanced.vert", "color.frag", {}));
    // Covers the whole clip space; the program is what shrinks it and places each copy in its
    // cell.
    const std::vector<Vertex> quad = {{{-1, -1, 0, 1}, {1, 1, 1, 1}},
                                      {{1, -1, 0, 1}, {1, 1, 1, 1}},
                                      {{-1, 1, 0, 1}, {1, 1, 1, 1}},
                                      {{1, 1, 0, 1}, {1, 1, 1, 1}}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    DeviceBuffer* buffers[2] = {Vertices(quad), Buffer(true, indices, sizeof(indices))};
    const DeviceVertexStream streams[2] = {{0, int32_t(sizeof(Vertex))}, {0, 0}};
    DeviceDrawRange range = {};
    range.topology = kPrimitiveTriangles;
    range.indexCount = 6;
    range.vertexCount = 4;
    InstancedDrawCall call;
    call.buffers = buffers;
    call.streams = streams;
    call.bufferCount = 2;
    call.ranges = &range;
    call.rangeCount = 1;
    call.layout = &m_Channels;

    // A pass whose programs take up to 128 copies, and 100 copies to draw.
    InstancingLayout layout;
    // The 100 copies stay under this limit, which is why a single draw is expected.
    layout.maxInstances = 128;
    layout.hasObjectToWorld = 1;
    std::vector<Matrix4x4> matrices(100);
    // The matrices are the same for each copy, so the grid cannot come from them.
    for (Matrix4x4& matrix : matrices)
        matrix.SetIdentity();
    ParameterSheet sheet(MemoryCategory::Temporary);
    // 64 is the size in bytes of one matrix: sixteen floats.
    sheet.SetArray(ShaderPropertyName(GetInstancingPropertyIds().objectToWorld), kPropertyMatrix, matrices.data(),
                   64, uint32_t(matrices.size()));

    BindTarget(Color{0, 0, 0, 1});
    m_Device->SetFrameStatsEnabled(true);
    // Compared as a difference, so that draws counted earlier do not matter.
    const int32_t before = m_Device->GetCurrentFrameStats().counterBlock[kStatsDrawCalls];
    // The call's own result and the device's counter must agree on one draw.
    EXPECT_EQ(layout.DrawWithInstanceSheet(*m_Device, sheet, call), 1);
    EXPECT_EQ(m_Device->GetCurrentFrameStats().counterBlock[kStatsDrawCalls] - before, 1);
    m_Device->SetFrameStatsEnabled(false);
    const std::vector<uint8_t> pixels = Pixels();
    // Each cell is 6.4 pixels wide, its copy the middle half of it.
    int shown = 0;
    // Cell 3 starts at 6.4 * 3 = 19.2 and its copy covers 20.8 to 24. The centre 3.2 + 19.2 = 22.4
    // falls on pixel 22, inside the copy, and the cell's start falls on pixel 19, in the gap
    // before it.
    for (uint32_t row = 0; row < 10; ++row)
        for (uint32_t column = 0; column < 10; ++column)
        {
            const uint32_t x = uint32_t(3.2f + 6.4f * float(column));
            const uint32_t y = uint32_t(3.2f + 6.4f * float(row));
            shown += At(pixels, x, y) == kWhite;
            EXPECT_EQ(At(pixels, uint32_t(6.4f * float(column)), y), 0xFF000000u) << "between copies";
        }
    EXPECT_EQ(shown, 100);
}

TEST_F(VulkanDrawTest, TheTriangleShowsInTheWindow)
{
    void* window = OpenTestWindow("VulkanDrawClass", kSize, kSize);
    // The window needs an X server; where there is none, the test is skipped rather than failed.
    if (!window)
        GTEST_SKIP() << "no virtual X server";
    ASSERT_TRUE(VulkanSetScreenMode(window, 640, 480, kSize, kSize, 60, false, false, 1, 1));
    // A headless swap chain would present without showing anything in the window, and the check
    // below could never succeed.
    ASSERT_FALSE(m_Device->GetSwapChain()->headless);
    Use(Program("passthrough.vert", "color.frag", {}));
    DeviceBuffer* vertices = Vertices(kTriangle);
    for (int frame = 0; frame < 3; ++frame)
    {
        // Bound again in each frame, because after a present the swap chain may hand out another
        // image.
        BindBackBufferAsTarget(*m_Device);
        Viewport(0, 0, kSize, kSize);
        m_Device->Clear(kClearColor, Color{1, 1, 1, 1}, 1.0f, 0);
        Draw(vertices, 3);
        m_Device->Present(0);
    }
    m_Device->FinishAndWait();
    // A separate connection to the X server, so the window is read as another client would see it.
    Display* peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
    // The red corner at the top left, the clear colour at the bottom right.
    bool shown = false;
    // The picture may arrive in the window some time after Present returns. This looks up to 100
    // times, 20 milliseconds apart, for about two seconds in all.
    for (int attempt = 0; attempt < 100 && !shown; ++attempt)
    {
        unsigned long corner = 0, far = 0;
        // If no image can be fetched, both pixels stay 0, which counts as not shown yet.
        if (XImage* image = XGetImage(peer, Window(GetDisplayWindowId(window)), 0, 0, kSize, kSize, AllPlanes,
                                      ZPixmap))
        {
            corner = XGetPixel(image, 1, 1);
            far = XGetPixel(image, kSize - 2, kSize - 2);
            XDestroyImage(image);
        }
        // Pixels are read as 0xRRGGBB: the corner needs much red and little green and blue. The
        // mask on the other pixel leaves out the byte above the colour.
        shown = ((corner >> 16) & 0xFF) > 200 && ((corner >> 8) & 0xFF) < 40 && (corner & 0xFF) < 40 &&
                (far & 0xFFFFFF) == 0xFFFFFF;
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(peer);
    EXPECT_TRUE(shown);
    // The device has to go before the window it presents to, so the test does the work of TearDown
    // early. The emptied lists and the null device make TearDown pass over it.
    for (DeviceBuffer* buffer : m_Buffers)
        m_Device->DeleteBuffer(buffer);
    m_Buffers.clear();
    for (RenderSurface*& surface : m_Surfaces)
        m_Device->DestroyRenderSurface(surface);
    m_Surfaces.clear();
    DestroyDevice();
    CloseTestWindow(window, "VulkanDrawClass");
}

TEST_F(VulkanDrawTest, TheModelViewProjectionMatrixReachesTheProgramAtItsOffset)
{
    VulkanProgram* program = Program("mvp.vert", "color.frag", {{kVulkanBindingConstantBuffer, kVertexStage | 0, 0}});
    constexpr uint32_t kBufferId = 7;
    // No data is given; the call is there to create the 128-byte buffer, which is then found by
    // its id and size.
    m_Device->UploadProgramData(int32_t(kBufferId), 128, nullptr);
    ConstantBufferRecord* perDraw =
        FindConstantBuffer(*m_Device->GetConstantBuffers(), MakeConstantBufferKey(kBufferId, 128));
    ASSERT_NE(perDraw, nullptr);
    BuiltinProgramParameterBlock builtins;
    // The size is in the upper 16 bits and the id in the lower ones: 128 and 7 make 0x00800007.
    builtins.entries[0].bufferDescription = int32_t((128u << 16) | kBufferId);
    // The matrix starts at byte 64 and takes 64 bytes, the second half of the buffer. Written at
    // offset 0, it would not be where the program reads it.
    builtins.entries[0].index = 64;
    // Needs the buffer to exist already, hence the upload before it.
    program->ResolveBuiltinConstantBuffers(builtins, *m_Device->GetConstantBuffers());
    const ProgramConstantBufferBinding binding = {perDraw, kVertexStage | 0};
    // Sets the program on the pipeline-state record directly instead of through Use, so that the
    // constant buffer can be given with its binding word.
    m_Device->GetRenderState()->SetPrograms(program, nullptr, &binding, 1);

    Matrix4x4 identity;
    identity.SetIdentity();
    // With projection and view both identity, the product is the world matrix alone.
    m_Device->SetProjectionMatrix(identity);
    m_Device->SetViewMatrix(identity);
    Matrix4x4 world;
    // Clip space is 2 wide, so a shift by 1 moves the picture by half the target, 32 pixels.
    world.SetTranslate(Vector3(1.0f, 0.0f, 0.0f));
    m_Device->SetWorldMatrix(world);
    BindTarget(Color{0, 0, 0, 1});
    // The triangle's left half of the target moves to the right half.
    const std::vector<Vertex> left = {
        {{-1, -1, 0, 1}, {1, 1, 1, 1}}, {{0, -1, 0, 1}, {1, 1, 1, 1}}, {{-1, 1, 0, 1}, {1, 1, 1, 1}}};
    DeviceBuffer* vertices = Vertices(left);
    Draw(vertices, 3);
    const std::vector<uint8_t> pixels = Pixels();
    // At half height the triangle is 16 pixels wide. It covers columns 0 to 15 in place and 32 to
    // 47 when moved, so column 8 is empty and column 40 is white.
    EXPECT_EQ(At(pixels, 8, kSize / 2), 0xFF000000u);
    EXPECT_EQ(At(pixels, 40, kSize / 2), kWhite);

    // Two draws in one pass, each with its own matrix: the second reads its
    // own upload of the buffer, not the first one's.
    BindTarget(Color{0, 0, 0, 1});
    // Still uses the world matrix set above, so this one lands on the right.
    Draw(vertices, 3);
    world.SetIdentity();
    m_Device->SetWorldMatrix(world);
    Draw(vertices, 3);
    const std::vector<uint8_t> both = Pixels();
    // If both draws read the same upload, they would lie on top of each other and one of the two
    // columns would stay black.
    EXPECT_EQ(At(both, 8, kSize / 2), kWhite) << "the second draw, in place";
    EXPECT_EQ(At(both, 40, kSize / 2), kWhite) << "the first draw, moved right";
}

TEST_F(VulkanDrawTest, TheSecondOfTwoIdenticalDrawsRecordsOnlyItsDrawCommand)
{
    Use(Program("passthrough.vert", "color.frag", {}));
    DeviceBuffer* vertices = Vertices(kTriangle);
    BindTarget(Color{1, 1, 1, 1});
    // Records the full state before the recording starts, so only what the second draw adds is
    // counted.
    Draw(vertices, 3);
    ScopedCommandRecording recording;
    Draw(vertices, 3);
    EXPECT_EQ(std::count(s_Recorded.names.begin(), s_Recorded.names.end(), "draw"), 1);
    for (const char* state : {"viewport", "scissor", "stencilReference", "pipeline", "vertexBuffers"})
        EXPECT_EQ(std::count(s_Recorded.names.begin(), s_Recorded.names.end(), state), 0) << state;

    // A changed stencil reference or viewport is recorded once, on the next draw.
    s_Recorded = {};
    // The reference and the viewport both differ from what the last draw used; setting them
    // records nothing until a draw follows.
    m_Device->SetStencilReference(3);
    Viewport(0, 0, kSize / 2, kSize / 2);
    Draw(vertices, 3);
    Draw(vertices, 3);
    // The scissor is in the list because it follows the viewport while no scissor rectangle is
    // set. The second draw adds nothing, so each count stays at one.
    for (const char* state : {"viewport", "scissor", "stencilReference"})
        EXPECT_EQ(std::count(s_Recorded.names.begin(), s_Recorded.names.end(), state), 1) << state;
    // These are dynamic states, so a change to them does not need another pipeline.
    EXPECT_EQ(std::count(s_Recorded.names.begin(), s_Recorded.names.end(), "pipeline"), 0);
}

TEST_F(VulkanDrawTest, TheVendorQuirkMovesTheStreamsInsteadOfPassingVertexOffsets)
{
    Use(Program("passthrough.vert", "color.frag", {}));
    // Two vertices at the same point in front of the triangle. A draw that lost its base vertex
    // would start with these two and cover no pixels.
    std::vector<Vertex> shifted(2, Vertex{{0, 0, 0, 1}, {0, 0, 0, 1}});
    shifted.insert(shifted.end(), kTriangle.begin(), kTriangle.end());
    DeviceBuffer* vertices = Vertices(shifted);
    const uint16_t indices[3] = {0, 1, 2};
    DeviceBuffer* index = Buffer(true, indices, sizeof(indices));
    // The caps are global, so the old value is kept and put back at the end.
    const bool saved = GetGraphicsCaps().vulkan.vendorIs5143;
    for (const bool quirk : {false, true})
    {
        GetGraphicsCaps().vulkan.vendorIs5143 = quirk;
        BindTarget(Color{1, 1, 1, 1});
        {
            ScopedCommandRecording recording;
            // One draw with indices and one without, both starting at vertex 2, so that both kinds
            // of offset are checked.
            Draw(vertices, 3, index, 3, nullptr, 2);
            Draw(vertices, 3, nullptr, 0, nullptr, 2);
            ASSERT_EQ(s_Recorded.vertexOffsets.size(), 1u);
            ASSERT_EQ(s_Recorded.firstVertices.size(), 1u);
            // With the quirk the commands carry 0. The two vertices then have to be skipped by the
            // offset of the bound buffer, 2 * 32 = 64 bytes.
            EXPECT_EQ(s_Recorded.vertexOffsets[0], quirk ? 0 : 2);
            EXPECT_EQ(s_Recorded.firstVertices[0], quirk ? 0u : 2u);
        }
        // Both ways draw the same triangle.
        const std::vector<uint8_t> pixels = Pixels();
        // The red corner shows that the triangle's own vertices were read, by whichever way the
        // offset was passed.
        EXPECT_GT(At(pixels, 0, 0) & 0xFF, 240u) << "quirk " << quirk;
        EXPECT_LT((At(pixels, 0, 0) >> 8) & 0xFFFF, 0x1010u) << "quirk " << quirk;
        EXPECT_EQ(At(pixels, kSize - 1, kSize - 1), kWhite);
    }
    GetGraphicsCaps().vulkan.vendorIs5143 = saved;
}

TEST_F(VulkanDrawTest, AMeshLackingAChannelBindsTheDefaultVertexBufferAfterItsStreams)
{
    Use(Program("passthrough.vert", "color.frag", {}));
    VertexChannelLayout positionsOnly = {};
    // Only the position is described; the zeroed colour channel counts as missing, although the
    // buffer does hold colours.
    positionsOnly.channels[0] = {0, 0, 0, 4};
    DeviceBuffer* vertices = Vertices(kTriangle);
    BindTarget(Color{0, 0, 0, 1});
    {
        ScopedCommandRecording recording;
        Draw(vertices, 3, nullptr, 0, &positionsOnly);
        // Two bind calls: the mesh's stream at binding 0 and the default buffer behind it at
        // binding 1.
        EXPECT_EQ(s_Recorded.vertexBindings, (std::vector<uint32_t>{0, 1}));
    }
    // The colour channel reads (1, 1, 1, 1).
    const std::vector<uint8_t> pixels = Pixels();
    // The mesh's own colour at this corner is red, so white proves that the default buffer was
    // read.
    EXPECT_EQ(At(pixels, 0, 0), kWhite);
    EXPECT_EQ(At(pixels, kSize - 1, kSize - 1), 0xFF000000u);
}

TEST_F(VulkanDrawTest, IndirectDrawsWithAnUnknownArgumentBufferDoNothing)
{
    Use(Program("passthrough.vert", "color.frag", {}));
    BindTarget(Color{1, 1, 1, 1});
    // Starts after BindTarget, whose viewport and clear would otherwise count as recorded
    // commands.
    ScopedCommandRecording recording;
    // No buffer with this handle was made in the test.
    m_Device->DrawProceduralIndirect(kPrimitiveTriangles, 12345, 0);
    m_Device->DrawProceduralIndexedIndirect(kPrimitiveTriangles, nullptr, 12345, 0);
    // Not even state is recorded: the draws are dropped before they bind a pipeline or set a
    // viewport.
    EXPECT_TRUE(s_Recorded.names.empty());
}

// Arguments {3 vertices, 1 instance, first vertex 0, first instance 0} in a
// compute buffer: made with the indirect-argument flag they draw the
// triangle; a buffer made without it draws nothing.
TEST_F(VulkanDrawTest, AnIndirectDrawTakesItsArgumentsFromABufferMadeForThem)
{
    VulkanProgram* program = Program("corner.vert", "color.frag", {});
    // The shader takes no vertex inputs, so the slots that Program filled in are cleared along
    // with the input mask.
    program->slots[0] = program->slots[1] = -1;
    program->inputMask = 0;
    const uint32_t arguments[4] = {3, 1, 0, 0};
    const struct
    {
        int32_t flags;
        uint32_t expected;
    } cases[] = {{0x100, kWhite}, {0, 0xFF000000u}};
    for (const auto& c : cases)
    {
        // Four elements of four bytes, exactly the sixteen bytes of the arguments.
        const int32_t buffer = m_Device->CreateComputeBufferHandle({4, 4, c.flags});
        ASSERT_NE(buffer, 0);
        m_Device->SetComputeBufferBytes(buffer, arguments, sizeof(arguments));
        Use(program);
        BindTarget(Color{0, 0, 0, 1});
        m_Device->DrawProceduralIndirect(kPrimitiveTriangles, buffer, 0);
        const std::vector<uint8_t> pixels = Pixels();
        // Inside the triangle over the top-left half: white if the draw ran, otherwise still the
        // black of the clear.
        EXPECT_EQ(At(pixels, 8, 8), c.expected) << "flags " << c.flags;
        // Outside the triangle, so black in both cases; it would turn white if the draw covered
        // more than its three corners.
        EXPECT_EQ(At(pixels, kSize - 4, kSize - 4), 0xFF000000u) << "flags " << c.flags;
        m_Device->ReleaseComputeBuffer(buffer);
    }
}

TEST_F(VulkanDrawTest, DrawsWithoutAUsableProgramAreSkipped)
{
    BindTarget(Color{1, 1, 1, 1});
    DeviceBuffer* vertices = Vertices(kTriangle);
    ScopedCommandRecording recording;
    // Use was not called, so the device has no program for this draw or for the procedural one
    // after it.
    Draw(vertices, 3);
    m_Device->DrawProcedural(kPrimitiveTriangles, 3, 1);
    EXPECT_TRUE(s_Recorded.names.empty());
}

// Each state operation reaches its field of the pipeline-state record.
TEST_F(VulkanDrawTest, StateOperationsReachTheirFields)
{
    // A reference to the device's own record, so the later checks see the effect of each call at
    // once.
    PipelineStateRecord& record = *m_Device->GetRenderState();
    BlendStateDescription blend = {};
    DepthStateDescription depth = {};
    StencilStateDescription stencil = {};
    RasterStateDescription raster = {};
    DeviceBlendState* blendHandle = m_Device->CreateBlendState(blend);
    // Because equal descriptions give the same pointer, a pipeline key can compare states by
    // address.
    EXPECT_EQ(m_Device->CreateBlendState(blend), blendHandle) << "equal descriptions share a handle";
    m_Device->SetBlendState(blendHandle);
    m_Device->SetDepthState(m_Device->CreateDepthState(depth));
    m_Device->SetStencilState(m_Device->CreateStencilState(stencil), 5);
    m_Device->SetRasterState(m_Device->CreateRasterState(raster));
    // The handle given out and the state in the key are one object seen through two types, hence
    // the casts.
    EXPECT_EQ(static_cast<const void*>(record.key.blendState), static_cast<const void*>(blendHandle));
    EXPECT_NE(record.key.depthState, nullptr);
    EXPECT_NE(record.key.stencilState, nullptr);
    EXPECT_NE(record.key.rasterState, nullptr);
    // The reference sits beside the key and not in it, so a new value does not select another
    // pipeline.
    EXPECT_EQ(record.stencilReference, 5);

    m_Device->SetSRGBWrite(true);
    EXPECT_TRUE(m_Device->GetSRGBWrite());
    m_Device->SetDepthBias(1.5f, 2.5f);
    EXPECT_EQ(record.key.depthBiasOffset, 1.5f);
    EXPECT_EQ(record.key.slopeBiasOffset, 2.5f);
    m_Device->SetInvertCulling(true);
    m_Device->SetMirroredWinding(true);
    m_Device->SetWireframe(true);
    EXPECT_TRUE(m_Device->GetWireframe());
    // 0xB is bits 0, 1 and 3. All three must be set after the calls above; other bits are not
    // looked at.
    EXPECT_EQ(record.key.flags & 0xB, 0xBu);
    m_Device->SetCullMode(1);
    EXPECT_EQ(record.key.cullOverride, 1);

    m_Device->SetRenderTargets(m_Target, nullptr);
    // Four different numbers, so a field that ends up in the wrong place is noticed.
    Viewport(1, 2, 30, 40);
    RectInt stored = {};
    m_Device->GetViewport(stored);
    EXPECT_EQ(stored.y, 2);
    EXPECT_EQ(record.desiredViewport.width, 30);
    m_Device->SetScissorRect(RectInt{3, 4, 5, 6});
    EXPECT_TRUE(m_Device->IsScissorEnabled());
    EXPECT_EQ(record.desiredScissor.x, 3);
    m_Device->DisableScissor();
    EXPECT_FALSE(m_Device->IsScissorEnabled());
    // With the scissor off, the rectangle goes back to the viewport's, 30 wide, not the 5 set
    // before.
    EXPECT_EQ(record.desiredScissor.width, 30);

    VulkanProgram* program = Program("passthrough.vert", "color.frag", {});
    Use(program);
    EXPECT_EQ(record.program, program);
    // The one Vulkan program counts for both stage 1 and stage 2, since it holds the vertex and
    // the fragment shader.
    EXPECT_TRUE(m_Device->HasProgramOnStage(1));
    EXPECT_TRUE(m_Device->HasProgramOnStage(2));
    EXPECT_FALSE(m_Device->HasProgramOnStage(0));

    const float data[4] = {1, 2, 3, 4};
    m_Device->UploadProgramData(9, 16, reinterpret_cast<const uint8_t*>(data));
    // Uploading under an id not seen before creates the buffer, which is then found by id and
    // size.
    EXPECT_NE(FindConstantBuffer(*m_Device->GetConstantBuffers(), MakeConstantBufferKey(9, 16)), nullptr);

    PrintCapture print;
    m_Device->SetRandomWriteTarget(8, 1);
    EXPECT_EQ(PrintCapture::Lines().size(), 1u);
}

// Textures of every dimension drawn through a program that samples each of
// their faces, slices or layers (and the second level where there is one)
// in a column or row of its own.
class VulkanTextureKindsTest : public VulkanDrawTest
{
protected:
    // The target after a quad over it whose colour channel carries (u, v,
    // count): the shader reads the texture of the id.
    std::vector<uint8_t> DrawSampled(const char* fragment, int32_t id, int32_t dimension, float count)
    {
        m_Device->SetTextureSampler(id, dimension, 0, 1, 1, 0.0f, true, 0, 0);
        Use(Program("passthrough.vert", fragment, {{kVulkanBindingTexture, kFragmentStage | 0, 0}}));
        const DeviceTextureBinding binding = {int32_t(kFragmentStage | 0), 0, id};
        m_Device->SetProgramTextures(2, 1, &binding);
        BindTarget(Color{0, 0, 0, 0});
        // The third float is the same at the four corners, so it reaches each pixel unchanged. It
        // tells the shader how many layers or cubes to spread over the target: 3 for the array, 2
        // for the cube arrays.
        const std::vector<Vertex> quad = {{{-1, -1, 0, 1}, {0, 0, count, 0}},
                                          {{1, -1, 0, 1}, {1, 0, count, 0}},
                                          {{-1, 1, 0, 1}, {0, 1, count, 0}},
                                          {{1, 1, 0, 1}, {1, 1, count, 0}}};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        // New buffers on each call; they stay in m_Buffers until TearDown.
        Draw(Vertices(quad), 4, Buffer(true, indices, sizeof(indices)), 6);
        return Pixels();
    }
    // The pixel in the middle of column `column` of `columns` and row `row`
    // of `rows`.
    uint32_t Cell(const std::vector<uint8_t>& pixels, int32_t column, int32_t columns, int32_t row, int32_t rows)
    {
        // Multiplies before it divides, to stay in whole numbers: column 1 of 6 gives 3 * 64 / 12
        // = 16, and row 1 of 2 gives 3 * 64 / 4 = 48.
        return At(pixels, uint32_t((2 * column + 1) * kSize / (2 * columns)), uint32_t((2 * row + 1) * kSize / (2 * rows)));
    }
    // Opaque colours that differ for each index.
    static uint32_t Colour(uint32_t index)
    {
        // Index 1 gives red 35, green 227 and blue 161. Blue wraps at 256, but red and green do
        // not: red would pass 255 from index 13 on, and the tests go up to 11.
        return 0xFF000000u | (16 + 19 * index) | (uint32_t(240 - 13 * index) << 8) | (uint32_t((90 + 71 * index) & 0xFF) << 16);
    }
    // Levels of one colour each, appended: edge x edge texels (depth slices
    // of them), then the next level.
    static void AppendLevels(std::vector<uint32_t>& texels, uint32_t edge, uint32_t depth,
                             const std::vector<uint32_t>& levelColours)
    {
        for (size_t level = 0; level < levelColours.size(); ++level)
        {
            // An edge of 4 with two levels appends 16 texels and then 4, 20 in all or 80 bytes.
            // Edge and depth are both halved per level and kept at one or more.
            const uint32_t size = std::max(edge >> level, 1u);
            texels.insert(texels.end(), size_t(size) * size * std::max(depth >> level, 1u), levelColours[level]);
        }
    }
    static TextureUploadParameters Parameters(int32_t width, int32_t depth, int32_t mips, size_t bytes)
    {
        TextureUploadParameters parameters = {};
        parameters.format = kTexFormatR8G8B8A8;
        parameters.width = width;
        // The textures made with this are square, so the one width serves for both sides.
        parameters.height = width;
        parameters.depth = depth;
        parameters.mipCount = mips;
        parameters.dataSize = uint32_t(bytes);
        return parameters;
    }
};

TEST_F(VulkanTextureKindsTest, EachFaceOfACubeMapAndItsSecondLevelSampleTheirOwnColour)
{
    // Faces packed, and faces further apart than their levels need.
    for (const uint32_t padding : {0u, 16u})
    {
        SCOPED_TRACE(padding ? "faces with padding" : "packed faces");
        std::vector<uint8_t> bytes;
        uint32_t faceBytes = 0;
        for (uint32_t face = 0; face < 6; ++face)
        {
            std::vector<uint32_t> texels;
            AppendLevels(texels, 4, 1, {Colour(face), Colour(face + 6)});
            // The distance from one face to the next: 80 bytes when packed and 96 with padding.
            faceBytes = uint32_t(texels.size() * 4) + padding;
            const auto* raw = reinterpret_cast<const uint8_t*>(texels.data());
            bytes.insert(bytes.end(), raw, raw + texels.size() * 4);
            // Filler that is none of the test's colours, so a face read from the wrong offset
            // shows up.
            bytes.insert(bytes.end(), padding, 0xEE);
        }
        const int32_t id = m_Device->CreateTextureId(nullptr);
        // Gets the total size and the face distance separately: 480 and 80 bytes when packed, 576
        // and 96 with padding.
        m_Device->UploadCubemap(id, bytes.data(), int32_t(bytes.size()), int32_t(faceBytes), 4, kTexFormatR8G8B8A8,
                                2, 0, 0);
        VulkanTexture* texture = FindVulkanTexture(id);
        ASSERT_TRUE(texture && texture->image);
        EXPECT_EQ(texture->image->arrayLayers, 6u);
        const std::vector<uint8_t> pixels = DrawSampled("cube.frag", id, kTexDimCube, 1.0f);
        for (int32_t face = 0; face < 6; ++face)
        {
            // One column per face: the upper row samples the first level and the lower row the
            // second, whose colours are numbered from 6.
            EXPECT_EQ(Cell(pixels, face, 6, 0, 2), Colour(uint32_t(face))) << "face " << face;
            EXPECT_EQ(Cell(pixels, face, 6, 1, 2), Colour(uint32_t(face) + 6)) << "second level of face " << face;
        }
        m_Device->FinishAndWait();
        m_Device->DeleteTexture(id);
    }
}

// The second level has half the slices: each of its two spans two of the
// top level's columns.
TEST_F(VulkanTextureKindsTest, EachSliceOfAVolumeTextureAndItsSecondLevelSampleTheirOwnColour)
{
    // Here a whole level comes before the next: four slices of 2 by 2 texels, then two slices of
    // one texel, 18 texels or 72 bytes.
    std::vector<uint32_t> texels;
    for (uint32_t slice = 0; slice < 4; ++slice)
        texels.insert(texels.end(), 4, Colour(slice));
    for (uint32_t slice = 0; slice < 2; ++slice)
        texels.push_back(Colour(slice + 4));
    const int32_t id = m_Device->CreateTextureId(nullptr);
    TextureUploadParameters parameters = Parameters(2, 4, 2, texels.size() * 4);
    m_Device->UploadTexture3D(id, parameters, reinterpret_cast<const uint8_t*>(texels.data()));
    VulkanTexture* texture = FindVulkanTexture(id);
    ASSERT_TRUE(texture && texture->image);
    EXPECT_EQ(texture->image->extent.depth, 4u);
    const std::vector<uint8_t> pixels = DrawSampled("volume.frag", id, kTexDim3D, 1.0f);
    for (int32_t slice = 0; slice < 4; ++slice)
    {
        EXPECT_EQ(Cell(pixels, slice, 4, 0, 2), Colour(uint32_t(slice))) << "slice " << slice;
        // The whole-number division pairs the columns: 0 and 1 expect colour 4, 2 and 3 expect
        // colour 5.
        EXPECT_EQ(Cell(pixels, slice, 4, 1, 2), Colour(uint32_t(slice / 2 + 4))) << "second level at " << slice;
    }
    m_Device->FinishAndWait();
    m_Device->DeleteTexture(id);
}

TEST_F(VulkanTextureKindsTest, EachLayerOfATextureArrayAndItsSecondLevelSampleTheirOwnColour)
{
    // Unlike in the volume, each layer holds both of its levels before the next layer starts:
    // three times 80 bytes.
    std::vector<uint32_t> texels;
    for (uint32_t layer = 0; layer < 3; ++layer)
        AppendLevels(texels, 4, 1, {Colour(layer), Colour(layer + 3)});
    const int32_t id = m_Device->CreateTextureId(nullptr);
    m_Device->UploadTexture2DArray(id, Parameters(4, 3, 2, texels.size() * 4),
                                   reinterpret_cast<const uint8_t*>(texels.data()));
    VulkanTexture* texture = FindVulkanTexture(id);
    ASSERT_TRUE(texture && texture->image);
    EXPECT_EQ(texture->image->arrayLayers, 3u);
    const std::vector<uint8_t> pixels = DrawSampled("array.frag", id, kTexDim2DArray, 3.0f);
    for (int32_t layer = 0; layer < 3; ++layer)
    {
        // One column per layer, with the second level in the lower row and its colours numbered
        // from 3.
        EXPECT_EQ(Cell(pixels, layer, 3, 0, 2), Colour(uint32_t(layer))) << "layer " << layer;
        EXPECT_EQ(Cell(pixels, layer, 3, 1, 2), Colour(uint32_t(layer) + 3)) << "second level of layer " << layer;
    }
    m_Device->FinishAndWait();
    m_Device->DeleteTexture(id);
}

TEST_F(VulkanTextureKindsTest, EachFaceOfEachCubeOfACubeMapArraySamplesItsOwnColour)
{
    VkPhysicalDeviceFeatures features = {};
    vk().vkGetPhysicalDeviceFeatures(m_Device->GetContext().physicalDevice, &features);
    // Checked before the skip, so a device without the feature is still tested for not offering
    // it.
    EXPECT_EQ(GetGraphicsCaps().supportsCubeArrayTextures, features.imageCubeArray != 0)
        << "cube arrays are offered where the device has them";
    if (!features.imageCubeArray)
        GTEST_SKIP() << "the device has no cube-map array views";
    // Two cubes of six faces, each face 2 by 2 texels or 16 bytes, which is the face distance
    // passed to the upload.
    std::vector<uint32_t> texels;
    for (uint32_t face = 0; face < 12; ++face)
        texels.insert(texels.end(), 4, Colour(face));
    const int32_t id = m_Device->CreateTextureId(nullptr);
    m_Device->UploadCubemapArray(id, reinterpret_cast<const uint8_t*>(texels.data()), 16, 2, 2, kTexFormatR8G8B8A8,
                                 1, 0, 0);
    VulkanTexture* texture = FindVulkanTexture(id);
    ASSERT_TRUE(texture && texture->image);
    EXPECT_EQ(texture->image->arrayLayers, 12u);
    const std::vector<uint8_t> pixels = DrawSampled("cubearray.frag", id, kTexDimCubeArray, 2.0f);
    // Layers count through the faces of one cube and then the next: face 3 of cube 1 is layer 6 *
    // 1 + 3 = 9 and has colour 9.
    for (int32_t cube = 0; cube < 2; ++cube)
        for (int32_t face = 0; face < 6; ++face)
            EXPECT_EQ(Cell(pixels, face, 6, cube, 2), Colour(uint32_t(6 * cube + face)))
                << "cube " << cube << ", face " << face;
    m_Device->FinishAndWait();
    m_Device->DeleteTexture(id);
}

// A cube-array render texture has one layer per face of each cube (its slice
// count); a target set on one slice draws into that face of that cube alone.
TEST_F(VulkanTextureKindsTest, AFaceOfACubeArrayRenderTextureTakesItsOwnTarget)
{
    VkPhysicalDeviceFeatures features = {};
    vk().vkGetPhysicalDeviceFeatures(m_Device->GetContext().physicalDevice, &features);
    if (!features.imageCubeArray)
        GTEST_SKIP() << "the device has no cube-map array views";
    const int32_t id = m_Device->CreateTextureId(nullptr);
    // The 12 is the slice count, two cubes of six faces.
    RenderSurface* surface = m_Device->CreateRenderColorSurface(id, 8, 8, 1, 12, kTexDimCubeArray, 0, 0);
    ASSERT_NE(surface, nullptr);
    // Made directly, since ColorTarget only makes 2D targets, so it has to be listed by hand for
    // the teardown.
    m_Surfaces.push_back(surface);
    VulkanImage* image = GetSurfaceImage(*static_cast<VulkanRenderSurface*>(surface), -1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->arrayLayers, 12u);
    // Vulkan allows cube views only of images created as cube compatible, and the sampling below
    // needs such a view.
    EXPECT_TRUE(image->cubeCompatible);
    RenderTargetSetup setup = {};
    setup.colors[0] = surface;
    setup.colorCount = 1;
    setup.cubeFace = -1;
    // Slice 7 is 6 * 1 + 1, face 1 of cube 1, the one cell expected to be green. The cube face is
    // left at -1 because the slice already names the face.
    setup.depthSlice = 7;
    m_Device->SetRenderTargetsDesc(setup);
    Viewport(0, 0, 8, 8);
    m_Device->Clear(kClearColor, Color{0, 1, 0, 1}, 1.0f, 0);
    // Binds the fixture's own target before it draws, so the cube array is no longer a target
    // while it is sampled.
    const std::vector<uint8_t> pixels = DrawSampled("cubearray.frag", id, kTexDimCubeArray, 2.0f);
    // The other eleven layers were never written, so the test asks only that they are not green.
    for (int32_t cube = 0; cube < 2; ++cube)
        for (int32_t face = 0; face < 6; ++face)
            EXPECT_EQ(Cell(pixels, face, 6, cube, 2) == kGreen, cube == 1 && face == 1)
                << "cube " << cube << ", face " << face;
    m_Device->FinishAndWait();
}

// Data that cannot cover what the call names makes no image: one line says so.
TEST_F(VulkanTextureKindsTest, TooFewBytesForTheLayersOrFacesAreRefusedWithOneLine)
{
    // 32 texels, 128 bytes. The volume would need 256 and the array 192. The third case puts faces
    // 8 bytes apart although one takes 64, and the last needs 6 * 64 = 384.
    const std::vector<uint32_t> texels(4 * 4 * 2, kRed);
    const auto* bytes = reinterpret_cast<const uint8_t*>(texels.data());
    const struct
    {
        const char* what;
        std::function<void(int32_t)> upload;
    } cases[] = {
        {"a volume", [&](int32_t id) { m_Device->UploadTexture3D(id, Parameters(4, 4, 1, 128), bytes); }},
        {"an array", [&](int32_t id) { m_Device->UploadTexture2DArray(id, Parameters(4, 3, 1, 128), bytes); }},
        {"a cube's faces", [&](int32_t id) { m_Device->UploadCubemap(id, bytes, 128, 8, 4, kTexFormatR8G8B8A8, 1, 0, 0); }},
        {"a cube's whole", [&](int32_t id) { m_Device->UploadCubemap(id, bytes, 128, 64, 4, kTexFormatR8G8B8A8, 1, 0, 0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int32_t id = m_Device->CreateTextureId(nullptr);
        // Starts after the id is made, so the one line counted comes from the upload.
        PrintCapture print;
        c.upload(id);
        const VulkanTexture* texture = FindVulkanTexture(id);
        // A texture object may or may not exist for the id; what matters is that it has no image.
        EXPECT_TRUE(!texture || !texture->image);
        EXPECT_EQ(PrintCapture::Lines().size(), 1u);
    }
}

// A rectangle from the top-left corner of the top level takes the new
// texels; the rest of the texture keeps the old ones. Pixels of another
// format are converted into the texture's.
TEST_F(VulkanTextureKindsTest, ASubImageUpdateChangesOnlyItsRectangle)
{
    const std::vector<uint32_t> red(16, kRed);
    const std::vector<uint32_t> green(4, kGreen);
    // Four green pixels of three bytes each, 12 bytes in all.
    const std::vector<uint8_t> greenRgb = {0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0};
    for (const bool converted : {false, true})
    {
        SCOPED_TRACE(converted ? "three-byte pixels" : "pixels of the texture's format");
        const int32_t id = m_Device->CreateTextureId(nullptr);
        m_Device->UploadTexture2D(id, Parameters(4, 1, 1, 64), reinterpret_cast<const uint8_t*>(red.data()));
        // A rectangle of 2 by 2 pixels: 16 bytes in the texture's format, 12 as three-byte pixels.
        TextureUploadParameters update = Parameters(2, 1, 1, converted ? greenRgb.size() : 16);
        update.format = converted ? kTexFormatR8G8B8 : kTexFormatR8G8B8A8;
        m_Device->UploadTextureSubImage2D(id, update,
                                          converted ? greenRgb.data() : reinterpret_cast<const uint8_t*>(green.data()));
        const std::vector<uint8_t> pixels = DrawSampled("texture.frag", id, kTexDim2D, 1.0f);
        // The sixteen cells match the sixteen texels one to one, and the update reaches those with
        // x and y both below 2.
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(Cell(pixels, x, 4, y, 4), x < 2 && y < 2 ? kGreen : kRed) << "texel " << x << ", " << y;
        m_Device->FinishAndWait();
        m_Device->DeleteTexture(id);
    }
}

TEST_F(VulkanTextureKindsTest, MarkingASurfaceMakesItFreshAndTheDefaultColourFormatIsEightBitBGRA)
{
    // 44 is VK_FORMAT_B8G8R8A8_UNORM, the variant that is not sRGB.
    EXPECT_EQ(VulkanGraphicsDevice::GetDefaultVulkanColorFormat(), VkFormat(44));
    // Set to another value first, so the 2 seen afterwards must come from the call.
    m_Target->frameState = 0;
    m_Device->MarkSurface(m_Target);
    EXPECT_EQ(m_Target->frameState, 2);
    // A null surface is accepted; the test passes if the call returns.
    m_Device->MarkSurface(nullptr);
}

} // namespace
