#pragma once

#include "core/containers/StringArray.h"
#include "math/Color.h"
#include "math/Vector3.h"

#include <cstdint>
#include <vector>

constexpr MemoryCategory kGlowRegistryCategory = MemoryCategory(5);

// One glow of the process (a glow source's or a light's).
struct GlowRecord
{
    Vector3 position;
    // Written by the glow pass for the camera being drawn, before any use.
    Vector3 viewPosition;
    PackedColor color{0, 0, 0, 255};
    float radius = 1.0f;
    // Positive, unique among the records.
    int32_t id = 0;
    uint32_t layerBit = 1;
};

// The glows that the glow pass draws for every camera, in ascending id order.
// It exists between the camera services' start and their end.
class GlowRegistry
{
public:
    using RecordList = std::vector<GlowRecord, StandardAllocator<GlowRecord, kGlowRegistryCategory>>;

    static void Create();
    static void Destroy();

    // Appends a record with the next id (1 for an empty list, else the last id
    // plus 1) and returns the id.
    int32_t AddGlow();
    // Unknown ids change nothing.
    void SetGlow(int32_t id, const Vector3& position, PackedColor color, float radius, uint32_t layerBit);
    void RemoveGlow(int32_t id);

    const RecordList& GetRecords() const { return m_Records; }
    RecordList& GetRecords() { return m_Records; }
    const GlowRecord* FindGlow(int32_t id) const;

private:
    RecordList m_Records;
};

// Null before GlowRegistry::Create and after GlowRegistry::Destroy.
GlowRegistry* GetGlowRegistry();
