// The JSON programs of managed classes on the test script runtime: no Mono.

#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptStrings.h"
#include "script/manager/ScriptTransferSteps.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "web/json/scripts/JsonTextEntryPoints.h"
#include "web/json/scripts/JsonTransferPrograms.h"

#include <cstring>
#include <string>

namespace
{

class JsonTransferProgramsTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        ScriptImage* game = runtime.Image("Game");
        // A managed enumeration is a value type whose value__ field gives the underlying integer.
        // This one is 64 bits wide and the next one 16, because the JSON programs leave out the
        // first kind and write the second as a number.
        wide = runtime.Class(game, "Game", "Wide", nullptr, kTestClassValueType | kTestClassEnum);
        runtime.Control().AddField(wide, "value__", runtime.CoreType("Int64"), 0);
        small = runtime.Class(game, "Game", "Small", nullptr, kTestClassValueType | kTestClassEnum);
        runtime.Control().AddField(small, "value__", runtime.CoreType("Int16"), 0);
        base = runtime.Class(game, "Game", "Base");
        Public(base, "baseValue", runtime.CoreType("Int32"));
        klass = runtime.Class(game, "Game", "Fields", base);
        Public(klass, "flag", runtime.CoreType("Boolean"));
        Public(klass, "letter", runtime.CoreType("Char"));
        Public(klass, "whole", runtime.CoreType("Int32"));
        Public(klass, "big", runtime.CoreType("UInt64"));
        Public(klass, "single", runtime.CoreType("Single"));
        Public(klass, "text", runtime.CoreType("String"));
        Public(klass, "mode", runtime.TypeOf(small));
        Public(klass, "wideMode", runtime.TypeOf(wide));
        ScriptClass* int32 = runtime.CoreClass("Int32");
        Public(klass, "numbers", runtime.TypeOf(GetScriptArrayClass(int32, 1)));
        Public(klass, "names", runtime.TypeOf(GetScriptArrayClass(runtime.CoreClass("String"), 1)));
        // Added without the public flag, so the tests can show that the field is neither written
        // nor read.
        runtime.Control().AddField(klass, "hidden", runtime.CoreType("Int32"), 1);
    }
    void Public(ScriptClass* owner, const char* name, ScriptType* type)
    {
        runtime.Control().AddField(owner, name, type, kScriptFieldPublic);
    }
    // Looks in the derived class first and then in the base, which is how "baseValue" is found.
    // The offset counts from the start of the object. The name must exist in one of the two
    // classes and T must match the field's real size, since neither is checked here.
    template <class T> T& At(ScriptObject* object, const char* name)
    {
        ScriptField* field = FindScriptField(klass, name);
        if (!field)
            field = FindScriptField(base, name);
        return *reinterpret_cast<T*>(reinterpret_cast<char*>(object) + GetScriptFieldOffset(field));
    }
    std::string Json(ScriptObject* object)
    {
        String text;
        ToJsonText(object, text, false, 0);
        return text.c_str();
    }
    // Asks for the field as char because the address alone matters; the reference is then read
    // from that address.
    ScriptObject* ScriptObjectOrNull(ScriptObject* object, const char* name)
    {
        return ReadScriptReferenceAt(&At<char>(object, name));
    }
    // Takes the text by value so that the parser gets a writable buffer and the caller's string
    // stays as it was.
    bool Overwrite(ScriptObject* object, std::string text)
    {
        String error;
        return FromJsonTextOverwrite(text.data(), object, error, 0);
    }

    ScriptClass* wide = nullptr;
    ScriptClass* small = nullptr;
    ScriptClass* base = nullptr;
    ScriptClass* klass = nullptr;
};

TEST_F(JsonTransferProgramsTest, FieldsRoundTripBaseFirst)
{
    // Capturing starts before the object is written, because the error about "wideMode" is logged
    // during that step.
    LogCapture log;
    ScriptObject* object = NewScriptObject(klass);
    At<int32_t>(object, "baseValue") = 7;
    At<uint8_t>(object, "flag") = 1;
    At<uint16_t>(object, "letter") = 'Z';
    At<int32_t>(object, "whole") = -5;
    At<uint64_t>(object, "big") = 18446744073709551615ull;
    At<float>(object, "single") = 0.5f;
    StoreScriptReferenceAt(&At<char>(object, "text"), NewScriptString("quote \" here"));
    At<int16_t>(object, "mode") = 7;
    At<int64_t>(object, "wideMode") = 3;
    ScriptObject* numbers = NewScriptArray(runtime.CoreClass("Int32"), 4, 2);
    // The address is that of element 0, so index 1 is the second of the two integers. The first
    // stays 0 and the array prints as [0,42].
    static_cast<int32_t*>(ScriptArrayElementAddress(numbers, 0, 4))[1] = 42;
    StoreScriptReferenceAt(&At<char>(object, "numbers"), numbers);
    const std::string text = Json(object);
    // A bool as a boolean, a char as a number, the enumeration over a 16-bit
    // integer as its number; the 64-bit one is left out with an error; a null
    // array is written empty; the private field is not serialized.
    EXPECT_EQ(text, R"({"baseValue":7,"flag":true,"letter":90,"whole":-5,"big":18446744073709551615,"single":0.5,)"
                    R"("text":"quote \" here","mode":7,"numbers":[0,42],"names":[]})");
    bool logged = false;
    // Looks through the whole log, so other messages may be present as long as one error names the
    // field.
    for (const LogCapture::Record& record : LogCapture::Records())
        logged |= record.message.find("wideMode") != std::string::npos && record.mode == 1;
    EXPECT_TRUE(logged);
    // Writing the null array as [] did not store a new array in the object.
    EXPECT_EQ(ScriptObjectOrNull(object, "names"), nullptr);

    // Parsing works on a copy, since the original text is needed again for the comparison below.
    std::string buffer = text;
    String error;
    ScriptObject* copy = FromJsonTextNew(buffer.data(), klass, error, 0);
    ASSERT_NE(copy, nullptr) << error.c_str();
    // Compares the two objects by their JSON. This says nothing about "wideMode", which is missing
    // from both texts, and a null array would look the same as an empty one.
    EXPECT_EQ(Json(copy), text);
}

