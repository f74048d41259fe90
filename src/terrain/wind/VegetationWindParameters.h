/*
 * Holds the tuning values for how vegetation answers wind as plain structs of floats and byte
 * flags, together with the templates that pass them field by field to a serialization pass.
 * VegetationWindParameters nests the settings, which nest the curves and four oscillators. A
 * nested record goes through TransferWindRecord, which opens a composite, calls the record's own
 * Transfer and closes it again, while single floats end in TransferWindFloat. The order of the
 * calls follows the order of the members, so a new field needs a member, a name and a call at the
 * matching place.
 */
#pragma once

#include "math/Vector3.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

// Samples per curve: a value over the clamped wind strength 0..1.
constexpr int32_t kWindCurveSamples = 10;
// One rate curve goes with one phase: VegetationWindState::Update reads rateCurve[k] for k below
// kWindPhaseCount, so this count must not fall below that one.
constexpr int32_t kWindRateCurves = 10;
constexpr int32_t kWindSettingsReservedCount = 17;
constexpr int32_t kWindTripleReservedCount = 4;
constexpr int32_t kWindParameterFlagCount = 28;
// The flags that scale the second curve of oscillator 1 and of oscillator 2 by the lift strength.
constexpr int32_t kWindOscillator1LiftFlag = 3;
// Both numbers are indexes into VegetationWindParameters::flags and must stay below
// kWindParameterFlagCount.
constexpr int32_t kWindOscillator2LiftFlag = 9;

// Defaults that a new asset starts with.
constexpr float kDefaultWindStrengthChangeTime = 2.0f;
constexpr float kDefaultWindDirectionChangeTime = 3.0f;
constexpr float kDefaultWindReciprocalInput = 1.0f;
constexpr float kDefaultWindPassThroughA = 1.0f;
constexpr float kDefaultWindPassThroughB = 1.0f;
// Starts constantA and constantC of a single oscillator; constantB, between them, starts at the
// middle value.
constexpr float kDefaultWindOscillatorOuterConstant = 0.1f;
constexpr float kDefaultWindOscillatorMiddleConstant = 0.5f;
constexpr float kDefaultWindPeriodScale = 1.0f;
constexpr float kDefaultWindReservedValue = 0.25f;

// Sample i holds the value at strength i / 9, and strengths in between are interpolated linearly.
// Strength 0.5 gives 0.5 * 9 = 4.5, halfway between samples 4 and 5.
struct WindCurve
{
    float samples[kWindCurveSamples] = {};
};

// One oscillator that goes with one phase.
struct WindSingleOscillator
{
    // The three curves are sampled at the current strength and published in different vectors:
    // curveA next to the phase, curveB with the side values, where a flag can scale it, and curveC
    // in vector 4.
    WindCurve curveA;
    WindCurve curveB;
    WindCurve curveC;
    // The constants are published as stored, without regard to the strength.
    float constantA = kDefaultWindOscillatorOuterConstant;
    float constantB = kDefaultWindOscillatorMiddleConstant;
    float constantC = kDefaultWindOscillatorOuterConstant;

    template <class Pass> void Transfer(Pass& pass);
};

// One oscillator that goes with three phases.
struct WindTripleOscillator
{
    WindCurve curveA;
    WindCurve curveB;
    WindCurve curveC;
    WindCurve curveD;
    WindCurve curveE;
    // Numerator of the published period ratio 10 * periodScale / rate. With a scale of 1 and a
    // rate of 2 the ratio is 5.
    float periodScale = kDefaultWindPeriodScale;
    // Carried through Transfer so that the values survive a load and save; Publish does not read
    // them.
    float reserved[kWindTripleReservedCount] = {1.0f, 1.0f, kDefaultWindReservedValue, kDefaultWindReservedValue};
    float constantF = 1.0f;

    template <class Pass> void Transfer(Pass& pass);
};

// Its members are floats throughout, which the size check below relies on.
struct VegetationWindSettings
{
    // Duration of a strength change of exactly 1, in the time unit given to Update. Smaller
    // changes take less, down to half of it, and changes above 1 take longer.
    float strengthChangeTime = kDefaultWindStrengthChangeTime;
    // Duration of a turn to the opposite direction; a turn by a right angle takes three quarters
    // of it.
    float directionChangeTime = kDefaultWindDirectionChangeTime;
    // Added to the y of the wind direction before it is normalized for the lift vector; the
    // published main direction is not affected.
    float directionLift = 0.0f;
    float liftScale = 1.0f;
    // Curve k gives the speed of phase k. Curves 5 and 8 are also the divisors of the period
    // ratios of oscillators 3 and 4.
    WindCurve rateCurve[kWindRateCurves];
    // Published as 1 / value, with 0 published as 1 instead of dividing by zero.
    float reciprocalInput = kDefaultWindReciprocalInput;
    float passThroughA = kDefaultWindPassThroughA;
    WindCurve primaryCurve;
    WindCurve sideCurve;
    WindSingleOscillator oscillator1;
    WindSingleOscillator oscillator2;
    WindTripleOscillator oscillator3;
    WindTripleOscillator oscillator4;
    WindCurve finalCurve;
    float passThroughB = kDefaultWindPassThroughB;
    float passThroughC = 1.0f;
    // Stored and written back; nothing reads them at run time.
    float reserved[kWindSettingsReservedCount] = {
        kDefaultWindReservedValue, kDefaultWindReservedValue, kDefaultWindReservedValue, kDefaultWindReservedValue,
        kDefaultWindReservedValue, 0.5f, 0.5f, kDefaultWindReservedValue, 0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 1.0f,
        kDefaultWindReservedValue, 1.0f, 1.0f};

