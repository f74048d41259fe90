/*
 * Tests a set of shader variants, each a pass mode with keywords listed under a shader, that can
 * be drawn once ahead of use. A typical test hangs hand-made passes on the fixture's shader, lists
 * variants with Add, calls WarmUp and then reads the draws, frame calls and programs recorded by
 * the test device. The set remembers that it is warmed until its content changes, so the order of
 * Add and WarmUp decides what is drawn. Other tests cover the sorted order, the stored form,
 * remapped shader ids and keyword names from scripts. Two more check the class registration and
 * the vertex format used for the draws.
 */
#include "gfx/shaders/ShaderWarmupSetFixture.h"

#include "gfx/device/VertexFormat.h"
#include "registration/RegisterAllTypes.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptStrings.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

class ShaderWarmupSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterWarmupClasses();
        FillNullDeviceCaps(GetGraphicsCaps());
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;
        SetMainGraphicsDevice(&m_Device);
        // Whatever global shader state an earlier test left is dropped, so that each test starts
        // from a new one.
        ShaderGlobalState::Destroy();
        ShaderGlobalState::Create();
        m_Shader = MakeWarmupShader("WarmupShader");
        m_Set = MakeWarmupSet();
    }
    void TearDown() override
    {
        // The objects go first, while the global shader state and the device they were made with
        // still exist.
        DestroySceneObject(m_Set);
        // A test that destroys the shader itself sets the pointer to null, so it is not destroyed
        // twice.
        if (m_Shader)
            DestroySceneObject(m_Shader);
        // The maximum LOD is global. Without this a limit set by one test would hide sub-shaders
        // from the tests after it.
        SetGlobalMaximumShaderLOD(INT_MAX);
        ShaderGlobalState::Destroy();
        SetMainGraphicsDevice(nullptr);
    }

    RuntimeShader& Runtime() { return *m_Shader->GetRuntimeShader(); }
    // A normal pass of the mode with a vertex and a fragment set of the keyword sets.
    ShaderPass* DrawablePass(int32_t mode, const std::vector<KeywordSet>& keywords)
    {
        ShaderPass* pass = MakeWarmupPass(kShaderPassNormal, mode);
        // Each kind gets a variant set of its own with the same keywords, so a listed variant
        // finds both a vertex and a fragment program.
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
            AttachWarmupSet(*pass, kind, MakeWarmupVariantSet(kind, keywords, m_Ids), m_Shader);
        return pass;
    }

    WarmupTestDevice m_Device;
    ShaderPropertyIdSet m_Ids{MemoryCategory(20)};
    Shader* m_Shader = nullptr;
    ShaderWarmupSet* m_Set = nullptr;
};

TEST_F(ShaderWarmupSetTest, AddRemoveAndContainsKeepOneSortedEntryPerShader)
{
    const KeywordSet a = Keywords({3});
    // Add and Remove return whether the set changed, so adding the same variant again gives false
    // and the count stays 1.
    EXPECT_TRUE(m_Set->Add(m_Shader, 1, a));
    EXPECT_FALSE(m_Set->Add(m_Shader, 1, a));
    EXPECT_EQ(m_Set->GetVariantCount(), 1);
    EXPECT_TRUE(m_Set->Contains(m_Shader, 1, a));
    EXPECT_FALSE(m_Set->Contains(m_Shader, 2, a));

    // Modes outside the accepted range are refused by all three calls and leave the set as it was.
    for (int32_t mode : {13, -1})
    {
        EXPECT_FALSE(m_Set->Add(m_Shader, mode, a)) << mode;
        EXPECT_FALSE(m_Set->Contains(m_Shader, mode, a)) << mode;
        EXPECT_FALSE(m_Set->Remove(m_Shader, mode, a)) << mode;
    }
    EXPECT_FALSE(m_Set->Add(nullptr, 1, a));
    EXPECT_FALSE(m_Set->Remove(nullptr, 1, a));
    EXPECT_EQ(m_Set->GetVariantCount(), 1);

    // The shader and mode match but the keywords differ, so nothing is removed.
    EXPECT_FALSE(m_Set->Remove(m_Shader, 1, Keywords({4})));
    EXPECT_TRUE(m_Set->Remove(m_Shader, 1, a));
    EXPECT_FALSE(m_Set->Remove(m_Shader, 1, a));
    // The entry outlives its last variant.
    ASSERT_EQ(m_Set->GetShaderCount(), 1);
    EXPECT_TRUE(m_Set->GetVariants().begin()->second.empty());
    EXPECT_EQ(m_Set->GetVariantCount(), 0);
}

