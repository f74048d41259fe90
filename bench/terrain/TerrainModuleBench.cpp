#include "app/ModuleCallbacks.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/view/CameraManager.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainModule.h"

#include <benchmark/benchmark.h>

#include <list>
#include <unordered_map>

// The terrain module's per-camera walk: 16 active terrains culled by two
// cameras, the four passes without the renderers' own work (the terrains draw
// neither patches nor vegetation, so what is left is the layer test, the
// position compare, the expiry, the change application, the record look-up
// and the size test), against the same walk over a std::list of terrains with
// std::unordered_map record look-ups.

namespace
{

constexpr int32_t kTerrains = 16;

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

Entity* MakeEntity(const Vector3& position)
{
    Entity* entity = Make<Entity>();
    auto* transform = Make<Transform>();
    entity->AddComponent(transform);
    transform->SetLocalPosition(position);
    entity->Activate();
    return entity;
}

struct World
{
    World()
    {
        InitObjectSystem();
        RegisterAllTypes();
        RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
        CreateCameraManager();
        CreateTerrainModule();
        auto* data = Make<TerrainAsset>();
        data->GetHeightmap().SetResolution(33);
        for (int32_t i = 0; i < kTerrains; ++i)
        {
            auto* terrain = Make<Terrain>();
            terrain->Reset();
            terrain->drawHeightmap = 0;
            terrain->drawTreesAndFoliage = 0;
            terrain->SetTerrainData(data->GetInstanceId());
            MakeEntity(Vector3(float(i % 4) * 32.0f, 0, float(i / 4) * 32.0f))->AddComponent(terrain);
            terrains[i] = terrain;
        }
        for (Camera*& camera : cameras)
        {
            camera = Make<Camera>();
            camera->Reset();
            MakeEntity(Vector3(64, 50, -20))->AddComponent(camera);
        }
        parameters.cullingMask = ~0u;
    }
    Terrain* terrains[kTerrains] = {};
    Camera* cameras[2] = {};
    CullingParameters parameters;
};

World& GetWorld()
{
    static World world;
    return world;
}

void BM_CullAndRender(benchmark::State& state)
{
    World& world = GetWorld();
    TerrainModuleInterface* module = GetTerrainModule();
    for (auto _ : state)
    {
        module->CullAndRender(world.cameras[0], world.parameters);
        module->CullAndRender(world.cameras[1], world.parameters);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kTerrains);
}
BENCHMARK(BM_CullAndRender);

// The baseline: the same terrains, a list node each and a hash map of records per terrain.
struct PeerRecord
{
    const Camera* camera;
    int32_t lastUsedFrame;
    const void* renderers;
};

void BM_CullAndRenderListAndHashMapPeer(benchmark::State& state)
{
    World& world = GetWorld();
    std::list<Terrain*> active(world.terrains, world.terrains + kTerrains);
    std::unordered_map<const Terrain*, std::unordered_map<const Camera*, PeerRecord>> records;
    for (Terrain* terrain : active)
        for (Camera* camera : world.cameras)
            records[terrain][camera] = PeerRecord{camera, 0, terrain};
    int32_t frame = 0;
    for (auto _ : state)
    {
        for (Camera* camera : world.cameras)
        {
            std::list<std::pair<Terrain*, PeerRecord*>> collected;
            for (Terrain* terrain : active)
            {
                const uint32_t layer = terrain->GetEntity()->GetLayer();
                if (!(world.parameters.cullingMask & (1u << (layer & 31))))
                    continue;
                const Vector3 position = terrain->GetWorldPosition();
                if (position.x != terrain->cachedPosition.x || position.y != terrain->cachedPosition.y ||
                    position.z != terrain->cachedPosition.z)
                    terrain->cachedPosition = position;
                auto& byCamera = records[terrain];
                for (auto it = byCamera.begin(); it != byCamera.end();)
                    it = frame - it->second.lastUsedFrame > 100 ? byCamera.erase(it) : std::next(it);
                terrain->ApplyPendingChanges();
                if (!(camera->GetCullingMask() & (1u << (layer & 31))))
                    continue;
                auto found = byCamera.find(camera);
                if (found == byCamera.end())
                    continue;
                found->second.lastUsedFrame = frame;
                TerrainAsset* data = terrain->GetTerrainData();
                const Vector3 size = data->GetHeightmap().GetSize();
                if (size.x == 0.0f || size.z == 0.0f)
                    continue;
                collected.emplace_back(terrain, &found->second);
            }
            for (auto& entry : collected)
                benchmark::DoNotOptimize(entry.second);
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * kTerrains);
}
BENCHMARK(BM_CullAndRenderListAndHashMapPeer);

} // namespace
