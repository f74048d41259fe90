// The output cache's file reader on arbitrary bytes: a file is accepted only
// when its pixel size is its header's image size and its block gives exactly
// that many bytes; nothing reads past a buffer and no buffer is made beyond
// the header's image size.
#include "FuzzSupport.h"

#include "core/memory/Allocation.h"
#include "procedural/OutputCache.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        return true;
    }();
    (void)ready;
    // A copy of its own size, so that a read past the end is seen by the sanitizer.
    std::vector<uint8_t> bytes(data, data + size);
    GeneratedImage image;
    const bool read = ReadCachedImage(bytes.data(), bytes.size(), image);
    FUZZ_CHECK(!read || IsCacheFileValid(bytes.data(), bytes.size()));
    FUZZ_CHECK(read == (image.pixels != nullptr));
    if (!read)
        return 0;
    uint32_t pixelBytes = 0;
    std::memcpy(&pixelBytes, bytes.data() + 16, 4);
    FUZZ_CHECK(pixelBytes == CachedImageDataSize(image.width, image.height, image.format, image.mipCount));
    // The pixels re-encode to a file that reads back alike.
    std::vector<uint8_t> again(size_t(pixelBytes) + pixelBytes / 200 + 64 + kOutputCacheHeaderBytes);
    const uint32_t written = EncodeCachedImageFile(image, pixelBytes, again.data(), uint32_t(again.size()));
    FUZZ_CHECK(written != 0);
    GeneratedImage back;
    FUZZ_CHECK(ReadCachedImage(again.data(), written, back));
    FUZZ_CHECK(back.pixels && std::memcmp(back.pixels, image.pixels, pixelBytes) == 0);
    if (back.pixels)
        FreeTagged(back.pixels, kProceduralRecordCategory);
    FreeTagged(image.pixels, kProceduralRecordCategory);
    return 0;
}
