/*
 * Reads and writes a sound's sample data as interleaved floats and answers questions about its
 * length, channels and frequency. Both transfers follow one path: PrepareRegion validates the
 * request and turns frames into bytes, the sound is locked, the one or two pieces returned are
 * converted, and the same pieces are unlocked. Offsets and counts from callers are in frames,
 * while the conversion loops count single samples over all channels. The queries return zero when
 * the sound is null, not ready or fails to answer.
 */
#include "audio/engine/AudioThreadCheck.h"
#include "audio/engine/SoundRegistry.h"
#include "core/log/LogMessage.h"
#include "platform/audio/AudioEngine.h"

#include <cmath>
#include <emmintrin.h>
#include <cstring>
#include <limits>
#include <string>

namespace
{
constexpr uint32_t kErrorMode = 1;
constexpr uint32_t kWarningMode = 0x200;

// Full-scale factors: float to integer multiplies by these, integer to float
// by their reciprocals, so a value written and read comes back within one step.
constexpr double kWriteFactor8 = 128.0;
// Each factor is one more than the format's largest positive value, so +1.0 needs the clamp in
// ToInteger while -1.0 fits exactly.
constexpr double kWriteFactor16 = 32768.0;
constexpr double kWriteFactor24 = 8388608.0;
constexpr double kWriteFactor32 = 2147483648.0;
constexpr float kReadFactor8 = float(1.0 / kWriteFactor8);
constexpr float kReadFactor16 = float(1.0 / kWriteFactor16);
constexpr float kReadFactor24 = float(1.0 / kWriteFactor24);
// Kept in double because a 32-bit sample has more digits than a float holds; the value is rounded
// once, when the product is narrowed.
constexpr double kReadFactor32 = 1.0 / kWriteFactor32;

// Needs a non-null sound. The file and line passed on are those of this helper, so the message
// text must identify the failure by itself.
void Log(const EngineSound* sound, const std::string& message, uint32_t mode)
{
    const SceneObject* context = sound->LogContext();
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, mode, context);
}

// Scaled, held to the format's range (NaN writes 0), truncated toward zero:
// a sample beyond full scale must not wrap round into a click, and a float
// outside an integer's range has no defined conversion.
int64_t ToInteger(float value, double factor, int64_t low, int64_t high)
{
    if (std::isnan(value))
        return 0;
    // With the 16-bit factor, 0.5 gives 16384, 1.0 gives 32768 and is held to 32767, and -1.0
    // gives -32768. The limits are compared in double, before the cast, so infinities are caught
    // too.
    const double scaled = std::trunc(double(value) * factor);
    if (scaled <= double(low))
        return low;
    if (scaled >= double(high))
        return high;
    return int64_t(scaled);
}

// Here samples counts floats over all channels, not frames. Formats without a case would write
// nothing; PrepareRegion refuses them for writing beforehand.
void WriteRegion(const float* in, uint8_t* out, uint32_t samples, int32_t format)
{
    for (uint32_t i = 0; i < samples; ++i)
    {
        switch (format)
        {
        case kAudioFormatPcm8: out[i] = uint8_t(int8_t(ToInteger(in[i], kWriteFactor8, -128, 127))); break;
        case kAudioFormatPcm16:
        {
            const int16_t v = int16_t(ToInteger(in[i], kWriteFactor16, -32768, 32767));
            // Copied bytewise, so the destination needs no particular alignment.
            std::memcpy(out + i * 2, &v, 2);
            break;
        }
        case kAudioFormatPcm24:
        {
            const int32_t v = int32_t(ToInteger(in[i], kWriteFactor24, -8388608, 8388607));
            // Lowest byte first, the order in which ReadRegion puts the three bytes together
            // again.
            out[i * 3] = uint8_t(v);
            out[i * 3 + 1] = uint8_t(v >> 8);
            out[i * 3 + 2] = uint8_t(v >> 16);
            break;
        }
        case kAudioFormatPcmFloat: std::memcpy(out + i * 4, &in[i], 4); break;
        default: break;
        }
    }
}

