#include "animation/rig/RigScriptValues.h"

#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptStrings.h"

namespace
{
Vector3 VectorOf(const float v[3])
{
    return Vector3(v[0], v[1], v[2]);
}

// The elements are read at the size of the native mirror, which is the size
// the runtime gives the value type on this build.
template <class Record, class Value, class Convert>
void ConvertArray(ScriptObject* array, std::vector<Record>& out, Convert convert)
{
    out.clear();
    if (!array)
        return;
    const uint32_t count = GetScriptArrayLength(array);
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        convert(*static_cast<const Value*>(ScriptArrayElementAddress(array, i, int32_t(sizeof(Value)))), out[i]);
}
} // namespace

void RigNodeRecordFromScript(const ScriptSkeletonBoneValue& value, RigNodeRecord& out)
{
    out.name = ScriptStringToStdString(value.name);
    out.parentName = ScriptStringToStdString(value.parentName);
    out.position = VectorOf(value.position);
    out.rotation = Quaternion(value.rotation[0], value.rotation[1], value.rotation[2], value.rotation[3]);
    out.scale = VectorOf(value.scale);
}

void HumanSlotRecordFromScript(const ScriptHumanBoneValue& value, HumanSlotRecord& out)
{
    out.boneName = ScriptStringToStdString(value.boneName);
    out.slotName = ScriptStringToStdString(value.slotName);
    out.limit.minimum = VectorOf(value.minimum);
    out.limit.maximum = VectorOf(value.maximum);
    out.limit.centre = VectorOf(value.centre);
    out.limit.axisLength = value.axisLength;
    out.limit.useCustom = value.useDefaultValues == 1 ? 0 : 1;
}

void ConvertRigNodesFromScript(ScriptObject* array, std::vector<RigNodeRecord>& out)
{
    ConvertArray<RigNodeRecord, ScriptSkeletonBoneValue>(array, out, &RigNodeRecordFromScript);
}

void ConvertHumanSlotsFromScript(ScriptObject* array, std::vector<HumanSlotRecord>& out)
{
    ConvertArray<HumanSlotRecord, ScriptHumanBoneValue>(array, out, &HumanSlotRecordFromScript);
}

void ConvertRigDescriptionFromScript(const ScriptRigDescriptionValue& script, RigBuildDescription& out)
{
    ConvertRigNodesFromScript(script.skeletonBones, out.rigNodes);
    ConvertHumanSlotsFromScript(script.humanBones, out.humanBones);
    for (int32_t i = 0; i < kRigTuningCount; ++i)
        out.tuning[i] = script.tuning[i];
    out.storeFlag = script.storeFlag;
}
