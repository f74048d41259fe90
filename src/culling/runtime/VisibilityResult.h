#pragma once

#include "core/memory/Allocation.h"

#include <algorithm>
#include <cstdint>

struct OcclusionBuffer;
struct VisibilityData;
struct ViewState;
class QueryContext;

// Indices with room for capacity of them: every append counts, only those
// below the capacity are stored.
struct VisibilityIndexList
{
    int32_t* items = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;

    int32_t ValidCount() const { return std::clamp(count, 0, capacity); }
    void Append(int32_t index)
    {
        if (count >= 0 && count < capacity)
            items[count] = index;
        ++count;
    }
};

// Blocks of a result, each allocated in the result's category with alignment 16.
constexpr uint32_t kIndexListBlockBytes = 32;
constexpr uint32_t kVisibilityResultBlockBytes = 128;

// What one visibility query (or one part of a split query) writes: the
// objects seen, the clusters reached and the depth image, with the optional
// inputs and streams the caller binds.
struct VisibilityResult
{
    VisibilityIndexList* objects = nullptr;
    VisibilityIndexList* clusters = nullptr;
    OcclusionBuffer* occlusion = nullptr;
    // Only the listed objects are reported.
    VisibilityIndexList* objectFilter = nullptr;
    // Earlier occluders; never the output buffer.
    OcclusionBuffer* occluders = nullptr;
    float* distances = nullptr;
    uint32_t* objectBits = nullptr;
    float* sizes = nullptr;
};

// What a camera keeps of its culling: whether visibility is used, its last
// result, and the merged object list.
struct CullingResultsHolder
{
    uint8_t useVisibility = 0;
    VisibilityResult* result = nullptr;
    int32_t* objects = nullptr;
    int32_t objectCount = 0;
    int32_t objectCapacity = 0;
    uint8_t occlusionUsable = 0;
};

// The most objects or clusters a result is made for: a list of this many
// takes 64 MB.
constexpr uint64_t kMaximumResultEntries = uint64_t(1) << 24;

// A result sized for the data; objectBuffer (room for the data's object count)
// is used when given, else one is allocated. Everything in category, alignment
// 16. Null, with nothing left allocated, when memory runs out or the data's
// object or cluster count passes kMaximumResultEntries.
VisibilityResult* CreateResult(const VisibilityData* data, int32_t* objectBuffer, MemoryCategory category);
// Frees the result, its lists, its occlusion buffer, and the object buffer when freeBuffer is set.
void FreeResult(VisibilityResult* result, bool freeBuffer, MemoryCategory category);
// The same object for the result's lifetime.
OcclusionBuffer* GetOcclusionBuffer(VisibilityResult* result);
// Folds the parts of a split query into the first: each object and cluster
// once, the buffers merged; the holder gets the object count.
void MergeResults(CullingResultsHolder* holder, const VisibilityData* data, VisibilityResult* const* results,
                  int32_t count);

// Binds a result to one query: each object and cluster is reported once, list
// overflow ends the query with status 2.
class ResultWriter
{
public:
    void Open(QueryContext& context, VisibilityResult* result, const ViewState& view, bool keepDepth);
    void Close();
    void ReportObject(int32_t object, float squaredDistance, float area);
    void ReportCluster(int32_t cluster);

    // Whether objects are reported at all (a list or a bit set is bound).
    bool WantsObjects() const { return m_Decided != nullptr; }
    bool WantsClusters() const { return m_ClusterMask != nullptr; }
    // Objects found visible or culled for good in this query; indices outside
    // the data count as decided.
    bool IsDecided(int32_t object) const;
    void MarkDecided(int32_t object);
    OcclusionBuffer* Output() const { return m_Output; }
    const float* InputDepth() const { return m_InputDepth; }
    float InputFar() const { return m_InputFar; }

private:
    QueryContext* m_Context = nullptr;
    VisibilityIndexList* m_Objects = nullptr;
    VisibilityIndexList* m_Clusters = nullptr;
    uint32_t* m_Decided = nullptr;
    uint32_t* m_ObjectBits = nullptr;
    uint32_t* m_ClusterMask = nullptr;
    OcclusionBuffer* m_Output = nullptr;
    const float* m_InputDepth = nullptr;
    float m_InputFar = 0.0f;
    VisibilityIndexList m_Distances;
    float* m_DistanceArray = nullptr;
    VisibilityIndexList m_Sizes;
    float* m_SizeArray = nullptr;
    int32_t m_ObjectCount = 0;
    int32_t m_ClusterCount = 0;
};
