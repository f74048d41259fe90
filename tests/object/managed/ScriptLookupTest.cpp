/*
 * Checks how classes, methods, fields, exception details and source locations are found, and which
 * failures leave a record in the log. The fixture builds a small class tree in one image and
 * installs a class finder that answers from a global map, which takes the place of a script
 * manager. Look-ups by name go through that finder, while those given a class walk its methods and
 * bases directly. Log output is captured per test, so that a silent failure and a logged one can
 * be told apart. The finder and the image look-up are process-wide and are removed after each
 * test.
 */
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptMemberLookup.h"

#include "files/FileSystem.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

// Global because the hooks below are plain function pointers and have no object to carry the map.
std::map<std::string, ScriptImage*> g_Images;

// Answers null for an assembly that is not in the map, so the runtime is never asked to search a
// null image.
ScriptClass* FindInImages(const char* assembly, const char* nameSpace, const char* name)
{
    const auto found = g_Images.find(assembly);
    return found == g_Images.end() ? nullptr : GetScriptRuntimeApi().FindClass(found->second, nameSpace, name);
}

// Gives the single registered image at index 0 and null at other indices or when the map is empty.
ScriptImage* FirstImage(int32_t index)
{
    return index == 0 && !g_Images.empty() ? g_Images.begin()->second : nullptr;
}

class ScriptLookupTest : public ScriptRuntimeTest
{
protected:
    // The base set-up comes first because the classes are created through its runtime. A encloses
    // B, which encloses C; Derived inherits from Base. Nesting and inheritance are kept apart so
    // that a look-up following the wrong one is noticed.
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        image = runtime.Image("Game");
        g_Images = {{"Game", image}};
        SetScriptManagerClassFinder(&FindInImages);
        outer = runtime.Class(image, "Play", "A");
        middle = runtime.Class(image, "Play", "B", nullptr, 0, 0, outer);
        inner = runtime.Class(image, "Play", "C", nullptr, 0, 0, middle);
        base = runtime.Class(image, "Play", "Base");
        derived = runtime.Class(image, "Play", "Derived", base);
    }
    void TearDown() override
    {
        // The hooks go before the map they read is emptied.
        SetScriptManagerClassFinder(nullptr);
        SetScriptManagerImageLookup(nullptr);
        g_Images.clear();
    }

    ScriptType* Int() const { return runtime.CoreType("Int32"); }

    ScriptImage* image = nullptr;
    ScriptClass* outer = nullptr;
    ScriptClass* middle = nullptr;
    ScriptClass* inner = nullptr;
    ScriptClass* base = nullptr;
    ScriptClass* derived = nullptr;
};

TEST_F(ScriptLookupTest, ClassPathsNameNestedClasses)
{
    EXPECT_EQ(FindScriptClassByPath("Game", "Play", "A"), outer);
    // Each segment is looked up among the classes nested in the one before: A comes from the
    // finder, B from A, and C from B.
    EXPECT_EQ(FindScriptClassByPath("Game", "Play", "A/B/C"), inner);
    EXPECT_EQ(FindScriptClassByPath("Game", "Play", "A/B/"), middle) << "a '/' at the end adds no segment";
    // An empty segment in the middle names no class, unlike the '/' at the end above.
    EXPECT_EQ(FindScriptClassByPath("Game", "Play", "A//B"), nullptr);
    EXPECT_EQ(FindScriptClassByPath("Game", "Play", "A/C"), nullptr) << "only classes nested directly";
    EXPECT_EQ(FindScriptClassByPath("Game", "Play", "Derived/B"), nullptr) << "nested classes of bases are not searched";
    EXPECT_EQ(FindScriptClassByPath("Other", "Play", "A/B"), nullptr);
    SetScriptManagerClassFinder(nullptr);
    EXPECT_EQ(FindScriptClassByName("Game", "Play", "A"), nullptr) << "no script manager, no class";
}

