/*
 * One Fixture, built on first use, holds the variant set, the requests and the keyword sets, and
 * every benchmark here takes its input from it. Its constructor sends each request through Lookup
 * once, so the timed loops start after the first, slower look-ups. LockedCache stores the answers
 * of the same set in a map, so the peers differ in container, hash and lock but not in data. The
 * scan benchmark goes past the set object and hands the plain keyword array to a static function.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <functional>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

// The per-draw variant look-up (a cache hit) from one and from eight threads,
// beside the same cache built from a standard map and from a flat map under a
// shared mutex; and the miss path's best-match scan over 256 variants.

namespace
{

constexpr int kRequestCount = 64;

// Seed 1 enables keywords 37, 48, 59 and 70. Since 37 is odd, seeds 0 to 255 give 256 different
// starting keywords, and so 256 different sets; a seed of 256 or more repeats the set of its
// remainder.
KeywordSet MakeKeywords(uint32_t seed)
{
    KeywordSet set;
    for (int i = 0; i < 4; ++i)
        set.Enable(int32_t((seed * 37u + uint32_t(i) * 11u) % 256u));
    return set;
}

// A set of 256 variants on the null device with every request already cached.
struct Fixture
{
    NullGraphicsDevice device;
    ShaderPropertyIdSet ids;
    ProgramVariantSet* set = nullptr;
    std::vector<KeywordSet> requests;
    std::vector<KeywordSet> variantKeywords;

    Fixture()
    {
        InitShaderPropertyNames();
        InitShaderModule();
        SetMainGraphicsDevice(&device);
        set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 256u, kProgramKindFragment);
        set->SetBaseValue(0);
        DynamicArray<uint8_t> code(kProgramParameterCategory);
        for (uint32_t i = 0; i < 256; ++i)
        {
            variantKeywords.push_back(MakeKeywords(i));
            set->AddVariant(NewTagged<ProgramVariant>(kProgramParameterCategory, "Bench", 3, code, &ids,
                                                      variantKeywords.back()));
        }
        // Seeds run 1, 6, 11 up to 316. Taken modulo 256 they are all different, so these are 64
        // distinct requests and each equals the keyword set of exactly one variant.
        for (uint32_t i = 0; i < kRequestCount; ++i)
        {
            requests.push_back(MakeKeywords(i * 5u + 1u));
            int32_t status = 0;
            set->Lookup(requests.back(), nullptr, status);
        }
    }
    ~Fixture()
    {
        // The variants were given the address of ids, and the main device pointer refers to the
        // device member. Both members die after this body, so the set is released and the pointer
        // cleared here first.
        set->Release();
        SetMainGraphicsDevice(nullptr);
    }
};

Fixture& GetFixture()
{
    // Initialisation of a function static is thread-safe, so eight benchmark threads may arrive
    // together and still share one fixture.
    static Fixture fixture;
    return fixture;
}

// Hashes the raw words, so two sets that compare equal must also hold identical words.
struct StdKeywordHash
{
    size_t operator()(const KeywordSet& set) const
    {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(set.words), sizeof(set.words)));
    }
};

struct XxhKeywordHash
{
    size_t operator()(const KeywordSet& set) const { return XXH32(set.words, sizeof(set.words), kVariantCacheSeed); }
};

// The map holds borrowed pointers; the variants belong to the fixture's set.
template <class Map> struct LockedCache
{
    Map map;
    std::shared_mutex mutex;

    LockedCache()
    {
        // Calling GetFixture from this constructor completes the fixture before a static cache, so
        // at exit the cache is destroyed first and its pointers never outlive the set.
        Fixture& fixture = GetFixture();
        for (const KeywordSet& request : fixture.requests)
        {
            int32_t status = 0;
            map.emplace(request, fixture.set->Lookup(request, nullptr, status));
        }
    }
    ProgramVariant* Find(const KeywordSet& request)
    {
        // Nothing writes to the map after construction, so readers share the lock and its cost is
        // part of the measurement.
        std::shared_lock lock(mutex);
        const auto found = map.find(request);
        return found == map.end() ? nullptr : found->second;
    }
};

using StdCache = LockedCache<std::unordered_map<KeywordSet, ProgramVariant*, StdKeywordHash>>;
using AbslCache = LockedCache<absl::flat_hash_map<KeywordSet, ProgramVariant*, XxhKeywordHash>>;

void BM_VariantLookupHit(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    // Threads start 7 requests apart (0, 7, 14 up to 49), so they don't walk the list in step from
    // the same entry.
    uint32_t i = uint32_t(state.thread_index()) * 7u;
    for (auto _ : state)
    {
        int32_t status = 0;
        benchmark::DoNotOptimize(fixture.set->Lookup(fixture.requests[i++ % kRequestCount], nullptr, status));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariantLookupHit)->Threads(1)->Threads(8)->UseRealTime();

// The peers: the same requests through a locked map of each kind.
template <class Cache> void BM_PeerLookupHit(benchmark::State& state)
{
    static Cache cache;
    const Fixture& fixture = GetFixture();
    uint32_t i = uint32_t(state.thread_index()) * 7u;
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.Find(fixture.requests[i++ % kRequestCount]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerLookupHit<StdCache>)->Name("BM_VariantLookupHitStdUnorderedMap")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PeerLookupHit<AbslCache>)->Name("BM_VariantLookupHitAbslXxh32")->Threads(1)->Threads(8)->UseRealTime();

// The miss path: one best-match scan over 256 candidates (ns per look-up).
void BM_FindBestVariantIndex256(benchmark::State& state)
{
    const Fixture& fixture = GetFixture();
    DynamicArray<KeywordSet> excluded(kVariantSetCategory);
    // The exclusion list is not empty, yet it hides no exact match: request i has seed 5i + 1, and
    // equalling variant 3 modulo 256 first happens at i = 154, beyond the 64 requests.
    excluded.PushBack(fixture.variantKeywords[3]);
    uint32_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ProgramVariantSet::FindBestVariantIndex(
            fixture.requests[i++ % kRequestCount], fixture.variantKeywords.data(),
            uint32_t(fixture.variantKeywords.size()), &excluded));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindBestVariantIndex256);

} // namespace
