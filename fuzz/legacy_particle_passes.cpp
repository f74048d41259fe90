// Reading the older particle family's classes (the animator, the ellipsoid
// and mesh-surface emitters, the renderer and the collider) with the binary
// reader, the byte-swapped reader and the layout-tree reader; the first input
// byte picks the class. Whatever the input: no crash, the checked values lie
// in their ranges, and the object writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "object/serialize/FieldConverters.h"
#include "object/types/TypeRegistry.h"
#include "particles/legacy/EllipsoidVolumeEmitter.h"
#include "particles/legacy/LegacyParticleAnimator.h"
#include "particles/legacy/LegacyParticleCollider.h"
#include "particles/legacy/LegacyParticleRenderer.h"
#include "particles/legacy/LegacyParticlesModule.h"
#include "particles/legacy/MeshSurfaceEmitter.h"
#include "registration/RegisterAllTypes.h"

namespace
{

bool StartLegacyParticleFuzzWorld()
{
    QuietFuzzLog();
    InitObjectSystem();
    CreateFormerFieldNameRegistry();
    RegisterBuiltinFieldConverters();
    RegisterAllTypes();
    RegisterLegacyParticleClasses();
    GetTypeRegistry()->BuildIdTables();
    VertexFormatCache::Create();
    return true;
}

void CheckAnimator(LegacyParticleAnimator& animator)
{
    FUZZ_CHECK(animator.damping >= 0.0f && animator.damping <= 1.0f);
    FUZZ_CHECK(animator.autodestruct >= 0 && animator.autodestruct <= 1);
}

void CheckEmitter(LegacyParticleEmitter& emitter)
{
    // Nothing is emitted or stored by a read.
    FUZZ_CHECK(emitter.GetParticleArray().size() == 0);
}

void CheckRenderer(LegacyParticleRenderer& renderer)
{
    renderer.CheckConsistency();
    FUZZ_CHECK(renderer.maxScreenSize >= 0.0f);
    FUZZ_CHECK(renderer.uvAnimation.xTiles >= 1 && renderer.uvAnimation.yTiles >= 1);
    FUZZ_CHECK(renderer.uvAnimation.cycles >= 0.0f);
    renderer.BuildUVRects();
    const int64_t tiles = int64_t(renderer.uvAnimation.xTiles) * renderer.uvAnimation.yTiles;
    const uint32_t rects = renderer.GetUVRects().size();
    FUZZ_CHECK(rects <= kLegacyMaxUVRects);
    FUZZ_CHECK(rects == 0 || int64_t(rects) == tiles);
}

void CheckCollider(LegacyParticleCollider&) {}

template <class T, class Check> void ReadEveryWay(const std::vector<uint8_t>& bytes, Check check)
{
    ForEachReadPass<T>(bytes, [&](auto read) { ReadCheckAndWrite<T>(read, check); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = StartLegacyParticleFuzzWorld();
    FUZZ_CHECK(ready);
    if (size == 0)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 5)
    {
    case 0: ReadEveryWay<LegacyParticleAnimator>(bytes, CheckAnimator); break;
    case 1: ReadEveryWay<EllipsoidVolumeEmitter>(bytes, CheckEmitter); break;
    case 2: ReadEveryWay<LegacyParticleRenderer>(bytes, CheckRenderer); break;
    case 3: ReadEveryWay<LegacyParticleCollider>(bytes, CheckCollider); break;
    default: ReadEveryWay<MeshSurfaceEmitter>(bytes, CheckEmitter); break;
    }
    return 0;
}
