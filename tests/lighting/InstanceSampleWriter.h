/*
 * Packs a three-level tree of boxes over quantised samples into one block, then lights those
 * samples without using the tree for culling. WriteSampleSet walks the plan twice: the first pass
 * builds boxes and range tables and fixes the sizes, the second codes each sample against its
 * finished level 2 box. GatherUnculled finds the areas again through OffsetsOf, which works from
 * the header counts alone, so the two have to agree on the layout. The samples' order in the plan
 * is their order in the block and in the output.
 */
#pragma once

// Writes InstanceSampleData blocks (the sample set of an instance) from a plain
// tree of nodes and samples, with the boxes of every level enclosing their
// children; and the unculled evaluation the gather must agree with. Used by
// the tests, the benchmark and the fuzz seeds.

#include "SystemLayoutWriter.h"
#include "lighting/runtime/kernels/InstanceDirectLight.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace instance_sample_writer
{

using system_layout_writer::Quad;

struct SamplePlan
{
    float position[3];
    // The sample's direction as the kernels take it (the negated normal).
    float direction[3];
};

struct Level2Plan
{
    std::vector<SamplePlan> samples;
};

struct Level1Plan
{
    std::vector<Level2Plan> nodes;
};

struct Level0Plan
{
    std::vector<Level1Plan> nodes;
};

// Loose samples count in the record words but lie in no range, so their records stay zero and
// GatherUnculled leaves their outputs at zero.
struct SampleSetPlan
{
    std::vector<Level0Plan> nodes;
    // Samples after the nodes' samples that no node owns.
    uint32_t looseSamples = 0;
    // Number of 16-byte entries placed before the ones that belong to the level 0 nodes.
    uint32_t skippedEntries = 2;
};

// A block on a 16-byte boundary.
struct SampleSetBlock
{
    std::vector<Quad> storage;
    // Bytes in use; storage is rounded up to whole quads and can be up to 15 bytes longer.
    uint32_t size = 0;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(storage.data()); }
    void PutWord(uint64_t offset, uint32_t value) { std::memcpy(data() + offset, &value, 4); }
    uint32_t Word(uint64_t offset) { uint32_t v; std::memcpy(&v, data() + offset, 4); return v; }
};

// Starts inside out, so the first Add takes over the child's limits. A node without children keeps
// this state, and adding it to its parent changes nothing.
struct Box
{
    float min[3] = {INFINITY, INFINITY, INFINITY}, max[3] = {-INFINITY, -INFINITY, -INFINITY};
    uint8_t nMin[4] = {255, 255, 255, 0}, nMax[4] = {0, 0, 0, 0};

    void Add(const Box& b)
    {
        for (int i = 0; i < 3; ++i)
        {
            min[i] = std::min(min[i], b.min[i]);
            max[i] = std::max(max[i], b.max[i]);
            nMin[i] = std::min(nMin[i], b.nMin[i]);
            nMax[i] = std::max(nMax[i], b.nMax[i]);
        }
    }
};

// Quantises p to 0..255 across the box: 0.5 between 0 and 2 is 63.75, so 64. A box without extent
// gives 0 instead of a division by zero.
inline uint8_t PositionCode(float p, float lo, float hi)
{
    if (hi <= lo)
        return 0;
    return uint8_t(std::clamp(std::round((p - lo) / (hi - lo) * 255.0f), 0.0f, 255.0f));
}

