#include "navigation/NavMeshCarver.h"

void NavMeshCarver::AddMeshData(int32_t)
{
}

void NavMeshCarver::AddObstacle(NavigationObstacle*, int32_t* handle)
{
    if (handle)
        *handle = -1;
}

void NavMeshCarver::RemoveObstacle(int32_t* handle)
{
    if (handle)
        *handle = -1;
}

void NavMeshCarver::GatherChanges()
{
}

void NavMeshCarver::ScheduleJobs()
{
}

void NavMeshCarver::ApplyResults()
{
}
