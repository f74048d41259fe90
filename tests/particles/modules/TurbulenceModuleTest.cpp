/*
 * Checks the turbulence noise first as plain mathematics and then as a particle module. The noise
 * tests compare derivatives, octave sums and the curl field with values worked out from single
 * noise samples. The module tests then run Step on small particle stores and read the result from
 * the animated velocity, which starts at zero in a new fixture. The scroll offset is state that
 * Step leaves in the module, so comparisons between runs use separate modules. The last test
 * starts the background job queue itself and shuts it down before it compares results.
 */
#include "ModuleStepSupport.h"
#include "app/GlobalJobQueue.h"
#include "app/JobQueue.h"
#include "particles/modules/TurbulenceModule.h"
#include "particles/modules/TurbulenceNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// The noise works on four positions at once. Tests that fill all lanes with one value through At
// need to read only one of them.
float Lane0(__m128 v)
{
    return _mm_cvtss_f32(v);
}

NoiseCoords4 At(float a, float b = 0.0f, float c = 0.0f)
{
    return NoiseCoords4{{_mm_set1_ps(a), _mm_set1_ps(b), _mm_set1_ps(c)}};
}

// A store of n particles spread over a few units, of every age.
struct TurbulenceFixture : ModuleStepFixture
{
    // The moduli 17, 11 and 7 share no factor, so a position triple comes back only after 1309
    // particles. Ages are percentages of a lifetime and run from 0 to 99 here.
    explicit TurbulenceFixture(uint32_t n) : ModuleStepFixture(n)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            particles.positionX[i] = 0.37f * float(i % 17);
            particles.positionY[i] = 0.23f * float(i % 11) - 1.0f;
            particles.positionZ[i] = 0.11f * float(i % 7);
            particles.age[i] = float(i % 100);
        }
    }
};

// The default mode is the module's own default, 2. The mode is stored unchecked, so a test can
// pass a value outside 0 to 2 and see how Step handles it.
TurbulenceModule EnabledTurbulence(int32_t mode = 2)
{
    TurbulenceModule m;
    m.enabled = true;
    m.noiseDimensionMode = mode;
    return m;
}

} // namespace

TEST(TurbulenceNoise, DerivativesMatchCentralDifferences)
{
    // At a lattice point w and w' vanish: the derivative is the corner's gradient, +1 or -1.
    for (float x : {0.0f, 1.0f, 5.0f, -3.0f})
        EXPECT_EQ(std::fabs(Lane0(GradientNoise(1, At(x), _mm_set1_ps(1.0f)).d0)), kTurbulenceNoiseScale[0]);
    // The step is a compromise: a larger one adds truncation error, a smaller one loses the
    // difference of two nearby floats to rounding. The tolerance of 2e-2 leaves room for both.
    const float h = 1e-3f;
    const __m128 frequency = _mm_set1_ps(0.7f);
    for (int d = 1; d <= 3; ++d)
        for (int k = 0; k < 20; ++k)
        {
            // The 20 points cover positive and negative coordinates, x from -2 to about 5 and z
            // from 0 down to about -5.5, so cells below zero are tested too.
            const float p[3] = {0.37f * float(k) - 2.0f, 0.61f * float(k) + 0.3f, -0.29f * float(k)};
            const NoiseSample4 s = GradientNoise(d, At(p[0], p[1], p[2]), frequency);
            // The shift is applied to the position before the frequency scales it. The derivatives
            // must therefore contain the factor 0.7; a derivative by the scaled coordinate would
            // miss the expected value.
            auto value = [&](int axis, float delta) {
                float q[3] = {p[0], p[1], p[2]};
                q[axis] += delta;
                return Lane0(GradientNoise(d, At(q[0], q[1], q[2]), frequency).value);
            };
            EXPECT_NEAR(Lane0(s.d0), (value(0, h) - value(0, -h)) / (2 * h), 2e-2f) << "dimension " << d;
            // One-dimensional noise does not depend on the second coordinate, so its second
            // derivative has to be exactly 0 and not merely small.
            if (d > 1)
                EXPECT_NEAR(Lane0(s.d1), (value(1, h) - value(1, -h)) / (2 * h), 2e-2f) << "dimension " << d;
            else
                EXPECT_EQ(Lane0(s.d1), 0.0f);
        }
}

