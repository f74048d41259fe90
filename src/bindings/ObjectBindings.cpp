/*
 * Gives scripts the native side of the object, resource and text asset calls: names, flags,
 * cloning, destruction, searches and loading by path. Managed objects are turned into native ones
 * on the way in, and results are wrapped again on the way out. ResourcesLoad looks up one
 * lowercased key, while ResourcesLoadAll walks the whole resource table by path prefix; both pass
 * the available entries to MatchOfType, which picks the object or one of its components. The two
 * arrays at the end pair script names with functions by position.
 */
#include "bindings/ObjectBindings.h"

#include "core/sync/ThreadIdentity.h"
#include "core/text/TextUtilities.h"
#include "object/DualTextAsset.h"
#include "object/Entity.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"
#include "resources/BuiltinResources.h"
#include "resources/PreloadOperation.h"
#include "resources/ResourceTable.h"
#include "resources/SceneManager.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "scene/transform/ObjectCloning.h"
#include "scene/transform/Transform.h"
#include "bindings/ScriptObjectQueries.h"
#include "script/manager/ScriptComponentSearch.h"
#include "script/manager/ScriptDataObjects.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptObjectWrappers.h"

#include <cstring>

namespace
{

// Covers the low seven bits and is applied on reading and on writing. A script that sets 0x1FF
// stores 0x7F, and higher bits held by the object are not shown to scripts.
constexpr uint32_t kVisibilityFlagsMask = 0x7F;

// The wrapper when its managed class is the type or derives from it; else,
// for an entity, its first component of the type.
ScriptObject* MatchOfType(SceneObject* object, ScriptObject* type, ScriptClass* klass)
{
    // A null object and an object that gets no wrapper both end as no match, so callers need not
    // test what they look up.
    ScriptObject* wrapper = object ? GetOrCreateScriptObject(object) : nullptr;
    if (!wrapper)
        return nullptr;
    // The object itself is tried before its components, so asking for the entity's own class gives
    // the entity.
    if (ScriptClassExtends(GetScriptObjectClass(wrapper), klass))
        return wrapper;
    // This test is what allows the cast to Entity below. Other kinds of object have no components
    // to search and give null.
    if (object->GetTypeInfo()->IsDerivedFrom(Entity::GetClassTypeInfo()))
    {
        ComponentQuery query;
        query.entity = static_cast<Entity*>(object);
        query.type = type;
        // One hit is enough, and inactive components count as well, so a resource matches whether
        // or not its component is active.
        query.single = 1;
        query.includeInactive = 1;
        query.typedArray = 1;
        return FindComponentsByType(query);
    }
    return nullptr;
}

} // namespace

String NormalizeResourcePath(const String& path)
{
    // Works on a copy and changes backslashes only: Art\Rocks becomes Art/Rocks. Case, doubled
    // slashes and a trailing slash stay as they are, so callers that need lowercase add it
    // themselves.
    String normal = path;
    for (size_t i = 0; i < normal.size(); ++i)
        if (normal[i] == '\\')
            normal[i] = '/';
    return normal;
}

// Decides whether an entry is the prefix itself or lies in the folder it names, ignoring case. For
// the prefix art, the entry art/rock matches because a slash follows, while artwork does not
// because a w follows. The prefix art/ matches art/rock through its own last character, and an
// empty prefix matches every entry.
bool ResourcePathMatches(const char* entryPath, size_t entryLength, const char* prefix, size_t prefixLength)
{
    // The length test comes first, so an entry shorter than the prefix is rejected without a
    // compare.
    if (entryLength < prefixLength || CompareCStringsIgnoreCaseN(entryPath, prefix, prefixLength) != 0)
        return false;
    // The order matters: equal lengths are settled before the character after the prefix is read,
    // and an empty prefix is settled before its last character is read, which would be index -1.
    return entryLength == prefixLength || prefixLength == 0 || entryPath[prefixLength] == '/' ||
           prefix[prefixLength - 1] == '/';
}

ScriptObject* ObjectGetName(ScriptObject* self)
{
    return NewScriptString(GetNativeReceiver<SceneObject>(self)->GetName());
}

