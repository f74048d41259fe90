#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector3.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class TerrainAsset;
class TerrainRenderer;
struct PhysicsHeightFieldDesc;
struct PhysicsHeightFieldSample;

// Terrain data, renderers and lists.
constexpr MemoryCategory kTerrainMemoryCategory = MemoryCategory(62);
// A stored sample s stands for the normalised height s / N.
constexpr int32_t kHeightNormalisation = 32766;
constexpr int32_t kHighestHeightSample = 32766;
// Samples per patch side (16 cells).
constexpr int32_t kPatchSamples = 17;
// The most levels a grid may have: 16 x 2^11 + 1 = 32,769 samples per side, the
// largest grid whose sample count fits a 32-bit array count.
constexpr int32_t kMaxHeightmapLevels = 11;
constexpr int32_t kHeightmapVersion = 2;
// The third byte of every physics sample (the tessellation flag).
constexpr int32_t kPhysicsSampleFlags = 0x800000;
constexpr float kPhysicsConvexEdgeThreshold = 4.0f;
constexpr int32_t kPhysicsSampleFormat = 1;

// A collider over the physics height field; it links a node of its own into
// the heightmap's list and has its shape refreshed after every change.
struct HeightFieldUserNode
{
    HeightFieldUserNode* previous = nullptr;
    HeightFieldUserNode* next = nullptr;
    void* collider = nullptr;
    void (*refreshShape)(void* collider, int32_t mode) = nullptr;
};

// The physics module's view of a grid: what the height field is made from.
struct HeightFieldDescription
{
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t sampleFormat = kPhysicsSampleFormat;
    int32_t stride = 4;
    const uint32_t* samples = nullptr;
    float thickness = 0.0f;
    float convexEdgeThreshold = kPhysicsConvexEdgeThreshold;
    uint16_t flags = 0;
};

// The square grid of 16-bit height samples of a terrain (x-major: sample (i, j)
// at i * sampleCountZ + j), the quadtree of 17 x 17 patches over it with one
// level-of-detail error and one height range per patch (finest level first,
// the root patch last), and the physics height field kept in step.
class Heightmap
{
public:
    explicit Heightmap(TerrainAsset* owner);
    ~Heightmap();
    Heightmap(const Heightmap&) = delete;
    Heightmap& operator=(const Heightmap&) = delete;

    int32_t GetPatchIndex(int32_t x, int32_t z, int32_t level) const;
    int32_t GetPatchCount() const { return GetPatchIndex(0, 0, m_Levels) + 1; }
    Vector3 GetSize() const;
    void SetSize(const Vector3& size);
    float GetThickness() const { return m_Thickness; }
    void SetThickness(float thickness);
    int32_t GetAdjustedResolution(int32_t requested) const;
    // False (logged, the grid kept) for a request past the largest grid.
    bool SetResolution(int32_t requested);
    void ValidateAfterLoad();
    // The empty 33 x 33 grid, logged with the owner as context, when the levels
    // are outside 0..11 or the samples do not fill their grid; then
    // ValidateAfterLoad. Run after every read pass.
    void ValidateStoredData();

    float GetHeight(int32_t i, int32_t j) const;
    void GetHeights(int32_t i0, int32_t j0, int32_t countX, int32_t countZ, float* out) const;
    void SetHeights(int32_t i0, int32_t j0, int32_t countX, int32_t countZ, const float* values, bool delayLod);
    float GetInterpolatedHeight(float u, float v) const;
    Vector3 GetInterpolatedNormal(float u, float v) const;
    float GetSteepness(float u, float v) const;
    Vector3 ComputeSampleNormal(int32_t i, int32_t j) const;
    float GetPatchError(int32_t x, int32_t z, int32_t level) const;
    AABB GetPatchBounds(int32_t x, int32_t z, int32_t level) const;
    void UpdatePatchData(int32_t i0, int32_t j0, int32_t countX, int32_t countZ, bool delayLod);
    void RecomputePendingErrors(DynamicArray<int32_t>& out);
    float ComputePatchError(int32_t x, int32_t z, int32_t level) const;
    void ComputePatchBounds(int32_t x, int32_t z, int32_t level);

    void* GetPhysicsHeightField();
    void CreatePhysicsHeightField();
    void CreatePhysicsHeightFieldAndNotify();
    void RefreshPhysicsHeightField();
    // The description of the whole grid over samples (sampleCountX x sampleCountZ words).
    void FillHeightFieldDescription(HeightFieldDescription& out, const uint32_t* samples) const;

