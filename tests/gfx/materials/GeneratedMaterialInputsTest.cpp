/*
 * Checks how the inputs of a generated material are read, set, normalised, hinted and freed. The
 * fixture links a material and wipes the marks that linking left; a test then calls a setter and
 * looks at the stored value, the flags of the input, the flags of the material and the requests
 * noted by the recording manager. A setter only leaves marks, and a rebuild is a separate request.
 * Tests reach into GetData() to clear a mark between two calls, since a mark that is already set
 * could not show which call made it.
 */
#include "GeneratedMaterialFixture.h"
#include "object/managed/ScriptExceptions.h"
#include "support/LogCapture.h"

#include <cmath>
#include <limits>
#include <string>

namespace
{

class MaterialInputOperationsTest : public GeneratedMaterialTest
{
protected:
    // The clamp flag replaces the flags a new input starts with. The range is stored in both cases
    // but takes effect only when clamp is true.
    static MaterialInput Ranged(const char* identifier, int32_t valueType, float minimum, float maximum, bool clamp)
    {
        MaterialInput input = Input(identifier, valueType);
        input.minimum = minimum;
        input.maximum = maximum;
        input.inputFlags = clamp ? kInputClamp : 0;
        return input;
    }
    // The item values 4 and 9 differ from the item indices 0 and 1, so a mix-up of index and value
    // shows. The input starts at 9, which is index 1.
    static MaterialInput Enumeration(const char* identifier)
    {
        MaterialInput input = Input(identifier, 4);
        input.presentation = kInputPresentationEnum;
        input.enumItems.push_back({4, String("four")});
        input.enumItems.push_back({9, String("nine")});
        input.value.x = 9;
        return input;
    }
    // Identifier and label are given separately because the texture setter needs the identifier
    // while the getter also answers to the label.
    static MaterialInput TextureInput(const char* identifier, const char* label)
    {
        MaterialInput input = Input(identifier, kInputValueImage);
        input.presentation = kInputPresentationTexture;
        input.label = label;
        return input;
    }
    // Waking links the material but also leaves marks and, for some load behaviours, a request.
    // These are removed after the wake, so that what a test finds was caused by its own calls.
    GeneratedMaterial* Linked(int32_t behaviour, std::vector<MaterialInput> inputs)
    {
        GeneratedMaterial* material = Linkable(behaviour, std::move(inputs));
        material->WakeAfterLoad(0);
        manager.requests.clear();
        for (MaterialInput& input : material->GetData().inputs)
            input.inputFlags &= ~(kInputChangedByOperation | kInputResend);
        material->GetData().flags &= ~kGenerationInputsChanged;
        return material;
    }
    // Compares the whole mode, not single bits, and adds the result of the comparison as 0 or 1.
    static size_t Count(uint32_t mode)
    {
        size_t count = 0;
        for (const auto& record : LogCapture::Records())
            count += record.mode == mode;
        return count;
    }
};

} // namespace

TEST_F(MaterialInputOperationsTest, UnknownNamesAnswerEmptyAndSettersChangeNothingWithoutALogLine)
{
    GeneratedMaterial* material = Linked(kLoadOnRequest, {Input("rough"), Enumeration("mode")});
    LogCapture log;
    EXPECT_FALSE(material->HasInput("ghost"));
    EXPECT_FALSE(material->GetInputBool("ghost"));
    EXPECT_EQ(material->GetInputFloat("ghost"), 0.0f);
    const MaterialInputValue zeros = material->GetInputVector("ghost");
    EXPECT_EQ(zeros.x + zeros.y + zeros.z + zeros.w, 0.0f);
    EXPECT_EQ(material->GetInputColor("ghost").w, 0.0f);
    // The answer is -1 and not 0, because 0 is the index of the first item.
    EXPECT_EQ(material->GetInputEnumIndex("ghost"), -1);
    EXPECT_EQ(material->GetInputTexture("ghost"), nullptr);
    EXPECT_FALSE(material->GetInputCacheHint("ghost"));
    material->SetInputFloat("ghost", 1.0f);
    material->SetInputBool("ghost", true);
    material->SetInputVector("ghost", 1, 2, 3, 4);
    material->SetInputEnumIndex("ghost", 0);
    material->SetInputTexture("ghost", material);
    material->SetInputCacheHint("ghost", true);
    EXPECT_TRUE(LogCapture::Records().empty());
    // Linked() left these flags at 0, so a setter that fell back to some other input would show
    // here.
    for (const MaterialInput& input : material->GetData().inputs)
        EXPECT_EQ(input.inputFlags, 0u) << input.identifier.c_str();
    EXPECT_EQ(material->GetInputFloat("rough"), 0.0f);
    EXPECT_TRUE(material->HasInput("rough"));
}