bool ReadRegion(const EngineSound* sound, const uint8_t* in, float* out, uint32_t samples, int32_t format)
{
    switch (format)
    {
    case kAudioFormatPcm8:
        for (uint32_t i = 0; i < samples; ++i)
            out[i] = float(int8_t(in[i])) * kReadFactor8;
        return true;
    case kAudioFormatPcm16:
    {
        // Eight at a time: widened with their sign, converted, scaled.
        const __m128 factor = _mm_set1_ps(kReadFactor16);
        uint32_t i = 0;
        for (; i + 8 <= samples; i += 8)
        {
            // An unaligned load, since the region may start at any frame.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + size_t(i) * 2));
            // Pairing each 16-bit value with itself puts it in the upper half of a 32-bit lane,
            // and the arithmetic shift brings it down with its sign: FFFE becomes FFFEFFFE, then
            // -2.
            const __m128i lowHalf = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            const __m128i highHalf = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
            _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(lowHalf), factor));
            _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(highHalf), factor));
        }
        // Handles the zero to seven samples left over from the groups of eight, with the same
        // scaling.
        for (; i < samples; ++i)
        {
            int16_t v;
            std::memcpy(&v, in + size_t(i) * 2, 2);
            out[i] = float(v) * kReadFactor16;
        }
        return true;
    }
    case kAudioFormatPcm24:
        for (uint32_t i = 0; i < samples; ++i)
        {
            // For example, the bytes 00 00 80 become 80000000 in hexadecimal, shift down to
            // -8388608 and scale to -1.0.
            const uint8_t* p = in + i * 3;
            // Assembled in the top three bytes, so the shift carries the sign.
            const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            out[i] = float(v) * kReadFactor24;
        }
        return true;
    case kAudioFormatPcm32:
        for (uint32_t i = 0; i < samples; ++i)
        {
            int32_t v;
            std::memcpy(&v, in + i * 4, 4);
            out[i] = float(double(v) * kReadFactor32);
        }
        return true;
    case kAudioFormatPcmFloat: std::memcpy(out, in, size_t(samples) * 4); return true;
    default:
        // PrepareRegion lets through only formats handled above, so this is reached only if the
        // two lists stop matching.
        Log(sound, "The sound's sample format cannot be converted to floats", kErrorMode);
        return false;
    }
}

// The result of PrepareRegion, to be used only when that returned true; after a failure it may be
// partly filled.
struct Region
{
    int32_t format = 0;
    int32_t channels = 0;
    int32_t bytesPerSample = 0;
    uint32_t frames = 0;       // what will be locked, in frames
    uint32_t byteOffset = 0;
    uint32_t byteLength = 0;
};

