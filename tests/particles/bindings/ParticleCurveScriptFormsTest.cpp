// Module curves and gradients to and from their script records, with the
// script curve and gradient objects that hold native copies.

#include "../../bindings/WrappedObjectsSupport.h"

#include "bindings/GradientBindings.h"
#include "particles/bindings/ParticleCurveScriptForms.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// Keeps the script objects that hold native curves and gradients, so that each is destroyed once
// when the test ends.
class ParticleCurveFormsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both classes keep their native pointer as the first field.
        EditCoreScriptClasses().AnimationCurveClass = scripts.runtime.EngineObjectClass();
        EditCoreScriptClasses().GradientClass = scripts.runtime.EngineObjectClass();
    }
    void TearDown() override
    {
        for (ScriptObject* curve : curves)
            ScriptCurveDestroy(curve);
        for (ScriptObject* gradient : gradients)
            GradientDestroy(gradient);
    }
    ScriptObject* Curve(std::initializer_list<Keyframe> keys)
    {
        // Allocating the object does not give it a curve; the construct call does, and only then
        // can the native pointer be used. The object goes into curves, so TearDown frees it.
        ScriptObject* object = NewScriptObject(scripts.runtime.EngineObjectClass());
        ScriptCurveConstruct(object);
        const std::vector<Keyframe> list(keys);
        WrappedObjects::Native<KeyframeCurve>(object)->SetKeys(list.data(), uint32_t(list.size()));
        curves.push_back(object);
        return object;
    }
    // The objects a getter made are freed with the test.
    void Keep(const ScriptParticleCurve& value)
    {
        for (ScriptObject* o : {value.minCurve, value.maxCurve})
            if (o)
                curves.push_back(o);
    }
    void Keep(const ScriptParticleGradient& value)
    {
        for (ScriptObject* o : {value.minGradient, value.maxGradient})
            if (o)
                gradients.push_back(o);
    }
    static float OnlyKey(const KeyframeCurve& curve)
    {
        EXPECT_EQ(curve.GetKeyCount(), 1u);
        // NaN compares unequal to everything, so a curve without keys also fails the caller's
        // comparison instead of reading a key that is not there.
        return curve.GetKeyCount() ? curve.GetKey(0).value : std::numeric_limits<float>::quiet_NaN();
    }

    WrappedObjects scripts;
    std::vector<ScriptObject*> curves, gradients;
};

} // namespace

TEST_F(ParticleCurveFormsTest, ConstantsBecomeKeysUnderOneScalarAndReadBack)
{
    ParticleCurve curve;
    ScriptParticleCurve in{};
    in.mode = int32_t(ParticleCurveMode::Constant);
    // Ignored in constant mode: both curves get the key 5 / 5 = 1 under the scalar 5, and the
    // minimum reads back as 0 and not 3.
    in.constantMin = 3.0f;
    in.constantMax = 5.0f;
    SetParticleCurveFromScript(in, curve);
    EXPECT_EQ(curve.scalar, 5.0f);
    EXPECT_EQ(OnlyKey(curve.minCurve), 1.0f);
    EXPECT_EQ(OnlyKey(curve.maxCurve), 1.0f);
    EXPECT_TRUE(curve.fastFormsValid);
    ScriptParticleCurve out{};
    GetParticleCurveForScript(curve, out);
    EXPECT_EQ(out.mode, 0);
    EXPECT_EQ(out.constantMin, 0.0f);
    EXPECT_EQ(out.constantMax, 5.0f);

    // Two constants, and a mode past the known ones, take the constants' branch.
    for (int32_t mode : {int32_t(ParticleCurveMode::RandomBetweenConstants), 7})
    {
        in.mode = mode;
        in.constantMin = 2.0f;
        in.constantMax = 8.0f;
        SetParticleCurveFromScript(in, curve);
        EXPECT_EQ(curve.mode, int16_t(mode));
        // The larger constant becomes the scalar and the keys hold fractions of it: 2 / 8 = 0.25
        // and 8 / 8 = 1.
        EXPECT_EQ(curve.scalar, 8.0f);
        EXPECT_EQ(OnlyKey(curve.minCurve), 0.25f);
        EXPECT_EQ(OnlyKey(curve.maxCurve), 1.0f);
    }
    // The loop ended with mode 7, so the mode is set back before reading. The getter multiplies
    // the keys by the scalar again: 0.25 * 8 = 2.
    curve.mode = int16_t(ParticleCurveMode::RandomBetweenConstants);
    out = {};
    GetParticleCurveForScript(curve, out);
    EXPECT_EQ(out.constantMin, 2.0f);
    EXPECT_EQ(out.constantMax, 8.0f);
    EXPECT_EQ(out.minCurve, nullptr) << "no objects for constants";

    // Both constants at or below 0 still divide by a positive scalar.
    in.mode = int32_t(ParticleCurveMode::RandomBetweenConstants);
    in.constantMin = -1.0f;
    in.constantMax = 0.0f;
    SetParticleCurveFromScript(in, curve);
    EXPECT_EQ(curve.scalar, kScriptCurveConstantFloor);

    // A non-finite constant leaves a curve without keys, which reads back as 0.
    in.constantMin = std::numeric_limits<float>::infinity();
    in.constantMax = 1.0f;
    SetParticleCurveFromScript(in, curve);
    EXPECT_EQ(curve.minCurve.GetKeyCount(), 0u);
    // out still holds 2 from the read above, so the 0 shows that the getter writes the field even
    // when the curve has no keys.
    GetParticleCurveForScript(curve, out);
    EXPECT_EQ(out.constantMin, 0.0f);
}

