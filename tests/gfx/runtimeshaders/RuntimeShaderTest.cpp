/*
 * Checks how stored shaders are turned into sub-shaders and passes, and how a RuntimeShader then
 * chooses among them. The tests of selection build sub-shaders by hand with HandSubShader and
 * ModePass and call SelectSubShader, Summarize or RemoveUnsupportedPasses directly; the later ones
 * start from stored forms and go through CreateNormalPass, CreateSubShader, CreateRuntimeShader or
 * Build. Passes are reference-counted and shared between shaders, so many checks read the counts
 * around a destroy. Render queue, tag mode and group choices are results of a selection, so tests
 * select again after changing a sub-shader's fields.
 */
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/runtimeshaders/ShaderBuilder.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/RuntimeShaderFixture.h"
#include "support/LogCapture.h"

#include <climits>
#include <string>

namespace
{

TEST(ParseRenderQueueTest, BaseNamesWithOffsets)
{
    struct Case
    {
        const char* text;
        bool parses;
        int32_t value;
    };
    // The base name is matched without regard to case, and the number may follow a sign, white
    // space or nothing at all; text after the digits is ignored, so Geometry5abc gives 2005. Sums
    // outside the range are clamped: 2147481648 fits an int, but adding 2000 lands one past
    // INT_MAX.
    const Case cases[] = {
        {"geometry", true, 2000},
        {"Geometry+10", true, 2010},
        {"Geometry-1", true, 1999},
        {"GeometryLast", false, 0},
        {"Geometry5abc", true, 2005},
        {"Geometry \t7", true, 2007},
        {"background", true, 1000},
        {"AlphaTest+1", true, 2451},
        {"Transparent", true, 3000},
        {"overlay-4000", true, 0},
        {"Geometry+99999999999", true, INT_MAX},
        {"Background-99999999999", true, INT_MIN},
        {"Geometry+2147481648", true, INT_MAX},
        {"Geo", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases)
    {
        // The odd start value shows that a failed parse leaves the output untouched.
        int32_t value = -77;
        EXPECT_EQ(ParseRenderQueue(c.text, value), c.parses) << c.text;
        EXPECT_EQ(value, c.parses ? c.value : -77) << c.text;
    }
}

TEST_F(RuntimeShaderTest, ActiveSubShaderFollowsTheLevelOfDetailLimit)
{
    RuntimeShader runtime;
    runtime.GetSubShaders().push_back(HandSubShader({ModePass(kShaderPassGrab, nullptr)}, 300));
    runtime.GetSubShaders().push_back(HandSubShader({ModePass(kShaderPassGrab, nullptr)}, 100));
    // With a limit of 200 the sub-shader of 300 is passed over and the one of 100 is the first
    // that fits.
    runtime.SetMaximumLod(200, nullptr);
    EXPECT_EQ(runtime.GetActiveSubShaderIndex(), 1);

    // Nothing qualifies: the first is active and no group has a choice.
    runtime.SetMaximumLod(50, nullptr);
    EXPECT_EQ(runtime.GetActiveSubShaderIndex(), 0);
    for (int32_t group = 0; group < kPassGroupCount; ++group)
        EXPECT_EQ(runtime.GetGroupChoice(group), -1);

    // The same limit again does not choose again, even when the choice would change.
    runtime.SetMaximumLod(200, nullptr);
    // A level of 0 would make the first sub-shader fit, but the field is written directly, so the
    // runtime shader does not notice until SelectSubShader is called.
    runtime.GetSubShaders()[0]->lod = 0;
    runtime.SetMaximumLod(200, nullptr);
    EXPECT_EQ(runtime.GetActiveSubShaderIndex(), 1);
    runtime.SelectSubShader(nullptr);
    EXPECT_EQ(runtime.GetActiveSubShaderIndex(), 0);

    // -1 follows the global limit.
    runtime.SetMaximumLod(-1, nullptr);
    SetGlobalMaximumShaderLOD(150);
    // The global limit of 150 rules out 300 and admits 100, so the choice moves back to index 1.
    // The explicit SelectSubShader call is needed after changing the level and the global limit.
    runtime.GetSubShaders()[0]->lod = 300;
    runtime.SelectSubShader(nullptr);
    EXPECT_EQ(runtime.GetActiveSubShaderIndex(), 1);
}

TEST_F(RuntimeShaderTest, AGroupOutrankedByAnEarlierGroupHasNoChoice)
{
    REQUIRE_PASS_MODES();
    const char* const forwardBase = kPassModeNames[1];
    const char* const prePass = kPassModeNames[3];
    const char* const vertex = kPassModeNames[7];
    const char* const shadow = kPassModeNames[6];
    struct Case
    {
        const char* modes[3];
        int32_t group;
        int32_t expected;
    };
    // A group chooses the first sub-shader that has one of its passes, and group 3 keeps its
    // choice when it comes before that of group 0. In the first case 1 is before 2; in the second
    // 2 is after 1, so the choice becomes -1. The third case has the same order of choices for
    // group 1, which is kept.
    const Case cases[] = {
        {{shadow, vertex, forwardBase}, 3, 1}, // group 0 chose 2, group 3 chose 1: kept
        {{shadow, forwardBase, vertex}, 3, -1}, // group 0 chose 1, group 3 chose 2: cleared
        {{shadow, forwardBase, prePass}, 1, 2}, // group 1 is never cleared
        {{shadow, forwardBase, vertex}, 0, 1},
    };
    for (const Case& c : cases)
    {
        RuntimeShader runtime;
        // Each case makes three sub-shaders of one pass, so an expected value is simply the
        // position of the mode in the row.
        for (const char* mode : c.modes)
            runtime.GetSubShaders().push_back(HandSubShader({ModePass(kShaderPassGrab, mode)}));
        runtime.SelectSubShader(nullptr);
        EXPECT_EQ(runtime.GetGroupChoice(c.group), c.expected) << c.modes[1] << " " << c.modes[2];
        // The active sub-shader follows the level of detail and not the groups, so it stays at 0
        // whatever the groups chose.
        EXPECT_EQ(runtime.GetActiveSubShaderIndex(), 0);
    }
}

TEST_F(RuntimeShaderTest, QueueSpecialTagAndTagModeComeFromTheActiveSubShader)
{
    Shader* shader = MakeShader();
    shader->SetName("Tagged");
    struct Case
    {
        ShaderTagMap tags;
        int32_t queue;
        bool special;
        int32_t mode;
    };
    // Each row sets a single tag, so the other columns show the defaults: queue 2000, no special
    // tag, mode 0. Transparent+5 gives 3000 plus 5. An unknown value of the render mode tag counts
    // as mode 0.
    const Case cases[] = {
        {Tags({{"Queue", "Transparent+5"}}), 3005, false, 0},
        {Tags({{"Vertex", "False"}}), 2000, true, 0},
        {Tags({{kRenderModeTagName, kRenderModeSimpleValue}}), 2000, false, 1},
        {Tags({{kRenderModeTagName, kRenderModeDetailedValue}}), 2000, false, 2},
        {Tags({{kRenderModeTagName, "Other"}}), 2000, false, 0},
    };
    for (const Case& c : cases)
    {
        RuntimeShader runtime;
        runtime.GetSubShaders().push_back(HandSubShader({ModePass(kShaderPassGrab, nullptr)}));
        runtime.GetSubShaders()[0]->tags = c.tags;
        runtime.SelectSubShader(shader);
        EXPECT_EQ(runtime.GetRenderQueue(), c.queue);
        EXPECT_EQ(runtime.HasSpecialTag(), c.special);
        EXPECT_EQ(runtime.GetTagMode(), c.mode);
    }

    LogCapture log;
    RuntimeShader runtime;
    runtime.GetSubShaders().push_back(HandSubShader({ModePass(kShaderPassGrab, nullptr)}));
    runtime.GetSubShaders()[0]->tags = Tags({{"Queue", "Sometimes"}});
    // Passing the shader is what lets the error carry its instance id. The unreadable queue text
    // does not stop the selection; the queue falls back to 2000.
    runtime.SelectSubShader(shader);
    EXPECT_EQ(runtime.GetRenderQueue(), 2000);
    EXPECT_EQ(runtime.GetSubShaderRenderQueue(0), 2000);
    ASSERT_FALSE(log.Records().empty());
    // The last record is taken because the check above asks just for a non-empty log, not for a
    // single message.
    const LogCapture::Record& error = log.Records().back();
    EXPECT_EQ(error.mode, 1u);
    EXPECT_EQ(error.instanceId, shader->GetInstanceId());
    EXPECT_NE(error.message.find("Sometimes"), std::string::npos);
    DestroySceneObject(shader);
}

TEST_F(RuntimeShaderTest, TagValuesOfTheActiveOrOfAnySubShader)
{
    RuntimeShader runtime;
    runtime.GetSubShaders().push_back(HandSubShader({ModePass(kShaderPassGrab, nullptr)}, 500));
    runtime.GetSubShaders().push_back(HandSubShader({ModePass(kShaderPassGrab, nullptr)}, 100));
    runtime.GetSubShaders()[0]->tags = Tags({{"RenderType", "Opaque"}});
    runtime.GetSubShaders()[1]->tags = Tags({{"Other", "Value"}});
    // The limit of 200 skips the level 500 and makes the second sub-shader active.
    runtime.SetMaximumLod(200, nullptr);
    // With true only the active sub-shader is searched, and it has no RenderType tag, so the
    // result is -1. With false the tag is found on the inactive first one.
    EXPECT_EQ(runtime.FindTagValue(Tag("RenderType"), true), -1);
    EXPECT_EQ(runtime.FindTagValue(Tag("RenderType"), false), Tag("Opaque"));
    EXPECT_EQ(runtime.FindTagValue(Tag("Other"), true), Tag("Value"));
}

TEST_F(RuntimeShaderTest, SummaryOfASubShader)
{
    Shader* shader = MakeShader();
    // A plain pass and no grouped one: drawn on the first two lit paths.
    SubShader* plain = HandSubShader({ModePass(kShaderPassGrab, nullptr), ModePass(kShaderPassGrab, "Meta")});
    plain->tags = Tags({{"Queue", "Geometry+1"}});
    plain->Summarize(shader);
    EXPECT_EQ(plain->passGroupMask, PassModesEvaluated() ? 5u : 5u);
    // The pass tagged Meta is the second of the two, so its index is 1.
    EXPECT_EQ(plain->ownTaggedPassIndex, 1);
    EXPECT_EQ(plain->renderQueue, 2001);
    EXPECT_EQ(plain->hasTaggedPass, 1);

    // The Meta pass is still there, but this tag switches hasTaggedPass off. The second tag holds
    // a queue text that does not parse.
    plain->tags = Tags({{"UsesTaggedPasses", "False"}, {"Queue", "Nowhere"}});
    LogCapture log;
    plain->Summarize(shader);
    EXPECT_EQ(plain->hasTaggedPass, 0);
    // The summary keeps -1 for a queue it cannot read. A runtime shader holding a sub-shader with
    // an unreadable queue reports 2000 instead.
    EXPECT_EQ(plain->renderQueue, -1);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].instanceId, shader->GetInstanceId());
    // This sub-shader was never put into a runtime shader, so the test has to destroy it itself.
    SubShader::Destroy(plain);
    DestroySceneObject(shader);
}

