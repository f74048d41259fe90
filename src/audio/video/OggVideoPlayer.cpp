/*
 * Plays an Ogg movie with Theora video and Vorbis sound from bytes in memory or from a streaming
 * source. Open finds the streams, reads their headers and prepares the decoders; after that
 * Update, while playing, runs DecodeStep, which feeds bytes into the Ogg framing, fills one sound
 * buffer and holds one decoded frame. Sound goes to the attached clip, and a frame goes to the
 * texture when the playback clock reaches its time. The clock follows the sound while its channel
 * plays and the time manager otherwise. At the end of the data the movie is either rewound by
 * opening it again or stopped, and Close clears the decoders but keeps the data pointer for that.
 */
#include "audio/video/OggVideoPlayer.h"

#include "app/TimeManager.h"
#include "audio/engine/AudioThreadCheck.h"
#include "audio/engine/SoundChannel.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsCaps.h"
#include "network/StreamingDataSource.h"
#include "audio/video/StreamedTexture.h"

#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr MemoryCategory kVideoAudioCategory = MemoryCategory(27);
// Full scale of a 16-bit sample and the rounding of the conversion.
constexpr float kSampleFullScale = 32767.0f;
constexpr float kSampleRounding = 0.5f;
constexpr float kSampleNegativeRounding = 1.0f;
} // namespace

// The library records, kept out of the header.
struct OggVideoPlayerState
{
    ogg_sync_state sync;
    ogg_page page;
    ogg_stream_state videoStream;
    theora_info videoInfo;
    theora_comment videoComments;
    theora_state videoDecoder;
    ogg_stream_state audioStream;
    vorbis_info audioInfo;
    vorbis_comment audioComments;
    vorbis_dsp_state audioDecoder;
    vorbis_block audioBlock;
};

int16_t ConvertVideoSample(float value)
{
    float v = value * kSampleFullScale + kSampleRounding;
    if (!(v == v))
        return 0;
    if (v < 0.0f)
        v -= kSampleNegativeRounding;
    // Held to the range before the truncation, which is undefined outside it.
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return int16_t(int32_t(v));
}

// Finds the value of the n-th comment, counted from 0, that starts with the tag and "="; upper and
// lower case differ. The pointer leads into the comment record's own memory, so it is valid until
// Close clears the comments.
const char* FindVorbisCommentValue(const vorbis_comment* comments, const char* tag, int n)
{
    if (comments == nullptr || tag == nullptr)
        return nullptr;
    const std::string wanted = std::string(tag) + "=";
    int found = 0;
    for (int i = 0; i < comments->comments; ++i)
    {
        const char* comment = comments->user_comments[i];
        // The length test comes before the comparison, so memcmp does not read past a comment
        // shorter than the tag.
        const int length = comments->comment_lengths != nullptr ? comments->comment_lengths[i] : 0;
        if (comment == nullptr || length < int(wanted.size()))
            continue;
        if (std::memcmp(comment, wanted.data(), wanted.size()) != 0)
            continue;
        if (found == n)
            return comment + wanted.size();
        ++found;
    }
    return nullptr;
}

OggVideoPlayer::OggVideoPlayer() : m_State(new OggVideoPlayerState())
{
    // Zeroed records let the player be closed or destroyed before a movie was ever opened.
    std::memset(m_State.get(), 0, sizeof(OggVideoPlayerState));
    m_AudioBuffer = static_cast<uint8_t*>(AllocateTaggedWithFlags(
        uint32_t(kVideoAudioBufferBytes), 16, kVideoAudioCategory, 0, __FILE__, __LINE__));
    ogg_sync_init(&m_State->sync);
}

