/*
 * Holds a character's skeleton blob in the rig's own arena and checks, replaces, queries and edits
 * it. Data arrive in two ways: SetData copies a given blob into the arena as one image and then
 * tells the users, while a read builds the blob in the arena and ends in FinishRead, which
 * validates it before it maps human nodes to rig nodes. The slot queries share one path, from slot
 * to human-skeleton node to joint limit frame, and give a neutral answer where that path ends
 * early. Pointers into the blob last only until it is replaced or dropped, which the data
 * generation reveals.
 */
#include "animation/rig/CharacterRig.h"

#include "animation/humanoid/AxesLimits.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/RigDataImage.h"
#include "animation/rig/JointLimitMath.h"
#include "core/log/LogMessage.h"
#include "files/MemoryWriter.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(CharacterRig)

MessageDescriptor kRigChangedMessage = {"RigChanged", 0, kNoMessageId, nullptr, 0};

namespace
{
// The constructor of this static object registers the descriptor during static initialization, so
// no caller has to do it before the first NotifyChanged.
struct RigMessagesAtStartup
{
    RigMessagesAtStartup() { AddMessageDescriptor(&kRigChangedMessage); }
} s_RigMessagesAtStartup;

// -1 means "none" and is the only negative value let through. With a count of 3, the values -1 to
// 2 pass while -2 and 3 fail; with a count of 0 only -1 passes.
bool IndexOk(int32_t index, uint32_t count)
{
    return index == -1 || (index >= 0 && uint32_t(index) < count);
}

// A missing skeleton passes and counts as one without nodes. Since a parent's index must be lower
// than its node's, the links cannot form a loop, and a walk over the nodes in index order meets
// each parent first.
bool SkeletonOk(const Skeleton* skeleton)
{
    if (!skeleton)
        return true;
    // A null array is allowed only with a count of 0; this has to be settled before the loop below
    // reads the nodes.
    if (skeleton->nodeCount != 0 && (skeleton->nodes.IsNull() || skeleton->ids.IsNull()))
        return false;
    if (skeleton->axesCount != 0 && skeleton->axes.IsNull())
        return false;
    for (uint32_t i = 0; i < skeleton->nodeCount; ++i)
    {
        const SkeletonNode& node = skeleton->nodes[i];
        // Parents come before their nodes; node 0 is the root.
        if (i == 0 ? node.parent != -1 : (node.parent < 0 || uint32_t(node.parent) >= i))
            return false;
        if (!IndexOk(node.axes, skeleton->axesCount))
            return false;
    }
    return true;
}

// Zero for a missing skeleton, so that a map into it can hold nothing but -1.
uint32_t NodeCount(const Skeleton* skeleton)
{
    return skeleton ? skeleton->nodeCount : 0;
}

bool MapOk(const RelativeArray<int32_t>& map, uint32_t targetCount)
{
    if (map.count != 0 && map.data.IsNull())
        return false;
    for (int32_t entry : map)
        if (!IndexOk(entry, targetCount))
            return false;
    return true;
}

// Poses are read by node index.
bool PoseOk(const SkeletonPose* pose, const Skeleton* skeleton)
{
    if (!pose)
        return true;
    if (pose->transforms.count != 0 && pose->transforms.data.IsNull())
        return false;
    // An empty pose fits any skeleton. Otherwise the count must match exactly, so that every valid
    // node index is also a valid transform index.
    return pose->transforms.count == 0 || pose->transforms.count == NodeCount(skeleton);
}

// A hand may be missing altogether. A hand table carries no count of its own, so a present one is
// read for its full fixed length.
bool HandOk(const RelativePointer<int32_t>& hand, uint32_t humanCount)
{
    if (const int32_t* slots = hand.Get())
        for (int32_t i = 0; i < kHumanoidHandBoneCount; ++i)
            if (!IndexOk(slots[i], humanCount))
                return false;
    return true;
}
} // namespace

