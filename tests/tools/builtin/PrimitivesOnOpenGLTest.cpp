// The primitives scripts create, drawn by a camera through the OpenGL device
// on llvmpipe and read back: each shows its built-in mesh, drawn with the
// default material, and the surface nearest the camera has normals pointing
// out of the shape towards it.

#include "BuiltinFileOnOpenGL.h"

#include "app/GlobalJobQueue.h"
#include "app/quality/QualityLevels.h"
#include "bindings/EntityBindings.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/camera/CameraShadowMaps.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/CullingJobs.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/view/RendererRegistry.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicsModule.h"
#include "physics/PrimitiveColliders.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/effects/ShaderSettings.h"
#include "support/LogCapture.h"
#include "tools/builtin/GLSLShaderFile.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// The object-space normal as a colour: n * 0.5 + 0.5.
const char* const kNormalProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
in vec3 in_NORMAL0;
out vec3 v_Normal;
void main() { v_Normal = in_NORMAL0; gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }
#endif
#ifdef FRAGMENT
in vec3 v_Normal;
out vec4 fragColor;
void main() { fragColor = vec4(normalize(v_Normal) * 0.5 + 0.5, 1.0); }
#endif
)";

// The first texture coordinates as a colour: (u, v, 0).
const char* const kTexCoordProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 v_UV;
void main() { v_UV = in_TEXCOORD0; gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }
#endif
#ifdef FRAGMENT
in vec2 v_UV;
out vec4 fragColor;
void main() { fragColor = vec4(v_UV, 0.0, 1.0); }
#endif
)";