TEST_F(MaterialInputOperationsTest, ValuesAreNormalisedBeforeTheyAreStored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Clamping needs the flag: 7.5 in the range 0 to 2 becomes 2 with it and stays 7.5 without.
    // Type 4 is rounded, so 2.6 gives 3 and 2.4 gives 2. NaN becomes the minimum when clamped and
    // 0 otherwise, and 1e20 stops at the largest int32_t. For an enumeration, 5 matches no item
    // and becomes 4, the first item's value. 9.7 counts as item 9 and keeps its fraction; rounded
    // to 10 it would have matched nothing.
    const struct
    {
        MaterialInput input;
        float set;
        float stored;
    } cases[] = {
        {Ranged("float clamped above", 0, 0.0f, 2.0f, true), 7.5f, 2.0f},
        {Ranged("float clamped below", 0, -1.0f, 2.0f, true), -3.0f, -1.0f},
        {Ranged("float unclamped", 0, 0.0f, 2.0f, false), 7.5f, 7.5f},
        {Ranged("int rounded", 4, 0.0f, 10.0f, false), 2.6f, 3.0f},
        {Ranged("int rounded down", 4, 0.0f, 10.0f, false), 2.4f, 2.0f},
        {Ranged("int negative", 4, -10.0f, 10.0f, false), -3.0f, -3.0f},
        {Ranged("int clamped", 4, 1.0f, 5.0f, true), 9.0f, 5.0f},
        {Ranged("int nan clamped", 4, 1.0f, 5.0f, true), nan, 1.0f},
        {Ranged("int nan", 4, 1.0f, 5.0f, false), nan, 0.0f},
        {Ranged("int huge", 4, 1.0f, 5.0f, false), 1e20f, float(std::numeric_limits<int32_t>::max())},
        {Enumeration("enum no item"), 5.0f, 4.0f},
        {Enumeration("enum item"), 9.7f, 9.7f},
    };
    for (const auto& c : cases)
    {
        MaterialInputValue value;
        value.x = c.set;
        NormalizeInputValue(c.input, value);
        // Exact comparison is enough: a result is either the untouched input, a bound of the range
        // or a whole number, none of which needs a tolerance.
        EXPECT_EQ(value.x, c.stored) << c.input.identifier.c_str();
    }
    // Only the type's components change.
    MaterialInput pair = Ranged("pair", 8, 0.0f, 1.0f, false);
    MaterialInputValue value;
    // Type 8 has two components, so x goes from 1.6 to 2 and y from 2.2 to 2 while z stays 3.7.
    // The maximum of 1 is not applied, as the input has no clamp flag.
    value.x = 1.6f, value.y = 2.2f, value.z = 3.7f;
    NormalizeInputValue(pair, value);
    EXPECT_EQ(value.x, 2.0f);
    EXPECT_EQ(value.y, 2.0f);
    EXPECT_EQ(value.z, 3.7f);
}

TEST_F(MaterialInputOperationsTest, ChangesMarkTheInputOnceAndCachedBehavioursMarkEverything)
{
    GeneratedMaterial* material =
        Linked(kLoadOnRequest, {Input("rough"), Input("other"), TextureInput("image", "Image")});
    GeneratedMaterialData& data = material->GetData();
    material->SetInputFloat("rough", 0.5f);
    EXPECT_NE(data.inputs[0].inputFlags & kInputChangedByOperation, 0u);
    // The mark is removed by hand so that a second mark from the repeated value would be visible.
    data.inputs[0].inputFlags = 0;
    material->SetInputFloat("rough", 0.5f);
    EXPECT_EQ(data.inputs[0].inputFlags, 0u) << "the same value marks nothing";
    EXPECT_EQ(data.inputs[1].inputFlags, 0u);
    EXPECT_EQ(data.flags & (kGenerationValuesModified | kGenerationInputsChanged), 0u);

    // The image is input 2 but the first texture input, so it uses binding 0. That binding has to
    // exist, or the setter does nothing.
    data.imageBindings.resize(1);
    material->SetInputTexture("image", nullptr);
    EXPECT_NE(data.inputs[2].inputFlags & kInputChangedByOperation, 0u) << "a texture input is marked every time";
    EXPECT_TRUE(manager.requests.empty()) << "a change requests nothing by itself";

    // With a cached behaviour a change to one input also touches the material: both flags are set,
    // and the second input is marked for resending although only the first was changed. The
    // uncached material above got neither flag.
    for (const int32_t behaviour : {kLoadAtLoadCached, kLoadOnRequestCached})
    {
        GeneratedMaterial* cached = Linked(behaviour, {Input("rough"), Input("other")});
        cached->SetInputVector("rough", 1, 0, 0, 0);
        EXPECT_NE(cached->GetData().flags & kGenerationValuesModified, 0u);
        EXPECT_NE(cached->GetData().flags & kGenerationInputsChanged, 0u);
        EXPECT_NE(cached->GetData().inputs[1].inputFlags & kInputResend, 0u);
    }
}

