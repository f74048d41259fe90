// The module members, the renderer's members and the child list over the test
// script runtime. One test walks every declared module member from the
// binding tables; the others take the members that leave the common frame.

#include "../../bindings/WrappedObjectsSupport.h"
#include "../system/ParticleSystemTestSupport.h"

#include "bindings/GradientBindings.h"
#include "particles/bindings/ParticleCurveScriptForms.h"
#include "particles/bindings/ParticleModuleMembers.h"
#include "particles/bindings/ParticleRendererScriptClass.h"
#include "particles/bindings/ParticleScriptBindings.h"
#include "particles/store/WaitForParticleJobs.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleSystemAccessors.h"
#include "gfx/mesh/Mesh.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace
{

// Frees the script objects a curve or gradient getter made.
void Free(const ScriptParticleCurve& value)
{
    // Constants and plain colours leave these pointers null, so each is checked before it is
    // destroyed.
    for (ScriptObject* o : {value.minCurve, value.maxCurve})
        if (o)
            ScriptCurveDestroy(o);
}
void Free(const ScriptParticleGradient& value)
{
    for (ScriptObject* o : {value.minGradient, value.maxGradient})
        if (o)
            GradientDestroy(o);
}

// Counts the joins with the update jobs. Tests compare it before and after a call to see whether
// the call waited.
int s_Waits = 0;
// Stands in for the real wait. The bindings are expected to pass true each time.
void CountWait(bool release)
{
    EXPECT_TRUE(release);
    ++s_Waits;
}

// Gives each test one entity with a particle system and a script wrapper for it, with the wait
// hook in place.
class ParticleModuleMembersTest : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        EditCoreScriptClasses().AnimationCurveClass = scripts.runtime.EngineObjectClass();
        EditCoreScriptClasses().GradientClass = scripts.runtime.EngineObjectClass();
        entity = MakeEntity();
        system = MakeSystem(entity);
        self = scripts.Wrap(system);
        // The counter is reset and the hook installed after the objects are made, so waits during
        // the set-up do not count.
        s_Waits = 0;
        SetWaitForParticleJobsHook(&CountWait);
    }
    void TearDown() override
    {
        // Removed before the base class tears down, so that waits made there do not reach
        // CountWait and its check of the argument.
        SetWaitForParticleJobsHook(nullptr);
        ParticleSystemTest::TearDown();
    }
    // A system whose wrapper has lost it, as after its destruction.
    ScriptObject* Destroyed(ParticleSystem*& native)
    {
        // Only the wrapper's link is cut. The native system stays alive, so a test can look into
        // it and confirm that a failed call wrote nothing.
        native = MakeSystem(MakeEntity());
        ScriptObject* wrapper = scripts.Wrap(native);
        SetScriptWrapperTarget(wrapper, nullptr);
        return wrapper;
    }
    // True while the system is not marked; a member that marks it sets proceduralInvalid and turns
    // this to false.
    bool Procedural() const { return !system->state->proceduralInvalid; }

    WrappedObjects scripts;
    Entity* entity = nullptr;
    ParticleSystem* system = nullptr;
    ScriptObject* self = nullptr;
};

template <class R, class... A> R Call(const void* function, A... arguments)
{
    return reinterpret_cast<R (*)(ScriptObject*, A...)>(const_cast<void*>(function))(arguments...);
}

