#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector4.h"

#include <cstdint>

// The store's channels and lists.
constexpr MemoryCategory kParticleChannelCategory = MemoryCategory(68);
// Channels are read four particles at a time with aligned loads.
constexpr uint32_t kParticleChannelAlignment = 16;
// Ages are kept in percent of the lifetime; curves and kernels of the
// normalised age read them through this factor.
constexpr float kParticleAgeToNormalized = 0.01f;

using ParticleFloatChannel = DynamicArray<float, kParticleChannelAlignment>;

// The live particles of one system as a structure of arrays, every channel of
// the particle count's length, padded to whole groups of four.
struct ParticleArrays
{
    ParticleFloatChannel positionX{kParticleChannelCategory};
    ParticleFloatChannel positionY{kParticleChannelCategory};
    ParticleFloatChannel positionZ{kParticleChannelCategory};
    ParticleFloatChannel velocityX{kParticleChannelCategory};
    ParticleFloatChannel velocityY{kParticleChannelCategory};
    ParticleFloatChannel velocityZ{kParticleChannelCategory};
    // Added by modules for the current step only.
    ParticleFloatChannel animatedVelocityX{kParticleChannelCategory};
    ParticleFloatChannel animatedVelocityY{kParticleChannelCategory};
    ParticleFloatChannel animatedVelocityZ{kParticleChannelCategory};
    // Radians; x and y only while has3DRotation.
    ParticleFloatChannel rotationX{kParticleChannelCategory};
    ParticleFloatChannel rotationY{kParticleChannelCategory};
    ParticleFloatChannel rotationZ{kParticleChannelCategory};
    // The uniform size, or x; y and z only while has3DSize.
    ParticleFloatChannel size{kParticleChannelCategory};
    ParticleFloatChannel sizeY{kParticleChannelCategory};
    ParticleFloatChannel sizeZ{kParticleChannelCategory};
    DynamicArray<uint32_t, kParticleChannelAlignment> randomSeed{kParticleChannelCategory};
    // Percent of the lifetime: 0 at birth, 100 at its end.
    ParticleFloatChannel age{kParticleChannelCategory};
    // 1 / start lifetime.
    ParticleFloatChannel inverseLifetime{kParticleChannelCategory};
    // Each without storage (capacity 0) until something gives it some.
    DynamicArray<Vector4, kParticleChannelAlignment> customData[2] = {
        DynamicArray<Vector4, kParticleChannelAlignment>{kParticleChannelCategory},
        DynamicArray<Vector4, kParticleChannelAlignment>{kParticleChannelCategory}};
    bool has3DRotation = false;
    bool has3DSize = false;

    uint32_t GetCount() const { return positionX.size(); }
};
