#pragma once

#include "core/containers/ReferenceBatch.h"
#include "core/memory/DynamicArray.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/RecordedDeviceState.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"

#include <atomic>
#include <cstdint>
#include <cstring>

class GrabCaptureStore;
class RecordedDeviceState;
class RuntimeShader;
class Shader;
class ShaderPass;
struct ShaderGlobalState;

// States and their tag overrides live in this category; pass caches in 68.
constexpr MemoryCategory kMaterialStateCategory = MemoryCategory(21);
constexpr MemoryCategory kPassCacheCategory = MemoryCategory(68);

constexpr uint32_t kMaterialStateBuilt = 1u << 0;
constexpr uint32_t kMaterialStateHashesStale = 1u << 1;

// A tag value a material puts in place of its shader's, by registry ids.
struct TagOverride
{
    int32_t tagId;
    int32_t valueId;
};

// One recorded application of a pass: what the device recorded, the keywords
// it was recorded for and the variants the pass chose.
struct PassCacheEntry
{
    RecordedDeviceState* recorded;
    KeywordSet keywords;
    ProgramVariant* variants[kProgramKindCount];
};

// Four entries of one pass, with the order of their use: order[0] is the most
// recent slot; bit 7 marks a filled one.
struct PassCacheRecord
{
    static constexpr uint8_t kFilled = 0x80;
    PassCacheEntry slots[4];
    uint8_t order[4];

    void Init();
    // Releases the recorded objects and forgets the entries.
    void Clear();
    // The entry recorded for the keywords (made the most recent), or null.
    PassCacheEntry* Find(const KeywordSet& keywords)
    {
        // Filled slots come first in the order; the most recent one answers
        // without reordering anything.
        if (!(order[0] & kFilled))
            return nullptr;
        PassCacheEntry& newest = slots[order[0] & 3];
        return newest.keywords == keywords ? &newest : FindOlder(keywords);
    }
    PassCacheEntry& Newest() { return slots[order[0] & 3]; }
    // The entries behind the most recent one.
    PassCacheEntry* FindOlder(const KeywordSet& keywords);
    // Replaces the least recently used entry; the record takes over the entry's reference.
    void Insert(const PassCacheEntry& entry);
};

// The live properties of a material as draws see them. Counted: holders on
// other threads keep a state unchanged while the material works on a private
// copy. Only the count is thread-safe.
class MaterialState
{
public:
    MaterialState();
    virtual ~MaterialState();
    MaterialState(const MaterialState&) = delete;
    MaterialState& operator=(const MaterialState&) = delete;

    static MaterialState* Create();
    // A new state (count 1, empty pass cache) with the source's values.
    static MaterialState* CreateCopy(const MaterialState& source);
    void CopyFrom(const MaterialState& source);

    void AddReference() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    // A reference gathered in the batch, counted when it is flushed.
    void AddReference(ReferenceBatch& batch) { batch.Add(m_ReferenceCount); }
    // Gives back a reference taken through the batch, flushed or not.
    void Release(ReferenceBatch& batch)
    {
        if (!batch.TakeBack(m_ReferenceCount))
            Release();
    }
    // The last release destroys the state.
    void Release();
    int32_t GetReferenceCount() const { return m_ReferenceCount.load(std::memory_order_acquire); }

    bool IsBuilt() const { return (flags & kMaterialStateBuilt) != 0; }
    bool HashesStale() const { return (flags & kMaterialStateHashesStale) != 0; }

    // The tag's entry, or null.
    const TagOverride* FindTagOverride(int32_t tagId) const;
    // A negative value removes the tag's entry.
    void SetTagOverride(int32_t tagId, int32_t valueId);