inline SampleSetBlock WriteSampleSet(const SampleSetPlan& plan)
{
    // Boxes bottom-up and the node counts.
    std::vector<Box> boxes2, boxes1, boxes0;
    // Each table starts at 0 and gets the running end after a node, so it has one entry more than
    // its nodes. One level 1 node with leaves of 3 and 4 samples gives r1 {0, 1}, r2 {0, 2} and r3
    // {0, 3, 7}.
    std::vector<int32_t> r1{0}, r2{0}, r3{0};
    uint32_t samples = 0;
    for (const Level0Plan& n0 : plan.nodes)
    {
        Box b0;
        for (const Level1Plan& n1 : n0.nodes)
        {
            Box b1;
            for (const Level2Plan& n2 : n1.nodes)
            {
                Box b2;
                for (const SamplePlan& s : n2.samples)
                {
                    uint8_t codes[4];
                    // The direction limits are taken from the codes, not the floats, so they
                    // enclose what is stored, rounding included.
                    system_layout_writer::EncodeNormal(s.direction, codes);
                    for (int i = 0; i < 3; ++i)
                    {
                        b2.min[i] = std::min(b2.min[i], s.position[i]);
                        b2.max[i] = std::max(b2.max[i], s.position[i]);
                        b2.nMin[i] = std::min(b2.nMin[i], codes[i]);
                        b2.nMax[i] = std::max(b2.nMax[i], codes[i]);
                    }
                }
                // An empty leaf gets a small box at the origin. Left inside out, its maximum would
                // become infinite in the widening below and spread to the parents through Add.
                if (n2.samples.empty())
                    for (int i = 0; i < 3; ++i)
                        b2.min[i] = b2.max[i] = 0, b2.nMin[i] = b2.nMax[i] = 128;
                for (int i = 0; i < 3; ++i)
                {
                    // Never a flat box or a single direction by accident.
                    b2.max[i] = std::max(b2.max[i], b2.min[i] + 1e-3f);
                    // Widens by one code on both sides within 0..255: a single code of 10 becomes
                    // 9 to 11.
                    b2.nMin[i] = uint8_t(std::max(int(b2.nMin[i]) - 1, 0));
                    b2.nMax[i] = uint8_t(std::min(int(b2.nMax[i]) + 1, 255));
                }
                samples += uint32_t(n2.samples.size());
                r3.push_back(int32_t(samples));
                boxes2.push_back(b2);
                // Has to come after the widening, or the parent could be smaller than its child.
                b1.Add(b2);
            }
            r2.push_back(int32_t(boxes2.size()));
            boxes1.push_back(b1);
            b0.Add(b1);
        }
        r1.push_back(int32_t(boxes1.size()));
        boxes0.push_back(b0);
    }
    // Loose samples enlarge the record area here, but r3 was built without them.
    const uint32_t totalSamples = samples + plan.looseSamples;
    const uint32_t words = 4 * totalSamples;
    const uint64_t entries = InstanceSampleHeader::kSize + 4 * uint64_t((words + 3) & ~3u);
    // One 16-byte entry for each level 0 node follows the skipped ones. OffsetsOf folds this and
    // the 32-byte boxes into a single sum, so a change here has to be made there too.
    const uint64_t level0At = entries + 16 * uint64_t(plan.skippedEntries + boxes0.size());
    const uint64_t level1At = level0At + 32 * boxes0.size();
    const uint64_t level2At = level1At + 32 * boxes1.size();
    const uint64_t rangesAt = level2At + 32 * boxes2.size();
    const uint64_t end = rangesAt + 4 * (r1.size() + r2.size() + r3.size());

    SampleSetBlock block;
    // The storage starts zeroed, which gives unwritten header words and loose records their value.
    block.storage.assign(size_t(end + 15) / 16, Quad{});
    block.size = uint32_t(end);
    // Entries the gather does not read hold noise.
    std::memset(block.data() + entries, 0x7F, size_t(level0At - entries));
    block.PutWord(4 * InstanceSampleHeader::kLevel0Count, uint32_t(boxes0.size()));
    block.PutWord(4 * InstanceSampleHeader::kSkippedEntries, plan.skippedEntries);
    block.PutWord(4 * InstanceSampleHeader::kRecordWords, words);
    block.PutWord(4 * InstanceSampleHeader::kLevel1Count, uint32_t(boxes1.size()));
    block.PutWord(4 * InstanceSampleHeader::kLevel2Count, uint32_t(boxes2.size()));
    // Lengths of two tables are stored. The third comes last, so finding it does not need its own
    // length.
    block.PutWord(4 * InstanceSampleHeader::kRange1Length, uint32_t(r1.size()));
    block.PutWord(4 * InstanceSampleHeader::kRange2Length, uint32_t(r2.size()));

    // The walk repeats the order of the first pass, so node2 and sample match boxes2 and r3.
    uint32_t sample = 0, node2 = 0;
    for (const Level0Plan& n0 : plan.nodes)
        for (const Level1Plan& n1 : n0.nodes)
            for (const Level2Plan& n2 : n1.nodes)
            {
                // The widened box, the same one stored as the node's bounds. Codes made against
                // any other box would decode to shifted positions.
                const Box& b = boxes2[node2++];
                for (const SamplePlan& s : n2.samples)
                {
                    uint8_t codes[4];
                    system_layout_writer::EncodeNormal(s.direction, codes);
                    const uint32_t position = PositionCode(s.position[0], b.min[0], b.max[0]) |
                                              (PositionCode(s.position[1], b.min[1], b.max[1]) << 8) |
                                              (PositionCode(s.position[2], b.min[2], b.max[2]) << 16);
                    // One byte per axis, x lowest, as for the position.
                    const uint32_t direction = codes[0] | (codes[1] << 8) | (codes[2] << 16);
                    const uint64_t at = InstanceSampleHeader::kSize + 16 * uint64_t(sample++);
                    block.PutWord(at, position);
                    block.PutWord(at + 4, direction);
                    // The last two words of a record hold filler, so use of them shows in the
                    // results.
                    block.PutWord(at + 8, 0xDEADBEEFu);
                    block.PutWord(at + 12, 0xDEADBEEFu);
                }
            }
    for (size_t i = 0; i < boxes0.size(); ++i)
    {
        // Level 0 boxes are plain floats with a zero fourth component; the two lower levels also
        // carry the direction limits.
        const float min[4] = {boxes0[i].min[0], boxes0[i].min[1], boxes0[i].min[2], 0.0f};
        const float max[4] = {boxes0[i].max[0], boxes0[i].max[1], boxes0[i].max[2], 0.0f};
        std::memcpy(block.data() + level0At + 32 * i, min, 16);
        std::memcpy(block.data() + level0At + 32 * i + 16, max, 16);
    }
    for (size_t j = 0; j < boxes1.size(); ++j)
        system_layout_writer::PutBounds(block.data() + level1At + 32 * j, boxes1[j].min, boxes1[j].nMin, boxes1[j].max,
                                        boxes1[j].nMax);
    for (size_t k = 0; k < boxes2.size(); ++k)
        system_layout_writer::PutBounds(block.data() + level2At + 32 * k, boxes2[k].min, boxes2[k].nMin, boxes2[k].max,
                                        boxes2[k].nMax);
    uint64_t at = rangesAt;
    for (const std::vector<int32_t>* r : {&r1, &r2, &r3})
        for (int32_t value : *r)
        {
            block.PutWord(at, uint32_t(value));
            at += 4;
        }
    return block;
}

