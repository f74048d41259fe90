#pragma once

#include "animation/definitions/StoredPoseBlobs.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/rig/RigData.h"
#include "animation/rig/RigTables.h"
#include "core/containers/LinkList.h"
#include "object/Asset.h"
#include "object/MessageRegistry.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <utility>
#include <vector>

constexpr int32_t kCharacterRigClassId = 90;
// The category of the rig's user entries and of the image buffer.
constexpr MemoryCategory kRigLinkCategory = MemoryCategory(68);
constexpr uint32_t kRigArenaBlockSize = 4096;

// Source lines of the rig's log lines.
constexpr int kRigDataRejectedLine = 1;
constexpr int kRigDataUnreadableLine = 2;

// Sent to every user of a rig (as the data of the link message) when its data change.
extern MessageDescriptor kRigChangedMessage;

// The stored names of the rig's fields, written once.
inline constexpr const char* kRigDataSizeFieldName = "dataSize";
inline constexpr const char* kRigDataFieldName = "data";
inline constexpr const char* kRigPathTableFieldName = "pathTable";

// A copy of the blob as one contiguous image from the allocator (alignment 16),
// its size rounded up to 16; {null, 0} when there is no root or no memory.
std::pair<RigData*, uint32_t> CloneRigDataImage(const RigData* root, BlobAllocator& allocator);

// Whether every index of the blob stays inside the array it indexes: parents
// before their nodes (node 0 a root), frames below the frame count or -1, the
// maps between the skeletons, the slot and hand tables, the root node and the
// root chain map below their target's node count or -1, and every pose
// holding no transforms or one per node of its skeleton.
bool ValidateRigData(const RigData& data);

// The asset that tells a character's hierarchy apart: its nodes, parents and
// reference pose, and for a humanoid the joints of the 54 slots with their
// limits. The blob lives in the rig's own arena; users hear of every change.
class CharacterRig : public Asset
{
    GANNET_CLASS(CharacterRig, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    CharacterRig(MemoryCategory category, int32_t creationMode);
    ~CharacterRig() override;

    // Replaces the blob by a copy of root (which may lie in this rig's own
    // arena) and the path table by table unless it is the rig's own, then
    // tells every user, last first. The caller keeps root.
    void SetData(const RigData* root, const RigPathTable& table);
    // Points humanToRigNode at a map of each human-skeleton node to the first
    // rig node of its id, unless the map has that length already.
    virtual void RebuildHumanNodeMap();

    RigData* GetData() const { return m_Data; }
    bool HasData() const { return m_Data != nullptr; }
    bool HasRootNode() const { return m_Data && m_Data->rootNode != -1; }
    uint32_t GetDataSize() const { return m_DataSize; }
    // Changes whenever the blob is replaced, read or dropped, so that a holder
    // of pointers into it can tell they are stale.
    uint32_t GetDataGeneration() const { return m_DataGeneration; }
    const RigPathTable& GetPathTable() const { return m_PathTable; }
    PagedBlobAllocator& GetArena() { return m_Arena; }

    // Data, a humanoid part and a human skeleton with at least one node.
    bool IsHumanoid() const;
    float GetBodyScale() const;
    float GetSlot5FrameLength() const { return GetSlotFrameLength(5); }
    float GetSlot6FrameLength() const { return GetSlotFrameLength(6); }
    // The human-skeleton node of a slot, -1 when there is none.
    int32_t GetSlotSkeletonIndex(int32_t slot) const;
    bool HasBodySlotElement(int32_t slot) const;
    // Index 0..6 of a humanoid rig; anything else changes nothing.
    void SetTuningValue(int32_t index, float value);

    // The slot's joint limit frame, as its queries read it.
    float GetSlotFrameLength(int32_t slot) const;
    Float4 GetSlotPreRotation(int32_t slot) const;
    Float4 GetSlotPostRotation(int32_t slot) const;
    Float4 GetSlotLimitSign(int32_t slot) const;
    Float4 GetLimitedRotation(int32_t slot, const Float4& values) const;
    // Limits in degrees, set on the degree of freedom's own axis only.
    void SetDofLimit(int32_t dof, float minimum, float maximum);
    Float4 GetTwistlessRotation(int32_t slot, const Float4& q1, const Float4& q2) const;

    // Users link themselves here; NotifyChanged sends them kRigChangedMessage, last first.
    void LinkUser(LinkList& user) { m_Users.LinkMutual(user); }
    LinkList& GetUsers() { return m_Users; }
    void NotifyChanged();
    void NotifyChanged(void*) { NotifyChanged(); }

    template <class Pass> void Transfer(Pass& pass);

private:
    const JointLimitFrame* GetSlotFrame(int32_t slot) const;
    template <class Pass> void TransferDataField(Pass& pass);
    // After a read: a blob that failed to read or to validate is dropped.
    void FinishRead(bool readFailed);
    void DropData();

    PagedBlobAllocator m_Arena;
    RigData* m_Data = nullptr;
    RigPathTable m_PathTable;
    uint32_t m_DataSize = 0;
    uint32_t m_DataGeneration = 0;
    LinkList m_Users;
};

// The instance (alignment 16) or null.
CharacterRig* CreateCharacterRig(MemoryCategory category, int32_t creationMode);
void RegisterCharacterRig();

// ---- the stored form ----------------------------------------------------------------------------------

// The path table: a count, then {key u32, path string} pairs, each aligned to 4.
// Readers insert in stream order, so of two entries with one key the first stays.
template <class Pass> void TransferRigPathTable(Pass& pass, RigPathTable& table, const char* name)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    std::vector<std::pair<uint32_t, String>> entries;
    if constexpr (!PassTraits<Pass>::kReads)
        for (const auto& entry : table)
            entries.emplace_back(entry.first, entry.second);
    TransferPairArray(
        pass, entries, name, 8, [](Pass& p, uint32_t& key) { p.TransferScalar(key, kPairFirstFieldName, kUInt32TypeName, 0); },
        [](Pass& p, String& path) { TransferString(p, path, kPairSecondFieldName, 1); });
    if constexpr (PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout)
    {
        bool present = true;
        if constexpr (PassTraits<Pass>::kReadsByName)
            present = pass.DidReadField();
        if (!present)
            return;
        table.clear();
        for (auto& entry : entries)
            table.emplace(entry.first, std::move(entry.second));
    }
}