TEST_F(ShaderWarmupSetTest, VariantsAreSortedByPassModeThenByTheHighestDifferingKeywordWord)
{
    // word 7 bit 0, then word 0 bits 0 and 5 (lower in word 7), then an earlier pass mode.
    m_Set->Add(m_Shader, 1, Keywords({224}));
    m_Set->Add(m_Shader, 1, Keywords({0, 5}));
    m_Set->Add(m_Shader, 0, Keywords({255}));
    m_Set->Add(m_Shader, 1, Keywords({0}));
    const ShaderWarmupVariantArray& variants = m_Set->GetVariants().begin()->second;
    ASSERT_EQ(variants.size(), 4u);
    // Keyword 255 is the highest one used, yet its variant comes first because the pass mode is
    // compared before the keywords.
    EXPECT_EQ(variants[0].passMode, 0);
    // With mode 1, word 0 holds 1 for {0} and 33 for {0, 5}, which orders these two. Keyword 224
    // sets a bit in word 7, where both others have 0, so it comes last although its word 0 is
    // empty.
    EXPECT_EQ(variants[1].keywords, Keywords({0}));
    EXPECT_EQ(variants[2].keywords, Keywords({0, 5}));
    EXPECT_EQ(variants[3].keywords, Keywords({224}));
}

TEST_F(ShaderWarmupSetTest, WarmingUpDrawsEachListedVariantOnceUntilTheSetChanges)
{
    Runtime().GetSubShaders().push_back(
        HandSubShader({DrawablePass(1, {Keywords({}), Keywords({7})}), MakeWarmupPass(kShaderPassGrab, 2)}));
    // The pass has programs for no keywords and for keyword 7, but just the second is listed, so
    // one draw is expected.
    m_Set->Add(m_Shader, 1, Keywords({7}));
    m_Set->Add(m_Shader, 2, Keywords({})); // a grab pass: skipped
    m_Set->Add(m_Shader, 3, Keywords({})); // no pass of the mode: skipped
    // Kept for the comparison below: warming up has to leave the projection matrix exactly as it
    // found it.
    const Matrix4x4 before = m_Device.GetProjectionMatrix();

    m_Set->WarmUp();
    EXPECT_TRUE(m_Set->IsWarmedUp());
    EXPECT_EQ(m_Device.draws, 1);
    EXPECT_EQ(m_Device.calls, (std::vector<std::string>{"BeginFrame", "EndFrame"}));
    // The chosen program is the one of the listed keywords.
    ASSERT_EQ(m_Device.vertexPrograms.size(), 1u);
    EXPECT_EQ(m_Device.vertexPrograms[0]->GetKeywords(), Keywords({7}));
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(m_Device.GetProjectionMatrix(), before, 0.0f));

    // The set is already warmed, so this call draws nothing.
    m_Set->WarmUp();
    EXPECT_EQ(m_Device.draws, 1);
    EXPECT_TRUE(m_Set->Add(m_Shader, 1, Keywords({})));
    EXPECT_FALSE(m_Set->IsWarmedUp());
    m_Set->WarmUp();
    // A changed set is drawn again as a whole, not just its new variant: 1 earlier draw plus the
    // variants {} and {7} makes 3.
    EXPECT_EQ(m_Device.draws, 3);

    // A frame that is open already is neither opened nor closed.
    m_Device.calls.clear();
    m_Device.StartFrame();
    // Clearing ends the warmed state too. The one variant added afterwards brings the draws from 3
    // to 4.
    m_Set->Clear();
    m_Set->Add(m_Shader, 1, Keywords({}));
    m_Set->WarmUp();
    EXPECT_EQ(m_Device.draws, 4);
    EXPECT_TRUE(m_Device.calls.empty());
}

