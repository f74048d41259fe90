/*
 * Builds what the renderer tests share: meshes made from boxes, entities that show them, and a
 * single way to run either filler. MakeMesh produces a mesh with one section per box, MakeShown
 * puts it on an entity through a holder and a renderer, and Fill runs the chosen filler into the
 * fixture's queue. Meshes are recorded as they are made, so that TearDown can destroy those a test
 * has left alive.
 */
#pragma once

// Entities with transforms, mesh holders and rigid mesh renderers over meshes
// built in code, on the recording device.
#include "../base/RendererSupport.h"
#include "../../mesh/MeshTestSupport.h"
#include "resources/objects/ComponentCreation.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/view/DrawNode.h"
#include "object/Asset.h"

#include <vector>

class RigidMeshFixture : public RendererFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RendererFixture::RegisterMoreClasses();
        RegisterAssetClass();
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterClass<MeshHolder>(
            {kMeshHolderClassId, "MeshHolder", "", false, false, &MeshHolder::InitType});
        RegisterClass<RigidMeshRenderer>(
            {kRigidMeshRendererClassId, "RigidMeshRenderer", "", false, true, &RigidMeshRenderer::InitType});
    }
    void SetUp() override
    {
        // The device is set before the base fixture starts and taken away after it has ended, so
        // objects made or destroyed in between find it.
        SetThreadGraphicsDevice(&device);
        RendererFixture::SetUp();
    }
    void TearDown() override
    {
        // Nodes refer to mesh data, so the queue is emptied while the meshes still exist.
        queue.Clear();
        for (Mesh* mesh : m_Meshes)
        {
            // A test may have destroyed the mesh already, so the pointer is compared but not
            // followed until its id proves it live. If a later mesh reused the address, the list
            // holds the pointer twice and the map the newer id; the second visit then finds
            // nothing live.
            if (FindLiveObject(m_MeshIds[mesh]) == mesh)
                DestroySceneObject(mesh);
        }
        RendererFixture::TearDown();
        SetThreadGraphicsDevice(nullptr);
    }

    // A mesh of one vertex per corner of the given boxes, one triangle section per box.
    Mesh* MakeMesh(const std::vector<AABB>& boxes = {AABB(Vector3(0, 0, 0), Vector3(1, 1, 1))})
    {
        Mesh* mesh = Make<Mesh>();
        m_Meshes.push_back(mesh);
        m_MeshIds[mesh] = mesh->GetInstanceId();
        std::vector<Vector3> positions;
        std::vector<SectionSpec> sections;
        for (const AABB& box : boxes)
        {
            // Each box adds three vertices: its minimum, its maximum and a third corner that keeps
            // the triangle from being flat. All three lie on the box, so the section's bounds
            // equal it. The second box starts at base 3 and uses indices 3, 4 and 5.
            const uint16_t base = uint16_t(positions.size());
            positions.push_back(box.GetMin());
            positions.push_back(box.GetMax());
            positions.push_back(Vector3(box.GetMin().x, box.GetMax().y, box.GetMin().z));
            sections.push_back({kTopologyTriangles, {base, uint16_t(base + 1), uint16_t(base + 2)}});
        }
        SetLayout(*mesh, uint32_t(positions.size()), 1u << kVertexChannelPosition, kStream0);
        SetPositions(*mesh, positions);
        SetSections(*mesh, sections);
        // Sections come before the whole mesh: each gets its vertex range and then its bounds, and
        // the mesh's own bounds are rebuilt after the loop.
        for (uint32_t s = 0; s < mesh->GetSectionCount(); ++s)
        {
            mesh->UpdateSectionVertexRange(s);
            mesh->ComputeSectionBounds(s);
        }
        mesh->RebuildBoundsNoNotify();
        mesh->WakeAfterLoad(kMadeInCodeWakeMode);
        mesh->MarkModified(1u << kVertexChannelPosition, true);
        return mesh;
    }
    // An active entity with a transform, a holder showing the mesh and a renderer with one material slot.
    Entity* MakeShown(Mesh* mesh, RigidMeshRenderer** rendererOut = nullptr, MeshHolder** holderOut = nullptr)
    {
        Entity* entity = MakeNode();
        auto* holder =
            static_cast<MeshHolder*>(CreateAndAttachComponent(nullptr, kMeshHolderClassId, entity, nullptr));
        // The holder gets its mesh before the renderer exists, so the renderer has to pick the
        // mesh up when it is attached. A null mesh is allowed and gives a renderer with nothing to
        // draw.
        holder->SetMesh(mesh);
        auto* renderer = static_cast<RigidMeshRenderer*>(
            CreateAndAttachComponent(nullptr, kRigidMeshRendererClassId, entity, nullptr));
        renderer->SetSingleMaterialSlot();
        if (rendererOut)
            *rendererOut = renderer;
        if (holderOut)
            *holderOut = holder;
        return entity;
    }
    // The user-list owners of a mesh, in order.
    static std::vector<Component*> Users(const Mesh& mesh)
    {
        std::vector<Component*> out;
        const MeshUserNode* head = &mesh.GetUserListHead();
        // The list is a ring that ends back at the head, which owns no component. The null check
        // covers a head that has not been linked yet.
        for (const MeshUserNode* n = head->next; n && n != head; n = n->next)
            out.push_back(n->owner);
        return out;
    }
    // Runs a filler over the renderables.
    void Fill(const std::vector<RenderableBase*>& renderables, bool onJob = false, bool castersOnly = false)
    {
        // The context borrows the vector's storage, so these pointers are good for this call
        // alone. The queue is not cleared here and nodes from several fills add up; wantsLighting
        // also stays as the test set it.
        context.renderables = renderables.data();
        context.count = uint32_t(renderables.size());
        context.position = 0;
        context.queue = &queue;
        context.shadowCastersOnly = castersOnly;
        context.handedBack.ResizeUninitialized(0);
        if (onJob)
            RigidMeshRenderer::FillDrawNodesOnJob(context);
        else
            RigidMeshRenderer::FillDrawNodes(context);
    }

    RecordingGraphicsDevice device;
    DrawNodeQueue queue;
    DrawNodeFillContext context;
    std::vector<Mesh*> m_Meshes;
    // Ids are noted at creation because a destroyed mesh can no longer be asked for its own.
    std::map<Mesh*, InstanceId> m_MeshIds;
};
