/*
 * Keeps a terrain's square grid of 16-bit height samples and derives from it interpolated heights
 * and normals, an error and a height range for each patch of a level tree, and a physics height
 * field. Samples lie x-major, sample (i, j) at i * m_SampleCountZ + j, while the float arrays of
 * GetHeights and SetHeights run z-major. An edit goes through in a fixed order: samples, physics
 * field, the field's users, patch data, then the owner's notification. Patch errors and ranges are
 * stored as fractions and multiplied by m_Scale.y when read, so a new size leaves them valid.
 * Entry points that read the grid first call EnsureConsistent, which rebuilds arrays that do not
 * fit the level count.
 */
#include "terrain/Heightmap.h"

#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "platform/physics/PhysicsHeightField.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainChangeFlags.h"
#include "terrain/TerrainRenderer.h"
#include "terrain/TerrainTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{

// In m_PatchErrors this value marks an error still to be computed; RecomputePendingErrors looks
// for it.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kInverseNormalisation = 1.0f / float(kHeightNormalisation);

// Each level doubles the 16 cells of a side, and the one extra sample closes the far border: 5
// levels give 16 * 32 + 1 = 513.
int32_t SampleCountOfLevels(int32_t levels)
{
    return 16 * (1 << levels) + 1;
}

// Patches of every level of a grid with that many levels: 4^levels + ... + 1.
uint32_t PatchCountOfLevels(int32_t levels)
{
    // The closed form of the geometric sum: 2 levels give (4^3 - 1) / 3 = 21, which is 16 + 4 + 1.
    // The shift is done in 64 bits so that it does not overflow before the division.
    return uint32_t(((uint64_t(1) << (2 * (levels + 1))) - 1) / 3);
}

// Finds the smallest level count whose 2^levels reaches requested / 17, and at least 1. A request
// of 513 gives 30, so 5 levels and 513 samples again; 100 gives 5, so 3 levels and 129 samples.
// Zero and negative requests end at 1 level, 33 samples.
int32_t LevelsForRequest(int32_t requested)
{
    const int32_t q = requested > 0 ? requested / 17 : 0;
    int32_t levels = 0;
    while ((int64_t(1) << levels) < int64_t(q))
        ++levels;
    return std::max(1, levels);
}

} // namespace

MessageDescriptor kTerrainChangedMessage = {"TerrainChanged", 0, kNoMessageId, nullptr, 0};

namespace
{
// Its constructor runs during static initialisation and registers the message. The descriptor must
// stay defined above it, as objects of one source file are initialised in the order of their
// definitions.
struct TerrainMessagesAtStartup
{
    TerrainMessagesAtStartup() { AddMessageDescriptor(&kTerrainChangedMessage); }
} s_TerrainMessagesAtStartup;
} // namespace

Heightmap::Heightmap(TerrainAsset* owner) : m_Owner(owner)
{
    // The list of users is a ring with m_Users as its head, so an empty list is a head linked to
    // itself. The loops below compare with &m_Users and not with null.
    m_Users.previous = m_Users.next = &m_Users;
}

Heightmap::~Heightmap()
{
    // The nodes belong to the users, not to the heightmap. Unlinking them clears their links, so a
    // user that removes itself later does not touch this dead head.
    while (m_Users.next != &m_Users)
        RemoveHeightFieldUser(*m_Users.next);
    if (m_PhysicsHeightField)
    {
        if (PhysicsModuleInterface* physics = GetPhysicsModule())
            physics->ReleaseSdkObject(m_PhysicsHeightField);
        m_PhysicsHeightField = nullptr;
    }
}

// Patches are stored level by level from the finest, each level row by row along x. With m_Levels
// = 2, level 0 fills indices 0 to 15, level 1 fills 16 to 19 and level 2 is index 20; patch (1, 0)
// of level 1 is 16 + 0 * 2 + 1 = 17.
int32_t Heightmap::GetPatchIndex(int32_t x, int32_t z, int32_t level) const
{
    int32_t index = 0;
    for (int32_t l = 0; l < level; ++l)
    {
        const int32_t side = 1 << (m_Levels - l);
        index += side * side;
    }
    return index + z * (1 << (m_Levels - level)) + x;
}

// A side has one cell fewer than it has samples, hence the - 1. m_Scale.x and m_Scale.z are the
// spacing of samples, while m_Scale.y is the full height.
Vector3 Heightmap::GetSize() const
{
    return Vector3(float(m_SampleCountX - 1) * m_Scale.x, m_Scale.y, float(m_SampleCountZ - 1) * m_Scale.z);
}

// Changes the scale alone: a side of 1000 over 513 samples gives a spacing of 1000 / 512 =
// 1.953125. The stored samples, errors and ranges stay as they are, since they are fractions of
// the height.
void Heightmap::SetSize(const Vector3& size)
{
    // The counts divided by below must match the level count first.
    EnsureConsistent();
    m_Scale.x = size.x / float(m_SampleCountX - 1);
    m_Scale.y = size.y;
    m_Scale.z = size.z / float(m_SampleCountZ - 1);
    RefreshPhysicsHeightField();
    TellHeightFieldUsers();
    NotifyOwner(kTerrainHeightsChanged);
}

