#pragma once

#include <cstdint>

// The runtime's data hooks that the loaded lighting data answers: the probe
// set's blob check, its probe and coefficient counts and its section size;
// a system's item sizes, output, keyed and state arrays from its input; the
// systems that a surface set's radiosity data, a probe set or an instance's
// cube map names; the item sizes of an instance's cube map; the solve's
// system layout (the input's core block) and the compose's finish (the
// cluster hierarchy); the derived part of a probe set's change record.
// Every other entry keeps its refusing body. Installed at lighting module
// start-up; installing again changes nothing.
// The derived part of a probe set's change record as the preparation fills
// it: the centre of the probe volume (fourth lane 0) and its three whole
// edges, which scale it.
struct ProbeSetChangeDerived
{
    float centre[4];
    float edges[3][4];
};
// Bit 0 of a prepared record's flag word: the probe set holds probes; bit 1:
// they are stored in an octree.
constexpr uint32_t kProbeChangeHasProbes = 0x1;
constexpr uint32_t kProbeChangeOctree = 0x2;

void InstallLightingRuntimeDataHooks();
// Every entry back to its refusing body, the solve's system hooks too.
void UninstallLightingRuntimeDataHooks();