// Builds a whole render setup inside the process, one camera drawing into a small off-screen
// target, and gives the tests RenderFrame to turn the current scene into pixels. Without an OpenGL
// device SetUp stops early and leaves the members below null, so a test has to check device and
// skip before it uses them.
class PrimitivesOnOpenGLTest : public BuiltinFileOnOpenGLTest
{
protected:
    void SetUp() override
    {
        BuiltinFileOnOpenGLTest::SetUp();
        if (!device)
            return;
        // The colliders the primitives carry.
        if (!FindTypeById(kSphereColliderClassId))
        {
            // The classes are registered just when the id lookup finds no sphere collider, so a
            // second test in the same process does not register them twice. The id tables are
            // rebuilt afterwards so that creation by class id can find the new types.
            RegisterPhysicsClasses();
            GetTypeRegistry()->BuildIdTables();
        }
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        CreateBuiltinTextures();
        CreateRenderTexturePool();
        InstallCameraRenderLoopHooks();
        InstallShadowMapHooks();
        InstallCameraCullPassHook();
        FlushActiveRenderers(true);
        StartBackgroundJobQueue("primitive scene", "cull", 2);
        quality = Make<QualityLevels>();
        if (quality->GetLevels().empty())
            quality->GetLevels().push_back(QualityLevel());
        for (QualityLevel& level : quality->GetLevels())
        {
            level.shadowMode = 0;
            level.backBufferSamples = 0;
        }
        SetManager(kQualityLevelsSlot, quality);
        shaderSettings = Make<ShaderSettings>();
        shaderSettings->Reset();
        SetManager(kShaderSettingsSlot, shaderSettings);

        // The target is square with a side of kTerrainSceneSurface. RenderFrame takes the size
        // from the target while Pixel and MiddleRowWidth use the constant, so the two must stay
        // equal or the pixel lookups would land in the wrong rows.
        target = Make<RenderTexture>();
        target->SetWidth(kTerrainSceneSurface);
        target->SetHeight(kTerrainSceneSurface);
        target->SetDepthFormat(2);
        ASSERT_TRUE(target->Create());
        // At the origin, looking along +z.
        eye = MakeEntity(Vector3(0, 0, 0));
        camera = static_cast<Camera*>(CreateAndAttachComponent(nullptr, kCameraClassId, eye, nullptr));
        camera->Reset();
        camera->SetTargetTexture(target);
        camera->SetClearMode(2);
        // Black stands for "nothing drawn here": CountNear with 0, 0, 0 and MiddleRowWidth tell
        // shapes from background by it.
        camera->SetClearColor(Color(0, 0, 0, 1));
        camera->SetRenderPath(kRenderPathForward);
        camera->SetFarClip(100.0f);
        camera->highDynamicRange = 0;
    }
    void TearDown() override
    {
        if (device)
        {
            // Goes roughly backwards through SetUp. The renderers leave the registry before the
            // job queue, the hooks and the managers go, and the base fixture is taken down last,
            // since the releases here still need what it set up.
            GetRendererRegistry().Reset();
            FlushActiveRenderers(true);
            ShutdownDefaultJobQueue();
            UninstallShadowMapHooks();
            UninstallCameraRenderLoopHooks();
            SetManager(kShaderSettingsSlot, nullptr);
            SetManager(kQualityLevelsSlot, nullptr);
            if (RenderTexturePool* pool = GetRenderTexturePool())
            {
                pool->DestroyAll();
                DeleteRenderTexturePool();
            }
            if (target)
                target->Release();
            DestroyBuiltinTextures();
            GetTypeRegistry()->CallCleanupHooks();
            GetMessageRegistry().Clear();
        }
        BuiltinFileOnOpenGLTest::TearDown();
    }
    Material* NormalMaterial() { return ProgramMaterial("Test/PrimitiveNormals", kNormalProgram); }
    // Writes the GLSL source as the bytes of a shader with a single ForwardBase pass and reads
    // them back into a new Shader, so the test programs go through the shader writer and reader
    // rather than straight to the device. The shader is built before a material is made for it.
    Material* ProgramMaterial(const char* name, const char* program)
    {
        std::string error;
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        const std::vector<GLSLPassSpec> passes = {{ShaderTagRegistry::Intern("ForwardBase"), program, 1u}};
        EXPECT_TRUE(WriteGLSLShaderBytes(bytes, name, passes, {}, true, error)) << error;
        Shader* shader = MakeShader();
        shader->SetName(name);
        ReadShader(*shader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        shader->EnsureBuilt();
        shaders.push_back(shader->GetInstanceId());
        return CreateMaterialForShader(shader, 0);
    }
    // Draws one frame of the current scene and returns it as four bytes per pixel, row after row,
    // the bottom row first. Entities added or removed since the last frame have to be flushed with
    // FlushActiveRenderers by the caller beforehand.
    std::vector<uint8_t> RenderFrame()
    {
        device->BeginFrame();
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        // Culling fills the scope with what the camera sees and Render draws from that same scope,
        // so both calls stay between Begin and End and in this order.
        camera->CullWithDefaults(scope, 0);
        EXPECT_TRUE(camera->Render(scope, *GetShaderGlobalState(), nullptr, kRenderSetupTargets));
        CameraRenderScope::End(scope);
        const int32_t size = target->GetWidth();
        std::vector<uint8_t> pixels(size_t(size) * size * 4);
        device->SetRenderTargets(target->GetColorSurface(), nullptr);
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, size, size, pixels.data()));
        device->EndFrame();
        return pixels;
    }
    // Returns a pointer to the red byte of pixel (x, y), which stays valid as long as the vector
    // is neither changed nor destroyed. With a side of 32 the middle pixel (16, 16) starts at byte
    // (16 * 32 + 16) * 4 = 2112.
    static const uint8_t* Pixel(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        return &pixels[(size_t(y) * kTerrainSceneSurface + size_t(x)) * 4];
    }
    // How many pixels are within a few steps of the colour.
    static int32_t CountNear(const std::vector<uint8_t>& pixels, int r, int g, int b)
    {
        int32_t count = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            count += std::abs(pixels[i] - r) <= 3 && std::abs(pixels[i + 1] - g) <= 3 && std::abs(pixels[i + 2] - b) <= 3;
        return count;
    }

    // How many pixels of the middle row are not black.
    static int32_t MiddleRowWidth(const std::vector<uint8_t>& pixels)
    {
        int32_t width = 0;
        for (int32_t x = 0; x < kTerrainSceneSurface; ++x)
        {
            const uint8_t* p = Pixel(pixels, x, kTerrainSceneSurface / 2);
            width += int(p[0]) + int(p[1]) + int(p[2]) > 0;
        }
        return width;
    }

    QualityLevels* quality = nullptr;
    ShaderSettings* shaderSettings = nullptr;
    RenderTexture* target = nullptr;
    Entity* eye = nullptr;
    Camera* camera = nullptr;
};

