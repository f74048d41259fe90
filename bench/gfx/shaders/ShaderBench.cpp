/*
 * Times shader name, keyword and sheet operations next to containers given the same texts, ids and
 * values. Names() supplies the 64 strings behind most of the look-ups, and EnsureShaderLayer()
 * registers them once, so the timed loops find names that already exist. Shared tables and sheets
 * are function-local statics built by the first caller, so a benchmark needs no other to have run
 * before it. Setup stays ahead of the state loop because only that loop is timed.
 */
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The shader layer's hot paths beside the standard containers that would do
// the same job: property-name interning hits, keyword look-ups and parsing,
// sheet sets and look-ups on a 32-entry group, the sheet hash, and the flat
// hand-over against the copy constructor.

namespace
{

// The names every benchmark looks up: 64 distinct property-like texts.
const std::vector<std::string>& Names()
{
    // The numbers run up to 63 * 7919 = 498897, so the texts differ in length too. ViewNameMap
    // keeps views into these strings, so the vector must not change once built.
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> out;
        for (int i = 0; i < 64; ++i)
            out.push_back("_Property" + std::to_string(i * 7919));
        return out;
    }();
    return names;
}

// Both Init calls come before the first registration. Entering each name in both tables here keeps
// the cost of a first insert out of the timed loops, which then measure hits.
struct ShaderLayer
{
    ShaderLayer()
    {
        InitShaderPropertyNames();
        InitShaderModule();
        for (const std::string& name : Names())
        {
            GetShaderPropertyId(name.c_str());
            GetKeywordIndex(name.c_str());
        }
    }
};

// The static's constructor does the work on the first call. Threads that arrive together wait for
// that one construction, which the eight-thread runs depend on.
void EnsureShaderLayer()
{
    static ShaderLayer layer;
}

// ---- property names: the hit path ----

