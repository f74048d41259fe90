// The OpenGL device's buffers, vertex input, before-draw step, draws and
// statistics, and the binary cache of its programs, on llvmpipe.

#include "RecordingGLTable.h"

#include "app/FatalError.h"
#include "platform/common/CommandLine.h"
#include "core/memory/Allocation.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLDeviceBuffer.h"
#include "gfx/opengl/GLProgramBinaryCache.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Vector4.h"
#include "math/Color.h"
#include "platform/gl/GLWindowSystem.h"
#include "support/LogCapture.h"
#include "support/OpenGLTestDevice.h"
#include "support/TestCacheRoot.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

constexpr const char* kColorSource = kVertexColorProgramSource;

// Position takes bytes 0 to 11 and colour bytes 12 to 15, so one vertex is 16 bytes. ColorLayout()
// names the same offsets, and tests that draw from zeroed bytes write that stride as a plain 16,
// so the three have to change together.
struct Vertex
{
    float x, y, z;
    uint8_t rgba[4];
};

// Each test gets a device of its own, made in SetUp and destroyed in TearDown, so a test may
// change capabilities or cached state without affecting the next. The recording table stays out of
// the way until a test installs it, usually after its own preparations so that only the calls of
// interest are counted.
class GLDrawsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves the device null and the buffer list empty. GoogleTest still runs
        // TearDown after a skipped SetUp, so the cleanup has to cope with both.
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        BeginOpenGLDeviceTest();
        // The property names outlive a single test, so they are set up only when no earlier test
        // has done it.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        ASSERT_TRUE(Make());
    }
    void TearDown() override
    {
        // The table hooks into the device's own API object, so it has to come out while the device
        // still exists. Some tests have already uninstalled it and others never installed it; the
        // call is made in all of these cases.
        table.Uninstall();
        // Buffers are deleted through the device, which therefore goes last. Programs are not
        // tracked here: each test deletes the ones it made.
        for (GLDeviceBuffer* buffer : buffers)
            device->DeleteBuffer(buffer);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
    }
    bool Make()
    {
        // The device is kept in the member even when it is null; the false result then stops the
        // test at the assertion in SetUp.
        device = MakeOpenGLTestDevice();
        return device != nullptr;
    }
    // The reference is to the device's live capabilities, so assigning through it switches a
    // feature off for the calls that follow. That is how tests reach the fallback paths on a
    // driver that has the feature.
    GLCaps& Caps() { return device->GetApi().GetCaps(); }
    // Any kind other than the index kind gives a vertex buffer. The buffer is remembered for
    // TearDown, so a test must not delete it itself.
    GLDeviceBuffer* Buffer(int32_t kind)
    {
        auto* buffer = static_cast<GLDeviceBuffer*>(kind == kDeviceBufferIndex ? device->CreateIndexBuffer()
                                                                               : device->CreateVertexBuffer());
        buffers.push_back(buffer);
        return buffer;
    }
    // The caller owns the result and deletes it, after unbinding it if it was bound. The length
    // passed leaves out the terminating null.
    GLSLProgram* Program(const char* source)
    {
        GLSLPassInfo pass;
        return new GLSLProgram(6, source, std::strlen(source), pass);
    }
    // A layout of position (float 3) and colour (4 bytes) in one stream.
    static VertexChannelLayout ColorLayout()
    {
        VertexChannelLayout layout{};
        // The values are stream, byte offset, format and component count. Channels 0 and 2 are
        // filled, which is why draws with this layout pass the input mask 5 (bits 0 and 2); the
        // other channels stay zeroed, with no components.
        layout.channels[0] = {0, 0, 0, 3};
        layout.channels[2] = {0, 12, 2, 4};
        return layout;
    }
    // Scripts an answer for six direct draw entry points, for tests that judge recorded calls,
    // counters or log lines instead of pixels. It needs no particular order with Install(), but
    // must come before the draws.
    void ScriptDraws()
    {
        for (const char* name : {"glDrawArrays", "glDrawArraysInstanced", "glDrawElements", "glDrawElementsInstanced",
                                 "glDrawElementsBaseVertex", "glDrawElementsInstancedBaseVertex"})
            table.answers[name] = 0;
    }

    OpenGLDevice* device = nullptr;
    RecordingGLTable table;
    std::vector<GLDeviceBuffer*> buffers;
};

TEST_F(GLDrawsTest, AProgramDrawsAColouredTriangle)
{
    GLSLProgram* program = Program(kColorSource);
    ASSERT_TRUE(program->IsSupported());
    // The corners (-1,-1), (-1,3) and (3,-1) make one triangle that covers the whole clip square,
    // whose far corner (1,1) lies on its long edge. Every pixel of the view is therefore hit, and
    // the one read back does not depend on edge rules.
    const Vertex vertices[3] = {{-1, -1, 0, {255, 0, 0, 255}}, {-1, 3, 0, {255, 0, 0, 255}},
                                {3, -1, 0, {255, 0, 0, 255}}};
    GLDeviceBuffer* buffer = Buffer(kDeviceBufferVertex);
    device->UpdateBuffer(buffer, 0, 0, sizeof(vertices), vertices, 0);
    device->BeginFrame();
    device->SetViewport(RectInt{0, 0, 4, 4});
    // Blue is the clear colour so that a draw that never lands shows up: the pixel would then read
    // 0 in red where 255 is expected.
    device->Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
    device->SetProgram(program);
    const VertexChannelLayout layout = ColorLayout();
    const GLDrawStream stream{buffer, sizeof(Vertex), 0};
    // Without an index buffer the index fields stay 0 and the vertex count of 3 decides. The
    // instance count of 0 stands for a plain draw of one instance.
    const DeviceDrawRange range{kPrimitiveTriangles, 0, 0, 0, 0, 3, 0, 0};
    device->DrawBuffers(nullptr, &stream, 1, &range, 1, &layout, program->GetVertexInputMask());
    device->EndFrame();
    uint8_t pixel[4] = {};
    ASSERT_TRUE(device->ReadPixelsRGBA8(1, 1, 1, 1, pixel));
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    // The program is unbound before it is deleted, so the device is not left pointing at freed
    // memory.
    device->SetProgram(nullptr);
    delete program;
}