OggVideoPlayer::~OggVideoPlayer()
{
    Close();
    if (m_Clip != nullptr)
    {
        // The clip may have been attached to another player since, so the link is cut only when it
        // still points here.
        SoundClipStream* record = m_Clip->GetStreamRecord();
        if (record != nullptr && record->videoPlayer == this)
            m_Clip->AttachVideo(nullptr);
    }
    m_Clip = nullptr;
    FreeTagged(m_AudioBuffer, kVideoAudioCategory);
    ogg_sync_clear(&m_State->sync);
    if (m_Source != nullptr)
        m_Source->Release();
    SoundChannelHandle::Release(m_Channel);
}

double OggVideoPlayer::RealTime() const
{
    TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetRealtimeSinceStart() : 0.0;
}

double OggVideoPlayer::CurrentTime() const
{
    TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetTimeAsDouble() : 0.0;
}

// The handle can outlive its channel: a null target means the channel is gone, and callers must
// test the answer. Also checks that the call comes from the right thread.
SoundChannel* OggVideoPlayer::LiveChannel(const char* operation) const
{
    CheckAudioThread(operation);
    if (m_Channel == nullptr)
        return nullptr;
    return m_Channel->target;
}

// Copies the next piece of the movie into the framing's buffer and moves the read position. 0
// means that the data is used up, or that the framing had no buffer to give. Pages become
// available only through ogg_sync_pageout afterwards.
int32_t OggVideoPlayer::ReadChunk()
{
    char* buffer = ogg_sync_buffer(&m_State->sync, kVideoReadChunkBytes);
    const uint32_t left = uint32_t(m_DataSize - m_ReadPosition);
    const int32_t count = int32_t(std::min<uint32_t>(left, uint32_t(kVideoReadChunkBytes)));
    if (buffer == nullptr)
        return 0;
    if (count > 0)
        std::memcpy(buffer, m_Data + m_ReadPosition, size_t(count));
    ogg_sync_wrote(&m_State->sync, count);
    m_ReadPosition += count;
    return count;
}

// The page is offered to both streams without looking at its owner: libogg refuses a page whose
// serial number is not the stream's.
void OggVideoPlayer::SubmitPage()
{
    if (m_VideoFound)
        ogg_stream_pagein(&m_State->videoStream, &m_State->page);
    if (m_AudioFound)
        ogg_stream_pagein(&m_State->audioStream, &m_State->page);
}

// An Ogg file begins with one first page per stream, so the search reads those until another kind
// of page appears. Each first page holds the stream's first header packet, which identifies the
// codec and is already decoded here; hence the counts start at 1. Answers false when the data ends
// before that or a first page is broken.
bool OggVideoPlayer::FindStreams(int32_t& videoHeaders, int32_t& audioHeaders)
{
    OggVideoPlayerState& s = *m_State;
    m_ReadPosition = 0;
    for (;;)
    {
        if (ReadChunk() == 0)
            return false;
        while (ogg_sync_pageout(&s.sync, &s.page) > 0)
        {
            if (!ogg_page_bos(&s.page))
            {
                // This page already belongs to a stream's contents and has left the framing, so it
                // must be handed on or its packets would be lost.
                SubmitPage();
                return true;
            }
            ogg_stream_state test;
            if (ogg_stream_init(&test, ogg_page_serialno(&s.page)) != 0)
                return false;
            ogg_packet packet;
            if (ogg_stream_pagein(&test, &s.page) != 0 || ogg_stream_packetout(&test, &packet) != 1)
            {
                ogg_stream_clear(&test);
                return false;
            }
            if (!m_VideoFound && theora_decode_header(&s.videoInfo, &s.videoComments, &packet) >= 0)
            {
                // The copy takes over the buffers of the temporary stream, so that one is not
                // cleared here. Close clears them through the player's record.
                std::memcpy(&s.videoStream, &test, sizeof(test));
                m_VideoFound = true;
                videoHeaders = 1;
            }
            else if (!m_AudioFound && vorbis_synthesis_headerin(&s.audioInfo, &s.audioComments, &packet) >= 0)
            {
                std::memcpy(&s.audioStream, &test, sizeof(test));
                m_AudioFound = true;
                audioHeaders = 1;
            }
            else
            {
                // An unknown codec, or a second stream of a kind already found; its later pages
                // are refused by both streams.
                ogg_stream_clear(&test);
            }
        }
    }
}

