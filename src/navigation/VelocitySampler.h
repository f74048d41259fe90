#pragma once

#include "math/Vector2.h"
#include "math/Vector3.h"
#include "navigation/CrowdSimulation.h"

#include <cstdint>

constexpr int kSamplerMaxItems = 104;
// Squared distance below which a member touches a wall or a box edge.
constexpr float kSamplerTouchingThreshold = 0.0001f;
// Candidates may be this much faster than the desired speed.
constexpr float kSamplerSpeedMargin = 0.001f;
// Keeps the impact-time term finite when a hit is immediate.
constexpr float kSamplerTimeEpsilon = 0.1f;
// The sampling centre leans this far to the right of the desired velocity,
// so that members meeting head-on pass on the same side.
constexpr float kSamplerSidewaysFactor = 0.01f;
constexpr float kSamplerEpsilon = 0.0001f;

// The centre and at most 7 directions on each of at most 3 rings.
constexpr int kSamplerMaxPatternPoints = 1 + 7 * 3;
// The candidate offsets of one refinement step, as parts of the search
// radius: the centre, then the rings from the outermost in, the first
// direction of even rings along heading. Divisions are clamped to 1..7,
// rings to 1..3. Returns the number of points.
int32_t BuildSamplePattern(Vector2* pattern, int32_t divisions, int32_t rings, float heading);

// What one member avoids for one sampling, as 2D shapes in x and z (Vector2
// y holds world z). One per job, on the job's stack.
class VelocitySampler
{
public:
    struct Circle
    {
        Vector2 position;
        Vector2 velocity;
        float radius;
        float weight;
    };
    struct Wall
    {
        Vector2 start;
        Vector2 end;
        float weight;
        bool touching;
    };
    struct Side
    {
        Vector2 p;
        Vector2 q;
        Vector2 velocity;
        Vector2 centre;
        Vector2 direction;
        float halfLength;
        float radius;
        float weight;
    };

    void Clear();
    void Begin(const Vector3& position, float radius, float height);
    void AddCircle(const Vector3& position, float radius, float weight, const Vector3& velocity);
    void AddCapsule(const CrowdObstacle& obstacle, const Vector3& extents, const Vector3& axis, const Vector3& velocity);
    void AddBox(const CrowdObstacle& obstacle, const Vector3& extents, const Vector3& axis0, const Vector3& axis1,
                const Vector3& axis2, const Vector3& velocity);
    void AddWall(const Vector3& start, const Vector3& end);
    void Prepare(float desiredSpeed, float timeHorizon, const AvoidanceLevel& level);
    // The penalty of candidate v for a member at position moving at velocity
    // and wanting desired; lower is better.
    float ScoreSample(const Vector2& v, const Vector2& position, const Vector2& velocity, const Vector2& desired) const;
    // The number of candidates scored.
    int32_t SampleAdaptive(const Vector3& velocity, const Vector3& desired, float radius, float height,
                           float desiredSpeed, Vector3& newVelocity, float timeHorizon, const AvoidanceLevel& level);

    int32_t GetCircleCount() const { return m_CircleCount; }
    int32_t GetWallCount() const { return m_WallCount; }
    int32_t GetSideCount() const { return m_SideCount; }
    const Circle& GetCircle(int32_t i) const { return m_Circles[i]; }
    const Wall& GetWall(int32_t i) const { return m_Walls[i]; }
    const Side& GetSide(int32_t i) const { return m_Sides[i]; }

private:
    // Per circle, side and wall, what scoring takes from the member's
    // position and velocity alone.
    struct CircleTerms
    {
        Vector2 base;
        Vector2 offset;
        float k;
    };
    struct SideTerms
    {
        Vector2 base;
        Vector2 normal;
        Vector2 offset;
        float along;
        float across;
        float k;
        float share;
    };
    struct WallTerms
    {
        Vector2 edge;
        Vector2 fromStart;
        float numerator;
        float inverseWeight;
    };

    void AddSide(const Vector2& p, const Vector2& q, const Vector2& velocity, float radius);
    void PrepareScoring(const Vector2& position, const Vector2& velocity) const;

    Circle m_Circles[kSamplerMaxItems];
    Wall m_Walls[kSamplerMaxItems];
    Side m_Sides[kSamplerMaxItems];
    AvoidanceLevel m_Level = {};
    Vector3 m_Position;
    float m_Radius = 0.0f;
    float m_Height = 0.0f;
    float m_Horizon = 0.0f;
    float m_InverseHorizon = 0.0f;
    float m_InverseMaxSpeed = 0.0f;
    int32_t m_CircleCount = 0;
    int32_t m_WallCount = 0;
    int32_t m_SideCount = 0;
    // Shapes are added before Prepare, which forgets the terms; scoring makes
    // them again when the position or velocity differs.
    mutable CircleTerms m_CircleTerms[kSamplerMaxItems];
    mutable SideTerms m_SideTerms[kSamplerMaxItems];
    mutable WallTerms m_WallTerms[kSamplerMaxItems];
    mutable Vector2 m_ScoredPosition;
    mutable Vector2 m_ScoredVelocity;
    mutable bool m_ScoringReady = false;
};

void SampleMembers(const CrowdJobRange& range, const CrowdJobContext& context, VelocitySampler& sampler);
