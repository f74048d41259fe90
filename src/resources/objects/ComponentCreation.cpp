/*
 * Adds components to entities, singly or with everything they require. AddComponentPlain attaches
 * one component and checks no rules. AddComponentWithRequirements plans first:
 * PlanComponentAddition, PlanRequirement and PlanScriptRequirements call each other and share two
 * lists, visited for what has been taken up and creationOrder for what to make. Only when the
 * whole plan succeeds does CreateAndAttachComponent make the entries in order, so a refused plan
 * creates no component. Script records are reached through a hook table that has to be set
 * beforehand; the functions that take names end in the same planned path.
 */
#include "resources/objects/ComponentCreation.h"

#include "core/containers/FormatToString.h"
#include "core/containers/String.h"
#include "core/log/LogMessage.h"
#include "object/ComponentRules.h"
#include "object/Entity.h"
#include "object/TransformBase.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClasses.h"
#include "core/text/TextUtilities.h"
#include "scene/script/ScriptComponent.h"
#include "object/types/TypeRegistry.h"

#include <atomic>
#include <cstring>

// Looks at no conflicts, duplicates or requirements, so the caller has to settle those. The result
// is null for a null entity, an unknown id or a class that does not derive from Component. The
// object is allocated in the entity's own memory category, and its flags and the entity's message
// mask are up to date before it is reset and woken.
Component* AddComponentPlain(Entity* entity, int32_t persistentClassId)
{
    const TypeInfo* type = FindTypeById(persistentClassId);
    if (!entity || !type || !type->IsDerivedFrom(Component::GetClassTypeInfo()))
        return nullptr;
    SceneObject* object = CreateObjectOfType(type, 0, entity->GetMemoryCategory(), kCreateRegisteredLocked);
    if (!object)
        return nullptr;
    Component* component = static_cast<Component*>(object);
    // Attached without Entity::AddComponent's own wake: the component wakes
    // once, after its reset.
    entity->AddComponentRaw(component);
    component->SetVisibilityFlags(entity->GetVisibilityFlags());
    entity->UpdateMessageMask();
    object->Reset();
    object->WakeAfterLoad(kMadeInCodeWakeMode);
    return component;
}

void InstallComponentCreation()
{
    SetAddComponentFunction(&AddComponentPlain);
}

namespace
{
// Holds the address of the caller's table, not a copy, so the table must outlive its use here. The
// release store pairs with the acquire load: a thread that sees the pointer also sees the contents
// written before it was set.
std::atomic<const ComponentScriptRecordHooks*> s_RecordHooks{nullptr};

// Null for a null class and also while no hooks are set, so callers cannot tell a class without a
// record from a missing script runtime.
SceneObject* FindScriptRecord(ScriptClass* klass)
{
    const ComponentScriptRecordHooks* hooks = GetComponentScriptRecordHooks();
    return klass && hooks ? hooks->findRecord(klass) : nullptr;
}
} // namespace

void SetComponentScriptRecordHooks(const ComponentScriptRecordHooks* hooks)
{
    s_RecordHooks.store(hooks, std::memory_order_release);
}

const ComponentScriptRecordHooks* GetComponentScriptRecordHooks()
{
    return s_RecordHooks.load(std::memory_order_acquire);
}

// Refuses a second component of a class unless that class allows several, and any class that
// conflicts with a component already attached. It looks only at the entity; components that are
// merely planned are checked in PlanComponentAddition.
bool CanAddComponentOfClass(const Entity* entity, int32_t classId)
{
    if (entity->CountComponentsOfClass(classId) != 0 && !AllowsMultipleComponents(classId))
        return false;
    return entity->FindConflictingComponent(classId) == nullptr;
}

// A planned class also satisfies a requirement for one of its bases: if B derives from A and B is
// in the list, asking for A gives true. An unknown class id gives false.
bool PendingListHasSubclassOf(const PendingComponentList& list, int32_t classId)
{
    const TypeInfo* base = FindTypeById(classId);
    if (!base)
        return false;
    for (const PendingComponent& entry : list)
    {
        const TypeInfo* type = FindTypeById(entry.classId);
        if (type && type->IsDerivedFrom(base))
            return true;
    }
    return false;
}

