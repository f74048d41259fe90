/*
 * Builds a small terrain scene in memory and saves it as one object file. WriteSampleTerrainScene
 * makes the assets, fills them through the helpers above it, then adds a tree prefab, the terrain,
 * a camera and a wind source, linked to each other by instance id. An object's place in the stored
 * list, plus one, is its id in the file, so the list must not change once the ids are named. A
 * failed step returns false with a reason in error.
 */
#include "tools/sample/SampleTerrainScene.h"

#include "core/memory/DynamicArray.h"
#include "gfx/camera/Camera.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "math/Color.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "object/Entity.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "scene/transform/Transform.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainDetailData.h"
#include "terrain/TerrainSplatData.h"
#include "terrain/TerrainTreeData.h"
#include "terrain/TreePrototypeData.h"
#include "terrain/wind/RendererWindDriver.h"
#include "terrain/wind/VegetationWindAsset.h"
#include "terrain/wind/WindSource.h"
#include "tools/builtin/GLSLShaderFile.h"
#include "tools/builtin/WrittenObjects.h"
#include "tools/sample/SampleScene.h"
#include "tools/sample/SampleSceneObjects.h"
#include "tools/sample/SampleUnlitColour.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

constexpr float kTwoPi = 6.28318530717959f;
constexpr int32_t kClearSolidColor = 2;
constexpr int32_t kForwardRenderPath = 1;
constexpr int32_t kWrapClampMode = 1;

// Maps 0..255 to 0..1 with full alpha: {30, 120, 45} becomes about (0.118, 0.471, 0.176). Nothing
// is clamped here.
Color ColorOf(const int (&rgb)[3])
{
    return Color(float(rgb[0]) / 255.0f, float(rgb[1]) / 255.0f, float(rgb[2]) / 255.0f, 1.0f);
}

PackedColor PackedOf(const int (&rgb)[3])
{
    return PackedColor(uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2]), 255);
}

// A texture of one colour, without mipmaps; kept readable, since the grass's
// is packed into the detail atlas from its pixels.
void FillSolid(Texture2D& texture, const char* name, int32_t side, PackedColor colour)
{
    texture.SetName(name);
    texture.SetReadable(true);
    // Four bytes a pixel: a side of 4 takes 64 bytes, the grass's side of 16 takes 1024.
    texture.InitStorage(side, side, kTexFormatR8G8B8A8, side * side * 4, 0, 1, 1);
    const std::vector<PackedColor> pixels(size_t(side) * size_t(side), colour);
    texture.SetPixels32(0, pixels.data(), int32_t(pixels.size()));
}

// A box of the given width and height standing on its origin, for the trees.
void FillTreeMesh(Mesh& mesh, float width, float height)
{
    const float w = width * 0.5f;
    std::vector<Vector3> positions;
    std::vector<uint16_t> indices;
    // The bits of the corner number choose its coordinates: bit 0 x, bit 1 y, bit 2 z. Corner 5
    // (binary 101) is at (+w, 0, +w), corner 2 at (-w, height, -w).
    for (int corner = 0; corner < 8; ++corner)
        positions.push_back(Vector3(corner & 1 ? w : -w, corner & 2 ? height : 0.0f, corner & 4 ? w : -w));
    // Each row goes round one face and is split into triangles 0, 1, 2 and 0, 2, 3, which makes 36
    // indices. The six rows turn the same way seen from outside; a reversed row would face
    // inwards.
    const uint16_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
        for (int i : {0, 1, 2, 0, 2, 3})
            indices.push_back(f[i]);
    mesh.SetName("TreeTrunk");
    mesh.SetVertices(positions.data(), uint32_t(positions.size()));
    mesh.SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles, true);
}

// Sand on the left half of the terrain and earth on the right, blended over
// a tenth of its width in the middle.
void FillAlphaTexture(Texture2D& texture)
{
    const int32_t side = kSampleTerrainAlphaSize;
    texture.SetName("SplatAlpha 0");
    texture.InitStorage(side, side, kTexFormatA8R8G8B8, side * side * 4, 0, 1, 1);
    // Stored only: the writer has no business with a running device.
    texture.GetSamplerSettings().wrapMode = kWrapClampMode;
    std::vector<PackedColor> pixels;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
        {
            // The ramp starts at 0.45 of the width and is 0.1 wide, clamped at both ends. With 128
            // texels, x = 57 still gives 0, x = 58 gives about 0.067 (earth 17), x = 63 about 0.46
            // (earth 117), and x = 70 is already 1.
            const float t = std::fmin(std::fmax((float(x) / float(side - 1) - 0.45f) / 0.1f, 0.0f), 1.0f);
            const uint8_t earth = uint8_t(std::lround(255.0f * t));
            // Red weighs the first splat layer and green the second. Taking sand as 255 less earth
            // makes the two weights add up to 255 at every texel, whatever the rounding.
            pixels.push_back(PackedColor(uint8_t(255 - earth), earth, 0, 0));
        }
    texture.SetPixels32(0, pixels.data(), int32_t(pixels.size()));
}