void Heightmap::SetThickness(float thickness)
{
    // An unchanged value returns before the costly rebuild of the physics field. Unlike SetSize,
    // this method does not notify the owner.
    if (thickness == m_Thickness)
        return;
    m_Thickness = thickness;
    RefreshPhysicsHeightField();
    TellHeightFieldUsers();
}

// Tells which sample count a request leads to without changing the grid. A request above the
// largest grid is lowered to it here, whereas SetResolution refuses it.
int32_t Heightmap::GetAdjustedResolution(int32_t requested) const
{
    const int32_t levels = LevelsForRequest(requested);
    return levels > kMaxHeightmapLevels ? SampleCountOfLevels(kMaxHeightmapLevels) : SampleCountOfLevels(levels);
}

bool Heightmap::AllocateLevels(int32_t levels, bool keepPatchValues)
{
    const uint32_t count = uint32_t(SampleCountOfLevels(levels));
    const uint32_t patches = PatchCountOfLevels(levels);
    // The samples are emptied before the resize, because the old ones would land in other cells of
    // a grid with a different stride. A change of resolution therefore discards the heights and
    // does not resample them.
    if (!m_Heights.ResizeUninitialized(0) || !m_Heights.ResizeInitialized(count * count))
        return false;
    if (!keepPatchValues)
    {
        m_PatchErrors.ResizeUninitialized(0);
        m_PatchBounds.ResizeUninitialized(0);
    }
    if (!m_PatchErrors.ResizeInitialized(patches) || !m_PatchBounds.ResizeInitialized(2 * patches))
        return false;
    // The level and sample counts change last, after every array has its new size. If a resize
    // fails before this, the counts no longer agree with the arrays, and the next EnsureConsistent
    // notices.
    m_Levels = levels;
    m_SampleCountX = m_SampleCountZ = int32_t(count);
    return true;
}

bool Heightmap::SetResolution(int32_t requested)
{
    const int32_t levels = LevelsForRequest(requested);
    if (levels > kMaxHeightmapLevels)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "Terrain resolution %d is larger than the largest grid (%d samples)",
                      requested, SampleCountOfLevels(kMaxHeightmapLevels));
        LogMessage(text, 0, __FILE__, kHeightmapResolutionRefusedLine, 1, m_Owner);
        return false;
    }
    if (!AllocateLevels(levels, true))
        return false;
    RefreshPhysicsHeightField();
    TellHeightFieldUsers();
    NotifyOwner(kTerrainHeightsChanged);
    return true;
}

// Checks data read from storage before anything is sized by it. Damaged data is logged and
// replaced by an empty grid of 1 level; ValidateAfterLoad then sizes the arrays in both cases.
void Heightmap::ValidateStoredData()
{
    char text[200];
    text[0] = 0;
    // The range test must come first, since SampleCountOfLevels shifts by the level count. A
    // filled text doubles as the sign that the data was refused.
    if (m_Levels < 0 || m_Levels > kMaxHeightmapLevels)
        std::snprintf(text, sizeof(text), "Terrain heightmap has %d levels (0 to %d allowed); it is made empty",
                      m_Levels, kMaxHeightmapLevels);
    else
    {
        // A grid the stored samples do not fill is not zero-filled: at the
        // top levels that would be gigabytes from a few stored bytes.
        const uint64_t count = uint64_t(SampleCountOfLevels(m_Levels));
        if (m_Heights.size() != count * count)
            std::snprintf(text, sizeof(text),
                          "Terrain heightmap of %d levels holds %u samples instead of %llu; it is made empty",
                          m_Levels, unsigned(m_Heights.size()), static_cast<unsigned long long>(count * count));
    }
    if (text[0])
    {
        LogMessage(text, 0, __FILE__, kHeightmapDamagedDataLine, 1, m_Owner);
        m_Levels = 1;
        m_Heights.Free();
        m_PatchErrors.Free();
        m_PatchBounds.Free();
        m_RecomputeAfterRead = false;
    }
    ValidateAfterLoad();
}

// Brings the counts and arrays in line with m_Levels. Samples of the wrong number are dropped for
// a fresh grid, while patch data of the right size is kept unless a recompute was asked for.
void Heightmap::ValidateAfterLoad()
{
    if (m_Levels < 0 || m_Levels > kMaxHeightmapLevels)
        m_Levels = 1;
    const int32_t count = SampleCountOfLevels(m_Levels);
    m_SampleCountX = m_SampleCountZ = count;
    if (m_Heights.size() != uint32_t(count) * uint32_t(count))
    {
        m_Heights.ResizeUninitialized(0);
        m_Heights.ResizeInitialized(uint32_t(count) * uint32_t(count));
    }
    const uint32_t n = PatchCountOfLevels(m_Levels);
    if (!m_RecomputeAfterRead && m_PatchErrors.size() == n && m_PatchBounds.size() == 2 * n)
        return;
    // The flag is cleared and both arrays are sized before UpdatePatchData, because that method
    // calls EnsureConsistent. With arrays of the wrong size it would come back here and recurse
    // without end.
    m_RecomputeAfterRead = false;
    m_PatchErrors.ResizeInitialized(n);
    m_PatchBounds.ResizeInitialized(2 * n);
    UpdatePatchData(0, 0, count, count, false);
}

