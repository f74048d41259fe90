// The trees of a terrain culled by a camera's terrain pass and drawn through
// the OpenGL device on llvmpipe with the billboard program: the near tree is
// its own mesh (red), the far one a billboard of the atlas's blue picture, and
// the sky between and above them keeps the clear colour. The billboard
// shader is the project's own or, where the project has none, the built-in
// resources file's.

#include "BuiltinShadersMount.h"
#include "GLSLTestShaders.h"
#include "TerrainSceneOnOpenGL.h"

#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/GrabPasses.h"
#include "gfx/view/DrawNode.h"
#include "support/LogCapture.h"
#include "terrain/TreeBillboardShader.h"
#include "terrain/TreeRenderables.h"
#include "terrain/TreeRenderer.h"

namespace
{

using namespace glsl_test;

std::string SolidProgram(const char* colour)
{
    return std::string("#version 330\n#ifdef VERTEX\nuniform mat4 _ProgramMVP;\nin vec4 in_POSITION0;\n"
                       "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n#endif\n"
                       "#ifdef FRAGMENT\nout vec4 fragColor;\nvoid main() { fragColor = vec4(") +
           colour + "); }\n#endif\n";
}

// The parameter: the billboard shader comes from the built-in resources file.
class TreesOnOpenGLTest : public TerrainSceneOnOpenGLTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        TerrainSceneOnOpenGLTest::SetUp();
        if (!device)
            return;
        ResetGrabTextures();
        if (!GetRenderTexturePool())
            CreateRenderTexturePool();
        options = Make<GraphicsOptions>();
        SetManager(kGraphicsOptionsSlot, options);
        StoredProperty atlas;
        atlas.name = kTreeBillboardAtlasProperty;
        atlas.description = kTreeBillboardAtlasProperty;
        atlas.kind = 4;
        atlas.textureDefault.name = "white";
        atlas.textureDefault.dimension = 2;
        if (GetParam())
            builtin.Mount();
        else
        {
            Shader* billboard = Program(kTreeBillboardShaderName, kTreeBillboardProgram, {atlas});
            options->GetShaderTable().entries[billboard->GetInstanceId()] = String(kTreeBillboardShaderName);
            options->GetShaderTable().RebuildNameIndex();
        }
    }
    void TearDown() override
    {
        if (device)
        {
            for (Entity* entity : entities)
                DestroyEntityWithComponents(entity);
            entities.clear();
            if (data)
                data->GetTreeData().DestroyPrototypeObjects();
            ReleaseGrabTextures();
            if (RenderTexturePool* pool = GetRenderTexturePool())
            {
                pool->DestroyAll();
                DeleteRenderTexturePool();
            }
            SetManager(kGraphicsOptionsSlot, nullptr);
            builtin.CollectShaders(shaders);
        }
        TerrainSceneOnOpenGLTest::TearDown();
        builtin.Unmount();
    }
    Shader* Program(const char* name, const std::string& code, const std::vector<StoredProperty>& properties = {},
                    const std::vector<std::pair<const char*, Shader*>>& dependencies = {})
    {
        Shader* shader = BuildGLSLShader(name, code, properties, dependencies);
        shaders.push_back(shader->GetInstanceId());
        return shader;
    }
    // A quad 4 wide and 8 high standing on the origin, red as a mesh, drawn
    // into the atlas with the given colour (blue by default).
    Entity* TreePrefab(const char* atlasColour = "0.0, 0.0, 1.0, 1.0")
    {
        Mesh* mesh = Make<Mesh>();
        const Vector3 corners[4] = {Vector3(-2, 0, 0), Vector3(2, 0, 0), Vector3(2, 8, 0), Vector3(-2, 8, 0)};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetVertices(corners, 4);
        mesh->SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, true);
        mesh->SetBoundsNoNotify(AABB(Vector3(0, 4, 0), Vector3(2, 4, 0.5f)));
        Shader* blue = Program("Tree/Blue", SolidProgram(atlasColour));
        Shader* red = Program("Tree/Red", SolidProgram("1.0, 0.0, 0.0, 1.0"), {}, {{kTreeBillboardDependencyName, blue}});
        auto* material = Make<Material>();
        material->Reset();
        material->SetShaderReference(red);
        Entity* prefab = Make<Entity>();
        prefab->AddComponent(Make<Transform>());
        auto* holder = Make<MeshHolder>();
        prefab->AddComponent(holder);
        holder->SetMesh(mesh);
        auto* renderer = Make<RigidMeshRenderer>();
        prefab->AddComponent(renderer);
        renderer->SetMaterialCount(1);
        renderer->SetMaterialNoNotify(material->GetInstanceId(), 0);
        return prefab;
    }
    // Draws one node with the material's first pass, its sheet and the channels.
    void DrawNode(RenderableBase* renderable, Material* material, uint32_t channels)
    {
        const uint32_t node = queue.GetNodeCount();
        ASSERT_GE(static_cast<TransientRenderable*>(renderable)->FillDrawNode(queue), 0);
        ASSERT_NE(material->ApplyPass(0, *GetShaderGlobalState(), 0, true), nullptr);
        if (const auto* sheet = static_cast<const ParameterSheet*>(queue.GetNode(node).propertyBlock))
            device->ApplyProgramValues(*sheet);
        device->SetWorldMatrix(queue.GetNode(node).worldMatrix);
        queue.GetNode(node).drawCallback(queue.nodes.data(), node, &channels, 0);
    }

    // A near tree (x 22, z 8) drawn as its mesh and a far one (x 42, z 56) as a
    // billboard whose atlas picture is drawn with atlasColour, in a front view
    // (x 16..48 across the surface, y 0..16 up it), read back into pixels.
    void DrawNearAndFarTree(const char* atlasColour)
    {
        data = Make<TerrainAsset>();
        data->GetHeightmap().SetResolution(33);
        data->GetHeightmap().SetSize(Vector3(64, 8, 64));
        TerrainTreeData& trees = data->GetTreeData();
        trees.prototypes.PushBack(TreeKind{TreePrefab(atlasColour)->GetInstanceId(), 1});
        trees.RefreshPrototypeData();
        ASSERT_EQ(trees.GetPrototypeData()[0].kind, kTreePrototypeMesh);
        for (const Vector3& at : {Vector3(22, 0, 8), Vector3(42, 0, 56)})
        {
            PlacedTree tree;
            tree.position = Vector3(at.x / 64.0f, 0.0f, at.z / 64.0f);
            tree.widthScale = tree.heightScale = 1.0f;
            tree.color = tree.secondaryColor = PackedColor(255, 255, 255, 255);
            trees.instances.PushBack(tree);
        }
        Entity* ground = MakeEntity(Vector3(0, 0, 0));
        auto* terrain = Make<Terrain>();
        terrain->Reset();
        terrain->drawFlags = kTerrainDrawTrees;
        terrain->treeDistance = 200.0f;
        terrain->treeBillboardDistance = 40.0f;
        terrain->treeCrossFadeLength = 0.0f;
        terrain->SetTerrainData(data->GetInstanceId());
        ground->AddComponent(terrain);
        auto* camera = Make<Camera>();
        camera->Reset();
        MakeEntity(Vector3(32, 4, -10))->AddComponent(camera);

        LogCapture log;
        CullingParameters parameters;
        parameters.cullingMask = ~0u;
        GetTerrainModule()->CullAndRender(camera, parameters);
        ASSERT_FALSE(terrain->GetCameraRecords().empty());
        TreeRenderer* renderer = terrain->GetCameraRecords()[0].trees;
        ASSERT_NE(renderer, nullptr);
        ASSERT_EQ(renderer->GetMeshCandidates().size(), 1u);
        ASSERT_EQ(renderer->GetSingleBillboards().size(), 1u);
        ASSERT_NE(renderer->GetBillboardMaterial(), nullptr);
        EXPECT_STREQ(renderer->GetBillboardMaterial()->GetShader()->GetShaderName().c_str(), kTreeBillboardShaderName);
        for (const LogCapture::Record& r : LogCapture::Records())
            ADD_FAILURE() << r.message;

        // A front view: x 16..48 across the surface, y 0..16 up it.
        BeginFrontView(16.0f, 32.0f, 16.0f);
        TransientRenderableList* billboards = FindCameraTransientList(camera);
        ASSERT_NE(billboards, nullptr);
        ASSERT_EQ(billboards->GetCount(), 1u);
        DrawNode(billboards->GetEntry(0).renderable, renderer->GetBillboardMaterial(), kTreeBillboardProgramChannels);
        DynamicArray<RendererRegistryEntry, 8> entries(MemoryCategory::Default);
        DynamicArray<AABB> bounds(MemoryCategory::Default);
        renderer->AppendVisibleEntries(entries, bounds);
        ASSERT_EQ(entries.size(), 1u);
        DrawNode(entries[0].renderable, trees.GetPrototypeData()[0].materialCopies[0], 1u);
        device->EndFrame();
        pixels.assign(size_t(kTerrainSceneSurface) * kTerrainSceneSurface * 4, 0);
        ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, kTerrainSceneSurface, kTerrainSceneSurface, pixels.data()));
        queue.Clear();
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    }

    GraphicsOptions* options = nullptr;
    std::vector<uint8_t> pixels;
    TerrainAsset* data = nullptr;
    BuiltinShadersMount builtin;
};

