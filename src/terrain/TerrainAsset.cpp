/*
 * Joins the splat, tree, detail and height data of a terrain into one asset and keeps a list of
 * the entities that use it. That list holds instance ids, not pointers, so a notification has to
 * turn each id back into an entity first. NotifyUsers and NotifyTreeInstanceChanged share one
 * walk: they call the entity's terrain component if its class and handler are registered, then
 * send the TerrainChanged message. Loading takes two steps: Transfer reads and validates the data,
 * and WakeAfterLoad rebuilds what is generated from them before telling the users.
 */
#include "terrain/TerrainAsset.h"

#include "core/threads/StartupCallbackTable.h"
#include "terrain/StitchStripCache.h"
#include "terrain/TerrainRenderer.h"

#include "app/ModuleCallbacks.h"
#include "core/containers/EventCallbackLists.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "terrain/TerrainChangeFlags.h"

#include <algorithm>

GANNET_DEFINE_TRANSFER_ENTRIES(TerrainAsset)

TerrainComponentCalls& GetTerrainComponentCalls()
{
    // Built on the first call, so code that registers handlers during static initialisation does
    // not depend on the order of source files.
    static TerrainComponentCalls calls;
    return calls;
}

// m_Detail is given the address of m_Trees; the header declares m_Trees first, so it is built
// before m_Detail and destroyed after it.
TerrainAsset::TerrainAsset(MemoryCategory category, int32_t creationMode)
    : Asset(category, creationMode), m_Splat(this), m_Trees(this), m_Detail(this, &m_Trees), m_Heightmap(this)
{
}

TerrainAsset::~TerrainAsset()
{
    m_Users.Free();
}

// ---- users ---------------------------------------------------------------------------------------------

void TerrainAsset::AddUserId(InstanceId id)
{
    // The list stays sorted and free of duplicates; every lookup here is a binary search that
    // relies on it, so new ids go in at the lower bound.
    InstanceId* at = std::lower_bound(m_Users.begin(), m_Users.end(), id);
    if (at != m_Users.end() && *at == id)
        return;
    // Kept as an index because Reserve may move the storage and leave the pointer dangling.
    const uint32_t index = uint32_t(at - m_Users.begin());
    if (m_Users.size() == m_Users.capacity())
    {
        // Grows by half, and by at least one: capacity 0 becomes 1, 4 becomes 6, 10 becomes 15. If
        // the reservation fails, the id is not added and the caller is not told.
        const uint32_t capacity = m_Users.capacity();
        if (!m_Users.Reserve(capacity + std::max(1u, capacity / 2)))
            return;
    }
    m_Users.Insert(index, id);
}

bool TerrainAsset::RemoveUserId(InstanceId id)
{
    InstanceId* at = std::lower_bound(m_Users.begin(), m_Users.end(), id);
    if (at == m_Users.end() || *at != id)
        return false;
    m_Users.Erase(at, at + 1);
    return true;
}

bool TerrainAsset::HasUserId(InstanceId id) const
{
    const InstanceId* at = std::lower_bound(m_Users.begin(), m_Users.end(), id);
    return at != m_Users.end() && *at == id;
}

void TerrainAsset::AddUser(const Entity* entity)
{
    AddUserId(InstanceIdOf(entity));
}

bool TerrainAsset::RemoveUser(const Entity* entity)
{
    return RemoveUserId(InstanceIdOf(entity));
}

bool TerrainAsset::HasUser(const Entity* entity) const
{
    return HasUserId(InstanceIdOf(entity));
}

// ---- notification --------------------------------------------------------------------------------------

template <class F> void TerrainAsset::WalkUsers(F&& body)
{
    if (m_Users.empty())
        return;
    // A handler may disable its terrain, which takes its id out of the list:
    // the walk goes over the ids as they were when it started.
    const DynamicArray<InstanceId> ids(m_Users);
    // An id removed during the walk is still visited if its turn has not come, and one added
    // during it is not.
    for (InstanceId id : ids)
    {
        if (id == 0)
            continue;
        SceneObject* object = FindLiveObject(id);
        if (!object)
            object = LoadStoredObject(id);
        // The cast below is unchecked, so an id that now names nothing, or an object that is not
        // an Entity, must be dropped here.
        if (!object || !object->IsDerivedFrom(Entity::GetClassTypeInfo()))
            continue;
        body(*static_cast<Entity*>(object));
    }
}

