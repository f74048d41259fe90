// The older particles' script bindings on the test script runtime: the null
// receiver, the stored values, the colour keys, the bursts and the particle
// records scripts exchange.

#include "LegacyParticleTestSupport.h"

#include "particles/bindings/LegacyParticleBindings.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptObjects.h"
#include "particles/legacy/LegacyParticleAnimator.h"
#include "particles/legacy/LegacyParticleBindingTables.h"
#include "particles/legacy/LegacyParticleRenderer.h"
#include "particles/legacy/LegacyParticleScriptClasses.h"
#include "scene/script/ScriptWrappers.h"
#include "script/runtime/TestScriptRuntimeControl.h"
#include "support/ScriptTestRuntime.h"

#include <cstring>
#include <functional>
#include <string>

namespace
{

// Held globally because the class finder is a plain function with no context argument. It is valid
// only between SetUp and TearDown.
ScriptImage* g_Engine = nullptr;

// Returns the wrapper already bound to the object and never creates one, so SetUp has to bind each
// component first.
ScriptObject* CachedWrapper(SceneObject* object)
{
    return object ? object->GetScriptObject() : nullptr;
}
constexpr ScriptClassServices kServices{nullptr, nullptr, nullptr, &CachedWrapper};

// Answers for the engine assembly alone; another assembly name, or a call while no image is set,
// yields null.
ScriptClass* FindInEngine(const char* assembly, const char* nameSpace, const char* name)
{
    return g_Engine && std::strcmp(assembly, kEngineAssemblyFileName) == 0
               ? GetScriptRuntimeApi().FindClass(g_Engine, nameSpace, name)
               : nullptr;
}

// An emitter, an animator and a renderer on one entity, each reached through
// a wrapper of the engine's managed object class.
class LegacyBindingsTest : public LegacyParticleTest
{
protected:
    void SetUp() override
    {
        LegacyParticleTest::SetUp();
        ASSERT_TRUE(runtime.Start());
        // The engine's image is reached through a class known to be in it, and the value classes
        // below are added to that same image so that the finder can see them.
        ScriptClass* objectClass = runtime.EngineObjectClass();
        ScriptImage* engine = runtime.Api().GetClassImage(objectClass);
        CoreScriptClassTable& core = EditCoreScriptClasses();
        core.ColorClass = ValueClass(engine, "Color", 4);
        core.RectClass = ValueClass(engine, "Rect", 4);
        // 15 floats of 4 bytes make the 60-byte record that particles cross in. The result is
        // dropped because the class is later found by name.
        ValueClass(engine, kLegacyParticleScriptClass, 15);
        g_Engine = engine;
        SetScriptManagerClassFinder(&FindInEngine);
        SetScriptClassServices(&kServices);
        emitter = MakeEmitter();
        // Emission is switched off so that the particles counted in the tests come only from the
        // calls the tests make.
        emitter->SetEmit(false);
        animator = Make<LegacyParticleAnimator>();
        renderer = Make<LegacyParticleRenderer>();
        emitter->GetEntity()->AddComponent(animator);
        emitter->GetEntity()->AddComponent(renderer);
        renderer->Reset();
        emitterWrapper = BindScriptObject(NewScriptObject(objectClass), emitter);
        animatorWrapper = BindScriptObject(NewScriptObject(objectClass), animator);
        rendererWrapper = BindScriptObject(NewScriptObject(objectClass), renderer);
    }
    void TearDown() override
    {
        // The cached particle classes go first, while the finder and the engine image are still
        // set. The runtime is a member, so it outlives this whole function, including the base
        // tear-down that ends it.
        FreeLegacyParticleScriptClasses();
        SetScriptManagerClassFinder(nullptr);
        SetScriptClassServices(nullptr);
        g_Engine = nullptr;
        FreeCoreScriptClasses();
        LegacyParticleTest::TearDown();
    }
    // Adds a value type whose fields are all single floats, named f0, f1 and so on. Only their
    // number matters for the layout, which is why one helper serves colours, rectangles and
    // particle records.
    ScriptClass* ValueClass(ScriptImage* image, const char* name, int floats)
    {
        ScriptClass* klass = runtime.Class(image, kEngineScriptNamespace, name, nullptr, kTestClassValueType);
        for (int i = 0; i < floats; ++i)
            runtime.Control().AddField(klass, ("f" + std::to_string(i)).c_str(), runtime.CoreType("Single"),
                                       0);
        return klass;
    }
    // The exception class and message a call raised; empty when it returned.
    static std::string Raised(const std::function<void()>& call)
    {
        // Only script raises are turned into text; another kind of exception passes through and
        // fails the test.
        try
        {
            call();
        }
        catch (const ScriptRaise& raise)
        {
            return std::string(raise.className) + ": " + raise.message;
        }
        return std::string();
    }
    ScriptObject* ColorArray(uint32_t length)
    {
        // 16 is the element size of a colour, four floats of 4 bytes. Element addresses in the
        // tests must use the same stride.
        return NewScriptArray(CoreScriptClasses().ColorClass, 16, length);
    }

    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    EllipsoidVolumeEmitter* emitter = nullptr;
    LegacyParticleAnimator* animator = nullptr;
    LegacyParticleRenderer* renderer = nullptr;
    ScriptObject* emitterWrapper = nullptr;
    ScriptObject* animatorWrapper = nullptr;
    ScriptObject* rendererWrapper = nullptr;
};

} // namespace

