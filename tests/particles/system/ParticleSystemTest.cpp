/*
 * Tests the particle system as an engine component: its registration, the animation property
 * table, the making and release of its members, its place in the scheduler's list, and what it
 * decides from its modules' settings. The fixture has the particle module running when a test
 * begins; Stop followed by Start(true) brings it up again with the animation module present. Tests
 * change module fields directly, call one operation, and read the outcome from the store, the
 * state or the scheduler. Hooks, observers and managers are global, so a test that installs one
 * also takes it off or replaces it before it ends.
 */
#include "ParticleSystemTestSupport.h"

#include "core/memory/Allocation.h"
#include "gfx/mesh/Mesh.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "particles/modules/ParticlePropertyTable.h"
#include "particles/store/WaitForParticleJobs.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "scene/transform/TransformTree.h"
#include "support/LayoutTreeRead.h"
#include "support/LogCapture.h"

#include <cstring>
#include <string>

namespace
{

// The order is a contract with the defaults test, which expects the first three of the 21 entries
// (spawn values, shape, spawn rate) to be on and the others off. A new module needs its entry here
// and a larger count there.
std::vector<bool> EnabledModules(const ParticleSystem& s)
{
    return {s.spawnValues->enabled,    s.shape.enabled,          s.spawnRate.enabled,
            s.sizeByAge->enabled,      s.spinByAge->enabled,     s.colorByAge->enabled,
            s.spriteSheet->enabled,    s.velocityByAge->enabled, s.emitterVelocityModule->enabled,
            s.forceByAge->enabled,     s.windForce->enabled,     s.speedLimit->enabled,
            s.turbulence->enabled,     s.sizeFromSpeed->enabled, s.spinFromSpeed->enabled,
            s.colorFromSpeed->enabled, s.collision->enabled,     s.trigger->enabled,
            s.childEmitter->enabled,   s.light->enabled,         s.trail->enabled};
}

// A curve of more segments than the piecewise forms hold.
void MakeUnfit(ParticleCurve& curve)
{
    // With kMaxSegments + 2 keys there are kMaxSegments + 1 segments, one more than fits. The
    // times run evenly from 0 to 1 and the values alternate between 0 and 1, so no two
    // neighbouring segments lie on one line.
    Keyframe keys[PiecewisePolynomial::kMaxSegments + 2];
    const int count = PiecewisePolynomial::kMaxSegments + 2;
    for (int i = 0; i < count; ++i)
        keys[i] = Keyframe(float(i) / float(count - 1), float(i % 2));
    curve.maxCurve.SetKeys(keys, count);
    // Without a curve mode the keys would not decide the value, and the curve would not count as
    // unfit.
    curve.mode = int16_t(ParticleCurveMode::Curve);
}

} // namespace

TEST_F(ParticleSystemTest, RegistrationDeclaresBothClassesAndTheHooks)
{
    const TypeInfo* system = FindTypeById(kParticleSystemClassId);
    const TypeInfo* renderer = FindTypeById(kParticleBatchRendererClassId);
    ASSERT_NE(system, nullptr);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(system->parent, Component::GetClassTypeInfo());
    EXPECT_EQ(renderer->parent, Renderer::GetClassTypeInfo());
    EXPECT_STREQ(system->name, kParticleSystemClassName);
    EXPECT_STREQ(system->nameSpace, "");
    EXPECT_EQ(system->instanceSize, int32_t(sizeof(ParticleSystem)));
    // Kind word 0x100: concrete, with the extra flag.
    EXPECT_EQ(system->isAbstract, 0);
    EXPECT_EQ(system->extraFlag, 1);
    EXPECT_EQ(renderer->extraFlag, 1);

    // The init hook ran: former name, scheduler, handlers, frame hooks, list 8.
    EXPECT_NE(GetParticleSystemScheduler(), nullptr);
    EXPECT_EQ(GetFrameHook(62), &ParticleFrameBegin);
    EXPECT_EQ(GetFrameHook(72), &ParticleFrameEnd);
    // At least one, not exactly one, because the event list is shared and other code may add
    // callbacks to it.
    EXPECT_GE(GetEventCallbackLists().lists[kSceneSwitchEventList].GetCount(), 1u);
    // Message handlers are registered under the class index, which is a different number from the
    // class id used to find the type above.
    const int32_t index = system->classIndex;
    for (const MessageDescriptor* message :
         {&kTransformChangedMessage, &kMeshDestroyedMessage, &kMeshChangedMessage})
        EXPECT_TRUE(GetMessageRegistry().HasHandler(index, message->id));
    ASSERT_NE(GetFormerFieldNameRegistry(), nullptr);
    // The arguments are the class, the current field name and the former one, in that order.
    EXPECT_TRUE(GetFormerFieldNameRegistry()->IsFormerName(kParticleSystemClassName, kPlaybackSpeedFieldName,
                                                           kPlaybackFormerSpeedFieldName));
    // No animation module: no table, nothing registered.
    EXPECT_EQ(GetParticlePropertyTable(), nullptr);
    EXPECT_TRUE(animation.registered.empty());

    // The cleanup hook destroys the scheduler.
    Stop();
    EXPECT_EQ(GetParticleSystemScheduler(), nullptr);
}

