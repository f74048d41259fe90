/*
 * Animates one wind state: SetWindInput starts timed transitions towards a new direction or
 * strength, and Update moves both along, samples the rate curves and advances the phases. Update
 * then publishes the results as shader vectors, or publishes a fixed calm block when the state is
 * inactive. Transitions start at lastUpdateTime, so the usual order is to set the input and then
 * update to the new time. AdvancePhases applies the increments of the latest active update to
 * phases that a renderer keeps for itself.
 */
#include "terrain/wind/VegetationWindState.h"

#include <algorithm>
#include <cmath>

namespace
{

// A vector of length zero stays zero, which avoids a division by zero.
Vector3 NormalizeOrZero(const Vector3& v)
{
    const float length = v.Magnitude();
    return length > 0.0f ? v / length : Vector3(0.0f, 0.0f, 0.0f);
}

// Exact comparison without tolerance: the smallest change of a component counts.
bool Differs(const Vector3& a, const Vector3& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// The fraction of a transition at time t; one of zero length is complete.
double TransitionFraction(double t, double start, double end)
{
    // Also keeps 0 / 0 out of the division; a new state, with both times 0, counts as having
    // arrived.
    if (end == start)
        return 1.0;
    return std::clamp((t - start) / (end - start), 0.0, 1.0);
}

} // namespace

// A new target during a running transition starts again from the current value, so nothing jumps.
// Before the first Update, now is minus infinity; start and end are then equal and the transition
// counts as complete.
void VegetationWindState::SetWindInput(const Vector4& wind)
{
    const double now = lastUpdateTime;
    const VegetationWindSettings& settings = parameters.settings;
    const Vector3 to(wind.x, wind.y, wind.z);
    if (Differs(to, targetDirection))
    {
        targetDirection = to;
        startDirection = direction;
        directionStartTime = now;
        // The turn goes through this halfway direction. For opposite directions it is the zero
        // vector, so after normalizing the direction holds its start for the first half and takes
        // the target in the second.
        midDirection = NormalizeOrZero((to + direction) * 0.5f);
        // For unit vectors v is 0 for equal and 1 for opposite directions. A right angle gives v =
        // 0.5 and a factor of 0.75: 2.25 with the default change time of 3.
        const float v = 1.0f - (Dot(direction, to) + 1.0f) * 0.5f;
        directionEndTime = now + double(settings.directionChangeTime * (0.5f * (1.0f - v) + v));
    }
    if (wind.w != targetStrength)
    {
        strengthStartTime = now;
        startStrength = strength;
        // A change from 0 to 0.5 gives the factor 0.5 * 0.5 + 0.5 = 0.75, so 1.5 with the default
        // change time of 2.
        const float h = std::fabs(wind.w - strength);
        strengthEndTime = now + double(settings.strengthChangeTime * (0.5f * (1.0f - h) + h));
        targetStrength = wind.w;
    }
}

bool VegetationWindState::IsChanging() const
{
    return Differs(direction, targetDirection) || strength != targetStrength;
}

// Adds the same increments on each call, so the caller must make sure to call it once per time
// step.
void VegetationWindState::AdvancePhases(WindPhaseRecord& record) const
{
    for (int32_t i = 0; i < kWindPhaseCount; ++i)
        record.phases[i] += phaseIncrements[i];
}

void VegetationWindState::Update(bool active, double time)
{
    // The first update has no earlier time to measure from; a step of 0 keeps infinity out of the
    // phases.
    const double dt = lastUpdateTime == kWindNeverUpdated ? 0.0 : time - lastUpdateTime;
    // Set before the inactive return, so that a later active update does not count the calm span.
    lastUpdateTime = time;
    if (!active)
    {
        PublishCalm();
        return;
    }

    const float f = float(TransitionFraction(time, directionStartTime, directionEndTime));
    // The mean of a smoothstep and a straight line: f = 0.25 gives 0.5 * 0.15625 + 0.125 =
    // 0.203125.
    const float e = 0.5f * (3.0f * f * f - 2.0f * f * f * f) + 0.5f * f;
    Vector3 d;
    // The first half blends start to middle, the second middle to target, each with b running from
    // 0 to 1.
    if (e < 0.5f)
    {
        const float b = 2.0f * e;
        d = midDirection * b + startDirection * (1.0f - b);
    }
    else
    {
        const float b = 2.0f * (e - 0.5f);
        d = targetDirection * b + midDirection * (1.0f - b);
    }
    // Blending unit vectors shortens them, so the length is restored here.
    direction = NormalizeOrZero(d);

    const float g = float(TransitionFraction(time, strengthStartTime, strengthEndTime));
    const float eased = 3.0f * g * g - 2.0f * g * g * g;
    strength = startStrength * (1.0f - eased) + targetStrength * eased;

    // Clamped for the curves and the published value; the member strength may go above 1.
    const float s = std::clamp(strength, 0.0f, 1.0f);
    const float x = s * kWindCurveIndexScale;
    const int32_t i = int32_t(x);
    int32_t i0 = i;
    int32_t i1 = i + 1;
    float fraction = x - float(i);
    // At s = 1, x is 9 and i + 1 would be 10, one past the last sample, so both indexes become 9.
    if (i + 1 >= kWindCurveSamples)
    {
        i0 = i1 = kWindCurveSamples - 1;
        fraction = 0.0f;
    }
    else if (i < 0)
    {
        i0 = i1 = 0;
        fraction = 0.0f;
    }
    for (int32_t k = 0; k < kWindPhaseCount; ++k)
    {
        const float* c = parameters.settings.rateCurve[k].samples;
        const float rate = c[i1] * fraction + c[i0] * (1.0f - fraction);
        // Kept, not just added, because AdvancePhases hands the same step to the renderers'
        // records.
        phaseIncrements[k] = float(double(rate) * dt);
        phases[k] += phaseIncrements[k];
    }
    Publish(s, i0, i1, fraction);
}

// Leaves direction, strength and phases of the state alone. Components that Publish does not write
// are not touched here either.
void VegetationWindState::PublishCalm()
{
    Vector4* v = constants.vectors;
    // Every component the active update writes, with the few that stand still at 1.
    v[0] = Vector4(1, 0, 0, 0);
    v[1] = Vector4(0, 0, 1, 1);
    v[2] = Vector4(0, 0, 0, 0);
    v[3] = Vector4(0, 0, 0, 0);
    v[4].x = v[4].y = 0.0f;
    v[5] = Vector4(0, 0, 0, 0);
    v[6].x = v[6].y = v[6].z = 0.0f;
    v[7].x = v[7].y = 0.0f;
    v[8].x = v[8].y = 0.0f;
    v[8].z = 1.0f;
    v[9] = Vector4(0, 0, 0, 0);
    v[10].x = v[10].y = v[10].z = 0.0f;
    v[11].x = v[11].y = 0.0f;
    v[11].z = 1.0f;
    v[12] = Vector4(0, 0, 0, 0);
    v[13].x = v[13].y = v[13].z = 0.0f;
    v[14] = Vector4(0, 0, 0, 1);
}

// i0 and i1 must be valid sample indexes; the same pair and fraction serve all the curves sampled
// here.
void VegetationWindState::Publish(float s, int32_t i0, int32_t i1, float fraction)
{
    const VegetationWindSettings& p = parameters.settings;
    auto sample = [&](const WindCurve& c) { return c.samples[i1] * fraction + c.samples[i0] * (1.0f - fraction); };
    auto ratio = [&](const WindTripleOscillator& o, int32_t curve)
    {
        const float rate = sample(p.rateCurve[curve]);
        // The threshold keeps a rate near zero from producing a huge ratio; negative rates give 0
        // as well.
        return rate >= kWindPeriodRateThreshold ? 10.0f * o.periodScale / rate : 0.0f;
    };
    const WindSingleOscillator& o1 = p.oscillator1;
    const WindSingleOscillator& o2 = p.oscillator2;
    Vector4* v = constants.vectors;

    v[0] = Vector4(direction.x, direction.y, direction.z, s);
    v[1] = Vector4(phases[0], sample(p.primaryCurve), p.reciprocalInput != 0.0f ? 1.0f / p.reciprocalInput : 1.0f,
                   p.passThroughA);
    v[2] = Vector4(phases[1], sample(o1.curveA), phases[2], sample(o2.curveA));
    v[3] = Vector4(o1.constantB, o1.constantC, o2.constantB, o2.constantC);
    v[4].x = sample(o1.curveC);
    v[4].y = sample(o2.curveC);

    const Vector3 n = NormalizeOrZero(Vector3(direction.x, direction.y + p.directionLift, direction.z));
    const Vector3 u = n * (parameters.liftStrength * p.liftScale) + parameters.liftOffset;
    const float length = u.Magnitude();
    // Split into unit direction and length; a zero lift publishes zeros instead of dividing by
    // zero.
    v[5] = length > 0.0f ? Vector4(u / length, length) : Vector4(0, 0, 0, 0);

    const float side1 = sample(o1.curveB);
    const float side2 = sample(o2.curveB);
    v[6].x = sample(p.sideCurve);
    v[6].y = parameters.flags[kWindOscillator1LiftFlag] ? side1 * parameters.liftStrength : side1;
    v[6].z = parameters.flags[kWindOscillator2LiftFlag] ? side2 * parameters.liftStrength : side2;
    v[7].x = o1.constantA;
    v[7].y = o2.constantA;

    // Oscillators 3 and 4 take three vectors each from vector 8 and 11, with
    // phases 3 to 5 and 6 to 8 and the rate curves 5 and 8 of their last phase.
    auto triple = [&](const WindTripleOscillator& o, Vector4* out, int32_t firstPhase)
    {
        out[0].x = phases[firstPhase];
        out[0].y = sample(o.curveA);
        out[0].z = o.constantF;
        out[1] = Vector4(phases[firstPhase + 1], sample(o.curveB), sample(o.curveC), sample(o.curveD));
        out[2].x = sample(o.curveE);
        // The same index picks the rate curve here and the phase below, so the ratio belongs to
        // the phase published next to it.
        out[2].y = ratio(o, firstPhase + 2);
        out[2].z = phases[firstPhase + 2];
    };
    triple(p.oscillator3, v + 8, 3);
    triple(p.oscillator4, v + 11, 6);

    v[14] = Vector4(phases[9], sample(p.finalCurve), p.passThroughB, p.passThroughC);
}
