/*
 * Answers culling calls from sets and values that a test fills in beforehand, and keeps the
 * handles, counts and contexts it was given for checking afterwards. An occlusion query goes
 * through creation, its parts and a merge, and only the merge writes the chosen indices into the
 * array passed at creation. Shadow queries are computed first and then asked for candidates, and a
 * wrong order is counted. Query part and shadow calls share one mutex where they record from jobs,
 * while the box and sphere filters count with atomics.
 */
#pragma once

#include "support/CullingModuleDouble.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

// A culling module whose box filter keeps a chosen set of indices, whose
// occlusion query writes a chosen result and whose query parts report chosen
// status bytes; shadow queries hand out a chosen candidate set. It records
// what it was asked.
class FakeCullingModule : public CullingModuleDouble
{
public:
    // The module's own address serves as the context, so a test can compare lastContext with the
    // module to see that the context was passed on.
    void* GetVisibilityContext(void*) override { return this; }
    void FilterBoxes(const float*, void* context, int32_t* indices, int32_t& count) override
    {
        ++filterCalls;
        lastContext = context;
        int32_t kept = 0;
        // Compacts in place and keeps the order. The write position never passes the read
        // position, so no unread index is lost: 4, 7, 9 with 4 and 9 visible becomes 4, 9 and a
        // count of 2.
        for (int32_t i = 0; i < count; ++i)
            if (visible.count(indices[i]))
                indices[kept++] = indices[i];
        count = kept;
    }
    // Spheres in visibleSpheres pass; called from the tracker jobs.
    void MarkVisibleSpheres(const float*, void* context, int32_t begin, int32_t end, uint8_t* states, uint8_t bit,
                            bool clear) override
    {
        ++sphereCalls;
        lastContext = context;
        // Only the given bit changes. Without clear, a sphere outside the set keeps the bit it
        // had.
        for (int32_t i = begin; i < end; ++i)
        {
            if (visibleSpheres.count(i))
                states[i] |= bit;
            else if (clear)
                states[i] &= uint8_t(~bit);
        }
    }
    int32_t GetOcclusionEntryCount(void*) override { return entryCount; }
    uint32_t CreateOcclusionQuery(void*, int32_t* indices, int32_t capacity, int32_t mode) override
    {
        queryMode = mode;
        // The caller's array is borrowed, not copied, so it must stay valid until MergeQueryParts
        // has written to it.
        resultStorage = indices;
        resultCapacity = capacity;
        return kQueryHandle;
    }
    void* GetOcclusionResult(uint32_t) override { return this; }
    int32_t GetOcclusionResultCount(uint32_t) override { return resultCount; }
    uint32_t CreateQueryPart(uint32_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const uint32_t handle = nextPart++;
        partsCreated.push_back(handle);
        return handle;
    }
    uint8_t RunQueryPart(uint32_t handle, const void*, int32_t partIndex, int32_t partCount) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        partsRun.push_back(handle);
        lastPartCount = partCount;
        // Parts without a chosen status report 0, so an empty partStatus gives 0 for every part.
        return size_t(partIndex) < partStatus.size() ? partStatus[size_t(partIndex)] : 0;
    }
    void MergeQueryParts(const uint32_t* handles, int32_t count) override
    {
        merged.assign(handles, handles + count);
        ++mergeCalls;
        // The merged result: the chosen indices, written into the query's array.
        resultCount = 0;
        for (int32_t index : queryResult)
            if (resultCount < resultCapacity)
                resultStorage[resultCount++] = index;
    }
    void ReleaseQueryPart(uint32_t handle) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        partsReleased.push_back(handle);
    }
    void ReleaseQuery(uint32_t handle, int32_t, int32_t category) override
    {
        queriesReleased.push_back(handle);
        releaseCategory = category;
    }
    uint32_t CreateShadowQuery(void*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const uint32_t handle = nextShadow++;
        shadowQueries.push_back(handle);
        return handle;
    }
    void ComputeShadowQuery(uint32_t handle, const int32_t*, int32_t receiverCount, const float*, int32_t boxCount,
                            const Vector3&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        shadowComputed.push_back(handle);
        lastReceiverCount = receiverCount;
        lastBoxCount = boxCount;
    }
    int32_t QueryShadowCasters(uint32_t handle, int32_t, int32_t begin, int32_t end, int32_t* out) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The candidate query must come after its shadow query was computed.
        if (std::find(shadowComputed.begin(), shadowComputed.end(), handle) == shadowComputed.end())
            ++queriesBeforeCompute;
        int32_t n = 0;
        // Writes the candidates of the half-open range in ascending order; out needs room for up
        // to end - begin entries. With candidates 2 and 5, the range 0 to 4 yields only 2.
        for (int32_t i = begin; i < end; ++i)
            if (shadowCandidates.count(i))
                out[n++] = i;
        return n;
    }
    void ReleaseShadowQuery(uint32_t handle) override { shadowReleased.push_back(handle); }

    // Public, so a test can put the handle into a render scope without creating a query.
    static constexpr uint32_t kQueryHandle = 77;
    std::mutex mutex;
    std::set<int32_t> visible;
    std::atomic<int32_t> filterCalls{0};
    std::atomic<void*> lastContext{nullptr};
    std::set<int32_t> visibleSpheres;
    std::atomic<int32_t> sphereCalls{0};
    int32_t entryCount = 0;
    // A value of -1 here and in the other recorded fields means that the call has not come yet.
    int32_t queryMode = -1;
    int32_t* resultStorage = nullptr;
    int32_t resultCapacity = 0;
    int32_t resultCount = 0;
    std::vector<int32_t> queryResult;
    uint32_t nextPart = 100;
    std::vector<uint32_t> partsCreated, partsRun, partsReleased, merged, queriesReleased;
    std::vector<uint8_t> partStatus;
    int32_t lastPartCount = 0;
    int32_t mergeCalls = 0;
    int32_t releaseCategory = -1;
    uint32_t nextShadow = 500;
    std::vector<uint32_t> shadowQueries, shadowComputed, shadowReleased;
    int32_t lastReceiverCount = -1, lastBoxCount = -1;
    int32_t queriesBeforeCompute = 0;
    std::set<int32_t> shadowCandidates;
};
