/*
 * Calls the shader bindings as plain functions with script wrappers, strings, arrays and lists,
 * then checks where the values land: the shader settings manager, the global parameter sheet, the
 * device's builtin values, the global keyword set or the shader itself. The fixture adds a shader
 * settings object in its manager slot to what the rendering fixture sets up. The id of a property
 * decides whether a global goes to the device or the sheet. Keyword names share one registry, so
 * the test that fills it rebuilds it before and after.
 */
#include "RenderingBindingsFixture.h"

#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/ShaderWarmupSet.h"
#include "scene/effects/ShaderSettings.h"
#include "bindings/ShaderBindings.h"

namespace
{

class ShaderBindingsTest : public RenderingBindingsTest
{
protected:
    void SetUp() override
    {
        RenderingBindingsTest::SetUp();
        settings = static_cast<ShaderSettings*>(
            CreateObjectOfType(FindTypeById(kShaderSettingsClassId), 0, MemoryCategory::Default, 0));
        settings->Reset();
        SetManager(kShaderSettingsSlot, settings);
    }
    void TearDown() override
    {
        // The slot is emptied before the object is destroyed, so the manager table never points at
        // a dead object.
        SetManager(kShaderSettingsSlot, nullptr);
        DestroySceneObject(settings);
        RenderingBindingsTest::TearDown();
    }
    ScriptObject* Strings(std::initializer_list<const char*> texts) const
    {
        // The elements are references, hence the pointer size. An empty list gives an array of
        // length 0, which the variant set test passes to mean no keywords.
        ScriptObject* array = NewScriptArray(runtime.CoreClass("String"), sizeof(void*), uint32_t(texts.size()));
        uint32_t i = 0;
        for (const char* text : texts)
            SetScriptArrayElementRef(array, i++, Text(text));
        return array;
    }
    ShaderSettings* settings = nullptr;
};

TEST_F(ShaderBindingsTest, BuiltinKindsOneToSevenHaveTheirOwnEntriesAndOthersShareKindZero)
{
    // Kind 0 gets 10, kind 1 gets 11 and so on up to 17 for kind 7. As the values all differ, two
    // kinds sharing an entry would show.
    for (int32_t kind = 0; kind <= 7; ++kind)
        ShaderSettingsSetBuiltinMode(kind, 10 + kind);
    for (int32_t kind = 1; kind <= 7; ++kind)
        EXPECT_EQ(ShaderSettingsGetBuiltinMode(kind), 10 + kind) << kind;
    EXPECT_EQ(ShaderSettingsGetBuiltinMode(9), 10);
    // Kind 9 has no entry of its own, so this write lands in kind 0, which then reads 99, while
    // kind 1 keeps its 11.
    ShaderSettingsSetBuiltinMode(9, 99);
    EXPECT_EQ(ShaderSettingsGetBuiltinMode(0), 99);
    EXPECT_EQ(ShaderSettingsGetBuiltinMode(1), 11);

    Shader* shader = BuildShader("Custom", {{"P"}});
    ShaderSettingsSetCustomShader(3, Wrap(shader));
    // The settings hold the shader's instance id, not a pointer; the getter finds the object again
    // from that id. Setting null stores id 0, which reads back as null.
    EXPECT_EQ(settings->GetBuiltinShader(3).shader, shader->GetInstanceId());
    EXPECT_EQ(Native<Shader>(ShaderSettingsGetCustomShader(3)), shader);
    ShaderSettingsSetCustomShader(3, nullptr);
    EXPECT_EQ(settings->GetBuiltinShader(3).shader, 0);
    EXPECT_EQ(ShaderSettingsGetCustomShader(3), nullptr);
    EXPECT_EQ(Native<ShaderSettings>(ShaderSettingsGetObject()), settings);
}

TEST_F(ShaderBindingsTest, BuiltinIdsReachTheDeviceAndEveryOtherIdTheGlobalSheet)
{
    const ParameterSheet& sheet = GetShaderGlobalState()->sheet;
    const Vector4 value(1, 2, 3, 4);
    ShaderSetGlobalVector(int32_t(0x40000000), &value);
    EXPECT_EQ(device->GetBuiltinValues().vectors[0], value);
    // A negative position means the sheet has no such entry: the vector went to the device's slot
    // 0 and nowhere else.
    EXPECT_LT(sheet.FindPosition(kPropertyVector, 0x40000000), 0);
    // -1 is also what a null name converts to, yet here it is stored in the sheet like an ordinary
    // id.
    ShaderSetGlobalVector(-1, &value);
    EXPECT_GE(sheet.FindPosition(kPropertyVector, -1), 0);
    Vector4 read;
    ShaderGetGlobalVector(int32_t(0x40000000), &read);
    EXPECT_EQ(read, value);

    Matrix4x4 matrix;
    matrix.SetIdentity();
    matrix.m_Data[12] = 7;
    // As a signed number this is -2147483647, far below -0x40000000 (-1073741824), so it counts as
    // a builtin matrix id. It reaches matrix slot 1 of the device.
    const int32_t matrixId = int32_t(0x80000001u);
    ASSERT_LT(matrixId, -0x40000000);
    ShaderSetGlobalMatrix(matrixId, &matrix);
    EXPECT_EQ(device->GetBuiltinValues().matrices[1].m_Data[12], 7.0f);
    EXPECT_LT(sheet.FindPosition(kPropertyMatrix, matrixId), 0);
    // Just above the matrix range is an ordinary id.
    ShaderSetGlobalMatrix(-0x40000000, &matrix);
    EXPECT_GE(sheet.FindPosition(kPropertyMatrix, -0x40000000), 0);
    Matrix4x4 readMatrix;
    // A matrix that was never set reads as identity, whereas a missing vector or float reads as
    // zero.
    ShaderGetGlobalMatrix(Id("_NeverSetMatrix"), &readMatrix);
    EXPECT_TRUE(readMatrix.IsIdentity(0.0f));
}

TEST_F(ShaderBindingsTest, FloatsReadZeroUntilSetAndTheIntegerGetterTruncates)
{
    const int32_t id = Id("_Strength");
    EXPECT_EQ(ShaderGetGlobalFloat(id), 0.0f);
    EXPECT_EQ(ShaderGetGlobalInt(id), 0);
    ShaderSetGlobalFloat(id, 2.75f);
    EXPECT_EQ(ShaderGetGlobalFloat(id), 2.75f);
    EXPECT_EQ(ShaderGetGlobalInt(id), 2);
    ShaderSetGlobalFloat(id, -2.75f);
    // Truncation goes towards zero: 2.75 gives 2 and -2.75 gives -2, where rounding down would
    // give -3.
    EXPECT_EQ(ShaderGetGlobalInt(id), -2);
    // Starting from nines shows that the getter writes zeros for a missing vector and does not
    // leave the output untouched.
    Vector4 missing(9, 9, 9, 9);
    ShaderGetGlobalVector(Id("_NeverSetVector"), &missing);
    EXPECT_EQ(missing, Vector4(0, 0, 0, 0));
    EXPECT_EQ(ShaderPropertyToId(nullptr), -1);
    EXPECT_EQ(ShaderPropertyToId(Text("_Strength")), id);
}

TEST_F(ShaderBindingsTest, GlobalKeywordsAreOneBitEachAndDisablingAnUnknownNameRegistersIt)
{
    ShaderEnableKeyword(Text("FOG_ON"));
    // Enabling the same name again sets the same bit, so the count of enabled keywords stays 1.
    ShaderEnableKeyword(Text("FOG_ON"));
    EXPECT_EQ(GetShaderGlobalState()->keywords.Count(), 1);
    EXPECT_TRUE(ShaderIsKeywordEnabled(Text("FOG_ON")));
    const int32_t before = GetKeywordCount();
    ShaderDisableKeyword(Text("NEVER_SEEN_BEFORE"));
    // The name now takes a place in the registry although no bit was enabled, so even disabling
    // uses up the limited number of keywords.
    EXPECT_EQ(GetKeywordCount(), before + 1);
    EXPECT_EQ(GetShaderGlobalState()->keywords.Count(), 1);
    ShaderDisableKeyword(Text("FOG_ON"));
    EXPECT_EQ(GetShaderGlobalState()->keywords.Count(), 0);
}

TEST_F(ShaderBindingsTest, TheKeywordBeyondTheLimitLogsEveryNameAndTakesTheLastIndex)
{
    // Rebuilt first, so that names registered by earlier tests do not take up places here.
    CleanupKeywordRegistry();
    InitKeywordRegistry();
    // Starts at the count left after initialisation, not at zero, so the loop adds exactly as many
    // names as there are free places.
    for (int32_t i = GetKeywordCount(); i < KeywordSet::kBitCount; ++i)
        ShaderEnableKeyword(Text(("KW_" + std::to_string(i)).c_str()));
    ASSERT_EQ(GetKeywordCount(), KeywordSet::kBitCount);
    LogCapture log;
    ShaderEnableKeyword(Text("ONE_TOO_MANY"));
    EXPECT_TRUE(GetShaderGlobalState()->keywords.IsEnabled(KeywordSet::kBitCount - 1));
    // The extra name is not added: the count stays at the limit, and the name is given the last
    // index, which already belongs to another keyword.
    EXPECT_EQ(GetKeywordCount(), KeywordSet::kBitCount);
    EXPECT_TRUE(Logged("KW_100 ")) << "the message lists the known keywords";
    EXPECT_TRUE(Logged("256"));
    // Later tests need free places again, so the full registry is thrown away.
    CleanupKeywordRegistry();
    InitKeywordRegistry();
}

TEST_F(ShaderBindingsTest, ArraysGoInByArrayOrListAndComeBackIntoListsOrNewArrays)
{
    const int32_t id = Id("_Weights");
    ShaderSetGlobalFloatArray(id, Values<float>(runtime.CoreClass("Single"), {1, 2, 3}));
    EXPECT_EQ(Elements<float>(ShaderGetGlobalFloatArray(id)), (std::vector<float>{1, 2, 3}));

    // A list's count, not its array length, is what is set.
    ScriptObject* in = NewList(runtime.CoreClass("Single"), 4, 8);
    float* items = static_cast<float*>(ScriptArrayElementAddress(ListItems(in), 0, 4));
    items[0] = 5;
    items[1] = 6;
    ScriptListLayout layout;
    // The count field is written straight into the list object, at the offset the layout lookup
    // reports. With a count of 2 over a backing array of 8, just {5, 6} may arrive and the six
    // unused slots must not.
    GetScriptListLayout(in, layout);
    *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(in) + layout.countOffset) = 2;
    const int32_t listed = Id("_ListedWeights");
    ShaderSetGlobalFloatList(listed, in);
    EXPECT_EQ(Elements<float>(ShaderGetGlobalFloatArray(listed)), (std::vector<float>{5, 6}));

