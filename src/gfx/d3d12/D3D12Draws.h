#pragma once

#include <cstdint>

// The engine's topologies.
constexpr int32_t kD3D12TopologyTriangles = 0;
constexpr int32_t kD3D12TopologyTriangleStrip = 1;
constexpr int32_t kD3D12TopologyQuads = 2;
constexpr int32_t kD3D12TopologyLines = 3;
constexpr int32_t kD3D12TopologyLineStrip = 4;
constexpr int32_t kD3D12TopologyPoints = 5;

// The primitives count indices or vertices of the topology make, for the
// frame statistics; 0 for an unknown topology.
int32_t CountD3D12Primitives(int32_t topology, int32_t count);

// Logs the warning the first time its text is seen in the process.
void LogD3D12WarningOnce(const char* text);