TEST_F(GLDrawsTest, AProgramsNameBecomesItsLabelAndItAnswersItsStages)
{
    if (!Caps().debugLabels)
        GTEST_SKIP() << "no debug labels";
    GLSLProgram* program = Program(kColorSource);
    ASSERT_TRUE(program->IsSupported());
    device->SetProgramName(program, "Unlit/Colour pass 0");
    char label[64] = {};
    GLsizei length = 0;
    // The label is read back from GL itself, not from the program object, so this shows that the
    // name reached the driver.
    device->GetApi().GetObjectLabel(kGLLabelProgram, program->GetGLProgram(), sizeof(label), &length, label);
    EXPECT_STREQ(label, "Unlit/Colour pass 0");
    // No program or no text: nothing to name.
    device->SetProgramName(nullptr, "x");
    device->SetProgramName(program, nullptr);
    EXPECT_EQ(device->GetProgramStageFlag(program, kGLSLSlotVertex), 1);
    EXPECT_EQ(device->GetProgramStageFlag(program, kGLSLSlotFragment), 1);
    EXPECT_EQ(device->GetProgramStageFlag(program, kGLSLSlotGeometry), 0);
    // 9 is not a stage slot, and like a null program it has to answer 0 instead of reading past
    // the stages.
    EXPECT_EQ(device->GetProgramStageFlag(program, 9), 0);
    EXPECT_EQ(device->GetProgramStageFlag(nullptr, kGLSLSlotVertex), 0);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    delete program;
}

TEST_F(GLDrawsTest, TheSameProgramAgainComesFromTheBinaryCache)
{
    if (!Caps().programBinaries || GetProgramBinaryFormats().empty())
        GTEST_SKIP() << "this driver hands out no program binaries";
    TempDir root;
    // The trailing slash matters: the path of a cache file is built further down by putting the
    // key straight after this folder.
    const String folder(std::string(root / "GLProgramBinaries/").c_str());
    PrepareProgramCacheFolderAt(folder, "test system");
    ASSERT_FALSE(GetProgramCacheFolder().empty());
    // Installed before the first program, so that its compile is recorded and can be compared with
    // the second one's.
    table.Install(device->GetApi());
    GLSLProgram* first = Program(kColorSource);
    ASSERT_TRUE(first->IsSupported());
    // One shader object for each of the two stages means a real compile, and the single
    // glGetProgramBinary is the finished program being fetched for the cache.
    EXPECT_EQ(table.Count("glCreateShader"), 2);
    EXPECT_EQ(table.Count("glGetProgramBinary"), 1);
    size_t files = 0;
    // The folder also holds the signature file written when it was prepared. It is left out of the
    // count, so what remains is the one binary just stored.
    for (const auto& entry : std::filesystem::directory_iterator(root / "GLProgramBinaries"))
        files += entry.path().filename() != kProgramCacheSignatureFileName;
    EXPECT_EQ(files, 1u);

    // The counts start again here, so that zero shaders and one glProgramBinary below belong to
    // the second program alone.
    table.Clear();
    GLSLProgram* second = Program(kColorSource);
    EXPECT_TRUE(second->IsSupported());
    EXPECT_EQ(table.Count("glCreateShader"), 0);
    EXPECT_EQ(table.Count("glProgramBinary"), 1);
    // A program loaded from a binary has no shader objects, so both names stay 0. Its inputs and
    // parameters still have to be found, which the comparisons with the first program check.
    EXPECT_EQ(second->GetShader(kGLSLSlotVertex), 0u);
    EXPECT_EQ(second->GetShader(kGLSLSlotFragment), 0u);
    EXPECT_EQ(second->GetVertexInputMask(), first->GetVertexInputMask());
    EXPECT_EQ(second->GetParameters().GetValueParameters().size(), first->GetParameters().GetValueParameters().size());

    // A file too short for a format word, or with a format the driver does
    // not list, is passed over and the program compiled.
    std::string key(33, '\0');
    // The key is computed from the text of each stage alone, without the #ifdef lines that join
    // them in the source below. The three empty texts stand for the stages this program lacks.
    ComputeProgramCacheKey("#version 330\nin vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }",
                           "#version 330\nout vec4 o;\nvoid main() { o = vec4(1.0); }", "", "", "", key.data());
    // Going through c_str() ends the key at its first null, so the padding of the 33-byte string
    // does not get into the file name.
    const std::string path = std::string(folder.c_str()) + key.c_str();
    const std::string source = std::string("#ifdef VERTEX\n#version 330\nin vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n#endif\n") +
                               "#ifdef FRAGMENT\n#version 330\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n#endif\n";
    // The first content is 3 bytes, one short of a four-byte format word. The second is 11 bytes:
    // four for the format, 0x04030201 when read as little-endian, and seven of payload. The
    // explicit length fixes the string's size.
    for (const std::string& content : {std::string("abc"), std::string("\x01\x02\x03\x04garbage", 11)})
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the program below looks for it. Truncating drops whatever the previous
        // round left under the same name.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        table.Clear();
        GLSLProgram* third = Program(source.c_str());
        EXPECT_TRUE(third->IsSupported());
        // The unusable bytes must be turned down before the driver sees them: no glProgramBinary
        // at all, and both stages compiled as if there were no file.
        EXPECT_EQ(table.Count("glProgramBinary"), 0);
        EXPECT_EQ(table.Count("glCreateShader"), 2);
        delete third;
    }
    delete first;
    delete second;
}