TEST_F(LegacyBindingsTest, ANullOrDestroyedObjectRaisesTheNullReference)
{
    Vector3 out;
    // The receiver is a parameter, so the same call can be tried with null and with a wrapper
    // whose object is gone.
    const std::function<void(ScriptObject*)> emitterCalls[] = {
        [](ScriptObject* s) { LegacyEmitter_SetEmit(s, 1); },
        [](ScriptObject* s) { LegacyEmitter_GetMinSize(s); },
        [&](ScriptObject* s) { LegacyEmitter_GetWorldVelocity(s, &out); },
        [](ScriptObject* s) { LegacyEmitter_GetParticles(s); },
        [](ScriptObject* s) { LegacyEmitter_SetParticles(s, nullptr); },
        [](ScriptObject* s) { LegacyEmitter_EmitCount(s, 3); },
        [](ScriptObject* s) { LegacyEmitter_Simulate(s, 0.1f); },
    };
    const std::function<void(ScriptObject*)> otherCalls[] = {
        [](ScriptObject* s) { LegacyAnimator_SetColorKeys(s, nullptr); },
        [](ScriptObject* s) { LegacyAnimator_GetAutodestruct(s); },
        [](ScriptObject* s) { LegacyRenderer_SetXTiles(s, 2); },
        [](ScriptObject* s) { LegacyRenderer_GetUVRects(s); },
    };
    for (const auto& call : emitterCalls)
        EXPECT_NE(Raised([&] { call(nullptr); }).find("NullReferenceException"), std::string::npos);
    for (const auto& call : otherCalls)
        EXPECT_NE(Raised([&] { call(nullptr); }).find("NullReferenceException"), std::string::npos);
    // Destroys only the native object; its wrapper stays reachable, as it would from a script that
    // kept a reference. Calls through it must then raise just like calls on null.
    DestroyObjectWithChecks(animator, true);
    EXPECT_NE(Raised([&] { otherCalls[0](animatorWrapper); }).find("NullReferenceException"),
              std::string::npos);
    EXPECT_NE(Raised([&] { otherCalls[1](animatorWrapper); }).find("NullReferenceException"),
              std::string::npos);
}

