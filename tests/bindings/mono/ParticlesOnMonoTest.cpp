// A C# script pauses a particle system, emits into it (a number, one record
// and records with their position given), reads its particles
// back and writes a property, all through the particle bindings on Mono; the
// records it passes are laid out byte for byte as the player's.
// Mono starts once per process, so ctest runs the case alone.

#include "ParticleMonoWorld.h"
#include "ScenarioCalls.h"

#include "object/managed/ScriptRuntimeStart.h"
#include "particles/bindings/ParticleBindingFrame.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Runs body with the world, a particle system on an entity, its wrapper and
// the scenario class; the runtime is shut down afterwards.
template <class Body> void WithParticleWorld(Body&& body)
{
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, "PhysicsScriptTests.dll");
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<ParticleMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        auto* system = ParticleMonoWorld::Add<ParticleSystem>(world->Node(Vector3(0, 0, 0)));
        ScriptObject* wrapper = GetOrCreateScriptObject(system);
        ASSERT_NE(wrapper, nullptr);
        ScriptClass* scenario = world->ScriptsClass("ParticleScenario");
        ASSERT_NE(scenario, nullptr);
        body(*system, wrapper, scenario);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

TEST(ParticlesOnMono, AScriptEmitsIntoAPausedSystemAndReadsItsParticles)
{
    WithParticleWorld([](ParticleSystem& native, ScriptObject* wrapper, ScriptClass* scenario) {
        ParticleSystem* system = &native;
        system->shape.enabled = false;
        // The records cross by address: the engine assembly's layouts are the player's.
        const std::string layout = CallForText(scenario, "Layout", wrapper);
        const auto at = [](size_t offset) { return std::to_string(offset); };
        EXPECT_EQ(Lines(layout),
                  (std::set<std::string>{"particle=" + at(sizeof(ScriptParticle)), "emit=" + at(kScriptEmitParamsBytes),
                                         "givesPosition=" + at(offsetof(ScriptEmitParams, givesPosition)),
                                         "placeOnShape=" + at(offsetof(ScriptEmitParams, placeOnShape)),
                                         "event=" + at(sizeof(ScriptCollisionEvent)), "color=" + at(sizeof(Color)),
                                         "startColor=" + at(offsetof(ScriptParticle, color)),
                                         "randomSeed=" + at(offsetof(ScriptParticle, randomSeed)),
                                         "remaining=" + at(offsetof(ScriptParticle, remainingLifetime)),
                                         "custom1=" + at(offsetof(ScriptParticle, customFloat) + 4),
                                         "size=" + at(offsetof(ScriptParticle, size)),
                                         "collider=" + at(offsetof(ScriptCollisionEvent, colliderId))}))
            << layout;
        const std::string report = CallForText(scenario, "Run", wrapper);
        EXPECT_EQ(Lines(report), (std::set<std::string>{"paused=True", "count=8", "read=8", "y=2.0", "life=2.0",
                                                        "playing=True", "auto=False", "given=7.0"}))
            << report;
        EXPECT_EQ(system->particles->GetCount(), 8u);
        EXPECT_EQ(system->playback->randomSeed, 7u);
        EXPECT_TRUE(system->state->proceduralInvalid);
    });
}

TEST(ParticlesOnMono, ModuleHandlesPassRecordsWithObjectReferencesInTheAssemblysLayout)
{
    WithParticleWorld([](ParticleSystem& native, ScriptObject* wrapper, ScriptClass* scenario) {
        ParticleSystem* system = &native;
        const std::string report = CallForText(scenario, "Modules", wrapper);
        EXPECT_EQ(Lines(report),
                  (std::set<std::string>{"burst=" + std::to_string(sizeof(ScriptBurst)), "bursts=4,4,1.5,13,23",
                                         "constants=2.0,8.0,3", "curve=2.5,True", "colors=2,1.0,1.0",
                                         "gradient=4,True", "box=2.0", "texture=1", "cycles=3", "duration=-1.0"}))
            << report;
        // What the script wrote is in the modules.
        EXPECT_EQ(system->spawnRate.burstCount, 4);
        EXPECT_EQ(system->spawnValues->startLifetime.scalar, 8.0f);
        EXPECT_EQ(system->spawnValues->startSpeed.scalar, 2.5f);
        EXPECT_EQ(system->spawnValues->startSpeed.mode, int16_t(ParticleCurveMode::Curve));
        EXPECT_EQ(system->colorByAge->color.mode, int16_t(ParticleGradientMode::RandomFromGradient));
        EXPECT_EQ(system->sizeFromSpeed->speedRange.x, 5.0f);
        EXPECT_EQ(system->trail->textureMode, 1);
        EXPECT_TRUE(system->state->proceduralInvalid);
    });
}

} // namespace