namespace
{
// The image of the blob in the writer, its size rounded up to 16; 0 when it could not be written.
uint32_t WriteRoundedImage(const RigData& root, MemoryWriter& writer)
{
    // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 100 becomes 112, and
    // 96 stays 96.
    const uint32_t size = (MeasureRigData(root) + 15u) & ~15u;
    // Align pads the written bytes to the same multiple of 16, since CopyImage copies the rounded
    // size, not the measured one.
    if (!writer.Reserve(size) || !WriteRigDataImage(root, writer) || !writer.Align(16))
        return 0;
    return size;
}

// A size of 0 stands for no root or a failed write and gives {null, 0}, as a failed allocation
// does. The root record lies at the start of the image, and its links are relative pointers, so a
// plain byte copy works at the new address.
std::pair<RigData*, uint32_t> CopyImage(const MemoryWriter& writer, uint32_t size, BlobAllocator& allocator)
{
    void* copy = size ? allocator.Allocate(size, 16) : nullptr;
    if (!copy)
        return {nullptr, 0};
    std::memcpy(copy, writer.GetData(), size);
    return {static_cast<RigData*>(copy), size};
}

// This is the inverse rotation only for a quaternion of unit length.
Float4 Conjugate(const Float4& q)
{
    return Float4{-q.x, -q.y, -q.z, q.w};
}
} // namespace

std::pair<RigData*, uint32_t> CloneRigDataImage(const RigData* root, BlobAllocator& allocator)
{
    if (!root)
        return {nullptr, 0};
    MemoryWriter writer(kRigLinkCategory);
    // The writer is filled while the arguments are evaluated and is passed by reference, so
    // CopyImage sees the finished bytes.
    return CopyImage(writer, WriteRoundedImage(*root, writer), allocator);
}

bool ValidateRigData(const RigData& data)
{
    const Skeleton* skeleton = data.skeleton.Get();
    // The node count bounds the root node, the poses and the maps below, so the skeleton has to
    // pass first.
    const uint32_t rigCount = NodeCount(skeleton);
    if (!SkeletonOk(skeleton) || !IndexOk(data.rootNode, rigCount))
        return false;
    if (!PoseOk(data.defaultPose.Get(), skeleton) || !PoseOk(data.secondPose.Get(), skeleton))
        return false;
    const Skeleton* chain = data.rootSkeleton.Get();
    // The root chain is a skeleton of its own: its pose is measured against the chain, but its map
    // holds nodes of the rig.
    if (!SkeletonOk(chain) || !PoseOk(data.rootDefaultPose.Get(), chain) || !MapOk(data.rootToRig, rigCount))
        return false;
    // Stays 0 without a humanoid part, and then the map from rig to human nodes may hold only -1.
    uint32_t humanCount = 0;
    if (const HumanoidDescription* humanoid = data.humanoid.Get())
    {
        const Skeleton* human = humanoid->skeleton.Get();
        if (!SkeletonOk(human) || !PoseOk(humanoid->defaultPose.Get(), human))
            return false;
        humanCount = NodeCount(human);
        const uint32_t elementCount = humanoid->boneRecords.count;
        for (int32_t slot = 0; slot < kHumanoidBoneCount; ++slot)
            if (!IndexOk(humanoid->boneNodes[slot], humanCount) ||
                !IndexOk(humanoid->boneRecordIndices[slot], elementCount))
                return false;
        if (!HandOk(humanoid->firstHand, humanCount) || !HandOk(humanoid->secondHand, humanCount))
            return false;
    }
    return MapOk(data.humanoidToRig, rigCount) && MapOk(data.rigToHumanoid, humanCount);
}

CharacterRig::CharacterRig(MemoryCategory category, int32_t creationMode)
    : Asset(category, creationMode), m_Arena(kRigArenaBlockSize), m_Users(kRigLinkCategory)
{
}

CharacterRig::~CharacterRig()
{
    m_Users.Clear();
    m_PathTable.clear();
    m_Arena.ReleasePages();
}

// Neither ValidateRigData nor RebuildHumanNodeMap runs here; both belong to the end of a read. If
// the image cannot be made or copied, the rig is left without data, because the old blob is
// released either way.
void CharacterRig::SetData(const RigData* root, const RigPathTable& table)
{
    // The image is made before the old blocks go: root may lie in them.
    MemoryWriter writer(kRigLinkCategory);
    const uint32_t size = root ? WriteRoundedImage(*root, writer) : 0;
    m_Arena.ReleasePages();
    const std::pair<RigData*, uint32_t> copy = CopyImage(writer, size, m_Arena);
    m_Data = copy.first;
    m_DataSize = copy.second;
    ++m_DataGeneration;
    if (&table != &m_PathTable)
        m_PathTable = table;
    // Comes last, so that a user who queries the rig from the message finds the new blob, path
    // table and generation.
    NotifyChanged();
}

