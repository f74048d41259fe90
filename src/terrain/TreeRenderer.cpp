/*
 * Keeps the drawable state of a terrain's placed trees and decides in each camera pass how they
 * appear. Mesh-prefab trees live in a tree of cells that CullCells walks: far leaves become one
 * billboard mesh, trees in between single billboards and near ones mesh candidates. Trees with
 * detail levels bypass the cells and get a group in an own LodManager. RenderForCamera must run
 * before AppendVisibleEntries, which hands the chosen entries to the culling; UpdateVisibleWind
 * then works on what that culling kept. The passes share the scratch distances in the tree data,
 * so they cannot overlap.
 */
#include "terrain/TreeRenderer.h"

#include "app/TimeManager.h"
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/lights/Light.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/mesh/MeshInCode.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/renderers/LodSelector.h"
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "gfx/renderers/impostor/ImpostorRenderer.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vertex/VertexData.h"
#include "math/Color.h"
#include "math/Plane.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainMaterialState.h"
#include "terrain/TerrainPatchMeshes.h"
#include "terrain/TerrainTreeData.h"
#include "terrain/TreeBillboardAtlas.h"
#include "terrain/TreeRenderables.h"
#include "terrain/wind/RendererWindDriver.h"
#include "terrain/wind/VegetationWindAsset.h"
#include "terrain/wind/WindManager.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

// The fade value of a mesh tree at the far end of the fade band.
constexpr float kTreeFadeFloor = 0.3f;
// A fade length this close to 0 means no fade band.
constexpr float kTreeFadeTolerance = 1e-6f;
// SetLights sends arrays of exactly this length, with zeros in the slots that have no light.
constexpr int32_t kTreeLightCount = 4;

// Gap of p to the box [centre - half, centre + half] on one axis.
float AxisGap(float p, float centre, float half)
{
    // The gap is signed: for centre 10 and half 2, p = 15 gives 3, p = 5 gives -3 and p = 11 gives
    // 0. The caller squares it, so the sign drops out.
    const float d = p - centre;
    return d < -half ? d + half : d > half ? d - half : 0.0f;
}

// Turns an id into a live object of type T. Id 0, a destroyed object and an object of another type
// all give null, so callers need a single check.
template <class T> T* Resolve(InstanceId id)
{
    SceneObject* object = id != 0 ? ObjectRef::Get(id) : nullptr;
    return object && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}

// The project's shader of the name, else the built-in one.
Shader* FindBillboardShader(const char* name)
{
    return FindTerrainShader(name);
}

// Rounds to the nearest byte after clamping: 0.5 becomes 128, and 1.0 gives 255.5, which truncates
// to 255.
uint8_t ColorByte(float value)
{
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The billboard colour of a tree: the two colours multiplied, in the colour space's terms.
uint32_t BillboardColor(const PlacedTree& tree, bool linear, bool swapped)
{
    const uint8_t a[4] = {tree.color.r, tree.color.g, tree.color.b, tree.color.a};
    const uint8_t b[4] = {tree.secondaryColor.r, tree.secondaryColor.g, tree.secondaryColor.b,
                          tree.secondaryColor.a};
    uint8_t out[4];
    for (int i = 0; i < 4; ++i)
    {
        // For example 255 and 128 multiply to about 0.502, which is stored as 128 again. In linear
        // colour space the product is converted, except for alpha, which is coverage and not a
        // colour.
        float c = (float(a[i]) / 255.0f) * (float(b[i]) / 255.0f);
        if (linear && i < 3)
            c = SrgbToLinear(c);
        out[i] = ColorByte(c);
    }
    // Devices that want blue first get red and blue exchanged, matching the kMeshColorsSwapped
    // mark on the mesh.
    if (swapped)
        std::swap(out[0], out[2]);
    // Copying the bytes keeps their order in memory the same on any byte order of the machine.
    uint32_t word;
    std::memcpy(&word, out, 4);
    return word;
}

// The direction of a sort cell's column c and row r: from the cell toward the
// camera's side, so that ascending keys run from far to near.
Vector3 SortDirection(int32_t sortCell)
{
    // The nine sort cells form a 3 by 3 grid. Cell 5 is column 2, row 1 and gives (1, 0, 0); cell
    // 0 gives (-1, 0, 1). Cell 4 is the middle and gives a zero vector, which cannot order
    // anything, so SortCellBillboards treats it apart.
    const int32_t c = sortCell % 3, r = sortCell / 3;
    return Vector3(float(c - 1), 0.0f, float(1 - r));
}

// Two triangles over the four vertices of one quad: position 2 yields 8, 9, 10 and 10, 9, 11. The
// indices are 16 bits wide, so the highest position that fits is 16383, where 4 * 16383 + 3 is
// 65535.
void WriteQuadIndices(uint16_t* out, uint32_t position)
{
    const uint16_t b = uint16_t(4 * position);
    out[0] = b;
    out[1] = uint16_t(b + 1);
    out[2] = uint16_t(b + 2);
    out[3] = uint16_t(b + 2);
    out[4] = uint16_t(b + 1);
    out[5] = uint16_t(b + 3);
}

// The box is saved before the indices change and put back afterwards, on the mesh and on its
// section. It has to come from FillBillboardMesh, because the vertex positions are bare pivots and
// a box around them would leave out the size of the trees.
void SetBillboardIndices(Mesh& mesh, const uint16_t* indices, uint32_t count)
{
    const AABB bounds = mesh.GetBounds();
    mesh.SetSectionIndices(indices, count, 0, kTopologyTriangles,
                           kSectionIndicesSixteenBit | kSectionIndicesWholeMeshRange | kSectionIndicesNoBounds);
    mesh.SetBoundsNoNotify(bounds);
    if (mesh.GetSectionCount() != 0)
        mesh.GetSection(0).bounds = bounds;
}

// The scene entry of a renderable.
TreeSceneEntry MakeEntry(TreeRenderable* renderable, int32_t layer, uint16_t system, uint16_t object, uint32_t mask,
                         bool hidden)
{
    // Mesh trees pass 0 for system, object and mask because they belong to no detail group; the
    // trees of a detail group pass their manager's id, the group and the levels they show in.
    TreeSceneEntry entry;
    entry.renderable = renderable;
    entry.layer = layer;
    entry.staticIndex = -1;
    entry.lodManagerId = system;
    entry.groupIndex = object;
    entry.levelMask = mask;
    entry.flags = hidden ? kTreeEntryHidden : 0;
    return entry;
}

// Such a tree keeps its entry and is just flagged hidden, so its slot remains valid and
// OnInstanceChanged can show it again once both scales differ from 0.
bool HasZeroScale(const PlacedTree& tree)
{
    return tree.widthScale == 0.0f || tree.heightScale == 0.0f;
}

// The renderer entity's local placement, the identity without a Transform.
Matrix4x4 LocalMatrixOf(Renderer& renderer)
{
    Matrix4x4 m;
    m.SetIdentity();
    Entity* entity = renderer.GetEntity();
    if (Transform* t = entity ? entity->GetComponent<Transform>() : nullptr)
        m.SetTRS(t->GetLocalPosition(), t->GetLocalRotation(), t->GetLocalScale());
    return m;
}

// The wind parameters a wind driver on the renderer's entity points at.
SceneObject* FindWindSource(Renderer& renderer)
{
    Entity* entity = renderer.GetEntity();
    RendererWindDriver* driver = entity ? entity->GetComponent<RendererWindDriver>() : nullptr;
    return driver ? Resolve<VegetationWindAsset>(driver->GetWindParameters()) : nullptr;
}

// Whether the material lets the wind bend it (the enable property present and not 0).
bool WindEnabledBy(InstanceId materialId)
{
    // A missing material or a missing property counts as no wind.
    Material* material = Resolve<Material>(materialId);
    static ShaderPropertyName enable(kTreeWindEnableProperty);
    return material && material->HasProperty(enable.index) && material->GetFloat(enable.index) != 0.0f;
}

} // namespace

// ---- construction --------------------------------------------------------------------------------

void TreeWindState::InitSheets()
{
    // A sheet that already has entries is left alone, so repeated calls do no harm. Either sheet
    // may be null when the tree has no such part.
    if (meshProperties && meshProperties->GetEntryCount() == 0)
        SetupWindShaderProperties(*meshProperties, false);
    if (billboardProperties && billboardProperties->GetEntryCount() == 0)
        SetupWindShaderProperties(*billboardProperties, true);
}

