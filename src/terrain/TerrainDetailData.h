#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Color.h"
#include "math/Rect.h"
#include "math/Random.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "object/serialize/ValueTransfers.h"
#include "terrain/Heightmap.h"
#include "terrain/TerrainTexts.h"
#include "terrain/TerrainSplatData.h"
#include "terrain/TerrainTreeData.h"

#include <vector>

class Mesh;
class ScriptObject;
class TerrainAsset;
class Texture2D;

struct DetailPatch
{
    AABB bounds;
    std::vector<uint8_t> layerIndices;
    std::vector<uint8_t> densities;
    // Not stored.
    uint8_t dirty = 0;

    // The layer's position in layerIndices; a missing one is appended with a
    // zero density block of samples bytes.
    uint32_t FindOrAddLayer(uint8_t prototype, uint32_t samples);
    void RemoveLayer(uint32_t position, uint32_t samples);
};

struct DetailKind
{
    InstanceId prototypeObject = 0;
    InstanceId texture = 0;
    float minWidth = 1.0f;
    float maxWidth = 2.0f;
    float minHeight = 1.0f;
    float maxHeight = 2.0f;
    float noiseSpread = 0.1f;
    float extraScale = 1.0f;
    Color noiseHighColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color noiseLowColor{1.0f, 1.0f, 1.0f, 1.0f};
    float extraFactor = 1.0f;
    int32_t renderMode = 2;
    int32_t usePrototypeMesh = 0;
};

// A detail prototype as scripts see it: the two references as their script
// objects (none for a missing object), then the ten further words. Neither
// extraFactor nor the generated meshes are exchanged.
struct ScriptDetailPrototype
{
    ScriptObject* prototypeObject = nullptr;
    ScriptObject* texture = nullptr;
    Color noiseHighColor{0.0f, 0.0f, 0.0f, 0.0f};
    Color noiseLowColor{0.0f, 0.0f, 0.0f, 0.0f};
    float minWidth = 0.0f;
    float maxWidth = 0.0f;
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    float noiseSpread = 0.0f;
    float extraScale = 0.0f;
    int32_t renderMode = 0;
    int32_t usePrototypeMesh = 0;
};
void DetailPrototypeToScript(const DetailKind& kind, ScriptDetailPrototype& out);
// Leaves extraFactor as it was.
void DetailPrototypeFromScript(const ScriptDetailPrototype& in, DetailKind& kind);

// How the instances of a prototype are built and drawn.
enum DetailRenderMode : int32_t
{
    kDetailFacingBillboard = 0,
    kDetailVertexLitMesh = 1,
    kDetailWavingGrass = 2,
    kDetailRenderModeCount = 3,
};

// A prototype's generated mesh (not stored): empty when the prototype cannot be used.
struct DetailKindMesh
{
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector2> texCoords;
    std::vector<uint32_t> colors;
    std::vector<uint16_t> indices;
    InstanceId texture = 0;

    void Clear();
};

// A patch mesh holds at most this many vertices (16-bit indices).
constexpr uint32_t kDetailMaxPatchVertices = 65000;
constexpr uint32_t kDetailSeedMultiplier = 1013;
// The quad prototype's edges.
constexpr float kDetailQuadLeft = -0.5f;
constexpr float kDetailQuadRight = 0.5f;
constexpr int kDetailPatchTooFullLine = 466;

constexpr int32_t kTerrainDetailDataVersion = 2;
constexpr int32_t kDetailKindVersion = 2;

struct Matrix4x4;

// Destination elements start .. start + count - 1 become the source's first
// count points placed by the matrix (its upper three rows times (x, y, z, 1)),
// each component summed in double precision and rounded once.
void TransformPointArray(const Matrix4x4& matrix, const Vector3* source, Vector3* destination, int32_t start,
                         int32_t count);

// The grass of a terrain: patches of detail layers, the kinds they draw and the
// textures of the atlas. The tree lists are stored inside its field list.
class TerrainDetailData
{
public:
    TerrainDetailData(TerrainAsset* owner, TerrainTreeData* trees) : m_Owner(owner), m_Trees(trees) {}
    ~TerrainDetailData() { ReleaseAtlas(); }
    TerrainDetailData(const TerrainDetailData&) = delete;
    TerrainDetailData& operator=(const TerrainDetailData&) = delete;

