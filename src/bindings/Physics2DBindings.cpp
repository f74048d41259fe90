#include "bindings/Physics2DBindings.h"

#include "core/log/LogMessage.h"
#include "object/ManagerTable.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DWorld.h"
#include "physics2d/SurfaceMaterial2D.h"

namespace
{

Body2D* Body(ScriptObject* self)
{
    return PhysicsSelf<Body2D>(self);
}

Physics2DModule* Module()
{
    Physics2DWorld* world = Physics2DWorld::Get();
    return world ? world->GetModule() : nullptr;
}

// The settings as the options' Reset leaves them: what the getters answer
// while slot 16 is empty.
struct Physics2DDefaults
{
    Vector2 gravity = Vector2(0.0f, kDefaultGravity2D);
    int32_t velocityIterations = kDefaultVelocityIterations2D;
    int32_t positionIterations = kDefaultPositionIterations2D;
    float solverVelocityThreshold = kDefaultVelocityThreshold2D;
    float solverMaxLinearCorrection = kDefaultShared2DP;
    float solverMaxAngularCorrection = kDefaultMaxAngularCorrection2D;
    float solverMaxTranslation = kDefaultMaxTranslation2D;
    float solverMaxRotation = kDefaultMaxRotation2D;
    float solverPolygonRadius = kDefaultShared2DS;
    float solverBaumgarte = kDefaultShared2DP;
    float solverToiBaumgarte = kDefaultToiBaumgarte2D;
    float solverTimeToSleep = kDefaultTimeToSleep2D;
    float solverLinearSleepTolerance = kDefaultShared2DS;
    float solverAngularSleepTolerance = kDefaultAngularSleepTolerance2D;
    bool reportSensorsInQueries = true;
    bool reportStartInsideInQueries = true;
    bool stopDeliveryOnChange = false;
    bool displayFlagA = false;
    bool displayFlagB = true;
    bool displayFlagC = false;
    bool displayFlagD = false;
    float displayScale = kDefaultShared2DP;
    Color displayColourA = kDefaultDisplayColourA2D;
    Color displayColourB = DefaultDisplayColourB2D();
    Color displayColourC = kDefaultDisplayColourC2D;
    Color displayColourD = kDefaultDisplayColourD2D;
};

const Physics2DDefaults& Defaults()
{
    static const Physics2DDefaults defaults;
    return defaults;
}

#define PHYSICS2D_SCRIPT_BINDINGS(X)                                                                         \
    GANNET_PHYSICS2D_SETTINGS_SCRIPT_BINDINGS(X)                                                             \
    GANNET_PHYSICS2D_WORLD_SCRIPT_BINDINGS(X)                                                                \
    GANNET_PHYSICS2D_QUERY_SCRIPT_BINDINGS(X)                                                                \
    GANNET_PHYSICS2D_BODY_SCRIPT_BINDINGS(X)                                                                 \
    GANNET_PHYSICS2D_COLLIDER_SCRIPT_BINDINGS(X)                                                             \
    GANNET_PHYSICS2D_JOINT_SCRIPT_BINDINGS(X)

const char* const kPhysics2DNames[] = {PHYSICS2D_SCRIPT_BINDINGS(GANNET_P2B_NAME) nullptr};
const void* const kPhysics2DFunctions[] = {PHYSICS2D_SCRIPT_BINDINGS(GANNET_P2B_FUNCTION) nullptr};
static_assert(sizeof kPhysics2DNames == sizeof kPhysics2DFunctions, "parallel tables");

} // namespace

const ScriptBindingTable kPhysics2DScriptBindings = {kPhysics2DNames, kPhysics2DFunctions};

void InstallPhysics2DScriptBindings()
{
    SetPhysics2DScriptBindingTables(kPhysics2DNames, kPhysics2DFunctions);
}

Physics2DOptions* Physics2DOptionsForScripts()
{
    Physics2DOptions* options = GetPhysics2DOptions();
    if (!options)
        LogMessage(kPhysics2DOptionsMissingText, 0, __FILE__, kPhysics2DOptionsMissingLine, 1);
    return options;
}

