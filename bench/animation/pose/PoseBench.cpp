/*
 * Times pose-record memory work with the benchmark library, setting each library routine against a
 * plain counterpart. Input that is costly to build sits in function-local statics, so it is made
 * once, before the timing loop, however often the framework calls the function again. Schema
 * describes the arrays that CreateValueArray lays out, while StoredClip serialises a clip into
 * bytes that one benchmark reads back and another only copies. Results go through DoNotOptimize so
 * that the compiler cannot drop the work.
 */
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/ClipData.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/pose/ValueArray.h"
#include "object/serialize/BinaryReader.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// The three hot paths of the pose records, each beside its peer: a value array
// made, filled and freed through the heap blob allocator against the same values
// in six std::vectors; 10^5 small pieces from the paged blob allocator against
// malloc; the binary read of a clip record with 200 curves of 30 frames against
// memcpy of its stored bytes.

namespace
{

// 60 positions, 60 quaternions, 60 scales, 200 floats, 20 integers, 10 booleans.
struct Schema
{
    // Indexed together with kTypes, so the two arrays must keep the same order and length.
    // BM_ValueArrayPeer_SixVectors repeats these six sizes by hand and has to change with them.
    static constexpr uint32_t kCounts[6] = {60, 60, 60, 200, 20, 10};
    static constexpr uint32_t kTypes[6] = {kValuePosition, kValueQuaternion, kValueScale,
                                           kValueFloat,    kValueInteger,    kValueBoolean};
    ValueArraySchema* schema = nullptr;

