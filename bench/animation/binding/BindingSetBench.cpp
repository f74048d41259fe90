/*
 * Times the building of a binding set from many clips, and the inserts of the same keys into two
 * kinds of hash map. KeyOf is the one source of bindings: Clips stores its keys in real clip
 * assets for the build, and AllKeys lists them flat for the maps. About half of the keys occur
 * more than once, so both parts measure the merging of duplicates as well as the adding of new
 * entries.
 */
#include "BindingBenchSupport.h"
#include "animation/binding/BindingKeyHash.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/clips/ClipAsset.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/ClipData.h"
#include "core/containers/HashMap.h"
#include "core/hash/Crc32.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

// The binding set build over a controller's 50 clips of 300 bindings each (a
// rebind, not a frame), and the binding hash map against std::unordered_map
// for the same inserts.

namespace
{
// With 300 bindings each this makes 15,000 keys, of which 50 * 3 shared and 50 * 50 * 3 own ones,
// 7,650 in all, are distinct.
constexpr int kClipCount = 50;
constexpr int kBindingsPerClip = 300;

// Clip c binds transforms of 100 paths (position, rotation, scale; half of
// them shared between clips, half the clip's own) with sampled curves.
BindingKey KeyOf(int clip, int binding)
{
    BindingKey key;
    key.classId = 4;
    // Three bindings in a row share a path and differ in the attribute, 1 to 3. For clip 7,
    // binding 151 gives path 50 and attribute 2, so its name is "Root/Clip7/Own50".
    const int path = binding / 3;
    const std::string name = path < 50 ? "Root/Shared" + std::to_string(path)
                                       : "Root/Clip" + std::to_string(clip) + "/Own" + std::to_string(path);
    key.pathHash = CRC32OfString(name.c_str());
    key.attribute = uint32_t(1 + binding % 3);
    return key;
}

// Makes the clips once and keeps their ids. The CRC table comes first, since KeyOf hashes with it.
std::vector<InstanceId>& Clips()
{
    static std::vector<InstanceId> ids = []
    {
        BuildCrc32Table();
        EnsureBenchClasses();
        // Another benchmark in the same program may have registered the clip class already. If
        // not, the id tables are built again to include it.
        if (!FindTypeById(kClipAssetClassId))
        {
            RegisterClipAssetBaseClass();
            RegisterClipAssetClass();
            GetTypeRegistry()->BuildIdTables();
        }
        std::vector<InstanceId> made;
        for (int c = 0; c < kClipCount; ++c)
        {
            auto* clip =
                static_cast<ClipAsset*>(CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            // Counts curves, not bindings, because one binding can take several curves, such as x,
            // y and z.
            uint32_t values = 0;
            for (int b = 0; b < kBindingsPerClip; ++b)
            {
                const BindingKey key = KeyOf(c, b);
                clip->bindingConstants.genericBindings.PushBack(key);
                values += BindingCurveCount(key);
            }
            PagedBlobAllocator& arena = clip->GetArena();
            ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
            CurveData* curves = NewEmptyCurveData(arena, 16);
            // All values are declared as dense curves, so the count has to equal the sum over the
            // clip's bindings. It is set before the record is handed to the clip.
            curves->dense.curveCount = values;
            data->curves.Set(curves);
            clip->SetClipDataRecord(data, 1024);
            made.push_back(clip->GetInstanceId());
        }
        return made;
    }();
    return ids;
}

void BM_BuildBindingSet(benchmark::State& state)
{
    std::vector<InstanceId>& clips = Clips();
    for (auto _ : state)
    {
        // The set is freed within the same iteration and to the same allocator, so the figure
        // covers both building and freeing.
        ClipBindingSet* set = BuildClipBindingSetWithoutController(clips.data(), uint32_t(clips.size()),
                                                                   GetHeapBlobAllocator());
        benchmark::DoNotOptimize(set);
        FreeClipBindingSet(set, GetHeapBlobAllocator());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kClipCount * kBindingsPerClip);
}

// The value stored for each key, 28 bytes, which gives both maps the same amount to copy.
struct Entry
{
    uint32_t kind = 10;
    int32_t index = -1;
    int32_t constness = 0;
    uint32_t constant[4] = {};
};

std::vector<BindingKey> AllKeys()
{
    std::vector<BindingKey> keys;
    for (int c = 0; c < kClipCount; ++c)
        for (int b = 0; b < kBindingsPerClip; ++b)
            keys.push_back(KeyOf(c, b));
    return keys;
}

void BM_BindingHashMapInserts(benchmark::State& state)
{
    const std::vector<BindingKey> keys = AllKeys();
    for (auto _ : state)
    {
        // The two special keys mark empty and deleted slots, so an inserted key must not equal
        // either of them. The map starts empty in each iteration, and its growth is part of the
        // time.
        HashMap<BindingKey, Entry, BindingKeyHasher, BindingKeyEquals> map(EmptyBindingKey(), DeletedBindingKey());
        // For a key that is already there, insert returns the existing entry, so the write after
        // it reaches the right one in both cases.
        for (const BindingKey& key : keys)
            map.insert({key, Entry()}).first->second.constness = 3;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_UnorderedMapInserts(benchmark::State& state)
{
    const std::vector<BindingKey> keys = AllKeys();
    for (auto _ : state)
    {
        // Uses the same hasher and comparison as above, so the difference comes from the tables
        // themselves.
        std::unordered_map<BindingKey, Entry, BindingKeyHasher, BindingKeyEquals> map;
        for (const BindingKey& key : keys)
            map.insert({key, Entry()}).first->second.constness = 3;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

} // namespace

BENCHMARK(BM_BuildBindingSet);
BENCHMARK(BM_BindingHashMapInserts);
BENCHMARK(BM_UnorderedMapInserts);
