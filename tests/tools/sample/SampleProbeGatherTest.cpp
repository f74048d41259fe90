// The sample's probes gathering the ground's light through the runtime's
// spherical-harmonics gather: with every ground cluster holding the same
// light, a probe's constant term is that light times the share of its
// sphere the ground's square fills (worked out here in closed form), and its
// linear terms point from the probe to the ground.
#include "lighting/kernels/EntryDataQueries.h"
#include "lighting/kernels/ShGather.h"
#include "lighting/writer/LightingDataBuilder.h"
#include "tools/sample/SampleGroundLighting.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SampleProbeGather.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// The solid angle of the ground square x0..x1, z0..z1 seen from h above the
// point (px, pz): a sum over the square's corners of the solid angle of the
// rectangle between the foot of the probe and the corner.
double GroundSolidAngle(double px, double h, double pz, double x0, double x1, double z0, double z1)
{
    const auto corner = [h](double a, double b) { return std::atan(a * b / (h * std::sqrt(h * h + a * a + b * b))); };
    return corner(x1 - px, z1 - pz) - corner(x0 - px, z1 - pz) - corner(x1 - px, z0 - pz) +
           corner(x0 - px, z0 - pz);
}

TEST(SampleProbeGatherTest, UniformGroundLightGivesEachProbeItsSolidAngleShareFromTheGroundsSide)
{
    using namespace sample_ground_lighting;
    constexpr uint32_t kProbes = 2;
    float probes[kProbes][3];
    for (uint32_t i = 0; i < kProbes; ++i)
        for (int k = 0; k < 3; ++k)
            probes[i][k] = kSampleProbeLitPosition[k] + kSampleLightProbeOffsets[i][k];
    const std::vector<uint8_t> systemId = lighting_data_builder::Id(0x51);
    lighting_data_builder::Block section =
        sample_probe_gather::ProbeEntrySection(probes, kProbes, systemId.data(), kEntryCount);

    // Every cluster (the parent and the buffer's spare texel too) sends the
    // same light.
    const float light[3] = {0.6f, 0.3f, 0.15f};
    lighting_data_builder::Buffer input = lighting_data_builder::MakeFloatBuffer(
        systemId, std::vector<std::vector<float>>(size_t(kEntryCount) + 1, {light[0], light[1], light[2], 1.0f}));
    LightingBuffer* inputs[1] = {reinterpret_cast<LightingBuffer*>(input.data())};
    for (uint16_t variant : {uint16_t(0), uint16_t(1)})
    {
        SCOPED_TRACE(variant ? "fast gather" : "plain gather");
        LightingDataV30Sections data{int32_t(kProbes), 9, 1, {section.data(), int32_t(section.size), 5, variant},
                                     {}, {}, {}};
        std::vector<std::vector<float>> out(kProbes, std::vector<float>(27, -1.0f));
        float* outs[kProbes] = {out[0].data(), out[1].data()};
        const int32_t indices[kProbes] = {0, 1};
        ShGatherParams params;
        params.Reset();
        params.lightingData = &data;
        params.inputs = inputs;
        params.entryCount = int32_t(kProbes);
        params.entryIndices = indices;
        params.coefficientOutputs = outs;
        ASSERT_TRUE(RunShGatherL2(&params, nullptr));

        for (uint32_t i = 0; i < kProbes; ++i)
        {
            SCOPED_TRACE("probe " + std::to_string(i));
            const double share = GroundSolidAngle(probes[i][0], probes[i][1], probes[i][2], -kGroundHalfSide,
                                                  kGroundHalfSide, -kGroundHalfSide, kGroundHalfSide) /
                                 (4.0 * 3.14159265358979);
            ASSERT_GT(share, 0.005);
            for (int c = 0; c < 3; ++c)
            {
                const float* sh = out[i].data() + 9 * c;
                EXPECT_NEAR(sh[0], light[c] * share, 0.02 * light[c] * share) << "channel " << c;
                // The ground lies below the probes, towards +x and -z of them.
                EXPECT_LT(sh[1], 0.0f) << "channel " << c;
                EXPECT_GT(sh[3], 0.0f) << "channel " << c;
                EXPECT_LT(sh[2], 0.0f) << "channel " << c;
            }
        }
        // The nearer probe sees more of the ground.
        EXPECT_GT(out[1][0], out[0][0]);
    }
}
} // namespace
