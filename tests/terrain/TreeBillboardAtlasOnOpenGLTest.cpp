// The billboard atlas of two mesh trees rendered by its capture camera
// through the OpenGL device on llvmpipe and read back: each picture fills its
// rectangle, the gaps keep the grey clear colour.

#include "TreeTestSupport.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Camera.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ProgramBlob.h"
#include "gfx/textures/Texture.h"
#include "gfx/view/CameraManager.h"
#include "object/ManagerTable.h"
#include "resources/objects/ComponentCreation.h"
#include "support/FixedDisplay.h"
#include "support/OpenGLTestDevice.h"
#include "terrain/TreeBillboardAtlas.h"

#include <cstring>
#include <string>

namespace
{

// Two mesh trees, whose materials name a red and a blue billboard shader, are drawn into an atlas
// by one update on a real OpenGL device, and single pixels are compared afterwards. The shaders
// are built in memory: ProgramEntry packs GLSL text into a blob entry, GLSLPass describes the pass
// that uses it, and GLSLShader joins both in a shader file and reads it into a shader. The fixture
// installs the device, display and camera manager as globals before a test and withdraws them
// afterwards, in an order that keeps the device until last.
constexpr int32_t kGLSLProgramKind = 6;
constexpr uint32_t kPositionChannel = 1u;

// One program entry of the blob: header, no keywords, the code, the channels,
// no value blocks and no resources (the GLSL program finds its own parameters).
std::vector<uint8_t> ProgramEntry(const char* code)
{
    std::vector<uint8_t> entry;
    auto word = [&entry](uint32_t value)
    {
        // The offset is taken before the resize, so the value lands in the four new bytes; memcpy
        // needs no alignment of the target.
        const size_t at = entry.size();
        entry.resize(at + 4);
        std::memcpy(entry.data() + at, &value, 4);
    };
    word(kProgramBlobMagic);
    word(uint32_t(kGLSLProgramKind));
    for (int i = 0; i < 5; ++i)
        word(0);
    // A null code gives length 0, and the insert below then copies an empty range, so the entry
    // holds no text.
    const size_t length = code ? std::strlen(code) : 0;
    word(uint32_t(length));
    entry.insert(entry.end(), code, code + length);
    // Zero bytes bring the entry to a multiple of four, so the words after the text start aligned.
    // A text of 5 bytes ends at byte 37 and is padded to 40, while the length word still says 5.
    while (entry.size() % 4)
        entry.push_back(0);
    word(kPositionChannel);
    for (int i = 0; i < 3; ++i)
        word(0);
    return entry;
}

// A pass of the two GLSL stages, both faces drawn, depth tested.
StoredPass GLSLPass()
{
    StoredPass pass;
    pass.tags[ShaderTagRegistry::kPassModeTag] = ShaderTagRegistry::Intern("ForwardBase");
    pass.state.depthCompare.value = 4.0f;
    pass.state.depthWrite.value = 1.0f;
    pass.state.cullMode.value = 0.0f;
    // One bit per stage, for the same two stages whose program lists the loop below fills.
    pass.programMask = (1u << kProgramKindVertex) | (1u << kProgramKindFragment);
    for (int32_t stage : {kProgramKindVertex, kProgramKindFragment})
    {
        StoredProgramVariant variant;
        variant.programType = kGLSLProgramKind;
        // The vertex stage gets index 0, the blob entry that GLSLShader fills with the text of
        // both stages; the second entry there has no text.
        variant.blobIndex = uint32_t(stage - kProgramKindVertex);
        // The same flag that ProgramEntry writes after the code, so pass and blob agree on
        // position as the vertex input.
        variant.channelBindings.channelFlags = kPositionChannel;
        pass.programs[stage].push_back(variant);
    }
    return pass;
}

// Both stages share one source and are told apart by the VERTEX and FRAGMENT defines. The colour
// is pasted between the brackets of vec4, so it must be a valid argument list: four numbers, or a
// single one, which GLSL spreads over all four components.
std::string SolidProgram(const char* colour)
{
    return std::string("#version 330\n"
                       "#ifdef VERTEX\n"
                       "uniform mat4 _ProgramMVP;\n"
                       "in vec4 in_POSITION0;\n"
                       "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n"
                       "#endif\n"
                       "#ifdef FRAGMENT\n"
                       "out vec4 fragColor;\n"
                       "void main() { fragColor = vec4(") +
           colour + "); }\n#endif\n";
}

class TreeBillboardAtlasOnOpenGLTest : public TreeTest
{
protected:
    void SetUp() override
    {
        // Checked before anything is installed, so a skipped test leaves no global state behind.
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        TreeTest::SetUp();
        SetManager(kApplicationSettingsSlot, &settings);
        BeginOpenGLDeviceTest();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        ShaderGlobalState::Create();
    }
    void TearDown() override
    {
        // TearDown runs after a skipped SetUp too; the device is still null then and there is
        // nothing to withdraw.
        if (!device)
            return;
        // The programs and targets go while their device lives.
        Trees().DestroyPrototypeObjects();
        // GLSLShader recorded these ids as it made the shaders.
        for (InstanceId id : shaders)
            RemoveShaderPasses(id);
        TreeTest::TearDown();
        ShaderGlobalState::Destroy();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
        // Both device pointers are cleared before the device is destroyed, so neither is left
        // dangling.
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
        SetManager(kApplicationSettingsSlot, nullptr);
    }