bool OggVideoPlayer::Open(const uint8_t* data, int32_t size)
{
    Close();
    if (data == nullptr)
    {
        LogMessage("The movie has no data to open", 0, __FILE__, kVideoNullDataLine, 1, nullptr);
        return false;
    }
    OggVideoPlayerState& s = *m_State;
    // Feeding starts again at the first byte: pages left in the framing by an
    // earlier open would come before the new stream's and spoil it.
    ogg_sync_reset(&s.sync);
    theora_info_init(&s.videoInfo);
    theora_comment_init(&s.videoComments);
    vorbis_info_init(&s.audioInfo);
    vorbis_comment_init(&s.audioComments);
    m_Data = data;
    m_DataSize = size;
    // Set before the search, because Close does nothing on an unopened player and the failure
    // paths below rely on it to clear the records.
    m_Opened = true;
    int32_t videoHeaders = 0, audioHeaders = 0;
    if (!FindStreams(videoHeaders, audioHeaders))
    {
        Close();
        return false;
    }
    // Takes a stream's waiting header packets up to the third; false (logged)
    // for one the decoder refuses.
    auto takeHeaders = [](ogg_stream_state& stream, int32_t& count, const char* codec, auto&& decode)
    {
        ogg_packet packet;
        int result = 0;
        // 0 means that the packet needs more pages, which ends the loop without an error; a
        // negative result is a gap in the stream and counts as a bad header.
        while (count < 3 && (result = ogg_stream_packetout(&stream, &packet)) != 0)
        {
            if (result < 0 || decode(packet) != 0)
            {
                LogFormat("The movie's %s header packet %d cannot be read\n", codec, int(count));
                return false;
            }
            ++count;
        }
        return true;
    };
    // Both codecs have three header packets. Packets already waiting are taken first, then pages
    // left in the framing, and only then are further bytes read.
    while ((m_VideoFound && videoHeaders < 3) || (m_AudioFound && audioHeaders < 3))
    {
        if ((m_VideoFound && !takeHeaders(s.videoStream, videoHeaders, "Theora",
                                          [&](ogg_packet& p) {
                                              return theora_decode_header(&s.videoInfo, &s.videoComments, &p);
                                          })) ||
            (m_AudioFound &&
             !takeHeaders(s.audioStream, audioHeaders, "Vorbis",
                          [&](ogg_packet& p)
                          { return vorbis_synthesis_headerin(&s.audioInfo, &s.audioComments, &p); })))
        {
            Close();
            return false;
        }
        if (ogg_sync_pageout(&s.sync, &s.page) > 0)
            SubmitPage();
        else if (ReadChunk() == 0)
        {
            std::fputs("The movie ended while its stream headers were read\n", stderr);
            Close();
            return false;
        }
    }
    if (m_VideoFound)
    {
        // The frame size comes from outside data and sizes the frame buffer;
        // a frame the device cannot hold is refused like a bad header.
        const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
        // Compared in 64 bits because the sizes are unsigned: 4294967295 would turn into -1 as an
        // int32_t and pass the test.
        if (int64_t(s.videoInfo.frame_width) > maxSize || int64_t(s.videoInfo.frame_height) > maxSize)
        {
            LogMessage(("The movie's frames of " + std::to_string(s.videoInfo.frame_width) + " x " +
                        std::to_string(s.videoInfo.frame_height) +
                        " exceed the largest texture the device takes (" + std::to_string(maxSize) + ")")
                           .c_str(),
                       0, __FILE__, kVideoFrameTooLargeLine, 1, nullptr);
            Close();
            return false;
        }
        theora_decode_init(&s.videoDecoder, &s.videoInfo);
        if (const char* value =
                theora_comment_query(&s.videoComments, const_cast<char*>(kVideoDurationTag), 0))
            std::sscanf(value, "%f", &m_Duration);
        m_VideoReady = true;
    }
    else
    {
        theora_info_clear(&s.videoInfo);
        theora_comment_clear(&s.videoComments);
    }
    if (m_AudioFound)
    {
        vorbis_synthesis_init(&s.audioDecoder, &s.audioInfo);
        vorbis_block_init(&s.audioDecoder, &s.audioBlock);
        // Read after the video's tag, so the sound stream's duration wins when both have one.
        if (const char* value = FindVorbisCommentValue(&s.audioComments, kVideoDurationTag, 0))
            std::sscanf(value, "%f", &m_Duration);
        m_AudioReady = true;
        const int32_t frameBytes = 2 * s.audioInfo.channels;
        // Rounded down to whole sample frames. With six-byte frames, a 100-byte buffer would be
        // used up to 96. DecodeStep calls the buffer full when the fill equals this size, which
        // whole frames could otherwise never reach.
        m_AudioBufferSize = frameBytes > 0 ? frameBytes * (kVideoAudioBufferBytes / frameBytes) : 0;
    }
    else
    {
        vorbis_info_clear(&s.audioInfo);
        vorbis_comment_clear(&s.audioComments);
        m_AudioBufferSize = 0;
    }
    m_Started = false;
    m_FrameReady = false;
    m_AudioBufferFull = false;
    m_AudioFill = 0;
    // No sample handed over yet; GetPlaybackTime holds the resulting negative time at 0.
    m_SamplePosition = -1;
    m_FrameTime = 0.0;
    m_EndOfData = false;
    m_LastPlaybackTime = 0.0;
    m_LastAudioReadTime = 0.0;
    m_DecodedFrames = 0;
    m_ShownFrames = 0;
    if (m_Clip != nullptr && m_AudioReady && s.audioInfo.channels > 0)
    {
        // A clip that is not loaded yet gets its stream set up with this player, and whether it is
        // loaded after that becomes the result of Open.
        if (!m_Clip->TryFinishLoading())
        {
            m_Clip->InitStream(nullptr, nullptr, this, false, false, 0);
            return m_Clip->TryFinishLoading();
        }
    }
    return true;
}

