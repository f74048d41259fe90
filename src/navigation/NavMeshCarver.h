#pragma once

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

    void AddMeshData(int32_t dataId);
    void AddObstacle(NavigationObstacle* obstacle, int32_t* handle);
    void RemoveObstacle(int32_t* handle);
    void GatherChanges();
    void ScheduleJobs();
    void ApplyResults();
};
