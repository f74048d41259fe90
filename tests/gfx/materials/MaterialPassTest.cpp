#include "MaterialFixture.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/DisplayScreenTexture.h"
#include "object/ManagerTable.h"
#include "support/FixedDisplay.h"
#include "support/LogCapture.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

KeywordSet Keywords(std::initializer_list<int32_t> indices)
{
    KeywordSet set;
    for (int32_t index : indices)
        set.Enable(index);
    return set;
}

} // namespace

class MaterialPassTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        SetThreadGraphicsDevice(&device);
        material = MakeMaterial(PropertyShader());
        // A pass every device records: it selects no programs.
        recordable = ModePass(kShaderPassUsePass, nullptr, "Recorded");
        material->GetShader()->GetRuntimeShader()->GetActiveSubShader()->AppendPass(recordable);
    }
    void TearDown() override
    {
        // The recordings count into the device: they go before it does.
        ForgetShaderInMaterialsNow(nullptr);
        MaterialTest::TearDown();
    }
    const uint32_t* Apply(int32_t pass = 1) { return material->ApplyPass(pass, global, 0, true); }

    StateRecordingDevice device;
    ShaderGlobalState global;
    Material* material = nullptr;
    ShaderPass* recordable = nullptr;
};

TEST_F(MaterialPassTest, TheGlobalKeywordsAreTheSameAfterwards)
{
    global.keywords = Keywords({3, 200});
    material->EnableKeyword("MATERIAL_ONLY");
    Apply();
    EXPECT_TRUE(global.keywords == Keywords({3, 200}));
    // The entry was recorded for the union.
    KeywordSet united = Keywords({3, 200});
    united.Enable(GetKeywordIndex("MATERIAL_ONLY"));
    EXPECT_NE(material->GetState()->FindPassRecord(recordable).Find(united), nullptr);
}

TEST_F(MaterialPassTest, TheFirstApplicationRecordsAndTheSecondReplays)
{
    Apply();
    EXPECT_EQ(device.passRuns, 1);
    Apply();
    EXPECT_EQ(device.passRuns, 1);
    EXPECT_EQ(device.replays, 1);

    // With draws spread over job workers the cache is not used.
    global.jobs = 1;
    Apply();
    Apply();
    EXPECT_EQ(device.passRuns, 3);
    EXPECT_EQ(device.replays, 1);
}

TEST_F(MaterialPassTest, FourKeywordSetsStayCachedLeastRecentlyUsedFirstOut)
{
    for (int32_t k = 0; k < 5; ++k)
    {
        global.keywords = Keywords({k});
        Apply();
    }
    EXPECT_EQ(device.destroyed, 1);
    PassCacheRecord& record = material->GetState()->FindPassRecord(recordable);
    EXPECT_EQ(record.Find(Keywords({0})), nullptr);
    for (int32_t k = 1; k < 5; ++k)
        EXPECT_NE(record.Find(Keywords({k})), nullptr) << k;

    // The lookups above left 4 as the newest and 1 as the oldest; a hit on 1
    // makes 2 the next to go.
    global.keywords = Keywords({1});
    Apply();
    global.keywords = Keywords({9});
    Apply();
    EXPECT_EQ(record.Find(Keywords({2})), nullptr);
    EXPECT_NE(record.Find(Keywords({1})), nullptr);
}

