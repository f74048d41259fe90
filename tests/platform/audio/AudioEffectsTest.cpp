/*
 * Sends known signals through one effect at a time and measures what comes out. The fixture runs
 * an engine whose output is captured in memory, Effect puts a unit on the master group, and Play
 * mixes a mono signal and returns the left channel. Because the unit stays on the master group
 * between calls, a test can play the same signal before and after a change and compare. Sines,
 * seeded noise and single impulses are the inputs; peaks, spectral energy and exact frames are the
 * measures.
 */
#include "platform/audio/AudioEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr uint32_t kBlock = 512;
constexpr int32_t kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// The capture output at 48 kHz stereo; the effect under test sits on the master group.
class BuiltinEffects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
        ASSERT_EQ(system->setOutput(kAudioOutputCapture), kAudioOk);
        ASSERT_EQ(system->setDSPBufferSize(kBlock, 4), kAudioOk);
        ASSERT_EQ(system->setSoftwareFormat(kRate, kAudioFormatPcmFloat, 0, 8, 1), kAudioOk);
        ASSERT_EQ(system->init(32, 0, nullptr), kAudioOk);
        ASSERT_EQ(system->getMasterChannelGroup(&master), kAudioOk);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp stopped at a fatal assertion, so the system can
        // still be null here.
        if (system != nullptr)
        {
            EXPECT_EQ(system->release(), kAudioOk);
        }
    }

    // Sets the listed parameters only, so the others keep their defaults, and puts the unit at
    // index 0 of the master chain, where each later Play passes through it.
    AudioDsp* Effect(int32_t type, std::initializer_list<std::pair<int32_t, float>> parameters)
    {
        AudioDsp* dsp = nullptr;
        EXPECT_EQ(system->createDSPByType(type, &dsp), kAudioOk);
        for (const auto& [index, value] : parameters)
            EXPECT_EQ(dsp->setParameter(index, value), kAudioOk) << "parameter " << index;
        EXPECT_EQ(master->addDSP(dsp, 0), kAudioOk);
        return dsp;
    }

    // Plays the mono samples once and answers the left channel of what was heard.
    std::vector<float> Play(const std::vector<float>& samples, uint32_t extraFrames = 0)
    {
        AudioCreateSoundInfo info;
        // The length is in bytes, four for each float sample.
        info.length = uint32_t(samples.size() * 4);
        info.channels = 1;
        info.defaultFrequency = kRate;
        info.format = kAudioFormatPcmFloat;
        AudioSound* sound = nullptr;
        EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(samples.data()),
                                      kAudioModeOpenMemory | kAudioModeOpenRaw | kAudioModeLoopOff, &info, &sound),
                  kAudioOk);
        AudioChannel channel;
        EXPECT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
        // Drops what earlier plays captured, so frame 0 of the result is frame 0 of this signal.
        system->clearCaptured();
        const uint32_t frames = uint32_t(samples.size()) + extraFrames;
        // Blocks are mixed whole, so the count is rounded up: 512 + 12000 frames need (12512 +
        // 511) / 512 = 25 blocks, which is 12800 frames, and the surplus is not copied out.
        EXPECT_EQ(system->captureBlocks(int32_t((frames + kBlock - 1) / kBlock)), kAudioOk);
        std::vector<float> left(frames);
        for (uint32_t f = 0; f < frames; ++f)
            left[f] = system->capturedSamples()[size_t(f) * 2];
        channel.stop();
        sound->release();
        return left;
    }

    AudioSystem* system = nullptr;
    AudioChannelGroup* master = nullptr;
};

std::vector<float> Sine(double frequency, float amplitude, uint32_t frames)
{
    std::vector<float> out(frames);
    for (uint32_t i = 0; i < frames; ++i)
        out[i] = amplitude * float(std::sin(2.0 * kPi * frequency * i / kRate));
    return out;
}

std::vector<float> Noise(uint32_t frames)
{
    // The fixed seed gives the same noise on each run, so the measured attenuation is repeatable.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    std::vector<float> out(frames);
    for (float& v : out)
        v = value(random);
    return out;
}

