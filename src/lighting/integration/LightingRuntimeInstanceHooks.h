#pragma once

#include <cstdint>

// The runtime's instance-side hooks that the loaded lighting data answers.
// An instance's data is its cube map (CubeMapCore): its surface holds the six
// faces (extents the face size, size six faces of texels), its output keys
// are the systems of its cube block's input list, its keyed objects and its
// parameter buffer one entry or byte per node of its index block, its light
// slots one visibility byte per node. The instance's compose is the cube
// map's solve from its key outputs into the six faces, its cube-map stage the
// resampling of the world's environment cube map onto its faces; a cube map
// object's work block is an environment buffer of its face size. A cube map
// binds no lights before its solve. A system's parameter state (a byte per
// cluster) is reset here too.
// Installed over the table in force (after the data hooks), so the entries
// already filled stay; installing again changes nothing.
void InstallLightingRuntimeInstanceHooks();
// The entries above back to their refusing bodies; the others stay.
void UninstallLightingRuntimeInstanceHooks();
