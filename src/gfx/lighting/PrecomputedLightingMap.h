#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Hash128.h"
#include "math/Vector4.h"
#include "object/serialize/ByteSwap.h"
#include "object/serialize/ValueTransfers.h"
#include "object/types/SceneObject.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

constexpr MemoryCategory kPrecomputedLightingCategory = MemoryCategory(68);

// The run of entries one loaded scene contributed to a per-scene list.
struct SceneLightingRange
{
    int32_t scene = 0;
    int32_t start = 0;
    int32_t count = 0;
};
using SceneLightingRangeList = DynamicArray<SceneLightingRange>;

void AppendSceneRange(int32_t scene, int32_t start, int32_t count, SceneLightingRangeList& list);
// Removes the records [first, end).
void EraseSceneRange(SceneLightingRangeList& list, uint32_t first, uint32_t end);
// Index of the first range of the scene, -1 when none.
int32_t FindSceneRangeIndex(const SceneLightingRangeList& list, int32_t scene);
// With a count other than 0 the list becomes the single range {scene, 0, count};
// a count of 0 leaves it as it is.
void SetSingleSceneRange(int32_t scene, int32_t count, SceneLightingRangeList& list);

struct PrecomputedLightingRendererRecord
{
    InstanceId renderer = 0;
    Vector4 scaleOffset{};
    int32_t systemIndex = 0;
    Hash128 instanceHash{};
};

struct PrecomputedLightingSystemRecord
{
    int32_t firstRenderer = 0;
    int32_t rendererCount = 0;
    uint32_t atlasIndex = 0;
    uint32_t value4 = 0;
    uint32_t value5 = 0;
    Hash128 firstHash{};
    Hash128 secondHash{};
};

struct PrecomputedLightingAtlasRecord
{
    uint32_t value1 = 0;
    Hash128 hash{};
    uint32_t systemIndex = 0;
};

// One tiled object: columns x rows consecutive systems from systemIndex.
struct PrecomputedLightingGridRecord
{
    uint32_t systemIndex = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
};

// Where removing a scene's atlases moved the later ones: atlas indices from
// start on move by delta. {-1, 0} when nothing after the removed range moved.
struct AtlasShift
{
    int32_t start = -1;
    int32_t delta = 0;
};

// Ties a scene's renderers to the systems and atlases of the precomputed
// lighting data. Every index a record holds points into this block; a block
// read from a file whose indices do not hold is emptied, so that nothing
// later indexes its arrays out of bounds.
class PrecomputedLightingMap
{
public:
    using RendererIndex = std::vector<std::pair<InstanceId, int32_t>>;

    PrecomputedLightingMap() = default;
    PrecomputedLightingMap(const PrecomputedLightingMap& other) { Assign(other); }
    PrecomputedLightingMap& operator=(const PrecomputedLightingMap& other)
    {
        Assign(other);
        return *this;
    }

    void Assign(const PrecomputedLightingMap& other);

    // The renderer's record index, -1 when it has none.
    int32_t FindRendererRecord(InstanceId renderer) const;
    // Index of the scene's system range, -1 when none.
    int32_t FindSceneRange(int32_t scene) const;

    // Appends the other block's records for the scene, renumbering their
    // indices past the records held already. Hashes are not merged.
    void MergeScene(int32_t scene, const PrecomputedLightingMap& other);
    // Removes the records of one system range and lowers every later index.
    AtlasShift RemoveScene(int32_t rangeIndex);
    // All systems become the single range of the scene.
    void ResetSceneRanges(int32_t scene);
    void RebuildRendererIndex();

    // ---- look-ups of the precomputed-lighting integration ----
    // What the integration reads of the records: a system record's first hash
    // is the runtime system id, its second hash the data-set key of the
    // system, value 4 and value 5 its origin (x, y) in its lightmap in texels.
    // An atlas record is the system's lightmap: value 1 its size in texels
    // (square), its hash the lightmap id, its system index the system that
    // designates the lightmap's textures. The hash list holds the keys of the
    // probe sets the scene wants.

