/*
 * Implements the mixer's built-in fader, send, receive and duck as sample loops, and wraps them as
 * plug-in effect definitions. The process callbacks fetch the effect's state from the plug-in
 * state and hand it to the matching Run function, which works on interleaved samples. A send adds
 * to a side-chain slice, while receive and duck read the side-chain buffer found in the plug-in
 * state. Gains, envelopes and meters live in the state records between blocks, so consecutive
 * blocks join without a jump in a ramp's start or an envelope. GetMixerEffectDefinition builds the
 * definitions once and returns them by kind.
 */
#include "audio/mixer/MixerEffects.h"

#include "audio/engine/AudioMemory.h"
#include "audio/engine/PluginEffects.h"
#include "core/memory/Allocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns times in seconds into per-sample factors, so it has to run again when the sample rate
// changes. The gains, flags and meter values are left alone.
void FaderState::Init(int32_t sampleRate)
{
    const double rate = double(sampleRate);
    const double smoothingSamples = rate * kFaderSmoothingSeconds;
    // Repeated over smoothingSamples steps, this factor covers kFaderSmoothingReach of the
    // distance to a constant input. With no samples to smooth over it is 1, and the meter follows
    // its input at once.
    smoothing = smoothingSamples > 0.0
                    ? float(1.0 - std::pow(kMixerUnitLevelD - kFaderSmoothingReach, kMixerUnitLevelD / smoothingSamples))
                    : 1.0f;
    const double peakSamples = rate * kFaderPeakSeconds;
    peakRelease = peakSamples > 0.0 ? float(std::pow(kMixerUnitLevelD - kFaderPeakFall, kMixerUnitLevelD / peakSamples))
                                    : 0.0f;
    const double decaySamples = rate * kFaderHoldDecaySeconds;
    // A held value falls to a thousandth over the decay time: for 48000 samples the factor is
    // about 0.999856.
    holdDecay = decaySamples > 0.0 ? float(std::pow(0.001, 1.0 / decaySamples)) : 0.0f;
    holdLength = int32_t(rate * kFaderHoldSeconds);
}

namespace
{

// Keeps a maximum for holdLength samples, then lets it decay until a larger value replaces it.
// With a holdLength of 2, two samples that are not larger leave it unchanged and the third starts
// the decay. An equal value does not restart the hold.
void Hold(float value, float& held, int32_t& counter, const FaderState& s)
{
    if (value > held)
    {
        held = value;
        counter = s.holdLength;
    }
    else if (--counter < 0)
    {
        // Put back to 0 so that the next step decays again and a long silence cannot run the
        // counter down without end.
        counter = 0;
        // The small addend keeps the decaying value out of the slow denormal range.
        held = held * s.holdDecay + kMixerDenormalGuard;
    }
}

} // namespace

