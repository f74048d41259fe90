#pragma once

// Two-dimensional gradient noise over the integer lattice: a smooth value in
// about -1..1 that is 0 at every lattice point. The same inputs give the same
// value everywhere (the permutation table is fixed), which wind and scripts
// rely on to repeat a pattern.
float GradientNoise2D(float x, float y);
