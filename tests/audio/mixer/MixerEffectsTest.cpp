#include "audio/mixer/MixerEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

FaderState Fader(uint32_t flags, float current, float target)
{
    FaderState s{};
    s.Init(48000);
    s.flags = flags;
    s.currentGain = current;
    s.targetGain = target;
    return s;
}

TEST(MixerEffects, FaderRampsOverOneBlockAndPassesTheUnitGainUnchanged)
{
    std::vector<float> in(4 * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.1f * float(i + 1) + 1e-7f;
    std::vector<float> out(in.size());

    FaderState unit = Fader(kFaderApplyGain, 0.25f, 1.0f);
    RunFader(unit, in.data(), out.data(), 4, 2);
    EXPECT_EQ(std::memcmp(in.data(), out.data(), in.size() * sizeof(float)), 0);
    EXPECT_EQ(unit.currentGain, 0.25f);

    // From 1 to 0.5 over four frames; both channels of a frame share the gain.
    FaderState ramp = Fader(kFaderApplyGain, 1.0f, 0.5f);
    RunFader(ramp, in.data(), out.data(), 4, 2);
    const float gains[4] = {0.875f, 0.75f, 0.625f, 0.5f};
    for (uint32_t f = 0; f < 4; ++f)
        for (uint32_t c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ(out[f * 2 + c], in[f * 2 + c] * gains[f]) << f << c;
    EXPECT_EQ(ramp.currentGain, 0.5f);

    // Without the gain bit the target is ignored; the countdown drains to 0.
    FaderState off = Fader(0, 1.0f, 0.0f);
    off.keepAlive = 6;
    RunFader(off, in.data(), out.data(), 4, 2);
    EXPECT_EQ(out, in);
    EXPECT_EQ(off.keepAlive, 2);
    RunFader(off, in.data(), out.data(), 4, 2);
    EXPECT_EQ(off.keepAlive, 0);
}

TEST(MixerEffects, MetersCoverTheFirstEightChannelsWithPeakAndPowerBallistics)
{
    constexpr int32_t channels = 10;
    constexpr uint32_t frames = 4800;
    std::vector<float> in(frames * channels, 0.0f);
    for (uint32_t f = 0; f < frames; ++f)
    {
        in[f * channels + 1] = 0.5f;   // metered
        in[f * channels + 9] = 0.9f;   // beyond the eighth channel
    }
    std::vector<float> out(in.size());
    FaderState s = Fader(kFaderMetering | kFaderMeasureOutput, 1.0f, 1.0f);
    RunFader(s, in.data(), out.data(), frames, channels);
    EXPECT_FLOAT_EQ(s.peak, 0.5f);
    EXPECT_FLOAT_EQ(s.heldPeak, 0.5f);
    // 100 ms of a steady signal: the power follower is on its way to 0.25.
    EXPECT_GT(s.power, 0.05f);
    EXPECT_LT(s.power, 0.25f);
    // The output power sees every channel.
    EXPECT_GT(s.outputPower, s.power);

    // Silence: the peak falls, the held peak stays for the hold time.
    std::vector<float> silence(in.size(), 0.0f);
    RunFader(s, silence.data(), out.data(), frames, channels);
    EXPECT_LT(s.peak, 0.5f);
    EXPECT_GT(s.peak, 0.05f);
    EXPECT_FLOAT_EQ(s.heldPeak, 0.5f);
}

TEST(MixerEffects, SendAddsItsRampedLevelAndReceiveAddsTheSlice)
{
    const std::vector<float> in = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<float> out(4), slice(4, 0.0f);
    MixerEffectState send{};
    send.sideChain = slice.data();
    RunSend(send, in.data(), out.data(), 2, 2);
    EXPECT_EQ(out, in);
    EXPECT_EQ(slice, std::vector<float>(4, 0.0f));

    send.level = 1.0f;
    RunSend(send, in.data(), out.data(), 2, 2);
    EXPECT_EQ(slice, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(send.sendLevel, 1.0f);

    RunReceive(slice.data(), in.data(), out.data(), 2, 2);
    EXPECT_EQ(out, (std::vector<float>{1.25f, 1.5f, 1.75f, 2.0f}));
    const std::vector<float> cleared(4, 0.0f);
    RunReceive(cleared.data(), in.data(), out.data(), 2, 2);
    EXPECT_EQ(out, in);
}

// The steady gain the duck settles on for a constant input and side-chain.
float SettledGainDb(float threshold, float ratio, float knee, float mix, float own, float side)
{
    MixerDuckState s{};
    s.gain = 1.0f;
    s.parameters[kDuckThreshold] = threshold;
    s.parameters[kDuckRatio] = ratio;
    s.parameters[kDuckKnee] = knee;
    s.parameters[kDuckSideChainMix] = mix;
    const uint32_t frames = 512;
    std::vector<float> in(frames * 2, own), sc(frames * 2, side), out(frames * 2);
    RunDuck(s, 48000, sc.data(), in.data(), out.data(), frames, 2);
    EXPECT_FLOAT_EQ(out.back(), own * s.gain);
    return MixerGainToDecibels(s.gain);
}

TEST(MixerEffects, DuckFollowsItsDetectorAndTheKneeCurve)
{
    // Attack and release of 0 follow at once. A signal 20 dB over a -20 dB
    // threshold at 4:1 loses 15 dB.
    EXPECT_NEAR(SettledGainDb(-20.0f, 4.0f, 0.0f, 0.0f, 1.0f, 0.0f), -15.0f, 0.01f);
    // With side-chain mix 1 only the side-chain counts.
    EXPECT_NEAR(SettledGainDb(-20.0f, 4.0f, 0.0f, 1.0f, 1.0f, 0.0f), 0.0f, 0.01f);
    EXPECT_NEAR(SettledGainDb(-20.0f, 4.0f, 0.0f, 1.0f, 0.01f, 1.0f), -15.0f, 0.01f);
    // Below the knee nothing; at the threshold inside a 10 dB knee a quarter of
    // the slope over half the knee: (1/4 - 1) x 5^2 / 20.
    EXPECT_NEAR(SettledGainDb(-20.0f, 4.0f, 10.0f, 0.0f, 0.01f, 0.0f), 0.0f, 0.01f);
    EXPECT_NEAR(SettledGainDb(0.0f, 4.0f, 10.0f, 0.0f, 1.0f, 0.0f), -0.75f * 25.0f / 20.0f, 0.01f);
}

} // namespace
