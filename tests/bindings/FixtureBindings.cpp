/*
 * Binds free functions to a native test node so that tests can drive them the way script code
 * would. Accessors resolve the native node from its managed wrapper, then convert arguments and
 * results with the shared binding helpers. Two parallel arrays pair script names with wrapped
 * functions, and a table over both goes to the binding registry; the native class is registered by
 * a separate call. Two global function pointers, null until a test sets them, let it act in the
 * middle of a name conversion or supply the callback's answer.
 */
#include "FixtureBindings.h"

#include "app/ModuleInterfaces.h"
#include "object/managed/ScriptClasses.h"
#include "script/manager/ScriptManager.h"
#include "object/types/TypeRegistry.h"

void (*g_FixtureDuringConversion)(ScriptObject* self) = nullptr;
int32_t (*g_FixtureCallback)() = nullptr;

namespace
{

// The core library's float class, also where no script manager runs.
ScriptClass* SingleClass()
{
    ScriptManager* manager = GetScriptManagerObject();
    // The manager and its cached class can each be null, and either case falls through to the
    // lookup by name in the core image.
    if (manager && manager->GetCommonClasses().Single())
        return manager->GetCommonClasses().Single();
    return FindScriptClass(GetCoreScriptImage(), kCoreScriptNamespace, "Single");
}

void GetPosition(ScriptObject* self, Vector3* out)
{
    *out = GetNativeReceiver<FixtureNode>(self)->position;
}

void SetPosition(ScriptObject* self, const Vector3* value)
{
    GetNativeReceiver<FixtureNode>(self)->position = *value;
}

float GetPositionX(ScriptObject* self)
{
    return GetNativeReceiver<FixtureNode>(self)->position.x;
}

void SetName(ScriptObject* self, ScriptObject* name)
{
    const ScriptStringArg text(name);
    // The result is dropped because the pointer could go stale during the hook or the conversion;
    // the call puts the receiver lookup ahead of both.
    GetNativeReceiver<FixtureNode>(self);
    if (g_FixtureDuringConversion)
        g_FixtureDuringConversion(self);
    String converted = text.AsString();
    // The conversion may run script code: the receiver is read again.
    GetNativeReceiver<FixtureNode>(self)->name = converted;
}

ScriptObject* GetName(ScriptObject* self)
{
    return ScriptStringResult(GetNativeReceiver<FixtureNode>(self)->name);
}

void SetTarget(ScriptObject* self, ScriptObject* target)
{
    // Only the id is kept, so the node holds no pointer that could outlive the target; GetTarget
    // resolves the id again on each call.
    const InstanceId id = GetArgumentInstanceId(target);
    GetNativeReceiver<FixtureNode>(self)->target = id;
}

ScriptObject* GetTarget(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<FixtureNode>(self)->target);
}

void Touch(ScriptObject* self, ScriptObject* other)
{
    // lastArgument starts as the non-null marker 1, so a null stored here can be told from a call
    // that never reached this store.
    GetNativeReceiver<FixtureNode>(self)->lastArgument = GetNativeArgument<SceneObject>(other);
}

int32_t SetValues(ScriptObject* self, ScriptObject* values)
{
    FixtureNode* node = GetNativeReceiver<FixtureNode>(self);
    const uint32_t count = GetScriptArrayLength(values);
    // The elements go into a local vector first and replace the node's values in one move, so the
    // node never holds a half-filled list.
    std::vector<float> copied(count);
    for (uint32_t i = 0; i < count; ++i)
        copied[i] = *static_cast<const float*>(ScriptArrayElementAddress(values, i, sizeof(float)));
    // The receiver is read again after the array calls, for the same reason as in SetName.
    node = GetNativeReceiver<FixtureNode>(self);
    node->values = std::move(copied);
    return int32_t(count);
}

ScriptObject* GetValues(ScriptObject* self)
{
    FixtureNode* node = GetNativeReceiver<FixtureNode>(self);
    return NewScriptValueArray(SingleClass(), sizeof(float), node->values.data(), uint32_t(node->values.size()));
}

