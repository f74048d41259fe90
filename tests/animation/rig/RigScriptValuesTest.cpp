/*
 * Checks how a rig description laid out in script memory becomes a native RigBuildDescription. The
 * fixture declares the two element value types in the test runtime, field by field, and Array
 * fills script arrays of them from C++ mirror structs by raw byte copy. That copy is only valid
 * while the mirrors and the declared types agree, which the layout test pins. The conversion test
 * then feeds one script value and one description through several conversions, so each later step
 * starts from what the earlier ones left behind.
 */
#include "animation/rig/RigScriptValues.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptStrings.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace
{
class RigScriptValuesTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        ScriptImage* engine = runtime.Image("GannetEngine");
        ScriptType* single = runtime.CoreType("Single");
        ScriptType* text = runtime.CoreType("String");
        // The engine assembly's two value types, field for field.
        skeletonBone = runtime.Class(engine, kEngineScriptNamespace, "SkeletonBone", nullptr, kTestClassValueType);
        runtime.Control().AddField(skeletonBone, "name", text, 0);
        runtime.Control().AddField(skeletonBone, "parentName", text, 0);
        // Ten floats cover position (three), rotation (four) and scale (three). AddField lays the
        // fields out in call order, so they must follow the two names, as in the mirror struct.
        for (int i = 0; i < 10; ++i)
            runtime.Control().AddField(skeletonBone, ("f" + std::to_string(i)).c_str(), single, 0);
        humanBone = runtime.Class(engine, kEngineScriptNamespace, "HumanBone", nullptr, kTestClassValueType);
        runtime.Control().AddField(humanBone, "boneName", text, 0);
        runtime.Control().AddField(humanBone, "humanName", text, 0);
        // The same ten-float block here holds minimum, maximum and centre (three each) and then
        // the axis length. It takes 40 bytes, which is why the flag declared next is expected at
        // two references plus 40.
        for (int i = 0; i < 10; ++i)
            runtime.Control().AddField(humanBone, ("f" + std::to_string(i)).c_str(), single, 0);
        runtime.Control().AddField(humanBone, "m_UseDefaultValues", runtime.CoreType("Int32"), 0);
        // The test runtime packs value types without rounding their size up to
        // the references' alignment, as the real runtime does: the padding is
        // declared, so that the second element's names stay aligned.
        runtime.Control().AddField(humanBone, "padding", runtime.CoreType("Int32"), 0);
    }

    // Builds a script array in which element i takes its numbers from values[i] and its strings
    // from names[i], so names needs at least as many pairs as there are values. A null name leaves
    // a null reference. Value must be as large as the runtime's element, because stride bytes are
    // copied out of a single local Value.
    template <class Value> ScriptObject* Array(ScriptClass* klass, const std::vector<Value>& values,
                                               const std::vector<std::pair<const char*, const char*>>& names)
    {
        // Elements lie at the runtime's stride; the numbers go in place (both
        // values begin with their two names), the names through the write barrier.
        const int32_t stride = GetScriptClassElementSize(klass);
        ScriptObject* array = NewScriptArray(klass, stride, uint32_t(values.size()));
        for (uint32_t i = 0; i < values.size(); ++i)
        {
            Value copy = values[i];
            // Wipes the two name fields of the copy, so the raw memcpy only ever stores null
            // references. Real strings are then set one by one through the call that includes the
            // write barrier.
            std::memset(static_cast<void*>(&copy), 0, 2 * sizeof(ScriptObject*));
            std::memcpy(ScriptArrayElementAddress(array, i, stride), &copy, size_t(stride));
            SetScriptArrayElementFieldRef(array, i, stride, 0,
                                          names[i].first ? NewScriptString(names[i].first) : nullptr);
            SetScriptArrayElementFieldRef(array, i, stride, uint32_t(sizeof(ScriptObject*)),
                                          names[i].second ? NewScriptString(names[i].second) : nullptr);
        }
        return array;
    }
    ScriptClass* skeletonBone = nullptr;
    ScriptClass* humanBone = nullptr;
};

TEST_F(RigScriptValuesTest, TheMirrorsHaveTheRuntimesLayout)
{
    // With 8-byte references a skeleton bone takes 16 + 40 = 56 bytes, and a human bone 16 + 40 +
    // 4 + 4 = 64 including the declared padding.
    EXPECT_EQ(GetScriptClassElementSize(skeletonBone), int32_t(sizeof(ScriptSkeletonBoneValue)));
    EXPECT_EQ(GetScriptClassElementSize(humanBone), int32_t(sizeof(ScriptHumanBoneValue)));
    EXPECT_EQ(offsetof(ScriptSkeletonBoneValue, position), 2 * sizeof(ScriptObject*));
    EXPECT_EQ(offsetof(ScriptHumanBoneValue, useDefaultValues), 2 * sizeof(ScriptObject*) + 40);
}

