#pragma once

#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/base/Renderer.h"

struct DrawNodeFillContext;
struct DrawNodeQueue;

constexpr int32_t kRigidMeshRendererClassId = 23;
constexpr uint32_t kRigidMeshRenderableKind = 1;

// Draws its entity's mesh (given by the entity's MeshHolder) with the
// materials of its renderer base, optionally with the vertex streams of a
// second mesh beside the mesh's own. It follows both meshes through their user
// lists and fills one draw node per visible instance.
class RigidMeshRenderer : public Renderer
{
    GANNET_CLASS(RigidMeshRenderer, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    RigidMeshRenderer(MemoryCategory category, int32_t creationMode);
    ~RigidMeshRenderer() override;

    InstanceId GetMeshRef() const { return m_MeshRef; }
    void SetMeshRef(InstanceId id);
    Mesh* GetCachedMesh() const { return m_Mesh; }
    Mesh* GetAdditionalStreamsMesh() const;
    void SetAdditionalStreamsMesh(Mesh* mesh);
    Mesh* GetCachedAdditionalMesh() const { return m_AdditionalMesh; }
    uint8_t GetDrawFlagByte() const { return m_DrawFlag; }
    // Set while the renderer bends in the wind: its nodes then carry their own
    // property sheet and are not combined with others.
    void SetDrawFlagByte(uint8_t value) { m_DrawFlag = value; }

    void OnMeshChanged();
    // Forgets the destroyed mesh (both meshes when it is not known).
    void OnMeshDestroyed(const Mesh* destroyed = nullptr);
    void UpdateLocalBounds() override;
    // The renderer's bounds inside its mesh: the mesh's, one section's, or the
    // union of the static-batch range's sections (the range clamped to the mesh).
    static void ComputeLocalBounds(AABB& out, const Renderer& renderer, const Mesh& mesh);
    // The mesh's id while the renderer is statically batched, else 0.
    InstanceId GetStaticBatchMeshId() const;

    // One node outside the batched fillers; its index, or -1 without a mesh.
    int32_t AddDrawNode(DrawNodeQueue& queue, float lodFade);
    // The batched fillers of renderable kind 1 (main thread, and jobs).
    static void FillDrawNodes(DrawNodeFillContext& context);
    static void FillDrawNodesOnJob(DrawNodeFillContext& context);

    void DetachFromSceneLists();
    void LeaveScene() { Renderer::LeaveScene(); }
    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;

    const MeshUserNode& GetMeshUserNode() const { return m_MeshUser; }
    const MeshUserNode& GetAdditionalMeshUserNode() const { return m_AdditionalUser; }

    static void InitClass();
    static void InitType() { InitClass(); }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRef(pass, m_AdditionalMeshRef, "m_AdditionalVertexStreams", "PPtr<Mesh>", 0x1);
    }

private:
    void UpdateCachedMeshes();
    template <bool OnJob> static void FillNodes(DrawNodeFillContext& context);

    Mesh* m_Mesh = nullptr;
    Mesh* m_AdditionalMesh = nullptr;
    uint8_t m_DrawFlag = 0;
    MeshUserNode m_MeshUser;
    MeshUserNode m_AdditionalUser;
    InstanceId m_MeshRef = 0;
    InstanceId m_AdditionalMeshRef = 0;
};