    // The renderer's record, null when it has none.
    const PrecomputedLightingRendererRecord* Find(InstanceId renderer) const;
    // The runtime system id of the renderer's system, zero when none.
    Hash128 GetSystemId(InstanceId renderer) const;
    // Index of the system record of the runtime system id, -1 when absent.
    int32_t FindSystemIndex(const Hash128& systemId) const;
    const PrecomputedLightingSystemRecord* FindSystemRecord(const Hash128& systemId) const;
    // The first of the system's renderer records and their number; null and 0
    // for an index out of range.
    const PrecomputedLightingRendererRecord* GetFirstRendererRecord(int32_t systemIndex) const;
    int32_t GetRendererRecordCount(int32_t systemIndex) const;
    // The system's lightmap record, null when absent.
    const PrecomputedLightingAtlasRecord* FindLightmapRecord(const Hash128& systemId) const;
    const PrecomputedLightingAtlasRecord* GetLightmapRecord(const PrecomputedLightingSystemRecord& system) const;
    // The grid of systems of the tiled object (the renderer of its first
    // system's first record): first system index, columns, rows.
    bool GetSystemGrid(InstanceId terrain, uint32_t& firstSystem, uint32_t& columns, uint32_t& rows) const;
    // Columns and rows of the grid that holds the system.
    bool GetTerrainGridBySystemId(const Hash128& systemId, uint32_t& columns, uint32_t& rows) const;
    // The scale-offset of the system's cell in the terrain's grid: (1 / columns,
    // 1 / rows, column / columns, row / rows).
    bool GetTerrainSystemScaleOffset(InstanceId terrain, const Hash128& systemId, Vector4& scaleOffset) const;
    // Append the wanted keys, each once, in identifier order.
    void CollectSystemKeys(DynamicArray<Hash128>& keys) const;
    void CollectProbeSetKeys(DynamicArray<Hash128>& keys) const;

    // Every stored index holds against the array sizes.
    bool IndicesHold() const;
    // Checks the indices after a read; a block that fails is emptied with one
    // logged error. Rebuilds the renderer index either way.
    bool ValidateAfterRead();
    void Clear();

    template <class Pass> void Transfer(Pass& pass, const char* name);

    DynamicArray<PrecomputedLightingRendererRecord> renderers{kPrecomputedLightingCategory};
    DynamicArray<PrecomputedLightingSystemRecord> systems{kPrecomputedLightingCategory};
    DynamicArray<Hash128> hashes{kPrecomputedLightingCategory};
    SceneLightingRangeList systemRanges{kPrecomputedLightingCategory};
    DynamicArray<PrecomputedLightingAtlasRecord> atlases{kPrecomputedLightingCategory};
    DynamicArray<PrecomputedLightingGridRecord> grids{kPrecomputedLightingCategory};
    const RendererIndex& GetRendererIndex() const { return m_RendererIndex; }

private:
    RendererIndex m_RendererIndex;
};

// ---- stored form ----------------------------------------------------------------------------------

inline constexpr const char* kLightingMapTypeName = "PrecomputedLightingMap";
inline constexpr const char* kLightingMapSignedIntType = "int";
inline constexpr const char* kLightingMapIntType = "unsigned int";
// Element bytes in the binary stream, bounding stored counts.
constexpr uint32_t kStoredRendererRecordBytes = 48;
constexpr uint32_t kStoredSystemRecordBytes = 52;
constexpr uint32_t kStoredAtlasRecordBytes = 24;
constexpr uint32_t kStoredGridRecordBytes = 12;
// These three keep their stored layout in memory (4-byte words and hash bytes, no padding).
static_assert(sizeof(PrecomputedLightingSystemRecord) == kStoredSystemRecordBytes &&
              offsetof(PrecomputedLightingSystemRecord, firstHash) == 20 &&
              offsetof(PrecomputedLightingSystemRecord, secondHash) == 36);
static_assert(sizeof(PrecomputedLightingAtlasRecord) == kStoredAtlasRecordBytes &&
              offsetof(PrecomputedLightingAtlasRecord, hash) == 4 &&
              offsetof(PrecomputedLightingAtlasRecord, systemIndex) == 20);
static_assert(sizeof(PrecomputedLightingGridRecord) == kStoredGridRecordBytes);

// Records whose memory layout is their stored layout move as one run in the
// binary passes; the byte-swapped reader then turns each record's words round
// (swapWords). The other passes visit the fields through body.
template <class Pass, class Record, uint32_t A, class Body, class SwapWords>
void TransferPlainRecordArray(Pass& pass, DynamicArray<Record, A>& records, const char* name, uint32_t storedBytes,
                              Body&& body, SwapWords&& swapWords)
{
    if constexpr (PassTraits<Pass>::kMovesBytes)
    {
        if (sizeof(Record) == storedBytes)
        {
            uint32_t count = records.size();
            if (!pass.BeginArrayField(name, kVectorTypeName, count, &records, storedBytes, 0))
                return;
            if constexpr (PassTraits<Pass>::kReads)
            {
                ResizeForRead(pass, records, count);
                count = records.size();
            }
            pass.TransferArrayElements(reinterpret_cast<uint8_t*>(records.data()), count * storedBytes,
                                       kUInt8TypeName);
            if constexpr (PassTraits<Pass>::kReads)
            {
                if constexpr (Pass::kSwapsBytes)
                {
                    for (Record& record : records)
                        swapWords(record);
                }
            }
            pass.EndArrayField();
            return;
        }
    }
    (void)swapWords;
    TransferArray(pass, records, name, storedBytes, 0, body);
}

