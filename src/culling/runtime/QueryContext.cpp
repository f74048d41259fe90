/*
 * Opens a query by lending it nearly all free space of the work area's arena, and closes it by
 * reporting the counters and rewinding that arena. Contexts on one area must therefore close in
 * reverse order of opening.
 */
#include "culling/runtime/QueryContext.h"

#include <algorithm>

const QueryCounterName kReportedQueryCounters[7] = {
    {0, "cells visited"}, {1, "portals visited"}, {2, "portals culled"}, {3, "objects tested"},
    {6, "objects visible"}, {4, "clusters reached"}, {11, "nodes used"},
};

QueryContext::QueryContext(QueryWorkArea& workArea, uint32_t queryFlags) : area(workArea), flags(queryFlags)
{
    // All free space but 16 bytes, in whole 16-byte steps.
    WorkArena& parent = area.arena;
    m_ParentPosition = parent.current;
    const size_t free = parent.Free();
    // With 100 bytes free, 84 are left after the reserve and 80 are taken; 16 or fewer give an
    // empty arena.
    const size_t take = free > 16 ? (free - 16) & ~size_t(15) : 0;
    arena.Reset(parent.current, parent.current + take);
    parent.current += take;
    arenaCounterAtOpen = area.arenaCounter;
    if (uint32_t* block = arena.AllocateWords(uint32_t(kQueryCounterCount)))
    {
        counters = reinterpret_cast<int32_t*>(block);
        // Marks a counter as untouched, so the report can leave it out yet still show a real 0.
        std::fill(counters, counters + kQueryCounterCount, -1);
    }
}

QueryContext::~QueryContext()
{
    if (counters && WantsDebug(kQueryReportCounters))
    {
        for (const QueryCounterName& entry : kReportedQueryCounters)
        {
            if (counters[entry.counter] >= 0)
                area.listener->ReportValue(entry.name, counters[entry.counter]);
        }
    }
    if (counters)
        arena.ReleaseWords(reinterpret_cast<uint32_t*>(counters));
    area.arenaCounter = arenaCounterAtOpen;
    area.arena.Release(m_ParentPosition);
    // The floating-point scope, the last member, restores the masks after this body.
}

void QueryContext::Count(int32_t counter, int32_t amount)
{
    if (!counters || counter < 0 || counter >= kQueryCounterCount)
        return;
    // Lifts the -1 marker first, so adding 3 gives 3, not 2.
    counters[counter] = std::max(counters[counter], 0) + amount;
}
