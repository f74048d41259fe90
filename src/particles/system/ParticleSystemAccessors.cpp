#include "particles/system/ParticleSystemAccessors.h"

#include "math/Random.h"

float RandomUnitFromSeed(uint32_t seed)
{
    RandomState state{};
    state.Seed(seed);
    return state.NextFloat01();
}
