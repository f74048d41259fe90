/*
 * Turns run-time records into a flat byte block, or measures that block, with one set of Write
 * templates that run over either of two sinks. SizeSink only adds up block sizes, while WriteSink
 * sends the same sequence of calls to a BlobWriter. Since both follow the same Begin, Bytes, Link
 * and End calls, the measured and the written layout come from one description. Each Write must
 * emit exactly the bytes it announced in Begin, so a new field means changing the matching size
 * function or constant too.
 */
#include "animation/definitions/FlatRunData.h"

#include <cstddef>
#include <cstring>

namespace
{

constexpr int32_t kFourByteLinkPlatform = 2;
constexpr int32_t kEightByteLinkPlatform = 19;

// Integer division drops the remainder, so RoundUp(87, 4) is 90 / 4 * 4 = 88 and an aligned value
// stays as it is. The alignment must not be 0.
uint32_t RoundUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Counts the bytes the writer would produce: every block at the end of the
// output, rounded up to its alignment.
struct SizeSink
{
    uint32_t size = 0;
    uint32_t linkBytes;
    // Start and cursor of the open blocks (the record and its parents).
    uint32_t starts[8] = {};
    // Indexed by depth, so a parent's position survives while its parts are visited. The deepest
    // nesting here is four blocks: controller, machine link array, machine, weights.
    uint32_t cursors[8] = {};
    int depth = -1;

    explicit SizeSink(const FlatBlobTarget& target) : linkBytes(target.eightByteLinks ? 8 : 4) {}
    void Begin(uint32_t bytes, uint32_t alignment, const void*)
    {
        // The whole block is reserved at once, so parts opened before its End land behind it.
        // Three booleans at 48 end at 51, and a following block aligned to 4 starts at 52.
        const uint32_t start = RoundUp(size, alignment);
        size = start + bytes;
        ++depth;
        starts[depth] = start;
        cursors[depth] = 0;
    }
    void End() { --depth; }
    void Bytes(const void*, uint32_t n) { cursors[depth] += n; }
    template <class Target> void Link(bool nonNull, uint32_t, Target&& target)
    {
        // A null link still takes its field in the parent; only the linked block is left out.
        cursors[depth] += linkBytes;
        if (nonNull)
            target();
    }
    uint32_t Offset() const { return cursors[depth]; }
};

// Keeps its own cursors beside the writer's state, so that Pad sees the same offsets here as in
// SizeSink and inserts the same padding.
struct WriteSink
{
    BlobWriter& writer;
    uint32_t linkBytes;
    bool swap;
    int depth = -1;
    uint32_t cursors[8] = {};

    WriteSink(BlobWriter& w, const FlatBlobTarget& target)
        : writer(w), linkBytes(target.eightByteLinks ? 8 : 4), swap(target.swapBytes)
    {
    }
    void Begin(uint32_t bytes, uint32_t alignment, const void* source)
    {
        writer.BeginBlock(bytes, source, alignment);
        ++depth;
        cursors[depth] = 0;
    }
    void End()
    {
        writer.EndBlock();
        --depth;
    }
    void Bytes(const void* bytes, uint32_t n)
    {
        writer.WriteBytes(bytes, n);
        cursors[depth] += n;
    }
    template <class Target> void Link(bool nonNull, uint32_t alignment, Target&& target)
    {
        BlobPendingPointer pending;
        writer.WriteOffsetPointer(nonNull, &pending, alignment);
        cursors[depth] += linkBytes;
        if (!nonNull)
            return;
        // The target closes its own block last, after the blocks of its parts, so the block most
        // recently ended is the one this pending link belongs to. Anything written between these
        // two calls would break that pairing.
        target();
        writer.ShareLastBlock(pending, 4);
    }
    uint32_t Offset() const { return cursors[depth]; }
};

template <class Sink> void Word(Sink& sink, uint32_t value, bool swap)
{
    if (swap)
        value = __builtin_bswap32(value);
    sink.Bytes(&value, 4);
}
// The bits travel as an integer, because a byte-swapped pattern handled as a float could be a NaN
// and be altered on the way.
template <class Sink> void Float(Sink& sink, float value, bool swap)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    Word(sink, word, swap);
}
template <class Sink> void Byte(Sink& sink, uint8_t value)
{
    sink.Bytes(&value, 1);
}
// count 4-byte values, in one piece when the byte order stays.
template <class Sink> void Words(Sink& sink, const void* data, uint32_t count, bool swap)
{
    if (!swap)
    {
        sink.Bytes(data, count * 4);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t word;
        std::memcpy(&word, static_cast<const char*>(data) + 4 * i, 4);
        Word(sink, word, true);
    }
}
// Zero bytes up to the alignment within the record (records start aligned).
template <class Sink> void Pad(Sink& sink, uint32_t alignment)
{
    // Padding is at most alignment - 1 bytes, so sixteen zeros cover every alignment up to 16. A
    // larger one needs a larger array.
    static const uint8_t zeros[16] = {};
    const uint32_t offset = sink.Offset();
    const uint32_t padded = RoundUp(offset, alignment);
    if (padded != offset)
        sink.Bytes(zeros, padded - offset);
}
// A four-float vector on 16-byte boundaries (a Float3 keeps its fourth float).
template <class Sink> void Vector(Sink& sink, const float* v, bool swap)
{
    // The offset counts from the start of the block, so this aligns the vector in the output only
    // if the block itself began on a 16-byte boundary.
    Pad(sink, 16);
    for (int i = 0; i < 4; ++i)
        Float(sink, v[i], swap);
}
template <class Sink> void Transform(Sink& sink, const TRSTransform& t, bool swap)
{
    Vector(sink, &t.translation.x, swap);
    Vector(sink, &t.rotation.x, swap);
    Vector(sink, &t.scale.x, swap);
}