// Keeps a reference to the source even when this answers false, so a repeated call with the same
// source does not retain it twice. The data is read under the source's lock; Update fetches the
// pointer anew later.
bool OggVideoPlayer::OpenFromSource(StreamingDataSource* source)
{
    if (source != m_Source)
    {
        if (m_Source != nullptr)
            m_Source->Release();
        m_Source = source;
        if (source != nullptr)
            source->Retain();
    }
    if (source == nullptr)
        return Open(nullptr, 0);
    source->Lock();
    if (source->GetSize() < kVideoMinimumSourceBytes)
    {
        source->Unlock();
        return false;
    }
    const bool opened = Open(source->GetData(), int32_t(source->GetSize()));
    source->Unlock();
    return opened;
}

// The flags record how far Open came, so a half-opened movie clears just what was set up. Decoders
// go before the info records they were built from, and the sound block before its decoder. The
// data pointer and size stay, which Rewind needs.
void OggVideoPlayer::Close()
{
    if (!m_Opened)
        return;
    OggVideoPlayerState& s = *m_State;
    if (m_AudioReady)
    {
        vorbis_block_clear(&s.audioBlock);
        vorbis_dsp_clear(&s.audioDecoder);
    }
    if (m_AudioFound)
        ogg_stream_clear(&s.audioStream);
    if (m_VideoReady)
        theora_clear(&s.videoDecoder);
    if (m_VideoFound)
        ogg_stream_clear(&s.videoStream);
    // Each clear leaves its record ready for another clear or init.
    vorbis_comment_clear(&s.audioComments);
    vorbis_info_clear(&s.audioInfo);
    theora_comment_clear(&s.videoComments);
    theora_info_clear(&s.videoInfo);
    m_Opened = m_AudioReady = m_AudioFound = m_VideoReady = m_VideoFound = false;
}

