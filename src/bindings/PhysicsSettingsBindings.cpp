/*
 * Passes the world-wide physics settings between scripts and the physics manager, and builds the
 * native object behind a surface material made in a script. Each settings function asks for the
 * manager again on every call and keeps no pointer, so it follows the manager as it comes and
 * goes. Flags cross the script boundary as uint8_t and are converted on the way in and on the way
 * out.
 */
#include "bindings/PhysicsSettingsBindings.h"

#include "physics/PhysicsManager.h"
#include "physics/SurfaceMaterial.h"
#include "bindings/PhysicsBindings.h"
#include "scene/script/ScriptWrappers.h"

namespace
{

// Handed to the type's factory when a script makes a surface material.
constexpr MemoryCategory kScriptMadeCategory = MemoryCategory(50);
constexpr int32_t kMaterialWakeMode = 0;

} // namespace

// The vector goes back through the pointer, and both branches write it, so the caller never reads
// an unset value. The fallback has only a y part: (0, kDefaultGravityY, 0).
void ScriptGetGravity(Vector3* out)
{
    const PhysicsManager* manager = PhysicsManagerForScripts();
    *out = manager ? manager->GetGravity() : Vector3(0.0f, kDefaultGravityY, 0.0f);
}
void ScriptSetGravity(const Vector3* value)
{
    // The vector is dereferenced only when there is a manager to take it.
    if (PhysicsManager* manager = PhysicsManagerForScripts())
        manager->SetGravity(*value);
}
float ScriptGetDefaultContactOffset()
{
    const PhysicsManager* manager = PhysicsManagerForScripts();
    return manager ? manager->GetDefaultContactOffset() : kDefaultContactOffset;
}
void ScriptSetDefaultContactOffset(float value)
{
    if (PhysicsManager* manager = PhysicsManagerForScripts())
        manager->SetDefaultContactOffset(value);
}
float ScriptGetBounceThreshold()
{
    const PhysicsManager* manager = PhysicsManagerForScripts();
    return manager ? manager->GetBounceThreshold() : kDefaultBounceThreshold;
}
void ScriptSetBounceThreshold(float value)
{
    if (PhysicsManager* manager = PhysicsManagerForScripts())
        manager->SetBounceThreshold(value);
}
float ScriptGetRetiredSetting()
{
    const PhysicsManager* manager = PhysicsManagerForScripts();
    // The fallback is a plain zero here, not a named default as for the other numbers.
    return manager ? manager->GetRetiredSetting() : 0.0f;
}
void ScriptSetRetiredSetting(float value)
{
    if (PhysicsManager* manager = PhysicsManagerForScripts())
        manager->SetRetiredSetting(value);
}
int32_t ScriptGetSolverIterationCount()
{
    const PhysicsManager* manager = PhysicsManagerForScripts();
    return manager ? manager->GetSolverIterationCount() : kDefaultSolverIterationCount;
}
void ScriptSetSolverIterationCount(int32_t value)
{
    if (PhysicsManager* manager = PhysicsManagerForScripts())
        manager->SetSolverIterationCount(value);
}
int32_t ScriptGetSolverVelocityIterationCount()
{
    const PhysicsManager* manager = PhysicsManagerForScripts();
    return manager ? manager->GetSolverVelocityIterationCount() : kDefaultSolverVelocityIterationCount;
}
void ScriptSetSolverVelocityIterationCount(int32_t value)
{
    if (PhysicsManager* manager = PhysicsManagerForScripts())
        manager->SetSolverVelocityIterationCount(value);
}
float ScriptGetSleepThreshold()
{
    const PhysicsManager* manager = PhysicsManagerForScripts();
    return manager ? manager->GetSleepThreshold() : kDefaultSleepThreshold;
}
void ScriptSetSleepThreshold(float value)
{
    if (PhysicsManager* manager = PhysicsManagerForScripts())
        manager->SetSleepThreshold(value);
}
uint8_t ScriptGetQueriesReportTriggers()
{
    const PhysicsManager* manager = PhysicsManagerForScripts();
    // Without a manager this answers true, while the back-face getter below answers false, so the
    // two fallbacks must not be swapped.
    return ScriptBoolResult(manager ? manager->GetQueriesReportTriggers() : true);
}
void ScriptSetQueriesReportTriggers(uint8_t value)
{
    if (PhysicsManager* manager = PhysicsManagerForScripts())
        manager->SetQueriesReportTriggers(ScriptBoolArgument(value));
}
uint8_t ScriptGetQueriesReportBackFaces()
{
    const PhysicsManager* manager = PhysicsManagerForScripts();
    return ScriptBoolResult(manager ? manager->GetQueriesReportBackFaces() : false);
}
void ScriptSetQueriesReportBackFaces(uint8_t value)
{
    if (PhysicsManager* manager = PhysicsManagerForScripts())
        manager->SetQueriesReportBackFaces(ScriptBoolArgument(value));
}
void ScriptSetLayerPairIgnored(int32_t layerA, int32_t layerB, uint8_t ignore)
{
    if (PhysicsManager* manager = PhysicsManagerForScripts())
        manager->SetLayerPairIgnored(layerA, layerB, ScriptBoolArgument(ignore));
}
uint8_t ScriptIsLayerPairIgnored(int32_t layerA, int32_t layerB)
{
    const PhysicsManager* manager = PhysicsManagerForScripts();
    // The && stops before the call when there is no manager, so the pair is then reported as not
    // ignored.
    return ScriptBoolResult(manager && manager->IsLayerPairIgnored(layerA, layerB));
}

// Makes the native material through its type's factory, brings it to a usable state and ties it to
// the managed object self. A null name gives an empty one.
void SurfaceMaterial_Create(ScriptObject* self, ScriptObject* name)
{
    // Read before the object exists: a conversion that raises leaves nothing behind.
    const String text = name ? ScriptStringToStdString(name) : String();
    const TypeInfo* type = SurfaceMaterial::GetClassTypeInfo();
    // A type without a factory leads to the same null as a factory that fails, so one check covers
    // both.
    SceneObject* material = type->factory ? type->factory(kScriptMadeCategory, 0) : nullptr;
    if (!material)
        RaiseInvalidOperation("The surface material could not be made.");
    // From here on the steps use the material unchecked, which relies on the raise above not
    // returning.
    RegisterNewObject(material);
    material->Reset();
    material->WakeAfterLoad(kMaterialWakeMode);
    // Named after the reset and the wake, so neither step can overwrite the name.
    material->SetName(text.c_str());
    // Bound last: self gets its native object only once that object is registered, reset, awake
    // and named.
    BindScriptObject(self, material);
}