// count, then the link to a block of count 4-byte values (or bytes).
template <class Sink, class T> void ValueArrayOf(Sink& sink, const RelativeArray<T>& array, bool swap)
{
    // Elements of 4 bytes are swapped as words and those of 1 byte are copied as they are; a
    // 2-byte or 8-byte element would need a swap of its own.
    static_assert(sizeof(T) == 4 || sizeof(T) == 1);
    Word(sink, array.count, swap);
    const T* data = array.data.Get();
    sink.Link(array.count != 0 && data, sizeof(T) == 4 ? 4 : 1,
              [&]
              {
                  sink.Begin(array.count * uint32_t(sizeof(T)), sizeof(T) == 4 ? 4 : 1, data);
                  if constexpr (sizeof(T) == 4)
                      Words(sink, data, array.count, swap);
                  else
                      sink.Bytes(data, array.count);
                  sink.End();
              });
}

// count, then the link to a block of count elements of elementBytes.
template <class Sink, class T, class Element>
void Array(Sink& sink, const RelativeArray<T>& array, uint32_t elementBytes, uint32_t alignment, bool swap,
           Element&& element)
{
    Word(sink, array.count, swap);
    const T* data = array.data.Get();
    sink.Link(array.count != 0 && data, alignment,
              [&]
              {
                  // The block size is fixed before the elements are visited, so the callback has
                  // to write elementBytes for each one.
                  sink.Begin(array.count * elementBytes, alignment, data);
                  for (uint32_t i = 0; i < array.count; ++i)
                      element(data[i]);
                  sink.End();
              });
}

// Six arrays, each a count and a link: 48 bytes with 4-byte links, 72 with 8-byte ones. There is
// no room for padding between a count and an 8-byte link.
uint32_t ValueArrayBytes(uint32_t link)
{
    return 6 * (4 + link);
}
// The weights array, eighteen words and seven bytes: 4 + 4 + 72 + 7 = 87, rounded to 88, or 91
// rounded to 92 with 8-byte links.
uint32_t RunDataBytes(uint32_t link)
{
    return RoundUp(4 + link + 18 * 4 + 7, 4);
}
// In field order: the machine array, the weight array, the values link, the word and the flag.
// That gives 25 rounded to 28 with 4-byte links, equal to the record's size in memory, and 37
// rounded to 40 with 8-byte links.
uint32_t ControllerBytes(uint32_t link)
{
    return RoundUp(4 + link + 4 + link + link + 4 + 1, 4);
}
// Three transforms of 48 bytes and the pivot make 160, the weight and two flags 166, rounded up to
// 176. The record has no links, so the size is the same for both link widths.
constexpr uint32_t kRootStateBytes = 176;

template <class Sink> void Write(Sink& sink, const ValueArray& values, bool swap)
{
    sink.Begin(ValueArrayBytes(sink.linkBytes), 4, &values);
    const auto vector = [&](const Float4& v) { Vector(sink, &v.x, swap); };
    Array(sink, values.positions, 16, 16, swap, vector);
    Array(sink, values.quaternions, 16, 16, swap, vector);
    Array(sink, values.scales, 16, 16, swap, vector);
    ValueArrayOf(sink, values.floats, swap);
    ValueArrayOf(sink, values.integers, swap);
    ValueArrayOf(sink, values.booleans, swap);
    sink.End();
}