TEST_F(ScriptLookupTest, OnlyTheLoggingLookUpsLogAndAMissingClassLogsOnlyTheMethodError)
{
    LogCapture log;
    EXPECT_EQ(FindScriptClassByPath("Game", "Play", "Missing"), nullptr);
    EXPECT_TRUE(FindScriptMethodByPathQuiet("Game", "Play", "Missing", "Run").method == nullptr);
    // Both failures above have to stay silent, the path look-up as well as the quiet method
    // look-up.
    EXPECT_TRUE(log.Records().empty());

    EXPECT_EQ(FindScriptClassByPathOrLog("Game", "Play", "A/Missing"), nullptr);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 1u);
    // The message has to name all three parts asked for, with the path in full and not just the
    // segment that was missing.
    for (const char* part : {"Game", "Play", "A/Missing"})
        EXPECT_NE(log.Records()[0].message.find(part), std::string::npos) << log.Records()[0].message;

    log.Records().clear();
    EXPECT_TRUE(FindScriptMethodByPath("Game", "Play", "A/Missing", "Run").method == nullptr);
    ASSERT_EQ(log.Records().size(), 1u) << "the class look-up inside logs nothing";
    EXPECT_EQ(log.Records()[0].mode, 1u);
    // A reference into the captured records, so it is used up before they are cleared below.
    const std::string& text = log.Records()[0].message;
    const size_t method = text.find("Run"), assembly = text.find("Game"), nameSpace = text.find("Play"),
                 path = text.find("A/Missing");
    ASSERT_NE(method, std::string::npos) << text;
    ASSERT_NE(path, std::string::npos) << text;
    // The order in the text is method, assembly, namespace, class path.
    EXPECT_LT(method, assembly);
    EXPECT_LT(assembly, nameSpace);
    EXPECT_LT(nameSpace, path);

    ScriptMethod* run = runtime.Method(inner, "Run");
    log.Records().clear();
    EXPECT_EQ(FindScriptMethodByPath("Game", "Play", "A/B/C", "Run").method, run);
    // This look-up takes "A/B/C" as one plain class name, finds none and logs nothing.
    EXPECT_EQ(FindScriptMethodByClassName("Game", "Play", "A/B/C", "Run").method, nullptr) << "no path search";
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(ScriptLookupTest, SearchFlagsPickInstanceStaticParameterlessAndOwnMethods)
{
    ScriptMethod* instance = runtime.Method(derived, "Instance", {Int()});
    ScriptMethod* statik = runtime.Method(derived, "Static", {}, nullptr, nullptr, kTestMethodStatic);
    ScriptMethod* inherited = runtime.Method(base, "Inherited");
    // The overload with two parameters is registered before the one without. A search that accepts
    // either count therefore finds this one first.
    ScriptMethod* twoArgs = runtime.Method(derived, "Overload", {Int(), Int()});
    ScriptMethod* noArgs = runtime.Method(derived, "Overload");

    struct Case
    {
        const char* name;
        int32_t count;
        uint32_t flags;
        ScriptMethod* expected;
    };
    // A count of -1 accepts any number of parameters, while 0 and 2 pick one overload and 1
    // matches none. Flags are applied during the search and not to its first hit: "Overload" with
    // -1 and the no-parameters flag passes over twoArgs and finds noArgs. "Inherited" is reached
    // through the base class unless the search is kept to this class.
    const Case cases[] = {
        {"Instance", -1, 0, instance},
        {"Instance", -1, kScriptMethodStaticOnly, nullptr},
        {"Instance", -1, kScriptMethodInstanceOnly, instance},
        {"Instance", -1, kScriptMethodNoParameters, nullptr},
        {"Static", -1, kScriptMethodInstanceOnly, nullptr},
        {"Static", -1, kScriptMethodStaticOnly, statik},
        {"Inherited", -1, 0, inherited},
        {"Inherited", -1, kScriptMethodThisClassOnly, nullptr},
        {"Overload", -1, 0, twoArgs},
        {"Overload", 0, 0, noArgs},
        {"Overload", 2, 0, twoArgs},
        {"Overload", 1, 0, nullptr},
        {"Overload", -1, kScriptMethodNoParameters, noArgs},
        {"Missing", -1, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        const ScriptMethodRef found = FindScriptMethodByName(derived, c.name, c.count, c.flags);
        EXPECT_EQ(found.method, c.expected) << c.name << " " << c.count << " " << c.flags;
        if (found.method)
        {
            // Of the methods found only the static one is called without an object, and the
            // inherited one keeps its object too.
            EXPECT_EQ(found.hasThis, found.method != statik) << c.name;
        }
    }
    // A null name, like the null classes below, gives an empty result.
    EXPECT_EQ(FindScriptMethodByName(derived, nullptr, -1, 0).method, nullptr);
    EXPECT_EQ(FindScriptMethodInHierarchy(derived, "Inherited", kScriptMethodInstanceOnly).method, inherited);
    EXPECT_EQ(FindScriptMethodInHierarchy(nullptr, "Inherited", 0).method, nullptr);
    EXPECT_EQ(FindScriptMethodOfClass(nullptr, "Inherited").method, nullptr);
    // Walks from the given class up through its bases and ends before the stop class. With a null
    // stop the walk reaches Base; with Derived as both start and stop nothing is searched.
    EXPECT_EQ(FindScriptMethodBelow("Inherited", derived, nullptr).method, inherited);
    EXPECT_EQ(FindScriptMethodBelow("Inherited", derived, base).method, nullptr) << "the stop class is not searched";
    EXPECT_EQ(FindScriptMethodBelow("Instance", derived, derived).method, nullptr);
}

TEST_F(ScriptLookupTest, GenericDefinitionsAreSkippedAndUnreadableSignaturesLogTheLoadError)
{
    // Registered first under the same name, so the search meets this open definition before the
    // instance and has to go on past it.
    runtime.Method(derived, "Make", {}, nullptr, nullptr, kTestMethodGeneric);
    ScriptMethod* made = runtime.Method(derived, "Make", {}, nullptr, nullptr, kTestMethodGeneric | kTestMethodGenericInstance);
    EXPECT_EQ(FindScriptMethod(derived, "Make", -1).method, made);

    // A method of this kind is known by name, but its parameters cannot be read. The look-up then
    // gives an empty reference and reports why in the log.
    runtime.Method(derived, "Broken", {}, nullptr, nullptr, kTestMethodUnreadableSignature);
    LogCapture log;
    const ScriptMethodRef broken = FindScriptMethod(derived, "Broken", -1);
    EXPECT_EQ(broken.method, nullptr);
    EXPECT_FALSE(broken.hasThis);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, kScriptExceptionLogMode) << "logged as a managed exception";

    DynamicArray<ScriptMethodRef> methods(MemoryCategory::Temporary);
    CollectScriptMethods(derived, methods);
    for (const ScriptMethodRef& method : methods)
        EXPECT_NE(method.method, nullptr) << "a method without signature is left out";
}

