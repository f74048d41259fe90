// Texture2D::LoadImage over untrusted image bytes (PNG or JPEG, told apart by
// their first byte), with and without compression and with the pixels kept or
// given up. Whatever the bytes, the load ends with a texture of positive size
// whose pixel block covers every level it gives out: the image, or the 8 x 8
// placeholder when it cannot be read. The first input byte holds the options.
#include "../tests/gfx/textures/TextureClassesFixture.h"

#include "FuzzSupport.h"
#include "TextureFuzzSupport.h"

#include "gfx/device/GraphicsCaps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        SetUpTextureClasses();
        // Compression needs the block format; the device layer's caps start without it.
        GetGraphicsCaps().textureFormatSupported[kTexFormatBC3] = true;
        return true;
    }();
    (void)ready;
    FuzzInput input(data, size);
    const uint8_t options = input.Byte();
    const std::string image = input.Rest();
    Texture2D* texture = MakeTexture2D();
    FUZZ_CHECK(texture != nullptr);
    const bool loaded = texture->LoadImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                           options % 3, (options & 0x10) != 0);
    FUZZ_CHECK(loaded);
    FUZZ_CHECK(texture->GetDataWidth() > 0 && texture->GetDataHeight() > 0);
    CheckTextureStorage(*texture);
    DestroySceneObject(texture);
    return 0;
}
