#pragma once

#include <cstdint>

// The first unit draw of a generator seeded with seed: the start delay's
// random value of a system's seed.
float RandomUnitFromSeed(uint32_t seed);
