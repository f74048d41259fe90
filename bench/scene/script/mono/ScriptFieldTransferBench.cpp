// Over the script runtime on Mono: writing and reading the 64 stored fields of
// one script instance (integers, floats, Vector3, strings and a 1,000-float
// array) through the cached step program, against a loop that moves the same
// fields one by one through the runtime's own field get and set calls; and a
// plain-value sequence alone against memcpy of the same bytes.

#include "app/ShellServices.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "bindings/RegisterAllScriptBindings.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptStrings.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptTransferSteps.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/TypeRegistry.h"

#include "support/MonoBenchScriptWorld.h"

#include <benchmark/benchmark.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <cstring>
#include <vector>

namespace
{

// Shared by the field benchmarks. The vectors fields and kinds run in parallel: kinds[i] is the
// type kind of fields[i], and the field-by-field loops depend on that.
struct World
{
    bool ready = false;
    ScriptObject* instance = nullptr;
    ScriptClass* klass = nullptr;
    ScriptTransferStepList* writeProgram = nullptr;
    ScriptTransferStepList* readProgram = nullptr;
    std::vector<ScriptField*> fields;
    std::vector<int32_t> kinds;
};

// Builds the instance and both programs at the first call. If any step fails ready stays false,
// and later calls return the same world without trying again.
World& Started()
{
    static World world;
    static bool tried = false;
    if (tried)
        return world;
    tried = true;
    ScriptManager* manager = StartBenchScriptWorld("gannet-bench-fields", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                                   {GANNET_ENGINE_ASSEMBLY, GANNET_COMPONENT_TEST_ASSEMBLY});
    if (!manager)
        return world;
    world.klass = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("SixtyFour"));
    if (!world.klass)
        return world;
    auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->Activate();
    auto* script = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->AddComponent(script);
    script->SetScriptClass(world.klass, nullptr);
    world.instance = script->GetScriptObject();
    if (!world.instance)
        return world;
    // Gives the fields their values before anything is written. The field-by-field writer takes
    // the length of the array and the text of the strings without a null test, so it needs them
    // set.
    ScriptCallContext::ScriptCallContextOnTarget(world.instance, FindScriptMethod(world.klass, "Fill", 0)).Invoke();
    // The programs are built once per direction and reused, so the benchmarks time running the
    // steps and not building them.
    world.writeProgram = BuildScriptTransferProgram(kScriptPassBinaryWrite, world.klass);
    world.readProgram = BuildScriptTransferProgram(kScriptPassBinaryRead, world.klass);
    DynamicArray<ScriptField*> fields(MemoryCategory::Default);
    CollectScriptFields(world.klass, fields);
    for (ScriptField* field : fields)
    {
        world.fields.push_back(field);
        // Kinds are looked up here once, so that the field-by-field loops switch on a stored
        // number and do not pay for a type query per field.
        world.kinds.push_back(GetScriptTypeKind(GetScriptFieldType(field)));
    }
    // A different field count would mean that the class is not the one the figures are meant for,
    // so the benchmarks skip.
    world.ready = world.fields.size() == 64;
    return world;
}

// A writer's sink of one large block that is kept between runs, so that the
// figures are the transfer's and not the growth of a test buffer.
class FlatSink : public BlockCache
{
public:
    bool Finish(uint32_t size) override
    {
        // Records the final size and leaves the buffer as it is, ready to be overwritten by the
        // next run.
        written = size;
        return true;
    }
    // Block 0 is the whole buffer. Block 1 would start at byte 65,536, where the buffer ends, and
    // so is empty. A run must therefore fit in the first block; nothing here grows.
    void LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) override
    {
        start = buffer.data() + size_t(index) * buffer.size();
        end = index == 0 ? buffer.data() + buffer.size() : start;
    }
    // There is nothing to release, because the buffer stays in place between lock and unlock.
    void UnlockBlock(int32_t) override {}
    // Equals the buffer size, so that every position below 65,536 falls in block 0.
    uint32_t GetBlockSize() override { return uint32_t(buffer.size()); }

    // The parentheses give 65,536 zeroed bytes. The memory is allocated with the sink, outside the
    // timed loops.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16);
    uint32_t written = 0;
};

// Describes the instance to the step runner by its raw address and its class. It is made afresh
// for each run from the world's pointer.
ScriptTransferTarget TargetOf(const World& world)
{
    return ScriptTransferTarget{true, reinterpret_cast<char*>(world.instance), world.klass, -1};
}

// Writes the whole instance through the prepared program and returns the number of bytes. The sink
// is a template parameter so that the same code fills the fixed buffer when writing is timed and a
// growing byte array when input for the read benchmark is made.
template <class Sink> uint32_t WriteWithProgram(const World& world, Sink& sink)
{
    BinaryWriter writer;
    writer.Init(&sink);
    RunTransferSteps(*world.writeProgram, &writer, TargetOf(world));
    writer.Finish();
    return writer.GetPosition();
}