// Without drawable prototypes the constructor returns before m_Data is set. A null m_Data then
// marks an inert renderer, which the public methods test for before doing anything.
TreeRenderer::TreeRenderer(TerrainTreeData* data, const Vector3& position)
{
    m_Placement.position = position;
    m_ColorSpace = GetColorSpace();
    if (!data || !data->HasDrawablePrototypes())
        return;
    m_Data = data;
    if (TerrainAsset* owner = data->GetOwner())
        m_Placement.size = owner->GetHeightmap().GetSize();
    // Only mesh-prefab trees are drawn as billboards: without them there is no atlas.
    bool billboards = false;
    for (const TreePrototypeData& prototype : data->GetPrototypeData())
        billboards = billboards || prototype.kind == kTreePrototypeMesh;
    if (billboards)
        m_Atlas = NewTagged<TreeBillboardAtlas>(kTerrainMemoryCategory, *data);

    Shader* shader = FindBillboardShader(kTreeBillboardShaderName);
    if (!shader)
    {
        LogMessage("The tree billboard shader is missing; the fallback shader draws the tree billboards", 0,
                   __FILE__, kTreeBillboardShaderLine, 1);
        shader = FindBillboardShader(kTreeBillboardFallbackShaderName);
    }
    // The id is stored next to the pointer so that the destructor can tell whether the material
    // still exists.
    m_BillboardMaterial = CreateMaterialForShader(shader, kTerrainOwnedObjectVisibility);
    m_BillboardMaterialId = m_BillboardMaterial ? m_BillboardMaterial->GetInstanceId() : 0;
    static ShaderPropertyName atlasProperty(kTreeBillboardAtlasProperty);
    if (m_BillboardMaterial && m_Atlas && m_BillboardMaterial->HasProperty(atlasProperty.index))
        m_BillboardMaterial->SetTexture(atlasProperty.index, m_Atlas->GetCurrentTexture());

    if (!data->GetPrototypeData().empty())
    {
        m_Root = BuildTreeCells(*data, m_Placement, kTreeCellLeafSize);
        CreateRenderables();
    }
}

TreeRenderer::~TreeRenderer()
{
    // The order matters. The renderables go first, since they refer to the detail system and the
    // wind states, and the billboard meshes go before the cells, because DestroyBillboardMeshes
    // reaches them through the drawn cells. The material is destroyed only if its id still leads
    // to the same object, as something else may have destroyed it earlier.
    ClearRenderables();
    DestroyBillboardMeshes();
    if (m_BillboardMaterialId != 0 && FindLiveObject(m_BillboardMaterialId) == m_BillboardMaterial)
        DestroySceneObject(m_BillboardMaterial);
    m_BillboardMaterial = nullptr;
    DeleteTagged(m_LodSystem, kTerrainMemoryCategory);
    DeleteTagged(m_Atlas, kTerrainMemoryCategory);
    TreeCell::Destroy(m_Root);
}

const TreePrototypeData* TreeRenderer::PrototypeOf(int32_t instance) const
{
    // The cast turns a negative prototype index into a huge number, so one comparison rejects both
    // ends. Callers that dereference the result rely on the instance having passed this check when
    // its renderable was made.
    const std::vector<TreePrototypeData>& prepared = m_Data->GetPrototypeData();
    const uint32_t p = uint32_t(m_Data->instances[uint32_t(instance)].prototypeIndex);
    return p < prepared.size() ? &prepared[p] : nullptr;
}

// Hands out memory from the last chunk and opens a new one when the request does not fit. Earlier
// chunks never move, so scene entries can keep raw pointers to the renderables built in them. Null
// means that the allocation failed, and the tree is then left without that renderable.
void* TreeRenderer::AllocateRenderable(size_t bytes)
{
    // Rounds up to a multiple of 16, for example 200 to 208, so that the next object starts
    // aligned as well.
    bytes = (bytes + 15) & ~size_t(15);
    if (m_Chunks.empty() || m_ChunkUsed + bytes > kTreeRenderableChunkBytes)
    {
        // A request larger than a chunk gets one of its own size; the fill level afterwards makes
        // the next request open another.
        void* chunk = AllocateTaggedWithFlags(uint32_t(std::max<size_t>(bytes, kTreeRenderableChunkBytes)), 16,
                                              kTerrainMemoryCategory, 0, __FILE__, __LINE__);
        if (!chunk)
            return nullptr;
        m_Chunks.PushBack(chunk);
        m_ChunkUsed = 0;
    }
    void* at = static_cast<uint8_t*>(m_Chunks[m_Chunks.size() - 1]) + m_ChunkUsed;
    m_ChunkUsed += bytes;
    return at;
}

// Frees raw memory without running destructors, so ClearRenderables destroys the objects first.
void TreeRenderer::ReleaseChunks()
{
    for (void* chunk : m_Chunks)
        FreeTagged(chunk, kTerrainMemoryCategory);
    m_Chunks.Free();
    m_ChunkUsed = 0;
}

// Resolves the prepared ids once per prototype, so that creating thousands of instances need not
// walk the prefab again. Ids are kept beside the pointers because RefreshReferences looks them up
// again at each pass.
void TreeRenderer::BuildRenderPrototypes()
{
    const std::vector<TreePrototypeData>& prepared = m_Data->GetPrototypeData();
    m_Prototypes.assign(prepared.size(), TreeRenderPrototype());
    for (uint32_t i = 0; i < prepared.size(); ++i)
    {
        const TreePrototypeData& data = prepared[i];
        TreeRenderPrototype& out = m_Prototypes[i];
        LodSelector* selector = data.kind == kTreePrototypeLevelOfDetail ? Resolve<LodSelector>(data.lodComponent) : nullptr;
        if (selector)
        {
            // A renderer listed in several levels becomes one part with several mask bits: one
            // used in levels 0 and 1 ends with mask 1 | 2 = 3. Without the merge it would get one
            // renderable per level.
            for (int32_t level = 0; level < selector->GetLevelCount(); ++level)
                for (InstanceId id : selector->GetLevel(level).renderers)
                {
                    auto* renderer = Resolve<RigidMeshRenderer>(id);
                    if (!renderer)
                        continue;
                    bool found = false;
                    for (TreeLodPart& part : out.parts)
                        if (part.renderer == id)
                        {
                            part.levelMask |= 1u << uint32_t(level);
                            found = true;
                        }
                    if (!found)
                        out.parts.PushBack(TreeLodPart{id, LocalMatrixOf(*renderer), 1u << uint32_t(level)});
                    // The first wind parameters found serve the whole prototype; later renderers
                    // are no longer asked.
                    if (!out.windSource)
                        if (SceneObject* wind = FindWindSource(*renderer))
                        {
                            out.windSource = wind;
                            out.windSourceId = wind->GetInstanceId();
                        }
                }
            out.hasLevels = 1;
            // Billboard data are recorded only when the last level's renderer is an impostor with
            // a valid asset, and no billboard renderable is made without them.
            if (auto* billboard = Resolve<ImpostorRenderer>(data.lastLevelRenderer))
                if (ImpostorAsset* asset = Resolve<ImpostorAsset>(billboard->GetAssetRef()))
                {
                    out.billboardData = asset;
                    out.billboardDataId = asset->GetInstanceId();
                }
        }
        else if (data.kind == kTreePrototypeMesh)
        {
            out.mesh = Resolve<Mesh>(data.mesh);
            out.meshId = out.mesh ? data.mesh : 0;
        }
    }
}

// Builds renderables for all instances from an empty state; RenderForCamera calls ClearRenderables
// first when it rebuilds. Instances with an unknown prototype, or with one that no longer
// resolves, keep slot -1 and are not drawn through an entry.
void TreeRenderer::CreateRenderables()
{
    if (!m_Data || !m_Data->HasDrawablePrototypes())
        return;
    BuildRenderPrototypes();
    const uint32_t count = m_Data->instances.size();
    // ClearRenderables empties the detail system but keeps the object, so a rebuild uses the same
    // one again.
    if (!m_LodSystem)
        m_LodSystem = NewTagged<LodManager>(kTerrainMemoryCategory, kTerrainMemoryCategory);
    m_LodSystem->Reserve(int32_t(count + 1));
    m_Slots.ResizeUninitialized(count);
    const std::vector<TreePrototypeData>& prepared = m_Data->GetPrototypeData();
    for (uint32_t i = 0; i < count; ++i)
    {
        // -1 marks an instance without a renderable. The array is resized without initialization,
        // so this has to happen before any of the skips below.
        m_Slots[i] = -1;
        const uint32_t p = uint32_t(m_Data->instances[i].prototypeIndex);
        if (p >= prepared.size())
            continue;
        if (prepared[p].kind == kTreePrototypeLevelOfDetail && Resolve<LodSelector>(prepared[p].lodComponent))
            CreateLodTreeRenderables(int32_t(i));
        else if (prepared[p].kind == kTreePrototypeMesh && m_Prototypes[p].mesh)
            CreateMeshTreeRenderable(int32_t(i));
    }
    // The sheets get their wind properties once all trees have their states.
    for (TreeWindState& state : m_WindStates)
        state.InitSheets();
}