// A null on either side is no match, so callers may pass classes they failed to find.
static bool IsOrDerives(ScriptClass* klass, ScriptClass* base)
{
    return klass && base && (klass == base || ScriptClassIsSubclassOf(klass, base));
}

static ScriptClass* CoreScriptClassOf(const TypeInfo* type)
{
    return type ? GetCoreScriptClassOfClassIndex(type->classIndex) : nullptr;
}

// Native entries carry no script class, so they are compared through the core script class that
// stands for their native type. This lets a script requirement be met by a native component that
// is already planned, and the other way round.
bool PendingListHasScriptClass(const PendingComponentList& list, ScriptClass* scriptClass)
{
    for (const PendingComponent& entry : list)
    {
        ScriptClass* klass = entry.scriptClass ? entry.scriptClass : CoreScriptClassOf(FindTypeById(entry.classId));
        if (IsOrDerives(klass, scriptClass))
            return true;
    }
    return false;
}

static const ScriptComponent* AsScriptComponent(const Component* component)
{
    // The cast to SceneObject* selects the overload for scene objects. Passing a Component* would
    // pick this very function again and recurse without end.
    return AsScriptComponent(static_cast<SceneObject*>(const_cast<Component*>(component)));
}

// For native classes the type decides and managedType is ignored. For the script class id the
// first component in entity order whose class is managedType or derives from it is returned, and
// only if its script object exists.
Component* GetComponentOfClassOrScript(const Entity* entity, int32_t classId, ScriptClass* managedType)
{
    if (classId != kScriptComponentClassId)
    {
        const TypeInfo* type = FindTypeById(classId);
        return type ? entity->GetComponent(type) : nullptr;
    }
    if (!managedType)
        return nullptr;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        const ScriptComponent* script = AsScriptComponent(entity->GetComponentAtIndex(i));
        if (script && script->GetScriptObject() && IsOrDerives(script->GetScriptClass(), managedType))
            return entity->GetComponentAtIndex(i);
    }
    return nullptr;
}

// Unlike GetComponentOfClassOrScript, this wants the exact script class, not a derived one, and
// does not ask for a script object. A null scriptClass finds nothing, even if some script
// component has no class either.
Component* GetComponentByClassId(const Entity* entity, int32_t persistentClassId, ScriptClass* scriptClass)
{
    if (!entity)
        return nullptr;
    if (persistentClassId != kScriptComponentClassId)
    {
        const TypeInfo* type = FindTypeById(persistentClassId);
        return type ? entity->GetComponent(type) : nullptr;
    }
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        const ScriptComponent* script = AsScriptComponent(entity->GetComponentAtIndex(i));
        if (script && script->GetScriptClass() == scriptClass && scriptClass)
            return entity->GetComponentAtIndex(i);
    }
    return nullptr;
}

bool ComponentMatchesScriptClass(const Component* component, ScriptClass* scriptClass)
{
    if (!component)
        return false;
    const ScriptComponent* script = AsScriptComponent(component);
    // A script component is judged by its own class alone; a native one by the core script class
    // registered for its type, which may be null and then matches nothing.
    ScriptClass* klass = script ? script->GetScriptClass() : CoreScriptClassOf(component->GetTypeInfo());
    return IsOrDerives(klass, scriptClass);
}

// Returns false when a script that is, or derives from, the governing class is already attached,
// and hands that script's class out in clashingClass. Without a governing class this check sets no
// limit and returns true. Both out parameters are written on every path, so callers need not clear
// them.
bool CheckScriptClassUnique(const Entity* entity, ScriptClass* scriptClass, ScriptClass*& governingClass,
                            ScriptClass*& clashingClass)
{
    governingClass = GetGoverningScriptClass(scriptClass);
    clashingClass = nullptr;
    if (!governingClass)
        return true;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        const ScriptComponent* script = AsScriptComponent(entity->GetComponentAtIndex(i));
        ScriptClass* klass = script ? script->GetScriptClass() : nullptr;
        if (IsOrDerives(klass, governingClass))
        {
            clashingClass = klass;
            return false;
        }
    }
    return true;
}

// ---- adding components with their requirements ----