// Calls the member's setter with a shape-typed test value on the handle; then
// checks the field holds it and the getter reads it back.
void SetAndCheck(const ParticleModuleMemberInfo& m, ScriptObject* h, void* field, ScriptObject* object)
{
    using G = ScriptObject*;
    // The function type is built from the argument's own type, so each call has to pass exactly
    // the type the setter takes. An int in place of a uint8_t or float would call through a wrong
    // signature.
    const auto set = [&](auto value) {
        reinterpret_cast<void (*)(G, decltype(value))>(const_cast<void*>(m.setter))(h, value);
    };
    switch (m.shape)
    {
    // Writes 2 and not 1, to show that any non-zero byte is stored as true and read back as 1.
    case ParticleMemberShape::Flag:
    case ParticleMemberShape::AutoPlay:
        set(uint8_t(2));
        EXPECT_TRUE(*static_cast<bool*>(field));
        EXPECT_EQ(reinterpret_cast<uint8_t (*)(G)>(const_cast<void*>(m.getter))(h), 1);
        set(uint8_t(0));
        EXPECT_FALSE(*static_cast<bool*>(field));
        break;
    // The setter takes a byte but the getter answers with a 32-bit integer, so only the returned
    // value is compared, not the field.
    case ParticleMemberShape::FlagAsInt:
        set(uint8_t(1));
        EXPECT_EQ(reinterpret_cast<int32_t (*)(G)>(const_cast<void*>(m.getter))(h), 1);
        break;
    // 70001 does not fit into 16 bits, so a narrowing anywhere on the way would change it.
    case ParticleMemberShape::Int:
        set(int32_t(70001));
        EXPECT_EQ(*static_cast<int32_t*>(field), 70001) << "stored unchanged";
        EXPECT_EQ(reinterpret_cast<int32_t (*)(G)>(const_cast<void*>(m.getter))(h), 70001);
        break;
    // There is no set call for this shape: the count is written straight into the field and only
    // the getter is exercised.
    case ParticleMemberShape::CountGetter:
        *static_cast<int32_t*>(field) = 3;
        EXPECT_EQ(reinterpret_cast<int32_t (*)(G)>(const_cast<void*>(m.getter))(h), 3);
        break;
    case ParticleMemberShape::Float:
        set(-1.5f);
        EXPECT_EQ(*static_cast<float*>(field), -1.5f) << "stored unchanged";
        EXPECT_EQ(reinterpret_cast<float (*)(G)>(const_cast<void*>(m.getter))(h), -1.5f);
        break;
    case ParticleMemberShape::Scalar:
    {
        auto& curve = *static_cast<ParticleCurve*>(field);
        // SetScalar runs on a copy first, to learn whether this curve can have fast forms at all.
        // The real curve's flag is then set to the opposite, so the check passes only if the
        // setter updates it.
        ParticleCurve expected = curve;
        const bool built = expected.SetScalar(3.5f);
        curve.fastFormsValid = !built;
        set(3.5f);
        EXPECT_EQ(curve.scalar, 3.5f);
        EXPECT_EQ(curve.fastFormsValid, built) << "the fast forms are rebuilt";
        EXPECT_EQ(reinterpret_cast<float (*)(G)>(const_cast<void*>(m.getter))(h), 3.5f);
        break;
    }
    case ParticleMemberShape::Curve:
    {
        // A constant of 4 becomes the curve's scalar, and the getter gives it back as constantMax.
        ScriptParticleCurve in{};
        in.mode = int32_t(ParticleCurveMode::Constant);
        in.constantMax = 4.0f;
        set(static_cast<const ScriptParticleCurve*>(&in));
        EXPECT_EQ(static_cast<ParticleCurve*>(field)->scalar, 4.0f);
        ScriptParticleCurve out{};
        reinterpret_cast<void (*)(G, ScriptParticleCurve*)>(const_cast<void*>(m.getter))(h, &out);
        EXPECT_EQ(out.constantMax, 4.0f);
        Free(out);
        break;
    }
    case ParticleMemberShape::Gradient:
    {
        ScriptParticleGradient in{};
        in.mode = int32_t(ParticleGradientMode::OneColor);
        // The red channel lies above 1 on purpose: it is stored as 255 and reads back as 1.
        in.maxColor = Color(1.5f, 0.0f, 1.0f, 1.0f);
        set(static_cast<const ScriptParticleGradient*>(&in));
        EXPECT_EQ(static_cast<ParticleGradient*>(field)->maxColor.r, 255);
        ScriptParticleGradient out{};
        reinterpret_cast<void (*)(G, ScriptParticleGradient*)>(const_cast<void*>(m.getter))(h, &out);
        EXPECT_EQ(out.maxColor.r, 1.0f);
        Free(out);
        break;
    }
    case ParticleMemberShape::Vector:
    {
        const Vector3 in(1.0f, -2.0f, 3.0f);
        set(&in);
        EXPECT_EQ(*static_cast<Vector3*>(field), in);
        Vector3 out;
        reinterpret_cast<void (*)(G, Vector3*)>(const_cast<void*>(m.getter))(h, &out);
        EXPECT_EQ(out, in);
        break;
    }
    // The first value is larger than the second, so a setter that sorted the pair would fail.
    case ParticleMemberShape::Pair:
    {
        const Vector2 in(5.0f, 1.0f);
        set(&in);
        EXPECT_EQ(static_cast<Vector2*>(field)->x, 5.0f) << "no ordering on this path";
        EXPECT_EQ(static_cast<Vector2*>(field)->y, 1.0f);
        Vector2 out;
        reinterpret_cast<void (*)(G, Vector2*)>(const_cast<void*>(m.getter))(h, &out);
        EXPECT_EQ(out.x, 5.0f);
        break;
    }
    // The field stores an instance id and not a pointer, and the getter has to turn that id back
    // into the same script object. The caller passes a wrapped entity for each of these members,
    // whatever class they are meant for.
    case ParticleMemberShape::Object:
    case ParticleMemberShape::MeshSource:
        set(object);
        EXPECT_EQ(*static_cast<InstanceId*>(field), ScriptObjectInstanceId(object)) << "no class check";
        EXPECT_EQ(reinterpret_cast<ScriptObject* (*)(G)>(const_cast<void*>(m.getter))(h), object);
        break;
    // Stored as a float but seen by scripts as an integer. 2.7 must read as 2, which tells
    // truncation from rounding.
    case ParticleMemberShape::CycleCount:
        set(int32_t(3));
        EXPECT_EQ(*static_cast<float*>(field), 3.0f);
        *static_cast<float*>(field) = 2.7f;
        EXPECT_EQ(reinterpret_cast<int32_t (*)(G)>(const_cast<void*>(m.getter))(h), 2);
        break;
    // The script side passes a float and the field keeps its whole part, so 1.9 is stored as 1.
    case ParticleMemberShape::Truncated:
        set(1.9f);
        EXPECT_EQ(*static_cast<int32_t*>(field), 1);
        EXPECT_EQ(reinterpret_cast<int32_t (*)(G)>(const_cast<void*>(m.getter))(h), 1);
        break;
    }
}