TEST_F(ScriptLookupTest, GenericClassesListsAndPublicFields)
{
    // The inheritance chain runs IntBox, Box<int>, Box`1, Base. Skipping from Box<int> passes over
    // two generic classes and stops at Base, while IntBox is not generic itself and is returned at
    // once, whatever its base is.
    ScriptClass* open = runtime.Class(image, "Play", "Box`1", base, kTestClassGenericDefinition);
    ScriptClass* closed = runtime.Class(image, "Play", "Box<int>", open, kTestClassGenericInstance);
    ScriptClass* leaf = runtime.Class(image, "Play", "IntBox", closed);
    EXPECT_EQ(SkipGenericClasses(base, nullptr), base);
    EXPECT_EQ(SkipGenericClasses(closed, nullptr), base);
    EXPECT_EQ(SkipGenericClasses(closed, open), open) << "the stop class ends the walk";
    EXPECT_EQ(SkipGenericClasses(leaf, nullptr), leaf);

    ScriptClass* coreList = runtime.Class(runtime.CoreImage(), "System.Collections.Generic", "List`1");
    // Added ahead of the items field, so that taking the first field of the class would give the
    // wrong answer.
    runtime.Control().AddField(coreList, "_size", Int(), 1);
    ScriptField* items = runtime.Control().AddField(coreList, "_items", Int(), 1);
    // Same namespace and name as the core list, but in the game's image, which is what sets the
    // two apart.
    ScriptClass* ownList = runtime.Class(image, "System.Collections.Generic", "List`1");
    EXPECT_TRUE(IsScriptListClass(coreList));
    EXPECT_FALSE(IsScriptListClass(ownList)) << "the name alone is not enough";
    EXPECT_FALSE(IsScriptListClass(nullptr));
    EXPECT_EQ(GetScriptListItemsField(coreList), items);
    EXPECT_EQ(GetScriptListItemsField(ownList), nullptr);

    // The access value sits in the low four bits, and the 0x10 set beside it must not matter: 0x16
    // is public. 0x1E is not, so comparing only the low three bits, which are 6 there too, would
    // be wrong.
    for (uint32_t access = 0; access < 16; ++access)
        EXPECT_EQ(IsPublicScriptField(0x10 | access), access == 6) << access;
}

