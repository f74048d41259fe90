#pragma once

#include "object/Component.h"
#include "object/MessageRegistry.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

class Mesh;

constexpr int32_t kMeshHolderClassId = 33;
// The stored name of the mesh reference, and the name older files used.
inline constexpr const char* kMeshHolderMeshField = "m_Mesh";
inline constexpr const char* kMeshHolderFormerMeshField = "m_SharedMesh";

// Sent to the holder's entity, with an empty data record, whenever the mesh is set.
extern MessageDescriptor kMeshHolderChangedMessage;

// The component that says which mesh its entity shows. The entity's rigid
// mesh renderer takes the mesh from it; other components read it.
class MeshHolder : public Component
{
    GANNET_CLASS(MeshHolder, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    MeshHolder(MemoryCategory category, int32_t creationMode) : Component(category, creationMode) {}

    InstanceId GetMeshRef() const { return m_Mesh; }
    // Stores the id, gives it to the entity's renderer and tells the entity.
    void SetMeshRef(InstanceId id);
    void SetMesh(Mesh* mesh);
    // The holder's own copy of its mesh, made once; the holder and its renderer then show it.
    Mesh* GetInstanceMesh();
    // The renderer gets the holder's mesh when it shows another one; the entity is told.
    void PushMeshToRenderer();
    // The holder's removal: the renderer is left without a mesh; the entity is told.
    void ClearRendererMesh();

    void WakeAfterLoad(int32_t mode) override;
    void WillBeRemoved() override;

    static void InitClass();
    static void InitType() { InitClass(); }
    static void CleanupType() {}

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRef(pass, m_Mesh, kMeshHolderMeshField, "PPtr<Mesh>", 0);
    }

private:
    void GiveRendererMesh(InstanceId id, bool onlyWhenDifferent);
    void SendChanged();

    InstanceId m_Mesh = 0;
};
