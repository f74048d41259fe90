/*
 * Ties a collider to the Box2D fixtures that represent it. BodyForShapes picks the carrying body
 * and the matrix from collider to body space, a derived CreateShapes builds shapes with it, and
 * CreateFixtures attaches them and records the matrix and scale used. Changes that a fixture
 * cannot take in place go through RecreateFixtures, which wakes neighbours, destroys and builds
 * anew. Transform messages compare the recorded matrix and scale with fresh ones to avoid needless
 * rebuilds. Friction, bounciness and density are updated on the live fixtures.
 */
#include "physics2d/Collider2D.h"

#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics2d/Body2D.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DQueries.h"
#include "physics2d/Physics2DWorld.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(Collider2D)

namespace
{

void HandleTransformChanged(SceneObject* object, int32_t, MessageData* data)
{
    // A message without data counts as a mask of 0.
    static_cast<Collider2D*>(object)->OnTransformChanged(uint32_t(data ? data->value : 0));
}

void HandleLayerChanged(SceneObject* object, int32_t, MessageData*)
{
    static_cast<Collider2D*>(object)->RefilterAndWake();
}

// A force area added while the collider lives takes over its contacts at once.
void HandleComponentAdded(SceneObject* object, int32_t, MessageData* data)
{
    auto* added = data ? reinterpret_cast<SceneObject*>(data->value) : nullptr;
    if (added && added->IsDerivedFrom(ForceArea2D::GetClassTypeInfo()))
        static_cast<Collider2D*>(object)->forceArea = static_cast<ForceArea2D*>(added);
}

void HandleComponentRemoved(SceneObject* object, int32_t, MessageData* data)
{
    auto* self = static_cast<Collider2D*>(object);
    auto* removed = data ? reinterpret_cast<SceneObject*>(data->value) : nullptr;
    // Compared by address alone, so removing some other component leaves the stored force area in
    // place.
    if (self->forceArea && removed == reinterpret_cast<SceneObject*>(self->forceArea))
        self->forceArea = nullptr;
}

// Looked up by id at each use, so an id that no longer resolves, or that names another type, gives
// null and the caller falls back.
const SurfaceMaterial2D* LiveMaterial(InstanceId id)
{
    if (!id)
        return nullptr;
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(SurfaceMaterial2D::GetClassTypeInfo())
               ? static_cast<const SurfaceMaterial2D*>(object)
               : nullptr;
}

// The body's user data holds its Body2D; null here means that no Body2D stands behind the Box2D
// body.
Body2D* BodyOf(const b2Body* body)
{
    return body ? reinterpret_cast<Body2D*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

Transform* TransformOf(const Component& component)
{
    Entity* entity = component.GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

Matrix4x4 RotationMatrix(const Quaternion& q)
{
    Matrix4x4 m;
    m.SetTR(Vector3(0.0f, 0.0f, 0.0f), q);
    return m;
}

bool MatricesClose(const Matrix4x4& a, const Matrix4x4& b, float tolerance)
{
    // Negated so that a NaN counts as a difference and leads to a rebuild.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return false;
    return true;
}

} // namespace

Collider2D::Collider2D(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode), fixtures(kPhysics2DPathCategory), fixtureMasses(kPhysics2DPathCategory)
{
    shapeMatrix.SetIdentity();
}

Collider2D::~Collider2D() = default;

// Registered for the class, with static handlers that cast the object back to a collider.
void Collider2D::InitType()
{
    MessageRegistry& messages = GetMessageRegistry();
    messages.RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &HandleTransformChanged, nullptr);
    messages.RegisterHandler(GetClassTypeInfo(), kLayerOrTagChangedMessage, &HandleLayerChanged, nullptr);
    messages.RegisterHandler(GetClassTypeInfo(), kComponentAddedMessage, &HandleComponentAdded, nullptr);
    messages.RegisterHandler(GetClassTypeInfo(), kComponentRemovedMessage, &HandleComponentRemoved, nullptr);
}

void Collider2D::Reset()
{
    Super::Reset();
    density = kDefaultUnit2D;
    surfaceMaterial = 0;
    offset = Vector2(0.0f, 0.0f);
    isTrigger = false;
    usedByForceArea = false;
}

void Collider2D::CheckConsistency()
{
    Super::CheckConsistency();
    GetIndexInEntity();
    density = Clamp2D(density, 0.0f, kMaximumValue2D);
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y))
        offset = Vector2(0.0f, 0.0f);
}