TEST_F(ParticleSystemTest, WithTheAnimationModuleTheTableIsRegisteredForTheClass)
{
    // The fixture has already started the module without animation, and the table is made during
    // start-up, so it takes a full stop and a new start to get one.
    Stop();
    Start(true);
    ASSERT_NE(GetParticlePropertyTable(), nullptr);
    std::vector<std::tuple<int32_t, int32_t, AnimatedPropertyHook*>> ours;
    // The list can hold entries of other classes, so the count of one is checked after filtering
    // by class id. The third element of an entry is the hook, and the table itself serves as that
    // hook.
    for (const auto& entry : animation.registered)
        if (std::get<0>(entry) == kParticleSystemClassId)
            ours.push_back(entry);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(std::get<1>(ours[0]), 27);
    EXPECT_EQ(std::get<2>(ours[0]), GetParticlePropertyTable());
    Stop();
    EXPECT_EQ(GetParticlePropertyTable(), nullptr);
}

TEST_F(ParticleSystemTest, TheTableServesTheModulesOfARealSystem)
{
    Stop();
    Start(true);
    const ParticlePropertyTable* table = GetParticlePropertyTable();
    ASSERT_NE(table, nullptr);
    // Every module kind's rows are in, and no two paths share a hash.
    const std::pair<ParticleModuleSlot, int32_t> kRowsPerKind[] = {
        {ParticleModuleSlot::SpawnValues, 21},    {ParticleModuleSlot::Shape, 1},
        {ParticleModuleSlot::SpawnRate, 15},      {ParticleModuleSlot::SizeByAge, 3},
        {ParticleModuleSlot::SpinByAge, 3},       {ParticleModuleSlot::ColorByAge, 8},
        {ParticleModuleSlot::SpriteSheet, 2},     {ParticleModuleSlot::VelocityByAge, 3},
        {ParticleModuleSlot::EmitterVelocity, 1}, {ParticleModuleSlot::ForceByAge, 4},
        {ParticleModuleSlot::WindForce, 1},       {ParticleModuleSlot::SpeedLimit, 5},
        {ParticleModuleSlot::Turbulence, 11},     {ParticleModuleSlot::SizeFromSpeed, 5},
        {ParticleModuleSlot::SpinFromSpeed, 5},   {ParticleModuleSlot::ColorFromSpeed, 10},
        {ParticleModuleSlot::Collision, 8},       {ParticleModuleSlot::Trigger, 1},
        {ParticleModuleSlot::Light, 7},           {ParticleModuleSlot::Trail, 24},
    };
    // The expected list is matched with the accessors by index, so it has to follow their order,
    // and a module that gains a row needs its number raised here. The counts add up to 138 rows,
    // which must also be the size of the finished table.
    uint32_t rows = 0;
    for (int32_t i = 0; i < kParticlePropertyAccessorCount; ++i)
    {
        const ParticlePropertyAccessor& accessor = GetParticlePropertyAccessors()[i];
        EXPECT_EQ(accessor.GetSlot(), kRowsPerKind[i].first) << i;
        EXPECT_EQ(accessor.GetCount(), kRowsPerKind[i].second) << i;
        rows += uint32_t(accessor.GetCount());
    }
    ASSERT_EQ(table->GetBindings().size(), rows);
    // Strictly rising hashes prove two things at once: the table is sorted, and no two paths
    // collide. The cast matters because the order is the signed one, in which 0x80000000 comes
    // before 0.
    for (uint32_t i = 1; i < rows; ++i)
        EXPECT_LT(int32_t(table->GetBindings()[i - 1].nameHash), int32_t(table->GetBindings()[i].nameHash));

    ParticleSystem* system = MakeSystem(MakeEntity());
    int waits = 0;
    // The hook is a plain function pointer, so its lambda cannot capture the local counter and
    // reaches it through this static pointer instead. The pointer is valid only while this test
    // runs.
    static int* s_Count = nullptr;
    s_Count = &waits;
    SetWaitForParticleJobsHook([](bool) { ++*s_Count; });
    // A path that is not in the table fails the test here, with the path in the message, so a
    // misspelt name is not mistaken for a wrong value later.
    auto hash = [&](const char* path)
    {
        ParticlePropertyBinding binding;
        EXPECT_TRUE(table->FindByName(path, binding)) << path;
        return binding.nameHash;
    };
    struct Case
    {
        const char* path;
        float value;
        float readBack;
    };
    // Values are converted to the type of the field behind the row. A colour byte wraps, so 300
    // becomes 300 - 256 = 44 and -1 becomes 255. An integer drops the fraction, 2.9 to 2, and 1e10
    // ends as the lowest 32-bit value. A switch turns on for a nonzero value, so 0.25 reads back
    // as 1.
    for (const Case& c :
         {Case{"ColorByAgeModule.color.minColor.r", 300.0f, 44.0f},
          Case{"ColorByAgeModule.color.maxColor.a", -1.0f, 255.0f},
          Case{"ColorFromSpeedModule.speedRange.y", 3.5f, 3.5f},
          Case{"EmitterShapeModule.meshSection", 2.9f, 2.0f},
          Case{"EmitterShapeModule.meshSection", 1e10f, -2147483648.0f},
          Case{"ForceByAgeModule.randomizePerStep", 0.25f, 1.0f},
          Case{"VelocityByAgeModule.y.scalar", -4.0f, -4.0f}, Case{"WindForceModule.multiplier", 0.5f, 0.5f}})
    {
        // Taken anew for each case, so the check below measures this one write, which has to wait
        // for the particle jobs exactly once.
        const int before = waits;
        table->SetValue(hash(c.path), system, c.value);
        EXPECT_EQ(waits, before + 1) << c.path;
        EXPECT_EQ(table->GetValue(hash(c.path), system), c.readBack) << c.path;
    }
    // Rows sit at the indices their modules give them.
    auto bindingOf = [&](const char* path)
    {
        // Searches the stored rows instead of using the binding FindByName returns, so that the
        // index and type checked are those the table really holds.
        ParticlePropertyBinding found;
        for (const ParticlePropertyBinding& binding : table->GetBindings())
            if (binding.nameHash == hash(path))
                found = binding;
        return found;
    };
    // Indices count from 0 within a module's rows, so the last row sits one below the module's
    // count: 20 of 21 for the spawn values, 14 of 15 for the spawn rate and 23 of 24 for the
    // trail. Inserting a row in the middle shifts those behind it.
    EXPECT_EQ(bindingOf("SpawnValuesModule.gravityMultiplier.scalar").index, 20);
    EXPECT_EQ(bindingOf("SpawnValuesModule.startColor.maxColor.r").index, 15);
    EXPECT_EQ(bindingOf("SpawnRateModule.burstCount").index, 14);
    EXPECT_EQ(bindingOf("ParticleTrailModule.widthOverTrail.scalar").index, 15);
    EXPECT_EQ(bindingOf("ParticleTrailModule.colorOverTrail.maxColor.a").index, 23);
    EXPECT_EQ(bindingOf("PlaybackModule.looping").typeId, kParticlePropertyBool);
    // The name does not tell the row's type: this one is a float row, while the similar switch
    // below it is a bool row.
    EXPECT_EQ(bindingOf("ParticleCollisionModule.includeDynamicColliders").typeId, kParticlePropertyFloat);
    EXPECT_EQ(bindingOf("ParticleCollisionModule.acceptInitialOverlaps").typeId, kParticlePropertyBool);
    // The playback rows of the spawn values wait for the jobs like the others.
    const int before = waits;
    table->SetValue(hash("PlaybackModule.simulationSpeed"), system, 2.0f);
    table->SetValue(hash("PlaybackModule.startDelay.scalar"), system, 1.5f);
    EXPECT_EQ(waits, before + 2);
    // The start delay is a curve with precomputed forms. That they are valid shows the write went
    // through the curve and did not just overwrite its scalar.
    EXPECT_TRUE(system->playback->startDelay.fastFormsValid);
    EXPECT_EQ(system->playback->simulationSpeed, 2.0f);
    EXPECT_EQ(system->playback->startDelay.scalar, 1.5f);
    // An array element has a path of its own with the index in brackets. The neighbour at 1 is
    // checked as well, to show that the write of 12 landed on element 2 alone.
    table->SetValue(hash("SpawnRateModule.burstMaxCount[2]"), system, 12.0f);
    EXPECT_EQ(system->spawnRate.burstMaxCount[2], 12);
    EXPECT_EQ(system->spawnRate.burstMaxCount[1], kDefaultBurstParticleCount);

    // The values landed in the modules themselves.
    EXPECT_EQ(system->colorByAge->color.minColor.r, 44);
    EXPECT_EQ(system->colorByAge->color.maxColor.a, 255);
    EXPECT_EQ(system->colorFromSpeed->speedRange.y, 3.5f);
    EXPECT_TRUE(system->forceByAge->randomizePerStep);
    EXPECT_EQ(system->velocityByAge->y.scalar, -4.0f);
    EXPECT_TRUE(system->velocityByAge->y.fastFormsValid) << "set through the curve";
    EXPECT_EQ(system->windForce->multiplier, 0.5f);
    // Defaults read through the table; a target that is no particle system reads 0.
    EXPECT_EQ(table->GetValue(hash("TriggerVolumeModule.radiusScale"), system), 1.0f);
    EXPECT_EQ(table->GetValue(hash("SpinByAgeModule.z.scalar"), system), kDefaultParticleSpin);
    Entity* plain = MakeEntity();
    EXPECT_EQ(table->GetValue(hash("TriggerVolumeModule.radiusScale"), plain), 0.0f);
    // No check follows: a write to a plain entity just has to return without harm.
    table->SetValue(hash("WindForceModule.multiplier"), plain, 2.0f);
    // The hook goes first and the pointer after it, because a wait between the two in the opposite
    // order would count through a null pointer.
    SetWaitForParticleJobsHook(nullptr);
    s_Count = nullptr;
}