void BM_ShaderPropertyNameHit(benchmark::State& state)
{
    EnsureShaderLayer();
    const std::vector<std::string>& names = Names();
    // Each thread starts 13 names further on, so the threads don't walk the list in step: thread 1
    // begins at name 13, thread 7 at 91 & 63 = 27. Masking with 63 wraps correctly because the
    // list holds 64 names.
    size_t i = size_t(state.thread_index()) * 13;
    ShaderPropertyName holder;
    for (auto _ : state)
    {
        holder.SetFromName(names[i++ & 63].c_str());
        benchmark::DoNotOptimize(holder.index);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ShaderPropertyNameHit)->Threads(1)->Threads(8)->UseRealTime();

// Bounds, not peers: a reader lock and a std::string made per look-up are work
// our lock-free hit path never does. The peer is the unlocked view map below.
template <class Map> struct LockedNameMap
{
    LockedNameMap()
    {
        int32_t id = 0;
        for (const std::string& name : Names())
            map.emplace(name, id++);
    }
    int32_t Find(const char* text)
    {
        // The guard lives until the return, so found->second is read under the lock. The temporary
        // std::string is built under it as well.
        std::shared_lock<std::shared_mutex> guard(lock);
        const auto found = map.find(std::string(text));
        return found == map.end() ? -1 : found->second;
    }
    std::shared_mutex lock;
    Map map;
};

template <class Map> void RunLockedNameHit(benchmark::State& state)
{
    // One table per Map type, shared by all threads of a run, so they meet at the same mutex.
    static LockedNameMap<Map> table;
    const std::vector<std::string>& names = Names();
    size_t i = size_t(state.thread_index()) * 13;
    for (auto _ : state)
        benchmark::DoNotOptimize(table.Find(names[i++ & 63].c_str()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_StdMapSharedMutexStringKeyBound(benchmark::State& state)
{
    RunLockedNameHit<std::map<std::string, int>>(state);
}
BENCHMARK(BM_StdMapSharedMutexStringKeyBound)->Threads(1)->Threads(8)->UseRealTime();

void BM_AbslFlatHashMapSharedMutexStringKeyBound(benchmark::State& state)
{
    RunLockedNameHit<absl::flat_hash_map<std::string, int>>(state);
}
BENCHMARK(BM_AbslFlatHashMapSharedMutexStringKeyBound)->Threads(1)->Threads(8)->UseRealTime();

// The peer: views of the stored names, hashed and compared as our table does,
// without a string built per call; beside it the same map behind a reader lock
// (a bound).
struct ViewNameMap
{
    // The keys point into the strings of Names() and own nothing. That static is complete before
    // this constructor finishes, so it is destroyed later and the views stay valid for the map's
    // whole life.
    ViewNameMap()
    {
        int32_t id = 0;
        for (const std::string& name : Names())
            map.emplace(std::string_view(name), id++);
    }
    absl::flat_hash_map<std::string_view, int> map;
    std::shared_mutex lock;
};

template <bool Locked> void RunViewNameHit(benchmark::State& state)
{
    // Each value of Locked has its own table. Eight threads can read the unlocked one together
    // because nothing inserts after construction.
    static ViewNameMap table;
    const std::vector<std::string>& names = Names();
    size_t i = size_t(state.thread_index()) * 13;
    for (auto _ : state)
    {
        const char* text = names[i++ & 63].c_str();
        if constexpr (Locked)
        {
            std::shared_lock<std::shared_mutex> guard(table.lock);
            const auto found = table.map.find(std::string_view(text));
            benchmark::DoNotOptimize(found == table.map.end() ? -1 : found->second);
        }
        else
        {
            const auto found = table.map.find(std::string_view(text));
            benchmark::DoNotOptimize(found == table.map.end() ? -1 : found->second);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_AbslStringViewMapPeer(benchmark::State& state)
{
    RunViewNameHit<false>(state);
}
BENCHMARK(BM_AbslStringViewMapPeer)->Threads(1)->Threads(8)->UseRealTime();

void BM_AbslStringViewMapSharedMutexBound(benchmark::State& state)
{
    RunViewNameHit<true>(state);
}
BENCHMARK(BM_AbslStringViewMapSharedMutexBound)->Threads(1)->Threads(8)->UseRealTime();

// ---- keywords ----

const char* const kTenKeywords = "_Property0 _Property7919 _Property15838 _Property23757 _Property31676 "
                                 "_Property39595 _Property47514 _Property55433 _Property63352 _Property71271";

void BM_GetKeywordIndexHit(benchmark::State& state)
{
    EnsureShaderLayer();
    const std::vector<std::string>& names = Names();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(GetKeywordIndex(names[i++ & 63].c_str()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GetKeywordIndexHit);

// kTenKeywords holds the first ten of Names(), 0 * 7919 to 9 * 7919, so EnsureShaderLayer has
// already registered each of them.
void BM_KeywordSetParseTenNames(benchmark::State& state)
{
    EnsureShaderLayer();
    KeywordSet set;
    for (auto _ : state)
    {
        KeywordSet::Parse(kTenKeywords, set);
        benchmark::DoNotOptimize(set.words[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_KeywordSetParseTenNames);

std::unordered_map<std::string, int>& KeywordPeerMap()
{
    static std::unordered_map<std::string, int> map = []
    {
        std::unordered_map<std::string, int> out;
        int index = 0;
        for (const std::string& name : Names())
            out.emplace(name, index++);
        return out;
    }();
    return map;
}

void BM_UnorderedMapKeywordHitPeer(benchmark::State& state)
{
    std::unordered_map<std::string, int>& map = KeywordPeerMap();
    const std::vector<std::string>& names = Names();
    size_t i = 0;
    // The result of find is dereferenced unchecked because the map was filled from the same list
    // the look-ups use.
    for (auto _ : state)
        benchmark::DoNotOptimize(map.find(std::string(names[i++ & 63].c_str()))->second);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_UnorderedMapKeywordHitPeer);

void BM_StringViewSplitParsePeer(benchmark::State& state)
{
    std::unordered_map<std::string, int>& map = KeywordPeerMap();
    uint32_t words[8];
    for (auto _ : state)
    {
        // Bits are ORed in below, so the words must start at zero each time. Eight words have room
        // for indices 0 to 255, and the map gives out at most 63. The ten keywords have indices 0
        // to 9, which leaves words[0] at 0x3FF.
        std::memset(words, 0, sizeof(words));
        std::string_view text(kTenKeywords);
        while (!text.empty())
        {
            const size_t space = text.find(' ');
            // With no space left, space is npos and substr takes the whole rest as the last token.
            // Two spaces in a row give an empty token, which is skipped.
            const std::string_view token = text.substr(0, space);
            if (!token.empty())
            {
                const auto found = map.find(std::string(token));
                if (found != map.end())
                    words[found->second >> 5] |= 1u << (found->second & 31);
            }
            // Needed after the last token: npos + 1 wraps to 0, so remove_prefix would drop
            // nothing and the loop would never end.
            if (space == std::string_view::npos)
                break;
            text.remove_prefix(space + 1);
        }
        benchmark::DoNotOptimize(words[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StringViewSplitParsePeer);

// ---- sheets: set and look-up in a 32-entry group ----

std::vector<ShaderPropertyName>& SheetIds()
{
    // EnsureShaderLayer runs inside the initialiser, so the sheet benchmarks don't call it
    // themselves.
    static std::vector<ShaderPropertyName> ids = []
    {
        EnsureShaderLayer();
        std::vector<ShaderPropertyName> out;
        for (int i = 0; i < 32; ++i)
            out.emplace_back(GetShaderPropertyId(Names()[size_t(i)].c_str()));
        return out;
    }();
    return ids;
}

void BM_SheetSetVectorAndScan(benchmark::State& state)
{
    const std::vector<ShaderPropertyName>& ids = SheetIds();
    ParameterSheet sheet(MemoryCategory(20));
    for (const ShaderPropertyName& id : ids)
        sheet.SetVector(id, Vector4(1, 2, 3, 4));
    size_t i = 0;
    float sum = 0;
    for (auto _ : state)
    {
        // 7 shares no factor with 32, so 32 iterations touch every id once: 0, 7, 14, 21, 28, 3
        // and so on. i is already incremented when the next line uses it, so the first write
        // stores x = 1.
        const ShaderPropertyName& id = ids[(i++ * 7) & 31];
        sheet.SetVector(id, Vector4(float(i), 0, 0, 1));
        sum += sheet.GetVector(sheet.FindPosition(kPropertyVector, id.index)).x;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SheetSetVectorAndScan);

void BM_SheetSetFloat(benchmark::State& state)
{
    const std::vector<ShaderPropertyName>& ids = SheetIds();
    ParameterSheet sheet(MemoryCategory(20));
    for (const ShaderPropertyName& id : ids)
        sheet.SetFloat(id, 0.0f);
    size_t i = 0;
    for (auto _ : state)
    {
        sheet.SetFloat(ids[(i * 7) & 31], float(i));
        ++i;
    }
    benchmark::DoNotOptimize(sheet.GetValueBytes());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SheetSetFloat);

template <class Map> void RunVectorMapPeer(benchmark::State& state)
{
    const std::vector<ShaderPropertyName>& ids = SheetIds();
    Map map;
    // All 32 keys exist before the loop, so operator[] there overwrites without growing the map,
    // and find can't miss.
    for (const ShaderPropertyName& id : ids)
        map[id.index] = Vector4(1, 2, 3, 4);
    size_t i = 0;
    float sum = 0;
    for (auto _ : state)
    {
        const int32_t id = ids[(i++ * 7) & 31].index;
        map[id] = Vector4(float(i), 0, 0, 1);
        sum += map.find(id)->second.x;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_UnorderedMapVectorPeer(benchmark::State& state)
{
    RunVectorMapPeer<std::unordered_map<int32_t, Vector4>>(state);
}
BENCHMARK(BM_UnorderedMapVectorPeer);

void BM_AbslFlatHashMapVectorPeer(benchmark::State& state)
{
    RunVectorMapPeer<absl::flat_hash_map<int32_t, Vector4>>(state);
}
BENCHMARK(BM_AbslFlatHashMapVectorPeer);

// ---- the sheet hash over 100 entries ----

ParameterSheet& HundredEntrySheet()
{
    // Held through a pointer that is never deleted, so no destructor runs for the sheet at exit.
    // The loop mixes 34 floats (i = 0, 3, ..., 99), 33 vectors and 33 matrices.
    static ParameterSheet* sheet = []
    {
        EnsureShaderLayer();
        auto* out = new ParameterSheet(MemoryCategory(20));
        for (int i = 0; i < 100; ++i)
        {
            const ShaderPropertyName id(GetShaderPropertyId(("_Hashed" + std::to_string(i)).c_str()));
            if (i % 3 == 0)
                out->SetFloat(id, float(i));
            else if (i % 3 == 1)
                out->SetVector(id, Vector4(float(i), 1, 2, 3));
            else
                out->SetMatrix(id, Matrix4x4());
        }
        return out;
    }();
    return *sheet;
}

void BM_SheetUpdateHash(benchmark::State& state)
{
    ParameterSheet& sheet = HundredEntrySheet();
    for (auto _ : state)
        benchmark::DoNotOptimize(sheet.UpdateHash());
    // The peer below subtracts the same amount, so the two byte rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * (sheet.GetFlatSize() - 32));
}
BENCHMARK(BM_SheetUpdateHash);

void BM_Xxh32ThreeArraysPeer(benchmark::State& state)
{
    ParameterSheet& sheet = HundredEntrySheet();
    const uint32_t n = uint32_t(sheet.GetEntryCount());
    for (auto _ : state)
    {
        // Each result seeds the next call, so the final value depends on all three arrays and on
        // their order. The first two are read at 4 bytes an entry, 400 bytes each for 100 entries.
        uint32_t h = XXH32(sheet.GetIds(), 4 * n, 0x9747B28Cu);
        h = XXH32(sheet.GetDescriptors(), 4 * n, h);
        benchmark::DoNotOptimize(XXH32(sheet.GetValueBytes(), sheet.GetValueByteCount(), h));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (sheet.GetFlatSize() - 32));
}
BENCHMARK(BM_Xxh32ThreeArraysPeer);

// ---- the flat hand-over against the copy constructor ----

void BM_SheetWriteFlatAttachFlat(benchmark::State& state)
{
    ParameterSheet& sheet = HundredEntrySheet();
    // Allocated once and refilled each time, so its allocation isn't timed. The copy-constructor
    // benchmark builds and destroys a whole sheet per iteration.
    std::vector<uint8_t> block(sheet.GetFlatSize());
    ParameterSheet view(MemoryCategory(20));
    for (auto _ : state)
    {
        sheet.WriteFlat(block.data());
        view.AttachFlat(block.data(), uint32_t(block.size()));
        benchmark::DoNotOptimize(view.GetHash());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SheetWriteFlatAttachFlat);

void BM_SheetCopyConstructorPeer(benchmark::State& state)
{
    ParameterSheet& sheet = HundredEntrySheet();
    for (auto _ : state)
    {
        ParameterSheet copy(MemoryCategory(20), sheet);
        benchmark::DoNotOptimize(copy.GetHash());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SheetCopyConstructorPeer);

} // namespace
