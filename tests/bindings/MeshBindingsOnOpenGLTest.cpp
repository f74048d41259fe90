// A mesh's native buffers, as a script hands them to a native plug-in, on the
// OpenGL device on llvmpipe: the GL buffers that hold the mesh's vertices and
// indices, read back through GL.

#include "ServiceBindingsFixture.h"

#include "../gfx/mesh/MeshTestSupport.h"
#include "gfx/mesh/MeshGpuBuffers.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "bindings/MeshBindings.h"
#include "object/managed/ScriptObjects.h"
#include "support/OpenGLTestDevice.h"

#include <cstring>
#include <vector>

namespace
{

class MeshBindingsOnOpenGLTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp, but GoogleTest still runs TearDown. The started flag and
        // the null pointers therefore tell TearDown how far SetUp got.
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        ServiceBindingsTest::SetUp();
        started = true;
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        BeginOpenGLDeviceTest();
        // Declarations cached by earlier tests came from devices that are gone.
        VertexFormatCache::Destroy();
        device = MakeOpenGLTestDevice();
        // A missing device ends SetUp here, with mesh and self still null.
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        mesh = NewMesh("Plug-in triangle");
        self = NewScriptObject(runtime.EngineObjectClass());
        SetScriptWrapperTarget(self, mesh);
    }
    void TearDown() override
    {
        // The order matters: the wrapper lets go of the mesh before it is deleted, the mesh goes
        // while its device is still installed, and the device is destroyed only after both device
        // slots are cleared.
        if (self)
            SetScriptWrapperTarget(self, nullptr);
        if (mesh)
            DeleteMesh(mesh);
        if (device)
        {
            SetThreadGraphicsDevice(nullptr);
            SetMainGraphicsDevice(nullptr);
            DestroyOpenGLTestDevice(device);
            EndOpenGLDeviceTest();
        }
        if (started)
            ServiceBindingsTest::TearDown();
    }
    // The first bytes of a GL buffer, mapped for reading.
    std::vector<uint8_t> ReadBack(intptr_t name, size_t size)
    {
        GLApi& api = device->GetApi();
        api.BindBufferTarget(GLuint(name), kGLBufferCopyWrite);
        const auto* bytes =
            static_cast<const uint8_t*>(api.MapBufferRange(GLuint(name), kGLBufferCopyWrite, 0, GLsizeiptr(size), 1));
        // A failed mapping gives an empty vector, so the caller's comparison fails instead of
        // reading through a null pointer.
        if (!bytes)
            return {};
        // The bytes are copied out before unmapping, because the mapped pointer is invalid
        // afterwards.
        std::vector<uint8_t> copy(bytes, bytes + size);
        api.UnmapBuffer(GLuint(name), kGLBufferCopyWrite);
        return copy;
    }

    bool started = false;
    OpenGLDevice* device = nullptr;
    Mesh* mesh = nullptr;
    ScriptObject* self = nullptr;
};

TEST_F(MeshBindingsOnOpenGLTest, TheNativeBuffersAreTheGLBuffersThatHoldTheMeshsVerticesAndIndices)
{
    const std::vector<Vector3> positions{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // Three vertices with nothing but positions in one stream: this is why one vertex buffer is
    // expected and why its content can be compared with the plain array of positions.
    SetLayout(*mesh, 3, 1u << kVertexChannelPosition, kStream0);
    SetPositions(*mesh, positions);
    SetSections(*mesh, {{kTopologyTriangles, {0, 2, 1}}});
    ASSERT_EQ(MeshGetVertexBufferCount(self), 1);

    // Each getter hands out the buffer name twice, as its return value and through the pointer,
    // and the two have to agree.
    intptr_t vertexOut = 0, indexOut = 0;
    const intptr_t vertices = MeshGetNativeVertexBuffer(self, 0, &vertexOut);
    const intptr_t indices = MeshGetNativeIndexBuffer(self, &indexOut);
    EXPECT_EQ(vertexOut, vertices);
    EXPECT_EQ(indexOut, indices);
    ASSERT_NE(vertices, 0);
    ASSERT_NE(indices, 0);
    EXPECT_NE(vertices, indices);
    const MeshGpuBuffers* buffers = mesh->GetGpuBuffers();
    ASSERT_NE(buffers, nullptr);
    EXPECT_NE(vertices, reinterpret_cast<intptr_t>(buffers->GetStream(0).buffer))
        << "a plug-in gets the back end's buffer, not the engine's record of it";

    // Three positions of 12 bytes each, 36 bytes in all, without padding between them.
    std::vector<uint8_t> expected(sizeof(Vector3) * positions.size());
    std::memcpy(expected.data(), positions.data(), expected.size());
    EXPECT_EQ(ReadBack(vertices, expected.size()), expected);
    // The indices 0, 2, 1 are stored as 16-bit little-endian values, so they take 6 bytes with the
    // low byte first.
    EXPECT_EQ(ReadBack(indices, 6), (std::vector<uint8_t>{0, 0, 2, 0, 1, 0}));
}

} // namespace
