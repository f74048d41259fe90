/*
 * Turns the listed wind sources into wind vectors for a bounding box. A source links its own node
 * into a circular list around a sentinel when attached, and unlinks it when detached or destroyed.
 * The sums walk that list and ask each owner for its share, which takes the sample point and reach
 * from Measure and the heading from Direction. The sentinel has no owner, so a walk starts at its
 * next link and ends on meeting it again.
 */
#include "terrain/wind/WindSource.h"

#include "app/TimeManager.h"
#include "core/threads/StartupCallbackTable.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(WindSource)

namespace
{

WindSourceListNode* s_Sentinel = nullptr;

void DestroyActiveListAtShutdown(void*)
{
    ActiveWindSourceList::Destroy();
}

// Only a clean-up: the list is made on first use.
const StartupCallbackRegistrar s_ActiveListShutdown(nullptr, &DestroyActiveListAtShutdown, 0, nullptr);

} // namespace

void ActiveWindSourceList::Create()
{
    if (s_Sentinel)
        return;
    void* block = AllocateTagged(sizeof(WindSourceListNode), kWindMemoryCategory, alignof(WindSourceListNode),
                                 __FILE__, __LINE__);
    if (!block)
        return;
    s_Sentinel = new (block) WindSourceListNode();
    s_Sentinel->previous = s_Sentinel;
    // Linked to itself, the sentinel is an empty list: a walk stops at once, and inserting needs
    // no null checks on the neighbours.
    s_Sentinel->next = s_Sentinel;
}

void ActiveWindSourceList::Destroy()
{
    if (!s_Sentinel)
        return;
    WindSourceListNode* node = s_Sentinel->next;
    while (node != s_Sentinel)
    {
        // The link is read before it is cleared. A cleared node counts as unlisted, so a source
        // destroyed after shutdown returns early from RemoveFromActiveList instead of writing to
        // the freed sentinel.
        WindSourceListNode* next = node->next;
        node->previous = nullptr;
        node->next = nullptr;
        node = next;
    }
    FreeTagged(s_Sentinel, kWindMemoryCategory);
    s_Sentinel = nullptr;
}

bool ActiveWindSourceList::Exists()
{
    return s_Sentinel != nullptr;
}

const WindSourceListNode* GetActiveWindSources()
{
    ActiveWindSourceList::Create();
    return s_Sentinel;
}

// ---- the component ---------------------------------------------------------------------------------

WindSource::WindSource(MemoryCategory category, int32_t creationMode) : Behaviour(category, creationMode)
{
    m_Node.owner = this;
}

WindSource::~WindSource()
{
    RemoveFromActiveList();
}

void WindSource::Reset()
{
    Behaviour::Reset();
    mode = kWindSourceDirectional;
    radius = kDefaultWindSourceRadius;
    mainStrength = kDefaultWindMainStrength;
    turbulence = kDefaultWindTurbulence;
    pulseMagnitude = kDefaultWindPulseMagnitude;
    pulseFrequency = kDefaultWindPulseFrequency;
}

void WindSource::AddToActiveList()
{
    // Unlinking first makes a repeated call move the source to the tail; linking the same node
    // twice would break the ring.
    RemoveFromActiveList();
    ActiveWindSourceList::Create();
    if (!s_Sentinel)
        return;
    m_Node.previous = s_Sentinel->previous;
    m_Node.next = s_Sentinel;
    s_Sentinel->previous->next = &m_Node;
    s_Sentinel->previous = &m_Node;
}

void WindSource::RemoveFromActiveList()
{
    if (!m_Node.previous)
        return;
    m_Node.previous->next = m_Node.next;
    m_Node.next->previous = m_Node.previous;
    m_Node.previous = nullptr;
    m_Node.next = nullptr;
}

WindSource::Geometry WindSource::Measure(const AABB& bounds) const
{
    Geometry g{};
    const Vector3& c = bounds.m_Center;
    const Vector3& e = bounds.m_Extent;
    // With centre y 4 and extent 4 the height is 8, so the sample lies at 4 + 8 * 0.25 = 6,
    // halfway from the centre to the top.
    const float height = (c.y + e.y) - (c.y - e.y);
    g.sample = Vector3(c.x, float(double(c.y) + double(height) * kWindSampleHeightFraction), c.z);
    const Transform* transform = GetEntity() ? GetEntity()->GetComponent<Transform>() : nullptr;
    g.position = transform ? transform->GetWorldPosition() : Vector3();
    g.spherical = mode != kWindSourceDirectional;
    if (g.spherical)
    {
        // The distance is to the box, not its centre. Radius 20 and distance 10 give 1 - 100 / 400
        // = 0.75; at the radius the reach is 0, beyond it negative.
        const float r2 = radius * radius;
        const float d2 = SqrDistancePointAABB(g.position, bounds);
        // Radius 0 reaches nothing (and would divide 0 by 0 for a point inside).
        g.reach = r2 > 0.0f ? 1.0f - d2 / r2 : 0.0f;
    }
    return g;
}

