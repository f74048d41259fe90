// Reading stored 2D textures with each reading pass: the binary reader, the
// byte-swapped reader and the layout-tree reader against the texture's current
// layout, with and without the other-byte-order flag. Whatever the stored
// sizes say, the pixel block must cover every level view the storage gives
// out, and a texture read back must write again.
#include "../tests/gfx/textures/TextureClassesFixture.h"

#include "FuzzSupport.h"
#include "TextureFuzzSupport.h"
#include "TransferFuzzSupport.h"

namespace
{

template <class Read> void Check(Read&& read)
{
    ReadCheckAndWrite<Texture2D>(read, CheckTextureStorage);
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
