/*
 * Keeps the 2D physics settings, holds them in range and hands them to the Box2D world and the
 * solver. Values enter through Reset, a load or the single setters; solver tunables leave together
 * through PushSolverTunables and gravity leaves through ApplyGravity. CheckConsistency only
 * corrects the stored values, so WakeAfterLoad is what makes them take effect. Iteration counts,
 * query flags and layer masks are not pushed: readers fetch them through the free functions at the
 * end, which answer with defaults while no settings object exists.
 */
#include "physics2d/Physics2DOptions.h"

#include "resources/objects/ObjectUnloading.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "object/LayerCollisionMatrix.h"
#include "physics2d/Physics2DWorld.h"
#include "physics2d/box2d/Box2DSettings.h"
#include "object/serialize/LayoutTreeReader.h"

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

GANNET_DEFINE_TRANSFER_ENTRIES(Physics2DOptions)

namespace
{

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
bool s_MissingOptionsLogged = false;

// Callers that check one layer pass it twice, so a bad layer 40 is logged as "given 40 and 40".
void LogLayerOutOfRange(int32_t a, int32_t b)
{
    LogMessage(FormatString("2D layer numbers must lie in 0..31 (given %d and %d).", a, b).c_str(), 0, __FILE__,
               kLayer2DOutOfRangeLine, 1);
}

float ClampTunable(float value)
{
    return Clamp2D(value, kMinimumMass2D, kMaximumValue2D);
}

// Passing through a byte limits the result to multiples of 1/255, so it can differ slightly from
// the input.
float ChannelThroughByte(float value)
{
    return float(FloatToByte(value)) * (1.0f / 255.0f);
}

} // namespace

// Sets the same tunable defaults as Reset but pushes nothing to the solver. The layer masks only
// receive their memory category here; their entries come from ResetLayerMatrix or from Transfer.
Physics2DOptions::Physics2DOptions(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode), gravity(0.0f, kDefaultGravity2D),
      solverVelocityThreshold(kDefaultVelocityThreshold2D), solverMaxLinearCorrection(kDefaultShared2DP),
      solverMaxAngularCorrection(kDefaultMaxAngularCorrection2D), solverMaxTranslation(kDefaultMaxTranslation2D),
      solverMaxRotation(kDefaultMaxRotation2D), solverPolygonRadius(kDefaultShared2DS),
      solverBaumgarte(kDefaultShared2DP), solverToiBaumgarte(kDefaultToiBaumgarte2D),
      solverTimeToSleep(kDefaultTimeToSleep2D), solverLinearSleepTolerance(kDefaultShared2DS),
      solverAngularSleepTolerance(kDefaultAngularSleepTolerance2D), layerCollisionMasks(category)
{
}

void Physics2DOptions::InitType()
{
    // Transfer uses the second name for stopDeliveryOnChange; the first is the one it had before.
    RegisterFormerFieldName("Physics2DOptions", "m_ChangeStopsCallbacks", "m_CallbacksOnDisable");
    GetEventCallbackLists().lists[kScenesUnloadedEventList].Register(&Physics2DWorld::ResetIfEmpty, nullptr);
    Physics2DWorld::Create();
}

// Undoes InitType. The callback goes first, so that the scenes-unloaded event can no longer call
// ResetIfEmpty once the world is destroyed.
void Physics2DOptions::CleanupType()
{
    GetEventCallbackLists().lists[kScenesUnloadedEventList].Unregister(&Physics2DWorld::ResetIfEmpty);
    Physics2DWorld::Destroy();
}

// The manager entry is withdrawn before the base class starts its own teardown.
void Physics2DOptions::AboutToDestroy()
{
    UnregisterManager(this);
    Super::AboutToDestroy();
}

// Only the colour channels follow colour A; the alpha is 92/255, about 0.36, instead of A's
// 0.7529.
Color DefaultDisplayColourB2D()
{
    return Color(ChannelThroughByte(kDefaultDisplayColourA2D.r), ChannelThroughByte(kDefaultDisplayColourA2D.g),
                 ChannelThroughByte(kDefaultDisplayColourA2D.b), 92.0f * (1.0f / 255.0f));
}

// Restores every stored setting and then pushes the tunables. Gravity is only stored here; the
// world receives it through ApplyGravity. A new field needs its default here as well as in the
// constructor or its initialiser.
void Physics2DOptions::Reset()
{
    Super::Reset();
    defaultMaterial = 0;
    gravity = Vector2(0.0f, kDefaultGravity2D);
    velocityIterations = kDefaultVelocityIterations2D;
    positionIterations = kDefaultPositionIterations2D;
    solverVelocityThreshold = kDefaultVelocityThreshold2D;
    solverMaxLinearCorrection = kDefaultShared2DP;
    solverMaxAngularCorrection = kDefaultMaxAngularCorrection2D;
    solverMaxTranslation = kDefaultMaxTranslation2D;
    solverMaxRotation = kDefaultMaxRotation2D;
    solverPolygonRadius = kDefaultShared2DS;
    solverBaumgarte = kDefaultShared2DP;
    solverToiBaumgarte = kDefaultToiBaumgarte2D;
    solverTimeToSleep = kDefaultTimeToSleep2D;
    solverLinearSleepTolerance = kDefaultShared2DS;
    solverAngularSleepTolerance = kDefaultAngularSleepTolerance2D;
    reportSensorsInQueries = true;
    reportStartInsideInQueries = true;
    stopDeliveryOnChange = false;
    displayFlagA = false;
    displayFlagB = true;
    displayFlagC = false;
    displayFlagD = false;
    displayScale = kDefaultShared2DP;
    displayColourA = kDefaultDisplayColourA2D;
    displayColourB = DefaultDisplayColourB2D();
    displayColourC = Color(1.0f, 0.0f, 1.0f, kDisplayColourAlpha2D);
    displayColourD = Color(1.0f, 1.0f, 0.0f, kDisplayColourAlpha2D);
    ResetLayerMatrix();
    PushSolverTunables();
}

