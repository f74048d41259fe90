#include "DrawingBindingsFixture.h"

#include "app/settings/ApplicationSettings.h"
#include "core/memory/Allocation.h"
#include "gfx/shaders/ParameterSheet.h"

#include <cmath>

namespace
{

std::vector<std::pair<uint32_t, MemoryCategory>> g_Allocations;
void Observe(uint32_t size, MemoryCategory category)
{
    g_Allocations.push_back({size, category});
}

class PropertyBlockBindingsTest : public DrawingBindingsTest
{
protected:
    void TearDown() override
    {
        SetManager(kApplicationSettingsSlot, nullptr);
        DrawingBindingsTest::TearDown();
    }
    // The value as stored, before any colour conversion of the getters.
    static Vector4 StoredVector(const ParameterSheet& sheet, int32_t id)
    {
        Vector4 value;
        const int32_t position = sheet.FindPosition(kPropertyVector, id);
        EXPECT_GE(position, 0);
        std::memcpy(&value, sheet.GetValueBytes() + sheet.GetValueOffset(position), sizeof value);
        return value;
    }
    ApplicationSettings settings;
};

TEST_F(PropertyBlockBindingsTest, ABlockIsEmptyUntilSetClearsKeepingItsBuffersAndIsReleasedOnce)
{
    g_Allocations.clear();
    SetAllocationObserver(&Observe);
    ScriptObject* block = NewWrapper();
    PropertyBlockCreate(block);
    SetAllocationObserver(nullptr);
    ASSERT_FALSE(g_Allocations.empty());
    EXPECT_EQ(g_Allocations[0], std::make_pair(uint32_t(sizeof(ParameterSheet)), MemoryCategory(20)));
    ASSERT_NE(SheetOf(block), nullptr);
    EXPECT_TRUE(PropertyBlockIsEmpty(block));
    PropertyBlockSetFloat(block, Id("_Cutoff"), 0.5f);
    const Vector4 value(1, 2, 3, 4);
    PropertyBlockSetVector(block, Id("_Offset"), &value);
    EXPECT_FALSE(PropertyBlockIsEmpty(block));
    PropertyBlockClear(block);
    EXPECT_TRUE(PropertyBlockIsEmpty(block));
    // Its buffers are kept: filling it again allocates nothing.
    g_Allocations.clear();
    SetAllocationObserver(&Observe);
    PropertyBlockSetFloat(block, Id("_Cutoff"), 0.25f);
    PropertyBlockSetVector(block, Id("_Offset"), &value);
    SetAllocationObserver(nullptr);
    EXPECT_TRUE(g_Allocations.empty());
    EXPECT_EQ(PropertyBlockGetFloat(block, Id("_Cutoff")), 0.25f);

    // A draw's reference keeps the sheet after the block lets go of it.
    ParameterSheet* sheet = SheetOf(block);
    ASSERT_NE(sheet, nullptr);
    sheet->Retain();
    PropertyBlockRelease(block);
    EXPECT_EQ(SheetOf(block), nullptr);
    EXPECT_EQ(sheet->GetRefCount(), 1);
    PropertyBlockRelease(block);
    EXPECT_EQ(sheet->GetRefCount(), 1);
    sheet->Release(MemoryCategory(20));
    PropertyBlockRelease(nullptr);

    const std::string unusable = std::string(kNullReference) + kPropertyBlockUnusableText;
    EXPECT_EQ(Raised([&] { PropertyBlockIsEmpty(block); }), unusable);
    EXPECT_EQ(Raised([&] { PropertyBlockSetFloat(block, 1, 1.0f); }), unusable);
    EXPECT_EQ(Raised([&] { PropertyBlockGetFloatArray(block, 1); }), unusable);
    EXPECT_EQ(Raised([&] { PropertyBlockGetTexture(nullptr, 1); }), unusable);
}

TEST_F(PropertyBlockBindingsTest, GettersReadTheirOwnKindAndAnswerDefaultsForMissingIds)
{
    ScriptObject* block = NewBlock();
    const Vector4 vector(1, 2, 3, 4);
    Matrix4x4 matrix = Identity4();
    matrix.m_Data[13] = 7.0f;
    PropertyBlockSetVector(block, Id("_Shared"), &vector);
    PropertyBlockSetMatrix(block, Id("_Frame"), &matrix);
    PropertyBlockSetFloat(block, Id("_Level"), 3.0f);

    EXPECT_EQ(PropertyBlockGetFloat(block, Id("_Shared")), 0.0f) << "a vector is no float";
    EXPECT_EQ(PropertyBlockGetFloat(block, Id("_Level")), 3.0f);
    Vector4 readVector(9, 9, 9, 9);
    PropertyBlockGetVector(block, Id("_Shared"), &readVector);
    EXPECT_EQ(readVector, vector);
    PropertyBlockGetVector(block, Id("_Level"), &readVector);
    EXPECT_EQ(readVector, Vector4(0, 0, 0, 0));
    Matrix4x4 readMatrix;
    PropertyBlockGetMatrix(block, Id("_Frame"), &readMatrix);
    EXPECT_EQ(readMatrix.m_Data[13], 7.0f);
    PropertyBlockGetMatrix(block, Id("_Missing"), &readMatrix);
    EXPECT_TRUE(readMatrix.IsIdentity(0.0f));
    EXPECT_EQ(PropertyBlockGetTexture(block, Id("_MainTex")), nullptr);
}

TEST_F(PropertyBlockBindingsTest, ColoursAreStoredLinearInLinearRenderingAndVectorsAsGiven)
{
    SetManager(kApplicationSettingsSlot, &settings);
    settings.colorSpace = kColorSpaceLinear;
    ScriptObject* block = NewBlock();
    const Vector4 grey(0.5f, 0.5f, 0.5f, 0.5f);
    PropertyBlockSetColor(block, Id("_Tint"), &grey);
    PropertyBlockSetVector(block, Id("_Plain"), &grey);
    const Vector4 tint = StoredVector(*SheetOf(block), Id("_Tint"));
    EXPECT_NEAR(tint.x, 0.214f, 0.001f);
    EXPECT_EQ(tint.w, 0.5f) << "alpha is not converted";
    EXPECT_EQ(StoredVector(*SheetOf(block), Id("_Plain")), grey);

    settings.colorSpace = 0;
    PropertyBlockSetColor(block, Id("_Gamma"), &grey);
    EXPECT_EQ(StoredVector(*SheetOf(block), Id("_Gamma")), grey);
}

TEST_F(PropertyBlockBindingsTest, TexturesAreRequiredBeforeTheBlockAndBuffersMayBeNull)
{
    EXPECT_EQ(RaisedClass([] { PropertyBlockSetTexture(nullptr, 1, nullptr); }), std::string("ArgumentException"));
    ScriptObject* block = NewBlock();
    EXPECT_EQ(RaisedClass([&] { PropertyBlockSetTexture(block, 1, NewWrapper()); }), std::string("ArgumentException"));
    EXPECT_TRUE(PropertyBlockIsEmpty(block));

    ScriptObject* texture = NewTexture(4, 4);
    PropertyBlockSetTexture(block, Id("_MainTex"), texture);
    EXPECT_EQ(PropertyBlockGetTexture(block, Id("_MainTex")), texture);

    PropertyBlockSetBuffer(block, Id("_Points"), nullptr);
    const ParameterSheet& sheet = *SheetOf(block);
    const int32_t position = sheet.FindPosition(kPropertyHandle, Id("_Points"));
    ASSERT_GE(position, 0);
    EXPECT_EQ(sheet.GetHandle(position), 0u);
}

TEST_F(PropertyBlockBindingsTest, ArraysGoInFromArraysAndListsAndComeBackAsArraysAndLists)
{
    ScriptObject* block = NewBlock();
    PropertyBlockSetFloatArray(block, Id("_Weights"),
                               Values(runtime.CoreClass("Single"), std::vector<float>{0.25f, 0.5f, 0.25f}));
    ScriptObject* vectors = NewList(CoreScriptClasses().Vector4Class, 16, 4);
    std::memcpy(ScriptArrayElementAddress(ListItems(vectors), 0, 16), std::vector<Vector4>{{1, 0, 0, 0}, {0, 1, 0, 0}}.data(),
                32);
    ScriptListLayout layout;
    ASSERT_TRUE(GetScriptListLayout(vectors, layout));
    *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(vectors) + layout.countOffset) = 2;
    PropertyBlockSetVectorList(block, Id("_Axes"), vectors);
    PropertyBlockSetMatrixArray(block, Id("_Bones"), Values(CoreScriptClasses().Matrix4x4Class, std::vector<Matrix4x4>{Identity4()}));
    // An empty array changes nothing.
    PropertyBlockSetFloatArray(block, Id("_Empty"), NewScriptArray(runtime.CoreClass("Single"), 4, 0));

    EXPECT_EQ(Elements<float>(PropertyBlockGetFloatArray(block, Id("_Weights"))),
              (std::vector<float>{0.25f, 0.5f, 0.25f}));
    const std::vector<Vector4> axes = Elements<Vector4>(PropertyBlockGetVectorArray(block, Id("_Axes")));
    ASSERT_EQ(axes.size(), 2u);
    EXPECT_EQ(axes[1], Vector4(0, 1, 0, 0));
    EXPECT_EQ(Elements<Matrix4x4>(PropertyBlockGetMatrixArray(block, Id("_Bones"))).size(), 1u);
    EXPECT_EQ(PropertyBlockGetFloatArray(block, Id("_Empty")), nullptr);
    EXPECT_EQ(PropertyBlockGetMatrixArray(block, Id("_Weights")), nullptr);

    ScriptObject* into = NewList(runtime.CoreClass("Single"), 4, 1);
    PropertyBlockGetFloatList(block, Id("_Weights"), into);
    EXPECT_EQ(ListCount(into), 3);
    EXPECT_EQ(Elements<float>(ListItems(into))[1], 0.5f);
}

} // namespace
