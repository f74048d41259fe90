/*
 * Builds the bytes of the sample's probe set file: a header with the box patched in, then five
 * blocks holding the gather weights, three empty blocks and the probe positions. Positions come
 * from the constants the scene's light probes use, so file and scene agree.
 */
#include "tools/sample/SampleProbeVolume.h"

#include "lighting/writer/LoadableLightingData.h"
#include "tools/sample/SampleGroundLighting.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SampleProbeGather.h"

#include <algorithm>
#include <cstring>

namespace sample_probe_volume
{
// Where the probe set's header keeps its box: the origin, then three edges,
// four floats each.
constexpr size_t kHeaderOrigin = 64;
// Three edges of 16 bytes start at 80, 96 and 112, so the header must be at least 128 bytes long.
constexpr size_t kHeaderEdges = 80;
// The header's probe count, coefficients a channel and input count.
constexpr int32_t kRuntimeProbes = 2;
// Has to equal the nine weights an item that ProbeEntrySection writes.
constexpr int32_t kCoefficientsPerChannel = 9;
constexpr uint16_t kPositionsBlockType = 22;
} // namespace sample_probe_volume

std::vector<uint8_t> SampleProbeSetFile()
{
    using namespace sample_probe_volume;
    namespace loadable = loadable_lighting_data;
    namespace stored = lighting_stored_data;
    float minimum[3], maximum[3];
    for (int k = 0; k < 3; ++k)
    {
        // Starting from the first probe needs no sentinel values. The box runs from (-10.5, 1.5,
        // 5) to (-7.5, 4, 7.5).
        minimum[k] = maximum[k] = kSampleProbeLitPosition[k] + kSampleLightProbeOffsets[0][k];
        for (int32_t i = 1; i < kSampleLightProbeCount; ++i)
        {
            minimum[k] = std::min(minimum[k], kSampleProbeLitPosition[k] + kSampleLightProbeOffsets[i][k]);
            maximum[k] = std::max(maximum[k], kSampleProbeLitPosition[k] + kSampleLightProbeOffsets[i][k]);
        }
    }
    std::vector<uint8_t> header =
        loadable::HeaderOf(30, SampleProbeSetId().m_Bytes, {kRuntimeProbes, kCoefficientsPerChannel, 1});
    const float origin[4] = {minimum[0], minimum[1], minimum[2], 0.0f};
    std::memcpy(header.data() + kHeaderOrigin, origin, sizeof(origin));
    for (int a = 0; a < 3; ++a)
    {
        float edge[4] = {};
        // Each edge lies along its own axis, here (3, 0, 0), (0, 2.5, 0) and (0, 0, 2.5), with a
        // fourth float of zero.
        edge[a] = maximum[a] - minimum[a];
        std::memcpy(header.data() + kHeaderEdges + sizeof(edge) * a, edge, sizeof(edge));
    }
    // The count, twelve bytes, then a position of four floats a probe.
    std::vector<uint8_t> positions(16 + 16 * kRuntimeProbes, 0);
    const uint32_t count = kRuntimeProbes;
    std::memcpy(positions.data(), &count, sizeof(count));
    float probes[kRuntimeProbes][3];
    for (int32_t i = 0; i < kRuntimeProbes; ++i)
    {
        float at[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // One value fills both arrays, so the weights are gathered from exactly the positions
        // stored. The first probe, (-10.5, 1.5, 5, 1), lands at byte 16 and the second at byte 32
        // of 48.
        for (int k = 0; k < 3; ++k)
            probes[i][k] = at[k] = kSampleProbeLitPosition[k] + kSampleLightProbeOffsets[i][k];
        std::memcpy(positions.data() + 16 + 16 * i, at, sizeof(at));
    }
    // The 30 matches the one given to HeaderOf. The empty blocks hold their places, which keeps
    // the positions fifth.
    return stored::StoredObject(
        30, header,
        {stored::Block(5, 0,
                       loadable::BytesOf(sample_probe_gather::ProbeEntrySection(
                           probes, kRuntimeProbes, SampleLightingSystemId().m_Bytes,
                           sample_ground_lighting::kEntryCount))),
         stored::Block(24, 0, {}), stored::Block(18, 0, {}), stored::Block(19, 0, {}),
         stored::Block(kPositionsBlockType, 0, positions)});
}
