// Reading a particle renderer with the binary reader, the byte-swapped reader
// and the layout-tree reader. Whatever the input: no crash, the checked
// settings lie in their ranges, the vertex layout of any stream set fits the
// four texture-coordinate channels, and the renderer writes back.
#include "FuzzSupport.h"
#include "ParticleFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "particles/system/ParticleBatchRenderer.h"

namespace
{

void Check(ParticleBatchRenderer& renderer)
{
    renderer.CheckConsistency();
    FUZZ_CHECK(!(renderer.minScreenSize < 0.0f));
    FUZZ_CHECK(!(renderer.maxScreenSize < renderer.minScreenSize));
    FUZZ_CHECK(!(renderer.normalBlend < 0.0f) && !(renderer.normalBlend > 1.0f));
    // The references name no loaded object: no mesh is kept.
    renderer.ResolveMeshes();
    for (int32_t slot = 0; slot < 4; ++slot)
        FUZZ_CHECK(renderer.GetMesh(slot) == nullptr);
    renderer.UpdateVertexFormat();
    const ParticleVertexLayout layout = ComputeParticleVertexLayout(renderer.GetLayoutStreams());
    FUZZ_CHECK(layout.dropped == 0);
    FUZZ_CHECK(renderer.GetVertexStride() <= 12u + 12 + 16 + 4 + 4 * 16);
    FUZZ_CHECK(renderer.GetUVSetCount() <= 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        StartParticleFuzzWorld();
        VertexFormatCache::Create();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<ParticleBatchRenderer>(
        bytes, [&](auto read) { ReadCheckAndWrite<ParticleBatchRenderer>(read, Check); });
    return 0;
}
