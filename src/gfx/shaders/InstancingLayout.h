#pragma once

#include "gfx/device/DeviceDrawRecords.h"
#include "math/Matrix4x4.h"

#include <atomic>
#include <cstdint>
#include <vector>

class DeviceProgramParameters;
struct DeviceBuffer;
class GraphicsDevice;
class ParameterSheet;
struct DeviceVertexStream;
struct VertexChannelLayout;

// The names the programs read instanced values under: the per-copy
// object-to-world matrices, their inverses, the level-of-detail fades, and the
// float that tells a draw which copy of its batch it starts at.
struct InstancingPropertyIds
{
    int32_t objectToWorld;
    int32_t worldToObject;
    int32_t fade;
    int32_t instanceOffset;
};
const InstancingPropertyIds& GetInstancingPropertyIds();
inline constexpr const char* kInstanceObjectToWorldName = "_InstanceMatrices";
inline constexpr const char* kInstanceWorldToObjectName = "_InstanceInverseMatrices";
inline constexpr const char* kInstanceFadeName = "_InstanceLodFade";
inline constexpr const char* kInstanceOffsetName = "_InstanceOffset";

// Instance sheets and the sheets built around them.
constexpr MemoryCategory kInstanceSheetCategory = MemoryCategory(20);

// How a property the programs read is given per copy.
constexpr int32_t kInstancedNone = 0;
constexpr int32_t kInstancedFloat = 1;
constexpr int32_t kInstancedVector = 2;
constexpr int32_t kInstancedMatrix = 3;

struct InstancedProperty
{
    int32_t id;
    int32_t type;
};

// The device call one instanced batch repeats: the mesh's buffers, streams,
// ranges and layout as DrawBuffers takes them. The ranges' instance counts are
// written per batch.
struct InstancedDrawCall
{
    DeviceBuffer* const* buffers = nullptr;
    const DeviceVertexStream* streams = nullptr;
    int32_t bufferCount = 0;
    DeviceDrawRange* ranges = nullptr;
    int32_t rangeCount = 0;
    const VertexChannelLayout* layout = nullptr;
    int32_t channels = 0;
};

// What one copy of an automatic run brings: its matrix, its fade and its own
// sheet (null without one).
struct InstancedObjectData
{
    const Matrix4x4* objectToWorld;
    float fade;
    const ParameterSheet* sheet;
};

// The keys that break a run into fill and draw groups.
struct InstancedRunKeys
{
    uint32_t drawState;
    uint32_t sheetSize;
    int32_t mesh;
    uint32_t submesh;
};
struct InstancedFillGroup
{
    int32_t first;
    int32_t count;
    int32_t offset;
};
struct InstancedDrawGroup
{
    int32_t first;
    int32_t count;
    int32_t offset;
    int32_t rebind;
};

// A property of the layout found (or not) in an explicit draw's sheet.
struct InstancedSheetMatch
{
    InstancedProperty property;
    // Position in the source sheet, -1 when missing.
    int32_t sourcePosition;
    // Position in the fallback sheet, -1 when it lacks the property.
    int32_t fallbackPosition;
    // Elements the source holds.
    uint32_t storedCount;
};
struct InstancedSheetMatches
{
    std::vector<InstancedSheetMatch> found;
    std::vector<InstancedSheetMatch> missing;
    int32_t foundSize = 0;
    int32_t missingSize = 0;
};

// What a pass's programs read per copy, how many copies fit one draw and how
// many bytes each copy takes; built from the programs' parameter lists.
class InstancingLayout
{
public:
    // 0: the pass has no per-instance buffer and draws nothing instanced.
    uint32_t maxInstances = 0;
    uint8_t hasObjectToWorld = 0;
    uint8_t hasWorldToObject = 0;
    uint8_t hasFade = 0;
    // Values no per-renderer sheet gives come from here (may be null).
    const ParameterSheet* fallbackSheet = nullptr;
    // Sorted by id, no two alike.
    std::vector<InstancedProperty> properties;
    int32_t instancedCount = 0;
    int32_t perInstanceSize = 0;

    void Reset();
    // The six stage lists of a pass, null for absent stages.
    void Build(const DeviceProgramParameters* const lists[6]);
    bool IsInstanced() const { return maxInstances != 0; }
    // The listed type of an id; -1 when the programs do not read it.
    int32_t FindType(int32_t id) const;

    // Whether a renderer's own sheet can be merged into instanced draws.
    bool IsSheetCompatible(const ParameterSheet& sheet) const;
    // A new sheet (one reference) with one zeroed array of n copies per
    // instanced property.
    ParameterSheet* CreateInstanceSheet(uint32_t n) const;
    // Writes copies k.. of the instance sheet from the objects of one fill group.
    void FillInstanceData(ParameterSheet& instanceSheet, uint32_t k, const InstancedObjectData* objects,
                          uint32_t count) const;
    // Breaks a run into fill groups (one instance sheet filling) and draw
    // groups (one draw call), neither crossing a batch of max copies.
    static void SplitRun(const InstancedRunKeys* objects, int32_t count, uint32_t maxInstances,
                         std::vector<InstancedFillGroup>& fills, std::vector<InstancedDrawGroup>& draws);
    void MatchSheetProperties(const ParameterSheet& source, InstancedSheetMatches& out) const;

    // Draws every copy of an explicit draw's instance sheet (its object-to-world
    // array gives the copies) in batches of at most max copies. A pass that
    // cannot draw instanced draws each copy on its own at its matrix. Answers
    // the number of draw calls made.
    int32_t DrawWithInstanceSheet(GraphicsDevice& device, const ParameterSheet& sheet,
                                  const InstancedDrawCall& draw) const;
};

// Makes the sheet a copy of the source (none: empty) with the matrices as its
// object-to-world array of count copies (at most 1023). The device reads it as
// it stands: hashing thousands of matrices a frame would cost more than the
// draws, so whoever compares instance sheets by hash rehashes them first.
void SetInstanceMatrices(ParameterSheet& sheet, const Matrix4x4* matrices, uint32_t count,
                         const ParameterSheet* source);

// The fade of one copy as the programs read it: a negative (cross-fading)
// value is made positive, a positive one falls on one of 16 steps.
float QuantizeInstanceFade(float value);

// The layout of the pass the calling thread last set up; pass set-up hands its
// stage lists and material sheet over, and the layout is rebuilt only when the
// lists change.
const InstancingLayout& GetCurrentInstancingLayout();
void NoteCurrentPassPrograms(const DeviceProgramParameters* const lists[6], const ParameterSheet* material);
void ResetCurrentInstancingLayout();

// The process-wide copy of the capabilities' instancing flag, refreshed
// whenever the capabilities are set once the callback is registered (the
// instanced renderables' start-up does); draw threads read it.
extern std::atomic<uint8_t> InstancingSupported;
void CacheInstancingSupport();
// Registering also takes the flag as it stands.
void RegisterInstancingSupportCallback();
void UnregisterInstancingSupportCallback();
// Whether a draw may go instanced: the caller asks, the device can, the pass allows.
bool ShouldDrawInstanced(bool requested, bool passAllows);
