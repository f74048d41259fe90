/*
 * Tests the gradient, layer and quality bindings against a test script runtime. The fixture
 * declares managed classes whose fields match the native key records, and moves keys in and out of
 * script arrays as raw bytes. Gradients made through it are remembered, so teardown can destroy
 * their native records before the base fixture goes down. The layer and quality test installs its
 * own managers and has to remove them itself at the end.
 */
#include "ServiceBindingsFixture.h"

#include "app/quality/QualityLevels.h"
#include "math/MathTolerances.h"
#include "object/LayerTagManager.h"
#include "bindings/GradientBindings.h"
#include "bindings/LayerBindings.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptObjects.h"
#include "script/runtime/TestScriptRuntimeControl.h"
#include "support/LogCapture.h"

#include <cstring>
#include <vector>

namespace
{

class GradientLayerBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        ScriptImage* engine = runtime.Image("GannetEngine");
        gradientClass = runtime.Class(engine, "GannetCore", "Gradient");
        runtime.Control().AddField(gradientClass, "m_Ptr", runtime.CoreType("IntPtr"), 0);
        // Five floats make the 20-byte colour key (four colour components and a time), and two
        // make the 8-byte alpha key. The array helpers below use these sizes as literals, so both
        // must change together.
        colorKeyClass = ValueClass(engine, kGradientColorKeyClassName, 5);
        alphaKeyClass = ValueClass(engine, kGradientAlphaKeyClassName, 2);
    }
    void TearDown() override
    {
        // GradientDestroy works on the managed wrappers, so it has to run before the base
        // teardown.
        for (ScriptObject* gradient : made)
            GradientDestroy(gradient);
        ServiceBindingsTest::TearDown();
    }
    ScriptClass* ValueClass(ScriptImage* engine, const char* name, int floats)
    {
        // A value type makes arrays hold the records inline, one after the other, which the block
        // copies in the helpers below depend on.
        ScriptClass* klass = runtime.Class(engine, "GannetCore", name, nullptr, kTestClassValueType);
        for (int i = 0; i < floats; ++i)
            runtime.Control().AddField(klass, ("f" + std::to_string(i)).c_str(), runtime.CoreType("Single"), 0);
        return klass;
    }
    ScriptObject* NewGradient()
    {
        ScriptObject* self = NewScriptObject(gradientClass);
        GradientConstruct(self);
        made.push_back(self);
        return self;
    }
    // This refers to the live record behind the wrapper, so a later binding call shows through it;
    // copy it to keep an earlier state.
    static Gradient& Native(ScriptObject* self) { return *static_cast<Gradient*>(GetScriptWrapperTarget(self)); }
    ScriptObject* ColorKeys(const std::vector<ScriptGradientColorKey>& keys) const
    {
        ScriptObject* array = NewScriptArray(colorKeyClass, 20, uint32_t(keys.size()));
        // An empty array has no element 0 whose address could be taken, so the copy is skipped.
        if (!keys.empty())
            std::memcpy(ScriptArrayElementAddress(array, 0, 20), keys.data(), keys.size() * 20);
        return array;
    }
    ScriptObject* AlphaKeys(const std::vector<ScriptGradientAlphaKey>& keys) const
    {
        ScriptObject* array = NewScriptArray(alphaKeyClass, 8, uint32_t(keys.size()));
        if (!keys.empty())
            std::memcpy(ScriptArrayElementAddress(array, 0, 8), keys.data(), keys.size() * 8);
        return array;
    }
    static std::vector<ScriptGradientColorKey> ColorKeysOf(ScriptObject* array)
    {
        std::vector<ScriptGradientColorKey> out(GetScriptArrayLength(array));
        if (!out.empty())
            std::memcpy(out.data(), ScriptArrayElementAddress(array, 0, 20), out.size() * 20);
        return out;
    }

    ScriptClass* gradientClass = nullptr;
    ScriptClass* colorKeyClass = nullptr;
    ScriptClass* alphaKeyClass = nullptr;
    std::vector<ScriptObject*> made;
};

std::vector<ScriptGradientColorKey> Ramp(int count)
{
    std::vector<ScriptGradientColorKey> keys;
    // Times rise in steps of 1/8, which floats hold exactly: eight keys end at 0.875 and nine end
    // at 1.
    for (int i = 0; i < count; ++i)
        keys.push_back({Color(float(i) / 8, 0, 1, 0.25f), float(i) / 8});
    return keys;
}

TEST_F(GradientLayerBindingsTest, EightColourKeysAreTakenNineAndNullAreRefusedWithOneError)
{
    ScriptObject* self = NewGradient();
    EXPECT_EQ(GradientSetColorKeys(self, ColorKeys(Ramp(8))), 8);
    EXPECT_EQ(Native(self).colorKeyCount, 8);
    // A full copy of the record lets the byte comparison below show that a refused call touched no
    // field, not just that the count stayed.
    const Gradient before = Native(self);
    for (ScriptObject* keys : {ColorKeys(Ramp(9)), static_cast<ScriptObject*>(nullptr)})
    {
        // A new capture for each pass keeps the count at one error per refused call.
        LogCapture log;
        EXPECT_EQ(GradientSetColorKeys(self, keys), -1);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(std::memcmp(&Native(self), &before, sizeof before), 0) << "unchanged";
    }
    LogCapture log;
    EXPECT_EQ(GradientSetAlphaKeys(self, AlphaKeys(std::vector<ScriptGradientAlphaKey>(9))), -1);
    EXPECT_NE(LogCapture::Records().at(0).message.find('8'), std::string::npos) << "names the limit";
}