// ---- world settings ----
// Getters read the stored field (the default without options), setters go
// through the options' own operation, which clamps and applies.

#define PHYSICS2D_VALUE_SETTING(Name, T, field)                                                              \
    T Script2DGet##Name()                                                                                    \
    {                                                                                                        \
        const Physics2DOptions* options = Physics2DOptionsForScripts();                                      \
        return options ? options->field : Defaults().field;                                                  \
    }                                                                                                        \
    void Script2DSet##Name(T value)                                                                          \
    {                                                                                                        \
        if (Physics2DOptions* options = Physics2DOptionsForScripts())                                        \
            options->Set##Name(value);                                                                       \
    }
#define PHYSICS2D_BOOL_SETTING(Name, field)                                                                  \
    uint8_t Script2DGet##Name()                                                                              \
    {                                                                                                        \
        const Physics2DOptions* options = Physics2DOptionsForScripts();                                      \
        return ScriptBoolResult(options ? options->field : Defaults().field);                                \
    }                                                                                                        \
    void Script2DSet##Name(uint8_t value)                                                                    \
    {                                                                                                        \
        if (Physics2DOptions* options = Physics2DOptionsForScripts())                                        \
            options->Set##Name(ScriptBoolArgument(value));                                                   \
    }
#define PHYSICS2D_RECORD_SETTING(Name, T, field)                                                             \
    void Script2DGet##Name(T* out)                                                                           \
    {                                                                                                        \
        const Physics2DOptions* options = Physics2DOptionsForScripts();                                      \
        const T value = options ? options->field : Defaults().field;                                         \
        *out = value;                                                                                        \
    }                                                                                                        \
    void Script2DSet##Name(const T* value)                                                                   \
    {                                                                                                        \
        if (Physics2DOptions* options = Physics2DOptionsForScripts())                                        \
        {                                                                                                    \
            const T local = *value;                                                                          \
            options->Set##Name(local);                                                                       \
        }                                                                                                    \
    }

PHYSICS2D_VALUE_SETTING(VelocityIterations, int32_t, velocityIterations)
PHYSICS2D_VALUE_SETTING(PositionIterations, int32_t, positionIterations)
PHYSICS2D_RECORD_SETTING(Gravity, Vector2, gravity)
PHYSICS2D_BOOL_SETTING(ReportSensorsInQueries, reportSensorsInQueries)
PHYSICS2D_BOOL_SETTING(ReportStartInsideInQueries, reportStartInsideInQueries)
PHYSICS2D_BOOL_SETTING(StopDeliveryOnChange, stopDeliveryOnChange)
PHYSICS2D_VALUE_SETTING(SolverVelocityThreshold, float, solverVelocityThreshold)
PHYSICS2D_VALUE_SETTING(SolverMaxLinearCorrection, float, solverMaxLinearCorrection)
PHYSICS2D_VALUE_SETTING(SolverMaxAngularCorrection, float, solverMaxAngularCorrection)
PHYSICS2D_VALUE_SETTING(SolverMaxTranslation, float, solverMaxTranslation)
PHYSICS2D_VALUE_SETTING(SolverMaxRotation, float, solverMaxRotation)
PHYSICS2D_VALUE_SETTING(SolverPolygonRadius, float, solverPolygonRadius)
PHYSICS2D_VALUE_SETTING(SolverBaumgarte, float, solverBaumgarte)
PHYSICS2D_VALUE_SETTING(SolverToiBaumgarte, float, solverToiBaumgarte)
PHYSICS2D_VALUE_SETTING(SolverTimeToSleep, float, solverTimeToSleep)
PHYSICS2D_VALUE_SETTING(SolverLinearSleepTolerance, float, solverLinearSleepTolerance)
PHYSICS2D_VALUE_SETTING(SolverAngularSleepTolerance, float, solverAngularSleepTolerance)
PHYSICS2D_BOOL_SETTING(DisplayFlagA, displayFlagA)
PHYSICS2D_BOOL_SETTING(DisplayFlagB, displayFlagB)
PHYSICS2D_BOOL_SETTING(DisplayFlagC, displayFlagC)
PHYSICS2D_BOOL_SETTING(DisplayFlagD, displayFlagD)
PHYSICS2D_VALUE_SETTING(DisplayScale, float, displayScale)
PHYSICS2D_RECORD_SETTING(DisplayColourA, Color, displayColourA)
PHYSICS2D_RECORD_SETTING(DisplayColourB, Color, displayColourB)
PHYSICS2D_RECORD_SETTING(DisplayColourC, Color, displayColourC)
PHYSICS2D_RECORD_SETTING(DisplayColourD, Color, displayColourD)

