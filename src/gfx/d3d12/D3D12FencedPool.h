#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Objects the GPU may still use, each under the fence value its submission
// signals, and the idle ones that may be taken again. Pending entries are in
// submission order, so recycling stops at the first one not yet reached.
template <class T> class D3D12FencedPool
{
public:
    D3D12FencedPool() { m_Idle.reserve(8); }

    // The last idle object, or null when none is idle.
    T* TakeIdle()
    {
        if (m_Idle.empty())
            return nullptr;
        T* object = m_Idle.back();
        m_Idle.pop_back();
        return object;
    }
    void AddIdle(T* object) { m_Idle.push_back(object); }
    void AddPending(uint64_t fenceValue, T* object) { m_Pending.push_back({fenceValue, object}); }

    // Every pending object whose fence value is at most completed becomes idle.
    void Recycle(uint64_t completed)
    {
        while (!m_Pending.empty() && m_Pending.front().fenceValue <= completed)
        {
            m_Idle.push_back(m_Pending.front().object);
            m_Pending.pop_front();
        }
    }
    // Every pending object becomes idle (the GPU is known to be done).
    void RecycleAll() { Recycle(UINT64_MAX); }

    // Hands every idle object to destroy and empties the idle array.
    template <class Destroy> void DestroyIdle(Destroy&& destroy)
    {
        for (T* object : m_Idle)
            destroy(object);
        m_Idle.clear();
    }

    size_t IdleCount() const { return m_Idle.size(); }
    size_t PendingCount() const { return m_Pending.size(); }
    uint64_t PendingFenceValue(size_t index) const { return m_Pending[index].fenceValue; }
    T* PendingObject(size_t index) const { return m_Pending[index].object; }

private:
    struct Pending
    {
        uint64_t fenceValue;
        T* object;
    };
    std::vector<T*> m_Idle;
    std::deque<Pending> m_Pending;
};