// What the getter answers for a missing system: zero values, or a raise for
// curves and gradients (then the text of the raise).
std::string ReadMissing(const ParticleModuleMemberInfo& m, ScriptObject* h)
{
    using G = ScriptObject*;
    void* getter = const_cast<void*>(m.getter);
    switch (m.shape)
    {
    case ParticleMemberShape::Flag:
    case ParticleMemberShape::AutoPlay:
        return std::to_string(reinterpret_cast<uint8_t (*)(G)>(getter)(h));
    case ParticleMemberShape::Float:
    case ParticleMemberShape::Scalar:
        // Reduced to 0 or 1, so the caller can compare it with "0" just as for the integer shapes.
        return std::to_string(reinterpret_cast<float (*)(G)>(getter)(h) == 0.0f ? 0 : 1);
    case ParticleMemberShape::Int:
    case ParticleMemberShape::CountGetter:
    case ParticleMemberShape::CycleCount:
    case ParticleMemberShape::Truncated:
    case ParticleMemberShape::FlagAsInt:
        return std::to_string(reinterpret_cast<int32_t (*)(G)>(getter)(h));
    case ParticleMemberShape::Object:
    case ParticleMemberShape::MeshSource:
        return reinterpret_cast<ScriptObject* (*)(G)>(getter)(h) ? "object" : "0";
    case ParticleMemberShape::Vector:
    {
        // Starts at 9 so that a getter which leaves the output untouched gives "set" and not "0".
        Vector3 out(9.0f, 9.0f, 9.0f);
        reinterpret_cast<void (*)(G, Vector3*)>(getter)(h, &out);
        return out == Vector3(0.0f, 0.0f, 0.0f) ? "0" : "set";
    }
    case ParticleMemberShape::Pair:
    {
        Vector2 out(9.0f, 9.0f);
        reinterpret_cast<void (*)(G, Vector2*)>(getter)(h, &out);
        return out.x == 0.0f && out.y == 0.0f ? "0" : "set";
    }
    case ParticleMemberShape::Curve:
        // Raised returns the text of the exception, or an empty string when the call went through.
        return WrappedObjects::Raised([&] {
            ScriptParticleCurve out{};
            reinterpret_cast<void (*)(G, ScriptParticleCurve*)>(getter)(h, &out);
        });
    case ParticleMemberShape::Gradient:
        return WrappedObjects::Raised([&] {
            ScriptParticleGradient out{};
            reinterpret_cast<void (*)(G, ScriptParticleGradient*)>(getter)(h, &out);
        });
    }
    return "?";
}