void Physics2DOptions::ClampTunables()
{
    for (float* value : {&solverVelocityThreshold, &solverMaxLinearCorrection, &solverMaxAngularCorrection,
                         &solverMaxTranslation, &solverMaxRotation, &solverBaumgarte, &solverToiBaumgarte,
                         &solverTimeToSleep, &solverLinearSleepTolerance, &solverAngularSleepTolerance})
        *value = ClampTunable(*value);
    // The polygon radius has its own upper limit of 1, the same one its setter uses, so it stays
    // out of the loop above.
    solverPolygonRadius = Clamp2D(solverPolygonRadius, kMinimumMass2D, 1.0f);
}

// Brings stored values into range without touching the solver. An iteration count of 0 or -3
// becomes 1, so each solver phase runs at least once per step.
void Physics2DOptions::CheckConsistency()
{
    Super::CheckConsistency();
    velocityIterations = velocityIterations < 1 ? 1 : velocityIterations;
    positionIterations = positionIterations < 1 ? 1 : positionIterations;
    ClampTunables();
}

// Sends loaded values on, since Transfer writes the fields directly and bypasses the setters that
// would have pushed them.
void Physics2DOptions::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    ApplyGravity();
    PushSolverTunables();
}

void Physics2DOptions::ResetLayerMatrix()
{
    ResetLayerCollisionMatrix(layerCollisionMasks);
}

void Physics2DOptions::RepairLayerMatrix()
{
    RepairLayerCollisionMatrix(layerCollisionMasks, "2D physics", __FILE__, kLayerMatrix2DCountLine, this,
                               GetInstanceId());
}

// Builds the whole solver record from the fields each time, so one changed tunable cannot leave a
// derived value stale. Angles are stored in degrees and handed over in radians: the default
// angular correction of 8 becomes about 0.14.
void Physics2DOptions::PushSolverTunables() const
{
    SolverSettings2D s;
    s.polygonRadius = solverPolygonRadius;
    s.velocityThreshold = solverVelocityThreshold;
    s.maxLinearCorrection = solverMaxLinearCorrection;
    s.maxAngularCorrection = solverMaxAngularCorrection * kDegreesToRadians;
    s.maxTranslation = solverMaxTranslation;
    s.maxTranslationSquared = solverMaxTranslation * solverMaxTranslation;
    s.maxRotation = solverMaxRotation * kDegreesToRadians;
    // Squares the radian value from the line before, so the order matters: 90 degrees gives about
    // 1.571 and then 2.467.
    s.maxRotationSquared = s.maxRotation * s.maxRotation;
    s.baumgarte = solverBaumgarte;
    s.toiBaumgarte = solverToiBaumgarte;
    s.timeToSleep = solverTimeToSleep;
    s.linearSleepTolerance = solverLinearSleepTolerance;
    s.angularSleepTolerance = solverAngularSleepTolerance * kDegreesToRadians;
    SetSolverSettings2D(s);
}

// Each generated setter clamps with the same limits as ClampTunables and pushes at once. A limit
// changed here must change there too, or a loaded value and a set value would differ.
#define GANNET_TUNABLE_SETTER(Name, field, high)                                                                    \
    void Physics2DOptions::Name(float v)                                                                            \
    {                                                                                                               \
        field = Clamp2D(v, kMinimumMass2D, high);                                                                   \
        PushSolverTunables();                                                                                       \
    }
GANNET_TUNABLE_SETTER(SetSolverVelocityThreshold, solverVelocityThreshold, kMaximumValue2D)
GANNET_TUNABLE_SETTER(SetSolverMaxLinearCorrection, solverMaxLinearCorrection, kMaximumValue2D)
GANNET_TUNABLE_SETTER(SetSolverMaxAngularCorrection, solverMaxAngularCorrection, kMaximumValue2D)
GANNET_TUNABLE_SETTER(SetSolverMaxTranslation, solverMaxTranslation, kMaximumValue2D)
GANNET_TUNABLE_SETTER(SetSolverMaxRotation, solverMaxRotation, kMaximumValue2D)
GANNET_TUNABLE_SETTER(SetSolverPolygonRadius, solverPolygonRadius, 1.0f)
GANNET_TUNABLE_SETTER(SetSolverBaumgarte, solverBaumgarte, kMaximumValue2D)
GANNET_TUNABLE_SETTER(SetSolverToiBaumgarte, solverToiBaumgarte, kMaximumValue2D)
GANNET_TUNABLE_SETTER(SetSolverTimeToSleep, solverTimeToSleep, kMaximumValue2D)
GANNET_TUNABLE_SETTER(SetSolverLinearSleepTolerance, solverLinearSleepTolerance, kMaximumValue2D)
GANNET_TUNABLE_SETTER(SetSolverAngularSleepTolerance, solverAngularSleepTolerance, kMaximumValue2D)
#undef GANNET_TUNABLE_SETTER