TEST_F(GLDrawsTest, StatisticsFollowTheTopologies)
{
    // The counters checked below belong to the frame statistics, so these are switched on before
    // any draw.
    device->SetFrameStatsEnabled(true);
    table.Install(device->GetApi());
    ScriptDraws();
    GLDeviceBuffer* vertexBuffer = Buffer(kDeviceBufferVertex);
    // Room for 64 vertices at the 16-byte stride used below. The largest case draws 7, and the
    // 64-byte index buffer holds 32 16-bit indices, so each case stays inside both buffers.
    std::vector<uint8_t> zeros(16 * 64, 0);
    device->UpdateBuffer(vertexBuffer, 0, 0, int32_t(zeros.size()), zeros.data(), 0);
    GLDeviceBuffer* indexBuffer = Buffer(kDeviceBufferIndex);
    device->UpdateBuffer(indexBuffer, 0, 0, 64, zeros.data(), 0);
    const VertexChannelLayout layout = ColorLayout();
    const GLDrawStream stream{vertexBuffer, 16, 0};
    // The primitives field is the number expected of one range, all its instances together. Six
    // triangle vertices in 3 instances give 6 / 3 * 3 = 6, a strip of 5 in 2 instances gives (5 -
    // 2) * 2 = 6, and 5 line vertices give 2 because the odd one is dropped.
    struct Case
    {
        int32_t topology;
        int32_t count;
        int32_t instances;
        int32_t primitives;
    } cases[] = {
        {kPrimitiveTriangles, 3, 0, 1}, {kPrimitiveTriangles, 6, 3, 6}, {kPrimitiveQuads, 6, 1, 2},
        {kPrimitiveTriangleStrip, 5, 2, 6}, {kPrimitiveLines, 5, 1, 2},  {kPrimitiveLineStrip, 4, 1, 3},
        {kPrimitivePoints, 7, 1, 7},
    };
    for (const Case& c : cases)
        for (bool indexed : {false, true})
        {
            GraphicsFrameStats& stats = device->GetCurrentFrameStats();
            // Resetting before each draw keeps the cases independent, so the expected numbers are
            // those of one DrawBuffers call.
            stats.Reset();
            // Two identical ranges go into one call, which separates the counters: primitives,
            // vertices and draw calls double, while the batch count stays 1.
            const DeviceDrawRange ranges[2] = {{c.topology, 0, c.count, 0, 0, c.count, c.instances, 0},
                                               {c.topology, 0, c.count, 0, 0, c.count, c.instances, 0}};
            device->DrawBuffers(indexed ? indexBuffer : nullptr, &stream, 1, ranges, 2, &layout, 5);
            // An instance count of 0 is counted as one, as the first case with its 3 vertices and
            // 1 triangle needs.
            const int32_t instances = c.instances == 0 ? 1 : c.instances;
            EXPECT_EQ(stats.counterBlock[kGLStatsPrimitives], 2 * c.primitives) << c.topology << indexed;
            // The triangle counter takes the same number as the primitive counter, even for lines
            // and points.
            EXPECT_EQ(stats.counterBlock[kGLStatsTriangles], 2 * c.primitives) << c.topology;
            // For 6 triangle vertices in 3 instances over two ranges this is 2 * 3 * 6 = 36.
            // Indexed draws count their indices in the same way.
            EXPECT_EQ(stats.counterBlock[kGLStatsVertices], 2 * instances * c.count) << c.topology;
            EXPECT_EQ(stats.counterBlock[kGLStatsDrawCalls], 2);
            EXPECT_EQ(stats.counterBlock[kGLStatsBatches], 1);
        }
    // Indexed ranges hand their first index on as a byte offset.
    table.Clear();
    // The 12 is already a byte offset and has to reach glDrawElements unchanged. The table keeps
    // arguments as doubles, and number 3 is the index pointer.
    const DeviceDrawRange range{kPrimitiveTriangles, 12, 3, 0, 0, 3, 1, 0};
    device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, &layout, 5);
    const auto elements = table.Named("glDrawElements");
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].arguments[3], 12.0);
    table.Clear();
    // Here the start is given as an index, not in bytes: index 6 of 16-bit indices is byte 12, the
    // same offset as in the draw before.
    device->DrawIndexed(kPrimitiveTriangles, indexBuffer, 3, 1, 6);
    const auto indexed = table.Named("glDrawElements");
    ASSERT_EQ(indexed.size(), 1u);
    EXPECT_EQ(indexed[0].arguments[3], 12.0);
}

