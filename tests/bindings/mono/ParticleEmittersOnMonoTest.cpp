// A C# script finds the older-style particle components by their class names,
// emits into the emitter, reads and replaces its particle records, and sets
// its animator's colour keys and its renderer's tiles, all through the older
// particle bindings on Mono; the particle record it passes is laid out as the
// player's. Mono starts once per process, so
// ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/ComponentBindings.h"

#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "particles/legacy/EllipsoidVolumeEmitter.h"
#include "particles/legacy/LegacyParticleAnimator.h"
#include "particles/legacy/LegacyParticleBindingTables.h"
#include "particles/legacy/LegacyParticleCollider.h"
#include "particles/legacy/LegacyParticleEmitter.h"
#include "particles/legacy/LegacyParticleRenderer.h"
#include "particles/legacy/LegacyParticleScriptClasses.h"
#include "particles/legacy/LegacyParticlesModule.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

class EmitterMonoWorld : public MonoScriptWorld
{
public:
    explicit EmitterMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        if (!FindTypeById(kEllipsoidVolumeEmitterClassId))
            RegisterLegacyParticleClasses();
        InitTypes();
        // The table RegisterAllTypes handed over, registered as the module does,
        // and the component searches the scenario finds its components with.
        RegisterLegacyParticleBindings();
        RegisterComponentBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~EmitterMonoWorld()
    {
        DestroyRoots();
        FreeLegacyParticleScriptClasses();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

TEST(ParticleEmittersOnMono, AScriptEmitsReplacesParticlesAndSetsTheAnimatorAndRenderer)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<EmitterMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("ParticleEmitterScenario");
        ASSERT_NE(scenario, nullptr);
        Entity* node = world->Node(Vector3(0, 0, 0));
        auto* emitter = MonoScriptWorld::Add<EllipsoidVolumeEmitter>(node);
        auto* animator = MonoScriptWorld::Add<LegacyParticleAnimator>(node);
        auto* renderer = MonoScriptWorld::Add<LegacyParticleRenderer>(node);
        MonoScriptWorld::Add<LegacyParticleCollider>(node);

        const std::string layout = CallForText(scenario, "Layout", nullptr);
        const auto at = [](size_t offset) { return std::to_string(offset); };
        EXPECT_EQ(Lines(layout),
                  (std::set<std::string>{"particle=" + at(sizeof(LegacyParticleScriptRecord)),
                                         "size=" + at(offsetof(LegacyParticleScriptRecord, size)),
                                         "startEnergy=" + at(offsetof(LegacyParticleScriptRecord, startEnergy)),
                                         "color=" + at(offsetof(LegacyParticleScriptRecord, color))}))
            << layout;

        const std::string report =
            CallForText(scenario, "Run",
                        {GetOrCreateScriptObject(emitter), GetOrCreateScriptObject(animator),
                         GetOrCreateScriptObject(renderer)});
        EXPECT_EQ(Lines(report),
                  (std::set<std::string>{"classes=EllipsoidVolumeEmitter,LegacyParticleAnimator,LegacyParticleRenderer",
                                         "found=True,True,True,True,True,True", "size=0.00",
                                         "emitted=1,1,2.00,45.00,1.00,3.00", "replaced=2,3.00,90.00",
                                         "nullRecords=NullReferenceException", "cleared=0", "keys=5,1.00",
                                         "fourKeys=GannetException", "force=-9.00", "tiles=2x3,6"}))
            << report;
        EXPECT_FALSE(emitter->GetEmit());
        EXPECT_EQ(renderer->uvAnimation.xTiles, 2);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