// ---- world functions ----

void Script2DSetLayerCollision(int32_t layerA, int32_t layerB, uint8_t ignore)
{
    if (Physics2DModule* module = Module())
        module->SetLayerCollision(layerA, layerB, ScriptBoolArgument(ignore));
}

uint8_t Script2DIsLayerPairIgnored(int32_t layerA, int32_t layerB)
{
    const Physics2DModule* module = Module();
    return ScriptBoolResult(module && module->IsLayerPairIgnored(layerA, layerB));
}

void Script2DSetLayerCollisionMask(int32_t layer, int32_t mask)
{
    if (Physics2DModule* module = Module())
        module->SetLayerCollisionMask(layer, uint32_t(mask));
}

int32_t Script2DGetLayerCollisionMask(int32_t layer)
{
    const Physics2DModule* module = Module();
    return module ? int32_t(module->GetLayerCollisionMask(layer)) : -1;
}

void Script2DSetColliderPairIgnored(ScriptObject* a, ScriptObject* b, uint8_t ignore)
{
    Collider2D* first = GetNativeArgument<Collider2D>(a);
    Collider2D* second = GetNativeArgument<Collider2D>(b);
    if (Physics2DModule* module = Module())
        module->SetColliderPairIgnored(first, second, ScriptBoolArgument(ignore));
}

uint8_t Script2DIsColliderPairIgnored(ScriptObject* a, ScriptObject* b)
{
    const Physics2DModule* module = Module();
    return ScriptBoolResult(module && module->IsColliderPairIgnored(GetNativeArgument<Collider2D>(a),
                                                                    GetNativeArgument<Collider2D>(b)));
}

uint8_t Script2DIsTouching(ScriptObject* a, ScriptObject* b)
{
    const Physics2DModule* module = Module();
    return ScriptBoolResult(
        module && module->IsTouching(GetNativeArgument<Collider2D>(a), GetNativeArgument<Collider2D>(b)));
}

uint8_t Script2DIsTouchingAnyLayer(ScriptObject* collider, int32_t layerMask)
{
    const Physics2DModule* module = Module();
    return ScriptBoolResult(
        module && module->IsTouchingAnyLayer(GetNativeArgument<Collider2D>(collider), uint32_t(layerMask)));
}

// ---- the 2D body ----

GANNET_PHYSICS2D_BODY_SCRIPT_BINDINGS(GANNET_P2B_DEFINE)

ScriptObject* Body2D_GetSurfaceMaterial(ScriptObject* self)
{
    SceneObject* material = ObjectRef::Get(Body(self)->surfaceMaterial);
    return material && material->IsDerivedFrom(SurfaceMaterial2D::GetClassTypeInfo())
               ? ScriptObjectResult(material)
               : nullptr;
}

void Body2D_SetSurfaceMaterial(ScriptObject* self, ScriptObject* material)
{
    Body2D* body = Body(self);
    body->SetSurfaceMaterial(GetArgumentInstanceId(material));
}

void Body2D_SetMotionType(ScriptObject* self, int32_t value)
{
    Body(self)->SetMotionType(value, false);
}