MessageDescriptor kComponentAddedMessage = {"ComponentAdded", 0, kNoMessageId, &Component::s_TypeInfo, 0};

namespace
{

// Registers the message descriptor during static initialization. The descriptor is defined above
// this object in the same file, so it is initialized before this constructor uses it.
struct ComponentAddedMessageAtStartup
{
    ComponentAddedMessageAtStartup() { AddMessageDescriptor(&kComponentAddedMessage); }
} s_ComponentAddedMessageAtStartup;

constexpr const char* kAlternativeSeparator = " or ";

// Replaces the earlier text rather than adding to it. Callers that do not want a reason pass null.
void SetMessage(String* message, const LabeledString& text)
{
    if (message)
        *message = text.CStr();
}

const char* ClassName(int32_t classId)
{
    const TypeInfo* type = FindTypeById(classId);
    return type && type->name ? type->name : "(unknown class)";
}

// The first entry that is-a any of the classes; null when none.
const PendingComponent* FindPendingSubclassOfAny(const PendingComponentList& list, const DynamicArray<int32_t>& classes)
{
    for (int32_t other : classes)
    {
        const TypeInfo* base = FindTypeById(other);
        if (!base)
            continue;
        for (const PendingComponent& entry : list)
        {
            const TypeInfo* type = FindTypeById(entry.classId);
            if (type && type->IsDerivedFrom(base))
                return &entry;
        }
    }
    return nullptr;
}

// The caller must choose among the concrete classes that would do.
void RefuseAbstractRequirement(const Entity* entity, int32_t required, String* message)
{
    // Without a receiver for the text there is no need to collect the classes; the refusal itself
    // is the caller's false.
    if (!message)
        return;
    DynamicArray<int32_t> concrete(MemoryCategory::Temporary);
    CollectDerivedClassIds(required, concrete, true);
    String choices;
    for (int32_t id : concrete)
    {
        // The separator goes in front of every entry but the first: two classes A and B become 'A'
        // or 'B'.
        if (!choices.empty())
            choices += kAlternativeSeparator;
        choices += FormatToString("'%s'", ClassName(id)).CStr();
    }
    concrete.Free();
    SetMessage(message, FormatToString("Adding a component to entity '%s' requires one of %s, which "
                                       "cannot be added on its own; add one of them first.",
                                       entity->GetName(), choices.c_str()));
}

// True means the requirement is met or now planned. An unknown class id counts as met. A component
// of the class or of a derived one is enough, whether on the entity or in visited. An abstract
// class is refused instead of picking one of its derived classes, because that choice belongs to
// the caller.
bool PlanRequirement(const Entity* entity, int32_t required, PendingComponentList& creationOrder,
                     PendingComponentList& visited, String* message)
{
    const TypeInfo* type = FindTypeById(required);
    if (!type)
        return true;
    if (entity->GetComponent(type) || PendingListHasSubclassOf(visited, required))
        return true;
    if (type->isAbstract)
    {
        RefuseAbstractRequirement(entity, required, message);
        return false;
    }
    return PlanComponentAddition(entity, required, nullptr, creationOrder, visited, message);
}

bool EntityHasScriptClass(const Entity* entity, ScriptClass* klass)
{
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        if (ComponentMatchesScriptClass(entity->GetComponentAtIndex(i), klass))
            return true;
    }
    return false;
}

} // namespace

