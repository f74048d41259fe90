/*
 * Picks, for a requested set of keywords, the variant of a program that fits it best, and
 * remembers the answer. Variants enter through AddVariant into two arrays that share one index,
 * pointers in one and keyword sets in the other. Lookup asks the cache first, then scans the
 * keyword sets, compiles the winner and caches it unless it failed; a failure adds to the excluded
 * sets, which later scans skip. One lock guards the cache and another the arrays and excluded
 * sets; RemoveVariants, which holds both, takes the cache lock first.
 */
#include "gfx/runtimeshaders/ProgramVariantSet.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/runtimeshaders/ProgramVariant.h"

// Inlined: the cache hashes a fixed 32 bytes on every draw.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace
{

KeywordSet AllKeywords()
{
    KeywordSet set;
    for (uint32_t& word : set.words)
        word = 0xFFFFFFFFu;
    return set;
}

// The set of all 256 keywords marks an empty bucket, so a request for it is
// answered without the cache; the deleted key differs only in its hash and is
// never used, since entries are only ever dropped all at once.
HashedKeywordSet EmptyCacheKey()
{
    const KeywordSet all = AllKeywords();
    return {all, HashKeywordSet(all)};
}

HashedKeywordSet DeletedCacheKey()
{
    // Keys compare by hash as well as by set, so flipping one bit of the hash is enough to make
    // this key unequal to the empty one.
    HashedKeywordSet key = EmptyCacheKey();
    key.hash ^= 1u;
    return key;
}

// Having no device counts as the null device: in both cases an unusable program is no reason to
// reject a variant or exclude its keywords.
bool IsNullDevice()
{
    const GraphicsDevice* device = GetGraphicsDeviceOrMain();
    return !device || device->GetDeviceType() == kDeviceTypeNull;
}

void DestroyVariant(ProgramVariant* variant)
{
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        device->DestroyProgramVariant(variant);
    else
        DeleteProgramVariant(variant);
}

bool Contains(const DynamicArray<KeywordSet>& sets, const KeywordSet& set)
{
    for (const KeywordSet& entry : sets)
        if (entry == set)
            return true;
    return false;
}

} // namespace

uint32_t HashKeywordSet(const KeywordSet& set)
{
    return XXH32(set.words, sizeof(set.words), kVariantCacheSeed);
}

ProgramVariantSet::ProgramVariantSet(uint32_t capacity, int32_t programKind)
    : m_Cache(EmptyCacheKey(), DeletedCacheKey()), m_ProgramKind(programKind)
{
    // Entry i of one array belongs to entry i of the other, so a change to one must be made in the
    // other at the same index and under the same exclusive lock.
    m_Variants.Reserve(capacity);
    m_VariantKeywords.Reserve(capacity);
}

// Takes no lock, so nobody else may still be using the set; Release ensures that by deleting it
// only with the last reference.
ProgramVariantSet::~ProgramVariantSet()
{
    for (ProgramVariant* variant : m_Variants)
        DestroyVariant(variant);
    m_Excluded.Free();
    m_Cache.clear();
    m_VariantKeywords.Free();
    m_Variants.Free();
}

void ProgramVariantSet::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order lets the deleting thread see what other threads wrote before they
    // let go.
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kVariantSetCategory);
}

// The set owns the variant from here on, and a rejected one is deleted before the call returns, so
// the caller must not use the pointer afterwards without knowing it was kept.
void ProgramVariantSet::AddVariant(ProgramVariant* variant)
{
    // Set even when the variant is null or rejected, which is why HasVariants also checks the
    // count.
    m_Offered = 1;
    if (!variant)
        return;
    const DeviceProgram* program = variant->GetDeviceProgram();
    if (program && !program->IsSupported() && !IsNullDevice())
    {
        m_VariantsLock.LockExclusive();
        // The keywords have to be read before the variant is deleted below.
        m_Excluded.PushBack(variant->GetKeywords());
        m_VariantsLock.UnlockExclusive();
        DeleteProgramVariant(variant);
        return;
    }
    m_VariantsLock.LockExclusive();
    m_Variants.PushBack(variant);
    m_VariantKeywords.PushBack(variant->GetKeywords());
    m_VariantsLock.UnlockExclusive();
}

