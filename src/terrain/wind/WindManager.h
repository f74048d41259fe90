#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector3.h"
#include "terrain/wind/VegetationWindState.h"

#include <cstdint>

class FixedSizePool;
class ParameterSheet;
class VegetationWindAsset;

// The frame hook slot that advances the wind, before anything renders.
constexpr int kWindFrameHookSlot = 50;
// Below this length a wind vector is calm: the state keeps its direction.
constexpr float kWindCalmTolerance = 1.0e-4f;
// A zone within this distance of the global wind has nothing of its own left.
constexpr float kWindZoneSettledTolerance = 1.0e-3f;
constexpr int32_t kWindZonePoolBlockSize = 16 * 1024;
// Properties of the two sheet variants: the weight and 15 or 3 vectors.
constexpr int32_t kWindFullSheetVectors = kWindConstantVectors;
constexpr int32_t kWindReducedSheetVectors = 3;

struct WindStateEntry
{
    VegetationWindState* state;
    uint8_t used;
};

// A renderer's private wind, while a spherical source reaches it.
struct alignas(16) LocalWindState
{
    AABB bounds;
    VegetationWindState state;
    uint8_t used = 0;
};

// Lends renderers the wind states of their assets, or a zone of their own
// under a spherical source, advances the states that were used once per frame
// and writes the wind properties of a sheet. Main thread only.
class WindManager
{
public:
    WindManager();
    ~WindManager();
    WindManager(const WindManager&) = delete;
    WindManager& operator=(const WindManager&) = delete;

    void Update(float time);
    void RegisterState(VegetationWindState* state);
    void UnregisterState(VegetationWindState* state);
    // The state to draw with (the zone's, the shared one, or null); keeps the
    // phase record and the zone slot.
    VegetationWindState* GetStateForRenderer(WindPhaseRecord& record, LocalWindState*& slot, const AABB& bounds,
                                             VegetationWindAsset* asset);
    void ReleaseLocalZone(LocalWindState* zone);

    const DynamicArray<WindStateEntry>& GetEntries() const { return m_Entries; }
    const DynamicArray<LocalWindState*>& GetZones() const { return m_Zones; }
    float GetTime() const { return m_Time; }
    const Vector3& GetGlobalWind() const { return m_GlobalWind; }

private:
    void RefreshGlobalWind();
    Vector4 InputFrom(const VegetationWindState& state, const Vector3& wind) const;
    void RemoveZone(LocalWindState* zone);

    DynamicArray<WindStateEntry> m_Entries;
    DynamicArray<LocalWindState*> m_Zones;
    Vector3 m_GlobalWind{0.0f, 0.0f, 0.0f};
    float m_GlobalWindTime;
    float m_Time = 0.0f;
};

// Start-up and shutdown: the zone pool, the manager, frame hook 50 and the
// hashes of the two empty sheets.
void CreateWindManager();
void DestroyWindManager();
WindManager* GetWindManager();
FixedSizePool* GetWindZonePool();
void WindFrameHook();

// The sheet with the weight (0) and the variant's vectors (zero) in order.
void SetupWindShaderProperties(ParameterSheet& sheet, bool reduced);
// The state's values (weight 1, the vectors, the record's phases) into a sheet
// set up for the variant, rehashed; without a state, zeros unless it holds them.
void UploadWindShaderProperties(ParameterSheet& sheet, bool reduced, const VegetationWindState* state,
                                const WindPhaseRecord& record);
// The reduced variant taken from a full sheet; the caller rehashes.
void CopyWindShaderProperties(ParameterSheet& reduced, const ParameterSheet& full);

// The property ids of the weight and the 15 vectors (vector i at 1 + i).
const int32_t* GetWindPropertyIds();
// The hashes of the empty full and reduced sheets.
uint32_t GetEmptyWindSheetHash(bool reduced);
