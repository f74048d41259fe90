/*
 * Produces output frames by walking a fractional position through the input, one step per frame.
 * The interpolation type and, for mono and stereo, the channel count are turned into template
 * arguments before the loop starts; other layouts take a general loop. Nothing is remembered
 * between calls: a caller continues a voice by passing the returned position back in.
 */
#include "platform/audio/AudioResampler.h"

namespace
{
template <int Type, int Channels>
double Resample(const float* in, uint64_t frames, double position, double step, float* out, uint32_t count, bool add)
{
    // Needs at least one frame, or the subtraction wraps to a huge index; AudioResample turns
    // empty input away first.
    const uint64_t last = frames - 1;
    for (uint32_t f = 0; f < count; ++f)
    {
        uint64_t index = static_cast<uint64_t>(position);
        // The rest of out stays untouched. With 4 frames, position 2.5 and step 1, two frames are
        // written and 4.5 is returned.
        if (index >= frames)
            return position;
        float t = static_cast<float>(position - static_cast<double>(index));
        const float* p1 = in + index * Channels;
        const float* p2 = in + (index < last ? index + 1 : last) * Channels;
        float* o = out + static_cast<uint64_t>(f) * Channels;
        for (int c = 0; c < Channels; ++c)
        {
            float v;
            if constexpr (Type == kAudioResamplerCubic)
            {
                // The outer neighbours are clamped to the input: in a sound of 4 frames, index 0
                // reads frames 0, 0, 1, 2 and index 3 reads 2, 3, 3, 3.
                const float* p0 = in + (index > 0 ? index - 1 : 0) * Channels;
                const float* p3 = in + (index + 2 <= last ? index + 2 : last) * Channels;
                v = CatmullRom(p0[c], p1[c], p2[c], p3[c], t);
            }
            else if constexpr (Type == kAudioResamplerLinear)
                v = Lerp(p1[c], p2[c], t);
            else
                v = p1[c];
            o[c] = add ? o[c] + v : v;
        }
        position += step;
    }
    return position;
}

template <int Type>
double ByChannels(const float* in, uint64_t frames, int32_t channels, double position, double step, float* out,
                  uint32_t count, bool add)
{
    switch (channels)
    {
    case 1: return Resample<Type, 1>(in, frames, position, step, out, count, add);
    case 2: return Resample<Type, 2>(in, frames, position, step, out, count, add);
    default: break;
    }
    // Other layouts, channel by channel through the mono path.
    double end = position;
    for (int32_t c = 0; c < channels; ++c)
    {
        // Each channel starts again from the same position, so the channels stay aligned and end
        // at the same place.
        double p = position;
        for (uint32_t f = 0; f < count; ++f)
        {
            uint64_t index = static_cast<uint64_t>(p);
            if (index >= frames)
                break;
            float t = static_cast<float>(p - static_cast<double>(index));
            uint64_t next = index + 1 < frames ? index + 1 : index;
            float v = in[index * channels + c];
            // Every type but none is interpolated linearly here, cubic included.
            if (Type != kAudioResamplerNone)
                v = Lerp(v, in[next * channels + c], t);
            float& o = out[static_cast<uint64_t>(f) * channels + c];
            o = add ? o + v : v;
            p += step;
        }
        end = p;
    }
    return end;
}
} // namespace

double AudioResample(int32_t type, const float* in, uint64_t frames, int32_t channels, double position, double step,
                     float* out, uint32_t count, bool add)
{
    if (frames == 0 || channels < 1)
        return position;
    switch (type)
    {
    case kAudioResamplerNone: return ByChannels<kAudioResamplerNone>(in, frames, channels, position, step, out, count, add);
    case kAudioResamplerCubic:
        return ByChannels<kAudioResamplerCubic>(in, frames, channels, position, step, out, count, add);
    // An unknown type is treated as linear.
    default: return ByChannels<kAudioResamplerLinear>(in, frames, channels, position, step, out, count, add);
    }
}