TEST_F(JsonTransferProgramsTest, MissingMembersKeepFieldsButEmptyScalarArrays)
{
    ScriptObject* object = NewScriptObject(klass);
    At<int32_t>(object, "whole") = 3;
    At<float>(object, "single") = 2.0f;
    ScriptObject* names = NewScriptArray(runtime.CoreClass("String"), int32_t(kScriptReferenceSize), 1);
    SetScriptArrayElementRef(names, 0, NewScriptString("kept"));
    StoreScriptReferenceAt(&At<char>(object, "names"), names);
    StoreScriptReferenceAt(&At<char>(object, "numbers"), NewScriptArray(runtime.CoreClass("Int32"), 4, 3));
    // Neither array has a member in this text, and "hidden" has one although it is not serialized.
    // That sets up the three cases checked next: a field that is kept, an array that is emptied
    // and a field that is ignored.
    ASSERT_TRUE(Overwrite(object, R"({"whole":9,"hidden":4})"));
    EXPECT_EQ(At<int32_t>(object, "whole"), 9);
    EXPECT_EQ(At<float>(object, "single"), 2.0f);
    EXPECT_EQ(At<int32_t>(object, "hidden"), 0);
    // The int array becomes a new empty one; the string array stays.
    ScriptObject* numbers = ScriptObjectOrNull(object, "numbers");
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(GetScriptArrayLength(numbers), 0u);
    // Compares the references themselves, so the very same array object must still be in the
    // field.
    EXPECT_EQ(ScriptObjectOrNull(object, "names"), names);
    // Members of another kind convert; text that does not parse changes nothing.
    ASSERT_TRUE(Overwrite(object, R"({"flag":1.5,"whole":"12abc","letter":65.9,"names":["a","b"]})"));
    // The fraction 1.5 counts as true and is stored as 1, the string "12abc" gives its leading
    // digits 12, and 65.9 is cut to 65, the code of 'A'.
    EXPECT_EQ(At<uint8_t>(object, "flag"), 1);
    EXPECT_EQ(At<int32_t>(object, "whole"), 12);
    EXPECT_EQ(At<uint16_t>(object, "letter"), 'A');
    EXPECT_EQ(GetScriptArrayLength(ScriptObjectOrNull(object, "names")), 2u);
    // The comma before the closing brace is a syntax error. The member "whole" stands before it,
    // yet the field keeps 12, so no field is set until the complete text has parsed.
    EXPECT_FALSE(Overwrite(object, R"({"whole":1,})"));
    EXPECT_EQ(At<int32_t>(object, "whole"), 12);
    String error;
    // This text is valid JSON, but its root is an array, which cannot fill an object: the result
    // is null and the error text is set.
    std::string notObject = "[]";
    EXPECT_EQ(FromJsonTextNew(notObject.data(), klass, error, 0), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(JsonTransferProgramsTest, BuildersAddOneProgramPerPassKind)
{
    ScriptTransferCache cache;
    BuildJsonWriteProgramForClass(klass, cache, nullptr);
    BuildJsonReadProgramForClass(klass, cache, nullptr);
    // Entries stand in the order of the two build calls. The check stops the test before it would
    // index entries that do not exist.
    ASSERT_EQ(cache.count, 2);
    EXPECT_EQ(cache.entries[0].passCode, kScriptPassJsonWrite);
    EXPECT_EQ(cache.entries[1].passCode, kScriptPassJsonRead);
    // Base field first, the 64-bit enumeration and the private field left out.
    const ScriptTransferStepList& write = *cache.entries[0].steps;
    // One base field and ten public fields of the class make eleven; without "wideMode" ten steps
    // remain, at indexes 0 to 9.
    ASSERT_EQ(write.steps.size(), 10u);
    EXPECT_STREQ(write.steps[0].data.fieldName, "baseValue");
    EXPECT_STREQ(write.steps[9].data.fieldName, "names");
    // The test built these step lists into its own local cache, so it also frees them.
    for (int32_t i = 0; i < cache.count; ++i)
        delete cache.entries[i].steps;
}

} // namespace
