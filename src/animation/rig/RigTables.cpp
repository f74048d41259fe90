/*
 * Translates between the rig's humanoid slots and its degrees of freedom, and supplies their
 * parents, default limits and names. Both index spaces are laid out as body, first hand, second
 * hand, so a hand index is looked up relative to its hand and then shifted by that hand's base.
 * The limit getters go from a degree of freedom to its slot and axis, then to that slot's
 * settings. The two name lists are shared module state: they read as empty until BuildRigNameLists
 * runs and again after DestroyRigNameLists. The last functions fill path tables and create empty
 * rig blobs.
 */
#include "animation/rig/RigTables.h"

#include "animation/pose/HumanoidTables.h"
#include "core/hash/Crc32.h"

#include <cstring>
#include <new>

namespace
{

// The parent slot of each slot: the body's hierarchy from the hips, each
// hand's fingers below its hand, each phalanx below the one before it.
struct ParentSlots
{
    int8_t parent[kRigSlotCount];
    constexpr ParentSlots() : parent()
    {
        // Indexed by slot, with -1 for the root slot 0. A parent's index is lower than its child's
        // throughout: slot 17 leads through 15, 13, 11, 8 and 7 to 0.
        constexpr int8_t kBody[kRigBodySlotCount] = {-1, 0, 0, 1,  2,  3,  4,  0,  7, 8,  9,  8,
                                                     8,  11, 12, 13, 14, 15, 16, 5, 6, 10, 10, 10};
        for (int32_t i = 0; i < kRigBodySlotCount; ++i)
            parent[i] = kBody[i];
        for (int32_t hand = 0; hand < 2; ++hand)
        {
            const int32_t first = hand == 0 ? kRigFirstHandSlot : kRigSecondHandSlot;
            const int8_t handSlot = hand == 0 ? 17 : 18;
            // The first phalanx of a finger hangs on the hand's body slot, the others on the slot
            // just before. In the first hand, slot 24 gets parent 17, 25 gets 24, 26 gets 25, and
            // 27 starts the next finger at 17 again.
            for (int32_t s = 0; s < kRigHandSlotCount; ++s)
                parent[first + s] = s % kHumanoidPhalanxCount == 0 ? handSlot : int8_t(first + s - 1);
        }
    }
};
constexpr ParentSlots kParentSlots;

constexpr char kNameSeparator = '.';

// The limits of the default frame of a slot on an axis.
const AxesSlotSettings& DefaultSettingsOf(int32_t slot)
{
    if (slot < kRigFirstHandSlot)
        return GetSlotAxesSettings(slot);
    if (slot < kRigSecondHandSlot)
        return GetHandSlotAxesSettings(slot - kRigFirstHandSlot);
    // Both hands read the same settings: slots 24 and 39 both become hand slot 0.
    return GetHandSlotAxesSettings(slot - kRigSecondHandSlot);
}

// Inverts DofOfSlot by trying the three axes of the owning slot. The slot is written even when the
// result is -1, so callers test the axis before using it.
int32_t AxisOfDof(int32_t dof, int32_t& slot)
{
    slot = SlotOfDof(dof);
    if (slot < 0)
        return -1;
    for (int32_t axis = 0; axis < 3; ++axis)
        if (DofOfSlot(slot, axis) == dof)
            return axis;
    return -1;
}

// Shared by slot and degree-of-freedom names, which differ only in the values per finger and the
// part-name function. With three per finger, index 7 is finger 2, part 1. An index out of range
// yields the side prefix alone.
String HandName(bool firstHand, int32_t index, int32_t count, int32_t perFinger, const char* (*part)(int32_t))
{
    String name(GetHandSidePrefix(firstHand));
    if (index < 0 || index >= count)
        return name;
    name += GetFingerName(index / perFinger);
    name += kNameSeparator;
    name += part(index % perFinger);
    return name;
}

// Built at module set-up; the storage itself is static so that the lists need
// no allocation before the memory manager runs.
alignas(std::vector<String>) unsigned char s_DofNameStorage[sizeof(std::vector<String>)];
alignas(std::vector<String>) unsigned char s_SlotNameStorage[sizeof(std::vector<String>)];
// Null means not built; otherwise it points into the storage above, whose vector has to be
// destroyed by hand.
std::vector<String>* s_DofNames = nullptr;
std::vector<String>* s_SlotNames = nullptr;

} // namespace

int32_t DofOfSlot(int32_t slot, int32_t axis)
{
    if (slot < 0)
        return -1;
    if (slot < kRigFirstHandSlot)
        return GetBodyValueIndex(slot, axis);
    if (slot >= kRigSlotCount)
        return -1;
    const bool first = slot < kRigSecondHandSlot;
    const int32_t value = GetFingerValueIndex(slot - (first ? kRigFirstHandSlot : kRigSecondHandSlot), axis);
    // The -1 has to be caught before the base is added, or an axis without a value would turn into
    // the last index of the preceding range.
    return value < 0 ? -1 : value + (first ? kRigFirstHandDof : kRigSecondHandDof);
}

int32_t SlotOfDof(int32_t dof)
{
    if (dof < 0)
        return -1;
    if (dof < kRigFirstHandDof)
        return GetBodyValueBone(dof);
    if (dof >= kRigDofCount)
        return -1;
    const bool first = dof < kRigSecondHandDof;
    const int32_t slot = GetFingerValueBone(dof - (first ? kRigFirstHandDof : kRigSecondHandDof));
    return slot < 0 ? -1 : slot + (first ? kRigFirstHandSlot : kRigSecondHandSlot);
}