// The checks that reading and writing share: the format, the caller's frame
// offset and count against the sound's length, and the byte region.
bool PrepareRegion(EngineSound* sound, int32_t frameCount, int32_t frameOffset, bool writing, Region& region)
{
    int32_t bits = 0;
    if (GANNET_CHECK_AUDIO(sound->soundInUse->getFormat(nullptr, &region.format, &region.channels, &bits)) !=
        kAudioOk)
        return false;
    // 32-bit integer samples can be read but not written, because WriteRegion has no case for
    // them. A format added here needs a case in the matching conversion function.
    const bool known = region.format == kAudioFormatPcm8 || region.format == kAudioFormatPcm16 ||
                       region.format == kAudioFormatPcm24 || region.format == kAudioFormatPcmFloat ||
                       (!writing && region.format == kAudioFormatPcm32);
    if (!known)
    {
        Log(sound, "The sound's sample format is not supported for sample access", kErrorMode);
        return false;
    }
    uint32_t length = 0;
    if (GANNET_CHECK_AUDIO(sound->soundInUse->getLength(&length, kAudioTimeUnitPcm)) != kAudioOk)
        return false;
    // The offset must be below the length, so a sound of length 0 refuses every request. A frame
    // count of 0 passes.
    if (frameCount < 0 || frameOffset < 0 || uint32_t(frameOffset) >= length || region.channels <= 0 || bits <= 0)
    {
        Log(sound, "Invalid sample region: the frame offset and count must not be negative and the offset must lie "
                   "inside the sound",
            kErrorMode);
        return false;
    }
    uint32_t frames = uint32_t(frameCount);
    // The count is held to the whole length, not to what remains after the offset: with 1000
    // frames, an offset of 900 and a count of 300 stay as they are, and a count of 1200 becomes
    // 1000. When reading, the part of the caller's buffer beyond the cut is left untouched.
    if (frames > length)
    {
        Log(sound,
            "More frames were given than the sound holds; " + std::to_string(frames - length) +
                " frames are left out",
            kWarningMode);
        frames = length;
    }
    region.bytesPerSample = bits / 8;
    // For 16-bit stereo a frame is 4 bytes, so offset 100 and count 50 give byte offset 400 and
    // length 200. The products are formed in 64 bits so that the check below sees their true size
    // before they are narrowed for the lock.
    const uint64_t frameBytes = uint64_t(region.channels) * uint64_t(region.bytesPerSample);
    const uint64_t offset = uint64_t(frameOffset) * frameBytes;
    const uint64_t bytes = uint64_t(frames) * frameBytes;
    if (offset > std::numeric_limits<uint32_t>::max() || bytes > std::numeric_limits<uint32_t>::max())
    {
        Log(sound, "The sample region is too large", kErrorMode);
        return false;
    }
    region.frames = frames;
    region.byteOffset = uint32_t(offset);
    region.byteLength = uint32_t(bytes);
    return true;
}
} // namespace

// Reads a stored field without calling the engine, and makes no thread check, unlike the other
// queries here.
int32_t EngineSound::GetLoadState(const EngineSound* sound)
{
    return sound != nullptr ? sound->loadState : 0;
}

// The result is in frames, the unit PrepareRegion checks offsets against; a buffer for the whole
// sound needs this times the channel count. A 0 can mean an empty sound or a failed query.
uint32_t EngineSound::GetSampleCount(const EngineSound* sound)
{
    CheckAudioThread("EngineSound::GetSampleCount");
    uint32_t length = 0;
    if (sound == nullptr || !sound->IsReady() || sound->soundInUse == nullptr ||
        GANNET_CHECK_AUDIO(sound->soundInUse->getLength(&length, kAudioTimeUnitPcm)) != kAudioOk)
        return 0;
    return length;
}

uint32_t EngineSound::GetLengthMs(const EngineSound* sound)
{
    CheckAudioThread("EngineSound::GetLengthMs");
    uint32_t length = 0;
    if (sound == nullptr || !sound->IsReady() || sound->soundInUse == nullptr ||
        GANNET_CHECK_AUDIO(sound->soundInUse->getLength(&length, kAudioTimeUnitMs)) != kAudioOk)
        return 0;
    return length;
}

int32_t EngineSound::GetChannelCount(const EngineSound* sound)
{
    CheckAudioThread("EngineSound::GetChannelCount");
    int32_t channels = 0;
    if (sound == nullptr || !sound->IsReady() || sound->soundInUse == nullptr ||
        GANNET_CHECK_AUDIO(sound->soundInUse->getFormat(nullptr, nullptr, &channels, nullptr)) != kAudioOk)
        return 0;
    return channels;
}

float EngineSound::GetFrequency(const EngineSound* sound)
{
    CheckAudioThread("EngineSound::GetFrequency");
    float frequency = 0.0f;
    if (sound == nullptr || !sound->IsReady() || sound->soundInUse == nullptr ||
        GANNET_CHECK_AUDIO(sound->soundInUse->getDefaults(&frequency, nullptr, nullptr, nullptr)) != kAudioOk)
        return 0.0f;
    return frequency;
}