void Collider2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    Entity* entity = GetEntity();
    if (!entity || !entity->IsEffectivelyActive())
        return;
    if (mode == 0 || (mode & 0x14) != 0)
    {
        // Must precede the destruction: the touching bodies are found through the first fixture's
        // body and its contacts.
        WakeTouchingBodies();
        const bool exists = ShouldExist();
        DestroyFixtures(exists);
        if (exists)
            CreateShapes(nullptr);
        if (Body2D* body = BodyOf(GetFirstFixtureBody()))
            body->SetSleeping(false);
    }
    // Looked up once here; the component messages keep the pointer current afterwards.
    forceArea = entity->GetComponent<ForceArea2D>();
}

void Collider2D::AttachToUpdater()
{
    // WakeAfterLoad may have built the fixtures already, and a second build would double them.
    if (fixtures.empty())
        CreateShapes(nullptr);
}

void Collider2D::DetachFromUpdater()
{
    DestroyFixtures(false);
}

void Collider2D::Deactivate(int32_t mode)
{
    Super::Deactivate(mode);
    // The fixtures go first, while the module can still mark their contacts as dropped; the
    // contact records and ignored pairs that name this collider follow.
    DestroyFixtures(false);
    if (Physics2DModule* module = GetPhysics2DModuleObject())
    {
        module->RemoveColliderContacts(this);
        module->ForgetIgnoredCollider(this);
    }
}

// A collider destroyed without being deactivated first (its entity goes with
// all its components) must not leave fixtures, records or ignored pairs that
// still name it.
void Collider2D::AboutToDestroy()
{
    DestroyFixtures(false);
    if (Physics2DModule* module = GetPhysics2DModuleObject())
    {
        module->RemoveColliderContacts(this);
        module->ForgetIgnoredCollider(this);
    }
    Super::AboutToDestroy();
}

bool Collider2D::ShouldExist()
{
    Entity* entity = GetEntity();
    return entity && entity->IsEffectivelyActive() && GetEnabled();
}

// ---- body and shape matrix ----------------------------------------------------------------------

b2Body* Collider2D::BodyForShapes(Matrix4x4& outMatrix, const Body2D* excludedBody) const
{
    Entity* entity = GetEntity();
    // A null body tells CreateShapes to build nothing.
    if (!entity || !entity->IsEffectivelyActive())
        return nullptr;
    b2Body* body = nullptr;
    ComputeShapeMatrix(body, outMatrix, excludedBody);
    return body;
}

void Collider2D::ComputeShapeMatrix(b2Body*& outBody, Matrix4x4& outMatrix, const Body2D* excludedBody) const
{
    outBody = nullptr;
    Transform* transform = TransformOf(*this);
    if (!transform)
    {
        // Without a transform the shapes hang on the ground body, untransformed.
        outBody = GetGroundBody2D();
        outMatrix.SetIdentity();
        return;
    }
    const Matrix4x4 world = transform->GetWorldMatrix();
    // A Body2D can carry the collider if it is not the excluded one, its entity is active and its
    // Box2D body exists. Otherwise the search continues upwards past it.
    auto carrier = [&](Entity* entity) -> Body2D* {
        Body2D* body = entity ? entity->GetComponent<Body2D>() : nullptr;
        return body && body != excludedBody && entity->IsEffectivelyActive() && body->body ? body : nullptr;
    };
    if (Body2D* own = carrier(GetEntity()))
    {
        // The body already supplies the entity's position and its turn about z, so both are taken
        // out here and would otherwise count twice. An entity turned 90 degrees about z with scale
        // (2, 1) leaves just that scale.
        Matrix4x4 linear = world;
        linear[12] = linear[13] = linear[14] = 0.0f;
        outBody = own->body;
        outMatrix = RotationMatrix(Conjugate(RotationToZRotation(transform->GetWorldRotation()))) * linear;
        return;
    }
    // The nearest suitable ancestor wins.
    for (Transform* parent = transform->GetParent(); parent; parent = parent->GetParent())
    {
        if (Body2D* body = carrier(parent->GetEntity()))
        {
            const Quaternion inverse = Conjugate(RotationToZRotation(parent->GetWorldRotation()));
            // Together with the inverse rotation this forms the inverse of the parent's pose,
            // which puts the collider into body space. With an unturned parent at (5, 0), a
            // collider at (7, 1) ends up at (2, 1).
            const Vector3 moved = RotateVectorByQuaternion(inverse, parent->GetWorldPosition() * -1.0f);
            Matrix4x4 toBody;
            toBody.SetTR(moved, inverse);
            outBody = body->body;
            outMatrix = toBody * world;
            return;
        }
    }
    // With no carrier the ground body takes the shapes at their world pose.
    outBody = GetGroundBody2D();
    outMatrix = world;
}