void OggVideoPlayer::CloseAndDetach()
{
    Close();
    if (m_Clip != nullptr)
    {
        SoundClipStream* record = m_Clip->GetStreamRecord();
        if (record != nullptr && record->videoPlayer == this)
            m_Clip->AttachVideo(nullptr);
    }
    m_Clip = nullptr;
}

// Seconds into the movie. Both clocks store their result in m_LastPlaybackTime, so when the sound
// stops the other clock goes on from the last sound time.
double OggVideoPlayer::GetPlaybackTime(bool useAudioClock)
{
    if (m_AudioReady && useAudioClock)
    {
        if (!m_Started)
            return 0.0;
        const double rate = double(m_State->audioInfo.rate);
        const double channels = double(m_State->audioInfo.channels);
        const double played = rate > 0.0 ? std::max(0.0, double(m_SamplePosition) / rate) : 0.0;
        const double latency = rate > 0.0 && channels > 0.0
                                   ? kVideoLatencyBytes / (channels * rate * kVideoLatencySampleBytes)
                                   : 0.0;
        // The first difference is the time since sound was last decoded. With sample 44100 reached
        // at 44100 Hz and 0.25 s gone since then, the clock shows 1.25 s less the latency.
        m_LastPlaybackTime = (RealTime() - m_StartTime) - m_LastAudioReadTime + played - latency;
        return m_LastPlaybackTime;
    }
    TimeManager* time = GetTimeManager();
    // While frames are captured at a fixed rate the movie follows game time, not real time.
    double t = time != nullptr && time->GetCaptureFrameRate() > 0 ? CurrentTime() : RealTime();
    t -= m_StartTime;
    // Lets the clock advance by at most one step and never go back, by moving the start time. If
    // the step were 0.1 s, with the last time 2.0 and t at 5.0, the start would move by 2.9 and t
    // become 2.1. A pause is swallowed the same way, so Pause need not touch the start time.
    if (t > m_LastPlaybackTime + kVideoMaxClockStep || t < m_LastPlaybackTime)
    {
        m_StartTime += t - m_LastPlaybackTime - kVideoMaxClockStep;
        t = m_LastPlaybackTime + kVideoMaxClockStep;
    }
    m_LastPlaybackTime = t;
    return t;
}

