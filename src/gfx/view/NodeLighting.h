#pragma once

#include "gfx/view/DrawNode.h"
#include "math/SphericalHarmonics9.h"

#include <cstdint>

struct LightingSnapshot;

// Bits of a node's type word read by the lighting choices.
constexpr uint32_t kNodeProbeModeShift = 14;
constexpr uint32_t kNodeProbeModeBits = 3u << kNodeProbeModeShift;
constexpr uint32_t kNodeLightingRequestA = 3u << 16;
constexpr uint32_t kNodeLightingRequestB = 1u << 13;

// True when the node asks for a lightmap-dependent lighting (bits 16..17 with
// selectA, or bit 13 with selectB) and has neither a baked nor a realtime lightmap.
bool NodeHasNoLightmapForModes(const DrawNode& node, bool selectA, bool selectB);

// With a probe mode the probes interpolated at the node's anchor (its bounds
// centre) from the node's two cache indices; mode 0 takes the default whole.
void EvaluateNodeProbeLighting(const LightingSnapshot& probes, const DrawNode& node,
                               const SphericalHarmonics9& defaultRecord, SphericalHarmonics9& out);