TEST(TurbulenceNoise, OctavesWeightTheirSamples)
{
    const NoiseCoords4 c = At(1.3f, -0.4f, 2.2f);
    const __m128 f = _mm_set1_ps(0.5f);
    const NoiseSample4 single = GradientNoise(3, c, f);
    const NoiseSample4 one = FractalNoise(3, c, f, 1, 2.0f, 0.5f);
    EXPECT_EQ(Lane0(one.d0), Lane0(single.d0));
    // With an amplitude factor of 0 the four octaves weigh 1, 0, 0 and 0. The sum of weights stays
    // 1, so dividing by it must give back the single sample bit for bit.
    const NoiseSample4 silent = FractalNoise(3, c, f, 4, 2.0f, 0.0f);
    EXPECT_EQ(Lane0(silent.d0), Lane0(single.d0)) << "an amplitude of 0 keeps the weight at 1";
    const NoiseSample4 two = FractalNoise(3, c, f, 2, 2.0f, 0.5f);
    // The second octave runs at 0.5 * 2 = 1.0 and weighs 0.5. The weighted sum is divided by 1 +
    // 0.5, which is the 1.5 in the next expectation.
    const NoiseSample4 second = GradientNoise(3, c, _mm_set1_ps(1.0f));
    EXPECT_NEAR(Lane0(two.d1), (Lane0(single.d1) + 0.5f * Lane0(second.d1)) / 1.5f, 1e-5f);
}

TEST(TurbulenceNoise, CurlIsDivergenceFreeAndOneDimensionIsItsDerivatives)
{
    const float h = 1e-3f;
    const __m128 f = _mm_set1_ps(0.8f);
    for (int k = 0; k < 16; ++k)
    {
        const float x = 0.41f * float(k) - 3.0f, y = 0.17f * float(k) + 1.0f, z = -0.53f * float(k) + 0.2f;
        // Samples the whole field at a shifted point. The fixed 0.3 is added to the coordinates,
        // as the one-dimensional expectations below show.
        auto field = [&](float dx, float dy, float dz) {
            return TurbulenceCurl(3, _mm_set1_ps(x + dx), _mm_set1_ps(y + dy), _mm_set1_ps(z + dz), 0.3f, f, 2,
                                  2.0f, 0.5f);
        };
        // Sums du/dx, dv/dy and dw/dz, each as a central difference. A curl has no divergence, so
        // the three must cancel; a wrong sign or a swapped derivative in one component would leave
        // a remainder.
        const float divergence = (Lane0(field(h, 0, 0).u) - Lane0(field(-h, 0, 0).u) + Lane0(field(0, h, 0).v) -
                                  Lane0(field(0, -h, 0).v) + Lane0(field(0, 0, h).w) - Lane0(field(0, 0, -h).w)) /
                                 (2 * h);
        EXPECT_NEAR(divergence, 0.0f, 5e-2f) << "point " << k;
        // One octave has weight 1, so the result can be compared exactly with plain noise samples.
        const TurbulenceField4 flat = TurbulenceCurl(1, _mm_set1_ps(x), _mm_set1_ps(y), _mm_set1_ps(z), 0.3f, f, 1,
                                                     2.0f, 0.5f);
        const float c = kTurbulenceDecorrelationOffset;
        // These are exact comparisons, so the order of the float additions matters: x + c + 0.3f
        // may round differently from x + (c + 0.3f).
        EXPECT_EQ(Lane0(flat.u), Lane0(GradientNoise(1, At(y + 0.3f), f).d0)) << "U = C0";
        EXPECT_EQ(Lane0(flat.v), Lane0(GradientNoise(1, At(z + 0.3f), f).d0)) << "V = A0";
        EXPECT_EQ(Lane0(flat.w), Lane0(GradientNoise(1, At(x + c + 0.3f), f).d0)) << "W = B0";
    }
}

TEST(TurbulenceNoise, PositionsFarOutsideTheLatticeStayInsideTheTables)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // None of these values has a cell number that fits a 32-bit integer, so the table index cannot
    // rely on a meaningful conversion from float to integer.
    for (float p : {1e12f, -1e12f, 3e38f, inf, -inf, nan})
        for (int d = 1; d <= 3; ++d)
        {
            // Only that the tables are read inside their bounds (the address
            // sanitizer build checks it); the values carry no meaning here.
            const NoiseSample4 s = GradientNoise(d, At(p, p, p), _mm_set1_ps(1.0f));
            (void)s;
        }
    // A valid far position is still noise of that cell.
    const float far = float(kTurbulenceNoisePeriod) * 3.0f + 0.25f;
    // Three whole periods away the lattice repeats, so only the fraction 0.25 counts and both
    // samples must be equal, not just close.
    EXPECT_EQ(Lane0(GradientNoise(2, At(far, 1.5f), _mm_set1_ps(1.0f)).d0),
              Lane0(GradientNoise(2, At(0.25f, 1.5f), _mm_set1_ps(1.0f)).d0));
}