// Makes the single renderable of a mesh-prefab tree and stores its index in m_MeshEntries as the
// slot. m_MeshBounds grows in step, so one slot number addresses both arrays.
void TreeRenderer::CreateMeshTreeRenderable(int32_t index)
{
    const PlacedTree& tree = m_Data->instances[uint32_t(index)];
    const TreePrototypeData& data = *PrototypeOf(index);
    const Vector3 pivot = TreeWorldPivot(*m_Data, index, m_Placement);
    Matrix4x4 matrix;
    // The matrix holds just the position. Scale reaches the shader through the per-tree sheet that
    // UpdateMeshTrees writes, which is why the local bounds are scaled by hand here.
    matrix.SetTranslate(pivot);
    const Vector3 s(tree.widthScale, tree.heightScale, tree.widthScale);
    const AABB local(Scale(data.boundsCenter, s), Scale(data.boundsExtents, s));
    void* at = AllocateRenderable(sizeof(TreeMeshRenderable));
    if (!at)
        return;
    auto* renderable = new (at) TreeMeshRenderable(*this, index, m_Prototypes[uint32_t(tree.prototypeIndex)].mesh,
                                                   &data.materialCopies, matrix, local);
    m_Slots[uint32_t(index)] = int32_t(m_MeshEntries.size());
    m_MeshEntries.PushBack(MakeEntry(renderable, renderable->GetLayer(), 0, 0, 0, HasZeroScale(tree)));
    m_MeshBounds.PushBack(renderable->GetWorldAABB());
}

// The size of the detail group grows with the larger of the scaled height and the scaled width.
// With size 10, a unit prefab scale, height scale 2 and width scale 1.5 the result is 10 * max(2,
// 1.5) = 20. A missing selector counts as size 1.
float TreeRenderer::ComputeLodSize(int32_t index) const
{
    const PlacedTree& tree = m_Data->instances[uint32_t(index)];
    const TreePrototypeData& data = *PrototypeOf(index);
    const LodSelector* selector = Resolve<LodSelector>(data.lodComponent);
    const float size = selector ? selector->GetSize() : 1.0f;
    const Vector3& ps = data.prefabScale;
    return size * std::max(ps.y * tree.heightScale, tree.widthScale * std::max(ps.x, ps.z));
}

Matrix4x4 TreeRenderer::ComputeLodInstanceMatrix(int32_t index) const
{
    const PlacedTree& tree = m_Data->instances[uint32_t(index)];
    const TreePrototypeData& data = *PrototypeOf(index);
    const Vector3 s(tree.widthScale, tree.heightScale, tree.widthScale);
    // A turn about the vertical axis needs the half angle in the quaternion: a rotation of pi
    // gives (0, 1, 0, 0).
    const float half = tree.rotation * 0.5f;
    Matrix4x4 m;
    m.SetTRS(TreeWorldPivot(*m_Data, index, m_Placement), Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half)),
             Scale(data.prefabScale, s));
    return m;
}

// Makes the group, an optional wind state and one renderable per mesh part, followed by the
// billboard. The entries of one tree lie next to each other with the slot naming the first, which
// is what OnInstanceChanged relies on when it walks them. The billboard has to stay last, since
// parts are matched to the prototype by their distance from the slot.
void TreeRenderer::CreateLodTreeRenderables(int32_t index)
{
    const PlacedTree& tree = m_Data->instances[uint32_t(index)];
    const TreePrototypeData& data = *PrototypeOf(index);
    TreeRenderPrototype& prototype = m_Prototypes[uint32_t(tree.prototypeIndex)];
    LodSelector* selector = Resolve<LodSelector>(data.lodComponent);
    if (!selector)
        return;
    const Vector3 pivot = TreeWorldPivot(*m_Data, index, m_Placement);
    const Vector3 s(tree.widthScale, tree.heightScale, tree.widthScale);
    const AABB local(Scale(data.boundsCenter, s), Scale(data.boundsExtents, s));
    const bool hidden = HasZeroScale(tree);
    auto* lastRenderer = Resolve<ImpostorRenderer>(data.lastLevelRenderer);
    const bool billboard = lastRenderer && prototype.billboardData;

    // -1 means no wind, and EvaluateWindState answers it with an empty result.
    int32_t windIndex = -1;
    if (prototype.windSource)
    {
        TreeWindState state;
        state.prototypeIndex = uint16_t(tree.prototypeIndex);
        state.bounds = AABB(pivot + local.m_Center, local.m_Extent);
        state.windSource = prototype.windSource;
        state.phases.Clear();
        // A prefab whose single level is a billboard has no mesh that could read a mesh sheet, so
        // none is made.
        if (selector->GetLevelCount() > 1 || !lastRenderer)
            state.meshProperties = NewTagged<ParameterSheet>(kTerrainMemoryCategory, kTerrainMemoryCategory);
        if (billboard)
            state.billboardProperties = NewTagged<ParameterSheet>(kTerrainMemoryCategory, kTerrainMemoryCategory);
        windIndex = int32_t(m_WindStates.size());
        m_WindStates.PushBack(state);
    }

    // One group per tree: all its parts carry the same group index, so the detail levels of a tree
    // switch together.
    const int32_t object = m_LodSystem->RegisterGroup(selector, pivot, ComputeLodSize(index));
    const Matrix4x4 instance = ComputeLodInstanceMatrix(index);
    // Set before any part is made. Should none be created, the slot points past this tree's
    // entries and the walk in OnInstanceChanged ends at once, because the instance index there
    // differs.
    m_Slots[uint32_t(index)] = int32_t(m_LodEntries.size());
    const uint16_t system = uint16_t(m_LodSystem->GetId());
    for (const TreeLodPart& part : prototype.parts)
    {
        auto* renderer = Resolve<RigidMeshRenderer>(part.renderer);
        if (!renderer)
            continue;
        Mesh* mesh = Resolve<Mesh>(renderer->GetMeshRef());
        void* at = AllocateRenderable(sizeof(TreeLodPartRenderable));
        if (!at)
            continue;
        auto* renderable = new (at) TreeLodPartRenderable(*this, index, mesh, renderer->GetMaterials(), windIndex);
        // The part keeps its place in the prefab, with the tree's position, turn and scale applied
        // on top.
        const Matrix4x4 world = instance * part.localMatrix;
        renderable->SetMatrixAndBounds(world, mesh ? mesh->GetBounds() : AABB(Vector3(0, 0, 0), Vector3(0, 0, 0)));
        renderable->SetCastAndReceive(int32_t(renderer->GetShadowCastingMode()), renderer->GetReceiveShadows());
        // Eligibility comes before SetBakedIndex, which ignores renderables that are not eligible.
        renderable->SetBakedLightingEligible(renderer->GetProbeUsage() != 0);
        renderable->SetProbeModes(renderer->GetRenderableFlags());
        // The first material decides for the whole part, and a part without materials gets no
        // wind.
        renderable->SetWindDisabled(renderer->GetMaterials().empty() || !WindEnabledBy(renderer->GetMaterials()[0]));
        renderable->SetBakedIndex(m_LightingBase, m_LightingCount);
        m_LodEntries.PushBack(MakeEntry(renderable, renderable->GetLayer(), system, uint16_t(object), part.levelMask,
                                        hidden));
        m_LodBounds.PushBack(renderable->GetWorldAABB());
    }
    if (billboard)
    {
        auto* asset = static_cast<ImpostorAsset*>(prototype.billboardData);
        void* at = AllocateRenderable(sizeof(TreeBillboardRenderable));
        if (!at)
            return;
        auto* renderable =
            new (at) TreeBillboardRenderable(*this, index, windIndex, lastRenderer->GetProbeUsage() == 1);
        Matrix4x4 matrix;
        // The matrix is left unrotated; the tree's turn travels separately as the quad's rotation
        // in SetBillboard.
        matrix.SetTRS(pivot, Quaternion(0, 0, 0, 1), Scale(data.prefabScale, s));
        renderable->SetMatrixAndBounds(matrix, local);
        renderable->SetCastAndReceive(int32_t(lastRenderer->GetShadowCastingMode()), lastRenderer->GetReceiveShadows());
        renderable->SetBillboard(asset->GetInstanceId(), asset->GetMaterial(), tree.widthScale * data.prefabScale.x,
                                 data.prefabScale.y * tree.heightScale, tree.rotation);
        renderable->SetBakedIndex(m_LightingBase, m_LightingCount);
        // The billboard shows in the last level only: three levels give the mask 1 << 2 = 4. The
        // lower limit of 0 keeps the shift valid for a selector without levels.
        const uint32_t mask = 1u << uint32_t(std::max(selector->GetLevelCount() - 1, 0));
        m_LodEntries.PushBack(MakeEntry(renderable, renderable->GetLayer(), system, uint16_t(object), mask, hidden));
        m_LodBounds.PushBack(renderable->GetWorldAABB());
    }
}

// Takes down all that CreateRenderables built. The renderables were constructed inside chunks, so
// their destructors are called by hand while the memory still exists, and the chunks are released
// at the very end. The cells and billboard meshes stay.
void TreeRenderer::ClearRenderables()
{
    m_Slots.ResizeUninitialized(0);
    for (TreeSceneEntry& entry : m_MeshEntries)
        static_cast<TreeRenderable*>(entry.renderable)->~TreeRenderable();
    for (TreeSceneEntry& entry : m_LodEntries)
        static_cast<TreeRenderable*>(entry.renderable)->~TreeRenderable();
    m_MeshEntries.ResizeUninitialized(0);
    m_MeshBounds.ResizeUninitialized(0);
    m_LodEntries.ResizeUninitialized(0);
    m_LodBounds.ResizeUninitialized(0);
    if (m_LodSystem)
        m_LodSystem->Clear();
    WindManager* wind = GetWindManager();
    // Each state holds its own sheets and perhaps a local wind zone. Resizing the array would not
    // give these back, so they are released one by one first.
    for (TreeWindState& state : m_WindStates)
    {
        if (state.localZone && wind)
            wind->ReleaseLocalZone(state.localZone);
        if (state.meshProperties)
            state.meshProperties->Release(kTerrainMemoryCategory);
        if (state.billboardProperties)
            state.billboardProperties->Release(kTerrainMemoryCategory);
    }
    m_WindStates.ResizeUninitialized(0);
    m_Prototypes.clear();
    m_MeshCandidates.ResizeUninitialized(0);
    ReleaseChunks();
}