TEST_F(ShaderWarmupSetTest, ADeviceThatCannotDrawLeavesTheSetWarmedWithNothingDrawn)
{
    Runtime().GetSubShaders().push_back(HandSubShader({DrawablePass(1, {Keywords({})})}));
    m_Set->Add(m_Shader, 1, Keywords({}));
    m_Device.ready = false;
    m_Set->WarmUp();
    // The set counts as warmed even though nothing was drawn, so a later call does not try again
    // until the content changes.
    EXPECT_TRUE(m_Set->IsWarmedUp());
    EXPECT_EQ(m_Device.draws, 0);
    EXPECT_EQ(m_Device.calls, (std::vector<std::string>{"BeginFrame", "EndFrame"}));

    m_Device.ready = true;
    m_Device.SetType(kDeviceTypeNull);
    // The new variant makes the set unwarmed again; otherwise the next call would return early and
    // show nothing about the null device.
    m_Set->Add(m_Shader, 1, Keywords({2}));
    m_Set->WarmUp();
    EXPECT_TRUE(m_Set->IsWarmedUp());
    EXPECT_EQ(m_Device.draws, 0);
}

TEST_F(ShaderWarmupSetTest, ListedShadersThatAreGoneOrNotShadersAreSkipped)
{
    Runtime().GetSubShaders().push_back(HandSubShader({DrawablePass(1, {Keywords({})})}));
    m_Set->Add(m_Shader, 1, Keywords({}));
    // A file may name any object, or one that is gone: keys the set cannot
    // reach through Add.
    StoredBytes file;
    // The stream starts with an empty string length and the number of entries. Each entry then has
    // the shader's id in two parts, its variant count, and per variant the length of the keyword
    // text and the pass mode.
    file.Put<uint32_t>(0).Put<int32_t>(3);
    // The three keys are an object that is not a shader, the id 0, and the real shader.
    for (InstanceId key : {m_Set->GetInstanceId(), InstanceId(0), m_Shader->GetInstanceId()})
        file.Put<int32_t>(key).Put<int64_t>(0).Put<int32_t>(1).Put<uint32_t>(0).Put<int32_t>(1);
    ReadWith(file.data, [this](auto& reader) { m_Set->Transfer(reader); });
    ASSERT_EQ(m_Set->GetVariantCount(), 3);
    m_Set->WarmUp();
    // Only the entry of the real shader can be drawn; the other two stay in the set and are passed
    // over.
    EXPECT_EQ(m_Device.draws, 1);

    // From here the shader's id in the file names an object that no longer exists, so the draws
    // have to stay at 1.
    DestroySceneObject(m_Shader);
    m_Shader = nullptr;
    m_Set->Clear();
    ReadWith(file.data, [this](auto& reader) { m_Set->Transfer(reader); });
    m_Set->WarmUp();
    EXPECT_EQ(m_Device.draws, 1);
}

TEST_F(ShaderWarmupSetTest, ThePassOfAModeComesFromTheSubShadersWithinTheMaximumLod)
{
    ShaderPass* detailed = DrawablePass(1, {Keywords({})});
    ShaderPass* plain = DrawablePass(1, {Keywords({})});
    Runtime().GetSubShaders().push_back(HandSubShader({detailed}, 300));
    Runtime().GetSubShaders().push_back(HandSubShader({DrawablePass(2, {Keywords({})}), plain}, 100));
    // Starts at a value that is no expected result, so the checks show that the search writes it.
    int32_t index = 7;
    // With no limit set the first sub-shader wins, although the second has a pass of mode 1 too.
    EXPECT_EQ(FindPassOfType(Runtime(), 1, &index), detailed);
    EXPECT_EQ(index, 0);
    // A maximum of 200 rules out the sub-shader of LOD 300 and leaves the one of 100.
    SetGlobalMaximumShaderLOD(200);
    EXPECT_EQ(FindPassOfType(Runtime(), 1, &index), plain);
    EXPECT_EQ(index, 1);
    // 13 is no accepted mode and 4 is one that no pass has. Both give null and set the index to
    // -1.
    for (int32_t mode : {13, 4})
    {
        EXPECT_EQ(FindPassOfType(Runtime(), mode, &index), nullptr) << mode;
        EXPECT_EQ(index, -1);
    }
}