TEST_F(GLDrawsTest, LocksStayInsideTheBuffer)
{
    table.Install(device->GetApi());
    GLDeviceBuffer* buffer = Buffer(kDeviceBufferVertex);
    // With range mapping, modes 0 and 3 cannot lock.
    ASSERT_TRUE(Caps().mapBufferRange);
    for (int32_t mode : {0, 3})
    {
        // A null data pointer with a size gives the buffer its mode and its 512 bytes without any
        // content.
        device->UpdateBuffer(buffer, mode, 0, 512, nullptr, 0);
        EXPECT_EQ(device->LockBuffer(buffer, 0, 64), nullptr) << mode;
    }
    // Mode 2 at an offset before any GL buffer exists still maps.
    GLDeviceBuffer* fresh = Buffer(kDeviceBufferVertex);
    // Usage and size are written straight into the object because UpdateBuffer is what must not
    // run here: the lock has to find a buffer with no GL name yet and create it itself.
    fresh->usage = 2;
    fresh->size = 512;
    void* mapped = device->LockBuffer(fresh, 128, 64);
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped, 7, 64);
    device->UnlockBuffer(fresh, 64);
    EXPECT_NE(fresh->GetName(), 0u);
    // Past the end: nothing.
    device->UpdateBuffer(buffer, 1, 0, 512, nullptr, 0);
    // Three ways out of range: 500 + 64 = 564 ends past 512, 600 starts past it although the size
    // is 0, and -4 starts before the buffer although the range would end at byte 4. The offset and
    // the end both have to be checked.
    EXPECT_EQ(device->LockBuffer(buffer, 500, 64), nullptr);
    EXPECT_EQ(device->LockBuffer(buffer, 600, 0), nullptr);
    EXPECT_EQ(device->LockBuffer(buffer, -4, 8), nullptr);

    // Without range mapping the shadow goes up from the lock offset.
    Caps().mapBufferRange = false;
    device->UpdateBuffer(buffer, 0, 0, 512, nullptr, 0);
    // A size of 0 is not refused in itself: at offset 256 it gives memory that takes the 64 bytes
    // written below. The pointer returned already stands at the lock offset, not at the start of
    // the shadow.
    auto* shadow = static_cast<uint8_t*>(device->LockBuffer(buffer, 256, 0));
    ASSERT_NE(shadow, nullptr);
    for (int i = 0; i < 64; ++i)
        shadow[i] = uint8_t(i + 1);
    // Cleared between lock and unlock, so the one upload found below is the unlock's own.
    table.Clear();
    device->UnlockBuffer(buffer, 64);
    const auto uploads = table.Named("glBufferSubData");
    ASSERT_EQ(uploads.size(), 1u);
    // The upload covers only what the unlock says was written, 64 bytes at offset 256, and not the
    // rest of the 512. Mode 0 then gives its shadow back, hence the capacity of 0.
    EXPECT_EQ(uploads[0].arguments[1], 256.0);
    EXPECT_EQ(uploads[0].arguments[2], 64.0);
    EXPECT_EQ(buffer->GetShadowCapacity(), 0u);
    // The bytes sent are the shadow's from the lock offset.
    EXPECT_EQ(uploads[0].arguments[3], double(reinterpret_cast<uintptr_t>(shadow)));
    // Another mode keeps its shadow for the next lock.
    device->UpdateBuffer(buffer, 1, 0, 512, nullptr, 0);
    ASSERT_NE(device->LockBuffer(buffer, 0, 16), nullptr);
    device->UnlockBuffer(buffer, 16);
    // The lock asked for 16 bytes, but the shadow that is kept spans the whole buffer.
    EXPECT_GE(buffer->GetShadowCapacity(), 512u);
}

TEST_F(GLDrawsTest, VertexInputTakesDenseAttributesAndRespectsTheLimit)
{
    table.Install(device->GetApi());
    ScriptDraws();
    GLDeviceBuffer* buffer = Buffer(kDeviceBufferVertex);
    std::vector<uint8_t> zeros(32 * 16, 0);
    device->UpdateBuffer(buffer, 0, 0, int32_t(zeros.size()), zeros.data(), 0);
    VertexChannelLayout layout{};
    layout.channels[0] = {0, 0, 0, 3};
    layout.channels[2] = {0, 12, 2, 4};
    layout.channels[5] = {0, 16, 0, 2};
    const GLDrawStream stream{buffer, 32, 0};
    const uint32_t mask = (1u << 0) | (1u << 2) | (1u << 5);
    // Channels 0, 2 and 5 become attributes 0, 1 and 2, packed without gaps in channel order. The
    // result is the set of enabled attributes, so it is 7 (binary 111) and not the channel mask
    // 37.
    EXPECT_EQ(device->SetUpVertexArrays(mask, layout, &stream, 0, 1, 4), 7u);
    const auto pointers = table.Named("glVertexAttribPointer");
    ASSERT_EQ(pointers.size(), 3u);
    EXPECT_EQ(pointers[0].arguments[0], 0.0);
    EXPECT_EQ(pointers[1].arguments[0], 1.0);
    // The colour has four components and is normalised, so its bytes reach the shader as 0 to 1.
    // The last pointer checks that channel 5 keeps its own byte offset of 16.
    EXPECT_EQ(pointers[1].arguments[1], 4.0);
    EXPECT_EQ(pointers[1].arguments[3], 1.0);
    EXPECT_EQ(pointers[2].arguments[0], 2.0);
    EXPECT_EQ(pointers[2].arguments[5], 16.0);

    // An attribute at the limit is logged and skipped.
    Caps().vertexAttributes = 2;
    PrintCapture lines;
    table.Clear();
    // The same arrays were set a moment ago. Without forgetting them the device could take them as
    // unchanged, and the pointer calls counted below would be missing.
    device->ForgetCachedState();
    EXPECT_EQ(device->SetUpVertexArrays(mask, layout, &stream, 0, 1, 4), 3u);
    EXPECT_EQ(table.Count("glVertexAttribPointer"), 2);
    ASSERT_EQ(PrintCapture::Lines().size(), 1u);
    Caps().vertexAttributes = 15;

    // Without base-vertex draws the arrays follow each new base vertex.
    Caps().baseVertexDraws = false;
    table.Clear();
    GLDeviceBuffer* indexBuffer = Buffer(kDeviceBufferIndex);
    device->UpdateBuffer(indexBuffer, 0, 0, 64, zeros.data(), 0);
    // The fourth field is the base vertex: 4, 4 and 8. The repeated 4 must not set the arrays
    // again, so three ranges lead to two pointer calls.
    const DeviceDrawRange ranges[3] = {{kPrimitiveTriangles, 0, 3, 4, 0, 3, 1, 0},
                                       {kPrimitiveTriangles, 0, 3, 4, 0, 3, 1, 0},
                                       {kPrimitiveTriangles, 0, 3, 8, 0, 3, 1, 0}};
    // The mask 1 asks for position only, so each setup makes a single pointer call and the calls
    // can be counted as setups.
    device->DrawBuffers(indexBuffer, &stream, 1, ranges, 3, &layout, 1);
    const auto set = table.Named("glVertexAttribPointer");
    ASSERT_EQ(set.size(), 2u);
    // The base vertex moves into the pointer as whole strides: 4 * 32 = 128 bytes, then 8 * 32 =
    // 256. The draws themselves stay plain glDrawElements.
    EXPECT_EQ(set[0].arguments[5], 4.0 * 32);
    EXPECT_EQ(set[1].arguments[5], 8.0 * 32);
    for (const auto& call : table.Named("glDrawElements"))
        EXPECT_EQ(call.name, "glDrawElements");
    EXPECT_EQ(table.Count("glDrawElementsBaseVertex"), 0);
}

