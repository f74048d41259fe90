/*
 * Drives the emitter family through its installed frame hook and its event callbacks, and checks
 * which emitters update, in what order and when none do. A recording emitter appends its label
 * through a file-wide pointer whenever it starts particles, so the fixture's vector shows the walk
 * over the active list. The emitters are one-shot, so Frame empties their arrays before it ticks
 * and calls the hook; without that, a second frame would record nothing.
 */
#include "LegacyParticleTestSupport.h"

#include "gfx/renderers/base/Renderer.h"

#include <string>
#include <vector>

namespace
{

// Points at the vector of the running fixture and is null outside a test, when the emitter records
// nothing.
std::vector<std::string>* s_UpdateOrder = nullptr;

} // namespace

// An emitter that notes its updates and may unlink itself or another on its turn.
class RecordingEmitter : public EllipsoidVolumeEmitter
{
    GANNET_CLASS(RecordingEmitter, EllipsoidVolumeEmitter)
public:
    using EllipsoidVolumeEmitter::EllipsoidVolumeEmitter;
    void InitNewParticles(LegacyParticleArray& particles, const Vector3& velocity, const Matrix3x3& rotation,
                          uint32_t first) override
    {
        // The base fills the new particles first. The unlinking below then happens inside this
        // emitter's own update, which is to say in the middle of the walk.
        EllipsoidVolumeEmitter::InitNewParticles(particles, velocity, rotation, first);
        if (s_UpdateOrder)
            s_UpdateOrder->push_back(label);
        if (unlinkSelf)
            SetInActiveList(false);
        if (unlinkOther)
            unlinkOther->SetInActiveList(false);
    }
    std::string label;
    bool unlinkSelf = false;
    LegacyParticleEmitter* unlinkOther = nullptr;
};

class LegacyModuleTest : public LegacyParticleTest
{
protected:
    static constexpr int32_t kRecordingEmitterClassId = 900088;
    void RegisterMoreClasses() override
    {
        // The id is looked up first, so the class is registered once for a given registry.
        if (!FindTypeById(kRecordingEmitterClassId))
            RegisterClass<RecordingEmitter>({kRecordingEmitterClassId, "RecordingEmitter", "", false, false});
    }
    void SetUp() override
    {
        LegacyParticleTest::SetUp();
        s_UpdateOrder = &order;
        InstallLegacyParticleFrameHook();
    }
    void TearDown() override
    {
        s_UpdateOrder = nullptr;
        // The base TearDown clears the frame hook slot; this callback is taken off its event list
        // here so that it does not stay for the next test.
        GetEventCallbackLists().lists[kSceneSwitchEventList].Unregister(&UpdateLegacyParticleEmitters);
        LegacyParticleTest::TearDown();
    }
    RecordingEmitter* MakeRecording(const char* label)
    {
        RecordingEmitter* emitter = MakeEmitter<RecordingEmitter>();
        emitter->label = label;
        emitter->oneShot = true;
        // Equal limits fix the burst at one particle.
        emitter->minEmission = emitter->maxEmission = 1.0f;
        return emitter;
    }
    void Frame()
    {
        for (RecordingEmitter* e : {a, b, c})
            if (e)
                e->GetParticleArray().resize(0); // a burst every frame
        Tick();
        // Called through the slot rather than by name, so the installation is tested too.
        GetFrameHook(kLegacyParticleFrameHookSlot)();
    }
    std::vector<std::string> order;
    RecordingEmitter* a = nullptr;
    RecordingEmitter* b = nullptr;
    RecordingEmitter* c = nullptr;
};

TEST_F(LegacyModuleTest, RegistersTheClassesWithTheBaseAbstract)
{
    const TypeInfo* base = FindTypeById(kLegacyParticleEmitterClassId);
    const TypeInfo* ellipsoid = FindTypeById(kEllipsoidVolumeEmitterClassId);
    ASSERT_TRUE(base && ellipsoid);
    EXPECT_TRUE(base->isAbstract);
    EXPECT_EQ(CreateObjectOfType(base, 0, MemoryCategory::Default, 0), nullptr);
    EXPECT_TRUE(ellipsoid->IsDerivedFrom(base));
    for (int32_t id : {12, 26, 76, 87})
        EXPECT_TRUE(FindTypeById(id) && !FindTypeById(id)->isAbstract) << id;
    EXPECT_TRUE(FindTypeById(26)->IsDerivedFrom(FindTypeById(kRendererClassId)));
    EXPECT_TRUE(FindTypeById(87)->IsDerivedFrom(base));
    EXPECT_EQ(GetFrameHook(kLegacyParticleFrameHookSlot), &UpdateLegacyParticleEmitters);
}

