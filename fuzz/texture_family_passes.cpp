// Reading stored texture arrays, volume textures and sparse textures with the
// binary reader, the byte-swapped reader and the layout-tree reader. Whatever
// the stored sizes say, a texture that keeps pixels must hold every level its
// sizes describe (reading each one stays inside the block), a sparse texture
// read back is never created on the device, and each writes again.
#include "../tests/gfx/textures/TextureClassesFixture.h"
#include "../tests/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "LayoutTreeReading.h"
#include "gfx/textures/SparseTexture.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/VolumeTexture.h"
#include "serialize/SwappedBinaryReader.h"

#include <vector>

namespace
{

void RegisterFamily()
{
    RegisterTextureArrayClass();
    RegisterVolumeTextureClass();
    RegisterSparseTextureClass();
}

void CheckPixels(const TextureArray& texture)
{
    if (!texture.GetPixelData())
        return;
    FUZZ_CHECK(uint64_t(texture.GetSliceSize()) * uint64_t(texture.GetImageCount()) == texture.GetDataSize());
    std::vector<PackedColor> colors(size_t(texture.GetDataWidth()) * size_t(texture.GetDataHeight()));
    const int32_t last = texture.GetMipLevelCount() - 1;
    FUZZ_CHECK(texture.GetPixels32(int32_t(colors.size()), colors.data(), texture.GetImageCount() - 1, 0));
    FUZZ_CHECK(texture.GetPixels32(int32_t(colors.size()), colors.data(), texture.GetImageCount() - 1, last));
}

void CheckPixels(const VolumeTexture& texture)
{
    if (!texture.GetPixelData())
        return;
    std::vector<PackedColor> colors(size_t(texture.GetDataWidth()) * size_t(texture.GetDataHeight()) *
                                    size_t(texture.GetDepth()));
    FUZZ_CHECK(texture.GetPixels32(colors.data(), 0));
    FUZZ_CHECK(texture.GetPixels32(colors.data(), texture.GetMipLevelCount() - 1));
}

void CheckPixels(const SparseTexture& texture)
{
    FUZZ_CHECK(!texture.IsCreated());
}

template <class T, class Read> void Check(Read&& read)
{
    T* texture = MakeObjectOfClass<T>();
    read(*texture);
    CheckPixels(*texture);
    WriteWith([texture](auto& writer) { texture->Transfer(writer); });
    DestroySceneObject(texture);
}

template <class T> void ReadEveryWay(const std::vector<uint8_t>& bytes)
{
    Check<T>([&](T& t) { ReadWith(bytes, [&](auto& r) { t.Transfer(r); }); });
    Check<T>([&](T& t) { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { t.Transfer(r); }, kTransferSwapBytes); });
    Check<T>([&](T& t) { ReadByName(t, bytes, 0); });
    Check<T>([&](T& t) { ReadByName(t, bytes, kTransferSwapBytes); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        SetUpTextureClasses(&RegisterFamily);
        return true;
    }();
    (void)ready;
    const std::vector<uint8_t> bytes(data, data + size);
    ReadEveryWay<TextureArray>(bytes);
    ReadEveryWay<VolumeTexture>(bytes);
    ReadEveryWay<SparseTexture>(bytes);
    return 0;
}
