/*
 * Implements the script calls on entities: creating them and their primitives, finding them by
 * path or tag, reading and changing their state, adding and finding components, and sending
 * messages. Instance calls first resolve the managed object to its entity, then work on the native
 * side and wrap the result for the script. Searches walk the two lists of active entities, so an
 * inactive entity is not a starting point. Component lookups fill one query record that a shared
 * search carries out. Failures to add a component or set a tag are logged, while other bad
 * requests raise. Name and function tables at the end are matched by position.
 */
#include "bindings/EntityBindings.h"

#include "resources/objects/ComponentCreation.h"
#include "core/log/LogMessage.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "resources/BuiltinResources.h"
#include "object/Entity.h"
#include "object/LayerTagManager.h"
#include "resources/Scene.h"
#include "scene/transform/Transform.h"
#include "bindings/ComponentBindings.h"
#include "bindings/ScriptObjectQueries.h"
#include "core/script/ScriptRuntimeApi.h"
#include "scene/script/ScriptWrappers.h"
#include "scene/script/ScriptComponent.h"
#include "scene/script/ScriptMessages.h"
#include "script/manager/ScriptClassRecord.h"
#include "script/manager/ScriptComponentSearch.h"
#include "script/manager/ScriptManager.h"
#include "object/types/TypeRegistry.h"
#include "app/ModuleInterfaces.h"
#include "physics/Collider.h"
#include "physics/PrimitiveColliders.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace
{

// Log entries carry this name and the small fixed numbers below instead of __FILE__ and __LINE__,
// so an entry keeps its position when the source is edited. Each number must stay unique within
// the file to tell the messages apart.
constexpr const char* kSourceFile = "EntityBindings.cpp";
constexpr int kNullTagSetLine = 1;
constexpr int kUnknownTagSetLine = 2;
constexpr int kAddByNameFailedLine = 3;
constexpr int kAddByTypeFailedLine = 4;
constexpr int kAddByTypeNoClassLine = 5;
constexpr int kAddByTypeBaseClassLine = 6;
constexpr int kAddByTypeUnknownClassLine = 7;
constexpr int kPrimitiveMeshMissingLine = 8;
// A class that cannot be had at all.
constexpr uint32_t kAddMissingClassMode = 512;
constexpr uint32_t kErrorMode = 1;
constexpr uint32_t kAddByNameErrorMode = 4;

Entity* EntityOf(ScriptObject* self)
{
    return GetNativeReceiver<Entity>(self);
}

ScriptClass* EntityScriptClass()
{
    return FindScriptClassForType(Entity::GetClassTypeInfo());
}

// The entities of both active lists, tagged ones first; stops when the
// visitor returns false.
template <class Visit> void ForEachActiveEntity(Visit visit)
{
    for (int32_t list = 0; list < 2; ++list)
    {
        ListNode* head = GetActiveEntityList(list);
        if (!head)
            continue;
        for (ListNode* node = head->next; node && node != head; node = node->next)
            if (!visit(static_cast<ActiveEntityNode*>(node)->entity))
                return;
    }
}

// Tolerates a null entity, so callers can pass a child transform's entity unchecked. The
// comparison is exact, including upper and lower case.
bool NameIs(const Entity* entity, std::string_view name)
{
    return entity && name == entity->GetName();
}

// The rest of the path below the transform, one child name per segment.
Entity* FollowPath(Transform* from, std::string_view rest)
{
    // With "Arm/Hand" the first round takes "Arm" and leaves "Hand", the second takes "Hand" and
    // leaves nothing. An empty path skips the loop and gives the starting transform's own entity.
    while (!rest.empty())
    {
        const size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        // The missing slash has to be handled apart: npos + 1 wraps round to 0, so the last
        // segment would be left in place and searched for again one level down.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty segments are skipped, so "Arm//Hand" and "Arm/Hand/" lead to the same entity as
        // "Arm/Hand".
        if (segment.empty())
            continue;
        Transform* next = nullptr;
        for (int32_t i = 0; i < from->GetChildCount(); ++i)
        {
            auto* child = static_cast<Transform*>(from->GetChildTransform(i));
            if (child && NameIs(child->GetEntity(), segment))
            {
                // The first child with the name is taken, in child order. If the path breaks off
                // further down, a later sibling of the same name is not tried.
                next = child;
                break;
            }
        }
        if (!next)
            return nullptr;
        from = next;
    }
    return from->GetEntity();
}

// How a primitive's collider is made to fit its mesh once the mesh is set.
enum class ColliderFit
{
    AsAdded,  // the sphere's defaults already are the unit sphere
    Capsule,  // the built-in capsule and cylinder: radius 0.5, height 2
    FromMesh, // a box round the mesh, or the mesh itself
};
// The primitive kinds scripts create, in kind order, with their entity's name,
// their built-in mesh and their collider.
struct PrimitiveShape
{
    const char* name;
    const char* mesh;
    const char* collider;
    ColliderFit fit;
};
// Indexed directly by kind, so the order is part of the contract with scripts: kind 3 is the cube.
// The capsule and the cylinder share one collider class and one fit.
constexpr PrimitiveShape kPrimitiveShapes[] = {
    {"Sphere", "Sphere.mesh", "SphereCollider", ColliderFit::AsAdded},
    {"Capsule", "Capsule.mesh", "CapsuleCollider", ColliderFit::Capsule},
    {"Cylinder", "Cylinder.mesh", "CapsuleCollider", ColliderFit::Capsule},
    {"Cube", "Cube.mesh", "BoxCollider", ColliderFit::FromMesh},
    {"Plane", "Plane.mesh", "MeshCollider", ColliderFit::FromMesh},
    {"Quad", "Quad.mesh", "MeshCollider", ColliderFit::FromMesh},
};
// Catches a row that is missing or one too many, but not two rows that have changed places.
static_assert(std::size(kPrimitiveShapes) == size_t(kPrimitiveKindCount));
constexpr float kPrimitiveCapsuleRadius = 0.5f;
constexpr float kPrimitiveCapsuleHeight = 2.0f;

// The entity's component of a class the registry knows now; null when the
// class is not registered (a player without 3D physics).
template <class T> T* RegisteredComponent(Entity& entity, int32_t classId)
{
    const TypeInfo* type = FindTypeById(classId);
    return type ? static_cast<T*>(entity.GetComponent(type)) : nullptr;
}

// Has to run after the mesh has been set, since the FromMesh case takes its size from it. A
// collider that is not there is passed over silently.
void FitPrimitiveCollider(Entity& entity, ColliderFit fit)
{
    if (fit == ColliderFit::AsAdded)
        return;
    if (fit == ColliderFit::Capsule)
    {
        auto* capsule = RegisteredComponent<CapsuleCollider>(entity, kCapsuleColliderClassId);
        if (!capsule)
            return;
        // The module keeps a live shape and its body's mass in step.
        if (PhysicsModuleInterface* physics = GetPhysicsModule())
            physics->SetCapsuleValue(capsule, kPrimitiveCapsuleRadius);
        else
            capsule->SetRadius(kPrimitiveCapsuleRadius);
        capsule->SetHeight(kPrimitiveCapsuleHeight);
        return;
    }
    // Made again now that the mesh and the renderer are there to fit.
    if (auto* collider = RegisteredComponent<Collider>(entity, kColliderClassId))
    {
        // The collider was added before the entity had a mesh, so it is taken through reset and
        // wake once more, in that order, to pick the mesh up.
        collider->Reset();
        collider->AfterReset();
        collider->WakeAfterLoad(0);
    }
}

// The common starting point of the lookups below: one result, searched on the entity itself.
// Callers change just the fields in which they differ; whatever they leave alone keeps the default
// of ComponentQuery.
ComponentQuery Query(ScriptObject* self, ScriptObject* type)
{
    ComponentQuery query;
    query.entity = EntityOf(self);
    query.type = type;
    query.single = 1;
    query.typedArray = 1;
    return query;
}

} // namespace