// ---- edits ---------------------------------------------------------------------------------------

void TreeRenderer::RebuildCells(int32_t leafSize)
{
    if (!m_Data)
        return;
    // The new cells are built before the old ones go, and all lists filled from the old cells are
    // emptied, since they would otherwise hold dangling pointers or outdated choices.
    TreeCell* old = m_Root;
    m_Root = BuildTreeCells(*m_Data, m_Placement, leafSize);
    TreeCell::Destroy(old);
    m_DrawnCells.ResizeUninitialized(0);
    m_PreviousCells.ResizeUninitialized(0);
    m_MeshCandidates.ResizeUninitialized(0);
    m_SingleBillboards.ResizeUninitialized(0);
    // The renderables are not touched here; the next RenderForCamera clears and builds them again.
    m_RebuildRequested = 1;
}

// Expects the new instance to be at the end of the data already. A tree with detail levels needs
// only its renderables, while a mesh tree must also enter the cells, or CullCells would never
// reach it.
void TreeRenderer::AddLastInstance()
{
    if (!m_Data || m_Data->instances.empty())
        return;
    const int32_t index = int32_t(m_Data->instances.size()) - 1;
    // Pushed before any early return, so m_Slots stays as long as the instance array even when the
    // tree gets no renderable.
    m_Slots.PushBack(-1);
    const TreePrototypeData* data = PrototypeOf(index);
    const uint32_t p = uint32_t(m_Data->instances[uint32_t(index)].prototypeIndex);
    if (!data || p >= m_Prototypes.size())
        return;
    if (data->kind == kTreePrototypeLevelOfDetail && Resolve<LodSelector>(data->lodComponent))
    {
        // Only the states added for this tree have sheets left to fill; the older ones were done
        // at creation.
        const uint32_t states = m_WindStates.size();
        CreateLodTreeRenderables(index);
        for (uint32_t i = states; i < m_WindStates.size(); ++i)
            m_WindStates[i].InitSheets();
        return;
    }
    if (data->kind != kTreePrototypeMesh || !m_Prototypes[p].mesh)
        return;
    // If the cells cannot take the tree in place, they are built anew, and the lists of drawn
    // cells are emptied because they point into the old ones.
    if (!m_Root || !TreeCell::Insert(*m_Root, m_Placement, kTreeCellLeafSize))
    {
        TreeCell* old = m_Root;
        m_Root = BuildTreeCells(*m_Data, m_Placement, kTreeCellLeafSize);
        TreeCell::Destroy(old);
        m_DrawnCells.ResizeUninitialized(0);
        m_PreviousCells.ResizeUninitialized(0);
    }
    CreateMeshTreeRenderable(index);
}

// Brings the entries of one tree in line with its changed data without creating or removing any.
// An instance without a slot is ignored.
void TreeRenderer::OnInstanceChanged(int32_t index)
{
    if (!m_Data || index < 0 || uint32_t(index) >= m_Slots.size() || m_Slots[uint32_t(index)] < 0)
        return;
    const PlacedTree& tree = m_Data->instances[uint32_t(index)];
    const TreePrototypeData& data = *PrototypeOf(index);
    const bool hidden = HasZeroScale(tree);
    const Vector3 s(tree.widthScale, tree.heightScale, tree.widthScale);
    const AABB local(Scale(data.boundsCenter, s), Scale(data.boundsExtents, s));
    const uint32_t slot = uint32_t(m_Slots[uint32_t(index)]);
    // A mesh tree keeps its world matrix; its scaled box and its hidden flag change here, and the
    // scale itself is read again by the next pass.
    if (data.kind != kTreePrototypeLevelOfDetail)
    {
        TreeSceneEntry& entry = m_MeshEntries[slot];
        entry.flags = uint8_t(hidden ? entry.flags | kTreeEntryHidden : entry.flags & ~kTreeEntryHidden);
        auto* renderable = static_cast<TreeRenderable*>(entry.renderable);
        m_MeshBounds[slot] = renderable->SetMatrixAndBounds(renderable->GetWorldMatrix(), local);
        return;
    }
    const Vector3 pivot = TreeWorldPivot(*m_Data, index, m_Placement);
    const Matrix4x4 instance = ComputeLodInstanceMatrix(index);
    bool updated = false;
    const TreeRenderPrototype& prototype = m_Prototypes[uint32_t(tree.prototypeIndex)];
    for (uint32_t i = slot; i < m_LodEntries.size(); ++i)
    {
        // The entries of a tree are contiguous, so the first one with another instance index ends
        // the walk.
        auto* renderable = static_cast<TreeRenderable*>(m_LodEntries[i].renderable);
        if (renderable->GetInstanceIndex() != index)
            break;
        TreeSceneEntry& entry = m_LodEntries[i];
        // The group is shared by all entries of the tree, so one update through the first of them
        // is enough.
        if (!updated)
        {
            LodSelector* selector = Resolve<LodSelector>(data.lodComponent);
            m_LodSystem->UpdateGroup(entry.groupIndex, selector, pivot, ComputeLodSize(index));
            updated = true;
        }
        bool hide = hidden;
        if (renderable->GetKind() == kTreeLodPartRenderableKind)
        {
            // The part's place in the prefab: the parts come in prototype order.
            const uint32_t part = i - slot;
            const Matrix4x4 local4 = part < prototype.parts.size() ? prototype.parts[part].localMatrix : Matrix4x4();
            // The local box of a part is that of its mesh and does not change with the tree's
            // scale; the matrix carries the scale.
            m_LodBounds[i] = renderable->SetMatrixAndBounds(instance * local4, renderable->GetCachedLocalAABB());
        }
        else
        {
            auto* billboard = static_cast<TreeBillboardRenderable*>(renderable);
            // A billboard is also hidden when its asset no longer resolves.
            hide = hide || !Resolve<ImpostorAsset>(billboard->GetBillboardData());
            InstanceId material = billboard->GetMaterialRef(0);
            billboard->SetBillboard(billboard->GetBillboardData(), material, tree.widthScale * data.prefabScale.x,
                                    data.prefabScale.y * tree.heightScale, tree.rotation);
            Matrix4x4 matrix;
            matrix.SetTRS(pivot, Quaternion(0, 0, 0, 1), Scale(data.prefabScale, s));
            m_LodBounds[i] = billboard->SetMatrixAndBounds(matrix, local);
        }
        entry.flags = uint8_t(hide ? entry.flags | kTreeEntryHidden : entry.flags & ~kTreeEntryHidden);
    }
}

// Passes the terrain's run of probes to the existing renderables and remembers it for those
// created later. Renderables that are not eligible ignore the call.
void TreeRenderer::SetBakedLighting(int32_t base, int32_t count)
{
    if (base == m_LightingBase && count == m_LightingCount)
        return;
    m_LightingBase = base;
    m_LightingCount = count;
    for (TreeSceneEntry& entry : m_MeshEntries)
        static_cast<TreeRenderable*>(entry.renderable)->SetBakedIndex(base, count);
    for (TreeSceneEntry& entry : m_LodEntries)
        static_cast<TreeRenderable*>(entry.renderable)->SetBakedIndex(base, count);
}

// ---- billboard batches ---------------------------------------------------------------------------

Mesh* TreeRenderer::CreateBillboardMesh(bool dynamic) const
{
    Mesh* mesh = CreateMeshInCode(kMeshMadeInCodeWakeMode, kTerrainMeshCategory);
    if (!mesh)
        return nullptr;
    mesh->SetVisibilityFlags(kTerrainOwnedObjectVisibility);
    mesh->SetName(kTreeBillboardMeshName);
    // The mark describes the byte order of the vertex colours, and FillBillboardMesh reads it back
    // to decide on the swap. It has to be set before the mesh is filled.
    uint32_t flags = mesh->GetDirtyFlags() & ~kMeshColorsSwapped;
    if (GetGraphicsCaps().vertexColorsBlueFirst)
        flags |= kMeshColorsSwapped;
    mesh->SetDirtyFlags(flags);
    if (dynamic)
        mesh->SetDynamicUsage();
    return mesh;
}

