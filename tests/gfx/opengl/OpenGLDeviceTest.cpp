// The OpenGL device object and its frame, target, barrier and state
// operations; frames through the device layer on llvmpipe.

#include "RecordingGLTable.h"

#include "platform/common/CommandLine.h"
#include "core/memory/Allocation.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "core/memory/NewTagged.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/shaders/ComputeShader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "math/Color.h"
#include "platform/gl/GLWindowSystem.h"
#include "support/LogCapture.h"
#include "support/OpenGLTestDevice.h"
#include "support/ScopedEnvironment.h"
#include "support/TestCacheRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace
{

constexpr GLenum kScissorTest = 0x0C11;

TEST(OpenGLDeviceObject, RestoreArrayDropsEveryOccurrence)
{
    OpenGLDevice device;
    RenderSurface a{}, b{};
    device.AddRenderSurfaceToRestore(&a);
    device.AddRenderSurfaceToRestore(&b);
    device.AddRenderSurfaceToRestore(&a);
    device.RemoveRenderSurfaceToRestore(&a);
    ASSERT_EQ(device.GetSurfacesToRestore().size(), 1u);
    EXPECT_EQ(device.GetSurfacesToRestore()[0], &b);
    EXPECT_GE(device.GetSurfacesToRestore().capacity(), 2u);
}

TEST(OpenGLDeviceObject, BarriersFollowTheStamps)
{
    OpenGLDevice device;
    RecordingGLTable table;
    table.Install(device.GetApi());
    // Every kind starts at stamp 0: an equal stamp adds nothing.
    device.NoteBarrierUse(0, 0, 3);
    EXPECT_EQ(device.GetPendingBarrierBits(), 0u);
    device.NoteBarrierUse(1, 0, 3);
    EXPECT_EQ(device.GetPendingBarrierBits(), GetGLBarrierBits(3));
    // A newer high half wins over a smaller low half.
    device.NoteBarrierUse(0, 1, 4);
    EXPECT_EQ(device.GetPendingBarrierBits(), GetGLBarrierBits(3) | GetGLBarrierBits(4));

    // Pending bits outside the relevant mask: no call, but the counter moves
    // and the mask comes back.
    device.SetRelevantBarrierBits(0x10000);
    const uint64_t before = device.GetBarrierCounter();
    device.IssuePendingBarriers();
    EXPECT_EQ(table.Count("glMemoryBarrier"), 0);
    EXPECT_EQ(device.GetBarrierCounter(), before + 1);
    EXPECT_EQ(device.GetRelevantBarrierBits(), kGLRelevantBarrierBits);
    EXPECT_NE(device.GetPendingBarrierBits(), 0u);

    device.IssuePendingBarriers();
    ASSERT_EQ(table.Count("glMemoryBarrier"), 1);
    EXPECT_EQ(table.Named("glMemoryBarrier")[0].arguments[0], double(GetGLBarrierBits(3) | GetGLBarrierBits(4)));
    EXPECT_EQ(device.GetPendingBarrierBits(), 0u);
    // The barrier took stamp 1; a resource written before it needs none now.
    table.Clear();
    device.BarrierNow(1, 0, 3);
    EXPECT_EQ(table.Count("glMemoryBarrier"), 0);
    device.BarrierNow(5, 0, 3);
    EXPECT_EQ(table.Count("glMemoryBarrier"), 1);
    // No bits pending: nothing at all.
    const uint64_t counter = device.GetBarrierCounter();
    device.IssuePendingBarriers();
    EXPECT_EQ(device.GetBarrierCounter(), counter);
    table.Uninstall();
}

// A device made through the device layer on llvmpipe.
class OpenGLDeviceMesa : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        BeginOpenGLDeviceTest();
    }
    void TearDown() override
    {
        table.Uninstall();
        Destroy();
        EndOpenGLDeviceTest();
    }
    bool Make(int32_t type)
    {
        Destroy();
        ResetGLContextStateForTesting();
        device = MakeOpenGLTestDevice(type);
        return device != nullptr;
    }
    void Destroy() { DestroyOpenGLTestDevice(device); }
    int Switches(const char* call, GLenum capability)
    {
        int n = 0;
        for (const auto& c : table.Named(call))
            n += c.arguments[0] == capability;
        return n;
    }

    OpenGLDevice* device = nullptr;
    RecordingGLTable table;
};