// Any setter with a harmless argument of its shape.
void SetAnything(const ParticleModuleMemberInfo& m, ScriptObject* h)
{
    using G = ScriptObject*;
    // The casts below have to use the same argument types as SetAndCheck. FlagAsInt, for instance,
    // takes a byte although its getter returns an integer.
    void* setter = const_cast<void*>(m.setter);
    const ScriptParticleCurve curve{};
    const ScriptParticleGradient gradient{};
    const Vector3 vector;
    switch (m.shape)
    {
    case ParticleMemberShape::Flag:
    case ParticleMemberShape::AutoPlay:
    case ParticleMemberShape::FlagAsInt:
        return reinterpret_cast<void (*)(G, uint8_t)>(setter)(h, 1);
    case ParticleMemberShape::Int:
    case ParticleMemberShape::CycleCount:
    case ParticleMemberShape::CountGetter:
        return reinterpret_cast<void (*)(G, int32_t)>(setter)(h, 1);
    case ParticleMemberShape::Float:
    case ParticleMemberShape::Scalar:
    case ParticleMemberShape::Truncated:
        return reinterpret_cast<void (*)(G, float)>(setter)(h, 1.0f);
    case ParticleMemberShape::Curve:
        return reinterpret_cast<void (*)(G, const ScriptParticleCurve*)>(setter)(h, &curve);
    case ParticleMemberShape::Gradient:
        return reinterpret_cast<void (*)(G, const ScriptParticleGradient*)>(setter)(h, &gradient);
    case ParticleMemberShape::Vector:
    case ParticleMemberShape::Pair:
        return reinterpret_cast<void (*)(G, const Vector3*)>(setter)(h, &vector);
    // Null is enough here, because the call is expected to raise before it looks at the argument.
    case ParticleMemberShape::Object:
    case ParticleMemberShape::MeshSource:
        return reinterpret_cast<void (*)(G, ScriptObject*)>(setter)(h, nullptr);
    }
}

} // namespace

// Walks the binding table, so a member added there is covered without a new test, as long as its
// shape has a case in SetAndCheck, ReadMissing and SetAnything.
TEST_F(ParticleModuleMembersTest, EveryDeclaredMemberFollowsTheSetterAndGetterFrame)
{
    ScriptObject* object = scripts.Wrap(MakeEntity());
    ParticleSystem* gone = nullptr;
    // The handle has lost its system, while gone still points to the native one.
    ScriptObject* missing = Destroyed(gone);
    std::set<std::string> names;
    // The name list ends with a null pointer.
    for (const char* const* name = kParticleScriptBindings.names; *name; ++name)
        names.insert(*name);
    // Guards against a table that has come out short or empty, with which the loop would pass
    // without testing much.
    ASSERT_GT(kParticleModuleMemberCount, 200u);
    for (uint32_t i = 0; i < kParticleModuleMemberCount; ++i)
    {
        const ParticleModuleMemberInfo& m = kParticleModuleMembers[i];
        // Adds the member's name to each failure in this pass, since the checks themselves are
        // shared by all members.
        SCOPED_TRACE(m.getterName);
        EXPECT_TRUE(names.count(m.getterName)) << "registered";
        void* field = m.field(*system);
        ASSERT_NE(field, nullptr);
        if (m.setter)
        {
            EXPECT_TRUE(names.count(m.setterName)) << "registered";
            // Cleared before each setter, because a mark left by the previous member would hide
            // one that does not mark the system.
            system->state->proceduralInvalid = false;
            const int waits = s_Waits;
            SetAndCheck(m, self, field, object);
            EXPECT_FALSE(Procedural()) << "a completed setter marks the system";
            EXPECT_GT(s_Waits, waits) << "setters wait for the update jobs";
        }
        else
        {
            // Members without a setter are read only, so neither the mark nor the wait is
            // expected.
            SetAndCheck(m, self, field, object);
        }

        // A getter never waits.
        const int waits = s_Waits;
        // On a live handle the same helper must not raise for curves and gradients. For the other
        // shapes the value does not matter here, only that reading it does not wait.
        if (m.shape == ParticleMemberShape::Curve || m.shape == ParticleMemberShape::Gradient)
            EXPECT_EQ(ReadMissing(m, self), "");
        else
            ReadMissing(m, self);
        EXPECT_EQ(s_Waits, waits);

        // A destroyed system: setters raise and write nothing; getters read
        // zeros, and curves and gradients raise.
        const std::string read = ReadMissing(m, missing);
        if (m.shape == ParticleMemberShape::Curve || m.shape == ParticleMemberShape::Gradient)
            EXPECT_NE(read.find(kParticleSystemMissingText), std::string::npos) << read;
        else
            EXPECT_EQ(read, "0");
        if (m.setter)
        {
            std::vector<uint8_t> before(64);
            void* goneField = m.field(*gone);
            // Four bytes at the start of the field are compared, enough to notice a write to the
            // surviving native system without knowing the field's type.
            std::memcpy(before.data(), goneField, 4);
            const int goneWaits = s_Waits;
            const std::string raised = WrappedObjects::Raised([&] { SetAnything(m, missing); });
            EXPECT_NE(raised.find(kParticleSystemMissingText), std::string::npos) << raised;
            EXPECT_EQ(std::memcmp(before.data(), goneField, 4), 0) << "nothing written";
            // The count must not move: a setter that finds no system has nothing to wait for.
            EXPECT_EQ(s_Waits, goneWaits) << "the check comes before the wait";
        }
    }
}

