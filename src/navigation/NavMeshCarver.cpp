/*
 * Registers obstacles under integer handles, each the index of a slot in one array that holds the
 * pointers without owning them.
 */
#include "navigation/NavMeshCarver.h"

void NavMeshCarver::AddMeshData(int32_t)
{
}

void NavMeshCarver::AddObstacle(NavigationObstacle* obstacle, int32_t* handle)
{
    if (!handle)
        return;
    for (uint32_t i = 0; i < m_Obstacles.size(); ++i)
        if (!m_Obstacles[i])
        {
            m_Obstacles[i] = obstacle;
            *handle = int32_t(i);
            return;
        }
    *handle = int32_t(m_Obstacles.size());
    m_Obstacles.PushBack(obstacle);
}

void NavMeshCarver::RemoveObstacle(int32_t* handle)
{
    if (!handle)
        return;
    // The unsigned cast makes -1 fail the range test too. The slot is nulled, not erased, so other
    // handles keep their index.
    if (uint32_t(*handle) < m_Obstacles.size())
        m_Obstacles[uint32_t(*handle)] = nullptr;
    *handle = -1;
}

NavigationObstacle* NavMeshCarver::GetObstacle(int32_t handle) const
{
    return uint32_t(handle) < m_Obstacles.size() ? m_Obstacles[uint32_t(handle)] : nullptr;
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
