#pragma once

#include "gfx/plugins/AudioEffectPlugins.h"

#include <cstdint>

class AudioDsp;
class AudioDspConnection;
class PluginEffectDefinitionRef;

// The unit level of the mixer's gains and levels, as a float and as a double.
constexpr float kMixerUnitLevel = 1.0f;
constexpr double kMixerUnitLevelD = 1.0;

// Meter ballistics: the power follower reaches kFaderSmoothingReach of a step
// within kFaderSmoothingSeconds (about a VU meter's 300 ms), the peak falls by
// kFaderPeakFall within kFaderPeakSeconds (about 40 dB in 1.5 s), held values
// stay for kFaderHoldSeconds, then fall 60 dB within kFaderHoldDecaySeconds.
constexpr double kFaderSmoothingReach = 0.99;
constexpr double kFaderSmoothingSeconds = 0.3;
constexpr double kFaderPeakFall = 0.99;
constexpr double kFaderPeakSeconds = 1.5;
constexpr double kFaderHoldSeconds = 1.0;
constexpr double kFaderHoldDecaySeconds = 2.0;
// Added against denormal numbers.
constexpr float kMixerDenormalGuard = 1.0e-18f;
// A target gain this close to the unit level passes the block unchanged.
constexpr float kFaderUnitEpsilon = 1.0e-5f;
constexpr uint32_t kFaderMeteredChannels = 8;

constexpr uint32_t kFaderApplyGain = 1u << 0;
constexpr uint32_t kFaderMetering = 1u << 1;
constexpr uint32_t kFaderMeasureOutput = 1u << 2;

struct FaderChannelMeter
{
    float peak;
    float heldPeak;
    float power;
    float heldPower;
    int32_t peakHold;
    int32_t powerHold;
};

struct FaderState
{
    float targetGain;
    float currentGain;
    float smoothing;
    float peakRelease;
    float holdDecay;
    float outputPower;
    int32_t holdLength;
    uint32_t flags;
    int32_t keepAlive;
    FaderChannelMeter channels[kFaderMeteredChannels];
    float peak;
    float heldPeak;
    float power;
    float heldPower;

    // The coefficients for the output sample rate.
    void Init(int32_t sampleRate);
};

// What the runtime keeps of one effect; the send's user record.
struct MixerEffectState
{
    AudioDsp* effect;
    AudioDspConnection* wet;
    AudioDspConnection* dry;
    float level;
    float sendLevel;
    float* sideChain;
    // The effect sits in its group's chain without connections of its own:
    // its level cross-fades through the unit's wet and dry mix instead.
    bool inChain;
};

// One block of interleaved samples through each effect; the framework's
// callbacks call these, tests may call them directly.
void RunFader(FaderState& state, const float* in, float* out, uint32_t frames, int32_t channels);
void RunSend(MixerEffectState& state, const float* in, float* out, uint32_t frames, int32_t channels);
void RunReceive(const float* sideChain, const float* in, float* out, uint32_t frames, int32_t channels);

// The duck's state (memory category 26, alignment 16): the envelope (power),
// the current gain, then its parameters in order.
enum MixerDuckParameter : int32_t
{
    kDuckThreshold,   // dB
    kDuckRatio,
    kDuckAttack,      // s
    kDuckRelease,     // s
    kDuckMakeUp,      // dB
    kDuckKnee,        // dB
    kDuckSideChainMix, // 0 own input, 1 side-chain input
    kDuckParameterCount
};
struct alignas(16) MixerDuckState
{
    float envelope;
    float gain;
    float parameters[kDuckParameterCount];
};
void RunDuck(MixerDuckState& state, int32_t sampleRate, const float* sideChain, const float* in, float* out,
             uint32_t frames, int32_t channels);
// Decibels of a power and of an amplitude gain.
float MixerPowerToDecibels(float power);
float MixerGainToDecibels(float gain);

// The four effects' definitions, wrapped once for the process.
enum class MixerEffectKind
{
    Fader,
    Send,
    Receive,
    Duck
};
PluginEffectDefinitionRef& GetMixerEffectDefinition(MixerEffectKind kind);
