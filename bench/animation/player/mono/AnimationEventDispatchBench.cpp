// Over the script runtime on Mono: one clip event with an int argument fired
// at an entity with four script components that all have its method, against
// the bare managed invoke of the same method on the same four instances.

#include "animation/player/AnimationEvents.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/Entity.h"
#include "object/managed/ScriptMemberLookup.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/Transform.h"
#include "script/manager/ScriptManager.h"
#include "object/types/TypeRegistry.h"

#include "support/MonoBenchScriptWorld.h"

#include <benchmark/benchmark.h>

namespace
{

// Sizes both the component loop and the instance array, so the dispatch and its peer reach the
// same number of scripts.
constexpr uint32_t kScriptCount = 4;
constexpr const char* kEventAssemblyName = "AnimationEventTests.dll";

// State shared by the two benchmarks. It is usable only when ready is true; the pointers may still
// be null or half set up otherwise.
struct World
{
    bool ready = false;
    Transform* player = nullptr;
    ScriptObject* instances[kScriptCount] = {};
    ScriptMethodRef method;
    ClipEvent event;
};

// Builds the world on the first call and hands out the same one afterwards. Each early return
// leaves ready false, so callers must test it before they use the player, the instances or the
// method.
World& Started()
{
    static World world;
    static bool tried = false;
    if (tried)
        return world;
    // Set before the first step that can fail, so a failed start is not tried again by the second
    // benchmark.
    tried = true;
    ScriptManager* manager = StartBenchScriptWorld("gannet-bench-events", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                                   {GANNET_ENGINE_ASSEMBLY, GANNET_EVENT_TEST_ASSEMBLY},
                                                   kEventAssemblyName);
    if (!manager)
        return world;
    ScriptClass* receiver = manager->FindClass(String(kEventAssemblyName), String("EventTests"), String("Receiver"));
    if (!receiver)
        return world;
    auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    world.player =
        static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->AddComponent(world.player);
    entity->Activate();
    for (uint32_t i = 0; i < kScriptCount; ++i)
    {
        auto* script = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(script);
        script->SetScriptClass(receiver, nullptr);
        // Keeps the component's own script object, so the bare invoke runs on the very instances
        // that the dispatch reaches through the entity.
        world.instances[i] = script->GetScriptObject();
    }
    // The event below carries the same method name, which makes both benchmarks end in the same
    // method.
    world.method = FindScriptMethod(receiver, "Tally", 1);
    world.event.time = 0.5f;
    world.event.functionName = "Tally";
    world.event.intParameter = 1;
    world.ready = world.method.method && world.instances[kScriptCount - 1];
    return world;
}

void BM_DispatchEventToFourScripts(benchmark::State& state)
{
    World& world = Started();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime on Mono could not be started");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(DispatchEventToEntity(world.event, *world.player, nullptr, nullptr, nullptr));
}
BENCHMARK(BM_DispatchEventToFourScripts);

void BM_BareInvokeOnFourScriptsPeer(benchmark::State& state)
{
    World& world = Started();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime on Mono could not be started");
        return;
    }
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    int32_t value = world.event.intParameter;
    // The array holds the address of the int, not its value, so value has to outlive the loop.
    void* arguments[1] = {&value};
    for (auto _ : state)
    {
        // One iteration covers all four instances, and so compares directly with one dispatched
        // event.
        for (ScriptObject* instance : world.instances)
        {
            // Starts at null for each call, so nothing is carried over from the previous instance.
            ScriptObject* exception = nullptr;
            benchmark::DoNotOptimize(api.InvokeMethod(world.method.method, instance, arguments, &exception));
        }
    }
}
BENCHMARK(BM_BareInvokeOnFourScriptsPeer);

} // namespace
