/*
 * Turns the patches of a terrain's heightmap into meshes, in two forms: registered Mesh objects
 * with normals and texture coordinates, and bare MeshSharedData with positions only. Each Build
 * function checks the object's type, makes a temporary renderer, walks the finest grid of patches
 * through it and deletes it again. Both forms take their indices from the same full stitch strip,
 * so the vertex order written by the heightmap has to match that strip. The results go into the
 * caller's array and outlive the renderer.
 */
#include "terrain/TerrainPatchMeshes.h"

#include "core/memory/NewTagged.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/vertex/VertexLayouts.h"
#include "terrain/Heightmap.h"
#include "terrain/StitchStripCache.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainRenderer.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr int32_t kMadeInCodeWakeMode = 2;
// Used both to lay out the vertices and to mark them modified. A channel added here must also be
// filled in CreatePatchMesh.
constexpr uint32_t kPatchMeshChannels =
    (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) | (1u << kVertexChannelTexCoord0);

// The null test comes first because the type is read from the object, and the static_cast is valid
// only once the type test has passed.
TerrainAsset* AsTerrainData(SceneObject* object)
{
    return object && object->GetTypeInfo()->IsDerivedFrom(TerrainAsset::GetClassTypeInfo())
               ? static_cast<TerrainAsset*>(object)
               : nullptr;
}

} // namespace

Mesh* CreatePatchMesh(int32_t x, int32_t z, int32_t level, const Heightmap& heightmap,
                      const TerrainRenderer& renderer)
{
    auto* mesh = static_cast<Mesh*>(ProduceObject<Mesh>(kTerrainMeshCategory, 0));
    if (!mesh)
        return nullptr;
    mesh->UpdateClassIndex();
    RegisterNewObject(mesh);
    mesh->Reset();
    mesh->WakeAfterLoad(kMadeInCodeWakeMode);
    mesh->SetVisibilityFlags(kTerrainOwnedObjectVisibility);
    // Sizing comes before the channel pointers are fetched, since they point into the storage it
    // sets up. Channels the mesh already has are kept by the OR.
    mesh->ResizeVertices(uint32_t(kPatchVertexCount), mesh->GetChannelMask() | kPatchMeshChannels);
    const VertexData& data = mesh->GetVertexData();
    const auto positions = data.GetChannelPointer(kVertexChannelPosition);
    const auto normals = data.GetChannelPointer(kVertexChannelNormal);
    const auto uvs = data.GetChannelPointer(kVertexChannelTexCoord0);
    heightmap.FillPatchVertices(positions.pointer, positions.stride, normals.pointer, normals.stride,
                                uvs.pointer, uvs.stride, x, z, level, &renderer);
    mesh->SetBounds(heightmap.GetPatchBounds(x, z, level));
    mesh->MarkModified(kPatchMeshChannels, false);
    const StitchStripRecord& strip = GetStitchStrip(kFullStitchMask);
    // Indices run up to 288 for 289 vertices, too many for one byte but well within sixteen bits.
    mesh->SetSectionIndices(strip.indices, uint32_t(strip.count), 0, kTopologyTriangleStrip,
                            kSectionIndicesSixteenBit | kSectionIndicesWholeMeshRange);
    mesh->RebuildBounds();
    return mesh;
}

void CreateAllPatchMeshes(TerrainRenderer& renderer, DynamicArray<Mesh*>& out)
{
    const Heightmap* map = renderer.GetHeightmap();
    if (!map)
        return;
    // The grid doubles per level: 3 levels give n = 8 and 64 patches, 0 levels give a single
    // patch.
    const int32_t n = 1 << renderer.GetLevels();
    const char* name = renderer.terrainData ? renderer.terrainData->GetName() : "";
    for (int32_t z = 0; z < n; ++z)
    {
        for (int32_t x = 0; x < n; ++x)
        {
            Mesh* mesh = CreatePatchMesh(x, z, 0, *map, renderer);
            // A mesh that could not be made leaves no null entry, so the position in the array is
            // z * n + x only when none failed and the array started empty. Existing entries are
            // kept.
            if (!mesh)
                continue;
            // snprintf writes at most 255 characters and the terminator, so a longer name is cut.
            char text[256];
            std::snprintf(text, sizeof(text), "%s patch %d %d", name, x, z);
            mesh->SetName(text);
            out.PushBack(mesh);
        }
    }
}

