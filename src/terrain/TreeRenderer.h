#pragma once

#include "app/ModuleInterfaces.h"
#include "core/memory/DynamicArray.h"
#include "gfx/view/RendererRegistry.h"
#include "math/AABB.h"
#include "math/Frustum.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "gfx/shaders/ParameterSheet.h"
#include "terrain/TreeCell.h"
#include "terrain/wind/VegetationWindState.h"

#include <cstdint>
#include <vector>

class Camera;
class Light;
class LodManager;
class Material;
class Mesh;
class TerrainTreeData;
class TreeBillboardAtlas;
class TreeRenderable;
class TreeMeshRenderable;
struct LocalWindState;
struct TreePrototypeData;

// The built-in tree billboard shader, the shader standing in when it is
// missing, and the names of what it reads.
inline constexpr const char* kTreeBillboardShaderName = "Hidden/Terrain/TreeBillboardCamera";
inline constexpr const char* kTreeBillboardFallbackShaderName = "Diffuse";
inline constexpr const char* kTreeBillboardAtlasProperty = "_TreeBillboardAtlas";
inline constexpr const char* kTreeCameraRightProperty = "_TreeCameraRight";
inline constexpr const char* kTreeCameraUpProperty = "_TreeCameraUp";
inline constexpr const char* kTreeCameraFrontProperty = "_TreeCameraFront";
inline constexpr const char* kTreeCameraPositionProperty = "_TreeCameraPosition";
inline constexpr const char* kTreeDistanceProperty = "_TreeDistance";
inline constexpr const char* kTreeLightDirectionsProperty = "_TreeLightDirections";
inline constexpr const char* kTreeLightColorsProperty = "_TreeLightColors";
// The per-tree values of a mesh tree of the mesh band, in the order they are set.
inline constexpr const char* kTreeBendProperty = "_TreeBend";
inline constexpr const char* kTreeTintProperty = "_TreeTint";
inline constexpr const char* kTreeScaleProperty = "_TreeScale";
inline constexpr const char* kTreeSquashProperty = "_TreeSquash";
inline constexpr const char* kTreeFadeProperty = "_TreeFade";
inline constexpr const char* kTreeWindProperty = "_TreeWind";
// A material that turns its wind off sets this to 0.
inline constexpr const char* kTreeWindEnableProperty = "_TreeWindEnabled";
inline constexpr const char* kTreeBillboardMeshName = "TreeBillboards";
constexpr int kTreeBillboardShaderLine = 2350;
// One billboard mesh holds at most this many trees (four 16-bit indexed vertices each).
constexpr uint32_t kTreeBillboardsPerMesh = 16384;
constexpr uint32_t kTreeBillboardChannels = 1u | 4u | 8u | 16u;
constexpr uint32_t kTreeBillboardVertexBytes = 32;
constexpr uint32_t kTreeRenderableChunkBytes = 8192;

// The meshes and materials of one prototype, resolved for drawing.
struct TreeLodPart
{
    InstanceId renderer = 0;
    Matrix4x4 localMatrix;
    uint32_t levelMask = 0;
};

struct TreeRenderPrototype
{
    Mesh* mesh = nullptr;
    InstanceId meshId = 0;
    DynamicArray<TreeLodPart> parts{MemoryCategory(62)};
    InstanceId windSourceId = 0;
    SceneObject* windSource = nullptr;
    uint8_t hasLevels = 0;
    InstanceId billboardDataId = 0;
    SceneObject* billboardData = nullptr;
};

// The scene entry the camera's culling takes; flag bit 2 hides it.
using TreeSceneEntry = RendererRegistryEntry;
constexpr uint8_t kTreeEntryHidden = 0x4;

// The wind of one level-of-detail instance, asked of the wind manager at most once a pass.
struct TreeWindState
{
    uint16_t flags = 0;
    uint16_t prototypeIndex = 0;
    AABB bounds;
    SceneObject* windSource = nullptr;
    LocalWindState* localZone = nullptr;
    WindPhaseRecord phases;
    ParameterSheet* meshProperties = nullptr;
    ParameterSheet* billboardProperties = nullptr;

    void InitSheets();
};
constexpr uint16_t kTreeWindEvaluated = 0x1;
constexpr uint16_t kTreeWindFound = 0x2;

