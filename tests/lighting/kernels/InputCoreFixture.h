#pragma once

#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>
#include <cstring>
#include <vector>

// A system input core block written field by field: clusters of the given
// sizes (in runs of four points), one box per cluster, the points' bytes.
struct InputCoreFixture
{
    static constexpr uint32_t kPoints = 80;

    std::vector<uint32_t> words;
    SystemInputData input;

    InputCoreFixture(const std::vector<uint8_t>& clusterRuns, uint32_t leaves = 0, uint32_t parents = 0,
                     SystemId id = {7, 9})
    {
        const uint32_t clusters = uint32_t(clusterRuns.size());
        uint32_t points = 0;
        for (uint8_t r : clusterRuns)
            points += r * 4u;
        const uint32_t boxes = kPoints + points * 4;
        const uint32_t bits = boxes + clusters * 32;
        const uint32_t totals = bits + 16 * ((clusters + 31) / 32);
        const uint32_t table = totals + 4 * (clusters + 1);
        const uint32_t size = table + 16 + clusters;
        words.assign((size + 3) / 4 + 4, 0);
        Put(32, uint32_t('Q') | uint32_t('X') << 8 | uint32_t('I') << 16 | uint32_t('W') << 24);
        Put(36, points);
        Put(40, clusters);
        Put(48, kPoints);
        Put(52, boxes);
        Put(60, bits);
        Put(64, totals);
        Put(68, table);
        Put(table + 8, leaves);
        Put(table + 12, parents);
        for (uint32_t c = 0; c < clusters; ++c)
        {
            Bytes()[table + 16 + c] = clusterRuns[c];
            // Cluster c spans (c, 0, 0) .. (c + 1, 2, 255).
            const float box[8] = {float(c), 0.0f, 0.0f, 0.0f, float(c + 1), 2.0f, 255.0f, 0.0f};
            std::memcpy(Bytes() + boxes + 32 * c, box, sizeof(box));
        }
        input.id = id;
        input.core.data = words.data();
        input.core.byteSize = int32_t(size);
        input.core.blockType = 4;
    }
    ~InputCoreFixture() { input.core.data = nullptr; }

    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    void Put(uint32_t offset, uint32_t value) { std::memcpy(Bytes() + offset, &value, sizeof(value)); }
    // Point i's position bytes; its run's normal and flag bytes.
    uint8_t* Point(uint32_t i) { return Bytes() + kPoints + 4 * i; }
    uint8_t* Run(uint32_t i) { return Bytes() + kPoints + 16 * (i / 4); }
};
