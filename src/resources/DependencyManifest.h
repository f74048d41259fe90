#pragma once

#include "core/containers/SharedString.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "math/Hash128.h"
#include "object/Asset.h"

#include <set>
#include <vector>

constexpr int32_t kDependencyManifestClassId = 290;
constexpr uint32_t kNewDependencyManifestVisibility = 61;
constexpr int kLineManifestUnknownName = 96;
constexpr uint32_t kModeManifestUnknownName = 0x200;

struct ManifestEntry
{
    int32_t key = 0;
    Hash128 hash = {};
    std::vector<int32_t> dependencies;
};

struct ManifestName
{
    int32_t key = 0;
    SharedString name;
};

// Named entries known by small integer keys, each with a 128-bit hash and the keys of the
// entries it depends on. Both tables are kept in ascending key order.
class DependencyManifest : public Asset
{
    GANNET_CLASS(DependencyManifest, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using StringList = std::vector<String, StandardAllocator<String, MemoryCategory::String>>;

    DependencyManifest(MemoryCategory category, int32_t creationMode);

    template <class Pass> void Transfer(Pass& pass);

    // Compared after lower-casing ASCII capitals and turning '\' into '/'; -1 when unknown.
    int32_t FindKeyByName(const char* name) const;
    // The name of a key; an absent key is added with an empty name.
    const SharedString& NameOfKey(int32_t key);
    // The entry of a key; an absent key is added with a zero hash and no dependencies.
    ManifestEntry& EntryOfKey(int32_t key);

    // Each clears out first and sorts it by byte order at the end.
    void GetAllNames(StringList& out) const;
    void GetListedNames(StringList& out);
    // Zero, with a warning, for an unknown name.
    Hash128 GetHash(const char* name) const;
    void GetDirectDependencies(const char* name, StringList& out);
    void GetAllDependencies(const char* name, StringList& out);
    void CollectEntryDependencies(int32_t key, std::set<int32_t>& keys) const;

    std::vector<ManifestEntry>& GetEntries() { return m_Entries; }
    std::vector<ManifestName>& GetNames() { return m_Names; }
    std::vector<int32_t>& GetListedKeys() { return m_ListedKeys; }
    // Stored tables of any order: sorted by key, the first of equal keys kept.
    void SortTables();

private:
    const ManifestEntry* FindEntry(int32_t key) const;

    std::vector<ManifestEntry> m_Entries;
    std::vector<ManifestName> m_Names;
    std::vector<int32_t> m_ListedKeys;
};

template <class Pass> void DependencyManifest::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        constexpr bool kReads = PassTraits<Pass>::kReads;
        std::vector<std::pair<int32_t, SharedString>> names;
        std::vector<std::pair<int32_t, ManifestEntry>> entries;
        if constexpr (!kReads)
        {
            for (const ManifestName& name : m_Names)
                names.emplace_back(name.key, name.name);
            for (const ManifestEntry& entry : m_Entries)
                entries.emplace_back(entry.key, entry);
        }
        TransferPairArray(
            pass, names, "m_Names", 8, [](Pass& p, int32_t& key) { TransferField(p, key, kPairFirstFieldName); },
            [](Pass& p, SharedString& text) { TransferSharedString(p, text, kPairSecondFieldName); });
        TransferInt32Array(pass, m_ListedKeys, "m_ListedKeys");
        TransferPairArray(
            pass, entries, "m_Entries", 24, [](Pass& p, int32_t& key) { TransferField(p, key, kPairFirstFieldName); },
            [](Pass& p, ManifestEntry& entry)
            {
                if (!p.BeginComposite(kPairSecondFieldName, "ManifestEntry", &entry, 0))
                    return;
                TransferHash128(p, entry.hash, "m_Hash");
                TransferInt32Array(p, entry.dependencies, "m_Dependencies");
                p.EndComposite();
            });
        if constexpr (kReads)
        {
            m_Names.clear();
            for (auto& name : names)
                m_Names.push_back(ManifestName{name.first, name.second});
            m_Entries.clear();
            for (auto& entry : entries)
            {
                entry.second.key = entry.first;
                m_Entries.push_back(std::move(entry.second));
            }
            SortTables();
        }
    }
}
