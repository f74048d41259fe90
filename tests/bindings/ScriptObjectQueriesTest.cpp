/*
 * Checks the native queries behind script calls: finding the main camera, turning script strings
 * into tag indices and shader property ids, and describing objects as text. Tests build entities,
 * managers or script objects, call a query directly and compare its answer with the native state.
 * Raises are caught as native ScriptRaise exceptions, without going through a thunk. The camera
 * hooks and the tag manager slot are global, so they are cleared again after use.
 */
#include "bindings/ScriptObjectQueries.h"

#include "gfx/shaders/ShaderPropertyName.h"
#include "object/EntityTestSupport.h"
#include "object/LayerTagManager.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptStrings.h"
#include "scene/script/ScriptComponent.h"
#include "support/ScriptTestRuntime.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

class ProbeCamera : public Behaviour
{
    GANNET_CLASS(ProbeCamera, Behaviour)
public:
    using Behaviour::Behaviour;
};

class ScriptObjectQueriesTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<ProbeCamera>({320, "ProbeCamera"});
        RegisterClass<LayerTagManager>({kLayerTagManagerClassId, "LayerTagManager", "", false, true});
        RegisterScriptComponentClass();
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        ASSERT_TRUE(runtime.Start());
    }
    void TearDown() override
    {
        // The hooks a test registers are a local variable that is gone by now. Clearing them also
        // lets the next test start without a camera library.
        SetCameraLibraryHooks(nullptr);
        EntityFixture::TearDown();
    }
    // The message of the raise that call makes; empty when it does not raise.
    template <class Call>
    static std::string RaisedBy(Call call, std::string& className)
    {
        try
        {
            call();
        }
        catch (const ScriptRaise& raise)
        {
            // Written only on a raise: after a call that does not raise, className still holds the
            // name from an earlier one.
            className = raise.className;
            return raise.message;
        }
        return std::string();
    }
    ProbeCamera* TaggedCamera(const char* name, uint16_t tag, bool enabled)
    {
        Entity* entity = MakeEntity(name);
        auto* camera = Make<ProbeCamera>();
        entity->AddComponent(camera);
        // Enabled state and tag are settled before Activate, so activation sees their final
        // values.
        camera->SetEnabled(enabled);
        entity->SetTag(tag);
        entity->Activate();
        return camera;
    }

    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
};

TEST_F(ScriptObjectQueriesTest, TheMainCameraIsTheFirstActiveEnabledOneTaggedFive)
{
    // Two decoys: one has the right tag but is disabled, the other is enabled with tag 7. That
    // leaves a single camera meeting all the conditions.
    TaggedCamera("disabled", kMainCameraTag, false);
    TaggedCamera("other tag", 7, true);
    ProbeCamera* main = TaggedCamera("main", kMainCameraTag, true);
    EXPECT_EQ(FindMainCamera(), nullptr) << "no camera library, no camera";
    const CameraLibraryHooks hooks{ProbeCamera::GetClassTypeInfo()};
    SetCameraLibraryHooks(&hooks);
    EXPECT_EQ(FindMainCamera(), main);
    main->SetEnabled(false);
    EXPECT_EQ(FindMainCamera(), nullptr);
}

TEST_F(ScriptObjectQueriesTest, TagIndicesFromScriptStrings)
{
    auto* tags = Make<LayerTagManager>();
    tags->Reset();
    SetManager(kLayerTagManagerSlot, tags);
    m_Objects.push_back(tags);
    const int32_t expected = tags->GetTagId("MainCamera");
    // Guards the comparison below: without it, two failed lookups could agree on a negative index.
    ASSERT_GE(expected, 0);
    EXPECT_EQ(TagIndexFromScriptString(NewScriptString("MainCamera")), expected);

    std::string className;
    EXPECT_EQ(RaisedBy([] { TagIndexFromScriptString(NewScriptString("Nonsense")); }, className),
              "Tag: Nonsense is not defined.");
    EXPECT_EQ(className, kEngineExceptionName);
    // A null string is a different failure from an unknown name: it raises the null reference
    // class with its own text, not the engine exception.
    EXPECT_EQ(RaisedBy([] { TagIndexFromScriptString(nullptr); }, className), kNullTagText);
    EXPECT_EQ(className, kNullReferenceExceptionName);
    SetManager(kLayerTagManagerSlot, nullptr);
}

TEST_F(ScriptObjectQueriesTest, ObjectDescriptions)
{
    EXPECT_STREQ(DescribeObjectForScript(nullptr).c_str(), "null");
    auto* texture = MakeLoose<ProbeTexture>();
    texture->SetName("wood");
    EXPECT_STREQ(DescribeObjectForScript(texture).c_str(), "wood (ProbeTexture)");

    Entity* entity = MakeEntity("hero");
    auto* script = Make<ScriptComponent>();
    entity->AddComponent(script);
    // A component is described by its entity's name, "hero", and falls back to the native class
    // name while it has no script object.
    EXPECT_STREQ(DescribeObjectForScript(script).c_str(), "hero (ScriptComponent)") << "no script instance";
    ScriptImage* game = runtime.Image("Game");
    script->SetScriptObject(NewScriptObject(runtime.Class(game, "Game", "Player", runtime.EngineObjectClass())));
    EXPECT_STREQ(DescribeObjectForScript(script).c_str(), "hero (Game.Player)");
    script->SetScriptObject(nullptr);
    // With an empty namespace the dot goes too: "Loner", not ".Loner".
    script->SetScriptObject(NewScriptObject(runtime.Class(game, "", "Loner", runtime.EngineObjectClass())));
    EXPECT_STREQ(DescribeObjectForScript(script).c_str(), "hero (Loner)");
    script->SetScriptObject(nullptr);
}

TEST_F(ScriptObjectQueriesTest, ShortAsciiPropertyNamesAreNarrowedAndOthersConverted)
{
    InitShaderPropertyNames();
    EXPECT_EQ(ShaderPropertyIdFromScriptString(nullptr), -1);
    // Counting starts here, so the totals below cover the three non-null lookups that follow.
    runtime.Control().ResetCallCounts();
    EXPECT_EQ(ShaderPropertyIdFromScriptString(NewScriptString("_MainTex")), GetShaderPropertyId("_MainTex"));
    EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_StringToUtf8), 0u);

    // 300 characters do not fit the narrow buffer: the runtime converts them.
    const std::string longName(300, 'x');
    const int32_t longId = ShaderPropertyIdFromScriptString(NewScriptString(longName.c_str()));
    EXPECT_NE(longId, -1);
    EXPECT_EQ(longId, GetShaderPropertyId(longName.c_str()));
    EXPECT_EQ(ShaderPropertyIdFromScriptString(NewScriptString("_T\xC3\xA9x")), GetShaderPropertyId("_T\xC3\xA9x"));
    // One conversion for the 300-character name and one for the name holding C3 A9, a two-byte
    // UTF-8 character: it is short, but not ASCII. "_MainTex" added none.
    EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_StringToUtf8), 2u);
    CleanupShaderPropertyNames();
}

} // namespace