TEST_F(ParticleSystemTest, TheRendererIsARendererInTheSceneOnlyBesideAParticleSystem)
{
    ParticleBatchRenderer* renderer = Make<ParticleBatchRenderer>();
    EXPECT_EQ(renderer->GetRenderableKind(), kParticleRenderableKind);
    EXPECT_FALSE(renderer->GetCastShadows());
    EXPECT_FALSE(renderer->GetReceiveShadows());
    EXPECT_EQ(renderer->GetProbeUsage(), 0u);
    EXPECT_EQ(renderer->GetMotionVectorMode(), 1u) << "left as the base sets it";

    Entity* alone = MakeEntity();
    alone->AddComponent(renderer);
    // Waking is the step that fills the two material slots and decides whether the renderer wants
    // to be in the scene. Alone on its entity, it does not.
    renderer->WakeAfterLoad(0);
    EXPECT_EQ(renderer->GetMaterialCount(), 2);
    EXPECT_FALSE(renderer->GetWantedVisible());
    EXPECT_FALSE(renderer->IsInSceneList());

    // Beside a particle system it wants the scene; a reset adds no second renderer.
    ParticleSystem* system = MakeSystem(alone);
    system->Reset();
    EXPECT_EQ(alone->CountComponentsOfClass(kParticleBatchRendererClassId), 1);
    // The renderer is woken a second time so that it looks at its entity again, which now holds a
    // system. The material count stays at 2 instead of growing with another wake.
    renderer->WakeAfterLoad(0);
    EXPECT_TRUE(renderer->GetWantedVisible());
    EXPECT_EQ(renderer->GetMaterialCount(), 2);
}