TEST_F(MaterialInputOperationsTest, AReservedInputsChangeResetsTheGeneratorAndTakesTheBytesAgain)
{
    GeneratedMaterial* material = Linked(kLoadOnRequest, {Input(kReservedOutputSizeInput), Input("rough")});
    auto* package = static_cast<ProceduralPackage*>(ObjectRef::Get(material->GetPackage()));
    ASSERT_NE(package->GetPackageData(), nullptr);
    // Emptying the pointer makes it visible when the setter takes the package's bytes again. The
    // flag set next is the precondition: the reset happens only while it is set, and the reset
    // clears it.
    material->GetData().packageData.Reset(nullptr);
    material->GetData().flags |= kGenerationReservedInputsUnchanged;

    material->SetInputFloat(kReservedOutputSizeInput, 9.0f);
    EXPECT_EQ(material->GetData().flags & kGenerationReservedInputsUnchanged, 0u);
    EXPECT_EQ(material->GetData().packageData.Get(), package->GetPackageData());
    EXPECT_NE(material->GetData().inputs[1].inputFlags & kInputResend, 0u);

    // Once cleared, another change does not reset again.
    material->GetData().packageData.Reset(nullptr);
    // 10 differs from the stored 9, so this is a real change; the pointer stays empty because the
    // flag is already gone.
    material->SetInputFloat(kReservedOutputSizeInput, 10.0f);
    EXPECT_EQ(material->GetData().packageData.Get(), nullptr);
}

TEST_F(MaterialInputOperationsTest, EnumerationAndTextureInputs)
{
    GeneratedMaterial* material = Linked(kLoadOnRequest, {Enumeration("mode"), Input("plain"),
                                                          TextureInput("first", "First"),
                                                          TextureInput("second", "Second")});
    EXPECT_EQ(material->GetInputEnumIndex("mode"), 1);
    EXPECT_EQ(material->GetInputEnumIndex("plain"), -1) << "no items";
    // -1 and 2 lie just outside the valid indices 0 and 1. Such an index is ignored, and the value
    // stays 9.
    for (const int32_t index : {-1, 2})
    {
        material->SetInputEnumIndex("mode", index);
        EXPECT_EQ(material->GetInputFloat("mode"), 9.0f) << index;
    }
    // The setter takes an index but stores the value of that item, so index 0 reads back as 4.
    material->SetInputEnumIndex("mode", 0);
    EXPECT_EQ(material->GetInputFloat("mode"), 4.0f);
    EXPECT_EQ(material->GetInputEnumIndex("mode"), 0);

    GeneratedMaterialData& data = material->GetData();
    data.imageBindings.resize(2);
    // Only the instance id is compared, so a plain material can stand in for a texture.
    Material* picture = MakeMaterial(nullptr);
    material->SetInputTexture("Second", picture);
    EXPECT_EQ(data.imageBindings[1].textureId, 0) << "the label does not find the input";
    // Inputs 2 and 3 are the texture inputs and use bindings 0 and 1. Setting the second one
    // writes the id both to binding 1 and to the input's own value.
    material->SetInputTexture("second", picture);
    EXPECT_EQ(data.imageBindings[1].textureId, picture->GetInstanceId());
    EXPECT_EQ(data.inputs[3].value.texture, picture->GetInstanceId());
    EXPECT_EQ(material->GetInputTexture("Second"), picture);
    EXPECT_EQ(material->GetInputTexture("mode"), nullptr) << "not an image";

    // A binding position beyond the bindings does nothing.
    data.imageBindings.resize(1);
    // A texture setter that gets through marks its input even for an unchanged value, so a flag of
    // 0 proves that this call stopped before marking.
    data.inputs[3].inputFlags = 0;
    material->SetInputTexture("second", nullptr);
    EXPECT_EQ(data.inputs[3].inputFlags, 0u);
}

