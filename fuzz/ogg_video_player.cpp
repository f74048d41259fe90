// Random bytes as a movie, from memory or behind a growing data source: the player opens,
// plays and decodes into a texture of the movie's size or gives up; it closes
// or skips what it cannot read, never reads past the bytes and always stops.
#include "FuzzSupport.h"
#include "../tests/gfx/textures/TextureClassesFixture.h"
#include "gfx/device/GraphicsCaps.h"
#include "network/StreamingDataSource.h"
#include "audio/video/OggVideoPlayer.h"
#include "audio/video/StreamedTexture.h"

namespace
{
class FrameTexture : public StreamedTexture
{
public:
    using StreamedTexture::StreamedTexture;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        SetUpTextureClasses(&RegisterStreamedTextureClass);
        // Frames up to 256 x 256: larger ones are refused like bad headers.
        GetGraphicsCaps().maxTextureSize = 256;
        GetGraphicsCaps().nonPowerOfTwoTextures = 2;
        return true;
    }();
    FUZZ_CHECK(ready);
    auto* source = new MemoryStreamingDataSource();
    OggVideoPlayer player;
    FrameTexture texture(MemoryCategory::Default, 0);
    player.SetTexture(&texture);
    // Short inputs are opened from memory (a source that small is not parsed);
    // longer ones arrive through the source in two halves, the second open
    // seeing them all.
    bool opened = false;
    if (size < kVideoMinimumSourceBytes)
    {
        opened = player.Open(data, int32_t(size));
    }
    else
    {
        source->Append(data, uint32_t(size / 2));
        opened = player.OpenFromSource(source);
        source->Append(data + size / 2, uint32_t(size - size / 2));
        source->SetComplete(true);
        if (!opened)
            opened = player.OpenFromSource(source);
    }
    if (opened && player.HasVideo())
    {
        FUZZ_CHECK(player.GetFrameWidth() <= 256 && player.GetFrameHeight() <= 256);
        texture.AllocatePixels(player.GetFrameWidth(), player.GetFrameHeight());
    }
    player.Play();
    for (int i = 0; i < 200 && player.IsPlaying(); ++i)
    {
        player.Update();
        FUZZ_CHECK(player.GetReadPosition() <= int32_t(size));
    }
    FUZZ_CHECK(player.GetAudioFill() <= player.GetAudioBufferSize());
    player.Close();
    source->Release();
    return 0;
}