    template <class Pass> void Transfer(Pass& pass);
};

// How a kind of vegetation answers the wind: the stored part of a wind state.
struct VegetationWindParameters
{
    VegetationWindSettings settings;
    // Added after the lift direction has been scaled, so it still contributes when liftStrength is
    // 0.
    Vector3 liftOffset{0.0f, 0.0f, 0.0f};
    float liftStrength = 0.0f;
    // Any nonzero byte counts as set where a flag is tested.
    uint8_t flags[kWindParameterFlagCount] = {};

    template <class Pass> void Transfer(Pass& pass);
};

// 3 curves of 10 samples and 3 constants make 33 floats. These checks stop the build when a member
// is added or padding appears, a reminder to bring Transfer into line.
static_assert(sizeof(WindSingleOscillator) == 33 * 4, "33 floats");
// 5 * 10 samples, the period scale, 4 reserved values and constantF: 50 + 1 + 4 + 1 = 56.
static_assert(sizeof(WindTripleOscillator) == 56 * 4, "56 floats");
// 4 leading floats, 100 rate samples, 2 floats, 2 curves (20), 2 * 33, 2 * 56, the final curve
// (10), 2 floats and 17 reserved: 333.
static_assert(sizeof(VegetationWindSettings) == 333 * 4, "333 floats");

// ---- stored form -------------------------------------------------------------------------------------

// The names of one curve's samples: the curve's name and the sample's index.
#define GANNET_WIND_CURVE_NAMES(p) {p "0", p "1", p "2", p "3", p "4", p "5", p "6", p "7", p "8", p "9"}

namespace wind_fields
{
// Expands to "curveA0" to "curveA9". Both oscillator types share these tables; their fields stay
// apart because each oscillator is transferred inside its own composite.
inline constexpr const char* kCurveA[kWindCurveSamples] = GANNET_WIND_CURVE_NAMES("curveA");
inline constexpr const char* kCurveB[kWindCurveSamples] = GANNET_WIND_CURVE_NAMES("curveB");
inline constexpr const char* kCurveC[kWindCurveSamples] = GANNET_WIND_CURVE_NAMES("curveC");
inline constexpr const char* kCurveD[kWindCurveSamples] = GANNET_WIND_CURVE_NAMES("curveD");
inline constexpr const char* kCurveE[kWindCurveSamples] = GANNET_WIND_CURVE_NAMES("curveE");
inline constexpr const char* kPrimary[kWindCurveSamples] = GANNET_WIND_CURVE_NAMES("primary");
inline constexpr const char* kSide[kWindCurveSamples] = GANNET_WIND_CURVE_NAMES("side");
inline constexpr const char* kFinal[kWindCurveSamples] = GANNET_WIND_CURVE_NAMES("final");
// The underscore separates curve number and sample number: curve 1, sample 0 is "rate1_0".
inline constexpr const char* kRate[kWindRateCurves][kWindCurveSamples] = {
    GANNET_WIND_CURVE_NAMES("rate0_"), GANNET_WIND_CURVE_NAMES("rate1_"), GANNET_WIND_CURVE_NAMES("rate2_"),
    GANNET_WIND_CURVE_NAMES("rate3_"), GANNET_WIND_CURVE_NAMES("rate4_"), GANNET_WIND_CURVE_NAMES("rate5_"),
    GANNET_WIND_CURVE_NAMES("rate6_"), GANNET_WIND_CURVE_NAMES("rate7_"), GANNET_WIND_CURVE_NAMES("rate8_"),
    GANNET_WIND_CURVE_NAMES("rate9_")};
inline constexpr const char* kSettingsReserved[kWindSettingsReservedCount] = {
    "reserved0",  "reserved1",  "reserved2",  "reserved3",  "reserved4",  "reserved5",
    "reserved6",  "reserved7",  "reserved8",  "reserved9",  "reserved10", "reserved11",
    "reserved12", "reserved13", "reserved14", "reserved15", "reserved16"};
inline constexpr const char* kTripleReserved[kWindTripleReservedCount] = {"reserved0", "reserved1", "reserved2",
                                                                           "reserved3"};
inline constexpr const char* kFlags[kWindParameterFlagCount] = {
    "flag0",  "flag1",  "flag2",  "flag3",  "flag4",  "flag5",  "flag6",  "flag7",  "flag8",  "flag9",
    "flag10", "flag11", "flag12", "flag13", "flag14", "flag15", "flag16", "flag17", "flag18", "flag19",
    "flag20", "flag21", "flag22", "flag23", "flag24", "flag25", "flag26", "flag27"};
} // namespace wind_fields