TEST_F(GLDrawsTest, IndirectDrawsWaitForTheCommandBarrier)
{
    if (!Caps().compute || !Caps().drawIndirect)
        GTEST_SKIP() << "needs compute and indirect draws";
    table.Install(device->GetApi());
    // With scripted answers for the indirect draws, what counts here is the barrier issued on the
    // way to them.
    table.answers["glDrawArraysIndirect"] = 0;
    table.answers["glDrawElementsIndirect"] = 0;
    device->NoteBarrierUse(1, 0, 5);
    device->DrawIndirect(kPrimitiveTriangles, 0, 0);
    ASSERT_EQ(table.Count("glMemoryBarrier"), 1);
    // The bits passed to GL have to be those of the 5 noted above. Afterwards the device's
    // relevant bits are the full set again.
    EXPECT_EQ(table.Named("glMemoryBarrier")[0].arguments[0], double(GetGLBarrierBits(5)));
    EXPECT_EQ(device->GetRelevantBarrierBits(), kGLRelevantBarrierBits);
}

TEST_F(GLDrawsTest, AGeometryTopologyMismatchIsLoggedOnce)
{
    if (!Caps().geometryShaders)
        GTEST_SKIP() << "no geometry shaders";
    // The geometry stage takes points, so a program with it suits the point range below but not
    // the triangle range.
    const std::string source = std::string(kColorSource) +
                               "#ifdef GEOMETRY\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                               "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n#endif\n";
    GLSLProgram* program = Program(source.c_str());
    ASSERT_TRUE(program->IsSupported());
    table.Install(device->GetApi());
    ScriptDraws();
    // The set that remembers which messages have been logged must exist before the draws and is
    // destroyed at the end, so the count starts fresh here.
    CreateLoggedOnceSet();
    LogCapture log;
    device->SetProgram(program);
    GLDeviceBuffer* buffer = Buffer(kDeviceBufferVertex);
    std::vector<uint8_t> zeros(16 * 8, 0);
    device->UpdateBuffer(buffer, 0, 0, int32_t(zeros.size()), zeros.data(), 0);
    const VertexChannelLayout layout = ColorLayout();
    const GLDrawStream stream{buffer, 16, 0};
    const DeviceDrawRange ranges[2] = {{kPrimitiveTriangles, 0, 0, 0, 0, 3, 1, 0},
                                       {kPrimitivePoints, 0, 0, 0, 0, 3, 1, 0}};
    // This call holds one mismatched and one matching range, and the next repeats the mismatched
    // one. Two mismatches in all should leave a single message.
    device->DrawBuffers(nullptr, &stream, 1, ranges, 2, &layout, 5);
    device->DrawBuffers(nullptr, &stream, 1, ranges, 1, &layout, 5);
    int mismatches = 0;
    for (const auto& record : LogCapture::Records())
        mismatches += record.mode == 256u;
    EXPECT_EQ(mismatches, 1);
    DestroyLoggedOnceSet();
    device->SetProgram(nullptr);
    delete program;
}

// A buffer set as a draw's random-write target takes the atomic counter the
// program declares for it, so the fragments' increments land in its count.
TEST_F(GLDrawsTest, ARandomWriteBufferCountsThroughTheProgramsCounter)
{
    if (!Caps().compute)
        GTEST_SKIP() << "no compute";
    // The counter is tied to the buffer by name, hits_counter beside hits. Its offset of 4 bytes
    // is slot 1 of binding 0, since an atomic counter takes 4 bytes, and the record is checked for
    // both numbers.
    const char* source = "#version 430\n#ifdef VERTEX\nin vec4 in_POSITION0;\n"
                         "void main() { gl_Position = in_POSITION0; }\n#endif\n"
                         "#ifdef FRAGMENT\nlayout(std430, binding = 1) buffer hits { uint values[]; };\n"
                         "layout(binding = 0, offset = 4) uniform atomic_uint hits_counter;\nout vec4 o;\n"
                         "void main() { values[0] = atomicCounterIncrement(hits_counter); o = vec4(1.0); }\n"
                         "#endif\n";
    GLSLProgram* program = Program(source);
    ASSERT_TRUE(program->IsSupported());
    const int32_t hits = device->CreateComputeBufferHandle(ComputeBufferDescription{4, 4, 0x2});
    const int32_t count = device->CreateComputeBufferHandle(ComputeBufferDescription{1, 4, 0});
    ASSERT_NE(hits, 0);
    // The counter starts from a known 0, so its final value is exactly the number of increments.
    device->SetComputeBufferCounterValue(hits, 0);
    device->BeginFrame();
    device->SetViewport(RectInt{0, 0, 4, 4});
    device->SetProgram(program);
    // Index 1 matches the binding = 1 that the shader declares for the buffer.
    device->SetRandomWriteTarget(1, hits);
    GLDeviceBuffer* buffer = Buffer(kDeviceBufferVertex);
    const float corners[9] = {-1, -1, 0, -1, 3, 0, 3, -1, 0};
    device->UpdateBuffer(buffer, 0, 0, int32_t(sizeof(corners)), corners, 0);
    VertexChannelLayout layout{};
    layout.channels[0] = {0, 0, 0, 3};
    const GLDrawStream stream{buffer, 12, 0};
    const DeviceDrawRange range = {kPrimitiveTriangles, 0, 0, 0, 0, 3, 1, 0};
    device->DrawBuffers(nullptr, &stream, 1, &range, 1, &layout, 1);
    device->EndFrame();
    const GLComputeBufferRecord* record = device->FindComputeBuffer(hits);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->counterBinding, 0);
    EXPECT_EQ(record->counterSlot, 1);
    // The count is kept apart from the buffer's elements, so it is copied into a second buffer at
    // offset 0 and read from there.
    device->CopyComputeBufferCount(hits, count, 0);
    uint32_t fragments = 0;
    device->GetComputeBufferData(count, &fragments, 4);
    // One triangle covers the whole 4 by 4 view, so 4 * 4 = 16 fragments each increment once.
    EXPECT_EQ(fragments, 16u);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    // The target is cleared before the buffer is released, so the device does not keep a released
    // buffer for later draws.
    device->SetRandomWriteTarget(1, 0);
    device->SetProgram(nullptr);
    device->ReleaseComputeBuffer(hits);
    device->ReleaseComputeBuffer(count);
    delete program;
}

