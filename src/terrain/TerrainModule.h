/*
 * Keeps a list of terrains and puts it, together with culling, height sampling, patch meshes and
 * lightmap index shifts, behind TerrainModuleInterface. The list is a ring closed by a head node,
 * and the module hands out both its first terrain and the list itself. Walks over it, the scratch
 * array of collected terrains and the handled marks are state of the one module object, so they
 * last from call to call. Terrains are held as plain pointers throughout.
 */
#pragma once

#include "app/ModuleInterfaces.h"
#include "core/memory/DynamicArray.h"
#include "terrain/Heightmap.h"

#include <cstdint>

class Terrain;
class CameraView;

// Memory category of the active list's nodes.
constexpr MemoryCategory kActiveTerrainNodeCategory = MemoryCategory(52);
// The module's memory category and alignment.
constexpr int32_t kTerrainModuleAlignment = 16;

// The active terrains in registration order: a doubly linked list with a count.
class ActiveTerrainList
{
public:
    // The ring's head is a Node too, but its terrain is not part of the list: GetFirst and ForEach
    // stop at the head without reading that field.
    struct Node
    {
        Node* previous;
        Node* next;
        Terrain* terrain;
    };

    ActiveTerrainList();
    ~ActiveTerrainList();
    // A member-wise copy would share m_Head, leaving two lists with one ring and separate counts.
    ActiveTerrainList(const ActiveTerrainList&) = delete;
    ActiveTerrainList& operator=(const ActiveTerrainList&) = delete;

    bool Contains(const Terrain* terrain) const;
    void PushBack(Terrain* terrain);
    // Removes the first node that holds it; false when none does.
    bool Remove(const Terrain* terrain);
    void Clear();
    int32_t GetCount() const { return m_Count; }
    // An empty ring has its head pointing at itself, which gives null here.
    Terrain* GetFirst() const { return m_Head->next != m_Head ? m_Head->next->terrain : nullptr; }

    // Visits terrains from the head's next onward. The step to node->next happens after body
    // returns, so body must not remove the terrain it has just been given.
    template <class F> void ForEach(F&& body) const
    {
        for (Node* node = m_Head->next; node != m_Head; node = node->next)
            body(node->terrain);
    }

private:
    // Must point to a node even when the list is empty, because GetFirst and ForEach follow it
    // without a null test.
    Node* m_Head;
    int32_t m_Count = 0;
};

// The terrain module: keeps the active terrains and runs their part of every
// camera's cull.
class TerrainModule final : public TerrainModuleInterface
{
public:
    TerrainModule();
    ~TerrainModule() override;

    void* GetPhysicsHeightField(Heightmap* heightmap) override;
    void GetHeightmapSize(Vector3& out, const Heightmap* heightmap) override;
    bool SampleTerrainHeight(SceneObject* data, const Vector3& terrainPosition, const Vector3& point,
                             float& height) override;
    bool BuildTerrainPatchMeshes(SceneObject* data, const Vector3& terrainPosition,
                                 DynamicArray<Mesh*>& meshes) override;
    bool BuildTerrainPatchMeshData(SceneObject* data, const Vector3& terrainPosition,
                                   DynamicArray<MeshSharedData*>& meshData, const AABB& box) override;
    void CullAndRender(Camera* camera, const CullingParameters& parameters) override;
    void ResetRuntimeTerrainLightmaps() override;
    void AddTerrain(Terrain* terrain) override;
    void RemoveTerrain(Terrain* terrain) override;
    Terrain* GetFirstActiveTerrain() override { return m_ActiveTerrains.GetFirst(); }
    // Points at the member itself, so the caller sees later additions and removals, and the
    // pointer is good only as long as the module lives.
    const ActiveTerrainList* GetActiveTerrains() override { return &m_ActiveTerrains; }
    void ReleaseGpuResources() override;
    void VisitRenderers() override;
    Material* GetBaseMapMaterial(Terrain* terrain) override;
    const int32_t* GetBaseMapPropertyId() override;
    void GetWorldBounds(AABB& out, Terrain* terrain) override;
    void GetTerrainPosition(Vector3& out, Terrain* terrain) override;
    TerrainAsset* GetTerrainData(Terrain* terrain) override;
    Mesh* GetQuadMesh(Terrain* terrain) override;
    void AppendTreeEntries(Camera* camera, DynamicArray<RendererRegistryEntry, 8>& entries,
                           DynamicArray<AABB>& bounds) override;
    void RegisterTreeLodSystems(Camera* camera, LodManager** systems, int32_t count) override;
    void ShiftLightmapIndices(int32_t staticStart, int32_t staticDelta, int32_t dynamicStart,
                              int32_t dynamicDelta) override;
    void OffsetLightmapIndices(const WakeBuckets* scene, int32_t staticOffset,
                               int32_t dynamicOffset) override;
    Entity* CreateTerrainEntity(SceneObject* data) override;

    // Every terrain's records lose the camera that goes away.
    void ForgetCamera(const Camera* camera);
    const DynamicArray<uint8_t>& GetHandledMarks() const { return m_HandledMarks; }

private:
    // Static, so it has no module instance at hand, and both arguments arrive untyped and must be
    // cast to the types the sender passed.
    static void OnCameraCulled(const void* visible, const void* lists);

    // Pairs a terrain with its record for a camera, so that later steps of a pass can use both
    // without another lookup.
    struct CollectedTerrain
    {
        Terrain* terrain;
        // The struct keyword in this member also declares the type at namespace scope, so a
        // pointer needs no definition here.
        struct TerrainCameraRenderers* record;
    };

    ActiveTerrainList m_ActiveTerrains;
    // The pass's visible terrains, kept between passes so that no pass allocates.
    DynamicArray<CollectedTerrain> m_Collected{kTerrainMemoryCategory};
    DynamicArray<uint8_t> m_HandledMarks{kTerrainMemoryCategory};
};

// The module's life-cycle callbacks.
void RegisterTerrainScriptBindings();
void CreateTerrainModule();
void DestroyTerrainModule();