void ObjectSetName(ScriptObject* self, ScriptObject* name)
{
    SceneObject* object = GetNativeReceiver<SceneObject>(self);
    // The converted string is a temporary that lives until this statement ends, so SetName may use
    // the pointer only during the call.
    object->SetName(ScriptStringToStdString(name).c_str());
}

int32_t ObjectGetVisibilityFlags(ScriptObject* self)
{
    return int32_t(GetNativeReceiver<SceneObject>(self)->GetVisibilityFlags() & kVisibilityFlagsMask);
}

void ObjectSetVisibilityFlags(ScriptObject* self, int32_t flags)
{
    GetNativeReceiver<SceneObject>(self)->SetVisibilityFlags(uint32_t(flags) & kVisibilityFlagsMask);
}

ScriptObject* ObjectDescription(ScriptObject* object)
{
    return ScriptStringResult(DescribeObjectForScript(GetNativeArgument<SceneObject>(object)));
}

void ObjectDestroy(ScriptObject* object, float delay)
{
    // Passes the instance id and not a pointer, so this call hands over no address that could go
    // stale during the delay.
    DestroyScriptObjectDelayed(GetArgumentInstanceId(object), delay);
}

void ObjectDestroyNow(ScriptObject* object, uint8_t)
{
    // Whether assets may go is decided by the destruction itself, as in the
    // delayed form; the managed flag is accepted for its signature only.
    DestroyScriptObjectNow(GetNativeArgument<SceneObject>(object), false);
}

void ObjectKeepAcrossLoads(ScriptObject* object)
{
    SceneObject* native = GetNativeArgument<SceneObject>(object);
    // A null object skips the manager look-up, and a missing manager skips the call; neither
    // raises.
    SceneManager* scenes = native ? GetSceneManager() : nullptr;
    if (scenes)
        scenes->KeepAcrossLoads(native);
}

void ObjectUnloadAsset(ScriptObject* asset)
{
    UnloadScriptAsset(GetNativeArgument<SceneObject>(asset));
}

uint8_t ObjectExists(int32_t instanceId)
{
    // Id 0 is answered with false without asking whether an object is available.
    return ScriptBoolResult(instanceId != 0 && IsObjectAvailable(InstanceId(instanceId)));
}

ScriptObject* ObjectClone(ScriptObject* source)
{
    SceneObject* native = GetNativeArgument<SceneObject>(source);
    // Cloning nothing raises a null reference in all four clone functions, so the script does not
    // get a null back for a null source.
    if (!native)
        RaiseNullReference();
    return ScriptObjectResult(CloneObject(native));
}

ScriptObject* ObjectCloneUnderParent(ScriptObject* source, ScriptObject* parent, uint8_t inWorldSpace)
{
    SceneObject* native = GetNativeArgument<SceneObject>(source);
    auto* under = GetNativeArgument<Transform>(parent);
    // The parent is as mandatory as the source here; a clone without a parent goes through
    // ObjectClone.
    if (!native || !under)
        RaiseNullReference();
    return ScriptObjectResult(CloneObjectUnder(native, under, ScriptBoolArgument(inWorldSpace)));
}

ScriptObject* ObjectCloneAt(ScriptObject* source, const Vector3* position, const Quaternion* rotation)
{
    SceneObject* native = GetNativeArgument<SceneObject>(source);
    if (!native)
        RaiseNullReference();
    // Position and rotation are dereferenced without a test, so the caller must pass the addresses
    // of real values.
    return ScriptObjectResult(CloneObjectAtPose(native, *position, *rotation));
}

ScriptObject* ObjectCloneAtUnderParent(ScriptObject* source, ScriptObject* parent, const Vector3* position,
                                       const Quaternion* rotation)
{
    SceneObject* native = GetNativeArgument<SceneObject>(source);
    auto* under = GetNativeArgument<Transform>(parent);
    if (!native || !under)
        RaiseNullReference();
    return ScriptObjectResult(CloneObjectAtPoseUnder(native, under, *position, *rotation));
}

