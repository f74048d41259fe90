/*
 * Two classes share one field set and differ in the order in which they hand it to a transfer.
 * Whichever benchmark runs first builds a shared fixture: it starts the engine services, fills an
 * object of each class, writes both to byte arrays, builds a layout tree from the reversed object
 * and makes an unfilled Forward as the target. Both benchmarks then read into that one target,
 * which keeps its values from one iteration to the next, so later iterations read into containers
 * that already hold elements.
 */
#include "core/containers/StaticStringTable.h"
#include "core/memory/MemoryManager.h"
#include "core/sync/ThreadIdentity.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/TransferEntries.h"

#include <benchmark/benchmark.h>

#include <new>
#include <string>
#include <vector>

// The layout-tree reader on data whose stored layout holds the same fields in
// reverse order, against the binary reader on data of the equal layout.
namespace
{

// Must stay even, because the scalars are split into two arrays of half this size. With 49, index
// 48 would reach ints[24] in an array of 24.
constexpr int kScalarCount = 48;
constexpr int kPointCount = 8;

const std::vector<std::string>& ScalarNames()
{
    // Built once and kept until the program ends, so the c_str pointers given to the transfers
    // stay valid and no name is formatted in a timed loop. Entries 0 to 47 name scalars and 48 to
    // 55 name points; Run counts three containers in between, so its index 51 takes name 48,
    // m_Point0.
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> n;
        for (int i = 0; i < kScalarCount; ++i)
            n.push_back("m_Field" + std::to_string(i));
        for (int i = 0; i < kPointCount; ++i)
            n.push_back("m_Point" + std::to_string(i));
        return n;
    }();
    return names;
}

// The fields of both classes; Reversed runs them last to first.
struct Fields
{
    int32_t ints[kScalarCount / 2] = {};
    float floats[kScalarCount / 2] = {};
    String name;
    std::vector<String> tags;
    Vector3 points[kPointCount];
    DynamicArray<int32_t> values{MemoryCategory::Default};

    template <class Pass> void Run(Pass& pass, bool reversed)
    {
        const std::vector<std::string>& names = ScalarNames();
        // The scalars, three containers, then the points.
        const int steps = kScalarCount + 3 + kPointCount;
        for (int step = 0; step < steps; ++step)
        {
            // Mirroring the index sends both orders through the same branches. Of the 48 + 3 + 8 =
            // 59 steps, reversed step 0 becomes index 58, m_Point7, and step 58 becomes index 0,
            // m_Field0.
            const int i = reversed ? steps - 1 - step : step;
            if (i < kScalarCount)
            {
                // Neighbouring scalars alternate in type: index 6 is ints[3], index 7 is
                // floats[3].
                if (i % 2)
                    TransferField(pass, floats[i / 2], names[i].c_str());
                else
                    TransferField(pass, ints[i / 2], names[i].c_str());
            }
            else if (i == kScalarCount)
                TransferString(pass, name, "m_Name");
            else if (i == kScalarCount + 1)
                TransferStringArray(pass, tags, "m_Tags");
            else if (i == kScalarCount + 2)
                TransferInt32Array(pass, values, "m_Values");
            else
                TransferVector3(pass, points[i - kScalarCount - 3], names[i - 3].c_str());
        }
    }
};

class Forward : public SceneObject
{
    GANNET_CLASS(Forward, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        fields.Run(pass, false);
    }
    Fields fields;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Forward)

class Reversed : public SceneObject
{
    GANNET_CLASS(Reversed, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        fields.Run(pass, true);
    }
    Fields fields;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Reversed)

void Fill(Fields& f)
{
    for (int i = 0; i < kScalarCount / 2; ++i)
    {
        f.ints[i] = i * 7;
        f.floats[i] = float(i) * 0.5f;
    }
    f.name = "a reasonably long object name";
    for (int i = 0; i < 16; ++i)
        f.tags.emplace_back(i % 2 ? "tag" : "a longer tag text");
    for (int i = 0; i < kPointCount; ++i)
        f.points[i] = Vector3(float(i), 1, 2);
    for (int i = 0; i < 256; ++i)
        f.values.PushBack(i);
}

struct Fixture
{
    Forward* target;
    DynamicArray<uint8_t> forwardBytes{MemoryCategory::Default};
    DynamicArray<uint8_t> reversedBytes{MemoryCategory::Default};
    LayoutTree reversedTree{MemoryCategory::Default};
};

// Plain objects, not registered: other benchmarks of this binary number the
// class tree, which is done once per process. The root entries need only the name.
template <class T> T* Make(const char* typeName)
{
    T::GetClassTypeInfo()->name = typeName;
    // The slots exist once per T and hold two objects. Forward takes both, as source and as
    // target, and Reversed takes one; a further Make of Forward needs a larger array. The objects
    // are never destroyed.
    alignas(16) static unsigned char storage[2][sizeof(T)];
    static int used = 0;
    return new (storage[used++]) T(MemoryCategory::Default, 0);
}

void Write(SceneObject& object, DynamicArray<uint8_t>& bytes)
{
    // Declared before the writer so that it outlives it, and still alive when Finish runs.
    ByteArrayBlockCache cache(bytes);
    BinaryWriter writer;
    writer.Init(&cache);
    object.TransferWrite(writer);
    writer.Finish();
}

Fixture& GetFixture()
{
    static Fixture fixture;
    static bool ready = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        CreateStaticStringTable();
        RegisterBuiltinFieldConverters();
        Forward* forward = Make<Forward>("Forward");
        Reversed* reversed = Make<Reversed>("Reversed");
        Fill(forward->fields);
        Fill(reversed->fields);
        Write(*forward, fixture.forwardBytes);
        Write(*reversed, fixture.reversedBytes);
        BuildLayoutTree(*reversed, fixture.reversedTree, 0);
        // A separate object, left unfilled, so that its values come from a read and not from Fill.
        fixture.target = Make<Forward>("Forward");
        return true;
    }();
    (void)ready;
    return fixture;
}

void LayoutTreeReader_ReversedLayout(benchmark::State& state)
{
    Fixture& f = GetFixture();
    LayoutTreeReader reader;
    for (auto _ : state)
    {
        ByteArrayBlockSource source(f.reversedBytes);
        // The reader is reused across iterations, so Init has to put it back to the tree's root
        // and to offset 0 of the bytes each time, before the stream is opened.
        reader.Init(LayoutTreeIterator(&f.reversedTree, 0), 0, f.reversedBytes.size(), 0,
                    MemoryCategory::Default);
        reader.OpenStream(&source);
        f.target->TransferLayoutTreeRead(reader);
        benchmark::DoNotOptimize(reader.End());
    }
    // Fill stores 3 * 7 = 21 in ints[3] and adds 16 tags, while a new target has 0 and no tags.
    // One value from a scalar and one from a container show that fields were matched despite the
    // reversed order.
    if (f.target->fields.ints[3] != 21 || f.target->fields.tags.size() != 16)
        state.SkipWithError("the reversed layout was not read back");
    state.SetBytesProcessed(int64_t(state.iterations()) * f.reversedBytes.size());
}
BENCHMARK(LayoutTreeReader_ReversedLayout);

// The peer: the same fields in the equal layout, read straight from the stream.
void BinaryReader_EqualLayout(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        ByteArrayBlockSource source(f.forwardBytes);
        BinaryReader reader;
        reader.Init(&source, 0, f.forwardBytes.size());
        f.target->TransferRead(reader);
        benchmark::DoNotOptimize(reader.End());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.forwardBytes.size());
}
BENCHMARK(BinaryReader_EqualLayout);

} // namespace
