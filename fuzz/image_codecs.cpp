// The PNG and JPEG decoders over untrusted files. The first byte picks the
// decoder (even PNG, odd JPEG), the second the target layout, the third the
// row order; the rest is the file. Whatever the file, the decode writes only
// inside the rows the header promised, and a failed header leaves the decoder
// failed with a size of 0.
#include "FuzzSupport.h"

#include "images/ImageCodecs.h"

#include <vector>

namespace
{

constexpr uint8_t kGuard = 0x5A;
constexpr TextureFormat kFormats[5] = {kTexFormatR8G8B8, kTexFormatR8G8B8A8, kTexFormatA8R8G8B8,
                                       kTexFormatR8G8B8Alt, kTexFormatB8G8R8A8};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    const bool jpeg = (input.Byte() & 1) != 0;
    const TextureFormat format = kFormats[input.Byte() % 5];
    const bool bottomUp = (input.Byte() & 1) != 0;
    const uint8_t* file = data + (size - input.Left());

    PngDecoder png;
    JpegDecoder jpg;
    ImageDecoder& decoder = jpeg ? static_cast<ImageDecoder&>(jpg) : png;
    decoder.SetSource(file, input.Left());
    if (decoder.IsFailed())
    {
        FUZZ_CHECK(decoder.GetWidth() == 0 && decoder.GetHeight() == 0);
        return 0;
    }
    FUZZ_CHECK(decoder.GetWidth() > 0 && decoder.GetHeight() > 0);
    const uint64_t rowBytes = uint64_t(decoder.GetWidth()) * uint64_t(GetTextureFormatBytesPerPixel(format));
    const uint64_t bytes = rowBytes * uint64_t(decoder.GetHeight());
    if (bytes > (uint64_t(1) << 22))
        return 0;
    std::vector<uint8_t> pixels(size_t(bytes) + 64, kGuard);
    const bool ok = decoder.Decode(pixels.data(), int32_t(rowBytes), bottomUp, format);
    FUZZ_CHECK(ok != decoder.IsFailed());
    for (size_t i = size_t(bytes); i < pixels.size(); ++i)
        FUZZ_CHECK(pixels[i] == kGuard);
    return 0;
}