uint8_t Body2D_GetFreezeRotation(ScriptObject* self)
{
    return ScriptBoolResult((Body(self)->freezeFlags & kFreezeRotation) != 0);
}

uint8_t Body2D_IsAsleep(ScriptObject* self)
{
    return ScriptBoolResult(Body(self)->IsSleeping());
}

uint8_t Body2D_IsAwake(ScriptObject* self)
{
    return ScriptBoolResult(!Body(self)->IsSleeping());
}

void Body2D_SetSimulationEnabled(ScriptObject* self, uint8_t value)
{
    Body(self)->SetSimulationEnabled(ScriptBoolArgument(value), true);
}

void Body2D_Sleep(ScriptObject* self)
{
    Body(self)->SetSleeping(true);
}

void Body2D_WakeUp(ScriptObject* self)
{
    Body(self)->SetSleeping(false);
}

uint8_t Body2D_IsTouching(ScriptObject* self, ScriptObject* other)
{
    const Body2D* body = Body(self);
    return ScriptBoolResult(body->IsTouching(GetNativeArgument<Collider2D>(other)));
}

uint8_t Body2D_IsTouchingAnyLayer(ScriptObject* self, int32_t layerMask)
{
    return ScriptBoolResult(Body(self)->IsTouchingAnyLayer(uint32_t(layerMask)));
}

uint8_t Body2D_OverlapPoint(ScriptObject* self, const Vector2* point)
{
    const Body2D* body = Body(self);
    const Vector2 local = *point;
    return ScriptBoolResult(body->OverlapPoint(local));
}

int32_t Body2D_Cast(ScriptObject* self, const Vector2* direction, ScriptObject* results, float distance)
{
    const Body2D* body = Body(self);
    const Vector2 local = *direction;
    const uint32_t capacity = GetScriptArrayLength(results);
    if (capacity == 0)
        return 0;
    // Written natively first: the records hold native collider pointers until
    // they are handed over.
    DynamicArray<QueryHit2D> hits(MemoryCategory(1));
    if (!hits.ResizeUninitialized(capacity))
        return 0;
    const int32_t count = body->Cast(local, distance, hits.data(), int32_t(capacity));
    return QueryHits2DIntoScriptArray(results, hits.data(), count);
}

void Body2D_AddForce(ScriptObject* self, const Vector2* force, int32_t mode)
{
    Body2D* body = Body(self);
    const Vector2 local = *force;
    body->AddForce(local, mode);
}

void Body2D_AddLocalForce(ScriptObject* self, const Vector2* force, int32_t mode)
{
    Body2D* body = Body(self);
    const Vector2 local = *force;
    body->AddLocalForce(local, mode);
}

void Body2D_AddForceAtPoint(ScriptObject* self, const Vector2* force, const Vector2* point, int32_t mode)
{
    Body2D* body = Body(self);
    const Vector2 localForce = *force;
    const Vector2 localPoint = *point;
    body->AddForceAtPoint(localForce, localPoint, mode);
}

void Body2D_AddTorque(ScriptObject* self, float torque, int32_t mode)
{
    Body(self)->AddTorque(torque, mode);
}

#define PHYSICS2D_BODY_CONVERSION(Name)                                                                      \
    void Body2D_##Name(ScriptObject* self, const Vector2* value, Vector2* out)                               \
    {                                                                                                        \
        const Body2D* body = Body(self);                                                                     \
        const Vector2 local = *value;                                                                        \
        const Vector2 result = body->Name(local);                                                            \
        *out = result;                                                                                       \
    }

PHYSICS2D_BODY_CONVERSION(WorldPointToBody)
PHYSICS2D_BODY_CONVERSION(BodyPointToWorld)
PHYSICS2D_BODY_CONVERSION(WorldVectorToBody)
PHYSICS2D_BODY_CONVERSION(BodyVectorToWorld)
PHYSICS2D_BODY_CONVERSION(VelocityAtWorldPoint)
PHYSICS2D_BODY_CONVERSION(VelocityAtBodyPoint)
