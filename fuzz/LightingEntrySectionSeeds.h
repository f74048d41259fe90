/*
 * Builds four inputs and hands each to the caller's save callback. One lambda plans a three-entry
 * section for the test writer to lay out; another packs a 16-byte header and the given blocks. The
 * bytes live only until the packing lambda returns, so save must use or copy them at once.
 */
#pragma once

// Seeds of lighting_entry_sections: q0, q1 (its low bit: 9 coefficients),
// block A's size, block C's layout and a flag word (bit 0: block A present),
// then block A's payload and block C's, laid out by the test writer.
#include "../tests/lighting/EntrySectionWriter.h"

#include <cstdint>
#include <string>
#include <vector>

template <typename SaveSeed> void WriteLightingEntrySectionSeeds(SaveSeed save)
{
    using namespace entry_section_writer;
    const auto emit = [&](const std::string& name, int32_t q0, uint32_t q1Bit, const Block* a,
                          uint16_t layout, const Block* c)
    {
        std::vector<uint8_t> bytes(16, 0);
        // A null block A gives size 0 and a clear flag. Block C gets no size field: it runs to the
        // end of the input.
        const uint32_t sizeA = a ? uint32_t(a->size) : 0;
        const uint16_t flags = a ? 1 : 0;
        std::memcpy(bytes.data(), &q0, 4);
        std::memcpy(bytes.data() + 4, &q1Bit, 4);
        std::memcpy(bytes.data() + 8, &sizeA, 4);
        std::memcpy(bytes.data() + 12, &layout, 2);
        std::memcpy(bytes.data() + 14, &flags, 2);
        if (a)
            bytes.insert(bytes.end(), a->data(), a->data() + a->size);
        if (c)
            bytes.insert(bytes.end(), c->data(), c->data() + c->size);
        save("lighting_entry_sections", name, bytes.data(), bytes.size());
    };
    const auto section = [](uint8_t b)
    {
        SectionPlan s;
        s.inputIds = {std::vector<uint8_t>(16, 1), std::vector<uint8_t>(16, 2)};
        s.expectedCounts = {3, 5};
        for (int e = 0; e < 3; ++e)
        {
            EntryPlan p;
            p.weightsPerItem = b;
            // Both counts together match the e + 6 texel indices pushed below: 4 + 2 = 6 for entry
            // 0.
            p.itemsPerInput = {uint16_t(e + 4), 2};
            for (int i = 0; i < e + 6; ++i)
                p.texelIndex.push_back(uint32_t(i % 4));
            // The cast wraps at 256, so i = 9 stores 261 - 256 = 5.
            for (size_t i = 0; i < p.texelIndex.size() * b; ++i)
                p.weights.push_back(uint8_t(i * 29));
            p.scales.assign(b, 30000);
            p.coefficients = {1.0f, 2.0f};
            p.missing = e == 1;
            s.entries.push_back(p);
        }
        return WriteShEntrySection(s);
    };
    const Block l1 = section(4);
    const Block l2 = section(9);
    const Block l17 = WriteLayout17(4, std::vector<float>(12, 0.5f));
    const Block l18 = WriteLayout18(4, std::vector<float>(12, 0.25f), {0, 0xFF, 0});
    // The q1 bit has to agree with the section: 0 goes with section(4), 1 with section(9).
    emit("primary-four", 3, 0, &l1, 0, nullptr);
    emit("primary-nine-with-grid", 3, 1, &l2, 18, &l18);
    emit("layout-17", 3, 0, nullptr, 17, &l17);
    emit("layout-18", 3, 0, nullptr, 18, &l18);
}