// A replay answers for what the indices and keywords name at the call, not
// for what they named at the last hit: a changed keyword union or another pass
// in the slot goes to its own entry.
TEST_F(MaterialPassTest, AHitFollowsTheKeywordsAndThePassInTheSlot)
{
    Apply();
    Apply();
    ASSERT_EQ(device.passRuns, 1);
    ASSERT_EQ(device.replays, 1);

    material->EnableKeyword("MATERIAL_ONLY");
    Apply();
    EXPECT_EQ(device.passRuns, 2);
    global.keywords = Keywords({5});
    Apply();
    EXPECT_EQ(device.passRuns, 3);
    material->DisableKeyword("MATERIAL_ONLY");
    global.keywords = KeywordSet();
    Apply();
    EXPECT_EQ(device.passRuns, 3);
    EXPECT_EQ(device.replays, 2);

    SubShader* sub = material->GetShader()->GetRuntimeShader()->GetActiveSubShader();
    ShaderPass* other = ModePass(kShaderPassUsePass, nullptr, "Other");
    recordable->AddReference();
    sub->RemovePassAt(1);
    sub->AppendPass(other);
    Apply();
    EXPECT_EQ(device.passRuns, 4);
    Apply();
    EXPECT_EQ(device.replays, 3);

    other->AddReference();
    sub->RemovePassAt(1);
    sub->AppendPass(recordable);
    Apply();
    EXPECT_EQ(device.passRuns, 4);
    EXPECT_EQ(device.replays, 4);
    // An entry filled through the record from outside is found as well.
    PassCacheEntry entry{};
    device.BeginStateRecording();
    ASSERT_TRUE(device.EndStateRecording(entry.recorded, nullptr));
    entry.keywords = Keywords({7});
    material->GetState()->FindPassRecord(recordable).Insert(entry);
    global.keywords = Keywords({7});
    Apply();
    EXPECT_EQ(device.passRuns, 4);
    EXPECT_EQ(device.replays, 5);
    other->Release();
}

// At shutdown every material gives back what the device recorded for it, also
// from a state someone else still holds, before the device is destroyed.
TEST_F(MaterialPassTest, ReleasingEveryMaterialsDeviceDataEmptiesEveryPassCache)
{
    Material* other = MakeMaterial(material->GetShader());
    Apply();
    other->ApplyPass(1, global, 0, true);
    global.keywords = Keywords({4});
    Apply();
    MaterialState* held = material->AcquireProperties();
    ASSERT_EQ(device.destroyed, 0);

    ReleaseAllMaterialDeviceData();
    EXPECT_EQ(device.destroyed, 3);
    EXPECT_EQ(material->GetState()->GetCachedPassCount(), 0u);
    EXPECT_EQ(other->GetState()->GetCachedPassCount(), 0u);
    EXPECT_FALSE(material->GetState()->IsBuilt());
    held->Release();

    // A later use prepares the material again.
    Apply();
    EXPECT_TRUE(material->GetState()->IsBuilt());
    EXPECT_EQ(device.passRuns, 4);
    DestroySceneObject(other);
}

