#include "platform/audio/AudioEngineInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Meters per second; the distance factor says how many units make a meter.
constexpr float kSpeedOfSound = 340.0f;
// The Doppler shift stays within four octaves either way.
constexpr float kMaximumDopplerRatio = 16.0f;

AudioVector Minus(const AudioVector& a, const AudioVector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(const AudioVector& a, const AudioVector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
AudioVector Cross(const AudioVector& a, const AudioVector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const AudioVector& v)
{
    return std::sqrt(Dot(v, v));
}

// The listener's right in the left-handed frame of forward and up; an unset
// orientation looks along +z with +y up.
AudioVector ListenerRight(const AudioVector* listener)
{
    AudioVector forward = listener[2], up = listener[3];
    if (Dot(forward, forward) == 0.0f)
        forward = {0.0f, 0.0f, 1.0f};
    if (Dot(up, up) == 0.0f)
        up = {0.0f, 1.0f, 0.0f};
    AudioVector right = Cross(up, forward);
    const float length = Length(right);
    if (length == 0.0f)
        return {1.0f, 0.0f, 0.0f};
    return {right.x / length, right.y / length, right.z / length};
}

// The cone's share of the gain: full within half the inside angle of the
// orientation (as seen from the source towards the listener), the outside
// volume beyond half the outside angle, blended linearly between. A cone of
// 360 degrees either way, an unset orientation or a listener at the source's
// place leaves the gain alone.
float ConeGain(const ChannelSlot& slot, const AudioVector& towardsListener, float distance)
{
    if ((slot.coneInside >= 360.0f && slot.coneOutside >= 360.0f) || distance <= 0.0f)
        return 1.0f;
    const float orientationLength = Length(slot.coneOrientation);
    if (orientationLength == 0.0f)
        return 1.0f;
    const float cosine =
        std::clamp(Dot(slot.coneOrientation, towardsListener) / (orientationLength * distance), -1.0f, 1.0f);
    const float angle = std::acos(cosine) * (360.0f / 3.14159265358979f);   // twice the angle off the axis
    if (angle <= slot.coneInside)
        return 1.0f;
    if (angle >= slot.coneOutside)
        return slot.coneOutsideVolume;
    const float t = (angle - slot.coneInside) / (slot.coneOutside - slot.coneInside);
    return 1.0f + (slot.coneOutsideVolume - 1.0f) * t;
}

float DecibelsToGain(float millibels)
{
    return std::pow(10.0f, millibels / 2000.0f);
}

int32_t ReadInt(const AudioReverbProperties& properties, int field)
{
    int32_t value;
    std::memcpy(&value, properties.bytes + field * 4, 4);
    return value;
}
float ReadFloat(const AudioReverbProperties& properties, int field)
{
    float value;
    std::memcpy(&value, properties.bytes + field * 4, 4);
    return std::isfinite(value) ? value : 0.0f;
}
// Fields of the 80-byte reverb record that the late reverb follows.
constexpr int kRoomField = 3;
constexpr int kDecayTimeField = 6;
constexpr int kDecayHfRatioField = 7;
constexpr int kReverbField = 11;
constexpr int32_t kSilentRoom = -10000;

// Delay lines at 44.1 kHz; the right channel's are longer by the spread.
constexpr uint32_t kCombLengths[ReverbUnit::kCombs] = {1116, 1188, 1277, 1356};
constexpr uint32_t kAllPassLengths[ReverbUnit::kAllPasses] = {556, 441};
constexpr uint32_t kStereoSpread = 23;
constexpr float kAllPassFeedback = 0.5f;
constexpr float kSendScale = 0.25f;
} // namespace

ChannelSpatial SpatializeChannel(const SystemImpl* system, const ChannelSlot& slot)
{
    ChannelSpatial result;
    const AudioVector* listener = system->listener[0];
    const AudioVector offset = Minus(slot.position3D, listener[0]);
    const float distance = Length(offset);

    if (system->rolloffCallback != nullptr)
    {
        // Asked on the updating thread (the callback reads program state that
        // the mixer thread must not touch); the mixer takes the last answer.
        result.gain = slot.rolloffGain;
    }
    else
    {
        // Inverse distance from the minimum distance on, held beyond the maximum.
        const float heard = std::min(distance, slot.maxDistance);
        const float minimum = slot.minDistance;
        if (heard > minimum)
        {
            const float denominator = minimum + system->rolloffScale * (heard - minimum);
            result.gain = denominator > 0.0f ? minimum / denominator : 1.0f;
        }
    }

    result.gain *= ConeGain(slot, Minus(listener[0], slot.position3D), distance);

    if (distance > 0.0f)
    {
        const AudioVector direction = {offset.x / distance, offset.y / distance, offset.z / distance};
        // A wider spread comes from more directions at once: less pan.
        result.pan = std::clamp(Dot(direction, ListenerRight(listener)), -1.0f, 1.0f) * (1.0f - slot.spread / 360.0f);
        const float scale = system->dopplerScale * slot.dopplerLevel;
        if (scale > 0.0f)
        {
            const float sound = kSpeedOfSound * system->distanceFactor;
            const float towardsSource = Dot(listener[1], direction) * scale;
            const float awayFromListener = Dot(slot.velocity3D, direction) * scale;
            const float numerator = std::max(sound + towardsSource, 0.0f);
            const float denominator = std::max(sound + awayFromListener, sound / kMaximumDopplerRatio);
            result.pitch = std::clamp(numerator / denominator, 1.0f / kMaximumDopplerRatio, kMaximumDopplerRatio);
        }
    }
    return result;
}

float RolloffDistance(const SystemImpl* system, const ChannelSlot& slot)
{
    return Length(Minus(slot.position3D, system->listener[0][0]));
}

void ReverbUnit::Prepare(int32_t rate)
{
    sampleRate = rate;
    const double scale = rate / 44100.0;
    for (int c = 0; c < 2; ++c)
    {
        const uint32_t spread = c == 0 ? 0 : kStereoSpread;
        for (int k = 0; k < kCombs; ++k)
            combs[c][k].buffer.assign(std::max<size_t>(1, size_t((kCombLengths[k] + spread) * scale)), 0.0f);
        for (int k = 0; k < kAllPasses; ++k)
            allPasses[c][k].buffer.assign(std::max<size_t>(1, size_t((kAllPassLengths[k] + spread) * scale)), 0.0f);
    }
    Clear();
}

void ReverbUnit::Clear()
{
    for (int c = 0; c < 2; ++c)
    {
        for (Line& line : combs[c])
        {
            std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
            line.at = 0;
            line.store = 0.0f;
        }
        for (Line& line : allPasses[c])
        {
            std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
            line.at = 0;
        }
    }
}

void ReverbUnit::Process(const float* send, float* out, uint32_t frames, int32_t channels)
{
    const int lines = channels >= 2 ? 2 : 1;
    for (uint32_t f = 0; f < frames; ++f)
    {
        const float* in = send + static_cast<size_t>(f) * channels;
        float input = 0.0f;
        for (int32_t c = 0; c < channels; ++c)
            input += in[c];
        input *= kSendScale / static_cast<float>(channels);
        float wet[2] = {};
        for (int c = 0; c < lines; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < kCombs; ++k)
            {
                Line& line = combs[c][k];
                const float delayed = line.buffer[line.at];
                line.store = delayed * (1.0f - damping) + line.store * damping;
                line.buffer[line.at] = input + line.store * feedback[k];
                line.at = line.at + 1 == line.buffer.size() ? 0 : line.at + 1;
                sum += delayed;
            }
            for (Line& line : allPasses[c])
            {
                const float delayed = line.buffer[line.at];
                line.buffer[line.at] = sum + delayed * kAllPassFeedback;
                line.at = line.at + 1 == line.buffer.size() ? 0 : line.at + 1;
                sum = delayed - sum;
            }
            wet[c] = sum * wetGain;
        }
        float* o = out + static_cast<size_t>(f) * channels;
        if (lines == 1)
        {
            o[0] += wet[0];
            continue;
        }
        o[0] += wet[0];
        o[1] += wet[1];
        for (int32_t c = 2; c < channels; ++c)
            o[c] += 0.5f * (wet[0] + wet[1]);
    }
}