MeshSharedData* CreatePatchMeshData(int32_t x, int32_t z, int32_t level, const Heightmap& heightmap,
                                    const AABB& bounds)
{
    auto* data = NewTagged<MeshSharedData>(kMeshBlockCategory, kMeshBlockCategory);
    const uint32_t streams[4] = {0xFFu, 0, 0, 0};
    data->vertexData.ChangeLayout(uint32_t(kPatchVertexCount), 1u << kVertexChannelPosition, 0, streams,
                                  DefaultChannelFormats);
    const auto positions = data->vertexData.GetChannelPointer(kVertexChannelPosition);
    heightmap.FillPatchPositions(positions.pointer, positions.stride, x, z, level);
    const StitchStripRecord& strip = GetStitchStrip(kFullStitchMask);
    // The index array is sized in bytes, the section below in indices: 600 indices would take 1200
    // bytes.
    const uint32_t bytes = uint32_t(strip.count) * uint32_t(sizeof(uint16_t));
    data->indexData.ResizeUninitialized(bytes);
    // An empty array may return a null pointer, which memcpy must not get even for zero bytes.
    if (bytes)
        std::memcpy(data->indexData.data(), strip.indices, bytes);
    MeshSection section;
    section.firstIndexByte = 0;
    section.indexCount = uint32_t(strip.count);
    section.bounds = bounds;
    section.topology = kTopologyTriangleStrip;
    section.firstVertex = 0;
    section.vertexCount = uint32_t(kPatchVertexCount);
    data->sections.PushBack(section);
    return data;
}

void CollectPatchMeshData(TerrainRenderer& renderer, DynamicArray<MeshSharedData*>& out, const AABB& box)
{
    // Runs before the heightmap test, so the array ends up empty without a heightmap. Earlier
    // pointers are dropped, not deleted.
    out.ResizeUninitialized(0);
    const Heightmap* map = renderer.GetHeightmap();
    if (!map)
        return;
    const int32_t n = 1 << renderer.GetLevels();
    for (int32_t z = 0; z < n; ++z)
    {
        for (int32_t x = 0; x < n; ++x)
        {
            const PatchNode* node = renderer.FindNode(x, z, 0);
            // Grid places without a node are skipped. Boxes that merely touch do not count: a
            // patch ending at x = 10 is left out for a box starting there.
            if (node && AABBOverlapStrict(node->bounds, box))
                out.PushBack(CreatePatchMeshData(x, z, 0, *map, node->bounds));
        }
    }
}

bool BuildTerrainPatchMeshes(SceneObject* object, const Vector3& terrainPosition, DynamicArray<Mesh*>& out)
{
    TerrainAsset* data = AsTerrainData(object);
    if (!data)
        return false;
    // The grid size, heightmap and nodes are all read through a renderer, so one is made just for
    // this call.
    auto* renderer = NewTagged<TerrainRenderer>(kTerrainMemoryCategory, 0, data, terrainPosition);
    CreateAllPatchMeshes(*renderer, out);
    DeleteTagged(renderer, kTerrainMemoryCategory);
    // True means the object was terrain data, even if no mesh was added.
    return true;
}

bool BuildTerrainPatchMeshData(SceneObject* object, const Vector3& terrainPosition,
                               DynamicArray<MeshSharedData*>& out, const AABB& box)
{
    // On failure the array is left as it was, because clearing happens only in
    // CollectPatchMeshData.
    TerrainAsset* data = AsTerrainData(object);
    if (!data)
        return false;
    auto* renderer = NewTagged<TerrainRenderer>(kTerrainMemoryCategory, 0, data, terrainPosition);
    CollectPatchMeshData(*renderer, out, box);
    // Deleted under the category it was allocated with, and only after the walk, which reads the
    // renderer's nodes.
    DeleteTagged(renderer, kTerrainMemoryCategory);
    return true;
}