// Writes four vertices per tree in list order, so quad j owns the vertices 4j to 4j + 3. All four
// share the pivot as their position, and the corners differ only in the texture coordinates, from
// which the shader has to spread the quad. Indices are optional, because cell meshes get theirs
// sorted by SortCellBillboards.
void TreeRenderer::FillBillboardMesh(Mesh& mesh, const int32_t* list, uint32_t count, bool withIndices) const
{
    // An empty list leaves an empty mesh with a point-sized box at the terrain's position.
    if (count == 0)
    {
        mesh.Clear(false);
        mesh.SetBounds(AABB(m_Placement.position, Vector3(0.0f, 0.0f, 0.0f)));
        return;
    }
    mesh.ResizeVertices(4 * count, kTreeBillboardChannels);
    const VertexData& vertices = mesh.GetVertexData();
    const auto positions = vertices.GetChannelPointer(kVertexChannelPosition);
    const auto colors = vertices.GetChannelPointer(kVertexChannelColor);
    const auto first = vertices.GetChannelPointer(kVertexChannelTexCoord0);
    const auto second = vertices.GetChannelPointer(kVertexChannelTexCoord1);
    // The colours are converted for the current colour space and then fixed in the vertices, which
    // is why RenderForCamera drops all billboard meshes when that space changes.
    const bool linear = GetColorSpace() == 1;
    const bool swapped = (mesh.GetDirtyFlags() & kMeshColorsSwapped) != 0;
    const DynamicArray<Vector4>* rects = m_Atlas ? &m_Atlas->GetPrototypeRects() : nullptr;
    BoxMinMax box = BoxMinMax::Empty();
    for (uint32_t j = 0; j < count; ++j)
    {
        const int32_t index = list[j];
        const PlacedTree& tree = m_Data->instances[uint32_t(index)];
        const TreePrototypeData* data = PrototypeOf(index);
        // A tree with an unknown prototype takes the default record, so its vertices are still
        // written and the quads stay in step with the list.
        static const TreePrototypeData kNone;
        const TreePrototypeData& d = data ? *data : kNone;
        const Vector3 p = TreeWorldPivot(*m_Data, index, m_Placement);
        const float sx = d.prefabScale.x * tree.widthScale;
        const float sy = d.prefabScale.y * tree.heightScale;
        // The atlas picture is square, so the shorter side is padded. Width 10, height 6 and top 6
        // give size 10 and pad 2, and at scale 1 the quad runs from -2 to 8 while the tree itself
        // fills 0 to 6.
        const float size = std::max(d.treeWidth, d.treeHeight);
        const float pad = (size - d.treeHeight) * 0.5f;
        const float e = d.treeWidth * sx * 0.5f;
        const float half = size * sx * 0.5f;
        const float bottom = (d.treeTop - d.treeHeight - pad) * sy;
        const float top = (d.treeTop + pad) * sy;
        const uint32_t prototype = uint32_t(tree.prototypeIndex);
        const Vector4 rect = rects && prototype < rects->size() ? (*rects)[prototype] : Vector4(0, 0, 0, 0);
        const uint32_t color = BillboardColor(tree, linear, swapped);
        // The first set holds the atlas columns and the half size, the second the corner offsets
        // from the pivot, both in the order bottom left, bottom right, top left, top right that
        // WriteQuadIndices expects.
        const float uv0[4][2] = {{rect.x, -half}, {rect.x + rect.z, -half}, {rect.x, half}, {rect.x + rect.z, half}};
        const float uv1[4][2] = {{-e, bottom}, {e, bottom}, {-e, top}, {e, top}};
        for (uint32_t k = 0; k < 4; ++k)
        {
            const size_t v = size_t(4 * j + k);
            std::memcpy(positions.pointer + v * positions.stride, &p, sizeof(Vector3));
            std::memcpy(colors.pointer + v * colors.stride, &color, 4);
            std::memcpy(first.pointer + v * first.stride, uv0[k], 8);
            std::memcpy(second.pointer + v * second.stride, uv1[k], 8);
        }
        // The box of the whole mesh is gathered from the trees' own sizes, since the vertex
        // positions do not show them.
        const Vector3 centre(p.x, p.y + (d.treeTop - d.treeHeight * 0.5f) * sy, p.z);
        const Vector3 extent(e, d.treeHeight * sy * 0.5f, e);
        BoxMinMax::Include(box, centre - extent);
        BoxMinMax::Include(box, centre + extent);
    }
    const AABB bounds((box.m_Min + box.m_Max) * 0.5f, (box.m_Max - box.m_Min) * 0.5f);
    mesh.SetBounds(bounds);
    mesh.MarkModified(kTreeBillboardChannels, false);
    if (!withIndices)
        return;
    m_IndexScratch.ResizeUninitialized(6 * count);
    for (uint32_t j = 0; j < count; ++j)
        WriteQuadIndices(m_IndexScratch.data() + 6 * j, j);
    SetBillboardIndices(mesh, m_IndexScratch.data(), m_IndexScratch.size());
}

// Marks the leaf as drawn in this pass, building its mesh only if it has none. The state is 0
// without a mesh, 1 when drawn in the current pass and -1 when drawn in the last pass but not yet
// in this one, so a leaf that stays in view keeps its mesh.
void TreeRenderer::UseCellBillboards(TreeCell& cell)
{
    if (cell.meshState == 0)
    {
        cell.DestroyBillboardMesh();
        cell.billboardMesh = CreateBillboardMesh(false);
        if (cell.billboardMesh)
            FillBillboardMesh(*cell.billboardMesh, cell.instances.data(), cell.instances.size(), false);
        // The new mesh has no indices yet. No real sort cell equals -1, so CullCells is forced to
        // sort and write them.
        cell.lastSortCell = -1;
    }
    cell.meshState = 1;
    m_DrawnCells.PushBack(&cell);
}

// Rewrites only the indices so that far trees are drawn before near ones; the vertices stay as
// they are. This runs when the camera moves to another of the nine directions around the cell and
// not at every step it takes.
void TreeRenderer::SortCellBillboards(TreeCell& cell, int32_t sortCell)
{
    if (!cell.billboardMesh || cell.instances.empty())
        return;
    // The cap keeps the 16-bit quad indices from wrapping.
    const uint32_t count = std::min(cell.instances.size(), kTreeBillboardsPerMesh);
    m_SortKeys.ResizeUninitialized(count);
    const Vector3 d = SortDirection(sortCell);
    // The key is the tree's position along the direction toward the camera, so a small key means
    // far away. In the middle cell all keys are 0 and the list order is kept.
    for (uint32_t j = 0; j < count; ++j)
        m_SortKeys[j] = {sortCell == 4 ? 0.0f : Dot(d, m_Data->instances[uint32_t(cell.instances[j])].position), j};
    if (sortCell != 4)
        std::sort(m_SortKeys.begin(), m_SortKeys.end(),
                  [](const TreeSortKey& a, const TreeSortKey& b) { return a.key < b.key; });
    m_IndexScratch.ResizeUninitialized(6 * count);
    for (uint32_t j = 0; j < count; ++j)
        WriteQuadIndices(m_IndexScratch.data() + 6 * j, m_SortKeys[j].position);
    SetBillboardIndices(*cell.billboardMesh, m_IndexScratch.data(), m_IndexScratch.size());
}

// Drops the meshes of the cells and the shared near meshes. Cells fall back to state 0, so the
// next pass builds them again with current colours.
void TreeRenderer::DestroyBillboardMeshes()
{
    for (TreeCell* cell : m_DrawnCells)
        if (cell->meshState != 0)
        {
            cell->DestroyBillboardMesh();
            cell->meshState = 0;
        }
    m_DrawnCells.ResizeUninitialized(0);
    m_PreviousCells.ResizeUninitialized(0);
    // The ids guard against near meshes that something else has already destroyed.
    for (uint32_t i = 0; i < m_NearMeshes.size(); ++i)
        if (m_NearMeshes[i] && FindLiveObject(m_NearMeshIds[i]) == m_NearMeshes[i])
            DestroySceneObject(m_NearMeshes[i]);
    m_NearMeshIds.Free();
    m_NearMeshes.Free();
    m_NearMeshesUsed = 0;
}

// ---- the pass ------------------------------------------------------------------------------------