// Writes the output first and then measures it, so the meters show the level after the gain. The
// same buffer may serve as in and out.
void RunFader(FaderState& s, const float* in, float* out, uint32_t frames, int32_t channelCount)
{
    const uint32_t channels = channelCount > 0 ? uint32_t(channelCount) : 0;
    const size_t samples = size_t(frames) * channels;
    if ((s.flags & kFaderApplyGain) != 0 && std::fabs(s.targetGain - kMixerUnitLevel) >= kFaderUnitEpsilon &&
        frames != 0)
    {
        const float start = s.currentGain;
        const float step = (s.targetGain - start) / float(frames);
        float gain = start;
        for (uint32_t f = 0; f < frames; ++f)
        {
            // The last frame takes the target itself, so rounding leaves no remainder for the next
            // block. From 1 to 0.5 over four frames the gains are 0.875, 0.75, 0.625 and 0.5.
            gain = f + 1 == frames ? s.targetGain : start + step * float(f + 1);
            const float* x = in + size_t(f) * channels;
            float* y = out + size_t(f) * channels;
            uint32_t c = 0;
            // Four channels at a time, then the rest: six channels take one pass here and two in
            // the loop below. The whole frame shares one gain.
            for (; c + 4 <= channels; c += 4)
            {
                y[c] = x[c] * gain;
                y[c + 1] = x[c + 1] * gain;
                y[c + 2] = x[c + 2] * gain;
                y[c + 3] = x[c + 3] * gain;
            }
            for (; c < channels; ++c)
                y[c] = x[c] * gain;
        }
        s.currentGain = gain;
    }
    else if (in != out)
        std::memcpy(out, in, samples * sizeof(float));

    if ((s.flags & kFaderMetering) != 0)
    {
        // Limits the index into s.channels; further channels are still played but not metered.
        const uint32_t metered = std::min(channels, kFaderMeteredChannels);
        for (uint32_t f = 0; f < frames; ++f)
        {
            const float* y = out + size_t(f) * channels;
            float peak = 0.0f, heldPeak = 0.0f, power = 0.0f, heldPower = 0.0f;
            for (uint32_t c = 0; c < metered; ++c)
            {
                FaderChannelMeter& m = s.channels[c];
                const float x = y[c];
                // Moves the mean power a fraction of the way to the new square. With a smoothing
                // of 0.1, a sample of 0.5 lifts an idle meter to about 0.025.
                m.power = m.power + (x * x - m.power) * s.smoothing + kMixerDenormalGuard;
                Hold(m.power, m.heldPower, m.powerHold, s);
                const float magnitude = std::fabs(x);
                // A peak rises at once and falls by a fixed factor per sample.
                if (magnitude >= m.peak)
                    m.peak = magnitude;
                else
                    m.peak = m.peak * s.peakRelease + kMixerDenormalGuard;
                Hold(m.peak, m.heldPeak, m.peakHold, s);
                peak = std::max(peak, m.peak);
                heldPeak = std::max(heldPeak, m.heldPeak);
                power = std::max(power, m.power);
                heldPower = std::max(heldPower, m.heldPower);
            }
            // Overwritten in each frame, so after the block these hold the last frame's loudest
            // metered channel. An empty block leaves them as they were.
            s.peak = peak;
            s.heldPeak = heldPeak;
            s.power = power;
            s.heldPower = heldPower;
        }
    }

    // Follows the loudest of all channels, including those beyond the metered ones.
    if ((s.flags & kFaderMeasureOutput) != 0)
        for (uint32_t f = 0; f < frames; ++f)
        {
            const float* y = out + size_t(f) * channels;
            float m = 0.0f;
            for (uint32_t c = 0; c < channels; ++c)
                m = std::max(m, std::fabs(y[c]));
            s.outputPower = s.outputPower + (m * m - s.outputPower) * s.smoothing + kMixerDenormalGuard;
        }

    // Counted in frames and stopped at 0: 1000 becomes 488 after a block of 512, then 0.
    if (s.keepAlive > 0)
        s.keepAlive = s.keepAlive > int32_t(frames) ? s.keepAlive - int32_t(frames) : 0;
}

// Passes the input through unchanged and adds a scaled copy to the slice, so several sends can
// share one slice. The level ramps per interleaved sample, not per frame: four stereo frames make
// eight steps. A non-null slice must hold frames times channels samples.
void RunSend(MixerEffectState& s, const float* in, float* out, uint32_t frames, int32_t channels)
{
    const uint32_t n = frames * uint32_t(channels > 0 ? channels : 0);
    float* slice = s.sideChain;
    const float start = s.sendLevel;
    const float target = s.level;
    const float step = n != 0 ? (target - start) / float(n) : 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float level = i + 1 == n ? target : start + step * float(i + 1);
        out[i] = in[i];
        if (slice)
            slice[i] += in[i] * level;
    }
    // Stored even without a slice, so the ramp does not start from an old level once one is set.
    // An empty block keeps the old start.
    if (n != 0)
        s.sendLevel = target;
}

// Without a side chain the input passes through unchanged.
void RunReceive(const float* sideChain, const float* in, float* out, uint32_t frames, int32_t channels)
{
    const uint32_t n = frames * uint32_t(channels > 0 ? channels : 0);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = in[i] + (sideChain ? sideChain[i] : 0.0f);
}

