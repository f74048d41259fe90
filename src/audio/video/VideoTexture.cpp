/*
 * Ties a movie player to a streamed texture: waking registers the texture, hands the player its
 * sound clip and opens the movie, and each registry update lets the player advance and uploads the
 * pixels when it reports a new picture. Most operations first ask StreamReady, which is true once
 * the player has sound or video, and do nothing on a closed movie. Play and IsReadyToPlay instead
 * try to open it again, which lets a data source that had too little data at wake time succeed
 * later.
 */
#include "audio/video/VideoTexture.h"

#include "audio/engine/SoundClip.h"
#include "gfx/device/GraphicsDevice.h"
#include "network/StreamingDataSource.h"
#include "object/types/TypeRegistry.h"
#include "audio/video/StreamedTextureRegistry.h"

#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(VideoTexture)

namespace
{
constexpr MemoryCategory kMadeInCodeCategory = MemoryCategory(50);
constexpr int32_t kWakeMadeInCode = 4;
} // namespace

VideoTexture::VideoTexture(MemoryCategory category, int32_t creationMode)
    : StreamedTexture(category, creationMode)
{
    m_Player.SetTexture(this);
    m_Sampler.wrapMode = 1;
}

VideoTexture::~VideoTexture()
{
    // Gives back the reference that SetDataSource retained.
    if (m_Source != nullptr)
        m_Source->Release();
    m_Source = nullptr;
}

void VideoTexture::SetDataSource(StreamingDataSource* source)
{
    m_Source = source;
    if (source == nullptr)
    {
        m_AudioClip = 0;
        return;
    }
    source->Retain();
    // The clip is registered before its id is read, because the texture stores the id and not a
    // pointer; every later use looks the clip up again through ResolveAudioClip.
    SceneObject* clip = ProduceObject<SoundClip>(kMadeInCodeCategory, 0);
    if (clip != nullptr)
    {
        RegisterNewObject(clip);
        m_AudioClip = clip->GetInstanceId();
        clip->Reset();
    }
    if (SoundClip* resolved = ResolveAudioClip())
        m_Player.SetAudioClip(resolved);
}

SoundClip* VideoTexture::ResolveAudioClip() const
{
    // Id 0 means no clip; an id that now names another kind of object also gives null through the
    // dynamic_cast.
    return m_AudioClip != 0 ? dynamic_cast<SoundClip*>(ObjectRef::Get(m_AudioClip)) : nullptr;
}

void VideoTexture::WakeAfterLoad(int32_t mode)
{
    // Calls Texture's version directly, passing over the StreamedTexture override, and so
    // registers itself. The clip goes to the player before the movie is opened.
    Texture::WakeAfterLoad(mode);
    Register();
    if (SoundClip* clip = ResolveAudioClip())
        m_Player.SetAudioClip(clip);
    Open();
}

bool VideoTexture::Open()
{
    // A data source takes precedence over the stored bytes; with neither, the player is given null
    // and size 0.
    const bool opened =
        m_Source != nullptr
            ? m_Player.OpenFromSource(m_Source)
            : m_Player.Open(m_MovieData.empty() ? nullptr : m_MovieData.data(), int32_t(m_MovieData.size()));
    // The frame buffer and the device texture take the movie's size; a movie
    // with sound only keeps the first 16 x 16.
    if (m_Player.HasVideo())
        AllocatePixels(m_Player.GetFrameWidth(), m_Player.GetFrameHeight());
    return opened;
}

bool VideoTexture::IsReadyToPlay()
{
    if (!StreamReady())
    {
        Open();
        if (!StreamReady())
            return false;
    }
    if (m_Source == nullptr)
        return true;
    if (m_Player.GetDuration() <= 0.0f)
    {
        // Progress and size are read under one lock so that they describe the same moment of the
        // transfer.
        m_Source->Lock();
        const double progress = m_Source->GetProgress();
        const double bitrate = double(m_Player.GetTotalBitrate());
        // No estimate before any progress or without a bit rate: the
        // quotients would be infinite.
        if (progress > 0.0 && bitrate > 0.0)
        {
            // For example, size 1,000,000 at progress 0.25 gives a total of 4,000,000 bytes; at
            // 800,000 bits, or 100,000 bytes, per second that is 40 seconds. The movie then counts
            // as ready once less than 32 seconds of transfer remain.
            const double total = std::floor(double(m_Source->GetSize()) / progress);
            m_Player.SetDuration(float(total / (bitrate * kVideoBytesPerBit)));
        }
        m_Source->Unlock();
    }
    const double duration = m_Player.GetDuration();
    if (duration <= 0.0)
        return false;
    return m_Source->GetRemainingTime() < duration * kVideoReadySafetyFactor;
}

void VideoTexture::Play()
{
    if (!StreamReady())
    {
        Open();
        if (!StreamReady())
            return;
    }
    m_Player.Play();
    // UpdateAllStreamedTextures looks at this flag, so without it the movie would get no updates.
    m_Playing = true;
}

void VideoTexture::Pause()
{
    if (!StreamReady())
        return;
    m_Player.Pause();
    m_Playing = false;
}

void VideoTexture::Stop()
{
    if (!StreamReady())
        return;
    m_Player.Stop();
    m_Playing = false;
}

bool VideoTexture::IsPlaying() const
{
    // Asks the player itself, not m_Playing, which records what was last requested.
    return StreamReady() && m_Player.IsPlaying();
}

void VideoTexture::Update()
{
    if (StreamReady() && m_Player.Update())
        UploadPixels();
}

void VideoTexture::UnloadFromDevice(bool)
{
    // The flag is ignored: the pixels and the texture id both stay, so UploadToDevice can restore
    // the texture.
    if (!StreamReady())
        return;
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        device->DeleteTexture(m_TextureId);
}

void VideoTexture::UploadToDevice()
{
    if (!StreamReady())
        return;
    // A buffer already of the movie's size is kept and only the settings are sent again; any other
    // is freed and allocated anew. The pixels are uploaded either way.
    if (GetPixels() != nullptr && m_Width == m_Player.GetFrameWidth() &&
        m_Height == m_Player.GetFrameHeight())
    {
        ApplySettings();
    }
    else
    {
        FreePixels();
        AllocatePixels(m_Player.GetFrameWidth(), m_Player.GetFrameHeight());
    }
    UploadPixels();
}

void VideoTexture::ReleaseResources()
{
    if (m_Released)
        return;
    // Set at once, so a second call, such as AboutToDestroy after an explicit release, does
    // nothing.
    m_Released = true;
    m_Player.CloseAndDetach();
    // The device texture is deleted while its id is still held; the id itself is given back last.
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        device->DeleteTexture(m_TextureId);
    RemoveStreamedTexture(this);
    ReleaseTextureId();
}

void VideoTexture::AboutToDestroy()
{
    ReleaseResources();
    Super::AboutToDestroy();
}

void RegisterVideoTextureClass()
{
    RegisterClass<VideoTexture>({kVideoTextureClassId, "VideoTexture"});
}

VideoTexture* CreateVideoTextureFromSource(StreamingDataSource* source)
{
    auto* texture = static_cast<VideoTexture*>(ProduceObject<VideoTexture>(kMadeInCodeCategory, 0));
    if (texture == nullptr)
        return nullptr;
    RegisterNewObject(texture);
    texture->Reset();
    // The source must be in place before the wake, since waking opens the movie. The texture is
    // returned even if that open fails, and Play or IsReadyToPlay can try again.
    texture->SetDataSource(source);
    texture->WakeAfterLoad(kWakeMadeInCode);
    return texture;
}