bool Heightmap::IsConsistent() const
{
    if (m_Levels < 0 || m_Levels > kMaxHeightmapLevels)
        return false;
    const int32_t count = SampleCountOfLevels(m_Levels);
    const uint32_t n = PatchCountOfLevels(m_Levels);
    return m_SampleCountX == count && m_SampleCountZ == count &&
           m_Heights.size() == uint32_t(count) * uint32_t(count) && m_PatchErrors.size() == n &&
           m_PatchBounds.size() == 2 * n;
}

// Lets const readers repair the grid on first use. A call that looks like a pure read can
// therefore resize and refill the arrays, which matters to whoever holds a pointer into them.
void Heightmap::EnsureConsistent() const
{
    if (!IsConsistent()) [[unlikely]]
        const_cast<Heightmap*>(this)->ValidateAfterLoad();
}

// ---- heights -------------------------------------------------------------------------------------------

float Heightmap::GetHeight(int32_t i, int32_t j) const
{
    EnsureConsistent();
    return WorldHeight(i, j);
}

// Writes countX * countZ fractions of the full height, not scaled by m_Scale.y as GetHeight's
// result is; sample (i0 + i, j0 + j) goes to out[j * countX + i]. A count of zero or less writes
// nothing.
void Heightmap::GetHeights(int32_t i0, int32_t j0, int32_t countX, int32_t countZ, float* out) const
{
    EnsureConsistent();
    // The sums are 64-bit so that a large start plus a large count cannot wrap round and pass as
    // inside.
    if (i0 < 0 || j0 < 0 || int64_t(i0) + countX > m_SampleCountX || int64_t(j0) + countZ > m_SampleCountZ)
    {
        // Partly outside: every sample clamped to the edge.
        for (int32_t j = 0; j < countZ; ++j)
            for (int32_t i = 0; i < countX; ++i)
                out[int64_t(j) * countX + i] = float(SampleAt(i0 + i, j0 + j)) * kInverseNormalisation;
        return;
    }
    // The grid is x-major and the output z-major: copied in square tiles so
    // that both sides stay in the cache (a whole grid is read by scripts).
    constexpr int32_t kTile = 16;
    const int16_t* samples = m_Heights.data();
    for (int32_t jt = 0; jt < countZ; jt += kTile)
    {
        const int32_t jEnd = jt + kTile < countZ ? jt + kTile : countZ;
        for (int32_t it = 0; it < countX; it += kTile)
        {
            // The last tile is cut to what remains: a countX of 40 is copied as 0 to 15, 16 to 31
            // and 32 to 39.
            const int32_t iEnd = it + kTile < countX ? it + kTile : countX;
            for (int32_t i = it; i < iEnd; ++i)
            {
                const int16_t* column = samples + int64_t(i0 + i) * m_SampleCountZ + j0;
                for (int32_t j = jt; j < jEnd; ++j)
                    out[int64_t(j) * countX + i] = float(column[j]) * kInverseNormalisation;
            }
        }
    }
}

// Stores fractions of the full height as rounded samples and brings everything derived from them
// up to date. With delayLod the patch errors are merely marked as pending, and
// RecomputePendingErrors has to be called later to fill them in.
void Heightmap::SetHeights(int32_t i0, int32_t j0, int32_t countX, int32_t countZ, const float* values,
                           bool delayLod)
{
    EnsureConsistent();
    if (countX <= 0 || countZ <= 0 || !values)
        return;
    const uint64_t bytes = uint64_t(countX) * uint64_t(countZ) * 4u;
    // A second copy of the rectangle in the layout of the physics samples. It stays null when its
    // size does not fit 32 bits or the allocation fails; the heights are still stored and the
    // physics field is then rebuilt whole.
    uint32_t* physicsSamples = nullptr;
    if (bytes <= UINT32_MAX)
        physicsSamples = static_cast<uint32_t*>(AllocateTaggedWithFlags(
            uint32_t(bytes), 4, MemoryCategory::Temporary, kAllocateNullOnFailure, __FILE__, __LINE__));
    for (int32_t i = 0; i < countX; ++i)
    {
        for (int32_t j = 0; j < countZ; ++j)
        {
            const float v = values[int64_t(j) * countX + i];
            // Adding 0.5 before the floor rounds to the nearest sample: a product of 10.6 becomes
            // 11, and one of -0.7 becomes -1 and then 0.
            float rounded = std::floor(v * float(kHeightNormalisation) + 0.5f);
            // NaN stores 0, like a negative height.
            if (!(rounded >= 0.0f))
                rounded = 0.0f;
            // The upper limit is tested while the value is still a float, because converting a
            // float beyond the int range is undefined.
            const int32_t s = rounded > float(kHighestHeightSample) ? kHighestHeightSample : int32_t(rounded);
            // Samples outside the grid fall on its edge, and the last one written there wins. With
            // i0 = -2 the inputs i = 0, 1 and 2 all go to column 0, which keeps the value of i =
            // 2.
            m_Heights[uint32_t(ClampI(i0 + i) * m_SampleCountZ + ClampJ(j0 + j))] = int16_t(s);
            if (physicsSamples)
                physicsSamples[int64_t(i) * countZ + j] = uint32_t(s + kPhysicsSampleFlags);
        }
    }
    if (m_PhysicsHeightField)
    {
        // The partial update needs the rectangle to lie wholly within the field, since
        // physicsSamples holds the rectangle as given, not as clamped.
        const bool inside = i0 >= 0 && j0 >= 0 && int64_t(i0) + countX <= m_SampleCountX &&
                            int64_t(j0) + countZ <= m_SampleCountZ;
        PhysicsModuleInterface* physics = GetPhysicsModule();
        if (inside && physicsSamples && physics)
        {
            PhysicsHeightFieldDesc desc;
            desc.rows = uint32_t(countX);
            desc.columns = uint32_t(countZ);
            desc.samples = reinterpret_cast<const PhysicsHeightFieldSample*>(physicsSamples);
            desc.sampleStride = 4;
            // Rows run along x and columns along z, and the start is passed with z first: j0
            // before i0.
            physics->ModifyHeightField(m_PhysicsHeightField, j0, i0, desc, false);
        }
        else
        {
            // A rectangle that reaches past the grid was limited to it: the field
            // is made again from the samples as they are now.
            RefreshPhysicsHeightField();
        }
        TellHeightFieldUsers();
    }
    // The description merely points into this buffer, so it is freed after the physics call.
    FreeTagged(physicsSamples, MemoryCategory::Temporary);
    UpdatePatchData(i0, j0, countX, countZ, delayLod);
    NotifyOwner(delayLod ? kTerrainHeightsChangedDelayedLod : kTerrainHeightsChanged);
}