namespace
{

// The scan is the look-up's miss path; the processor's population count
// instruction, where there is one, makes it several times faster. The body is
// compiled twice and one copy chosen by the first scan: an IFUNC
// resolver (target_clones) would run inside the dynamic loader, before a
// sanitizer's run time exists.
[[gnu::always_inline]] inline int32_t ScanForBestVariantBody(const KeywordSet& request, const KeywordSet* sets,
                                                             uint32_t count, const DynamicArray<KeywordSet>* excluded)
{
    const bool skip = excluded && !excluded->empty();
    // Counted in 64-bit quarters of the 256 bits.
    uint64_t requestWords[4];
    // Copied rather than cast: reading 32-bit words through a 64-bit pointer would break the
    // language's aliasing rules.
    std::memcpy(requestWords, request.words, sizeof(requestWords));
    int32_t best = INT32_MIN;
    int32_t bestIndex = -1;
    for (uint32_t i = 0; i < count; ++i)
    {
        const KeywordSet& candidate = sets[i];
        uint64_t candidateWords[4];
        std::memcpy(candidateWords, candidate.words, sizeof(candidateWords));
        int32_t matched = 0;
        int32_t extra = 0;
        for (int32_t w = 0; w < 4; ++w)
        {
            matched += __builtin_popcountll(requestWords[w] & candidateWords[w]);
            extra += __builtin_popcountll(candidateWords[w] & ~requestWords[w]);
        }
        // A keyword the request lacks costs as much as 16 matches gain. For the request {1, 2, 3},
        // the candidate {1, 2} scores 2, the empty set 0 and {1, 2, 3, 9} scores 3 - 16 = -13. The
        // lowest possible score, -16 * 256 = -4096, is still above the starting value, so the
        // first candidate that is not excluded is taken.
        const int32_t score = matched - 16 * extra;
        // The strict comparison lets the earliest candidate win a tie. The linear search of the
        // excluded sets comes last, so it runs only for a candidate that would take the lead.
        if (score > best && !(skip && Contains(*excluded, candidate)))
        {
            best = score;
            bestIndex = int32_t(i);
        }
    }
    return bestIndex;
}

using VariantScan = int32_t (*)(const KeywordSet&, const KeywordSet*, uint32_t, const DynamicArray<KeywordSet>*);

int32_t ScanForBestVariantPlain(const KeywordSet& request, const KeywordSet* sets, uint32_t count,
                                const DynamicArray<KeywordSet>* excluded)
{
    return ScanForBestVariantBody(request, sets, count, excluded);
}

// May run only where the processor reports the instruction, which ChooseAndScan checks. The shared
// body has to be inlined here, or it would be compiled without this target and gain nothing.
[[gnu::target("popcnt")]] int32_t ScanForBestVariantPopcnt(const KeywordSet& request, const KeywordSet* sets,
                                                           uint32_t count, const DynamicArray<KeywordSet>* excluded)
{
    return ScanForBestVariantBody(request, sets, count, excluded);
}

int32_t ChooseAndScan(const KeywordSet& request, const KeywordSet* sets, uint32_t count,
                      const DynamicArray<KeywordSet>* excluded);

// The first scan chooses; constant-initialised, so a scan during another file's
// static initialisation still finds a routine to call.
std::atomic<VariantScan> s_ScanForBestVariant{&ChooseAndScan};

int32_t ChooseAndScan(const KeywordSet& request, const KeywordSet* sets, uint32_t count,
                      const DynamicArray<KeywordSet>* excluded)
{
    // Needed because this may run before the constructors that would otherwise set up the
    // processor data read by the next check.
    __builtin_cpu_init();
    const VariantScan chosen =
        __builtin_cpu_supports("popcnt") ? &ScanForBestVariantPopcnt : &ScanForBestVariantPlain;
    // Relaxed order is enough: threads racing through their first scan store the same pointer, and
    // no other data is published with it.
    s_ScanForBestVariant.store(chosen, std::memory_order_relaxed);
    return chosen(request, sets, count, excluded);
}

} // namespace

