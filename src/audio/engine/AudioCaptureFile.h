#pragma once

#include "core/containers/String.h"

#include <cstdint>
#include <cstdio>

// The player's output written to a WAV file in place of a sound card
// ("-audio-capture FILE"): the engine mixes on the capture output as fast as
// the real clock runs, and every mixed block lands in the file as 32-bit
// floats, so a run can be listened to, or compared sample by sample.
class AudioCaptureFile
{
public:
    AudioCaptureFile() = default;
    AudioCaptureFile(const AudioCaptureFile&) = delete;
    AudioCaptureFile& operator=(const AudioCaptureFile&) = delete;
    ~AudioCaptureFile() { Close(); }

    // Creates the file with a header for the format; false (file closed) when it cannot be written.
    bool Open(const char* path, int32_t sampleRate, int32_t channels);
    // Interleaved samples of all channels; a failed write closes the file.
    bool Append(const float* samples, uint64_t count);
    // Writes the header's sizes and closes; nothing when not open.
    void Close();

    bool IsOpen() const { return m_File != nullptr; }
    uint64_t FramesWritten() const { return m_Channels > 0 ? m_Samples / uint64_t(m_Channels) : 0; }
    const String& Path() const { return m_Path; }

private:
    bool WriteHeader(uint64_t dataBytes);

    std::FILE* m_File = nullptr;
    String m_Path;
    int32_t m_SampleRate = 0;
    int32_t m_Channels = 0;
    uint64_t m_Samples = 0;
};
