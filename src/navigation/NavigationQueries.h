#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"
#include "navigation/DetourNavMesh.h"

#include <cstdint>

// A query's answer at a point: all infinities, a zero normal and mask 0 when
// there is none.
struct NavigationHit
{
    Vector3 Position;
    Vector3 Normal;
    float Distance;
    uint32_t Mask;
    int32_t Hit;

    void SetInvalid();
};

enum PathStatus : int32_t
{
    kPathComplete = 0,
    kPathPartial = 1,
    kPathInvalid = 2,
};

constexpr MemoryCategory kNavigationPathCategory = MemoryCategory(68);

struct NavigationPath
{
    uint32_t Stamp = 0;
    PathStatus Status = kPathInvalid;
    DynamicArray<dtPolyRef> Polygons{kNavigationPathCategory};
    Vector3 Start;
    Vector3 End;

    // n rounded up to a multiple of 32.
    void Reserve(uint32_t n);
    void Resize(uint32_t n);
};

struct NavigationTriangulation
{
    DynamicArray<int32_t> Areas{kNavigationPathCategory};
    DynamicArray<int32_t> Indices{kNavigationPathCategory};
    DynamicArray<Vector3> Vertices{kNavigationPathCategory};
};
