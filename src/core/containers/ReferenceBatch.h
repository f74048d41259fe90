#pragma once

#include <atomic>
#include <cstdint>

// Reference increments gathered while filling many records that share a few
// objects (the draw nodes of one renderer class mostly share their materials
// and meshes), applied with one atomic add per object when the batch is
// flushed or destroyed. Jobs filling nodes side by side would otherwise take
// turns over the same counters' cache lines for every node.
//
// Only for objects that something else keeps alive until the flush: the
// gathered references do not count before it.
class ReferenceBatch
{
public:
    ReferenceBatch() = default;
    ReferenceBatch(const ReferenceBatch&) = delete;
    ReferenceBatch& operator=(const ReferenceBatch&) = delete;
    ~ReferenceBatch() { Flush(); }

    void Add(std::atomic<int32_t>& counter)
    {
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            if (m_Entries[i].counter == &counter)
            {
                ++m_Entries[i].pending;
                return;
            }
        }
        if (m_Count == kEntries)
            Flush();
        m_Entries[m_Count++] = {&counter, 1};
    }

    // Takes back one reference gathered and not yet applied; false when the
    // batch holds none of that counter (it was flushed since), and the caller
    // gives the reference back through the object's own release.
    bool TakeBack(const std::atomic<int32_t>& counter)
    {
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            if (m_Entries[i].counter == &counter && m_Entries[i].pending > 0)
            {
                --m_Entries[i].pending;
                return true;
            }
        }
        return false;
    }

    void Flush()
    {
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            if (m_Entries[i].pending > 0)
                m_Entries[i].counter->fetch_add(m_Entries[i].pending, std::memory_order_relaxed);
        }
        m_Count = 0;
    }

private:
    static constexpr uint32_t kEntries = 8;
    struct Entry
    {
        std::atomic<int32_t>* counter;
        int32_t pending;
    };
    Entry m_Entries[kEntries] = {};
    uint32_t m_Count = 0;
};
