// Reading stored 2D textures with each reading pass: the binary reader, the
// byte-swapped reader and the layout-tree reader against the texture's current
// layout, with and without the other-byte-order flag. Whatever the stored
// sizes say, the pixel block must cover every level view the storage gives
// out, and a texture read back must write again.
#include "../tests/gfx/textures/TextureClassesFixture.h"
#include "../tests/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "LayoutTreeReading.h"

namespace
{

void CheckStorage(const Texture2D& texture)
{
    const TexturePixelStorage* storage = texture.GetPixelStorage();
    if (!storage)
        return;
    const uint8_t* begin = storage->GetBytes();
    const uint8_t* end = begin + storage->bytes.size();
    for (int32_t image = 0; image < 3; ++image)
        for (int32_t mip = 0; mip < 16; ++mip)
        {
            ImageRef view;
            if (!storage->GetLevelView(view, image, mip))
                continue;
            const uint8_t* first = view.GetImageData();
            FUZZ_CHECK(first >= begin);
            FUZZ_CHECK(first + uint64_t(view.GetRowBytes()) * uint64_t(view.GetHeight()) <= end);
        }
    if (storage->HasBytes())
        FUZZ_CHECK(uint64_t(storage->imageBytes) * uint64_t(storage->imageCount) <= storage->bytes.size());
}

template <class Read> void Check(Read&& read)
{
    Texture2D* texture = MakeTexture2D();
    read(*texture);
    CheckStorage(*texture);
    WriteWith([texture](auto& writer) { texture->Transfer(writer); });
    DestroySceneObject(texture);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        SetUpTextureClasses();
        return true;
    }();
    (void)ready;
    const std::vector<uint8_t> bytes(data, data + size);
    Check([&](Texture2D& t) { ReadWith(bytes, [&](auto& r) { t.Transfer(r); }); });
    Check([&](Texture2D& t)
          { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { t.Transfer(r); }, kTransferSwapBytes); });
    Check([&](Texture2D& t) { ReadWith(bytes, [&](auto& r) { t.Transfer(r); }, kTransferReadEmptyTexturePixels); });
    Check([&](Texture2D& t) { ReadByName(t, bytes, 0); });
    Check([&](Texture2D& t) { ReadByName(t, bytes, kTransferSwapBytes); });
    return 0;
}