// The peer: each field through the runtime's get call, then into the stream.
template <class Sink> uint32_t WriteFieldByField(const World& world, Sink& sink)
{
    BinaryWriter writer;
    writer.Init(&sink);
    // The engine's script types are opaque names for the Mono ones here, so the pointers can be
    // cast and given to Mono directly.
    auto* object = reinterpret_cast<MonoObject*>(world.instance);
    for (size_t i = 0; i < world.fields.size(); ++i)
    {
        auto* field = reinterpret_cast<MonoClassField*>(world.fields[i]);
        switch (world.kinds[i])
        {
        case kScriptTypeSingleDimensionArray:
        {
            MonoArray* array = nullptr;
            mono_field_get_value(object, field, &array);
            // Writes the element count and then the elements as one block of 4-byte values. The
            // array of 1,000 floats takes 4 + 4,000 = 4,004 bytes.
            const uint32_t count = uint32_t(mono_array_length(array));
            writer.WriteScalar(count);
            writer.WriteBytes(mono_array_addr_with_size(array, 4, 0), count * 4);
            break;
        }
        case kScriptTypeString:
        {
            MonoString* string = nullptr;
            mono_field_get_value(object, field, &string);
            // Mono returns a newly allocated UTF-8 copy, which has to be given back with mono_free
            // once it is written. The length is counted in bytes of that copy, not in characters
            // of the string.
            char* text = mono_string_to_utf8(string);
            const uint32_t length = uint32_t(std::strlen(text));
            writer.WriteScalar(length);
            writer.WriteBytes(text, length);
            // A text can have any length, so the stream is padded before the next field. The
            // reader has to align at the same point.
            writer.Align();
            mono_free(text);
            break;
        }
        case kScriptTypeValueType:
        {
            // Takes every value type field to be three floats, 12 bytes, which holds for the
            // Vector3 fields of this class. A larger struct would overrun the local array.
            float v[3];
            mono_field_get_value(object, field, v);
            writer.WriteBytes(v, 12);
            break;
        }
        default:
        {
            // Handles the remaining fields as one 32-bit word, integers and floats alike, as the
            // bits are moved without conversion. The word starts at zero, so a narrower field
            // would leave the other bytes defined. A field wider than four bytes needs its own
            // case.
            uint32_t word = 0;
            mono_field_get_value(object, field, &word);
            writer.WriteScalar(word);
        }
        }
    }
    // The position is taken before Finish closes the writer, and it is the byte count the
    // benchmark adds up.
    const uint32_t size = writer.GetPosition();
    writer.Finish();
    return size;
}

// Mirrors WriteFieldByField: the same fields in the same order, with the same counts, lengths and
// alignment. The stream has no field names or tags, so a change to one of the two has to be made
// in the other.
void ReadFieldByField(const World& world, const DynamicArray<uint8_t>& bytes)
{
    ByteArrayBlockSource source(bytes);
    BinaryReader reader;
    reader.Init(&source, 0, bytes.size());
    auto* object = reinterpret_cast<MonoObject*>(world.instance);
    // Kept outside the loop so that its memory is reused from one string to the next.
    std::vector<char> text;
    for (size_t i = 0; i < world.fields.size(); ++i)
    {
        auto* field = reinterpret_cast<MonoClassField*>(world.fields[i]);
        switch (world.kinds[i])
        {
        case kScriptTypeSingleDimensionArray:
        {
            uint32_t count = 0;
            reader.ReadScalar(count);
            MonoArray* array = nullptr;
            mono_field_get_value(object, field, &array);
            // The array already in the field is reused if its length matches. With 1,000 elements
            // stored and 1,000 read, no new array is made; a null field or another length gets a
            // new one.
            if (!array || mono_array_length(array) != count)
                array = mono_array_new(mono_domain_get(), mono_get_single_class(), count);
            reader.ReadBytes(mono_array_addr_with_size(array, 4, 0), count * 4);
            // For a reference type Mono takes the reference itself as the value, while the value
            // type cases below pass the address of the data.
            mono_field_set_value(object, field, array);
            break;
        }
        case kScriptTypeString:
        {
            uint32_t length = 0;
            reader.ReadScalar(length);
            // One byte more than the text, for the terminator that mono_string_new needs to find
            // the end. A length of 0 still leaves one byte, which gives an empty string.
            text.resize(length + 1);
            reader.ReadBytes(text.data(), length);
            text[length] = 0;
            reader.Align();
            // A new managed string is made for every string field on every pass, so this benchmark
            // also pays for allocation and the collections it causes.
            mono_field_set_value(object, field, mono_string_new(mono_domain_get(), text.data()));
            break;
        }
        case kScriptTypeValueType:
        {
            float v[3];
            reader.ReadBytes(v, 12);
            mono_field_set_value(object, field, v);
            break;
        }
        default:
        {
            uint32_t word = 0;
            reader.ReadScalar(word);
            mono_field_set_value(object, field, &word);
        }
        }
    }
    reader.End();
}

