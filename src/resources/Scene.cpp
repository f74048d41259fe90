/*
 * Keeps a scene's identity, its linked list of root transforms and the ids of its four per-scene
 * managers. Managers are held by id and resolved at each use, which may load them from the store.
 * BindSceneManagers fills the ids from a loaded wake set and creates what is absent; DestroyRoots
 * and DestroySceneManagers take the contents down again. Destruction goes through
 * DestroyObjectForScene, so the shared services, once filled, decide how objects die. Release
 * frees only the scene itself.
 */
#include "resources/Scene.h"

#include "core/log/LogMessage.h"
#include "core/text/PathUtilities.h"
#include "object/Entity.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <new>

namespace
{
SceneServices g_SceneServices;

// The node must belong to a root link. The list head is a bare node, so callers compare against it
// before coming here.
Transform* TransformOfLink(ListNode* node)
{
    return static_cast<SceneRootLink*>(node)->owner;
}

SceneObject* ResolveObject(InstanceId id)
{
    if (id == 0)
        return nullptr;
    if (SceneObject* object = FindLiveObject(id))
        return object;
    return LoadStoredObject(id);
}
} // namespace

SceneServices& GetSceneServices()
{
    return g_SceneServices;
}

void DestroyObjectForScene(SceneObject* object)
{
    if (!object)
        return;
    if (g_SceneServices.destroyObject)
        g_SceneServices.destroyObject(object);
    else
        DestroySceneObject(object);
}

// The memory comes from the tagged allocator, so the scene must end through Release, which pairs
// the destructor with FreeTagged.
Scene* Scene::Create(int32_t handle, const char* path, const char* assetsFile, const Hash128& hash,
                     int32_t buildIndex)
{
    void* block = AllocateTagged(uint32_t(sizeof(Scene)), kSceneCategory, 16, __FILE__, __LINE__);
    return new (block) Scene(handle, path, assetsFile, hash, buildIndex);
}

Scene::Scene(int32_t handle, const char* path, const char* assetsFile, const Hash128& hash, int32_t buildIndex)
    : m_Handle(handle), m_AssetsFile(assetsFile ? assetsFile : ""), m_BuildIndex(buildIndex)
{
    m_Hash.Clear();
    // SceneOfTransform gets from a root list back to its scene through this pointer.
    m_Roots.owner = this;
    SetPath(path, hash);
}

Scene::~Scene() = default;

void Scene::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means that this was the last
    // reference.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    this->~Scene();
    FreeTagged(this, kSceneCategory);
}

// A path of "levels/town.scene" gives the name "town". This replaces a name set earlier through
// SetName.
void Scene::SetPath(const char* path, const Hash128& hash)
{
    m_Path = path ? path : "";
    m_Name = PathWithoutExtension(PathLastComponent(m_Path));
    m_Hash = hash;
}

SceneObject* Scene::GetSceneManagerObject(int32_t slot) const
{
    if (slot < kSceneRenderDataSlot || slot > kNavigationSceneDataSlot)
        return nullptr;
    // Slot 26 reads index 2. An id of 0 resolves to null.
    return ResolveObject(m_SceneManagerIds.ids[slot - kSceneRenderDataSlot]);
}

// Walks the ring until it is back at the head, so the cost grows with the number of roots.
int32_t Scene::GetRootCount() const
{
    int32_t count = 0;
    for (const ListNode* node = m_Roots.head.next; node != &m_Roots.head; node = node->next)
        ++count;
    return count;
}

Transform* Scene::GetFirstRoot() const
{
    ListNode* first = m_Roots.head.next;
    return first == &m_Roots.head ? nullptr : TransformOfLink(first);
}

void Scene::AddRoot(Transform* transform)
{
    if (transform)
        transform->JoinRootList(&m_Roots);
}

void RemoveFromScene(Transform* transform)
{
    if (transform)
        transform->LeaveRootList();
}

Scene* SceneOfTransform(const Transform* transform)
{
    SceneRootList* list = transform ? transform->GetScene() : nullptr;
    return list ? list->owner : nullptr;
}

// Ends because each LeaveRootList removes the current first root; the transforms themselves are
// not destroyed.
void Scene::UnlinkAllRoots()
{
    while (Transform* root = GetFirstRoot())
        root->LeaveRootList();
}

void Scene::DestroyRoots()
{
    while (Transform* root = GetFirstRoot())
    {
        Entity* entity = root->GetEntity();
        if (entity)
            DestroyObjectForScene(entity);
        // A refused destruction would leave the root first for ever: take it out.
        if (GetFirstRoot() == root)
            root->LeaveRootList();
    }
}

void Scene::DestroySceneManagers()
{
    for (InstanceId& id : m_SceneManagerIds.ids)
    {
        if (SceneObject* object = ResolveObject(id))
            DestroyObjectForScene(object);
        // Cleared so that later look-ups give null instead of resolving a destroyed manager's id.
        id = 0;
    }
}

// Runs in two passes: the first adopts managers from the wake set, the second creates one for each
// slot whose class is known but whose id does not resolve. Earlier ids are only forgotten here,
// not destroyed.
void Scene::BindSceneManagers(const WakeBuckets& wakeSet)
{
    ManagerTable& table = GetManagerTable();
    const TypeInfo* perScene = PerSceneManager::GetClassTypeInfo();
    for (InstanceId& id : m_SceneManagerIds.ids)
        id = 0;
    for (int32_t i = 0; i < 4; ++i)
    {
        const TypeInfo* expected = table.slotClass[kSceneRenderDataSlot + i];
        if (!expected)
            continue;
        InstanceId& slotId = m_SceneManagerIds.ids[i];
        for (const WakeBuckets::Record& record : wakeSet.GetBucket(0))
        {
            if (record.type != expected)
                continue;
            // The first usable record wins. With two records of slot 25's class, the first fills
            // index 1 and the second is reported and skipped. If the first does not resolve, the
            // slot stays 0 and the second gets its chance.
            if (slotId != 0 && ResolveObject(slotId))
            {
                char message[256];
                std::snprintf(message, sizeof(message), "The scene holds more than one %s; the others are ignored",
                              expected->name ? expected->name : "");
                LogMessage(message, 0, "", kLineDuplicateSceneManager, 1);
                continue;
            }
            SceneObject* object = ResolveObject(record.id);
            slotId = object && object->IsDerivedFrom(perScene) ? record.id : 0;
        }
    }
    for (int32_t i = 0; i < 4; ++i)
    {
        const TypeInfo* expected = table.slotClass[kSceneRenderDataSlot + i];
        InstanceId& slotId = m_SceneManagerIds.ids[i];
        if (!expected || (slotId != 0 && ResolveObject(slotId)))
            continue;
        SceneObject* created = CreateObjectOfType(expected, 0, MemoryCategory(50), 0);
        if (!created)
        {
            slotId = 0;
            continue;
        }
        // A created manager has no stored data, so it is reset to defaults before it is woken, and
        // its id is recorded last.
        created->Reset();
        created->WakeAfterLoad(0);
        created->SetName(expected->name);
        slotId = created->GetInstanceId();
    }
}

void Scene::CreateDefaultSceneManagers()
{
    WakeBuckets empty(MemoryCategory(1));
    // With an empty wake set the first pass matches nothing, so the second creates a manager for
    // each slot that has a class.
    BindSceneManagers(empty);
}

void ActivateSceneManagers(Scene& scene)
{
    // Passes the ids to the overload that takes SceneManagerIds.
    ActivateSceneManagers(scene.GetSceneManagerIds());
}