// A recorded state reads the material's values at their places when it is
// replayed: a change of a value the pass's programs read is replayed with
// the new value, no recording again; a value the shader's render states read
// (which chose the states every entry holds) empties the cache, and so does a
// value that changes the sheet's layout, since places then move.
TEST_F(MaterialPassTest, AValueChangeIsReplayedInPlaceUnlessItMovesWhatEntriesHold)
{
    struct Case
    {
        const char* what;
        bool readByPass;
        bool readByRenderStates;
        bool newEntry;
        bool dropped;
    };
    const Case cases[] = {
        {"a value nothing recorded reads", false, false, false, false},
        {"a value the pass reads", true, false, false, false},
        {"a value the render states read", false, true, false, true},
        {"a value new to the sheet", true, false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Material* changed = MakeMaterial(PropertyShader(c.what));
        ShaderPass* pass = ModePass(kShaderPassUsePass, nullptr, "Recorded");
        Shader* shader = changed->GetShader();
        shader->GetRuntimeShader()->GetActiveSubShader()->AppendPass(pass);
        const int32_t id = c.newEntry ? Id("_NotDeclared") : Id("_Gloss");
        if (c.readByPass)
            pass->GetPropertyIds().Insert(id);
        if (c.readByRenderStates)
            shader->GetRuntimeShader()->GetStatePropertyIds().PushBack(id);
        device.readId = id;
        const int runs = device.passRuns;
        const int destroyed = device.destroyed;
        const int replays = device.replays;
        changed->ApplyPass(1, global, 0, true);
        changed->SetFloat(id, 0.1f);
        EXPECT_EQ(changed->GetFloat(id), 0.1f);
        changed->ApplyPass(1, global, 0, true);
        EXPECT_EQ(device.destroyed - destroyed, c.dropped ? 1 : 0);
        EXPECT_EQ(device.passRuns - runs, c.dropped ? 2 : 1);
        EXPECT_EQ(device.replays - replays, c.dropped ? 0 : 1);
        if (!c.dropped)
        {
            EXPECT_EQ(device.readValue, 0.1f) << "the replay read the value set, not the one recorded";
        }
        // Set again where the entry now lies: replayed with the new value,
        // except where the render states read it.
        changed->SetFloat(id, 0.3f);
        const int before = device.replays;
        changed->ApplyPass(1, global, 0, true);
        EXPECT_EQ(device.replays - before, c.readByRenderStates ? 0 : 1);
        if (!c.readByRenderStates)
        {
            EXPECT_EQ(device.readValue, 0.3f);
        }
        // A texture change still empties the whole cache.
        changed->SetTexture(Id("_MainTex"), nullptr);
        EXPECT_EQ(changed->GetState()->GetCachedPassCount(), 0u);
        device.readId = -1;
        DestroySceneObject(changed);
    }
}

// A changed value that the tagged pass or the shader's render states read
// makes the hashes stale; any other leaves them fresh. The tagged pass's
// answer is remembered per id, so a pass that starts reading the id after a
// first change must still count.
TEST_F(MaterialPassTest, AChangedValueMarksTheHashesStaleOnlyWhereTheyReadIt)
{
    enum Reader
    {
        kNobody,
        kRenderStates,
        kTaggedPass,
        kTaggedPassAfterAFirstChange
    };
    struct Case
    {
        const char* what;
        Reader reader;
    };
    const Case cases[] = {
        {"a value nothing hashed reads", kNobody},
        {"a value the render states read", kRenderStates},
        {"a value the tagged pass reads", kTaggedPass},
        {"a value the tagged pass reads from the second change on", kTaggedPassAfterAFirstChange},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Material* changed = MakeMaterial(PropertyShader(c.what));
        ShaderPass* pass = ModePass(kShaderPassUsePass, nullptr, "Tagged");
        RuntimeShader* runtime = changed->GetShader()->GetRuntimeShader();
        SubShader* sub = runtime->GetActiveSubShader();
        sub->AppendPass(pass);
        sub->hasTaggedPass = 1;
        sub->ownTaggedPassIndex = 1;
        if (c.reader == kRenderStates)
            runtime->GetStatePropertyIds().PushBack(Id("_Gloss"));
        if (c.reader == kTaggedPass)
            pass->GetPropertyIds().Insert(Id("_Gloss"));
        // Drawn once, so that the material has resolved its shader, and
        // with fresh hashes.
        changed->ApplyPass(1, global, 0, true);
        changed->AcquireProperties()->Release();
        ASSERT_FALSE(changed->GetState()->HashesStale());

        changed->SetFloat(Id("_Gloss"), 0.25f);
        const bool readFirst = c.reader == kRenderStates || c.reader == kTaggedPass;
        EXPECT_EQ(changed->GetState()->HashesStale(), readFirst);
        changed->AcquireProperties()->Release();

        if (c.reader == kTaggedPassAfterAFirstChange)
            pass->GetPropertyIds().Insert(Id("_Gloss"));
        changed->SetFloat(Id("_Gloss"), 0.75f);
        EXPECT_EQ(changed->GetState()->HashesStale(), c.reader != kNobody);
        EXPECT_EQ(changed->GetFloat(Id("_Gloss")), 0.75f);
        DestroySceneObject(changed);
    }
}

// An animation sets several values of one material in turn, every frame:
// each keeps its own place, including ids that share a place in the setter's
// memory, and each one's readers are answered for it and not for the one set
// before it.
TEST_F(MaterialPassTest, ValuesSetInTurnEachLandAndMarkTheHashesByTheirOwnReaders)
{
    StoredShader stored = StoredForm("Animated", {StoredSub({GrabPass("Grab")}, 0, {})});
    std::vector<int32_t> ids;
    for (int i = 0; i < 18; ++i)
    {
        const std::string name = "_Animated" + std::to_string(i);
        stored.properties.push_back(DeclaredProperty(name.c_str(), 2, 0.0f));
        ids.push_back(Id(name.c_str()));
    }
    Material* animated = MakeMaterial(Build(stored));
    ShaderPass* pass = ModePass(kShaderPassUsePass, nullptr, "Tagged");
    RuntimeShader* runtime = animated->GetShader()->GetRuntimeShader();
    SubShader* sub = runtime->GetActiveSubShader();
    sub->AppendPass(pass);
    sub->hasTaggedPass = 1;
    sub->ownTaggedPassIndex = 1;
    // Three ids of one place in the memory (ids eight apart), one read by the
    // render states and one by the tagged pass, beside two of other places.
    std::vector<int32_t> turn;
    for (const int32_t id : ids)
        if (turn.empty() || (id % 8 == turn[0] % 8 && turn.size() < 3))
            turn.push_back(id);
    ASSERT_EQ(turn.size(), 3u);
    const int32_t byStates = turn[1];
    const int32_t byTagged = turn[2];
    for (const int32_t id : ids)
        if (id % 8 != turn[0] % 8 && turn.size() < 5)
            turn.push_back(id);
    runtime->GetStatePropertyIds().PushBack(byStates);
    pass->GetPropertyIds().Insert(byTagged);
    animated->ApplyPass(1, global, 0, true);

    for (int frame = 0; frame < 3; ++frame)
    {
        for (size_t k = 0; k < turn.size(); ++k)
        {
            SCOPED_TRACE("frame " + std::to_string(frame) + ", value " + std::to_string(k));
            animated->AcquireProperties()->Release();
            ASSERT_FALSE(animated->GetState()->HashesStale());
            const float value = float(frame * 10 + int(k));
            animated->SetFloat(turn[k], value);
            EXPECT_EQ(animated->GetState()->HashesStale(), turn[k] == byStates || turn[k] == byTagged);
            for (size_t j = 0; j <= k; ++j)
                EXPECT_EQ(animated->GetFloat(turn[j]), float(frame * 10 + int(j)));
        }
    }
    DestroySceneObject(animated);
}

TEST_F(MaterialPassTest, GrabPassesAndDevicesThatDoNotRecordLeaveNothingCached)
{
    // Pass 0 is a grab pass.
    Apply(0);
    Apply(0);
    EXPECT_EQ(device.begun, 0);
    EXPECT_EQ(device.passRuns, 2);

    device.recordsStates = false;
    Apply();
    Apply();
    EXPECT_EQ(device.replays, 0);
    EXPECT_EQ(device.passRuns, 4);
}

TEST_F(MaterialPassTest, AHitAnswersTheStoredVertexVariantsChannelMask)
{
    DynamicArray<uint8_t> code(MemoryCategory::Default);
    ProgramVariant vertex("v", kProgramKindVertex, code, nullptr, KeywordSet());
    PassCacheEntry entry = {};
    entry.recorded = NewTagged<CountedStateRecording>(kRecordedDeviceStateCategory, &device.replays, &device.destroyed);
    entry.variants[kProgramKindVertex] = &vertex;
    material->AcquireProperties()->Release();
    material->GetState()->FindPassRecord(recordable).Insert(entry);

    ProgramVariant* out[kProgramKindCount] = {};
    EXPECT_EQ(material->GetState()->ApplyPassCached(global, material->GetShader(), *recordable, 1, true, nullptr, out),
              vertex.GetChannelMaskAddress());
    EXPECT_EQ(out[kProgramKindVertex], &vertex);
    material->GetState()->ClearPassCache();
}

TEST_F(MaterialPassTest, AnIndexOutsideTheShaderIsRefused)
{
    LogCapture log;
    EXPECT_EQ(material->ApplyPass(2, global, 0, true), nullptr);
    EXPECT_EQ(material->ApplyPass(-1, global, 0, true), nullptr);
    EXPECT_EQ(material->ApplyPass(0, global, 1, true), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 3u);
    EXPECT_NE(LogCapture::Records()[0].message.find("2"), std::string::npos);
    EXPECT_NE(LogCapture::Records()[0].message.find("2 passes"), std::string::npos);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_EQ(device.passRuns, 0);
}

// ---- copies, instances and built-ins ----

TEST_F(MaterialTest, AMaterialForAShader)
{
    Shader* shader = PropertyShader("Named");
    Material* material = CreateMaterialForShader(shader, kBuiltinMaterialVisibility);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetMemoryCategory(), kMaterialObjectCategory);
    EXPECT_EQ(material->GetVisibilityFlags(), kBuiltinMaterialVisibility);
    EXPECT_EQ(std::string(material->GetName()), "Named");
    EXPECT_EQ(material->GetShaderReference(), shader->GetInstanceId());
    EXPECT_EQ(material->GetSavedProperties().floats.count(Id("_Gloss")), 1u);
    EXPECT_TRUE(material->GetState()->IsBuilt());
}

