#pragma once

#include "animation/rig/RigData.h"
#include "core/containers/String.h"

#include <cstdint>
#include <map>
#include <vector>

// The conversions between humanoid slots (0..53: body 0..23, first hand
// 24..38, second hand 39..53) and degrees of freedom (0..91: body 0..51,
// first hand 52..71, second hand 72..91), and the static slot tables.

inline int32_t GetBodySlotCount()
{
    return kRigBodySlotCount;
}
inline int32_t GetHandSlotCount()
{
    return kRigHandSlotCount;
}

// The degree of freedom of the slot about axis 0..2; -1 when it does not move so.
int32_t DofOfSlot(int32_t slot, int32_t axis);
// The slot a degree of freedom belongs to; -1 outside 0..91.
int32_t SlotOfDof(int32_t dof);
bool IsRequiredBodySlot(int32_t slot);
int32_t CountRequiredBodySlots();
// -1 for the top slot and for any slot outside 0..53.
int32_t GetParentSlot(int32_t slot);
// The default limit of the degree of freedom on its axis (degrees); 0 outside 0..91.
float GetDofDefaultMinimum(int32_t dof);
float GetDofDefaultMaximum(int32_t dof);

// ---- names ----

String GetBodySlotName(int32_t slot);
// The side prefix, then, for a slot 0..14, finger, separator and phalanx.
String GetHandSlotName(int32_t handSlot, bool firstHand);
String GetFirstHandSlotName(int32_t handSlot);
String GetSecondHandSlotName(int32_t handSlot);
// The side prefix, then, for 0..19, finger, separator and finger-axis name.
String GetHandDofName(int32_t handDof, bool firstHand);

// The 92 degree-of-freedom names and the 54 slot names, built at module
// set-up and freed at shutdown; before set-up and after shutdown the lists are empty.
void BuildRigNameLists();
void DestroyRigNameLists();
std::vector<String> GetRigDofNames();
std::vector<String> GetRigSlotNames();

// ---- the path table ----

// Node path of every node id (the CRC-32 of the path), ascending by id.
using RigPathTable = std::map<uint32_t, String>;

// The id of the path; inserted unless the id is there already, whose path stays.
uint32_t InsertPathId(RigPathTable& table, const char* path);