TEST_F(ParticleSystemTest, ANewParentHandsTheRootsAutoPlayDownTheHierarchy)
{
    // a (system) <- b (system) <- c (system); a <- d (no system) <- e (system).
    Entity* entities[5];
    for (Entity*& entity : entities)
        entity = MakeEntity();
    ParticleSystem* a = MakeSystem(entities[0]);
    ParticleSystem* b = MakeSystem(entities[1]);
    ParticleSystem* c = MakeSystem(entities[2]);
    ParticleSystem* e = MakeSystem(entities[4]);
    auto transform = [&](int i) { return entities[i]->GetComponent<Transform>(); };
    // The links below a and b are made first and b is left without a parent, so that attaching b
    // later is the one change under test.
    transform(2)->SetParent(transform(1));
    transform(3)->SetParent(transform(0));
    transform(4)->SetParent(transform(3));
    EXPECT_EQ(c->FindRootSystem(), b);
    // Differs from the default of the other systems, so a value that was handed down can be told
    // from one that was left alone.
    a->playback->autoPlay = false;

    // The reparenting's own message reaches the handler.
    transform(1)->SetParent(transform(0));
    // The root is found by climbing through the parents, here from c over b to a. A system at the
    // top is its own root.
    EXPECT_EQ(c->FindRootSystem(), a);
    EXPECT_EQ(a->FindRootSystem(), a);
    EXPECT_FALSE(b->playback->autoPlay);
    EXPECT_FALSE(c->playback->autoPlay);
    EXPECT_TRUE(e->playback->autoPlay) << "below an entity without a system";

    // A change that came from an ancestor, or no new parent, hands nothing down.
    a->playback->autoPlay = true;
    c->OnTransformChanged(int32_t(kTransformParentChanged | kTransformChangedByAncestor));
    c->OnTransformChanged(int32_t(kTransformPositionChanged));
    EXPECT_FALSE(b->playback->autoPlay);
    // The message goes to c, yet b changes too: the handler climbs to the root and hands its value
    // down from there, not just to the system that got the message.
    c->OnTransformChanged(int32_t(kTransformParentChanged));
    EXPECT_TRUE(b->playback->autoPlay);
    EXPECT_TRUE(c->playback->autoPlay);
}

TEST_F(ParticleSystemTest, TheModuleInterfaceIsCreatedAndDestroyedByTheModuleCallbacks)
{
    // Starting the particle module does not create the interface; that is left to the
    // createInterfaces callback, so there must be none yet.
    ASSERT_EQ(GetParticleModule(), nullptr);
    GetModuleCallbacks()->createInterfaces.Invoke();
    ParticleModuleInterface* module = GetParticleModule();
    ASSERT_NE(module, nullptr);
    static bool s_Released = false;
    // Stands in for the real wait and records the release argument, which is what tells the render
    // preparation from a plain wait.
    SetWaitForParticleJobsHook([](bool release) { s_Released = release; });
    module->PrepareFrame();
    EXPECT_TRUE(s_Released) << "the render preparation waits for the jobs with release";
    GetModuleCallbacks()->destroyInterfaces.Invoke();
    EXPECT_EQ(GetParticleModule(), nullptr);
    // Puts the scheduler's own wait back in place of the recording one.
    SetWaitForParticleJobsHook(&WaitForParticleJobsOfScheduler);
}

