#pragma once

#include <cstdint>

class LightingContext;
class LightingVolume;
struct LightingObjectId;

// The runtime's volume hooks. A volume's bake lights every cell at its
// centre from the world's change records: each record names a probe set (its
// data, its placement, its coefficient storage), the probe weights across
// those sets are found at the cell's centre (up to the cell's 24 records,
// recomputed each bake, since the records may have changed), and the cell's
// channels 0, 1 and 2 take the weighted red, green and blue coefficients of
// those probes, as many as the cell holds; a fourth channel is written 0.
// The world's bake flag picks the byte coefficients over the floats. The
// bake's count is the number of cells lit. A record whose probe set cannot
// be interpolated (no probes, no octree, grid or probe positions, no
// coefficients of the kind asked for, a placement without inverse) lights
// nothing and is left out with one report a run. The link of an output key
// to a volume stays refused: nothing reads it.
// Installed over the table in force; installing again changes nothing.
void InstallLightingRuntimeVolumeHooks();
// The entries above back to their refusing bodies; the others stay.
void UninstallLightingRuntimeVolumeHooks();

// Cells per axis of the volume made over a probe set.
constexpr int32_t kProbeSetVolumeCells = 4;

// A volume over the probe set's box (its origin and three edges, placed by
// the transform, column-major) of kProbeSetVolumeCells cells per axis,
// registered in the context under the probe set's id; null when the probe
// set has no box (every edge of zero length) or the context refuses it, and
// null with a warning when the placed box has no width along an axis (as one
// far out has in floats) or does not hold the probe positions the set keeps.
LightingVolume* CreateProbeSetVolume(LightingContext& context, const void* probeBlob, const float placement[16]);

// With "-log-light-volumes" on the command line: once the world's pending
// work has finished, one log line for the volume over the probe set that is
// about to go (its cell count and the first four coefficients of its first
// cell's red, green and blue, kLightVolumeLogLine). Nothing without the
// switch, the context or such a volume.
constexpr const char* kOptionLogLightVolumes = "log-light-volumes";
constexpr const char* kLightVolumeLogLine =
    "Lighting: light volume of %d cells, first cell red %g %g %g %g green %g %g %g %g blue %g %g %g %g\n";
void LogProbeSetVolumeWhenAsked(LightingContext* context, const LightingObjectId& probeSetId);
