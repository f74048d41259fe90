/*
 * Moves upright capsules through a scene by sweeping them and sliding along what they hit. A
 * manager creates and owns the controllers, and each controller drives a kinematic actor with one
 * capsule shape. A move gathers the nearby shapes once through the filters, sweeps up, sideways
 * and down against that list, and tries again with a step when something low was in the way. The
 * position is kept in doubles and copied to the actor after a move, while the sweeps work in
 * floats. The SDK and the scene are held by reference and must outlive the manager.
 */
#include "platform/physics/PhysicsControllers.h"

#include <cmath>
#include <new>

namespace
{

// Ways no longer than this count as no motion, which keeps the divisions by a length below away
// from zero.
constexpr float kSweepEpsilon = 1.0e-5f;
// Smallest cosine Advance divides by, so that a sweep nearly parallel to a surface gives a large
// but finite distance to back off.
constexpr float kGrazingCosine = 1.0e-3f;

// Null when the allocator has no memory; the constructor does not run then. What is made here must
// go back through UnmakeIn with the same allocator, not through delete.
template <class T, class... Args> T* MakeIn(PhysicsLayerAllocator& allocator, Args&&... args)
{
    void* block = allocator.Allocate(sizeof(T), "PhysicsController", __FILE__, __LINE__);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T> void UnmakeIn(PhysicsLayerAllocator& allocator, T* object)
{
    object->~T();
    allocator.Deallocate(object);
}

bool IsFiniteFloat(float v)
{
    return std::isfinite(v);
}

// The layer's capsules lie along X: a quarter turn about Z stands them up.
const Quaternion kUpright(0.0f, 0.0f, 0.70710678f, 0.70710678f);

// Drops double precision, so the result serves sweeps and actor poses and is not written back to a
// stored position.
Vector3 ToFloat(const PhysicsExtendedVector3& v)
{
    return Vector3(float(v.x), float(v.y), float(v.z));
}

class ManagerImpl;

// One capsule and its settings. It holds references to its manager, actor and shape, so it cannot
// outlive the manager, and Release is what ends all three ties.
class ControllerImpl final : public PhysicsController
{
public:
    ControllerImpl(ManagerImpl& manager, const PhysicsCapsuleControllerDesc& desc, PhysicsActor& actor,
                   PhysicsShape& shape)
        : m_Manager(manager), m_Desc(desc), m_Actor(actor), m_Shape(shape), m_Position(desc.position)
    {
    }
    uint32_t Move(const Vector3& displacement, float minDistance, float elapsedTime,
                  const PhysicsControllerFilters& filters) override;
    PhysicsExtendedVector3 GetPosition() const override { return m_Position; }
    // Places the capsule at once: nothing is swept, filtered or reported on the way.
    void SetPosition(const PhysicsExtendedVector3& position) override
    {
        m_Position = position;
        SyncActor();
    }
    float GetRadius() const override { return m_Desc.radius; }
    // The capsule changes about its centre and the position stays. Going from radius 0.3 to 0.5
    // puts the lowest point 0.2 lower, so a caller who wants the feet to stay has to raise the
    // position by as much.
    void SetRadius(float radius) override
    {
        m_Desc.radius = radius;
        m_Shape.SetCapsuleGeometry(radius, 0.5f * m_Desc.height);
    }
    float GetHeight() const override { return m_Desc.height; }
    // The height is the straight part between the two round ends, and the shape takes half of it.
    // As with the radius, the centre stays: from 1 to 2 the lowest point sinks by 0.5.
    void SetHeight(float height) override
    {
        m_Desc.height = height;
        m_Shape.SetCapsuleGeometry(m_Desc.radius, 0.5f * height);
    }
    float GetStepOffset() const override { return m_Desc.stepOffset; }
    void SetStepOffset(float offset) override { m_Desc.stepOffset = offset; }
    float GetContactOffset() const override { return m_Desc.contactOffset; }
    // The offset lives in two places, the settings the sweeps read and the scene's shape, and both
    // have to change together.
    void SetContactOffset(float offset) override
    {
        m_Desc.contactOffset = offset;
        m_Shape.SetContactOffset(offset);
    }
    float GetSlopeLimit() const override { return m_Desc.slopeLimit; }
    // The report memory is all there is to forget here, since each accepted move gathers its
    // candidates anew.
    void InvalidateCache() override { m_ReportedCount = 0; }
    PhysicsActor* GetActor() const override { return &m_Actor; }
    void* GetUserData() const override { return m_Desc.userData; }
    void Release() override;

    PhysicsShape& GetShape() const { return m_Shape; }

private:
    // Outcome of one sweep. Without a hit the other members keep their defaults and the shape and
    // actor are null, so hit is to be read first.
    struct Sweep
    {
        bool hit = false;
        float distance = 0.0f;
        Vector3 normal;
        Vector3 position;
        PhysicsShape* shape = nullptr;
        PhysicsActor* actor = nullptr;
    };

    // Every candidate shape through the move's filters, the own shape and the
    // controller filter first; starting overlaps dropped under recovery.
    class SweepFilter final : public PhysicsQueryFilterCallback
    {
    public:
        SweepFilter(ControllerImpl& self, const PhysicsControllerFilters& filters) : m_Self(self), m_Filters(filters) {}
        uint32_t PreFilter(const PhysicsFilterData& data, const PhysicsShape* shape, const PhysicsActor* actor,
                           uint32_t& hitFlags) override;
        uint32_t PostFilter(const PhysicsFilterData& data, const PhysicsQueryHit& hit) override;

    private:
        ControllerImpl& m_Self;
        const PhysicsControllerFilters& m_Filters;
    };

    Sweep SweepAlong(const Vector3& from, const Vector3& direction, float distance,
                     const PhysicsControllerFilters& filters);
    // The shapes the move can meet, filtered once for all its sweeps.
    void GatherCandidates(const Vector3& displacement, const PhysicsControllerFilters& filters);
    // How far to go before a hit so that the gap along its normal is the contact offset.
    float Advance(const Sweep& sweep, const Vector3& direction, float distance) const;
    // The slope limit is a cosine, not an angle: 0.7 accepts surfaces up to about 45 degrees from
    // level. With a limit above 0, upright walls and ceilings are not walkable.
    bool Walkable(const Vector3& normal) const { return Dot(normal, m_Desc.upDirection) >= m_Desc.slopeLimit; }
    void Report(const Sweep& sweep, const Vector3& direction, float length);
    // One try of a move; stepBlocked tells that the sideways part was stopped
    // by something low enough to step onto.
    uint32_t MoveOnce(Vector3& position, const Vector3& displacement, bool allowStep, bool& landedSteep,
                      bool& stepBlocked, const PhysicsControllerFilters& filters);
    // The actor keeps an identity rotation because the shape's local pose already stands the
    // capsule up.
    void SyncActor() { m_Actor.SetGlobalPose({Quaternion::Identity(), ToFloat(m_Position)}, false); }

    ManagerImpl& m_Manager;
    // A copy of the creation settings that the setters keep current. Its position is only the
    // starting one; m_Position is where the capsule is now.
    PhysicsCapsuleControllerDesc m_Desc;
    PhysicsActor& m_Actor;
    PhysicsShape& m_Shape;
    PhysicsExtendedVector3 m_Position;
    // The shapes reported during the current move: one report each.
    static constexpr uint32_t kReportMemory = 32;
    // Addresses of controllers or shapes, only compared and never followed, so an entry left from
    // an earlier move does no harm.
    const void* m_Reported[kReportMemory] = {};
    uint32_t m_ReportedCount = 0;
    // A move meets at most this many shapes.
    static constexpr uint32_t kCandidateCapacity = 256;
    // Filled by GatherCandidates and good for the current move only; the shapes in it may be gone
    // by the next one.
    PhysicsSweepCandidate m_Candidates[kCandidateCapacity];
    uint32_t m_CandidateCount = 0;
    // The shape the move started inside, when overlap recovery is off.
    PhysicsShape* m_StartOverlap = nullptr;
};

class ManagerImpl final : public PhysicsControllerManager
{
public:
    ManagerImpl(PhysicsSdk& sdk, PhysicsScene& scene) : m_Sdk(sdk), m_Scene(scene) {}
    ~ManagerImpl()
    {
        // Each Release calls Forget, which lowers m_Count, and that ends the loop. Going from the
        // back means no entry has to be moved.
        while (m_Count > 0)
            m_Controllers[m_Count - 1]->Release();
        if (m_Controllers)
            Allocator().Deallocate(m_Controllers);
    }
    PhysicsController* CreateController(const PhysicsCapsuleControllerDesc& desc) override;
    uint32_t GetControllerCount() const override { return m_Count; }
    PhysicsController* GetController(uint32_t index) const override
    {
        return index < m_Count ? m_Controllers[index] : nullptr;
    }
    void SetOverlapRecovery(bool on) override { m_OverlapRecovery = on; }
    bool GetOverlapRecovery() const override { return m_OverlapRecovery; }
    // A linear search, run for each candidate shape and each reported hit. Null means that the
    // actor belongs to no controller of this manager.
    PhysicsController* FindController(const PhysicsActor* actor) const override
    {
        for (uint32_t i = 0; i < m_Count; ++i)
            if (m_Controllers[i]->GetActor() == actor)
                return m_Controllers[i];
        return nullptr;
    }
    void Release() override { UnmakeIn(Allocator(), this); }

    PhysicsLayerAllocator& Allocator() { return m_Sdk.GetFoundation().GetAllocator(); }
    PhysicsScene& GetScene() { return m_Scene; }
    // The last entry fills the gap, so indices given to GetController may change: forgetting A in
    // A, B, C leaves C, B.
    void Forget(ControllerImpl* controller)
    {
        for (uint32_t i = 0; i < m_Count; ++i)
            if (m_Controllers[i] == controller)
            {
                m_Controllers[i] = m_Controllers[--m_Count];
                return;
            }
    }

private:
    // Capacity runs 8, 16, 32 and so on. When the allocation fails the old array is still in place
    // and the manager stays usable.
    bool Grow()
    {
        const uint32_t capacity = m_Capacity ? 2 * m_Capacity : 8;
        auto** grown = static_cast<ControllerImpl**>(
            Allocator().Allocate(capacity * sizeof(ControllerImpl*), "PhysicsControllers", __FILE__, __LINE__));
        if (!grown)
            return false;
        for (uint32_t i = 0; i < m_Count; ++i)
            grown[i] = m_Controllers[i];
        if (m_Controllers)
            Allocator().Deallocate(m_Controllers);
        m_Controllers = grown;
        m_Capacity = capacity;
        return true;
    }

    PhysicsSdk& m_Sdk;
    PhysicsScene& m_Scene;
    ControllerImpl** m_Controllers = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
    bool m_OverlapRecovery = true;

    friend class ControllerImpl;
};

// Rules apply in order: the own shape is dropped, then controllers the controller filter refuses,
// then whatever the caller's filter refuses. A controller that passes still goes through the
// caller's filter.
uint32_t ControllerImpl::SweepFilter::PreFilter(const PhysicsFilterData& data, const PhysicsShape* shape,
                                                const PhysicsActor* actor, uint32_t& hitFlags)
{
    if (shape == &m_Self.m_Shape)
        return kPhysicsHitNone;
    if (PhysicsController* other = m_Self.m_Manager.FindController(actor))
    {
        if (m_Filters.controllerFilter && !m_Filters.controllerFilter->Filter(m_Self, *other))
            return kPhysicsHitNone;
    }
    if (m_Filters.filterCallback && (m_Filters.queryFlags & kPhysicsQueryPreFilter))
    {
        // Any answer but none becomes a block, so a shape the caller marks as a touch stops the
        // capsule too.
        const uint32_t kind = m_Filters.filterCallback->PreFilter(data, shape, actor, hitFlags);
        return kind == kPhysicsHitNone ? kPhysicsHitNone : kPhysicsHitBlock;
    }
    return kPhysicsHitBlock;
}

uint32_t ControllerImpl::SweepFilter::PostFilter(const PhysicsFilterData&, const PhysicsQueryHit&)
{
    // Gathering asks only the pre-filter; the sweeps post-filter their hits.
    return kPhysicsHitBlock;
}

// Sweeps the capsule from a point against the gathered candidates. GatherCandidates must have run
// for this move first, as both the candidate list and m_StartOverlap come from there.
ControllerImpl::Sweep ControllerImpl::SweepAlong(const Vector3& from, const Vector3& direction, float distance,
                                                 const PhysicsControllerFilters& filters)
{
    Sweep result;
    // Written as a negated comparison so that a NaN distance also ends here, without a hit.
    if (!(distance > kSweepEpsilon))
        return result;
    const PhysicsQueryGeometry capsule = PhysicsQueryGeometry::Capsule(m_Desc.radius, 0.5f * m_Desc.height);
    PhysicsQueryHit hit;
    // Without recovery, a shape the move started inside holds the capsule.
    if (m_StartOverlap)
    {
        // A hit at distance 0 facing the motion makes Advance return 0, so the capsule stays put
        // in whichever direction it is swept.
        result.hit = true;
        result.distance = 0.0f;
        result.normal = -direction;
        result.position = from;
        result.shape = m_StartOverlap;
        result.actor = m_StartOverlap->GetActor();
        return result;
    }
    // Anything within the contact offset beyond the way counts as touched.
    if (!PhysicsSweepCandidates(m_Candidates, m_CandidateCount, capsule, {kUpright, from}, direction,
                                distance + m_Desc.contactOffset, m_Manager.GetOverlapRecovery(), hit))
        return result;
    // The post-filter takes the filter data by reference, so it is asked only when the caller gave
    // some.
    if (filters.filterCallback && (filters.queryFlags & kPhysicsQueryPostFilter) && filters.filterData &&
        filters.filterCallback->PostFilter(*filters.filterData, hit) == kPhysicsHitNone)
        return result;
    result.hit = true;
    result.distance = hit.distance;
    result.normal = hit.normal;
    result.position = hit.position;
    result.shape = hit.shape;
    result.actor = hit.actor;
    return result;
}

void ControllerImpl::GatherCandidates(const Vector3& displacement, const PhysicsControllerFilters& filters)
{
    // Every shape the move can reach: the capsule's box grown by the whole
    // way, the step and the contact offset.
    const Vector3 at = ToFloat(m_Position);
    // The step is included even though the first try does not use it, because both tries share
    // this list. With a move of 0.2, a step of 0.3 and a contact offset of 0.1 the reach is 0.7.
    const float reach = Magnitude(displacement) + m_Desc.stepOffset + 2.0f * m_Desc.contactOffset;
    const Vector3 half(m_Desc.radius + reach, m_Desc.radius + 0.5f * m_Desc.height + reach, m_Desc.radius + reach);
    SweepFilter filter(*this, filters);
    PhysicsQueryFilterData data;
    if (filters.filterData)
        data.data = *filters.filterData;
    // Of the caller's flags only the static and dynamic choice goes through. The pre-filter is
    // asked for in any case, since it is what keeps the own shape out; whether the caller's filter
    // runs is decided inside it.
    data.flags = (filters.queryFlags & (kPhysicsQueryStatic | kPhysicsQueryDynamic)) | kPhysicsQueryPreFilter;
    m_CandidateCount = PhysicsGatherSweepCandidates(m_Manager.GetScene(), at - half, at + half, data, &filter,
                                                    m_Candidates, kCandidateCapacity);
    // Cleared for every gathering, or an overlap from an earlier move would go on holding the
    // capsule.
    m_StartOverlap = nullptr;
    if (!m_Manager.GetOverlapRecovery())
    {
        // The first shape met is enough.
        struct FirstTouch final : PhysicsHitCallback
        {
            explicit FirstTouch(PhysicsQueryHit* buffer) : PhysicsHitCallback(buffer, 1) {}
            bool ProcessTouches(const PhysicsQueryHit* buffer, uint32_t count) override
            {
                if (count && !first)
                    first = buffer[0].shape;
                return false;
            }
            PhysicsShape* first = nullptr;
        };
        PhysicsQueryHit touch;
        FirstTouch overlaps(&touch);
        // SweepFilter answers block for whatever it keeps, while the overlapping shapes are wanted
        // here as touches.
        data.flags |= kPhysicsQueryNoBlock;
        const PhysicsQueryGeometry capsule = PhysicsQueryGeometry::Capsule(m_Desc.radius, 0.5f * m_Desc.height);
        PhysicsOverlap(m_Manager.GetScene(), capsule, {kUpright, at}, overlaps, data, &filter);
        // The shape comes from the callback if it was handed one, otherwise from a touch left in
        // the buffer.
        m_StartOverlap = overlaps.first ? overlaps.first : (overlaps.touchCount > 0 ? touch.shape : nullptr);
    }
}

// Turns a gap along the normal into a distance along the way. With an offset of 0.1 and a surface
// met at a cosine of 0.5, the capsule stops 0.2 before the hit, which is 0.1 along the normal. A
// hit at 1.05 on a way of 1, met head on, gives 0.95. The result stays between 0 and the distance:
// a capsule already too close stands still and is not pushed back.
float ControllerImpl::Advance(const Sweep& sweep, const Vector3& direction, float distance) const
{
    if (!sweep.hit)
        return distance;
    const float facing = -Dot(direction, sweep.normal);
    const float back = m_Desc.contactOffset / (facing > kGrazingCosine ? facing : kGrazingCosine);
    const float go = sweep.distance - back;
    return go > 0.0f ? (go < distance ? go : distance) : 0.0f;
}

// Tells the caller's callback about a hit. Another controller is remembered by its own address
// rather than by its shape, and is told through OnControllerHit instead of OnShapeHit.
void ControllerImpl::Report(const Sweep& sweep, const Vector3& direction, float length)
{
    if (!sweep.hit || !m_Desc.reportCallback)
        return;
    PhysicsController* other = m_Manager.FindController(sweep.actor);
    const void* key = other ? static_cast<const void*>(other) : static_cast<const void*>(sweep.shape);
    for (uint32_t i = 0; i < m_ReportedCount; ++i)
        if (m_Reported[i] == key)
            return;
    // With the memory full a hit is still reported, just not remembered.
    if (m_ReportedCount < kReportMemory)
        m_Reported[m_ReportedCount++] = key;
    const PhysicsExtendedVector3 at = {double(sweep.position.x), double(sweep.position.y), double(sweep.position.z)};
    if (other)
    {
        PhysicsControllersHit hit;
        hit.controller = this;
        hit.other = other;
        hit.worldPosition = at;
        hit.worldNormal = sweep.normal;
        hit.direction = direction;
        hit.length = length;
        m_Desc.reportCallback->OnControllerHit(hit);
    }
    else
    {
        PhysicsControllerShapeHit hit;
        hit.controller = this;
        hit.shape = sweep.shape;
        hit.actor = sweep.actor;
        hit.worldPosition = at;
        hit.worldNormal = sweep.normal;
        hit.direction = direction;
        hit.length = length;
        m_Desc.reportCallback->OnShapeHit(hit);
    }
}

// Runs the move as up, sideways and down from the given position and returns the collision flags.
// It changes only that position and the report memory, not the controller's own position, so Move
// can run it twice from the same start and keep either result.
uint32_t ControllerImpl::MoveOnce(Vector3& position, const Vector3& displacement, bool allowStep, bool& landedSteep,
                                  bool& stepBlocked, const PhysicsControllerFilters& filters)
{
    stepBlocked = false;
    const Vector3 up = m_Desc.upDirection;
    const float vertical = Dot(displacement, up);
    Vector3 sideways = displacement - up * vertical;
    const float sideLength = Magnitude(sideways);
    uint32_t flags = 0;
    landedSteep = false;

    // Up: the rising part of the move and, when walking, the step height.
    float step = 0.0f;
    // A move without a sideways part has nothing to climb, so it gets no step.
    if (allowStep && sideLength > kSweepEpsilon)
    {
        step = m_Desc.stepOffset;
        // A step higher than the whole capsule, both round ends included, is dropped altogether
        // and not shortened: with radius 0.3 and height 1 that is anything above 1.6.
        if (m_Desc.limitStepToSize && step > 2.0f * m_Desc.radius + m_Desc.height)
            step = 0.0f;
    }
    const float rise = (vertical > 0.0f ? vertical : 0.0f) + step;
    float stepped = 0.0f;
    if (rise > 0.0f)
    {
        const Sweep s = SweepAlong(position, up, rise, filters);
        const float go = Advance(s, up, rise);
        position += up * go;
        // The height gained counts as step first. With a rise of 0.2 and a step of 0.3 under a
        // ceiling that leaves 0.4, stepped is 0.3 and 0.1 remains as real rise.
        stepped = go < step ? go : step;
        if (s.hit)
        {
            Report(s, up, rise);
            // A ceiling met only by the step's lift is reported but sets no flag, as the caller
            // did not ask to go up.
            if (vertical > 0.0f)
                flags |= kControllerCollisionUp;
        }
    }

    // Sideways, sliding along what is hit; a surface too steep to walk acts
    // as an upright wall, so sliding never lifts the capsule.
    Vector3 remaining = sideways;
    // Each pass goes as far as it can and turns the rest along the surface. What is left after the
    // last pass is dropped, which bounds the work in a corner.
    for (uint32_t i = 0; i < kControllerSlideIterations; ++i)
    {
        const float length = Magnitude(remaining);
        if (!(length > kSweepEpsilon))
            break;
        const Vector3 direction = remaining / length;
        const Sweep s = SweepAlong(position, direction, length, filters);
        const float go = Advance(s, direction, length);
        position += direction * go;
        if (!s.hit)
            break;
        Report(s, direction, length);
        Vector3 normal = s.normal;
        const float bottom = Dot(position, up) - 0.5f * m_Desc.height - m_Desc.radius;
        // The contact is measured from the capsule's lowest point. With the centre at 1, height 1
        // and radius 0.5 that point is at 0, so a step of 0.3 and an offset of 0.1 accept contacts
        // up to 0.4. The slope is not asked, so a low contact on a walkable ramp also leads to the
        // try with a step.
        if (Dot(s.position, up) - bottom <= m_Desc.stepOffset + m_Desc.contactOffset)
            stepBlocked = true;
        if (!Walkable(normal))
        {
            flags |= kControllerCollisionSides;
            // Only the sideways part of the normal is kept and brought back to unit length: with Y
            // up, (0.8, 0.6, 0) becomes (1, 0, 0). If nothing is left, as under a flat ceiling,
            // there is no wall to slide along and the slide ends.
            normal = normal - up * Dot(normal, up);
            const float n = Magnitude(normal);
            if (!(n > kSweepEpsilon))
                break;
            normal = normal / n;
        }
        // The rest of the way loses its part along the normal. With 1 to go and 0.4 done, 0.6 is
        // left, and a wall at 45 degrees to the way lets about 0.42 through along itself.
        remaining = direction * (length - go);
        remaining = remaining - normal * Dot(remaining, normal);
        // Sliding never turns upwards.
        const float lift = Dot(remaining, up);
        // Height therefore comes only from the rising part and the step. Walking up a ramp works
        // through the try with a step, which lifts the capsule, carries it forward and sets it
        // down higher.
        if (lift > 0.0f)
            remaining = remaining - up * lift;
    }

    // Down: the falling part of the move and the step taken back.
    const float fall = (vertical < 0.0f ? -vertical : 0.0f) + stepped;
    // Falling 0.1 after a step of 0.3 sweeps 0.4 down, so over open ground the capsule ends 0.1
    // lower, while a ledge in between catches it. A level move without a step sweeps nothing here
    // and gets no down flag, even when standing on the ground.
    if (fall > 0.0f)
    {
        const Vector3 down = -up;
        const Sweep s = SweepAlong(position, down, fall, filters);
        const float go = Advance(s, down, fall);
        position += down * go;
        if (s.hit)
        {
            Report(s, down, fall);
            if (Walkable(s.normal) || !m_Desc.steepSlopesAreSides)
                flags |= kControllerCollisionDown;
            else
            {
                flags |= kControllerCollisionSides;
                // Only a landing after a lift counts; sliding down onto a steep slope in the plain
                // try is no reason to discard anything.
                landedSteep = stepped > 0.0f;
            }
        }
    }
    return flags;
}

// Returns the collision flags of the try that stands. Callbacks run during the tries, before the
// new position is stored, so GetPosition still gives the old one inside them.
uint32_t ControllerImpl::Move(const Vector3& displacement, float minDistance, float elapsedTime,
                              const PhysicsControllerFilters& filters)
{
    (void)elapsedTime;
    // Cleared once per move and not per try, so a shape met with and without the step is reported
    // once. Hits of the first try stay reported even when the second one replaces it.
    m_ReportedCount = 0;
    // A NaN or infinite part would otherwise end up in the stored position and stay there. Such a
    // move, or one shorter than the minimum, returns no flags and leaves the capsule where it is.
    if (!IsFiniteFloat(displacement.x) || !IsFiniteFloat(displacement.y) || !IsFiniteFloat(displacement.z) ||
        Magnitude(displacement) < minDistance)
        return 0;
    GatherCandidates(displacement, filters);
    const Vector3 start = ToFloat(m_Position);
    Vector3 position = start;
    bool landedSteep = false;
    bool stepBlocked = false;
    // Walking without a step first: a step is tried only when something low
    // enough to climb stopped the way.
    uint32_t flags = MoveOnce(position, displacement, false, landedSteep, stepBlocked, filters);
    if (stepBlocked && m_Desc.stepOffset > 0.0f)
    {
        Vector3 stepped = start;
        bool blockedAgain = false;
        const uint32_t steppedFlags = MoveOnce(stepped, displacement, true, landedSteep, blockedAgain, filters);
        // A step that put the capsule on a slope too steep to walk would climb
        // it: the move without the step stands.
        if (!landedSteep)
        {
            position = stepped;
            flags = steppedFlags;
        }
    }
    // Only the distance travelled is added to the double position. Storing the float result would
    // round the position on every move, even one that went nowhere.
    m_Position = {m_Position.x + double(position.x - start.x), m_Position.y + double(position.y - start.y),
                  m_Position.z + double(position.z - start.z)};
    SyncActor();
    return flags;
}

void ControllerImpl::Release()
{
    // The manager is forgotten about this controller before the actor goes, so FindController
    // cannot compare against a released actor. The object itself goes last, and nothing may touch
    // it after that.
    ManagerImpl& manager = m_Manager;
    manager.Forget(this);
    m_Actor.Release();
    UnmakeIn(manager.Allocator(), this);
}

PhysicsController* ManagerImpl::CreateController(const PhysicsCapsuleControllerDesc& desc)
{
    if (!desc.IsValid() || !desc.material)
        return nullptr;
    // Room is made before anything is created, so that storing the pointer at the end cannot fail
    // and needs no undoing.
    if (m_Count == m_Capacity && !Grow())
        return nullptr;
    PhysicsActor* actor = m_Sdk.CreateRigidDynamic({Quaternion::Identity(), ToFloat(desc.position)});
    if (!actor)
        return nullptr;
    // Kinematic, so that the simulation does not push the capsule and its pose comes from
    // SyncActor.
    actor->SetRigidBodyFlag(kPhysicsRigidBodyKinematic, true);
    PhysicsShape* shape = actor->CreateCapsuleShape(desc.radius, 0.5f * desc.height, *desc.material);
    if (!shape || !m_Scene.AddActor(*actor))
    {
        actor->Release();
        return nullptr;
    }
    shape->SetLocalPose({kUpright, Vector3::Zero});
    shape->SetContactOffset(desc.contactOffset);
    ControllerImpl* controller = MakeIn<ControllerImpl>(Allocator(), *this, desc, *actor, *shape);
    // From here back, each failure releases the actor made above, and the controller list has not
    // been changed yet.
    if (!controller)
    {
        actor->Release();
        return nullptr;
    }
    m_Controllers[m_Count++] = controller;
    return controller;
}

} // namespace

// The up direction must have unit length within 0.001, because heights are taken as plain dot
// products with it. A NaN slope limit fails both comparisons and is refused too. The contact
// offset must be above 0, while a step offset of 0 is valid and turns stepping off.
bool PhysicsCapsuleControllerDesc::IsValid() const
{
    const float upLength = Magnitude(upDirection);
    return std::fabs(upLength - 1.0f) < 1e-3f && IsFiniteFloat(radius) && radius > 0.0f && IsFiniteFloat(height) &&
           height > 0.0f && IsFiniteFloat(stepOffset) && stepOffset >= 0.0f && IsFiniteFloat(contactOffset) &&
           contactOffset > 0.0f && slopeLimit >= 0.0f && slopeLimit <= 1.0f && std::isfinite(position.x) &&
           std::isfinite(position.y) && std::isfinite(position.z);
}

// Null when there is no memory. The caller ends the manager with its Release, which also releases
// the controllers still in it.
PhysicsControllerManager* CreatePhysicsControllerManager(PhysicsSdk& sdk, PhysicsScene& scene)
{
    return MakeIn<ManagerImpl>(sdk.GetFoundation().GetAllocator(), sdk, scene);
}