// Each kind is drawn twice from the same place: first as created, to prove that its own material
// works, then with kNormalProgram, whose colours tell which way the visible surface faces.
TEST_F(PrimitivesOnOpenGLTest, EachPrimitiveShowsItsMeshFacingOutwardsAndTheDefaultMaterialDrawsIt)
{
    if (!device)
        GTEST_SKIP() << "no OpenGL device";
    LogCapture log;
    Material* normals = NormalMaterial();
    const int32_t middle = kTerrainSceneSurface / 2;
    const int32_t total = kTerrainSceneSurface * kTerrainSceneSurface;
    // The plane sits one unit lower than the other shapes, since at y = 0 the eye would lie in it
    // and see it edge on.
    const struct
    {
        int32_t kind;
        const char* name;
        Vector3 at;
    } cases[] = {{0, "Sphere", Vector3(0, 0, 5)},  {1, "Capsule", Vector3(0, 0, 5)}, {2, "Cylinder", Vector3(0, 0, 5)},
                 {3, "Cube", Vector3(0, 0, 5)},    {4, "Plane", Vector3(0, -1, 5)},  {5, "Quad", Vector3(0, 0, 5)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Entity* entity = CreatePrimitiveEntity(c.kind);
        ASSERT_NE(entity, nullptr);
        EXPECT_STREQ(entity->GetName(), c.name);
        static_cast<Transform*>(entity->GetTransform())->SetWorldPosition(c.at);
        auto* renderer = entity->GetComponent<RigidMeshRenderer>();
        ASSERT_NE(renderer, nullptr);
        auto* holder = entity->GetComponent<MeshHolder>();
        ASSERT_NE(holder, nullptr);
        const auto* mesh = dynamic_cast<Mesh*>(ObjectRef::Get(holder->GetMeshRef()));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(std::string(mesh->GetName()), c.name);
        FlushActiveRenderers(true);

        // The default material draws the shape in the default shader's colour.
        const std::vector<uint8_t> plain = RenderFrame();
        // The view through the centre runs about level at y = 0 and passes above the plane at y =
        // -1, so the plane is judged by the pixel count below alone.
        if (c.kind != 4)
        {
            const uint8_t* centre = Pixel(plain, middle, middle);
            EXPECT_EQ(int(centre[0]) + int(centre[1]) + int(centre[2]) > 0, true) << "drawn with the default material";
        }
        EXPECT_GT(total - CountNear(plain, 0, 0, 0), total / 50) << "something is drawn";

        renderer->SetMaterialNoNotify(normals->GetInstanceId(), 0);
        const std::vector<uint8_t> shaded = RenderFrame();
        // A normal of (0, 1, 0) becomes (0.5, 1, 0.5), stored as about (128, 255, 128), and one of
        // (0, -1, 0) would give (128, 0, 128).
        if (c.kind == 4)
        {
            // The floor below the eye, seen from above: its normal is +y.
            EXPECT_GT(CountNear(shaded, 128, 255, 128), total / 10);
            EXPECT_EQ(CountNear(shaded, 128, 0, 128), 0) << "no face turned downwards";
        }
        else
        {
            // The faces that face the camera face -z at the middle of the
            // picture (within the pixel's offset from the axis on round shapes).
            const uint8_t* centre = Pixel(shaded, middle, middle);
            // A normal of (0, 0, -1) becomes (0.5, 0.5, 0), hence 128, 128, 0. The 24 steps allow
            // x and y to be off by about 0.19, and a blue below 16 means z under about -0.87; a
            // surface turned away would show blue near 255.
            EXPECT_NEAR(centre[0], 128, 24);
            EXPECT_NEAR(centre[1], 128, 24);
            EXPECT_LT(centre[2], 16) << "the front's normal, not one turned away";
        }
        DestroyEntityWithComponents(entity);
        FlushActiveRenderers(true);
    }
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// Each primitive carries the collider of its shape, fitted to its mesh: the
// unit sphere, a capsule of radius 0.5 and height 2 for the capsule and the
// cylinder, the unit box, and the mesh itself for the plane and the quad. Two
// of one kind share their mesh and material; the named form takes its name.
TEST_F(PrimitivesOnOpenGLTest, EachPrimitiveCarriesAColliderFittedToItsMesh)
{
    if (!device)
        GTEST_SKIP() << "no OpenGL device";
    LogCapture log;
    for (int32_t kind = 0; kind < kPrimitiveKindCount; ++kind)
    {
        SCOPED_TRACE(kind);
        Entity* entity = CreatePrimitiveEntity(kind);
        ASSERT_NE(entity, nullptr);
        const auto* holder = entity->GetComponent<MeshHolder>();
        ASSERT_NE(holder, nullptr);
        ASSERT_NE(entity->GetComponent<Collider>(), nullptr);
        switch (kind)
        {
        case 0:
            ASSERT_NE(entity->GetComponent<SphereCollider>(), nullptr);
            EXPECT_FLOAT_EQ(entity->GetComponent<SphereCollider>()->GetRadius(), 0.5f);
            break;
        case 1:
        case 2:
        {
            const auto* capsule = entity->GetComponent<CapsuleCollider>();
            ASSERT_NE(capsule, nullptr);
            EXPECT_FLOAT_EQ(capsule->GetRadius(), 0.5f);
            EXPECT_FLOAT_EQ(capsule->GetHeight(), 2.0f);
            break;
        }
        case 3:
        {
            const auto* box = entity->GetComponent<BoxCollider>();
            ASSERT_NE(box, nullptr);
            EXPECT_NEAR(box->GetSize().x, 1.0f, 1e-4f);
            EXPECT_NEAR(box->GetSize().y, 1.0f, 1e-4f);
            EXPECT_NEAR(box->GetSize().z, 1.0f, 1e-4f);
            break;
        }
        // Kinds 4 and 5 land here. The second check is needed because two references of 0 would be
        // equal as well without naming a mesh.
        default:
            ASSERT_NE(entity->GetComponent<MeshCollider>(), nullptr);
            EXPECT_EQ(entity->GetComponent<MeshCollider>()->GetMesh(), holder->GetMeshRef());
            EXPECT_NE(holder->GetMeshRef(), 0);
        }
        Entity* twin = CreatePrimitiveNamed("Twin", kind);
        ASSERT_NE(twin, nullptr);
        EXPECT_STREQ(twin->GetName(), "Twin");
        EXPECT_EQ(twin->GetComponent<MeshHolder>()->GetMeshRef(), holder->GetMeshRef());
        EXPECT_NE(entity->GetComponent<RigidMeshRenderer>()->GetMaterialRef(0), 0);
        EXPECT_EQ(twin->GetComponent<RigidMeshRenderer>()->GetMaterialRef(0),
                  entity->GetComponent<RigidMeshRenderer>()->GetMaterialRef(0));
        DestroyEntityWithComponents(twin);
        DestroyEntityWithComponents(entity);
    }
    // 6 is one past the quad, the last kind in the table of the test above. The call must return
    // null quietly, as a logged message would fail the loop that follows.
    EXPECT_EQ(CreatePrimitiveNamed("None", 6), nullptr);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// The sphere scripts create has diameter 1 like the other primitives: as wide
// on the screen as the cylinder of radius 0.5 at the same distance. Its
// texture runs once round it, so the point nearest the camera (azimuth
// three quarters round from +x, on the equator) shows u = 0.75, v = 0.5,
// and v grows towards the top pole.
TEST_F(PrimitivesOnOpenGLTest, TheSphereIsOfDiameterOneAndShowsItsTextureCoordinates)
{
    if (!device)
        GTEST_SKIP() << "no OpenGL device";
    LogCapture log;
    Material* texCoords = ProgramMaterial("Test/PrimitiveTexCoords", kTexCoordProgram);
    const int32_t middle = kTerrainSceneSurface / 2;
    int32_t widths[2] = {};
    std::vector<uint8_t> sphere;
    for (const int32_t kind : {0, 2})
    {
        SCOPED_TRACE(kind);
        Entity* entity = CreatePrimitiveEntity(kind);
        ASSERT_NE(entity, nullptr);
        // Near enough to cover much of the small picture.
        static_cast<Transform*>(entity->GetTransform())->SetWorldPosition(Vector3(0, 0, 1.5f));
        auto* renderer = entity->GetComponent<RigidMeshRenderer>();
        ASSERT_NE(renderer, nullptr);
        renderer->SetMaterialNoNotify(texCoords->GetInstanceId(), 0);
        FlushActiveRenderers(true);
        const std::vector<uint8_t> pixels = RenderFrame();
        widths[kind == 0 ? 0 : 1] = MiddleRowWidth(pixels);
        if (kind == 0)
            sphere = pixels;
        DestroyEntityWithComponents(entity);
        FlushActiveRenderers(true);
    }
    // If the cylinder filled the row, both widths could be cut off at the picture's edge and agree
    // without proving anything, hence the upper bound. On 32 pixels it has to be 17 to 31 wide.
    EXPECT_GT(widths[1], kTerrainSceneSurface / 2) << "the cylinder is drawn";
    EXPECT_LT(widths[1], kTerrainSceneSurface) << "and stands inside the picture";
    // Cut level with the eye, both shapes are circles of radius 0.5 at the same distance, so their
    // outlines match even in perspective; 2 pixels are left for rasterisation.
    EXPECT_NEAR(widths[0], widths[1], 2) << "the sphere's diameter is the cylinder's";
    ASSERT_FALSE(sphere.empty());
    const uint8_t* centre = Pixel(sphere, middle, middle);
    // 0.75 * 255 is about 191 and 0.5 * 255 about 128; 10 steps are 0.04 in texture coordinates.
    EXPECT_NEAR(centre[0], 191, 10) << "u";
    EXPECT_NEAR(centre[1], 128, 10) << "v";
    // Rows count upwards. Half the width is the sphere's radius on the screen, so a quarter of it
    // lies halfway to the rim: a width of 20 gives 5 rows above and below the centre.
    const uint8_t* above = Pixel(sphere, middle, middle + widths[0] / 4);
    const uint8_t* below = Pixel(sphere, middle, middle - widths[0] / 4);
    // Makes sure both points hit the sphere. The background has a green of 0, so without this a
    // miss below could pass the comparison that follows.
    EXPECT_NE(int(above[0]) + int(above[1]), 0);
    EXPECT_NE(int(below[0]) + int(below[1]), 0);
    EXPECT_GT(int(above[1]) - int(below[1]), 40)
        << "v: " << int(below[1]) << " below, " << int(above[1]) << " above";
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

} // namespace
