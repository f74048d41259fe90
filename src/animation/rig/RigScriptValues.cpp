#include "animation/rig/RigScriptValues.h"

#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptStrings.h"

#include <cstddef>
#include <cstring>

namespace
{
Vector3 VectorOf(const float v[3])
{
    return Vector3(v[0], v[1], v[2]);
}

// The bytes of a value the mirror reads (its size without trailing padding).
constexpr uint32_t kSkeletonBoneBytes = uint32_t(offsetof(ScriptSkeletonBoneValue, scale) + 3 * sizeof(float));
constexpr uint32_t kHumanBoneBytes = uint32_t(offsetof(ScriptHumanBoneValue, useDefaultValues) + sizeof(int32_t));

// The fields are read through the native mirror; the elements lie at the
// stride the runtime gives the array, which may leave out the mirror's
// trailing padding. An array whose elements are smaller than the mirror's
// fields is not the value type the mirror describes and is read as empty.
template <class Record, class Value, class Convert>
void ConvertArray(ScriptObject* array, std::vector<Record>& out, uint32_t valueBytes, Convert convert)
{
    out.clear();
    if (!array)
        return;
    int32_t stride = GetScriptArrayElementSize(GetScriptObjectClass(array));
    if (stride <= 0)
        stride = int32_t(sizeof(Value));
    if (uint32_t(stride) < valueBytes)
        return;
    const uint32_t count = GetScriptArrayLength(array);
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        Value value{};
        std::memcpy(static_cast<void*>(&value), ScriptArrayElementAddress(array, i, stride), valueBytes);
        convert(value, out[i]);
    }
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
    ConvertArray<RigNodeRecord, ScriptSkeletonBoneValue>(array, out, kSkeletonBoneBytes, &RigNodeRecordFromScript);
}

void ConvertHumanSlotsFromScript(ScriptObject* array, std::vector<HumanSlotRecord>& out)
{
    ConvertArray<HumanSlotRecord, ScriptHumanBoneValue>(array, out, kHumanBoneBytes, &HumanSlotRecordFromScript);
}

void ConvertRigDescriptionFromScript(const ScriptRigDescriptionValue& script, RigBuildDescription& out)
{
    ConvertRigNodesFromScript(script.skeletonBones, out.rigNodes);
    ConvertHumanSlotsFromScript(script.humanBones, out.humanBones);
    for (int32_t i = 0; i < kRigTuningCount; ++i)
        out.tuning[i] = script.tuning[i];
    out.storeFlag = script.storeFlag;
}
