/*
 * Measures how fast one object's fields are turned into bytes and back, with a plain copy as the
 * yardstick. GetFixture fills the source object once and stores it in two byte arrays, one plain
 * and one byte-swapped. The write benchmark serializes the source again, and the two read
 * benchmarks fill the same target, each from its own array. The rates are all based on the size of
 * the plain array.
 */
#include "core/memory/Allocation.h"
#include "core/threads/ThreadIdentity.h"
#include "serialize/ByteArrayBlockSource.h"
#include "serialize/TransferEntries.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// A large object (arrays of i32, strings, vectors) written by BinaryWriter and
// read back by BinaryReader, against memcpy of the same bytes; the swapped reader
// against the plain one on the same data.

namespace
{

struct LargeObject
{
    // One template serves writing and reading, so the order of these lines is the layout of the
    // data. The points go through one by one with no count, which means a reading object must
    // already hold as many points as were written.
    template <class Pass> void Transfer(Pass& pass)
    {
        TransferInt32Array(pass, ints, "m_Ints");
        TransferStringArray(pass, names, "m_Names");
        for (Vector3& v : points)
            TransferVector3(pass, v, "m_Point");
        TransferInt32Array(pass, moreInts, "m_MoreInts");
    }
    DynamicArray<int32_t> ints{MemoryCategory::Default};
    std::vector<String> names;
    std::vector<Vector3> points;
    std::vector<int32_t> moreInts;
};

// Writes the mirror image, as a machine of the other byte order would.
class MirroredWriter : public BinaryWriter
{
public:
    template <class T> void TransferScalar(T& value, const char*, const char*, uint32_t)
    {
        WriteScalar(SwapBytes(value));
    }
    // The count is mirrored like the values: 200,000 is 0x00030D40 and goes out as 0x400D0300.
    bool BeginArrayField(const char*, const char*, uint32_t& count, const void*, uint32_t, uint32_t)
    {
        WriteScalar(SwapBytes(count));
        return true;
    }
    template <class T> void TransferArrayElements(T* data, uint32_t count, const char*)
    {
        for (uint32_t i = 0; i < count; ++i)
            WriteScalar(SwapBytes(data[i]));
    }
};

struct Fixture
{
    LargeObject source;
    LargeObject target;
    DynamicArray<uint8_t> bytes{MemoryCategory::Default};
    DynamicArray<uint8_t> mirrored{MemoryCategory::Default};
};

// Writer must be the concrete type: Transfer picks its calls from the static type, and through a
// BinaryWriter reference the templates of MirroredWriter would not be reached.
template <class Writer> void Write(LargeObject& object, DynamicArray<uint8_t>& out)
{
    ByteArrayBlockCache cache(out);
    Writer writer;
    writer.Init(&cache);
    object.Transfer(writer);
    writer.Finish();
}

Fixture& GetFixture()
{
    static Fixture* fixture = []
    {
        // As in the program: the memory manager active.
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        // Constructed only after InitMemoryManager, since its arrays draw on memory categories.
        // The enclosing static makes the whole set-up run once.
        static Fixture f;
        for (int32_t i = 0; i < 200000; ++i)
            f.source.ints.PushBack(i * 3);
        for (int i = 0; i < 2000; ++i)
            f.source.names.emplace_back(i % 2 ? "m_SomeFieldName" : "a longer name of a thing");
        f.source.points.resize(20000, Vector3(1, 2, 3));
        // Sized by hand to match the source, because the stream holds no count for the points.
        f.target.points.resize(20000);
        f.source.moreInts.assign(50000, 7);
        Write<BinaryWriter>(f.source, f.bytes);
        Write<MirroredWriter>(f.source, f.mirrored);
        return &f;
    }();
    return *fixture;
}

void Binary_WriteLargeObject(benchmark::State& state)
{
    Fixture& f = GetFixture();
    DynamicArray<uint8_t> out(MemoryCategory::Default);
    for (auto _ : state)
    {
        ByteArrayBlockCache cache(out);
        BinaryWriter writer;
        writer.Init(&cache);
        f.source.Transfer(writer);
        writer.Finish();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
}
BENCHMARK(Binary_WriteLargeObject);

void Binary_ReadLargeObject(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        // A new source and reader each time, so every pass starts again at offset 0; the target is
        // overwritten in place.
        ByteArrayBlockSource source(f.bytes);
        BinaryReader reader;
        reader.Init(&source, 0, f.bytes.size());
        f.target.Transfer(reader);
        benchmark::DoNotOptimize(reader.End());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
}
BENCHMARK(Binary_ReadLargeObject);

// The mirror image of the same object read as data of the other byte order.
void Swapped_ReadLargeObject(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        ByteArrayBlockSource source(f.mirrored);
        SwappedBinaryReader reader(kTransferSwapBytes);
        reader.Init(&source, 0, f.mirrored.size());
        f.target.Transfer(reader);
        benchmark::DoNotOptimize(reader.End());
    }
    // Uses the plain array's size: swapping changes the order of bytes and not their number, so
    // both readers are rated on the same amount.
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
}
BENCHMARK(Swapped_ReadLargeObject);

// The peer: copying the same bytes.
void Memcpy_SameBytes(benchmark::State& state)
{
    Fixture& f = GetFixture();
    std::vector<uint8_t> destination(f.bytes.size());
    for (auto _ : state)
    {
        std::memcpy(destination.data(), f.bytes.data(), f.bytes.size());
        benchmark::DoNotOptimize(destination.data());
        // Makes the compiler treat the copied bytes as read, so the copy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
}
BENCHMARK(Memcpy_SameBytes);

} // namespace