TEST_F(OpenGLDeviceMesa, AFrameClearsToTheColourOnEachType)
{
    for (int32_t type : {kDeviceTypeOpenGLCore, kDeviceTypeOpenGLES, kDeviceTypeOpenGL2})
    {
        PrintCapture lines;
        ASSERT_TRUE(Make(type)) << type;
        EXPECT_EQ(device->GetDeviceType(), type);
        bool logged = false;
        for (const std::string& line : PrintCapture::Lines())
            logged |= line.rfind("OpenGL device: ", 0) == 0;
        EXPECT_TRUE(logged) << type;
        device->BeginFrame();
        EXPECT_TRUE(device->IsInsideFrame());
        device->SetViewport(RectInt{0, 0, 4, 4});
        device->Clear(1, Color(0.25f, 0.5f, 0.75f, 1.0f), 1.0f, 0);
        device->EndFrame();
        EXPECT_FALSE(device->IsInsideFrame());
        uint8_t pixel[4] = {};
        ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, 1, 1, pixel));
        EXPECT_EQ(pixel[0], 64) << type;
        EXPECT_NEAR(pixel[1], 128, 1) << type;
        EXPECT_EQ(pixel[2], 191) << type;
        EXPECT_EQ(pixel[3], 255) << type;
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError) << type;
        device->Present(0);
    }
}

// A fence sync waited for on a thread without the context: the wait returns
// once the context's thread has polled it, and the work before it is done.
TEST_F(OpenGLDeviceMesa, AnotherThreadsFenceWaitReturnsOnceTheContextThreadPolls)
{
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    device->BeginFrame();
    device->SetViewport(RectInt{0, 0, 4, 4});
    device->Clear(1, Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
    device->EndFrame();
    const int32_t fence = device->InsertFence();
    ASSERT_NE(fence, 0);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        device->WaitForFence(fence);
        returned.store(true);
    });
    for (int i = 0; i < 5000 && !returned.load(); ++i)
    {
        device->PollFences();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_TRUE(returned.load());
    uint8_t pixel[4] = {};
    ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, 1, 1, pixel));
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[0], 0);
    // The context's own thread waits natively; a value never issued returns.
    const int32_t second = device->InsertFence();
    EXPECT_EQ(second, fence + 1);
    device->WaitForFence(second);
    LogCapture log;
    device->WaitForFence(second + 7);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

// A caller keeps its dynamic chunk from frame to frame and fills it again
// once it belongs to an earlier frame, as the particle renderers do. A
// device made after another one draws the chunk of each of its frames: its
// frames do not take up the earlier device's frame stamps, which would pass
// the chunk of its first frame as one of its second (with the record gone,
// that frame would draw nothing).
TEST_F(OpenGLDeviceMesa, ADeviceMadeAfterAnotherDrawsTheKeptChunkOfEachOfItsFrames)
{
    struct Vertex
    {
        float x, y, z;
        uint8_t rgba[4];
    };
    VertexChannelLayout layout = {};
    layout.channels[kVertexChannelPosition] = {0, 0, 0, 3};
    layout.channels[kVertexChannelColor] = {0, 12, 2, 4};
    const uint32_t channels = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);
    for (int made = 0; made < 2; ++made)
    {
        ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
        GLSLPassInfo pass;
        GLSLProgram program(6, kVertexColorProgramSource, std::strlen(kVertexColorProgramSource), pass);
        ASSERT_TRUE(program.IsSupported());
        DynamicVertexChunk chunk;
        for (int frame = 0; frame < 2; ++frame)
        {
            device->BeginFrame();
            device->SetViewport(RectInt{0, 0, 4, 4});
            device->Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
            device->SetRasterState(device->CreateRasterState(RasterStateDescription{0, 0, 0.0f}));
            device->SetProgram(&program);
            DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
            ASSERT_NE(buffer, nullptr);
            if (!buffer->IsChunkValid(chunk))
            {
                // A red quad over the whole target.
                ASSERT_TRUE(buffer->GetChunk(int32_t(sizeof(Vertex)), 4, 6, kPrimitiveTriangles, chunk));
                const Vertex corners[4] = {{-1, -1, 0, {255, 0, 0, 255}},
                                           {1, -1, 0, {255, 0, 0, 255}},
                                           {-1, 1, 0, {255, 0, 0, 255}},
                                           {1, 1, 0, {255, 0, 0, 255}}};
                const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
                std::memcpy(chunk.vertexData, corners, sizeof(corners));
                std::memcpy(chunk.indexData, indices, sizeof(indices));
                buffer->ReleaseChunk(chunk, 4, 6);
            }
            buffer->DrawChunk(chunk, channels, layout, nullptr, nullptr, 0);
            device->EndFrame();
            uint8_t pixel[4] = {};
            ASSERT_TRUE(device->ReadPixelsRGBA8(2, 2, 1, 1, pixel));
            EXPECT_EQ(pixel[0], 255) << "device " << made << ", frame " << frame << ": " << int(pixel[0]) << " "
                                     << int(pixel[1]) << " " << int(pixel[2]);
            EXPECT_EQ(pixel[2], 0) << "device " << made << ", frame " << frame;
            device->SetProgram(nullptr);
            device->Present(0);
        }
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    }
}