namespace
{

// The envelope reaches (1 - q) of a step within the attack or release time.
constexpr double kDuckReach = 0.01;
// Amplitude gain = power level ^ (slope), slope = (1 / ratio - 1) / 2.
constexpr float kDuckSlopeScale = 0.5f;
// Knees up to this width in dB count as hard, which keeps the division by the knee in RunDuck away
// from zero.
constexpr float kDuckMinimumKnee = 0.01f;
// Bounds the logarithm's argument, so silence reads as -200 dB instead of minus infinity.
constexpr float kDuckPowerGuard = 1.0e-20f;

// Channels count as extra steps because RunDuck advances its one envelope per interleaved sample.
// For 0.1 s at 48000 Hz in stereo that is 9600 steps and a coefficient of about 0.00048. A time of
// 0 gives 1, an immediate jump.
float Coefficient(float seconds, int32_t rate, int32_t channels)
{
    const double samples = double(seconds) * rate * channels;
    return samples <= 0.0 ? kMixerUnitLevel : float(1.0 - std::pow(kDuckReach, 1.0 / samples));
}

} // namespace

float MixerPowerToDecibels(float power)
{
    return 10.0f * std::log10(std::max(power, kDuckPowerGuard));
}

float MixerGainToDecibels(float gain)
{
    return 20.0f * std::log10(std::max(gain, 1.0e-10f));
}

// Derives a gain from the smoothed power of the detector signal and applies it to the input.
// Parameters are converted once per block, so a change takes effect at the next block.
void RunDuck(MixerDuckState& s, int32_t rate, const float* sideChain, const float* in, float* out, uint32_t frames,
             int32_t channels)
{
    const float* p = s.parameters;
    const float attack = Coefficient(p[kDuckAttack], rate, channels);
    const float release = Coefficient(p[kDuckRelease], rate, channels);
    const float makeUp = std::pow(10.0f, p[kDuckMakeUp] / 20.0f);
    // The envelope is a power: the level is its ratio to the threshold's power.
    const float thresholdFactor = std::pow(10.0f, -p[kDuckThreshold] / 10.0f);
    const float ratio = p[kDuckRatio] > 0.0f ? p[kDuckRatio] : kMixerUnitLevel;
    // Ratio 2 gives -0.25: a power of 4 times the threshold, about 6 dB over, yields a gain of
    // 0.707, about -3 dB, and so half the excess remains.
    const float slope = (kMixerUnitLevel / ratio - kMixerUnitLevel) * kDuckSlopeScale;
    const float knee = p[kDuckKnee] > kDuckMinimumKnee ? p[kDuckKnee] : 0.0f;
    // The knee spans knee dB centred on the threshold, in power-level terms.
    const float kneeStart = std::pow(10.0f, -knee / 20.0f);
    // A knee of 10 dB spans power levels from about 0.316 to 3.162, that is 5 dB either side of
    // the threshold. A hard knee makes both ends 1.
    const float kneeEnd = std::pow(10.0f, knee / 20.0f);
    const float mix = p[kDuckSideChainMix];
    const uint32_t n = frames * uint32_t(channels > 0 ? channels : 0);
    float envelope = s.envelope;
    float gain = s.gain;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float x = in[i];
        const float y = sideChain ? sideChain[i] : 0.0f;
        // A mix of 0 listens to the input alone and 1 to the side chain alone; a missing side
        // chain counts as silence.
        const float detector = x + (y - x) * mix;
        const float power = detector * detector + kDuckPowerGuard;
        // Rising power uses the attack coefficient, falling power the release.
        envelope = envelope + (power - envelope) * (envelope < power ? attack : release) + kDuckPowerGuard;
        const float level = envelope * thresholdFactor;
        gain = makeUp;
        if (level >= kneeStart)
        {
            if (level < kneeEnd && knee > 0.0f)
            {
                // Soft knee: the gain reduction grows with the square of the
                // decibels past the knee's start.
                const float z = 10.0f * std::log10(level) + knee * 0.5f;
                // At the knee's end z equals knee, so the reduction is slope times knee dB, the
                // same as the hard formula gives there. For ratio 2 and knee 10 both are -2.5 dB,
                // and the curve has no step.
                gain = makeUp * std::pow(10.0f, (2.0f * slope) * z * z / (2.0f * knee) / 20.0f);
            }
            else
                gain = makeUp * std::pow(level, slope);
        }
        out[i] = x * gain;
    }
    s.envelope = envelope;
    // Kept for DuckGet to report; the next block computes its gain afresh from the envelope.
    s.gain = gain;
}

