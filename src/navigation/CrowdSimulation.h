#pragma once

#include "navigation/DetourNavMesh.h"

#include <cstdint>

class NavMeshHeightSampler;

// Sampling settings of local avoidance, selected by a member's level byte.
struct AvoidanceLevel
{
    float velocityBias;
    float desiredVelocityWeight;
    float currentVelocityWeight;
    float impactTimeWeight;
    uint8_t divisions;
    uint8_t rings;
    uint8_t depth;
};

constexpr int kAvoidanceLevelCount = 5;
constexpr float kCrowdDefaultTimeHorizon = 2.5f;
constexpr int32_t kCrowdDefaultPathIterations = 100;

// The per-area traversal costs that path searches multiply distance by.
struct AreaFilter
{
    float areaCost[DT_MAX_AREAS];
};

// The crowd: members that plan paths and avoid each other on the tile mesh.
// This holds what the manager sets up; members, obstacles and the update
// come with the crowd's own steps.
class CrowdSimulation
{
public:
    CrowdSimulation();
    ~CrowdSimulation();
    CrowdSimulation(const CrowdSimulation&) = delete;
    CrowdSimulation& operator=(const CrowdSimulation&) = delete;

    bool Init(int32_t capacity);
    void Destroy();
    bool SetNavMesh(const dtNavMesh* mesh, NavMeshHeightSampler* heightSampler, float extentBase, int32_t nodeBudget);

    const AvoidanceLevel& GetAvoidanceLevel(int index) const;
    void SetAvoidanceLevel(int index, const AvoidanceLevel& level);

    void SetTimeHorizon(float value) { m_TimeHorizon = value; }
    float GetTimeHorizon() const { return m_TimeHorizon; }
    void SetPathIterationsPerUpdate(int32_t value) { m_PathIterationsPerUpdate = value; }
    int32_t GetPathIterationsPerUpdate() const { return m_PathIterationsPerUpdate; }

    // Every member's filter and the template of new ones.
    void SetAreaCostForAll(int32_t area, float cost);
    // The cost the next path search of a new member uses; 0 outside 0..31 or
    // before Init.
    float GetAreaCost(int32_t area) const;

    // Whether a member is traversing the connection now.
    bool IsLinkInUse(dtPolyRef ref) const;

    const dtNavMesh* GetNavMesh() const { return m_NavMesh; }
    NavMeshHeightSampler* GetHeightSampler() const { return m_HeightSampler; }
    const float* GetPlacementExtents() const { return m_PlacementExtents; }

private:
    AvoidanceLevel m_AvoidanceLevels[kAvoidanceLevelCount] = {};
    AreaFilter* m_DefaultFilter = nullptr;
    const dtNavMesh* m_NavMesh = nullptr;
    NavMeshHeightSampler* m_HeightSampler = nullptr;
    float m_PlacementExtents[3] = {};
    float m_TimeHorizon = kCrowdDefaultTimeHorizon;
    int32_t m_PathIterationsPerUpdate = kCrowdDefaultPathIterations;
    int32_t m_MemberCapacity = 0;
};