TEST_F(LegacyModuleTest, EmittersUpdateInLinkOrderAndMayUnlinkDuringTheWalk)
{
    a = MakeRecording("A");
    b = MakeRecording("B");
    c = MakeRecording("C");
    for (RecordingEmitter* e : {a, b, c})
        e->ClearParticles(); // links A, then B, then C
    Frame();
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));

    order.clear();
    a->unlinkSelf = true;
    // A leaves the list and takes its successor with it while the walk stands on A. The walk must
    // still reach C and must not visit B, which gives A, C.
    a->unlinkOther = b; // B is next in the walk
    Frame();
    EXPECT_EQ(order, (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(a->IsInActiveList());
    EXPECT_TRUE(c->IsInActiveList());
}

TEST_F(LegacyModuleTest, AShortFrameOrAStoppedWorldUpdatesNothing)
{
    a = MakeRecording("A");
    a->ClearParticles();
    // The two conditions are tried apart: first a stopped world with a normal 0.02 second step,
    // then a running world with half the smallest delta.
    SetWorldRunning(false);
    Frame();
    EXPECT_TRUE(order.empty());
    SetWorldRunning(true);
    // The returned delta is checked as well, since a manager that raised short steps would leave
    // the threshold untested.
    EXPECT_LT(Tick(kLegacyMinFrameDelta * 0.5), kLegacyMinFrameDelta);
    UpdateLegacyParticleEmitters();
    EXPECT_TRUE(order.empty());
    Frame();
    EXPECT_EQ(order.size(), 1u);
    // The end of a scene load advances the family once more.
    a->GetParticleArray().resize(0);
    Tick();
    // The event runs the update without the frame hook, so the count goes from 1 to 2.
    GetEventCallbackLists().lists[kSceneSwitchEventList].Invoke();
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(LegacyModuleTest, ADestroyedEmitterIsSkippedByTheWalk)
{
    a = MakeRecording("A");
    b = MakeRecording("B");
    a->ClearParticles();
    b->ClearParticles();
    Entity* entity = a->GetEntity();
    // Taken out before the destruction because TearDown destroys what is still listed. Clearing
    // the member a afterwards keeps Frame from touching the dead emitter.
    std::erase(entities, entity);
    DestroyEntityWithComponents(entity);
    a = nullptr;
    Frame();
    EXPECT_EQ(order, (std::vector<std::string>{"B"}));
}

TEST_F(LegacyModuleTest, ASceneLoadPutsTheGeneratorsBackAtTheirSeeds)
{
    // Copies of the states that SetUp has just reset, taken before either generator is advanced.
    const RandomState fresh = GetEllipsoidEmitterRandom();
    const RandomState freshBase = GetLegacyEmitterRandom();
    GetEllipsoidEmitterRandom().Next();
    GetLegacyEmitterRandom().Next();
    GetEventCallbackLists().lists[kReplacingLoadDoneEventList].Invoke();
    EXPECT_EQ(GetEllipsoidEmitterRandom().x, fresh.x);
    EXPECT_EQ(GetEllipsoidEmitterRandom().w, fresh.w);
    EXPECT_EQ(GetLegacyEmitterRandom().w, freshBase.w);
    // The cleanup hooks take the resets away again.
    GetTypeRegistry()->CallCleanupHooks();
    GetEllipsoidEmitterRandom().Next();
    GetEventCallbackLists().lists[kReplacingLoadDoneEventList].Invoke();
    // With the reset callback gone the event leaves the advanced state as it is.
    EXPECT_NE(GetEllipsoidEmitterRandom().w, fresh.w);
    // TearDown runs the cleanup hooks once more, so the init hooks are run again to give them
    // something to undo.
    GetTypeRegistry()->CallInitHooks();
}
