/*
 * Carries an entity's mesh reference and keeps the rigid mesh renderer of that entity in step with
 * it. The id is pushed when it is set, after loading and when a component is added, and the
 * renderer is emptied on removal; each of these also sends the changed message. Without an entity
 * nothing is pushed or sent.
 */
#include "gfx/renderers/mesh/MeshHolder.h"

#include "resources/objects/ComponentCreation.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "object/Entity.h"
#include "object/serialize/LayoutTreeReader.h"

GANNET_DEFINE_TRANSFER_ENTRIES(MeshHolder)

MessageDescriptor kMeshHolderChangedMessage = {"MeshHolderChanged", 0, kNoMessageId, nullptr, 0};

namespace
{

struct MeshHolderMessagesAtStartup
{
    MeshHolderMessagesAtStartup() { AddMessageDescriptor(&kMeshHolderChangedMessage); }
} s_MeshHolderMessagesAtStartup;

// The added component may be the renderer itself, which has not been given the holder's mesh yet.
void HandleComponentAdded(SceneObject* receiver, int32_t, MessageData*)
{
    static_cast<MeshHolder*>(receiver)->PushMeshToRenderer();
}

} // namespace

void MeshHolder::SendChanged()
{
    MessageData data;
    SendMessageToEntity(kMeshHolderChangedMessage, data);
}

// SetMeshRef passes false, so the renderer looks the id up again even when it already holds the
// same one.
void MeshHolder::GiveRendererMesh(InstanceId id, bool onlyWhenDifferent)
{
    Entity* entity = GetEntity();
    if (!entity)
        return;
    RigidMeshRenderer* renderer = entity->GetComponent<RigidMeshRenderer>();
    if (renderer && (!onlyWhenDifferent || renderer->GetMeshRef() != id))
        renderer->SetMeshRef(id);
}

void MeshHolder::SetMeshRef(InstanceId id)
{
    m_Mesh = id;
    if (!GetEntity())
        return;
    GiveRendererMesh(id, false);
    SendChanged();
}

void MeshHolder::SetMesh(Mesh* mesh)
{
    SetMeshRef(mesh ? mesh->GetInstanceId() : 0);
}

Mesh* MeshHolder::GetInstanceMesh()
{
    SceneObject* object = ObjectRef::Get(m_Mesh);
    Mesh* mesh = object && object->GetTypeInfo()->IsDerivedFrom(Mesh::GetClassTypeInfo())
                     ? static_cast<Mesh*>(object)
                     : nullptr;
    Mesh* owned = GetOwnedMeshCopy(mesh, this);
    // A message goes out only when the id changes, so later calls that get the same mesh back stay
    // silent.
    const InstanceId id = owned ? owned->GetInstanceId() : 0;
    if (id != m_Mesh)
        SetMeshRef(id);
    return owned;
}

void MeshHolder::PushMeshToRenderer()
{
    if (!GetEntity())
        return;
    GiveRendererMesh(m_Mesh, true);
    SendChanged();
}

void MeshHolder::ClearRendererMesh()
{
    Entity* entity = GetEntity();
    if (!entity)
        return;
    // Only the renderer's reference is cleared; m_Mesh keeps its id.
    RigidMeshRenderer* renderer = entity->GetComponent<RigidMeshRenderer>();
    if (renderer && renderer->GetMeshRef() != 0)
        renderer->SetMeshRef(0);
    SendChanged();
}

void MeshHolder::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    PushMeshToRenderer();
}

void MeshHolder::WillBeRemoved()
{
    Super::WillBeRemoved();
    ClearRendererMesh();
}

void MeshHolder::InitClass()
{
    // Data stored under the former field name is read into the present one.
    RegisterFormerFieldName("MeshHolder", kMeshHolderFormerMeshField, kMeshHolderMeshField);
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kComponentAddedMessage, &HandleComponentAdded,
                                         nullptr);
}