TEST_F(ParticleModuleMembersTest, BurstsCrossAsRecordsOfFourSlotsAtMost)
{
    ScriptObject* records = NewScriptArray(scripts.runtime.EngineObjectClass(), int32_t(sizeof(ScriptBurst)), 6);
    // Record i holds time i and counts 10 + i and 20 + i, so each slot can be told from its
    // neighbours.
    for (uint32_t i = 0; i < 6; ++i)
        *static_cast<ScriptBurst*>(ScriptArrayElementAddress(records, i, sizeof(ScriptBurst))) =
            ScriptBurst{float(i), uint16_t(10 + i), uint16_t(20 + i)};
    // A count of -1 takes the whole array. Its six records are cut to the four slots, and the last
    // one kept is record 3 with the maximum 23.
    SpawnRateModuleSetBursts(self, records, -1);
    EXPECT_EQ(system->spawnRate.burstCount, 4);
    EXPECT_EQ(system->spawnRate.burstTime[3], 3.0f);
    EXPECT_EQ(system->spawnRate.burstMaxCount[3], 23);
    EXPECT_FALSE(Procedural());

    // Fewer records leave the slots above them as they were.
    SpawnRateModuleSetBursts(self, records, 1);
    EXPECT_EQ(system->spawnRate.burstCount, 1);
    // 12 is record 2 of the first call, still in place although the burst count is now 1.
    EXPECT_EQ(system->spawnRate.burstMinCount[2], 12);

    system->spawnRate.burstCount = 2;
    // The native count is wider than the record's 16-bit field: 70000 - 65536 = 4464 is what the
    // script sees.
    system->spawnRate.burstMinCount[0] = 70000;
    EXPECT_EQ(SpawnRateModuleGetBursts(self, records), 2);
    const auto* first = static_cast<ScriptBurst*>(ScriptArrayElementAddress(records, 0, sizeof(ScriptBurst)));
    EXPECT_EQ(first->minCount, 4464) << "the low 16 bits";

    ParticleSystem* gone = nullptr;
    ScriptObject* missing = Destroyed(gone);
    // For a missing system the getter answers 0 without raising, while the setter below raises.
    EXPECT_EQ(SpawnRateModuleGetBursts(missing, records), 0);
    EXPECT_NE(WrappedObjects::Raised([&] { SpawnRateModuleSetBursts(missing, records, -1); })
                  .find(kParticleSystemMissingText),
              std::string::npos);
    EXPECT_EQ(gone->spawnRate.burstCount, 0);
}

