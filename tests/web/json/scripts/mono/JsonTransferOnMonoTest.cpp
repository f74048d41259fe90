// Managed objects to and from JSON text, over C# classes on Mono.

#include "scene/script/mono/MonoScriptFixture.h"

#include "bindings/JsonBindings.h"
#include "bindings/ScriptBindingSupport.h"
#include "particles/bindings/ParticleScriptBindings.h"
#include "ui/imgui/ImmediateGuiModule.h"
#include "object/serialize/LayoutTreeReader.h"
#include "scene/transform/Transform.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "script/manager/ScriptTransferSteps.h"
#include "web/json/JsonWriter.h"
#include "web/json/scripts/JsonTextEntryPoints.h"
#include "web/json/scripts/JsonTransferPrograms.h"

#include <string>
#include <vector>

namespace
{

class JsonTransferOnMonoTest : public MonoScriptFixture
{
protected:
    void SetUp() override
    {
        MonoScriptFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        InstallJsonScriptBindings();
        RegisterJsonScriptBindings();
        // The curve's native side comes with the particle bindings, the style
        // class with the GUI module.
        RegisterScriptBindingTable(kParticleScriptBindings);
        RegisterImmediateGuiBindings();
        CreateImmediateGuiModule();
        guiCreated = true;
    }
    void TearDown() override
    {
        if (guiCreated)
            DestroyImmediateGuiModule();
        MonoScriptFixture::TearDown();
    }
    bool guiCreated = false;
    ScriptClass* Game(const char* name)
    {
        ScriptClass* klass = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String(name));
        EXPECT_NE(klass, nullptr) << name;
        return klass;
    }
    ScriptObject* New(const char* name) { return NewScriptObjectWithConstructor(Game(name)); }
    std::string On(ScriptObject* object, const char* method)
    {
        ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(
            object, FindScriptMethod(GetScriptObjectClass(object), method, 0));
        ScriptObject* exception = nullptr;
        ScriptObject* result = call.Invoke(&exception);
        EXPECT_EQ(exception, nullptr) << method;
        return result ? Text(result) : std::string();
    }
    // A static method of JsonCalls with object arguments.
    ScriptObject* Static(const char* method, std::vector<ScriptObject*> arguments)
    {
        ScriptCallContext call(FindScriptMethod(Game("JsonCalls"), method, int32_t(arguments.size())));
        for (ScriptObject* argument : arguments)
            call.PushObject(argument);
        ScriptObject* exception = nullptr;
        ScriptObject* result = call.Invoke(&exception);
        EXPECT_EQ(exception, nullptr) << method;
        return result;
    }
    std::string StaticText(const char* method, std::vector<ScriptObject*> arguments)
    {
        ScriptObject* result = Static(method, std::move(arguments));
        return result ? Text(result) : std::string("<null>");
    }
    ScriptObject* Str(const char* text) { return NewScriptString(text); }
    std::string Json(ScriptObject* object, bool pretty = false)
    {
        String text;
        ToJsonText(object, text, pretty, 0);
        return text.c_str();
    }
    bool Overwrite(ScriptObject* object, std::string text)
    {
        String error;
        return FromJsonTextOverwrite(text.data(), object, error, 0);
    }
    ScriptObject* Field(ScriptObject* object, const char* name)
    {
        ScriptField* field = FindScriptField(GetScriptObjectClass(object), name);
        return ReadScriptReferenceAt(reinterpret_cast<char*>(object) + GetScriptFieldOffset(field));
    }
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(JsonTransferOnMonoTest, EveryFieldKindRoundTrips)
{
    LogCapture log;
    ScriptObject* source = New("JsonAll");
    On(source, "Fill");
    const std::string text = Json(source);
    // Base class fields first; a bool as a JSON boolean, a char as a number, a
    // 32-bit enumeration as its number, a 64-bit one left out with an error.
    EXPECT_EQ(text.rfind(R"({"baseValue":7,"flag":true,"letter":90,"tiny":-3,)", 0), 0u) << text;
    EXPECT_TRUE(Contains(text, R"("mode":7,)")) << text;
    EXPECT_FALSE(Contains(text, R"("wide")")) << text;
    EXPECT_TRUE(Contains(text, R"("rect":{"serializedVersion":"2","x":1.0,)")) << text;
    EXPECT_TRUE(Contains(text, R"("matrix":{"e00":1.0,"e01":5.0,)")) << text;
    EXPECT_TRUE(Contains(text, R"("flags":[true,false])")) << text;
    EXPECT_TRUE(Contains(text, R"("counts":[10,20])")) << text;
    EXPECT_TRUE(Contains(text, R"("texture":{"fileID":0,"pathID":0})")) << text;
    bool wideLogged = false;
    for (const LogCapture::Record& record : LogCapture::Records())
        wideLogged |= Contains(record.message, "wide") && record.mode == 1;
    EXPECT_TRUE(wideLogged);

    String error;
    std::string buffer = text;
    ScriptObject* copy = FromJsonTextNew(buffer.data(), Game("JsonAll"), error, 0);
    ASSERT_NE(copy, nullptr) << error.c_str();
    // The 64-bit enumeration is not transferred: the copy keeps its default.
    std::string expected = On(source, "Describe");
    const std::string wide = "|1|";
    const size_t at = expected.find("|7" + wide);
    ASSERT_NE(at, std::string::npos) << expected;
    expected.replace(at, 5, "|7|0|");
    EXPECT_EQ(On(copy, "Describe"), expected);
    // The pretty form reads back the same.
    std::string pretty = Json(source, true);
    EXPECT_TRUE(Contains(pretty, "\n    \"baseValue\": 7,\n")) << pretty;
    ScriptObject* prettyCopy = FromJsonTextNew(pretty.data(), Game("JsonAll"), error, 0);
    ASSERT_NE(prettyCopy, nullptr);
    EXPECT_EQ(On(prettyCopy, "Describe"), expected);
}

TEST_F(JsonTransferOnMonoTest, NullFieldsAndMissingMembers)
{
    ScriptObject* object = NewScriptObject(Game("JsonAll"));
    ASSERT_NE(object, nullptr);
    // No constructor: every reference is null.
    const std::string text = Json(object);
    // A null nested class is written as its defaults and holds a new instance
    // afterwards; a null array is written empty and stays null; a null wrapper
    // writes a new instance's defaults and stays null.
    EXPECT_TRUE(Contains(text, R"("item":{"id":1,"label":"one"})")) << text;
    EXPECT_NE(Field(object, "item"), nullptr);
    EXPECT_TRUE(Contains(text, R"("numbers":[])")) << text;
    EXPECT_TRUE(Contains(text, R"("names":[])")) << text;
    EXPECT_TRUE(Contains(text, R"("text":"")")) << text;
    EXPECT_TRUE(Contains(text, R"("offsets":{"left":0,"right":0,"top":0,"bottom":0})")) << text;
    EXPECT_EQ(Field(object, "numbers"), nullptr);
    EXPECT_EQ(Field(object, "offsets"), nullptr);
    EXPECT_EQ(Field(object, "curve"), nullptr);

    ScriptObject* filled = New("JsonAll");
    On(filled, "Fill");
    const std::string before = On(filled, "Describe");
    ASSERT_TRUE(Overwrite(filled, R"({"whole":9,"offsets":{"left":8}})"));
    const std::string after = On(filled, "Describe");
    // Only the named field changes, besides the arrays of scalars and structs,
    // which become empty without their member; string and wrapper arrays stay.
    EXPECT_TRUE(Contains(after, "|9|4000000000|")) << after;
    EXPECT_TRUE(Contains(after, "|8,0|")) << after; // the wrapper's missing components take their defaults
    EXPECT_TRUE(Contains(after, "|0:-1|0|0:|0|a,bc|1|")) << after;
    EXPECT_TRUE(Contains(after, "|5five|2:six|")) << after;
    EXPECT_EQ(before.substr(0, before.find("|123456|")), after.substr(0, after.find("|9|")));
    // A parse error leaves the object as it was.
    EXPECT_FALSE(Overwrite(filled, R"({"whole":1,})"));
    EXPECT_EQ(On(filled, "Describe"), after);
}

TEST_F(JsonTransferOnMonoTest, CallbacksFormerNamesAndDepth)
{
    ScriptObject* called = New("JsonCalled");
    Json(called);
    // Before-write once for the object and once for its nested object.
    EXPECT_EQ(StaticText("Counts", {}), "1,0,1,0");
    ASSERT_TRUE(Overwrite(called, R"({"value":1,"child":{"value":2}})"));
    EXPECT_EQ(StaticText("Counts", {}), "1,1,1,1");

    // Former names count inside nested objects and elements, not at the root.
    if (!GetFormerFieldNameTable())
        CreateFormerFieldNameRegistry();
    RegisterFormerFieldName("JsonRenamed", "old", "current");
    ScriptObject* all = New("JsonAll");
    ASSERT_TRUE(Overwrite(all, R"({"renamed":{"old":5},"renamedItems":[{"old":6}]})"));
    const int32_t* nested = reinterpret_cast<const int32_t*>(
        reinterpret_cast<char*>(Field(all, "renamed")) + GetScriptFieldOffset(FindScriptField(Game("JsonRenamed"), "current")));
    EXPECT_EQ(*nested, 5);
    ScriptObject* root = New("JsonRenamed");
    ASSERT_TRUE(Overwrite(root, R"({"old":7})"));
    EXPECT_EQ(Json(root), R"({"current":0})");

    LogCapture log;
    const std::string chain = Json(New("JsonLink"));
    // Fields at depths 0 to 8 are written; past depth 7 the next link's class field is refused.
    size_t links = 0;
    for (size_t at = chain.find("\"depth\""); at != std::string::npos; at = chain.find("\"depth\"", at + 1))
        ++links;
    EXPECT_EQ(links, 9u) << chain;
    size_t warnings = 0;
    for (const LogCapture::Record& record : LogCapture::Records())
        warnings += Contains(record.message, "depth limit") ? 1 : 0;
    EXPECT_EQ(warnings, 1u);
}

TEST_F(JsonTransferOnMonoTest, ReferencesOnlyOfTheFieldsClass)
{
    auto* transform =
        static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    const std::string id = std::to_string(transform->GetInstanceId());
    ScriptObject* all = New("JsonAll");
    // A transform's id in a texture field would let texture methods run on a transform.
    ASSERT_TRUE(Overwrite(all, R"({"place":{"fileID":)" + id + R"(},"texture":{"fileID":)" + id +
                                   R"(},"textures":[{"fileID":)" + id + "}]}"));
    EXPECT_EQ(ScriptObjectInstanceId(Field(all, "place")), transform->GetInstanceId());
    EXPECT_EQ(Field(all, "texture"), nullptr);
    ScriptObject* textures = Field(all, "textures");
    ASSERT_NE(textures, nullptr);
    ASSERT_EQ(GetScriptArrayLength(textures), 1u);
    EXPECT_EQ(GetScriptArrayElementRef(textures, 0), nullptr);
    EXPECT_TRUE(Contains(Json(all), R"("place":{"fileID":)" + id + R"(,"pathID":0})"));
    DestroySceneObject(transform);
}

TEST_F(JsonTransferOnMonoTest, ScriptFacingCallsAndTheirExceptions)
{
    EXPECT_EQ(StaticText("Text", {nullptr}), "");
    EXPECT_EQ(StaticText("Text", {New("JsonEmpty")}), "{}");
    EXPECT_EQ(StaticText("Text", {New("JsonConstructed")}), R"({"a":3,"b":4})");
    EXPECT_EQ(StaticText("Pretty", {New("JsonConstructed")}), "{\n    \"a\": 3,\n    \"b\": 4\n}");
    auto* transform =
        static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    EXPECT_EQ(StaticText("TextFails", {GetOrCreateScriptObjectOfObject(transform)}), "ArgumentException");
    EXPECT_EQ(StaticText("OverwriteFails", {Str("{}"), GetOrCreateScriptObjectOfObject(transform)}),
              "ArgumentException");
    DestroySceneObject(transform);

    EXPECT_EQ(StaticText("ParseAsConstructed", {Str("{}")}), "3,4");
    EXPECT_EQ(StaticText("ParseAsConstructed", {Str(R"({"b":9})")}), "3,9");
    const std::string notObject = StaticText("ParseFails", {Str("[]"), Str("JsonConstructed")});
    EXPECT_EQ(notObject.rfind("ArgumentException:", 0), 0u) << notObject;
    EXPECT_EQ(StaticText("ParseFails", {Str(R"({"a":1,})"), Str("JsonConstructed")}).rfind("ArgumentException:", 0),
              0u);
    // No class, and an engine class a managed constructor cannot make.
    EXPECT_EQ(StaticText("ParseFails", {Str("{}"), Str("none")}).rfind("ArgumentNullException:", 0), 0u);
    EXPECT_EQ(StaticText("ParseFails", {Str("{}"), Str("Transform")}).rfind("ArgumentException:", 0), 0u);

    ScriptObject* target = New("JsonConstructed");
    Static("Overwrite", {Str(R"({"a":8})"), target});
    EXPECT_EQ(Json(target), R"({"a":8,"b":4})");
}

TEST_F(JsonTransferOnMonoTest, BuildersAddTheirProgramsToTheClassCache)
{
    ScriptTransferCache cache;
    BuildJsonWriteProgramForClass(Game("JsonConstructed"), cache, nullptr);
    BuildJsonReadProgramForClass(Game("JsonConstructed"), cache, nullptr);
    ASSERT_EQ(cache.count, 2);
    EXPECT_EQ(cache.entries[0].passCode, kScriptPassJsonWrite);
    EXPECT_EQ(cache.entries[1].passCode, kScriptPassJsonRead);
    EXPECT_EQ(cache.entries[0].steps->steps.size(), 2u);
    // The cached program is the one a run with the class's record takes.
    ScriptObject* object = New("JsonConstructed");
    JsonWriter writer(0);
    CreateJsonTransferModule();
    ScriptClassRecord* record = manager->FindClassRecord(Game("JsonConstructed"));
    if (record)
    {
        EXPECT_NE(GetScriptTransferCommands(record, kScriptPassJsonWrite), nullptr);
    }
    RunJsonWriteProgram(writer, object, Game("JsonConstructed"), record);
    DestroyJsonTransferModule();
    String text;
    writer.ToText(text, false);
    EXPECT_EQ(std::string(text.c_str()), R"({"a":3,"b":4})");
    for (int32_t i = 0; i < cache.count; ++i)
        delete cache.entries[i].steps;
}

} // namespace
