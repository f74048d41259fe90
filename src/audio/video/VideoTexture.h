#pragma once

#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "audio/video/OggVideoPlayer.h"
#include "audio/video/StreamedTexture.h"

#include <cstdint>
#include <vector>

class StreamingDataSource;

constexpr int32_t kVideoTextureClassId = 152;
// Bytes per second from bits per second, in the duration estimate.
constexpr double kVideoBytesPerBit = 1.0 / 8.0;
// A streamed movie is ready when the rest of its transfer is expected in less
// than this share of its duration.
constexpr double kVideoReadySafetyFactor = 0.8;

// A texture that plays a movie (Theora video and/or Vorbis sound in Ogg),
// from the bytes stored with it or from a growing data source such as a
// download. Frames land in the streamed texture's pixels; the sound goes
// through the movie's clip, which a sound emitter plays.
class VideoTexture : public StreamedTexture
{
    GANNET_CLASS(VideoTexture, StreamedTexture)
    GANNET_TRANSFER_ENTRIES()
public:
    VideoTexture(MemoryCategory category, int32_t creationMode);
    ~VideoTexture() override;

    template <class Pass> void Transfer(Pass& pass);

    // Once, on a fresh texture: the bytes come from the source (a counted
    // reference is kept) and a clip made here carries the sound.
    void SetDataSource(StreamingDataSource* source);
    bool Open();
    // Opens when still closed; with a data source, ready once the rest of
    // the transfer is expected before playback reaches it.
    bool IsReadyToPlay();
    // Closes and detaches the player, gives the device texture and its id
    // back and leaves the registry.
    void ReleaseResources();

    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    bool IsPlaying() const override;
    void Update() override;
    void UnloadFromDevice(bool force) override;
    void UploadToDevice() override;

    OggVideoPlayer& GetPlayer() { return m_Player; }
    const OggVideoPlayer& GetPlayer() const { return m_Player; }
    InstanceId GetAudioClipId() const { return m_AudioClip; }
    void SetAudioClipId(InstanceId id) { m_AudioClip = id; }
    SoundClip* ResolveAudioClip() const;
    StreamingDataSource* GetDataSource() const { return m_Source; }
    std::vector<uint8_t>& GetMovieData() { return m_MovieData; }

private:
    bool StreamReady() const { return m_Player.HasAudio() || m_Player.HasVideo(); }

    std::vector<uint8_t> m_MovieData;
    OggVideoPlayer m_Player;
    InstanceId m_AudioClip = 0;
    StreamingDataSource* m_Source = nullptr;
    bool m_Released = false;
};

template <class Pass> void VideoTexture::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, m_AudioClip, "m_AudioClip", "PPtr<SoundClip>", 16);
    }
    else
    {
        // The loop flag lives in the player, which passes it on to its channel.
        bool loop = m_Player.GetLoop();
        TransferField(pass, loop, "m_Loop", 1);
        pass.Align();
        m_Player.SetLoop(loop);
        TransferObjectRef(pass, m_AudioClip, "m_AudioClip", "PPtr<SoundClip>", 16);
        TransferByteArray(pass, m_MovieData, "m_MovieData", 1);
        TransferField(pass, m_ColorSpace, "m_ColorSpace", 4);
    }
}

void RegisterVideoTextureClass();
// The audio module's factory: a video texture made in code over a data source.
VideoTexture* CreateVideoTextureFromSource(StreamingDataSource* source);
