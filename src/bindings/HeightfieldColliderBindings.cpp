#include "bindings/HeightfieldColliderBindings.h"

#include "physics/HeightfieldModule.h"
#include "terrain/TerrainAsset.h"

namespace
{

const char* const kHeightfieldNames[] = {GANNET_HEIGHTFIELD_COLLIDER_SCRIPT_BINDINGS(GANNET_PB_NAME) nullptr};
const void* const kHeightfieldFunctions[] = {
    GANNET_HEIGHTFIELD_COLLIDER_SCRIPT_BINDINGS(GANNET_PB_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kHeightfieldColliderScriptBindings = {kHeightfieldNames, kHeightfieldFunctions};

ScriptObject* HeightfieldCollider_GetTerrainData(ScriptObject* self)
{
    return ScriptObjectResult(PhysicsSelf<HeightfieldCollider>(self)->GetTerrainData());
}

void HeightfieldCollider_SetTerrainData(ScriptObject* self, ScriptObject* terrainData)
{
    HeightfieldCollider* collider = PhysicsSelf<HeightfieldCollider>(self);
    collider->SetTerrainData(GetArgumentInstanceId(terrainData));
}

void InstallHeightfieldColliderScriptBindings()
{
    SetHeightfieldColliderScriptBindingTable(kHeightfieldNames, kHeightfieldFunctions);
}
