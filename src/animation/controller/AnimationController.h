#pragma once

#include "animation/binding/ClipBindingSet.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerDefinitionTransfer.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/RigTables.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kAnimationControllerClassId = 91;
constexpr int16_t kAnimationControllerVersion = 5;

// The controller asset: its definition blob (layers, state machines, states,
// transitions, blend trees) as stored, the clips the blob's leaves play, the
// names of the blob's hashed ids and the state scripts. The blob and the clip
// set built from it at the first wake live in one arena, given back at once.
class AnimationController : public AnimationControllerBase
{
    GANNET_CLASS(AnimationController, AnimationControllerBase)
    GANNET_TRANSFER_ENTRIES()
public:
    AnimationController(MemoryCategory category, int32_t creationMode);
    ~AnimationController() override;

    // Null while the controller is empty; nothing is built on request.
    const ControllerDef* GetControllerDef(bool build) override;
    // Null until the first wake with a definition.
    const ClipBindingSet* GetClipSet() override { return m_ClipSet; }
    const DynamicArray<InstanceId>& GetAnimationClips() override;
    const DynamicArray<InstanceId>& GetBehaviourRefs() override { return m_BehaviourRefs; }
    const BehaviourLookup& GetBehaviourLookup() override { return m_BehaviourLookup; }
    void GetNameForId(int32_t id, String& out) override;
    bool GetControllerFlag() override { return m_ControllerFlag; }
    // Drops the blob, the clip set and every list; the users are told and the
    // links go. The stored blob size stays.
    void Clear() override;

    // The first wake with a definition links the clips and builds the clip
    // set; later wakes do nothing until Clear.
    void WakeAfterLoad(int32_t mode) override;

    // What the project writer fills before writing: the arena the definition
    // is built in, the root made there, and the lists.
    BlobAllocator& GetArena() { return m_Arena; }
    void SetControllerDef(ControllerDef* root, uint32_t blobSize)
    {
        m_ControllerDef = root;
        m_BlobSize = blobSize;
    }
    uint32_t GetBlobSize() const { return m_BlobSize; }
    DynamicArray<InstanceId>& EditClipRefs() { return m_ClipRefs; }
    DynamicArray<InstanceId>& EditBehaviourRefs() { return m_BehaviourRefs; }
    BehaviourLookup& EditBehaviourLookup() { return m_BehaviourLookup; }
    RigPathTable& EditNameTable() { return m_NameTable; }
    void SetControllerFlag(bool flag) { m_ControllerFlag = flag; }

    template <class Pass> void Transfer(Pass& pass);

private:
    template <class Pass> void TransferDefinition(Pass& pass);
    template <class Pass> void TransferBehaviourLookup(Pass& pass);
    // After a read: a blob that failed to read or to validate empties the controller.
    void FinishRead(bool readFailed);

    DynamicArray<InstanceId> m_ClipRefs{kControllerLinkCategory};
    PagedBlobAllocator m_Arena;
    ControllerDef* m_ControllerDef = nullptr;
    uint32_t m_BlobSize = 0;
    ClipBindingSet* m_ClipSet = nullptr;
    RigPathTable m_NameTable;
    bool m_ControllerFlag = true;
    BehaviourLookup m_BehaviourLookup;
    DynamicArray<InstanceId> m_BehaviourRefs{kControllerLinkCategory};
};

// The instance (alignment 16) or null.
AnimationController* CreateAnimationController(MemoryCategory category, int32_t creationMode);
void RegisterAnimationControllerClass();

// ---- the stored form ----------------------------------------------------------------------------------

template <class Pass> void AnimationController::TransferDefinition(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kDescribesLayout || PassTraits<Pass>::kRemapsReferences)
    {
        // The blob holds no references, and the layout needs only the record's shape.
        ControllerDef transient{};
        TransferControllerDef(pass, transient, "m_Controller");
    }
    else
    {
        if (!m_ControllerDef)
        {
            if constexpr (PassTraits<Pass>::kReads)
            {
                // The stored size is a hint from the file: reserved only when the stream can hold it.
                if (m_BlobSize != 0 && m_BlobSize <= RigReadBytesLeft(pass))
                    m_Arena.ReservePage(m_BlobSize);
            }
            m_ControllerDef = CreateZeroedDefinitionRecord<ControllerDef>(m_Arena);
        }
        if (m_ControllerDef)
            TransferControllerDef(pass, *m_ControllerDef, "m_Controller");
        else if constexpr (PassTraits<Pass>::kReads)
            pass.SetReadFailed();
    }
}

template <class Pass> void AnimationController::TransferBehaviourLookup(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite("m_StateBehaviourLookup", "StateBehaviourLookup", &m_BehaviourLookup, 0))
        return;
    TransferArray(
        pass, m_BehaviourLookup.entries, "m_Entries", 16, 0,
        [](Pass& p, BehaviourLookupEntry& e)
        {
            if (!p.BeginComposite(kArrayElementFieldName, kPairTypeName, &e, 0))
                return;
            if (p.BeginComposite(kPairFirstFieldName, "StateKey", &e.keyHash, 0))
            {
                p.TransferScalar(e.keyHash, "m_StateID", kUInt32TypeName, 0);
                p.TransferScalar(e.keyIndex, "m_LayerIndex", kSInt32TypeName, 0);
                p.EndComposite();
            }
            if (p.BeginComposite(kPairSecondFieldName, "StateRange", &e.first, 0))
            {
                p.TransferScalar(e.first, "m_StartIndex", kUInt32TypeName, 0);
                p.TransferScalar(e.count, "m_Count", kUInt32TypeName, 0);
                p.EndComposite();
            }
            p.EndComposite();
        },
        kMapTypeName);
    TransferInt32Array(pass, m_BehaviourLookup.behaviourIndices, "m_BehaviourIndices");
    pass.EndComposite();
}

template <class Pass> void AnimationController::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.Align();
    pass.SetVersion(kAnimationControllerVersion);
    // Records made while the blob is read (or written) land in the controller's arena.
    BlobAllocator* previous = pass.GetBlobAllocator();
    pass.SetBlobAllocator(&m_Arena);
    pass.TransferScalar(m_BlobSize, "m_ControllerSize", kUInt32TypeName, 0);
    TransferDefinition(pass);
    TransferRigPathTable(pass, m_NameTable, "m_TOS");
    TransferObjectRefArray(pass, m_ClipRefs, "m_AnimationClips", "PPtr<ClipAsset>");
    TransferBehaviourLookup(pass);
    TransferObjectRefArray(pass, m_BehaviourRefs, "m_StateBehaviours", "PPtr<ScriptComponent>");
    pass.TransferScalar(m_ControllerFlag, "m_HasStateScripts", kBoolTypeName, 1);
    pass.Align();
    pass.SetBlobAllocator(previous);
    if constexpr (PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout)
        FinishRead(pass.HasError());
}