// Finds an active entity by name or by a path of names. "/Root/Arm" accepts only a "Root" without
// a parent, while "Root/Arm" may start at an entity of any depth. The first name is matched
// against the active lists and the rest is followed down through the children.
Entity* FindEntityByPath(const char* path)
{
    if (!path)
        return nullptr;
    std::string_view text(path);
    const bool rootsOnly = !text.empty() && text[0] == '/';
    if (rootsOnly)
        text.remove_prefix(1);
    const size_t slash = text.find('/');
    const std::string_view first = text.substr(0, slash);
    // "Root/Arm/Hand" splits into "Root" and "Arm/Hand". A path without a slash leaves the rest
    // empty, and FollowPath then returns the matched entity itself.
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    Entity* found = nullptr;
    ForEachActiveEntity([&](Entity* entity) {
        if (!NameIs(entity, first))
            return true;
        auto* transform = static_cast<Transform*>(entity->GetTransform());
        // A match of the wrong kind only skips this entity; the walk goes on, as another one may
        // carry the same name.
        if (!transform || (rootsOnly && transform->GetParent()))
            return true;
        Entity* reached = FollowPath(transform, rest);
        // Children are reached through the hierarchy and not through the active lists, so an
        // inactive one can turn up here. It is rejected and the search goes on with the next
        // entity that has the first name.
        if (reached && reached->IsEffectivelyActive())
        {
            found = reached;
            return false;
        }
        return true;
    });
    return found;
}