    void ClearPassCache();
    uint32_t GetCachedPassCount() const { return m_PassKeys.size(); }
    // The pass's record, made when missing. The caller may change it, so the
    // remembered hit is forgotten.
    PassCacheRecord& FindPassRecord(const ShaderPass* pass);
    // Applies the pass, replaying what the device recorded for the same pass
    // and global keywords when it may; answers the vertex variant's channel
    // mask, null without one. outVariants (six entries) may be null.
    const uint32_t* ApplyPassCached(ShaderGlobalState& global, Shader* shader, ShaderPass& pass, int32_t passIndex,
                                    bool useCache, GrabCaptureStore* store, ProgramVariant** outVariants);
    // A hit of the cache with the state's keywords united with the global
    // ones, replayed as ApplyPassCached would; false (nothing done) on a miss
    // or where ApplyPassCached would not use the cache.
    bool TryReplayCached(const ShaderGlobalState& global, const ShaderPass& pass, const uint32_t*& result)
    {
        if (const RememberedHit* hit = FindRememberedHit(global, pass))
        {
            result = ReplayRemembered(*hit, global);
            return true;
        }
        return TryReplayCachedSearch(global, pass, result);
    }
    // The newest entry of the pass applied last, copied: what Find would
    // answer while the keywords match, without reading the record.
    struct RememberedHit
    {
        const ShaderPass* pass = nullptr;
        RecordedDeviceState* recorded = nullptr;
        const uint32_t* mask = nullptr;
        KeywordSet keywords;
    };
    const RememberedHit* FindRememberedHit(const ShaderGlobalState& global, const ShaderPass& pass) const
    {
        const bool candidate = (m_Hit.pass == &pass) & (global.jobs == 0) & (m_Hit.recorded != nullptr) &
                               (sheet.GetLayoutGeneration() == m_RecordedLayout);
        return candidate && MatchesUnion(m_Hit.keywords, global.keywords, keywords) && HasThreadDevice() ? &m_Hit
                                                                                                        : nullptr;
    }
    const uint32_t* ReplayRemembered(const RememberedHit& hit, const ShaderGlobalState& global) const
    {
        hit.recorded->Replay(global.sheet, sheet);
        return hit.mask;
    }
    // Private, built, with a shader and fresh hashes: a hit may replay at once.
    bool IsReadyToReplay() const
    {
        return ((flags & (kMaterialStateBuilt | kMaterialStateHashesStale)) == kMaterialStateBuilt) &
               (shader != nullptr) & (GetReferenceCount() == 1);
    }
    // A changed value: entries read the sheet's values at their places when
    // replayed, so only a value the shader's render states read (which
    // chose the states every entry holds) empties the cache; a changed
    // layout empties it when it is next looked at.
    // readByStates: whether the runtime's render states read the id.
    void DropPassesReading(int32_t, const RuntimeShader* runtime, bool readByStates)
    {
        if ((m_PassKeys.size() != 0) & (!runtime | readByStates))
            ClearPassCache();
    }
    // The same with the state's keywords united with the global ones for the call.
    const uint32_t* ApplyPassWithKeywords(ShaderGlobalState& global, Shader* shader, ShaderPass& pass,
                                          int32_t passIndex, bool useCache, GrabCaptureStore* store,
                                          ProgramVariant** outVariants);

    Shader* shader = nullptr;
    ParameterSheet sheet{kMaterialStateCategory};
    KeywordSet keywords;
    uint32_t taggedPassHash = 0;
    uint32_t renderStateHash = 0;
    uint32_t flags = 0;
    // The instance id of the material the state was built for.
    int32_t owner = 0;
    DynamicArray<TagOverride> tagOverrides{kMaterialStateCategory};

private:
    // The entries' keywords against the union of two sets, without building it.
    static bool MatchesUnion(const KeywordSet& entry, const KeywordSet& a, const KeywordSet& b)
    {
        uint64_t difference = 0;
        for (int32_t i = 0; i < KeywordSet::kWordCount; i += 2)
        {
            uint64_t e, x, y;
            std::memcpy(&e, entry.words + i, 8);
            std::memcpy(&x, a.words + i, 8);
            std::memcpy(&y, b.words + i, 8);
            difference |= e ^ (x | y);
        }
        return difference == 0;
    }
    static const uint32_t* ChannelMaskOf(ProgramVariant* const* variants)
    {
        const ProgramVariant* vertex = variants[kProgramKindVertex];
        return vertex ? vertex->GetChannelMaskAddress() : nullptr;
    }
    static bool HasThreadDevice() { return GetGraphicsDevice() != nullptr; }
    bool TryReplayCachedSearch(const ShaderGlobalState& global, const ShaderPass& pass, const uint32_t*& result);
    void RememberHit(const ShaderPass* pass, const PassCacheEntry* entry)
    {
        m_Hit.pass = pass;
        m_Hit.recorded = entry->recorded;
        m_Hit.mask = ChannelMaskOf(entry->variants);
        m_Hit.keywords = entry->keywords;
    }
    void ForgetHit() { m_Hit.recorded = nullptr; }
    // Entries read the sheet by place: recorded at another layout they
    // would read the wrong values, so they go.
    void DropIfLayoutMoved()
    {
        if (m_PassKeys.size() != 0 && sheet.GetLayoutGeneration() != m_RecordedLayout)
            ClearPassCache();
    }

    std::atomic<int32_t> m_ReferenceCount{1};
    DynamicArray<const ShaderPass*> m_PassKeys{kPassCacheCategory};
    DynamicArray<PassCacheRecord, 4> m_PassRecords{kPassCacheCategory};
    // The record of the last pass applied, where the next look-up starts.
    uint32_t m_LastRecord = 0;
    // The newest entry of the last pass applied from the cache; emptied by
    // whatever clears, fills or hands out the records.
    RememberedHit m_Hit;
    // The sheet's layout generation the entries were recorded at, taken
    // when the first record is made.
    uint32_t m_RecordedLayout = 0;
};