// A small steady sequence for the trees' places and sizes.
struct SceneRandom
{
    uint32_t state = 20261231u;
    float Next01()
    {
        // A linear congruential step from a fixed start, so each run places the trees alike. The
        // unsigned product wraps modulo 2^32, as the sequence needs.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the result stays just below 1. Dividing all 32
        // bits could round up to 1.
        return float(state >> 8) / float(1u << 24);
    }
};

// Heights are stored row by row: sample (i, j) is at j * 129 + i, with i along x and j along z.
// The resolution is set first because the block written at the end covers the full 129 x 129
// samples.
void FillHeightmap(Heightmap& map)
{
    map.SetResolution(kSampleTerrainResolution);
    map.SetSize(Vector3(kSampleTerrainSize[0], kSampleTerrainSize[1], kSampleTerrainSize[2]));
    std::vector<float> heights(size_t(kSampleTerrainResolution) * kSampleTerrainResolution);
    for (int j = 0; j < kSampleTerrainResolution; ++j)
        for (int i = 0; i < kSampleTerrainResolution; ++i)
            heights[size_t(j) * kSampleTerrainResolution + size_t(i)] = SampleTerrainHeight(i, j);
    // Computes every patch's error and bounds at once.
    map.SetHeights(0, 0, kSampleTerrainResolution, kSampleTerrainResolution, heights.data(), false);
}

// Scatters the trees over the copse's rectangle. Each tree draws four numbers in a fixed order (x,
// z, scale, rotation), so adding or reordering a draw changes the whole layout.
void FillTrees(TerrainTreeData& trees, InstanceId prefab)
{
    trees.prototypes.PushBack(TreeKind{prefab, 1.0f});
    SceneRandom random;
    for (int k = 0; k < kSampleTreeCount; ++k)
    {
        PlacedTree tree;
        const float x = kSampleTreeArea[0] + (kSampleTreeArea[2] - kSampleTreeArea[0]) * random.Next01();
        const float z = kSampleTreeArea[1] + (kSampleTreeArea[3] - kSampleTreeArea[1]) * random.Next01();
        // Tree positions are fractions of the terrain's size: x from 35 to 44 on 64 units becomes
        // about 0.547 to 0.688, z from 16 to 26 becomes 0.25 to about 0.406.
        tree.position = Vector3(x / kSampleTerrainSize[0], 0.0f, z / kSampleTerrainSize[2]);
        tree.heightScale = 0.8f + 0.4f * random.Next01();
        tree.widthScale = tree.heightScale;
        tree.rotation = kTwoPi * random.Next01();
        tree.color = tree.secondaryColor = PackedColor(255, 255, 255, 255);
        trees.instances.PushBack(tree);
    }
}

// One quad kind of grass with its texture, dense over the meadow.
void FillDetails(TerrainDetailData& detail, InstanceId texture)
{
    DetailKind grass;
    grass.texture = texture;
    detail.prototypes.PushBack(grass);
    // The textures the atlas is packed from after loading, one a prototype,
    // as a refresh leaves them.
    detail.detailTextures.PushBack(texture);
    detail.SetResolution(kSampleDetailPatchCount, kSampleDetailPatchSamples);
    // Detail samples per world unit: 8 * 16 / 64 = 2. The x size serves for z as well, which holds
    // because the terrain is square.
    const float perUnit = float(kSampleDetailPatchCount * kSampleDetailPatchSamples) / kSampleTerrainSize[0];
    const int x0 = int(kSampleGrassArea[0] * perUnit), z0 = int(kSampleGrassArea[1] * perUnit);
    // At 2 samples a unit the meadow starts at (40, 32) and covers 18 x 20 samples, so 360
    // densities of 3 are written.
    const int width = int(kSampleGrassArea[2] * perUnit) - x0, height = int(kSampleGrassArea[3] * perUnit) - z0;
    const std::vector<int32_t> densities(size_t(width) * size_t(height), kSampleGrassDensity);
    detail.SetDetailLayer(x0, z0, width, height, 0, densities.data());
}

} // namespace