// Called for a script object that already exists but has no entity yet. The entity is made with
// just a transform and then bound to self; when it cannot be made, the raise comes before the
// binding, so self stays unbound.
void EntityConstruct(ScriptObject* self, ScriptObject* name)
{
    // A null name makes an entity without a name.
    const String text = name ? ScriptStringToStdString(name) : String();
    Entity* entity = CreateEntityWithComponents(text.c_str(), "Transform", nullptr);
    if (!entity)
        RaiseInvalidOperation("The entity could not be made.");
    BindScriptObject(self, entity);
}

// The range is tested here as well as in CreatePrimitiveNamed, because the table is read for the
// name before that call.
Entity* CreatePrimitiveEntity(int32_t kind)
{
    if (kind < 0 || kind >= kPrimitiveKindCount)
        return nullptr;
    return CreatePrimitiveNamed(kPrimitiveShapes[kind].name, kind);
}

// Builds the entity with its parts, then sets mesh, collider and material in turn. It returns null
// for an unknown kind or a failed creation; a missing mesh or default material still gives an
// entity.
Entity* CreatePrimitiveNamed(const char* name, int32_t kind)
{
    if (kind < 0 || kind >= kPrimitiveKindCount)
        return nullptr;
    const PrimitiveShape& shape = kPrimitiveShapes[kind];
    // The list of component names must end in null, as no count is passed along.
    const char* const parts[] = {"MeshHolder", shape.collider, "RigidMeshRenderer", nullptr};
    Entity* entity = CreateEntityWithComponents(name ? name : "", "Transform", parts);
    if (!entity)
        return nullptr;
    const BuiltinResourceTable* table = GetBuiltinResourceTable();
    auto* mesh = table ? static_cast<Mesh*>(table->GetResource(Mesh::GetClassTypeInfo(), shape.mesh)) : nullptr;
    if (!mesh)
    {
        // The message is cut off at 159 characters if it is longer. The error is tied to the
        // entity, and the function carries on without a mesh.
        char text[160];
        std::snprintf(text, sizeof text, "The built-in mesh %s is missing: the primitive %s shows nothing.", shape.mesh,
                      shape.name);
        LogMessage(text, 0, kSourceFile, kPrimitiveMeshMissingLine, kErrorMode, entity, entity->GetInstanceId());
    }
    else if (MeshHolder* holder = entity->GetComponent<MeshHolder>())
        holder->SetMesh(mesh);
    // Must stay below SetMesh: a collider fitted earlier would have no mesh to take its size from.
    FitPrimitiveCollider(*entity, shape.fit);
    if (RigidMeshRenderer* renderer = entity->GetComponent<RigidMeshRenderer>())
    {
        // The single slot is made first, because the material is then written to slot 0.
        renderer->SetSingleMaterialSlot();
        if (Material* material = GetDefaultMaterial())
            renderer->SetMaterialNoNotify(material->GetInstanceId(), 0);
    }
    return entity;
}

