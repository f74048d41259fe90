/*
 * Lays the renderers and portals of the loaded scenes out in flat tables, at the positions by
 * which the culling data refers to them. Both builders walk the SceneRenderData objects, find each
 * scene's record by its Guid and copy the scene's list to the record's start. The renderer table
 * is handed to the caller; the portal table is temporary and serves only to pair portals with the
 * entries of a new module context, which is returned.
 */
#include "gfx/lighting/CullingSetup.h"

#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "scene/culling/VisibilityPortal.h"
#include "gfx/lighting/CullingData.h"
#include "gfx/lighting/SceneRenderData.h"

#include <algorithm>

namespace
{

// Whether [start, start + length) lies inside [0, limit).
bool RunFits(int64_t start, int64_t length, int64_t limit)
{
    // Added in 64 bits, so a start near INT32_MAX cannot wrap. With a limit of 10, a run of 3 fits
    // from 7 but not from 8.
    return start >= 0 && start + length <= limit;
}

// The flag belongs to one build, so only the first scene that does not fit is reported.
void LogRunOnce(bool& logged, const char* what, const SceneObject* scene)
{
    if (logged)
        return;
    logged = true;
    LogMessage(what, 0, __FILE__, kCullingRunDoesNotFitLine, 1, scene);
}

template <class F> void ForEachSceneRenderData(F&& f)
{
    DynamicArray<SceneObject*> scenes(MemoryCategory::Temporary);
    CollectObjectsOfClass(SceneRenderData::GetClassTypeInfo(), scenes, true);
    for (SceneObject* object : scenes)
        f(*static_cast<SceneRenderData*>(object));
}

} // namespace

CullingData* ResolveCullingData(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    if (!object || !object->IsDerivedFrom(CullingData::GetClassTypeInfo()))
        return nullptr;
    return static_cast<CullingData*>(object);
}

bool BuildStaticRendererTable(const CullingData& asset, InstanceId assetId, DynamicArray<InstanceId>& table)
{
    const int32_t total = asset.GetTotalRendererCount();
    if (total > kMaxCullingRendererCount)
    {
        LogMessage("The occlusion data names more renderers than a scene can hold; it is not used", 0,
                   __FILE__, kCullingRunDoesNotFitLine, 1, &asset);
        return false;
    }
    if (!table.ResizeUninitialized(uint32_t(total)))
        return false;
    // The resize leaves the memory unset; zero marks positions that no scene fills.
    std::fill(table.begin(), table.end(), InstanceId(0));
    bool logged = false;
    ForEachSceneRenderData(
        [&](SceneRenderData& scene)
        {
            // Only scenes that use this asset contribute. Without the zero test, an asset id of 0
            // would match scenes that have no culling data.
            if (assetId == 0 || scene.GetCullingDataId() != assetId)
                return;
            const CullingSceneRecord* record = asset.FindScene(scene.GetSceneGuid());
            if (!record)
                return;
            DynamicArray<InstanceId>& renderers = scene.GetStaticRenderers();
            const int64_t start = record->rendererStart;
            // Past this test total - start is at least 1, so the minimum below cannot be negative.
            if (start < 0 || start >= total)
            {
                if (renderers.size() != 0)
                    LogRunOnce(logged, "A scene's static renderers lie outside the occlusion data; the scene is skipped",
                               &scene);
                return;
            }
            // A damaged or mismatched scene may list more renderers than its
            // record or the table holds: only what fits both is copied.
            const int64_t fits = std::min<int64_t>({int64_t(renderers.size()),
                                                    std::max<int64_t>(record->rendererCount, 0), total - start});
            // With 10 renderers, a record count of 8, start 15 and total 20, fits is min(10, 8, 5)
            // = 5 and the last 5 renderers are left out.
            if (fits != int64_t(renderers.size()))
                LogRunOnce(logged, "A scene's static renderers do not fit the occlusion data; the rest is ignored",
                           &scene);
            std::copy(renderers.begin(), renderers.begin() + fits, table.begin() + start);
        });
    return true;
}

void* CreatePortalContext(CullingModuleInterface& module, void* data, int32_t totalRendererCount)
{
    const int32_t portalCount = module.GetPortalCount(data);
    if (portalCount <= 0)
        return nullptr;
    // Positions beyond the data's portal count name no entry, so the table never
    // grows past it, whatever the records say.
    DynamicArray<InstanceId> table(MemoryCategory::Temporary);
    bool logged = false;
    ForEachSceneRenderData(
        [&](SceneRenderData& scene)
        {
            const CullingData* asset = ResolveCullingData(scene.GetCullingDataId());
            if (!asset)
                return;
            const CullingSceneRecord* record = asset->FindScene(scene.GetSceneGuid());
            if (!record)
                return;
            DynamicArray<InstanceId>& portals = scene.GetPortals();
            // Unlike the renderers, a portal run that does not fit is dropped whole.
            if (!RunFits(record->portalStart, portals.size(), portalCount))
            {
                LogRunOnce(logged, "A scene's portals do not fit the occlusion data; the scene is skipped",
                           &scene);
                return;
            }
            const uint32_t end = uint32_t(record->portalStart) + portals.size();
            if (table.size() < end)
            {
                // Only the new tail is zeroed, because runs copied from earlier scenes must
                // survive the growth.
                const uint32_t old = table.size();
                if (!table.ResizeUninitialized(end))
                    return;
                std::fill(table.begin() + old, table.end(), InstanceId(0));
            }
            std::copy(portals.begin(), portals.end(), table.begin() + record->portalStart);
        });

    // No scene contributed a gate: there is nothing to hold states for.
    if (table.size() == 0)
        return nullptr;
    // Created after the table is complete, so none of the early returns has a context to give
    // back.
    void* context = module.CreateContext(data);
    if (!context)
        return nullptr;
    for (int32_t entry = 0; entry < portalCount; ++entry)
    {
        // Portal indices follow the renderers in the global numbering: with 100 renderers, global
        // index 103 is table position 3.
        const int64_t position = int64_t(module.GetPortalGlobalIndex(data, entry)) - totalRendererCount;
        if (position < 0 || position >= int64_t(table.size()))
            continue;
        SceneObject* object = ObjectRef::Get(table[uint32_t(position)]);
        // Entries without a live portal are skipped and keep the state the new context gave them.
        if (!object || !object->IsDerivedFrom(VisibilityPortal::GetClassTypeInfo()))
            continue;
        VisibilityPortal* portal = static_cast<VisibilityPortal*>(object);
        // The portal learns its entry and the context takes the portal's present state, so both
        // start in agreement.
        portal->SetPortalIndex(entry);
        module.SetPortalOpen(data, context, entry, portal->IsEffectivelyOpen());
    }
    return context;
}