// Byte offsets of a written block's areas.
struct SampleSetOffsets
{
    uint64_t level2Bounds, range1, range2, range3;
};

// Needs a block whose header is already written.
inline SampleSetOffsets OffsetsOf(SampleSetBlock& block)
{
    const uint64_t n0 = block.Word(4 * InstanceSampleHeader::kLevel0Count);
    const uint64_t e = block.Word(4 * InstanceSampleHeader::kSkippedEntries);
    const uint64_t w = block.Word(4 * InstanceSampleHeader::kRecordWords);
    const uint64_t n1 = block.Word(4 * InstanceSampleHeader::kLevel1Count);
    const uint64_t n2 = block.Word(4 * InstanceSampleHeader::kLevel2Count);
    const uint64_t entries = InstanceSampleHeader::kSize + 4 * ((w + 3) & ~uint64_t(3));
    SampleSetOffsets o;
    // In units of 16 bytes: a level 0 node takes one entry and two for its box, a level 1 node two
    // for its box. With e = 2, n0 = 1 and n1 = 1 that is 7 units, or 112 bytes.
    o.level2Bounds = entries + 16 * (e + 3 * n0 + 2 * n1);
    o.range1 = o.level2Bounds + 32 * n2;
    o.range2 = o.range1 + 4 * block.Word(4 * InstanceSampleHeader::kRange1Length);
    o.range3 = o.range2 + 4 * block.Word(4 * InstanceSampleHeader::kRange2Length);
    return o;
}

