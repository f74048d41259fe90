/*
 * Keeps running last, maximum, minimum, sum and count values for timing samples, some in fixed
 * global slots and some per object id. For a keyed sample, an id tree gives the position of the
 * object's record in the matching table, and an unknown id gets a new record first. The recording
 * and reading methods here share one lock, and readers get copies. The tick conversions at the end
 * turn counter differences into microseconds.
 */
#include "lighting/runtime/base/LightingTimingStats.h"

#include "lighting/runtime/base/LightingThread.h"

namespace
{

// A fresh record starts at maximum 0 and minimum 1e30, so an ordinary first sample sets both:
// samples 5, 3 and 4 leave last 4, maximum 5, minimum 3, sum 12 and count 3.
inline void RecordStatisticSample(double& last, double& maximum, double& minimum, double& sum, uint64_t& count,
                                  double x)
{
    ++count;
    last = x;
    if (x > maximum)
        maximum = x;
    if (!(x > minimum))
        minimum = x;
    sum += x;
}

template <int N>
void ResetKeyedStatistics(LightingKeyedStatistics<N>& record, const LightingObjectId& id)
{
    record.id = id;
    for (int i = 0; i < N; ++i)
    {
        record.last[i] = 0.0;
        record.maximum[i] = 0.0;
        record.minimum[i] = kLightingStatisticStartMinimum;
        record.sum[i] = 0.0;
        record.count[i] = 0;
    }
}

template <int N>
int32_t AddKeyedStatisticsEntry(const LightingObjectId& id, LightingIdTree& index,
                                LightingVector<LightingKeyedStatistics<N>>& table)
{
    // The count before the append is the new record's position: with 3 records present it gets
    // index 3.
    const int32_t position = table.Count();
    bool added = false;
    LightingIdTree::Node* node = index.InsertUnique(id, position, added);
    if (node == index.End())
        return -1;
    // A node already in the tree carries -1 from an earlier failed append when RecordKeyedSample
    // calls; it now points at the record about to be added.
    if (!added)
        node->index = position;
    LightingKeyedStatistics<N> record;
    ResetKeyedStatistics(record, id);
    if (!table.PushBack(record))
    {
        // Without its record the entry would point past the table.
        node->index = -1;
        return -1;
    }
    return position;
}

template <int N>
void RecordKeyedSample(LightingIdTree& index, LightingVector<LightingKeyedStatistics<N>>& table,
                       const LightingKeyedSample& sample, int32_t (*add)(const LightingObjectId&, LightingIdTree&,
                                                                         LightingVector<LightingKeyedStatistics<N>>&))
{
    // Checked before the lookup, so a bad slot creates no record.
    if (sample.slot < 0 || sample.slot >= N)
        return;
    LightingIdTree::Node* node = index.Find(*sample.id);
    // Here -1 covers both an id not in the tree and a node whose record could not be appended;
    // either way the add is tried.
    int32_t position = node == index.End() ? -1 : node->index;
    if (position < 0)
        position = add(*sample.id, index, table);
    if (position < 0)
        return;
    LightingKeyedStatistics<N>& record = table[position];
    const int32_t s = sample.slot;
    RecordStatisticSample(record.last[s], record.maximum[s], record.minimum[s], record.sum[s], record.count[s],
                          sample.value);
}

// Leaves out untouched when it returns false, which includes a node whose index is -1.
template <int N>
bool ReadKeyedSample(LightingIdTree& index, const LightingVector<LightingKeyedStatistics<N>>& table,
                     const LightingObjectId& id, int32_t slot, LightingStatistic& out)
{
    LightingIdTree::Node* node = index.Find(id);
    if (node == index.End() || node->index < 0 || slot < 0 || slot >= N)
        return false;
    out = table[node->index].Slot(slot);
    return true;
}

} // namespace

LightingTimingStats::LightingTimingStats()
{
    for (int i = 0; i < kGlobalCount; ++i)
    {
        m_Last[i] = 0.0;
        m_Maximum[i] = 0.0;
        m_Minimum[i] = kLightingStatisticStartMinimum;
        m_Sum[i] = 0.0;
        m_Count[i] = 0;
    }
}

