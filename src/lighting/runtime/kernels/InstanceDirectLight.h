#pragma once

#include "lighting/runtime/kernels/LightKernels.h"
#include "lighting/runtime/kernels/SystemDirectLight.h"

#include <cstdint>

// The direct light at an instance's sample points: one colour per sample,
// the lights culled through three levels of node boxes and evaluated four
// samples at a time at the leaves.

// The sample set (InstanceSampleData): a header of twenty words, the sample
// records (16 bytes a sample), then the entry area of 16-byte entries with
// the skipped entries, the level-0 boxes (stored min and max), the level-1
// and level-2 PackedBounds and the range arrays R1, R2 and R3.
struct InstanceSampleHeader
{
    static constexpr uint32_t kSize = 80;
    static constexpr uint32_t kLevel0Count = 11;
    static constexpr uint32_t kSkippedEntries = 12;
    static constexpr uint32_t kRecordWords = 13;
    static constexpr uint32_t kLevel1Count = 14;
    static constexpr uint32_t kLevel2Count = 15;
    static constexpr uint32_t kRange1Length = 16;
    static constexpr uint32_t kRange2Length = 17;
};
constexpr uint32_t kInstanceSampleRecordSize = 16;

// A level-2 node's decoded bounds as the sample decode takes them.
struct InstanceNodeBounds
{
    LightVector normalMin, normalMax, positionMin, positionMax;
};

// The lanes of one block of four samples and the kernel block over them.
struct InstanceSampleLanes
{
    LightVector positionX, positionY, positionZ, directionX, directionY, directionZ;
    uint32_t visibilityIndex = 0;
    SampleBlock4 block;

    InstanceSampleLanes();
    InstanceSampleLanes(const InstanceSampleLanes&) = delete;
    InstanceSampleLanes& operator=(const InstanceSampleLanes&) = delete;
};

// Fills the lanes from the four records first to first + 3 (all four are
// read): positions inside the box from the first word's codes, directions
// from the second word's codes; the visibility index becomes first.
void DecodeInstanceSamples(InstanceSampleLanes& quad, const unsigned char* records, int32_t first,
                           const InstanceNodeBounds& box);

// The work buffer the gather needs: the light copies and four lists.
uint32_t InstanceDirectLightWorkBufferSize(const RuntimeLight* const* lights, uint32_t lightCount);

// The input's instance data gives the sample set; its system and transform
// are not used. Refused with one error report and false, the output left as
// it was: a missing input or sample set, a header that places its areas past
// the block, ranges that decrease or point past their node or sample counts,
// an output of fewer elements than samples, and a work buffer smaller than
// InstanceDirectLightWorkBufferSize. Otherwise the whole output is cleared
// and rewritten, elapsed gets the time in whole microseconds, and true.
bool ComputeInstanceDirectLight(const DirectLightingInput& input, void* workBuffer, uint32_t workBufferSize,
                                int32_t& elapsed);