void CharacterRig::NotifyChanged()
{
    m_Users.SendMessage(kRigChangedMessage.id, &kRigChangedMessage);
}

void CharacterRig::RebuildHumanNodeMap()
{
    if (!m_Data)
        return;
    HumanoidDescription* humanoid = m_Data->humanoid.Get();
    const Skeleton* human = humanoid ? humanoid->skeleton.Get() : nullptr;
    // Only the length decides: a map with one entry per human node is kept as it is, whatever its
    // entries say.
    if (!human || human->nodeCount == 0 || m_Data->humanoidToRig.count == human->nodeCount)
        return;
    // On failure the old map and its count stay together; they are replaced below only once the
    // new map is filled.
    int32_t* map = AllocateFilledInts(m_Arena, human->nodeCount, 0, 4);
    if (!map)
        return;
    if (const Skeleton* rig = m_Data->skeleton.Get())
        MapNodesById(*human, *rig, map);
    else
        for (uint32_t i = 0; i < human->nodeCount; ++i)
            map[i] = -1;
    // The previous map stays in the arena until the next SetData.
    m_Data->humanoidToRig.data.Set(map);
    m_Data->humanoidToRig.count = human->nodeCount;
}

// The path table and the users stay. After a failed read the generation rises twice, once in
// Transfer and once here, so holders should compare it for inequality and not count steps.
void CharacterRig::DropData()
{
    ++m_DataGeneration;
    m_Data = nullptr;
    m_DataSize = 0;
    m_Arena.ReleasePages();
}

void CharacterRig::FinishRead(bool readFailed)
{
    if (!m_Data)
        return;
    // A failed read is tested first, so a half-read blob is not walked. Validation must come
    // before the map is rebuilt, as that step works on the node arrays.
    if (readFailed || !ValidateRigData(*m_Data))
    {
        // A long rig name is cut: snprintf writes at most 511 characters and the terminator.
        char text[512];
        std::snprintf(text, sizeof(text), "The character rig '%s' holds damaged data; it is used without data",
                      GetName());
        LogMessage(text, 0, __FILE__, readFailed ? kRigDataUnreadableLine : kRigDataRejectedLine, 1, this,
                   GetInstanceId());
        DropData();
        return;
    }
    RebuildHumanNodeMap();
}

// The slot queries follow the humanoid pointer without another test once this has returned true.
bool CharacterRig::IsHumanoid() const
{
    if (!m_Data)
        return false;
    const HumanoidDescription* humanoid = m_Data->humanoid.Get();
    const Skeleton* human = humanoid ? humanoid->skeleton.Get() : nullptr;
    return human && human->nodeCount > 0;
}

float CharacterRig::GetBodyScale() const
{
    return IsHumanoid() ? m_Data->humanoid->tuning[0] : kRigDefaultScale;
}

int32_t CharacterRig::GetSlotSkeletonIndex(int32_t slot) const
{
    if (slot < 0 || slot >= kRigSlotCount || !IsHumanoid())
        return -1;
    const HumanoidDescription& humanoid = *m_Data->humanoid.Get();
    if (slot < kRigFirstHandSlot)
        return humanoid.boneNodes[slot];
    // Hand slots follow the body slots, one hand after the other. Slot kRigFirstHandSlot reads
    // entry 0 of the first hand, and kRigSecondHandSlot entry 0 of the second.
    const bool first = slot < kRigSecondHandSlot;
    const int32_t* hand = first ? humanoid.firstHand.Get() : humanoid.secondHand.Get();
    if (!hand)
        return -1;
    return hand[slot - (first ? kRigFirstHandSlot : kRigSecondHandSlot)];
}

bool CharacterRig::HasBodySlotElement(int32_t slot) const
{
    // As an unsigned number a negative slot becomes huge (-1 is 4294967295), so one comparison
    // covers both ends.
    if (uint32_t(slot) >= uint32_t(kRigBodySlotCount) || !IsHumanoid())
        return false;
    return m_Data->humanoid->boneRecordIndices[slot] != -1;
}

void CharacterRig::SetTuningValue(int32_t index, float value)
{
    if (index < 0 || index >= kRigTuningCount || !m_Data || m_Data->humanoid.IsNull())
        return;
    // Written in place: the generation does not change and no user is told.
    m_Data->humanoid->tuning[kRigTuningFirstWord + index] = value;
}