namespace
{
void SendTerrainChanged(Entity& entity, int32_t flags)
{
    // The cast through uint32_t keeps the flags' 32 bits from being sign-extended in a wider
    // uintptr_t.
    MessageData data{FindTypeById(kFirstBuiltinClassId), uintptr_t(uint32_t(flags)), 0};
    entity.SendMessage(kTerrainChangedMessage, data);
}
} // namespace

void TerrainAsset::NotifyUsers(int32_t flags)
{
    const TerrainComponentCalls& calls = GetTerrainComponentCalls();
    WalkUsers(
        [&](Entity& entity)
        {
            if (calls.terrainType && calls.onTerrainDataChanged)
            {
                if (Component* terrain = entity.GetComponent(calls.terrainType))
                    calls.onTerrainDataChanged(*terrain, flags);
            }
            SendTerrainChanged(entity, flags);
        });
}

void TerrainAsset::NotifyTreeInstanceChanged(int32_t index)
{
    const TerrainComponentCalls& calls = GetTerrainComponentCalls();
    WalkUsers(
        [&](Entity& entity)
        {
            if (calls.terrainType && calls.onTreeInstanceChanged)
            {
                if (Component* terrain = entity.GetComponent(calls.terrainType))
                    calls.onTreeInstanceChanged(*terrain, index);
            }
            SendTerrainChanged(entity, kTerrainTreeInstancesChanged);
        });
}

// ---- life cycle ----------------------------------------------------------------------------------------

void TerrainAsset::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    m_Splat.Wake();
    m_Detail.RefreshAtlas();
    m_Trees.RefreshPrototypeData();
    // Users are told after the three refreshes above, so their handlers find the textures, atlas
    // and tree prototypes already rebuilt.
    NotifyUsers(kTerrainDataReplaced);
    m_Heightmap.CreatePhysicsHeightFieldAndNotify();
}

void TerrainAsset::AboutToDestroy()
{
    // Comes first, so users can let go while the generated textures, prototype objects and atlas
    // still exist.
    NotifyUsers(kTerrainAboutToDestroy);
    m_Splat.DestroyGeneratedTextures();
    m_Trees.DestroyPrototypeObjects();
    m_Detail.DestroyAtlas();
    Super::AboutToDestroy();
}

void TerrainAsset::ValidateData()
{
    m_Heightmap.ValidateAfterLoad();
    m_Trees.ValidateInstances();
    m_Detail.ValidateLayers();
}

void TerrainAsset::RefreshGeneratedData()
{
    m_Splat.RegenerateWhenLoaded();
    m_Detail.RefreshAtlas();
}

// ---- class ---------------------------------------------------------------------------------------------

void DestroyAllTerrainAssets()
{
    // The assets are gathered before the first is destroyed, so destruction does not disturb the
    // search for them.
    DynamicArray<SceneObject*> assets(kTerrainMemoryCategory);
    CollectObjectsOfClass(TerrainAsset::GetClassTypeInfo(), assets, false);
    for (SceneObject* asset : assets)
        DestroySceneObject(asset);
}

void TerrainAsset::InitType()
{
    GetEventCallbackLists().lists[kSceneObjectsDestroyedEventList].Register(&DestroyAllTerrainAssets, nullptr);
}

void TerrainAsset::CleanupType()
{
    GetEventCallbackLists().lists[kSceneObjectsDestroyedEventList].Unregister(&DestroyAllTerrainAssets);
}

void RegisterTerrainAssetClass()
{
    // A repeated call does nothing once the class id is known.
    if (!FindTypeById(kTerrainAssetClassId))
        RegisterClass<TerrainAsset>({kTerrainAssetClassId, "TerrainAsset", "", false, false, &TerrainAsset::InitType,
                                     nullptr, &TerrainAsset::CleanupType});
}

namespace
{
// Before the transient renderables' pools (order 0): the cleanups run the other
// way, so the camera lists are emptied of patch renderables before their pool goes.
constexpr int32_t kTerrainPoolStartupOrder = -1;
const StartupCallbackRegistrar s_StitchCacheStartup(&CreateStitchStripCache, &DestroyStitchStripCache,
                                                    kTerrainPoolStartupOrder, nullptr);
const StartupCallbackRegistrar s_PatchPoolStartup(&CreateTerrainPatchPool, &DestroyTerrainPatchPool,
                                                  kTerrainPoolStartupOrder, nullptr);
} // namespace
