#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/TransferEntries.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

// A large object (arrays of i32, strings, vectors) written by BinaryWriter and
// read back by BinaryReader, against memcpy of the same bytes; the swapped reader
// against the plain one on the same data. Then many small records read field by
// field, against memcpy of their bytes.

namespace
{

struct LargeObject
{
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
    // The peer's destination, from the same allocator as the reader's targets.
    DynamicArray<uint8_t> copy{MemoryCategory::Default};
};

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
        static Fixture f;
        for (int32_t i = 0; i < 200000; ++i)
            f.source.ints.PushBack(i * 3);
        for (int i = 0; i < 2000; ++i)
            f.source.names.emplace_back(i % 2 ? "m_SomeFieldName" : "a longer name of a thing");
        f.source.points.resize(20000, Vector3(1, 2, 3));
        f.target.points.resize(20000);
        f.source.moreInts.assign(50000, 7);
        Write<BinaryWriter>(f.source, f.bytes);
        Write<MirroredWriter>(f.source, f.mirrored);
        // Every buffer is in place before the first measured pass: a read that
        // allocated its targets inside the timing left their placement (and so
        // the speed of the copies into them) to chance from process to process.
        ByteArrayBlockSource source(f.bytes);
        BinaryReader reader;
        reader.Init(&source, 0, f.bytes.size());
        f.target.Transfer(reader);
        reader.End();
        f.copy.ResizeUninitialized(f.bytes.size());
        std::memset(f.copy.data(), 0, f.copy.size());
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
        ByteArrayBlockSource source(f.bytes);
        BinaryReader reader;
        reader.Init(&source, 0, f.bytes.size());
        f.target.Transfer(reader);
        benchmark::DoNotOptimize(reader.End());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
}
BENCHMARK(Binary_ReadLargeObject)->MinWarmUpTime(0.05);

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
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
}
BENCHMARK(Swapped_ReadLargeObject);

// The peer: copying the same bytes.
void Memcpy_SameBytes(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        std::memcpy(f.copy.data(), f.bytes.data(), f.bytes.size());
        benchmark::DoNotOptimize(f.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes.size());
}
BENCHMARK(Memcpy_SameBytes)->MinWarmUpTime(0.05);

// ---- small records, field by field ---------------------------------------------------------------

struct Record
{
    template <class Pass> void Transfer(Pass& pass)
    {
        TransferField(pass, id, "m_Id");
        TransferField(pass, flags, "m_Flags");
        TransferField(pass, weight, "m_Weight");
        TransferVector3(pass, position, "m_Position");
        TransferQuaternion(pass, rotation, "m_Rotation");
        TransferVector3(pass, scale, "m_Scale");
        TransferString(pass, name, "m_Name");
        TransferField(pass, layer, "m_Layer");
    }
    int32_t id = 0;
    uint32_t flags = 0;
    float weight = 0;
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
    String name;
    int32_t layer = 0;
};

struct Records
{
    explicit Records(int count) : source(size_t(count)), target(size_t(count))
    {
        for (int i = 0; i < count; ++i)
        {
            Record& r = source[size_t(i)];
            r.id = i;
            r.flags = uint32_t(i * 7);
            r.weight = float(i) * 0.5f;
            r.position = Vector3(float(i), 2, 3);
            r.rotation = Quaternion(0, 0, 0, 1);
            r.scale = Vector3(1, 1, 1);
            r.name = i % 3 ? "Child" : "Mesh Renderer";
            r.layer = i & 31;
        }
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer;
        writer.Init(&cache);
        for (Record& r : source)
            r.Transfer(writer);
        writer.Finish();
        copy.ResizeUninitialized(bytes.size());
        std::memset(copy.data(), 0, copy.size());
        Read();
    }
    void Read()
    {
        ByteArrayBlockSource stream(bytes);
        BinaryReader reader;
        reader.Init(&stream, 0, bytes.size());
        for (Record& r : target)
            r.Transfer(reader);
        benchmark::DoNotOptimize(reader.End());
    }
    std::vector<Record> source;
    std::vector<Record> target;
    DynamicArray<uint8_t> bytes{MemoryCategory::Default};
    DynamicArray<uint8_t> copy{MemoryCategory::Default};
};

Records& GetRecords(int count)
{
    GetFixture();
    // Made after the fixture, so gone before it at exit.
    static std::vector<std::pair<int, std::unique_ptr<Records>>> made;
    for (auto& entry : made)
        if (entry.first == count)
            return *entry.second;
    made.push_back({count, std::make_unique<Records>(count)});
    return *made.back().second;
}

void Binary_ReadRecordsFieldByField(benchmark::State& state)
{
    Records& r = GetRecords(int(state.range(0)));
    for (auto _ : state)
        r.Read();
    if (r.target.back().name != r.source.back().name || r.target.back().layer != r.source.back().layer)
        state.SkipWithError("the records were not read back");
    state.SetBytesProcessed(int64_t(state.iterations()) * r.bytes.size());
}
// 1,000 records stay in the caches; 100,000 (about 6 MB) come from memory.
BENCHMARK(Binary_ReadRecordsFieldByField)->Arg(1000)->Arg(100000)->MinWarmUpTime(0.05);

void Memcpy_RecordBytes(benchmark::State& state)
{
    Records& r = GetRecords(int(state.range(0)));
    for (auto _ : state)
    {
        std::memcpy(r.copy.data(), r.bytes.data(), r.bytes.size());
        benchmark::DoNotOptimize(r.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * r.bytes.size());
}
BENCHMARK(Memcpy_RecordBytes)->Arg(1000)->Arg(100000)->MinWarmUpTime(0.05);

} // namespace