    void RefreshAtlas();
    void DestroyAtlas();
    // After loading: the grid's sizes made to match its counts, then the
    // layers that name missing kinds dropped.
    void ValidateLayers();
    // A grid whose counts do not fit 32 bits, or that its patch list does not
    // fill, is emptied; surplus patches are dropped, and a patch whose
    // densities do not match its layers is emptied. One error for each.
    void ValidatePatchSizes();
    void RemoveInvalidLayers();

    // Refuses (with an error, keeping the old grid) a negative count, fewer
    // than one sample, or a grid whose sizes do not fit 32-bit counts; else
    // patchCount squared empty patches.
    bool SetResolution(int32_t count, int32_t samples);
    // Rectangles in whole-terrain sample coordinates; densities and out are
    // row-major, width values a row.
    void SetDetailLayer(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t prototype,
                        const int32_t* densities);
    void GetDetailLayer(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t prototype,
                        int32_t* out) const;
    // The prototype indices of the patches the rectangle overlaps, ascending; out may be null.
    int32_t GetSupportedLayers(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t* out) const;
    bool IsPatchEmpty(int32_t x, int32_t y) const { return patches[size_t(y * patchCount + x)].layerIndices.empty(); }
    bool IsPatchDirty(int32_t x, int32_t y) const { return patches[size_t(y * patchCount + x)].dirty != 0; }
    int32_t ClearDirtyFlags();

    // The generated mesh of every prototype, in prototype order.
    void BuildPrototypeMeshes();
    // The prototype meshes rebuilt and their textures packed into the atlas,
    // their texture coordinates remapped into their rectangles. An atlas packed
    // after loading is registered and uploaded here instead.
    void RefreshPrototypes();
    void RefreshIfDirty()
    {
        if (dirty)
            RefreshPrototypes();
    }
    // Replaces the prototypes, refreshes and tells the owner's users.
    void SetPrototypes(const DetailKind* kinds, uint32_t count);
    // Right after the data were read, possibly on the loading thread: packs the
    // saved textures into an atlas that is neither registered nor uploaded, when
    // every one of them is already loaded.
    void BuildAtlasAfterLoad();
    // The texture every mode's material draws with; 0 before the first refresh.
    InstanceId GetAtlasTexture() const;
    Texture2D* GetAtlas() const { return m_Atlas; }
    bool HasPendingAtlasRects() const { return !m_PendingAtlasRects.empty(); }
    uint8_t dirty = 1;
    const std::vector<DetailKindMesh>& GetKindMeshes() const { return m_KindMeshes; }
    // The sizes the build of patch (x, y) in the mode needs, capped at 65,000 vertices.
    void CountPatchGeometry(const DetailPatch& patch, int32_t mode, float density, uint32_t& vertices,
                            uint32_t& indices) const;
    // Null when the patch places nothing in the mode.
    Mesh* CreatePatchMesh(int32_t x, int32_t y, const Vector3& size, int32_t mode, float density);
    void FillPatchMesh(Mesh& mesh, int32_t x, int32_t y, const Vector3& size, int32_t mode, float density,
                       uint32_t vertexCount, uint32_t indexCount);

    std::vector<DetailPatch> patches;
    DynamicArray<DetailKind> prototypes{kTerrainMemoryCategory};
    int32_t patchCount = 0;
    int32_t patchSamples = 8;
    DynamicArray<Vector3> pointList{kTerrainMemoryCategory};
    Color waveTint{0.7f, 0.6f, 0.5f, 0.0f};
    float waveSpeed = 0.5f;
    float waveBend = 0.5f;
    float waveScale = 0.5f;
    DynamicArray<InstanceId> detailTextures{kTerrainMemoryCategory};