TEST_F(ParticleSystemTest, ANewSystemHasItsDefaults)
{
    ParticleSystem* s = MakeSystem(MakeEntity());
    std::vector<bool> expected(21, false);
    expected[0] = expected[1] = expected[2] = true;
    EXPECT_EQ(EnabledModules(*s), expected);
    EXPECT_EQ(s->frameDeltaTime, 1.0f);
    EXPECT_EQ(s->lastCollisionQuality, 0);
    EXPECT_EQ(s->collisionInterval, 0);
    EXPECT_EQ(s->collisionCountdown, 0);
    EXPECT_EQ(s->collisionQueryBudget, 0);
    // An index of -1 means the system is not in the scheduler's list. Making a system does not
    // register it.
    EXPECT_EQ(s->listIndex, -1);
    // The one reference is the system's own; a geometry job adds another while it holds the store.
    EXPECT_EQ(s->particles->referenceCount.load(), 1);
    // These blocks have to start on a 16-byte boundary, the alignment that SIMD types of four
    // floats require.
    for (const void* member : {static_cast<const void*>(s->particles), static_cast<const void*>(s->playback),
                               static_cast<const void*>(s->state), static_cast<const void*>(s->spawnValues),
                               static_cast<const void*>(s->trail), static_cast<const void*>(s->light)})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(member) % 16, 0u);
    EXPECT_TRUE(s->IsProcedural());
}

namespace
{
std::vector<uint32_t> s_SystemAllocations;
void RecordSystemAllocation(uint32_t size, MemoryCategory category)
{
    // Filtering by category keeps other allocations out of the list, so it can be compared as a
    // whole.
    if (category == kParticleSystemCategory)
        s_SystemAllocations.push_back(size);
}
} // namespace

TEST_F(ParticleSystemTest, TheMembersAreMadeInTheirOrderInTheSystemCategory)
{
    s_SystemAllocations.clear();
    SetAllocationObserver(&RecordSystemAllocation);
    // Made without an entity, so the observer sees the construction of the system and nothing
    // around it.
    ParticleSystem* s = Make<ParticleSystem>();
    SetAllocationObserver(nullptr);
    // The sizes stand for the types, in the order of construction: the state first, then the
    // modules, the particle store last. Shape and spawn rate are missing because the system holds
    // them by value and they need no block of their own. The system's own block is not in this
    // category either. A new member held by pointer needs its size at the matching place.
    const std::vector<uint32_t> expected = {
        sizeof(ParticleSystemState),  sizeof(PlaybackModule),          sizeof(SpawnValuesModule),
        sizeof(SizeByAgeModule),      sizeof(SpinByAgeModule),         sizeof(ColorByAgeModule),
        sizeof(SpriteSheetModule),    sizeof(VelocityByAgeModule),     sizeof(EmitterVelocityModule),
        sizeof(ForceByAgeModule),     sizeof(WindForceModule),         sizeof(SpeedLimitModule),
        sizeof(TurbulenceModule),     sizeof(SizeFromSpeedModule),     sizeof(SpinFromSpeedModule),
        sizeof(ColorFromSpeedModule), sizeof(ParticleCollisionModule), sizeof(TriggerVolumeModule),
        sizeof(ChildEmitterModule),   sizeof(ParticleLightModule),     sizeof(ParticleTrailModule),
        sizeof(ParticleArrays)};
    EXPECT_EQ(s_SystemAllocations, expected);
    DestroySceneObject(s);
}

TEST_F(ParticleSystemTest, AGeometryJobHoldingTheStoreKeepsTheRenderSharedGroup)
{
    // Freed exactly once, after the job: the address sanitizer run checks it.
    ParticleSystem* s = Make<ParticleSystem>();
    // Particles and a trail give the store arrays of its own, so releasing it has real memory to
    // free.
    s->particles->Resize(8);
    s->particles->EnableTrail();
    // Taking the group raises the store's count from 1 to 2. The modules in the group carry no
    // count of their own here; they live as long as the store's count says.
    ParticleRenderSharedGroup job = s->TakeRenderSharedGroup();
    EXPECT_EQ(job.particles->referenceCount.load(), 2);
    // Drops the system's reference, 2 to 1, so the store and the group's modules have to outlive
    // the system.
    DestroySceneObject(s);
    // The group is still readable.
    EXPECT_EQ(job.particles->referenceCount.load(), 1);
    EXPECT_EQ(job.particles->GetCount(), 8u);
    EXPECT_TRUE(job.spawnValues->enabled);
    EXPECT_FALSE(job.colorByAge->enabled);
    // A write as well as the reads above, so the sanitizer also sees the module's memory being
    // used after the system is gone.
    job.trail->enabled = true;
    // Gives back the last reference, which frees the group, and clears its pointers so that the
    // job is not left holding stale ones.
    ReleaseRenderSharedGroup(job);
    EXPECT_EQ(job.particles, nullptr);
    EXPECT_EQ(job.trail, nullptr);
}

