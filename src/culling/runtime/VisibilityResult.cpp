/*
 * Creates, fills, merges and frees the results of visibility queries. A result is a set of
 * separate blocks: the result itself, an object list and a cluster list with their item arrays,
 * and an occlusion buffer. During a query a ResultWriter is opened on it and uses bit sets from
 * the context's arena to accept each object and cluster at most once; closing it gives the bit
 * sets back and checks the lists for overflow. Results of a query split into parts are then folded
 * into the first one. A result must be freed with the memory category it was created with.
 */
#include "culling/runtime/VisibilityResult.h"

#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/VisibilityData.h"

#include <cstring>
#include <new>

namespace
{

// Merge bit sets are temporary.
constexpr MemoryCategory kMergeBitsCategory = MemoryCategory::Temporary;

void* AllocateResultBlock(uint32_t bytes, MemoryCategory category)
{
    return AllocateTagged(bytes, category, 16, __FILE__, __LINE__);
}

OcclusionBuffer* OcclusionBufferInBlock(void* block)
{
    // Rounds up to a multiple of 16: 0x1008 becomes 0x1010, while 0x1010 stays as it is.
    return reinterpret_cast<OcclusionBuffer*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
}

bool ResultBitIsSet(const uint32_t* bits, int32_t index)
{
    // Index 37 is bit 5 of word 1. Neither this nor SetResultBit checks the range; callers test
    // the index first, since a negative one would become a huge word number.
    return (bits[uint32_t(index) / 32u] >> (uint32_t(index) % 32u)) & 1u;
}
void SetResultBit(uint32_t* bits, int32_t index)
{
    bits[uint32_t(index) / 32u] |= 1u << (uint32_t(index) % 32u);
}

// Appends to target the indices of sources not yet in it (those below limit
// only); target's count is its valid count on entry. A bit set when one can
// be had, else a linear search, so that the result is complete either way.
void MergeIndexLists(VisibilityIndexList& target, int32_t limit, VisibilityResult* const* results, int32_t count,
                     VisibilityIndexList* VisibilityResult::*list)
{
    const int32_t bound = std::max(limit, 0);
    // Rounds up, so 33 indices take 2 words. A bound of zero takes no memory, and every source
    // index then fails the range test below.
    const uint32_t words = (uint32_t(bound) + 31u) / 32u;
    uint32_t* bits = words ? static_cast<uint32_t*>(AllocateTagged(words * 4u, kMergeBitsCategory, 16, __FILE__,
                                                                   __LINE__))
                           : nullptr;
    if (bits)
        std::memset(bits, 0, words * 4u);
    int32_t total = target.ValidCount();
    // total is captured by reference, so the linear search also covers what this merge has
    // appended, and an index shared by two sources is still added once.
    const auto seen = [&](int32_t index)
    {
        if (bits)
            return ResultBitIsSet(bits, index);
        for (int32_t i = 0; i < total; ++i)
            if (target.items[i] == index)
                return true;
        return false;
    };
    // The target's own entries are marked first, otherwise a source that repeats one would add it
    // again. Entries outside the bound have no bit and stay in the list unmarked.
    if (bits)
        for (int32_t i = 0; i < total; ++i)
            if (target.items[i] >= 0 && target.items[i] < bound)
                SetResultBit(bits, target.items[i]);
    // Result 0 is skipped because the target already stands for it.
    for (int32_t r = 1; r < count; ++r)
    {
        const VisibilityIndexList* source = results[r] ? results[r]->*list : nullptr;
        if (!source)
            continue;
        for (int32_t i = 0; i < source->ValidCount(); ++i)
        {
            const int32_t index = source->items[i];
            // The range test has to come before seen, which indexes the bit set without a check.
            // Merging {5, 7} into {3, 5} gives {3, 5, 7}; once the target is full, further indices
            // are dropped.
            if (index < 0 || index >= bound || seen(index) || total >= target.capacity)
                continue;
            target.items[total++] = index;
            if (bits)
                SetResultBit(bits, index);
        }
    }
    target.count = total;
    FreeTagged(bits, kMergeBitsCategory);
}

} // namespace