// Checks whether the class can be added and appends it, after its requirements, to creationOrder.
// The entity must not be null. On false the message tells the first reason met, and both lists may
// hold entries of the unfinished plan, so they must not be used for creation. It calls itself
// through PlanRequirement and PlanScriptRequirements with the same two lists.
bool PlanComponentAddition(const Entity* entity, int32_t classId, ScriptClass* scriptClass,
                           PendingComponentList& creationOrder, PendingComponentList& visited, String* message)
{
    if (entity->GetActivationState() & kBeingDestroyed)
    {
        SetMessage(message, FormatToString("Cannot add a component to entity '%s' while it is being destroyed.",
                                           entity->GetName()));
        return false;
    }
    const TypeInfo* type = FindTypeById(classId);
    if (!type || !type->IsDerivedFrom(Component::GetClassTypeInfo()))
    {
        SetMessage(message, FormatToString("'%s' is not a component class.", ClassName(classId)));
        return false;
    }
    if (const Component* existing = entity->FindConflictingComponent(classId))
    {
        SetMessage(message, FormatToString("Cannot add '%s' to entity '%s': it conflicts with the '%s' already there.",
                                           ClassName(classId), entity->GetName(), existing->GetTypeName()));
        return false;
    }
    const DynamicArray<int32_t>& conflicts = GetConflictingComponentClasses(classId);
    // Nothing planned is attached yet, so the test against the entity above cannot see it. Two
    // requirements that exclude each other are caught here.
    if (const PendingComponent* planned = FindPendingSubclassOfAny(visited, conflicts))
    {
        SetMessage(message, FormatToString("Cannot add '%s' to entity '%s' together with '%s': they conflict.",
                                           ClassName(planned->classId), entity->GetName(), ClassName(classId)));
        return false;
    }
    // Conflicts with attached components have returned already, so a refusal here can only mean
    // that the class is present and does not allow several. The message relies on that order.
    if (!CanAddComponentOfClass(entity, classId))
    {
        SetMessage(message, FormatToString("Entity '%s' already has a '%s', and it can carry only one.",
                                           entity->GetName(), ClassName(classId)));
        return false;
    }
    // Both conditions are needed: the visibility bit alone does not block an entity that is not
    // persistent.
    if (entity->IsPersistent() && (entity->GetVisibilityFlags() & kFixedComponentsVisibilityBit))
    {
        SetMessage(message, FormatToString("The components of the stored entity '%s' cannot be changed.",
                                           entity->GetName()));
        return false;
    }
    if (type->isAbstract)
    {
        SetMessage(message, FormatToString("Cannot add '%s': the class is abstract.", ClassName(classId)));
        return false;
    }
    // Entered before the requirements are followed, while creationOrder gets the class only after
    // them. If A requires B and B requires A, planning A puts A in visited, then B; B's
    // requirement finds A there and stops. The creation order comes out as B, A. Entering A later
    // would let the two call each other endlessly.
    visited.PushBack({classId, scriptClass});
    // A class already planned or already on the entity is skipped, which also
    // ends cycles of requirements.
    const DynamicArray<int32_t>& required = GetRequiredComponentClasses(classId);
    for (uint32_t i = 0; i < required.size(); ++i)
    {
        if (!PlanRequirement(entity, required[i], creationOrder, visited, message))
            return false;
    }
    if (classId == kScriptComponentClassId && scriptClass)
    {
        // A script class without a record skips this validation; it is later bound by its class
        // instead of by its asset.
        if (SceneObject* record = FindScriptRecord(scriptClass); record && !ValidateScriptRecord(record, message))
            return false;
        ScriptClass* governing = nullptr;
        ScriptClass* clashing = nullptr;
        if (!CheckScriptClassUnique(entity, scriptClass, governing, clashing))
        {
            const char* scriptName = GetScriptClassName(scriptClass);
            scriptName = scriptName ? scriptName : "";
            // The wording depends on where the limit comes from. If B derives from A and A is the
            // governing class, adding B to an entity that has an A gives the second text; adding A
            // itself gives the first.
            SetMessage(message, governing == scriptClass
                                    ? FormatToString("Entity '%s' already has the script '%s', which it can carry "
                                                     "only once.",
                                                     entity->GetName(), scriptName)
                                    : FormatToString("Entity '%s' already has a script of the kind of '%s', which it "
                                                     "can carry only once.",
                                                     entity->GetName(), scriptName));
            return false;
        }
        if (!PlanScriptRequirements(scriptClass, entity, creationOrder, visited, message))
            return false;
    }
    // Reached only when all requirements are planned, so they are created before the component
    // that needs them, and the class first asked for ends up last.
    creationOrder.PushBack({classId, scriptClass});
    return true;
}