// One and a half waves along x, shaped by one wave along z, plus three smaller waves along z,
// around a base of 0.25. The result stays within 0.1 to 0.4, or 0.8 to 3.2 units at a terrain
// height of 8. The middle sample (64, 64) gives 0.25 + 0.1 * (-1) * (-1) + 0 = 0.35.
float SampleTerrainHeight(int i, int j)
{
    // Dividing by 128, not 129, puts the last sample exactly at 1, on the far edge.
    const float u = float(i) / float(kSampleTerrainResolution - 1);
    const float v = float(j) / float(kSampleTerrainResolution - 1);
    return 0.25f + 0.1f * std::sin(kTwoPi * 1.5f * u) * std::cos(kTwoPi * v) + 0.05f * std::sin(kTwoPi * 3.0f * v);
}

bool WriteSampleTerrainScene(const std::string& path, std::string& error)
{
    // Both registries are set up only where the process lacks them, so this can also run in one
    // that has them. The _Color name and the ForwardBase tag below depend on them.
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    if (!ShaderTagRegistry::Exists())
        InitShaderModule();
    WrittenObjects made;
    // The assets first, then the entities with their components.
    std::vector<SceneObject*> stored;
    Shader* treeShader = made.Make<Shader>(kShaderClassId);
    Shader* billboardShader = made.Make<Shader>(kShaderClassId);
    Material* treeMaterial = made.Make<Material>(kMaterialClassId);
    Mesh* treeMesh = made.Make<Mesh>();
    Texture2D* sand = made.Make<Texture2D>(kTexture2DClassId);
    Texture2D* earth = made.Make<Texture2D>(kTexture2DClassId);
    Texture2D* alpha = made.Make<Texture2D>(kTexture2DClassId);
    Texture2D* grass = made.Make<Texture2D>(kTexture2DClassId);
    TerrainAsset* data = made.Make<TerrainAsset>(kTerrainAssetClassId);
    VegetationWindAsset* wind = made.Make<VegetationWindAsset>(kVegetationWindAssetClassId);
    // One check covers the whole group, because the code after it uses these pointers without
    // testing them again.
    if (!treeShader || !billboardShader || !treeMaterial || !treeMesh || !sand || !earth || !alpha || !grass ||
        !data || !wind)
    {
        error = "the terrain scene's asset classes are not registered";
        return false;
    }
    // This order fixes the file ids: the tree shader is 1, the billboard shader 2, the terrain
    // data 9 and the wind asset 10. Entities and components follow.
    for (SceneObject* asset : std::initializer_list<SceneObject*>{treeShader, billboardShader, treeMaterial, treeMesh,
                                                                  sand, earth, alpha, grass, data, wind})
        stored.push_back(asset);

    // The two shader names are repeated where the shader bytes are written below; change both
    // places together.
    treeShader->SetName("Sample/Tree");
    billboardShader->SetName("Sample/TreeBillboard");
    treeMaterial->SetName("TreeMaterial");
    treeMaterial->SetShaderReferenceId(treeShader->GetInstanceId());
    treeMaterial->GetSavedProperties().colors[ShaderPropertyName("_Color").index] = ColorOf(kSampleTreeColor);
    FillTreeMesh(*treeMesh, 1.2f, 3.0f);
    FillSolid(*sand, "Sand", 4, PackedOf(kSampleTerrainSandColor));
    FillSolid(*earth, "Earth", 4, PackedOf(kSampleTerrainEarthColor));
    FillSolid(*grass, "Grass", kSampleGrassTextureSize, PackedOf(kSampleGrassColor));
    FillAlphaTexture(*alpha);
    wind->SetName("TreeWind");

    // The tree prefab: kept inactive, so only the terrain's copies of it draw.
    Transform* tree = AddSampleEntity(made, stored, "Tree", Vector3(0.0f, -100.0f, 0.0f));
    if (!tree)
    {
        error = "the entity or transform class is not registered";
        return false;
    }
    MeshHolder* holder = AddSampleComponent<MeshHolder>(made, stored, *tree, kMeshHolderClassId);
    RigidMeshRenderer* renderer = AddSampleComponent<RigidMeshRenderer>(made, stored, *tree, kRigidMeshRendererClassId);
    RendererWindDriver* driver = AddSampleComponent<RendererWindDriver>(made, stored, *tree, kRendererWindDriverClassId);
    if (!holder || !renderer || !driver)
    {
        error = "the tree prefab's classes are not registered";
        return false;
    }
    // Objects are linked by instance id, not by pointer; the file builder learns each object's
    // file id before anything is written.
    holder->SetMeshRef(treeMesh->GetInstanceId());
    renderer->SetMaterialCount(1);
    renderer->SetMaterialNoNotify(treeMaterial->GetInstanceId(), 0);
    driver->SetWindParameters(wind->GetInstanceId());

    data->SetName("TerrainData");
    FillHeightmap(data->GetHeightmap());
    TerrainSplatData& splat = data->GetSplatData();
    splat.alphaMapResolution = kSampleTerrainAlphaSize;
    // Sand goes in first and earth second, to match red and green in the alpha texture. Swapping
    // them would swap the two halves of the ground.
    for (Texture2D* layerTexture : {sand, earth})
    {
        SplatLayer layer;
        layer.texture = layerTexture->GetInstanceId();
        splat.layers.PushBack(layer);
    }
    splat.alphaTextures.PushBack(alpha->GetInstanceId());
    FillTrees(data->GetTreeData(), tree->GetEntity()->GetInstanceId());
    FillDetails(data->GetDetailData(), grass->GetInstanceId());

    Transform* ground = AddSampleEntity(made, stored, "Terrain", Vector3(0.0f, 0.0f, 0.0f));
    Transform* camera = AddSampleEntity(made, stored, "Camera",
                                  Vector3(kSampleTerrainCameraPosition[0], kSampleTerrainCameraPosition[1],
                                          kSampleTerrainCameraPosition[2]),
                                  Vector3(kSampleTerrainCameraPitch, 0.0f, 0.0f));
    Transform* breeze = AddSampleEntity(made, stored, "Wind", Vector3(0.0f, 10.0f, 0.0f), Vector3(0.0f, 45.0f, 0.0f));
    if (!ground || !camera || !breeze)
    {
        error = "the entity or transform class is not registered";
        return false;
    }
    // The prefab stays inactive; the scene's own entities are stored active.
    // They are activated before their components join them, which the load
    // activates: a terrain module of this process (a test's) never sees the
    // writer's terrain, nor does the terrain look for its shaders here.
    for (Transform* at : {ground, camera, breeze})
        at->GetEntity()->Activate();
    Terrain* terrain = AddSampleComponent<Terrain>(made, stored, *ground, kTerrainClassId);
    Camera* view = AddSampleComponent<Camera>(made, stored, *camera, kCameraClassId);
    WindSource* source = AddSampleComponent<WindSource>(made, stored, *breeze, kWindSourceClassId);
    if (!terrain || !view || !source)
    {
        error = "the terrain, camera or wind classes are not registered";
        return false;
    }
    terrain->SetTerrainData(data->GetInstanceId());
    view->SetClearMode(kClearSolidColor);
    view->SetClearColor(Color(kSampleClearColor[0], kSampleClearColor[1], kSampleClearColor[2], 1.0f));
    // The terrain's, the grass's and the trees' shaders have forward passes only.
    view->SetRenderPath(kForwardRenderPath);
    ObjectFileBuilder file;
    // Every object is named before any bytes are made, so a reference can point forward: the tree
    // shader, id 1, depends on the billboard shader, id 2. These ids must match the ones given to
    // Add below.
    for (size_t i = 0; i < stored.size(); ++i)
        file.Name(*stored[i], int64_t(i + 1));
    DynamicArray<uint8_t> treeBytes(MemoryCategory::Temporary);
    DynamicArray<uint8_t> billboardBytes(MemoryCategory::Temporary);
    const int32_t forward = ShaderTagRegistry::Intern("ForwardBase");
    const std::vector<StoredProperty> properties = {MakeShaderProperty("_Color", 0, 1.0f, 1.0f, 1.0f, 1.0f)};
    // The trees' pass and their billboards' alike: the material's colour, unlit.
    const GLSLPassSpec treePass{forward,
                                kSampleUnlitColourProgram,
                                kSampleUnlitColourChannels,
                                GLSLBlend::Opaque,
                                &SampleUnlitColourVulkanPrograms(),
                                &SampleUnlitColourD3D12Programs()};
    // The tree shader lists the billboard shader as a dependency, so it is also given the builder
    // that knows that shader's file id. Both calls take error themselves, so no message is set
    // here.
    if (!WriteGLSLShaderBytes(billboardBytes, "Sample/TreeBillboard", {treePass}, properties, true, error) ||
        !WriteGLSLShaderBytes(treeBytes, "Sample/Tree", {treePass}, properties, true, error,
                              {{kTreeBillboardDependencyName, "Sample/TreeBillboard",
                                billboardShader->GetInstanceId()}},
                              &file))
        return false;
    for (size_t i = 0; i < stored.size(); ++i)
    {
        // Only the two shaders bring ready-made bytes; the other objects pass null and a size of
        // 0.
        const DynamicArray<uint8_t>* bytes =
            stored[i] == treeShader ? &treeBytes : stored[i] == billboardShader ? &billboardBytes : nullptr;
        if (!file.Add(int64_t(i + 1), *stored[i], 0x1, bytes ? bytes->data() : nullptr, bytes ? bytes->size() : 0))
        {
            error = "object " + std::to_string(i + 1) + " of the terrain scene could not be written";
            return false;
        }
    }
    // The path is first used here, so a failure above returns before the builder has been given a
    // file to write.
    if (!file.Save(path.c_str()))
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