TEST_F(MaterialTest, AClone)
{
    Material* source = MakeMaterial(PropertyShader());
    source->SetName("Source");
    source->SetKeywords(StringArray{"K"});
    source->SetRenderQueue(2100);
    source->SetStoredFlags(2);
    source->SetTagOverrideByName("T", "V");
    source->SetFloat(Id("_Gloss"), 0.7f);
    source->GetSavedProperties().floats[Id("_Extra")] = 5.0f;

    Material* clone = CloneMaterial(*source, 0);
    EXPECT_EQ(std::string(clone->GetName()), "Source");
    EXPECT_EQ(clone->GetKeywordText(), "K");
    EXPECT_EQ(clone->GetRenderQueue(), 2100);
    EXPECT_EQ(clone->GetStoredFlags(), 2);
    EXPECT_EQ(clone->GetTag("T", false, ""), "V");
    EXPECT_FLOAT_EQ(clone->GetFloat(Id("_Gloss")), 0.7f);
    EXPECT_FLOAT_EQ(clone->GetSavedProperties().floats.at(Id("_Extra")), 5.0f);
    EXPECT_TRUE(clone->IsKeywordEnabled("K"));
}

TEST_F(MaterialTest, PerOwnerInstances)
{
    Material* shared = MakeMaterial(PropertyShader());
    shared->SetName("Shared");
    shared->SetFloat(Id("_OnlyInSheet"), 6.0f);
    Material* owner = MakeMaterial(nullptr);

    LogCapture log;
    const auto copyMessages = []
    {
        std::vector<LogCapture::Record> found;
        for (const LogCapture::Record& record : LogCapture::Records())
            if (record.message.find("copied") != std::string::npos)
                found.push_back(record);
        return found;
    };
    Material* copy = GetMaterialInstanceFor(shared, owner, false);
    ASSERT_NE(copy, shared);
    ASSERT_EQ(copyMessages().size(), 1u);
    EXPECT_EQ(copyMessages()[0].instanceId, owner->GetInstanceId());
    EXPECT_EQ(copyMessages()[0].mode, 1u);
    EXPECT_EQ(copy->GetInstanceOwner(), owner->GetInstanceId());
    EXPECT_EQ(std::string(copy->GetName()), std::string("Shared") + kMaterialInstanceSuffix);
    // The sheet's values at once, also those only in the sheet, and an empty cache.
    EXPECT_TRUE(copy->GetState()->IsBuilt());
    EXPECT_FLOAT_EQ(copy->GetFloat(Id("_OnlyInSheet")), 6.0f);
    EXPECT_EQ(copy->GetState()->GetCachedPassCount(), 0u);
    EXPECT_EQ(copy->GetState()->owner, copy->GetInstanceId());

    EXPECT_EQ(GetMaterialInstanceFor(copy, owner, true), copy);
    Material* second = GetMaterialInstanceFor(shared, owner, true);
    EXPECT_NE(second, copy);
    EXPECT_EQ(copyMessages().size(), 1u);

    // A null owner: a material without owner is its own instance.
    EXPECT_EQ(GetMaterialInstanceFor(shared, nullptr, true), shared);
}

