// Arbitrary call data decoded for a C# method taking every argument kind a
// remote call carries (int32, float32, string, 3-vector, int32 array, the
// player structure, the call information), over the script runtime on Mono:
// counts and strings come from the input, and whatever does not decode runs
// nothing.
#include "FuzzSupport.h"

#include "multiplayer/RemoteCalls.h"
#include "network/peer/BitStream.h"
#include "object/Entity.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptMemberLookup.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptManager.h"

#include "support/MonoBenchScriptWorld.h"

#include <cstdio>
#include <cstdlib>

#if !defined(LLVMFuzzerTestOneInput)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libmonosgen-2.0.so\n";
}
#endif

namespace remote_call_arguments_fuzz
{

struct CallFuzzWorld
{
    Entity* entity = nullptr;
    ScriptMethodRef takeLog;
};

CallFuzzWorld* StartCallWorld()
{
    static CallFuzzWorld world;
    static bool ready = [] {
        QuietFuzzLog();
        ScriptManager* manager =
            StartBenchScriptWorld("gannet-fuzz-calls", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                  {GANNET_ENGINE_ASSEMBLY, GANNET_COMPONENT_TEST_ASSEMBLY});
        if (!manager)
            return false;
        ScriptClass* target = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("RemoteTarget"));
        if (!target)
            return false;
        world.entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        world.entity->Activate();
        auto* script = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        world.entity->AddComponent(script);
        script->SetScriptClass(target, nullptr);
        world.takeLog = FindScriptMethod(target, "TakeRemoteLog", 0);
        return script->GetScriptObject() && !world.takeLog.IsNull();
    }();
    return ready ? &world : nullptr;
}

} // namespace remote_call_arguments_fuzz

using namespace remote_call_arguments_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CallFuzzWorld* world = StartCallWorld();
    if (!world)
    {
        std::fputs("the script runtime on Mono could not be started\n", stderr);
        std::abort();
    }
    BitStream stream(data, uint32_t(size));
    DeliverCallToEntity(world->entity, "Hit", stream, kUnassignedSystemAddress, 0.0, ReplicaId{});
    // The method's notes would otherwise grow with every input that decodes.
    ScriptCallContext(world->takeLog).Invoke();
    return 0;
}
