// The particle system's script members over the test script runtime: the
// binding frame's checks and waits, the system methods, the particle array,
// custom data, trigger lists and the properties.

#include "../../bindings/SceneValueClasses.h"
#include "../system/ParticleSystemTestSupport.h"

#include "particles/bindings/ParticleBindingFrame.h"
#include "particles/bindings/ParticleScriptBindings.h"
#include "particles/bindings/ParticleSystemScriptClass.h"
#include "particles/store/WaitForParticleJobs.h"
#include "object/managed/ScriptManagerImages.h"
#include "physics/ParticleEventScriptClasses.h"

#include <set>
#include <string>
#include <vector>

namespace
{

// Drives the particle system's script-facing functions against a fake script runtime and checks
// their results, the exceptions they raise and how often they wait for pending particle jobs. The
// fixture builds one active entity with a particle system and its script wrapper, `self`, then
// installs two process-wide hooks: a class finder that answers from `s_Engine` and a wait hook
// that counts into `s_Waits`. The tests call the functions through `self` and then look at the
// native system behind it, or change native state first and read it back through script arrays and
// lists. Since the hooks and both statics are global, TearDown has to undo them before the next
// test starts.
int s_Waits = 0;
ScriptImage* s_Engine = nullptr;
// Stands in for the script manager's class lookup. Other assembly names, or a call while
// `s_Engine` is null, find nothing, so the finder can be called outside a test's set-up without
// touching a dead image.
ScriptClass* FindInEngine(const char* assembly, const char* nameSpace, const char* name)
{
    return s_Engine && std::strcmp(assembly, kEngineAssemblyFileName) == 0
               ? GetScriptRuntimeApi().FindClass(s_Engine, nameSpace, name)
               : nullptr;
}
// Installed as the job-wait hook, so a test can tell not only that a wait happened but also
// whether it came before or after an argument check.
void CountWait(bool release)
{
    EXPECT_TRUE(release) << "script calls release the pending geometry work";
    ++s_Waits;
}


// Fixture state is rebuilt for every test. The pointers below are filled in by SetUp and are not
// deleted here.
class ParticleScriptClassTest : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because the entity and system helpers used next belong to it.
        ParticleSystemTest::SetUp();
        entity = MakeEntity();
        entity->SetActive(true);
        system = MakeSystem(entity);
        system->shape.enabled = false;
        self = scripts.Wrap(system);
        // The engine assembly's particle classes, which the lists of records are made of.
        s_Engine = values.Engine();
        ScriptClass* systemClass = scripts.runtime.Class(s_Engine, kEngineScriptNamespace, "ParticleSystem");
        particleClass = scripts.runtime.Class(s_Engine, kEngineScriptNamespace, "Particle", nullptr,
                                              kTestClassValueType, 0, systemClass);
        // Thirty 4-byte Single fields, f0 to f29, give the value class 120 bytes of data. Arrays
        // of this class are filled and read as ScriptParticle, so the field count has to follow
        // that struct's size.
        for (int i = 0; i < 30; ++i)
            values.Control().AddField(particleClass, ("f" + std::to_string(i)).c_str(),
                                      scripts.runtime.CoreType("Single"), 0);
        eventClass = scripts.runtime.Class(s_Engine, kEngineScriptNamespace, kParticleCollisionEventScriptClass,
                                           nullptr, kTestClassValueType);
        // The same arrangement for collision events: ten Single fields make 40 bytes, to be viewed
        // as ScriptCollisionEvent.
        for (int i = 0; i < 10; ++i)
            values.Control().AddField(eventClass, ("f" + std::to_string(i)).c_str(),
                                      scripts.runtime.CoreType("Single"), 0);
        scripts.runtime.Class(s_Engine, kEngineScriptNamespace, kParticlePhysicsScriptClass);
        // Done here and again in TearDown, so event classes found in one test's engine image do
        // not carry over into another test's.
        FreeParticleEventScriptClasses();
        SetScriptManagerClassFinder(&FindInEngine);
        // The counter is cleared and the hook installed last, so waits made while building the
        // fixture are not counted. Tests that expect exactly 0, 1 or 3 waits depend on this.
        s_Waits = 0;
        SetWaitForParticleJobsHook(&CountWait);
    }
    void TearDown() override
    {
        // The hook goes first: the base tear-down may wait too, and CountWait's expectation on
        // `release` is meant for script calls only.
        SetWaitForParticleJobsHook(nullptr);
        FreeParticleEventScriptClasses();
        // The finder is removed before `s_Engine` is cleared and before the base fixture is torn
        // down, so no lookup reaches an image that is going away.
        SetScriptManagerClassFinder(nullptr);
        s_Engine = nullptr;
        ParticleSystemTest::TearDown();
    }
    // A destroyed system's wrapper: its native pointer reads null.
    ScriptObject* DestroyedSystem()
    {
        // The native system stays alive; only the wrapper's target is cleared. That is enough, as
        // script calls reach the system through the wrapper.
        ParticleSystem* other = MakeSystem(MakeEntity());
        ScriptObject* wrapper = scripts.Wrap(other);
        SetScriptWrapperTarget(wrapper, nullptr);
        return wrapper;
    }
    // Copies the records byte for byte into a new script array of the same length. An empty vector
    // gives a zero-length array, and the element address is not taken then because there is no
    // element 0.
    ScriptObject* RecordArray(const std::vector<ScriptParticle>& records)
    {
        ScriptObject* array = NewScriptArray(particleClass, int32_t(sizeof(ScriptParticle)), uint32_t(records.size()));
        if (!records.empty())
            std::memcpy(ScriptArrayElementAddress(array, 0, sizeof(ScriptParticle)), records.data(),
                        records.size() * sizeof(ScriptParticle));
        return array;
    }

    // `values` is constructed from `scripts`, and members are initialised in declaration order, so
    // these two lines must not be swapped.
    WrappedObjects scripts;
    SceneValueClasses values{scripts};
    ScriptClass* particleClass = nullptr;
    ScriptClass* eventClass = nullptr;
    Entity* entity = nullptr;
    ParticleSystem* system = nullptr;
    ScriptObject* self = nullptr;
};

} // namespace