bool IsRequiredBodySlot(int32_t slot)
{
    // The range test comes first, so finger slots are never required and the table is asked about
    // body slots only.
    return slot >= 0 && slot < kRigBodySlotCount && IsHumanoidBoneRequired(slot);
}

int32_t CountRequiredBodySlots()
{
    int32_t count = 0;
    for (int32_t slot = 0; slot < kRigBodySlotCount; ++slot)
        count += IsRequiredBodySlot(slot) ? 1 : 0;
    return count;
}

int32_t GetParentSlot(int32_t slot)
{
    // Negative slots too: the table has no entry before 0.
    if (slot < 0 || slot >= kRigSlotCount)
        return -1;
    // The root slot also yields -1, so the result alone does not tell it from a slot out of range.
    return kParentSlots.parent[slot];
}

float GetDofDefaultMinimum(int32_t dof)
{
    int32_t slot = -1;
    const int32_t axis = AxisOfDof(dof, slot);
    // Zero stands for a degree of freedom without an axis, and can't be told apart from a real
    // limit of zero.
    return axis < 0 ? 0.0f : DefaultSettingsOf(slot).lowerLimits[axis];
}

float GetDofDefaultMaximum(int32_t dof)
{
    int32_t slot = -1;
    const int32_t axis = AxisOfDof(dof, slot);
    return axis < 0 ? 0.0f : DefaultSettingsOf(slot).upperLimits[axis];
}

String GetBodySlotName(int32_t slot)
{
    const char* name = GetHumanoidBoneName(slot);
    // A null name becomes empty text, since a string can't be built from a null pointer.
    return String(name ? name : "");
}

String GetHandSlotName(int32_t handSlot, bool firstHand)
{
    return HandName(firstHand, handSlot, kRigHandSlotCount, kHumanoidPhalanxCount, &GetPhalanxName);
}

String GetFirstHandSlotName(int32_t handSlot)
{
    return GetHandSlotName(handSlot, true);
}

String GetSecondHandSlotName(int32_t handSlot)
{
    return GetHandSlotName(handSlot, false);
}

String GetHandDofName(int32_t handDof, bool firstHand)
{
    return HandName(firstHand, handDof, kRigHandDofCount, kHumanoidFingerValuesPerFinger, &GetFingerValueName);
}

void BuildRigNameLists()
{
    // Ends the lists of an earlier call first; constructing new vectors over live ones would leak
    // their contents.
    DestroyRigNameLists();
    s_DofNames = new (s_DofNameStorage) std::vector<String>();
    s_SlotNames = new (s_SlotNameStorage) std::vector<String>();
    s_DofNames->reserve(kRigDofCount);
    for (int32_t dof = 0; dof < kRigBodyDofCount; ++dof)
    {
        const char* name = GetBodyValueName(dof);
        // A missing name still takes an entry, because a name's position in the list is its degree
        // of freedom.
        s_DofNames->emplace_back(name ? name : "");
    }
    // The first hand has to come before the second to match kRigFirstHandDof and
    // kRigSecondHandDof; the slot names below follow the same order.
    for (int32_t dof = 0; dof < kRigHandDofCount; ++dof)
        s_DofNames->push_back(GetHandDofName(dof, true));
    for (int32_t dof = 0; dof < kRigHandDofCount; ++dof)
        s_DofNames->push_back(GetHandDofName(dof, false));
    s_SlotNames->reserve(kRigSlotCount);
    for (int32_t slot = 0; slot < kRigBodySlotCount; ++slot)
        s_SlotNames->push_back(GetBodySlotName(slot));
    for (int32_t slot = 0; slot < kRigHandSlotCount; ++slot)
        s_SlotNames->push_back(GetFirstHandSlotName(slot));
    for (int32_t slot = 0; slot < kRigHandSlotCount; ++slot)
        s_SlotNames->push_back(GetSecondHandSlotName(slot));
}

void DestroyRigNameLists()
{
    if (s_DofNames)
        s_DofNames->~vector();
    if (s_SlotNames)
        s_SlotNames->~vector();
    // Clearing the pointers makes a repeated call harmless and lets the getters fall back to empty
    // lists.
    s_DofNames = nullptr;
    s_SlotNames = nullptr;
}

std::vector<String> GetRigDofNames()
{
    // Returns a copy, which stays valid after the lists are destroyed.
    return s_DofNames ? *s_DofNames : std::vector<String>();
}

std::vector<String> GetRigSlotNames()
{
    return s_SlotNames ? *s_SlotNames : std::vector<String>();
}

uint32_t InsertPathId(RigPathTable& table, const char* path)
{
    const uint32_t id = CRC32OfString(path);
    // A null path is stored as empty text.
    table.emplace(id, String(path ? path : ""));
    return id;
}

void InitEmptyRigData(RigData& data)
{
    // The zero fill has to come first, as it would wipe the two values set after it. Links already
    // in the data are dropped without being freed.
    std::memset(static_cast<void*>(&data), 0, sizeof(RigData));
    data.rootNode = -1;
    new (&data.rootTransform) NodeTransform();
}

RigData* CreateEmptyRigData(BlobAllocator& allocator, uint32_t alignment)
{
    // Raises smaller requests to the 16 bytes RigData itself needs: 4 becomes 16, while 64 stays
    // 64.
    void* block = allocator.Allocate(uint32_t(sizeof(RigData)), alignment < 16 ? 16 : alignment);
    if (!block)
        return nullptr;
    RigData* data = static_cast<RigData*>(block);
    InitEmptyRigData(*data);
    return data;
}