VisibilityResult* CreateResult(const VisibilityData* data, int32_t* objectBuffer, MemoryCategory category)
{
    // Null data counts as no objects and no clusters.
    const int32_t objectCount = std::max(0, GetVisibilityObjectCount(data));
    const int32_t clusterCount = data ? std::max(0, ReadVisibilityInt(data, VisibilityHeader::kClusterCount)) : 0;
    // In 64 bits: from 2^30 entries the byte size wraps in 32 and the list
    // would claim far more room than it was given.
    if (uint64_t(objectCount) > kMaximumResultEntries || uint64_t(clusterCount) > kMaximumResultEntries)
        return nullptr;
    const uint64_t objectBytes = uint64_t(objectCount) * sizeof(int32_t);
    const uint64_t clusterBytes = uint64_t(clusterCount) * sizeof(int32_t);
    // A buffer passed in must have room for one index per object; its size is not checked here.
    int32_t* objects = objectBuffer;
    if (!objects)
        objects = static_cast<int32_t*>(AllocateResultBlock(uint32_t(objectBytes), category));
    int32_t* clusterItems = static_cast<int32_t*>(AllocateResultBlock(uint32_t(clusterBytes), category));
    void* objectList = AllocateResultBlock(kIndexListBlockBytes, category);
    void* occlusion = AllocateResultBlock(kOcclusionBufferBlockBytes, category);
    void* memory = AllocateResultBlock(kVisibilityResultBlockBytes, category);
    void* clusterList = AllocateResultBlock(kIndexListBlockBytes, category);
    if (!objects || !clusterItems || !objectList || !occlusion || !memory || !clusterList)
    {
        // Nothing half made is handed out: the camera runs without occlusion.
        if (objects != objectBuffer)
            FreeTagged(objects, category);
        for (void* block : {static_cast<void*>(clusterItems), objectList, occlusion, memory, clusterList})
            FreeTagged(block, category);
        return nullptr;
    }
    std::memset(memory, 0, kVisibilityResultBlockBytes);
    VisibilityResult* result = new (memory) VisibilityResult();
    // Both lists start empty with one entry of room per object or cluster. As the writer accepts
    // each index once, a query over the same data cannot overfill them.
    result->objects = new (objectList) VisibilityIndexList{objects, objectCount, 0};
    result->occlusion = new (OcclusionBufferInBlock(occlusion)) OcclusionBuffer();
    result->clusters = new (clusterList) VisibilityIndexList{clusterItems, clusterCount, 0};
    return result;
}

void FreeResult(VisibilityResult* result, bool freeBuffer, MemoryCategory category)
{
    if (!result)
        return;
    // The item arrays go first, because their addresses are read from the list blocks freed below.
    // With freeBuffer false the object array is left to its owner, while the cluster array is
    // freed either way.
    if (freeBuffer && result->objects)
        FreeTagged(result->objects->items, category);
    if (result->clusters)
        FreeTagged(result->clusters->items, category);
    FreeTagged(result->objects, category);
    // Allocated with alignment 16, the block starts where the object does.
    FreeTagged(result->occlusion, category);
    FreeTagged(result->clusters, category);
    FreeTagged(result, category);
}

OcclusionBuffer* GetOcclusionBuffer(VisibilityResult* result)
{
    return result ? result->occlusion : nullptr;
}