TEST_F(ScriptLookupTest, ExceptionDetailsNeedTheSplittingMethodAndItsThrowIsLogged)
{
    ScriptObject* exception = runtime.Exception("InvalidOperationException", "broke");
    ScriptExceptionDetails details;
    // A value that cannot come from the call, to show that the record is reset when no splitting
    // method is set: the texts become empty and the line -1.
    details.line = 99;
    GetScriptExceptionDetails(exception, details);
    EXPECT_TRUE(details.message.empty());
    EXPECT_TRUE(details.stackTrace.empty());
    EXPECT_TRUE(details.rawStackTrace.empty());
    EXPECT_TRUE(details.file.empty());
    EXPECT_EQ(details.line, -1);

    // A splitting method that throws: one error, and the record stays as it was.
    ScriptClass* engineClass = runtime.Class(runtime.EngineObjectClass() ? runtime.Image("GannetEngine") : image,
                                             kEngineScriptNamespace, "Engine");
    // Throws instead of splitting. The exception is created inside the call and handed out through
    // the last parameter, as a managed throw would arrive.
    ScriptMethod* split = runtime.Method(
        engineClass, "SplitException", {}, [](ScriptObject*, void**, void*, ScriptObject** thrown) -> ScriptObject* {
            *thrown = GetScriptRuntimeApi().NewExceptionByName(GetScriptRuntimeApi().GetCoreLibraryImage(),
                                                               kCoreScriptNamespace, "ArgumentException", "no");
            return nullptr;
        },
        nullptr, kTestMethodStatic);
    EditCoreScriptClasses().SplitExceptionMethod = ScriptMethodRef{split, false};
    SetScriptManagerImageLookup(&FirstImage);
    LogCapture log;
    // Filled beforehand so that a reset would show: after a throw these values stay, unlike in the
    // first call.
    details.message = "kept";
    details.line = 5;
    GetScriptExceptionDetails(exception, details);
    // Taken out right after the call, before an assertion can end the test and leave the method in
    // the shared table.
    EditCoreScriptClasses().SplitExceptionMethod = ScriptMethodRef{};
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 1u);
    // Searching backwards from position 0 can only match at the start, so the message has to begin
    // with the name of the exception class.
    EXPECT_EQ(log.Records()[0].message.rfind("ArgumentException", 0), 0u) << log.Records()[0].message;
    EXPECT_EQ(details.message, String("kept"));
    EXPECT_EQ(details.line, 5);
}

TEST_F(ScriptLookupTest, TheSourceLocationIsTheFirstOneUnlessItLiesOutsideTheProject)
{
    // The first check needs a process without a file system, so an existing one is destroyed here
    // and a new one stays in its place at the end.
    const bool hadFileSystem = HasFileSystem();
    if (hadFileSystem)
        DestroyFileSystem();
    int32_t line = 7;
    String file("unchanged");
    EXPECT_FALSE(FindScriptSourceLocation("  at A.B () in Assets/Play.cs:12", line, file));
    EXPECT_EQ(line, 7) << "without a file system nothing is written";
    EXPECT_EQ(file, String("unchanged"));

    CreateFileSystem();
    // Copied before the directory changes, so that it can be set again after the cases.
    const std::string previous = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
    // Decides what lies inside the project: relative paths and those below /project do, /build and
    // C:\build do not.
    GetFileSystem()->SetCurrentDirectory("/project");
    struct Case
    {
        std::string trace;
        bool answer;
        const char* file;
        int32_t line;
    };
    // The answer tells whether the first location lay outside the project. If so, the search goes
    // on: Engine.cs:40 is passed over for Assets\Play.cs:9, which comes back with forward slashes.
    // When no later location lies inside, as with the lone Engine.cs:40, the first one is kept and
    // the answer is still true. A trace without a location answers false and writes nothing.
    const Case cases[] = {
        {"  at A.B () in Assets/Play.cs:12\n  at C.D () in Assets/Other.cs:30", false, "Assets/Play.cs", 12},
        {"  at A.B () in C:\\build\\Engine.cs:40\n  at C.D () in Assets\\Play.cs:9", true, "Assets/Play.cs", 9},
        {"  at A.B () in /build/Engine.cs:40\n  at C.D () in /build/More.cs:41\n  at E.F () in Assets/Play.cs:3", true,
         "Assets/Play.cs", 3},
        {"  at A.B () in /build/Engine.cs:40", true, "/build/Engine.cs", 40},
        {"  at A.B () in /project/Assets/Play.cs:8\n  at C.D () in Assets/X.cs:1", false, "/project/Assets/Play.cs",
         8},
        {"  at A.B () [0x00000] <filename unknown>", false, "", -1},
    };
    for (const Case& c : cases)
    {
        // Reset for each case, because the trace without a location is checked by these values
        // staying as they are.
        line = -1;
        file.clear();
        EXPECT_EQ(FindScriptSourceLocation(c.trace.c_str(), line, file), c.answer) << c.trace;
        EXPECT_EQ(std::string(file.c_str()), c.file) << c.trace;
        EXPECT_EQ(line, c.line) << c.trace;
    }
    if (!previous.empty())
        GetFileSystem()->SetCurrentDirectory(previous.c_str());
    if (!hadFileSystem)
        DestroyFileSystem();
}

} // namespace