// Takes u and v as fractions of the terrain's sides and interpolates on one of the two triangles
// of a cell, split along the diagonal from (i, j) to (i + 1, j + 1). At u = 1 tx is 0, so the
// samples of column i + 1 have no influence.
float Heightmap::GetInterpolatedHeight(float u, float v) const
{
    EnsureConsistent();
    const float fx = float(m_SampleCountX - 1) * u;
    const float fz = float(m_SampleCountZ - 1) * v;
    const int32_t i = int32_t(fx);
    const int32_t j = int32_t(fz);
    const float tx = fx - float(i);
    const float tz = fz - float(j);
    const float h00 = WorldHeight(i, j);
    const float h11 = WorldHeight(i + 1, j + 1);
    // The triangle holding corner (i + 1, j). With h00 = 0, h10 = 4, h11 = 8, tx = 0.75 and tz =
    // 0.25 the height is 0 + 4 * 0.75 + 4 * 0.25 = 4.
    if (tx > tz)
    {
        const float h10 = WorldHeight(i + 1, j);
        return h00 + (h10 - h00) * tx + (h11 - h10) * tz;
    }
    const float h01 = WorldHeight(i, j + 1);
    return h00 + (h01 - h00) * tz + (h11 - h01) * tx;
}

namespace
{
// Turns two Sobel sums into a unit normal. The weights 1 + 2 + 1 over a distance of two samples
// make each sum 8 times the slope, hence the 8 for y. A slope of 1 along x gives (-8, 8, 0), which
// is 45 degrees.
Vector3 SobelNormal(float gx, float gz)
{
    Vector3 n(-gx, 8.0f, -gz);
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return length > 0.0f ? Vector3(n.x / length, n.y / length, n.z / length) : n;
}
Vector3 NormalisedOrSame(const Vector3& n)
{
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return length > 0.0f ? Vector3(n.x / length, n.y / length, n.z / length) : n;
}
} // namespace

// Dividing by the spacing of samples turns height differences into slopes, so the normal is right
// for terrains whose x and z spacing differ. Neighbouring terrains are not consulted here;
// ComputeNormalAcrossNeighbours does that.
Vector3 Heightmap::ComputeSampleNormal(int32_t i, int32_t j) const
{
    EnsureConsistent();
    auto H = [this](int32_t a, int32_t b) { return WorldHeight(a, b); };
    const float gx = (H(i + 1, j - 1) + 2 * H(i + 1, j) + H(i + 1, j + 1) - H(i - 1, j - 1) - 2 * H(i - 1, j) -
                      H(i - 1, j + 1)) /
                     m_Scale.x;
    const float gz = (H(i - 1, j + 1) + 2 * H(i, j + 1) + H(i + 1, j + 1) - H(i - 1, j - 1) - 2 * H(i, j - 1) -
                      H(i + 1, j - 1)) /
                     m_Scale.z;
    return SobelNormal(gx, gz);
}

// Blends the normals of the cell's four corners bilinearly, unlike the height, which uses two
// triangles. A blend of unit vectors is shorter than 1 where they differ, so the result is
// normalised again.
Vector3 Heightmap::GetInterpolatedNormal(float u, float v) const
{
    EnsureConsistent();
    const float fx = float(m_SampleCountX - 1) * u;
    const float fz = float(m_SampleCountZ - 1) * v;
    const int32_t i = int32_t(fx);
    const int32_t j = int32_t(fz);
    const float tx = fx - float(i);
    const float tz = fz - float(j);
    const Vector3 a = ComputeSampleNormal(i, j), b = ComputeSampleNormal(i + 1, j);
    const Vector3 c = ComputeSampleNormal(i, j + 1), d = ComputeSampleNormal(i + 1, j + 1);
    const Vector3 n = (a * (1 - tx) + b * tx) * (1 - tz) + (c * (1 - tx) + d * tx) * tz;
    return NormalisedOrSame(n);
}

