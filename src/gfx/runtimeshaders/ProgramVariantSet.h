#pragma once

#include "core/containers/HashMap.h"
#include "core/memory/DynamicArray.h"
#include "core/threads/SpinReadWriteLock.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"
#include "gfx/shaders/StoredProgramVariant.h"

#include <atomic>
#include <cstdint>

class ProgramVariant;
class Shader;

constexpr MemoryCategory kVariantSetCategory = MemoryCategory(68);
constexpr MemoryCategory kVariantCacheCategory = MemoryCategory(65);
constexpr uint32_t kVariantCacheSeed = 0x9747b287u;

// Status of a look-up: 0 usable or nothing found, 2 the chosen variant failed.
constexpr int32_t kVariantStatusOk = 0;
constexpr int32_t kVariantStatusFailed = 2;

// XXH32 of the set's 32 bytes, the cache's hash.
uint32_t HashKeywordSet(const KeywordSet& set);

// A requested keyword set with its hash, as the look-up cache keys it.
struct HashedKeywordSet
{
    KeywordSet set;
    uint32_t hash;

    bool operator==(const HashedKeywordSet& other) const { return hash == other.hash && set == other.set; }
};

struct HashedKeywordSetHasher
{
    size_t operator()(const HashedKeywordSet& key) const { return key.hash; }
};

using VariantLookupCache = HashMap<HashedKeywordSet, ProgramVariant*, HashedKeywordSetHasher,
                                   std::equal_to<HashedKeywordSet>, kVariantCacheCategory>;

// The variants of one program kind of one pass, with the best-match rule for
// the enabled keywords, a cache of the answers by requested set, and the
// keyword sets that proved unusable on the device.
class ProgramVariantSet
{
public:
    ProgramVariantSet(uint32_t capacity, int32_t programKind);
    virtual ~ProgramVariantSet();
    ProgramVariantSet(const ProgramVariantSet&) = delete;
    ProgramVariantSet& operator=(const ProgramVariantSet&) = delete;

    void AddReference() { m_References.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the set when the last reference goes.
    void Release();

    // Takes the variant, or rejects it (released, its keywords excluded) when
    // its device program reports itself unusable on a real device.
    void AddVariant(ProgramVariant* variant);
    // The index among the sets that fits the request best, skipping excluded
    // ones; -1 when none is left.
    static int32_t FindBestVariantIndex(const KeywordSet& request, const KeywordSet* sets, uint32_t count,
                                        const DynamicArray<KeywordSet>* excluded);
    ProgramVariant* FindBestVariant(const KeywordSet& request) const;
    // Appends the set to the excluded ones unless it is there.
    void Exclude(const KeywordSet& set);
    // Compiles the variant if needed; a variant without a usable program (on a
    // real device) excludes the request and, when failedSet is given, its own
    // keywords, copied there; the status is then 2.
    void CheckVariant(ProgramVariant* variant, const KeywordSet& request, KeywordSet* failedSet, int32_t& status);
    // The variant to draw with for the request (cached), or null.
    ProgramVariant* Lookup(const KeywordSet& request, KeywordSet* failedSet, int32_t& status);
    // Drops every variant whose keywords equal a set of the list, and the cache.
    void RemoveVariants(const DynamicArray<KeywordSet>& sets);
    bool HasVariants() const;

    void SetBaseValue(int32_t value) { m_BaseValue = value; }
    int32_t GetBaseValue() const { return m_BaseValue; }
    int32_t GetProgramKind() const { return m_ProgramKind; }
    // Notes whether any variant's keywords hold keyword 5, 6 or 7.
    void ComputeUsesKeywords5To7();
    bool UsesKeywords5To7() const { return m_UsesKeywords5To7 != 0; }
    uint32_t GetVariantCount() const;
    ProgramVariant* GetVariant(uint32_t index) const;
    uint32_t GetCachedCount() const;
    // Appends the excluded sets to the list under the variants read lock.
    void AppendExcluded(DynamicArray<KeywordSet>& out) const;
    DynamicArray<KeywordSet> GetExcluded() const;
    // True when some variant's keywords equal a set of the list.
    bool HoldsAnyOf(const DynamicArray<KeywordSet>& sets) const;

private:
    std::atomic<int32_t> m_References{1};
    DynamicArray<ProgramVariant*> m_Variants{kVariantSetCategory};
    DynamicArray<KeywordSet> m_VariantKeywords{kVariantSetCategory};
    VariantLookupCache m_Cache;
    mutable SpinReadWriteLock m_CacheLock;
    DynamicArray<KeywordSet> m_Excluded{kVariantSetCategory};
    // Guards the variants, their keyword sets and the excluded sets.
    mutable SpinReadWriteLock m_VariantsLock;
    int32_t m_BaseValue = -1;
    int32_t m_ProgramKind;
    uint8_t m_Offered = 0;
    uint8_t m_UsesKeywords5To7 = 0;
};

// A new set (one reference) with a variant of every record that fits the
// device; the first one made is compiled at once.
template <class Records>
ProgramVariantSet* CreateProgramVariantSet(const Records& records, int32_t programKind, int32_t baseValue,
                                           ShaderPropertyIdSet* propertyIds, const Shader* shader);

// The body of CreateProgramVariantSet for a plain array of records.
ProgramVariantSet* CreateProgramVariantSetFrom(const StoredProgramVariant* records, uint32_t count,
                                               int32_t programKind, int32_t baseValue,
                                               ShaderPropertyIdSet* propertyIds, const Shader* shader);

template <class Records>
ProgramVariantSet* CreateProgramVariantSet(const Records& records, int32_t programKind, int32_t baseValue,
                                           ShaderPropertyIdSet* propertyIds, const Shader* shader)
{
    return CreateProgramVariantSetFrom(records.data(), uint32_t(records.size()), programKind, baseValue, propertyIds,
                                       shader);
}
