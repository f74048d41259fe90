#pragma once

// The runtime's data hooks that the loaded lighting data answers: the probe
// set's blob check, its probe and coefficient counts and its section size,
// and the item sizes of a system's input.
// Every other entry keeps its refusing body. Installed at lighting module
// start-up; installing again changes nothing.
void InstallLightingRuntimeDataHooks();