    // A long enough array is reused; a short one is replaced.
    ScriptObject* out = NewList(runtime.CoreClass("Single"), 4, 4);
    ScriptObject* original = ListItems(out);
    // Two values fit the four slots, so the backing array stays and the count drops to 2. Further
    // down, three values do not fit one slot, so that list gets a new array.
    ShaderGetGlobalFloatList(listed, out);
    EXPECT_EQ(ListItems(out), original);
    EXPECT_EQ(ListCount(out), 2);
    ScriptObject* shortList = NewList(runtime.CoreClass("Single"), 4, 1);
    ScriptObject* shortItems = ListItems(shortList);
    ShaderGetGlobalFloatList(id, shortList);
    EXPECT_NE(ListItems(shortList), shortItems);
    EXPECT_EQ(ListCount(shortList), 3);

    ScriptObject* missing = NewList(runtime.CoreClass("Single"), 4, 4);
    // A missing name empties the caller's list, while the getter that returns an array answers
    // null.
    ShaderGetGlobalVectorList(Id("_NoSuchArray"), missing);
    EXPECT_EQ(ListCount(missing), 0);
    EXPECT_EQ(ShaderGetGlobalMatrixArray(Id("_NoSuchArray")), nullptr);
}

TEST_F(ShaderBindingsTest, LevelOfDetailLimitsChooseTheSubShaderAndFindLooksUpByName)
{
    Shader* shader = BuildShader("Lod", {{"High"}, {"Low"}});
    ScriptObject* self = Wrap(shader);
    EXPECT_TRUE(ShaderIsSupported(self));
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0);
    ShaderSetMaximumLOD(self, 250);
    EXPECT_EQ(ShaderGetMaximumLOD(self), 250);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 1);
    // -1 lifts the shader's own limit, so from here the global limit decides alone: 250 keeps
    // sub-shader 1, and 1000 brings back sub-shader 0.
    ShaderSetMaximumLOD(self, -1);
    ShaderSetGlobalMaximumLOD(250);
    EXPECT_EQ(ShaderGetGlobalMaximumLOD(), 250);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 1);
    ShaderSetGlobalMaximumLOD(1000);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0);
    EXPECT_EQ(ShaderGetRenderQueue(self), shader->GetRuntimeShader()->GetRenderQueue());
    EXPECT_EQ(ShaderGetRenderModeTag(self), shader->GetRuntimeShader()->GetTagMode());
    EXPECT_EQ(Raised([] { ShaderIsSupported(nullptr); }), kNullReference);
    // A wrapper with no native shader behind it raises the same exception as a null one.
    EXPECT_EQ(Raised([] { ShaderSetMaximumLOD(NewWrapper(), 1); }), kNullReference);
}