template <class Pass> void PrecomputedLightingMap::Transfer(Pass& pass, const char* name)
{
    if (!pass.BeginComposite(name, kLightingMapTypeName, this, 0))
        return;
    TransferArray(pass, renderers, "m_RendererRecords", kStoredRendererRecordBytes, 0,
                  [](Pass& p, PrecomputedLightingRendererRecord& r)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "LitRendererRecord", &r, 0))
                          return;
                      TransferObjectRef(p, r.renderer, "m_Renderer", "PPtr<Object>");
                      TransferVector4(p, r.scaleOffset, "m_ScaleOffset");
                      p.TransferScalar(r.systemIndex, "m_SystemIndex", kLightingMapIntType, 0);
                      TransferHash128(p, r.instanceHash, "m_InstanceHash");
                      p.EndComposite();
                  });
    TransferPlainRecordArray(pass, systems, "m_SystemRecords", kStoredSystemRecordBytes,
                  [](Pass& p, PrecomputedLightingSystemRecord& s)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "LitSystemRecord", &s, 0))
                          return;
                      p.TransferScalar(s.firstRenderer, "m_FirstRenderer", kLightingMapSignedIntType, 0);
                      p.TransferScalar(s.rendererCount, "m_RendererCount", kLightingMapSignedIntType, 0);
                      p.TransferScalar(s.atlasIndex, "m_AtlasIndex", kLightingMapIntType, 0);
                      p.TransferScalar(s.value4, "m_Value4", kLightingMapIntType, 0);
                      p.TransferScalar(s.value5, "m_Value5", kLightingMapIntType, 0);
                      TransferHash128(p, s.firstHash, "m_FirstHash");
                      TransferHash128(p, s.secondHash, "m_SecondHash");
                      p.EndComposite();
                  },
                  [](PrecomputedLightingSystemRecord& s)
                  {
                      s.firstRenderer = SwapBytes(s.firstRenderer);
                      s.rendererCount = SwapBytes(s.rendererCount);
                      s.atlasIndex = SwapBytes(s.atlasIndex);
                      s.value4 = SwapBytes(s.value4);
                      s.value5 = SwapBytes(s.value5);
                  });
    TransferPlainRecordArray(
        pass, hashes, "m_SystemHashes", 16, [](Pass& p, Hash128& h) { TransferHash128(p, h, kArrayElementFieldName); },
        [](Hash128&) {});
    TransferPlainRecordArray(pass, atlases, "m_AtlasRecords", kStoredAtlasRecordBytes,
                  [](Pass& p, PrecomputedLightingAtlasRecord& a)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "LitAtlasRecord", &a, 0))
                          return;
                      p.TransferScalar(a.value1, "m_Value1", kLightingMapIntType, 0);
                      TransferHash128(p, a.hash, "m_Hash");
                      p.TransferScalar(a.systemIndex, "m_SystemIndex", kLightingMapIntType, 0);
                      p.EndComposite();
                  },
                  [](PrecomputedLightingAtlasRecord& a)
                  {
                      a.value1 = SwapBytes(a.value1);
                      a.systemIndex = SwapBytes(a.systemIndex);
                  });
    TransferPlainRecordArray(pass, grids, "m_GridRecords", kStoredGridRecordBytes,
                  [](Pass& p, PrecomputedLightingGridRecord& g)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "LitGridRecord", &g, 0))
                          return;
                      p.TransferScalar(g.systemIndex, "m_SystemIndex", kLightingMapIntType, 0);
                      p.TransferScalar(g.columns, "m_Columns", kLightingMapIntType, 0);
                      p.TransferScalar(g.rows, "m_Rows", kLightingMapIntType, 0);
                      p.EndComposite();
                  },
                  [](PrecomputedLightingGridRecord& g)
                  {
                      g.systemIndex = SwapBytes(g.systemIndex);
                      g.columns = SwapBytes(g.columns);
                      g.rows = SwapBytes(g.rows);
                  });
    if constexpr (PassTraits<Pass>::kReads)
        ValidateAfterRead();
    else if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        // Replaced renderer ids change the order the look-ups rely on.
        if (pass.WritesBack())
            RebuildRendererIndex();
    }
    pass.EndComposite();
}

// The record's lightmap scale-offset, or, when the renderable reports a
// placement of its own (null: none, or no renderable), that placement with
// the record's scale-offset applied to it: the scales multiplied, the
// placement's offset carried through the record's scale. The renderable is
// above this folder, so its caller hands the placement over.
void GetObjectLightmapScaleOffset(Vector4& out, const Vector4* renderablePlacement,
                                  const PrecomputedLightingRendererRecord& record);

// The persistent class of renderers, which this folder sits below.
constexpr int32_t kSceneRendererClassId = 25;
// Appends every live renderer (of the renderer class or a subclass) that is not
// persistent, that is every renderer a loaded scene brought.
void CollectSceneRenderers(DynamicArray<SceneObject*>& out);