TEST_F(MaterialTest, CopyingPropertiesMarksTheHashesStale)
{
    Material* source = MakeMaterial(PropertyShader());
    source->SetFloat(Id("_Gloss"), 0.4f);
    Material* target = MakeMaterial(PropertyShader("Other"));
    target->AcquireProperties()->Release();
    target->CopyPropertiesFrom(*source);
    EXPECT_TRUE(target->GetState()->HashesStale());
    EXPECT_FLOAT_EQ(target->GetFloat(Id("_Gloss")), 0.4f);
}

TEST_F(MaterialPassTest, ForgettingAShaderRepointsStatesAndEmptiesCaches)
{
    Apply();
    Shader* shader = material->GetShader();
    MaterialState* held = material->AcquireProperties();
    ForgetShaderInMaterials(shader);
    EXPECT_NE(material->GetState(), held);
    EXPECT_NE(material->GetState()->shader, shader);
    EXPECT_EQ(material->GetState()->GetCachedPassCount(), 0u);
    held->Release();
}

TEST_F(MaterialTest, TheBuiltinMaterials)
{
    EXPECT_EQ(GetFallbackMaterial(), nullptr);
    CreateFallbackMaterial();
    ASSERT_NE(GetFallbackMaterial(), nullptr);
    EXPECT_EQ(GetFallbackMaterial()->GetVisibilityFlags(), kBuiltinMaterialVisibility);
    EXPECT_EQ(GetFallbackMaterial()->GetShaderReference(), 0);

    // Unknown names fall back to the default shader.
    Shader* fallback = PropertyShader("Default");
    SetDefaultShaderForTesting(fallback, nullptr);
    Material* primary = GetDefaultMaterial();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(GetDefaultMaterial(), primary);
    EXPECT_EQ(primary->GetShaderReference(), fallback->GetInstanceId());
    EXPECT_EQ(primary->GetVisibilityFlags(), kBuiltinMaterialVisibility);
    Material* secondary = GetSecondaryBuiltinMaterial();
    ASSERT_NE(secondary, nullptr);
    EXPECT_NE(secondary, primary);
    ClearBuiltinMaterials();
    EXPECT_EQ(GetFallbackMaterial(), nullptr);
}