Vector3 Collider2D::CarrierScale(const b2Body* body) const
{
    Body2D* carrier = BodyOf(body);
    Transform* transform = carrier ? carrier->GetTransform2D() : nullptr;
    return transform ? transform->GetLocalScale() : kBody2DFallbackScale;
}

Body2D* Collider2D::GetAttachedBody2D(bool searchHierarchy) const
{
    // The body that really holds the fixtures comes first. The hierarchy is searched when the
    // fixtures name no Body2D, and that search, unlike ComputeShapeMatrix, asks neither for an
    // active entity nor for an existing Box2D body.
    if (Body2D* body = BodyOf(GetFirstFixtureBody()))
        return body;
    if (!searchHierarchy)
        return nullptr;
    if (Entity* entity = GetEntity())
    {
        if (Body2D* own = entity->GetComponent<Body2D>())
            return own;
        Transform* transform = TransformOf(*this);
        for (Transform* parent = transform ? transform->GetParent() : nullptr; parent; parent = parent->GetParent())
            if (Entity* e = parent->GetEntity())
                if (Body2D* body = e->GetComponent<Body2D>())
                    return body;
    }
    return nullptr;
}

b2Body* Collider2D::GetFirstFixtureBody() const
{
    // The first fixture stands for all, since CreateFixtures puts its whole list on one body.
    return fixtures.empty() ? nullptr : fixtures[0]->GetBody();
}

// ---- fixtures -----------------------------------------------------------------------------------

float Collider2D::ResolveFixtureDensity(const b2Body* body) const
{
    const Body2D* owner = BodyOf(body);
    // The collider's own density counts on a dynamic body that takes its mass from its shapes;
    // elsewhere the default is used.
    return owner && owner->massFromShapes && owner->motionType == kMotionDynamic ? density : kDefaultUnit2D;
}

void Collider2D::CreateFixtures(const Matrix4x4& matrix, b2FixtureDef& def, b2Body* body,
                                const DynamicArray<b2Shape*>* shapes, const CapsuleShape2D* capsule)
{
    if (!body || !ShouldExist())
        return;
    GetFrictionAndBounciness(def.friction, def.restitution);
    def.density = ResolveFixtureDensity(body);
    // The way back from a Box2D fixture to its collider.
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    def.isSensor = isTrigger;
    if (shapes)
    {
        fixtures.Reserve(fixtures.size() + shapes->size());
        for (b2Shape* shape : *shapes)
        {
            // The definition is copied per shape, so that friction, density and the sensor flag
            // are shared and the shape alone differs.
            b2FixtureDef copy = def;
            copy.shape = shape;
            FixtureMass2D mass;
            if (b2Fixture* fixture = CreateFixture2D(*body, copy, false, &mass))
            {
                // Both lists grow together, and only when a fixture was made, so an index means
                // the same fixture in each. FindFixtureMass relies on this.
                fixtures.PushBack(fixture);
                fixtureMasses.PushBack(mass);
            }
        }
    }
    else
    {
        FixtureMass2D mass;
        if (b2Fixture* fixture = CreateFixture2D(*body, def, false, &mass, capsule))
        {
            fixtures.PushBack(fixture);
            fixtureMasses.PushBack(mass);
        }
    }
    // Done once after the whole list, not per fixture, because it sums over all of the body's
    // fixtures.
    ResetMassData2D(*body);
    // OnTransformChanged compares against these two values to decide whether the shapes are out of
    // date.
    shapeMatrix = matrix;
    bodyScaleAtBuild = CarrierScale(body);
}