// Energy of the window's spectrum from the frequency upwards (a plain DFT).
double EnergyAbove(const std::vector<float>& x, size_t from, size_t length, double frequency)
{
    double energy = 0.0;
    // Rounds up to the first bin at or above the frequency: 4000 x 2048 / 48000 is 170.7, so the
    // sum starts at bin 171. The window keeps strong low bins from leaking into this range.
    const size_t first = size_t(std::ceil(frequency * double(length) / kRate));
    for (size_t k = first; k < length / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (size_t n = 0; n < length; ++n)
        {
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(n) / double(length));   // Hann window
            const double angle = 2.0 * kPi * double(k) * double(n) / double(length);
            re += x[from + n] * w * std::cos(angle);
            im -= x[from + n] * w * std::sin(angle);
        }
        energy += re * re + im * im;
    }
    return energy;
}

float Peak(const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < to && i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}
} // namespace

TEST_F(BuiltinEffects, TypesParametersAndDefaults)
{
    struct Row
    {
        int32_t type;
        int32_t count;
        float firstDefault;
    };
    const Row rows[] = {{kAudioDspLowPass, 2, 5000.0f},   {kAudioDspHighPass, 2, 5000.0f}, {kAudioDspEcho, 5, 500.0f},
                        {kAudioDspDistortion, 1, 0.5f},   {kAudioDspChorus, 7, 0.5f},      {kAudioDspSfxReverb, 14, 0.0f}};
    for (const Row& row : rows)
    {
        AudioDsp* dsp = nullptr;
        ASSERT_EQ(system->createDSPByType(row.type, &dsp), kAudioOk) << row.type;
        float value = -1.0f;
        EXPECT_EQ(dsp->getParameter(0, &value), kAudioOk);
        EXPECT_FLOAT_EQ(value, row.firstDefault) << row.type;
        // Accepting index count - 1 and refusing index count pins the exact number of parameters:
        // the low pass takes index 1 and refuses index 2.
        EXPECT_EQ(dsp->setParameter(row.count - 1, value), kAudioOk) << row.type;
        EXPECT_EQ(dsp->setParameter(row.count, 1.0f), kAudioErrInvalidParam) << row.type;
        EXPECT_EQ(dsp->release(), kAudioOk);
    }
    AudioDsp* none = nullptr;
    EXPECT_EQ(system->createDSPByType(0x10000, &none), kAudioErrUnsupported);
    EXPECT_EQ(system->createDSPByType(1, &none), kAudioErrUnsupported);
}

TEST_F(BuiltinEffects, ALowPassAtOneKilohertzTakesTwentyDecibelsOffWhiteNoiseAboveFour)
{
    const std::vector<float> noise = Noise(16384);
    const std::vector<float> plain = Play(noise);
    Effect(kAudioDspLowPass, {{0, 1000.0f}, {1, 1.0f}});
    const std::vector<float> filtered = Play(noise);
    // The window starts at frame 4096, well after the filter has settled, and covers the same 2048
    // frames of both recordings.
    const double before = EnergyAbove(plain, 4096, 2048, 4000.0);
    const double after = EnergyAbove(filtered, 4096, 2048, 4000.0);
    ASSERT_GT(before, 0.0);
    // These are energies, so the factor is 10 rather than 20: -20 dB means at most a hundredth of
    // the energy is left.
    EXPECT_LE(10.0 * std::log10(after / before), -20.0);
}

TEST_F(BuiltinEffects, AHighPassRemovesALowSineAndKeepsAHighOne)
{
    Effect(kAudioDspHighPass, {{0, 5000.0f}, {1, 1.0f}});
    EXPECT_LT(Peak(Play(Sine(200.0, 0.5f, 8192)), 4096, 8192), 0.01f);
    EXPECT_NEAR(Peak(Play(Sine(15000.0, 0.5f, 8192)), 4096, 8192), 0.5f, 0.05f);
}

TEST_F(BuiltinEffects, TheEchoRepeatsAnImpulseAfterItsDelayWithItsDecay)
{
    // Parameter 0 is 100 ms, which is 4800 frames at 48 kHz. The impulse at frame 10 therefore
    // returns at 4810 with 0.8 and at 9610 with 0.8 x 0.5 = 0.4. The 12000 extra frames keep both
    // repeats inside the recording.
    Effect(kAudioDspEcho, {{0, 100.0f}, {1, 0.5f}, {3, 1.0f}, {4, 0.8f}});
    std::vector<float> impulse(kBlock, 0.0f);
    impulse[10] = 1.0f;
    const std::vector<float> heard = Play(impulse, 12000);
    EXPECT_FLOAT_EQ(heard[10], 1.0f) << "the dry path";
    EXPECT_NEAR(heard[10 + 4800], 0.8f, 1e-5f) << "the wet mix of the first repeat";
    EXPECT_NEAR(heard[10 + 9600], 0.4f, 1e-5f) << "the second repeat has decayed by the ratio";
    EXPECT_LT(Peak(heard, 20, 4800), 1e-6f);
}

