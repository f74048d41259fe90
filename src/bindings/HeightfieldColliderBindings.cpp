/*
 * Lets scripts read and set a heightfield collider's terrain reference as an instance id, and
 * passes its binding arrays to the physics module instead of registering them itself.
 */
#include "bindings/HeightfieldColliderBindings.h"

#include "physics/HeightfieldModule.h"

namespace
{

const char* const kHeightfieldNames[] = {"GannetCore.HeightfieldCollider::GetTerrainData",
                                         "GannetCore.HeightfieldCollider::SetTerrainData", nullptr};
// Paired with kHeightfieldNames by position: index 0 reads, index 1 sets, and a null ends both
// arrays.
const void* const kHeightfieldFunctions[] = {ScriptNativeMethod<&GetTerrainAssetBinding>(),
                                             ScriptNativeMethod<&SetTerrainAssetBinding>(), nullptr};

} // namespace

const ScriptBindingTable kHeightfieldColliderScriptBindings = {kHeightfieldNames, kHeightfieldFunctions};

ScriptObject* GetTerrainAssetBinding(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<HeightfieldCollider>(self)->GetTerrainDataId());
}

void SetTerrainAssetBinding(ScriptObject* self, ScriptObject* value)
{
    const InstanceId id = GetArgumentInstanceId(value);
    GetNativeReceiver<HeightfieldCollider>(self)->SetTerrainData(id);
}

void InstallHeightfieldColliderScriptBindings()
{
    SetHeightfieldColliderScriptBindingTable(kHeightfieldNames, kHeightfieldFunctions);
}