const FixtureMass2D* Collider2D::FindFixtureMass(const b2Fixture* fixture) const
{
    for (uint32_t i = 0; i < fixtures.size(); ++i)
        if (fixtures[i] == fixture)
            return &fixtureMasses[i];
    return nullptr;
}

void Collider2D::DestroyFixtures(bool sendExitMessages)
{
    if (!fixtures.empty())
    {
        // The contacts are marked while the fixtures still exist; the state tells a rebuild, after
        // which contacts may continue, from a final removal.
        if (Physics2DModule* module = GetPhysics2DModuleObject())
            module->SetContactStateForCollider(this, sendExitMessages ? kContactPairRebuilding : kContactPairDropped);
        // Taken before the fixtures are gone, because the mass update below still needs it.
        b2Body* body = fixtures[0]->GetBody();
        for (b2Fixture* fixture : fixtures)
            fixture->GetBody()->DestroyFixture(fixture);
        ResetMassData2D(*body);
        fixtures.Free();
        fixtureMasses.Free();
        // Skipped while the world is running.
        if (!IsWorldRunning())
            if (b2World* world = GetB2World2D())
                FindNewContacts2D(*world);
    }
    // Reset even without fixtures, so a collider marked invalid starts its next build with a clean
    // state.
    shapeState = kShapeValid;
    shapeMatrix.SetIdentity();
}

void Collider2D::RecreateFixtures(bool sendExitMessages, Body2D* excludedBody)
{
    // Has to come before DestroyFixtures, after which no fixture leads to the contacts any more.
    WakeTouchingBodies();
    const bool exists = ShouldExist();
    // A collider that will not come back has its pairs dropped, whatever the caller asked for.
    DestroyFixtures(sendExitMessages && exists);
    if (exists)
        CreateShapes(excludedBody);
}

// ---- material and density -----------------------------------------------------------------------

void Collider2D::GetFrictionAndBounciness(float& friction, float& bounciness) const
{
    // The first live material decides both values: the collider's own, then the attached body's,
    // then the options' default. With none of them, friction is kDefaultFriction2D and bounciness
    // 0.
    const SurfaceMaterial2D* material = LiveMaterial(surfaceMaterial);
    if (!material)
        if (const Body2D* body = GetAttachedBody2D(true))
            material = LiveMaterial(body->surfaceMaterial);
    if (!material)
        if (const Physics2DOptions* options = GetPhysics2DOptions())
            material = LiveMaterial(options->defaultMaterial);
    friction = material ? material->friction : kDefaultFriction2D;
    bounciness = material ? material->bounciness : 0.0f;
}

void Collider2D::ApplyMaterial()
{
    if (fixtures.empty())
        return;
    float friction, bounciness;
    GetFrictionAndBounciness(friction, bounciness);
    // Friction and restitution can change on a live fixture, so no rebuild is needed.
    for (b2Fixture* fixture : fixtures)
    {
        fixture->SetFriction(friction);
        fixture->SetRestitution(bounciness);
    }
}

void Collider2D::SetMaterial(InstanceId material)
{
    surfaceMaterial = material;
    ApplyMaterial();
}

float Collider2D::GetFriction() const
{
    // A live fixture's value is the one in force; without fixtures the material lookup shows what
    // a new one would get.
    if (!fixtures.empty())
        return fixtures[0]->GetFriction();
    float friction, bounciness;
    GetFrictionAndBounciness(friction, bounciness);
    return friction;
}

float Collider2D::GetBounciness() const
{
    if (!fixtures.empty())
        return fixtures[0]->GetRestitution();
    float friction, bounciness;
    GetFrictionAndBounciness(friction, bounciness);
    return bounciness;
}

