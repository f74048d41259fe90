#pragma once

#include "gfx/mesh/Mesh.h"
#include "gfx/transient/TransientRenderables.h"

#include <cstdint>

class FixedSizePool;
class ParameterSheet;
struct BatchDrawRequest;

// What an instanced node keeps: the mesh's blocks, the section and its own
// reference to the instance sheet.
struct InstancedMeshNodeData;

// Many copies of one mesh section drawn with one material for one frame: one
// renderable whose bounds hold every copy, one draw node, drawn in batches of
// as many copies as the pass's per-instance buffer holds.
class InstancedMeshRenderable final : public TransientRenderable, private MeshObserver
{
public:
    InstancedMeshRenderable();
    ~InstancedMeshRenderable() override;
    // Blocks come from the instanced pool and go back to it.
    static void* operator new(size_t size);
    static void operator delete(void* pointer);

    // The copies' matrices and, when given, the caller's sheet (whose values
    // are arrays of per-copy values) become the instance sheet; the bounds
    // are the union of the copies' bounds.
    void Init(Mesh* mesh, int32_t submesh, InstanceId material, int32_t layer, int32_t castsShadows,
              bool shadowReceiving, const Matrix4x4* matrices, uint32_t count, const ParameterSheet* sheet);

    int32_t GetSubmeshIndex(int32_t) const override { return m_Submesh; }
    Mesh* GetMesh() const { return m_Mesh; }
    const ParameterSheet* GetInstanceSheet() const { return m_InstanceSheet; }
    int32_t FillDrawNode(DrawNodeQueue& queue, bool onJob = false) override;

    static void DrawCallback(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset);
    // A pass that draws instanced hands its nodes over as runs: each node of
    // the run is its own instanced draw.
    static void BatchCallback(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding);
    static void CleanupCallback(DrawNodeQueue& queue, uint32_t nodeIndex);

private:
    void OnMeshDataReleased(Mesh& mesh) override;
    void OnMeshBoundsChanged(Mesh&) override {}

    MeshObserverNode m_ObserverNode;
    Mesh* m_Mesh = nullptr;
    int32_t m_Submesh = 0;
    ParameterSheet* m_InstanceSheet = nullptr;
};

// The pool, made by a start-up callback (and on first use before start-up ran).
void CreateInstancedRenderablePool(void* = nullptr);
void DestroyInstancedRenderablePool(void* = nullptr);
FixedSizePool* GetInstancedRenderablePool();
