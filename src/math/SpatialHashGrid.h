#pragma once

#include "core/containers/HashMap.h"
#include "math/Vector3.h"

#include <cstddef>
#include <cstdint>

// Seed of the cell hash.
constexpr uint64_t kSpatialCellHashSeed = 0xDEADBEEF186726FEull;
// A direction component above this counts as positive.
constexpr float kSpatialDirectionThreshold = 1.0e-5f;

struct SpatialCell
{
    int32_t x, y, z;
};

// floor(position / cell size) per axis, with cells four times as tall as wide.
// Coordinates outside the 32-bit range are clamped to it and NaN gives 0.
SpatialCell GetSpatialCell(const Vector3& position, float cellSize);
// The cell's hash with the code of the direction's main axis and sign (0..5)
// in the low bits.
uint64_t GetSpatialCellKey(const Vector3& position, const Vector3& direction, float cellSize);

struct SpatialHashGridEntry
{
    Vector3 first;
    Vector3 second;
    uint32_t firstWord;
    uint32_t secondWord;
};

// Keys are hashes already.
struct SpatialCellKeyHasher
{
    size_t operator()(uint64_t key) const { return size_t(key); }
};

// Values cached per voxel and main travel direction, over an unbounded grid
// that is never stored: lookups need the cell size used when storing.
class SpatialHashGrid
{
public:
    SpatialHashGrid();

    // Inserts or overwrites. False only for the rare key that equals one of the
    // map's reserved keys, which cannot be stored.
    bool Store(const Vector3& position, const Vector3& direction, const Vector3& first, const Vector3& second,
               uint32_t firstWord, uint32_t secondWord, float cellSize);
    // False, outputs untouched, when nothing is stored under the key.
    bool Find(const Vector3& position, const Vector3& direction, float cellSize, Vector3& first, Vector3& second,
              uint32_t& firstWord, uint32_t& secondWord) const;
    void Clear();

    size_t GetEntryCount() const { return m_Map.size(); }
    size_t GetBucketCount() const { return m_Map.bucket_count(); }

private:
    using Map = HashMap<uint64_t, SpatialHashGridEntry, SpatialCellKeyHasher>;
    Map m_Map;
};