TEST(TurbulenceModule, DefaultsAndStoredForm)
{
    TurbulenceModule m;
    EXPECT_FALSE(m.enabled);
    EXPECT_EQ(m.strengthX.mode, 0);
    EXPECT_EQ(m.strengthX.scalar, 1.0f);
    EXPECT_EQ(m.octaveCount, 1);
    EXPECT_EQ(m.noiseDimensionMode, 2);
    EXPECT_TRUE(m.divideByFrequency);
    EXPECT_EQ(m.octaveAmplitudeFactor, m.frequency);

    // The octave count, the dimension mode and the frequency are put outside their ranges on
    // purpose. They are stored as they are, and Validate brings them into range after reading.
    m.enabled = m.separateAxes = m.remapEnabled = true;
    m.octaveCount = 9;
    m.noiseDimensionMode = -1;
    m.frequency = 0.0f;
    m.octaveFrequencyFactor = 3.0f;
    m.scrollSpeed.SetScalar(0.25f);
    // The size of one stored curve is measured, so the layout check below does not depend on how
    // many bytes a curve takes.
    const size_t curve = WriteWith([&](auto& w) { m.strengthX.Transfer(w, "x"); }).size();
    const auto bytes = WriteWith([&](auto& w) { m.Transfer(w); });
    // base, three curves, flag, frequency, flag, four words, four curves, the last byte unaligned.
    ASSERT_EQ(bytes.size(), 4 + 3 * curve + 4 + 4 + 4 + 16 + 4 * curve + 1);
    // The 12 bytes after the three curves are a flag, the frequency and another flag, which makes
    // the octave count the first of the four words. It is copied out because the byte buffer
    // promises no alignment for an int32_t.
    int32_t octaves;
    std::memcpy(&octaves, bytes.data() + 4 + 3 * curve + 12, 4);
    EXPECT_EQ(octaves, 9);
    EXPECT_EQ(bytes.back(), 1);
    TurbulenceModule read;
    ReadWith(bytes, [&](auto& r) { read.Transfer(r); });
    read.Validate();
    EXPECT_TRUE(read.separateAxes && read.remapEnabled);
    EXPECT_EQ(read.octaveCount, 4);
    EXPECT_EQ(read.noiseDimensionMode, 0);
    EXPECT_EQ(read.frequency, kMinTurbulenceFrequency);
    EXPECT_EQ(read.octaveFrequencyFactor, 3.0f);
    EXPECT_EQ(read.scrollSpeed.scalar, 0.25f);
    // The lower end of the octave range. The module read into still holds 4 from above, so a
    // result of 1 shows that the stored 0 replaced it and was then raised.
    TurbulenceModule low;
    low.octaveCount = 0;
    const auto zero = WriteWith([&](auto& w) { low.Transfer(w); });
    ReadWith(zero, [&](auto& r) { read.Transfer(r); });
    read.Validate();
    EXPECT_EQ(read.octaveCount, 1);
}

TEST(TurbulenceModule, JobSplit)
{
    // A job takes at most 500 particles, and the chunk is rounded up to a multiple of four. For
    // 1001 particles that gives 3 jobs, 1001 / 3 rounded up to 334, and then 336.
    struct Case
    {
        uint32_t n, jobs, chunk;
    } cases[] = {{4, 1, 4}, {500, 1, 500}, {501, 2, 252}, {1000, 2, 500}, {1001, 3, 336}, {100000, 200, 500}};
    for (const Case& c : cases)
    {
        const TurbulenceJobSplit s = SplitTurbulenceJobs(c.n);
        EXPECT_EQ(s.jobCount, c.jobs) << c.n;
        EXPECT_EQ(s.chunk, c.chunk) << c.n;
        // A chunk that was no multiple of four would let two jobs share one group of four lanes.
        // The next check makes sure that rounding never leaves particles without a job.
        EXPECT_EQ(s.chunk % 4, 0u);
        EXPECT_GE(s.chunk * s.jobCount, c.n);
    }
    // The last job gets what the full chunks leave over, here 501 - 252 = 249 particles, so it may
    // end inside a group of four.
    EXPECT_EQ(501u - SplitTurbulenceJobs(501).chunk, 249u);
}