void LightingTimingStats::Record(int32_t index, double value)
{
    if (index < 0 || index >= kGlobalCount)
        return;
    ScopedLock lock(m_Lock);
    RecordStatisticSample(m_Last[index], m_Maximum[index], m_Minimum[index], m_Sum[index], m_Count[index], value);
}

// The lock is held across lookup, add and update, so no reader that takes it sees an index without
// its record. The AddKeyedEntry functions take no lock themselves.
void LightingTimingStats::RecordKeyed(int32_t table, const LightingKeyedSample& sample)
{
    ScopedLock lock(m_Lock);
    switch (table)
    {
    case 1:
        RecordKeyedSample(m_Index1, m_Table1, sample, &AddKeyedEntry1);
        break;
    case 2:
        RecordKeyedSample(m_Index2, m_Table2, sample, &AddKeyedEntry2);
        break;
    case 3:
        RecordKeyedSample(m_Index3, m_Table3, sample, &AddKeyedEntry3);
        break;
    default:
        break;
    }
}

int32_t LightingTimingStats::AddKeyedEntry1(const LightingObjectId& id, LightingIdTree& index,
                                            LightingVector<LightingKeyedStatistics<8>>& table)
{
    return AddKeyedStatisticsEntry(id, index, table);
}

int32_t LightingTimingStats::AddKeyedEntry2(const LightingObjectId& id, LightingIdTree& index,
                                            LightingVector<LightingKeyedStatistics<2>>& table)
{
    return AddKeyedStatisticsEntry(id, index, table);
}

int32_t LightingTimingStats::AddKeyedEntry3(const LightingObjectId& id, LightingIdTree& index,
                                            LightingVector<LightingKeyedStatistics<4>>& table)
{
    return AddKeyedStatisticsEntry(id, index, table);
}

// An index out of range gives a default statistic: zeros with the start minimum of 1e30.
LightingStatistic LightingTimingStats::Global(int32_t index)
{
    if (index < 0 || index >= kGlobalCount)
        return {};
    ScopedLock lock(m_Lock);
    return {m_Last[index], m_Maximum[index], m_Minimum[index], m_Sum[index], m_Count[index]};
}

bool LightingTimingStats::Keyed(int32_t table, const LightingObjectId& id, int32_t slot, LightingStatistic& out)
{
    ScopedLock lock(m_Lock);
    switch (table)
    {
    case 1:
        return ReadKeyedSample(m_Index1, m_Table1, id, slot, out);
    case 2:
        return ReadKeyedSample(m_Index2, m_Table2, id, slot, out);
    case 3:
        return ReadKeyedSample(m_Index3, m_Table3, id, slot, out);
    default:
        return false;
    }
}

int32_t LightingTimingStats::KeyedIndex(int32_t table, const LightingObjectId& id)
{
    ScopedLock lock(m_Lock);
    LightingIdTree* index = table == 1 ? &m_Index1 : table == 2 ? &m_Index2 : table == 3 ? &m_Index3 : nullptr;
    if (!index)
        return -1;
    LightingIdTree::Node* node = index->Find(id);
    return node == index->End() ? -1 : node->index;
}

double TicksToTime(uint64_t ticks)
{
    const uint64_t frequency = ReadPerformanceFrequency();
    if (frequency == 0)
        return 0.0;
    // With a frequency of 10,000,000 per second, 25,000 ticks are 0.0025 seconds and give 2500.
    return double(ticks) / double(frequency) * kLightingTicksToTimeScale;
}

double TicksToTime32(int32_t ticks)
{
    int64_t wide = ticks;
    // A difference of -1 becomes 4294967295; casting it straight to 64 bits would extend the sign
    // into a far larger count.
    if (wide < 0)
        wide += int64_t(1) << 32;
    return TicksToTime(uint64_t(wide));
}
