#pragma once

#include "lighting/kernels/LightingBuffers.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

// The cluster hierarchy's parents from their children, and the run-time
// changes of dynamic material colours applied to the per-cluster albedo and
// emission buffers.

// Completes a cluster lighting buffer of the input: each parent is the sum of
// its children's entries times (weight byte / 255), the children read in
// order from entry 0 on (so later parents may read earlier ones), then the
// spare is written as zero. Gives the write position after the spare; null,
// with one report, when the buffer holds fewer entries than the hierarchy or
// a parent's children would pass the last entry written so far (the entries
// written before it stay).
uint8_t* AggregateClusterHierarchy(const SystemInputData& input, LightingBuffer& buffer);

// A 32-byte header, then the albedo and emission colour arrays (48-byte
// elements) and an array of 16-byte elements, for the material count.
struct MaterialColourHeader
{
    uint32_t materialCount;
    uint32_t emissionOffset;
    uint32_t thirdOffset;
    // Bit 0: a colour changed since the last application.
    uint32_t flags;
    uint32_t further[2];
    uint32_t reserved[2];
};
static_assert(sizeof(MaterialColourHeader) == 32);

struct MaterialColourEntry
{
    float current[4];
    float previous[4];
    uint8_t changed;
    uint8_t reserved[15];
};
static_assert(sizeof(MaterialColourEntry) == 48);

constexpr uint32_t kMaterialColoursChanged = 1;
constexpr uint32_t kMaterialColoursInitialFlags = 2;
constexpr uint32_t kMaterialColourBytesPerMaterial = 112;

// Null memory gives null; otherwise the header and zeroed arrays in memory.
MaterialColourHeader* InitMaterialColours(const MaterialData& material, void* memory);

MaterialColourEntry* AlbedoColours(MaterialColourHeader& colours);
MaterialColourEntry* EmissionColours(MaterialColourHeader& colours);

// Moves each entry by the change of its marked materials' colours, weighed
// by its links (divided by the sum of all its weights, at least 1), then the
// marked materials' previous colours become their current ones and bit 0 of
// the flags clears. A buffer that holds fewer entries than the material
// data's targets, or colours made for fewer materials, report once and are
// left alone (false).
bool ApplyAlbedoColours(MaterialColourHeader& colours, const MaterialData& material,
                        ClusterColourBuffer8& albedo);
// The same on the emission colours and a half-float buffer; every entry stays
// within 0 and the largest half float.
bool ApplyEmissionColours(MaterialColourHeader& colours, const MaterialData& material,
                          ClusterColourBufferHalf& emission);