TEST(TurbulenceModule, StepScrollsAndAddsTheField)
{
    TurbulenceModule m = EnabledTurbulence();
    m.scrollSpeed.SetScalar(2.0f);
    // 37 is nine groups of four and one particle more, so the step also meets a group that is only
    // partly filled.
    TurbulenceFixture f(37);
    f.state.playbackTime = 1.0f;
    m.Step(f.playback, f.state, f.particles, 0, f.Count(), ModuleStepFixture::Step(0.25f));
    // The scroll moves by speed times step time, 2 * 0.25 = 0.5, and stays in the module until
    // ResetScroll.
    EXPECT_FLOAT_EQ(m.scrollOffset, 0.5f);
    float moved = 0.0f;
    for (uint32_t i = 0; i < f.Count(); ++i)
        moved += f.Animated(i).Magnitude();
    EXPECT_GT(moved, 0.0f);
    m.ResetScroll();
    EXPECT_EQ(m.scrollOffset, 0.0f);

    // The same seed samples the same region; another seed another.
    auto run = [](uint32_t seed, TurbulenceModule& module) {
        TurbulenceFixture g(8);
        g.playback.randomSeed = seed;
        module.Step(g.playback, g.state, g.particles, 0, g.Count(), ModuleStepFixture::Step(0.1f));
        return g.Animated(3);
    };
    TurbulenceModule a = EnabledTurbulence(), b = EnabledTurbulence();
    const Vector3 first = run(7, a);
    EXPECT_EQ(first, run(7, b));
    EXPECT_NE(first, run(8, b));

    // A strength of 0 adds nothing, nor does a remap curve at 0, nor a bad mode.
    struct Case
    {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to plain function pointers.
        void (*set)(TurbulenceModule&);
    } cases[] = {
        {"strength 0", [](TurbulenceModule& t) { t.strengthX.SetScalar(0.0f); }},
        {"remap at 0",
         [](TurbulenceModule& t) {
             t.remapEnabled = true;
             t.remapCurveX.mode = 0;
             t.remapCurveX.SetScalar(0.0f);
         }},
        {"mode 3", [](TurbulenceModule& t) { t.noiseDimensionMode = 3; }},
    };
    for (const Case& c : cases)
    {
        TurbulenceModule t = EnabledTurbulence();
        c.set(t);
        TurbulenceFixture g(8);
        // Validate is not called before this step, so Step itself has to cope with mode 3.
        t.Step(g.playback, g.state, g.particles, 0, g.Count(), ModuleStepFixture::Step(0.1f));
        for (uint32_t i = 0; i < g.Count(); ++i)
            EXPECT_EQ(g.Animated(i), Vector3(0, 0, 0)) << c.name;
    }
}