int32_t ProgramVariantSet::FindBestVariantIndex(const KeywordSet& request, const KeywordSet* sets, uint32_t count,
                                                const DynamicArray<KeywordSet>* excluded)
{
    return s_ScanForBestVariant.load(std::memory_order_relaxed)(request, sets, count, excluded);
}

// The lock covers the arrays, not the variant's life: the returned pointer holds until
// RemoveVariants drops the variant or the set is destroyed.
ProgramVariant* ProgramVariantSet::FindBestVariant(const KeywordSet& request) const
{
    m_VariantsLock.LockShared();
    const int32_t index =
        FindBestVariantIndex(request, m_VariantKeywords.data(), m_VariantKeywords.size(), &m_Excluded);
    ProgramVariant* variant = index >= 0 ? m_Variants[uint32_t(index)] : nullptr;
    m_VariantsLock.UnlockShared();
    return variant;
}

void ProgramVariantSet::Exclude(const KeywordSet& set)
{
    m_VariantsLock.LockExclusive();
    // Tested and added under one exclusive lock, so two threads excluding the same set here cannot
    // both append it.
    if (!Contains(m_Excluded, set))
        m_Excluded.PushBack(set);
    m_VariantsLock.UnlockExclusive();
}

// Writes status only on failure, so the caller must set it beforehand, as Lookup does.
void ProgramVariantSet::CheckVariant(ProgramVariant* variant, const KeywordSet& request, KeywordSet* failedSet,
                                     int32_t& status)
{
    variant->EnsureCompiled();
    if (variant->HasUsableProgram() || IsNullDevice())
        return;
    // The request is excluded even without failedSet. With it, a request {1, 2} answered by a
    // failing variant {1} excludes both sets, so the next scan passes over that variant and
    // settles on another, if one is left.
    Exclude(request);
    if (failedSet)
    {
        Exclude(variant->GetKeywords());
        *failedSet = variant->GetKeywords();
    }
    status = kVariantStatusFailed;
}

ProgramVariant* ProgramVariantSet::Lookup(const KeywordSet& request, KeywordSet* failedSet, int32_t& status)
{
    status = kVariantStatusOk;
    // With a base value other than -1, an empty set goes on through the cache and the scan, and
    // null is the answer there too.
    if (m_BaseValue == -1 && GetVariantCount() == 0)
        return nullptr;

    const HashedKeywordSet key{request, HashKeywordSet(request)};
    // The AND of the words stays all ones only if each word is all ones; a single clear bit
    // anywhere makes the request cacheable.
    uint32_t allWords = ~0u;
    for (uint32_t word : request.words)
        allWords &= word;
    const bool cacheable = allWords != ~0u;
    if (cacheable)
    {
        m_CacheLock.LockShared();
        const auto found = m_Cache.find(key);
        if (found != m_Cache.end())
        {
            // The pointer is copied out before unlocking, because an insertion or a clear by
            // another thread may invalidate the iterator. It can be null, and the status is still
            // the one set at the start.
            ProgramVariant* cached = found->second;
            m_CacheLock.UnlockShared();
            return cached;
        }
        m_CacheLock.UnlockShared();
    }

    ProgramVariant* variant = FindBestVariant(request);
    if (variant)
    {
        status = kVariantStatusOk;
        CheckVariant(variant, request, failedSet, status);
        // A failed variant is returned but not cached, so the next look-up for this request scans
        // again with the enlarged excluded list.
        if (status == kVariantStatusFailed)
            return variant;
    }
    if (cacheable)
    {
        // Null is stored as well, so a request that matches nothing is not scanned again until the
        // cache is cleared.
        m_CacheLock.LockExclusive();
        m_Cache.resize(m_Cache.size() + 1);
        m_Cache.insert({key, variant});
        m_CacheLock.UnlockExclusive();
    }
    return variant;
}

