#pragma once

#include <cstdint>

// The per-vertex skin records, apart from the mesh's shared block so that the
// stored-record code (which the blend shapes use too) does not need the block.
struct BoneWeights4
{
    float weights[4];
    int32_t boneIndices[4];
};

struct BoneWeights2
{
    float weights[2];
    int32_t boneIndices[2];
};