TEST_F(ShaderWarmupSetTest, WarmingUpAllShadersDrawsEverySharedVariantSetOnceAndLogsTheCounts)
{
    // Two passes share one fragment set of three variants (their vertex sets
    // have one each); a third pass has no programs, a grab pass is skipped.
    ProgramVariantSet* shared =
        MakeWarmupVariantSet(kProgramKindFragment, {Keywords({}), Keywords({1}), Keywords({2})}, m_Ids);
    ShaderPass* first = MakeWarmupPass(kShaderPassNormal, 1);
    ShaderPass* second = MakeWarmupPass(kShaderPassNormal, 2);
    for (ShaderPass* pass : {first, second})
    {
        AttachWarmupSet(*pass, kProgramKindVertex, MakeWarmupVariantSet(kProgramKindVertex, {Keywords({})}, m_Ids),
                        m_Shader);
        pass->AttachVariantSet(kProgramKindFragment, shared, m_Shader);
    }
    // The two passes hold references of their own, so the one from making the set is given up
    // here.
    shared->Release();
    Runtime().GetSubShaders().push_back(HandSubShader(
        {first, second, MakeWarmupPass(kShaderPassNormal, 3), MakeWarmupPass(kShaderPassGrab, 4)}));
    // The same pass again in a second sub-shader counts nothing.
    first->AddReference();
    // The reference added above is for this second sub-shader, since the pass now belongs to two.
    Runtime().GetSubShaders().push_back(HandSubShader({first}));

    PrintCapture printed;
    // This refers to the live list of lines, so it also shows the effect of the clear further
    // down.
    const std::vector<std::string>& lines = PrintCapture::Lines();
    WarmUpAllShaders();
    // Drawing the shared set once per pass would give 6; it is drawn for the first pass alone.
    EXPECT_EQ(m_Device.draws, 3);
    EXPECT_EQ(m_Device.calls, (std::vector<std::string>{"BeginFrame", "EndFrame"}));
    ASSERT_EQ(lines.size(), 1u);
    int shaders = -1, variants = -1;
    double seconds = -1.0;
    // The result 3 means that all three numbers were parsed from the line.
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "Shader warm-up: %d shaders, %d variants in %lf seconds", &shaders,
                          &variants, &seconds),
              3);
    // 3 drawn, and 1 for the pass without programs.
    EXPECT_EQ(shaders, 1);
    EXPECT_EQ(variants, 4);
    EXPECT_GE(seconds, 0.0);

    // On a null device the call returns without drawing or logging, so the draws stay at 3.
    m_Device.SetType(kDeviceTypeNull);
    PrintCapture::Lines().clear();
    WarmUpAllShaders();
    EXPECT_EQ(m_Device.draws, 3);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ShaderWarmupSetTest, TheStoredFormKeepsTheKeywordTextAndReadsInOrder)
{
    const int32_t alpha = GetKeywordIndex("WARMUP_ALPHA");
    const int32_t beta = GetKeywordIndex("WARMUP_BETA");
    // Mode 2 is added before mode 0, but the bytes below expect mode 0 first, as the set is
    // written in its sorted order.
    m_Set->Add(m_Shader, 2, Keywords({alpha, beta}));
    m_Set->Add(m_Shader, 0, Keywords({}));
    const std::vector<uint8_t> written = WriteWith([this](auto& writer) { m_Set->Transfer(writer); });
    const char text[] = "WARMUP_ALPHA WARMUP_BETA";
    StoredBytes expected;
    expected.Put<uint32_t>(0).Put<int32_t>(1).Put<int32_t>(m_Shader->GetInstanceId()).Put<int64_t>(0);
    expected.Put<int32_t>(2).Put<uint32_t>(0).Put<int32_t>(0);
    // The text is stored as a length and its characters, without the terminator: 12 + 1 + 11 = 24.
    expected.Put<uint32_t>(sizeof(text) - 1);
    for (size_t i = 0; i + 1 < sizeof(text); ++i)
        expected.Put<char>(text[i]);
    expected.Pad().Put<int32_t>(2);
    EXPECT_EQ(written, expected.data);

    // Reading replaces what the set held, by every reading pass.
    ShaderWarmupSet* binary = MakeWarmupSet();
    // This variant is not in the stored bytes, so finding it after the read would mean that the
    // old content survived.
    binary->Add(m_Shader, 5, Keywords({}));
    ReadWith(written, [binary](auto& reader) { binary->Transfer(reader); });
    ShaderWarmupSet* swapped = MakeWarmupSet();
    // The same set is written with its bytes swapped, then read back by the reader that swaps them
    // again.
    std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([this](auto& writer) { m_Set->Transfer(writer); });
    ReadWith<SwappedBinaryReader>(mirrored, [swapped](auto& reader) { swapped->Transfer(reader); },
                                  kTransferSwapBytes);
    ShaderWarmupSet* byName = MakeWarmupSet();
    byName->Add(m_Shader, 5, Keywords({}));
    ShaderWarmupSet* model = MakeWarmupSet();
    LayoutTree tree(MemoryCategory::Default);
    // Reading by name needs the layout the bytes were written with. It is taken from a model
    // object, which can go once the tree is built.
    BuildLayoutTree(*model, tree, 0);
    DestroySceneObject(model);
    EXPECT_TRUE(ReadObjectByName(*byName, tree, ToArray(written)));
    for (ShaderWarmupSet* read : {binary, swapped, byName})
    {
        EXPECT_EQ(read->GetVariantCount(), 2);
        EXPECT_TRUE(read->Contains(m_Shader, 2, Keywords({alpha, beta})));
        EXPECT_TRUE(read->Contains(m_Shader, 0, Keywords({})));
        EXPECT_FALSE(read->Contains(m_Shader, 5, Keywords({})));
        DestroySceneObject(read);
    }
}

