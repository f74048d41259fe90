#pragma once

// Seeds of lighting_instance_gather. Byte 0: bits 0-2 the light count less
// one, bits 3-4 the output format, bit 5 an output one element shorter than
// the samples. Then 8 bytes per light (kind, x, y, z, range, angle, axis
// tilt, visibility mode), then the sample set, laid out by the tests' writer.
#include "../tests/lighting/InstanceSampleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kLightingGatherLightBytes = 8;

template <typename SaveSeed> void WriteLightingInstanceGatherSeeds(SaveSeed save)
{
    using namespace instance_sample_writer;
    const auto emit = [&](const std::string& name, uint8_t flags, const std::vector<uint8_t>& lights,
                          const SampleSetPlan& plan)
    {
        SampleSetBlock block = WriteSampleSet(plan);
        std::vector<uint8_t> bytes(1, flags);
        bytes.insert(bytes.end(), lights.begin(), lights.end());
        bytes.insert(bytes.end(), block.data(), block.data() + block.size);
        save("lighting_instance_gather", name, bytes.data(), bytes.size());
    };
    // n level-0 nodes along x, each of two level-1 nodes of two clusters of
    // samples (1 to 7 each) facing down.
    const auto row = [](int n)
    {
        SampleSetPlan plan;
        for (int i = 0; i < n; ++i)
        {
            Level0Plan n0;
            for (int j = 0; j < 2; ++j)
            {
                Level1Plan n1;
                for (int k = 0; k < 2; ++k)
                {
                    Level2Plan n2;
                    const int samples = 1 + (i * 5 + j * 3 + k) % 7;
                    for (int s = 0; s < samples; ++s)
                    {
                        SamplePlan sample{{8.0f * float(i) + 2.0f * float(j) + 0.1f * float(s), float(k), 0.2f * float(s % 3)},
                                          {0.1f * float(s % 3), 0.0f, -1.0f}};
                        n2.samples.push_back(sample);
                    }
                    n1.nodes.push_back(n2);
                }
                n0.nodes.push_back(n1);
            }
            plan.nodes.push_back(n0);
        }
        plan.looseSamples = 2;
        return plan;
    };
    emit("every-kind", 5, {0, 32, 8, 40, 40, 120, 0, 0, 1, 64, 8, 32, 60, 0, 0, 0, 2, 0, 0, 0, 0, 0, 20, 0,
                           3, 16, 8, 30, 30, 0, 0, 0, 4, 200, 8, 40, 80, 100, 0, 0, 5, 144, 8, 40, 80, 90, 0, 0},
         row(5));
    emit("point-halves", 0x08, {1, 10, 8, 16, 60, 0, 0, 0}, row(3));
    emit("output-shorter", 0x20, {1, 10, 8, 16, 60, 0, 0, 0}, row(1));
    emit("no-nodes", 1, {2, 0, 0, 0, 0, 0, 10, 0, 2, 0, 0, 0, 0, 0, 200, 255}, row(0));
}
