#pragma once

#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

// A system's input buffers (one albedo and one emission element per input
// texel, the input's sample points) turned into the colour and emission
// arrays of its clusters, as its output buffers take them.
//
// Which texels belong to which cluster is what the point decoding of the
// input's core block reads: the cluster hierarchy's leaf bytes count each
// leaf's groups of four sample points, leaf after leaf, so leaf c holds the
// points from four times the sum of the bytes before it, as many as four times
// its own byte. A cluster's colour is the mean of its texels' albedo taken in
// linear light (the bytes decoded from their square-root coding, averaged,
// coded again, alpha averaged as it is), its emission the mean of its texels'
// emission. A cluster with no texel (every parent, and a leaf of no groups)
// reflects the neutral white and emits nothing.
//
// Buffers that hold one element per cluster instead (and not one per sample
// point) are copied element by element, as they are laid out for the
// clusters already.

enum class ClusterColourResult
{
    // Each cluster the mean of its texels.
    MeanOfTexels,
    // One element per cluster, copied.
    OnePerCluster,
    // Nothing written: the text says why.
    Refused,
};

struct ClusterColourOutcome
{
    ClusterColourResult result = ClusterColourResult::Refused;
    // Set when refused.
    const char* why = nullptr;
};

// The input's core block is the one the system was made with (checked then).
// colourArray and emissionArray are the system's output arrays (one four-byte
// colour and four halves a cluster behind their 32-byte headers). Refused,
// with nothing written, when an array or buffer is missing, when the two
// buffers' texel counts differ, when the buffers hold neither one element per
// sample point nor one per cluster, and when the hierarchy's leaf bytes do not
// pair the sample points with leaves (more leaves than clusters, a table
// outside the block, groups that cover more or fewer points than there are).
ClusterColourOutcome MakeClusterColours(const SystemInputData& input, const void* albedoBuffer,
                                        const void* emissionBuffer, void* colourArray, void* emissionArray);