TEST_F(MaterialInputOperationsTest, RefusedEditsBakedOnlyWhileRunningAndFailedLinks)
{
    GeneratedMaterial* baked = Linked(kLoadBakedOnly, {Input("rough")});
    baked->SetName("Stone");
    // The same material refuses edits while the world runs and accepts them once it stops. A
    // refused setter writes one log line, so two calls give two records.
    SetWorldRunning(true);
    {
        LogCapture log;
        baked->SetInputFloat("rough", 0.5f);
        baked->SetInputVector("rough", 1, 2, 3, 4);
        ASSERT_EQ(Count(0x200), 2u);
        EXPECT_NE(LogCapture::Records()[0].message.find("Stone"), std::string::npos);
    }
    EXPECT_EQ(baked->GetInputFloat("rough"), 0.0f);
    SetWorldRunning(false);
    baked->SetInputFloat("rough", 0.5f);
    EXPECT_EQ(baked->GetInputFloat("rough"), 0.5f);

    GeneratedMaterial* failed = Linked(kLoadOnRequest, {Input("rough")});
    // The world is stopped by now and the behaviour is not baked only, so the refusal comes from
    // this flag alone.
    failed->GetData().flags |= kGenerationLinkFailed;
    failed->SetInputFloat("rough", 0.5f);
    EXPECT_EQ(failed->GetInputFloat("rough"), 0.0f);
}

TEST_F(MaterialInputOperationsTest, CacheHintsAndTheirClearing)
{
    GeneratedMaterial* material = Linked(kLoadOnRequest, {Input("rough"), Input("other")});
    material->SetInputCacheHint("rough", true);
    material->SetInputCacheHint("other", true);
    EXPECT_TRUE(material->GetInputCacheHint("rough"));
    material->SetInputCacheHint("other", false);
    EXPECT_FALSE(material->GetInputCacheHint("other"));
    EXPECT_TRUE(manager.requests.empty());

    // Setting hints requested nothing, whereas clearing them asks for one rebuild, and a forced
    // one.
    material->ClearInputCacheHints();
    EXPECT_FALSE(material->GetInputCacheHint("rough"));
    ASSERT_EQ(manager.requests.size(), 1u);
    EXPECT_TRUE(manager.requests[0].force);

    material->SetInputCacheHint("rough", true);
    material->GetData().flags |= kGenerationFrozen;
    // The exception comes before any change: the hint is still set and the number of requests
    // stays at 1.
    EXPECT_THROW(material->ClearInputCacheHints(), ScriptRaise);
    EXPECT_TRUE(material->GetInputCacheHint("rough"));
    EXPECT_EQ(manager.requests.size(), 1u);
}

TEST_F(MaterialInputOperationsTest, FreeingTheGenerationDataFreezesTheMaterial)
{
    Material* picture = MakeMaterial(nullptr);
    GeneratedMaterial* material =
        Linked(kLoadOnRequest, {Input("rough"), Input("image", kInputValueImage, picture->GetInstanceId())});
    material->SetInputFloat("rough", 0.25f);
    ASSERT_NE(material->GetData().packageData.Get(), nullptr);
    // The recording manager keeps the request, and with it the count it raised.
    material->RequestRebuild();
    ASSERT_TRUE(material->IsGenerating());

    // The manager only records the wait and lowers no count, so the drop of the pending count to 0
    // has to be done by FreeGenerationData itself.
    material->FreeGenerationData();
    EXPECT_FALSE(material->IsGenerating()) << "nothing would lower a frozen material's count again";
    ASSERT_EQ(manager.waits.size(), 1u);
    EXPECT_EQ(manager.waits[0], material);
    EXPECT_TRUE(material->IsFrozen());
    EXPECT_EQ(material->GetPackage(), 0);
    EXPECT_EQ(material->GetData().packageData.Get(), nullptr);
    EXPECT_EQ(material->GetData().inputs[1].value.texture, 0);
    EXPECT_EQ(material->GetInputFloat("rough"), 0.25f) << "getters still answer";
    EXPECT_THROW(material->CheckNotFrozen("SetInputFloat"), ScriptRaise);
    material->FreeGenerationData();
    EXPECT_EQ(manager.waits.size(), 1u) << "a frozen material is not freed again";
}

TEST_F(MaterialInputOperationsTest, ReleasingThePropertiesResetsTheGeneratorAndLeavesTheAnimatedList)
{
    GeneratedMaterial* material = Linked(kLoadOnRequest, {Input("rough")});
    // The material woke without this flag and was not listed, so flag and registration are added
    // by hand to give the release something to undo.
    material->GetData().flags |= kGenerationAnimated;
    manager.RegisterAnimated(*material);
    ASSERT_EQ(manager.GetAnimatedMaterials().size(), 1u);
    material->ReleaseProperties();
    EXPECT_TRUE(manager.GetAnimatedMaterials().empty());
    EXPECT_EQ(material->GetData().packageData.Get(), nullptr);
    // Linked() had cleared both marks, so they come from the release. They make sure the inputs
    // are sent again to a new generator.
    EXPECT_NE(material->GetData().inputs[0].inputFlags & kInputResend, 0u);
    EXPECT_NE(material->GetData().flags & kGenerationInputsChanged, 0u);
}
