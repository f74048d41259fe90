#include "platform/audio/AudioEngineInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The engine's built-in effects. Each keeps its parameters in the unit's own
// parameter array (set under the system lock, read by the mixer under the
// same lock) and its running state in a BuiltinEffect made with the unit.
// Delay lines are sized on the first block and again only when the channel
// count or the rate changes, so a running effect allocates nothing per block.

namespace
{
constexpr int kMaxEffectChannels = 8;
constexpr float kPi = 3.14159265358979323846f;

float MillibelsToGain(float millibels)
{
    return std::pow(10.0f, millibels / 2000.0f);
}

struct Biquad
{
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1[kMaxEffectChannels] = {}, z2[kMaxEffectChannels] = {};
};

// One delay line per channel in one buffer, channel-major.
struct DelayLines
{
    EngineVector<float, kAudioMemoryDspBuffer> samples;
    uint32_t length = 0;
    int32_t channels = 0;
    uint32_t at = 0;

    void Prepare(uint32_t frames, int32_t channelCount)
    {
        length = std::max<uint32_t>(frames, 1);
        channels = channelCount;
        samples.assign(size_t(length) * size_t(channels), 0.0f);
        at = 0;
    }
    float* Line(int32_t channel) { return samples.data() + size_t(channel) * length; }
    // The sample written `delay` frames before the current one (0 < delay < length).
    float Read(int32_t channel, float delay) const
    {
        float position = float(at) - delay;
        while (position < 0.0f)
            position += float(length);
        const uint32_t i0 = uint32_t(position) % length;
        const uint32_t i1 = (i0 + 1) % length;
        const float frac = position - std::floor(position);
        const float* line = samples.data() + size_t(channel) * length;
        return line[i0] + (line[i1] - line[i0]) * frac;
    }
};

// The reverb's late part: per channel (two at most) a bank of damped combs
// into all-pass diffusers; the early part a single tap of the input.
constexpr int kReverbCombs = 8;
constexpr int kReverbAllPasses = 4;
constexpr uint32_t kReverbCombLengths[kReverbCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr uint32_t kReverbAllPassLengths[kReverbAllPasses] = {556, 441, 341, 225};
constexpr uint32_t kReverbStereoSpread = 23;
constexpr float kReverbInputScale = 0.015f;

struct ReverbLine
{
    EngineVector<float, kAudioMemoryDspBuffer> buffer;
    uint32_t at = 0;
    float store = 0.0f;
};
} // namespace

struct BuiltinEffect
{
    int32_t type = 0;
    int32_t channels = 0;
    int32_t rate = 0;
    // Filters: coefficients for the parameters they were made for.
    Biquad biquad;
    float madeFor[2] = {-1.0f, -1.0f};
    // Echo and chorus.
    DelayLines delay;
    double phase = 0.0;
    // Reverb.
    ReverbLine combs[2][kReverbCombs];
    ReverbLine allPasses[2][kReverbAllPasses];
    DelayLines preDelay;
};

namespace
{
DspImpl* Unit(AudioDspState* state) { return static_cast<DspImpl*>(state->instance); }

struct BuiltinDefaults
{
    int32_t type;
    const char* name;
    int32_t count;
    float values[14];
};
// Defaults and parameter counts per type.
constexpr BuiltinDefaults kBuiltins[] = {
    {kAudioDspMixer, "mixer", 0, {}},
    {kAudioDspLowPass, "low-pass", 2, {5000.0f, 1.0f}},
    {kAudioDspHighPass, "high-pass", 2, {5000.0f, 1.0f}},
    {kAudioDspEcho, "echo", 5, {500.0f, 0.5f, 0.0f, 1.0f, 1.0f}},
    {kAudioDspDistortion, "distortion", 1, {0.5f}},
    {kAudioDspChorus, "chorus", 7, {0.5f, 0.5f, 0.5f, 0.5f, 40.0f, 0.8f, 0.03f}},
    {kAudioDspSfxReverb, "sfx reverb", 14,
     {0.0f, -10000.0f, 0.0f, 1.0f, 0.5f, -10000.0f, 0.02f, 0.0f, 0.04f, 100.0f, 100.0f, 5000.0f, 0.0f, 250.0f}},
};

const BuiltinDefaults* FindBuiltin(int32_t type)
{
    for (const BuiltinDefaults& row : kBuiltins)
        if (row.type == type)
            return &row;
    return nullptr;
}

// Re-sizes the running state for the block's layout; answers false when the
// layout is beyond the effect (then the block passes through).
bool PrepareState(BuiltinEffect& effect, const SystemImpl* system, int32_t channels)
{
    if (channels <= 0 || channels > kMaxEffectChannels)
        return false;
    if (effect.channels == channels && effect.rate == system->sampleRate)
        return true;
    effect.channels = channels;
    effect.rate = system->sampleRate;
    effect.biquad = Biquad{};
    effect.madeFor[0] = effect.madeFor[1] = -1.0f;
    effect.phase = 0.0;
    const double rate = double(effect.rate);
    if (effect.type == kAudioDspEcho)
        effect.delay.Prepare(uint32_t(rate * 5.0) + 2, channels);   // the longest delay, 5 s
    else if (effect.type == kAudioDspChorus)
        effect.delay.Prepare(uint32_t(rate * 0.2) + 2, channels);   // delay plus depth stay below 200 ms
    else if (effect.type == kAudioDspSfxReverb)
    {
        const double scale = rate / 44100.0;
        for (int c = 0; c < 2; ++c)
        {
            const uint32_t spread = c == 0 ? 0 : kReverbStereoSpread;
            for (int k = 0; k < kReverbCombs; ++k)
            {
                effect.combs[c][k].buffer.assign(std::max<size_t>(1, size_t((kReverbCombLengths[k] + spread) * scale)),
                                                 0.0f);
                effect.combs[c][k].at = 0;
                effect.combs[c][k].store = 0.0f;
            }
            for (int k = 0; k < kReverbAllPasses; ++k)
            {
                effect.allPasses[c][k].buffer.assign(
                    std::max<size_t>(1, size_t((kReverbAllPassLengths[k] + spread) * scale)), 0.0f);
                effect.allPasses[c][k].at = 0;
            }
        }
        effect.preDelay.Prepare(uint32_t(rate * 0.4) + 2, channels);   // reflections 0.3 s plus reverb 0.1 s
    }
    return true;
}

// Coefficients of the resonant low- or high-pass (the usual bilinear-transform
// biquad); a resonance of 1 is the flat Butterworth response.
void MakeBiquad(Biquad& q, bool highPass, float cutoff, float resonance, float rate)
{
    const float nyquist = rate * 0.5f;
    const float frequency = std::clamp(cutoff, 1.0f, nyquist * 0.99f);
    const float quality = std::max(resonance, 0.01f) * 0.70710678f;
    const float w = 2.0f * kPi * frequency / rate;
    const float cosw = std::cos(w), alpha = std::sin(w) / (2.0f * quality);
    const float a0 = 1.0f + alpha;
    const float side = highPass ? (1.0f + cosw) : (1.0f - cosw);
    q.b0 = side * 0.5f / a0;
    q.b1 = (highPass ? -side : side) / a0;
    q.b2 = q.b0;
    q.a1 = -2.0f * cosw / a0;
    q.a2 = (1.0f - alpha) / a0;
}

void RunBiquad(BuiltinEffect& effect, const float* parameters, const float* in, float* out, uint32_t frames,
               int32_t channels)
{
    Biquad& q = effect.biquad;
    if (parameters[0] != effect.madeFor[0] || parameters[1] != effect.madeFor[1])
    {
        MakeBiquad(q, effect.type == kAudioDspHighPass, parameters[0], parameters[1], float(effect.rate));
        effect.madeFor[0] = parameters[0];
        effect.madeFor[1] = parameters[1];
    }
    const float b0 = q.b0, b1 = q.b1, b2 = q.b2, a1 = q.a1, a2 = q.a2;
    auto settle = [](float z) { return std::isfinite(z) && std::fabs(z) > 1e-20f ? z : 0.0f; };
    if (channels == 2)
    {
        // Stereo: both channels' recurrences in one pass, so that the two
        // independent chains overlap instead of waiting on each other.
        float l1 = q.z1[0], l2 = q.z2[0], r1 = q.z1[1], r2 = q.z2[1];
        for (uint32_t f = 0; f < frames; ++f)
        {
            const float vl = in[2 * size_t(f)], vr = in[2 * size_t(f) + 1];
            const float yl = b0 * vl + l1, yr = b0 * vr + r1;
            l1 = b1 * vl - a1 * yl + l2;
            r1 = b1 * vr - a1 * yr + r2;
            l2 = b2 * vl - a2 * yl;
            r2 = b2 * vr - a2 * yr;
            out[2 * size_t(f)] = yl;
            out[2 * size_t(f) + 1] = yr;
        }
        q.z1[0] = settle(l1), q.z2[0] = settle(l2), q.z1[1] = settle(r1), q.z2[1] = settle(r2);
        return;
    }
    for (int32_t c = 0; c < channels; ++c)
    {
        // Transposed direct form II, one channel at a time so the state stays in registers.
        float z1 = q.z1[c], z2 = q.z2[c];
        const float* x = in + c;
        float* y = out + c;
        for (uint32_t f = 0; f < frames; ++f)
        {
            const float v = x[size_t(f) * channels];
            const float r = b0 * v + z1;
            z1 = b1 * v - a1 * r + z2;
            z2 = b2 * v - a2 * r;
            y[size_t(f) * channels] = r;
        }
        // Denormals and blown-up states do not linger.
        q.z1[c] = settle(z1);
        q.z2[c] = settle(z2);
    }
}

void RunEcho(BuiltinEffect& effect, const float* parameters, const float* in, float* out, uint32_t frames,
             int32_t channels)
{
    DelayLines& lines = effect.delay;
    const uint32_t delay =
        std::clamp<uint32_t>(uint32_t(std::max(parameters[0], 1.0f) * 0.001f * float(effect.rate)), 1, lines.length - 1);
    const float feedback = std::clamp(parameters[1], 0.0f, 1.0f);
    const float dry = parameters[3], wet = parameters[4];
    for (uint32_t f = 0; f < frames; ++f)
    {
        const uint32_t from = (lines.at + lines.length - delay) % lines.length;
        for (int32_t c = 0; c < channels; ++c)
        {
            float* line = lines.Line(c);
            const float x = in[size_t(f) * channels + c];
            const float echoed = line[from];
            line[lines.at] = x + echoed * feedback;
            out[size_t(f) * channels + c] = x * dry + echoed * wet;
        }
        lines.at = lines.at + 1 == lines.length ? 0 : lines.at + 1;
    }
}

void RunDistortion(const float* parameters, const float* in, float* out, uint32_t frames, int32_t channels)
{
    const float level = std::clamp(parameters[0], 0.0f, 1.0f);
    const size_t samples = size_t(frames) * channels;
    if (level <= 0.0f)
    {
        std::memcpy(out, in, sizeof(float) * samples);
        return;
    }
    // A soft clip whose drive grows with the level; full scale stays full scale.
    const float drive = 1.0f + level * 49.0f;
    const float norm = 1.0f / std::tanh(drive);
    for (size_t i = 0; i < samples; ++i)
        out[i] = std::tanh(in[i] * drive) * norm;
}

void RunChorus(BuiltinEffect& effect, const float* parameters, const float* in, float* out, uint32_t frames,
               int32_t channels)
{
    DelayLines& lines = effect.delay;
    const float rate = float(effect.rate);
    const float dry = parameters[0];
    const float wet[3] = {parameters[1], parameters[2], parameters[3]};
    const float centre = std::clamp(parameters[4], 0.0f, 100.0f) * 0.001f * rate;
    const float depth = std::clamp(parameters[6], 0.0f, 1.0f) * centre;
    const double step = 2.0 * double(kPi) * std::clamp(double(parameters[5]), 0.0, 20.0) / double(effect.rate);
    for (uint32_t f = 0; f < frames; ++f)
    {
        for (int32_t c = 0; c < channels; ++c)
            lines.Line(c)[lines.at] = in[size_t(f) * channels + c];
        for (int32_t c = 0; c < channels; ++c)
        {
            float sum = in[size_t(f) * channels + c] * dry;
            for (int tap = 0; tap < 3; ++tap)
            {
                // Three taps a third of a turn apart; odd channels a quarter turn further.
                const double angle = effect.phase + double(tap) * 2.0 * double(kPi) / 3.0 +
                                     (c & 1 ? double(kPi) * 0.5 : 0.0);
                const float delay = std::clamp(centre + depth * float(std::sin(angle)), 1.0f, float(lines.length - 2));
                sum += lines.Read(c, delay) * wet[tap];
            }
            out[size_t(f) * channels + c] = sum;
        }
        lines.at = lines.at + 1 == lines.length ? 0 : lines.at + 1;
        effect.phase += step;
        if (effect.phase > 2.0 * double(kPi))
            effect.phase -= 2.0 * double(kPi);
    }
}

// Parameters: 0 dry level, 1 room, 2 room HF, 3 decay time, 4 decay HF ratio,
// 5 reflections level, 6 reflections delay, 7 reverb level, 8 reverb delay,
// 9 diffusion, 10 density, 11 HF reference, 12 room LF, 13 LF reference
// (levels in millibels, times in seconds, diffusion and density in percent).
void RunReverb(BuiltinEffect& effect, const float* p, const float* in, float* out, uint32_t frames,
               int32_t channels)
{
    const float rate = float(effect.rate);
    const float dry = MillibelsToGain(std::min(p[0], 0.0f));
    const float room = MillibelsToGain(std::min(p[1], 0.0f));
    // Room HF and the HF ratio both darken the tail; the damping stays below 1.
    const float roomHf = MillibelsToGain(std::min(p[2], 0.0f));
    const float decayTime = std::clamp(p[3], 0.1f, 20.0f);
    const float hfRatio = std::clamp(p[4], 0.1f, 2.0f);
    const float damping = std::clamp(1.0f - hfRatio * roomHf, 0.0f, 0.9f);
    const float reflections = MillibelsToGain(std::min(p[5], 1000.0f)) * room;
    const uint32_t reflectionsDelay = uint32_t(std::clamp(p[6], 0.0f, 0.3f) * rate);
    const float late = MillibelsToGain(std::min(p[7], 2000.0f)) * room;
    const uint32_t lateDelay = reflectionsDelay + uint32_t(std::clamp(p[8], 0.0f, 0.1f) * rate);
    const float diffusion = std::clamp(p[9], 0.0f, 100.0f) * 0.01f;
    const float density = std::clamp(p[10], 0.0f, 100.0f) * 0.01f;
    const float allPassFeedback = 0.3f + 0.4f * diffusion;
    float feedback[kReverbCombs];
    const int combs = std::max(2, int(std::lround(density * kReverbCombs)));
    for (int k = 0; k < kReverbCombs; ++k)
    {
        const double length = double(effect.combs[0][k].buffer.size());
        feedback[k] = float(std::pow(10.0, -3.0 * length / (double(decayTime) * double(rate))));
    }
    const float combScale = kReverbInputScale * float(kReverbCombs) / float(combs);
    DelayLines& pre = effect.preDelay;
    const int lines = channels >= 2 ? 2 : 1;
    for (uint32_t f = 0; f < frames; ++f)
    {
        const float* x = in + size_t(f) * channels;
        float* y = out + size_t(f) * channels;
        for (int32_t c = 0; c < channels; ++c)
            pre.Line(c)[pre.at] = x[c];
        const uint32_t early = (pre.at + pre.length - std::min(reflectionsDelay, pre.length - 1)) % pre.length;
        const uint32_t tail = (pre.at + pre.length - std::min(lateDelay, pre.length - 1)) % pre.length;
        float send = 0.0f;
        for (int32_t c = 0; c < channels; ++c)
            send += pre.Line(c)[tail];
        send *= combScale / float(channels);
        float wet[2] = {};
        for (int c = 0; c < lines; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < combs; ++k)
            {
                ReverbLine& line = effect.combs[c][k];
                const float delayed = line.buffer[line.at];
                line.store = delayed * (1.0f - damping) + line.store * damping;
                line.buffer[line.at] = send + line.store * feedback[k];
                line.at = line.at + 1 == line.buffer.size() ? 0 : line.at + 1;
                sum += delayed;
            }
            for (ReverbLine& line : effect.allPasses[c])
            {
                const float delayed = line.buffer[line.at];
                line.buffer[line.at] = sum + delayed * allPassFeedback;
                line.at = line.at + 1 == line.buffer.size() ? 0 : line.at + 1;
                sum = delayed - sum;
            }
            wet[c] = sum * late;
        }
        for (int32_t c = 0; c < channels; ++c)
        {
            const float tailValue = lines == 1 ? wet[0] : (c < 2 ? wet[c] : 0.5f * (wet[0] + wet[1]));
            y[c] = x[c] * dry + pre.Line(c)[early] * reflections + tailValue;
        }
        pre.at = pre.at + 1 == pre.length ? 0 : pre.at + 1;
    }
    // Combs whose state turned to denormals are cleared at the block's end.
    for (int c = 0; c < lines; ++c)
        for (ReverbLine& line : effect.combs[c])
            if (!(std::fabs(line.store) > 1e-20f))
                line.store = 0.0f;
}

AudioResult ReadBuiltin(AudioDspState* state, float* in, float* out, uint32_t length, int32_t inChannels,
                        int32_t outChannels)
{
    DspImpl* unit = Unit(state);
    BuiltinEffect* effect = unit->builtin;
    const int32_t channels = std::min(inChannels, outChannels);
    if (effect == nullptr || effect->type == kAudioDspMixer || !PrepareState(*effect, unit->system, channels))
    {
        std::memcpy(out, in, sizeof(float) * length * size_t(inChannels));
        return kAudioOk;
    }
    const float* p = unit->parameters;
    switch (effect->type)
    {
    case kAudioDspLowPass:
    case kAudioDspHighPass: RunBiquad(*effect, p, in, out, length, channels); break;
    case kAudioDspEcho: RunEcho(*effect, p, in, out, length, channels); break;
    case kAudioDspDistortion: RunDistortion(p, in, out, length, channels); break;
    case kAudioDspChorus: RunChorus(*effect, p, in, out, length, channels); break;
    case kAudioDspSfxReverb: RunReverb(*effect, p, in, out, length, channels); break;
    default: std::memcpy(out, in, sizeof(float) * length * size_t(inChannels)); break;
    }
    return kAudioOk;
}
} // namespace

AudioResult PrepareBuiltinEffect(int32_t type, AudioDspDescription& description, float* parameters,
                                 BuiltinEffect** state)
{
    const BuiltinDefaults* row = FindBuiltin(type);
    if (row == nullptr)
        return kAudioErrUnsupported;
    std::snprintf(description.name, sizeof description.name, "%s", row->name);
    description.read = &ReadBuiltin;
    description.parameterCount = row->count;
    for (int32_t i = 0; i < row->count; ++i)
        parameters[i] = row->values[i];
    BuiltinEffect* made = EngineNew<BuiltinEffect>();
    if (made == nullptr)
        return kAudioErrMemory;
    made->type = type;
    *state = made;
    return kAudioOk;
}

void ReleaseBuiltinEffect(BuiltinEffect* state)
{
    EngineDelete(state);
}