uint32_t RigReadBytesLeft(BinaryReader& pass);
uint32_t RigReadBytesLeft(SwappedBinaryReader& pass);
uint32_t RigReadBytesLeft(LayoutTreeReader& pass);

template <class Pass> void CharacterRig::TransferDataField(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kDescribesLayout || PassTraits<Pass>::kRemapsReferences)
    {
        // The blob holds no references, and the layout needs only the record's shape.
        RigData transient;
        TransferRigDescription(pass, transient, kRigDataFieldName);
    }
    else if constexpr (!PassTraits<Pass>::kReads)
    {
        // An empty rig writes an empty record.
        if (!m_Data)
            m_Data = CreateEmptyRigData(m_Arena, 16);
        if (m_Data)
            TransferRigDescription(pass, *m_Data, kRigDataFieldName);
    }
    else
    {
        if (!m_Data)
        {
            // The stored size is a hint from the file: reserved only when the stream can hold it.
            if (m_DataSize != 0 && m_DataSize <= RigReadBytesLeft(pass))
                m_Arena.ReservePage(m_DataSize);
            m_Data = CreateEmptyRigData(m_Arena, 16);
        }
        if (m_Data)
            TransferRigDescription(pass, *m_Data, kRigDataFieldName);
        else
            pass.SetReadFailed();
    }
}

template <class Pass> void CharacterRig::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    // Records made while the blob is read (or written) land in the rig's arena.
    BlobAllocator* previous = pass.GetBlobAllocator();
    pass.SetBlobAllocator(&m_Arena);
    pass.TransferScalar(m_DataSize, kRigDataSizeFieldName, kUInt32TypeName, 0);
    TransferDataField(pass);
    TransferRigPathTable(pass, m_PathTable, kRigPathTableFieldName);
    pass.SetBlobAllocator(previous);
    if constexpr (PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout)
    {
        ++m_DataGeneration;
        FinishRead(pass.HasError());
    }
}
