/*
 * Answers questions about named entries and their dependencies from two tables, names and entries,
 * that share integer keys. A query turns its text into a key by scanning the names, finds the
 * entry by binary search, and turns dependency keys back into names. The binary searches rely on
 * ascending, unique keys, so whoever fills the tables through GetEntries or GetNames must call
 * SortTables before a look-up. Turning a key into a name may insert a record, which is why several
 * queries are not const.
 */
#include "resources/DependencyManifest.h"

#include "core/log/LogMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(DependencyManifest)

namespace
{
template <class T> bool KeyBefore(const T& item, int32_t key)
{
    return item.key < key;
}

void SortOutput(DependencyManifest::StringList& out)
{
    std::sort(out.begin(), out.end(), StringLess());
}

String TextOf(const SharedString& name)
{
    return String(name.IsNull() ? "" : name.CStr());
}
} // namespace

DependencyManifest::DependencyManifest(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode)
{
    SetVisibilityFlags(kNewDependencyManifestVisibility);
}

void DependencyManifest::SortTables()
{
    // The look-ups search by key: data whose writer did not store the keys in order is
    // put in order here, and a repeated key keeps its first record.
    auto byKey = [](const auto& a, const auto& b) { return a.key < b.key; };
    auto sameKey = [](const auto& a, const auto& b) { return a.key == b.key; };
    // The sort must be stable for the first record to win: keys 5, 2, 5 become 2, 5, 5, and unique
    // then drops the later 5.
    std::stable_sort(m_Names.begin(), m_Names.end(), byKey);
    m_Names.erase(std::unique(m_Names.begin(), m_Names.end(), sameKey), m_Names.end());
    std::stable_sort(m_Entries.begin(), m_Entries.end(), byKey);
    m_Entries.erase(std::unique(m_Entries.begin(), m_Entries.end(), sameKey), m_Entries.end());
}

// Only the wanted text is normalised; stored names are compared as they stand. Null counts as the
// empty name, and among equal names the smallest key wins.
int32_t DependencyManifest::FindKeyByName(const char* name) const
{
    String wanted(name ? name : "");
    ReplaceBackslashes(wanted);
    wanted = LowercaseString(wanted);
    for (const ManifestName& entry : m_Names)
    {
        const char* text = entry.name.IsNull() ? "" : entry.name.CStr();
        if (StringEquals(wanted, text))
            return entry.key;
    }
    return -1;
}

const SharedString& DependencyManifest::NameOfKey(int32_t key)
{
    // The search also yields the insertion point: with keys 2 and 7, asking for 5 stops at 7 and
    // inserts before it, which keeps the order. The returned reference lasts only until the next
    // insertion into m_Names.
    auto it = std::lower_bound(m_Names.begin(), m_Names.end(), key, KeyBefore<ManifestName>);
    if (it == m_Names.end() || it->key != key)
    {
        ManifestName added;
        added.key = key;
        added.name.SetEmpty();
        it = m_Names.insert(it, std::move(added));
    }
    return it->name;
}

// Works like NameOfKey on the entry table; an insertion here invalidates earlier references and
// FindEntry pointers.
ManifestEntry& DependencyManifest::EntryOfKey(int32_t key)
{
    auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), key, KeyBefore<ManifestEntry>);
    if (it == m_Entries.end() || it->key != key)
    {
        ManifestEntry added;
        added.key = key;
        it = m_Entries.insert(it, std::move(added));
    }
    return *it;
}

const ManifestEntry* DependencyManifest::FindEntry(int32_t key) const
{
    auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), key, KeyBefore<ManifestEntry>);
    return it != m_Entries.end() && it->key == key ? &*it : nullptr;
}

void DependencyManifest::GetAllNames(StringList& out) const
{
    out.clear();
    for (const ManifestName& name : m_Names)
        out.push_back(TextOf(name.name));
    SortOutput(out);
}

void DependencyManifest::GetListedNames(StringList& out)
{
    out.clear();
    // A listed key without a name yields an empty string and leaves an empty record behind in
    // m_Names.
    for (int32_t key : m_ListedKeys)
        out.push_back(TextOf(NameOfKey(key)));
    SortOutput(out);
}

Hash128 DependencyManifest::GetHash(const char* name) const
{
    const int32_t key = FindKeyByName(name);
    if (key == -1)
    {
        char message[512];
        // A long name is cut to fit the buffer.
        std::snprintf(message, sizeof(message), "The dependency manifest has no entry \"%s\"", name ? name : "");
        LogMessage(message, 0, "", kLineManifestUnknownName, kModeManifestUnknownName, this, GetInstanceId());
        return Hash128{};
    }
    // A name without an entry has the zero hash; asking adds nothing.
    const ManifestEntry* entry = FindEntry(key);
    return entry ? entry->hash : Hash128{};
}

// Keys are taken as stored, so a dependency listed twice appears twice, unlike in
// GetAllDependencies, which gathers them in a set.
void DependencyManifest::GetDirectDependencies(const char* name, StringList& out)
{
    out.clear();
    const int32_t key = FindKeyByName(name);
    if (key == -1)
        return;
    // A name without an entry has no dependencies; asking adds no entry.
    const ManifestEntry* entry = FindEntry(key);
    if (!entry)
        return;
    const std::vector<int32_t> dependencies = entry->dependencies;
    for (int32_t dependency : dependencies)
        out.push_back(TextOf(NameOfKey(dependency)));
    SortOutput(out);
}

void DependencyManifest::GetAllDependencies(const char* name, StringList& out)
{
    out.clear();
    const int32_t key = FindKeyByName(name);
    if (key == -1)
        return;
    std::set<int32_t> keys;
    CollectEntryDependencies(key, keys);
    // A cycle brings the start back in: with 1 needing 2, and 2 needing 1 and 3, the set holds 1,
    // 2, 3 and the result names 2 and 3.
    keys.erase(key);
    for (int32_t dependency : keys)
        out.push_back(TextOf(NameOfKey(dependency)));
    SortOutput(out);
}

// The set doubles as the visited mark: a key is pushed only when newly inserted, so cycles end.
// Keys the caller already put in are not followed, and a dependency without an entry is kept but
// leads nowhere.
void DependencyManifest::CollectEntryDependencies(int32_t key, std::set<int32_t>& keys) const
{
    // An explicit stack: chains of stored dependencies can be as long as the file allows.
    std::vector<int32_t> pending{key};
    while (!pending.empty())
    {
        const int32_t current = pending.back();
        pending.pop_back();
        const ManifestEntry* entry = FindEntry(current);
        if (!entry)
            continue;
        // Pushed in reverse so that the first stored dependency is popped first.
        for (auto it = entry->dependencies.rbegin(); it != entry->dependencies.rend(); ++it)
        {
            if (keys.insert(*it).second)
                pending.push_back(*it);
        }
    }
}