TEST_F(ParticleModuleMembersTest, AMeshSourceIsResolvedAgainOnlyWhenItChanges)
{
    ScriptObject* a = scripts.Wrap(MakeEntity());
    ScriptObject* b = scripts.Wrap(MakeEntity());
    // Finds the member by its getter name in the binding table and gives null if it is not there,
    // which the assertion below catches.
    const auto* mesh = [] {
        for (uint32_t i = 0; i < kParticleModuleMemberCount; ++i)
            if (std::strcmp(kParticleModuleMembers[i].getterName, "GannetCore.EmitterShapeModule::GetMesh") == 0)
                return &kParticleModuleMembers[i];
        return static_cast<const ParticleModuleMemberInfo*>(nullptr);
    }();
    ASSERT_NE(mesh, nullptr);
    const auto set = reinterpret_cast<void (*)(ScriptObject*, ScriptObject*)>(const_cast<void*>(mesh->setter));
    set(self, a);
    // A made-up address that serves only as a mark to compare with. Nothing here dereferences it,
    // and the last set call replaces it with null.
    Mesh* resolved = reinterpret_cast<Mesh*>(uintptr_t(0x1000));
    system->shape.resolvedMesh = resolved;
    set(self, a);
    // Setting the same object again keeps the resolved mesh; a different one clears it, so that it
    // has to be resolved anew.
    EXPECT_EQ(system->shape.resolvedMesh, resolved);
    set(self, b);
    EXPECT_EQ(system->shape.resolvedMesh, nullptr);
}

TEST_F(ParticleModuleMembersTest, IndexedSlotsClampTheIndexAndOnlyPlanesMarkTheSystem)
{
    ScriptObject* plane = scripts.Wrap(MakeEntity());
    system->state->proceduralInvalid = false;
    // There are six planes: index 9 is clamped to 5 and -3 to 0, and reading at 40 finds the plane
    // in slot 5.
    ParticleCollisionModuleSetPlane(self, 9, plane);
    EXPECT_EQ(system->collision->planes[5], ScriptObjectInstanceId(plane));
    EXPECT_FALSE(Procedural());
    ParticleCollisionModuleSetPlane(self, -3, plane);
    EXPECT_EQ(system->collision->planes[0], ScriptObjectInstanceId(plane));
    EXPECT_EQ(ParticleCollisionModuleGetPlane(self, 40), plane);

    system->state->proceduralInvalid = false;
    TriggerVolumeModuleSetCollider(self, 2, plane);
    EXPECT_EQ(system->trigger->colliders[2], ScriptObjectInstanceId(plane));
    // Unlike a plane, a collider leaves the mark alone, although both are stored as instance ids.
    EXPECT_TRUE(Procedural());
    EXPECT_EQ(TriggerVolumeModuleGetCollider(self, 2), plane);

    ParticleSystem* gone = nullptr;
    ScriptObject* missing = Destroyed(gone);
    // The getters raise here too, unlike the table's plain getters, which answer zero for a
    // missing system. The text is the null-reference one and not the missing-system text.
    for (auto call : std::initializer_list<std::function<void()>>{
             [&] { ParticleCollisionModuleSetPlane(missing, 0, plane); },
             [&] { ParticleCollisionModuleGetPlane(missing, 0); },
             [&] { TriggerVolumeModuleSetCollider(missing, 0, plane); },
             [&] { TriggerVolumeModuleGetCollider(missing, 0); }})
        EXPECT_NE(WrappedObjects::Raised(call).find(kNullReferenceRaise), std::string::npos);
}

