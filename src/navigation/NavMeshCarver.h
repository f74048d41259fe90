#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

class NavigationObstacle;

// Cuts resting carving obstacles out of the tiles they touch, on worker jobs,
// and swaps the results into the tile mesh through the manager. Until
// obstacles carve, it never changes a tile.
class NavMeshCarver
{
public:
    NavMeshCarver() = default;
    ~NavMeshCarver() = default;
    NavMeshCarver(const NavMeshCarver&) = delete;
    NavMeshCarver& operator=(const NavMeshCarver&) = delete;

    void AddMeshData(int32_t dataId);
    void AddObstacle(NavigationObstacle* obstacle, int32_t* handle);
    void RemoveObstacle(int32_t* handle);
    void GatherChanges();
    void ScheduleJobs();
    void ApplyResults();

    // Null for a free or unknown handle.
    NavigationObstacle* GetObstacle(int32_t handle) const;

private:
    // A freed record holds null and is taken again first.
    DynamicArray<NavigationObstacle*> m_Obstacles{MemoryCategory(73)};
};