ScriptObject* ObjectFindObjectsOfType(ScriptObject* type)
{
    // The three searches differ only in the second argument, which is 0 here and 1 and 2 in the
    // next two.
    return FindScriptObjectsOfType(type, 0);
}
ScriptObject* ObjectFindObjectsOfTypeIncludingAssets(ScriptObject* type)
{
    return FindScriptObjectsOfType(type, 1);
}
ScriptObject* ObjectFindObjectsOfTypeAll(ScriptObject* type)
{
    return FindScriptObjectsOfType(type, 2);
}

void ObjectRequireMainThread()
{
    // Reports through an exception and not a result, so the calling script goes on only when it
    // runs on the main thread.
    if (!IsMainThread())
        RaiseEngineException("%s", kMainThreadOnlyText);
}

int32_t ObjectConstantFour()
{
    // Scripts reach this as GetOffsetOfInstanceIdInCppObject, so the value is part of what managed
    // code relies on.
    return 4;
}

ScriptObject* ResourcesLoad(ScriptObject* path, ScriptObject* type)
{
    // A null type raises, while a null path, an unknown class or a missing table gives null
    // further down.
    RaiseIfNullArgument(type);
    ScriptClass* klass = ClassFromTypeObject(type);
    ResourceTable* table = GetResourceTable();
    if (!path || !klass || !table)
        return nullptr;
    // FindByPath receives the key in one spelling, so Art\Rocks is looked up as art/rocks.
    // ResourcesLoadAll skips the lowercasing because its compare ignores case.
    const String key = LowercaseString(NormalizeResourcePath(ScriptStringToStdString(path)));
    const ResourceTable::Range range = table->FindByPath(key.c_str());
    ScriptObject* match = nullptr;
    // Several resources can share a path. The loop takes them in table order and stops at the
    // first one that fits the type, so that order decides between two that fit.
    for (auto it = range.first; it != range.second && !match; ++it)
    {
        // An id whose object is not available is passed over before the object is fetched.
        if (IsObjectAvailable(it->second))
            match = MatchOfType(ObjectRef::Get(it->second), type, klass);
    }
    // Generated materials woken by this load queued their link work: it is
    // handed on now rather than at the next frame, with no animation ticks.
    if (GeneratedMaterialManager* materials = GetGeneratedMaterialManager())
        materials->FrameStep(true);
    return match;
}

// The request's type word, beside its native request.
constexpr const char* kResourceRequestClassName = "ResourceRequest";
// The field is found by this name at run time, so renaming it in the managed class needs the same
// change here. If it is not found, the type word is left out without an error.
constexpr const char* kResourceRequestTypeFieldName = "m_Type";

// Every resource at the normalised path (all of them for an empty path) loads on
// the loader thread; the request object holds the load and the type word.
ScriptObject* ResourcesLoadAsync(ScriptObject* path, int32_t type)
{
    const String key = path ? LowercaseString(NormalizeResourcePath(ScriptStringToStdString(path))) : String();
    PreloadOperation* operation = CreateResourceLoadOperation(key.c_str());
    ScriptClass* klass = FindEngineScriptClass(kResourceRequestClassName);
    ScriptObject* request = klass ? NewScriptObject(klass) : nullptr;
    // Without the request class, or when no instance can be made, the load is handed out as a
    // plain async operation. It still runs, but the type word is not passed on.
    if (!request)
    {
        ScriptObject* plain = NewScriptAsyncOperation(operation);
        // With no managed object to hold the operation, its reference is given up here; otherwise
        // it would have no owner left to release it.
        if (!plain)
            operation->Release();
        return plain;
    }
    // From here the request object holds the operation, so this path does not release it.
    SetScriptWrapperTarget(request, operation);
    // The type word is copied as four raw bytes at the field's offset, so the managed field must
    // be a 32-bit integer.
    if (ScriptField* field = FindScriptField(klass, kResourceRequestTypeFieldName))
        std::memcpy(reinterpret_cast<char*>(request) + GetScriptFieldOffset(field), &type, sizeof type);
    return request;
}