// The trees of one terrain for one camera: mesh-prefab trees through a cell
// hierarchy (near trees as renderables of their own, far ones as billboards
// batched per cell or in the near billboard meshes), level-of-detail trees as
// renderables of their prefab's levels registered with a level-of-detail system.
class TreeRenderer
{
public:
    // The renderer stays empty (no data) when no prototype is usable.
    TreeRenderer(TerrainTreeData* data, const Vector3& position);
    ~TreeRenderer();
    TreeRenderer(const TreeRenderer&) = delete;
    TreeRenderer& operator=(const TreeRenderer&) = delete;

    void SetLodBiasMultiplier(float value) { m_LodBiasMultiplier = value; }
    float GetLodBiasMultiplier() const { return m_LodBiasMultiplier; }
    // The instance list changed as a whole (heights snapped, instances replaced).
    void RefreshInstances() { RebuildCells(kTreeCellLeafSize); }
    void UpdateInstance(int32_t index) { OnInstanceChanged(index); }
    // The database's last instance was just added.
    void AddLastInstance();
    void OnInstanceAdded() { AddLastInstance(); }
    void OnInstanceChanged(int32_t index);
    void RemoveInstances() { RebuildCells(kTreeCellLeafSize); }
    void SetBakedLighting(int32_t base, int32_t count);
    int32_t GetBakedLightingBase() const { return m_LightingBase; }
    int32_t GetBakedLightingCount() const { return m_LightingCount; }
    void RenderForCamera(Camera* camera, const DynamicArray<Light*>& lights, float distance,
                         float billboardDistance, float crossFadeLength, int32_t maximumFullLodCount,
                         int32_t layer);
    void AppendVisibleEntries(DynamicArray<RendererRegistryEntry, 8>& entries, DynamicArray<AABB>& bounds);
    LodManager* GetLodSystem() const { return m_LodSystem; }
    // The wind of the trees the camera sees: the camera scope's visible-index
    // arrays and its entry lists.
    static void UpdateVisibleWind(const void* visible, const void* entries,
                                  DynamicArray<uint8_t>& handledMarks);
    // The wind of the visible entries of this renderer (indices into the list it appended).
    void UpdateVisibleWindOf(const TreeSceneEntry* entries, const int32_t* visible, uint32_t count,
                             uint8_t* handledMarks);
    struct WindResult
    {
        ParameterSheet* sheet = nullptr;
        bool hasWind = false;
        float phase = 0.0f;
    };
    WindResult EvaluateWindState(int32_t index, bool billboard);

    // The per-camera walk of a subtree.
    void CullCells(TreeCell* cell, const FrustumPlanes& planes, DynamicArray<int32_t>& billboards,
                   const Vector3& cameraPosition, float nearSquared, float farSquared);
    void RebuildCells(int32_t leafSize);
    // Around one walk of the cells: the lists of the last pass are emptied
    // first, and cells the walk did not reach again lose their meshes after.
    void BeginCellPass();
    void EndCellPass();
    // A leaf drawn through its cached billboard mesh this pass.
    void UseCellBillboards(TreeCell& cell);
    // The leaf's billboards ordered for the camera's sort cell.
    void SortCellBillboards(TreeCell& cell) { SortCellBillboards(cell, cell.sortCell); }
    void SortCellBillboards(TreeCell& cell, int32_t sortCell);
    // Four vertices per listed tree, the bounds, and with indices the six of each in list order.
    void FillBillboardMesh(Mesh& mesh, const int32_t* list, uint32_t count, bool withIndices) const;
    void DestroyBillboardMeshes();
    void ClearRenderables();
    void CreateRenderables();