// Has to be a macro, because it returns from the benchmark that uses it. It expects a parameter
// called state there and a function that returns void.
#define REQUIRE_WORLD(world)                                                                                      \
    if (!world.ready)                                                                                             \
    {                                                                                                             \
        state.SkipWithError("the script runtime on Mono could not be started");                                   \
        return;                                                                                                   \
    }

void BM_ScriptFieldsWrite(benchmark::State& state)
{
    World& world = Started();
    REQUIRE_WORLD(world);
    FlatSink sink;
    // Adds up what each run reports, so the throughput rests on the bytes written and not on an
    // assumed size.
    uint64_t total = 0;
    for (auto _ : state)
        total += WriteWithProgram(world, sink);
    state.SetBytesProcessed(int64_t(total));
}
BENCHMARK(BM_ScriptFieldsWrite);

void BM_ScriptFieldsWriteFieldByFieldPeer(benchmark::State& state)
{
    World& world = Started();
    REQUIRE_WORLD(world);
    FlatSink sink;
    uint64_t total = 0;
    for (auto _ : state)
        total += WriteFieldByField(world, sink);
    state.SetBytesProcessed(int64_t(total));
}
BENCHMARK(BM_ScriptFieldsWriteFieldByFieldPeer);

void BM_ScriptFieldsRead(benchmark::State& state)
{
    World& world = Started();
    REQUIRE_WORLD(world);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ByteArrayBlockCache cache(bytes);
    // Makes the input once, outside the timing, with the write program. The read program then puts
    // back into the instance the values that are already there, so repeated passes leave its state
    // the same.
    WriteWithProgram(world, cache);
    for (auto _ : state)
    {
        // The source and the reader are set up anew for every pass, since the reader has moved to
        // the end of the data.
        ByteArrayBlockSource source(bytes);
        BinaryReader reader;
        reader.Init(&source, 0, bytes.size());
        RunTransferSteps(*world.readProgram, &reader, TargetOf(world));
        reader.End();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ScriptFieldsRead);

void BM_ScriptFieldsReadFieldByFieldPeer(benchmark::State& state)
{
    World& world = Started();
    REQUIRE_WORLD(world);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ByteArrayBlockCache cache(bytes);
    // The input comes from the matching field-by-field writer, so this pair agrees on its layout
    // without relying on the one the step program uses.
    WriteFieldByField(world, cache);
    for (auto _ : state)
        ReadFieldByField(world, bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ScriptFieldsReadFieldByFieldPeer);

// The 1,000-float sequence alone, written through its step, against memcpy.
void BM_ScriptFloatSequenceWrite(benchmark::State& state)
{
    World& world = Started();
    REQUIRE_WORLD(world);
    const ScriptTransferStepList& program = *world.writeProgram;
    ScriptTransferStepList sequence;
    // Copies the last step of the write program into a program of its own. This rests on the
    // 1,000-float array being the last field transferred; a field added after it would be timed in
    // its place.
    AppendTransferStep(sequence, program.steps[program.steps.size() - 1]);
    FlatSink sink;
    for (auto _ : state)
    {
        BinaryWriter writer;
        writer.Init(&sink);
        RunTransferSteps(sequence, &writer, TargetOf(world));
        writer.Finish();
        benchmark::DoNotOptimize(sink.buffer.data());
    }
    // Counts the 4,000 bytes of the floats and leaves out the 4 bytes of the element count. The
    // memcpy peer counts the same way, so the two figures can be compared.
    state.SetBytesProcessed(int64_t(state.iterations()) * 4000);
}
BENCHMARK(BM_ScriptFloatSequenceWrite);

void BM_ScriptFloatSequenceMemcpyPeer(benchmark::State& state)
{
    World& world = Started();
    REQUIRE_WORLD(world);
    ScriptField* samples = FindScriptField(world.klass, "samples");
    // Reads the array reference straight from the instance's memory at the field's offset, once,
    // before the timing starts.
    ScriptObject* array = ReadScriptReferenceAt(reinterpret_cast<char*>(world.instance) + GetScriptFieldOffset(samples));
    // Room for the 4-byte count and 1,000 floats of 4 bytes, the same layout as the written
    // sequence.
    std::vector<uint8_t> out(4004);
    for (auto _ : state)
    {
        const uint32_t count = 1000;
        std::memcpy(out.data(), &count, 4);
        std::memcpy(out.data() + 4, ScriptArrayElementAddress(array, 0, 4), 4000);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler assume that the memory is read after each pass, so that it cannot
        // drop the copies or move them out of the loop.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4000);
}
BENCHMARK(BM_ScriptFloatSequenceMemcpyPeer);

} // namespace