TEST_F(ShaderBindingsTest, VariantSetsListVariantsAndWarmUpOnceUntilCleared)
{
    ScriptObject* self = NewWrapper();
    VariantSetCreate(self);
    ShaderWarmupSet* set = Native<ShaderWarmupSet>(self);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetMemoryCategory(), MemoryCategory(50));
    Shader* shader = BuildShader("Variants", {{"P"}});
    ScriptObject* keywords = Strings({"A_ON", "B_ON"});
    EXPECT_TRUE(VariantSetAdd(self, Wrap(shader), 0, keywords));
    // The same shader, number and keywords are already in the set, so nothing is added. A null
    // shader is also answered with false and does not raise.
    EXPECT_FALSE(VariantSetAdd(self, Wrap(shader), 0, keywords));
    EXPECT_FALSE(VariantSetAdd(self, nullptr, 0, keywords));
    EXPECT_TRUE(VariantSetAdd(self, Wrap(shader), 1, Strings({})));
    EXPECT_EQ(VariantSetGetVariantCount(self), 2);
    // Keywords are compared as a set: the variant was added as A_ON, B_ON and is found in the
    // reverse order.
    EXPECT_TRUE(VariantSetContains(self, Wrap(shader), 0, Strings({"B_ON", "A_ON"})));
    EXPECT_TRUE(VariantSetRemove(self, Wrap(shader), 1, Strings({})));
    EXPECT_FALSE(VariantSetContains(self, Wrap(shader), 1, Strings({})));

    VariantSetClear(self);
    EXPECT_EQ(VariantSetGetVariantCount(self), 0);
    // The set is empty at this point, so being warmed up is a state of its own that does not need
    // any variant to be present.
    VariantSetWarmUp(self);
    EXPECT_TRUE(VariantSetIsWarmedUp(self));
    VariantSetWarmUp(self);
    EXPECT_TRUE(VariantSetIsWarmedUp(self));
    VariantSetClear(self);
    EXPECT_FALSE(VariantSetIsWarmedUp(self));
    EXPECT_EQ(Raised([] { VariantSetGetVariantCount(nullptr); }), kNullReference);
}

} // namespace