namespace
{

// The user record handed in at creation (the fader state, the send's effect
// state); the duck keeps its own state's address in the plug-in space.
template <class T> T* HostRecord(PluginAudioEffectState* state)
{
    // The cast is unchecked, so a callback must ask for the type that was stored for its own
    // effect.
    return static_cast<T*>(state->hostData);
}

// The plug-in space holds the bytes of a pointer, copied out so that no alignment of that space is
// assumed.
MixerDuckState* DuckOf(PluginAudioEffectState* state)
{
    MixerDuckState* duck = nullptr;
    std::memcpy(&duck, state->pluginSpace, sizeof duck);
    return duck;
}

// With no fader record the input is copied through, so the signal is not lost.
int32_t FaderProcess(PluginAudioEffectState* state, float* in, float* out, uint32_t length, int32_t, int32_t channels)
{
    if (FaderState* fader = HostRecord<FaderState>(state))
        RunFader(*fader, in, out, length, channels);
    else
        std::memcpy(out, in, size_t(length) * size_t(channels > 0 ? channels : 0) * sizeof(float));
    return 0;
}

int32_t SendProcess(PluginAudioEffectState* state, float* in, float* out, uint32_t length, int32_t, int32_t channels)
{
    if (MixerEffectState* send = HostRecord<MixerEffectState>(state))
        RunSend(*send, in, out, length, channels);
    else
        std::memcpy(out, in, size_t(length) * size_t(channels > 0 ? channels : 0) * sizeof(float));
    return 0;
}

int32_t ReceiveProcess(PluginAudioEffectState* state, float* in, float* out, uint32_t length, int32_t,
                       int32_t channels)
{
    RunReceive(state->sideChainBuffer, in, out, length, channels);
    return 0;
}

// The duck starts with an empty envelope and a unit gain, which reads as 0 dB before the first
// block. Parameters stay 0 until DuckSet stores them; RunDuck treats a ratio of 0 as 1. A failed
// allocation returns 1.
int32_t DuckCreate(PluginAudioEffectState* state)
{
    void* block = AllocateTaggedWithFlags(sizeof(MixerDuckState), 16, kAudioObjectCategory, kAllocateNullOnFailure,
                                          __FILE__, __LINE__);
    if (!block)
        return 1;
    std::memset(block, 0, sizeof(MixerDuckState));
    MixerDuckState* duck = static_cast<MixerDuckState*>(block);
    duck->gain = kMixerUnitLevel;
    std::memcpy(state->pluginSpace, &duck, sizeof duck);
    return 0;
}

int32_t DuckRelease(PluginAudioEffectState* state)
{
    FreeTagged(DuckOf(state), kAudioObjectCategory);
    // Clears the stored address, so that DuckOf no longer yields the freed state.
    std::memset(state->pluginSpace, 0, sizeof(MixerDuckState*));
    return 0;
}

int32_t DuckProcess(PluginAudioEffectState* state, float* in, float* out, uint32_t length, int32_t, int32_t channels)
{
    if (MixerDuckState* duck = DuckOf(state))
        RunDuck(*duck, int32_t(state->sampleRate), state->sideChainBuffer, in, out, length, channels);
    return 0;
}

// Values are stored as given, without clamping to the ranges in the definition; an index outside
// the table is refused with 1.
int32_t DuckSet(PluginAudioEffectState* state, int32_t index, float value)
{
    MixerDuckState* duck = DuckOf(state);
    if (!duck || index < 0 || index >= kDuckParameterCount)
        return 1;
    duck->parameters[index] = value;
    return 0;
}

// Parameters answer their value; the two data slots after them the envelope
// and the gain in decibels.
int32_t DuckGet(PluginAudioEffectState* state, int32_t index, float* value, char*)
{
    MixerDuckState* duck = DuckOf(state);
    if (!duck || !value)
        return 1;
    if (index >= 0 && index < kDuckParameterCount)
        *value = duck->parameters[index];
    else if (index == kDuckParameterCount)
        *value = MixerPowerToDecibels(duck->envelope);
    else if (index == kDuckParameterCount + 1)
        *value = MixerGainToDecibels(duck->gain);
    else
        return 1;
    return 0;
}

// The struct starts zeroed and the copies stop one byte short, so long texts are cut but stay
// terminated. The description keeps the pointer itself, so name must outlive the definition, as a
// string literal does.
PluginAudioParameterDefinition DuckParameter(const char* name, const char* unit, float minimum, float maximum,
                                             float value)
{
    PluginAudioParameterDefinition p{};
    std::strncpy(p.name, name, sizeof p.name - 1);
    std::strncpy(p.unit, unit, sizeof p.unit - 1);
    p.description = name;
    p.minimum = minimum;
    p.maximum = maximum;
    p.defaultValue = value;
    return p;
}

// Fields not set here stay zero, so an effect without parameters or create and release callbacks
// needs nothing more.
PluginAudioEffectDefinition Definition(const char* name, uint32_t flags, PluginAudioEffectProcess process)
{
    PluginAudioEffectDefinition d{};
    d.structSize = sizeof d;
    d.parameterStructSize = sizeof(PluginAudioParameterDefinition);
    d.flags = flags;
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.process = process;
    return d;
}

} // namespace

