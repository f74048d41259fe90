/*
 * Resolves a property name to an accessor in steps, so that later reads and writes need no search.
 * Add fills the next slot of four parallel arrays, Bind puts the name's key in a binding, and Find
 * turns that key into a slot index. Find leaves the binding unchanged, so the caller must store
 * the index and a target in it before GetValue or SetValue can reach an accessor.
 */
#include "app/NamedPropertyTable.h"

#include "core/hash/Crc32.h"

bool NamedPropertyTable::Add(const char* name, int32_t value, Getter getter, Setter setter)
{
    if (m_Count >= kCapacity)
        return false;
    m_NameKeys[m_Count] = CRC32OfString(name);
    m_Getters[m_Count] = getter;
    m_Setters[m_Count] = setter;
    m_Values[m_Count] = value;
    ++m_Count;
    return true;
}

bool NamedPropertyTable::Bind(const char* name, bool flag, PropertyBinding& binding) const
{
    if (flag)
        return false;
    const uint32_t key = CRC32OfString(name);
    for (uint32_t i = 0; i < m_Count; ++i)
    {
        // Only keys are compared, and the key alone goes into the binding; its index stays as it
        // was.
        if (m_NameKeys[i] == key)
        {
            binding.nameKey = key;
            return true;
        }
    }
    return false;
}

int32_t NamedPropertyTable::Find(const PropertyBinding& binding, int32_t& index) const
{
    if (binding.noResolve)
        return -1;
    for (uint32_t i = 0; i < m_Count; ++i)
    {
        // The lowest slot wins, so a name added twice resolves to its first entry.
        if (m_NameKeys[i] == binding.nameKey)
        {
            index = int32_t(i);
            return m_Values[i];
        }
    }
    return -1;
}

// An index the table never handed out, or an entry without its accessor,
// reads 0 and writes nothing: bindings come from outside the table.
float NamedPropertyTable::GetValue(const PropertyBinding& binding) const
{
    // The range tests must come before the array access: a default index of -1 stops at the first,
    // and with three entries index 3 stops at the second.
    if (binding.index < 0 || uint32_t(binding.index) >= m_Count || !binding.target || !m_Getters[binding.index])
        return 0.0f;
    return m_Getters[binding.index](*binding.target);
}

void NamedPropertyTable::SetValue(const PropertyBinding& binding, float value) const
{
    // The setter is tested separately from the getter, so an entry with a null setter can still be
    // read.
    if (binding.index < 0 || uint32_t(binding.index) >= m_Count || !binding.target || !m_Setters[binding.index])
        return;
    m_Setters[binding.index](*binding.target, value);
}