#undef GANNET_WIND_CURVE_NAMES

template <class Pass> void TransferWindFloat(Pass& pass, float& value, const char* name)
{
    pass.TransferScalar(value, name, kFloatTypeName, 0);
}

// names must point to at least kWindCurveSamples strings. The samples go out as separate named
// floats, with no composite around the curve.
template <class Pass> void TransferWindCurve(Pass& pass, WindCurve& curve, const char* const* names)
{
    for (int32_t i = 0; i < kWindCurveSamples; ++i)
        TransferWindFloat(pass, curve.samples[i], names[i]);
}

template <class Pass> void WindSingleOscillator::Transfer(Pass& pass)
{
    TransferWindCurve(pass, curveA, wind_fields::kCurveA);
    TransferWindCurve(pass, curveB, wind_fields::kCurveB);
    TransferWindCurve(pass, curveC, wind_fields::kCurveC);
    TransferWindFloat(pass, constantA, "constantA");
    TransferWindFloat(pass, constantB, "constantB");
    TransferWindFloat(pass, constantC, "constantC");
}

template <class Pass> void WindTripleOscillator::Transfer(Pass& pass)
{
    TransferWindCurve(pass, curveA, wind_fields::kCurveA);
    TransferWindCurve(pass, curveB, wind_fields::kCurveB);
    TransferWindCurve(pass, curveC, wind_fields::kCurveC);
    TransferWindCurve(pass, curveD, wind_fields::kCurveD);
    TransferWindCurve(pass, curveE, wind_fields::kCurveE);
    TransferWindFloat(pass, periodScale, "periodScale");
    for (int32_t i = 0; i < kWindTripleReservedCount; ++i)
        TransferWindFloat(pass, reserved[i], wind_fields::kTripleReserved[i]);
    TransferWindFloat(pass, constantF, "constantF");
}

// When the pass declines the composite, the record keeps the values it has and EndComposite is not
// called, so begin and end stay paired.
template <class Pass, class Record>
void TransferWindRecord(Pass& pass, Record& record, const char* name, const char* typeName)
{
    if (!pass.BeginComposite(name, typeName, &record, 0))
        return;
    record.Transfer(pass);
    pass.EndComposite();
}

// Keep the calls in member order; moving one changes the sequence in which a pass meets the
// fields.
template <class Pass> void VegetationWindSettings::Transfer(Pass& pass)
{
    TransferWindFloat(pass, strengthChangeTime, "strengthChangeTime");
    TransferWindFloat(pass, directionChangeTime, "directionChangeTime");
    TransferWindFloat(pass, directionLift, "directionLift");
    TransferWindFloat(pass, liftScale, "liftScale");
    for (int32_t c = 0; c < kWindRateCurves; ++c)
        TransferWindCurve(pass, rateCurve[c], wind_fields::kRate[c]);
    TransferWindFloat(pass, reciprocalInput, "reciprocalInput");
    TransferWindFloat(pass, passThroughA, "passThroughA");
    TransferWindCurve(pass, primaryCurve, wind_fields::kPrimary);
    TransferWindCurve(pass, sideCurve, wind_fields::kSide);
    TransferWindRecord(pass, oscillator1, "oscillator1", "WindSingleOscillator");
    TransferWindRecord(pass, oscillator2, "oscillator2", "WindSingleOscillator");
    TransferWindRecord(pass, oscillator3, "oscillator3", "WindTripleOscillator");
    TransferWindRecord(pass, oscillator4, "oscillator4", "WindTripleOscillator");
    TransferWindCurve(pass, finalCurve, wind_fields::kFinal);
    TransferWindFloat(pass, passThroughB, "passThroughB");
    TransferWindFloat(pass, passThroughC, "passThroughC");
    for (int32_t i = 0; i < kWindSettingsReservedCount; ++i)
        TransferWindFloat(pass, reserved[i], wind_fields::kSettingsReserved[i]);
}

template <class Pass> void VegetationWindParameters::Transfer(Pass& pass)
{
    TransferWindRecord(pass, settings, "settings", "VegetationWindSettings");
    // The vector goes out as three floats of its own names, not as a nested record.
    TransferWindFloat(pass, liftOffset.x, "liftOffsetX");
    TransferWindFloat(pass, liftOffset.y, "liftOffsetY");
    TransferWindFloat(pass, liftOffset.z, "liftOffsetZ");
    TransferWindFloat(pass, liftStrength, "liftStrength");
    // One byte each and no alignment after them: 28 bytes keep the stream aligned.
    for (int32_t i = 0; i < kWindParameterFlagCount; ++i)
        pass.TransferScalar(flags[i], wind_fields::kFlags[i], kUInt8TypeName, 0);
}