void TreeRenderer::CullCells(TreeCell* cell, const FrustumPlanes& planes, DynamicArray<int32_t>& billboards,
                             const Vector3& camera, float nearSquared, float farSquared)
{
    if (!cell)
        return;
    const Vector3 centre = (cell->bounds.m_Min + cell->bounds.m_Max) * 0.5f;
    const Vector3 half = (cell->bounds.m_Max - cell->bounds.m_Min) * 0.5f;
    // Distances here are horizontal only, so the camera's height plays no part. c is the squared
    // gap to the cell's box and 0 when the camera stands over it, so a cell beyond the far
    // distance is skipped with all its children.
    const float gx = AxisGap(camera.x, centre.x, half.x), gz = AxisGap(camera.z, centre.z, half.z);
    const float c = gx * gx + gz * gz;
    if (c > farSquared)
        return;
    if (cell->IsLeaf())
    {
        // The nearest point of the leaf is already past the near distance, so no tree in it can
        // need its mesh and the whole leaf goes out as one billboard mesh.
        if (c > nearSquared)
        {
            if (!AABBInsideFrustum(AABB(centre, half), planes.planes))
                return;
            cell->sortCell = GetSortCell(cell->bounds, camera);
            UseCellBillboards(*cell);
            // Indices are written again only when the camera's direction from the cell has changed
            // or the mesh is new.
            if (cell->sortCell != cell->lastSortCell)
            {
                cell->lastSortCell = cell->sortCell;
                SortCellBillboards(*cell, cell->sortCell);
            }
            return;
        }
        // The leaf touches the near zone, so its trees are decided one by one.
        for (int32_t index : cell->instances)
        {
            const Vector3 pivot = TreeWorldPivot(*m_Data, index, m_Placement);
            const float dx = pivot.x - camera.x, dz = pivot.z - camera.z;
            const float v = dx * dx + dz * dz;
            // Stored for the rest of the pass: the sort in RenderForCamera and UpdateMeshTrees
            // both read this squared distance.
            m_Data->instances[uint32_t(index)].scratchDistance = v;
            if (v >= farSquared)
                continue;
            // A tree past the near distance and in view becomes a single billboard. The others go
            // to the mesh candidates, including far ones out of view, which UpdateMeshTrees drops
            // again by distance. Near trees are not tested against the frustum here, because the
            // camera's culling does that for the entries.
            if (v >= nearSquared &&
                AABBInsideFrustum(ComputeInstanceAABB(*m_Data, index, m_Placement), planes.planes))
                billboards.PushBack(index);
            else
                m_MeshCandidates.PushBack(index);
        }
        return;
    }
    // The camera's side of the split plane decides which child is walked first. That order carries
    // over to m_DrawnCells and so to the order in which the cell meshes are submitted.
    if (Dot(cell->splitNormal, camera) + cell->splitDistance > 0.0f)
    {
        CullCells(cell->second, planes, billboards, camera, nearSquared, farSquared);
        CullCells(cell->first, planes, billboards, camera, nearSquared, farSquared);
    }
    else
    {
        CullCells(cell->first, planes, billboards, camera, nearSquared, farSquared);
        CullCells(cell->second, planes, billboards, camera, nearSquared, farSquared);
    }
}

// Moves the last pass's cells to m_PreviousCells and marks them -1. The walk sets those it uses
// again back to 1, and EndCellPass frees the meshes of those that remain at -1. The three steps
// belong together in this order.
void TreeRenderer::BeginCellPass()
{
    m_PreviousCells = m_DrawnCells;
    for (TreeCell* cell : m_PreviousCells)
        if (cell->meshState == 1)
            cell->meshState = -1;
    m_DrawnCells.ResizeUninitialized(0);
    m_MeshCandidates.ResizeUninitialized(0);
    m_SingleBillboards.ResizeUninitialized(0);
}

// A leaf that the walk did not use loses its mesh, which limits the memory to what the latest pass
// drew. A leaf seen again later is built from scratch.
void TreeRenderer::EndCellPass()
{
    for (TreeCell* cell : m_PreviousCells)
        if (cell->meshState == -1)
        {
            cell->DestroyBillboardMesh();
            cell->meshState = 0;
        }
    m_PreviousCells.ResizeUninitialized(0);
}

// Looks up the objects behind the stored ids at each pass without a rebuild, because an asset may
// have been destroyed or loaded since. The renderables are walked only when a pointer really
// differs, so an unchanged pass costs one look-up per reference.
void TreeRenderer::RefreshReferences()
{
    const std::vector<TreePrototypeData>& prepared = m_Data->GetPrototypeData();
    bool winds = false, billboards = false, meshes = false;
    for (uint32_t i = 0; i < m_Prototypes.size() && i < prepared.size(); ++i)
    {
        TreeRenderPrototype& prototype = m_Prototypes[i];
        if (prototype.windSourceId != 0)
        {
            SceneObject* wind = Resolve<VegetationWindAsset>(prototype.windSourceId);
            winds = winds || wind != prototype.windSource;
            prototype.windSource = wind;
        }
        if (prototype.billboardDataId != 0)
        {
            SceneObject* data = Resolve<ImpostorAsset>(prototype.billboardDataId);
            billboards = billboards || data != prototype.billboardData;
            prototype.billboardData = data;
        }
        if (prepared[i].kind == kTreePrototypeMesh)
        {
            Mesh* mesh = Resolve<Mesh>(prepared[i].mesh);
            meshes = meshes || mesh != prototype.mesh;
            prototype.mesh = mesh;
        }
    }
    // The states and renderables hold their own copies of these references, so a change in the
    // prototype has to be passed on to them.
    if (winds)
        for (TreeWindState& state : m_WindStates)
            state.windSource = m_Prototypes[state.prototypeIndex].windSource;
    if (billboards)
        for (TreeSceneEntry& entry : m_LodEntries)
        {
            auto* renderable = static_cast<TreeRenderable*>(entry.renderable);
            // The detail entries mix mesh parts and billboards, and the cast below is valid for
            // billboards only.
            if (renderable->GetKind() != kTreeBillboardRenderableKind)
                continue;
            const PlacedTree& tree = m_Data->instances[uint32_t(renderable->GetInstanceIndex())];
            SceneObject* data = m_Prototypes[uint32_t(tree.prototypeIndex)].billboardData;
            static_cast<TreeBillboardRenderable*>(renderable)->SetBillboardData(data ? data->GetInstanceId() : 0);
        }
    if (meshes)
        for (TreeSceneEntry& entry : m_MeshEntries)
        {
            auto* renderable = static_cast<TreeMeshRenderable*>(entry.renderable);
            const PlacedTree& tree = m_Data->instances[uint32_t(renderable->GetInstanceIndex())];
            renderable->SetMesh(m_Prototypes[uint32_t(tree.prototypeIndex)].mesh);
        }
}

void TreeRenderer::UpdateLodSettings(int32_t layer)
{
    // The trees follow the quality level's choices that the global manager
    // holds, their distances scaled by the terrain's own bias.
    if (m_LodSystem)
    {
        const LodManager* global = GetLodManager();
        m_LodSystem->lodScale = m_LodBiasMultiplier * (global ? global->lodScale : 1.0f);
        m_LodSystem->maxLevel = global ? global->maxLevel : 0;
        m_LodSystem->fadeDuration = global ? global->fadeDuration : kLodDefaultFadeDuration;
    }
    // Entries carry a copy of the layer, so they are rewritten only when it changes. m_LastLayer
    // is also what the renderables report as their layer, including those created later.
    if (layer != m_LastLayer)
    {
        for (TreeSceneEntry& entry : m_LodEntries)
            entry.layer = layer;
        for (TreeSceneEntry& entry : m_MeshEntries)
            entry.layer = layer;
    }
    m_LastLayer = layer;
}

// Publishes the first four lights in the global shader state for the tree shaders. The arrays are
// zeroed and always sent in full, so with two lights the slots 2 and 3 are black and no light of
// an earlier pass remains.
void TreeRenderer::SetLights(const DynamicArray<Light*>& lights)
{
    ShaderGlobalState* state = GetShaderGlobalState();
    if (!state)
        return;
    Vector4 directions[kTreeLightCount] = {};
    Vector4 colors[kTreeLightCount] = {};
    const int32_t n = std::min<int32_t>(kTreeLightCount, int32_t(lights.size()));
    for (int32_t i = 0; i < n; ++i)
    {
        Light* light = lights[uint32_t(i)];
        Entity* entity = light ? light->GetEntity() : nullptr;
        Transform* transform = entity ? entity->GetComponent<Transform>() : nullptr;
        // A light without a transform leaves its slot at zero instead of moving the others up.
        if (!transform)
            continue;
        const Vector3 d = transform->RotateToWorld(Vector3(0.0f, 0.0f, 1.0f));
        // The light shines along its forward axis; the negated vector points from the tree toward
        // the light.
        directions[i] = Vector4(-d.x, -d.y, -d.z, 0.0f);
        const Color& c = light->GetSettings().linearColor;
        colors[i] = Vector4(c.r, c.g, c.b, c.a);
    }
    static ShaderPropertyName directionsId(kTreeLightDirectionsProperty);
    static ShaderPropertyName colorsId(kTreeLightColorsProperty);
    state->sheet.SetArray(directionsId, kPropertyVector, directions, sizeof(Vector4), kTreeLightCount);
    state->sheet.SetArray(colorsId, kPropertyVector, colors, sizeof(Vector4), kTreeLightCount);
}