TEST_F(ParticleSystemTest, LeavingTheSchedulerListMovesTheLastSystemIn)
{
    ParticleSystemScheduler& scheduler = *GetParticleSystemScheduler();
    ParticleSystem* a = MakeSystem(MakeEntity());
    ParticleSystem* b = MakeSystem(MakeEntity());
    ParticleSystem* c = MakeSystem(MakeEntity());
    // Registers in the order a, b, c, which gives the indices 0, 1 and 2.
    for (ParticleSystem* s : {a, b, c})
        scheduler.Register(*s);
    EXPECT_EQ(c->listIndex, 2);
    // Removing a from slot 0 moves the last system, c, into the gap, and c's own index has to
    // follow from 2 to 0. The list is then c, b, so its order must not be relied on. No other
    // index changes, which is why b stays at 1.
    scheduler.Unregister(*a);
    EXPECT_EQ(a->listIndex, -1);
    EXPECT_EQ(c->listIndex, 0);
    ASSERT_EQ(scheduler.systems.size(), 2u);
    EXPECT_EQ(scheduler.systems[0], c);
    EXPECT_EQ(scheduler.systems[1], b);
    // The index of -1 marks a as already out, so a second removal does nothing. Used as a slot
    // number it would damage the list.
    scheduler.Unregister(*a);
    EXPECT_EQ(scheduler.systems.size(), 2u);
    EXPECT_EQ(c->listIndex, 0);
    EXPECT_EQ(b->listIndex, 1);
}

TEST_F(ParticleSystemTest, ResetAddsOneRendererDrawsNewSeedsAndResetsTheModules)
{
    Entity* entity = MakeEntity();
    ParticleSystem* s = MakeSystem(entity);
    // Three settings are moved away from their defaults, in both directions for the switches, so
    // that the reset has something visible to restore.
    s->playback->duration = 12.0f;
    s->trail->enabled = true;
    s->spawnRate.enabled = false;
    ParticleSystemScheduler& scheduler = *GetParticleSystemScheduler();
    uint32_t state[4];
    // The generator's four words are copied before the reset, because drawing the seed advances
    // them. The expected seed is then worked out by hand from the copy, which also proves that the
    // seed is the first number the reset draws.
    std::memcpy(state, &scheduler.random, sizeof(state));
    s->Reset();
    // The xorshift128 step.
    uint32_t t = state[0] ^ (state[0] << 11);
    const uint32_t expected = state[3] ^ (state[3] >> 19) ^ t ^ (t >> 8);
    EXPECT_EQ(s->playback->randomSeed, expected);
    EXPECT_EQ(s->playback->duration, kDefaultParticleDuration);
    EXPECT_FALSE(s->trail->enabled);
    EXPECT_TRUE(s->spawnRate.enabled);
    EXPECT_NE(entity->GetComponent<ParticleBatchRenderer>(), nullptr);
    const uint32_t first = s->playback->randomSeed;
    const uint32_t components = entity->GetComponentCount();
    s->Reset();
    // The generator has moved on, so a second reset gets a different seed.
    EXPECT_NE(s->playback->randomSeed, first);
    EXPECT_EQ(entity->GetComponentCount(), components) << "no second renderer";
}

TEST_F(ParticleSystemTest, AFailingRendererAddIsLoggedAndTheResetGoesOn)
{
    Entity* stored = MakeEntity();
    ParticleSystem* s = MakeSystem(stored);
    // The two settings together fix the entity's components, so the renderer cannot be added. They
    // are set after MakeSystem, since the system itself has to get onto the entity first.
    stored->SetPersistent(true);
    stored->SetVisibilityFlags(kFixedComponentsVisibilityBit);
    s->playback->duration = 12.0f;
    // Has to exist before the reset, as it collects what is logged from here on.
    LogCapture log;
    s->Reset();
    EXPECT_EQ(stored->GetComponent<ParticleBatchRenderer>(), nullptr);
    ASSERT_FALSE(log.Records().empty());
    EXPECT_NE(log.Records().back().message.find("cannot be changed"), std::string::npos)
        << log.Records().back().message;
    // The modules are reset although the add failed, so a missing renderer does not leave the
    // system half reset.
    EXPECT_EQ(s->playback->duration, kDefaultParticleDuration);
}

