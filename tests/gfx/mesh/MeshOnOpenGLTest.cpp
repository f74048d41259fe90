// A mesh built in code drawn through the OpenGL device on llvmpipe, the way
// mesh draw nodes draw: its buffer set, the section's range and declaration.

#include "MeshTestSupport.h"

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "math/Color.h"
#include "support/OpenGLTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;

class MeshOnOpenGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        BeginOpenGLDeviceTest();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        // The formats' cached declarations of earlier tests came from devices
        // that are gone: this device makes its own.
        VertexFormatCache::Destroy();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        mesh = NewMesh("Halves");
    }
    void TearDown() override
    {
        if (mesh)
            DeleteMesh(mesh);
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
    }

    OpenGLDevice* device = nullptr;
    Mesh* mesh = nullptr;
};

// Two sections, the left half red and the right half green: drawing only the
// second through the buffer set leaves the left half as cleared, so the
// section's first index reaches GL as the byte offset it is.
TEST_F(MeshOnOpenGLTest, ASectionOfAMeshDrawsThroughItsBufferSet)
{
    const uint32_t mask = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);
    SetLayout(*mesh, 8, mask, kStream0);
    SetPositions(*mesh, {{-1, -1, 0}, {-1, 1, 0}, {0, 1, 0}, {0, -1, 0},
                         {0, -1, 0}, {0, 1, 0}, {1, 1, 0}, {1, -1, 0}});
    SetColors(*mesh, {kRed, kRed, kRed, kRed, kGreen, kGreen, kGreen, kGreen});
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2, 0, 2, 3}}, {kTopologyTriangles, {4, 5, 6, 4, 6, 7}}});
    mesh->UploadToGpu();

    DrawBufferSet set{};
    ASSERT_TRUE(mesh->PrepareDrawBuffers(set, mask, nullptr, false));
    ASSERT_NE(set.indexBuffer, nullptr);
    ASSERT_NE(set.declaration, nullptr);
    const SectionDrawRange range = mesh->GetSectionDrawRange(1, false);
    EXPECT_EQ(range.firstIndexByte, 12u);

    GLSLPassInfo pass;
    GLSLProgram program(6, kVertexColorProgramSource, std::strlen(kVertexColorProgramSource), pass);
    ASSERT_TRUE(program.IsSupported());
    device->BeginFrame();
    device->SetViewport(RectInt{0, 0, 8, 8});
    device->Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
    device->SetProgram(&program);
    DrawMeshBufferSet(*device, set, &range, 1, mask);
    device->EndFrame();
    uint8_t left[4] = {}, right[4] = {};
    ASSERT_TRUE(device->ReadPixelsRGBA8(1, 4, 1, 1, left));
    ASSERT_TRUE(device->ReadPixelsRGBA8(6, 4, 1, 1, right));
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(left[2], 255) << "the first section was not drawn";
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[1], 255) << "the second section drew";
    EXPECT_EQ(right[2], 0);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    device->SetProgram(nullptr);
}

} // namespace
