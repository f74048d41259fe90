// Over the script runtime on Mono: 1,000 managed objects of 20 fields written
// to JSON text and read back through the cached JSON programs, against the same
// objects through the binary writer and reader with their programs; and the
// text entry points, which build both programs on every call, against the
// cached run, with the program builds alone to show their share.

#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/TransferEntries.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptTransferSteps.h"
#include "web/json/JsonReader.h"
#include "web/json/JsonWriter.h"
#include "web/json/scripts/JsonTextEntryPoints.h"
#include "web/json/scripts/JsonTransferPrograms.h"

#include "support/MonoBenchScriptWorld.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr int kObjectCount = 1000;

// Setup shared by the benchmarks, filled once by JsonWorld. The JSON step lists are held by value
// because their builders fill a list passed in, while the binary ones are pointers because
// BuildScriptTransferProgram returns one. A benchmark must test ready before it touches the rest.
struct JsonBenchWorld
{
    bool ready = false;
    ScriptClass* klass = nullptr;
    std::vector<ScriptHandle> objects;
    ScriptTransferStepList jsonWrite;
    ScriptTransferStepList jsonRead;
    ScriptTransferStepList* binaryWrite = nullptr;
    ScriptTransferStepList* binaryRead = nullptr;
};

// Starts the runtime on the first call and returns the same world on each later one. Any early
// return leaves ready false, which the benchmarks turn into a skip.
JsonBenchWorld& JsonWorld()
{
    static JsonBenchWorld world;
    static bool tried = false;
    if (tried)
        return world;
    // Set before the work, so a failed start is not tried again by the next benchmark.
    tried = true;
    ScriptManager* manager = StartBenchScriptWorld("gannet-bench-json", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                                   {GANNET_ENGINE_ASSEMBLY, GANNET_COMPONENT_TEST_ASSEMBLY});
    if (!manager)
        return world;
    world.klass = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("JsonTwenty"));
    if (!world.klass)
        return world;
    // The list holds handles, not object pointers: the managed collector does not look into a
    // native vector, so a strong handle is what keeps each object alive between benchmarks.
    for (int i = 0; i < kObjectCount; ++i)
        world.objects.push_back(NewStrongScriptHandle(NewScriptObjectWithConstructor(world.klass)));
    BuildJsonWriteProgram(world.klass, world.jsonWrite, false, nullptr, 0);
    BuildJsonReadProgram(world.klass, world.jsonRead, false, nullptr, 0);
    world.binaryWrite = BuildScriptTransferProgram(kScriptPassBinaryWrite, world.klass);
    world.binaryRead = BuildScriptTransferProgram(kScriptPassBinaryRead, world.klass);
    // Both write programs must have 20 steps, one for each field. With any other count the timings
    // would describe a different load, so the world stays unready.
    world.ready = world.jsonWrite.steps.size() == 20 && world.binaryWrite->steps.size() == 20;
    return world;
}

// Pairs an object with the class the step lists were built for, so the object must be an instance
// of world.klass.
ScriptTransferTarget TargetOf(const JsonBenchWorld& world, ScriptObject* object)
{
    return ScriptTransferTarget{true, reinterpret_cast<char*>(object), world.klass, -1};
}

// One item is a full round trip: an object becomes text, and that text is read back into the same
// object. No program is built inside the timed loop.
void BM_JsonCachedProgramsWriteAndRead(benchmark::State& state)
{
    JsonBenchWorld& world = JsonWorld();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime or the bench class is not available");
        return;
    }
    String text;
    String error;
    for (auto _ : state)
    {
        for (ScriptHandle handle : world.objects)
        {
            ScriptObject* object = GetScriptHandleTarget(handle);
            {
                // The inner scope ends the writer before parsing starts. By then its output is in
                // text, and its destruction is part of the measured time.
                JsonWriter writer(kJsonTransferKeepOwner);
                RunTransferSteps(world.jsonWrite, &writer, TargetOf(world, object));
                writer.ToText(text, false);
            }
            // Each object gets a reader of its own, which has to be destroyed after the steps have
            // run; both costs are timed.
            JsonReader* reader = ParseJsonText(text.data(), 0, error);
            RunTransferSteps(world.jsonRead, reader, TargetOf(world, object));
            DestroyJsonReader(reader);
        }
    }
    // An iteration covers the whole list, so 50 iterations count as 50,000 items and the rates
    // compare per object.
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_JsonCachedProgramsWriteAndRead)->Unit(benchmark::kMillisecond);

void BM_BinaryProgramsWriteAndRead(benchmark::State& state)
{
    JsonBenchWorld& world = JsonWorld();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime or the bench class is not available");
        return;
    }
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    for (auto _ : state)
    {
        for (ScriptHandle handle : world.objects)
        {
            ScriptObject* object = GetScriptHandleTarget(handle);
            // Back to size zero for each object, so that bytes.size() below covers this object
            // alone.
            bytes.ResizeUninitialized(0);
            {
                ByteArrayBlockCache cache(bytes);
                BinaryWriter writer;
                writer.Init(&cache);
                RunTransferSteps(*world.binaryWrite, &writer, TargetOf(world, object));
                // Finish comes before the writer and its cache go out of scope, and the reader
                // takes the array and its size only after that.
                writer.Finish();
            }
            ByteArrayBlockSource source(bytes);
            BinaryReader reader;
            reader.Init(&source, 0, bytes.size());
            RunTransferSteps(*world.binaryRead, &reader, TargetOf(world, object));
            reader.End();
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_BinaryProgramsWriteAndRead)->Unit(benchmark::kMillisecond);

void BM_JsonTextEntryPoints(benchmark::State& state)
{
    JsonBenchWorld& world = JsonWorld();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime or the bench class is not available");
        return;
    }
    String text;
    String error;
    for (auto _ : state)
    {
        for (ScriptHandle handle : world.objects)
        {
            ScriptObject* object = GetScriptHandleTarget(handle);
            // Emptied each time, so no text of the previous object is left when the next one is
            // written.
            text.clear();
            ToJsonText(object, text, false, 0);
            FromJsonTextOverwrite(text.data(), object, error, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_JsonTextEntryPoints)->Unit(benchmark::kMillisecond);

// What the entry points spend on their programs: both built and freed per object.
void BM_JsonProgramBuildsOnly(benchmark::State& state)
{
    JsonBenchWorld& world = JsonWorld();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime or the bench class is not available");
        return;
    }
    for (auto _ : state)
    {
        // No object is touched here; the count only matches the other benchmarks, so the time per
        // item can be set against theirs.
        for (int i = 0; i < kObjectCount; ++i)
        {
            // Local to the turn, so each build starts from empty lists and freeing them is timed
            // too.
            ScriptTransferStepList write;
            ScriptTransferStepList read;
            BuildJsonWriteProgram(world.klass, write, false, nullptr, 0);
            BuildJsonReadProgram(world.klass, read, false, nullptr, 0);
            // Nothing else uses the lists, so this keeps the compiler from dropping the builds as
            // dead work.
            benchmark::DoNotOptimize(write.steps.data());
            benchmark::DoNotOptimize(read.steps.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_JsonProgramBuildsOnly)->Unit(benchmark::kMillisecond);

} // namespace
