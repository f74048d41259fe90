#pragma once

#include <cstdint>

// The fixed permutation of 0..255 that picks the lattice gradients, written
// twice over so that a corner hash needs no wrap.
extern const uint8_t NoisePermutationTable[512];

// Improved gradient noise in the plane z = 0, over the absolute values of its
// arguments: a smooth value in about -1..1 that is 0 at every lattice point and
// repeats every 256 units. Grass, trees and scripts share it, and the fixed
// table makes a pattern repeat from run to run. NaN (and infinity) give 0.
float PerlinNoise2D(float x, float y);
