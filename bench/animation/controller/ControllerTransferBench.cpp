/*
 * Times reading a stored controller definition and a stored float array from memory, each against
 * another way of handling the same bytes. The data is built once in an arena and written with the
 * same transfer functions that later read it, so writer and reader agree on the fields.
 * Function-local statics hold the bytes, and the benchmarks fetch them before their loops. The
 * float benchmarks share one fixture, which also keeps the layout tree for the two layout readers.
 */
#include "../../../tests/animation/controller/ControllerBlobFixture.h"
#include "../../../tests/animation/pose/StoredPassSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The stored controller definition's hot paths against their peers in one run:
// the binary read of a 200-state controller (about 100 KB) into a fresh arena
// against a memcpy of its bytes into a vector; the block read of a 10,000-float
// array against reading it value by value; and the layout-tree read of those
// floats by computed position against finding each element by name.

namespace
{

// One machine of 200 states, each with three transitions of two conditions
// and a planar blend tree of a root and four leaves.
ControllerDef* BuildLargeController(BlobAllocator& arena)
{
    ControllerDef* root = BuildValues(arena);
    LayerDef* layer = Add(root->layers, arena);
    layer->initialWeight = 1.0f;
    StateMachineDef* machine = Add(root->stateMachines, arena);
    machine->trackCount = 1;
    // The count of 200 is repeated in the loop and in the remainder below, and the three must
    // agree for each target to be a valid state index.
    Add(machine->states, arena, 200);
    for (uint32_t s = 0; s < 200; ++s)
    {
        StateDef* state = machine->states[s].Get();
        state->nameId = s;
        Add(state->transitions, arena, 3);
        for (uint32_t t = 0; t < 3; ++t)
        {
            // The targets are the next three states, wrapping at the end: state 199 gets 0, 1 and
            // 2.
            state->transitions[t]->targetStateIndex = int32_t((s + t + 1) % 200);
            Add(state->transitions[t]->conditions, arena, 2);
        }
        Fill(state->blendTreeOfTrack, arena, {0});
        BlendTreeDef* tree = Add(state->blendTrees, arena);
        Add(tree->nodes, arena, 5);
        BlendNodeDef* top = tree->nodes[0].Get();
        // Node 0 is the root and nodes 1 to 4 are its leaves, so leaf n gets clip index n - 1
        // below.
        Fill(top->childIndices, arena, {1u, 2u, 3u, 4u});
        top->planarData.Set(New<PlanarBlendDef>(arena));
        Fill(top->planarData->childPoints, arena, {Vector2(1, 0), Vector2(0, 1), Vector2(-1, 0), Vector2(0, -1)});
        // Each point above lies one unit from the origin, hence the four lengths of 1; a moved
        // point needs its length changed too.
        Fill(top->planarData->childLengths, arena, {1.0f, 1.0f, 1.0f, 1.0f});
        for (uint32_t n = 1; n < 5; ++n)
            tree->nodes[n]->clipIndex = n - 1;
    }
    return root;
}

const std::vector<uint8_t>& LargeControllerBytes()
{
    static const std::vector<uint8_t> bytes = []
    {
        // The arena and the definition in it end with the lambda; the vector of bytes is all that
        // is kept.
        PagedBlobAllocator arena;
        ControllerDef* root = BuildLargeController(arena);
        return WriteBlob(&arena, [&](auto& w) { TransferControllerDef(w, *root, "m_Controller"); });
    }();
    return bytes;
}

void BM_ControllerBinaryRead(benchmark::State& state)
{
    const std::vector<uint8_t>& stored = LargeControllerBytes();
    const DynamicArray<uint8_t> bytes = ToArray(stored);
    for (auto _ : state)
    {
        // Each pass has its own arena, so creating it, reserving the page and releasing the memory
        // are all part of the measured time.
        PagedBlobAllocator arena;
        arena.ReservePage(bytes.size());
        ControllerDef* root = NewRoot(arena);
        ByteArrayBlockSource source(bytes);
        BinaryReader reader(0);
        // Set before the transfer, so that what the reader allocates goes into the same arena as
        // the root.
        reader.SetBlobAllocator(&arena);
        reader.Init(&source, 0, bytes.size());
        TransferControllerDef(reader, *root, "m_Controller");
        benchmark::DoNotOptimize(reader.End());
        benchmark::DoNotOptimize(root->stateMachines[0]->states.count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stored.size()));
    state.counters["stored_bytes"] = double(stored.size());
}
BENCHMARK(BM_ControllerBinaryRead);

void BM_PeerMemcpyIntoVector(benchmark::State& state)
{
    const std::vector<uint8_t>& stored = LargeControllerBytes();
    for (auto _ : state)
    {
        // The vector is allocated and zero-filled inside the loop, so the figure covers new memory
        // for each pass, as in the read above, and not the bare copy alone.
        std::vector<uint8_t> copy(stored.size());
        std::memcpy(copy.data(), stored.data(), stored.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stored.size()));
}
BENCHMARK(BM_PeerMemcpyIntoVector);

constexpr uint32_t kFloatCount = 10000;

struct FloatArrayFixture
{
    FloatArrayFixture()
    {
        // The 8-byte array header comes from the arena too, and is zeroed so that Resize starts
        // from an empty array.
        holder = static_cast<RelativeArray<float>*>(arena.Allocate(8, 4));
        std::memset(static_cast<void*>(holder), 0, 8);
        RelativeArrayRef<float>(*holder, &arena).Resize(kFloatCount);
        for (uint32_t i = 0; i < kFloatCount; ++i)
            (*holder)[i] = float(i);
        // Bytes and layout come from the same Values call on the same holder. A change to one call
        // must be made to the other, or the layout no longer fits the bytes.
        bytes = WriteBlob(&arena, [&](auto& w) { controller_transfer::Values(w, *holder, "m_Values", kFloatTypeName); });
        BuildLayout(layout, [&](auto& b) { controller_transfer::Values(b, *holder, "m_Values", kFloatTypeName); });
    }
    PagedBlobAllocator arena;
    RelativeArray<float>* holder = nullptr;
    std::vector<uint8_t> bytes;
    LayoutTree layout{MemoryCategory::Default};
};

FloatArrayFixture& Floats()
{
    static FloatArrayFixture fixture;
    return fixture;
}

void BM_FloatArrayBlockRead(benchmark::State& state)
{
    FloatArrayFixture& f = Floats();
    const DynamicArray<uint8_t> bytes = ToArray(f.bytes);
    std::vector<float> values(kFloatCount);
    for (auto _ : state)
    {
        ByteArrayBlockSource source(bytes);
        BinaryReader reader(0);
        reader.Init(&source, 0, bytes.size());
        uint32_t count = 0;
        // The element count comes first in the stream. The destination has room for kFloatCount
        // values and the fixture wrote exactly that many, so count fits.
        reader.TransferScalar(count, "size", kUInt32TypeName, 0);
        reader.TransferArrayElements(values.data(), count, kFloatTypeName);
        benchmark::DoNotOptimize(reader.End());
    }
}
BENCHMARK(BM_FloatArrayBlockRead);

void BM_FloatArrayPerElementRead(benchmark::State& state)
{
    FloatArrayFixture& f = Floats();
    const DynamicArray<uint8_t> bytes = ToArray(f.bytes);
    std::vector<float> values(kFloatCount);
    for (auto _ : state)
    {
        ByteArrayBlockSource source(bytes);
        BinaryReader reader(0);
        reader.Init(&source, 0, bytes.size());
        uint32_t count = 0;
        reader.TransferScalar(count, "size", kUInt32TypeName, 0);
        // Makes one reader call for each of the 10,000 values, where the block read makes one for
        // them all.
        for (uint32_t i = 0; i < count; ++i)
            reader.TransferScalar(values[i], kArrayElementFieldName, kFloatTypeName, 0);
        benchmark::DoNotOptimize(reader.End());
    }
}
BENCHMARK(BM_FloatArrayPerElementRead);

// The layout-tree reader over the array of the layout, by computed position.
void BM_LayoutTreeFixedSizeElements(benchmark::State& state)
{
    FloatArrayFixture& f = Floats();
    for (auto _ : state)
    {
        // The array is sized during the read, so each pass starts with a fresh arena and an empty
        // header, and their cost is counted.
        PagedBlobAllocator target;
        auto* holder = static_cast<RelativeArray<float>*>(target.Allocate(8, 4));
        std::memset(static_cast<void*>(holder), 0, 8);
        ReadLayoutTree(f.layout, f.bytes, &target,
                       [&](auto& r) { controller_transfer::Values(r, *holder, "m_Values", kFloatTypeName); });
        benchmark::DoNotOptimize(holder->count);
    }
}
BENCHMARK(BM_LayoutTreeFixedSizeElements);

// The same elements, each looked up by name.
void BM_LayoutTreeElementsByName(benchmark::State& state)
{
    FloatArrayFixture& f = Floats();
    std::vector<float> values(kFloatCount);
    for (auto _ : state)
    {
        ReadLayoutTree(f.layout, f.bytes, nullptr,
                       [&](LayoutTreeReader& r)
                       {
                           // Each End call is made only after its Begin has succeeded. If the
                           // array is not found, values keeps its old contents.
                           if (!r.BeginComposite("m_Values", kRelativeArrayTypeName, nullptr, 0))
                               return;
                           uint32_t count = 0;
                           if (r.BeginArray(kArrayTypeName, kArrayTypeName, count))
                           {
                               // The second bound keeps the writes within values, whatever count
                               // the stored data gives.
                               for (uint32_t i = 0; i < count && i < kFloatCount; ++i)
                                   r.ReadNamedScalar(values[i], kArrayElementFieldName, kFloatTypeName);
                               r.EndArray();
                           }
                           r.EndComposite();
                       });
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_LayoutTreeElementsByName);

} // namespace
