#pragma once

#include <cstdint>
#include <vector>

// The sample's probe set as its lighting data file holds it, placed in the
// scene: its box spans the four light probes round the probe-lit cube (the
// probes' one cell), and its two probes stand where the scene's first two
// light probes do, their positions kept as the set's fifth block. So the
// runtime can find the probes around a point, and the lighting module lays a
// light volume over the box.
std::vector<uint8_t> SampleProbeSetFile();