ScriptObject* EntityCreatePrimitive(int32_t kind)
{
    // Tested here too, so that a script gets an exception naming the valid range instead of null,
    // and so that the failure message below can index the table. Kind 6 gives "There is no
    // primitive of kind 6 (0 to 5)."
    if (kind < 0 || kind >= kPrimitiveKindCount)
        RaiseArgumentException("There is no primitive of kind %d (0 to %d).", kind, kPrimitiveKindCount - 1);
    Entity* entity = CreatePrimitiveEntity(kind);
    if (!entity)
        RaiseInvalidOperation("The primitive %s could not be made.", kPrimitiveShapes[kind].name);
    return ScriptObjectResult(entity);
}

// Goes from id to native type to script class to type object, and gives null as soon as one step
// finds nothing.
ScriptObject* EntityManagedTypeOfTypeId(int32_t persistentClassId)
{
    const TypeInfo* type = FindTypeById(persistentClassId);
    ScriptClass* klass = type ? FindScriptClassForType(type) : nullptr;
    return klass ? GetScriptTypeObject(klass) : nullptr;
}

ScriptObject* EntityFindByPath(ScriptObject* path)
{
    if (!path)
        return nullptr;
    return ScriptObjectResult(FindEntityByPath(ScriptStringToStdString(path).c_str()));
}

// The tag name is turned into its index once, before the walk, so that each entity costs one
// comparison of numbers. The first match in list order wins, and tagged entities come first in
// that order.
ScriptObject* EntityFindWithTag(ScriptObject* tag)
{
    const int32_t index = TagIndexFromScriptString(tag);
    Entity* found = nullptr;
    ForEachActiveEntity([&](Entity* entity) {
        if (int32_t(entity->GetTag()) != index)
            return true;
        found = entity;
        return false;
    });
    return ScriptObjectResult(found);
}

ScriptObject* EntityFindAllWithTag(ScriptObject* tag)
{
    const int32_t index = TagIndexFromScriptString(tag);
    DynamicArray<SceneObject*> found(MemoryCategory::Temporary);
    // The visitor returns true even on a match, so the walk covers both lists. Inactive entities
    // are not in them and so are not found.
    ForEachActiveEntity([&](Entity* entity) {
        if (int32_t(entity->GetTag()) == index)
            found.PushBack(entity);
        return true;
    });
    return NewScriptWrapperArray(EntityScriptClass(), found.data(), found.size());
}

ScriptObject* EntityGetTransform(ScriptObject* self)
{
    return ScriptObjectResult(EntityOf(self)->GetTransform());
}

// The handle goes out through a pointer, and a null pointer is tolerated. The scene is found
// through the transform, not stored on the entity.
void EntityGetScene(ScriptObject* self, int32_t* scene)
{
    // The scene's handle, the one the scene bindings take; 0 for none.
    auto* transform = static_cast<Transform*>(EntityOf(self)->GetTransform());
    const Scene* owner = SceneOfTransform(transform);
    if (scene)
        *scene = owner ? owner->GetHandle() : 0;
}