// Calls a script method of the RequireComponentAttribute class with the type object of scriptClass
// and returns the array of required types. Null means that the class, the attribute or the method
// is missing, or that the call threw; the exception is not passed on.
ScriptObject* GetRequiredScriptTypes(ScriptClass* scriptClass)
{
    const CoreScriptClassTable* table = PeekCoreScriptClasses();
    ScriptClass* attribute = table ? table->RequireComponentAttribute : nullptr;
    if (!scriptClass || !attribute)
        return nullptr;
    const ScriptMethodRef method = ScriptClass::FindMethod(kRequiredScriptTypesMethodName, attribute, attribute);
    if (method.IsNull())
        return nullptr;
    void* arguments[1] = {GetScriptTypeObject(scriptClass)};
    ScriptObject* exception = nullptr;
    ScriptObject* types = InvokeScriptMethod(method, nullptr, arguments, &exception);
    return exception ? nullptr : types;
}

// Each required type is tried as a native component first and as a script with a record second. A
// type that is neither is passed over without failing the plan. False comes back only when a type
// that was resolved is refused.
bool PlanScriptRequirements(ScriptClass* scriptClass, const Entity* entity, PendingComponentList& creationOrder,
                            PendingComponentList& visited, String* message)
{
    ScriptObject* types = GetRequiredScriptTypes(scriptClass);
    const uint32_t count = GetScriptArrayLength(types);
    for (uint32_t i = 0; i < count; ++i)
    {
        ScriptObject* typeObject = *ScriptArrayElementRefAddress(types, i);
        ScriptClass* required = typeObject ? ClassFromTypeObject(typeObject) : nullptr;
        // Checked again for each element, because planning an earlier one may have added this type
        // to visited through its own requirements.
        if (!required || PendingListHasScriptClass(visited, required) || EntityHasScriptClass(entity, required))
            continue;
        // The engine's own classes stand for native components of the same name.
        int32_t classId = -1;
        const char* nameSpace = GetScriptClassNamespace(required);
        if (nameSpace && CompareCStringsIgnoreCase(nameSpace, kEngineScriptNamespace) == 0)
        {
            const TypeRegistry* registry = GetTypeRegistry();
            const TypeInfo* type = registry ? registry->FindByName(GetScriptClassName(required), false) : nullptr;
            // The id stays -1 when the registry is absent or does not know the name, and the type
            // is then tried as a script below.
            classId = type ? type->persistentClassId : -1;
        }
        ScriptClass* requiredScript = nullptr;
        const TypeInfo* type = classId == -1 ? nullptr : FindTypeById(classId);
        // Finding a native type by name is not enough: one that is not a component also goes the
        // script way, where the id is replaced by that of the script component.
        if (!type || !type->IsDerivedFrom(Component::GetClassTypeInfo()))
        {
            // A script class: one without a record is not a script that can be added.
            SceneObject* record = FindScriptRecord(required);
            const ComponentScriptRecordHooks* hooks = GetComponentScriptRecordHooks();
            if (!record || !hooks)
                continue;
            classId = kScriptComponentClassId;
            requiredScript = hooks->recordClass(record);
            type = FindTypeById(classId);
        }
        // Caught before PlanComponentAddition, whose own refusal of an abstract class would not
        // list the classes to choose from.
        if (type && type->isAbstract)
        {
            RefuseAbstractRequirement(entity, classId, message);
            return false;
        }
        if (!PlanComponentAddition(entity, classId, requiredScript, creationOrder, visited, message))
            return false;
    }
    return true;
}

// Turns the status of a script record into a yes or a reason; 0 is the only status that passes.
// The order of the tests matters: status -3 is reported first, then the type flag, then the rest.
// A record with the flag set and status -4 is therefore reported as belonging to the authoring
// tools, not as abstract.
bool ValidateScriptRecord(SceneObject* record, String* message)
{
    const ComponentScriptRecordHooks* hooks = GetComponentScriptRecordHooks();
    if (!record || !hooks)
    {
        SetMessage(message, FormatToString("The script cannot be added: it has no script record."));
        return false;
    }
    const int32_t status = hooks->recordStatus(record);
    if (status == 0)
        return true;
    // The local string keeps the characters alive that n points to in the messages below.
    const String name = hooks->recordName(record);
    const char* n = name.c_str();
    if (status == -3)
        SetMessage(message, FormatToString("The script '%s' cannot be added: its class could not be loaded.", n));
    else if (hooks->recordTypeFlag(record))
        SetMessage(message, FormatToString("The script '%s' cannot be added: it belongs to the authoring tools.", n));
    else if (status == -1)
        SetMessage(message, FormatToString("The script '%s' cannot be added: its class has not been looked at yet.", n));
    else if (status == -4)
        SetMessage(message, FormatToString("The script '%s' cannot be added: its class is abstract.", n));
    else if (status == -5)
        SetMessage(message, FormatToString("The script '%s' cannot be added: its class does not match its file name.",
                                           n));
    else if (status == -6)
        SetMessage(message, FormatToString("The script '%s' cannot be added: its class is generic.", n));
    else
        SetMessage(message, FormatToString("The script '%s' cannot be added: it is not a component script.", n));
    return false;
}