    // A shader of one GLSL pass drawing the colour, optionally naming a billboard variant.
    Shader* GLSLShader(const char* name, const char* colour, Shader* billboard)
    {
        ShaderFile file;
        file.name = name;
        file.parsed = StoredForm(name, {StoredSub({GLSLPass()})});
        if (billboard)
        {
            // The billboard shader must exist already, because its name and instance id are both
            // read here. Callers therefore make it before the mesh shader that names it.
            file.parsed.dependencies.push_back(
                {String(kTreeBillboardDependencyName), String(billboard->GetName())});
            file.dependencies.push_back(billboard->GetInstanceId());
            file.authoritative = true;
        }
        const std::string code = SolidProgram(colour);
        file.AddPlatform(kShaderPlatformOpenGL,
                         MakeProgramBlob({ProgramEntry(code.c_str()), ProgramEntry(nullptr)}));
        Shader* shader = MakeShader();
        shader->SetName(name);
        ReadShader(*shader, file.Write());
        shader->EnsureBuilt();
        shaders.push_back(shader->GetInstanceId());
        return shader;
    }
    // A quad 1 wide and 2 high standing on the origin, facing along z.
    Mesh* TreeQuad()
    {
        Mesh* mesh = Make<Mesh>();
        const Vector3 corners[4] = {Vector3(-0.5f, 0, 0), Vector3(0.5f, 0, 0), Vector3(0.5f, 2, 0),
                                    Vector3(-0.5f, 2, 0)};
        // Two triangles share the diagonal from corner 0 to corner 2. Their winding does not
        // matter, as the pass draws both faces.
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetVertices(corners, 4);
        mesh->SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, true);
        // The quad is flat, but its bounds are set by hand with a depth: half sizes 0.5, 1 and 0.5
        // make a tree 1 wide and 2 high, hence the aspect 0.5 used below.
        mesh->SetBoundsNoNotify(AABB(Vector3(0, 1, 0), Vector3(0.5f, 1, 0.5f)));
        return mesh;
    }
    uint32_t Pixel(int32_t x, int32_t y)
    {
        // A failed read leaves zeros, which match neither picture colour. The result holds red in
        // the top byte and alpha in the lowest, so opaque red is 0xFF0000FF.
        uint8_t rgba[4] = {};
        EXPECT_TRUE(device->ReadPixelsRGBA8(x, y, 1, 1, rgba));
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }

    ApplicationSettings settings;
    OpenGLDevice* device = nullptr;
    FixedDisplay screen{64, 64};
    std::vector<InstanceId> shaders;
};

TEST_F(TreeBillboardAtlasOnOpenGLTest, TwoTreesFillTheirRectanglesAndTheGapsStayGrey)
{
    Mesh* quad = TreeQuad();
    Shader* red = GLSLShader("Tree/RedBillboard", "1.0, 0.0, 0.0, 1.0", nullptr);
    Shader* blue = GLSLShader("Tree/BlueBillboard", "0.0, 0.0, 1.0, 1.0", nullptr);
    // The mesh shaders draw white, so a picture made with the mesh material instead of its
    // billboard copy would be neither red nor blue.
    Entity* first = MeshPrefab("Red", quad, MakeMaterial(GLSLShader("Tree/RedMesh", "1.0", red)));
    Entity* second = MeshPrefab("Blue", quad, MakeMaterial(GLSLShader("Tree/BlueMesh", "1.0", blue)));
    Trees().prototypes.PushBack(TreeKind{first->GetInstanceId(), 1});
    Trees().prototypes.PushBack(TreeKind{second->GetInstanceId(), 1});
    Trees().RefreshPrototypeData();
    ASSERT_EQ(Trees().GetPrototypeData()[1].kind, kTreePrototypeMesh);
    ASSERT_EQ(Trees().GetPrototypeData()[1].billboardMaterials[0]->GetShader(), blue);

    TreeBillboardAtlas atlas(Trees());
    // Aspect 0.5 each: S = 2 x 129 = 258, so 256 texels wide.
    ASSERT_EQ(atlas.GetWidth(), 256);
    const char* const further[] = {"Camera", nullptr};
    Entity* viewer = CreateEntityWithComponentsEx("Viewer", true, 0, "Transform", further);
    ASSERT_NE(viewer, nullptr);
    LogCapture log;
    EXPECT_FALSE(atlas.Update(*viewer->GetComponent<Camera>()));
    // A message logged during the update fails the test and shows its text.
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);

    RenderTexture* texture = atlas.GetRenderTexture();
    ASSERT_TRUE(texture->IsCreated());
    RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
    constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0x0000FFFF;
    // Column 0 is the gap left of picture 0; its value is the reference for the other gaps.
    const uint32_t grey = Pixel(0, 128);
    EXPECT_NEAR(int(grey >> 24), 128, 2);
    EXPECT_EQ(grey & 0xFF, 0u);
    // Picture 0 covers texels 1..125, picture 1 texels 128..252; 126, 127 and
    // the end are gaps.
    for (int32_t y : {2, 128, 253})
    {
        // Columns 2 and 124 lie one texel inside the edges of picture 0, as 129 and 251 do for
        // picture 1, so rounding at an edge does not decide the result. Rows 2 and 253 show that
        // the pictures reach nearly the full height.
        EXPECT_EQ(Pixel(2, y), kRed) << y;
        EXPECT_EQ(Pixel(124, y), kRed) << y;
        EXPECT_EQ(Pixel(129, y), kBlue) << y;
        EXPECT_EQ(Pixel(251, y), kBlue) << y;
        EXPECT_EQ(Pixel(127, y), grey) << y;
        EXPECT_EQ(Pixel(255, y), grey) << y;
    }
    // The texture stops being the target before the atlas goes at the end of the test.
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

} // namespace