float Heightmap::GetSteepness(float u, float v) const
{
    const Vector3 n = GetInterpolatedNormal(u, v);
    // Rounding can leave n.y slightly above 1, for which acos would give NaN. The result is in
    // degrees, 0 on flat ground.
    return std::acos(std::clamp(n.y, -1.0f, 1.0f)) * (180.0f / 3.14159265358979f);
}

// ---- patches -------------------------------------------------------------------------------------------

float Heightmap::GetPatchError(int32_t x, int32_t z, int32_t level) const
{
    EnsureConsistent();
    // The stored fraction becomes a height here. A pending error stays infinite for any positive
    // height scale.
    return m_PatchErrors[uint32_t(GetPatchIndex(x, z, level))] * m_Scale.y;
}

// A patch spans 16 * 2^level cells a side: patch x = 1 of level 2 runs from sample 64 to 128. The
// box is built as centre and half extents.
AABB Heightmap::GetPatchBounds(int32_t x, int32_t z, int32_t level) const
{
    EnsureConsistent();
    const uint32_t index = uint32_t(GetPatchIndex(x, z, level));
    const float t = float(1 << level);
    const float x0 = 16 * t * float(x) * m_Scale.x, x1 = 16 * t * float(x + 1) * m_Scale.x;
    const float z0 = 16 * t * float(z) * m_Scale.z, z1 = 16 * t * float(z + 1) * m_Scale.z;
    const float y0 = m_PatchBounds[2 * index] * m_Scale.y, y1 = m_PatchBounds[2 * index + 1] * m_Scale.y;
    return AABB(Vector3((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2),
                Vector3((x1 - x0) / 2, std::max((y1 - y0) / 2, 0.0001f), (z1 - z0) / 2));
}

// Refreshes the patches that the changed rectangle touches, on every level. Levels go from fine to
// coarse because ComputePatchBounds of a coarse patch reads the ranges of its four children.
void Heightmap::UpdatePatchData(int32_t i0, int32_t j0, int32_t countX, int32_t countZ, bool delayLod)
{
    EnsureConsistent();
    for (int32_t level = 0; level <= m_Levels; ++level)
    {
        const int64_t t = int64_t(1) << level;
        const int32_t side = 1 << (m_Levels - level);
        for (int32_t z = 0; z < side; ++z)
        {
            // The test is inclusive and wider than the patch, which ends at sample 16 * t * (z +
            // 1). Neighbours share their border samples: on level 0 an edit of sample 16 must
            // reach both patch 0 (0 to 16) and patch 1 (16 to 32).
            if (!(16 * t * z + 17 * t >= j0 && int64_t(j0) + countZ >= 16 * t * z))
                continue;
            for (int32_t x = 0; x < side; ++x)
            {
                if (!(16 * t * x + 17 * t >= i0 && int64_t(i0) + countX >= 16 * t * x))
                    continue;
                m_PatchErrors[uint32_t(GetPatchIndex(x, z, level))] =
                    delayLod ? kInfinity : ComputePatchError(x, z, level);
                ComputePatchBounds(x, z, level);
            }
        }
    }
}

// Completes edits made with delayLod. It empties out and then fills it with the flat indices of
// the patches it recomputed; since the new errors are finite, a second call finds nothing more to
// do.
void Heightmap::RecomputePendingErrors(DynamicArray<int32_t>& out)
{
    EnsureConsistent();
    out.ResizeUninitialized(0);
    for (int32_t level = 0; level <= m_Levels; ++level)
    {
        const int32_t side = 1 << (m_Levels - level);
        for (int32_t z = 0; z < side; ++z)
        {
            for (int32_t x = 0; x < side; ++x)
            {
                const int32_t index = GetPatchIndex(x, z, level);
                if (m_PatchErrors[uint32_t(index)] != kInfinity)
                    continue;
                m_PatchErrors[uint32_t(index)] = ComputePatchError(x, z, level);
                ComputePatchBounds(x, z, level);
                out.PushBack(index);
            }
        }
    }
}

// Measures how far the patch's surface, drawn with 16 by 16 coarse cells, strays from the full
// grid. Each coarse cell is interpolated bilinearly from its corners, and the largest absolute
// difference to a sample is returned as a fraction of the full height.
float Heightmap::ComputePatchError(int32_t x, int32_t z, int32_t level) const
{
    // The finest level uses every sample, so it has no error.
    if (level == 0)
        return 0.0f;
    const int32_t t = 1 << level;
    const float inverseT = 1.0f / float(t);
    const float inverseT2 = inverseT * inverseT;
    const int32_t a0 = 16 * t * x;
    const int32_t b0 = 16 * t * z;
    const int16_t* samples = m_Heights.data();
    const int32_t stride = m_SampleCountZ;
    // One set of coefficients per coarse cell along the coarse row: the
    // prediction along a fine row is then base + slope * offset.
    float c00[16], dx[16], dz[16], dxz[16];
    float largest = 0.0f;
    for (int32_t cellZ = 0; cellZ < 16; ++cellZ)
    {
        const int32_t b = b0 + cellZ * t;
        for (int32_t cellX = 0; cellX < 16; ++cellX)
        {
            const int32_t a = a0 + cellX * t;
            const float s00 = samples[a * stride + b], s10 = samples[(a + t) * stride + b];
            const float s01 = samples[a * stride + b + t], s11 = samples[(a + t) * stride + b + t];
            c00[cellX] = s00;
            // The prediction is c00 + dx * du + dz * dv + dxz * du * dv. On level 1 with s00 = 0
            // and s10 = 4, dx is 2 and the sample between them is predicted as 2; if it holds 5,
            // the difference is 3.
            dx[cellX] = (s10 - s00) * inverseT;
            dz[cellX] = (s01 - s00) * inverseT;
            dxz[cellX] = (s11 - s01 - s10 + s00) * inverseT2;
        }
        // The last coarse row also covers the patch's far border.
        const int32_t rows = cellZ == 15 ? t + 1 : t;
        for (int32_t dv = 0; dv < rows; ++dv)
        {
            const int32_t j = b + dv;
            for (int32_t cellX = 0; cellX < 16; ++cellX)
            {
                const float base = c00[cellX] + dz[cellX] * float(dv);
                const float slope = dx[cellX] + dxz[cellX] * float(dv);
                const int32_t first = a0 + cellX * t;
                const int32_t columns = cellX == 15 ? t + 1 : t;
                // A step along x is a whole stride in the x-major grid, so du is multiplied by it
                // below.
                const int16_t* column = samples + int64_t(first) * stride + j;
                for (int32_t du = 0; du < columns; ++du)
                {
                    const float difference = std::fabs(base + slope * float(du) - float(column[int64_t(du) * stride]));
                    largest = std::max(largest, difference);
                }
            }
        }
    }
    return largest * kInverseNormalisation;
}

// Stores the lowest and highest sample of a patch as fractions. On level 0 it scans 17 by 17
// samples, both borders included; above that it joins the children's ranges, which must already be
// up to date.
void Heightmap::ComputePatchBounds(int32_t x, int32_t z, int32_t level)
{
    float lowest, highest;
    if (level == 0)
    {
        int32_t low = INT16_MAX, high = INT16_MIN;
        for (int32_t a = 16 * x; a <= 16 * x + 16; ++a)
        {
            const int16_t* row = m_Heights.data() + int64_t(a) * m_SampleCountZ;
            for (int32_t b = 16 * z; b <= 16 * z + 16; ++b)
            {
                low = std::min<int32_t>(low, row[b]);
                high = std::max<int32_t>(high, row[b]);
            }
        }
        lowest = float(low) * kInverseNormalisation;
        highest = float(high) * kInverseNormalisation;
    }
    else
    {
        lowest = kInfinity;
        highest = -kInfinity;
        for (int32_t child = 0; child < 4; ++child)
        {
            // The low bit of child picks the x half and the high bit the z half: the children of
            // patch (1, 0) are (2, 0), (3, 0), (2, 1) and (3, 1) one level down.
            const uint32_t c = uint32_t(GetPatchIndex(2 * x + (child & 1), 2 * z + (child >> 1), level - 1));
            lowest = std::min(lowest, m_PatchBounds[2 * c]);
            highest = std::max(highest, m_PatchBounds[2 * c + 1]);
        }
    }
    const uint32_t index = uint32_t(GetPatchIndex(x, z, level));
    m_PatchBounds[2 * index] = lowest;
    m_PatchBounds[2 * index + 1] = highest;
}

// ---- physics -------------------------------------------------------------------------------------------

void Heightmap::FillHeightFieldDescription(HeightFieldDescription& out, const uint32_t* samples) const
{
    out.rows = m_SampleCountX;
    out.columns = m_SampleCountZ;
    out.sampleFormat = kPhysicsSampleFormat;
    out.stride = 4;
    // The pointer is borrowed, so the caller's buffer must outlive the description.
    out.samples = samples;
    out.thickness = -m_Thickness;
    out.convexEdgeThreshold = kPhysicsConvexEdgeThreshold;
    out.flags = 0;
}

// Creates the field on first request. It returns null when there is no physics module or the
// creation failed, and the next call then tries again.
void* Heightmap::GetPhysicsHeightField()
{
    if (!m_PhysicsHeightField)
        CreatePhysicsHeightField();
    return m_PhysicsHeightField;
}

// Builds the field from the whole grid and replaces the one there was. Without a physics module it
// leaves everything alone; if the sample buffer cannot be allocated, the old field is already
// released and the pointer stays null.
void Heightmap::CreatePhysicsHeightField()
{
    PhysicsModuleInterface* physics = GetPhysicsModule();
    if (!physics)
        return;
    EnsureConsistent();
    if (m_PhysicsHeightField)
    {
        physics->ReleaseSdkObject(m_PhysicsHeightField);
        m_PhysicsHeightField = nullptr;
    }
    const uint64_t bytes = uint64_t(m_SampleCountX) * uint64_t(m_SampleCountZ) * 4u;
    uint32_t* samples = nullptr;
    if (bytes <= UINT32_MAX)
        samples = static_cast<uint32_t*>(AllocateTaggedWithFlags(uint32_t(bytes), 4, MemoryCategory::Temporary,
                                                                 kAllocateNullOnFailure, __FILE__, __LINE__));
    if (!samples)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "Could not allocate %llu bytes for the terrain's physics samples",
                      static_cast<unsigned long long>(bytes));
        LogMessage(text, 0, __FILE__, kHeightmapSampleAllocationLine, 1, m_Owner);
        return;
    }
    // After EnsureConsistent this count equals rows * columns, the size of the buffer. Both sides
    // are x-major, so the copy needs no reordering.
    const uint32_t count = m_Heights.size();
    for (uint32_t k = 0; k < count; ++k)
        samples[k] = uint32_t(int32_t(m_Heights[k]) + kPhysicsSampleFlags);
    HeightFieldDescription description;
    FillHeightFieldDescription(description, samples);
    PhysicsHeightFieldDesc desc;
    desc.rows = uint32_t(description.rows);
    desc.columns = uint32_t(description.columns);
    desc.samples = reinterpret_cast<const PhysicsHeightFieldSample*>(description.samples);
    desc.sampleStride = uint32_t(description.stride);
    m_PhysicsHeightField = physics->CreateHeightField(desc);
    FreeTagged(samples, MemoryCategory::Temporary);
}