void MergeResults(CullingResultsHolder* holder, const VisibilityData* data, VisibilityResult* const* results,
                  int32_t count)
{
    // Without a usable first result the holder is not touched and keeps its old count.
    if (!holder || !results || count <= 0 || !results[0] || !results[0]->objects)
        return;
    VisibilityResult& first = *results[0];
    holder->objectCount = first.objects->ValidCount();
    if (count <= 1)
        return;
    // The smaller capacity counts, because the merged count is written to both the holder and the
    // first list: room for 100 and 80 allows 80. A separate array in the holder must already
    // contain the first result's entries, as nothing copies them here.
    VisibilityIndexList merged{holder->objects ? holder->objects : first.objects->items,
                     std::min(holder->objectCapacity, first.objects->capacity), holder->objectCount};
    // The capacity doubles as the index limit, which suits lists with one entry of room per
    // object; an index at or above it is not merged.
    MergeIndexLists(merged, merged.capacity, results, count, &VisibilityResult::objects);
    holder->objectCount = merged.count;
    first.objects->count = merged.count;
    if (first.clusters)
    {
        // Without data the limit is zero, so no cluster of the later parts is added.
        const int32_t clusters = data ? ReadVisibilityInt(data, VisibilityHeader::kClusterCount) : 0;
        VisibilityIndexList& target = *first.clusters;
        target.count = target.ValidCount();
        MergeIndexLists(target, std::min(clusters, target.capacity), results, count, &VisibilityResult::clusters);
    }
    for (int32_t i = 1; i < count; ++i)
    {
        if (first.occlusion && results[i] && results[i]->occlusion)
            OcclusionBuffer::MergeFrom(*first.occlusion, *results[i]->occlusion);
    }
}

void ResultWriter::Open(QueryContext& context, VisibilityResult* result, const ViewState& view, bool keepDepth)
{
    *this = ResultWriter();
    m_Context = &context;
    // Without a result the writer is open but has no outputs: reports are dropped and IsDecided
    // answers true for every object.
    if (!result)
        return;
    m_Objects = result->objects;
    m_Clusters = result->clusters;
    // The depth a query reads cannot be the buffer it writes. Two null pointers are fine, hence
    // the first test.
    if (result->occluders && result->occluders == result->occlusion)
    {
        context.status = QueryStatus::InvalidInput;
        return;
    }
    const VisibilityData* data = context.area.data;
    m_ObjectCount = std::max(0, GetVisibilityObjectCount(data));
    m_ClusterCount = data ? std::max(0, ReadVisibilityInt(data, VisibilityHeader::kClusterCount)) : 0;
    const uint32_t objectWords = (uint32_t(m_ObjectCount) + 31u) / 32u;
    if (result->objectBits)
    {
        m_ObjectBits = result->objectBits;
        // The caller's array must hold all these words: 70 objects take 3 words, 12 bytes.
        std::memset(m_ObjectBits, 0, objectWords * 4u);
    }
    if (m_Objects || m_ObjectBits)
    {
        m_Decided = context.arena.AllocateWords(objectWords);
        if (!m_Decided)
        {
            context.status = QueryStatus::OutOfSpace;
            return;
        }
        if (const VisibilityIndexList* filter = result->objectFilter)
        {
            // Every object the filter does not list counts as decided.
            std::memset(m_Decided, 0xFF, objectWords * 4u);
            // Listing only object 2 turns the first word into 0xFFFFFFFB. The same bits thus serve
            // as filter and as guard against duplicates, and ReportObject needs a single test.
            for (int32_t i = 0; i < filter->ValidCount(); ++i)
            {
                const int32_t index = filter->items[i];
                if (index >= 0 && index < m_ObjectCount)
                    m_Decided[uint32_t(index) / 32u] &= ~(1u << (uint32_t(index) % 32u));
            }
        }
        else
            std::memset(m_Decided, 0, objectWords * 4u);
        if (m_Objects)
            m_Objects->count = 0;
        // These two lists only count: their items stay null and the values go to the caller's
        // arrays. Distances are bounded by the object count, sizes by the object list's capacity,
        // so with object bits alone no size is stored.
        if (result->distances)
            m_Distances = VisibilityIndexList{nullptr, m_ObjectCount, 0}, m_DistanceArray = result->distances;
        if (result->sizes)
            m_Sizes = VisibilityIndexList{nullptr, m_Objects ? m_Objects->capacity : 0, 0}, m_SizeArray = result->sizes;
    }
    if (m_Clusters)
    {
        m_ClusterMask = context.arena.AllocateWords((uint32_t(m_ClusterCount) + 31u) / 32u);
        if (!m_ClusterMask)
        {
            context.status = QueryStatus::OutOfSpace;
            return;
        }
        std::memset(m_ClusterMask, 0, (uint32_t(m_ClusterCount) + 31u) / 32u * 4u);
        m_Clusters->count = 0;
    }
    // Without keepDepth the buffer still receives the view but carries a null depth pointer.
    if ((m_Output = result->occlusion) != nullptr)
    {
        m_Output->valid = 1;
        m_Output->view = view;
        m_Output->depth = keepDepth ? m_Output->samples : nullptr;
        m_Output->farValue = 0.0f;
    }
    // Earlier depth is taken over only from a buffer marked valid.
    if (result->occluders && result->occluders->valid)
    {
        m_InputDepth = result->occluders->depth;
        m_InputFar = result->occluders->farValue;
    }
}