TEST_F(ParticleSystemTest, IsProceduralFollowsItsChecks)
{
    using Change = void (*)(ParticleSystem&);
    // A case starts from a default system, which is procedural, and applies its one change, so a
    // false result can be traced to that change.
    struct Case
    {
        const char* what;
        Change change;
        bool procedural;
    };
    const Case cases[] = {
        {"defaults", [](ParticleSystem&) {}, true},
        {"world space", [](ParticleSystem& s) { s.playback->simulationSpace = 1; }, false},
        {"rate over distance", [](ParticleSystem& s) { s.spawnRate.rateOverDistance.scalar = 0.5f; }, false},
        {"wind", [](ParticleSystem& s) { s.windForce->enabled = true; }, false},
        {"speed limit", [](ParticleSystem& s) { s.speedLimit->enabled = true; }, false},
        {"spin from speed", [](ParticleSystem& s) { s.spinFromSpeed->enabled = true; }, false},
        {"collision", [](ParticleSystem& s) { s.collision->enabled = true; }, false},
        {"trigger", [](ParticleSystem& s) { s.trigger->enabled = true; }, false},
        {"child emitter", [](ParticleSystem& s) { s.childEmitter->enabled = true; }, false},
        {"turbulence", [](ParticleSystem& s) { s.turbulence->enabled = true; }, false},
        {"trail", [](ParticleSystem& s) { s.trail->enabled = true; }, false},
        {"gravity curve",
         [](ParticleSystem& s) { s.spawnValues->gravityMultiplier.mode = int16_t(ParticleCurveMode::Curve); },
         false},
        {"gravity curve, spawn values off",
         [](ParticleSystem& s)
         {
             // The gravity curve counts only while the spawn values are enabled. With them off the
             // same curve is not looked at, and the system stays procedural.
             s.spawnValues->gravityMultiplier.mode = int16_t(ParticleCurveMode::Curve);
             s.spawnValues->enabled = false;
         },
         true},
        {"spin z unfit",
         [](ParticleSystem& s)
         {
             // The z axis is the one used when the axes are not separate, so an unfit z curve
             // rules the system out without further settings.
             s.spinByAge->enabled = true;
             MakeUnfit(s.spinByAge->z);
         },
         false},
        {"spin x unfit, one axis",
         [](ParticleSystem& s)
         {
             // The same unfit curve on x is ignored here, because x is not used until separateAxes
             // is on. The next case adds that flag and the answer turns to false.
             s.spinByAge->enabled = true;
             MakeUnfit(s.spinByAge->x);
         },
         true},
        {"spin x unfit, separate axes",
         [](ParticleSystem& s)
         {
             s.spinByAge->enabled = true;
             s.spinByAge->separateAxes = true;
             MakeUnfit(s.spinByAge->x);
         },
         false},
        {"velocity y unfit",
         [](ParticleSystem& s)
         {
             s.velocityByAge->enabled = true;
             MakeUnfit(s.velocityByAge->y);
         },
         false},
        {"velocity unfit but off", [](ParticleSystem& s) { MakeUnfit(s.velocityByAge->y); }, true},
        {"force fits", [](ParticleSystem& s) { s.forceByAge->enabled = true; }, true},
        {"force randomised per step",
         [](ParticleSystem& s)
         {
             // The force curves fit, as the case before shows; it is the random choice at each
             // step that ends the procedural form.
             s.forceByAge->enabled = true;
             s.forceByAge->randomizePerStep = true;
         },
         false},
        {"force z unfit",
         [](ParticleSystem& s)
         {
             s.forceByAge->enabled = true;
             MakeUnfit(s.forceByAge->z);
         },
         false},
    };
    for (const Case& c : cases)
    {
        ParticleSystem* s = Make<ParticleSystem>();
        c.change(*s);
        EXPECT_EQ(s->IsProcedural(), c.procedural) << c.what;
        DestroySceneObject(s);
    }
}

