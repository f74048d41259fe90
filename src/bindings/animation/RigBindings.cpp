#include "bindings/animation/RigBindings.h"

#include "animation/animator/SkeletonHierarchy.h"
#include "bindings/animation/AnimationBindingFrame.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/RigTables.h"
#include "object/Entity.h"

#include <vector>

namespace
{

constexpr int32_t kDofCount = 92;
constexpr int32_t kSlotCount = 54;

CharacterRig& Rig(ScriptObject* self)
{
    return *GetNativeReceiver<CharacterRig>(self);
}
Float4 AsFloat4(const Quaternion& q)
{
    return Float4{q.x, q.y, q.z, q.w};
}
Quaternion AsQuaternion(const Float4& v)
{
    return Quaternion(v.x, v.y, v.z, v.w);
}

// ---- the humanoid tables ---------------------------------------------------------------------------

int32_t GetDofCount() { return kDofCount; }
int32_t GetSlotCount() { return kSlotCount; }
int32_t TableDofOfSlot(int32_t slot, int32_t axis) { return DofOfSlot(slot, axis); }
int32_t TableSlotOfDof(int32_t dof) { return SlotOfDof(dof); }
uint8_t IsRequiredSlot(int32_t slot) { return ScriptBoolResult(IsRequiredBodySlot(slot)); }
int32_t GetRequiredSlotCount() { return CountRequiredBodySlots(); }
int32_t TableParentSlot(int32_t slot) { return GetParentSlot(slot); }
float TableDofMinimum(int32_t dof) { return GetDofDefaultMinimum(dof); }
float TableDofMaximum(int32_t dof) { return GetDofDefaultMaximum(dof); }
ScriptObject* GetDofNames() { return NewScriptStringArray(GetRigDofNames()); }
ScriptObject* GetSlotNames() { return NewScriptStringArray(GetRigSlotNames()); }

// ---- the rig --------------------------------------------------------------------------------------------

uint8_t RigIsValid(ScriptObject* self) { return ScriptBoolResult(Rig(self).HasData()); }
void RigSetDofLimit(ScriptObject* self, int32_t dof, float minimum, float maximum) { Rig(self).SetDofLimit(dof, minimum, maximum); }
void RigSetTuningValue(ScriptObject* self, int32_t index, float value) { Rig(self).SetTuningValue(index, value); }
float RigGetSlotFrameLength(ScriptObject* self, int32_t slot) { return Rig(self).GetSlotFrameLength(slot); }
void RigGetSlotPreRotation(ScriptObject* self, Quaternion* out, int32_t slot)
{
    *out = AsQuaternion(Rig(self).GetSlotPreRotation(slot));
}
void RigGetSlotPostRotation(ScriptObject* self, Quaternion* out, int32_t slot)
{
    *out = AsQuaternion(Rig(self).GetSlotPostRotation(slot));
}
void RigGetTwistlessRotation(ScriptObject* self, Quaternion* out, int32_t slot, const Quaternion* rotation,
                             const Quaternion* parent)
{
    *out = AsQuaternion(Rig(self).GetTwistlessRotation(slot, AsFloat4(*rotation), AsFloat4(*parent)));
}
void RigGetLimitedRotation(ScriptObject* self, Quaternion* out, int32_t slot, const Vector3* values)
{
    *out = AsQuaternion(Rig(self).GetLimitedRotation(slot, Float4{values->x, values->y, values->z, 0.0f}));
}
void RigGetSlotLimitSign(ScriptObject* self, Vector3* out, int32_t slot)
{
    const Float4 sign = Rig(self).GetSlotLimitSign(slot);
    *out = Vector3(sign.x, sign.y, sign.z);
}
uint8_t RigHasBodySlotElement(ScriptObject* self, int32_t slot) { return ScriptBoolResult(Rig(self).HasBodySlotElement(slot)); }

// ---- hierarchy tools ------------------------------------------------------------------------------------

Entity& RequiredEntity(ScriptObject* entity)
{
    return *GetNativeReceiver<Entity>(entity);
}
void RestoreHierarchy(ScriptObject* entity) { UnflattenTransformHierarchy(RequiredEntity(entity)); }
void FlattenHierarchy(ScriptObject* entity, ScriptObject* names)
{
    Entity& target = RequiredEntity(entity);
    std::vector<String> texts;
    if (names)
    {
        const uint32_t count = GetScriptArrayLength(names);
        texts.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            texts.push_back(ScriptStringToStdString(GetScriptArrayElementRef(names, i)));
    }
    std::vector<const char*> paths;
    paths.reserve(texts.size());
    for (const String& text : texts)
        paths.push_back(text.c_str());
    FlattenTransformHierarchy(target, paths.empty() ? nullptr : paths.data(), uint32_t(paths.size()));
}

#define RIG_BINDINGS(X)                                                                                         \
    X("HumanoidTables", GetDofCount, GetDofCount)                                                               \
    X("HumanoidTables", GetSlotCount, GetSlotCount)                                                             \
    X("HumanoidTables", DofOfSlot, TableDofOfSlot)                                                              \
    X("HumanoidTables", SlotOfDof, TableSlotOfDof)                                                              \
    X("HumanoidTables", IsRequiredSlot, IsRequiredSlot)                                                         \
    X("HumanoidTables", GetRequiredSlotCount, GetRequiredSlotCount)                                             \
    X("HumanoidTables", GetParentSlot, TableParentSlot)                                                         \
    X("HumanoidTables", GetDofDefaultMinimum, TableDofMinimum)                                                  \
    X("HumanoidTables", GetDofDefaultMaximum, TableDofMaximum)                                                  \
    X("HumanoidTables", GetDofNames, GetDofNames)                                                               \
    X("HumanoidTables", GetSlotNames, GetSlotNames)                                                             \
    X("CharacterRig", IsValid, RigIsValid)                                                                      \
    X("CharacterRig", SetDofLimit, RigSetDofLimit)                                                              \
    X("CharacterRig", SetTuningValue, RigSetTuningValue)                                                        \
    X("CharacterRig", GetSlotFrameLength, RigGetSlotFrameLength)                                                \
    X("CharacterRig", GetSlotPreRotation, RigGetSlotPreRotation)                                                \
    X("CharacterRig", GetSlotPostRotation, RigGetSlotPostRotation)                                              \
    X("CharacterRig", GetTwistlessRotation, RigGetTwistlessRotation)                                            \
    X("CharacterRig", GetLimitedRotation, RigGetLimitedRotation)                                                \
    X("CharacterRig", GetSlotLimitSign, RigGetSlotLimitSign)                                                    \
    X("CharacterRig", HasBodySlotElement, RigHasBodySlotElement)
#define HIERARCHY_BINDINGS(X)                                                                                   \
    X("HierarchyTools", RestoreHierarchy, RestoreHierarchy)                                                     \
    X("HierarchyTools", FlattenHierarchy, FlattenHierarchy)

#define TABLE_NAME(klass, name, function) "GannetCore." klass "::" #name,
#define TABLE_FUNCTION(klass, name, function) ScriptNativeMethod<&function>(),
const char* const kRigNames[] = {RIG_BINDINGS(TABLE_NAME) nullptr};
const void* const kRigFunctions[] = {RIG_BINDINGS(TABLE_FUNCTION) nullptr};
const char* const kHierarchyNames[] = {HIERARCHY_BINDINGS(TABLE_NAME) nullptr};
const void* const kHierarchyFunctions[] = {HIERARCHY_BINDINGS(TABLE_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kRigScriptBindings = {kRigNames, kRigFunctions};
const ScriptBindingTable kHierarchyToolScriptBindings = {kHierarchyNames, kHierarchyFunctions};
