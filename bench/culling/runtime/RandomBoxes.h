#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Boxes of the culling benchmarks: centres in [-30, 30] on x and y and
// [-30, 30] + depth on z, half-extents in [0.1, 2], from a seeded generator,
// stored as three floats of minimum and maximum a box.
struct RandomBoxes
{
    std::vector<float> minimum, maximum;
};

inline RandomBoxes MakeRandomBoxes(size_t count, uint32_t seed, float depth)
{
    RandomBoxes b;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(-30.0f, 30.0f), size(0.1f, 2.0f);
    for (size_t i = 0; i < count; ++i)
    {
        const float c[3] = {position(random), position(random), position(random) + depth};
        for (int k = 0; k < 3; ++k)
        {
            const float e = size(random);
            b.minimum.push_back(c[k] - e);
            b.maximum.push_back(c[k] + e);
        }
    }
    return b;
}
