#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <cstdint>

// What shaders need of one cube item (a reflection probe).
struct ProbeCubeRecord
{
    int32_t textureId;
    Vector4 decode;
    Vector3 position;
    float boxProjection;
    int32_t importance;
};
static_assert(sizeof(ProbeCubeRecord) == 40);

struct ProbeCardPlane
{
    Vector3 position;
    Vector3 normal;
};
static_assert(sizeof(ProbeCardPlane) == 24);

struct ProbeCardRecord
{
    Vector3 xAxis;
    Vector3 yAxis;
    int32_t textureId;
    Vector4 decode;
};
static_assert(sizeof(ProbeCardRecord) == 44);

// The four record arrays of the environment items: the cube items' boxes and
// records, the card items' planes and records, index for index.
struct EnvironmentItemArrays
{
    explicit EnvironmentItemArrays(MemoryCategory category)
        : cubeBoxes(category), cubeRecords(category), cardPlanes(category), cardRecords(category)
    {
    }
    DynamicArray<AABB> cubeBoxes;
    DynamicArray<ProbeCubeRecord> cubeRecords;
    DynamicArray<ProbeCardPlane> cardPlanes;
    DynamicArray<ProbeCardRecord> cardRecords;
};

// The holder's settings block: the default environment.
struct HiddenObjectSettings
{
    int32_t defaultTexture = 0;
    float defaultIntensity = 1.0f;
};

// A copy of the holder for work that reads it while the main thread goes on
// (one camera's draws): the item arrays in the snapshot's category.
struct HiddenObjectSnapshot
{
    explicit HiddenObjectSnapshot(MemoryCategory category) : items(category) {}
    EnvironmentItemArrays items;
    HiddenObjectSettings settings;
};

// The global holder of hidden environment items. What the renderers read of it
// is the default environment: the scene's selected reflection texture (an
// instance id, 0 for none) and its intensity, and the item tables of the
// environment items, which the reflection probes keep (the floor that has
// them hands them over through the item source).
class HiddenObjectHolder
{
public:
    static void Create();
    static void Destroy();

    // The four record arrays (none without an item source) and the settings block into snapshot.
    void CopySnapshot(HiddenObjectSnapshot& snapshot) const;
    // Copies the item tables into the given arrays; null: there are none.
    static void SetItemSource(void (*source)(EnvironmentItemArrays& into));

    // Stores both and rebuilds what depends on them.
    void SetDefaultEnvironment(int32_t texture, float intensity);
    int32_t GetDefaultTexture() const { return m_DefaultTexture; }
    float GetDefaultIntensity() const { return m_DefaultIntensity; }
    // How often the default environment was handed over.
    int32_t GetEnvironmentChangeCount() const { return m_EnvironmentChanges; }
    // Who keeps the probes hears of every change (filled by the floor that has them).
    static void SetEnvironmentListener(void (*listener)(int32_t texture, float intensity));

private:
    int32_t m_DefaultTexture = 0;
    float m_DefaultIntensity = 1.0f;
    int32_t m_EnvironmentChanges = 0;
};

// Null before Create and after Destroy.
HiddenObjectHolder* GetHiddenObjectHolder();