uint32_t EntityGetLayer(ScriptObject* self)
{
    return EntityOf(self)->GetLayer();
}

// The cast turns -1 into 4294967295, so one comparison against the upper limit is enough to refuse
// both kinds of bad layer.
void EntitySetLayer(ScriptObject* self, int32_t layer)
{
    // Negative layers are as far out of range as 32 and above.
    EntityOf(self)->SetLayer(uint32_t(layer));
}

uint8_t EntityGetActiveSelf(ScriptObject* self)
{
    return ScriptBoolResult(EntityOf(self)->GetActiveSelf());
}

uint8_t EntityGetActiveInHierarchy(ScriptObject* self)
{
    return ScriptBoolResult(EntityOf(self)->IsEffectivelyActive());
}

// Changes the entity's own flag. Whether it is active in the hierarchy also depends on its
// parents, which is why the two getters above can give different answers.
void EntitySetActive(ScriptObject* self, uint8_t value)
{
    EntityOf(self)->SetActive(ScriptBoolArgument(value));
}

void EntitySetActiveRecursively(ScriptObject* self, uint8_t value)
{
    EntityOf(self)->SetSubtreeActiveSelf(ScriptBoolArgument(value));
}

// Answers false for any entity; the receiver is still resolved first, as in the other instance
// calls.
uint8_t EntityIsStatic(ScriptObject* self)
{
    EntityOf(self);
    return 0;
}

// Compares indices and not texts, so the given name is looked up once and the entity's tag needs
// no lookup.
uint8_t EntityCompareTag(ScriptObject* self, ScriptObject* tag)
{
    Entity* entity = EntityOf(self);
    return ScriptBoolResult(TagIndexFromScriptString(tag) == int32_t(entity->GetTag()));
}

ScriptObject* EntityGetTag(ScriptObject* self)
{
    Entity* entity = EntityOf(self);
    const LayerTagManager* tags = GetLayerTagManager();
    // A missing tag manager is treated like a tag without a name: both end in the exception below,
    // so a script does not receive an empty tag.
    const char* name = tags ? tags->GetTagName(entity->GetTag()).CStr() : "";
    if (!name || !*name)
        RaiseEngineException("The entity's tag %u has no name.", unsigned(entity->GetTag()));
    return NewScriptString(name);
}

// A null or unknown name is logged against the entity and leaves its tag as it was; no exception
// reaches the script.
void EntitySetTag(ScriptObject* self, ScriptObject* tag)
{
    Entity* entity = EntityOf(self);
    if (!tag)
    {
        LogMessage("The tag name must not be null.", 0, kSourceFile, kNullTagSetLine, kErrorMode, entity,
                   entity->GetInstanceId());
        return;
    }
    const String text = ScriptStringToStdString(tag);
    const LayerTagManager* tags = GetLayerTagManager();
    // Without a tag manager the index is -1, so the name is reported as not defined.
    const int32_t index = tags ? tags->GetTagId(text.c_str()) : -1;
    if (index < 0)
    {
        char message[256];
        std::snprintf(message, sizeof message, "Tag: %s is not defined.", text.c_str());
        LogMessage(message, 0, kSourceFile, kUnknownTagSetLine, kErrorMode, entity, entity->GetInstanceId());
        return;
    }
    // The cast is sound for the sign because negative indices have returned above.
    entity->SetTag(uint16_t(index));
}

// The creation layer binds the class before the component wakes.
static Component* AddScriptComponentOfClass(Entity* entity, ScriptClass* klass, String& message)
{
    return AddComponentWithRequirements(entity, ScriptComponent::GetClassTypeInfo()->persistentClassId, klass,
                                        &message);
}

// Every failure below is a logged message with the entity's id and a null
// result: adding a component never throws into the script.
static ScriptObject* RefuseAddition(Entity* entity, const char* text, uint32_t mode, int line)
{
    LogMessage(text, 0, kSourceFile, line, mode, entity, entity->GetInstanceId());
    return nullptr;
}