TEST_F(ParticleModuleMembersTest, TheChildListChecksItsIndexBeforeWaiting)
{
    ParticleSystem* childNative = MakeSystem(MakeEntity());
    ScriptObject* child = scripts.Wrap(childNative);
    ScriptObject* other = scripts.Wrap(MakeSystem(MakeEntity()));
    EXPECT_EQ(ChildEmitterModuleGetChildCount(self), 0);
    int waits = s_Waits;
    const std::string raised = WrappedObjects::Raised([&] { ChildEmitterModuleGetChildTypeAt(self, 0); });
    // With an empty list the largest valid index is -1, and the message says so.
    EXPECT_NE(raised.find("0 is out of range (the largest is -1)"), std::string::npos) << raised;
    EXPECT_NE(WrappedObjects::Raised([&] { ChildEmitterModuleSetChildTypeAt(self, 0, 1); }).find("out of range"),
              std::string::npos);
    // Both calls failed on the index alone, so neither may have joined the jobs.
    EXPECT_EQ(s_Waits, waits);

    // The last two arguments are the child's type and its inherit value, read back below.
    ChildEmitterModuleAddChild(self, child, kChildEmitterCollision, 3);
    ASSERT_EQ(system->childEmitter->children.size(), 1u);
    EXPECT_EQ(ChildEmitterModuleGetChildCount(self), 1);
    EXPECT_EQ(ChildEmitterModuleGetChildSystemAt(self, 0), child);
    EXPECT_EQ(ChildEmitterModuleGetChildInheritAt(self, 0), 3);

    // Without death children, the first one is appended.
    ChildEmitterModuleSetDeathChild(self, 0, other);
    ASSERT_EQ(system->childEmitter->children.size(), 2u);
    EXPECT_EQ(system->childEmitter->children[1].type, kChildEmitterDeath);
    EXPECT_EQ(system->childEmitter->children[1].inherit, 0);
    EXPECT_EQ(ChildEmitterModuleGetDeathChild(self, 0), other);
    // The indexed birth and death getters look only at children of their own type, so a list with
    // a collision and a death child has no birth child 0.
    EXPECT_EQ(ChildEmitterModuleGetBirthChild(self, 0), nullptr);

    ChildEmitterModuleRemoveChildAt(self, 0);
    ASSERT_EQ(system->childEmitter->children.size(), 1u);
    EXPECT_EQ(ChildEmitterModuleGetChildTypeAt(self, 0), kChildEmitterDeath) << "later entries move down";
    EXPECT_FALSE(system->state->proceduralInvalid) << "the list leaves the flag alone";

    // A dead child raises its own exception before the system is looked at.
    ParticleSystem* gone = nullptr;
    ScriptObject* deadChild = Destroyed(gone);
    ScriptObject* deadSelf = Destroyed(gone);
    // Both handles are dead, so the text tells which one was checked first: it has to be the
    // child's.
    EXPECT_NE(WrappedObjects::Raised([&] { ChildEmitterModuleAddChild(deadSelf, deadChild, 0, 0); })
                  .find(kParticleOtherSystemMissingText),
              std::string::npos);
    // With a living child, the dead system itself is what raises, with the null-reference text.
    EXPECT_NE(WrappedObjects::Raised([&] { ChildEmitterModuleAddChild(deadSelf, child, 0, 0); })
                  .find(kNullReferenceRaise),
              std::string::npos);
    EXPECT_EQ(ChildEmitterModuleGetChildCount(deadSelf), 0);
}

TEST_F(ParticleModuleMembersTest, TheRendererStoresAsGivenWithoutWaiting)
{
    auto* renderer = Make<ParticleBatchRenderer>();
    entity->AddComponent(renderer);
    ScriptObject* r = scripts.Wrap(renderer);
    system->state->proceduralInvalid = false;
    const int waits = s_Waits;

    ParticleRendererSetRenderMode(r, 70000);
    // The field has 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(renderer->renderMode, int16_t(4464));
    ParticleRendererSetSortMode(r, -1);
    // -1 is stored as sixteen set bits and comes back as 65535, so a script does not read the
    // value it wrote.
    EXPECT_EQ(ParticleRendererGetSortMode(r), 65535) << "zero-extended";

    EXPECT_EQ(renderer->vertexStreams, 27);
    ParticleRendererSetVertexStreams(r, 1, 0);
    // The last argument switches the given streams on or off. 27 has bits 0, 1, 3 and 4 set, and
    // clearing bit 0 has no effect.
    EXPECT_EQ(renderer->vertexStreams, 27) << "bit 0 stays";
    ParticleRendererSetVertexStreams(r, 6, 0);
    // 6 covers bits 1 and 2. Bit 2 was clear already, so only bit 1 goes: 27 - 2 = 25.
    EXPECT_EQ(renderer->vertexStreams, 25);
    EXPECT_TRUE(renderer->customVertexStreams);
    // The getter returns the asked-for bits that are set: 25 & 8 = 8.
    EXPECT_EQ(ParticleRendererGetVertexStreams(r, 8), 8);

    // Six meshes keep the first four, unresolved.
    ScriptObject* meshes = scripts.Array(6);
    std::vector<ScriptObject*> made;
    std::vector<Mesh*> natives;
    for (uint32_t i = 0; i < 6; ++i)
    {
        natives.push_back(Make<Mesh>());
        made.push_back(scripts.Wrap(natives.back()));
        SetScriptArrayElementRef(meshes, i, made.back());
    }
    ParticleRendererSetMeshes(r, meshes, -1);
    EXPECT_EQ(renderer->meshRefs[3], ScriptObjectInstanceId(made[3]));
    EXPECT_EQ(renderer->GetMesh(0), nullptr) << "not resolved here";
    // Empties slots 0 and 2 to show that the getter skips them and packs the rest: slots 1 and 3
    // land in elements 0 and 1, and the count is 2.
    renderer->meshRefs[0] = 0;
    renderer->meshRefs[2] = 0;
    ScriptObject* out = scripts.Array(4);
    EXPECT_EQ(ParticleRendererGetMeshes(r, out), 2);
    EXPECT_EQ(GetScriptArrayElementRef(out, 0), made[1]);
    EXPECT_EQ(GetScriptArrayElementRef(out, 1), made[3]);
    EXPECT_EQ(ParticleRendererGetMeshCount(r), 2);

    renderer->SetMaterialCount(1);
    // The trail material sits at index 1, so the list grows from one entry to two. The object
    // passed is a mesh, which is stored without a class check.
    ParticleRendererSetTrailMaterial(r, made[5]);
    EXPECT_EQ(ParticleRendererGetMaterialCount(r), 2);
    EXPECT_EQ(renderer->GetMaterialRef(1), ScriptObjectInstanceId(made[5]));

    EXPECT_EQ(s_Waits, waits);
    EXPECT_TRUE(Procedural());
    // The renderer's references are dropped before the meshes they name are destroyed.
    renderer->SetMaterialCount(0);
    std::memset(renderer->meshRefs, 0, sizeof(renderer->meshRefs));
    for (Mesh* mesh : natives)
        DestroySceneObject(mesh);

    ScriptObject* dead = scripts.Wrap(Make<ParticleBatchRenderer>());
    SetScriptWrapperTarget(dead, nullptr);
    // A null handle and a wrapper without its renderer are treated alike, and here the getter
    // raises as well as the setter.
    for (ScriptObject* h : {static_cast<ScriptObject*>(nullptr), dead})
    {
        EXPECT_NE(WrappedObjects::Raised([&] { ParticleRendererSetAlignment(h, 1); }).find(kNullReferenceRaise),
                  std::string::npos);
        EXPECT_NE(WrappedObjects::Raised([&] { ParticleRendererGetRenderMode(h); }).find(kNullReferenceRaise),
                  std::string::npos);
    }
}