// Fills the one sheet that all billboard meshes of the pass share. The atlas's capture axes take
// the xyz of the first three vectors, and spare w components carry the fade and the angle term.
// Without an atlas the identity axes, fade 1 and angle 0 are used.
void TreeRenderer::SetSharedProperties(Camera& camera, float farSquared)
{
    static ShaderPropertyName right(kTreeCameraRightProperty), up(kTreeCameraUpProperty),
        front(kTreeCameraFrontProperty), position(kTreeCameraPositionProperty), distance(kTreeDistanceProperty);
    float angleTerm = 0.0f, fade = 1.0f;
    Matrix4x4 view;
    view.SetIdentity();
    if (m_Atlas)
    {
        m_Atlas->ComputeViewTerms(angleTerm, fade);
        view = m_Atlas->GetCaptureViewMatrix();
    }
    const Vector3 a = view.GetAxis(0), b = view.GetAxis(1), c = view.GetAxis(2);
    const Vector3 q = camera.GetWorldPosition();
    m_SharedProperties.SetVector(right, Vector4(a.x, a.y, a.z, 0.0f));
    m_SharedProperties.SetVector(up, Vector4(b.x, b.y, b.z, fade));
    m_SharedProperties.SetVector(front, Vector4(c.x, c.y, c.z, 0.0f));
    m_SharedProperties.SetVector(position, Vector4(q.x, q.y, q.z, angleTerm));
    m_SharedProperties.SetVector(distance, Vector4(farSquared, 0.0f, 0.0f, 0.0f));
    // The hash is brought up to date after the last write, so that it matches the values the draws
    // will read.
    m_SharedProperties.UpdateHash();
}

// Submits a billboard mesh as a transient renderable for this camera alone. The vertices hold
// world positions already, so the matrix is the identity.
void TreeRenderer::DrawBillboardMesh(Mesh* mesh, Camera& camera, int32_t layer)
{
    if (!mesh || mesh->GetVertexCount() == 0 || !m_BillboardMaterial)
        return;
    Matrix4x4 identity;
    identity.SetIdentity();
    if (TransientMeshRenderable* drawn = CreateTransientMesh(identity, mesh, mesh->GetBounds(), m_BillboardMaterialId,
                                                             layer, 0, true, 0, &camera))
        drawn->SetPropertySheet(&m_SharedProperties);
}

void TreeRenderer::DrawNearBillboards(Camera& camera, int32_t layer)
{
    // 16-bit indices: the list (farthest first) is cut into meshes of at most
    // kTreeBillboardsPerMesh trees, drawn in list order, so no index wraps.
    const uint32_t total = m_SingleBillboards.size();
    // Rounds up: one tree more than two full meshes gives three, the last holding a single tree.
    m_NearMeshesUsed = (total + kTreeBillboardsPerMesh - 1) / kTreeBillboardsPerMesh;
    while (m_NearMeshes.size() < m_NearMeshesUsed)
    {
        // A failed creation is stored as null with id 0. That keeps both arrays in step and lets
        // the loop end; the null mesh is passed over below.
        Mesh* mesh = CreateBillboardMesh(true);
        m_NearMeshes.PushBack(mesh);
        m_NearMeshIds.PushBack(mesh ? mesh->GetInstanceId() : 0);
    }
    for (uint32_t m = 0; m < m_NearMeshesUsed; ++m)
    {
        Mesh* mesh = m_NearMeshes[m];
        if (!mesh)
            continue;
        const uint32_t first = m * kTreeBillboardsPerMesh;
        const uint32_t count = std::min(kTreeBillboardsPerMesh, total - first);
        // Near meshes are filled anew in each pass, unlike those of the cells, because their list
        // depends on the camera. The list is sorted already, so plain list-order indices give the
        // right draw order.
        FillBillboardMesh(*mesh, m_SingleBillboards.data() + first, count, true);
        DrawBillboardMesh(mesh, camera, layer);
    }
}

void TreeRenderer::UpdateMeshTrees(Camera& camera, float nearDistance, float nearSquared, float fade, int32_t layer)
{
    // The scratch distances were written by this pass's walk of the cells.
    assert(m_Data->scratchPassActive);
    const float time = GetTimeManager() ? GetTimeManager()->GetTime() : 0.0f;
    // Shrinks the list in place to trees that have a renderable and lie within the near distance.
    // kept never runs ahead of the read position, so no unread entry is overwritten.
    // AppendVisibleEntries uses this filtered list and depends on its slots being valid.
    uint32_t kept = 0;
    for (int32_t index : m_MeshCandidates)
    {
        if (m_Slots[uint32_t(index)] < 0 || m_Data->instances[uint32_t(index)].scratchDistance >= nearSquared)
            continue;
        m_MeshCandidates[kept++] = index;
    }
    m_MeshCandidates.ResizeUninitialized(kept);
    Transform* cameraTransform = camera.GetEntity() ? camera.GetEntity()->GetComponent<Transform>() : nullptr;
    const Vector3 forward = cameraTransform ? cameraTransform->RotateToWorld(Vector3(0.0f, 0.0f, 1.0f))
                                            : Vector3(0.0f, 0.0f, 1.0f);
    float angleTerm = 0.0f, atlasFade = 1.0f;
    if (m_Atlas)
        m_Atlas->ComputeViewTerms(angleTerm, atlasFade);
    static ShaderPropertyName bendId(kTreeBendProperty), tintId(kTreeTintProperty), scaleId(kTreeScaleProperty),
        squashId(kTreeSquashProperty), fadeId(kTreeFadeProperty), windId(kTreeWindProperty);
    for (int32_t index : m_MeshCandidates)
    {
        const PlacedTree& tree = m_Data->instances[uint32_t(index)];
        const TreePrototypeData& d = *PrototypeOf(index);
        TreeSceneEntry& entry = m_MeshEntries[uint32_t(m_Slots[uint32_t(index)])];
        auto* renderable = static_cast<TreeMeshRenderable*>(entry.renderable);
        // c is 1 for a full mesh and 0 where the billboard takes over. Without a fade band it
        // stays 1, which also avoids a division by zero.
        float c = 1.0f;
        if (std::fabs(fade) > kTreeFadeTolerance)
        {
            // With a near distance of 70 and a fade of 20, a tree at 60 gives u = 0.5 and c = 0.5,
            // one at 50 or closer gives 1 and one at 70 gives 0. The cubic makes the change start
            // and end smoothly.
            const float u = std::clamp((nearDistance - std::sqrt(tree.scratchDistance)) / fade, 0.0f, 1.0f);
            c = 3.0f * u * u - 2.0f * u * u * u;
        }
        // Maps c from 0..1 to 0.3..1, so c = 0.5 gives 0.65.
        const float f = kTreeFadeFloor * (1.0f - c) + c;
        const Vector3 pivot = TreeWorldPivot(*m_Data, index, m_Placement);
        // Multiplies bytes with integers. Adding 1 before the shift by 8 makes 255 neutral: 200 *
        // 256 >> 8 is 200, while 200 * (127 + 1) >> 8 is 100.
        const float tint[4] = {
            float((tree.color.r * (tree.secondaryColor.r + 1)) >> 8) / 255.0f,
            float((tree.color.g * (tree.secondaryColor.g + 1)) >> 8) / 255.0f,
            float((tree.color.b * (tree.secondaryColor.b + 1)) >> 8) / 255.0f,
            float((tree.color.a * (tree.secondaryColor.a + 1)) >> 8) / 255.0f,
        };
        const AABB bounds(pivot, Vector3(d.boundsExtents.x * tree.widthScale, d.boundsExtents.y * tree.heightScale,
                                         d.boundsExtents.z * tree.widthScale));
        Matrix4x4 bend;
        Vector4 wind;
        // The bend fades with c, so a tree stands still at the moment it changes into its
        // unbending billboard.
        ComputeTreeBend(bounds, d.bendFactor * c, time, bend, wind);
        const float h = d.treeWidth * tree.widthScale * 0.5f;
        ParameterSheet* sheet = renderable->GetTreeSheet();
        // Room for the six values written below.
        sheet->Reserve(6);
        sheet->SetMatrix(bendId, bend);
        sheet->SetVector(tintId, Vector4(tint[0], tint[1], tint[2], tint[3]), kSheetColor);
        sheet->SetVector(scaleId, Vector4(d.prefabScale.x * tree.widthScale, d.prefabScale.y * tree.heightScale,
                                          d.prefabScale.z * tree.widthScale, 1.0f));
        sheet->SetVector(squashId, Vector4(forward.x, forward.y, forward.z, h * atlasFade));
        sheet->SetFloat(fadeId, f);
        sheet->SetVector(windId, wind);
        sheet->UpdateHash();
        renderable->SetSharedPropertySheet(sheet);
        // Only a tree that has fully become a mesh casts and receives shadows; in the fade band it
        // does neither.
        renderable->SetShadows(c >= 1.0f);
        entry.layer = layer;
    }
}