TEST_F(ParticleSystemTest, ConfigureChannelsSwitchesTheChannelsOfTheEnabledModules)
{
    using Change = void (*)(ParticleSystem&);
    // The seven flags are the channels expected after ConfigureChannels, in the order in which
    // they are declared here. The positional rows below depend on that order, so a new channel has
    // to be added to each of them.
    struct Case
    {
        const char* what;
        Change change;
        bool axis, rotation3D, angular, size3D, birth, trail, light;
    };
    const Case cases[] = {
        {"defaults", [](ParticleSystem&) {}, false, false, false, false, false, false, false},
        {"mesh render mode",
         [](ParticleSystem& s) { s.GetEntity()->GetComponent<ParticleBatchRenderer>()->renderMode = 4; },
         true, false, false, false, false, false, false},
        {"spawn rotation per axis", [](ParticleSystem& s) { s.spawnValues->rotationPerAxis = true; }, false, true,
         false, false, false, false, false},
        {"spawn size per axis", [](ParticleSystem& s) { s.spawnValues->sizePerAxis = true; }, false, false, false,
         true, false, false, false},
        {"shape alignment", [](ParticleSystem& s) { s.shape.alignToDirection = true; }, false, true, false,
         false, false, false, false},
        {"spin", [](ParticleSystem& s) { s.spinByAge->enabled = true; }, false, false, true, false, false,
         false, false},
        {"spin from speed, separate axes",
         [](ParticleSystem& s)
         {
             // Spin needs the angular velocity, and separate axes need 3D rotation on top, so this
             // case expects both where plain spin expects one.
             s.spinFromSpeed->enabled = true;
             s.spinFromSpeed->separateAxes = true;
         },
         false, true, true, false, false, false, false},
        {"size by age, separate axes",
         [](ParticleSystem& s)
         {
             s.sizeByAge->enabled = true;
             s.sizeByAge->separateAxes = true;
         },
         false, false, false, true, false, false, false},
        {"emitter velocity curve at birth",
         [](ParticleSystem& s)
         {
             // The emitter's velocity at birth has to be stored when the curve varies over the
             // particle's life. The next two cases show when it is not: with a constant, and with
             // mode 1, even if its curve varies.
             s.emitterVelocityModule->enabled = true;
             s.emitterVelocityModule->curve.mode = int16_t(ParticleCurveMode::RandomBetweenCurves);
         },
         false, false, false, false, true, false, false},
        {"emitter velocity constant", [](ParticleSystem& s) { s.emitterVelocityModule->enabled = true; },
         false, false, false, false, false, false, false},
        {"emitter velocity current mode",
         [](ParticleSystem& s)
         {
             s.emitterVelocityModule->enabled = true;
             s.emitterVelocityModule->mode = 1;
             s.emitterVelocityModule->curve.mode = int16_t(ParticleCurveMode::Curve);
         },
         false, false, false, false, false, false, false},
        {"trail", [](ParticleSystem& s) { s.trail->enabled = true; }, false, false, false, false, false, true,
         false},
        {"light", [](ParticleSystem& s) { s.light->enabled = true; }, false, false, false, false, false,
         false, true},
    };
    for (const Case& c : cases)
    {
        Entity* entity = MakeEntity();
        ParticleSystem* s = MakeSystem(entity);
        // The mesh render mode case edits this renderer through the entity, so it has to be
        // attached before the change is applied.
        entity->AddComponent(Make<ParticleBatchRenderer>());
        // Four particles exist beforehand, so the channels are switched on for a store in use and
        // not for an empty one.
        s->particles->Resize(4);
        c.change(*s);
        s->ConfigureChannels();
        const ParticleArrays& p = *s->particles;
        EXPECT_EQ(p.hasAxis, c.axis) << c.what;
        EXPECT_EQ(p.has3DRotation, c.rotation3D) << c.what;
        EXPECT_EQ(p.hasAngularVelocity, c.angular) << c.what;
        EXPECT_EQ(p.has3DSize, c.size3D) << c.what;
        EXPECT_EQ(p.hasBirthVelocity, c.birth) << c.what;
        EXPECT_EQ(p.hasTrail, c.trail) << c.what;
        EXPECT_EQ(p.hasLightOwner, c.light) << c.what;
    }
}

TEST_F(ParticleSystemTest, ConfigureChannelsClearsFlagsButKeepsTheArrays)
{
    ParticleSystem* s = MakeSystem(MakeEntity());
    s->particles->Resize(4);
    s->spawnValues->rotationPerAxis = true;
    s->spawnValues->sizePerAxis = true;
    s->trail->enabled = true;
    s->ConfigureChannels();
    // Stops the test if the channels did not come on, because the checks for switching them off
    // would then prove nothing.
    ASSERT_TRUE(s->particles->has3DRotation && s->particles->has3DSize && s->particles->hasTrail);
    s->spawnValues->rotationPerAxis = false;
    s->spawnValues->sizePerAxis = false;
    s->trail->enabled = false;
    // The mark left by script particles of unequal size. It alone keeps the 3D size channel on
    // once the module setting is gone; the rotation has no such mark here and goes off.
    s->state->size3DUsed = true;
    s->ConfigureChannels();
    EXPECT_TRUE(s->particles->has3DSize) << "particles of script with three sizes";
    EXPECT_FALSE(s->particles->has3DRotation);
    EXPECT_FALSE(s->particles->hasTrail);
    // Switching a channel off clears its flag but leaves the storage: the rotation array still has
    // its four entries and the trail its points per particle. Code must therefore go by the flag,
    // not by the array's size.
    EXPECT_EQ(s->particles->rotationX.size(), 4u) << "arrays kept";
    EXPECT_NE(s->particles->trailPoints.pointsPerParticle, 0);
}

TEST_F(ParticleSystemTest, TheSpawnValuesAskTheRealPhysicsModuleForGravity)
{
    StartPhysics();
    PhysicsManager* manager = static_cast<PhysicsManager*>(
        CreateObjectOfType(PhysicsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // The manager has to be in its slot and awake before the module interface is created and
    // gravity is set on it.
    SetManager(kPhysicsManagerSlot, manager);
    manager->WakeAfterLoad(0);
    CreatePhysicsModuleInterface();
    manager->SetGravity(Vector3(0.0f, -4.0f, 2.0f));
    ParticleSystem* s = MakeSystem(MakeEntity());
    // A multiplier of 3 that must not show in the result: GetGravity returns the plain world
    // gravity, y = -4 and not -12, so scaling is left to the caller.
    s->spawnValues->gravityMultiplier.SetScalar(3.0f);
    const Vector4 g = s->spawnValues->GetGravity();
    EXPECT_EQ(g.x, 0.0f);
    EXPECT_EQ(g.y, -4.0f);
    EXPECT_EQ(g.z, 2.0f);
    EXPECT_EQ(g.w, 0.0f);
    DestroySceneObject(manager);
    // Cleared right after the manager is destroyed, so the slot does not keep a dangling pointer
    // for later tests.
    SetManager(kPhysicsManagerSlot, nullptr);
    DestroyPhysicsModuleInterface();
    ShutdownPhysics();
}