TEST_F(BuiltinEffects, DistortionRaisesAQuietSinesPeakAndLevelZeroLeavesItAlone)
{
    AudioDsp* dsp = Effect(kAudioDspDistortion, {{0, 0.0f}});
    const std::vector<float> sine = Sine(440.0, 0.25f, 4096);
    EXPECT_NEAR(Peak(Play(sine), 1024, 4096), 0.25f, 1e-3f);
    ASSERT_EQ(dsp->setParameter(0, 0.9f), kAudioOk);
    const float peak = Peak(Play(sine), 1024, 4096);
    EXPECT_GT(peak, 0.9f);
    // Louder but still limited: the output may reach full scale and no further, apart from
    // rounding.
    EXPECT_LE(peak, 1.0f + 1e-5f);
}

TEST_F(BuiltinEffects, TheChorusAddsDelayedCopiesByItsWetMixes)
{
    AudioDsp* dsp = Effect(kAudioDspChorus, {{0, 1.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}});
    const std::vector<float> sine = Sine(1000.0, 0.25f, 8192);
    const std::vector<float> dryOnly = Play(sine);
    for (size_t i = 1024; i < 8192; ++i)
        ASSERT_NEAR(dryOnly[i], sine[i], 1e-5f);
    // A fresh unit, so no earlier signal sits in its delay line.
    ASSERT_EQ(dsp->release(), kAudioOk);
    Effect(kAudioDspChorus, {{0, 0.0f}, {1, 1.0f}, {2, 0.0f}, {3, 0.0f}});
    const std::vector<float> wetOnly = Play(sine);
    // The bound is 960 frames, or 20 ms at 48 frames a millisecond.
    EXPECT_LT(Peak(wetOnly, 0, 40 * 48 / 2), 1e-6f) << "nothing before the shortest delay";
    EXPECT_NEAR(Peak(wetOnly, 4096, 8192), 0.25f, 0.02f) << "one tap at full mix";
    double difference = 0.0;
    // The peak alone could not tell a delayed copy from the input, since both are sines of the
    // same amplitude. Comparing frame by frame shows the shift.
    for (size_t i = 4096; i < 8192; ++i)
        difference = std::max(difference, double(std::fabs(wetOnly[i] - sine[i])));
    EXPECT_GT(difference, 0.1) << "the tap is delayed";
}

TEST_F(BuiltinEffects, TheReverbKeepsItsDryLevelAndLeavesATailAfterItsDelay)
{
    // Parameter 8 is 0.02 seconds, and 0.02 x 48000 gives the 960 frames that must stay quiet
    // after the dry impulse.
    AudioDsp* dsp = Effect(kAudioDspSfxReverb, {{0, -2000.0f}, {1, 0.0f}, {3, 1.5f}, {5, -10000.0f}, {7, 0.0f},
                                                {8, 0.02f}});
    std::vector<float> impulse(kBlock, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> heard = Play(impulse, 48000);
    EXPECT_NEAR(heard[0], 0.1f, 1e-4f) << "-2000 mB is a tenth";
    EXPECT_LT(Peak(heard, 1, 960), 1e-4f) << "no tail before the reverb delay";
    EXPECT_GT(Peak(heard, 960, 24000), 1e-3f);
    // A silent room gives the dry signal only.
    ASSERT_EQ(dsp->setParameter(1, -10000.0f), kAudioOk);
    // A dry level of 0 mB is a gain of one, so the impulse now comes through at full height. The
    // same unit is played again, so this also shows that nothing of the first tail is left.
    ASSERT_EQ(dsp->setParameter(0, 0.0f), kAudioOk);
    const std::vector<float> again = Play(impulse, 24000);
    EXPECT_NEAR(again[0], 1.0f, 1e-4f);
    EXPECT_LT(Peak(again, 1, 24000), 1e-4f);
}