void Heightmap::CreatePhysicsHeightFieldAndNotify()
{
    // The new field must be in place before the users' callbacks run.
    CreatePhysicsHeightField();
    TellHeightFieldUsers();
}

void Heightmap::RefreshPhysicsHeightField()
{
    // A field that nobody asked for yet is not created here; it will be built from the current
    // samples on first request.
    if (m_PhysicsHeightField)
        CreatePhysicsHeightField();
}

void Heightmap::AddHeightFieldUser(HeightFieldUserNode& node)
{
    // Unlinking first makes a repeated call harmless: the node moves to the tail and is not linked
    // twice.
    RemoveHeightFieldUser(node);
    node.previous = m_Users.previous;
    node.next = &m_Users;
    m_Users.previous->next = &node;
    m_Users.previous = &node;
}

void Heightmap::RemoveHeightFieldUser(HeightFieldUserNode& node)
{
    // A null next means the node is in no list. Both links are cleared below to keep that true, so
    // removing a node twice does nothing.
    if (!node.next)
        return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.previous = node.next = nullptr;
}

void Heightmap::TellHeightFieldUsers()
{
    // A user's refresh unlinks its node and links it again at the tail: the
    // walk ends with the node that was last when it started, so no user is
    // told twice and the walk cannot go round for ever.
    HeightFieldUserNode* last = m_Users.previous;
    if (!last || last == &m_Users)
        return;
    for (HeightFieldUserNode* node = m_Users.next; node && node != &m_Users;)
    {
        // Read before the callback, because a node that links itself again at the tail has the
        // head as its next. With users A and B, A's refresh makes the list B, A; the saved next
        // still leads to B, the last at the start, and the walk ends there.
        HeightFieldUserNode* next = node->next;
        const bool wasLast = node == last;
        if (node->refreshShape)
            node->refreshShape(node->collider, 0);
        if (wasLast)
            break;
        node = next;
    }
}