// The cache holds bare pointers to the variants, so it is emptied before the first one is
// destroyed and stays locked until the last is gone.
void ProgramVariantSet::RemoveVariants(const DynamicArray<KeywordSet>& sets)
{
    m_CacheLock.LockExclusive();
    m_Cache.clear();
    m_VariantsLock.LockExclusive();
    for (const KeywordSet& set : sets)
    {
        uint32_t i = 0;
        while (i < m_Variants.size())
        {
            if (!(m_VariantKeywords[i] == set))
            {
                ++i;
                continue;
            }
            DestroyVariant(m_Variants[i]);
            const uint32_t last = m_Variants.size() - 1;
            // The last entry fills the gap and i stays put, so the moved entry is tested next.
            // This changes the order, and with it which variant wins a tie and which index
            // GetVariant takes.
            m_Variants[i] = m_Variants[last];
            m_VariantKeywords[i] = m_VariantKeywords[last];
            m_Variants.ResizeUninitialized(last);
            m_VariantKeywords.ResizeUninitialized(last);
        }
    }
    m_VariantsLock.UnlockExclusive();
    m_CacheLock.UnlockExclusive();
}

bool ProgramVariantSet::HasVariants() const
{
    return m_Offered != 0 && GetVariantCount() != 0;
}

// The mask 0xE0 is bits 5, 6 and 7 of the first word (32 + 64 + 128). The result is a snapshot, to
// be computed again after variants are added or removed.
void ProgramVariantSet::ComputeUsesKeywords5To7()
{
    m_VariantsLock.LockShared();
    bool uses = false;
    for (const KeywordSet& set : m_VariantKeywords)
        uses = uses || (set.words[0] & 0xE0u) != 0;
    m_VariantsLock.UnlockShared();
    m_UsesKeywords5To7 = uses ? 1 : 0;
}

uint32_t ProgramVariantSet::GetVariantCount() const
{
    m_VariantsLock.LockShared();
    const uint32_t count = m_Variants.size();
    m_VariantsLock.UnlockShared();
    return count;
}

ProgramVariant* ProgramVariantSet::GetVariant(uint32_t index) const
{
    m_VariantsLock.LockShared();
    // An index past the end gives null, so a caller may count first and fetch later even if
    // variants are removed in between.
    ProgramVariant* variant = index < m_Variants.size() ? m_Variants[index] : nullptr;
    m_VariantsLock.UnlockShared();
    return variant;
}

uint32_t ProgramVariantSet::GetCachedCount() const
{
    m_CacheLock.LockShared();
    const uint32_t count = uint32_t(m_Cache.size());
    m_CacheLock.UnlockShared();
    return count;
}

void ProgramVariantSet::AppendExcluded(DynamicArray<KeywordSet>& out) const
{
    m_VariantsLock.LockShared();
    for (const KeywordSet& set : m_Excluded)
        out.PushBack(set);
    m_VariantsLock.UnlockShared();
}

// Returns a copy, so the caller can walk it without the lock.
DynamicArray<KeywordSet> ProgramVariantSet::GetExcluded() const
{
    DynamicArray<KeywordSet> copy{kVariantSetCategory};
    AppendExcluded(copy);
    return copy;
}

bool ProgramVariantSet::HoldsAnyOf(const DynamicArray<KeywordSet>& sets) const
{
    m_VariantsLock.LockShared();
    bool found = false;
    for (uint32_t i = 0; i < m_VariantKeywords.size() && !found; ++i)
        found = Contains(sets, m_VariantKeywords[i]);
    m_VariantsLock.UnlockShared();
    return found;
}

// The caller owns the one reference the set starts with. Records that yield no variant are
// skipped, so the result may hold fewer variants than count, or none.
ProgramVariantSet* CreateProgramVariantSetFrom(const StoredProgramVariant* records, uint32_t count,
                                               int32_t programKind, int32_t baseValue,
                                               ShaderPropertyIdSet* propertyIds, const Shader* shader)
{
    ProgramVariantSet* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, count, programKind);
    if (!set)
        return nullptr;
    set->SetBaseValue(baseValue);
    bool first = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        ProgramVariant* variant = CreateProgramVariant(records[i], propertyIds, shader);
        if (!variant)
            continue;
        // Compiled before it is handed over, since AddVariant may delete it. The flag survives
        // skipped records: if record 0 yields nothing, record 1 is the one compiled here.
        if (first)
            variant->EnsureCompiled();
        first = false;
        set->AddVariant(variant);
    }
    return set;
}
