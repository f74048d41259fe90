#pragma once

// A small store for the module steps: every channel zero over whole groups of
// four, lifetime 2 s, distinct seeds; a playback module and a state with
// identity matrices.
#include "../../object/serialize/BinaryTestSupport.h"
#include "ModuleLayoutSupport.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <vector>

// The other byte order of a colour parameter stored at offset at: in each
// gradient the colour keys stay bytes, the 16-bit times and the 32-bit mode
// reverse; then eight floats and the 16-bit mode.
inline std::vector<uint8_t> MirrorParticleGradientBytes(std::vector<uint8_t> bytes, size_t at = 0)
{
    for (size_t base : {at, at + 72})
    {
        for (size_t k = base + 32; k < base + 64; k += 2)
            std::swap(bytes[k], bytes[k + 1]);
        std::reverse(bytes.begin() + long(base + 64), bytes.begin() + long(base + 68));
    }
    for (size_t k = at + 144; k < at + 176; k += 4)
        std::reverse(bytes.begin() + long(k), bytes.begin() + long(k + 4));
    std::swap(bytes[at + 176], bytes[at + 177]);
    return bytes;
}

// The mirrored bytes of the writer: every scalar of the MirroredWriter, right
// for modules without a colour parameter.
struct MirrorEveryScalar
{
};

struct ModuleStepFixture
{
    ParticleArrays particles;
    PlaybackModule playback;
    ParticleSystemState state;

    explicit ModuleStepFixture(uint32_t count)
    {
        const uint32_t padded = (count + 3u) & ~3u;
        particles.Reserve(padded);
        particles.Resize(count);
        for (ParticleFloatChannel* c :
             {&particles.positionX, &particles.positionY, &particles.positionZ, &particles.velocityX,
              &particles.velocityY, &particles.velocityZ, &particles.animatedVelocityX, &particles.animatedVelocityY,
              &particles.animatedVelocityZ, &particles.age})
            for (uint32_t i = 0; i < padded; ++i)
                c->data()[i] = 0.0f;
        for (uint32_t i = 0; i < padded; ++i)
        {
            particles.inverseLifetime.data()[i] = 0.5f;
            particles.randomSeed.data()[i] = 1000u + 7919u * i;
            particles.color.data()[i] = PackedColor(255, 255, 255, 255);
        }
    }
    uint32_t Count() const { return particles.GetCount(); }
    static __m128 Step(float s) { return _mm_set1_ps(s); }
    void SetVelocity(uint32_t i, float x, float y, float z)
    {
        particles.velocityX[i] = x;
        particles.velocityY[i] = y;
        particles.velocityZ[i] = z;
    }
    Vector3 Velocity(uint32_t i) const
    {
        return Vector3(particles.velocityX[i], particles.velocityY[i], particles.velocityZ[i]);
    }
    Vector3 Animated(uint32_t i) const
    {
        return Vector3(particles.animatedVelocityX[i], particles.animatedVelocityY[i], particles.animatedVelocityZ[i]);
    }
    Vector3 Position(uint32_t i) const
    {
        return Vector3(particles.positionX[i], particles.positionY[i], particles.positionZ[i]);
    }
};

inline void ExpectNearVector(const Vector3& a, const Vector3& b, float tolerance, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// A module's stored form through the writer and every reader: the native
// reader, the swapped reader of the mirrored bytes and the layout tree's
// reader; each read is followed by the module's validate step, as the system
// does. check gets every module read.
// mirror: MirrorEveryScalar, or a function from the native bytes to the
// other byte order.
template <class Module, class Check, class Mirror = MirrorEveryScalar>
void ExpectRoundTripInEveryPass(Module& stored, const char* holder, Check&& check, Mirror mirror = {})
{
    auto validate = [](Module& m) {
        if constexpr (requires { m.Validate(); })
            m.Validate();
    };
    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    EXPECT_EQ(bytes.size() % 4, 0u);
    std::vector<uint8_t> mirrored;
    if constexpr (std::is_same_v<Mirror, MirrorEveryScalar>)
        mirrored = WriteWith<MirroredWriter>([&](auto& w) { stored.Transfer(w); });
    else
        mirrored = mirror(bytes);
    LayoutTree tree(MemoryCategory::Default);
    BuildModuleLayout(tree, holder, 1, [&](auto& pass) { stored.Transfer(pass); });
    Module native, swapped, byName;
    ReadWith(bytes, [&](auto& r) { native.Transfer(r); });
    validate(native);
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { swapped.Transfer(r); }, kTransferSwapBytes);
    validate(swapped);
    ReadModuleByLayout(tree, holder, bytes, [&](auto& r) { byName.Transfer(r); });
    validate(byName);
    check(native, "native");
    check(swapped, "swapped");
    check(byName, "by name");
}
