#pragma once

#include "animation/pose/RigDescription.h"

#include <cstdint>

class MemoryWriter;

// A rig description and every record it links, as one contiguous image: the
// root first, each linked record after it at its own alignment, links
// recomputed for the new places. Every link being self-relative, a copy of the
// image is valid wherever it lands.

// The bytes WriteRigDataImage writes for the rig (not rounded).
uint32_t MeasureRigData(const RigDescription& rig);
// Appends the image at the writer's position, which must be a multiple of 16
// (the root's alignment). False when the writer could not hold it.
bool WriteRigDataImage(const RigDescription& rig, MemoryWriter& writer);

// For each node of from, the first node of to with the same id, -1 when none.
// out holds from's node count entries.
void MapNodesById(const Skeleton& from, const Skeleton& to, int32_t* out);
