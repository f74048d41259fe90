#pragma once

// A system input's core block laid out as the solve's system layout: leaf
// clusters with their sample records and boxes, then parents over them, the
// hierarchy the compose's finish sums. Written field by field in the
// machine's order.

#include "lighting/writer/DataBlockWriter.h"

#include <cstdint>
#include <vector>

namespace system_core_layout
{

struct Box
{
    float min[3] = {0, 0, 0};
    float max[3] = {1, 1, 1};
    // Normal bounds: every direction.
    uint8_t normalMin[4] = {0, 0, 0, 0};
    uint8_t normalMax[4] = {255, 255, 255, 0};
};

struct Leaf
{
    Box box;
    // One record: four points (x, y, z codes over the box) and the normal
    // code of lane k in point k's fourth byte.
    std::vector<uint32_t> records;
};

struct Parent
{
    // Weight bytes of its children, read on from the first leaf.
    std::vector<uint8_t> weights;
};

struct Plan
{
    float rootMin[3] = {0, 0, 0}, rootMax[3] = {4, 4, 4};
    std::vector<Leaf> leaves;
    std::vector<Parent> parents;
    // Moves the group boxes' offset past the block when set.
    uint32_t groupOffsetShift = 0;
};

// The record of four points at the codes, facing the normal codes.
inline uint32_t PointWord(uint8_t x, uint8_t y, uint8_t z, uint8_t normalLane)
{
    return uint32_t(x) | uint32_t(y) << 8 | uint32_t(z) << 16 | uint32_t(normalLane) << 24;
}

inline void PutBox(DataBlockFixtures::BlockWriter& w, const Box& box)
{
    for (float v : box.min)
        w.F32(v);
    for (uint8_t c : box.normalMin)
        w.NcByte(c);
    for (float v : box.max)
        w.F32(v);
    for (uint8_t c : box.normalMax)
        w.NcByte(c);
}

inline DataBlockFixtures::BlockWriter Write(const Plan& plan)
{
    DataBlockFixtures::BlockWriter w;
    w.type = 4;
    for (int k = 0; k < 3; ++k)
        w.F32(plan.rootMin[k]);
    w.F32(0);
    for (int k = 0; k < 3; ++k)
        w.F32(plan.rootMax[k]);
    w.F32(0);
    uint32_t records = 0;
    for (const Leaf& leaf : plan.leaves)
        records += uint32_t(leaf.records.size() / 4);
    const uint32_t cells = uint32_t(plan.leaves.size() + plan.parents.size());
    w.U32(DataBlockFixtures::Magic("QXIW")), w.U32(4 * records), w.U32(cells), w.U32(0);
    const size_t offRecords = w.U32(0), offCells = w.U32(0), offGroups = w.U32(0);
    const size_t offBits = w.U32(0);
    const size_t offRanges = w.U32(0), offTable = w.U32(0);
    w.U32(0), w.U32(0), w.U32(0);
    w.Patch32(offRecords, uint32_t(w.Size()));
    for (const Leaf& leaf : plan.leaves)
        for (uint32_t word : leaf.records)
            w.U32(word);
    w.Patch32(offCells, uint32_t(w.Size()));
    Box all;
    for (int k = 0; k < 3; ++k)
        all.min[k] = plan.rootMin[k], all.max[k] = plan.rootMax[k];
    for (const Leaf& leaf : plan.leaves)
        PutBox(w, leaf.box);
    for (size_t p = 0; p < plan.parents.size(); ++p)
        PutBox(w, all);
    w.Patch32(offGroups, uint32_t(w.Size()) + plan.groupOffsetShift);
    for (uint32_t g = 0; g < (cells + 31) / 32; ++g)
        PutBox(w, all);
    // The load-time check reads every cluster bit word behind the boxes
    // (four words a group of 32 clusters); the solve reads none.
    w.Patch32(offBits, uint32_t(w.Size()));
    for (uint32_t g = 0; g < 4 * ((cells + 31) / 32); ++g)
        w.U32(0);
    w.Patch32(offRanges, uint32_t(w.Size()));
    uint32_t record = 0;
    w.U32(0);
    for (const Leaf& leaf : plan.leaves)
        w.U32(record += uint32_t(leaf.records.size() / 4));
    for (size_t p = 0; p < plan.parents.size(); ++p)
        w.U32(record);
    w.Patch32(offTable, uint32_t(w.Size()));
    w.U32(0), w.U32(0), w.U32(uint32_t(plan.leaves.size())), w.U32(uint32_t(plan.parents.size()));
    for (const Leaf& leaf : plan.leaves)
        w.NcByte(uint8_t(leaf.records.size() / 4));
    for (const Parent& parent : plan.parents)
        w.NcByte(uint8_t(parent.weights.size()));
    for (const Parent& parent : plan.parents)
        for (uint8_t weight : parent.weights)
            w.NcByte(weight);
    w.PadTo(4);
    return w;
}

// Two leaves one unit wide, one on each side of x = 2 (x 0 to 1 and 2 to 3),
// each with four points whose samples face down (the negated normal of
// ground facing up: lanes 128, 128, 0), and their parent over both.
inline Plan TwoUpFacingLeaves()
{
    Plan plan;
    plan.leaves.resize(2);
    for (int i = 0; i < 2; ++i)
    {
        Leaf& leaf = plan.leaves[size_t(i)];
        leaf.box.min[0] = 2.0f * float(i);
        leaf.box.max[0] = 2.0f * float(i) + 1.0f;
        const uint8_t lanes[4] = {128, 128, 0, 0};
        for (int k = 0; k < 4; ++k)
            leaf.records.push_back(PointWord(uint8_t(60 * k), uint8_t(40 * k), 0, lanes[k]));
    }
    plan.parents.push_back({{255, 255}});
    return plan;
}

} // namespace system_core_layout
