#pragma once

#include "core/memory/Allocation.h"
#include "web/analytics/AnalyticsMemory.h"

#include <atomic>
#include <cstdint>

// Counts, while it lives, the blocks taken and given back in the two analytics
// categories, on every thread: after a shutdown each category must have given
// back as many blocks as it took. One at a time.
class AnalyticsBlockCount
{
public:
    AnalyticsBlockCount()
    {
        for (int i = 0; i < 2; ++i)
            s_Taken[i] = s_Returned[i] = 0;
        SetAllocationObserver(&Taken);
        SetFreeObserver(&Returned);
    }
    ~AnalyticsBlockCount()
    {
        SetAllocationObserver(nullptr);
        SetFreeObserver(nullptr);
    }
    AnalyticsBlockCount(const AnalyticsBlockCount&) = delete;
    AnalyticsBlockCount& operator=(const AnalyticsBlockCount&) = delete;

    // index 0: category 85, 1: category 5.
    static int64_t TakenIn(int index) { return s_Taken[index].load(); }
    static int64_t Outstanding(int index) { return s_Taken[index].load() - s_Returned[index].load(); }

private:
    static int IndexOf(MemoryCategory category)
    {
        return category == kAnalyticsMemory ? 0 : category == kAnalyticsRecordMemory ? 1 : -1;
    }
    static void Taken(uint32_t, MemoryCategory category)
    {
        if (const int index = IndexOf(category); index >= 0)
            ++s_Taken[index];
    }
    static void Returned(MemoryCategory category)
    {
        if (const int index = IndexOf(category); index >= 0)
            ++s_Returned[index];
    }
    static inline std::atomic<int64_t> s_Taken[2];
    static inline std::atomic<int64_t> s_Returned[2];
};