TEST_F(RigScriptValuesTest, ADescriptionIsCopiedRecordByRecord)
{
    ScriptSkeletonBoneValue hips{};
    // In order: position 1, 2, 3, then rotation 0, 0.6, 0, 0.8, then scale 1, 2, 1. The rotation
    // has unit length (0.36 + 0.64 = 1).
    const float hipsNumbers[10] = {1, 2, 3, 0, 0.6f, 0, 0.8f, 1, 2, 1};
    std::memcpy(hips.position, hipsNumbers, sizeof hipsNumbers);
    ScriptSkeletonBoneValue unnamed{};
    ScriptHumanBoneValue custom{};
    const float limits[10] = {-10, -20, -30, 10, 20, 30, 1, 2, 3, 0.25f};
    std::memcpy(custom.minimum, limits, sizeof limits);
    // Neither 0 nor 1, to show that just the value 1 selects the default limits: 2 and 0 both come
    // out as useCustom 1.
    custom.useDefaultValues = 2;
    ScriptHumanBoneValue defaults{};
    defaults.useDefaultValues = 1;
    ScriptHumanBoneValue zero{};

    ScriptRigDescriptionValue script{};
    script.skeletonBones = Array(skeletonBone, std::vector{hips, unnamed}, {{"Hips", "Armature"}, {nullptr, nullptr}});
    script.humanBones =
        Array(humanBone, std::vector{custom, defaults, zero}, {{"Hips", "Pelvis"}, {"Head", "Head"}, {"Neck", "Neck"}});
    for (int i = 0; i < kRigTuningCount; ++i)
        script.tuning[i] = 0.1f * float(i + 1);
    script.storeFlag = 1;

    RigBuildDescription description;
    // The next four fields have no counterpart set in the script value. They get values that
    // differ from a plain default, so a conversion that overwrote them would fail the checks
    // further down.
    description.rootName = "KeptRoot";
    description.rootRotation = Quaternion(0, 1, 0, 0);
    description.reservedFlag = 7;
    description.checkParents = 1;
    // Five stale records against two incoming ones: the size of 2 expected afterwards proves that
    // the records are replaced, not appended to.
    description.rigNodes.resize(5);
    ConvertRigDescriptionFromScript(script, description);

    ASSERT_EQ(description.rigNodes.size(), 2u);
    const RigNodeRecord& node = description.rigNodes[0];
    EXPECT_EQ(std::string(node.name.c_str()), "Hips");
    EXPECT_EQ(std::string(node.parentName.c_str()), "Armature");
    EXPECT_EQ(node.position.z, 3.0f);
    EXPECT_EQ(node.rotation.y, 0.6f);
    EXPECT_EQ(node.rotation.w, 0.8f);
    EXPECT_EQ(node.scale.y, 2.0f);
    EXPECT_TRUE(description.rigNodes[1].name.empty()) << "a null string is empty";
    ASSERT_EQ(description.humanBones.size(), 3u);
    const HumanSlotRecord& bone = description.humanBones[0];
    // The slot name comes from the second string of the pair, humanName, and not from boneName,
    // which is "Hips" here.
    EXPECT_EQ(std::string(bone.slotName.c_str()), "Pelvis");
    EXPECT_EQ(bone.limit.minimum.y, -20.0f);
    EXPECT_EQ(bone.limit.maximum.z, 30.0f);
    EXPECT_EQ(bone.limit.centre.x, 1.0f);
    EXPECT_EQ(bone.limit.axisLength, 0.25f);
    EXPECT_EQ(bone.limit.useCustom, 1) << "use-default word 2";
    EXPECT_EQ(description.humanBones[1].limit.useCustom, 0) << "use-default word 1";
    EXPECT_EQ(description.humanBones[2].limit.useCustom, 1) << "use-default word 0";
    for (int i = 0; i < kRigTuningCount; ++i)
        EXPECT_FLOAT_EQ(description.tuning[i], 0.1f * float(i + 1));
    EXPECT_EQ(description.storeFlag, 1);
    EXPECT_EQ(std::string(description.rootName.c_str()), "KeptRoot");
    EXPECT_EQ(description.rootRotation.y, 1.0f);
    EXPECT_EQ(description.reservedFlag, 7);
    EXPECT_EQ(description.checkParents, 1);

    // An array of another value type is not read past its elements.
    script.humanBones = NewScriptArray(runtime.CoreClass("Int32"), 4, 3);
    // The whole Int32 array holds 3 * 4 = 12 bytes, less than one human bone, so reading it at the
    // mirror's stride would run past its end. The expected result is an empty vector.
    ConvertRigDescriptionFromScript(script, description);
    EXPECT_TRUE(description.humanBones.empty());

    // Null arrays empty the vectors that held records.
    script.skeletonBones = nullptr;
    script.humanBones = nullptr;
    ConvertRigDescriptionFromScript(script, description);
    EXPECT_TRUE(description.rigNodes.empty());
    EXPECT_TRUE(description.humanBones.empty());
    description.Release();
}
} // namespace