// Every light (not left out) at every sample with the same decode and
// kernels, no culling: what the gather must give whatever it culls.
inline std::vector<Quad> GatherUnculled(SampleSetBlock& block, const RuntimeLight* const* lights, uint32_t lightCount,
                                        const void* const* visibility, uint32_t outputCount)
{
    // Walks the leaves directly and does not look at the upper two levels, so their boxes and
    // ranges cannot influence the result.
    const SampleSetOffsets o = OffsetsOf(block);
    const uint32_t n2 = block.Word(4 * InstanceSampleHeader::kLevel2Count);
    // The division rounds down, so one more quad covers a remainder. The light list sits at the
    // front and the copied lights start at the next 16-byte step behind it.
    std::vector<Quad> work(InstanceDirectLightWorkBufferSize(lights, lightCount) / 16 + 1);
    LightingRuntime::LightList* list = LightingRuntime::LightList::BuildRoot(work.data(), lights, lightCount, visibility);
    CopyLightsToWorkspace(*list,
                          reinterpret_cast<unsigned char*>(work.data()) +
                              system_layout_writer::Align16(LightingRuntime::LightList::BlockSize(lightCount)),
                          visibility);
    // Has to reach at least the last entry of range 3, since the writes below are not checked
    // against outputCount.
    std::vector<Quad> out(outputCount);
    InstanceSampleLanes quad;
    for (uint32_t k = 0; k < n2; ++k)
    {
        float raw[8];
        std::memcpy(raw, block.data() + o.level2Bounds + 32 * k, 32);
        InstanceNodeBounds bounds{};
        // raw[3] and raw[7] are no part of the positions and are left out.
        for (int i = 0; i < 3; ++i)
            bounds.positionMin.v[i] = raw[i], bounds.positionMax.v[i] = raw[4 + i];
        const int32_t s0 = int32_t(block.Word(o.range3 + 4 * k)), s1 = int32_t(block.Word(o.range3 + 4 * (k + 1)));
        // Samples are taken four at a time within a leaf. A leaf of 6 makes a full group and one
        // of 2; its spare lanes decode zeroed records, and the copy at the end drops them.
        for (int32_t f = s0; f < s1; f += 4)
        {
            unsigned char records[64] = {};
            std::memcpy(records, block.data() + InstanceSampleHeader::kSize + 16 * size_t(f),
                        16 * size_t(std::min(4, s1 - f)));
            DecodeInstanceSamples(quad, records, 0, bounds);
            // The index of the first sample in the whole set, not within the leaf.
            quad.visibilityIndex = uint32_t(f);
            // The same lanes serve each group, so colours left from the one before would be added
            // to this one.
            for (LightVector& c : quad.block.colour)
                c = LightVector{};
            AccumulatePyramidLights4(*list, quad.block);
            AccumulateFrustumLights4(*list, quad.block);
            AccumulateRectangleLights4(*list, quad.block);
            AccumulateDirectionalLights4(*list, quad.block);
            AccumulatePointLights4(*list, quad.block);
            AccumulateSpotLights4(*list, quad.block);
            for (int m = 0; m < 4 && f + m < s1; ++m)
                std::memcpy(out[size_t(f + m)].f, quad.block.colour[m].v, 16);
        }
    }
    return out;
}

} // namespace instance_sample_writer