void Heightmap::NotifyOwner(int32_t flags)
{
    if (m_Owner)
        m_Owner->NotifyUsers(flags);
}

// ---- neighbours and patch vertices ---------------------------------------------------------------------

namespace
{
// Gives null for a missing link, a renderer without data or a grid without samples, and the caller
// then stays on its own map.
const Heightmap* LoadedHeightmapOf(const TerrainRenderer* renderer)
{
    if (!renderer || !renderer->terrainData)
        return nullptr;
    const Heightmap& map = renderer->terrainData->GetHeightmap();
    return map.GetSamples().size() != 0 ? &map : nullptr;
}
} // namespace

// Reads a height that may lie beyond this terrain's border by following the renderer's links,
// first along x and then along z. The result uses the scale of the terrain it was found on.
float Heightmap::GetHeightAcrossNeighbours(int32_t i, int32_t j, const TerrainRenderer* renderer) const
{
    EnsureConsistent();
    const Heightmap* map = this;
    if (renderer)
    {
        if (i < 0 && LoadedHeightmapOf(renderer->left))
        {
            renderer = renderer->left;
            map = LoadedHeightmapOf(renderer);
            // Two neighbours share their border samples, so the left map's last column is this
            // map's column 0. With 33 samples i = -1 becomes 31, and on the right side i = 33
            // becomes 1.
            i += map->m_SampleCountX - 1;
        }
        else if (i >= map->m_SampleCountX && LoadedHeightmapOf(renderer->right))
        {
            // The shift uses the width of the map being left, so it comes before map is changed.
            i += 1 - map->m_SampleCountX;
            renderer = renderer->right;
            map = LoadedHeightmapOf(renderer);
        }
        // The renderer may be a side neighbour by now, so a corner sample is looked up through
        // that neighbour's own bottom or top link.
        if (j < 0 && LoadedHeightmapOf(renderer->bottom))
        {
            renderer = renderer->bottom;
            map = LoadedHeightmapOf(renderer);
            j += map->m_SampleCountZ - 1;
        }
        else if (j >= map->m_SampleCountZ && LoadedHeightmapOf(renderer->top))
        {
            j += 1 - map->m_SampleCountZ;
            renderer = renderer->top;
            map = LoadedHeightmapOf(renderer);
        }
    }
    map->EnsureConsistent();
    return map->WorldHeight(i, j);
}

