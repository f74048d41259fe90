/*
 * Gives registered controller names an index that comes after the physical controllers. The free
 * functions share one table, made by GetTable on first use, and LookUp does the searching, adding
 * and indexing. Entries are only appended, so a name's position is fixed while its index moves
 * with the physical count.
 */
#include "input/backend/ControllerNameTable.h"

#include "core/memory/NewTagged.h"

#include <cstring>

namespace
{

ControllerNameTable* s_Table = nullptr;

bool SameName(const String& stored, const char* name, size_t length)
{
    return stored.size() == length && std::memcmp(stored.data(), name, length) == 0;
}

ControllerNameTable& GetTable()
{
    if (!s_Table)
        s_Table = NewTagged<ControllerNameTable>(kInputCategory);
    return *s_Table;
}

} // namespace

ControllerNameTable::ControllerNameTable(Clock clock, PhysicalNames physical) : m_Clock(clock), m_Physical(physical)
{
}

int32_t ControllerNameTable::LookUp(const char* name, bool add)
{
    if (!name)
        return -1;
    const size_t length = std::strlen(name);
    size_t position = 0;
    while (position < m_Entries.size() && !SameName(m_Entries[position].name, name, length))
        ++position;
    if (position == m_Entries.size())
    {
        if (!add)
            return -1;
        m_Entries.push_back({String(name, length), 1});
    }
    // Plugging a controller in shifts the indices of the registered names,
    // but only once a second so that look-ups stay cheap.
    const double now = m_Clock();
    if (now - m_LastRefresh > kRefreshInterval)
    {
        m_PhysicalNames.clear();
        if (m_Physical)
            m_Physical(m_PhysicalNames);
        m_LastRefresh = now;
    }
    // With 2 physical controllers the first registered name has index 2; when a third is plugged
    // in, it becomes 3 after the next refresh.
    return int32_t(position + m_PhysicalNames.size());
}

void ControllerNameTable::SetActive(const char* name, bool active)
{
    if (!name)
        return;
    const size_t length = std::strlen(name);
    for (Entry& entry : m_Entries)
    {
        if (SameName(entry.name, name, length))
        {
            // The entry stays in the list, so names registered later keep their positions. Looking
            // the name up again does not change the flag.
            entry.active = active;
            return;
        }
    }
}

void ControllerNameTable::GetNames(StringList& names) const
{
    names.clear();
    for (const Entry& entry : m_Entries)
        names.push_back(entry.active ? entry.name : String());
}

int32_t GetOrAddControllerIndex(const char* name)
{
    return GetTable().GetOrAddIndex(name);
}

int32_t FindControllerIndex(const char* name)
{
    return GetTable().FindIndex(name);
}

void GetRegisteredControllerNames(StringList& names)
{
    GetTable().GetNames(names);
}

void SetControllerActive(const char* name, bool active)
{
    GetTable().SetActive(name, active);
}

void DestroyControllerNameTable()
{
    DeleteTagged(s_Table, kInputCategory);
    // Cleared so that a later call builds a new, empty table instead of using the freed one.
    s_Table = nullptr;
}