// Decides first whether the class is a script or a native component. A class derived from the
// script base is added as a ScriptComponent carrying that class; another class is looked up among
// the native types by its name.
ScriptObject* EntityAddComponentOfType(ScriptObject* self, ScriptObject* type)
{
    Entity* entity = EntityOf(self);
    ScriptClass* klass = type ? ClassFromTypeObject(type) : nullptr;
    if (!klass)
        return RefuseAddition(entity, "AddComponent was given a type that is not a class.", kAddMissingClassMode,
                              kAddByTypeNoClassLine);
    ScriptClass* scriptBase = CoreScriptClasses().ComponentScriptClass;
    // The base class is turned away before the subclass test, since it has no script behaviour of
    // its own to run.
    if (scriptBase && klass == scriptBase)
        return RefuseAddition(entity, "The script base class itself cannot be added as a component.", kErrorMode,
                              kAddByTypeBaseClassLine);
    int32_t classId = -1;
    ScriptClass* scriptClass = nullptr;
    // Without a script base class no class counts as a script, and the name lookup in the other
    // branch decides.
    if (scriptBase && ScriptClassIsSubclassOf(klass, scriptBase))
    {
        // The script manager learns the class on its first addition.
        ScriptManager* manager = GetScriptManagerObject();
        // The record is made before the component is added and only when none exists, so repeated
        // additions of a class share one record.
        if (manager && !manager->FindClassRecord(klass))
            manager->AddClassRecord(CreateScriptClassRecord(klass, nullptr, 0));
        classId = ScriptComponent::GetClassTypeInfo()->persistentClassId;
        scriptClass = klass;
    }
    else
    {
        // Just the class name is used here, without its namespace. An id of -1 stands for both a
        // class without a name and a name the registry does not know.
        const char* name = GetScriptClassName(klass);
        const TypeInfo* native = name ? GetTypeRegistry()->FindByName(name, false) : nullptr;
        classId = native ? native->persistentClassId : -1;
        if (classId == -1)
        {
            char line[512];
            std::snprintf(line, sizeof line, "AddComponent: \"%s\" is not a component class.", name ? name : "");
            return RefuseAddition(entity, line, kAddMissingClassMode, kAddByTypeUnknownClassLine);
        }
    }
    String message;
    Component* added = scriptClass ? AddScriptComponentOfClass(entity, scriptClass, message)
                                   : AddComponentWithRequirements(entity, classId, nullptr, &message);
    if (added)
        return ScriptObjectResult(added);
    // A failure that comes with no text gives a null result and no log entry.
    if (!message.empty())
        RefuseAddition(entity, message.c_str(), kAddByNameErrorMode, kAddByTypeFailedLine);
    return nullptr;
}

// Takes a name instead of a type. The registry of native types is asked before the script assets,
// so an engine class wins over a script of the same name.
ScriptObject* EntityAddComponentByClassName(ScriptObject* self, ScriptObject* name)
{
    Entity* entity = EntityOf(self);
    // A null name becomes an empty text and goes through the same lookups, ending in the logged
    // refusal if nothing matches.
    String text = name ? ScriptStringToStdString(name) : String();
    // The engine's own classes may be named with their namespace.
    const size_t prefix = std::strlen(kEngineScriptNamespacePrefix);
    // Only a prefix at the very start is cut off, and only once; names in other namespaces are
    // searched as they are given.
    if (std::strncmp(text.c_str(), kEngineScriptNamespacePrefix, prefix) == 0)
        text = String(text.c_str() + prefix);
    String message;
    Component* added = nullptr;
    if (GetTypeRegistry()->FindByName(text.c_str(), false))
        added = AddComponentByName(entity, text.c_str(), &message);
    else if (ScriptClass* klass = FindScriptClassOfAssetNamed(text))
        added = AddScriptComponentOfClass(entity, klass, message);
    else
        message = String("there is no component class of that name");
    if (added)
        return ScriptObjectResult(added);
    char line[512];
    // The colon appears only with a reason to follow. An unknown "Foo" on the entity "Bar" gives:
    // Cannot add the component "Foo" to "Bar": there is no component class of that name.
    std::snprintf(line, sizeof line, "Cannot add the component \"%s\" to \"%s\"%s%s", text.c_str(),
                  entity->GetName(), message.empty() ? "" : ": ", message.c_str());
    return RefuseAddition(entity, line, kAddByNameErrorMode, kAddByNameFailedLine);
}

