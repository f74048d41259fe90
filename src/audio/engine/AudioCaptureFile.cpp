/*
 * Turns interleaved float blocks into a WAV file whose sizes are settled only at the end. Open
 * writes a header for zero data bytes to hold its place, Append adds samples behind it and counts
 * them in m_Samples, and Close rewrites the header from that count. A null m_File means closed,
 * which Append and Close both test first.
 */
#include "audio/engine/AudioCaptureFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr uint16_t kWaveFormatFloat = 3;
constexpr uint32_t kHeaderBytes = 44;
// The RIFF sizes are 32-bit: a longer capture stops growing there.
constexpr uint64_t kMaximumDataBytes = std::numeric_limits<uint32_t>::max() - kHeaderBytes;

void Put16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}
} // namespace

bool AudioCaptureFile::Open(const char* path, int32_t sampleRate, int32_t channels)
{
    Close();
    if (path == nullptr || path[0] == 0 || sampleRate <= 0 || channels <= 0)
        return false;
    m_File = std::fopen(path, "wb");
    if (m_File == nullptr)
        return false;
    m_Path = path;
    m_SampleRate = sampleRate;
    m_Channels = channels;
    m_Samples = 0;
    if (!WriteHeader(0))
    {
        // Closed by hand: Close would write the header again to a file that has just refused it.
        std::fclose(m_File);
        m_File = nullptr;
        return false;
    }
    return true;
}

bool AudioCaptureFile::WriteHeader(uint64_t dataBytes)
{
    uint8_t header[kHeaderBytes];
    const uint32_t data = uint32_t(std::min(dataBytes, kMaximumDataBytes));
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, data + kHeaderBytes - 8);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, kWaveFormatFloat);
    Put16(header + 22, uint16_t(m_Channels));
    Put32(header + 24, uint32_t(m_SampleRate));
    Put32(header + 28, uint32_t(m_SampleRate) * uint32_t(m_Channels) * 4u);
    Put16(header + 32, uint16_t(m_Channels * 4));
    Put16(header + 34, 32);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, data);
    // Ends at the end of the file, so the next Append continues behind the data already there.
    return std::fseek(m_File, 0, SEEK_SET) == 0 && std::fwrite(header, 1, kHeaderBytes, m_File) == kHeaderBytes &&
           std::fseek(m_File, 0, SEEK_END) == 0;
}

bool AudioCaptureFile::Append(const float* samples, uint64_t count)
{
    if (m_File == nullptr)
        return false;
    // Room is counted in samples and cut to whole frames: of 1073741812 floats, six channels can
    // use 1073741808. A full file drops the block and still returns true.
    const uint64_t room = (kMaximumDataBytes / sizeof(float)) - m_Samples;
    count = std::min(count, room - room % uint64_t(m_Channels));
    if (count == 0)
        return true;
    // Little-endian floats, as WAV stores them; this machine is little-endian.
    if (std::fwrite(samples, sizeof(float), size_t(count), m_File) != size_t(count))
    {
        Close();
        return false;
    }
    m_Samples += count;
    return true;
}

void AudioCaptureFile::Close()
{
    if (m_File == nullptr)
        return;
    WriteHeader(m_Samples * sizeof(float));
    std::fclose(m_File);
    m_File = nullptr;
}
