#include "EffectsTestSupport.h"

#include "object/serialize/ReferenceRemapper.h"

namespace
{

// A definition whose stored elements have a layout of their own: one field
// that the current element does not know.
class DefinitionWithOtherElements : public Asset
{
    GANNET_CLASS(DefinitionWithOtherElements, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The array goes under the real definition's field name, so a reader matching by name
        // finds it and takes its count, while the one value inside each element has no counterpart
        // there.
        TransferArray(pass, elements, kFlareElementsField, 4, 0,
                      [](Pass& p, int32_t& value)
                      {
                          // A pass may decline the composite; then neither the value nor the
                          // closing call may follow, as EndComposite pairs only with a
                          // BeginComposite that returned true.
                          if (!p.BeginComposite(kArrayElementFieldName, kFlareElementType, &value, 0))
                              return;
                          p.TransferScalar(value, "m_Other", kSInt32TypeName, 0);
                          p.EndComposite();
                      });
        // The layout has the real name too and is therefore read. No image sheet or fog field is
        // written, so a target keeps its own values for those.
        pass.TransferScalar(layout, kFlareSheetLayoutField, kSInt32TypeName, 0);
    }
    std::vector<int32_t> elements;
    int32_t layout = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(DefinitionWithOtherElements)

class FlareDefinitionTest : public EffectsFixture
{
protected:
    void RegisterMoreClasses() override
    {
        EffectsFixture::RegisterMoreClasses();
        RegisterClass<DefinitionWithOtherElements>({344, "DefinitionWithOtherElements"});
    }
};

void ExpectRect(const FlareImageRect& rect, Vector2 min, Vector2 max, const char* what)
{
    // Thirds and the summed insets are not exact in float, so the edges are compared with a small
    // tolerance instead of for equality.
    constexpr float kTolerance = 1e-6f;
    EXPECT_NEAR(rect.min.x, min.x, kTolerance) << what;
    EXPECT_NEAR(rect.min.y, min.y, kTolerance) << what;
    EXPECT_NEAR(rect.max.x, max.x, kTolerance) << what;
    EXPECT_NEAR(rect.max.y, max.y, kTolerance) << what;
}

TEST(FlareImageRectTest, EveryLayoutPlacesItsImagesInsetByHalfATexel)
{
    const float third = 1.0f / 3.0f;
    // Layout 0 gives image 0 the first half and puts a 2 x 2 grid in the second: image 3 is grid
    // cell 2, column 0, row 1, so v starts at 0.5 + 0.25 = 0.75. Layout 1 ends in a grid of 2
    // columns and 4 rows from image 3 on: image 10 is cell 7, column 1, row 3, at u 0.75 and v 0.5
    // + 3 * 0.125 = 0.875. Numbers past the end are not clamped; their rows run on beyond v = 1.
    const struct
    {
        int32_t layout;
        uint32_t image;
        Vector2 min, max;
        const char* what;
    } cases[] = {
        {0, 0, {0, 0}, {1, 0.5f}, "layout 0: the first half"},
        {0, 1, {0, 0.5f}, {0.5f, 0.75f}, "layout 0: second half, first cell"},
        {0, 2, {0.5f, 0.5f}, {1, 0.75f}, "layout 0 image 2"},
        {0, 3, {0, 0.75f}, {0.5f, 1}, "layout 0 image 3"},
        {0, 4, {0.5f, 0.75f}, {1, 1}, "layout 0 image 4"},
        {1, 0, {0, 0}, {1, 0.5f}, "layout 1 image 0"},
        {1, 1, {0, 0.5f}, {0.5f, 0.75f}, "layout 1 image 1"},
        {1, 2, {0, 0.75f}, {0.5f, 1}, "layout 1 image 2"},
        {1, 3, {0.5f, 0.5f}, {0.75f, 0.625f}, "layout 1: the last quarter's first cell"},
        {1, 4, {0.75f, 0.5f}, {1, 0.625f}, "layout 1 image 4"},
        {1, 7, {0.5f, 0.75f}, {0.75f, 0.875f}, "layout 1 image 7"},
        {1, 10, {0.75f, 0.875f}, {1, 1}, "layout 1 image 10"},
        {2, 0, {0, 0}, {1, 1}, "layout 2: one image"},
        {3, 3, {0.5f, 0.5f}, {1, 1}, "layout 3: 2 x 2"},
        {4, 4, {third, third}, {2 * third, 2 * third}, "layout 4: 3 x 3, the middle"},
        {5, 6, {0.5f, 0.25f}, {0.75f, 0.5f}, "layout 5: 4 x 4"},
        {5, 15, {0.75f, 0.75f}, {1, 1}, "layout 5: the last cell"},
        {0, 5, {0, 1}, {0.5f, 1.25f}, "layout 0 past its end"},
        {1, 11, {0.5f, 1}, {0.75f, 1.125f}, "layout 1 past its end"},
        {2, 1, {0, 1}, {1, 2}, "layout 2 past its end"},
        {-3, 2, {0.5f, 0.5f}, {1, 0.75f}, "a negative layout reads as layout 0"},
        {-3, 0, {0, 0}, {1, 0.5f}, "a negative layout's first image"},
    };
    // The inset is zero here, so the table can hold the bare cell edges.
    for (const auto& c : cases)
        ExpectRect(FlareDefinition::GetImageRect(c.image, c.layout, Vector2(0, 0)), c.min, c.max, c.what);

    // A 64 x 64 sheet: half a texel is 1/128 on every side, the first image included.
    const Vector2 half(0.5f / 64, 0.5f / 64);
    const float h = 1.0f / 128;
    // The cell from 0.5 to 1 shrinks at both ends, to 0.5078125 and 0.9921875.
    ExpectRect(FlareDefinition::GetImageRect(3, 3, half), {0.5f + h, 0.5f + h}, {1 - h, 1 - h},
               "layout 3 image 3");
    ExpectRect(FlareDefinition::GetImageRect(0, 1, half), {h, h}, {1 - h, 0.5f - h}, "layout 1 image 0");
    // Non-square sheets inset u and v by their own half texel.
    ExpectRect(FlareDefinition::GetImageRect(0, 2, Vector2(0.5f / 32, 0.5f / 8)), {1.0f / 64, 1.0f / 16},
               {1 - 1.0f / 64, 1 - 1.0f / 16}, "32 x 8");
}

TEST_F(FlareDefinitionTest, TheConstructorLeavesNoElementsAndResetLeavesExactlyOneDefaultElement)
{
    // Make runs no Reset, so this shows the constructor's state. Definitions from MakeLoose
    // already hold the one default element.
    auto* fresh = Make<FlareDefinition>();
    m_Loose.push_back(fresh);
    m_LooseIds[fresh] = fresh->GetInstanceId();
    EXPECT_TRUE(fresh->elementList.empty());
    EXPECT_EQ(fresh->imageSheet, 0);

    // The values are moved off their defaults first, so a Reset that skipped one of them would be
    // caught. Five elements also show that the list is cut down to one, not just added to.
    fresh->elementList.resize(5);
    fresh->imageSheet = 9;
    fresh->sheetLayout = 4;
    fresh->fogAttenuates = false;
    fresh->Reset();
    ASSERT_EQ(fresh->elementList.size(), 1u);
    const FlareElement& e = fresh->elementList[0];
    EXPECT_EQ(e.imageNumber, 0u);
    EXPECT_EQ(e.linePosition, 0.0f);
    EXPECT_EQ(e.squareSize, 0.5f);
    EXPECT_EQ(e.tint, Color(1, 1, 1, 0));
    EXPECT_TRUE(e.useSourceColor);
    EXPECT_FALSE(e.alignToLine);
    EXPECT_TRUE(e.scaleWithBrightness);
    EXPECT_TRUE(e.fadeWithBrightness);
    EXPECT_EQ(fresh->imageSheet, 0);
    EXPECT_EQ(fresh->sheetLayout, 0);
    EXPECT_TRUE(fresh->fogAttenuates);
}

TEST_F(FlareDefinitionTest, TheStoredFormHasCounted32ByteElementsAndAnUnalignedFogByte)
{
    auto* definition = MakeLoose<FlareDefinition>();
    definition->SetName("fl");
    definition->imageSheet = 77;
    definition->sheetLayout = 3;
    FlareElement second;
    second.imageNumber = 2;
    second.linePosition = 1.5f;
    second.squareSize = 0.25f;
    second.tint = Color(0.5f, 0.25f, 0.125f, 1);
    second.useSourceColor = false;
    second.alignToLine = true;
    second.scaleWithBrightness = false;
    second.fadeWithBrightness = true;
    definition->elementList.push_back(second);
    definition->fogAttenuates = false;

    // The name takes 4 bytes of length and is padded from 2 to 4 characters, so the reference
    // starts at 8, the layout at 20, the count at 24 and the elements at 28.
    std::vector<uint8_t> expected;
    AppendWord(expected, 2);
    expected.insert(expected.end(), {'f', 'l', 0, 0});
    AppendReference(expected, 77);
    AppendWord(expected, 3);
    AppendWord(expected, 2);
    // The reset element, then the second; flags in the order source colour,
    // align, scale, fade.
    AppendWord(expected, 0);
    for (float f : {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0.0f})
        AppendFloat(expected, f);
    expected.insert(expected.end(), {1, 0, 1, 1});
    AppendWord(expected, 2);
    for (float f : {1.5f, 0.25f, 0.5f, 0.25f, 0.125f, 1.0f})
        AppendFloat(expected, f);
    expected.insert(expected.end(), {0, 1, 0, 1});
    expected.push_back(0);
    const std::vector<uint8_t> bytes = Write(*definition);
    // The sum is 93. With no padding after the fog byte, the size is not a multiple of four.
    ASSERT_EQ(bytes.size(), 8u + 12 + 4 + 4 + 64 + 1);
    EXPECT_EQ(bytes, expected);

    auto* plain = MakeLoose<FlareDefinition>();
    // Set to the opposite of the stored value, so the final check proves that the byte was read.
    plain->fogAttenuates = true;
    ASSERT_TRUE(Read(*plain, bytes));
    EXPECT_EQ(Write(*plain), bytes);
    EXPECT_FALSE(plain->fogAttenuates);

    // Lists the numbers whose bytes are reversed: name length, the reference's 4-byte and 8-byte
    // parts, layout and count. The name's characters are left alone.
    std::vector<std::pair<size_t, size_t>> spans = {{0, 4}, {8, 4}, {12, 8}, {20, 4}, {24, 4}};
    // Elements start at 28 and 60. Their first 28 bytes are seven 4-byte numbers; the four flags
    // after them and the fog byte at 92 are single bytes and have no order to swap.
    for (size_t element = 28; element < 92; element += 32)
        for (size_t at = element; at < element + 28; at += 4)
            spans.push_back({at, 4});
    auto* swapped = MakeLoose<FlareDefinition>();
    EXPECT_EQ(ReadSwapped(*swapped, Reversed(bytes, spans)), bytes.size());
    EXPECT_EQ(Write(*swapped), bytes);
}

TEST_F(FlareDefinitionTest, AStoredEmptyListReadsBackEmpty)
{
    auto* empty = MakeLoose<FlareDefinition>();
    empty->elementList.clear();
    const std::vector<uint8_t> bytes = Write(*empty);
    auto* target = MakeLoose<FlareDefinition>();
    // The target must start with an element, otherwise a read that ignored the zero count would
    // pass as well.
    ASSERT_EQ(target->elementList.size(), 1u);
    ASSERT_TRUE(Read(*target, bytes));
    EXPECT_TRUE(target->elementList.empty());
}

// A reader enlarging the list makes elements that fade with brightness and are
// zero otherwise; what the stored elements do not hold stays so.
TEST_F(FlareDefinitionTest, AnElementMadeByEnlargingTheListOnlyFadesWithBrightness)
{
    auto* stored = MakeLoose<DefinitionWithOtherElements>();
    stored->elements = {5, 6};
    stored->layout = -2;
    auto* target = MakeLoose<FlareDefinition>();
    // Marks the element that exists before the read. Growing the list from one to two must keep
    // it, 9 included, since the stored elements offer nothing to overwrite it.
    target->elementList[0].imageNumber = 9;
    ASSERT_TRUE(ReadWithLayoutOf(*stored, *target));
    ASSERT_EQ(target->elementList.size(), 2u);
    EXPECT_EQ(target->elementList[0].imageNumber, 9u);
    EXPECT_EQ(target->elementList[0].squareSize, 0.5f);
    const FlareElement& added = target->elementList[1];
    EXPECT_EQ(added.imageNumber, 0u);
    EXPECT_EQ(added.linePosition, 0.0f);
    // Zero here against 0.5 in the first element: enlarging the list does not give the values that
    // Reset gives.
    EXPECT_EQ(added.squareSize, 0.0f);
    EXPECT_EQ(added.tint, Color(0, 0, 0, 0));
    EXPECT_FALSE(added.useSourceColor);
    EXPECT_FALSE(added.alignToLine);
    EXPECT_FALSE(added.scaleWithBrightness);
    EXPECT_TRUE(added.fadeWithBrightness);
    // A negative layout is kept as stored; only the rectangles read it as layout 0.
    EXPECT_EQ(target->sheetLayout, -2);
    EXPECT_TRUE(target->fogAttenuates) << "a missing field keeps its value";
}

// Notes the ids in the order they are visited and hands each back unchanged, so the definition
// keeps its reference.
struct CountingRemap : ReferenceRemapFunction
{
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id;
    }
    std::vector<InstanceId> seen;
};

TEST_F(FlareDefinitionTest, TheRemapperVisitsTheImageSheetOnly)
{
    auto* definition = MakeLoose<FlareDefinition>();
    definition->imageSheet = 12;
    // Three elements are present to show that they add no ids to the visit.
    definition->elementList.resize(3);
    CountingRemap remap;
    ReferenceRemapper remapper(0, false);
    remapper.SetFunction(&remap);
    definition->TransferReferences(remapper);
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{12}));
}

} // namespace
