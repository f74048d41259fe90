// A remote call of six arguments (int32, float32, a 32-byte string, 3-vector,
// quaternion, int32 array of 16) checked and encoded from its managed argument
// array, then decoded and its (empty) method invoked, against the same values
// through a byte-aligned memcpy writer and reader on a std::vector<uint8_t>.
// Over the test runtime library.
#include "app/ShellServices.h"
#include "files/FileSystem.h"
#include "multiplayer/NetworkStateStream.h"
#include "multiplayer/RemoteCalls.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptStrings.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptManager.h"
#include "support/TestRuntimeBenchWorld.h"
#include "support/TestRuntimeLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace remote_call_bench
{

constexpr int kCallsPerIteration = 100000;
// The array holds 32 characters and the terminator, hence 33 in the check below. The memcpy peer
// relies on this when it copies exactly 32 bytes.
const char kText[] = "thirty-two bytes of call text...";
static_assert(sizeof kText == 33);

// Native body given to the Hit method. It does nothing and returns null, so the benchmark measures
// the path to the method and not work inside it.
ScriptObject* EmptyHit(ScriptObject*, void**, void*, ScriptObject**)
{
    return nullptr;
}

// What the benchmark needs from the script side. The pointers are filled step by step, so they may
// be used only when ready is true; a start that stops halfway leaves it false.
struct CallWorld
{
    bool ready = false;
    TestRuntimeLibrary* runtime = nullptr;
    ScriptComponent* script = nullptr;
    ScriptMethod* hit = nullptr;
    ScriptObject* arguments = nullptr;
};

// Makes an object of the class and copies the raw value in right behind the object header. The
// size must be that of the class's own fields, for example 4 for an int32 or 12 for three floats.
ScriptObject* BoxedValue(TestRuntimeLibrary& runtime, ScriptClass* klass, const void* value, uint32_t size)
{
    ScriptObject* box = runtime.Api().NewObject(nullptr, klass);
    std::memcpy(reinterpret_cast<uint8_t*>(box) + kScriptObjectHeaderSize, value, size);
    return box;
}

// Builds the world on the first call and hands out the same one afterwards. A failed start is not
// tried again: tried is set before the work begins, and later calls return the world with ready
// still false.
CallWorld& StartedCallWorld()
{
    static CallWorld world;
    static bool tried = false;
    if (tried)
        return world;
    tried = true;
    const fs::path data = PrepareTestRuntimeBenchWorld("calls");

    world.runtime = new TestRuntimeLibrary(GANNET_SCRIPT_RUNTIME_LIBRARY);
    TestRuntimeLibrary& runtime = *world.runtime;
    if (!runtime.Start())
        return world;
    ScriptClass* engineObject = runtime.EngineObjectClass();
    ScriptImage* engine = runtime.Api().GetClassImage(engineObject);
    ScriptClass* behaviour = runtime.Class(engine, kEngineScriptNamespace, "Behaviour", engineObject);
    ScriptClass* component = runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", behaviour);
    ScriptClass* valueType = runtime.CoreClass("ValueType");
    ScriptType* single = runtime.CoreType("Single");
    // Declares a value type whose fields are all floats, in the order given. The order matters, as
    // BoxedValue later copies a native Vector3 or Quaternion over these fields byte for byte.
    auto structure = [&](const char* name, std::vector<const char*> fields) {
        ScriptClass* klass =
            runtime.Class(engine, kEngineScriptNamespace, name, valueType, kScriptTypeValueType, kTestClassValueType);
        for (const char* field : fields)
            runtime.Control().AddField(klass, field, single, 0);
        return klass;
    };
    ScriptClass* vector3 = structure("Vector3", {"x", "y", "z"});
    ScriptClass* quaternion = structure("Quaternion", {"x", "y", "z", "w"});
    runtime.DeclareCoreTableEntries(engine);
    ScriptClass* remoteCall = runtime.Api().FindClass(engine, kEngineScriptNamespace, "RemoteCall");
    std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
        << "GANNET-TEST-IMAGE\n" << runtime.Api().GetImageName(engine);
    auto* manager = static_cast<ScriptManager*>(
        CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
    manager->AssemblyNames().push_back(String());
    // A result other than zero ends the setup here, with ready still false.
    if (manager->ReloadAssemblies() != 0)
        return world;
    ScriptClass* receiver = runtime.Class(runtime.Image("Game"), "Game", "Receiver", component);
    ScriptClass* int32 = runtime.CoreClass("Int32");
    // The parameter types are listed in the same order as the six elements stored in
    // world.arguments below; a change to one list needs the same change to the other.
    world.hit = runtime.Method(receiver, "Hit",
                               {runtime.TypeOf(int32), single, runtime.CoreType("String"), runtime.TypeOf(vector3),
                                runtime.TypeOf(quaternion), runtime.TypeOf(runtime.Api().GetArrayClass(int32, 1))},
                               &EmptyHit);
    // The attribute class found above is attached before the receiver class is given to the script
    // component.
    runtime.Control().AddMethodAttribute(world.hit, remoteCall);
    auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->Activate();
    world.script = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->AddComponent(world.script);
    world.script->SetScriptClass(receiver, nullptr);

    const int32_t number = 7;
    const float value = 1.5f;
    const Vector3 position(1, 2, 3);
    const Quaternion rotation(0, 0, 0, 1);
    // Sixteen elements of 4 bytes each, filled in place with 0 to 15 through their addresses.
    ScriptObject* list = NewScriptArray(int32, 4, 16);
    for (uint32_t i = 0; i < 16; ++i)
        *static_cast<int32_t*>(ScriptArrayElementAddress(list, i, 4)) = int32_t(i);
    // An array of six object references of 8 bytes each. Plain values therefore have to be boxed
    // first, while the string and the int32 array are objects already and go in as they are.
    world.arguments = NewScriptArray(runtime.CoreClass("Object"), 8, 6);
    SetScriptArrayElementRef(world.arguments, 0, BoxedValue(runtime, int32, &number, 4));
    SetScriptArrayElementRef(world.arguments, 1, BoxedValue(runtime, runtime.CoreClass("Single"), &value, 4));
    SetScriptArrayElementRef(world.arguments, 2, NewScriptString(kText));
    SetScriptArrayElementRef(world.arguments, 3, BoxedValue(runtime, vector3, &position, sizeof position));
    SetScriptArrayElementRef(world.arguments, 4, BoxedValue(runtime, quaternion, &rotation, sizeof rotation));
    SetScriptArrayElementRef(world.arguments, 5, list);
    // Apart from this root, the array is held only by a native pointer in the world, and the
    // benchmark reads it on every call.
    runtime.Control().AddRoot(world.arguments);
    // The last step decides: the world is ready only if the component really has a script object
    // to invoke the method on.
    world.ready = world.script->GetScriptObject() != nullptr;
    return world;
}

// Each call is written into one bit stream and read back from the same stream, so no transport is
// involved. The world is fetched before the loop, which keeps its setup out of the timing.
void BM_RemoteCallEncodeDecode(benchmark::State& state)
{
    CallWorld& world = StartedCallWorld();
    if (!world.ready)
        return state.SkipWithError("the script did not start");
    BitStream data;
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerIteration; ++i)
        {
            // The stream is shared by all calls, so it is emptied before each one; otherwise the
            // calls would pile up behind each other.
            data.Reset();
            NetworkStateStream stream(data, false);
            CheckAndWriteCallArguments(world.hit, stream, world.arguments, true);
            // Reading has to begin at the first bit that was just written, whatever the read
            // position was before.
            data.ResetReadPointer();
            DecodeAndInvokeCall(world.script, world.hit, data, kUnassignedSystemAddress, 0, ReplicaId{});
        }
        benchmark::DoNotOptimize(data.GetData());
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}
BENCHMARK(BM_RemoteCallEncodeDecode)->Unit(benchmark::kMillisecond);

// The peer writes the same six values as plain bytes, with a 4-byte count before the text and
// before the list. One call takes 4 + 4 + 4 + 32 + 12 + 16 + 4 + 64 = 140 bytes.
void BM_PeerMemcpyWriterAndReader(benchmark::State& state)
{
    struct Values
    {
        int32_t number = 7;
        float value = 1.5f;
        char text[32];
        Vector3 position{1, 2, 3};
        Quaternion rotation{0, 0, 0, 1};
        int32_t list[16];
    };
    Values in;
    // The terminator is left out, since the length written before the text tells the reader where
    // it ends.
    std::memcpy(in.text, kText, 32);
    for (int32_t i = 0; i < 16; ++i)
        in.list[i] = i;
    std::vector<uint8_t> buffer;
    Values out;
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerIteration; ++i)
        {
            // Clearing keeps the vector's capacity, so after the first call the buffer grows to
            // 140 bytes without allocating again.
            buffer.clear();
            // Appends bytes at the end. The old size is remembered before the resize, because it
            // is the offset at which the new bytes belong.
            auto put = [&](const void* bytes, size_t size) {
                const size_t at = buffer.size();
                buffer.resize(at + size);
                std::memcpy(buffer.data() + at, bytes, size);
            };
            put(&in.number, 4);
            put(&in.value, 4);
            const int32_t length = 32;
            put(&length, 4);
            put(in.text, 32);
            put(&in.position, sizeof in.position);
            put(&in.rotation, sizeof in.rotation);
            const int32_t count = 16;
            put(&count, 4);
            put(in.list, sizeof in.list);
            size_t at = 0;
            // Copies from the current offset and moves it on. Nothing in the buffer names the
            // fields, so the reads must follow the order and sizes of the writes: the text starts
            // at 12, the list's count at 72 and the list at 76.
            auto get = [&](void* bytes, size_t size) {
                std::memcpy(bytes, buffer.data() + at, size);
                at += size;
            };
            // Both counts are read from the buffer and then set the size of the copy that follows
            // them, as in a real decoder.
            int32_t readLength = 0;
            int32_t readCount = 0;
            get(&out.number, 4);
            get(&out.value, 4);
            get(&readLength, 4);
            get(out.text, size_t(readLength));
            get(&out.position, sizeof out.position);
            get(&out.rotation, sizeof out.rotation);
            get(&readCount, 4);
            get(out.list, size_t(readCount) * 4);
            // Makes the decoded values count as used, so that the compiler keeps the reads.
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}
BENCHMARK(BM_PeerMemcpyWriterAndReader)->Unit(benchmark::kMillisecond);

} // namespace remote_call_bench
