/*
 * Runs one path search at a time, spread over several Update calls. Request fills the single slot
 * and returns a handle, Update starts the search, advances it within a budget and stores the
 * polygons, and GetResult copies them out and frees the slot. A handle of 0 means the slot is
 * empty, and the other calls that take a handle compare it with the current one, so an old handle
 * finds nothing. Init must succeed before Update can do any work.
 */
#include "navigation/PathRequestQueue.h"

#include "navigation/DetourAlloc.h"

PathRequestQueue::~PathRequestQueue()
{
    Destroy();
}

// Also cleans up after a half-finished Init. The handle counter is not reset, so handles given out
// earlier are not handed out again straight away.
void PathRequestQueue::Destroy()
{
    dtFreeNavMeshQuery(m_Query);
    m_Query = nullptr;
    dtFree(m_Result);
    m_Result = nullptr;
    m_ResultCapacity = 0;
    m_NodeBudget = 0;
    m_Handle = 0;
}

bool PathRequestQueue::Init(int32_t resultStep, int32_t nodeBudget, const dtNavMesh* mesh)
{
    Destroy();
    m_ResultStep = resultStep > 0 ? resultStep : 32;
    m_Query = dtAllocNavMeshQuery();
    if (!m_Query || dtStatusFailed(m_Query->init(mesh, nodeBudget)))
    {
        Destroy();
        return false;
    }
    m_Result = static_cast<dtPolyRef*>(dtAlloc(uint32_t(m_ResultStep) * uint32_t(sizeof(dtPolyRef))));
    if (!m_Result)
    {
        Destroy();
        return false;
    }
    m_ResultCapacity = m_ResultStep;
    m_NodeBudget = nodeBudget;
    return true;
}

// Returns 0 while another request holds the slot, even a finished one not yet collected. The
// polygons are not checked here; a bad one shows up as a failed status after the first Update.
uint32_t PathRequestQueue::Request(dtPolyRef startPolygon, dtPolyRef endPolygon, const Vector3& startPoint,
                                   const Vector3& endPoint, const dtQueryFilter& filter)
{
    if (m_Handle != 0)
        return 0;
    // 0 stands for no request, so a counter that wraps to 0 moves on to 1.
    if (++m_NextHandle == 0)
        ++m_NextHandle;
    m_Handle = m_NextHandle;
    m_Status = DT_IN_PROGRESS;
    m_Stamp = 0;
    m_ResultCount = 0;
    m_UncollectedUpdates = 0;
    m_Started = false;
    m_MarkedStale = false;
    m_Start = startPolygon;
    m_End = endPolygon;
    m_StartPoint = startPoint;
    m_EndPoint = endPoint;
    m_Filter = filter;
    return m_Handle;
}

dtStatus PathRequestQueue::GetStatus(uint32_t handle) const
{
    if (handle == 0 || handle != m_Handle)
        return DT_FAILURE;
    return m_Status;
}

// Frees the slot but keeps the result buffer for reuse. A search under way is simply abandoned;
// the next request starts its own.
void PathRequestQueue::Cancel()
{
    m_Handle = 0;
    m_Status = 0;
}

// Has an effect only while the search runs; a finished result keeps its stamp.
void PathRequestQueue::MarkResultStale(uint32_t handle)
{
    if (handle != 0 && handle == m_Handle && dtStatusInProgress(m_Status))
        m_MarkedStale = true;
}

void PathRequestQueue::Update(int32_t budget, int32_t* used)
{
    if (used)
        *used = 0;
    if (m_Handle == 0 || !m_Query)
        return;
    if (!dtStatusInProgress(m_Status))
    {
        // A result nobody collects does not hold the slot for ever.
        if (++m_UncollectedUpdates > 2)
            Cancel();
        return;
    }
    if (!m_Started)
    {
        m_Started = true;
        const dtNavMesh* mesh = m_Query->getAttachedNavMesh();
        // Taken when the search starts, not when it was requested, so the stamp names the mesh
        // revision the search began on.
        m_Stamp = mesh ? mesh->getRevision() : 0;
        m_Status = m_Query->initSlicedFindPath(m_Start, m_End, &m_StartPoint.x, &m_EndPoint.x, &m_Filter);
    }
    int done = 0;
    if (dtStatusInProgress(m_Status))
        m_Status = m_Query->updateSlicedFindPath(budget > 0 ? budget : 1, &done);
    if (used)
        *used = done;
    if (!dtStatusSucceed(m_Status))
        return;
    int length = 0;
    m_Query->getSlicedPathLength(&length);
    if (length > m_ResultCapacity)
    {
        // Rounds up to whole steps: length 70 with step 32 gives 96.
        const int64_t rounded = (int64_t(length) + m_ResultStep - 1) / m_ResultStep * m_ResultStep;
        void* grown = dtRealloc(m_Result, uint32_t(rounded * int64_t(sizeof(dtPolyRef))));
        if (!grown)
        {
            m_Query->finalizeSlicedFindPath(m_Result, &length, 0);
            m_Status = DT_FAILURE | DT_OUT_OF_MEMORY;
            return;
        }
        m_Result = static_cast<dtPolyRef*>(grown);
        m_ResultCapacity = int32_t(rounded);
    }
    int count = 0;
    m_Status = m_Query->finalizeSlicedFindPath(m_Result, &count, m_ResultCapacity);
    m_ResultCount = count;
    m_UncollectedUpdates = 0;
}

int32_t PathRequestQueue::GetResultCount(uint32_t handle) const
{
    return handle != 0 && handle == m_Handle && dtStatusSucceed(m_Status) ? m_ResultCount : 0;
}

// Works once per request, as it frees the slot. At most bufferSize polygons are copied and a cut
// is not reported, so size the buffer with GetResultCount first.
dtStatus PathRequestQueue::GetResult(uint32_t handle, dtPolyRef* buffer, int32_t* count, uint32_t* stamp,
                                     Vector3* endPoint, int32_t bufferSize)
{
    *count = 0;
    if (handle == 0 || handle != m_Handle || !dtStatusSucceed(m_Status) || !buffer || bufferSize < 0)
        return DT_FAILURE;
    const int32_t n = m_ResultCount < bufferSize ? m_ResultCount : bufferSize;
    for (int32_t i = 0; i < n; ++i)
        buffer[i] = m_Result[i];
    *count = n;
    if (stamp)
        *stamp = (dtStatusDetail(m_Status, DT_OUT_OF_NODES) || m_MarkedStale) ? 0 : m_Stamp;
    if (endPoint)
        *endPoint = m_EndPoint;
    // Saved first because Cancel clears m_Status; the detail bits still reach the caller.
    const dtStatus status = m_Status;
    Cancel();
    return DT_SUCCESS | (status & DT_STATUS_DETAIL_MASK);
}
