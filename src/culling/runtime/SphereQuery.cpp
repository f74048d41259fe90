/*
 * Compacts one range of object indices by testing bounding spheres against what a camera's query
 * left behind. Each readable sphere first meets the occlusion buffer, if there is one. Flagged
 * survivors gather at the front of the range and go through the cluster query together, while the
 * other entries wait in a temporary array that is appended afterwards. When an input or memory is
 * missing, the affected entries stay in the range.
 */
#include "culling/runtime/SphereQuery.h"

#include "core/memory/Allocation.h"
#include "culling/runtime/ClusterReach.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/VisibilityResult.h"

#include <cstring>

namespace
{

constexpr MemoryCategory kSphereQueryCategory = MemoryCategory::FrameTemporary;

} // namespace

int32_t CullSpheres(const SphereCullRequest& request, SphereCullRange& range)
{
    const CullingResultsHolder* holder = request.holder;
    if (!holder || !holder->useVisibility || !request.indices || range.count <= 0 || range.start < 0)
        return range.count;
    int32_t* indices = request.indices;
    const OcclusionBuffer* occlusion = holder->result ? GetOcclusionBuffer(holder->result) : nullptr;
    int32_t* aside = static_cast<int32_t*>(
        AllocateTagged(size_t(range.count) * sizeof(int32_t), kSphereQueryCategory, 16, __FILE__, __LINE__));
    if (!aside)
        return range.count;

    // kept does not run ahead of p, so writing at the front cannot overwrite an index still to be
    // read. For flagged 7, unflagged 3, occluded 9 and flagged 4, the front becomes 7, 4 and aside
    // holds 3.
    int32_t kept = range.start, setAside = 0;
    for (int32_t p = range.start; p < range.start + range.count; ++p)
    {
        const int32_t i = indices[p];
        if (i < 0 || i >= request.sphereCount || !request.spheres)
        {
            aside[setAside++] = i;
            continue;
        }
        const float* s = request.spheres + 4 * int64_t(i);
        const double r = s[3];
        const float minimum[3] = {float(double(s[0]) - r), float(double(s[1]) - r), float(double(s[2]) - r)};
        const float maximum[3] = {float(double(s[0]) + r), float(double(s[1]) + r), float(double(s[2]) + r)};
        if (occlusion && !occlusion->TestBox(minimum, maximum))
            continue;
        if (request.flags && request.flags[i] != 0)
            indices[kept++] = i;
        else
            aside[setAside++] = i;
    }

    VisibilityIndexList candidates;
    candidates.items = indices + range.start;
    candidates.capacity = candidates.count = kept - range.start;
    // Both lists use the same storage but have their own counts, so when the cluster stage is
    // skipped survivors still counts every candidate.
    VisibilityIndexList survivors = candidates;
    if (candidates.count > 0)
    {
        // Without a work buffer the cluster stage cannot run: its candidates stay.
        if (void* buffer = AllocateTagged(kQueryWorkBufferBytes, kSphereQueryCategory, 16, __FILE__, __LINE__))
        {
            QueryWorkArea* area = QueryWorkArea::Create(buffer, request.data);
            area->gates = request.gates;
            area->listener = request.listener;
            RunSphereClusterQuery(*area, survivors, request.spheres, request.sphereCount,
                                  holder->result ? holder->result->clusters : nullptr, &candidates);
            FreeTagged(buffer, kSphereQueryCategory);
        }
    }
    const int32_t n = survivors.ValidCount();
    // Closes the gap the cluster stage left: if it dropped 4 from 7, 4 with 3 set aside, the range
    // becomes 7, 3 and the count 2.
    std::memcpy(indices + range.start + n, aside, size_t(setAside) * sizeof(int32_t));
    FreeTagged(aside, kSphereQueryCategory);
    return range.count = n + setAside;
}