// What nothing references any more is unloaded when the loader reaches the sweep.
ScriptObject* ResourcesUnloadUnusedAssets()
{
    ObjectSweepOperation* operation = QueueObjectSweep(kUnloadUnusedAssetsKind);
    // Nothing was queued, so there is nothing to release and the script gets null.
    if (!operation)
        return nullptr;
    ScriptObject* wrapper = NewScriptAsyncOperation(operation);
    // As in ResourcesLoadAsync, the reference is released only when no wrapper took the operation
    // over.
    if (!wrapper)
        operation->Release();
    return wrapper;
}

ScriptObject* ResourcesLoadAll(ScriptObject* path, ScriptObject* type)
{
    // A null path raises here, unlike in ResourcesLoad. An empty path is allowed and selects the
    // whole table.
    if (!path)
        RaiseArgumentException("The path to load from must not be null.");
    RaiseIfNullArgument(type);
    ScriptClass* klass = ClassFromTypeObject(type);
    ResourceTable* table = GetResourceTable();
    DynamicArray<SceneObject*> found(MemoryCategory::Temporary);
    // Without a class or a table the list stays empty, and the script receives an empty array and
    // not null.
    if (klass && table)
    {
        const String prefix = NormalizeResourcePath(ScriptStringToStdString(path));
        const ResourceTable::Range all = table->AllEntries();
        for (auto it = all.first; it != all.second; ++it)
        {
            // Every entry of the table is visited, so the cost grows with the table and not with
            // the number of hits. The path is compared first, and availability is asked only for
            // entries that match.
            if (!ResourcePathMatches(it->first.c_str(), it->first.size(), prefix.c_str(), prefix.size()) ||
                !IsObjectAvailable(it->second))
                continue;
            // The match may be a component and not the entry's own object, so the native pointer
            // is read back from the matched wrapper. Using the entry's object would put the entity
            // into the array in place of its component.
            if (ScriptObject* match = MatchOfType(ObjectRef::Get(it->second), type, klass))
                found.PushBack(static_cast<SceneObject*>(GetScriptWrapperTarget(match)));
        }
    }
    // The array's element class is the engine's base object class and not the requested type, so
    // managed code has to convert the elements itself.
    return NewScriptWrapperArray(CoreScriptClasses().EngineObjectClass, found.data(), found.size());
}

ScriptObject* ResourcesLoadBuiltin(ScriptObject* type, ScriptObject* path)
{
    RaiseIfNullArgument(type);
    const String name = path ? ScriptStringToStdString(path) : String();
    // A null path became an empty name above, so both raise the same exception.
    if (name.empty())
        RaiseArgumentException("The path of a built-in resource must not be empty.");
    ScriptClass* klass = ClassFromTypeObject(type);
    const TypeInfo* native = NativeTypeOfTypeObject(type);
    BuiltinResourceTable* builtins = GetBuiltinResourceTable();
    // The look-up needs the native type of the managed type object. A type without one, or a
    // missing table, leads to null and not to an exception.
    SceneObject* resource = native && builtins ? builtins->GetResource(native, name.c_str()) : nullptr;
    ScriptObject* wrapper = resource ? GetOrCreateScriptObject(resource) : nullptr;
    // The look-up went by native type, so the managed class is checked as well; a resource whose
    // wrapper does not extend the requested class is returned as null.
    return wrapper && ScriptClassExtends(GetScriptObjectClass(wrapper), klass) ? wrapper : nullptr;
}

ScriptObject* TextAssetText(ScriptObject* self)
{
    return ScriptStringResult(GetNativeReceiver<DualTextAsset>(self)->GetText());
}

ScriptObject* TextAssetBytes(ScriptObject* self)
{
    const String& text = GetNativeReceiver<DualTextAsset>(self)->GetText();
    ScriptManager* manager = GetScriptManagerObject();
    ScriptClass* byteClass = manager ? manager->GetCommonClasses().Byte() : nullptr;
    // The length is the string's own size and not a search for a terminator, so zero bytes inside
    // the text are part of the array. Each element is one byte wide.
    return NewScriptValueArray(byteClass, 1, text.c_str(), uint32_t(text.size()));
}