TEST_F(ParticleScriptClassTest, TheTableNamesEveryMemberOnceAndTheModuleRegistersIt)
{
    std::set<std::string> names;
    const uint32_t count = CountScriptBindings(kParticleScriptBindings);
    for (uint32_t i = 0; i < count; ++i)
    {
        // `insert(...).second` is false for a name already in the set, so a duplicate entry fails
        // here and the message prints its name.
        EXPECT_TRUE(names.insert(kParticleScriptBindings.names[i]).second) << kParticleScriptBindings.names[i];
        EXPECT_NE(kParticleScriptBindings.functions[i], nullptr);
    }
    // A floor on the table's size: with an empty table both loops would pass without checking
    // anything.
    EXPECT_GT(count, 50u);
    // The class table's start-up handed the table to the particle module.
    InstallParticleScriptBindings();
    // Registration goes through the module's callback rather than a direct call, so the loop below
    // also proves that the table was attached to the module.
    GetModuleCallbacks()->registerBindings.Invoke();
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(scripts.runtime.Control().FindNativeMethod(kParticleScriptBindings.names[i]),
                  kParticleScriptBindings.functions[i])
            << kParticleScriptBindings.names[i];
}

TEST_F(ParticleScriptClassTest, ControlMembersAnswerFalseAndWaitForTheJobs)
{
    EXPECT_EQ(ParticleSystemPlay(self), 0);
    EXPECT_TRUE(system->IsPlaying());
    EXPECT_EQ(ParticleSystemIsPlaying(self), 1);
    EXPECT_EQ(ParticleSystemPause(self), 0);
    EXPECT_EQ(ParticleSystemIsPaused(self), 1);
    // Emitting works while the system is paused, and the four particles are counted at once,
    // without a simulation step.
    ParticleSystemEmit(self, 4);
    EXPECT_EQ(ParticleSystemGetParticleCount(self), 4);
    // Without restart the simulation goes on from the particles there are;
    // with it the store starts again.
    EXPECT_EQ(ParticleSystemSimulate(self, 0.0f, 0, 1), 0);
    // A step of 0 seconds ages nothing, so the four particles can only vanish through the restart,
    // which the next call asks for.
    EXPECT_EQ(ParticleSystemGetParticleCount(self), 4);
    EXPECT_EQ(ParticleSystemSimulate(self, 0.0f, 1, 0), 0);
    EXPECT_EQ(ParticleSystemGetParticleCount(self), 0);
    EXPECT_EQ(ParticleSystemStop(self, 0), 0);
    EXPECT_EQ(ParticleSystemIsStopped(self), 1);
    EXPECT_EQ(ParticleSystemClearAndStop(self), 0);
    EXPECT_EQ(ParticleSystemIsAlive(self), 0);
    // Fourteen member calls stand above. The check is a lower bound, so a call that waits more
    // than once does not break it.
    EXPECT_GE(s_Waits, 12);
}

