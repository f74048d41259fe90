/*
 * Decides from a node's packed words whether requested lighting lacks a lightmap, and evaluates
 * its probe lighting.
 */
#include "gfx/view/NodeLighting.h"

#include "gfx/lighting/LightProbeSampling.h"
#include "gfx/lighting/NodeLightmapBinding.h"

bool NodeHasNoLightmapForModes(const DrawNode& node, bool selectA, bool selectB)
{
    // A request bit counts only while its own selector is on.
    const bool asked = ((node.typeWord & kNodeLightingRequestA) != 0 && selectA) ||
                       ((node.typeWord & kNodeLightingRequestB) != 0 && selectB);
    if (!asked)
        return false;
    // A word of 0xFFFF0003 splits into baked 3 and realtime 0xFFFF; both halves must mean none.
    const uint16_t baked = uint16_t(node.lightmapWord & 0xFFFF);
    const uint16_t realtime = uint16_t(node.lightmapWord >> 16);
    return IsNoBakedLightmap(baked) && realtime == kNoLightmapIndex;
}

void EvaluateNodeProbeLighting(const LightingSnapshot& probes, const DrawNode& node,
                               const SphericalHarmonics9& defaultRecord, SphericalHarmonics9& out)
{
    const int32_t mode = int32_t((node.typeWord & kNodeProbeModeBits) >> kNodeProbeModeShift);
    // Mode 0 takes the default record, so no probe is interpolated.
    if (mode == 0)
    {
        out = defaultRecord;
        return;
    }
    InterpolateLightProbes(probes, node.worldBounds.m_Center, node.probeVolumeIndices[0],
                           node.probeVolumeIndices[1], mode, out);
}