    Schema()
    {
        HeapBlobAllocator& heap = GetHeapBlobAllocator();
        schema = new (heap.Allocate(sizeof(ValueArraySchema), 4)) ValueArraySchema();
        uint32_t total = 0;
        for (uint32_t c : kCounts)
            total += c;
        // The counts add up to 410, and the entry array gets its full size here because the loop
        // below assigns by index and does not append.
        RelativeArrayRef<ValueSchemaEntry>(schema->entries, &heap).Resize(total);
        uint32_t at = 0;
        // Entries of one kind lie side by side; the first field runs on across kinds from 1, while
        // the last restarts at 0 for each kind. The first quaternion, at 60, becomes {61,
        // kValueQuaternion, 0}.
        for (int kind = 0; kind < 6; ++kind)
            for (uint32_t i = 0; i < kCounts[kind]; ++i, ++at)
                schema->entries[at] = ValueSchemaEntry{at + 1, kTypes[kind], i};
    }
};

void BM_ValueArrayCreateFillFree(benchmark::State& state)
{
    static Schema schema;
    HeapBlobAllocator& heap = GetHeapBlobAllocator();
    float f = 0.0f;
    for (auto _ : state)
    {
        ValueArray* values = CreateValueArray(*schema.schema, heap);
        for (Float4& p : values->positions)
            p.x = f;
        for (float& v : values->floats)
            v = f;
        for (int32_t& i : values->integers)
            i = 1;
        values->booleans[3] = 1;
        benchmark::DoNotOptimize(values->scales[7].y);
        FreeValueArray(values, heap);
        f += 1.0f;
    }
}
BENCHMARK(BM_ValueArrayCreateFillFree);

struct Vectors
{
    std::vector<Float4> positions, quaternions, scales;
    std::vector<float> floats;
    std::vector<int32_t> integers;
    // One byte per flag; std::vector<bool> would pack bits and turn the write of a single element
    // into a read-modify-write.
    std::vector<uint8_t> booleans;
};

void BM_ValueArrayPeer_SixVectors(benchmark::State& state)
{
    float f = 0.0f;
    for (auto _ : state)
    {
        Vectors v{std::vector<Float4>(60),
                  std::vector<Float4>(60, kIdentityRotation),
                  std::vector<Float4>(60, Float4{1, 1, 1, kIdentityScaleW}),
                  std::vector<float>(200),
                  std::vector<int32_t>(20),
                  std::vector<uint8_t>(10)};
        for (Float4& p : v.positions)
            p.x = f;
        for (float& x : v.floats)
            x = f;
        for (int32_t& i : v.integers)
            i = 1;
        v.booleans[3] = 1;
        benchmark::DoNotOptimize(v.scales[7].y);
        f += 1.0f;
    }
}
BENCHMARK(BM_ValueArrayPeer_SixVectors);

constexpr int kPieces = 100000;

void BM_PagedBlobAllocate100k(benchmark::State& state)
{
    for (auto _ : state)
    {
        PagedBlobAllocator allocator;
        for (int i = 0; i < kPieces; ++i)
            benchmark::DoNotOptimize(allocator.Allocate(24, 4));
        // Giving the pages back is timed too, matching the free loop in the malloc peer.
        allocator.ReleasePages();
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_PagedBlobAllocate100k);

void BM_PagedBlobPeer_Malloc100k(benchmark::State& state)
{
    // Sized before the loop so that the growth of the vector is not measured along with malloc and
    // free.
    std::vector<void*> blocks(kPieces);
    for (auto _ : state)
    {
        for (int i = 0; i < kPieces; ++i)
            blocks[size_t(i)] = std::malloc(24);
        // Lets the pointers escape; otherwise the compiler may remove malloc and free pairs whose
        // memory is never used.
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_PagedBlobPeer_Malloc100k);

// A clip record of 200 dense curves of 30 frames, stored.
struct StoredClip
{
    DynamicArray<uint8_t> bytes{MemoryCategory::Default};
    uint32_t blobSize = 0;

    StoredClip()
    {
        constexpr uint32_t kCurves = 200, kFrames = 30;
        PagedBlobAllocator allocator;
        ClipData* clip = new (allocator.Allocate(sizeof(ClipData), 16)) ClipData();
        CurveData* curves = new (allocator.Allocate(sizeof(CurveData), 4)) CurveData();
        clip->curves.Set(curves);
        curves->dense.frameCount = kFrames;
        curves->dense.curveCount = kCurves;
        curves->dense.sampleRate = 30;
        RelativeArrayRef<float>(curves->dense.samples, &allocator).Resize(kCurves * kFrames);
        for (uint32_t i = 0; i < kCurves * kFrames; ++i)
            curves->dense.samples[i] = float(i) * 0.01f;
        ValueArraySchema* schema = new (allocator.Allocate(sizeof(ValueArraySchema), 4)) ValueArraySchema();
        curves->valueDescription.Set(schema);
        RelativeArrayRef<ValueSchemaEntry>(schema->entries, &allocator).Resize(kCurves);
        for (uint32_t i = 0; i < kCurves; ++i)
            schema->entries[i] = ValueSchemaEntry{i, kValueFloat, i};
        RelativeArrayRef<FloatPair>(clip->valueRange, &allocator).Resize(kCurves);
        RelativeArrayRef<float>(clip->referenceValues, &allocator).Resize(kCurves);
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer;
        writer.SetBlobAllocator(&allocator);
        writer.Init(&cache);
        TransferClipData(writer, *clip, "m_ClipData");
        writer.Finish();
        // Adds up in-memory sizes, not stored ones: three records, 128 bytes more, 24000 bytes of
        // samples, and per curve 12 bytes of schema entry, 8 of value range and 4 of reference
        // value. An array added to the clip needs its own term here.
        blobSize = uint32_t(sizeof(ClipData) + sizeof(CurveData) + sizeof(ValueArraySchema) + 16 * 8 +
                            kCurves * kFrames * 4 + kCurves * (12 + 8 + 4));
    }
};

void BM_ClipDataBinaryRead(benchmark::State& state)
{
    static StoredClip stored;
    ByteArrayBlockSource source(stored.bytes);
    for (auto _ : state)
    {
        PagedBlobAllocator allocator;
        // Reserves blobSize bytes before the first allocation, so that the record and the arrays
        // read into it can share one page.
        allocator.ReservePage(stored.blobSize);
        ClipData* clip = new (allocator.Allocate(sizeof(ClipData), 16)) ClipData();
        BinaryReader reader;
        reader.SetBlobAllocator(&allocator);
        reader.Init(&source, 0, stored.bytes.size());
        TransferClipData(reader, *clip, "m_ClipData");
        reader.End();
        // The last of the 200 * 30 = 6000 samples, so this index is tied to kCurves and kFrames in
        // StoredClip.
        benchmark::DoNotOptimize(clip->curves->dense.samples[5999]);
    }
    // Both clip benchmarks count stored bytes, which makes their throughput directly comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * stored.bytes.size());
}
BENCHMARK(BM_ClipDataBinaryRead);

void BM_ClipDataPeer_Memcpy(benchmark::State& state)
{
    static StoredClip stored;
    std::vector<uint8_t> copy(stored.bytes.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), stored.bytes.data(), stored.bytes.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the copied bytes count as observed, so repeated identical copies are not optimised
        // away.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stored.bytes.size());
}
BENCHMARK(BM_ClipDataPeer_Memcpy);

} // namespace
