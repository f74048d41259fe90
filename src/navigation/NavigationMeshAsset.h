/*
 * Defines the stored form of a built navigation mesh and the one template that reads, writes and
 * remaps it. Transfer is instantiated per pass type: a reading pass first withdraws the asset from
 * the manager, then fills the arrays in a fixed order and finally filters the height meshes, while
 * a reference-remapping pass touches only the terrain references. Tile blobs are opaque bytes to
 * the passes, so their byte order is handled apart from that of the ordinary fields. The size
 * constants given to the array transfers have to be kept in step with the structs.
 */
#pragma once

#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector3.h"
#include "object/Asset.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>
#include <type_traits>
#include <vector>

constexpr int32_t kNavigationMeshAssetClassId = 238;
// The std containers allocate under this category, the DynamicArray members below under the next
// one.
constexpr MemoryCategory kNavigationCategory = MemoryCategory(73);
constexpr MemoryCategory kNavigationArrayCategory = MemoryCategory(68);

// Source lines of the asset's log records.
constexpr int kNavMeshHeaderSwapLine = 40;
constexpr int kNavMeshDataSwapLine = 50;
constexpr int kNavMeshHeightMeshLine = 60;

// The five parameters the tiles were built with; the first four must match
// between assets that share the tile mesh.
struct NavMeshBuildParams
{
    float tileSize = 0.0f;
    float searchHeight = 0.0f;
    float agentRadius = 0.0f;
    float linkSearchHeight = 0.0f;
    float heightTolerance = 0.0f;
};

struct NavMeshTileData
{
    // A whole Detour tile, header first, as the Detour byte-swap functions expect it.
    DynamicArray<uint8_t> data{kNavigationArrayCategory};
};

struct NavMeshHeightmapRef
{
    Vector3 position;
    InstanceId terrainData = 0;
};

struct NavMeshHeightMeshNode
{
    Vector3 min;
    Vector3 max;
    // Both values count triangles, not indices: start 4 with count 2 covers entries 12 to 17 of
    // the index array. A negative start marks an inner node.
    int32_t triangleStart;
    int32_t triangleCount;
};

struct NavMeshHeightMesh
{
    DynamicArray<Vector3> vertices{kNavigationArrayCategory};
    // Three entries per triangle, each an index into vertices; a negative entry, or one at or past
    // the vertex count, gets the whole mesh dropped on load.
    DynamicArray<int32_t> indices{kNavigationArrayCategory};
    DynamicArray<NavMeshHeightMeshNode> nodes{kNavigationArrayCategory};
    AABB bounds;
};

struct NavMeshLinkData
{
    Vector3 start;
    Vector3 end;
    float radius;
    uint16_t linkType;
    uint8_t area;
    uint8_t bidirectional;
};
// Two vectors of 12 bytes, a float of 4, a uint16_t of 2 and two single bytes add up to 32 with no
// padding. The links transfer passes the same 32 as its element size, so a new field means
// changing both.
static_assert(sizeof(NavMeshLinkData) == 32);

template <class T> using NavigationVector = std::vector<T, StandardAllocator<T, kNavigationCategory>>;

// Whether a height mesh's indices and node ranges stay inside its arrays.
bool IsHeightMeshConsistent(const NavMeshHeightMesh& mesh);
// Converts a tile written in the other byte order, logging each refused step
// against the asset; the blob stays either way.
void SwapTileBlobEndian(DynamicArray<uint8_t>& blob, const SceneObject* context);