TEST_F(LegacyBindingsTest, NegativeSizesEnergiesAndEmissionsStoreZero)
{
    using Setter = void (*)(ScriptObject*, float);
    // Each setter is paired with the field it must write, so a binding that stores into a
    // neighbouring field fails as well.
    const std::pair<Setter, float LegacyParticleEmitter::*> clamped[] = {
        {&LegacyEmitter_SetMinSize, &LegacyParticleEmitter::minSize},
        {&LegacyEmitter_SetMaxSize, &LegacyParticleEmitter::maxSize},
        {&LegacyEmitter_SetMinEnergy, &LegacyParticleEmitter::minEnergy},
        {&LegacyEmitter_SetMaxEnergy, &LegacyParticleEmitter::maxEnergy},
        {&LegacyEmitter_SetMinEmission, &LegacyParticleEmitter::minEmission},
        {&LegacyEmitter_SetMaxEmission, &LegacyParticleEmitter::maxEmission},
        {&LegacyEmitter_SetRandomAngularVelocity, &LegacyParticleEmitter::randomAngularVelocity},
    };
    for (const auto& [set, field] : clamped)
    {
        set(emitterWrapper, -2.0f);
        EXPECT_EQ(emitter->*field, 0.0f);
        set(emitterWrapper, 2.5f);
        // A positive value passes unchanged, which shows that the limit works at zero only.
        EXPECT_EQ(emitter->*field, 2.5f);
    }
    // Unlike the random part above, the fixed spin has a direction, so its sign must survive.
    LegacyEmitter_SetAngularVelocity(emitterWrapper, -30.0f);
    EXPECT_EQ(emitter->angularVelocity, -30.0f);
    // A script bool arrives as an integer: 7 is stored as true and read back as exactly 1.
    LegacyEmitter_SetWorldSpace(emitterWrapper, 7);
    EXPECT_TRUE(emitter->worldSpace);
    EXPECT_EQ(LegacyEmitter_GetWorldSpace(emitterWrapper), 1);
    // The damping write keeps what it is given; the renderer's cycles do not go below 0.
    LegacyAnimator_SetDamping(animatorWrapper, 3.0f);
    EXPECT_EQ(animator->damping, 3.0f);
    // 9 must become 1 and not be kept as a number, because the animator itself uses 2 for having
    // seen particles.
    LegacyAnimator_SetAutodestruct(animatorWrapper, 9);
    EXPECT_EQ(animator->autodestruct, 1);
    LegacyRenderer_SetCycles(rendererWrapper, -1.0f);
    EXPECT_EQ(renderer->uvAnimation.cycles, 0.0f);
    // One rectangle per tile: two rows, with the column count as Reset left it, give two.
    LegacyRenderer_SetYTiles(rendererWrapper, 2);
    EXPECT_EQ(GetScriptArrayLength(LegacyRenderer_GetUVRects(rendererWrapper)), 2u);
}

TEST_F(LegacyBindingsTest, ColourKeysNeedAnArrayOfExactlyFive)
{
    EXPECT_NE(Raised([&] { LegacyAnimator_SetColorKeys(animatorWrapper, nullptr); }).find("null"),
              std::string::npos);
    const std::string wrongLength =
        Raised([&] { LegacyAnimator_SetColorKeys(animatorWrapper, ColorArray(4)); });
    EXPECT_NE(wrongLength.find("exactly 5"), std::string::npos) << wrongLength;
    ScriptObject* keys = ColorArray(5);
    auto* colors = static_cast<Color*>(ScriptArrayElementAddress(keys, 0, 16));
    // Red rises by 0.2 a key, so the last is 0.8 * 255 = 204. Green and blue lie outside 0 to 1 on
    // purpose, to be clamped to 255 and 0.
    for (int i = 0; i < 5; ++i)
        colors[i] = Color(0.2f * float(i), 2.0f, -1.0f, 0.5f);
    LegacyAnimator_SetColorKeys(animatorWrapper, keys);
    EXPECT_EQ(animator->colorKeys[4].r, 204);
    EXPECT_EQ(animator->colorKeys[4].g, 255);
    EXPECT_EQ(animator->colorKeys[4].b, 0);
    ScriptObject* back = LegacyAnimator_GetColorKeys(animatorWrapper);
    ASSERT_EQ(GetScriptArrayLength(back), 5u);
    // 204 / 255 is 0.8 again. The tolerance is below one colour step, 1 / 255 or about 0.0039, so
    // being off by one would show.
    EXPECT_NEAR(static_cast<Color*>(ScriptArrayElementAddress(back, 0, 16))[4].r, 0.8f, 0.003f);
}