namespace
{

// Entries are paired with kFunctions by position alone, so a new binding must go in at the same
// place in both arrays. A slip compiles and binds names to the wrong functions. The order follows
// neither the definitions above nor the header.
const char* const kNames[] = {
    "GannetCore.Object::get_name",
    "GannetCore.Object::set_name",
    "GannetCore.Object::get_hideFlags",
    "GannetCore.Object::set_hideFlags",
    "GannetCore.Object::ToStringInternal",
    "GannetCore.Object::Destroy",
    "GannetCore.Object::DestroyImmediate",
    "GannetCore.Object::DontDestroyOnLoad",
    "GannetCore.Object::UnloadAsset",
    "GannetCore.Object::DoesObjectWithInstanceIdExist",
    "GannetCore.Object::Internal_CloneSingle",
    "GannetCore.Object::Internal_CloneSingleWithParent",
    "GannetCore.Object::Internal_InstantiateSingle",
    "GannetCore.Object::Internal_InstantiateSingleWithParent",
    "GannetCore.Object::FindObjectsOfType",
    "GannetCore.Object::FindObjectsOfTypeIncludingAssets",
    "GannetCore.Object::FindObjectsOfTypeAll",
    "GannetCore.Object::EnsureRunningOnMainThread",
    "GannetCore.Object::GetOffsetOfInstanceIdInCppObject",
    "GannetCore.Resources::Load",
    "GannetCore.Resources::LoadAll",
    "GannetCore.Resources::GetBuiltinResource",
    "GannetCore.Resources::LoadAsyncInternal",
    "GannetCore.Resources::UnloadUnusedAssets",
    "GannetCore.TextAsset::get_text",
    "GannetCore.TextAsset::get_bytes",
    nullptr,
};
// Ends with a null pointer like kNames, so both arrays must keep the same length.
const void* const kFunctions[] = {
    ScriptNativeMethod<&ObjectGetName>(),
    ScriptNativeMethod<&ObjectSetName>(),
    ScriptNativeMethod<&ObjectGetVisibilityFlags>(),
    ScriptNativeMethod<&ObjectSetVisibilityFlags>(),
    ScriptNativeMethod<&ObjectDescription>(),
    ScriptNativeMethod<&ObjectDestroy>(),
    ScriptNativeMethod<&ObjectDestroyNow>(),
    ScriptNativeMethod<&ObjectKeepAcrossLoads>(),
    ScriptNativeMethod<&ObjectUnloadAsset>(),
    ScriptNativeMethod<&ObjectExists>(),
    ScriptNativeMethod<&ObjectClone>(),
    ScriptNativeMethod<&ObjectCloneUnderParent>(),
    ScriptNativeMethod<&ObjectCloneAt>(),
    ScriptNativeMethod<&ObjectCloneAtUnderParent>(),
    ScriptNativeMethod<&ObjectFindObjectsOfType>(),
    ScriptNativeMethod<&ObjectFindObjectsOfTypeIncludingAssets>(),
    ScriptNativeMethod<&ObjectFindObjectsOfTypeAll>(),
    ScriptNativeMethod<&ObjectRequireMainThread>(),
    ScriptNativeMethod<&ObjectConstantFour>(),
    ScriptNativeMethod<&ResourcesLoad>(),
    ScriptNativeMethod<&ResourcesLoadAll>(),
    ScriptNativeMethod<&ResourcesLoadBuiltin>(),
    ScriptNativeMethod<&ResourcesLoadAsync>(),
    ScriptNativeMethod<&ResourcesUnloadUnusedAssets>(),
    ScriptNativeMethod<&TextAssetText>(),
    ScriptNativeMethod<&TextAssetBytes>(),
    nullptr,
};

} // namespace

const ScriptBindingTable kObjectBindings = {kNames, kFunctions};

void RegisterObjectBindings()
{
    RegisterScriptBindingTable(kObjectBindings);
}
