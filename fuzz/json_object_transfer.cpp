// JSON text of arbitrary bytes read into a C# class with a field of every kind,
// both into an existing object and into a new one, over the script runtime on
// Mono. Object references name any id: a field receives a wrapper only of its
// own class, checked after every read.
#include "FuzzSupport.h"

#include "bindings/RegisterAllScriptBindings.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptManagerImages.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptTransferSteps.h"
#include "web/json/scripts/JsonTextEntryPoints.h"

#include "support/MonoBenchScriptWorld.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// The script runtime stays up until the process ends, and Mono keeps much of
// what it allocated until then; those blocks are not this program's leaks. The
// replay program has the script fields target's own.
#if !defined(LLVMFuzzerTestOneInput)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libmonosgen-2.0.so\n";
}
#endif

namespace json_object_transfer_fuzz
{

struct JsonFuzzWorld
{
    ScriptClass* klass = nullptr;
    ScriptClass* textureClass = nullptr;
    ScriptHandle target{};
};

JsonFuzzWorld* StartJsonWorld()
{
    static JsonFuzzWorld world;
    static bool ready = [] {
        QuietFuzzLog();
        ScriptManager* manager =
            StartBenchScriptWorld("gannet-fuzz-json", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                  {GANNET_ENGINE_ASSEMBLY, GANNET_COMPONENT_TEST_ASSEMBLY});
        if (!manager)
            return false;
        world.klass = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("JsonAll"));
        world.textureClass = manager->FindClass(String(kEngineAssemblyFileName), String("GannetCore"), String("Texture"));
        ScriptObject* target = world.klass ? NewScriptObjectWithConstructor(world.klass) : nullptr;
        if (!target || !world.textureClass)
            return false;
        // Kept alive (and found again, should the collector move it) across inputs.
        world.target = NewStrongScriptHandle(target);
        return true;
    }();
    return ready ? &world : nullptr;
}

ScriptObject* FieldOf(ScriptObject* object, const char* name)
{
    ScriptField* field = FindScriptField(GetScriptObjectClass(object), name);
    return field ? ReadScriptReferenceAt(reinterpret_cast<char*>(object) + GetScriptFieldOffset(field)) : nullptr;
}

void CheckTextures(const JsonFuzzWorld& world, ScriptObject* object)
{
    if (!object)
        return;
    auto check = [&](ScriptObject* value) {
        if (value && !ScriptClassIsSubclassOf(GetScriptObjectClass(value), world.textureClass))
        {
            std::fputs("a texture field holds a wrapper of another class\n", stderr);
            std::abort();
        }
    };
    check(FieldOf(object, "texture"));
    if (ScriptObject* array = FieldOf(object, "textures"))
        for (uint32_t i = 0; i < GetScriptArrayLength(array); ++i)
            check(GetScriptArrayElementRef(array, i));
}

} // namespace json_object_transfer_fuzz

using namespace json_object_transfer_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JsonFuzzWorld* world = StartJsonWorld();
    if (!world)
    {
        std::fputs("the script runtime on Mono could not be started\n", stderr);
        std::abort();
    }
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    String error;
    ScriptObject* target = GetScriptHandleTarget(world->target);
    FromJsonTextOverwrite(text.data(), target, error, 0);
    CheckTextures(*world, target);
    std::vector<char> again(data, data + size);
    again.push_back('\0');
    CheckTextures(*world, FromJsonTextNew(again.data(), world->klass, error, 0));
    return 0;
}