    TerrainTreeData* GetData() const { return m_Data; }
    const Vector3& GetPosition() const { return m_Placement.position; }
    const TreePlacement& GetPlacement() const { return m_Placement; }
    TreeCell* GetRootCell() const { return m_Root; }
    TreeBillboardAtlas* GetAtlas() const { return m_Atlas; }
    Material* GetBillboardMaterial() const { return m_BillboardMaterial; }
    ParameterSheet& GetSharedProperties() { return m_SharedProperties; }
    const DynamicArray<TreeCell*>& GetDrawnCells() const { return m_DrawnCells; }
    const DynamicArray<int32_t>& GetMeshCandidates() const { return m_MeshCandidates; }
    const DynamicArray<int32_t>& GetSingleBillboards() const { return m_SingleBillboards; }
    // The near billboard meshes of the latest pass (farthest trees in the first).
    const DynamicArray<Mesh*>& GetNearBillboardMeshes() const { return m_NearMeshes; }
    uint32_t GetNearBillboardMeshesUsed() const { return m_NearMeshesUsed; }
    bool IsRebuildRequested() const { return m_RebuildRequested != 0; }
    int32_t GetLastLayer() const { return m_LastLayer; }
    const DynamicArray<int32_t>& GetInstanceSlots() const { return m_Slots; }
    const DynamicArray<TreeSceneEntry>& GetMeshEntries() const { return m_MeshEntries; }
    const DynamicArray<AABB>& GetMeshEntryBounds() const { return m_MeshBounds; }
    const DynamicArray<TreeSceneEntry>& GetLodEntries() const { return m_LodEntries; }
    const DynamicArray<AABB>& GetLodEntryBounds() const { return m_LodBounds; }
    const DynamicArray<TreeWindState>& GetWindStates() const { return m_WindStates; }
    const std::vector<TreeRenderPrototype>& GetRenderPrototypes() const { return m_Prototypes; }

private:
    void BuildRenderPrototypes();
    void CreateMeshTreeRenderable(int32_t index);
    void CreateLodTreeRenderables(int32_t index);
    float ComputeLodSize(int32_t index) const;
    Matrix4x4 ComputeLodInstanceMatrix(int32_t index) const;
    void RefreshReferences();
    void UpdateLodSettings(int32_t layer);
    void SetLights(const DynamicArray<Light*>& lights);
    void SetSharedProperties(Camera& camera, float farSquared);
    void DrawBillboardMesh(Mesh* mesh, Camera& camera, int32_t layer);
    void DrawNearBillboards(Camera& camera, int32_t layer);
    void UpdateMeshTrees(Camera& camera, float nearDistance, float nearSquared, float fade, int32_t layer);
    void* AllocateRenderable(size_t bytes);
    void ReleaseChunks();
    const TreePrototypeData* PrototypeOf(int32_t instance) const;
    Mesh* CreateBillboardMesh(bool dynamic) const;

    TerrainTreeData* m_Data = nullptr;
    Material* m_BillboardMaterial = nullptr;
    InstanceId m_BillboardMaterialId = 0;
    ParameterSheet m_SharedProperties{MemoryCategory(62)};
    TreePlacement m_Placement;
    int32_t m_LastLayer = -1;
    TreeCell* m_Root = nullptr;
    DynamicArray<Mesh*> m_NearMeshes{MemoryCategory(62)};
    // Their ids: at shutdown the object system may have destroyed them first.
    DynamicArray<InstanceId> m_NearMeshIds{MemoryCategory(62)};
    uint32_t m_NearMeshesUsed = 0;
    DynamicArray<int32_t> m_MeshCandidates{MemoryCategory(62)};
    DynamicArray<TreeCell*> m_DrawnCells{MemoryCategory(62)};
    TreeBillboardAtlas* m_Atlas = nullptr;
    int32_t m_ColorSpace = 0;
    DynamicArray<void*> m_Chunks{MemoryCategory(72)};
    size_t m_ChunkUsed = 0;
    uint8_t m_RebuildRequested = 0;
    DynamicArray<int32_t> m_Slots{MemoryCategory(62)};
    DynamicArray<TreeSceneEntry> m_MeshEntries{MemoryCategory(62)};
    DynamicArray<AABB> m_MeshBounds{MemoryCategory(62)};
    int32_t m_LightingBase = -1;
    int32_t m_LightingCount = 0;
    LodManager* m_LodSystem = nullptr;
    float m_LodBiasMultiplier = 1.0f;
    std::vector<TreeRenderPrototype> m_Prototypes;
    DynamicArray<TreeWindState> m_WindStates{MemoryCategory(62)};
    DynamicArray<TreeSceneEntry> m_LodEntries{MemoryCategory(62)};
    DynamicArray<AABB> m_LodBounds{MemoryCategory(62)};
    // The single billboards of the latest pass, farthest first.
    DynamicArray<int32_t> m_SingleBillboards{MemoryCategory(62)};
    DynamicArray<TreeCell*> m_PreviousCells{MemoryCategory(62)};
    // Scratch of the index writes, kept between passes.
    struct TreeSortKey
    {
        float key;
        uint32_t position;
    };
    DynamicArray<TreeSortKey> m_SortKeys{MemoryCategory(62)};
    mutable DynamicArray<uint16_t> m_IndexScratch{MemoryCategory(62)};
};