TEST_F(ShaderWarmupSetTest, AStoredSetOutOfOrderIsSortedAndTheFirstOfTwoEqualShadersIsKept)
{
    // Entry one: modes 3, 1, 3 (a duplicate); entry two, the same shader: one variant.
    auto variant = [](StoredBytes& bytes, int32_t mode) { bytes.Put<uint32_t>(0).Put<int32_t>(mode); };
    StoredBytes file;
    // Two entries follow, both with the id of the same shader.
    file.Put<uint32_t>(0).Put<int32_t>(2);
    file.Put<int32_t>(m_Shader->GetInstanceId()).Put<int64_t>(0).Put<int32_t>(3);
    variant(file, 3);
    variant(file, 1);
    variant(file, 3);
    file.Put<int32_t>(m_Shader->GetInstanceId()).Put<int64_t>(0).Put<int32_t>(1);
    variant(file, 7);
    ReadWith(file.data, [this](auto& reader) { m_Set->Transfer(reader); });
    ASSERT_EQ(m_Set->GetShaderCount(), 1);
    const ShaderWarmupVariantArray& variants = m_Set->GetVariants().begin()->second;
    // Modes 3, 1, 3 become 1, 3: sorted and without the duplicate. Mode 7 went with the dropped
    // second entry.
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(variants[0].passMode, 1);
    EXPECT_EQ(variants[1].passMode, 3);
    // Adding mode 3 is refused as already present. After one Remove it is gone, so no second copy
    // was left behind.
    EXPECT_FALSE(m_Set->Add(m_Shader, 3, Keywords({})));
    EXPECT_TRUE(m_Set->Remove(m_Shader, 3, Keywords({})));
    EXPECT_FALSE(m_Set->Contains(m_Shader, 3, Keywords({})));
    EXPECT_FALSE(m_Set->Contains(m_Shader, 7, Keywords({})));
}