// Repeats decoding, input and output until a frame is presented, both buffers are filled or
// nothing can move. True means that a frame's time came, also when there was no texture to take
// it.
bool OggVideoPlayer::DecodeStep()
{
    if (m_Data == nullptr && !m_AudioReady && !m_VideoReady)
        return false;
    OggVideoPlayerState& s = *m_State;
    bool audioPlaying = false;
    if (m_Clip != nullptr)
        if (SoundChannel* channel = LiveChannel("OggVideoPlayer::DecodeStep"))
            audioPlaying = channel->IsPlaying();
    bool presented = false;
    ogg_packet packet;
    for (;;)
    {
        // Whether this pass moved anything: a pass that cannot (the clip
        // refuses the sound while the input is used up) ends the step rather
        // than spinning until the engine's thread drains the clip.
        bool progress = false;
        const bool wasStarted = m_Started;
        // Audio into the hand-over buffer.
        while (m_AudioReady && audioPlaying && !m_AudioBufferFull)
        {
            float** pcm = nullptr;
            // n sample frames are waiting, one array per channel. Below 1 the next packet has to
            // be decoded first.
            const int n = vorbis_synthesis_pcmout(&s.audioDecoder, &pcm);
            if (n < 1)
            {
                if (ogg_stream_packetout(&s.audioStream, &packet) <= 0)
                    break;
                progress = true;
                if (vorbis_synthesis(&s.audioBlock, &packet) == 0)
                    vorbis_synthesis_blockin(&s.audioDecoder, &s.audioBlock);
                continue;
            }
            const int channels = s.audioInfo.channels;
            // Whole sample frames that still fit: 400 free bytes in stereo are 200 samples, so 100
            // frames.
            const int room = ((m_AudioBufferSize - m_AudioFill) / 2) / channels;
            const int count = std::min(n, room);
            int16_t* out = reinterpret_cast<int16_t*>(m_AudioBuffer + m_AudioFill);
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    *out++ = ConvertVideoSample(pcm[c][i]);
            // Tells the decoder how many were taken; the rest stays there for the next buffer.
            vorbis_synthesis_read(&s.audioDecoder, count);
            m_AudioFill += count * channels * 2;
            m_AudioBufferFull = m_AudioFill == m_AudioBufferSize;
            // The decoder's position counts the samples it still holds, so those are taken off: at
            // 5000 with n 1024 and count 1000 the position is 4976. Without a known position the
            // taken samples are counted on.
            if (s.audioDecoder.granulepos >= 0)
                m_SamplePosition = s.audioDecoder.granulepos - (n - count);
            else
                m_SamplePosition += count;
            m_LastAudioReadTime = RealTime() - m_StartTime;
            progress = progress || count > 0;
        }
        // Video: the next frame that is not late yet.
        while (m_VideoReady && !m_FrameReady)
        {
            if (ogg_stream_packetout(&s.videoStream, &packet) <= 0)
                break;
            progress = true;
            // Late packets are decoded too, because later Theora frames build on earlier ones.
            const int decoded = theora_decode_packetin(&s.videoDecoder, &packet);
            m_FrameTime = theora_granule_time(&s.videoDecoder, s.videoDecoder.granulepos);
            if (decoded != 0)
                continue;
            ++m_DecodedFrames;
            // A late frame is dropped and the loop goes on: at clock 2.00 a frame for 1.96 is
            // passed over and one for 2.04 is kept.
            if (GetPlaybackTime(audioPlaying) <= m_FrameTime)
                m_FrameReady = true;
        }
        // Input.
        if (!m_FrameReady && !(m_AudioBufferFull && audioPlaying) && !(m_ReadPosition < m_DataSize))
        {
            // Pages the header reading left in the framing are input still
            // to come: a movie read whole while opening would lose them.
            bool waiting = false;
            while (ogg_sync_pageout(&s.sync, &s.page) > 0)
            {
                SubmitPage();
                waiting = true;
            }
            if (!waiting)
            {
                m_EndOfData = true;
                return false;
            }
            m_EndOfData = false;
            continue;
        }
        // One chunk a pass, and only while a frame or sound is lacking, so the input is not read
        // far ahead of playback.
        if ((!m_FrameReady && m_VideoReady) || (!m_AudioBufferFull && m_AudioReady && audioPlaying))
        {
            if (ReadChunk() > 0)
                progress = true;
            while (ogg_sync_pageout(&s.sync, &s.page) > 0)
            {
                SubmitPage();
                m_EndOfData = false;
                progress = true;
            }
        }
        // Output.
        if (m_Started)
        {
            if (m_AudioReady && audioPlaying && m_AudioBufferFull && m_Clip != nullptr)
            {
                // A refused buffer stays full and is offered again later.
                if (m_Clip->AppendStreamBytes(m_AudioBuffer, size_t(m_AudioBufferSize)))
                {
                    m_AudioFill = 0;
                    m_AudioBufferFull = false;
                    progress = true;
                }
            }
            // The frame waits in the decoder until its time; meanwhile m_FrameReady keeps the next
            // packet from overwriting it.
            if (m_FrameReady && GetPlaybackTime(audioPlaying) >= m_FrameTime)
            {
                yuv_buffer yuv;
                if (m_Texture != nullptr && m_Texture->GetPixels() != nullptr &&
                    theora_decode_YUVout(&s.videoDecoder, &yuv) == 0)
                {
                    YuvFrame frame;
                    frame.y = yuv.y;
                    frame.u = yuv.u;
                    frame.v = yuv.v;
                    // The whole coded frame is passed on; the offsets tell where the visible
                    // picture begins in it.
                    frame.width = int32_t(s.videoInfo.frame_width);
                    frame.height = int32_t(s.videoInfo.frame_height);
                    frame.yStride = yuv.y_stride;
                    frame.uvStride = yuv.uv_stride;
                    frame.offsetX = int32_t(s.videoInfo.offset_x);
                    frame.offsetY = int32_t(s.videoInfo.offset_y);
                    frame.uvStep = 1;
                    m_Texture->ConvertYuvFrame(frame);
                    ++m_ShownFrames;
                }
                presented = true;
                m_FrameReady = false;
            }
            // Nothing is lacking: the waiting frame is still early, or the clip has no room for
            // the full sound buffer. More work would have no place to go.
            if (!((!m_AudioBufferFull && m_AudioReady && audioPlaying) || (!m_FrameReady && m_VideoReady)))
                return presented;
        }
        else
        {
            // Playback starts once the first frame and a full sound buffer are there, so both
            // begin together. A movie too short to fill the buffer starts when its bytes are used
            // up.
            if (((!m_VideoReady || m_FrameReady) && (!m_AudioReady || !audioPlaying || m_AudioBufferFull)) ||
                m_ReadPosition >= m_DataSize)
            {
                m_StartTime = RealTime();
                m_Started = true;
            }
        }
        if (presented)
            return true;
        // A pass that did nothing but start playback gets one more turn, since output was skipped
        // in it.
        if (!progress && wasStarted == m_Started)
            return false;
    }
}

