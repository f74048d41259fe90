#pragma once

#include "math/Vector3.h"
#include "navigation/DetourNavMeshQuery.h"

#include <cstdint>

// The crowd's path searches, one at a time: a request takes the one slot,
// runs in slices within a per-update iteration budget, and waits there for
// its result to be collected. Handles are a counter that skips 0.
class PathRequestQueue
{
public:
    PathRequestQueue() = default;
    ~PathRequestQueue();
    PathRequestQueue(const PathRequestQueue&) = delete;
    PathRequestQueue& operator=(const PathRequestQueue&) = delete;

    bool Init(int32_t resultStep, int32_t nodeBudget, const dtNavMesh* mesh);
    void Destroy();

    // 0 while the slot is busy.
    uint32_t Request(dtPolyRef startPolygon, dtPolyRef endPolygon, const Vector3& startPoint, const Vector3& endPoint,
                     const dtQueryFilter& filter);
    // Runs the slot's search for at most budget iterations.
    void Update(int32_t budget, int32_t* used);
    // Failure when the slot holds another handle.
    dtStatus GetStatus(uint32_t handle) const;
    int32_t GetResultCount(uint32_t handle) const;
    // Copies the finished path and frees the slot; the stamp is the mesh
    // revision the search started on, 0 when it ran out of nodes or was
    // marked stale.
    dtStatus GetResult(uint32_t handle, dtPolyRef* buffer, int32_t* count, uint32_t* stamp, Vector3* endPoint,
                       int32_t bufferSize);
    void Cancel();
    void MarkResultStale(uint32_t handle);

    const dtNavMeshQuery* GetQuery() const { return m_Query; }
    int32_t GetNodeBudget() const { return m_NodeBudget; }
    bool IsBusy() const { return m_Handle != 0; }

private:
    dtNavMeshQuery* m_Query = nullptr;
    dtPolyRef* m_Result = nullptr;
    int32_t m_ResultCapacity = 0;
    int32_t m_ResultStep = 32;
    int32_t m_NodeBudget = 0;
    uint32_t m_NextHandle = 0;
    uint32_t m_Handle = 0;
    dtStatus m_Status = 0;
    uint32_t m_Stamp = 0;
    int32_t m_ResultCount = 0;
    int32_t m_UncollectedUpdates = 0;
    bool m_Started = false;
    bool m_MarkedStale = false;
    dtPolyRef m_Start = 0;
    dtPolyRef m_End = 0;
    Vector3 m_StartPoint;
    Vector3 m_EndPoint;
    dtQueryFilter m_Filter;
};