// A started device has asked the driver which render-texture formats it can
// draw into: the plain colour, depth and shadow-map formats at least.
TEST_F(OpenGLDeviceMesa, AStartedDeviceKnowsItsRenderTextureFormats)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    std::fill(std::begin(caps.renderTextureFormatSupported), std::end(caps.renderTextureFormatSupported), false);
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    for (int format : {0, 1, 2, 3})
        EXPECT_TRUE(caps.renderTextureFormatSupported[format]) << format;
    // A shadow map's colour surface carries no image, only its depth surface does.
    constexpr uint32_t kNoImage = 0x40;
    constexpr int32_t kShadowMapFormat = 3;
    RenderSurface* color = device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, kShadowMapFormat, kNoImage);
    EXPECT_NE(color, nullptr);
    if (color)
        device->DestroyRenderSurface(color);
    EXPECT_EQ(device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, kShadowMapFormat, 0), nullptr);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

std::vector<int> s_Phases;
void RecordPhase(int phase)
{
    s_Phases.push_back(phase);
}

TEST_F(OpenGLDeviceMesa, PlugInsHearOfTheStartAndTheEnd)
{
    s_Phases.clear();
    CallbackList& list = GetEventCallbackLists().lists[50];
    list.Register(&RecordPhase, nullptr);
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    EXPECT_EQ(s_Phases, (std::vector<int>{0}));
    EXPECT_TRUE(device->IsInitialized());
    Destroy();
    EXPECT_EQ(s_Phases, (std::vector<int>{0, 1}));
    EXPECT_FALSE(HasMasterGLContext());
    EXPECT_EQ(GetGLApi(), nullptr);
    EXPECT_EQ(GetGLStateCache(), nullptr);
    list.Unregister(&RecordPhase);
}