TEST_F(LegacyBindingsTest, ABurstInheritsNoMovementAndParticlesCrossAsSixtyByteRecords)
{
    emitter->minEnergy = emitter->maxEnergy = 2.0f;
    // At full scale the emitter's movement would be passed on to its particles, so the jump below
    // would show up as velocity if the burst took it in.
    emitter->emitterVelocityScale = 1.0f;
    // With no radii each particle starts exactly at the emitter, which makes the x of 50 checked
    // below exact.
    emitter->ellipsoidRadii = Vector3();
    TransformOf(*emitter).SetWorldPosition(Vector3(50, 0, 0)); // a jump the burst must not inherit
    LegacyEmitter_EmitCount(emitterWrapper, 3);
    // A negative count adds nothing and removes nothing: the total stays at 3.
    LegacyEmitter_EmitCount(emitterWrapper, -4);
    ASSERT_EQ(LegacyEmitter_GetParticleCount(emitterWrapper), 3);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(emitter->GetParticleArray()[i].velocity.SqrMagnitude(), 0.0f) << i;

    ScriptObject* records = LegacyEmitter_GetParticles(emitterWrapper);
    ASSERT_EQ(GetScriptArrayLength(records), 3u);
    // The array's element class must be the cached record class, not merely one of the same size.
    EXPECT_EQ(runtime.Api().GetElementClass(runtime.Api().GetObjectClass(records)),
              GetLegacyParticleScriptClasses()->particle);
    auto* first = static_cast<LegacyParticleScriptRecord*>(ScriptArrayElementAddress(records, 0, 60));
    EXPECT_EQ(first[2].position.x, 50.0f);
    EXPECT_EQ(first[1].energy, emitter->GetParticleArray()[1].energy);
    first[1].energy = 0.0f; // dropped on the way back in
    // Scripts use degrees while the particle holds radians, so 90 comes back as half of pi.
    first[0].rotation = 90.0f;
    LegacyEmitter_SetParticles(emitterWrapper, records);
    // Three records went in and the one with no energy was left out; the record at index 0 keeps
    // its place.
    ASSERT_EQ(emitter->GetParticleArray().size(), 2u);
    EXPECT_NEAR(emitter->GetParticleArray()[0].rotation, 3.14159265f / 2.0f, 1e-6f);

    LegacyEmitScriptParams one{
        Vector3(1, 2, 3), Vector3(0, 1, 0), 0.5f, 4.0f, {1.0f, 0.5f, 0.0f, 1.0f}, 0.0f, 0.0f};
    LegacyEmitter_EmitOne(emitterWrapper, &one);
    ASSERT_EQ(emitter->GetParticleArray().size(), 3u);
    // The single particle is appended after the two that were kept, hence index 2.
    const LegacyParticle& made = emitter->GetParticleArray()[2];
    EXPECT_EQ(made.position.z, 3.0f);
    // 0.5 * 255 = 127.5, rounded up.
    EXPECT_EQ(made.color.g, 128);
    LegacyEmitter_ClearParticles(emitterWrapper);
    EXPECT_EQ(LegacyEmitter_GetParticleCount(emitterWrapper), 0);
}

TEST_F(LegacyBindingsTest, TheModuleRegistersTheTableItWasHanded)
{
    // The tables must be installed before the module registers, since registering takes the
    // methods from them.
    InstallLegacyParticleScriptBindings();
    RegisterLegacyParticleBindings();
    // One method of the emitter and one of the renderer are looked up by their full script names.
    EXPECT_NE(runtime.Control().FindNativeMethod("GannetCore.LegacyParticleEmitter::get_particles"), nullptr);
    EXPECT_NE(runtime.Control().FindNativeMethod("GannetCore.LegacyParticleRenderer::set_uvTiles"), nullptr);
    // Takes the tables away again, so that they do not stay installed beyond this test.
    SetLegacyParticleScriptBindingTables(nullptr, nullptr);
}