void Collider2D::SetDensity(float value)
{
    b2Body* body = GetFirstFixtureBody();
    const Body2D* owner = BodyOf(body);
    // Refused with a message and without storing the value. A collider with no fixtures has no
    // owner here and is refused too.
    if (!owner || !owner->massFromShapes || owner->motionType != kMotionDynamic)
    {
        LogMessage("A 2D collider's density only counts on a dynamic body whose mass comes from its colliders.", 0,
                   __FILE__, kDensityRefusedLine, 512, this, GetInstanceId());
        return;
    }
    density = Clamp2D(value, 0.0f, kMaximumValue2D);
    ApplyDensity(owner);
    // Box2D's SetDensity does not touch the body's mass, so the mass is recomputed after all
    // fixtures have their new density.
    ResetMassData2D(*body);
    WakeBody2D(*body);
}

void Collider2D::ApplyDensity(const Body2D* body2D)
{
    (void)body2D;
    for (b2Fixture* fixture : fixtures)
        fixture->SetDensity(ResolveFixtureDensity(fixture->GetBody()));
}

void Collider2D::SetIsTrigger(bool flag)
{
    if (flag == isTrigger)
        return;
    // Set before the rebuild, because CreateFixtures reads it for the sensor flag.
    isTrigger = flag;
    RecreateFixtures(true, nullptr);
}

void Collider2D::SetOffset(const Vector2& value)
{
    const float dx = value.x - offset.x, dy = value.y - offset.y;
    // Compares squared lengths, which saves the square root: a shift within the tolerance costs no
    // rebuild.
    if (dx * dx + dy * dy <= kOffsetTolerance2D * kOffsetTolerance2D)
        return;
    offset = value;
    RecreateFixtures(true, nullptr);
}

// ---- waking, filtering, queries -----------------------------------------------------------------

void Collider2D::WakeTouchingBodies()
{
    b2Body* body = GetFirstFixtureBody();
    if (!body)
        return;
    Physics2DWorld* owner = Physics2DWorld::Get();
    // The list belongs to the whole body, so contacts of other colliders on the same body wake
    // their partners as well.
    for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
    {
        // Pairs the tracker keeps disabled do not collide, so they give no reason to wake.
        if (owner && owner->GetContactTracker().IsKeptDisabled(edge->contact))
            continue;
        edge->contact->GetFixtureA()->GetBody()->SetAwake(true);
        edge->contact->GetFixtureB()->GetBody()->SetAwake(true);
    }
}

void Collider2D::RefilterAndWake()
{
    // Has Box2D check the existing contacts against the filter again, which the new layer may
    // decide differently.
    for (b2Fixture* fixture : fixtures)
        fixture->Refilter();
    if (b2Body* body = GetFirstFixtureBody())
        WakeBody2D(*body);
}

bool Collider2D::OverlapPoint(const Vector2& point) const
{
    for (b2Fixture* fixture : fixtures)
        if (TestFixturePoint2D(fixture, b2Vec2(point.x, point.y)))
            return true;
    return false;
}

AABB Collider2D::GetBounds() const
{
    Transform* transform = TransformOf(*this);
    const Vector3 position = transform ? transform->GetWorldPosition() : Vector3();
    // Without fixtures the bounds shrink to a point at the transform's position.
    if (fixtures.empty())
        return AABB(position, Vector3(0.0f, 0.0f, 0.0f));
    b2AABB box;
    box.lowerBound.SetZero();
    box.upperBound.SetZero();
    bool first = true;
    for (b2Fixture* fixture : fixtures)
    {
        const b2Shape* shape = fixture->GetShape();
        // A shape may have several children, such as the edges of a chain, and Box2D computes a
        // box for one child at a time.
        for (int32 child = 0; child < shape->GetChildCount(); ++child)
        {
            b2AABB piece;
            shape->ComputeAABB(&piece, fixture->GetBody()->GetTransform(), child);
            // The first box replaces the zero start value; combining with it would stretch the
            // bounds to the world origin.
            if (first)
                box = piece;
            else
                box.Combine(piece);
            first = false;
        }
    }
    const b2Vec2 centre = box.GetCenter();
    const b2Vec2 extent = box.GetExtents();
    // Flat in z, at the depth of the transform.
    return AABB(Vector3(centre.x, centre.y, position.z), Vector3(extent.x, extent.y, 0.0f));
}

