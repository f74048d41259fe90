#pragma once

#include <cstddef>
#include <cstdint>

// Where a recognizer hears from: 16 kHz mono 16-bit samples.
class SpeechAudioInput
{
public:
    static constexpr uint32_t kSampleRate = 16000;

    virtual ~SpeechAudioInput() = default;
    // False with a reason when there is nothing to hear from.
    virtual bool Open(char* why, size_t whySize) = 0;
    // Up to capacity samples; blocks no longer than about the time they span.
    // 0 when none are ready yet, -1 when the input failed.
    virtual int32_t Read(int16_t* samples, int32_t capacity) = 0;
    virtual void Close() = 0;
};

// The default capture device of the sound system (ALSA).
SpeechAudioInput* NewMicrophoneInput();
// A recording: 16 kHz mono 16-bit PCM WAV, read as fast as the recognizer
// takes it, then endless silence at the pace of real time. Reopening goes on
// where the last reading stopped.
SpeechAudioInput* NewRecordingInput(const char* path);
void DeleteSpeechAudioInput(SpeechAudioInput* input);

// Whether a capture device can be opened; the reason when not.
bool ProbeMicrophone(char* why, size_t whySize);