// A member of each shape on a destroyed or null system.
TEST_F(ParticleScriptClassTest, AMissingSystemTakesItsShapesPath)
{
    ScriptObject* gone = DestroyedSystem();
    // Both ways a handle can lack a system are tried: a wrapper whose native pointer is null, and
    // no wrapper at all. They have to behave alike.
    for (ScriptObject* handle : {gone, static_cast<ScriptObject*>(nullptr)})
    {
        EXPECT_NE(scripts.Raised([&] { ParticleSystemPlay(handle); }).find(kNullReferenceRaise), std::string::npos);
        EXPECT_NE(scripts.Raised([&] { ParticleSystemGetParticleCount(handle); }).find(kNullReferenceRaise),
                  std::string::npos);
        EXPECT_NE(scripts.Raised([&] { ParticleSystemSetRandomSeed(handle, 3); }).find(kNullReferenceRaise),
                  std::string::npos);
        // A module setter raises the system-missing exception and writes nothing.
        bool wrote = false;
        // Module setters raise a different text from the plain members above. `wrote` shows that
        // the callback is not entered when the system is missing.
        const std::string raised = scripts.Raised([&] { RunModuleSetter(handle, [&](ParticleSystem&) { wrote = true; }); });
        EXPECT_NE(raised.find(kParticleSystemMissingText), std::string::npos) << raised;
        EXPECT_FALSE(wrote);
        EXPECT_EQ(ModuleSystemOrNull(handle), nullptr) << "getters read 0 from it";
    }
    // The handle check comes before the wait, in contrast to the custom data members, where list
    // and stream are checked after it.
    EXPECT_EQ(s_Waits, 0) << "nothing waits before its check";
}

TEST_F(ParticleScriptClassTest, AModuleSetterWaitsWritesAndMarksTheSystem)
{
    // Cleared first, so that finding it true afterwards can only be the setter's doing.
    system->state->proceduralInvalid = false;
    // The script's flag arrives as a number; 2 is stored as plain true, like any other non-zero
    // value.
    RunModuleSetter(self, [](ParticleSystem& s) { s.light->enabled = StoredFlag(2); });
    EXPECT_TRUE(system->light->enabled);
    EXPECT_TRUE(system->state->proceduralInvalid);
    EXPECT_EQ(s_Waits, 1);
    // A system destroyed by the write raises and stays unmarked.
    system->state->proceduralInvalid = false;
    // The callback clears the wrapper's target in mid-call. The setter therefore has to look at
    // the handle again after the write, and it raises the null reference text here, not the
    // system-missing one.
    const std::string raised =
        scripts.Raised([&] { RunModuleSetter(self, [&](ParticleSystem&) { SetScriptWrapperTarget(self, nullptr); }); });
    EXPECT_NE(raised.find(kNullReferenceRaise), std::string::npos) << raised;
    EXPECT_FALSE(system->state->proceduralInvalid);
}

