#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/renderers/screen/ScreenQuad.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "object/Asset.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

// DrawTexture per call on the null device: the rounding, the grid and the
// lock, write and unlock of the dynamic vertex buffer. No screen shader is
// loaded here, so no pass is applied; there is no peer: the figure is the
// time per call.

namespace
{

class BenchTexture : public Texture
{
    GANNET_CLASS(BenchTexture, Texture)
public:
    using Texture::Texture;
    int32_t GetDeviceWidth() const override { return 128; }
    int32_t GetDeviceHeight() const override { return 64; }
    int32_t GetDataWidth() const override { return 100; }
    int32_t GetDataHeight() const override { return 60; }
};

Texture* GetTexture()
{
    static NullGraphicsDevice device;
    static Texture* texture = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        SetThreadGraphicsDevice(&device);
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterTextureClass();
        RegisterClass<BenchTexture>({333, "BenchTexture"});
        GetTypeRegistry()->BuildIdTables();
        ResolveStaticVertexFormats();
        return static_cast<Texture*>(
            CreateObjectOfType(BenchTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }();
    return texture;
}

void BM_DrawTexture(benchmark::State& state)
{
    Texture* texture = GetTexture();
    const uint8_t color[4] = {255, 255, 255, 255};
    const int32_t border = int32_t(state.range(0));
    for (auto _ : state)
        DrawTexture(Rect(10.5f, 20.5f, 100, 50), texture, Rect(0, 0, 1, 1), border, border, border, border, 1.0f,
                    color, nullptr, -1);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DrawTexture)->Arg(0)->Arg(4);

} // namespace
