#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/transient/TransientRenderables.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class Material;
class Mesh;
class TreeRenderer;

// What a tree renderable is; its draw hook and material list follow it.
enum TreeRenderableKind : int32_t
{
    kTreeMeshRenderableKind = 0,
    kTreeLodPartRenderableKind = 1,
    kTreeBillboardRenderableKind = 2,
};

// The value the draw hook leaves in the node: how the tree draws.
constexpr uint32_t kTreeNodeBillboard = 1;
constexpr uint32_t kTreeNodeWindMesh = 2;
constexpr uint32_t kTreeNodeMesh = 3;

// A renderable of a tree renderer, placement-made in the renderer's chunks and
// drawn by the camera's ordinary culling through the entries the renderer hands
// it. It belongs to no entity; its layer is the renderer's layer of the latest pass.
class TreeRenderable : public TransientRenderable
{
public:
    TreeRenderable(int32_t kind, TreeRenderer& renderer, int32_t instance);
    ~TreeRenderable() override = default;

    int32_t GetKind() const { return m_Kind; }
    TreeRenderer* GetRenderer() const { return m_Renderer; }
    int32_t GetInstanceIndex() const { return m_Instance; }
    int32_t GetLayer() const override;
    uint32_t GetTreeLayerMask() const { return 1u << (uint32_t(GetLayer()) & 31u); }
    uint32_t GetNodeValue() const override { return m_NodeType; }

    // Stores the matrix with its scale class and the local bounds; the world box.
    AABB SetMatrixAndBounds(const Matrix4x4& matrix, const AABB& localBounds);
    // Opaque trees cast (mode 1) and receive shadows; others do neither.
    void SetShadows(bool opaque);
    void SetCastAndReceive(int32_t castMode, bool receive);
    int32_t GetCastMode() const;
    bool GetReceivesShadows() const;

    // Baked lighting: only eligible renderables take an index. The index names
    // one probe of the scene's probe data (the terrain's run of probes starts at
    // the base), so a renderable with one is drawn lit by that probe alone and
    // never takes a lightmap; without one it is lit as its own probe modes say.
    bool IsBakedLightingEligible() const { return m_BakedEligible != 0; }
    void SetBakedLightingEligible(bool on) { m_BakedEligible = on ? 1 : 0; }
    bool HasBakedIndex() const { return m_HasBakedIndex != 0; }
    int32_t GetBakedIndex() const { return m_BakedIndex; }
    void SetBakedIndex(int32_t base, int32_t count);
    // The reflection-probe and light-probe modes of the renderer the tree copies.
    void SetProbeModes(uint32_t rendererFlags);

    // The active sheet the draws read (a reference is taken); null draws without one.
    void SetActiveSheet(ParameterSheet* sheet) { SetSharedPropertySheet(sheet); }

protected:
    // The probe bits of the flags word from the own modes and the baked index.
    void ApplyProbeLighting();
    // Uploads a mesh whose buffers were lost or wait, and fills a mesh node.
    int32_t FillMeshNode(DrawNodeQueue& queue, Mesh& mesh, uint32_t nodeType);

    int32_t m_Kind;
    TreeRenderer* m_Renderer;
    int32_t m_Instance;
    uint32_t m_NodeType = 0;
    uint8_t m_BakedEligible = 0;
    uint8_t m_HasBakedIndex = 0;
    int32_t m_BakedIndex = -1;
    // The probe modes the renderable has of its own (flags-word bits), kept
    // apart so that losing the baked index gives them back.
    uint32_t m_OwnProbeModes = 0;
};

// A mesh-prefab tree of the mesh band: drawn with the prototype's material
// copies, bent and scaled by the shader through its own per-tree sheet.
class TreeMeshRenderable final : public TreeRenderable
{
public:
    TreeMeshRenderable(TreeRenderer& renderer, int32_t instance, Mesh* mesh,
                       const DynamicArray<Material*>* materials, const Matrix4x4& matrix, const AABB& localBounds);

    int32_t GetMaterialCount() const override;
    int32_t GetMaterialRef(int32_t index) const override;
    int32_t FillDrawNode(DrawNodeQueue& queue, bool onJob = false) override;