TEST_F(GLDrawsTest, EachApplyPacksTheSheetAfresh)
{
    const std::string source = "#version 330\n#ifdef VERTEX\nin vec4 in_POSITION0;\nuniform vec4 tint;\n"
                               "out vec4 color;\nvoid main() { gl_Position = in_POSITION0; color = tint; }\n#endif\n"
                               "#ifdef FRAGMENT\nin vec4 color;\nout vec4 o;\nvoid main() { o = color; }\n#endif\n";
    GLSLProgram* program = Program(source.c_str());
    ASSERT_TRUE(program->IsSupported());
    device->SetProgram(program);
    ParameterSheet sheet(MemoryCategory::Temporary);
    const ShaderPropertyName tint("tint");
    // Installed after the program is linked and bound, so that the counts hold only uploads made
    // by applying values.
    table.Install(device->GetApi());
    // The second value repeats the first: the shadow holds it back.
    const struct
    {
        float value;
        int calls;
    } steps[] = {{1.0f, 1}, {1.0f, 0}, {2.0f, 1}, {3.0f, 1}};
    // One sheet is changed in place and applied four times: 1 uploads, 1 again does not, 2 and 3
    // do. The last two would fail if values packed by an earlier apply were used again.
    for (const auto& step : steps)
    {
        sheet.SetVector(tint, Vector4(step.value, 0.0f, 0.0f, 1.0f));
        table.Clear();
        device->ApplyProgramValues(sheet);
        EXPECT_EQ(table.Count("glUniform4fv"), step.calls) << step.value;
    }
    table.Uninstall();
    device->SetProgram(nullptr);
    delete program;
}

} // namespace

// A pass hands its programs over flattened: the created program gives its
// discovered parameters and inputs back for the values to be packed by, and
// the vertex stage's program (which links every stage) is the one bound.
TEST_F(GLDrawsTest, CreatedProgramsReportTheirParametersAndPassesBindTheVertexStage)
{
    EXPECT_TRUE(device->WantsFlattenedPrograms());
    // Taken back at the end of the test, before TearDown destroys the device; otherwise the thread
    // would keep a dangling pointer.
    SetThreadGraphicsDevice(device);
    const std::string source = "#version 330\n#ifdef VERTEX\nin vec4 in_POSITION0;\nin vec3 in_NORMAL0;\n"
                               "uniform vec4 tint;\nout vec4 color;\n"
                               "void main() { gl_Position = in_POSITION0; color = tint + vec4(in_NORMAL0, 0.0); }\n"
                               "#endif\n#ifdef FRAGMENT\nin vec4 color;\nout vec4 o;\nvoid main() { o = color; }\n#endif\n";
    ProgramCreateOutput output;
    DeviceProgram* program = device->CreateProgram(
        6, reinterpret_cast<const uint8_t*>(source.data()), int32_t(source.size()), output);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(output.parameters, nullptr);
    EXPECT_EQ(output.parameters->GetValueParameters().size(), 1u);
    EXPECT_TRUE(output.hasChannelMask);
    // Position and normal set bits 0 and 1, which makes 3. The mask speaks of channels, so it
    // tells the caller which vertex data the program reads.
    EXPECT_EQ(output.channelMask, 3u);

    // A stage without code keeps its record's parameters: nothing comes back.
    ProgramCreateOutput empty;
    DeviceProgram* fragment = device->CreateProgram(6, nullptr, 0, empty);
    EXPECT_EQ(empty.parameters, nullptr);

    ParameterSheet sheet(MemoryCategory::Temporary);
    sheet.SetVector(ShaderPropertyName("tint"), Vector4(1.0f, 0.0f, 0.0f, 1.0f));
    DynamicArray<uint8_t> block(MemoryCategory::Temporary);
    // The first 4 bytes are kept free for the size of what follows. The size is known only after
    // packing, so it is filled in afterwards and leaves out these 4 bytes themselves.
    block.ResizeUninitialized(4);
    output.parameters->PrepareValuesWithBindings(&sheet, sheet, block, nullptr, nullptr, nullptr);
    const uint32_t size = block.size() - 4;
    std::memcpy(block.data(), &size, 4);
    // The packed values sit at the same index as the program they belong to. The fragment entry
    // has no values of its own, because the vertex entry's program already links both stages.
    DeviceProgram* programs[kDeviceProgramStageCount] = {nullptr, program, fragment};
    const uint8_t* constants[kDeviceProgramStageCount] = {nullptr, block.data(), nullptr};
    table.Install(device->GetApi());
    device->SetGpuPrograms(programs, nullptr, constants);
    EXPECT_EQ(device->GetCurrentProgram(), program);
    // The program has a single vec4 parameter, so one upload shows that the packed block was read
    // and applied by the bind.
    EXPECT_EQ(table.Count("glUniform4fv"), 1);
    table.Uninstall();

    device->SetGpuPrograms(nullptr, nullptr, nullptr);
    EXPECT_EQ(device->GetCurrentProgram(), nullptr);
    // The parameters handed out by CreateProgram belong to the caller and are freed apart from the
    // program, with the category they were allocated under.
    DeleteTagged(output.parameters, kGraphicsDeviceCategory);
    device->DestroyProgram(program);
    device->DestroyProgram(fragment);
    SetThreadGraphicsDevice(nullptr);
}

