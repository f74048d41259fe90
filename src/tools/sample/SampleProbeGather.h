#pragma once

#include "lighting/writer/LightingDataBuilder.h"

#include <cstdint>

// How the sample's probes take the ground's light: each probe gathers every
// leaf cluster of the ground's system, weighting a cluster's light by the
// solid angle the cluster's square fills as the probe sees it and by the
// direction it lies in, as nine coefficients a channel. The coefficients are
// the ones the renderer evaluates for a surface lit by the probe (constant,
// then y, z, x, xy, yz, z squared, xz, x squared less y squared; each band
// the light's projection convolved with the clamped cosine, over pi): a
// probe wholly surrounded by clusters of light L gets a constant term of L,
// one that sees the ground fill the solid angle W of its sphere L x W / 4 pi.
// The cubes are left out: the probes stand beside their grid.
namespace sample_probe_gather
{
// The probe set's entry section: one entry a probe at the positions given
// (three floats each), its items the ground's leaves, its one input the
// ground's system of systemEntries entries.
lighting_data_builder::Block ProbeEntrySection(const float (*positions)[3], uint32_t probeCount,
                                               const uint8_t systemId[16], int32_t systemEntries);
} // namespace sample_probe_gather