// Makes one planned component without checking the rules again, apart from a second transform.
// Null means failure, with the reason in message. The order is fixed: attach, bind the script,
// reset, announce, wake. A script record takes precedence over scriptClass when both are given.
Component* CreateAndAttachComponent(String* message, int32_t classId, Entity* entity, ScriptClass* scriptClass,
                                    SceneObject* scriptRecord)
{
    const TypeInfo* transformType = FindTypeById(kTransformClassId);
    if (classId == kTransformClassId && transformType && entity->GetComponentExact(transformType))
    {
        SetMessage(message, FormatToString("Entity '%s' already has a '%s'.", entity->GetName(), ClassName(classId)));
        return nullptr;
    }
    SceneObject* object = CreateObjectOfType(FindTypeById(classId), 0, kObjectSystemCategory, kCreateRegisteredLocked);
    if (!object)
    {
        SetMessage(message, FormatToString("Could not create a '%s'.", ClassName(classId)));
        return nullptr;
    }
    object->Reset();
    Component* component = static_cast<Component*>(object);
    entity->AddComponentRaw(component);
    // Flags and message mask are set before the script is bound, so its construction already meets
    // a component that matches its entity.
    component->SetVisibilityFlags(entity->GetVisibilityFlags());
    entity->UpdateMessageMask();
    // A script is bound (to its asset, else to a new instance of its class)
    // before the component is announced and woken, so that neither sees a
    // script component without its script. Its construction may destroy it.
    ScriptComponent* script =
        (scriptClass || scriptRecord) && !IsTransformClass(classId) ? AsScriptComponent(object) : nullptr;
    if (script)
    {
        // The id is read while the script surely exists. After the binding the pointer may dangle,
        // so it is only compared with what the id finds and not dereferenced until they are known
        // to match.
        const InstanceId id = script->GetInstanceId();
        if (scriptRecord)
            script->SetScriptAsset(scriptRecord->GetInstanceId(), nullptr);
        else
            script->SetScriptClass(scriptClass, nullptr);
        if (FindLiveObject(id) != script)
        {
            const char* name = GetScriptClassName(scriptClass);
            SetMessage(message, FormatToString("The script '%s' destroyed its component on '%s' while it was made.",
                                               name ? name : "", entity->GetName()));
            return nullptr;
        }
    }
    // The first reset ran before the component had an entity or a script; this one runs with both
    // in place.
    object->Reset();
    object->AfterReset();
    if (IsTransformClass(classId))
        entity->EnsureSingleTransform(classId == kTransformClassId, true);
    MessageData data{Component::GetClassTypeInfo(), reinterpret_cast<uintptr_t>(component), 0};
    // Receivers get the component bound and reset but not yet woken.
    entity->SendMessage(kComponentAddedMessage, data);
    component->WakeAfterLoad(kMadeInCodeWakeMode);
    return component;
}

