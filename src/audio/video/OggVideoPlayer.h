#pragma once

#include "audio/engine/SoundClip.h"

#include <cstdint>
#include <memory>

class SoundClip;
class StreamedTexture;
class StreamingDataSource;
struct SoundChannelHandle;
struct OggVideoPlayerState;

// Bytes of the audio hand-over buffer; its used size is the largest whole
// number of sample frames that fits.
constexpr int32_t kVideoAudioBufferBytes = 16384;
// Input goes to the page framing this many bytes at a time.
constexpr int32_t kVideoReadChunkBytes = 4096;
// A data source with fewer bytes is not parsed yet.
constexpr uint32_t kVideoMinimumSourceBytes = 0x4000;
// The most the time-manager clock advances per reading, seconds.
constexpr double kVideoMaxClockStep = 0.1;
// The comment tag whose value ("%f") is the duration in seconds.
constexpr const char* kVideoDurationTag = "DURATION";
// The Theora target bit rate assumed when the header gives none.
constexpr int32_t kVideoDefaultTheoraBitrate = 500000;
// The duration while unknown (not above 0: the video texture estimates it).
constexpr float kVideoUnknownDuration = -1.0f;
// The fixed output latency L = C1 / (channels x rate x C2): one hand-over
// buffer of 16-bit samples.
constexpr double kVideoLatencyBytes = 16384.0;
constexpr double kVideoLatencySampleBytes = 2.0;

// Log line numbers, for tests.
enum OggVideoPlayerLogLine : int
{
    kVideoNullDataLine = 2001,
    kVideoBadTheoraHeaderLine = 2002,
    kVideoBadVorbisHeaderLine = 2003,
    kVideoFrameTooLargeLine = 2004,
};

// The float-to-16-bit conversion of decoded audio: scaled, rounded to the
// nearest, held to the 16-bit range before the truncation (NaN gives 0).
int16_t ConvertVideoSample(float value);

// Decodes one Ogg stream with a Theora video stream, a Vorbis audio stream or
// both: frames go into the texture's pixels, sound into the clip's byte
// buffer as interleaved 16-bit samples. The audio position drives the clock
// while the sound's channel plays; otherwise the time manager does.
class OggVideoPlayer final : public VideoAudioSource
{
public:
    OggVideoPlayer();
    ~OggVideoPlayer();
    OggVideoPlayer(const OggVideoPlayer&) = delete;
    OggVideoPlayer& operator=(const OggVideoPlayer&) = delete;

    bool Open(const uint8_t* data, int32_t size);
    bool OpenFromSource(StreamingDataSource* source);
    void Close();
    void CloseAndDetach();

    // True when a new frame was written into the texture's pixels.
    bool Update();
    bool DecodeStep();

    void Play();
    void Pause();
    void PauseChannel();
    void Stop();
    void Rewind();
    void SetLoop(bool loop);
    void SetChannel(SoundChannelHandle* handle) override;
    void SetAudioClip(SoundClip* clip);
    void SetTexture(StreamedTexture* texture) { m_Texture = texture; }

    bool HasVideo() const;
    bool HasAudio() const;
    bool IsOpened() const;
    int32_t GetFrameWidth() const;
    int32_t GetFrameHeight() const;
    int32_t GetAudioRate() const override;
    int32_t GetAudioChannels() const override;
    float GetDurationSeconds() const override { return m_Duration; }
    void ForgetAudioClip(SoundClip* clip) override;
    int32_t GetTotalBitrate() const;
    double GetPlaybackTime(bool useAudioClock);

    bool IsPlaying() const { return m_Playing; }
    bool GetLoop() const { return m_Loop; }
    float GetDuration() const { return m_Duration; }
    void SetDuration(float seconds) { m_Duration = seconds; }
    SoundClip* GetAudioClip() const { return m_Clip; }
    SoundChannelHandle* GetChannelHandle() const { return m_Channel; }
    StreamingDataSource* GetDataSource() const { return m_Source; }

    // What tests and the benchmark read.
    bool IsStarted() const { return m_Started; }
    bool IsEndOfData() const { return m_EndOfData; }
    int64_t GetSamplePosition() const { return m_SamplePosition; }
    int32_t GetAudioBufferSize() const { return m_AudioBufferSize; }
    int32_t GetAudioFill() const { return m_AudioFill; }
    bool IsAudioBufferFull() const { return m_AudioBufferFull; }
    int32_t GetReadPosition() const { return m_ReadPosition; }
    const uint8_t* GetAudioBuffer() const { return m_AudioBuffer; }
    double GetFrameTime() const { return m_FrameTime; }
    double GetStartTime() const { return m_StartTime; }
    // Frames decoded and frames shown since the open.
    int32_t GetDecodedFrameCount() const { return m_DecodedFrames; }
    int32_t GetShownFrameCount() const { return m_ShownFrames; }

private:
    int32_t ReadChunk();
    bool FindStreams(int32_t& videoHeaders, int32_t& audioHeaders);
    void SubmitPage();
    void StopChannelAndClearClip();
    SoundChannel* LiveChannel(const char* operation) const;
    double RealTime() const;
    double CurrentTime() const;

    std::unique_ptr<OggVideoPlayerState> m_State;
    bool m_Started = false;
    bool m_FrameReady = false;
    double m_FrameTime = 0.0;
    int32_t m_AudioBufferSize = 0;
    int32_t m_AudioFill = 0;
    bool m_AudioBufferFull = false;
    uint8_t* m_AudioBuffer = nullptr;
    int64_t m_SamplePosition = -1;
    double m_LastAudioReadTime = 0.0;
    bool m_EndOfData = false;
    const uint8_t* m_Data = nullptr;
    int32_t m_DataSize = 0;
    int32_t m_ReadPosition = 0;
    double m_StartTime = 0.0;
    double m_LastPlaybackTime = 0.0;
    bool m_Playing = false;
    bool m_Loop = false;
    bool m_Opened = false;
    bool m_AudioReady = false;
    bool m_AudioFound = false;
    bool m_VideoReady = false;
    bool m_VideoFound = false;
    float m_Duration = kVideoUnknownDuration;
    StreamedTexture* m_Texture = nullptr;
    SoundClip* m_Clip = nullptr;
    StreamingDataSource* m_Source = nullptr;
    SoundChannelHandle* m_Channel = nullptr;
    int32_t m_DecodedFrames = 0;
    int32_t m_ShownFrames = 0;
};

// The n-th (from 0) comment "tag=value" of a Vorbis comment list whose name
// is exactly the tag (letter case counts): the address just past the equals
// sign, else null.
struct vorbis_comment;
const char* FindVorbisCommentValue(const vorbis_comment* comments, const char* tag, int n);
