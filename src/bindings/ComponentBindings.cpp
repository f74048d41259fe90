/*
 * Answers component calls from scripts by going from the managed wrapper to the native component
 * and on to its owner entity, where the request is carried out. Objects go back through
 * ScriptObjectResult and yes-or-no answers as a byte through ScriptBoolResult. Constant tables
 * pair managed method names with these functions, and the register functions at the end hand the
 * tables over. The colour-text parser has its own table and needs no entity.
 */
#include "bindings/ComponentBindings.h"

#include "math/ColorString.h"
#include "object/Entity.h"
#include "bindings/ScriptObjectQueries.h"
#include "core/script/ScriptRuntimeApi.h"
#include "scene/script/ScriptComponent.h"
#include "scene/script/ScriptMessages.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptComponentSearch.h"
#include "script/manager/ScriptManager.h"
#include "object/types/TypeRegistry.h"

#include <cstring>

namespace
{

// A component with an owner; both missing raise the plain null reference.
Entity* OwnerOf(ScriptObject* self)
{
    Entity* entity = GetNativeReceiver<Component>(self)->GetEntity();
    // Callers use the returned entity without a check of their own, so a null must be stopped
    // here.
    if (!entity)
        RaiseNullReference();
    return entity;
}

} // namespace

// The entity must not be null, as it is used unchecked. A registered native name settles the
// answer: script components are not searched afterwards, even when the entity has no such native
// component.
ScriptObject* GetComponentByTypeName(Entity* entity, ScriptObject* name)
{
    const String text = ScriptStringToStdString(name);
    if (text.empty())
        return nullptr;
    const TypeInfo* native = GetTypeRegistry()->FindByName(text.c_str(), false);
    if (native)
    {
        // A registered type that is not a component gives null before the entity is asked.
        if (!native->IsDerivedFrom(Component::GetClassTypeInfo()))
            return nullptr;
        return ScriptObjectResult(entity->GetComponent(native));
    }
    // Components are tried in index order, so of two scripts with the same class name the lower
    // index wins.
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        // Native components and scripts without a class end up with a null className and are
        // skipped, which keeps null out of strcmp. The match is exact, case included, and looks at
        // the component's own class, not its bases.
        ScriptComponent* script = AsScriptComponent(entity->GetComponentAtIndex(i));
        ScriptClass* klass = script ? script->GetScriptClass() : nullptr;
        const char* className = klass ? GetScriptClassName(klass) : nullptr;
        if (className && std::strcmp(className, text.c_str()) == 0)
            return ScriptObjectResult(script);
    }
    return nullptr;
}

ScriptClass* FindScriptClassOfAssetNamed(const String& name)
{
    ScriptManager* manager = GetScriptManagerObject();
    // The manager and the name are tested first, so an empty name never starts a search.
    ScriptAsset* asset = manager && !name.empty() ? manager->FindScriptAssetByClassName(name) : nullptr;
    return asset ? asset->GetScriptClass() : nullptr;
}

ScriptObject* ComponentGetEntity(ScriptObject* self)
{
    return ScriptObjectResult(OwnerOf(self));
}

ScriptObject* ComponentGetComponentFastPath(ScriptObject* self, ScriptObject* type, void* nextToResult)
{
    // The caller's result field lies one reference before the address it passes.
    auto** result = reinterpret_cast<ScriptObject**>(static_cast<char*>(nextToResult) - sizeof(ScriptObject*));
    // The receiver is unwrapped by hand because GetNativeReceiver would raise before the caller's
    // result field had been cleared.
    auto* component = self ? static_cast<Component*>(GetScriptWrapperTarget(self)) : nullptr;
    Entity* entity = component ? component->GetEntity() : nullptr;
    if (!entity)
    {
        *result = nullptr;
        RaiseNullReference();
    }
    ScriptObject* found;
    // A null type, or one that stands for no native type, takes the GetComponentByType route.
    if (const TypeInfo* native = type ? NativeTypeOfTypeObject(type) : nullptr)
        found = ScriptObjectResult(entity->GetComponent(native));
    else
        found = GetComponentByType(entity, type);
    // The slot is a local of the managed caller, on its stack: no barrier.
    *result = found;
    return found;
}

ScriptObject* ComponentGetComponentByName(ScriptObject* self, ScriptObject* name)
{
    return GetComponentByTypeName(OwnerOf(self), name);
}

