#pragma once

// Seeds of lighting_system_solve. Byte 0: bits 0-2 the light count less one,
// bits 3-4 the output format, bit 5 an output one element longer than the
// layout's cells, bit 6 a translated system. Then 8 bytes per light (kind,
// x, y, z, range, angle, axis tilt, visibility mode), then the layout block,
// laid out by the tests' layout writer.
#include "../tests/lighting/SystemLayoutWriter.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kLightingSolveLightBytes = 8;

template <typename SaveSeed> void WriteLightingSolveSeeds(SaveSeed save)
{
    using namespace system_layout_writer;
    const auto emit = [&](const std::string& name, uint8_t flags, const std::vector<uint8_t>& lights,
                          const LayoutPlan& plan)
    {
        const LayoutBlock block = WriteLayout(plan);
        std::vector<uint8_t> bytes(1, flags);
        bytes.insert(bytes.end(), lights.begin(), lights.end());
        bytes.insert(bytes.end(), block.data(), block.data() + block.size);
        save("lighting_system_solve", name, bytes.data(), bytes.size());
    };
    // A row of cells, n of them, with records facing up.
    const auto row = [](uint32_t n, uint32_t records)
    {
        LayoutPlan plan;
        plan.rootMax[0] = float(n);
        for (uint32_t t = 0; t < n; ++t)
        {
            CellPlan cell;
            cell.min[0] = float(t);
            cell.max[0] = float(t + 1);
            for (uint32_t r = 0; r < records; ++r)
            {
                RecordPlan record;
                const float down[3] = {0.1f * float(r % 3), 0, -1};
                EncodeNormal(down, record.normal);
                for (int k = 0; k < 4; ++k)
                    record.x[k] = record.y[k] = uint8_t(40 * k + 20 * r);
                cell.records.push_back(record);
            }
            plan.cells.push_back(cell);
        }
        return plan;
    };
    // One light of each kind over 40 cells (two groups).
    emit("every-kind", 5, {0, 32, 8, 40, 40, 120, 0, 0, 1, 64, 8, 32, 60, 0, 0, 0, 2, 0, 0, 0, 0, 0, 20, 0,
                           3, 16, 8, 30, 30, 0, 0, 0, 4, 200, 8, 40, 80, 100, 0, 0, 5, 144, 8, 40, 80, 90, 0, 0},
         row(40, 3));
    emit("directional-halves", 0x08 | 1, {2, 0, 0, 0, 0, 0, 10, 0, 2, 0, 0, 0, 0, 0, 200, 255}, row(5, 5));
    emit("translated-point", 0x40, {1, 10, 8, 24, 60, 0, 0, 0}, row(70, 1));
    emit("output-longer", 0x20, {1, 10, 8, 24, 60, 0, 0, 0}, row(3, 2));
}