bool UpdateReverbUnit(SystemImpl* system)
{
    const AudioVector& listener = system->listener[0][0];
    float weights = 0.0f, decay = 0.0f, hfRatio = 0.0f, level = 0.0f;
    for (const ReverbImpl* reverb : system->reverbs)
    {
        if (!reverb->active)
            continue;
        const float distance = Length(Minus(reverb->position, listener));
        float weight = 0.0f;
        if (distance <= reverb->minDistance)
            weight = 1.0f;
        else if (distance < reverb->maxDistance)
            weight = (reverb->maxDistance - distance) / (reverb->maxDistance - reverb->minDistance);
        const AudioReverbProperties& properties = reverb->properties;
        const float decayTime = ReadFloat(properties, kDecayTimeField);
        const int32_t room = ReadInt(properties, kRoomField);
        // A record never set, or one of a silent room, adds nothing.
        if (weight <= 0.0f || decayTime <= 0.0f || room <= kSilentRoom)
            continue;
        weights += weight;
        decay += weight * std::clamp(decayTime, 0.1f, 20.0f);
        hfRatio += weight * std::clamp(ReadFloat(properties, kDecayHfRatioField), 0.1f, 2.0f);
        level += weight * std::min(1.0f, DecibelsToGain(float(room) + float(ReadInt(properties, kReverbField))));
    }
    ReverbUnit& unit = system->reverbUnit;
    if (weights <= 0.0f)
        return false;
    if (unit.sampleRate != system->sampleRate)
        unit.Prepare(system->sampleRate);
    decay /= weights;
    hfRatio /= weights;
    level /= weights;
    for (int k = 0; k < ReverbUnit::kCombs; ++k)
    {
        const double length = static_cast<double>(unit.combs[0][k].buffer.size());
        unit.feedback[k] = static_cast<float>(std::pow(10.0, -3.0 * length / (decay * system->sampleRate)));
    }
    // High frequencies that decay faster than the rest are damped in the combs.
    unit.damping = std::clamp(1.0f - hfRatio, 0.0f, 0.9f);
    unit.weight = std::min(weights, 1.0f);
    unit.wetGain = level * unit.weight;
    return true;
}