// Setters store what scripts give them, and the limits apply where the values are used, so reading
// back and drawing can differ.
TEST_F(ParticleModuleMembersTest, ValuesStoredOutsideTheirRangesAreReadBackButUsedInsideThem)
{
    auto* renderer = Make<ParticleBatchRenderer>();
    entity->AddComponent(renderer);
    ScriptObject* r = scripts.Wrap(renderer);
    // An unknown render mode draws nothing and an unknown sort mode does not sort.
    const struct
    {
        // 70000 is kept as 4464 and -1 as 65535. Both are unknown modes and are drawn as 5, just
        // like 6, while 4 and 0 are used as they are.
        int32_t written, drawn;
    } renderModes[] = {{70000, 5}, {-1, 5}, {6, 5}, {4, 4}, {0, 0}};
    for (const auto& c : renderModes)
    {
        ParticleRendererSetRenderMode(r, c.written);
        EXPECT_EQ(ParticleRendererGetRenderMode(r), c.written & 0xFFFF);
        EXPECT_EQ(renderer->GetDrawnRenderMode(), c.drawn) << c.written;
    }
    const struct
    {
        // 4 and -2 both fall back to 0, while 3 is a known mode and stays.
        int32_t written, drawn;
    } sortModes[] = {{4, 0}, {-2, 0}, {3, 3}};
    for (const auto& c : sortModes)
    {
        ParticleRendererSetSortMode(r, c.written);
        EXPECT_EQ(renderer->GetDrawnSortMode(), c.drawn) << c.written;
    }

    // Tile counts below 1 lay the sheet out as one tile; an off module as well.
    const struct
    {
        bool enabled;
        // Each axis is limited on its own: 0 and -3 both become 1. The last row has valid counts,
        // but the module is off, so it still gives one tile.
        int32_t x, y, usedX, usedY;
    } tiles[] = {{true, 0, -3, 1, 1}, {true, 4, 2, 4, 2}, {false, 4, 2, 1, 1}};
    for (const auto& c : tiles)
    {
        system->spriteSheet->enabled = c.enabled;
        system->spriteSheet->tilesX = c.x;
        system->spriteSheet->tilesY = c.y;
        int32_t x = 0, y = 0;
        GetSpriteSheetTileCounts(*system, x, y);
        EXPECT_EQ(x, c.usedX);
        EXPECT_EQ(y, c.usedY);
    }
}