TEST_F(ParticleScriptClassTest, ArrayArgumentsUseTheWholeArrayForOpenCounts)
{
    ScriptObject* array = RecordArray(std::vector<ScriptParticle>(10, ScriptRecordAt(Vector3(0, 0, 0))));
    // A count below 0 or above the array's length means the whole array, and the result is then
    // cut to the capacity. With ten records, -1 and capacity 4 give 10, then 4; count 2 with
    // capacity 4 stays 2. Zero is a real count and gives 0, not the whole array.
    const struct
    {
        int32_t count;
        uint32_t capacity, used;
    } cases[] = {{-1, UINT32_MAX, 10}, {20, UINT32_MAX, 10}, {3, UINT32_MAX, 3}, {0, UINT32_MAX, 0},
                 {-1, 4, 4},           {7, 4, 4},            {2, 4, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(ArrayArgumentCount(array, c.count, c.capacity), c.used) << c.count << " " << c.capacity;
    // A null array counts as empty and does not raise.
    EXPECT_EQ(ArrayArgumentCount(nullptr, 5), 0u);
}

TEST_F(ParticleScriptClassTest, SetAndGetParticlesCountByTheArray)
{
    std::vector<ScriptParticle> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(ScriptRecordAt(Vector3(float(i), 0, 0)));
    // Both sizes are open counts for ten records. The second pass still ends at 10 rather than 20,
    // so setting replaces the particles instead of adding to them.
    for (int32_t size : {-1, 20})
    {
        ParticleSystemSetParticles(self, RecordArray(ten), size);
        EXPECT_EQ(system->particles->GetCount(), 10u) << size;
    }
    std::vector<ScriptParticle> twelve(12, ScriptRecordAt(Vector3(0.0f, 0, 0)));
    // The half offsets set these records apart from the whole-number positions stored before, so
    // stale data would show.
    for (int i = 0; i < 12; ++i)
        twelve[size_t(i)].position[0] = float(i) + 0.5f;
    ParticleSystemSetParticles(self, RecordArray(twelve), -1);
    // Axis and custom floats are switched off by hand so that the checks after the read can show
    // GetParticles switching them on again.
    system->particles->hasAxis = false;
    system->particles->SetCustomFloatCount(0);
    ScriptObject* five = RecordArray(std::vector<ScriptParticle>(5));
    // Twelve particles are stored but the array has room for five, so the first five are copied
    // and 5 is returned.
    EXPECT_EQ(ParticleSystemGetParticles(self, five), 5);
    const std::vector<ScriptParticle> read = SceneValueClasses::Elements<ScriptParticle>(five);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(read[size_t(i)].position[0], float(i) + 0.5f);
        EXPECT_FLOAT_EQ(read[size_t(i)].remainingLifetime, 2.0f);
    }
    // Reading is not free of side effects: it leaves the store with rotation axes and two custom
    // floats enabled.
    EXPECT_TRUE(system->particles->hasAxis);
    EXPECT_EQ(system->particles->customFloatCount, 2);
    EXPECT_EQ(ParticleSystemGetParticles(self, RecordArray({})), 0);
}

TEST_F(ParticleScriptClassTest, EmissionThroughTheMembers)
{
    ScriptParticle r = ScriptRecordAt(Vector3(3.0f, 0, 0));
    ParticleSystemEmitParticle(self, &r);
    // The script's emission record is 130 bytes: nothing past it is read.
    std::vector<uint8_t> bytes(kScriptEmitParamsBytes, 0);
    ScriptEmitParams given{};
    given.particle = ScriptRecordAt(Vector3(-2.0f, 0, 0));
    given.givesPosition = 1;
    // The heap buffer is exactly as long as the script's record, so a read beyond it would leave
    // the allocation, where a memory checker can catch it.
    std::memcpy(bytes.data(), &given, kScriptEmitParamsBytes);
    ParticleSystemEmitWithParameters(self, reinterpret_cast<const ScriptEmitParams*>(bytes.data()), 2);
    // One particle from the single record plus two from the parameters make three. The assertion
    // stops the test before index 2 is read from a shorter store.
    ASSERT_EQ(ParticleSystemGetParticleCount(self), 3);
    EXPECT_FLOAT_EQ(system->particles->positionX[0], 3.0f);
    EXPECT_FLOAT_EQ(system->particles->positionX[2], -2.0f);
}

TEST_F(ParticleScriptClassTest, CustomDataChecksTheListThenTheStream)
{
    ScriptObject* list = values.ListOf<Vector4>(EditCoreScriptClasses().Vector4Class,
                                                {Vector4(1, 2, 3, 4), Vector4(5, 6, 7, 8)});
    // Valid streams are 0 and 1, so 2 is the first value too high, and -1 below is the first too
    // low.
    EXPECT_NE(scripts.Raised([&] { ParticleSystemGetCustomParticleData(self, list, 2); }).find("2 is out of range (the largest is 1)"),
              std::string::npos);
    EXPECT_NE(scripts.Raised([&] { ParticleSystemSetCustomParticleData(self, list, -1); }).find("out of range"),
              std::string::npos);
    // The list check comes first.
    EXPECT_NE(scripts.Raised([&] { ParticleSystemGetCustomParticleData(self, nullptr, 2); }).find(kParticleListMissingText),
              std::string::npos);
    EXPECT_EQ(s_Waits, 3) << "the checks come after the wait";

    ParticleSystemEmit(self, 3);
    // Two values for three particles: the missing third is filled with zero, as `got[2]` shows
    // below.
    ParticleSystemSetCustomParticleData(self, list, 1);
    ScriptObject* out = values.NewList(EditCoreScriptClasses().Vector4Class, int32_t(sizeof(Vector4)), 1);
    // Taken before the call because a fill has to raise the version by one, however many elements
    // it writes. Script enumerators use the version to notice that a list changed under them.
    const int32_t version = SceneValueClasses::Version(out);
    EXPECT_EQ(ParticleSystemGetCustomParticleData(self, out, 1), 3);
    EXPECT_EQ(SceneValueClasses::Count(out), 3);
    EXPECT_EQ(SceneValueClasses::Version(out), version + 1);
    const std::vector<Vector4> got = SceneValueClasses::Elements<Vector4>(SceneValueClasses::Items(out));
    ASSERT_EQ(got.size(), 3u) << "a backing array of exactly the needed length";
    EXPECT_EQ(got[1].x, 5.0f);
    EXPECT_EQ(got[2].x, 0.0f);
}

TEST_F(ParticleScriptClassTest, PropertiesReachThePlaybackAndSpawnValues)
{
    // As with module flags, 2 is normalised and reads back as 1.
    ParticleSystemSetAutoRandomSeed(self, 2);
    EXPECT_EQ(ParticleSystemGetAutoRandomSeed(self), 1);
    // Giving a seed explicitly also turns the automatic seed off, which the last check of this
    // group confirms.
    ParticleSystemSetRandomSeed(self, 7);
    EXPECT_EQ(ParticleSystemGetRandomSeed(self), 7u);
    EXPECT_EQ(ParticleSystemGetAutoRandomSeed(self), 0);

    // Three scalar setters mark the system; the others leave it.
    struct Row
    {
        void (*set)(ScriptObject*, float);
        float (*get)(ScriptObject*);
        bool marks;
    };
    const Row rows[] = {{&ParticleSystemSetStartSpeedScalar, &ParticleSystemGetStartSpeedScalar, true},
                        {&ParticleSystemSetStartLifetimeScalar, &ParticleSystemGetStartLifetimeScalar, true},
                        {&ParticleSystemSetGravityMultiplierScalar, &ParticleSystemGetGravityMultiplierScalar, true},
                        {&ParticleSystemSetStartSizeScalar, &ParticleSystemGetStartSizeScalar, false},
                        {&ParticleSystemSetStartDelayScalar, &ParticleSystemGetStartDelayScalar, false},
                        {&ParticleSystemSetStartRotationScalar, &ParticleSystemGetStartRotationScalar, false}};
    for (const Row& row : rows)
    {
        // Reset for each row, otherwise the mark left by the first setter would make the unmarked
        // rows fail.
        system->state->proceduralInvalid = false;
        row.set(self, 2.5f);
        EXPECT_EQ(row.get(self), 2.5f);
        EXPECT_EQ(system->state->proceduralInvalid, row.marks);
    }
    // A scalar rebuilds the fast forms: the next evaluation uses it.
    EXPECT_FLOAT_EQ(_mm_cvtss_f32(system->spawnValues->startSpeed.Evaluate4(_mm_setzero_ps(), _mm_setzero_ps())), 2.5f);

    const Color red(1.0f, 0.0f, 0.5f, 1.0f);
    ParticleSystemSetStartColor(self, &red);
    Color back;
    ParticleSystemGetStartColor(self, &back);
    // Colours are stored with 8 bits per channel: 0.5 * 255 = 127.5 is rounded to 128. Reading
    // back therefore gives 128 / 255, about 0.502, not the 0.5 that was set.
    EXPECT_EQ(system->spawnValues->startColor.maxColor, PackedColor(255, 0, 128, 255));
    EXPECT_NEAR(back.b, 128.0f / 255.0f, 1e-6f);

    // Auto-play goes to the root system and down its hierarchy.
    Entity* childEntity = MakeEntity();
    childEntity->GetComponent<Transform>()->SetParent(entity->GetComponent<Transform>());
    ParticleSystem* child = MakeSystem(childEntity);
    // Called on the child only, yet the parent's flag must change as well, so the call first
    // climbs to the root system.
    ParticleSystemSetAutoPlay(scripts.Wrap(child), 0);
    EXPECT_FALSE(system->playback->autoPlay);
    EXPECT_FALSE(child->playback->autoPlay);
}

TEST_F(ParticleScriptClassTest, TriggerListsReportOnlyForTheCallbackAction)
{
    ParticleSystemEmit(self, 3);
    system->trigger->enabled = true;
    // Trigger lists hold particle indices. Index 2 goes in before 0, so the checks below can tell
    // list order from store order.
    system->particles->triggerLists[1].PushBack(2);
    system->particles->triggerLists[1].PushBack(0);
    system->trigger->outsideAction = kTriggerActionIgnore;
    // The list has two entries, but with the ignore action the count is reported as 0. Kind 7,
    // which has no list, also gives 0 and does not raise.
    EXPECT_EQ(ParticleSystemGetTriggerParticleCount(self, 1), 0);
    EXPECT_EQ(ParticleSystemGetTriggerParticleCount(self, 7), 0);
    system->trigger->outsideAction = kTriggerActionCallback;
    EXPECT_EQ(ParticleSystemGetTriggerParticleCount(self, 1), 2);
    system->particles->positionX[2] = 9.0f;

    ScriptObject* list = values.NewList(particleClass, int32_t(sizeof(ScriptParticle)), 0);
    EXPECT_EQ(ParticleSystemGetTriggerParticles(self, 1, list), 2);
    std::vector<ScriptParticle> got = SceneValueClasses::Elements<ScriptParticle>(SceneValueClasses::Items(list));
    ASSERT_EQ(got.size(), 2u);
    // The first record is particle 2, the one moved to 9, so records follow the order of the
    // trigger list.
    EXPECT_EQ(got[0].position[0], 9.0f);
    got[0].position[0] = -4.0f;
    got[1].position[0] = -5.0f;
    // Five are asked for with only two records and two listed particles, so the write has to stop
    // at two. Record i goes to the particle named by entry i: -4 lands on particle 2 and -5 on
    // particle 0.
    ParticleSystemSetTriggerParticles(self, 1, values.ListOf<ScriptParticle>(particleClass, got), 0, 5);
    EXPECT_EQ(system->particles->positionX[2], -4.0f);
    EXPECT_EQ(system->particles->positionX[0], -5.0f);
    // A null list raises; a kind outside the four lists does nothing.
    EXPECT_NE(scripts.Raised([&] { ParticleSystemSetTriggerParticles(self, 1, nullptr, 0, 1); }).find(kParticleListMissingText),
              std::string::npos);
    EXPECT_EQ(scripts.Raised([&] { ParticleSystemSetTriggerParticles(self, 9, list, 0, 1); }), "");
}

TEST_F(ParticleScriptClassTest, AListedParticleRemovedSinceAndAKindOutsideTheListsReadNothing)
{
    ParticleSystemEmit(self, 3);
    system->trigger->enabled = true;
    system->trigger->outsideAction = kTriggerActionCallback;
    ParticleArrays& store = *system->particles;
    // Positions 1, 2 and 3 identify the particles by value, so the one record read later can be
    // traced to particle 0.
    for (uint32_t i = 0; i < 3; ++i)
        store.positionX[i] = float(i + 1);
    for (int32_t index : {2, 0})
        store.triggerLists[1].PushBack(index);
    // A later sub-step swap-removes listed particle 2: it is past the store.
    store.RemoveParticle(2);
    ASSERT_EQ(store.GetCount(), 2u);
    ScriptObject* list = values.NewList(particleClass, int32_t(sizeof(ScriptParticle)), 0);
    // Of the entries 2 and 0 only 0 is still valid. Its record is written at the front of the
    // list, with no gap for the skipped one.
    EXPECT_EQ(ParticleSystemGetTriggerParticles(self, 1, list), 1);
    std::vector<ScriptParticle> got = SceneValueClasses::Elements<ScriptParticle>(SceneValueClasses::Items(list));
    ASSERT_EQ(SceneValueClasses::Count(list), 1);
    EXPECT_EQ(got[0].position[0], 1.0f);

    // Kind 7 names none of the four lists: an empty list, nothing read.
    EXPECT_EQ(ParticleSystemGetTriggerParticles(self, 7, list), 0);
    // The list held one record from the call before, so a count of 0 shows that it was emptied and
    // not just left alone.
    EXPECT_EQ(SceneValueClasses::Count(list), 0);
}

TEST_F(ParticleScriptClassTest, OnlyAColliderIdGivesAnObject)
{
    // The id belongs to a live object, a Transform, so the null result comes from the type check
    // and not from a failed lookup.
    EXPECT_EQ(ParticleSystemGetColliderFromInstanceId(entity->GetComponent<Transform>()->GetInstanceId()), nullptr);
    EXPECT_EQ(ParticleSystemGetColliderFromInstanceId(0), nullptr);
}

TEST_F(ParticleScriptClassTest, CurrentSizeAndColourFollowTheEnabledModules)
{
    ScriptParticle r = ScriptRecordAt(Vector3(0.0f, 0, 0));
    r.size[0] = r.size[1] = r.size[2] = 1.5f;
    r.color = PackedColor(255, 255, 255, 255);
    // With the size module disabled the record's own size comes back unchanged. Once enabled, the
    // constant factor applies: 1.5 * 2 = 3.
    EXPECT_EQ(ParticleSystemGetParticleCurrentSize(self, &r), 1.5f);
    system->sizeByAge->enabled = true;
    system->sizeByAge->sizeFactorX.mode = int16_t(ParticleCurveMode::Constant);
    system->sizeByAge->sizeFactorX.SetScalar(2.0f);
    EXPECT_FLOAT_EQ(ParticleSystemGetParticleCurrentSize(self, &r), 3.0f);
    Vector3 size3;
    ParticleSystemGetParticleCurrentSize3D(self, &r, &size3);
    EXPECT_FLOAT_EQ(size3.x, 3.0f);
    EXPECT_EQ(size3.y, size3.x) << "a store without per-axis sizes gives one size";
    EXPECT_EQ(size3.z, size3.x);

    PackedColor color;
    ParticleSystemGetParticleCurrentColor(self, &r, &color);
    EXPECT_EQ(color, r.color);
    system->colorByAge->enabled = true;
    system->colorByAge->color.mode = int16_t(ParticleGradientMode::OneColor);
    system->colorByAge->color.maxColor = PackedColor(128, 0, 255, 255);
    ParticleSystemGetParticleCurrentColor(self, &r, &color);
    // The record is white, so multiplying it by the module's colour gives exactly that colour
    // back.
    EXPECT_EQ(color, PackedColor(128, 0, 255, 255));
    EXPECT_EQ(s_Waits, 0) << "the evaluations read settings only";
}

TEST_F(ParticleScriptClassTest, CollisionEventsOfAnEntityComeFromItsFirstHitComponent)
{
    Entity* wall = MakeEntity();
    Entity* floor = MakeEntity();
    // Events name the component that was hit, not the entity, so the Transform's id is used to tie
    // an event to its entity.
    const InstanceId wallId = wall->GetComponent<Transform>()->GetInstanceId();
    const InstanceId floorId = floor->GetComponent<Transform>()->GetInstanceId();
    DynamicArray<ParticleCollisionEvent>& events = system->particles->collisionEvents;
    for (const auto& [component, collider] : {std::pair{floorId, 5}, std::pair{wallId, 7}, std::pair{wallId, 8}})
    {
        ParticleCollisionEvent e{};
        // The collider id doubles as the x position, so a copied record can be checked for
        // belonging to the right event.
        e.intersection = Vector3(float(collider), 0, 0);
        e.colliderId = collider;
        e.componentId = component;
        events.PushBack(e);
    }
    // Sorting comes before the queries so that the events of one component stand together. The
    // wall's two are then read as 7 and 8.
    system->particles->SortCollisionEvents();
    EXPECT_EQ(ParticleSystemGetCollisionEventCount(self), 3);
    ScriptObject* array = NewScriptArray(eventClass, int32_t(sizeof(ScriptCollisionEvent)), 5);
    ASSERT_EQ(ParticleSystemGetCollisionEvents(self, scripts.Wrap(wall), array), 2);
    const std::vector<ScriptCollisionEvent> got = SceneValueClasses::Elements<ScriptCollisionEvent>(array);
    EXPECT_EQ(got[0].colliderId, 7);
    EXPECT_EQ(got[1].colliderId, 8);
    EXPECT_EQ(got[1].intersection[0], 8.0f);
    ScriptObject* one = NewScriptArray(eventClass, int32_t(sizeof(ScriptCollisionEvent)), 1);
    EXPECT_EQ(ParticleSystemGetCollisionEvents(self, scripts.Wrap(floor), one), 1) << "up to the array's length";

    // The list holds as many records as the store has events.
    ScriptObject* list = values.NewList(eventClass, int32_t(sizeof(ScriptCollisionEvent)), 0);
    EXPECT_EQ(ParticleSystemGetCollisionEventsIntoList(self, scripts.Wrap(wall), list), 2);
    // The list is sized for all three events although only two match the wall. The returned 2, not
    // the list's count, tells how many records are valid.
    EXPECT_EQ(SceneValueClasses::Count(list), 3);

    ScriptObject* gone = scripts.Wrap(MakeEntity());
    SetScriptWrapperTarget(gone, nullptr);
    // The system is valid here; it is the entity argument that is missing, and it raises the same
    // null reference text as a missing system does.
    for (ScriptObject* entityArgument : {gone, static_cast<ScriptObject*>(nullptr)})
        EXPECT_NE(scripts.Raised([&] { ParticleSystemGetCollisionEvents(self, entityArgument, array); })
                      .find(kNullReferenceRaise),
                  std::string::npos);
}