bool Collider2D::IsTouching(const Collider2D* other) const
{
    if (!other || other == this)
        return false;
    Physics2DWorld* owner = Physics2DWorld::Get();
    return owner && owner->GetListener().IsTouching(this, other);
}

void Collider2D::OnTransformChanged(uint32_t mask)
{
    Physics2DModule* module = GetPhysics2DModuleObject();
    // While the module holds collider messages back, transform writes do not rebuild fixtures.
    if (!IsAttached() || (module && !module->colliderMessagesEnabled))
        return;
    if (mask & 0x40)
    {
        Body2D* current = BodyOf(GetFirstFixtureBody());
        // Under bit 0x40 the carrying body is looked up again. If it is another one, the fixtures
        // sit on the wrong body and are rebuilt even if the matrix came out the same.
        if (Body2D::FindAttachedBody(GetEntity(), nullptr) != current)
        {
            RecreateFixtures(true, nullptr);
            return;
        }
    }
    b2Body* body = nullptr;
    Matrix4x4 matrix;
    ComputeShapeMatrix(body, matrix, nullptr);
    const Vector3 scale = CarrierScale(body);
    // Nothing to do if scale and matrix both match the last build. An entity with its own body
    // that moves from x = 0 to x = 5 ends here: its matrix holds no translation, so the fixtures
    // simply travel with the body.
    const Vector3 d = scale - bodyScaleAtBuild;
    if (d.x * d.x + d.y * d.y + d.z * d.z <= kRebuildTolerance2D * kRebuildTolerance2D &&
        MatricesClose(matrix, shapeMatrix, kRebuildTolerance2D))
        return;
    if (mask & (8u | 1u | 2u))
        RecreateFixtures(true, nullptr);
}

// ---- the collider's own queries ---------------------------------------------------------------

bool Collider2D::IsTouchingAnyLayer(uint32_t layerMask) const
{
    const Physics2DModule* module = GetPhysics2DModuleObject();
    // Without a module nothing counts as touching.
    return module && module->IsTouchingAnyLayer(this, layerMask);
}

int32_t Collider2D::Raycast(const Vector2& direction, float distance, int32_t layerMask, float minDepth,
                            float maxDepth, QueryHit2D* hits, int32_t capacity) const
{
    Physics2DModule* module = GetPhysics2DModuleObject();
    Transform* transform = TransformOf(*this);
    // The ray needs the transform for its origin, and a capacity of zero or less ends the query
    // before any work.
    if (!module || !transform || capacity <= 0)
        return 0;
    // The offset is in local space, so the ray starts at the collider's offset point, with scale
    // and rotation applied.
    const Vector3 start = transform->LocalPointToWorld(Vector3(offset.x, offset.y, 0.0f));
    // The ray starts inside the collider itself, which is therefore excluded;
    // the others its origin lies in are reported whatever the world's setting.
    return module->RaycastInto(Vector2(start.x, start.y), direction, distance, layerMask, minDepth, maxDepth, this,
                               true, hits, capacity);
}

int32_t Collider2D::Cast(const Vector2& direction, float distance, bool ignoreSiblings, QueryHit2D* hits,
                         int32_t capacity) const
{
    Physics2DModule* module = GetPhysics2DModuleObject();
    if (!module || capacity <= 0)
        return 0;
    Entity* entity = GetEntity();
    // The collider's own layer selects which layers the cast can hit; without an entity layer 0 is
    // used.
    const int32_t layer = entity ? int32_t(entity->GetLayer() & 31u) : 0;
    return module->CastCollider(const_cast<Collider2D*>(this), direction, distance,
                                int32_t(GetLayerCollisionMask2D(layer)), ignoreSiblings, hits, capacity);
}