TEST_F(GradientLayerBindingsTest, ColourKeysReadBackOpaqueAndEvaluationClampsTheTime)
{
    ScriptObject* self = NewGradient();
    // The colour keys go in with alpha 0.2 so that the 1 read back shows that their alpha is not
    // kept; opacity comes from the alpha keys.
    GradientSetKeys(self, ColorKeys({{Color(1, 0, 0, 0.2f), 0}, {Color(0, 0, 1, 0.2f), 1}}),
                    AlphaKeys({{1, 0}, {0, 1}}));
    const std::vector<ScriptGradientColorKey> keys = ColorKeysOf(GradientGetColorKeys(self));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].color.a, 1.0f);
    EXPECT_EQ(keys[1].color.b, 1.0f);
    EXPECT_EQ(keys[1].time, 1.0f);

    Color low, high, at0, at1, middle;
    GradientEvaluate(self, -0.5f, &low);
    GradientEvaluate(self, 0.0f, &at0);
    GradientEvaluate(self, 1.5f, &high);
    GradientEvaluate(self, 1.0f, &at1);
    // Times -0.5 and 1.5 must give the same bytes as times 0 and 1, so clamping is checked without
    // relying on the colours themselves.
    EXPECT_EQ(std::memcmp(&low, &at0, sizeof low), 0);
    EXPECT_EQ(std::memcmp(&high, &at1, sizeof high), 0);
    EXPECT_EQ(at0.r, 1.0f);
    GradientEvaluate(self, 0.5f, &middle);
    // Red falls from 1 to 0 between the keys, so halfway is about 0.5; the tolerance leaves room
    // for rounding in the stored keys.
    EXPECT_NEAR(middle.r, 0.5f, 0.01f) << "mode 0 blends";
    GradientSetMode(self, 1);
    EXPECT_EQ(GradientGetMode(self), 1);
    GradientEvaluate(self, 0.5f, &middle);
    // At time 0.5 the next key is the blue one at time 1, so blue is full instead of half.
    EXPECT_EQ(middle.b, 1.0f) << "any other mode steps to the next key";

    EXPECT_EQ(RaisedClass([] { NATIVE(GradientGetMode)(nullptr); }), "System.NullReferenceException");
}

TEST_F(GradientLayerBindingsTest, OneColourGivesTwoKeysWithTheColourFirst)
{
    Gradient gradient;
    // Both counts start at 1 so that the 2 expected afterwards must have been written by the call.
    gradient.colorKeyCount = 1;
    gradient.alphaKeyCount = 1;
    SetGradientToColor(gradient, PackedColor(10, 20, 30, 40));
    EXPECT_EQ(gradient.colorKeyCount, 2);
    EXPECT_EQ(gradient.alphaKeyCount, 2);
    // 65535 is the largest 16-bit value, which puts the second key at the very end of the time
    // range.
    EXPECT_EQ(gradient.colorTimes[1], 65535);
    EXPECT_EQ(gradient.keys[0], PackedColor(10, 20, 30, 40));
}

TEST_F(GradientLayerBindingsTest, LayerNamesAndNumbersAndTheQualitySettingOfTheCurrentLevel)
{
    auto* tags = Install<LayerTagManager>(kLayerTagManagerSlot, kLayerTagManagerClassId);
    tags->SetLayerName(31, "Last");
    auto* quality = Install<QualityLevels>(kQualityLevelsSlot, kQualityLevelsClassId);
    EXPECT_EQ(TextOf(LayerGetName(31)), "Last");
    {
        LogCapture log;
        // Layer 31 is the last valid number, so 32 is the first one refused: empty text and one
        // logged error.
        EXPECT_EQ(TextOf(LayerGetName(32)), "");
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    EXPECT_EQ(LayerGetNumber(Text("Last")), 31);
    EXPECT_EQ(LayerGetNumber(Text("Nowhere")), -1);

    quality->SetCurrentLevel(1, false);
    // This is read from level 2 while level 1 is current. Writing other + 7 to level 1 then
    // differs from level 2 whatever the default is, so a value shared between levels would show.
    const int32_t other = quality->GetLevels()[2].lightLimit;
    QualitySetLightLimit(other + 7);
    EXPECT_EQ(QualityGetLightLimit(), other + 7);
    quality->SetCurrentLevel(2, false);
    EXPECT_EQ(QualityGetLightLimit(), other) << "each level keeps its own value";
    EXPECT_EQ(EngineGetEpsilon(), kNormalizeEpsilon);
    for (int slot : {int(kLayerTagManagerSlot), int(kQualityLevelsSlot)})
    {
        SceneObject* manager = GetManager(slot);
        // The slot is emptied before the manager is destroyed, so no lookup can find a dead
        // object.
        SetManager(slot, nullptr);
        DestroySceneObject(manager);
    }
}

} // namespace