template <class Sink> void Write(Sink& sink, const StateMachineRunData& run, bool swap)
{
    sink.Begin(RunDataBytes(sink.linkBytes), 4, &run);
    ValueArrayOf(sink, run.motionSetWeights, swap);
    // The eighteen words after the weights, then the seven bytes, in memory order.
    const char* words = reinterpret_cast<const char*>(&run) + offsetof(StateMachineRunData, currentState);
    // Reads 72 bytes straight from memory, which relies on these fields being adjacent 4-byte
    // values. Adding or moving one changes this count and RunDataBytes together.
    Words(sink, words, 18, swap);
    sink.Bytes(&run.interruptedLayout, 7);
    Pad(sink, 4);
    sink.End();
}

template <class Sink> void Write(Sink& sink, const ControllerRunData& run, bool swap)
{
    sink.Begin(ControllerBytes(sink.linkBytes), 4, &run);
    Word(sink, run.stateMachines.count, swap);
    const RelativePointer<StateMachineRunData>* machines = run.stateMachines.data.Get();
    sink.Link(run.stateMachines.count != 0 && machines, 4,
              [&]
              {
                  sink.Begin(run.stateMachines.count * sink.linkBytes, 4, machines);
                  for (uint32_t i = 0; i < run.stateMachines.count; ++i)
                  {
                      // A null machine keeps its slot as a null link, so machine indices mean the
                      // same in the flat form.
                      const StateMachineRunData* machine = machines[i].Get();
                      sink.Link(machine != nullptr, 4, [&] { Write(sink, *machine, swap); });
                  }
                  sink.End();
              });
    ValueArrayOf(sink, run.layerWeights, swap);
    const ValueArray* values = run.values.Get();
    sink.Link(values != nullptr, 4, [&] { Write(sink, *values, swap); });
    Word(sink, run.word, swap);
    Byte(sink, run.flag);
    Pad(sink, 4);
    sink.End();
}

template <class Sink> void Write(Sink& sink, const RigRootState& state, bool swap)
{
    sink.Begin(kRootStateBytes, 16, &state);
    Transform(sink, state.rootTransform, swap);
    Transform(sink, state.firstFootGoal, swap);
    Transform(sink, state.secondFootGoal, swap);
    Vector(sink, &state.footPivot.x, swap);
    Float(sink, state.pivotWeight, swap);
    Byte(sink, state.restFlag);
    Byte(sink, state.secondFlag);
    // forceEvaluate and poseWritten lie in this range, so the flat form holds zeros for them
    // whatever the record has.
    Pad(sink, 16);
    sink.End();
}

// Counting starts at 0, as for a record at the very front of the output. Swapping changes values
// but not sizes.
template <class Record> uint32_t SizeOf(const Record& record, const FlatBlobTarget& target)
{
    SizeSink sink(target);
    Write(sink, record, target.swapBytes);
    return sink.size;
}

template <class Record> void WriteWith(BlobWriter& writer, const Record& record, const FlatBlobTarget& target)
{
    WriteSink sink(writer, target);
    Write(sink, record, target.swapBytes);
}

} // namespace

// Stops the build when the record in memory outgrows or falls short of the flat size, though not
// when a new field merely fills former padding.
static_assert(sizeof(RigRootState) == kRootStateBytes);

uint32_t FlatSize(const ControllerRunData& run, const FlatBlobTarget& target)
{
    return SizeOf(run, target);
}
uint32_t FlatSize(const StateMachineRunData& run, const FlatBlobTarget& target)
{
    return SizeOf(run, target);
}
uint32_t FlatSize(const ValueArray& values, const FlatBlobTarget& target)
{
    return SizeOf(values, target);
}
uint32_t FlatSize(const RigRootState& state, const FlatBlobTarget& target)
{
    return SizeOf(state, target);
}

void WriteFlat(BlobWriter& writer, const ControllerRunData& run, const FlatBlobTarget& target)
{
    WriteWith(writer, run, target);
}
void WriteFlat(BlobWriter& writer, const StateMachineRunData& run, const FlatBlobTarget& target)
{
    WriteWith(writer, run, target);
}
void WriteFlat(BlobWriter& writer, const ValueArray& values, const FlatBlobTarget& target)
{
    WriteWith(writer, values, target);
}
void WriteFlat(BlobWriter& writer, const RigRootState& state, const FlatBlobTarget& target)
{
    WriteWith(writer, state, target);
}

int32_t FlatBlobPlatform(const FlatBlobTarget& target)
{
    return target.eightByteLinks ? kEightByteLinkPlatform : kFourByteLinkPlatform;
}

uint32_t FlatBlobFlags(const FlatBlobTarget& target)
{
    return target.swapBytes ? kBlobSwapBytesFlag : 0;
}