void ComponentGetComponentsIntoList(ScriptObject* self, ScriptObject* type, ScriptObject* list)
{
    ComponentQuery query;
    query.entity = OwnerOf(self);
    query.type = type;
    query.list = list;
    // Only these five fields are set, so a field added to ComponentQuery needs a default of its
    // own.
    query.includeInactive = 1;
    query.typedArray = 1;
    FindComponentsByType(query);
}

uint8_t ComponentCompareTag(ScriptObject* self, ScriptObject* tag)
{
    Entity* entity = OwnerOf(self);
    // Tags are compared as indices, not as text.
    return ScriptBoolResult(TagIndexFromScriptString(tag) == int32_t(entity->GetTag()));
}

// The options argument is part of the managed signature and changes nothing.
void ComponentSendMessage(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t)
{
    Entity* entity = OwnerOf(self);
    // The temporary that holds the UTF-8 text lives until the end of this statement, so it covers
    // the whole send. Keeping only the pointer in a local would not.
    SendScriptMessage(entity, ScriptUtf8Text(methodName).Get(), value);
}

void ComponentSendMessageUpwards(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t)
{
    Entity* entity = OwnerOf(self);
    SendScriptMessageUpwards(entity, ScriptUtf8Text(methodName).Get(), value);
}

void ComponentBroadcastMessage(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t)
{
    Entity* entity = OwnerOf(self);
    BroadcastScriptMessage(entity, ScriptUtf8Text(methodName).Get(), value);
}

// The colour is written on failure too, so a caller has to go by the returned byte. A null colour
// pointer is allowed and leaves a plain test of the text.
uint8_t ParseColourTextBinding(ScriptObject* text, PackedColor* colour)
{
    PackedColor parsed;
    const bool ok = text && ParseColorString(ScriptStringToStdString(text).c_str(), parsed);
    // Null text reports failure but still hands back white with all four channels at 255.
    if (!text)
        parsed = PackedColor(255, 255, 255, 255);
    if (colour)
        *colour = parsed;
    return ScriptBoolResult(ok);
}

namespace
{

// Names and functions pair by position, and each array ends in null. Index 3, for instance, joins
// GetComponentsForListInternal to ComponentGetComponentsIntoList. The compiler does not check the
// pairing, so add, move or remove entries in both arrays together.
const char* const kComponentNames[] = {
    "GannetCore.Component::get_entity",
    "GannetCore.Component::GetComponentFastPath",
    "GannetCore.Component::GetComponentByName",
    "GannetCore.Component::GetComponentsForListInternal",
    "GannetCore.Component::CompareTag",
    "GannetCore.Component::SendMessageWithOptions",
    "GannetCore.Component::SendMessageUpwardsWithOptions",
    "GannetCore.Component::BroadcastMessageWithOptions",
    nullptr,
};
const void* const kComponentFunctions[] = {
    ScriptNativeMethod<&ComponentGetEntity>(),
    ScriptNativeMethod<&ComponentGetComponentFastPath>(),
    ScriptNativeMethod<&ComponentGetComponentByName>(),
    ScriptNativeMethod<&ComponentGetComponentsIntoList>(),
    ScriptNativeMethod<&ComponentCompareTag>(),
    ScriptNativeMethod<&ComponentSendMessage>(),
    ScriptNativeMethod<&ComponentSendMessageUpwards>(),
    ScriptNativeMethod<&ComponentBroadcastMessage>(),
    nullptr,
};

const char* const kColourTextNames[] = {
    "GannetCore.ColorUtility::DoTryParseHtmlColor",
    nullptr,
};
const void* const kColourTextFunctions[] = {
    ScriptNativeMethod<&ParseColourTextBinding>(),
    nullptr,
};

} // namespace

// A const at namespace scope is private to its source file unless declared extern first; the
// declarations in the included header make these two visible elsewhere.
const ScriptBindingTable kComponentBindings = {kComponentNames, kComponentFunctions};
const ScriptBindingTable kColourTextBindings = {kColourTextNames, kColourTextFunctions};

void RegisterComponentBindings()
{
    RegisterScriptBindingTable(kComponentBindings);
}

void RegisterColourTextBindings()
{
    RegisterScriptBindingTable(kColourTextBindings);
}
