// Reading stored render textures with the binary reader, the byte-swapped reader
// and the layout-tree reader, with and without the other-byte-order flag.
// Whatever the four integers, three bytes and sampler say, waking gives sizes
// of at least 1 and 1 to 8 samples, creation on the null device either
// succeeds or leaves nothing behind, release gives the memory back, and the
// texture writes again.
#include "../tests/gfx/textures/TextureClassesFixture.h"

#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <vector>

namespace
{

// Waking, creating on the null device and releasing leave sane sizes and give
// every byte of accounted memory back.
void CheckCreateAndRelease(RenderTexture& texture_)
{
    RenderTexture* texture = &texture_;
    texture->WakeAfterLoad(0);
    FUZZ_CHECK(texture->GetWidth() >= 1 && texture->GetHeight() >= 1);
    FUZZ_CHECK(texture->GetAntiAliasing() >= 1 && texture->GetAntiAliasing() <= 8);
    GraphicsDevice* device = GetMainGraphicsDevice();
    const int64_t before = device->GetRenderTextureMemory();
    if (texture->Create())
    {
        FUZZ_CHECK(texture->IsCreated());
        FUZZ_CHECK(SurfaceOwnerRegistry::FindOwner(texture->GetColorSurface()) == texture);
        FUZZ_CHECK(texture->GetAccountedMemory() >= 0);
    }
    else
    {
        FUZZ_CHECK(!texture->IsCreated());
        FUZZ_CHECK(device->GetRenderTextureMemory() == before);
    }
    texture->Release();
    FUZZ_CHECK(!texture->IsCreated());
    FUZZ_CHECK(device->GetRenderTextureMemory() == before);
    FUZZ_CHECK(SurfaceOwnerRegistry::GetCount() == 0);
}

template <class Read> void Check(Read&& read)
{
    ReadCheckAndWrite<RenderTexture>(read, [](RenderTexture& texture) { CheckCreateAndRelease(texture); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        SetUpTextureClasses(&RegisterRenderTextureClass);
        SetMainGraphicsDevice(CreateNullGraphicsDevice());
        SurfaceOwnerRegistry::Create();
        return true;
    }();
    (void)ready;
    const std::vector<uint8_t> bytes(data, data + size);
    Check([&](RenderTexture& t) { ReadWith(bytes, [&](auto& r) { t.Transfer(r); }); });
    Check([&](RenderTexture& t)
          { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { t.Transfer(r); }, kTransferSwapBytes); });
    Check([&](RenderTexture& t) { ReadByName(t, bytes, 0); });
    Check([&](RenderTexture& t) { ReadByName(t, bytes, kTransferSwapBytes); });
    return 0;
}