// Null when the slot has no node or the node has no frame, so callers test the result. The frame
// lies in the arena and must not be kept past a change of the blob.
const JointLimitFrame* CharacterRig::GetSlotFrame(int32_t slot) const
{
    const int32_t node = GetSlotSkeletonIndex(slot);
    if (node < 0)
        return nullptr;
    return GetNodeAxes(*m_Data->humanoid->skeleton.Get(), node);
}

float CharacterRig::GetSlotFrameLength(int32_t slot) const
{
    const JointLimitFrame* frame = GetSlotFrame(slot);
    return frame ? frame->length : 0.0f;
}

Float4 CharacterRig::GetSlotPreRotation(int32_t slot) const
{
    const JointLimitFrame* frame = GetSlotFrame(slot);
    return frame ? NormalizeQuaternionSafe(frame->preRotation) : kIdentityRotation;
}

Float4 CharacterRig::GetSlotPostRotation(int32_t slot) const
{
    const JointLimitFrame* frame = GetSlotFrame(slot);
    return frame ? NormalizeQuaternionSafe(frame->postRotation) : kIdentityRotation;
}

// Without a frame the sign of a default-built frame is returned; w is cleared in both cases.
Float4 CharacterRig::GetSlotLimitSign(int32_t slot) const
{
    const JointLimitFrame defaults;
    const JointLimitFrame* frame = GetSlotFrame(slot);
    const Float4& sign = frame ? frame->sign : defaults.sign;
    return Float4{sign.x, sign.y, sign.z, 0.0f};
}

Float4 CharacterRig::GetLimitedRotation(int32_t slot, const Float4& values) const
{
    const JointLimitFrame* frame = GetSlotFrame(slot);
    return frame ? LimitedRotationOfFrame(*frame, values) : kIdentityRotation;
}

void CharacterRig::SetDofLimit(int32_t dof, float minimum, float maximum)
{
    const int32_t slot = SlotOfDof(dof);
    // The cast is sound because the frame lies in the rig's own writable arena and this method is
    // not const.
    JointLimitFrame* frame = const_cast<JointLimitFrame*>(GetSlotFrame(slot));
    if (!frame)
        return;
    // Finds which of the slot's three axes belongs to the degree of freedom; 0, 1 and 2 select x,
    // y and z of the limits. Limits of -90 and 90 are stored as about -1.571 and 1.571 radians.
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        if (DofOfSlot(slot, axis) != dof)
            continue;
        (&frame->lowerLimits.x)[axis] = minimum * kDegreesToRadians;
        (&frame->upperLimits.x)[axis] = maximum * kDegreesToRadians;
        return;
    }
}

Float4 CharacterRig::GetTwistlessRotation(int32_t slot, const Float4& q1, const Float4& q2) const
{
    const JointLimitFrame* frame = GetSlotFrame(slot);
    if (!frame)
        return kIdentityRotation;
    // The rotation that leads from q1 to q2; it is the identity when both are the same unit
    // quaternion.
    const Float4 a = NormalizeQuaternion(MultiplyQuaternions(Conjugate(q1), q2));
    Float4 d = DecomposeJointRotation(a, *frame);
    // Only the twist part is replaced. The other parts survive, and the recomposed rotation is put
    // back on top of q1 and followed by the frame's post rotation.
    d.x = kJointTwistlessTwist;
    const Float4 r = ComposeJointRotation(d, *frame);
    return NormalizeQuaternionSafe(
        NormalizeQuaternion(MultiplyQuaternions(MultiplyQuaternions(q1, r), frame->postRotation)));
}

uint32_t RigReadBytesLeft(BinaryReader& pass)
{
    return pass.GetBytesLeft();
}

uint32_t RigReadBytesLeft(SwappedBinaryReader& pass)
{
    return pass.GetBytesLeft();
}

// This reader gives its byte size as the bound against which the stored size hint is checked
// before a page is reserved.
uint32_t RigReadBytesLeft(LayoutTreeReader& pass)
{
    return pass.GetByteSize();
}

CharacterRig* CreateCharacterRig(MemoryCategory category, int32_t creationMode)
{
    return static_cast<CharacterRig*>(ProduceObject<CharacterRig>(category, creationMode));
}

void RegisterCharacterRig()
{
    // Looking the type up first makes repeated calls harmless.
    if (!FindTypeById(kCharacterRigClassId))
        RegisterClass<CharacterRig>({kCharacterRigClassId, "CharacterRig", "", false});
}