TEST_F(RuntimeShaderTest, PassOfAModeIsTheFirstPassTaggedWithThatExactName)
{
    SubShader* sub = HandSubShader({ModePass(kShaderPassGrab, nullptr), ModePass(kShaderPassGrab, "shadowcaster"),
                                    ModePass(kShaderPassGrab, kPassModeNames[1]),
                                    ModePass(kShaderPassGrab, kPassModeNames[6]),
                                    ModePass(kShaderPassGrab, kPassModeNames[6])});
    // Mode entry and the pass found: a differently cased name is another tag,
    // the first of two equal passes wins, and a mode no pass carries (nor an
    // entry out of range) finds none.
    const struct
    {
        int32_t mode;
        int32_t pass;
    } cases[] = {{1, 2}, {6, 3}, {0, -1}, {12, -1}, {-1, -1}, {kPassModeCount, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(sub->FindPassWithMode(c.mode), c.pass) << "mode entry " << c.mode;
    SubShader::Destroy(sub);
}

TEST_F(RuntimeShaderTest, SummaryOfGroupedPasses)
{
    REQUIRE_PASS_MODES();
    SubShader* sub = HandSubShader({ModePass(kShaderPassGrab, kPassModeNames[1]),
                                    ModePass(kShaderPassGrab, kPassModeNames[5]),
                                    ModePass(kShaderPassGrab, kPassModeNames[4])});
    // The presence of this tag on the mode 5 pass is what turns mode5PassNeedsExtra on below.
    sub->passes[1]->GetTags()[ShaderTagRegistry::kPassSummaryTag] = Tag("x");
    sub->Summarize(nullptr);
    // The three passes together reach groups 0, 1 and 2, which makes the mask 7.
    EXPECT_EQ(sub->passGroupMask, (1u << 0) | (1u << 1) | (1u << 2));
    EXPECT_EQ(sub->usesGroups023, 1);
    EXPECT_EQ(sub->hasMode5Pass, 1);
    EXPECT_EQ(sub->mode5PassNeedsExtra, 1);
    // There is a pass of mode 4, but it was given no further tag, so the flag stays off.
    EXPECT_EQ(sub->hasFlaggedMode4Pass, 0);
    EXPECT_EQ(sub->ownTaggedPassIndex, -1);
    SubShader::Destroy(sub);
}

TEST_F(RuntimeShaderTest, UnsupportedPassesThatTheSubShaderNeedsFailIt)
{
    // A use-pass placeholder never runs.
    const int32_t essential[] = {-1, 3, 4, 5};
    // The -1 stands for a pass without a mode tag. The other values go into the tag map as plain
    // numbers, not through Tag(). The working grab pass beside the placeholder does not save the
    // sub-shader: losing one of these passes fails it as a whole.
    for (int32_t value : essential)
    {
        ShaderPass* unsupported = ModePass(kShaderPassUsePass, nullptr);
        if (value != -1)
            unsupported->GetTags()[ShaderTagRegistry::kPassModeTag] = value;
        SubShader* sub = HandSubShader({ModePass(kShaderPassGrab, nullptr), unsupported});
        EXPECT_FALSE(sub->RemoveUnsupportedPasses("S")) << value;
        SubShader::Destroy(sub);
    }

    SubShader* empty = HandSubShader({});
    // A sub-shader without passes fails as well, so a caller can drop it by the same result.
    EXPECT_FALSE(empty->RemoveUnsupportedPasses("S"));
    SubShader::Destroy(empty);
}

TEST_F(RuntimeShaderTest, AnUnsupportedPassTakesItsGroupAndModeWithIt)
{
    REQUIRE_PASS_MODES();
    const char* const forwardBase = kPassModeNames[1];
    const char* const forwardAdd = kPassModeNames[2];
    const char* const shadow = kPassModeNames[6];
    // Group 0 loses a pass: its other mode goes too; the others stay in order.
    SubShader* grouped = HandSubShader({ModePass(kShaderPassGrab, shadow, "a"), ModePass(kShaderPassUsePass, forwardBase),
                                        ModePass(kShaderPassGrab, forwardAdd), ModePass(kShaderPassGrab, "Meta", "b")});
    // Set by hand because Summarize was not called. The index has to move with its pass: passes 1
    // and 2 are removed, so pass 3 becomes pass 1.
    grouped->ownTaggedPassIndex = 3;
    EXPECT_TRUE(grouped->RemoveUnsupportedPasses("S"));
    // The placeholder of forwardBase takes the working forwardAdd pass with it, since both modes
    // belong to group 0. The shadow pass and the Meta pass are outside that group and remain.
    ASSERT_EQ(grouped->passCount, 2);
    EXPECT_EQ(grouped->passes[0]->GetName(), "a");
    EXPECT_EQ(grouped->passes[1]->GetName(), "b");
    EXPECT_EQ(grouped->ownTaggedPassIndex, 1);
    SubShader::Destroy(grouped);

    // A mode without a group removes only the passes of that mode.
    SubShader* ungrouped = HandSubShader({ModePass(kShaderPassUsePass, shadow), ModePass(kShaderPassGrab, shadow),
                                          ModePass(kShaderPassGrab, forwardBase, "kept")});
    // The second shadow pass could run, but it shares the mode of the unsupported one and is
    // removed too. The forwardBase pass has another mode and is kept.
    EXPECT_TRUE(ungrouped->RemoveUnsupportedPasses("S"));
    ASSERT_EQ(ungrouped->passCount, 1);
    EXPECT_EQ(ungrouped->passes[0]->GetName(), "kept");
    SubShader::Destroy(ungrouped);
}

TEST_F(RuntimeShaderTest, CopiesShareThePassesAndStartWithoutSummary)
{
    SubShader* source = HandSubShader({ModePass(kShaderPassGrab, nullptr), ModePass(kShaderPassGrab, nullptr)}, 250);
    source->tags = Tags({{"Queue", "Overlay"}});
    // Gives the source a filled-in summary, so that the values of 0 and -1 in the copy below show
    // that the summary was not carried over. The copy needs its own Summarize call before its
    // queue or mask can be used.
    source->Summarize(nullptr);
    source->hasTaggedPass = 0;
    SubShader* copy = SubShader::CreateCopy(*source);
    ASSERT_EQ(copy->passCount, 2);
    EXPECT_EQ(copy->passes[0], source->passes[0]);
    // Copying shares the pass objects and adds a reference to them. Destroying the source gives
    // back its own reference, so the copy's passes stay alive with a count of 1.
    EXPECT_EQ(source->passes[0]->GetReferenceCount(), 2);
    EXPECT_EQ(copy->lod, 250);
    EXPECT_EQ(copy->tags, source->tags);
    EXPECT_EQ(copy->hasTaggedPass, 0);
    EXPECT_EQ(copy->passGroupMask, 0u);
    EXPECT_EQ(copy->renderQueue, -1);
    SubShader::Destroy(source);
    EXPECT_EQ(copy->passes[0]->GetReferenceCount(), 1);
    SubShader::Destroy(copy);
}

TEST_F(RuntimeShaderTest, PruningKeepsTheOrderOfTheSurvivors)
{
    RuntimeShader runtime;
    for (int32_t lod : {10, 20, 30, 40})
    {
        // The sub-shaders that cannot run stand between the two survivors and at the end, so both
        // closing a gap and cutting the tail are covered. Their single pass is an untagged
        // use-pass placeholder, which fails the whole sub-shader.
        const bool runs = lod != 20 && lod != 40;
        runtime.GetSubShaders().push_back(HandSubShader({ModePass(runs ? kShaderPassGrab : kShaderPassUsePass, nullptr)}, lod));
    }
    runtime.PruneSubShaders();
    ASSERT_EQ(runtime.GetSubShaderCount(), 2);
    EXPECT_EQ(runtime.GetSubShaders()[0]->lod, 10);
    EXPECT_EQ(runtime.GetSubShaders()[1]->lod, 30);
}

TEST_F(RuntimeShaderTest, DefaultPropertiesByKind)
{
    StoredShader stored;
    const char* names[] = {"_Color", "_Vector", "_Range", "_Float", "_MainTex", "_Int", "_Tint"};
    const int32_t kinds[] = {0, 1, 2, 3, 4, 5, 1};
    for (int i = 0; i < 7; ++i)
    {
        StoredProperty property;
        property.name = names[i];
        property.kind = kinds[i];
        // Just _Tint gets this flag. It has kind 1 like _Vector, so the difference in the colour
        // bit checked below comes from the flag.
        property.flags = i == 6 ? 0x20 : 0;
        // A distinct value for every property shows mix-ups: _Vector has index 1 and must read
        // 1.5, _Range 2.5 and _Float 3.5.
        property.defaultValue[0] = float(i) + 0.5f;
        property.defaultValue[3] = 1.0f;
        property.textureDefault.name = "white";
        property.textureDefault.dimension = 2;
        stored.properties.push_back(property);
    }
    ParameterSheet* sheet = BuildDefaultProperties(stored);
    const auto position = [&](int32_t kind, const char* name) {
        return sheet->FindPosition(kind, ShaderPropertyName(name).index);
    };
    // Ranges and plain floats are both looked up as kPropertyFloat in the sheet.
    EXPECT_FLOAT_EQ(sheet->GetFloat(position(kPropertyFloat, "_Range")), 2.5f);
    EXPECT_FLOAT_EQ(sheet->GetFloat(position(kPropertyFloat, "_Float")), 3.5f);
    EXPECT_FLOAT_EQ(sheet->GetVector(position(kPropertyVector, "_Vector")).x, 1.5f);
    EXPECT_NE(position(kPropertyTexture, "_MainTex"), -1);
    // Kind 5 gets no entry in the sheet, so a look-up of such a property finds nothing.
    EXPECT_FALSE(sheet->Contains(ShaderPropertyName("_Int").index));
    EXPECT_NE(sheet->GetDescriptor(position(kPropertyVector, "_Color")) & kDescriptorColorBit, 0u);
    EXPECT_NE(sheet->GetDescriptor(position(kPropertyVector, "_Tint")) & kDescriptorColorBit, 0u);
    EXPECT_EQ(sheet->GetDescriptor(position(kPropertyVector, "_Vector")) & kDescriptorColorBit, 0u);
    // The caller owns the sheet that BuildDefaultProperties returns and gives it back under the
    // runtime shader category.
    sheet->Release(kRuntimeShaderCategory);
}

TEST_F(RuntimeShaderTest, NormalPassesFromTheStoredForm)
{
    StoredPass stored;
    stored.state.name = "Main";
    stored.state.tags = Tags({{kRenderPathTagName, kRenderPathTagValue}});
    stored.passFlag = true;
    stored.tags = Tags({{"Extra", "Tag"}});
    // The render state's tag asks for a rendering path that the capabilities do not allow yet, so
    // the result is null. The same record gives a pass once renderingPath3Allowed is set.
    EXPECT_EQ(CreateNormalPass(stored, nullptr), nullptr);

    GetGraphicsCaps().renderingPath3Allowed = true;
    ShaderPass* pass = CreateNormalPass(stored, nullptr);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->GetName(), "Main");
    // The pass flag is the pass's extra flag; it says nothing about the mode.
    EXPECT_EQ(pass->GetExtraFlag(), 1);
    EXPECT_EQ(pass->GetTags().count(ShaderTagRegistry::kPassModeTag), 0u);
    // A normal pass runs with its render state's tags.
    EXPECT_EQ(pass->GetTags().at(Tag(kRenderPathTagName)), Tag(kRenderPathTagValue));
    // The tags of the render state and those of the pass record are merged into one map on the
    // pass.
    EXPECT_EQ(pass->GetTags().at(Tag("Extra")), Tag("Tag"));
    pass->Release();

    // The render state's default-mode flag gives a pass without a mode tag
    // mode value 3 ...
    stored.passFlag = false;
    stored.state.defaultModeFlag = true;
    pass = CreateNormalPass(stored, nullptr);
    EXPECT_EQ(pass->GetExtraFlag(), 0);
    EXPECT_EQ(pass->GetTags().at(ShaderTagRegistry::kPassModeTag), 3);
    pass->Release();

    // ... and a mode tag of the render state is kept, also over one the
    // pass record carries.
    stored.state.tags[ShaderTagRegistry::kPassModeTag] = Tag("Meta");
    stored.tags = Tags({{"PassMode", "Always"}});
    pass = CreateNormalPass(stored, nullptr);
    EXPECT_EQ(pass->GetTags().at(ShaderTagRegistry::kPassModeTag), Tag("Meta"));
    pass->Release();

    // Without one in the render state, the pass record's mode tag serves.
    stored.state.tags.erase(ShaderTagRegistry::kPassModeTag);
    pass = CreateNormalPass(stored, nullptr);
    EXPECT_EQ(pass->GetTags().at(ShaderTagRegistry::kPassModeTag), Tag("Always"));
    pass->Release();
}

// A stored normal pass names its mode in its render state's tags: the built
// shader finds the pass by that mode and keeps the sub-shader.
TEST_F(RuntimeShaderTest, ABuiltShaderFindsANormalPassByTheModeOfItsRenderState)
{
    NullGraphicsDevice device;
    SetMainGraphicsDevice(&device);
    GetGraphicsCaps().graphicsTier = 2;
    StoredPass pass = PassWithPrograms(kPassModeNames[kTaggedPassModeEntry]);
    // Moves the mode tag from the pass record into the render state, so the look-up below can
    // succeed only through the render state's tags.
    pass.state.tags = pass.tags;
    pass.tags.clear();
    StoredShader stored = StoredForm("ModeInState", {StoredSub({GrabPass("Grab"), pass})});
    ShaderDependencyList ids;
    RuntimeShader* runtime = CreateRuntimeShader(stored, ids, false, nullptr);
    ASSERT_NE(runtime, nullptr);
    int32_t index = -1;
    EXPECT_NE(FindPassWithModeTag(runtime, kTaggedPassModeEntry, &index), nullptr);
    // The grab pass stands first and has no matching mode, so the index of 1 shows a real search
    // and not a default of 0.
    EXPECT_EQ(index, 1);
    runtime->Destroy();
    // Destroy empties the runtime shader but leaves the object itself, which is freed here under
    // its category.
    DeleteTagged(runtime, kRuntimeShaderCategory);
    // The device is a local variable, so it has to be unregistered before the test returns and it
    // goes out of scope.
    SetMainGraphicsDevice(nullptr);
}

TEST_F(RuntimeShaderTest, NormalPassesTakeTheVariantSetsOfTheirProgramKinds)
{
    NullGraphicsDevice device;
    SetMainGraphicsDevice(&device);
    GetGraphicsCaps().graphicsTier = 2;
    StoredPass stored;
    // Bits 1 and 2 are set, so the mask is 6. The loop below gives kinds 1, 2 and 3 one record
    // each, one kind more than the mask names.
    stored.programMask = (1u << 1) | (1u << 2);
    for (int32_t kind : {1, 2, 3})
    {
        StoredProgramVariant variant;
        variant.programType = 3;
        stored.programs[kind].push_back(variant);
    }
    // Kind 3 has records but no bit in the mask: no set.
    ShaderPass* pass = CreateNormalPass(stored, nullptr);
    ASSERT_NE(pass, nullptr);
    EXPECT_NE(pass->GetVariantSet(1), nullptr);
    EXPECT_NE(pass->GetVariantSet(2), nullptr);
    EXPECT_EQ(pass->GetVariantSet(3), nullptr);
    EXPECT_FALSE(pass->IsUnsupported());
    // The pass holds the only reference: releasing it frees the sets.
    pass->Release();
    // The pass and its variant sets are released first, while the device is still registered.
    SetMainGraphicsDevice(nullptr);
}

TEST_F(RuntimeShaderTest, GrabPassesTakeNameTagsAndTexture)
{
    StoredPass stored = GrabPass("Grab", Tags({{"A", "B"}}));
    ShaderPass* unnamed = CreateGrabPass(stored);
    EXPECT_EQ(unnamed->GetKind(), kShaderPassGrab);
    EXPECT_EQ(unnamed->GetName(), "Grab");
    EXPECT_EQ(unnamed->GetTags(), stored.tags);
    // Without a texture name the id stays -1. The second pass is made from the same record after a
    // name was added, and it gets the index of that property.
    EXPECT_EQ(unnamed->GetGrabTextureId(), -1);
    unnamed->Release();
    stored.grabTextureName = "_Behind";
    ShaderPass* named = CreateGrabPass(stored);
    EXPECT_EQ(named->GetGrabTextureId(), ShaderPropertyName("_Behind").index);
    named->Release();
}

TEST_F(RuntimeShaderTest, UsePassesBorrowEveryPassOfTheName)
{
    Shader* source = Build(StoredForm("Lib/Source", {StoredSub({GrabPass("SHARED"), GrabPass("OTHER"), GrabPass("SHARED")})}));
    ASSERT_TRUE(source->IsSupported());

    StoredPass use;
    use.kind = kShaderPassUsePass;
    // The part after the last slash is the pass name, here SHARED, and all before it, Lib/Source,
    // is the shader name.
    use.useName = "Lib/Source/SHARED";
    Shader* user = Build(StoredForm("User", {StoredSub({use, GrabPass("Own")})}), {source});
    ASSERT_TRUE(user->IsSupported());
    const SubShader& sub = *user->GetRuntimeShader()->GetSubShaders()[0];
    // The use-pass is replaced in place by the two passes called SHARED, numbers 0 and 2 of the
    // source, and Own follows them, which makes three.
    ASSERT_EQ(sub.passCount, 3);
    EXPECT_EQ(sub.passes[0], source->GetRuntimeShader()->GetSubShaders()[0]->passes[0]);
    EXPECT_EQ(sub.passes[1], source->GetRuntimeShader()->GetSubShaders()[0]->passes[2]);
    // The borrowed pass is the same object and not a copy: one reference belongs to the source's
    // sub-shader and one to the user's.
    EXPECT_EQ(sub.passes[0]->GetReferenceCount(), 2);

    // Texts that name no shader fail their sub-shader.
    for (const char* text : {"NoSlash", "/SHARED", "Lib/Source/MISSING", "Nobody/SHARED"})
    {
        StoredPass broken = use;
        broken.useName = text;
        ShaderDependencyList ids;
        ids.push_back(source->GetInstanceId());
        // The first two texts do not split into a shader and a pass, the third names a listed
        // shader without such a pass, and the fourth names an unknown shader. The valid Own pass
        // does not help: the sub-shader is null in each case.
        EXPECT_EQ(CreateSubShader(StoredSub({broken, GrabPass("Own")}), ids, true, nullptr), nullptr) << text;
    }
    DestroySceneObject(user);
    DestroySceneObject(source);
}

TEST(SplitUsePassNameTest, SplitsAtTheLastSlash)
{
    String shaderName;
    String passName;
    EXPECT_TRUE(SplitUsePassName(String("A/B/C"), shaderName, passName));
    EXPECT_EQ(shaderName, "A/B");
    EXPECT_EQ(passName, "C");
    // An empty pass name is accepted, but an empty shader name, as in /C, is refused.
    EXPECT_TRUE(SplitUsePassName(String("A/"), shaderName, passName));
    EXPECT_EQ(passName, "");
    EXPECT_FALSE(SplitUsePassName(String("/C"), shaderName, passName));
    EXPECT_FALSE(SplitUsePassName(String(""), shaderName, passName));
}

TEST_F(RuntimeShaderTest, FallBacksAreAppendedAsCopies)
{
    Shader* fallback = Build(StoredForm("Fallback", {StoredSub({GrabPass("F")}, 100), StoredSub({GrabPass("G")}, 50)}));
    // Kept to prove below that the fall-back's pass object is reused and not built again.
    ShaderPass* shared = fallback->GetRuntimeShader()->GetSubShaders()[0]->passes[0];

    StoredShader stored = StoredForm("Main", {StoredSub({GrabPass("M")}, 300)});
    stored.fallbackName = "Fallback";
    Shader* shader = Build(stored, {fallback});
    const RuntimeShader::SubShaderList& subShaders = shader->GetRuntimeShader()->GetSubShaders();
    // One sub-shader of its own comes first, followed by the two of the fall-back in their order
    // with levels 100 and 50.
    ASSERT_EQ(subShaders.size(), 3u);
    EXPECT_EQ(subShaders[1]->passes[0], shared);
    EXPECT_EQ(subShaders[1]->lod, 100);
    EXPECT_EQ(shared->GetReferenceCount(), 2);

    // The fall-back's own name is dropped; a missing fall-back is logged and ignored.
    StoredShader self = StoredForm("Self", {StoredSub({GrabPass("S")})});
    self.fallbackName = "Self";
    Shader* selfShader = Build(self);
    // A shader that names itself as fall-back would otherwise have to be looked up while it is
    // being built; the name is cleared instead and the shader still builds.
    EXPECT_TRUE(selfShader->GetRuntimeShader()->GetFallbackName().empty());
    StoredShader missing = StoredForm("Lonely", {StoredSub({GrabPass("S")})});
    missing.fallbackName = "Nowhere";
    Shader* lonely = Build(missing, {fallback});
    EXPECT_EQ(lonely->GetRuntimeShader()->GetSubShaderCount(), 1);

    DestroySceneObject(shader);
    // Destroying the main shader gives back the reference its copy held, and the fall-back keeps
    // its own.
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    DestroySceneObject(lonely);
    DestroySceneObject(selfShader);
    DestroySceneObject(fallback);
}

TEST_F(RuntimeShaderTest, ShadersThatNameEachOtherDoNotBuildEachOther)
{
    // A falls back to B and B to A; both are listed, neither built yet.
    Shader* a = MakeShader();
    Shader* b = MakeShader();
    StoredShader formA = StoredForm("A", {StoredSub({GrabPass("A")})});
    formA.fallbackName = "B";
    StoredShader formB = StoredForm("B", {StoredSub({GrabPass("B")})});
    formB.fallbackName = "A";
    StoredPass useA;
    useA.kind = kShaderPassUsePass;
    useA.useName = "A/A";
    // This second sub-shader of B consists of the borrowed pass alone, so it is dropped when the
    // look-up of A is refused.
    formB.subShaders.push_back(StoredSub({useA}));
    *a->GetParsedForm() = formA;
    *b->GetParsedForm() = formB;
    // Both shaders list both ids, so a failed look-up cannot be blamed on a missing dependency;
    // what stops it is that the other shader is still being built.
    for (Shader* shader : {a, b})
    {
        shader->SetDependenciesAuthoritative(true);
        shader->GetDependencies().push_back(a->GetInstanceId());
        shader->GetDependencies().push_back(b->GetInstanceId());
    }
    LogCapture log;
    // Only A is built explicitly. Its fall-back look-up starts the build of B, which then meets A
    // halfway through.
    a->EnsureBuilt();
    ASSERT_TRUE(a->IsSupported());
    ASSERT_TRUE(b->IsSupported());
    // B was built inside A's build and could not reach A; A got B's one sub-shader.
    EXPECT_EQ(b->GetRuntimeShader()->GetSubShaderCount(), 1);
    // The count is A's own sub-shader plus the one that B had left.
    EXPECT_EQ(a->GetRuntimeShader()->GetSubShaderCount(), 2);
    int32_t refusals = 0;
    for (const LogCapture::Record& record : log.Records())
        refusals += record.message.find("being built") != std::string::npos ? 1 : 0;
    // One line per refused look-up: B's borrowed pass and B's fall-back.
    EXPECT_EQ(refusals, 2);
    DestroySceneObject(a);
    DestroySceneObject(b);
}

TEST_F(RuntimeShaderTest, NoSubShaderLeftGivesNoRuntimeShader)
{
    StoredPass use;
    use.kind = kShaderPassUsePass;
    use.useName = "Missing/Pass";
    ShaderDependencyList ids;
    // The quiet setting does not change the result: the use-pass names no known shader, its
    // sub-shader fails, and with none left the result is null either way.
    for (bool quiet : {false, true})
    {
        StoredShader stored = StoredForm("Empty", {StoredSub({use})});
        stored.quietWhenUnsupported = quiet;
        EXPECT_EQ(CreateRuntimeShader(stored, ids, false, nullptr), nullptr);
    }
}

TEST_F(RuntimeShaderTest, FinishBuildChecksDependenciesAndDestroyReleasesPasses)
{
    StoredShader stored = StoredForm("Deps", {StoredSub({GrabPass("P")})});
    stored.dependencies.push_back({String("Helper"), String("Nowhere")});
    ShaderDependencyList ids;
    RuntimeShader* runtime = CreateRuntimeShader(stored, ids, false, nullptr);
    ASSERT_NE(runtime, nullptr);
    // The dependency names a shader that does not exist, yet the build succeeds and the pair can
    // still be looked up.
    ASSERT_NE(runtime->FindDependencyShaderName(String("Helper")), nullptr);
    EXPECT_EQ(*runtime->FindDependencyShaderName(String("Helper")), "Nowhere");
    // The look-up is case-sensitive.
    EXPECT_EQ(runtime->FindDependencyShaderName(String("helper")), nullptr);
    ShaderPass* pass = runtime->GetSubShaders()[0]->passes[0];
    // An extra reference keeps the pass alive through Destroy, so its count can still be read. The
    // count of 1 afterwards is this reference, which shows that Destroy gave back the sub-shader's
    // own.
    pass->AddReference();
    runtime->Destroy();
    EXPECT_EQ(runtime->GetSubShaderCount(), 0);
    EXPECT_EQ(runtime->GetDefaultProperties(), nullptr);
    EXPECT_EQ(pass->GetReferenceCount(), 1);
    pass->Release();
    DeleteTagged(runtime, kRuntimeShaderCategory);
}

} // namespace

TEST_F(RuntimeShaderTest, StateEntriesForAKeyReachEveryPassOfEverySubShader)
{
    // No sub-shader is selected before the entries are added, so the result cannot depend on which
    // one is active. There are three passes in two sub-shaders, so both loops below are exercised.
    RuntimeShader runtime;
    runtime.GetSubShaders().push_back(HandSubShader({ModePass(kShaderPassNormal, nullptr)}));
    runtime.GetSubShaders().push_back(
        HandSubShader({ModePass(kShaderPassNormal, nullptr), ModePass(kShaderPassNormal, nullptr)}));
    GraphicsDevice device;
    SetMainGraphicsDevice(&device);
    ShaderGlobalState global;
    runtime.AddStateEntries(7, nullptr, global.sheet);
    SetMainGraphicsDevice(nullptr);
    for (SubShader* subShader : runtime.GetSubShaders())
        for (ShaderPass* pass : subShader->passes)
        {
            // One call adds exactly one entry to each of the three passes, under the key it was
            // given.
            ASSERT_EQ(pass->GetStateEntries().size(), 1u);
            EXPECT_EQ(pass->GetStateEntries()[0].key, 7);
        }
}
