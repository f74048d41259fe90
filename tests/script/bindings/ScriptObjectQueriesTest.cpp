/*
 * Runs the lookups that scripts make on native objects: the main camera, a tag's index, an
 * object's description and a shader property's id. Tables of lambdas replace the runtime's text
 * and class services, so a ScriptObject pointer here is really a std::u16string and a ScriptClass
 * pointer a FakeClass. The text lambdas note raised messages and UTF-8 conversions in two globals,
 * from which the tests tell which path a lookup took. The fixture installs the text table and
 * resets those globals for its tests; the shader property test stands outside it and does its own
 * setup and cleanup.
 */
#include "script/bindings/ScriptObjectQueries.h"

#include "gfx/shaders/ShaderPropertyName.h"
#include "object/EntityTestSupport.h"
#include "object/LayerTagManager.h"
#include "object/ManagerTable.h"
#include "script/bridge/ScriptStrings.h"
#include "script/component/ScriptComponent.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Its type info goes into the camera library hooks, so the main camera lookup can search for this
// type without a real camera class.
class ProbeCamera : public Behaviour
{
    GANNET_CLASS(ProbeCamera, Behaviour)
public:
    using Behaviour::Behaviour;
};

// Managed strings and classes of a stand-in runtime: a string is a UTF-16 text,
// a class a name and namespace.
struct FakeClass
{
    const char* name;
    const char* nameSpace;
};
std::vector<std::string> g_Raised;
int g_Utf8Conversions = 0;

// Nothing is copied: the string must outlive every use of the returned pointer, and only AsText
// may turn it back.
ScriptObject* AsScript(std::u16string& text)
{
    return reinterpret_cast<ScriptObject*>(&text);
}
std::u16string& AsText(ScriptObject* string)
{
    return *reinterpret_cast<std::u16string*>(string);
}

// The entries are matched by position: UTF-16 view with its length, new UTF-8 copy, release of
// that copy, raise, class name, class namespace.
const ScriptTextServices kFakeText = {
    [](ScriptObject* string, uint32_t* count) -> const uint16_t* {
        *count = uint32_t(AsText(string).size());
        return reinterpret_cast<const uint16_t*>(AsText(string).data());
    },
    [](ScriptObject* string) -> char* {
        ++g_Utf8Conversions;
        // Enough for the tests' texts: every unit above 127 becomes '?'.
        const std::u16string& text = AsText(string);
        // One char more than the text has units, for the terminating zero. The array form of new
        // pairs with the delete[] in the release entry below.
        char* out = new char[text.size() + 1];
        for (size_t i = 0; i < text.size(); ++i)
            out[i] = text[i] < 128 ? char(text[i]) : '?';
        out[text.size()] = 0;
        return out;
    },
    [](char* text) { delete[] text; },
    [](const char* message) { g_Raised.push_back(message); },
    [](ScriptClass* klass) { return reinterpret_cast<FakeClass*>(klass)->name; },
    [](ScriptClass* klass) { return reinterpret_cast<FakeClass*>(klass)->nameSpace; },
};

FakeClass g_PlayerClass{"Player", "Game"};
// Every object is answered with g_PlayerClass, whatever its pointer. The null entries mean that
// these tests can only cover lookups that need the class of an object and nothing else.
const ScriptClassServices kFakeClasses = {
    [](ScriptObject*) { return reinterpret_cast<ScriptClass*>(&g_PlayerClass); }, nullptr, nullptr, nullptr,
    nullptr, nullptr};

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
        SetScriptTextServices(&kFakeText);
        // The globals outlive a test, so counts from an earlier one would otherwise leak into this
        // one.
        g_Raised.clear();
        g_Utf8Conversions = 0;
    }
    void TearDown() override
    {
        // These settings are process-wide. The camera hooks point at a local of the test body, so
        // they must not stay installed for a later test.
        SetScriptTextServices(nullptr);
        SetScriptClassServices(nullptr);
        SetCameraLibraryHooks(nullptr);
        EntityFixture::TearDown();
    }
    // Enabled state and tag are set before the entity is activated, so activation already sees
    // their final values.
    ProbeCamera* TaggedCamera(const char* name, uint16_t tag, bool enabled)
    {
        Entity* entity = MakeEntity(name);
        auto* camera = Make<ProbeCamera>();
        entity->AddComponent(camera);
        camera->SetEnabled(enabled);
        entity->SetTag(tag);
        entity->Activate();
        return camera;
    }
};