namespace
{

class ScreenBlitTest : public MaterialTest
{
protected:
    static void RegisterBlitClasses()
    {
        RegisterMaterialClasses();
        RegisterTextureClass();
    }
    void SetUp() override
    {
        SetUpMaterialsWith(&RegisterBlitClasses);
        m_Options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, m_Options);
        InstallScreenBlitMaterialServices();
    }
    void TearDown() override
    {
        SetScreenBlitMaterialServices(nullptr);
        SetManager(kGraphicsOptionsSlot, nullptr);
        DestroySceneObject(m_Options);
        MaterialTest::TearDown();
    }
    GraphicsOptions* m_Options = nullptr;
};

} // namespace

TEST_F(ScreenBlitTest, TheBlitMaterialIsMadeOnceForTheNamedShaderWithTheScreenTexture)
{
    {
        FixedDisplay display(320, 200);
        // No shader of the blit's name: the texture is made, no material.
        EXPECT_EQ(display.PrepareScreenBlit(), nullptr);
        ASSERT_NE(display.GetScreenTexture(), nullptr);
        EXPECT_EQ(display.GetScreenMaterial(), nullptr);
    }
    Shader* blit = PropertyShader(kScreenBlitShaderName);
    m_Options->GetShaderTable().entries[blit->GetInstanceId()] = String(kScreenBlitShaderName);
    m_Options->GetShaderTable().RebuildNameIndex();
    FixedDisplay display(320, 200);
    display.PrepareScreenBlit();
    Material* material = display.GetScreenMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetShader(), blit);
    EXPECT_EQ(material->GetVisibilityFlags(), kDisplayScreenVisibilityFlags);
    EXPECT_EQ(material->GetTexture(Id(kScreenBlitMainTextureName)), display.GetScreenTexture());
    display.PrepareScreenBlit();
    EXPECT_EQ(display.GetScreenMaterial(), material);
}