// The buffer must hold frameCount times the channel count floats. True can also mean that fewer
// frames were written, since an excessive count is cut with a warning.
bool EngineSound::WriteSamples(EngineSound* sound, const float* samples, int32_t frameCount, int32_t frameOffset)
{
    CheckAudioThread("EngineSound::WriteSamples");
    if (sound == nullptr || sound->soundInUse == nullptr || samples == nullptr)
        return false;
    if ((sound->modeFlags & kAudioModeCreateStream) != 0)
    {
        Log(sound, "Samples cannot be written into a streamed clip", kErrorMode);
        return false;
    }
    if ((sound->options & kSoundShareable) != 0)
    {
        Log(sound, "Samples cannot be written into a clip whose sound is shared with other clips", kErrorMode);
        return false;
    }
    Region region;
    if (!PrepareRegion(sound, frameCount, frameOffset, true, region))
        return false;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0;
    uint32_t secondLength = 0;
    if (GANNET_CHECK_AUDIO(sound->soundInUse->lock(region.byteOffset, region.byteLength, &first, &second, &firstLength,
                                                   &secondLength)) != kAudioOk)
        return false;
    // Bytes to single samples, which is also how far the source has advanced when a second piece
    // follows. If 1200 bytes of 16-bit data come back as 400 and 800, the first piece takes floats
    // 0 to 199 and the second continues at 200.
    const uint32_t firstSamples = firstLength / uint32_t(region.bytesPerSample);
    WriteRegion(samples, static_cast<uint8_t*>(first), firstSamples, region.format);
    if (second != nullptr)
        WriteRegion(samples + firstSamples, static_cast<uint8_t*>(second), secondLength / uint32_t(region.bytesPerSample),
                    region.format);
    // Unlock takes exactly the pointers and lengths that lock returned, so these variables must
    // not be changed in between.
    GANNET_CHECK_AUDIO(sound->soundInUse->unlock(first, second, firstLength, secondLength));
    return true;
}

// On false the output must not be relied on: it may be untouched or, if the second piece fails to
// convert, partly filled.
bool EngineSound::ReadSamples(EngineSound* sound, float* samples, int32_t frameCount, int32_t frameOffset)
{
    CheckAudioThread("EngineSound::ReadSamples");
    if (sound == nullptr || sound->soundInUse == nullptr || samples == nullptr)
        return false;
    Region region;
    if (!PrepareRegion(sound, frameCount, frameOffset, false, region))
        return false;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0;
    uint32_t secondLength = 0;
    if (GANNET_CHECK_AUDIO(sound->soundInUse->lock(region.byteOffset, region.byteLength, &first, &second, &firstLength,
                                                   &secondLength)) != kAudioOk)
        return false;
    bool converted = true;
    const uint32_t firstSamples = firstLength / uint32_t(region.bytesPerSample);
    if (second == nullptr)
        converted = ReadRegion(sound, static_cast<const uint8_t*>(first), samples, firstSamples, region.format);
    else if (uint64_t(firstLength) + secondLength > region.byteLength)
    {
        // The caller's buffer is sized for the requested region, so converting surplus bytes could
        // run past its end. The sum is taken in 64 bits so that it cannot wrap.
        Log(sound,
            "The engine gave " + std::to_string(uint64_t(firstLength) + secondLength - region.byteLength) +
                " bytes more than were asked for; nothing was read",
            kWarningMode);
        converted = false;
    }
    else
        converted = ReadRegion(sound, static_cast<const uint8_t*>(first), samples, firstSamples, region.format) &&
                    ReadRegion(sound, static_cast<const uint8_t*>(second), samples + firstSamples,
                               secondLength / uint32_t(region.bytesPerSample), region.format);
    // Reached whether or not the conversion succeeded, because every successful lock must be
    // paired with an unlock; an early return above would leave the sound locked.
    GANNET_CHECK_AUDIO(sound->soundInUse->unlock(first, second, firstLength, secondLength));
    return converted;
}