// A draw's own values (a renderer's property block) lie over the pass's for
// the draws after them, and go when an empty sheet or the next programs come:
// the pixels show which tint each draw read.
TEST_F(GLDrawsTest, ADrawsOwnSheetLiesOverThePassValuesUntilTakenBack)
{
    SetThreadGraphicsDevice(device);
    const std::string source = "#version 330\n#ifdef VERTEX\nin vec4 in_POSITION0;\nuniform vec4 tint;\n"
                               "out vec4 color;\nvoid main() { gl_Position = in_POSITION0; color = tint; }\n#endif\n"
                               "#ifdef FRAGMENT\nin vec4 color;\nout vec4 o;\nvoid main() { o = color; }\n#endif\n";
    ProgramCreateOutput output;
    DeviceProgram* program = device->CreateProgram(
        6, reinterpret_cast<const uint8_t*>(source.data()), int32_t(source.size()), output);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(output.parameters, nullptr);
    const ShaderPropertyName tint("tint");
    ParameterSheet passValues(MemoryCategory::Temporary);
    passValues.SetVector(tint, Vector4(0.0f, 1.0f, 0.0f, 1.0f));
    DynamicArray<uint8_t> block(MemoryCategory::Temporary);
    block.ResizeUninitialized(4);
    output.parameters->PrepareValuesWithBindings(&passValues, passValues, block, nullptr, nullptr, nullptr);
    const uint32_t size = block.size() - 4;
    std::memcpy(block.data(), &size, 4);
    DeviceProgram* programs[kDeviceProgramStageCount] = {nullptr, program, nullptr};
    const uint8_t* constants[kDeviceProgramStageCount] = {nullptr, block.data(), nullptr};

    // The block in the device's flat form.
    ParameterSheet red(MemoryCategory::Temporary);
    red.SetVector(tint, Vector4(1.0f, 0.0f, 0.0f, 1.0f));
    red.UpdateHash();
    DynamicArray<uint8_t> flat(MemoryCategory::Temporary);
    // The flat form is a header followed directly by the sheet's data. GetFlatSize() covers the
    // data alone, so the header's size is added here, while the header itself records only the
    // data's size.
    flat.ResizeUninitialized(uint32_t(sizeof(DeviceParameterSheet)) + red.GetFlatSize());
    const DeviceParameterSheet header = {red.GetFlatSize(), 0};
    std::memcpy(flat.data(), &header, sizeof(header));
    red.WriteFlat(flat.data() + sizeof(DeviceParameterSheet));
    // This is a view into the flat array, not a copy, so the array must stay alive and unresized
    // while the sheet is in use.
    const auto* redSheet = reinterpret_cast<const DeviceParameterSheet*>(flat.data());
    // A block too short to be a sheet.
    const DeviceParameterSheet broken[2] = {{8, 0}, {0xFFFFFFFFu, 7}};

    // The vertex colours are black and this program does not read them, so whatever colour appears
    // comes from tint.
    const Vertex vertices[3] = {{-1, -1, 0, {0, 0, 0, 255}}, {-1, 3, 0, {0, 0, 0, 255}}, {3, -1, 0, {0, 0, 0, 255}}};
    GLDeviceBuffer* buffer = Buffer(kDeviceBufferVertex);
    device->UpdateBuffer(buffer, 0, 0, sizeof(vertices), vertices, 0);
    const VertexChannelLayout layout = ColorLayout();
    const GLDrawStream stream{buffer, sizeof(Vertex), 0};
    const DeviceDrawRange range{kPrimitiveTriangles, 0, 0, 0, 0, 3, 0, 0};
    // Draws one frame and names the colour it finds. It sets neither program nor values, so each
    // call shows what the device holds at that moment; a missed draw leaves the blue clear and
    // gives "other".
    auto drawnColor = [&] {
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, 4, 4});
        device->Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
        device->DrawBuffers(nullptr, &stream, 1, &range, 1, &layout, device->GetCurrentProgram()->GetVertexInputMask());
        device->EndFrame();
        uint8_t pixel[4] = {};
        // An ASSERT macro returns without a value and would not compile in a lambda that returns a
        // string, hence EXPECT.
        EXPECT_TRUE(device->ReadPixelsRGBA8(1, 1, 1, 1, pixel));
        return std::string(pixel[0] > 128 ? "red" : pixel[1] > 128 ? "green" : "other");
    };

    device->SetGpuPrograms(programs, nullptr, constants);
    EXPECT_EQ(drawnColor(), "green");
    device->SetDrawParameterSheet(redSheet);
    EXPECT_EQ(drawnColor(), "red");
    EXPECT_EQ(drawnColor(), "red") << "the values hold for the draws after them";
    device->SetDrawParameterSheet(nullptr);
    EXPECT_EQ(drawnColor(), "green");
    // No draw comes between the sheet and the bind, so the green that follows shows that binding
    // programs drops a sheet even if it was never drawn with.
    device->SetDrawParameterSheet(redSheet);
    device->SetGpuPrograms(programs, nullptr, constants);
    EXPECT_EQ(drawnColor(), "green") << "the next programs bring the pass's values";
    {
        LogCapture log;
        // A sheet that cannot be read must leave a message and change nothing: the draw still
        // shows the green of the pass.
        device->SetDrawParameterSheet(broken);
        EXPECT_EQ(drawnColor(), "green");
        EXPECT_FALSE(LogCapture::Records().empty());
    }
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);

    device->SetGpuPrograms(nullptr, nullptr, nullptr);
    DeleteTagged(output.parameters, kGraphicsDeviceCategory);
    device->DestroyProgram(program);
    SetThreadGraphicsDevice(nullptr);
}