bool OggVideoPlayer::Update()
{
    if ((!m_AudioReady && !m_VideoReady) || !m_Playing)
        return false;
    // The pointer and size are fetched again for each step, and the lock is held across DecodeStep
    // because ReadChunk copies straight from that memory.
    if (m_Source != nullptr)
    {
        m_Source->Lock();
        m_Data = m_Source->GetData();
        m_DataSize = int32_t(m_Source->GetSize());
    }
    const bool result = DecodeStep() && m_Texture != nullptr && m_Texture->GetPixels() != nullptr;
    bool atEnd = m_EndOfData;
    if (m_Source != nullptr)
    {
        m_Source->Unlock();
        // Running out of bytes is the end only when the source is complete; otherwise playback
        // waits for more data.
        atEnd = atEnd && m_Source->IsComplete();
    }
    if (!atEnd)
        return result;
    if (m_Loop)
    {
        // Reached after the unlock, since Rewind takes the source's lock itself. The channel is
        // not stopped for a loop.
        Rewind();
    }
    else
    {
        m_Playing = false;
        StopChannelAndClearClip();
    }
    return result;
}

// The channel is stopped while the handle still leads to it, and the handle is released last.
// Clearing the clip drops sound that was handed over but not yet heard.
void OggVideoPlayer::StopChannelAndClearClip()
{
    if (m_Channel != nullptr)
    {
        if (SoundChannel* channel = LiveChannel("OggVideoPlayer::Stop"))
            channel->Stop();
        // Every holder of the handle sees the channel gone.
        m_Channel->target = nullptr;
        SoundChannelHandle::Release(m_Channel);
    }
    if (m_Clip != nullptr)
        m_Clip->ClearStreamBytes();
}

// Opens the same data again from its first byte, which also resets the decoders, counters and end
// mark. Without a source this relies on Close leaving m_Data in place.
void OggVideoPlayer::Rewind()
{
    Close();
    ogg_sync_reset(&m_State->sync);
    if (m_Source != nullptr)
    {
        m_Source->Lock();
        Open(m_Source->GetData(), int32_t(m_Source->GetSize()));
        m_Source->Unlock();
    }
    else
    {
        Open(m_Data, m_DataSize);
    }
    m_StartTime = CurrentTime();
}

