// Geometry the program makes from its vertex and instance numbers, drawn
// through the OpenGL device on llvmpipe, directly and from an argument buffer.

#include "gfx/device/GraphicsCaps.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Color.h"
#include "support/OpenGLTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// A strip of four vertices per instance, wound clockwise as the device's
// default culling wants: instance 0 covers the left half in red, instance 1
// the right half in green.
constexpr const char* kHalvesProgramSource =
    "#version 430\n"
    "#ifdef VERTEX\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  vec2 corner = vec2(float((gl_VertexID >> 1) & 1), float(gl_VertexID & 1));\n"
    "  gl_Position = vec4(float(gl_InstanceID) - 1.0 + corner.x, corner.y * 2.0 - 1.0, 0.0, 1.0);\n"
    "  color = gl_InstanceID == 0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "in vec4 color;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = color; }\n"
    "#endif\n";

// Each test gets its own device, made in SetUp and destroyed in TearDown. The test bodies use it
// through the member pointer, while free functions such as DrawProcedural are given no device and
// depend on the main and thread devices set here.
class ProceduralOnOpenGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so on a machine without OpenGL no device is made and the
        // test body does not run.
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        BeginOpenGLDeviceTest();
        // The names may already exist from an earlier test in the same process, so they are only
        // created when absent.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
    }
    void TearDown() override
    {
        // Both current-device pointers are cleared before the device goes, so neither is left
        // pointing at a destroyed object.
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
    }

    OpenGLDevice* device = nullptr;
};

TEST_F(ProceduralOnOpenGLTest, InstancesOfGeneratedGeometryReachThePixels)
{
    ASSERT_TRUE(GetGraphicsCaps().supportsInstancing);
    GLSLPassInfo pass;
    GLSLProgram program(6, kHalvesProgramSource, std::strlen(kHalvesProgramSource), pass);
    ASSERT_TRUE(program.IsSupported());
    // Zero stands for "no buffer" here: it makes the loop skip its indirect round and the end skip
    // the destroy.
    int32_t argumentBuffer = 0;
    if (GetGraphicsCaps().supportsIndirectDraws)
    {
        argumentBuffer = device->CreateComputeBufferHandle(ComputeBufferDescription{4, 4, 0});
        // Vertex count, instance count, first vertex, first instance.
        const uint32_t arguments[4] = {4, 2, 0, 0};
        device->SetComputeBufferData(argumentBuffer, arguments, sizeof(arguments));
    }
    for (const bool indirect : {false, true})
    {
        SCOPED_TRACE(indirect ? "indirect" : "direct");
        if (indirect && argumentBuffer == 0)
            continue;
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, 8, 8});
        // Blue is in neither half's colour, so a blue channel of 0 proves a pixel was drawn over.
        // Clearing in each round also keeps the direct picture from passing for the indirect one.
        device->Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
        device->SetProgram(&program);
        if (indirect)
            DrawProceduralIndirect(kPrimitiveTriangleStrip, argumentBuffer, 0);
        else
            DrawProcedural(kPrimitiveTriangleStrip, 4, 2);
        device->EndFrame();
        uint8_t left[4] = {}, right[4] = {};
        // Instance 0 spans x from -1 to 0, which is columns 0 to 3 of the 8-pixel viewport, and
        // instance 1 covers columns 4 to 7. Columns 1 and 6 lie well inside their halves, away
        // from the shared edge.
        ASSERT_TRUE(device->ReadPixelsRGBA8(1, 4, 1, 1, left));
        ASSERT_TRUE(device->ReadPixelsRGBA8(6, 4, 1, 1, right));
        EXPECT_EQ(left[0], 255) << "the first instance drew the left half";
        EXPECT_EQ(left[2], 0);
        EXPECT_EQ(right[1], 255) << "the second instance drew the right half";
        EXPECT_EQ(right[2], 0);
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
        // The program is a local of this test while the device lives on until TearDown, so the
        // device is made to let go of it first.
        device->SetProgram(nullptr);
    }
    if (argumentBuffer)
        device->DestroyComputeBuffer(argumentBuffer);
}

} // namespace