TEST_P(TreesOnOpenGLTest, NearMeshTreesAndFarBillboardsShowTheSkyBetweenThem)
{
    DrawNearAndFarTree("0.0, 0.0, 1.0, 1.0");
    if (HasFatalFailure())
        return;
    // Pixel column c covers x 16 + c, row r covers y r / 2.
    EXPECT_EQ(At(pixels, 6, 4), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(At(pixels, 6, 12), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(At(pixels, 26, 4), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(At(pixels, 26, 12), (std::vector<int>{0, 0, 255}));
    for (const auto& [x, y] : {std::pair{16, 4}, std::pair{6, 24}, std::pair{26, 24}, std::pair{1, 1}})
        EXPECT_EQ(At(pixels, x, y), (std::vector<int>{0, 0, 0})) << x << ", " << y;
}

// The atlas picture in one-texel red and green stripes: the far billboard,
// 4 pixels wide for the picture's 128 texels, reads a mip level where the
// stripes are averaged, not one stripe of the top level.
TEST_P(TreesOnOpenGLTest, AFarBillboardReadsTheAtlasAveragedMipLevel)
{
    DrawNearAndFarTree("mod(floor(gl_FragCoord.x), 2.0), 1.0 - mod(floor(gl_FragCoord.x), 2.0), 0.0, 1.0");
    if (HasFatalFailure())
        return;
    for (const int y : {4, 8, 12})
    {
        const std::vector<int> c = At(pixels, 26, y);
        EXPECT_NEAR(c[0], 128, 16) << y;
        EXPECT_NEAR(c[1], 128, 16) << y;
        EXPECT_EQ(c[2], 0) << y;
    }
    EXPECT_EQ(At(pixels, 6, 8), (std::vector<int>{255, 0, 0})) << "the near mesh tree";
}

INSTANTIATE_TEST_SUITE_P(BillboardShader, TreesOnOpenGLTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "FromBuiltinFile" : "FromProject"; });

} // namespace
