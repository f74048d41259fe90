#pragma once

// The runtime's data hooks that the loaded lighting data answers: the probe
// set's blob check, its probe and coefficient counts and its section size;
// a system's item sizes, output, keyed and state arrays from its input; the
// systems that a surface set's radiosity data, a probe set or an instance's
// cube map names; the item sizes of an instance's cube map; the solve's
// system layout (the input's core block) and the compose's finish (the
// cluster hierarchy).
// Every other entry keeps its refusing body. Installed at lighting module
// start-up; installing again changes nothing.
void InstallLightingRuntimeDataHooks();
// Every entry back to its refusing body, the solve's system hooks too.
void UninstallLightingRuntimeDataHooks();
