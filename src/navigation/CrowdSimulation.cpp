#include "navigation/CrowdSimulation.h"

#include "core/memory/Allocation.h"

#include <new>

namespace
{
constexpr MemoryCategory kNavigationCategory = MemoryCategory(73);
constexpr AvoidanceLevel kDefaultAvoidanceLevel = {0.4f, 2.0f, 0.75f, 2.5f, 7, 3, 3};
// Vertical share of the placement box relative to its horizontal half size.
constexpr float kPlacementVerticalFactor = 1.5f;
} // namespace

CrowdSimulation::CrowdSimulation() = default;

CrowdSimulation::~CrowdSimulation()
{
    Destroy();
}

void CrowdSimulation::Destroy()
{
    if (m_DefaultFilter)
    {
        FreeTagged(m_DefaultFilter, kNavigationCategory);
        m_DefaultFilter = nullptr;
    }
    m_MemberCapacity = 0;
    m_NavMesh = nullptr;
    m_HeightSampler = nullptr;
}

bool CrowdSimulation::Init(int32_t capacity)
{
    Destroy();
    if (capacity <= 0)
        return false;
    for (AvoidanceLevel& level : m_AvoidanceLevels)
        level = kDefaultAvoidanceLevel;
    void* block = AllocateTaggedWithFlags(sizeof(AreaFilter), 16, kNavigationCategory, kAllocateNullOnFailure,
                                          __FILE__, __LINE__);
    if (!block)
        return false;
    m_DefaultFilter = new (block) AreaFilter();
    for (float& cost : m_DefaultFilter->areaCost)
        cost = 1.0f;
    m_MemberCapacity = capacity;
    return true;
}

bool CrowdSimulation::SetNavMesh(const dtNavMesh* mesh, NavMeshHeightSampler* heightSampler, float extentBase,
                                 int32_t nodeBudget)
{
    if (nodeBudget <= 0)
        return false;
    m_NavMesh = mesh;
    m_HeightSampler = heightSampler;
    m_PlacementExtents[0] = extentBase * 2.0f;
    m_PlacementExtents[1] = extentBase * kPlacementVerticalFactor;
    m_PlacementExtents[2] = extentBase * 2.0f;
    return true;
}

const AvoidanceLevel& CrowdSimulation::GetAvoidanceLevel(int index) const
{
    return m_AvoidanceLevels[uint32_t(index) < uint32_t(kAvoidanceLevelCount) ? index : 0];
}

void CrowdSimulation::SetAvoidanceLevel(int index, const AvoidanceLevel& level)
{
    if (uint32_t(index) < uint32_t(kAvoidanceLevelCount))
        m_AvoidanceLevels[index] = level;
}

void CrowdSimulation::SetAreaCostForAll(int32_t area, float cost)
{
    if (m_DefaultFilter && uint32_t(area) < uint32_t(DT_MAX_AREAS))
        m_DefaultFilter->areaCost[area] = cost;
}

float CrowdSimulation::GetAreaCost(int32_t area) const
{
    if (!m_DefaultFilter || uint32_t(area) >= uint32_t(DT_MAX_AREAS))
        return 0.0f;
    return m_DefaultFilter->areaCost[area];
}

bool CrowdSimulation::IsLinkInUse(dtPolyRef) const
{
    // No member traverses a connection until members move.
    return false;
}