    float GetHeightAcrossNeighbours(int32_t i, int32_t j, const TerrainRenderer* renderer) const;
    Vector3 ComputeNormalAcrossNeighbours(int32_t i, int32_t j, const TerrainRenderer* renderer) const;
    void FillPatchVertices(uint8_t* positions, uint32_t positionStride, uint8_t* normals, uint32_t normalStride,
                           uint8_t* uvs, uint32_t uvStride, int32_t x, int32_t z, int32_t level,
                           const TerrainRenderer* renderer) const;
    void FillPatchPositions(uint8_t* positions, uint32_t positionStride, int32_t x, int32_t z, int32_t level) const;

    void AddHeightFieldUser(HeightFieldUserNode& node);
    void RemoveHeightFieldUser(HeightFieldUserNode& node);

    int32_t GetSampleCountX() const { return m_SampleCountX; }
    int32_t GetSampleCountZ() const { return m_SampleCountZ; }
    int32_t GetLevels() const { return m_Levels; }
    const Vector3& GetScale() const { return m_Scale; }
    const DynamicArray<int16_t>& GetSamples() const { return m_Heights; }
    const DynamicArray<float>& GetPatchErrors() const { return m_PatchErrors; }
    const DynamicArray<float>& GetPatchBoundsArray() const { return m_PatchBounds; }
    // For tests and tools that fill the stored form directly.
    DynamicArray<int16_t>& EditSamples() { return m_Heights; }
    DynamicArray<float>& EditPatchErrors() { return m_PatchErrors; }
    DynamicArray<float>& EditPatchBounds() { return m_PatchBounds; }
    void SetStoredCounts(int32_t sampleCountX, int32_t sampleCountZ, int32_t levels)
    {
        m_SampleCountX = sampleCountX, m_SampleCountZ = sampleCountZ, m_Levels = levels;
    }
    TerrainAsset* GetOwner() const { return m_Owner; }

    template <class Pass> void Transfer(Pass& pass);

    // Whether the counts and arrays agree with the levels; when they do not (data
    // set in code), ValidateAfterLoad runs first so that no query passes the arrays.
    // A consistent map's queries only read, so other threads may make them.
    bool IsConsistent() const;

private:
    void EnsureConsistent() const;
    int32_t ClampI(int32_t i) const { return i < 0 ? 0 : i >= m_SampleCountX ? m_SampleCountX - 1 : i; }
    int32_t ClampJ(int32_t j) const { return j < 0 ? 0 : j >= m_SampleCountZ ? m_SampleCountZ - 1 : j; }
    int32_t SampleAt(int32_t i, int32_t j) const { return m_Heights[uint32_t(ClampI(i) * m_SampleCountZ + ClampJ(j))]; }
    float WorldHeight(int32_t i, int32_t j) const
    {
        return float(SampleAt(i, j)) * (1.0f / float(kHeightNormalisation)) * m_Scale.y;
    }
    Vector3 InteriorNormal(int32_t i, int32_t j) const;
    void TellHeightFieldUsers();
    void NotifyOwner(int32_t flags);
    bool AllocateLevels(int32_t levels, bool keepPatchValues);

    TerrainAsset* m_Owner;
    DynamicArray<int16_t> m_Heights{kTerrainMemoryCategory};
    DynamicArray<float> m_PatchErrors{kTerrainMemoryCategory};
    DynamicArray<float> m_PatchBounds{kTerrainMemoryCategory};
    HeightFieldUserNode m_Users;
    int32_t m_SampleCountX = 0;
    int32_t m_SampleCountZ = 0;
    int32_t m_Levels = 0;
    float m_Thickness = 1.0f;
    Vector3 m_Scale{1.0f, 1.0f, 1.0f};
    void* m_PhysicsHeightField = nullptr;
    // Set by the layout-tree reader for data of version 1 or older.
    bool m_RecomputeAfterRead = false;
};

template <class Pass> void Heightmap::Transfer(Pass& pass)
{
    pass.SetVersion(kHeightmapVersion);
    TransferInt16Array(pass, m_Heights, "m_Heights");
    TransferPlainArray(pass, m_PatchErrors, "m_PrecomputedError");
    TransferPlainArray(pass, m_PatchBounds, "m_MinMaxPatchHeights");
    TransferField(pass, m_SampleCountX, "m_Width");
    TransferField(pass, m_SampleCountZ, "m_Height");
    TransferField(pass, m_Thickness, "m_Thickness");
    TransferField(pass, m_Levels, "m_Levels");
    TransferVector3(pass, m_Scale, "m_Scale");
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.IsVersionAtMost(1))
            m_RecomputeAfterRead = true;
    }
}
