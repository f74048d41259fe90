#pragma once

#include "lighting/runtime/data/LightingDataObjects.h"

// The structure checks the readers run on a freshly loaded object (in the
// machine's order): every count, offset and index that a reader of its blocks
// follows must lie inside the block that holds it. Data files are outside
// data; an object that fails is to be refused like a failed stream.
struct LightingStructureFault
{
    // The member holding the damage; null when the object passed.
    const char* block = nullptr;
    // What in it leads outside it.
    const char* what = nullptr;

    explicit operator bool() const { return block != nullptr; }
};

// One block by its type (types without a known layout pass; so does an empty block).
LightingStructureFault CheckDataBlockStructure(const DataBlockRef& block, const char* member);

LightingStructureFault CheckSystemInputStructure(const SystemInputData& object);
// The texel map must also hold width x height values.
LightingStructureFault CheckRadiosityStructure(const RadiosityCore& object);
LightingStructureFault CheckMaterialStructure(const MaterialData& object);
// The solve table's probe output positions must also be below probeCount,
// the probe data and the coefficients must hold probeCount probes, and an
// octree's visibility one record per node.
LightingStructureFault CheckProbeSetStructure(const ProbeSetCore& object);