// The stored result of a navigation mesh build: the tiles, their build
// parameters, the height sources and the off-mesh links. The manager's tiles
// point into the blobs, so the asset withdraws itself before they go.
class NavigationMeshAsset : public Asset
{
    GANNET_CLASS(NavigationMeshAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    NavigationMeshAsset(MemoryCategory category, int32_t creationMode);
    ~NavigationMeshAsset() override;

    template <class Pass> void Transfer(Pass& pass);

    // Withdraws the asset from the manager (its blobs are about to change).
    void WithdrawFromManager();

    NavMeshBuildParams buildParams;
    NavigationVector<NavMeshTileData> tiles;
    DynamicArray<NavMeshHeightmapRef> heightmaps{kNavigationArrayCategory};
    NavigationVector<NavMeshHeightMesh> heightMeshes;
    NavigationVector<NavMeshLinkData> links;

private:
    void DropInconsistentHeightMeshes();
};

namespace navmesh_transfer
{

// BinaryReader fetches all the vertices with one read, which relies on Vector3 being three packed
// floats; every other pass goes element by element, so that names or byte order can be dealt with
// per value.
template <class Pass> void TransferVector3Block(Pass& pass, DynamicArray<Vector3>& vertices, const char* name)
{
    if constexpr (std::is_same_v<Pass, BinaryReader>)
    {
        // One block of count × 12 bytes.
        uint32_t count = 0;
        pass.BeginArrayField(name, kVectorTypeName, count, &vertices, 12, 0);
        ResizeForRead(pass, vertices, count);
        // The count is taken again from the array, so the read below is sized by what the array
        // really holds and not by the number found in the stream. 100 vertices make a read of 1200
        // bytes.
        count = vertices.size();
        pass.ReadBytes(vertices.data(), count * 12);
        pass.EndArrayField();
    }
    else
        TransferArray(pass, vertices, name, 12, 0,
                      [](Pass& p, Vector3& v) { TransferVector3(p, v, kArrayElementFieldName); });
}

} // namespace navmesh_transfer

template <class Pass> void NavigationMeshAsset::Transfer(Pass& pass)
{
    constexpr bool kReads = PassTraits<Pass>::kReads;
    // Has to come before any field is read: filling tiles replaces the blobs that the manager's
    // tile mesh may still be using.
    if constexpr (kReads)
        WithdrawFromManager();
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        // The terrain references are the only object references among this class's own fields, so
        // a remapping pass needs nothing else from it.
        for (NavMeshHeightmapRef& ref : heightmaps)
            TransferObjectRef(pass, ref.terrainData, "terrainData", "PPtr<TerrainData>");
        return;
    }
    else
    {
        pass.SetVersion(1);
        // The swapping reader converts single fields itself but cannot see inside a blob. A pass
        // that reads by name says through its transfer flag whether the source had the other byte
        // order.
        const bool swap = std::is_same_v<Pass, SwappedBinaryReader> ||
                          (PassTraits<Pass>::kReadsByName && pass.HasTransferFlag(kTransferSwapBytes));
        TransferArray(pass, tiles, "tiles", 4, 0,
                      [&](Pass& p, NavMeshTileData& tile)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, "NavMeshTileData", &tile, 0))
                              return;
                          TransferByteArray(p, tile.data, "data");
                          if constexpr (kReads)
                          {
                              // An empty blob has no header to convert and would only log a
                              // refusal.
                              if (swap && tile.data.size() != 0)
                                  SwapTileBlobEndian(tile.data, this);
                          }
                          p.EndComposite();
                      });
        if (pass.BeginComposite("buildParams", "NavMeshBuildParams", &buildParams, 0))
        {
            TransferField(pass, buildParams.tileSize, "tileSize");
            TransferField(pass, buildParams.searchHeight, "searchHeight");
            TransferField(pass, buildParams.agentRadius, "agentRadius");
            TransferField(pass, buildParams.linkSearchHeight, "linkSearchHeight");
            // Stored with the others but not among the parameters that assets sharing a tile mesh
            // must agree on.
            TransferField(pass, buildParams.heightTolerance, "heightTolerance");
            pass.EndComposite();
        }
        TransferArray(pass, heightmaps, "heightmaps", 24, 0,
                      [](Pass& p, NavMeshHeightmapRef& ref)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, "NavMeshHeightmapRef", &ref, 0))
                              return;
                          TransferVector3(p, ref.position, "position");
                          TransferObjectRef(p, ref.terrainData, "terrainData", "PPtr<TerrainData>");
                          p.EndComposite();
                      });
        TransferArray(pass, heightMeshes, "heightMeshes", 36, 0,
                      [](Pass& p, NavMeshHeightMesh& mesh)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, "NavMeshHeightMesh", &mesh, 0))
                              return;
                          navmesh_transfer::TransferVector3Block(p, mesh.vertices, "vertices");
                          TransferInt32Array(p, mesh.indices, "indices");
                          // The bounds are stored before the nodes although the struct declares
                          // them after. This order is the stored layout for passes that do not
                          // read by name, so it must not be rearranged to match the struct.
                          TransferAABB(p, mesh.bounds, "bounds");
                          // A node takes 32 bytes: two vectors of 12 and two int32_t of 4.
                          TransferArray(p, mesh.nodes, "nodes", 32, 0,
                                        [](Pass& q, NavMeshHeightMeshNode& node)
                                        {
                                            if (!q.BeginComposite(kArrayElementFieldName, "NavMeshHeightMeshNode",
                                                                  &node, 0))
                                                return;
                                            TransferVector3(q, node.min, "min");
                                            TransferVector3(q, node.max, "max");
                                            TransferField(q, node.triangleStart, "triangleStart");
                                            TransferField(q, node.triangleCount, "triangleCount");
                                            q.EndComposite();
                                        });
                          p.EndComposite();
                      });
        TransferArray(pass, links, "links", 32, 0,
                      [](Pass& p, NavMeshLinkData& link)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, "NavMeshLinkData", &link, 0))
                              return;
                          TransferVector3(p, link.start, "start");
                          TransferVector3(p, link.end, "end");
                          TransferField(p, link.radius, "radius");
                          TransferField(p, link.linkType, "linkType");
                          TransferField(p, link.area, "area");
                          TransferField(p, link.bidirectional, "bidirectional");
                          p.EndComposite();
                      });
        // Comes last because the check compares indices, vertices and nodes with each other, so
        // all three must be loaded. Passes that do not read leave the meshes as they are.
        if constexpr (kReads)
            DropInconsistentHeightMeshes();
    }
}