Vector3 WindSource::Direction(const Geometry& g) const
{
    if (g.spherical)
    {
        // A source at the sample point itself pushes nowhere.
        const Vector3 d = g.sample - g.position;
        const float length = d.Magnitude();
        return length > 0.0f ? d / length : Vector3();
    }
    const Transform* transform = GetEntity() ? GetEntity()->GetComponent<Transform>() : nullptr;
    const Vector3 forward = transform ? transform->RotateToWorld(Vector3(0.0f, 0.0f, 1.0f)) : Vector3(0, 0, 1);
    const float length = forward.Magnitude();
    return length > 0.0f ? forward / length : Vector3();
}

bool WindSource::ComputeSteadyWind(const AABB& bounds, Vector4& out) const
{
    const Geometry g = Measure(bounds);
    // Reach decides only whether there is wind; the strength is not weakened by distance here,
    // unlike in ComputeWindAtTime. The negated test also turns away a NaN reach.
    if (g.spherical && !(g.reach > 0.0f))
        return false;
    const Vector3 d = Direction(g);
    out = Vector4(d.x, d.y, d.z, mainStrength);
    return true;
}

Vector4 WindSource::ComputeWindAtTime(const AABB& bounds, float t) const
{
    const Geometry g = Measure(bounds);
    // The sample position shifts the phase by 0.1 radian per unit of x and z, so plants standing
    // apart do not pulse in step. At frequency 0.01 the first cosine repeats every 200 units of
    // time.
    const double p = double(float(double(pulseFrequency) * (double(t) * M_PI))) + double(g.sample.x) * 0.1 +
                     double(g.sample.z) * 0.1;
    // At phase 0 all three cosines are 1, so magnitude 0.5 peaks at 1 + 0.5 / 3 * 3 = 1.5.
    const float pulse =
        float(1.0 + double(pulseMagnitude) * kWindPulseScale *
                        (std::cos(p) + std::cos(kWindPulseRatio1 * p) + std::cos(kWindPulseRatio2 * p)));
    if (g.spherical && !(g.reach > 0.0f))
        return Vector4(0, 0, 0, 0);
    // Reach 0.75 and pulse 1.5 give 1.125: main strength 2 then makes a vector of length 2.25, and
    // turbulence 1 becomes 1.125.
    const float a = g.spherical ? g.reach * pulse : pulse;
    const Vector3 d = Direction(g) * (mainStrength * a);
    return Vector4(d.x, d.y, d.z, turbulence * a);
}

Vector3 SumSteadyWind(const AABB& bounds, int32_t mode)
{
    Vector3 sum(0, 0, 0);
    const WindSourceListNode* list = GetActiveWindSources();
    if (!list)
        return sum;
    for (const WindSourceListNode* node = list->next; node != list; node = node->next)
    {
        // Holds a result only when ComputeSteadyWind returns true, so the sum must stay behind
        // that test.
        Vector4 wind;
        if (node->owner->mode == mode && node->owner->ComputeSteadyWind(bounds, wind))
            sum += Vector3(wind.x * wind.w, wind.y * wind.w, wind.z * wind.w);
    }
    return sum;
}

Vector4 SumWindAtTime(const WindSourceListNode* list, const AABB& bounds, float t)
{
    Vector4 sum(0, 0, 0, 0);
    if (!list)
        return sum;
    for (const WindSourceListNode* node = list->next; node != list; node = node->next)
    {
        const Vector4 w = node->owner->ComputeWindAtTime(bounds, t);
        sum = Vector4(sum.x + w.x, sum.y + w.y, sum.z + w.z, sum.w + w.w);
    }
    return sum;
}

Vector4 SumWindAtTime(const WindSourceListNode* list, const AABB& bounds)
{
    const TimeManager* time = GetTimeManager();
    // The current time plus the offset a scene load sets, added as doubles.
    return SumWindAtTime(list, bounds, time ? time->GetTimeSinceSceneLoad() : 0.0f);
}

void RegisterWindSourceClass()
{
    if (!FindTypeById(kWindSourceClassId))
        RegisterClass<WindSource>({kWindSourceClassId, "WindSource"});
}