TEST_F(ScriptObjectQueriesTest, TheMainCameraIsTheFirstActiveEnabledOneTaggedFive)
{
    // Two decoys come before the right camera: one has the tag but is disabled, the other is
    // enabled with tag 7. Finding main therefore shows that both conditions are checked.
    TaggedCamera("disabled", kMainCameraTag, false);
    TaggedCamera("other tag", 7, true);
    ProbeCamera* main = TaggedCamera("main", kMainCameraTag, true);
    EXPECT_EQ(FindMainCamera(), nullptr) << "no camera library, no camera";
    const CameraLibraryHooks hooks{ProbeCamera::GetClassTypeInfo()};
    SetCameraLibraryHooks(&hooks);
    EXPECT_EQ(FindMainCamera(), main);
    // The first decoy carries the tag but is still disabled, so no candidate is left.
    main->SetEnabled(false);
    EXPECT_EQ(FindMainCamera(), nullptr);
}

TEST_F(ScriptObjectQueriesTest, TagIndicesFromScriptStrings)
{
    auto* tags = Make<LayerTagManager>();
    tags->Reset();
    SetManager(kLayerTagManagerSlot, tags);
    m_Objects.push_back(tags);
    std::u16string known(u"MainCamera");
    const int32_t expected = tags->GetTagId("MainCamera");
    // If the tag were missing, the expected value could be -1 and a failed lookup would pass the
    // comparison below.
    ASSERT_GE(expected, 0);
    EXPECT_EQ(TagIndexFromScriptString(AsScript(known)), expected);
    EXPECT_TRUE(g_Raised.empty());

    std::u16string unknown(u"Nonsense");
    EXPECT_EQ(TagIndexFromScriptString(AsScript(unknown)), -1);
    EXPECT_EQ(TagIndexFromScriptString(nullptr), -1);
    // Each failed lookup raises one message, in call order: the unknown tag's text names it, the
    // null string gets the fixed text. The assert guards the indexing.
    ASSERT_EQ(g_Raised.size(), 2u);
    EXPECT_NE(g_Raised[0].find("Nonsense"), std::string::npos) << g_Raised[0];
    EXPECT_EQ(g_Raised[1], kNullTagText);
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
    // A component is described by its entity's name, and without a script instance by its native
    // class.
    EXPECT_STREQ(DescribeObjectForScript(script).c_str(), "hero (ScriptComponent)") << "no script instance";
    SetScriptClassServices(&kFakeClasses);
    // The class lambda ignores the object, so this pointer only has to say that an instance
    // exists.
    script->SetScriptObject(reinterpret_cast<ScriptObject*>(&g_PlayerClass));
    EXPECT_STREQ(DescribeObjectForScript(script).c_str(), "hero (Game.Player)");
    // An empty namespace must also drop the dot. The class is a global, so the namespace is put
    // back afterwards.
    g_PlayerClass.nameSpace = "";
    EXPECT_STREQ(DescribeObjectForScript(script).c_str(), "hero (Player)");
    g_PlayerClass.nameSpace = "Game";
    script->SetScriptObject(nullptr);
}

TEST(ScriptShaderPropertyTest, ShortAsciiNamesAreNarrowedAndOthersConverted)
{
    InitShaderPropertyNames();
    SetScriptTextServices(&kFakeText);
    g_Utf8Conversions = 0;
    EXPECT_EQ(ShaderPropertyIdFromScriptString(nullptr), -1);

    std::u16string shortName(u"_MainTex");
    EXPECT_EQ(ShaderPropertyIdFromScriptString(AsScript(shortName)), GetShaderPropertyId("_MainTex"));
    // Still zero, so the short ASCII name was narrowed without asking the runtime for a UTF-8
    // copy.
    EXPECT_EQ(g_Utf8Conversions, 0);

    // 300 characters do not fit the narrow buffer: the runtime converts them.
    std::u16string longName(300, u'x');
    const int32_t longId = ShaderPropertyIdFromScriptString(AsScript(longName));
    EXPECT_NE(longId, -1);
    EXPECT_EQ(longId, GetShaderPropertyId(std::string(300, 'x').c_str()));
    std::u16string wide(u"_T\u00e9x");
    EXPECT_NE(ShaderPropertyIdFromScriptString(AsScript(wide)), -1);
    EXPECT_EQ(g_Utf8Conversions, 2);
    SetScriptTextServices(nullptr);
    CleanupShaderPropertyNames();
}

} // namespace