// The per-frame ring: chunks written through their locks, released and drawn
// with their own layout, in two frames (the second reuses the buffers from
// their start). Each chunk fills its own half of the view.
TEST_F(GLDrawsTest, TheDynamicVertexBufferDrawsItsChunks)
{
    DynamicVertexBuffer* dynamic = device->GetDynamicVertexBuffer();
    ASSERT_NE(dynamic, nullptr);
    GLSLProgram* program = Program(kColorSource);
    ASSERT_TRUE(program->IsSupported());
    const VertexChannelLayout layout = ColorLayout();
    const uint8_t colors[2][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}};
    for (int frame = 0; frame < 2; ++frame)
    {
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, 4, 4});
        device->Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
        device->SetProgram(program);
        for (int half = 0; half < 2; ++half)
        {
            DynamicVertexChunk chunk;
            // Asks for 4 vertices and 6 indices. The memory is written in place below and must be
            // complete before ReleaseChunk, which comes before the draw.
            ASSERT_TRUE(dynamic->GetChunk(sizeof(Vertex), 4, 6, kPrimitiveTriangles, chunk));
            ASSERT_NE(chunk.vertexData, nullptr);
            ASSERT_NE(chunk.indexData, nullptr);
            // The left or the right half, colours exchanged in the second frame.
            const float x0 = half == 0 ? -1.0f : 0.0f;
            // In frame 0 the left half is red and the right green; in frame 1, (0 + 1) & 1 picks
            // green for the left. Data left over from the first frame would therefore show as the
            // wrong colour.
            const uint8_t* rgba = colors[(half + frame) & 1];
            Vertex* v = static_cast<Vertex*>(chunk.vertexData);
            const float corners[4][2] = {{x0, -1}, {x0, 1}, {x0 + 1, 1}, {x0 + 1, -1}};
            for (int i = 0; i < 4; ++i)
                v[i] = {corners[i][0], corners[i][1], 0, {rgba[0], rgba[1], rgba[2], rgba[3]}};
            // Two triangles share the diagonal from corner 0 to corner 2. The indices count from
            // the chunk's own first vertex, so the second chunk uses the same six numbers.
            const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
            std::memcpy(chunk.indexData, quad, sizeof(quad));
            dynamic->ReleaseChunk(chunk, 4, 6);
            const DynamicDrawRange range{int32_t(sizeof(Vertex)), 0, 4, 0, 6};
            dynamic->DrawChunk(chunk, 0x5, layout, nullptr, &range, 1);
        }
        device->EndFrame();
        uint8_t left[4] = {}, right[4] = {};
        // The view is 4 pixels wide and the halves meet at x = 2, so columns 0 and 3 lie at the
        // outer edges, away from the seam.
        ASSERT_TRUE(device->ReadPixelsRGBA8(0, 1, 1, 1, left));
        ASSERT_TRUE(device->ReadPixelsRGBA8(3, 1, 1, 1, right));
        const uint8_t* wantLeft = colors[frame & 1];
        const uint8_t* wantRight = colors[(frame + 1) & 1];
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ(left[c], wantLeft[c]) << "frame " << frame << " channel " << c;
            EXPECT_EQ(right[c], wantRight[c]) << "frame " << frame << " channel " << c;
        }
    }
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    device->SetProgram(nullptr);
    delete program;
}

// A chunk of positions only, drawn with a colour the program reads: the
// device's default stream stands in for the colour (white), with and without
// the format's declaration, which lays the colour on a stream of its own.
TEST_F(GLDrawsTest, AChunkWithoutTheColourDrawsTheDefaultWhite)
{
    // A precondition: the default stream stands in for channels the device says it requires, so
    // colour has to be among them for the rest to mean anything.
    ASSERT_NE(GetGraphicsCaps().requiredVertexChannels & (1u << kVertexChannelColor), 0u);
    DynamicVertexBuffer* dynamic = device->GetDynamicVertexBuffer();
    ASSERT_NE(dynamic, nullptr);
    GLSLProgram* program = Program(kColorSource);
    ASSERT_TRUE(program->IsSupported());
    VertexChannelLayout positions{};
    positions.channels[0] = {0, 0, 0, 3};
    const VertexFormat format(positions);
    for (const bool withDeclaration : {false, true})
    {
        SCOPED_TRACE(withDeclaration ? "with the declaration" : "with the layout only");
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, 4, 4});
        device->Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
        device->SetProgram(program);
        DynamicVertexChunk chunk;
        // Twelve bytes for each vertex, three vertices and no indices, so only the chunk's vertex
        // memory is written.
        ASSERT_TRUE(dynamic->GetChunk(12, 3, 0, kPrimitiveTriangles, chunk));
        const float corners[9] = {-1, -1, 0, -1, 3, 0, 3, -1, 0};
        std::memcpy(chunk.vertexData, corners, sizeof(corners));
        dynamic->ReleaseChunk(chunk, 3, 0);
        // The format asks the main device for its declarations.
        SetGraphicsDevice(device);
        // The mask 0x5 asks for position and colour although the format holds only position, so
        // the declaration has to find a place for the missing colour.
        DeviceVertexDeclaration* declaration = withDeclaration ? format.GetDeviceDeclaration(0x5, nullptr) : nullptr;
        SetGraphicsDevice(nullptr);
        // Checked only after the main device is taken back: a failed ASSERT leaves the test at
        // once and would otherwise leave the device set for later tests.
        if (withDeclaration)
        {
            ASSERT_NE(declaration, nullptr);
        }
        // No ranges are given, so the chunk is drawn as it was released, with its 3 vertices.
        dynamic->DrawChunk(chunk, 0x5, format.GetLayout(), declaration, nullptr, 0);
        device->EndFrame();
        uint8_t pixel[4] = {};
        ASSERT_TRUE(device->ReadPixelsRGBA8(1, 1, 1, 1, pixel));
        // The clear colour is already full in blue, so red and green are the channels that tell
        // white from an empty view.
        EXPECT_EQ(pixel[0], 255);
        EXPECT_EQ(pixel[1], 255);
        EXPECT_EQ(pixel[2], 255);
    }
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    device->SetProgram(nullptr);
    delete program;
}