// Inactive components are included, because a lookup on the entity itself should not depend on its
// state.
ScriptObject* EntityGetComponentOfType(ScriptObject* self, ScriptObject* type)
{
    ComponentQuery query = Query(self, type);
    query.includeInactive = 1;
    return FindComponentsByType(query);
}

// Leaves the direction at the query's default, in contrast to the parent search below, which sets
// it.
ScriptObject* EntityGetComponentInChildren(ScriptObject* self, ScriptObject* type, uint8_t includeInactive)
{
    ComponentQuery query = Query(self, type);
    query.searchRelatives = 1;
    query.includeInactive = includeInactive ? 1 : 0;
    return FindComponentsByType(query);
}

ScriptObject* EntityGetComponentInParent(ScriptObject* self, ScriptObject* type)
{
    ComponentQuery query = Query(self, type);
    query.searchRelatives = 1;
    query.direction = kComponentSearchParents;
    return FindComponentsByType(query);
}

// The general form behind the script calls that return several components. The flag bytes are
// reduced to 0 or 1, so another non-zero value counts as set; direction and list are passed on
// unchanged.
ScriptObject* EntityGetComponentsInternal(ScriptObject* self, ScriptObject* type, uint8_t typed, uint8_t recursive,
                                          uint8_t includeInactive, int32_t direction, ScriptObject* list)
{
    ComponentQuery query = Query(self, type);
    query.single = 0;
    query.typedArray = typed ? 1 : 0;
    query.searchRelatives = recursive ? 1 : 0;
    query.includeInactive = includeInactive ? 1 : 0;
    query.direction = direction;
    query.list = list;
    return FindComponentsByType(query);
}

ScriptObject* EntityGetComponentByName(ScriptObject* self, ScriptObject* name)
{
    return GetComponentByTypeName(EntityOf(self), name);
}

// The last argument is unnamed and has no effect on how the message is sent.
void EntitySendMessageUpwards(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t)
{
    Entity* entity = EntityOf(self);
    // The converted method name lives only until this call returns, so the pointer must not be
    // kept beyond it.
    SendScriptMessageUpwards(entity, ScriptUtf8Text(methodName).Get(), value);
}

void EntitySendMessage(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t)
{
    Entity* entity = EntityOf(self);
    SendScriptMessage(entity, ScriptUtf8Text(methodName).Get(), value);
}

void EntityBroadcastMessage(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t)
{
    Entity* entity = EntityOf(self);
    BroadcastScriptMessage(entity, ScriptUtf8Text(methodName).Get(), value);
}

// This and the next function take no receiver: each writes a constant through the pointer, and
// does nothing when it is null.
void EntityGetOneVector(Vector4* out)
{
    if (out)
        *out = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
}

void EntityGetFixedMatrix(Matrix4x4* out)
{
    if (out)
        out->SetIdentity();
}