int32_t CopyValues(ScriptObject* self, ScriptObject* out)
{
    FixtureNode* node = GetNativeReceiver<FixtureNode>(self);
    return int32_t(CopyIntoScriptArray(out, sizeof(float), node->values.data(), uint32_t(node->values.size())));
}

int32_t FillList(ScriptObject* self, ScriptObject* list)
{
    FixtureNode* node = GetNativeReceiver<FixtureNode>(self);
    return StoreIntoScriptList(list, SingleClass(), sizeof(float), node->values.data(),
                               uint32_t(node->values.size()));
}

ScriptObject* GetChildren(ScriptObject* self)
{
    FixtureNode* node = GetNativeReceiver<FixtureNode>(self);
    // The element class is the receiver's own managed class, although children holds plain
    // SceneObject pointers.
    return NewScriptWrapperArray(GetScriptObjectClass(self), node->children.data(),
                                 uint32_t(node->children.size()));
}

void SetVisible(ScriptObject* self, uint8_t visible)
{
    GetNativeReceiver<FixtureNode>(self)->visible = ScriptBoolArgument(visible);
}

uint8_t IsVisible(ScriptObject* self)
{
    return ScriptBoolResult(GetNativeReceiver<FixtureNode>(self)->visible);
}

void Construct(ScriptObject* self)
{
    ConstructNativeForScript(self, FixtureNode::GetClassTypeInfo());
}

int32_t CallBack()
{
    // With scripting down or no callback set the answer is 0, which a callback may also return.
    return IsScriptingAvailable() && g_FixtureCallback ? g_FixtureCallback() : 0;
}

// An optional module that may be absent: the neutral result, no raise.
uint8_t HasTerrain()
{
    return ScriptBoolResult(GetTerrainModule() != nullptr);
}

// Entry i names entry i of kFunctions, so both arrays must change together: index 3 is SetName in
// each. A null closes both after the last pair.
const char* const kNames[] = {
    "GannetCore.FixtureNode::GetPosition_ByRef",
    "GannetCore.FixtureNode::SetPosition_ByRef",
    "GannetCore.FixtureNode::GetPositionX",
    "GannetCore.FixtureNode::SetName",
    "GannetCore.FixtureNode::GetName",
    "GannetCore.FixtureNode::SetTarget",
    "GannetCore.FixtureNode::GetTarget",
    "GannetCore.FixtureNode::Touch",
    "GannetCore.FixtureNode::SetValues",
    "GannetCore.FixtureNode::GetValues",
    "GannetCore.FixtureNode::CopyValues",
    "GannetCore.FixtureNode::FillList",
    "GannetCore.FixtureNode::GetChildren",
    "GannetCore.FixtureNode::SetVisible",
    "GannetCore.FixtureNode::IsVisible",
    "GannetCore.FixtureNode::Construct",
    "GannetCore.FixtureNode::CallBack",
    "GannetCore.FixtureNode::HasTerrain",
    nullptr,
};
const void* const kFunctions[] = {
    ScriptNativeMethod<&GetPosition>(), ScriptNativeMethod<&SetPosition>(), ScriptNativeMethod<&GetPositionX>(),
    ScriptNativeMethod<&SetName>(),     ScriptNativeMethod<&GetName>(),     ScriptNativeMethod<&SetTarget>(),
    ScriptNativeMethod<&GetTarget>(),   ScriptNativeMethod<&Touch>(),       ScriptNativeMethod<&SetValues>(),
    ScriptNativeMethod<&GetValues>(),   ScriptNativeMethod<&CopyValues>(),  ScriptNativeMethod<&FillList>(),
    ScriptNativeMethod<&GetChildren>(), ScriptNativeMethod<&SetVisible>(),  ScriptNativeMethod<&IsVisible>(),
    ScriptNativeMethod<&Construct>(),   ScriptNativeMethod<&CallBack>(),    ScriptNativeMethod<&HasTerrain>(),
    nullptr,
};

} // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// table would be private to this source file.
const ScriptBindingTable kFixtureBindings = {kNames, kFunctions};

void RegisterFixtureBindings()
{
    RegisterScriptBindingTable(kFixtureBindings);
}

void RegisterFixtureNodeClass()
{
    RegisterClass<FixtureNode>({kFixtureNodeClassId, kFixtureNodeClassName});
}
