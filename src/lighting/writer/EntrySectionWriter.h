#pragma once

// Writes the entry sections of version-30 lighting data (the primary section
// and the alternative layouts 17 and 18) from a plain description, for the
// tests, the benchmarks and the fuzz seeds.

#include "lighting/writer/LightingDataBuilder.h"
#include "lighting/runtime/data/LightingBlockMagics.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace entry_section_writer
{
using lighting_data_builder::AlignTo;
using lighting_data_builder::Block;
using lighting_data_builder::Put;
using lighting_data_builder::PutArray;

constexpr uint32_t kShMagic = kProbeSetBlockMagic;

struct EntryPlan
{
    // b: weights per item; a = texelIndex.size().
    uint8_t weightsPerItem = 4;
    // a x b bytes, item after item.
    std::vector<uint8_t> weights;
    // b values.
    std::vector<uint16_t> scales;
    std::vector<float> coefficients;
    std::vector<uint32_t> texelIndex;
    // One per input.
    std::vector<uint16_t> itemsPerInput;
    bool missing = false;
};

struct SectionPlan
{
    std::vector<EntryPlan> entries;
    // 16 bytes each.
    std::vector<std::vector<uint8_t>> inputIds;
    std::vector<int32_t> expectedCounts;
    uint32_t version = 30;
};

// Offsets of every entry's data block within the section (0 for a missing entry).
inline Block WriteShEntrySection(const SectionPlan& plan, std::vector<size_t>* dataOffsets = nullptr)
{
    const size_t e = plan.entries.size();
    const size_t inputs = plan.inputIds.size();
    const size_t expectedAt = 16 * (e + inputs + 1);
    const size_t slotsAt = expectedAt + 4 * AlignTo(inputs, 4);
    size_t at = AlignTo(slotsAt + 8 * inputs, 16);
    std::vector<size_t> offsets;
    for (const EntryPlan& p : plan.entries)
    {
        if (p.missing)
        {
            offsets.push_back(0);
            continue;
        }
        offsets.push_back(at);
        const size_t a = p.texelIndex.size();
        const size_t b = p.weightsPerItem;
        at += AlignTo(AlignTo(a * b, 16) + 2 * AlignTo(b, 2) + 4 * p.coefficients.size() + 4 * a + 2 * inputs,
                      16);
    }
    Block block;
    block.Resize(at);
    Put(block, 0, kShMagic);
    Put(block, 4, plan.version);
    Put(block, 8, int32_t(e));
    Put(block, 12, uint16_t(inputs));
    for (size_t i = 0; i < e; ++i)
    {
        const EntryPlan& p = plan.entries[i];
        const size_t rec = 16 * (i + 1);
        const size_t a = p.texelIndex.size();
        const size_t b = p.weightsPerItem;
        Put(block, rec + 0, uint16_t(a));
        Put(block, rec + 2, uint8_t(b));
        Put(block, rec + 3, uint8_t(p.coefficients.size()));
        Put(block, rec + 6, uint16_t(p.missing ? 0xFFFF : 0));
        if (p.missing)
            continue;
        const size_t d = offsets[i];
        Put(block, rec + 12, int32_t(d - rec));
        PutArray(block, d, p.weights);
        const size_t scalesAt = d + AlignTo(a * b, 16);
        PutArray(block, scalesAt, p.scales);
        const size_t coefficientsAt = scalesAt + 2 * AlignTo(b, 2);
        PutArray(block, coefficientsAt, p.coefficients);
        const size_t indicesAt = coefficientsAt + 4 * p.coefficients.size();
        PutArray(block, indicesAt, p.texelIndex);
        PutArray(block, indicesAt + 4 * a, p.itemsPerInput);
    }
    for (size_t k = 0; k < inputs; ++k)
    {
        std::memcpy(block.data() + 16 * (e + 1) + 16 * k, plan.inputIds[k].data(), 16);
        Put(block, expectedAt + 4 * k, plan.expectedCounts[k]);
    }
    if (dataOffsets)
        *dataOffsets = offsets;
    return block;
}

// Layout 17: a 20-byte header (version 30 at 4, P at 10), then P floats per entry.
inline Block WriteLayout17(uint16_t perEntry, const std::vector<float>& values)
{
    Block block;
    block.Resize(20 + 4 * values.size());
    Put(block, 4, uint32_t(30));
    Put(block, 10, perEntry);
    PutArray(block, 20, values);
    return block;
}

// Layout 18: a 16-byte header (P at 8, M at 12), M x P floats padded to a
// multiple of four, then one presence byte per entry (0xFF: missing).
inline Block WriteLayout18(uint32_t perEntry, const std::vector<float>& values,
                           const std::vector<uint8_t>& presence)
{
    Block block;
    const size_t m = presence.size();
    const size_t valuesBytes = 4 * AlignTo(m * perEntry, 4);
    block.Resize(16 + valuesBytes + m);
    Put(block, 8, perEntry);
    Put(block, 12, uint32_t(m));
    PutArray(block, 16, values);
    PutArray(block, 16 + valuesBytes, presence);
    return block;
}
} // namespace entry_section_writer