TEST_F(ShaderWarmupSetTest, ARemapThatMergesKeysKeepsTheMapInOrder)
{
    Shader* other = MakeWarmupShader("Other");
    m_Set->Add(m_Shader, 1, Keywords({}));
    m_Set->Add(other, 2, Keywords({}));
    // Which of the two shaders has the higher id is not assumed, so both are compared.
    const InstanceId low = std::min(m_Shader->GetInstanceId(), other->GetInstanceId());
    const InstanceId high = std::max(m_Shader->GetInstanceId(), other->GetInstanceId());
    // Every key becomes the higher id: the two entries meet.
    struct ToHigh : ReferenceRemapFunction
    {
        InstanceId target = 0;
        // Id 0 names no object and has to stay 0.
        InstanceId Remap(InstanceId id, uint32_t) override { return id == 0 ? id : target; }
    } function;
    function.target = high;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&function);
    m_Set->TransferReferences(remapper);
    ASSERT_EQ(m_Set->GetShaderCount(), 1);
    EXPECT_EQ(m_Set->GetVariants().begin()->first, high);
    // When keys meet in a remap, both entries' variants are kept: mode 1 of one and mode 2 of the
    // other. Reading a file differs, as there the second entry is dropped.
    EXPECT_EQ(m_Set->GetVariantCount(), 2);
    (void)low;
    DestroySceneObject(other);
}

TEST_F(ShaderWarmupSetTest, ScriptKeywordNamesAreTrimmedOfSpacesAndTabs)
{
    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    ASSERT_TRUE(runtime.Start());
    // A null array gives the empty keyword set.
    EXPECT_EQ(KeywordSetFromScriptStrings(nullptr), KeywordSet());
    // The blank and the empty string name no keyword, so four strings give two.
    const char* texts[] = {" \tWARMUP_TRIM\t ", " \t ", "", "WARMUP_OTHER"};
    ScriptObject* strings = NewScriptArray(runtime.CoreClass("String"), int32_t(kScriptReferenceSize), 4);
    for (uint32_t i = 0; i < 4; ++i)
        SetScriptArrayElementRef(strings, i, NewScriptString(texts[i]));
    const KeywordSet keywords = KeywordSetFromScriptStrings(strings);
    EXPECT_EQ(keywords, Keywords({GetKeywordIndex("WARMUP_TRIM"), GetKeywordIndex("WARMUP_OTHER")}));
    EXPECT_EQ(keywords.Count(), 2);
}

TEST(ShaderWarmupSetClassRow, RowTwoHundredMakesWarmupSets)
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    // The search by class id below relies on these tables, which are built once all types are
    // registered.
    GetTypeRegistry()->BuildIdTables();
    const TypeInfo* type = FindTypeById(kShaderWarmupSetClassId);
    ASSERT_EQ(type, ShaderWarmupSet::GetClassTypeInfo());
    SceneObject* made = CreateObjectOfType(type, 0, MemoryCategory::Default, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(static_cast<ShaderWarmupSet*>(made)->IsWarmedUp());
    DestroySceneObject(made);
    ShutdownObjectSystem();
}

TEST(WarmupVertexFormatTest, SixtyBytesOfChannelsAllInStreamZero)
{
    const VertexFormat& format = GetWarmupVertexFormat();
    // Repeated calls return the same object.
    EXPECT_EQ(&format, &GetWarmupVertexFormat());
    uint32_t end = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        const VertexChannelLayout::Channel& c = format.GetLayout().channels[channel];
        // A channel of dimension 0 is unused. The others take 4 bytes per component, so the
        // largest end is the size of one vertex.
        if (c.dimension)
            end = std::max<uint32_t>(end, c.offset + c.dimension * 4u);
    }
    EXPECT_EQ(end, uint32_t(kWarmupVertexSize));
    // The five lowest bits are set, so channels 0 to 4 are present and no others.
    EXPECT_EQ(format.GetAvailableChannels(), 0x1Fu);
}

} // namespace