// Runs one camera's pass: references first, then the cell walk, the sort, the billboards and the
// mesh trees. Detail trees are not chosen here; they only get their settings and layer.
void TreeRenderer::RenderForCamera(Camera* camera, const DynamicArray<Light*>& lights, float distance,
                                   float billboardDistance, float crossFadeLength,
                                   int32_t maximumFullLodCount, int32_t layer)
{
    (void)maximumFullLodCount;
    if (!m_Data || !camera)
        return;
    // Every camera's pass writes the scratch distances of the shared database:
    // passes must not overlap.
    assert(!m_Data->scratchPassActive);
    // Held from here to the end, the early return included, because a flag left set would trip the
    // assertion of the next pass.
    m_Data->scratchPassActive = 1;
    // A rebuild resolves all references itself, so the lighter refresh is needed only without one.
    if (m_RebuildRequested)
    {
        ClearRenderables();
        CreateRenderables();
        m_RebuildRequested = 0;
    }
    else
        RefreshReferences();
    UpdateLodSettings(layer);
    FrustumPlanes planes;
    ExtractFrustumPlanes(camera->GetViewProjectionMatrix(), planes);
    // Without cells there are no mesh trees to choose. The candidates are emptied so that
    // AppendVisibleEntries does not offer those of an earlier pass.
    if (!m_Root)
    {
        m_MeshCandidates.ResizeUninitialized(0);
        m_Data->scratchPassActive = 0;
        return;
    }
    // The fade band begins where billboards may start and is cut off at the draw distance. With
    // distance 100, billboard distance 90 and a fade length of 20, start is 90, fade 10 and the
    // near distance 100.
    const float start = std::min(billboardDistance, distance);
    const float fade = std::clamp(crossFadeLength, 0.0f, std::max(distance - start, 0.0f));
    const float farSquared = distance * distance;
    const float nearDistance = start + fade;
    const float nearSquared = nearDistance * nearDistance;
    const Vector3 position = camera->GetWorldPosition();
    // This has to come before BeginCellPass: it empties the list of drawn cells and resets their
    // states, so the walk builds all meshes with the new colours.
    if (GetColorSpace() != m_ColorSpace)
    {
        m_ColorSpace = GetColorSpace();
        DestroyBillboardMeshes();
    }

    BeginCellPass();
    CullCells(m_Root, planes, m_SingleBillboards, position, nearSquared, farSquared);
    EndCellPass();
    // Farthest first, so that nearer billboards blend over farther ones. Trees at equal distance
    // keep the order of the walk.
    std::stable_sort(m_SingleBillboards.begin(), m_SingleBillboards.end(),
                     [this](int32_t a, int32_t b) {
                         return m_Data->instances[uint32_t(a)].scratchDistance >
                                m_Data->instances[uint32_t(b)].scratchDistance;
                     });
    SetLights(lights);
    static ShaderPropertyName atlasProperty(kTreeBillboardAtlasProperty);
    // The atlas is updated before SetSharedProperties, which reads its view terms and capture
    // axes. The texture is set again when Update reports a change.
    if (m_Atlas && m_Atlas->Update(*camera) && m_BillboardMaterial &&
        m_BillboardMaterial->HasProperty(atlasProperty.index))
        m_BillboardMaterial->SetTexture(atlasProperty.index, m_Atlas->GetCurrentTexture());
    SetSharedProperties(*camera, farSquared);
    // Cell meshes are submitted before the single billboards.
    for (TreeCell* cell : m_DrawnCells)
        DrawBillboardMesh(cell->billboardMesh, *camera, layer);
    m_NearMeshesUsed = 0;
    if (!m_SingleBillboards.empty())
        DrawNearBillboards(*camera, layer);
    UpdateMeshTrees(*camera, nearDistance, nearSquared, fade, layer);
    m_Data->scratchPassActive = 0;
}

// Offers the mesh trees chosen by the latest pass and all detail entries, whose level is picked
// later through their group. Entries and boxes are pushed in pairs, because the two arrays are
// matched by index.
void TreeRenderer::AppendVisibleEntries(DynamicArray<RendererRegistryEntry, 8>& entries, DynamicArray<AABB>& bounds)
{
    if (!m_Data)
        return;
    for (int32_t index : m_MeshCandidates)
    {
        const uint32_t slot = uint32_t(m_Slots[uint32_t(index)]);
        entries.PushBack(m_MeshEntries[slot]);
        bounds.PushBack(m_MeshBounds[slot]);
    }
    for (uint32_t i = 0; i < m_LodEntries.size(); ++i)
    {
        entries.PushBack(m_LodEntries[i]);
        bounds.PushBack(m_LodBounds[i]);
    }
    // Clearing the mark makes the wind of each state be computed again the next time one of its
    // parts is visible.
    for (TreeWindState& state : m_WindStates)
        state.flags = uint16_t(state.flags & ~kTreeWindEvaluated);
}

// ---- wind ----------------------------------------------------------------------------------------

TreeRenderer::WindResult TreeRenderer::EvaluateWindState(int32_t index, bool billboard)
{
    // The empty result, without a usable wind, serves an index of -1 and a state whose wind source
    // is gone.
    WindResult result;
    if (index < 0 || uint32_t(index) >= m_WindStates.size())
        return result;
    TreeWindState& state = m_WindStates[uint32_t(index)];
    if (!state.windSource)
        return result;
    // The parts of a tree share one state. The first visible one computes the wind and the others
    // reuse it until AppendVisibleEntries clears the mark.
    if (!(state.flags & kTreeWindEvaluated))
    {
        WindManager* manager = GetWindManager();
        VegetationWindState* wind =
            manager ? manager->GetStateForRenderer(state.phases, state.localZone, state.bounds,
                                                   static_cast<VegetationWindAsset*>(state.windSource))
                    : nullptr;
        if (wind)
            state.flags |= kTreeWindFound;
        else
            state.flags = uint16_t(state.flags & ~kTreeWindFound);
        state.flags |= kTreeWindEvaluated;
        // Both sheets are filled whichever one was asked for, because the mark covers the whole
        // state and the other kind would not be computed later. A null wind is passed on, so the
        // sheets are written then too.
        if (state.meshProperties)
            UploadWindShaderProperties(*state.meshProperties, false, wind, state.phases);
        if (state.billboardProperties)
            UploadWindShaderProperties(*state.billboardProperties, true, wind, state.phases);
    }
    result.sheet = billboard ? state.billboardProperties : state.meshProperties;
    result.hasWind = (state.flags & kTreeWindFound) != 0;
    result.phase = state.phases.phases[0];
    return result;
}

// Gives the visible detail parts and billboards of this renderer the sheet their draws will read.
// It has to run before their nodes are filled, since the wind flag picks the node type of a part
// and the phase is copied into the billboard's record.
void TreeRenderer::UpdateVisibleWindOf(const TreeSceneEntry* entries, const int32_t* visible, uint32_t count,
                                       uint8_t* handledMarks)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t at = visible[i];
        if (handledMarks && handledMarks[at])
            continue;
        auto* renderable = static_cast<TreeRenderable*>(entries[at].renderable);
        // A list can hold trees of several terrains; those of another renderer are left unmarked
        // for their own.
        if (!renderable || renderable->GetRenderer() != this)
            continue;
        if (renderable->GetKind() == kTreeLodPartRenderableKind)
        {
            auto* part = static_cast<TreeLodPartRenderable*>(renderable);
            // A part with wind switched off asks for state -1 and so receives the empty result,
            // which also clears what an earlier frame had set.
            const WindResult wind = EvaluateWindState(part->IsWindDisabled() ? -1 : part->GetWindState(), false);
            part->SetActiveSheet(wind.sheet);
            part->SetHasWind(wind.hasWind);
        }
        else if (renderable->GetKind() == kTreeBillboardRenderableKind)
        {
            auto* billboard = static_cast<TreeBillboardRenderable*>(renderable);
            // The billboard's material is asked again each time, whereas a mesh part keeps the
            // answer from its creation.
            billboard->SetWindDisabled(!WindEnabledBy(billboard->GetMaterialRef(0)));
            const WindResult wind =
                EvaluateWindState(billboard->IsWindDisabled() ? -1 : billboard->GetWindState(), true);
            billboard->SetActiveSheet(wind.sheet);
            billboard->SetWindPhase(wind.phase);
        }
        if (handledMarks)
            handledMarks[at] = 1;
    }
}

// Entry point for a finished cull: it sends each visible tree to the renderer that owns it. The
// marks carry over between calls, so an entry seen by several culls is handled once.
void TreeRenderer::UpdateVisibleWind(const void* visible, const void* entries, DynamicArray<uint8_t>& handledMarks)
{
    if (!visible || !entries)
        return;
    // The terrain list of the cull: the entries the terrains appended.
    const IndexArray& indices = static_cast<const IndexArray*>(visible)[kRendererListCount - 1];
    const RendererListDescriptor& list = static_cast<const RendererListDescriptor*>(entries)[kRendererListCount - 1];
    if (!indices.indices || !list.entries)
        return;
    // Only the added marks are zeroed, so entries already handled stay marked when the list grows.
    if (handledMarks.size() < uint32_t(list.count))
    {
        const uint32_t old = handledMarks.size();
        handledMarks.ResizeUninitialized(uint32_t(list.count));
        for (uint32_t i = old; i < handledMarks.size(); ++i)
            handledMarks[i] = 0;
    }
    for (int32_t i = 0; i < indices.count; ++i)
    {
        const int32_t at = indices.indices[i];
        if (at < 0 || at >= list.count || handledMarks[uint32_t(at)])
            continue;
        auto* renderable = static_cast<TreeRenderable*>(list.entries[at].renderable);
        // Other renderables in the list are passed over by kind. The index is handed on as a list
        // of one, which leaves the marking to the owner.
        if (renderable && renderable->GetRenderableKind() == kTransientRenderableKind)
            renderable->GetRenderer()->UpdateVisibleWindOf(list.entries, &at, 1, handledMarks.data());
    }
}
