#pragma once

#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingObjectId.h"

#include <cstdint>

// Ids kept strictly ascending in one contiguous key array, with their values
// (object pointers or 32-bit values) in a second array of the same order, so a
// look-up touches only the keys.
template <class V = void*>
class LightingIdMap
{
public:
    LightingIdMap()
    {
        m_Keys.Allocate(4);
        m_Values.Allocate(4);
    }

    int32_t Count() const { return m_Keys.Count(); }
    const LightingObjectId& KeyAt(int32_t index) const { return m_Keys[index]; }
    V ValueAt(int32_t index) const { return m_Values[index]; }
    LightingVector<LightingObjectId>& Keys() { return m_Keys; }
    LightingVector<V>& Values() { return m_Values; }

    // The first index whose key is not less than id, or the count: a stepping
    // search from the middle whose step halves down to 1.
    int32_t LowerBound(const LightingObjectId& id) const
    {
        const int32_t count = m_Keys.Count();
        const LightingObjectId* keys = m_Keys.Begin();
        int32_t index = count / 2;
        int32_t step = count / 4 > 1 ? count / 4 : 1;
        while (index < count)
        {
            // Both possible next probes load while this one is compared.
            __builtin_prefetch(keys + (index >= step ? index - step : 0));
            __builtin_prefetch(keys + (index + step < count ? index + step : index));
            // Written without branches on the comparisons: only the rarely
            // taken exit branches, so a search costs no mispredicted jumps.
            const bool notGreater = !KeyLess(keys[index], id);
            const bool previousLess = index == 0 || KeyLess(keys[index - 1], id);
            if (notGreater & previousLess)
                return index;
            index += notGreater ? -step : step;
            index = index < 0 ? 0 : index;
            step = step > 1 ? step / 2 : 1;
        }
        return count;
    }

    // Null (or 0) unless a key equals id in all 16 bytes.
    V Find(const LightingObjectId& id) const
    {
        const int32_t index = LowerBound(id);
        return index < m_Keys.Count() && m_Keys[index] == id ? m_Values[index] : V{};
    }

    // The position of the id among the keys, or -1.
    int32_t IndexOf(const LightingObjectId& id) const
    {
        const int32_t index = LowerBound(id);
        return index < m_Keys.Count() && m_Keys[index] == id ? index : -1;
    }

    bool Contains(const LightingObjectId& id) const
    {
        const int32_t index = LowerBound(id);
        return index < m_Keys.Count() && m_Keys[index] == id;
    }

    // No test for an equal key: callers look the id up first. -1 when the
    // arrays could not grow.
    int32_t Insert(const LightingObjectId& id, V value)
    {
        const int32_t index = LowerBound(id);
        if (!m_Keys.InsertAt(index, id))
            return -1;
        if (!m_Values.InsertAt(index, value))
        {
            m_Keys.EraseAt(index);
            return -1;
        }
        return index;
    }

    // The value, which the caller owns from now on; null and -1 when absent.
    V Remove(const LightingObjectId& id, int32_t& index)
    {
        index = LowerBound(id);
        if (index >= m_Keys.Count() || m_Keys[index] != id)
        {
            index = -1;
            return V{};
        }
        const V value = m_Values[index];
        m_Keys.EraseAt(index);
        m_Values.EraseAt(index);
        return value;
    }

private:
    // The id order with bitwise instead of short-circuit operators.
    static bool KeyLess(const LightingObjectId& a, const LightingObjectId& b)
    {
        return (a.first < b.first) | ((a.first == b.first) & (a.second < b.second));
    }

    LightingVector<LightingObjectId> m_Keys;
    LightingVector<V> m_Values;
};

template <class V>
bool IdMapContains(const LightingIdMap<V>& map, const LightingObjectId& id)
{
    return map.Contains(id);
}

template <class V>
int32_t IdMapLowerBound(const LightingIdMap<V>& map, const LightingObjectId& id)
{
    return map.LowerBound(id);
}
