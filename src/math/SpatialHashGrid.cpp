/*
 * Caches two vectors and two words per grid cell and main direction. A position is floored to
 * integer cell coordinates, their bytes are hashed and a direction code is XORed into the low
 * bits; entries are told apart by that 64-bit key alone. Store and Find derive it identically, so
 * they meet only when given the same cell size. The constructor obtains the map's two reserved
 * keys from the same function, and both methods turn those keys away before using the map.
 */
#include "math/SpatialHashGrid.h"

#include "core/hash/MurmurHash.h"

#include <cmath>
#include <cstring>

namespace
{
// Keys of two positions far outside any world, each hashed with its own
// position as direction and cell size 1.
const Vector3 kEmptySentinel(-3.0e38f, 1.5e38f, -2.5e38f);
// The clamp sends this to cell (INT32_MAX, INT32_MIN, INT32_MAX) with direction code 3, as y is
// largest and negative; the other sentinel gets the opposite extremes and code 1.
const Vector3 kDeletedSentinel(2.5e38f, -3.0e38f, 1.5e38f);

int32_t FloorToCell(float quotient)
{
    const float q = std::floor(quotient);
    // Converting a float outside the 32-bit range is undefined: clamp first.
    if (!(q == q))
        return 0;
    if (q >= 2147483648.0f)
        return INT32_MAX;
    // -2^31 converts exactly, so only values below it are clamped, whereas 2^31 itself no longer
    // fits and the upper test needs >=.
    if (q < -2147483648.0f)
        return INT32_MIN;
    return int32_t(q);
}

uint32_t DirectionCode(const Vector3& d)
{
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    // Ties go to x, then to y: (1, 1, 0) gives 0, and a zero direction gives 1.
    if (ax >= ay && ax >= az)
        return d.x > kSpatialDirectionThreshold ? 0 : 1;
    if (ay >= az)
        return d.y > kSpatialDirectionThreshold ? 2 : 3;
    return d.z > kSpatialDirectionThreshold ? 4 : 5;
}
} // namespace

SpatialCell GetSpatialCell(const Vector3& position, float cellSize)
{
    // Flooring keeps the cells on either side of zero apart: with cell size 1, (-0.5, 9, 2.5) lies
    // in cell (-1, 2, 2).
    return SpatialCell{FloorToCell(position.x / cellSize), FloorToCell(position.y / (4.0f * cellSize)),
                       FloorToCell(position.z / cellSize)};
}

uint64_t GetSpatialCellKey(const Vector3& position, const Vector3& direction, float cellSize)
{
    const SpatialCell cell = GetSpatialCell(position, cellSize);
    uint8_t bytes[12];
    const int32_t coordinates[3] = {cell.x, cell.y, cell.z};
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t v = uint32_t(coordinates[i]);
        bytes[4 * i + 0] = uint8_t(v);
        bytes[4 * i + 1] = uint8_t(v >> 8);
        bytes[4 * i + 2] = uint8_t(v >> 16);
        bytes[4 * i + 3] = uint8_t(v >> 24);
    }
    return MurmurHash64A(bytes, sizeof(bytes), kSpatialCellHashSeed) ^ DirectionCode(direction);
}

SpatialHashGrid::SpatialHashGrid()
    : m_Map(GetSpatialCellKey(kEmptySentinel, kEmptySentinel, 1.0f),
            GetSpatialCellKey(kDeletedSentinel, kDeletedSentinel, 1.0f))
{
}

bool SpatialHashGrid::Store(const Vector3& position, const Vector3& direction, const Vector3& first,
                            const Vector3& second, uint32_t firstWord, uint32_t secondWord, float cellSize)
{
    const uint64_t key = GetSpatialCellKey(position, direction, cellSize);
    if (key == m_Map.empty_key() || key == m_Map.deleted_key())
        return false;
    // The map's insert grows it for one more element first.
    const SpatialHashGridEntry entry{first, second, firstWord, secondWord};
    auto inserted = m_Map.insert(Map::value_type(key, entry));
    // insert leaves an element already under the key as it was, so overwriting takes this extra
    // step.
    if (!inserted.second)
        inserted.first->second = entry;
    return true;
}

bool SpatialHashGrid::Find(const Vector3& position, const Vector3& direction, float cellSize, Vector3& first,
                           Vector3& second, uint32_t& firstWord, uint32_t& secondWord) const
{
    const uint64_t key = GetSpatialCellKey(position, direction, cellSize);
    if (key == m_Map.empty_key() || key == m_Map.deleted_key())
        return false;
    const auto found = m_Map.find(key);
    if (found == m_Map.end())
        return false;
    first = found->second.first;
    second = found->second.second;
    firstWord = found->second.firstWord;
    secondWord = found->second.secondWord;
    return true;
}

void SpatialHashGrid::Clear()
{
    m_Map.clear();
}
