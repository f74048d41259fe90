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

// What a system hands its slot writer as the system block: its stored
// directional visibility and the workspace that keeps the visibility's
// decoded chunks (made for that visibility and the system's clusters). With
// both, a directional light's slot is one shading byte per cluster, blended
// from the visibility cells around the light's direction (the light keeps
// its byte mode); without either, every byte is 255.
struct SystemVisibilitySource
{
    const void* visibility;
    void* workspace;
};

// A solve's outputs are current while nothing it reads has changed: every
// non-null result of the array and the extra one (when given) report
// themselves current.
bool AreLightingOutputsCurrent(const void* const* outputs, int32_t count, const void* extra);

void InstallLightingRuntimeDataHooks();
// Every entry back to its refusing body, the solve's system hooks too.
void UninstallLightingRuntimeDataHooks();