void Physics2DOptions::SetDisplayScale(float v)
{
    // The negated test also catches NaN. Values below the bound jump to the fallback instead of
    // the bound, so 0 gives 0.1, while 0.0001 is kept and 3 becomes 1.
    if (!(v >= kDisplayScaleLowerBound2D))
        displayScale = kDisplayScaleFallback2D;
    else
        displayScale = v < 1.0f ? v : 1.0f;
}

void Physics2DOptions::SetGravity(const Vector2& value)
{
    gravity = value;
    ApplyGravity();
}

// Does nothing without a world; the value stays in the field and WakeAfterLoad or the next
// SetGravity applies it.
void Physics2DOptions::ApplyGravity()
{
    Physics2DWorld* owner = Physics2DWorld::Get();
    b2World* world = owner ? owner->GetB2World() : nullptr;
    if (!world)
        return;
    world->SetGravity(b2Vec2(gravity.x, gravity.y));
    // Zero gravity accelerates nothing, so sleeping bodies may stay asleep.
    if (gravity.x == 0.0f && gravity.y == 0.0f)
        return;
    // Box2D does not integrate sleeping bodies, so they would ignore the new gravity until
    // something woke them. Static and kinematic bodies and those with a gravity scale of 0 are
    // unaffected by gravity and are left alone.
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody && body->GetGravityScale() != 0.0f)
            body->SetAwake(true);
}

void Physics2DOptions::SetLayerCollision(int32_t a, int32_t b, bool ignore)
{
    if (!IsLayerIndex(a) || !IsLayerIndex(b))
    {
        LogLayerOutOfRange(a, b);
        return;
    }
    // The parameter says "ignore" while a set mask bit means "collides", hence the negation.
    SetLayerPairCollides(layerCollisionMasks, uint32_t(a), uint32_t(b), !ignore);
}

// Reads row a, bit b. With row 3 equal to 0xFFFFFFFB, bit 2 is clear and the pair (3, 2) is
// ignored. A layer out of range is logged and counts as not ignored.
bool Physics2DOptions::IsLayerPairIgnored(int32_t a, int32_t b) const
{
    if (!IsLayerIndex(a) || !IsLayerIndex(b))
    {
        LogLayerOutOfRange(a, b);
        return false;
    }
    return ((layerCollisionMasks[a] >> b) & 1u) == 0;
}

// Replaces the whole row of this layer; the rows of the other layers keep their bits.
void Physics2DOptions::SetLayerCollisionMask(int32_t layer, uint32_t mask)
{
    if (!IsLayerIndex(layer))
    {
        LogLayerOutOfRange(layer, layer);
        return;
    }
    layerCollisionMasks[layer] = mask;
}

uint32_t Physics2DOptions::GetLayerCollisionMask(int32_t layer) const
{
    if (!IsLayerIndex(layer))
    {
        LogLayerOutOfRange(layer, layer);
        // All bits set means "collides with every layer", in line with the false that
        // IsLayerPairIgnored returns for a bad layer.
        return 0xFFFFFFFFu;
    }
    return layerCollisionMasks[layer];
}

// The braced lists follow the member order of Physics2DSettingValues, two counts and then two
// flags, so reordering that struct means changing both returns.
Physics2DSettingValues GetPhysics2DSettingValues()
{
    if (const Physics2DOptions* options = GetPhysics2DOptions())
        return {options->velocityIterations, options->positionIterations, options->reportSensorsInQueries,
                options->reportStartInsideInQueries};
    // These settings are read again and again, so the flag limits the message to one until
    // ResetMissingOptionsWarning2D clears it.
    if (!s_MissingOptionsLogged)
    {
        s_MissingOptionsLogged = true;
        LogMessage("2D physics has no settings object (manager slot 16 is empty); the defaults are used.", 0,
                   __FILE__, kNoOptionsObjectLine, 0x200);
    }
    return {kDefaultVelocityIterations2D, kDefaultPositionIterations2D, true, true};
}

uint32_t GetLayerCollisionMask2D(int32_t layer)
{
    if (const Physics2DOptions* options = GetPhysics2DOptions())
        return options->GetLayerCollisionMask(layer);
    // Without settings each layer collides with every other; unlike the iteration settings, this
    // fallback logs nothing.
    return 0xFFFFFFFFu;
}

void ResetMissingOptionsWarning2D()
{
    s_MissingOptionsLogged = false;
}