namespace
{

const char* const kNames[] = {
    "GannetCore.Entity::Internal_CreateEntity",
    "GannetCore.Entity::CreatePrimitive",
    "GannetCore.Entity::GetTypeOfTypeId",
    "GannetCore.Entity::Find",
    "GannetCore.Entity::FindWithTag",
    "GannetCore.Entity::FindEntitiesWithTag",
    "GannetCore.Entity::get_transform",
    "GannetCore.Entity::GetSceneHandle",
    "GannetCore.Entity::get_layer",
    "GannetCore.Entity::set_layer",
    "GannetCore.Entity::get_activeSelf",
    "GannetCore.Entity::get_activeInHierarchy",
    "GannetCore.Entity::SetActive",
    "GannetCore.Entity::SetActiveRecursively",
    "GannetCore.Entity::get_isStatic",
    "GannetCore.Entity::CompareTag",
    "GannetCore.Entity::get_tag",
    "GannetCore.Entity::set_tag",
    "GannetCore.Entity::Internal_AddComponentWithType",
    "GannetCore.Entity::AddComponentByClassName",
    "GannetCore.Entity::GetComponentOfType",
    "GannetCore.Entity::GetComponentInChildrenOfType",
    "GannetCore.Entity::GetComponentInParentOfType",
    "GannetCore.Entity::GetComponentsInternal",
    "GannetCore.Entity::GetComponentByName",
    "GannetCore.Entity::SendMessageUpwardsWithOptions",
    "GannetCore.Entity::SendMessageWithOptions",
    "GannetCore.Entity::BroadcastMessageWithOptions",
    "GannetCore.Entity::INTERNAL_get_one",
    "GannetCore.Entity::INTERNAL_get_fixedMatrix",
    nullptr,
};
// Matched with the names above by position and closed by null like them. The compiler does not
// notice a shifted entry: a script call would then run a function with other parameters, so both
// lists must be edited together.
const void* const kFunctions[] = {
    ScriptNativeMethod<&EntityConstruct>(),
    ScriptNativeMethod<&EntityCreatePrimitive>(),
    ScriptNativeMethod<&EntityManagedTypeOfTypeId>(),
    ScriptNativeMethod<&EntityFindByPath>(),
    ScriptNativeMethod<&EntityFindWithTag>(),
    ScriptNativeMethod<&EntityFindAllWithTag>(),
    ScriptNativeMethod<&EntityGetTransform>(),
    ScriptNativeMethod<&EntityGetScene>(),
    ScriptNativeMethod<&EntityGetLayer>(),
    ScriptNativeMethod<&EntitySetLayer>(),
    ScriptNativeMethod<&EntityGetActiveSelf>(),
    ScriptNativeMethod<&EntityGetActiveInHierarchy>(),
    ScriptNativeMethod<&EntitySetActive>(),
    ScriptNativeMethod<&EntitySetActiveRecursively>(),
    ScriptNativeMethod<&EntityIsStatic>(),
    ScriptNativeMethod<&EntityCompareTag>(),
    ScriptNativeMethod<&EntityGetTag>(),
    ScriptNativeMethod<&EntitySetTag>(),
    ScriptNativeMethod<&EntityAddComponentOfType>(),
    ScriptNativeMethod<&EntityAddComponentByClassName>(),
    ScriptNativeMethod<&EntityGetComponentOfType>(),
    ScriptNativeMethod<&EntityGetComponentInChildren>(),
    ScriptNativeMethod<&EntityGetComponentInParent>(),
    ScriptNativeMethod<&EntityGetComponentsInternal>(),
    ScriptNativeMethod<&EntityGetComponentByName>(),
    ScriptNativeMethod<&EntitySendMessageUpwards>(),
    ScriptNativeMethod<&EntitySendMessage>(),
    ScriptNativeMethod<&EntityBroadcastMessage>(),
    ScriptNativeMethod<&EntityGetOneVector>(),
    ScriptNativeMethod<&EntityGetFixedMatrix>(),
    nullptr,
};

} // namespace

const ScriptBindingTable kEntityBindings = {kNames, kFunctions};

// Has to run before scripts call any of these names, since it is what hands the table to the
// binding layer.
void RegisterEntityBindings()
{
    RegisterScriptBindingTable(kEntityBindings);
}