// The sums of ComputeSampleNormal, with each height looked up across the links, so that a normal
// on the border takes in the slope of the next terrain. All slopes are divided by this terrain's
// spacing.
Vector3 Heightmap::ComputeNormalAcrossNeighbours(int32_t i, int32_t j, const TerrainRenderer* renderer) const
{
    auto H = [this, renderer](int32_t a, int32_t b) { return GetHeightAcrossNeighbours(a, b, renderer); };
    const float gx = (H(i + 1, j - 1) + 2 * H(i + 1, j) + H(i + 1, j + 1) - H(i - 1, j - 1) - 2 * H(i - 1, j) -
                      H(i - 1, j + 1)) /
                     m_Scale.x;
    const float gz = (H(i - 1, j + 1) + 2 * H(i, j + 1) + H(i + 1, j + 1) - H(i - 1, j - 1) - 2 * H(i, j - 1) -
                      H(i + 1, j - 1)) /
                     m_Scale.z;
    return SobelNormal(gx, gz);
}

// Reads the eight neighbours without a bounds check, so i and j must be at least one sample away
// from every border. FillPatchVertices tests this before it calls.
Vector3 Heightmap::InteriorNormal(int32_t i, int32_t j) const
{
    // The same sums in the same order as ComputeNormalAcrossNeighbours, read
    // straight from the grid.
    const int16_t* samples = m_Heights.data();
    const int32_t stride = m_SampleCountZ;
    const float scaleY = m_Scale.y;
    auto H = [samples, stride, scaleY](int32_t a, int32_t b)
    { return float(samples[a * stride + b]) * kInverseNormalisation * scaleY; };
    const float gx = (H(i + 1, j - 1) + 2 * H(i + 1, j) + H(i + 1, j + 1) - H(i - 1, j - 1) - 2 * H(i - 1, j) -
                      H(i - 1, j + 1)) /
                     m_Scale.x;
    const float gz = (H(i - 1, j + 1) + 2 * H(i, j + 1) + H(i + 1, j + 1) - H(i - 1, j - 1) - 2 * H(i, j - 1) -
                      H(i + 1, j - 1)) /
                     m_Scale.z;
    return SobelNormal(gx, gz);
}

// Writes kPatchSamples squared vertices, with z running fastest. Each output has its own pointer
// and stride, so the three can be separate arrays or interleaved in one buffer.
void Heightmap::FillPatchVertices(uint8_t* positions, uint32_t positionStride, uint8_t* normals,
                                  uint32_t normalStride, uint8_t* uvs, uint32_t uvStride, int32_t x, int32_t z,
                                  int32_t level, const TerrainRenderer* renderer) const
{
    EnsureConsistent();
    const int32_t t = 1 << level;
    const float inverseX = 1.0f / float(m_SampleCountX - 1);
    const float inverseZ = 1.0f / float(m_SampleCountZ - 1);
    for (int32_t a = 0; a < kPatchSamples; ++a)
    {
        for (int32_t b = 0; b < kPatchSamples; ++b)
        {
            // Coarser levels skip samples: on level 1, patch x = 1 and a = 3 give I = 2 * (16 + 3)
            // = 38.
            const int32_t I = t * (16 * x + a), J = t * (16 * z + b);
            const float position[3] = {float(I) * m_Scale.x, WorldHeight(I, J), float(J) * m_Scale.z};
            // Copied bytewise, since a byte pointer with a free stride need not be aligned for
            // floats.
            std::memcpy(positions, position, sizeof(position));
            positions += positionStride;
            // Inside the grid no sample of the normal's neighbourhood crosses a link.
            const Vector3 n = I > 0 && J > 0 && I + 1 < m_SampleCountX && J + 1 < m_SampleCountZ
                                  ? InteriorNormal(I, J)
                                  : ComputeNormalAcrossNeighbours(I, J, renderer);
            const float normal[3] = {n.x, n.y, n.z};
            std::memcpy(normals, normal, sizeof(normal));
            normals += normalStride;
            // The coordinates run from 0 to 1 over the whole terrain, not over the patch.
            const float uv[2] = {float(I) * inverseX, float(J) * inverseZ};
            std::memcpy(uvs, uv, sizeof(uv));
            uvs += uvStride;
        }
    }
}

// Gives the same positions in the same order as FillPatchVertices, so a vertex index means the
// same point in both. Normals and links are not needed here.
void Heightmap::FillPatchPositions(uint8_t* positions, uint32_t positionStride, int32_t x, int32_t z,
                                   int32_t level) const
{
    EnsureConsistent();
    const int32_t t = 1 << level;
    for (int32_t a = 0; a < kPatchSamples; ++a)
    {
        for (int32_t b = 0; b < kPatchSamples; ++b)
        {
            const int32_t I = t * (16 * x + a), J = t * (16 * z + b);
            const float position[3] = {float(I) * m_Scale.x, WorldHeight(I, J), float(J) * m_Scale.z};
            std::memcpy(positions, position, sizeof(position));
            positions += positionStride;
        }
    }
}
