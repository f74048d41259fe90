#pragma once

#include "core/sync/CriticalSection.h"
#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingIdTree.h"
#include "lighting/runtime/base/LightingObjectId.h"
#include "lighting/runtime/base/RuntimeString.h"

#include <cstdint>

// A fresh statistic's minimum: above any time the runtime records.
constexpr double kLightingStatisticStartMinimum = 1.0e30;
// TicksToTime's unit: microseconds.
constexpr double kLightingTicksToTimeScale = 1.0e6;

// One running statistic.
struct LightingStatistic
{
    double last = 0.0;
    double maximum = 0.0;
    double minimum = kLightingStatisticStartMinimum;
    double sum = 0.0;
    uint64_t count = 0;
};

// Per-object statistics: the id, then n slots stored as five arrays.
template <int N>
struct LightingKeyedStatistics
{
    static constexpr int kSlots = N;
    LightingObjectId id;
    double last[N];
    double maximum[N];
    double minimum[N];
    double sum[N];
    uint64_t count[N];

    LightingStatistic Slot(int slot) const
    {
        return {last[slot], maximum[slot], minimum[slot], sum[slot], count[slot]};
    }
};

// One sample for a keyed table.
struct LightingKeyedSample
{
    const LightingObjectId* id;
    int32_t slot;
    double value;
};

// Running statistics of how long the runtime's steps take: sixteen global ones
// and three tables keyed by object id (8, 2 and 4 slots per record). The worker
// records while the host reads, so every access goes under the block's lock.
class LightingTimingStats
{
public:
    static constexpr int kGlobalCount = 16;

    LightingTimingStats();
    LightingTimingStats(const LightingTimingStats&) = delete;
    LightingTimingStats& operator=(const LightingTimingStats&) = delete;

    void Record(int32_t index, double value);
    void Record0(double value) { Record(0, value); }
    void Record1(double value) { Record(1, value); }
    void Record3(double value) { Record(3, value); }

    // table: 1, 2 or 3. Creates the id's record on its first sample.
    void RecordKeyed(int32_t table, const LightingKeyedSample& sample);

    // Insert the id with the table's count as its index and append a fresh
    // record; the new index, or -1 when either could not be had.
    static int32_t AddKeyedEntry1(const LightingObjectId& id, LightingIdTree& index,
                                  LightingVector<LightingKeyedStatistics<8>>& table);
    static int32_t AddKeyedEntry2(const LightingObjectId& id, LightingIdTree& index,
                                  LightingVector<LightingKeyedStatistics<2>>& table);
    static int32_t AddKeyedEntry3(const LightingObjectId& id, LightingIdTree& index,
                                  LightingVector<LightingKeyedStatistics<4>>& table);

    // Copies taken under the lock, for the host.
    LightingStatistic Global(int32_t index);
    // False when the id has no record in that table.
    bool Keyed(int32_t table, const LightingObjectId& id, int32_t slot, LightingStatistic& out);
    // The record index of the id in that table, -1 when it has none.
    int32_t KeyedIndex(int32_t table, const LightingObjectId& id);

    CriticalSection& Lock() { return m_Lock; }
    const LightingVector<LightingKeyedStatistics<8>>& Table1() const { return m_Table1; }
    const LightingVector<LightingKeyedStatistics<2>>& Table2() const { return m_Table2; }
    const LightingVector<LightingKeyedStatistics<4>>& Table3() const { return m_Table3; }

    RuntimeString& Label() { return m_Label; }

private:
    [[maybe_unused]] uint32_t m_Leading[4] = {};
    LightingIdTree m_Index1;
    LightingIdTree m_Index2;
    LightingIdTree m_Index3;
    LightingVector<LightingKeyedStatistics<8>> m_Table1;
    LightingVector<LightingKeyedStatistics<2>> m_Table2;
    LightingVector<LightingKeyedStatistics<4>> m_Table3;
    [[maybe_unused]] uint32_t m_Reserved[4] = {};
    double m_Last[kGlobalCount];
    double m_Maximum[kGlobalCount];
    double m_Minimum[kGlobalCount];
    double m_Sum[kGlobalCount];
    uint64_t m_Count[kGlobalCount];
    CriticalSection m_Lock;
    RuntimeString m_Label;
};

// A high-resolution counter difference in the statistics' unit.
double TicksToTime(uint64_t ticks);
// A 32-bit difference is widened without sign (2^32 added when it reads
// negative as signed) before the conversion.
double TicksToTime32(int32_t ticks);