TEST_F(ParticleCurveFormsTest, CurvesAreCopiedBothWaysAndAMissingObjectGivesTheUnitKey)
{
    ParticleCurve curve;
    ScriptParticleCurve in{};
    in.mode = int32_t(ParticleCurveMode::Curve);
    in.curveMultiplier = 3.0f;
    in.maxCurve = nullptr;
    SetParticleCurveFromScript(in, curve);
    // Without a curve object the native curve gets a single key of 1, so it evaluates to the
    // multiplier alone.
    EXPECT_EQ(OnlyKey(curve.maxCurve), 1.0f);
    EXPECT_EQ(curve.scalar, 3.0f);

    // A straight line from 0 to 1 with slope 1 at both ends, which makes the value at any time in
    // between easy to predict.
    ScriptObject* ramp = Curve({{0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}});
    in.maxCurve = ramp;
    SetParticleCurveFromScript(in, curve);
    ASSERT_EQ(curve.maxCurve.GetKeyCount(), 2u);
    // The ramp is 0.5 at time 0.5, and the multiplier 3 makes it 1.5.
    EXPECT_FLOAT_EQ(_mm_cvtss_f32(curve.Evaluate4(_mm_set1_ps(0.5f), _mm_setzero_ps())), 1.5f);
    // The copy is the curve's own: the script object's later change stays out.
    WrappedObjects::Native<KeyframeCurve>(ramp)->RemoveKeys(0, 0);
    EXPECT_EQ(curve.maxCurve.GetKeyCount(), 2u);

    ScriptParticleCurve out{};
    GetParticleCurveForScript(curve, out);
    // The getter allocates script objects, so its result is handed to Keep before an assertion can
    // leave the test.
    Keep(out);
    EXPECT_EQ(out.mode, 1);
    EXPECT_EQ(out.curveMultiplier, 3.0f);
    ASSERT_NE(out.maxCurve, nullptr);
    EXPECT_NE(out.maxCurve, ramp) << "a new object of its own";
    EXPECT_EQ(WrappedObjects::Native<KeyframeCurve>(out.maxCurve)->GetKeyCount(), 2u);
    // In single-curve mode no object is made for the minimum.
    EXPECT_EQ(out.minCurve, nullptr);

    // Between two curves: both objects, min first.
    in.mode = int32_t(ParticleCurveMode::RandomBetweenCurves);
    // One key at 0.5, unlike the default key of 1, so a minimum that was dropped or swapped with
    // the maximum would show.
    in.minCurve = Curve({{0.0f, 0.5f}});
    SetParticleCurveFromScript(in, curve);
    EXPECT_EQ(OnlyKey(curve.minCurve), 0.5f);
    ScriptParticleCurve both{};
    GetParticleCurveForScript(curve, both);
    Keep(both);
    ASSERT_NE(both.minCurve, nullptr);
    ASSERT_NE(both.maxCurve, nullptr);
    EXPECT_EQ(WrappedObjects::Native<KeyframeCurve>(both.minCurve)->GetKey(0).value, 0.5f);
}

TEST_F(ParticleCurveFormsTest, GradientsAndColoursCrossByMode)
{
    ParticleGradient gradient;
    ScriptParticleGradient in{};
    in.mode = int32_t(ParticleGradientMode::RandomBetweenColors);
    in.minColor = Color(0.0f, 0.5f, 1.0f, 1.0f);
    in.maxColor = Color(1.5f, 0.0f, 0.0f, 1.0f);
    SetParticleGradientFromScript(in, gradient);
    EXPECT_EQ(gradient.maxColor.r, 255) << "a channel past 1 stores the full byte";
    // Compared with FloatToByte itself, as 0.5 * 255 = 127.5 has no exact byte.
    EXPECT_EQ(gradient.minColor.g, uint8_t(FloatToByte(0.5f)));
    ScriptParticleGradient out{};
    GetParticleGradientForScript(gradient, out);
    // The 1.5 was cut to byte 255 on the way in, so it comes back as 1 and not as the value
    // written.
    EXPECT_EQ(out.maxColor.r, 1.0f);
    // Colours pass through eight bits per channel, so one step of 1/255 is allowed.
    EXPECT_NEAR(out.minColor.g, 0.5f, 1.0f / 255.0f);

    // Mode 4 carries only the max gradient, like one gradient.
    ScriptObject* source = NewScriptObject(scripts.runtime.EngineObjectClass());
    GradientConstruct(source);
    // Registered at once, so TearDown frees the object even if a later assertion ends the test.
    gradients.push_back(source);
    SetGradientToColor(*WrappedObjects::Native<Gradient>(source), PackedColor(10, 20, 30, 40));
    in = {};
    in.mode = int32_t(ParticleGradientMode::RandomFromGradient);
    in.maxGradient = source;
    SetParticleGradientFromScript(in, gradient);
    EXPECT_EQ(gradient.mode, int16_t(4));
    EXPECT_EQ(gradient.maxGradient.keys[0], PackedColor(10, 20, 30, 40));
    out = {};
    GetParticleGradientForScript(gradient, out);
    Keep(out);
    EXPECT_EQ(out.mode, 4);
    ASSERT_NE(out.maxGradient, nullptr);
    // As with curves, the getter makes a new object and does not return the one that was set.
    EXPECT_NE(out.maxGradient, source);
    EXPECT_EQ(WrappedObjects::Native<Gradient>(out.maxGradient)->keys[0], PackedColor(10, 20, 30, 40));
    EXPECT_EQ(out.minGradient, nullptr);

    // A missing object gives the default gradient.
    in.maxGradient = nullptr;
    SetParticleGradientFromScript(in, gradient);
    EXPECT_EQ(gradient.maxGradient.keys[0], Gradient().keys[0]);
}