    Mesh* GetMesh() const { return m_Mesh; }
    void SetMesh(Mesh* mesh) { m_Mesh = mesh; }
    // The sheet the per-tree values go into (its own, made active at creation).
    // The draws of a pass are done before the next pass writes it, so it is
    // written in place rather than copied for being shared with them.
    ParameterSheet* GetTreeSheet() { return m_OwnSheet ? m_OwnSheet : GetOwnPropertySheet(); }

private:
    const DynamicArray<Material*>* m_Materials;
    Mesh* m_Mesh;
};

// One mesh renderer of a level-of-detail prefab, placed for one instance.
class TreeLodPartRenderable final : public TreeRenderable
{
public:
    TreeLodPartRenderable(TreeRenderer& renderer, int32_t instance, Mesh* mesh,
                          const DynamicArray<InstanceId>& materials, int32_t windState);

    int32_t GetMaterialCount() const override { return int32_t(m_Materials.size()); }
    int32_t GetMaterialRef(int32_t index) const override;
    int32_t FillDrawNode(DrawNodeQueue& queue, bool onJob = false) override;

    Mesh* GetMesh() const { return m_Mesh; }
    void SetMesh(Mesh* mesh) { m_Mesh = mesh; }
    int32_t GetWindState() const { return m_WindState; }
    bool HasWind() const { return m_HasWind != 0; }
    void SetHasWind(bool on) { m_HasWind = on ? 1 : 0; }
    bool IsWindDisabled() const { return m_WindDisabled != 0; }
    void SetWindDisabled(bool on) { m_WindDisabled = on ? 1 : 0; }
    const DynamicArray<InstanceId>& GetMaterials() const { return m_Materials; }

private:
    DynamicArray<InstanceId> m_Materials{MemoryCategory(62)};
    Mesh* m_Mesh;
    int32_t m_WindState;
    uint8_t m_HasWind = 0;
    uint8_t m_WindDisabled = 1;
};

// The last-level billboard of a level-of-detail tree: the billboard data's
// quad, spread by the billboard draw.
class TreeBillboardRenderable final : public TreeRenderable
{
public:
    TreeBillboardRenderable(TreeRenderer& renderer, int32_t instance, int32_t windState, bool bakedEligible);

    int32_t GetMaterialCount() const override { return 1; }
    int32_t GetMaterialRef(int32_t) const override { return m_Material; }
    int32_t FillDrawNode(DrawNodeQueue& queue, bool onJob = false) override;

    void SetBillboard(InstanceId data, InstanceId material, float width, float height, float rotation)
    {
        m_BillboardData = data;
        m_Material = material;
        m_Width = width, m_Height = height, m_Rotation = rotation;
    }
    InstanceId GetBillboardData() const { return m_BillboardData; }
    void SetBillboardData(InstanceId data) { m_BillboardData = data; }
    int32_t GetWindState() const { return m_WindState; }
    float GetWidth() const { return m_Width; }
    float GetHeight() const { return m_Height; }
    float GetRotation() const { return m_Rotation; }
    float GetWindPhase() const { return m_WindPhase; }
    void SetWindPhase(float phase) { m_WindPhase = phase; }
    bool IsWindDisabled() const { return m_WindDisabled != 0; }
    void SetWindDisabled(bool on) { m_WindDisabled = on ? 1 : 0; }

private:
    InstanceId m_BillboardData = 0;
    int32_t m_WindState;
    float m_Width = 0.0f;
    float m_Height = 0.0f;
    float m_Rotation = 0.0f;
    float m_WindPhase = 0.0f;
    uint8_t m_WindDisabled = 1;
};

// What a billboard node's draw reads: the data's shared block (one reference) and the quad.
struct TreeBillboardDrawData
{
    void* sharedBlock;
    float width;
    float height;
    float rotation;
    float windPhase;
    float reserved;
};

// The bend rotation a mesh tree of the given world box gets from the active
// wind sources at time t, and the summed wind (x, y, z, turbulence).
void ComputeTreeBend(const AABB& bounds, float bendAmount, float time, Matrix4x4& bend, Vector4& wind);