    TerrainTreeData& GetTrees() { return *m_Trees; }
    template <class Pass> void Transfer(Pass& pass);

private:
    // Destroys a registered atlas that still lives, frees one never registered.
    void ReleaseAtlas();
    bool PackAtlas(const std::vector<InstanceId>& textures, std::vector<Rect>& rects, bool apply);
    void RemapTexCoordsToAtlas(const std::vector<Rect>& rects);

    std::vector<DetailKindMesh> m_KindMeshes;
    Texture2D* m_Atlas = nullptr;
    // 0 while the atlas made after loading waits to be registered.
    InstanceId m_AtlasId = 0;
    std::vector<Rect> m_PendingAtlasRects;
    RandomState m_Random;
    TerrainAsset* m_Owner;
    TerrainTreeData* m_Trees;
};

template <class Pass> void TransferDetailPatch(Pass& pass, DetailPatch& patch)
{
    if (!pass.BeginComposite(kArrayElementFieldName, "DetailPatch", &patch, 0))
        return;
    pass.SetVersion(1);
    TransferAABB(pass, patch.bounds, "bounds");
    TransferByteArray(pass, patch.layerIndices, "layerIndices");
    TransferByteArray(pass, patch.densities, "numberOfObjects");
    pass.EndComposite();
}

template <class Pass> void TransferDetailKind(Pass& pass, DetailKind& kind)
{
    if (!pass.BeginComposite(kArrayElementFieldName, "DetailPrototype", &kind, 0))
        return;
    pass.SetVersion(kDetailKindVersion);
    TransferObjectRef(pass, kind.prototypeObject, "prototype", "PPtr<Entity>");
    TransferObjectRef(pass, kind.texture, "prototypeTexture", kTerrainTextureReferenceType);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferField(pass, kind.minWidth, "minWidth");
        TransferField(pass, kind.maxWidth, "maxWidth");
        TransferField(pass, kind.minHeight, "minHeight");
        TransferField(pass, kind.maxHeight, "maxHeight");
        TransferField(pass, kind.noiseSpread, "noiseSpread");
        TransferField(pass, kind.extraScale, "bendFactor");
        TransferColor(pass, kind.noiseHighColor, "healthyColor");
        TransferColor(pass, kind.noiseLowColor, "dryColor");
        TransferField(pass, kind.extraFactor, "lightmapFactor");
        TransferField(pass, kind.renderMode, "renderMode");
        TransferField(pass, kind.usePrototypeMesh, "usePrototypeMesh");
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersionAtMost(1))
                kind.usePrototypeMesh = kind.prototypeObject != 0 ? 1 : 0;
        }
    }
    pass.EndComposite();
}

template <class Pass> void TerrainDetailData::Transfer(Pass& pass)
{
    pass.SetVersion(kTerrainDetailDataVersion);
    // A stored patch holds at least its box and two counts.
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
        TransferArray(pass, patches, "m_Patches", 32, 0,
                      [](Pass& p, DetailPatch& patch) { TransferDetailPatch(p, patch); });
    TransferArray(pass, prototypes, "m_DetailPrototypes", 2 * kStoredObjectRefBytes, 0,
                  [](Pass& p, DetailKind& kind) { TransferDetailKind(p, kind); });
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferField(pass, patchCount, "m_PatchCount");
        TransferField(pass, patchSamples, "m_PatchSamples");
        TransferArray(pass, pointList, "m_RandomRotations", 12, 0,
                      [](Pass& p, Vector3& v) { TransferVector3(p, v, kArrayElementFieldName); });
        TransferColor(pass, waveTint, "WavingGrassTint");
        TransferField(pass, waveSpeed, "m_WavingGrassStrength");
        TransferField(pass, waveBend, "m_WavingGrassAmount");
        TransferField(pass, waveScale, "m_WavingGrassSpeed");
    }
    m_Trees->TransferLists(pass);
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.IsVersionAtMost(1))
            m_Trees->ignorePrefabScale = 1;
    }
    TransferArray(pass, detailTextures, "m_PreloadTextureAtlasData", kStoredObjectRefBytes, 0,
                  [](Pass& p, InstanceId& id) { TransferTextureRef(p, id, kArrayElementFieldName); });
}
