/*
 * Checks writing a script object as JSON, creating an object from JSON and filling an existing
 * one. SetUp declares a plain class with one integer field, an abstract class and a class derived
 * from the engine object class, which stand for the accepted and the refused types. Successful
 * calls go to the functions directly; calls expected to raise go through JsonNative inside Raised,
 * which turns the managed exception into text.
 */
#include "bindings/ObjectJsonBindings.h"

#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptStrings.h"
#include "script/runtime/TestScriptRuntimeControl.h"

#include "ScriptBindingsOver.h"

namespace
{
// Fetches the function registered for this native method and casts it back to its own signature,
// so a call takes the route managed code takes.
template <auto Function, class... Args> auto JsonNative(Args... args)
{
    return ScriptTestRuntime::AsFunction<decltype(Function)>(ScriptNativeMethod<Function>())(args...);
}

class ObjectJsonBindingsTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        ScriptImage* game = runtime.Image("Game");
        plain = runtime.Class(game, "Game", "Plain");
        runtime.Control().AddField(plain, "count", runtime.CoreType("Int32"), kScriptFieldPublic);
        abstractClass = runtime.Class(game, "Game", "Shape", nullptr, kTestClassAbstract, 0x80);
        engineObject = runtime.EngineObjectClass();
        component = runtime.Class(game, "Game", "Light", engineObject);
        // The bindings know engine objects by this shared entry, so it must be set before any test
        // runs. TearDown clears it, since the class belongs to this fixture's runtime.
        EditCoreScriptClasses().EngineObjectClass = engineObject;
    }
    void TearDown() override { EditCoreScriptClasses().EngineObjectClass = nullptr; }

    // Gives direct access to the field inside the object's memory, at the offset the runtime
    // reports. The object must be an instance of plain.
    int32_t& Count(ScriptObject* object)
    {
        return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(object) +
                                           GetScriptFieldOffset(FindScriptField(plain, "count")));
    }
    ScriptObject* Text(const char* text) { return runtime.Api().NewStringFromUtf8(text); }
    // Returns the class name and message of the exception, or an empty string when the call raised
    // none.
    std::string Raised(const std::function<void()>& call)
    {
        ScriptObject* exception = runtime.CallAsManaged(call);
        return exception ? runtime.ClassNameOf(exception) + ": " + runtime.Message(exception) : std::string();
    }

    ScriptClass* plain = nullptr;
    ScriptClass* abstractClass = nullptr;
    ScriptClass* engineObject = nullptr;
    ScriptClass* component = nullptr;
};

TEST_F(ObjectJsonBindingsTest, WriteGivesTheFieldsAndRefusesOtherEngineObjects)
{
    ScriptObject* object = NewScriptObject(plain);
    Count(object) = 7;
    EXPECT_EQ(ScriptStringToStdString(WriteScriptObjectJson(object, 0)), std::string("{\"count\":7}"));
    // A non-zero flag asks for spread-out text; a line break is enough to tell it from the compact
    // form above.
    EXPECT_NE(ScriptStringToStdString(WriteScriptObjectJson(object, 1)).find('\n'), std::string::npos);
    EXPECT_EQ(ScriptStringToStdString(WriteScriptObjectJson(nullptr, 1)), std::string(""));
    ScriptObject* light = NewScriptObject(component);
    EXPECT_NE(Raised([&] { JsonNative<&WriteScriptObjectJson>(light, uint8_t(0)); }).find("Argument"),
              std::string::npos);
}

TEST_F(ObjectJsonBindingsTest, CreateRefusesNullTypesEngineObjectsAndAbstractClasses)
{
    ScriptObject* type = GetScriptTypeObject(plain);
    EXPECT_EQ(CreateScriptObjectFromJson(nullptr, type), nullptr);
    EXPECT_EQ(CreateScriptObjectFromJson(Text(""), type), nullptr);
    ScriptObject* made = CreateScriptObjectFromJson(Text("{\"count\":3}"), type);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Count(made), 3);
    EXPECT_NE(Raised([&] { JsonNative<&CreateScriptObjectFromJson>(Text("{}"), nullptr); }).find("ArgumentNull"),
              std::string::npos);
    // Looking for the class name shows that the message tells the script author which type was
    // refused.
    EXPECT_NE(Raised([&] { JsonNative<&CreateScriptObjectFromJson>(Text("{}"), GetScriptTypeObject(component)); })
                  .find("Light"),
              std::string::npos);
    EXPECT_NE(Raised([&] { JsonNative<&CreateScriptObjectFromJson>(Text("{}"), GetScriptTypeObject(abstractClass)); })
                  .find("Shape"),
              std::string::npos);
    // The text ends before the value, so parsing fails and no object is returned quietly.
    EXPECT_NE(Raised([&] { JsonNative<&CreateScriptObjectFromJson>(Text("{\"count\":"), type); }), "");
}

TEST_F(ObjectJsonBindingsTest, FillKeepsTheObjectOnEmptyTextAndOnAParseError)
{
    ScriptObject* object = NewScriptObject(plain);
    Count(object) = 5;
    FillScriptObjectFromJson(nullptr, object);
    FillScriptObjectFromJson(Text(""), nullptr);
    EXPECT_EQ(Count(object), 5);
    EXPECT_NE(Raised([&] { JsonNative<&FillScriptObjectFromJson>(Text("{}"), nullptr); }).find("ArgumentNull"),
              std::string::npos);
    // The 9 is readable before the text breaks off, yet count must stay 5: nothing may be stored
    // until the whole text has parsed.
    const std::string parse = Raised([&] { JsonNative<&FillScriptObjectFromJson>(Text("{\"count\": 9,"), object); });
    EXPECT_NE(parse.find("JSON parse error"), std::string::npos) << parse;
    EXPECT_EQ(Count(object), 5);
    FillScriptObjectFromJson(Text("{\"count\": 9}"), object);
    EXPECT_EQ(Count(object), 9);
}
} // namespace
