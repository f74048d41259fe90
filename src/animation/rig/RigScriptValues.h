#pragma once

#include "animation/rig/RigBuilder.h"

#include <cstdint>

class ScriptObject;

// The managed values scripts describe a rig with, as the script runtime lays
// them out (sequential layout; the references are pointer-sized). The engine
// assembly declares the same fields in the same order (RigDescriptions.cs).
struct ScriptSkeletonBoneValue
{
    ScriptObject* name;
    ScriptObject* parentName;
    float position[3];
    float rotation[4];
    float scale[3];
};

struct ScriptHumanBoneValue
{
    ScriptObject* boneName;
    ScriptObject* slotName;
    float minimum[3];
    float maximum[3];
    float centre[3];
    float axisLength;
    // 1 keeps the default limits; anything else uses the ones given.
    int32_t useDefaultValues;
};

struct ScriptRigDescriptionValue
{
    ScriptObject* humanBones;
    ScriptObject* skeletonBones;
    float tuning[kRigTuningCount];
    uint8_t storeFlag;
};

// Both record arrays and the tuning values with the flag; the root name, the
// root rotation and the other flags stay as they are.
void ConvertRigDescriptionFromScript(const ScriptRigDescriptionValue& script, RigBuildDescription& out);
// The vector emptied, then one record per element of the array (none for a null array).
void ConvertRigNodesFromScript(ScriptObject* array, std::vector<RigNodeRecord>& out);
void ConvertHumanSlotsFromScript(ScriptObject* array, std::vector<HumanSlotRecord>& out);
void RigNodeRecordFromScript(const ScriptSkeletonBoneValue& value, RigNodeRecord& out);
void HumanSlotRecordFromScript(const ScriptHumanBoneValue& value, HumanSlotRecord& out);