TEST_F(OpenGLDeviceMesa, ScissorWindingAndTargetsSendOnlyChanges)
{
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    table.Install(device->GetApi());
    device->SetScissorRect(RectInt{0, 0, 2, 2});
    device->SetScissorRect(RectInt{1, 1, 2, 2});
    EXPECT_EQ(Switches("glEnable", kScissorTest), 1);
    EXPECT_TRUE(device->IsScissorEnabled());
    device->DisableScissor();
    device->DisableScissor();
    EXPECT_EQ(Switches("glDisable", kScissorTest), 1);

    table.Clear();
    device->SetInvertWinding(true);
    device->SetTargetFlipWinding(true);
    auto fronts = table.Named("glFrontFace");
    ASSERT_EQ(fronts.size(), 2u);
    EXPECT_EQ(fronts[0].arguments[0], 0x901);
    EXPECT_EQ(fronts[1].arguments[0], 0x900);
    device->SetTargetFlipWinding(false);
    EXPECT_EQ(table.Named("glFrontFace").back().arguments[0], 0x901);
    // Forgetting the cached state ends on the same winding.
    table.Clear();
    device->ForgetCachedState();
    ASSERT_GE(table.Count("glFrontFace"), 1);
    EXPECT_EQ(table.Named("glFrontFace").back().arguments[0], 0x901);
    // Scripts' inverted culling turns the winding again, once, and outlives a forget.
    table.Clear();
    device->SetInvertCulling(true);
    device->SetInvertCulling(true);
    ASSERT_EQ(table.Count("glFrontFace"), 1);
    EXPECT_EQ(table.Named("glFrontFace").back().arguments[0], 0x900);
    device->ForgetCachedState();
    EXPECT_EQ(table.Named("glFrontFace").back().arguments[0], 0x900);
    device->SetInvertCulling(false);
    EXPECT_EQ(table.Named("glFrontFace").back().arguments[0], 0x901);

    // The same description twice without the apply-now flag: nothing the second time.
    RenderTargetSetup setup = device->GetContextRegistry().GetFramebufferManager()->GetPendingSetup();
    device->SetRenderTargetsDesc(setup);
    table.Clear();
    device->SetRenderTargetsDesc(setup);
    EXPECT_TRUE(table.Calls().empty());
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

TEST_F(OpenGLDeviceMesa, SRGBWritePointSizesAndThePendingColourCountFollowTheContext)
{
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    GLCaps& caps = device->GetApi().GetCaps();
    ASSERT_TRUE(caps.srgbWriteControl);
    device->SetSRGBWrite(true);
    EXPECT_TRUE(device->IsSRGBWriteActive());
    device->SetSRGBWrite(false);
    EXPECT_FALSE(device->IsSRGBWriteActive());
    EXPECT_EQ(device->GetPendingColorCount(),
              device->GetContextRegistry().GetFramebufferManager()->GetPendingSetup().colorCount);

    table.Install(device->GetApi());
    caps.polygonModes = true;
    device->SwitchCapability7(true);
    device->SwitchCapability7(false);
    EXPECT_EQ(Switches("glEnable", 0x8642), 1);
    EXPECT_EQ(Switches("glDisable", 0x8642), 1);
    // Without polygon modes the switch is left alone.
    caps.polygonModes = false;
    table.Clear();
    device->SwitchCapability7(true);
    EXPECT_TRUE(table.Calls().empty());
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

// A real GL error reaches the log where the device next reads errors: one line
// with the kind and the operation and, with the driver's debug output, the
// failing call in the driver's words. A kind once logged is read away quietly
// after, so an error repeated every frame stays one line.
TEST_F(OpenGLDeviceMesa, GLErrorsAreLoggedOncePerKindWithTheirOperation)
{
    for (const char* debug : {"1", "0"})
    {
        SCOPED_TRACE(std::string(kGLDebugEnvironmentVariable) + "=" + debug);
        ScopedEnvironment environment(kGLDebugEnvironmentVariable, debug);
        const bool described = debug[0] == '1';
        ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
        EXPECT_EQ(device->IsDebugOutputOn(), described);
        GLFunctions& gl = device->GetApi().gl;
        LogCapture log;
        auto errorLines = [] {
            std::vector<std::string> lines;
            for (const LogCapture::Record& record : LogCapture::Records())
                if (record.message.find(kGLErrorLinePrefix) != std::string::npos)
                    lines.push_back(record.message);
            return lines;
        };
        constexpr GLenum kNoSuchCapability = 0x1234;
        RenderTargetSetup target = device->GetContextRegistry().GetFramebufferManager()->GetPendingSetup();
        target.flags |= 0x10; // applied at once, so a change each time
        const struct
        {
            const char* provokes;
            std::function<void()> provoke;
            std::function<void()> operation;
            const char* line;
            const char* call;
        } cases[] = {
            {"an invalid enum in a frame", [&] { gl.glEnable(kNoSuchCapability); },
             [&] { device->Present(0); }, "OpenGL error: GL_INVALID_ENUM at the end of a frame", "glEnable"},
            {"an invalid value before a target change", [&] { gl.glViewport(0, 0, -1, -1); },
             [&] { device->SetRenderTargetsDesc(target); },
             "OpenGL error: GL_INVALID_VALUE at a render-target change", "glViewport"},
            {"an invalid operation by native code", [&] { gl.glBindVertexArray(0xFFFF); },
             [&] { device->EndExternalCommands(); }, "OpenGL error: GL_INVALID_OPERATION at the end of native GL commands",
             "glBindVertexArray"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.provokes);
            device->BeginExternalCommands();
            LogCapture::Records().clear();
            for (int repeat = 0; repeat < 3; ++repeat)
            {
                c.provoke();
                c.operation();
            }
            const std::vector<std::string> lines = errorLines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
            if (described)
                EXPECT_NE(lines[0].find(c.call), std::string::npos) << lines[0];
            else
                EXPECT_EQ(lines[0].find("driver"), std::string::npos) << lines[0];
            // Read away, not left for the next check.
            EXPECT_EQ(gl.glGetError(), gl::kNoError);
        }
        // A clean frame says nothing.
        LogCapture::Records().clear();
        device->BeginFrame();
        device->Clear(1, Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
        device->EndFrame();
        device->Present(0);
        EXPECT_TRUE(errorLines().empty());
    }
}

// Native code (a plug-in's render event) draws with GL between the two calls:
// it finds the target we chose bound, and whatever state it leaves is sent
// again by us after, not taken for our cached state.
TEST_F(OpenGLDeviceMesa, NativeCommandsFindOurTargetBoundAndLeaveNoCachedStateBehind)
{
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    RenderSurface* color = device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, 0, 0);
    ASSERT_NE(color, nullptr);
    RenderTargetSetup setup = device->GetContextRegistry().GetFramebufferManager()->GetPendingSetup();
    setup.colors[0] = color;
    setup.colorCount = 1;
    setup.depth = nullptr;
    device->SetRenderTargetsDesc(setup);
    table.Install(device->GetApi());
    device->BeginExternalCommands();
    ASSERT_EQ(table.Count("glBindFramebuffer"), 1);
    EXPECT_NE(table.Named("glBindFramebuffer")[0].arguments[1], 0.0);
    table.Clear();
    device->EndExternalCommands();
    EXPECT_GE(table.Count("glFrontFace"), 1);
    table.Uninstall();
    BindBackBufferAsTarget(*device);
    device->DestroyRenderSurface(color);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

// The single-target form the render loop uses: each call binds its surface,
// so clears land where they were asked to and read back from there.
TEST_F(OpenGLDeviceMesa, TheSingleTargetFormBindsEachSurfaceItIsGiven)
{
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    RenderSurface* first = device->CreateRenderColorSurface(0, 4, 4, 1, 1, 2, 0, 0);
    RenderSurface* second = device->CreateRenderColorSurface(0, 4, 4, 1, 1, 2, 0, 0);
    ASSERT_TRUE(first && second);
    device->BeginFrame();
    device->SetRenderTargets(first, nullptr);
    device->Clear(1, Color(1, 0, 0, 1), 1.0f, 0);
    device->SetRenderTargets(second, nullptr);
    device->Clear(1, Color(0, 1, 0, 1), 1.0f, 0);
    BindBackBufferAsTarget(*device);
    device->SetViewport(RectInt{0, 0, 4, 4});
    device->Clear(1, Color(0, 0, 1, 1), 1.0f, 0);
    const struct
    {
        RenderSurface* surface;
        uint8_t rgb[3];
    } cases[] = {{first, {255, 0, 0}}, {second, {0, 255, 0}}, {nullptr, {0, 0, 255}}};
    for (const auto& c : cases)
    {
        if (c.surface)
            device->SetRenderTargets(c.surface, nullptr);
        else
            BindBackBufferAsTarget(*device);
        uint8_t pixel[4] = {};
        ASSERT_TRUE(device->ReadPixelsRGBA8(1, 1, 1, 1, pixel));
        EXPECT_EQ(pixel[0], c.rgb[0]);
        EXPECT_EQ(pixel[1], c.rgb[1]);
        EXPECT_EQ(pixel[2], c.rgb[2]);
    }
    device->EndFrame();
    BindBackBufferAsTarget(*device);
    device->DestroyRenderSurface(first);
    device->DestroyRenderSurface(second);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

// A texture's sampler settings leave depth comparison alone: a depth texture
// made without the shadow flag stays readable through a plain sampler.
TEST_F(OpenGLDeviceMesa, SamplerSettingsLeaveADepthTextureWithoutComparison)
{
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    constexpr int32_t kTextureId = 7001;
    RenderSurface* depth = device->CreateRenderDepthSurface(kTextureId, 8, 8, 1, 2, 2, 0);
    ASSERT_NE(depth, nullptr);
    // What a render texture's settings send, with its extra integer 0.
    device->SetTextureSampler(kTextureId, 2, 0, 1, 0, 0.0f, false, 0, 0);
    const GLFunctions& gl = device->GetApi().gl;
    GLint bound = 0;
    gl.glGetIntegerv(0x8069, &bound);
    gl.glBindTexture(0x0DE1, device->GetNativeTexture(kTextureId));
    GLint compare = -1;
    gl.glGetTexParameteriv(0x0DE1, 0x884C, &compare);
    gl.glBindTexture(0x0DE1, GLuint(bound));
    EXPECT_EQ(compare, 0);
    device->DestroyRenderSurface(depth);
    EXPECT_EQ(gl.glGetError(), gl::kNoError);
}

TEST_F(OpenGLDeviceMesa, TheBlitterDrawsThroughTheDeviceState)
{
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    device->SetViewport(RectInt{0, 0, 8, 8});
    device->SetScissorRect(RectInt{1, 1, 2, 2});
    {
        ScopedViewport scope(*device, 2, 2, 4, 4);
        RectInt inside{};
        device->GetViewport(inside);
        EXPECT_EQ(inside.width, 4);
        EXPECT_FALSE(device->IsScissorEnabled());
        GLBlitter blitter;
        device->SetBlitStates(blitter);
        EXPECT_EQ(device->GetStateCache().currentRaster->description.cullMode, 0);
        EXPECT_EQ(device->GetStateCache().currentDepth->description.depthWrite, 0);
    }
    RectInt after{}, scissor{};
    device->GetViewport(after);
    device->GetScissorRect(scissor);
    EXPECT_EQ(after.width, 8);
    EXPECT_TRUE(device->IsScissorEnabled());
    EXPECT_EQ(scissor.x, 1);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

TEST_F(OpenGLDeviceMesa, StateObjectsAreInternedAndSubstituted)
{
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    GLStateCache& cache = device->GetStateCache();
    BlendStateDescription blend = MakeDefaultGLBlendDescription();
    blend.targets[0].sourceColor = 5;
    EXPECT_EQ(device->CreateBlendState(blend), device->CreateBlendState(blend));

    // The mask every target has already: the same record, nothing interned.
    const auto* record = reinterpret_cast<const BlendStateGL*>(device->CreateBlendState(blend));
    const size_t count = cache.BlendRecordCount();
    EXPECT_EQ(device->WithColorWriteMask(record, 15), record);
    EXPECT_EQ(cache.BlendRecordCount(), count);

    // A first target of zeros stands for no blend state: the default one
    // applies. One that only switches colour writes off applies as given.
    BlendStateDescription zero = MakeDefaultGLBlendDescription();
    zero.targets[0] = {};
    device->SetBlendState(device->CreateBlendState(zero));
    EXPECT_EQ(cache.currentBlend, cache.defaultBlend);
    BlendStateDescription colourOff = MakeDefaultGLBlendDescription();
    colourOff.targets[0].writeMask = 0;
    const DeviceBlendState* off = device->CreateBlendState(colourOff);
    device->SetBlendState(off);
    EXPECT_EQ(cache.currentBlend, reinterpret_cast<const BlendStateGL*>(off));
    EXPECT_EQ(cache.currentBlend->description.targets[0].writeMask, 0);

    // A forced cull mode of -1 keeps the record's own.
    const auto* front = device->CreateRasterState(RasterStateDescription{1, 0, 0.0f});
    device->SetRasterState(front);
    EXPECT_EQ(cache.currentRaster->description.cullMode, 1);
    device->SetForcedCullMode(0);
    EXPECT_EQ(cache.currentRaster->description.cullMode, 0);
    device->SetForcedCullMode(-1);
    device->SetRasterState(front);
    EXPECT_EQ(cache.currentRaster->description.cullMode, 1);

    // Depth is cleared even with writes off, and the writing record stays current.
    device->SetDepthState(device->CreateDepthState(DepthStateDescription{0, 4, {0, 0}}));
    table.Install(device->GetApi());
    const float black[4] = {0, 0, 0, 1};
    device->ClearWithStateOverrides(false, true, false, black, 0.5f, 0);
    ASSERT_EQ(table.Count("glClear"), 1);
    EXPECT_EQ(table.Named("glClear")[0].arguments[0], double(gl::kDepthBufferBit));
    EXPECT_EQ(table.Count("glDepthMask"), 1);
    EXPECT_EQ(cache.currentDepth->description.depthWrite, 1);
    EXPECT_EQ(cache.currentDepth->description.depthFunction, 4);
    // The device's own clear goes the same way.
    device->SetDepthState(device->CreateDepthState(DepthStateDescription{0, 4, {0, 0}}));
    table.Clear();
    device->Clear(3, Color(0, 0, 0, 1), 1.0f, 0);
    ASSERT_EQ(table.Count("glClear"), 1);
    if (uint32_t(table.Named("glClear")[0].arguments[0]) & gl::kDepthBufferBit)
    {
        EXPECT_EQ(cache.currentDepth->description.depthWrite, 1);
        EXPECT_EQ(table.Count("glDepthMask"), 1);
    }
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

// Drivers that want don't-care contents cleared on load get every channel
// cleared, even while the current state has colour writes off.
TEST_F(OpenGLDeviceMesa, ALoadTimeClearWritesEveryChannelWhateverTheCurrentMasks)
{
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    GLCaps& caps = device->GetApi().GetCaps();
    device->BeginFrame();
    device->SetViewport(RectInt{0, 0, 4, 4});
    device->Clear(1, Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    BlendStateDescription colourOff = MakeDefaultGLBlendDescription();
    colourOff.targets[0].writeMask = 0;
    device->SetBlendState(device->CreateBlendState(colourOff));
    caps.clearOnLoadWorkaround = true;
    GLFramebufferManager& manager = *device->GetContextRegistry().GetFramebufferManager();
    manager.SetRenderTargetByKind(0, true);
    manager.ApplyPendingTarget();
    caps.clearOnLoadWorkaround = false;
    device->EndFrame();
    uint8_t pixel[4] = {};
    ASSERT_TRUE(device->ReadPixelsRGBA8(1, 1, 1, 1, pixel));
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[3], 255);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

TEST_F(OpenGLDeviceMesa, SwitchingToTheCurrentContextStillResetsAndEmptiesTheRestoreArray)
{
    ASSERT_TRUE(Make(kDeviceTypeOpenGLCore));
    RenderSurface orphan{};
    orphan.textureId = 123456;
    device->AddRenderSurfaceToRestore(&orphan);
    device->GetStateCache().BindTexture(0, kGLTextureKind2D, 2, kNoSamplerOverride);
    table.Install(device->GetApi());
    device->MakeWindowCurrent(GetMasterGLWindowContext());
    // A surface without a texture record is skipped.
    EXPECT_EQ(table.Count("glGenerateMipmap"), 0);
    EXPECT_TRUE(device->GetSurfacesToRestore().empty());
    // The reset re-sent the default state.
    EXPECT_GT(table.Count("glDepthMask"), 0);
    EXPECT_EQ(device->GetStateCache().GetUnit(2).name, GLuint(-1));
}

} // namespace

namespace
{

void InstallTableOnRenderThread(void* data)
{
    auto* pair = static_cast<std::pair<RecordingGLTable*, OpenGLDevice*>*>(data);
    pair->first->Install(pair->second->GetApi());
}

void UninstallTableOnRenderThread(void* data)
{
    static_cast<RecordingGLTable*>(data)->Uninstall();
}

TEST_F(OpenGLDeviceMesa, BehindTheThreadedDeviceAKernelValueReachesItsDispatch)
{
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    InstallThreadedGraphicsDevice();
    auto* threaded = static_cast<ThreadedGraphicsDevice*>(
        CreateGraphicsDeviceOfType(kDeviceTypeOpenGLCore, kDeviceFlagRenderThread));
    ASSERT_NE(threaded, nullptr);
    const char source[] = "#version 430\nlayout(local_size_x = 4) in;\nuniform uint scale;\n"
                          "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
                          "void main() { values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * scale; }\n";
    void* block = nullptr;
    threaded->CreateComputeProgram(&block, reinterpret_cast<const uint8_t*>(source), int32_t(sizeof(source) - 1));
    auto* program = static_cast<DeviceComputeProgram*>(block);
    ComputeKernel kernel;
    ComputeLooseParameterList loose(kComputeShaderCategory);
    threaded->ResolveComputeProgramBindings(program, kernel, nullptr, 0, loose, 0);
    const bool compute = loose.size() == 1;
    if (compute)
    {
        EXPECT_EQ(loose[0].nameId, GetShaderPropertyId("scale"));
        const int32_t handle = threaded->CreateComputeBufferHandle(ComputeBufferDescription{4, 4, 0});
        const uint32_t scale = 6;
        threaded->SetComputeProgramParameter(program, loose[0], 4, &scale);
        const int32_t point = 0;
        ComputeResourceTables tables = {};
        tables.bufferCount = 1;
        tables.bufferHandles = &handle;
        tables.bufferBindPoints = &point;
        threaded->SetComputeResources(tables);
        threaded->DispatchCompute(program, 1, 1, 1);
        uint32_t values[4] = {};
        EXPECT_EQ(threaded->GetComputeBufferBytes(handle, values, sizeof(values)), int32_t(sizeof(values)));
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(values[i], i * 6) << i;
        threaded->ReleaseComputeBuffer(handle);
    }
    threaded->DeleteComputeProgram(block);
    threaded->FinishAndWait();
    DeleteTagged(threaded, kGraphicsDeviceCategory);
    GetGraphicsDeviceCreators().threaded = nullptr;
    GetGraphicsDeviceCreators().destroyAdditionalDevices = nullptr;
    SetGraphicsThreadingMode(0);
    if (!compute)
        GTEST_SKIP() << "no compute";
}

TEST_F(OpenGLDeviceMesa, BehindTheThreadedDeviceEveryGLCallRunsOnTheRenderThread)
{
    InstallThreadedGraphicsDevice();
    auto* threaded = static_cast<ThreadedGraphicsDevice*>(
        CreateGraphicsDeviceOfType(kDeviceTypeOpenGLCore, kDeviceFlagRenderThread));
    ASSERT_NE(threaded, nullptr);
    auto* real = dynamic_cast<OpenGLDevice*>(threaded->GetRealDevice());
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(threaded->GetDeviceType(), kDeviceTypeOpenGLCore);
    // The main thread gave the context away.
    EXPECT_EQ(GetCurrentWGLContextHandle(), kNoGLContext);
    std::pair<RecordingGLTable*, OpenGLDevice*> pair{&table, real};
    threaded->RunOnDeviceThread(&InstallTableOnRenderThread, &pair, 0);
    for (int frame = 0; frame < 3; ++frame)
    {
        threaded->BeginFrame();
        threaded->Clear(1, Color(0.25f, 0.5f, 0.75f, 1.0f), 1.0f, 0);
        threaded->EndFrame();
        threaded->Present(0);
    }
    threaded->FinishAndWait();
    threaded->RunOnDeviceThread(&UninstallTableOnRenderThread, &table, 0);
    threaded->FinishAndWait();
    const auto calls = table.Calls();
    EXPECT_GE(table.Count("glClear"), 3);
    for (const auto& call : calls)
        EXPECT_NE(call.thread, std::this_thread::get_id()) << call.name;
    DeleteTagged(threaded, kGraphicsDeviceCategory);
    GetGraphicsDeviceCreators().threaded = nullptr;
    GetGraphicsDeviceCreators().destroyAdditionalDevices = nullptr;
    SetGraphicsThreadingMode(0);
}

} // namespace
