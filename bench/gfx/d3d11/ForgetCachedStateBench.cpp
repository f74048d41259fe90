#include "core/memory/NewTagged.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"

#include <benchmark/benchmark.h>

#include <cstring>

// Forgetting the cached state runs on every device reset and after every
// native plug-in call: against a plain clear of the same tables (both texture
// tables, the six matrices set to identity, the stage programs).

namespace
{

void BM_D3D11ForgetCachedState(benchmark::State& state)
{
    D3D11GraphicsDevice* device = NewTagged<D3D11GraphicsDevice>(kGraphicsDeviceCategory);
    for (auto _ : state)
    {
        device->ForgetCachedState();
        benchmark::ClobberMemory();
    }
    DeleteTagged(device, kGraphicsDeviceCategory);
}
BENCHMARK(BM_D3D11ForgetCachedState);

struct PlainTables
{
    int32_t textures[2][kD3D11StageCount][kD3D11TextureSlots];
    Matrix4x4 matrices[kD3D11CachedMatrixCount];
    const void* programs[2][kD3D11StageCount];
};

void BM_PlainMemsetOfTheTables(benchmark::State& state)
{
    static PlainTables tables;
    Matrix4x4 identity;
    identity.SetIdentity();
    for (auto _ : state)
    {
        std::memset(tables.textures, 0xff, sizeof tables.textures);
        for (Matrix4x4& matrix : tables.matrices)
            std::memcpy(&matrix, &identity, sizeof identity);
        std::memset(tables.programs, 0, sizeof tables.programs);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainMemsetOfTheTables);

} // namespace