PluginEffectDefinitionRef& GetMixerEffectDefinition(MixerEffectKind kind)
{
    // Static because the duck's definition keeps a pointer to this table. Rows are told apart by
    // position, so they must follow the order of the duck's parameter indices.
    static PluginAudioParameterDefinition duckParameters[kDuckParameterCount] = {
        DuckParameter("Threshold", "dB", -80.0f, 0.0f, -10.0f),
        DuckParameter("Ratio", "", 1.0f, 20.0f, 2.0f),
        DuckParameter("Attack Time", "s", 0.0f, 10.0f, 0.1f),
        DuckParameter("Release Time", "s", 0.0f, 10.0f, 0.1f),
        DuckParameter("Make-up Gain", "dB", -80.0f, 40.0f, 0.0f),
        DuckParameter("Knee", "dB", 0.0f, 50.0f, 10.0f),
        DuckParameter("Sidechain Mix", "", 0.0f, 1.0f, 1.0f),
    };
    static PluginEffectDefinitionRef fader(Definition("Mixer Fader", 0, &FaderProcess));
    static PluginEffectDefinitionRef send(Definition("Mixer Send", 0, &SendProcess));
    static PluginEffectDefinitionRef receive(
        Definition("Mixer Receive", GANNET_AUDIO_EFFECT_SIDE_CHAIN_TARGET, &ReceiveProcess));
    static PluginEffectDefinitionRef duck(
        [&]
        {
            PluginAudioEffectDefinition d =
                Definition("Mixer Duck Volume", GANNET_AUDIO_EFFECT_SIDE_CHAIN_TARGET, &DuckProcess);
            d.parameterCount = kDuckParameterCount;
            d.parameters = duckParameters;
            d.create = &DuckCreate;
            d.release = &DuckRelease;
            d.setFloatParameter = &DuckSet;
            d.getFloatParameter = &DuckGet;
            return d;
        }());
    // The references stay valid for the rest of the process, and repeated calls return the same
    // objects. A kind not listed gets the duck.
    switch (kind)
    {
    case MixerEffectKind::Fader: return fader;
    case MixerEffectKind::Send: return send;
    case MixerEffectKind::Receive: return receive;
    case MixerEffectKind::Duck:
    default: return duck;
    }
}
