#pragma once

// Kept free of the render loop's headers: the camera's and the deferred
// paths' headers cannot meet in one file.
class EnvironmentProbeManager;
struct DrawNode;
struct ReflectionProbeBlock;

// What the draws send of the probes: per probe its cube texture and four
// vectors (decode values; box maximum with the box-projection flag in w; box
// minimum; probe position with the probe's blend weight in w).

// The scene's default reflection in both probe entries.
void SetDefaultReflectionBlock(const EnvironmentProbeManager& manager, ReflectionProbeBlock& out);
// The node's two blended probes for its world bounds and the probe usage of its
// flags word; a node that uses no probes, or that no probe reaches, gets the default.
void ComputeNodeReflectionProbes(const EnvironmentProbeManager& manager, const DrawNode& node,
                                 ReflectionProbeBlock& out);

// The render loop's probe hooks, filled from the probe manager while the probe
// type is registered; uninstalling leaves entries someone else put in alone.
void InstallProbeDrawHooks();
void UninstallProbeDrawHooks();