// Unlike Pause this gives up the channel; a new one has to come through SetChannel before sound is
// heard again.
void OggVideoPlayer::Stop()
{
    m_Playing = false;
    StopChannelAndClearClip();
    Rewind();
}

void OggVideoPlayer::Play()
{
    m_Playing = true;
    if (m_Clip != nullptr)
        if (SoundChannel* channel = LiveChannel("OggVideoPlayer::Play"))
            channel->SetPaused(false);
}

void OggVideoPlayer::Pause()
{
    m_Playing = false;
    PauseChannel();
}

void OggVideoPlayer::PauseChannel()
{
    if (SoundChannel* channel = LiveChannel("OggVideoPlayer::Pause"))
        channel->SetPaused(true);
}

// The wish is stored even without a channel; SetChannel applies it to the next one.
void OggVideoPlayer::SetLoop(bool loop)
{
    m_Loop = loop;
    if (SoundChannel* channel = LiveChannel("OggVideoPlayer::SetLoop"))
        channel->SetLoop(loop);
}

void OggVideoPlayer::SetChannel(SoundChannelHandle* handle)
{
    // The new reference is taken before the old one is released, so passing the handle already
    // held does not drop its last reference.
    SoundChannelHandle* taken = SoundChannelHandle::NewReference(handle);
    SoundChannelHandle::Release(m_Channel);
    m_Channel = taken;
    if (SoundChannel* channel = LiveChannel("OggVideoPlayer::SetChannel"))
        channel->SetLoop(m_Loop);
}

// The link runs both ways and the clip is not reference-counted here, so it has to be cut through
// ForgetAudioClip, CloseAndDetach or the destructor before the clip goes away.
void OggVideoPlayer::SetAudioClip(SoundClip* clip)
{
    m_Clip = clip;
    if (clip != nullptr)
        clip->AttachVideo(this);
}

// Drops the pointer without calling into the clip; a clip that is not the current one changes
// nothing.
void OggVideoPlayer::ForgetAudioClip(SoundClip* clip)
{
    if (m_Clip == clip)
        m_Clip = nullptr;
}

bool OggVideoPlayer::HasVideo() const
{
    return m_VideoReady;
}

bool OggVideoPlayer::HasAudio() const
{
    return m_AudioReady;
}

bool OggVideoPlayer::IsOpened() const
{
    return m_Opened;
}

// 0 until Open has prepared the video decoder. This is the coded size, which can be larger than
// the visible picture.
int32_t OggVideoPlayer::GetFrameWidth() const
{
    return m_VideoReady ? int32_t(m_State->videoInfo.frame_width) : 0;
}

int32_t OggVideoPlayer::GetFrameHeight() const
{
    return m_VideoReady ? int32_t(m_State->videoInfo.frame_height) : 0;
}

int32_t OggVideoPlayer::GetAudioRate() const
{
    return m_AudioReady ? int32_t(m_State->audioInfo.rate) : 0;
}

int32_t OggVideoPlayer::GetAudioChannels() const
{
    return m_AudioReady ? m_State->audioInfo.channels : 0;
}

// Bits per second of the streams that are ready. A Theora target of 0 counts as the default rate;
// Vorbis gives its nominal rate, else its upper limit, else nothing. With no video and a nominal
// rate of 128000 the answer is 128000.
int32_t OggVideoPlayer::GetTotalBitrate() const
{
    int32_t total = 0;
    if (m_VideoReady)
        total += m_State->videoInfo.target_bitrate != 0 ? m_State->videoInfo.target_bitrate
                                                        : kVideoDefaultTheoraBitrate;
    if (m_AudioReady)
    {
        if (m_State->audioInfo.bitrate_nominal > 0)
            total += int32_t(m_State->audioInfo.bitrate_nominal);
        else if (m_State->audioInfo.bitrate_upper > 0)
            total += int32_t(m_State->audioInfo.bitrate_upper);
    }
    return total;
}
