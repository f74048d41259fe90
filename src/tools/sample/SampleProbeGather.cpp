#include "tools/sample/SampleProbeGather.h"

#include "lighting/kernels/ShGather.h"
#include "lighting/writer/EntrySectionWriter.h"
#include "math/SphericalHarmonics9.h"
#include "tools/sample/SampleGroundLighting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace sample_probe_gather
{
namespace
{
constexpr int kCoefficients = 9;
// Squares of a leaf the solid angle and direction are summed over.
constexpr int kStepsPerSide = 8;

// What light of one unit from the unit direction d over a unit solid angle
// adds to each coefficient: the clamped cosine's share of its band times
// the basis constant squared, times the basis polynomial without its sign
// (the renderer evaluates the polynomials so). The z squared term is one
// third of the band's share, as the renderer takes it three times.
void Projection(const float d[3], float out[kCoefficients])
{
    const float x = d[0], y = d[1], z = d[2];
    const float band0 = kSHLightBand0 * kSHBasis0 * kSHBasis0;
    const float band1 = kSHLightBand1 * kSHBasis1 * kSHBasis1;
    const float band2 = kSHLightBand2 * kSHBasis2 * kSHBasis2;
    out[0] = band0;
    out[1] = band1 * y;
    out[2] = band1 * z;
    out[3] = band1 * x;
    out[4] = band2 * x * y;
    out[5] = band2 * y * z;
    out[6] = kSHLightBand2 * kSHBasis3 * kSHBasis3 * (z * z - kSHBasisOffset) / 3.0f;
    out[7] = band2 * x * z;
    out[8] = kSHLightBand2 * kSHBasis4 * kSHBasis4 * (x * x - y * y);
}

// The leaf's nine weights seen from the probe: the projection of each small
// square of it times the solid angle it fills (its area times the cosine at
// the ground over the squared distance).
void LeafWeights(uint32_t leaf, const float probe[3], double out[kCoefficients])
{
    using namespace sample_ground_lighting;
    const double width = 2.0 * double(kGroundHalfSide) / double(kLeafSide);
    const double x0 = -double(kGroundHalfSide) + width * double(leaf % kLeafSide);
    const double z0 = -double(kGroundHalfSide) + width * double(leaf / kLeafSide);
    const double step = width / kStepsPerSide;
    std::fill(out, out + kCoefficients, 0.0);
    for (int a = 0; a < kStepsPerSide; ++a)
        for (int b = 0; b < kStepsPerSide; ++b)
        {
            const double v[3] = {x0 + (a + 0.5) * step - probe[0], -double(probe[1]),
                                 z0 + (b + 0.5) * step - probe[2]};
            const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // Ground seen from below, or a probe on it, sees nothing.
            if (v[1] >= 0.0 || r <= 0.0)
                continue;
            const double solidAngle = step * step * (-v[1] / r) / (r * r);
            const float d[3] = {float(v[0] / r), float(v[1] / r), float(v[2] / r)};
            float p[kCoefficients];
            Projection(d, p);
            for (int j = 0; j < kCoefficients; ++j)
                out[j] += solidAngle * double(p[j]);
        }
}

// One probe's entry: per coefficient the scale that lets its largest weight
// take the byte range, and each leaf's weights as bytes about the zero byte.
entry_section_writer::EntryPlan ProbeEntry(const float probe[3])
{
    using namespace sample_ground_lighting;
    std::vector<std::array<double, kCoefficients>> stored(kLeafCount);
    double largest[kCoefficients] = {};
    for (uint32_t leaf = 0; leaf < kLeafCount; ++leaf)
    {
        double w[kCoefficients];
        LeafWeights(leaf, probe, w);
        for (int j = 0; j < kCoefficients; ++j)
        {
            stored[leaf][size_t(j)] = w[j] / double(sh_gather::kBandFactors[j]);
            largest[j] = std::max(largest[j], std::fabs(stored[leaf][size_t(j)]));
        }
    }
    entry_section_writer::EntryPlan entry;
    entry.weightsPerItem = kCoefficients;
    double unit[kCoefficients];
    for (int j = 0; j < kCoefficients; ++j)
    {
        // A byte of 255 with scale s weighs 127 s G.
        const double scale = std::clamp(std::ceil(largest[j] / (127.0 * double(sh_gather::kWeightScaleG))), 1.0,
                                        65535.0);
        entry.scales.push_back(uint16_t(scale));
        unit[j] = scale * double(sh_gather::kWeightScaleG);
    }
    for (uint32_t leaf = 0; leaf < kLeafCount; ++leaf)
    {
        entry.texelIndex.push_back(leaf);
        for (int j = 0; j < kCoefficients; ++j)
        {
            const double steps = std::round(stored[leaf][size_t(j)] / unit[j]);
            entry.weights.push_back(
                uint8_t(std::clamp(double(sh_gather::kWeightOffsetQ) + steps, 1.0, 255.0)));
        }
    }
    entry.itemsPerInput = {uint16_t(kLeafCount)};
    return entry;
}
} // namespace

lighting_data_builder::Block ProbeEntrySection(const float (*positions)[3], uint32_t probeCount,
                                               const uint8_t systemId[16], int32_t systemEntries)
{
    entry_section_writer::SectionPlan plan;
    for (uint32_t i = 0; i < probeCount; ++i)
        plan.entries.push_back(ProbeEntry(positions[i]));
    plan.inputIds = {std::vector<uint8_t>(systemId, systemId + 16)};
    plan.expectedCounts = {systemEntries};
    return entry_section_writer::WriteShEntrySection(plan);
}
} // namespace sample_probe_gather
