#pragma once

#include <cstdint>

// The runtime's direct instance path answered from an instance's cube map
// (CubeMapCore). An instance's data carries no sample set, so the world's
// update always takes the direct path: its outputs are current while every
// system result the cube block reads and the instance's sky report
// themselves current, and its solve is the cube map's solve (SolveCubeMap)
// from those results (each input of the cube block takes the offered result
// of its id; the sky's id takes the environment buffer) into the six faces
// of the instance's surface, in the world's face mode.
// Installed over the table in force; installing again changes nothing.
void InstallLightingInstanceDirectHooks();
// The two entries back to their refusing bodies; the others stay.
void UninstallLightingInstanceDirectHooks();

// The instance cube-map solves that produced a result since start-up, from
// every worker.
uint64_t InstanceCubeMapSolveCount();