// Returns the component asked for, or null when the plan was refused or that component could not
// be made. A refusal replaces the text in message, while creation failures are appended to it, one
// per line.
Component* AddComponentWithRequirements(Entity* entity, int32_t classId, ScriptClass* scriptClass, String* message)
{
    if (!entity)
        return nullptr;
    PendingComponentList creationOrder(MemoryCategory::Temporary);
    PendingComponentList visited(MemoryCategory::Temporary);
    Component* last = nullptr;
    if (PlanComponentAddition(entity, classId, scriptClass, creationOrder, visited, message))
    {
        String failures;
        // A failed entry does not stop the later ones. If X requires Y, the order is Y, X; should
        // Y fail, X is still made and returned, with Y's reason in the message. Since X is last,
        // its result is what remains in last.
        for (const PendingComponent& planned : creationOrder)
        {
            // A fresh string for each entry, because an empty one is how success is told from
            // failure.
            String failure;
            last = CreateAndAttachComponent(&failure, planned.classId, entity, planned.scriptClass,
                                            FindScriptRecord(planned.scriptClass));
            if (!failure.empty())
            {
                if (!failures.empty())
                    failures += "\n";
                failures += failure;
            }
        }
        if (message && !failures.empty())
            *message += failures;
    }
    creationOrder.Free();
    visited.Free();
    return last;
}

// Accepts the name with or without the engine's namespace prefix. Native types are looked up
// before script records, so a native type wins when both have the name. A null entity or name
// returns null and leaves the message untouched.
Component* AddComponentByName(Entity* entity, const char* className, String* message)
{
    if (!entity || !className)
        return nullptr;
    const size_t prefixLength = std::strlen(kEngineScriptNamespacePrefix);
    if (std::strncmp(className, kEngineScriptNamespacePrefix, prefixLength) == 0)
        className += prefixLength;
    const TypeRegistry* registry = GetTypeRegistry();
    const TypeInfo* type = registry ? registry->FindByName(className, false) : nullptr;
    if (type && type->IsDerivedFrom(Component::GetClassTypeInfo()))
        return AddComponentWithRequirements(entity, type->persistentClassId, nullptr, message);
    // Scripts are tried only when no native type has the name. A native type that is not a
    // component leads to the error below instead.
    if (!type)
    {
        const ComponentScriptRecordHooks* hooks = GetComponentScriptRecordHooks();
        SceneObject* record = hooks ? hooks->findRecordByName(className) : nullptr;
        if (ScriptClass* klass = record ? hooks->recordClass(record) : nullptr)
            return AddComponentWithRequirements(entity, kScriptComponentClassId, klass, message);
    }
    SetMessage(message, type ? FormatToString("'%s' is not a component class.", className)
                             : FormatToString("There is no component class named '%s'.", className));
    return nullptr;
}

// furtherNames may be null; otherwise it must end with a null entry, which is what stops the loop.
// With first name A and further names B, null, a failure of A is logged under the first line
// constant and one of B under the second. A failure does not keep the remaining names from being
// tried, and a null first name adds nothing.
void AddComponentsByName(Entity* entity, const char* firstName, const char* const* furtherNames)
{
    const char* name = firstName;
    int line = kAddFirstComponentFailedLine;
    for (uint32_t next = 0; name; line = kAddFurtherComponentFailedLine)
    {
        String message;
        if (!AddComponentByName(entity, name, &message))
            LogMessage(message.c_str(), 0, __FILE__, line, 1);
        name = furtherNames ? furtherNames[next++] : nullptr;
    }
}

// The entity is named, woken and, if asked, activated before its first component is added. It is
// returned even when some components failed; those failures are only logged.
Entity* CreateEntityWithComponentsEx(const char* name, bool activate, uint32_t visibilityFlags,
                                     const char* firstName, const char* const* furtherNames)
{
    SceneObject* object =
        CreateObjectOfType(Entity::GetClassTypeInfo(), 0, kObjectSystemCategory, kCreateRegisteredLocked);
    if (!object)
        return nullptr;
    Entity* entity = static_cast<Entity*>(object);
    entity->Reset();
    // Has to come before the components are added, since each copies the entity's flags when it is
    // attached.
    entity->SetVisibilityFlags(visibilityFlags);
    entity->SetName(name);
    entity->WakeAfterLoad(kMadeInCodeWakeMode);
    if (activate)
        entity->Activate();
    AddComponentsByName(entity, firstName, furtherNames);
    return entity;
}

Entity* CreateEntityWithComponents(const char* name, const char* firstName, const char* const* furtherNames)
{
    return CreateEntityWithComponentsEx(name, true, 0, firstName, furtherNames);
}
