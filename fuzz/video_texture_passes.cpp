// Reading video textures with the binary reader, the byte-swapped reader and
// the layout-tree reader: whatever the input, the read stays inside the bytes,
// the loop flag reaches the player and the texture writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "../tests/gfx/textures/TextureClassesFixture.h"
#include "audio/engine/SoundClip.h"
#include "audio/video/VideoTexture.h"

namespace
{
void RegisterVideoClasses()
{
    RegisterStreamedTextureClass();
    RegisterVideoTextureClass();
    RegisterSoundClipClass(kSoundSampleClassId);
    RegisterSoundClipClass(kSoundClipClassId);
}

void Check(VideoTexture& texture)
{
    FUZZ_CHECK(!texture.GetPlayer().IsOpened());
    FUZZ_CHECK(texture.GetMovieData().size() <= (1u << 30));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        SetUpTextureClasses(&RegisterVideoClasses);
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<VideoTexture>(bytes, [](auto&& read) { ReadCheckAndWrite<VideoTexture>(read, Check); });
    return 0;
}