TEST(TurbulenceModule, EveryKernelBySeparateAxesAndTheDefaultRemap)
{
    for (int32_t mode = 0; mode < 3; ++mode)
    {
        EXPECT_NE(SelectTurbulenceKernel(mode, false), SelectTurbulenceKernel(mode, true));
        TurbulenceModule shared = EnabledTurbulence(mode), separate = EnabledTurbulence(mode);
        separate.separateAxes = true;
        separate.strengthY.SetScalar(0.0f);
        TurbulenceModule remapped = EnabledTurbulence(mode);
        remapped.remapEnabled = true;
        remapped.strengthX.SetScalar(0.01f);
        TurbulenceModule weak = EnabledTurbulence(mode);
        weak.strengthX.SetScalar(0.01f);
        // The four fixtures start out identical, so particle i has the same position and seed in
        // each, and any difference in velocity comes from the module settings alone.
        TurbulenceFixture a(12), b(12), c(12), d(12);
        shared.Step(a.playback, a.state, a.particles, 0, 12, ModuleStepFixture::Step(0.1f));
        separate.Step(b.playback, b.state, b.particles, 0, 12, ModuleStepFixture::Step(0.1f));
        remapped.Step(c.playback, c.state, c.particles, 0, 12, ModuleStepFixture::Step(0.1f));
        weak.Step(d.playback, d.state, d.particles, 0, 12, ModuleStepFixture::Step(0.1f));
        for (uint32_t i = 0; i < 12; ++i)
        {
            // With shared axes strengthX scales all three components. With separate axes x and z
            // keep their default strength and must match, while y follows its own strength of 0.
            EXPECT_EQ(b.particles.animatedVelocityX[i], a.particles.animatedVelocityX[i]) << "mode " << mode;
            EXPECT_EQ(b.particles.animatedVelocityY[i], 0.0f) << "y by its own strength";
            EXPECT_EQ(b.particles.animatedVelocityZ[i], a.particles.animatedVelocityZ[i]);
        }
        EXPECT_EQ(SelectTurbulenceKernel(-1, false), nullptr);
        // The default remap curve leaves the field as it is inside its
        // range of ±2F (strength 0.01 × 1 / F makes that ±0.02 here).
        int inside = 0;
        for (uint32_t i = 0; i < 12; ++i)
        {
            // Each pair holds the remapped component first and the same component without
            // remapping second.
            const float remappedOf[3][2] = {{c.particles.animatedVelocityX[i], d.particles.animatedVelocityX[i]},
                                            {c.particles.animatedVelocityY[i], d.particles.animatedVelocityY[i]},
                                            {c.particles.animatedVelocityZ[i], d.particles.animatedVelocityZ[i]}};
            for (const auto& pair : remappedOf)
            {
                // The frequency cancels in 2F * 0.01 / F = 0.02, so the limit does not depend on
                // its default. Values between 0.0199 and 0.02 go to the other branch, where the
                // tolerance still accepts them.
                if (std::fabs(pair[1]) < 0.0199f)
                {
                    EXPECT_NEAR(pair[0], pair[1], 1e-5f) << "identity remap, mode " << mode;
                    ++inside;
                }
                else
                    EXPECT_NEAR(std::fabs(pair[0]), 0.02f, 1e-5f) << "held to the range";
            }
        }
        // Without this check the test would also pass if every component were held at the limit
        // and the identity part were never tried.
        EXPECT_GT(inside, 0);
    }
}

namespace
{

// The argument of one job. It owns nothing, so the module and the fixture must live until the job
// group has been waited for.
struct NestedStep
{
    TurbulenceModule* module;
    TurbulenceFixture* fixture;
};

// Has the signature the job queue calls, with the argument passed as an untyped pointer. Step
// returns only when its own jobs are done, so this outer job waits inside a worker.
void RunNestedStep(void* data)
{
    NestedStep& s = *static_cast<NestedStep*>(data);
    s.module->Step(s.fixture->playback, s.fixture->state, s.fixture->particles, 0, s.fixture->Count(),
                   ModuleStepFixture::Step(0.1f));
}

} // namespace

// The jobs of a step run inside update jobs on six workers, each step
// waiting for its own; the result is that of a step on one thread.
TEST(TurbulenceModule, NestedJobsFinishInsideUpdateJobs)
{
    TurbulenceModule reference = EnabledTurbulence();
    // 3001 particles are far more than one job takes and no multiple of four, so the step splits
    // and its last job ends on a partial group.
    TurbulenceFixture alone(3001);
    reference.Step(alone.playback, alone.state, alone.particles, 0, alone.Count(), ModuleStepFixture::Step(0.1f));

    StartBackgroundJobQueue("turbulence test", "turbulence worker", 6);
    // Each job has its own module and fixture because Step writes to both, the scroll offset in
    // one and the velocities in the other.
    TurbulenceModule modules[3] = {EnabledTurbulence(), EnabledTurbulence(), EnabledTurbulence()};
    TurbulenceFixture fixtures[3] = {TurbulenceFixture(3001), TurbulenceFixture(3001), TurbulenceFixture(3001)};
    NestedStep steps[3];
    JobDescription jobs[3];
    for (int k = 0; k < 3; ++k)
    {
        steps[k] = NestedStep{&modules[k], &fixtures[k]};
        jobs[k] = JobDescription{&RunNestedStep, &steps[k]};
    }
    JobGroup group;
    ScheduleJobArray(group, jobs, 3, kJobModeQueued);
    // The wait has to come before the shutdown and before the velocities are read, since the jobs
    // work on arrays on this function's stack.
    WaitForJobGroup(group);
    ShutdownDefaultJobQueue();
    // A stride of 97 takes 31 samples per system. As 97 is one more than a multiple of four,
    // successive samples fall in successive lanes.
    for (int k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < alone.Count(); i += 97)
            EXPECT_EQ(fixtures[k].Animated(i), alone.Animated(i)) << "system " << k << ", particle " << i;
}