void ResultWriter::Close()
{
    // A second Close, or one on a writer that was not opened, ends here, because the context
    // pointer is cleared below.
    if (!m_Context)
        return;
    // The bit sets go back in the reverse of the order Open took them.
    if (m_ClusterMask)
        m_Context->arena.ReleaseWords(m_ClusterMask);
    if (m_Decided)
        m_Context->arena.ReleaseWords(m_Decided);
    m_ClusterMask = m_Decided = nullptr;
    // A list that counted past its room is cut short, so the whole query becomes OutOfSpace,
    // replacing an earlier status. The distance and size counters are not tested.
    if ((m_Objects && m_Objects->count > m_Objects->capacity) || (m_Clusters && m_Clusters->count > m_Clusters->capacity))
        m_Context->status = QueryStatus::OutOfSpace;
    m_Context = nullptr;
}

void ResultWriter::ReportObject(int32_t object, float squaredDistance, float area)
{
    if (!m_Decided || object < 0 || object >= m_ObjectCount || ResultBitIsSet(m_Decided, object))
        return;
    // Marked before anything is written, so a later report of the same object is ignored and the
    // first distance and area stand.
    SetResultBit(m_Decided, object);
    if (m_Objects)
        m_Objects->Append(object);
    if (m_ObjectBits)
        SetResultBit(m_ObjectBits, object);
    // Each accepted object moves this counter by one, as it does the object list, so entry k here
    // belongs to entry k there. When full, the value is skipped but still counted.
    if (m_DistanceArray)
    {
        if (m_Distances.count < m_Distances.capacity)
            m_DistanceArray[m_Distances.count] = squaredDistance;
        ++m_Distances.count;
    }
    if (m_SizeArray)
    {
        if (m_Sizes.count < m_Sizes.capacity)
            m_SizeArray[m_Sizes.count] = area;
        ++m_Sizes.count;
    }
}

bool ResultWriter::IsDecided(int32_t object) const
{
    // An index outside the objects counts as decided, in line with ReportObject, which would
    // ignore it.
    return !m_Decided || object < 0 || object >= m_ObjectCount || ResultBitIsSet(m_Decided, object);
}

void ResultWriter::MarkDecided(int32_t object)
{
    // Sets the bit without listing the object, so later reports of it are dropped.
    if (m_Decided && object >= 0 && object < m_ObjectCount)
        SetResultBit(m_Decided, object);
}

void ResultWriter::ReportCluster(int32_t cluster)
{
    // Clusters have no filter: a set bit means only that the cluster is already listed.
    if (!m_ClusterMask || !m_Clusters || cluster < 0 || cluster >= m_ClusterCount ||
        ResultBitIsSet(m_ClusterMask, cluster))
        return;
    SetResultBit(m_ClusterMask, cluster);
    m_Clusters->Append(cluster);
}
