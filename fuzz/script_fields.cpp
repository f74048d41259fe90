// The script fields of one C# class with a field of every kind, of one with
// sequences of fixed-size and of variable-size records, and of the GUI's skin
// class (its font and style records), read from arbitrary bytes by
// the three reading passes (the binary reader, the swapped binary reader and
// the layout-tree reader against the class's own layout) over the script
// runtime on Mono. Counts, strings and references come from
// the input: a count the bytes cannot hold fails the read, never the process.
#include "FuzzSupport.h"

#include "app/ShellServices.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "bindings/RegisterAllScriptBindings.h"
#include "object/managed/ClassOrderTable.h"
#include "scene/script/ScriptComponent.h"
#include "object/managed/ScriptManagerImages.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptTransferSteps.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/TypeRegistry.h"

#include "support/MonoBenchScriptWorld.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The script runtime stays up until the process ends, and Mono keeps much of
// what it allocated until then; those blocks are not this program's leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libmonosgen-2.0.so\n";
}

namespace
{

struct Reading
{
    const char* rootType = nullptr;
    ScriptObject* instance = nullptr;
    ScriptClass* klass = nullptr;
    LayoutTree tree{MemoryCategory::Default};
};

struct World
{
    Reading readings[3];
};

// An instance of the class on a component of its own, and the class's layout.
bool Prepare(Reading& reading, ScriptClass* klass, const char* rootType, Entity* entity)
{
    if (!klass)
        return false;
    auto* script = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    if (entity)
        entity->AddComponent(script);
    script->SetScriptClass(klass, nullptr);
    reading.rootType = rootType;
    reading.klass = klass;
    reading.instance = script->GetScriptObject();
    TypeLayoutBuilder builder(reading.tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, rootType, nullptr, 0);
    TransferScriptFields(builder, reading.instance, klass, nullptr);
    builder.EndField();
    return reading.instance != nullptr;
}

World* Start()
{
    static World world;
    static bool ready = [] {
        QuietFuzzLog();
        ScriptManager* manager =
            StartBenchScriptWorld("gannet-fuzz-fields", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                  {GANNET_ENGINE_ASSEMBLY, GANNET_COMPONENT_TEST_ASSEMBLY});
        if (!manager)
            return false;
        auto* entity =
            static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        ScriptClass* stored = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("StoredFields"));
        // The skin is a data script: its component has no entity.
        ScriptClass* skin = manager->FindClass(String(kEngineAssemblyFileName), String("GannetCore"), String("GuiSkin"));
        // Record sequences: elements of one stored size, which the layout-tree reader
        // reaches by position, and elements holding a string, which it opens by name.
        ScriptClass* sequences =
            manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("RecordSequences"));
        return Prepare(world.readings[0], stored, "StoredFields", entity) &&
               Prepare(world.readings[1], skin, "GuiSkin", nullptr) &&
               Prepare(world.readings[2], sequences, "RecordSequences", entity);
    }();
    return ready ? &world : nullptr;
}

template <class Reader> void ReadBinary(const Reading& reading, const DynamicArray<uint8_t>& bytes)
{
    ByteArrayBlockSource source(bytes);
    Reader reader;
    reader.Init(&source, 0, bytes.size());
    TransferScriptFields(reader, reading.instance, reading.klass, nullptr);
    reader.End();
}

void ReadAll(const Reading& reading, const DynamicArray<uint8_t>& bytes)
{
    ReadBinary<BinaryReader>(reading, bytes);
    ReadBinary<SwappedBinaryReader>(reading, bytes);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&reading.tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    if (reader.BeginField(kTransferRootFieldName, reading.rootType, nullptr, true) != kFieldMissing)
    {
        TransferScriptFields(reader, reading.instance, reading.klass, nullptr);
        reader.EndField();
    }
    reader.End();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World* world = Start();
    if (!world)
    {
        // Without the runtime nothing is exercised: say so rather than pass.
        std::fputs("the script runtime on Mono could not be started\n", stderr);
        std::abort();
    }
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    for (size_t i = 0; i < size; ++i)
        bytes.PushBack(data[i]);
    for (const Reading& reading : world->readings)
        ReadAll(reading, bytes);
    return 0;
}
