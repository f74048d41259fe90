#include "../../../tests/object/serialize/BinaryTestSupport.h"
#include "app/quality/QualityLevels.h"
#include "object/ContentObject.h"
#include "object/Manager.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Writing and reading the stored quality levels in the binary passes beside a
// memcpy of the same bytes between buffers that are kept, as the passes'
// are here: the write goes into one reused block, the read fills the same
// manager again. The six built-in levels are the common case; a list of 96
// levels shows the per-field cost once the fixed costs are spread.

namespace
{

// One fixed block that every write starts over.
class FixedBlockCache : public BlockCache
{
public:
    bool Finish(uint32_t finalSize) override
    {
        size = finalSize;
        return true;
    }
    void LockBlock(int32_t, uint8_t*& start, uint8_t*& end) override
    {
        start = bytes.data();
        end = bytes.data() + bytes.size();
    }
    void UnlockBlock(int32_t) override {}
    uint32_t GetBlockSize() override { return uint32_t(bytes.size()); }

    std::vector<uint8_t> bytes = std::vector<uint8_t>(1u << 16);
    uint32_t size = 0;
};

QualityLevels* MakeLevels(int32_t count)
{
    static const bool registered = []
    {
        InitMemoryManager();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
        RegisterClass<QualityLevels>({kQualityLevelsClassId, "QualityLevels", "", false, true});
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    (void)registered;
    auto* levels = static_cast<QualityLevels*>(
        CreateObjectOfType(QualityLevels::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    levels->Reset();
    const std::vector<QualityLevel> builtin = levels->GetLevels();
    levels->GetLevels().clear();
    for (int32_t i = 0; i < count; ++i)
        levels->GetLevels().push_back(builtin[size_t(i % 6)]);
    return levels;
}

void BM_QualityLevelsWrite(benchmark::State& state)
{
    QualityLevels* levels = MakeLevels(int32_t(state.range(0)));
    FixedBlockCache cache;
    for (auto _ : state)
    {
        BinaryWriter writer(0);
        writer.Init(&cache);
        levels->TransferWrite(writer);
        writer.Finish();
        benchmark::DoNotOptimize(cache.bytes.data());
    }
    const size_t bytes = cache.size;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    DestroySceneObject(levels);
}
BENCHMARK(BM_QualityLevelsWrite)->Arg(6)->Arg(96);

void BM_QualityLevelsRead(benchmark::State& state)
{
    QualityLevels* levels = MakeLevels(int32_t(state.range(0)));
    const DynamicArray<uint8_t> stored =
        ToArray(WriteWith([&](BinaryWriter& w) { levels->TransferWrite(w); }));
    QualityLevels* into = MakeLevels(0);
    for (auto _ : state)
    {
        ByteArrayBlockSource source(stored);
        BinaryReader reader(0);
        reader.Init(&source, 0, stored.size());
        into->TransferRead(reader);
        reader.End();
        benchmark::DoNotOptimize(into->GetLevels().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stored.size()));
    DestroySceneObject(into);
    DestroySceneObject(levels);
}
BENCHMARK(BM_QualityLevelsRead)->Arg(6)->Arg(96);

void BM_QualityLevelsMemcpyPeer(benchmark::State& state)
{
    QualityLevels* levels = MakeLevels(int32_t(state.range(0)));
    const std::vector<uint8_t> stored = WriteWith([&](BinaryWriter& w) { levels->TransferWrite(w); });
    std::vector<uint8_t> out(stored.size());
    for (auto _ : state)
    {
        std::memcpy(out.data(), stored.data(), stored.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stored.size()));
    DestroySceneObject(levels);
}
BENCHMARK(BM_QualityLevelsMemcpyPeer)->Arg(6)->Arg(96);

} // namespace
