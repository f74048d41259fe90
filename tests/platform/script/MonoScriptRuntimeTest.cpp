// The runtime library over Mono, started as the player starts it, from a data
// folder laid out as the sample's. Mono starts once per process, so ctest runs
// every case in a process of its own.

#include "app/LogOutput.h"
#include "app/ShellServices.h"
#include "object/managed/ClassOrderTable.h"
#include "core/containers/StringArray.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptNativeMethods.h"
#include "core/log/LogMessage.h"
#include "core/script/ScriptRuntimeApi.h"
#include "core/sync/ThreadIdentity.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace
{

// The native method tests write this namespace out again inside their registration strings, as in
// GannetTests.Cases::NativeTwice, so a change here has to be made there too.
constexpr const char* kTestNamespace = "GannetTests";
// Set once and never cleared: it outlives the fixture objects, which GoogleTest makes anew for
// each case.
bool s_StartedInThisProcess = false;
// Slot 0 holds the engine's image and slot 1 the test assembly's. They are static because the
// lookups handed over in SetUp are plain functions with no fixture to ask.
ScriptImage* s_Images[2] = {};

// Answers the script manager's image lookup by slot number. An index below 0 or above 1 gives null
// instead of a read outside the array.
ScriptImage* ImageAt(int32_t index)
{
    return index >= 0 && index < 2 ? s_Images[index] : nullptr;
}

// Stands in for the script manager's class finder: it picks the loaded image whose name matches
// the assembly and asks the runtime for the class there. An assembly that matches neither image
// gives null, as does a class that the matching image does not have.
ScriptClass* FindThroughImages(const char* assembly, const char* nameSpace, const char* name)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    // The script manager names assemblies by file, the runtime its images without the extension.
    std::string file(assembly);
    // GannetEngine.dll has 16 characters, so it is cut to 12 and becomes GannetEngine. A name
    // without the extension passes through unchanged, and one that is nothing but the extension is
    // kept whole because the length must exceed 4. The comparison is case-sensitive.
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".dll") == 0)
        file.resize(file.size() - 4);
    for (ScriptImage* image : s_Images)
    {
        if (image && file == api.GetImageName(image))
            return api.FindClass(image, nameSpace, name);
    }
    return nullptr;
}

// Starts a whole script runtime for one case and takes it down again. SetUp lays out a data
// folder, loads the runtime library, opens the two assemblies, connects the lookups and finds the
// Cases class; the tests then reach managed code through Api() and CaseMethod. The order is fixed,
// since assemblies can be opened only in a started runtime and the lookups need the images. The
// process-wide statics above limit it to one start per process.
class MonoScriptRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp, and GoogleTest then leaves out the test body. Running the
        // binary directly with several cases therefore runs the first and skips the later ones.
        if (s_StartedInThisProcess)
            GTEST_SKIP() << "Mono starts once per process; ctest runs each case alone";
        // Marked before the start is tried, so a start that fails also counts and is not repeated
        // in the same process.
        s_StartedInThisProcess = true;
        const fs::path data = temp.Path() / "player_Data";
        const fs::path scripts = data / kScriptAssemblyFolderName;
        const fs::path runtime = data / kDefaultScriptRuntimeFolder;
        // The suffix is joined to the folder's name as text, not as a path, so any separator has
        // to be part of the suffix itself.
        const fs::path library = data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeLibrarySuffix);
        fs::create_directories(scripts);
        fs::create_directories(library);
        fs::create_directories(data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeConfigSuffix));
        fs::copy_file(GANNET_ENGINE_ASSEMBLY, scripts / "GannetEngine.dll");
        fs::copy_file(GANNET_MONO_TEST_ASSEMBLY, scripts / "MonoRuntimeTests.dll");
        fs::copy_file(GANNET_MONO_SCRIPT_RUNTIME_LIBRARY, library / kScriptRuntimeLibraryName);

        // Two search folders, the script assemblies and the runtime's own; the first test checks
        // that exactly two come back from the loader.
        StringArray folders;
        folders.push_back(String(scripts.c_str()));
        folders.push_back(String(runtime.c_str()));
        const String config((runtime / "etc").c_str());
        // Has to succeed before LoadAssembly, whose calls all go through the runtime's function
        // table. A failed assertion here ends SetUp and keeps the test body from running.
        ASSERT_TRUE(LoadScriptRuntime(folders, config, String((library / kScriptRuntimeLibraryName).c_str())));
        engine = LoadAssembly(scripts / "GannetEngine.dll");
        tests = LoadAssembly(scripts / "MonoRuntimeTests.dll");
        // LoadAssembly returns a value and so cannot use a fatal assertion itself. It records a
        // failure and returns null, and these two checks turn that into a stop.
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(tests, nullptr);
        // The slots are filled before the lookups are installed, so no lookup can arrive while
        // they are still empty.
        s_Images[0] = engine;
        s_Images[1] = tests;
        SetScriptManagerImageLookup(&ImageAt);
        SetScriptManagerClassFinder(&FindThroughImages);
        cases = Api().FindClass(tests, kTestNamespace, "Cases");
        ASSERT_NE(cases, nullptr);
    }
    // Undoes SetUp from the far end: the class table goes while the runtime is still up, the
    // lookups are taken out, the runtime is shut down, and its library is unloaded last.
    // GoogleTest also calls it when SetUp skipped or stopped early, so these calls can come with
    // nothing started.
    void TearDown() override
    {
        FreeCoreScriptClasses();
        SetScriptManagerClassFinder(nullptr);
        SetScriptManagerImageLookup(nullptr);
        ShutdownScriptRuntime();
        UnloadScriptRuntime();
    }

    static const ScriptRuntimeApi& Api() { return GetScriptRuntimeApi(); }

    // As the script manager loads one: the bytes, an image made from them, the
    // assembly, and the opening reference dropped again.
    static ScriptImage* LoadAssembly(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being read as a
        // function declaration. A file that cannot be opened yields an empty vector, which shows
        // in the failure message below as 0 bytes.
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Starts as a failure value, so a call that returns without writing a status is not taken
        // for a success.
        int32_t status = -1;
        ScriptImage* image = Api().OpenImageFromMemory(bytes.data(), uint32_t(bytes.size()), 1, &status, 0,
                                                       path.c_str());
        if (!image || status != 0)
        {
            ADD_FAILURE() << path << ": the image did not open (" << status << ", " << bytes.size() << " bytes)";
            return nullptr;
        }
        ScriptAssembly* assembly = Api().LoadAssemblyFromImage(image, path.c_str(), &status, 0);
        if (!assembly || status != 0)
            ADD_FAILURE() << path << ": the assembly did not load (" << status << ")";
        // Reached whether or not the assembly loaded, so the opening reference is dropped on both
        // paths.
        Api().ReleaseImage(image);
        // The image handed back is asked of the assembly, because the reference held through the
        // local one has just been given up.
        return assembly && status == 0 ? Api().GetAssemblyImage(assembly) : nullptr;
    }
    // The count of -1 matches a method whatever its number of parameters: Add with two and Throw
    // with one are both found this way. It suits names that occur once in Cases; an overloaded
    // name needs a real count.
    ScriptMethod* CaseMethod(const char* name) const
    {
        return FindScriptMethod(cases, name, -1).method;
    }
    ScriptObject* Text(const char* text) const { return Api().NewStringFromUtf8(text); }
    // Copies the text before giving the buffer back, since the runtime allocated it and has to
    // free it with its own function. A null buffer becomes an empty string.
    std::string Utf8(ScriptObject* string) const
    {
        char* text = Api().StringToUtf8(string);
        std::string copy = text ? text : "";
        Api().FreeRuntimeMemory(text);
        return copy;
    }

    TempDir temp;
    // The three pointers belong to the runtime. The fixture does not free them, and they mean
    // nothing once TearDown has shut the runtime down.
    ScriptImage* engine = nullptr;
    ScriptImage* tests = nullptr;
    ScriptClass* cases = nullptr;
};

TEST_F(MonoScriptRuntimeTest, StartsFromTheDataFolderWithTheEngineAndATestAssembly)
{
    EXPECT_STREQ(Api().GetImageName(engine), "GannetEngine");
    EXPECT_STREQ(Api().GetImageName(tests), "MonoRuntimeTests");
    EXPECT_NE(Api().GetCoreLibraryImage(), nullptr);
    EXPECT_NE(Api().FindClass(Api().GetCoreLibraryImage(), kCoreScriptNamespace, "String"), nullptr);
    EXPECT_NE(Api().GetCurrentThread(), nullptr) << "the starting thread is attached";
    ASSERT_NE(GetAbsoluteSearchFolders(), nullptr);
    EXPECT_EQ(GetAbsoluteSearchFolders()->size(), 2u);
}

TEST_F(MonoScriptRuntimeTest, FindsANestedClassByPath)
{
    ScriptClass* inner = FindScriptClassByPath("MonoRuntimeTests", kTestNamespace, "Outer/Middle/Inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(Api().GetClassName(inner), "Inner");
    EXPECT_STREQ(Api().GetClassName(Api().GetDeclaringClass(inner)), "Middle");
    // A trailing slash ends the path at the class before it, so Outer/Middle/ gives Middle. An
    // empty step in the middle of a path is no class, and the whole look-up then fails with null.
    EXPECT_EQ(FindScriptClassByPath("MonoRuntimeTests", kTestNamespace, "Outer/Middle/"),
              Api().GetDeclaringClass(inner));
    EXPECT_EQ(FindScriptClassByPath("MonoRuntimeTests", kTestNamespace, "Outer//Inner"), nullptr);
}

// Lists the methods of a class that has a generic and a plain Describe, then checks that the
// look-up by name and parameter count lands on the plain one. Pair exists only as a generic
// definition and so must not be found.
TEST_F(MonoScriptRuntimeTest, GenericMethodDefinitionsAreToldApartAndPassedOverByTheLookUp)
{
    ScriptClass* overloads = Api().FindClass(tests, kTestNamespace, "Overloads");
    ASSERT_NE(overloads, nullptr);
    std::vector<std::pair<std::string, bool>> seen;
    // The runtime keeps its place in the enumeration here. It has to start as null and be passed
    // back untouched until a null method ends the loop.
    void* iterator = nullptr;
    while (ScriptMethod* method = Api().EnumerateMethods(overloads, &iterator))
    {
        seen.emplace_back(Api().GetMethodName(method), Api().MethodIsGeneric(method) != 0);
        // A definition with open type parameters is generic but not an instance; an instance would
        // have its type arguments filled in.
        EXPECT_EQ(Api().MethodIsGenericInstance(method), 0) << seen.back().first;
    }
    // Order counts in this comparison. The generic Describe comes first, so a look-up that took
    // the first match by name would return the wrong overload and the call below could not give
    // plain 7.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"Describe", true}, {"Describe", false}, {"Pair", true}}));
    EXPECT_EQ(Api().MethodIsGeneric(CaseMethod("Add")), 0);

    // The look-up takes the plain overload, the first that is no generic definition.
    const ScriptMethodRef describe = FindScriptMethod(overloads, "Describe", 1);
    ASSERT_NE(describe.method, nullptr);
    EXPECT_EQ(Api().MethodIsGeneric(describe.method), 0);
    int32_t value = 7;
    // A value type argument is passed as the address of the value, while a string or other object
    // is passed as the object pointer itself, as the exception tests do.
    void* arguments[] = {&value};
    ScriptObject* exception = nullptr;
    ScriptObject* result = Api().InvokeMethod(describe.method, nullptr, arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    EXPECT_EQ(Utf8(result), "plain 7");
    EXPECT_EQ(FindScriptMethod(overloads, "Pair", 2).method, nullptr);
}

TEST_F(MonoScriptRuntimeTest, AnInvokedMethodReturnsABoxedIntegerAfterTheHeader)
{
    int32_t a = 20, b = 22;
    void* arguments[] = {&a, &b};
    ScriptObject* exception = nullptr;
    ScriptObject* result = Api().InvokeMethod(CaseMethod("Add"), nullptr, arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    ASSERT_NE(result, nullptr);
    int32_t value = 0;
    // The returned pointer addresses a boxed object, so the integer starts after the object
    // header. For 20 and 22 the four bytes there hold 42.
    std::memcpy(&value, reinterpret_cast<const char*>(result) + kScriptObjectHeaderSize, sizeof value);
    EXPECT_EQ(value, 42);
}

TEST_F(MonoScriptRuntimeTest, AThrownExceptionComesBackThroughTheOutParameterAndTakesApart)
{
    void* arguments[] = {Text("boom")};
    ScriptObject* exception = nullptr;
    // A call that ends in an exception returns null, so the out parameter is what tells a throw
    // from a method that has no result.
    EXPECT_EQ(Api().InvokeMethod(CaseMethod("Throw"), nullptr, arguments, &exception), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(Api().GetClassName(Api().GetObjectClass(exception)), "InvalidOperationException");

    // Fills in by hand the one table entry this test needs, instead of building the whole table.
    // It is put back to an empty reference right after use, before the details are checked.
    EditCoreScriptClasses().SplitExceptionMethod =
        FindScriptMethodByPath("GannetEngine", kEngineScriptNamespace, "Engine", "SplitException");
    ASSERT_NE(CoreScriptClasses().SplitExceptionMethod.method, nullptr);
    ScriptExceptionDetails details;
    GetScriptExceptionDetails(exception, details);
    EditCoreScriptClasses().SplitExceptionMethod = ScriptMethodRef{};
    EXPECT_NE(details.message.find("boom"), String::npos) << details.message.c_str();
    EXPECT_NE(details.rawStackTrace.find("Throw"), String::npos) << details.rawStackTrace.c_str();
}

TEST_F(MonoScriptRuntimeTest, TheEngineAssemblyHoldsTheWholeCoreTableAndFormatsTheLoggedTrace)
{
    // Capturing starts before the table is built, because each entry that cannot be found is
    // reported through the log and the loop below turns those records into failures.
    LogCapture log;
    BuildCoreScriptClasses();
    const CoreScriptClassTable& table = CoreScriptClasses();
    for (const LogCapture::Record& record : log.Records())
        ADD_FAILURE() << "missing core entry: " << record.message;
    EXPECT_NE(table.EngineObjectClass, nullptr);
    EXPECT_NE(table.WebRequestClass, nullptr) << "the optional class is there too";
    ASSERT_NE(table.FormatStackTraceMethod.method, nullptr);
    EXPECT_FALSE(table.FormatStackTraceMethod.hasThis);
    EXPECT_NE(table.InvokeHelperMethod.method, nullptr);
    EXPECT_NE(table.MoveNextHelperMethod.method, nullptr);

    void* arguments[] = {Text("boom")};
    ScriptObject* exception = nullptr;
    Api().InvokeMethod(CaseMethod("Throw"), nullptr, arguments, &exception);
    ASSERT_NE(exception, nullptr);
    // Empties the capture so that the count of one below covers the logged exception alone.
    log.Records().clear();
    LogScriptException(exception, 5, nullptr);
    ASSERT_EQ(log.Records().size(), 1u);
    const LogCapture::Record& record = log.Records()[0];
    EXPECT_EQ(record.mode, kScriptExceptionLogMode);
    EXPECT_EQ(record.instanceId, 5);
    EXPECT_NE(record.message.find("boom"), std::string::npos) << record.message;
    EXPECT_NE(record.printedStackTrace.find("at "), std::string::npos) << record.printedStackTrace;
    EXPECT_NE(record.stackTrace.find("Throw"), std::string::npos) << record.stackTrace;
    // The two traces differ in form: the printed one keeps the runtime's "at " before a call, and
    // the stored one has been through the formatter, which removes it.
    EXPECT_EQ(record.stackTrace.find("at GannetTests"), std::string::npos) << "formatted: " << record.stackTrace;

    // The move-next step of a missing enumerator answers false.
    ScriptCallContext moveNext(table.MoveNextHelperMethod);
    moveNext.PushObject(nullptr);
    // Starts at 1 so that the 0 expected afterwards must have been written by the helper. The
    // answer comes back through this pointer, which is why Invoke itself returns null.
    uint8_t more = 1;
    moveNext.PushArgPointer(&more);
    EXPECT_EQ(moveNext.Invoke(), nullptr);
    EXPECT_EQ(more, 0);
}

// Makes an object that only the returned handle knows of.
__attribute__((noinline)) ScriptHandle NewUnreferencedMarker(ScriptClass* marker, bool strong)
{
    // The plain object pointer lives in this frame only, and that is why the function must not be
    // inlined: after the return, the handle is all the caller has. A weak one does not keep the
    // object alive.
    ScriptObject* object = GetScriptRuntimeApi().NewObject(GetScriptRuntimeApi().GetCurrentDomain(), marker);
    return strong ? GetScriptRuntimeApi().NewStrongHandle(object, 1) : GetScriptRuntimeApi().NewWeakHandle(object, 1);
}

// The collector scans native stacks conservatively: old addresses left in
// dead frames would keep an object alive.
__attribute__((noinline)) void ScrubStack()
{
    // Volatile makes the compiler keep writes that nothing reads. The 16384 zeros cover the stack
    // area where recently returned calls had their frames.
    volatile char buffer[16384];
    for (size_t i = 0; i < sizeof buffer; ++i)
        buffer[i] = 0;
}

TEST_F(MonoScriptRuntimeTest, AStrongHandleKeepsItsObjectAtItsAddressAcrossAFullCollection)
{
    ScriptClass* marker = Api().FindClass(tests, kTestNamespace, "Marker");
    const ScriptHandle handle = NewUnreferencedMarker(marker, true);
    ASSERT_NE(handle, kNullScriptHandle);
    const uintptr_t before = reinterpret_cast<uintptr_t>(Api().GetHandleTarget(handle));
    // Leaves 2000 markers that nothing holds, so the full collection has garbage around the held
    // object to clear away.
    for (int i = 0; i < 2000; ++i)
        Api().NewObject(Api().GetCurrentDomain(), marker);
    ScrubStack();
    // Asking for the highest generation makes the collection a full one.
    Api().CollectGarbage(Api().GetMaxGeneration());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Api().GetHandleTarget(handle)), before);
    EXPECT_EQ(Api().GetObjectClass(Api().GetHandleTarget(handle)), marker);
    Api().FreeHandle(handle);
}

TEST_F(MonoScriptRuntimeTest, AWeakHandlesTargetBecomesNullOnceCollected)
{
    ScriptClass* marker = Api().FindClass(tests, kTestNamespace, "Marker");
    const ScriptHandle handle = NewUnreferencedMarker(marker, false);
    ASSERT_NE(handle, kNullScriptHandle);
    bool cleared = false;
    // Up to five tries, because a stale address still lying on the stack can keep the object
    // through one collection. The loop ends as soon as the target reads as null.
    for (int attempt = 0; attempt < 5 && !cleared; ++attempt)
    {
        ScrubStack();
        Api().CollectGarbage(Api().GetMaxGeneration());
        cleared = Api().GetHandleTarget(handle) == nullptr;
    }
    EXPECT_TRUE(cleared);
    Api().FreeHandle(handle);
}

// The native pointer of the base class comes first, and the derived class continues behind it.
// With a 64-bit header of two pointers, m_CachedPtr sits at 16 and the value field of Holder 8
// bytes later, at 24.
TEST_F(MonoScriptRuntimeTest, TheFirstInstanceFieldSitsAfterTheSixteenByteHeader)
{
    ScriptClass* object = Api().FindClass(engine, kEngineScriptNamespace, "Object");
    ASSERT_NE(object, nullptr);
    ScriptField* native = Api().FindField(object, "m_CachedPtr");
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(Api().GetFieldOffset(native), kScriptWrapperNativeOffset);
    ScriptClass* holder = Api().FindClass(tests, kTestNamespace, "Holder");
    EXPECT_EQ(Api().GetFieldOffset(Api().FindField(holder, "value")), kScriptWrapperNativeOffset + 8);
    EXPECT_TRUE(Api().ClassIsSubclassOf(holder, object, 0));
}

// Mono's instances: the data size runs from the instance's start to the end
// of the last instance field, a base's fields included, statics left out.
TEST_F(MonoScriptRuntimeTest, TheInstanceDataSizeEndsAtTheLastInstanceField)
{
    // PlacedChild expects the same size as PlacedFields, 56 bytes with a 16-byte header, and a
    // class without fields ends at the header itself. The array hides the fixture's member of the
    // same name within this test.
    const std::pair<const char*, int32_t> cases[] = {
        {"PlacedFields", int32_t(kScriptObjectHeaderSize) + 40},
        {"PlacedChild", int32_t(kScriptObjectHeaderSize) + 40},
        {"NoFields", int32_t(kScriptObjectHeaderSize)},
    };
    for (const auto& [name, size] : cases)
    {
        ScriptClass* klass = Api().FindClass(tests, kTestNamespace, name);
        ASSERT_NE(klass, nullptr) << name;
        EXPECT_EQ(ManagedInstanceDataSize(Api().NewObject(Api().GetCurrentDomain(), klass)), size) << name;
    }
}

// Writes the word through the runtime's setter and reads it back straight from the class record's
// memory, which shows that the reported offset can be used without a call. The address of the
// local serves only as a recognisable value.
TEST_F(MonoScriptRuntimeTest, TheClassUserDataWordRoundTripsAtTheReportedOffset)
{
    ScriptClass* holder = Api().FindClass(tests, kTestNamespace, "Holder");
    int record = 0;
    Api().SetClassUserData(holder, &record);
    const int32_t offset = Api().GetClassUserDataOffset();
    void* stored = nullptr;
    std::memcpy(&stored, reinterpret_cast<const char*>(holder) + offset, sizeof stored);
    EXPECT_EQ(stored, &record);
    EXPECT_EQ(Api().FindClass(tests, kTestNamespace, "Holder"), holder) << "one record per class";
    EXPECT_EQ(Api().GetObjectClass(Api().NewObject(Api().GetCurrentDomain(), holder)), holder);
}

int32_t NativeTwice(int32_t value)
{
    return value * 2;
}

TEST_F(MonoScriptRuntimeTest, AnInternalCallRunsTheRegisteredNativeFunction)
{
    // The name is the namespace, the class, two colons and the method, and it must be registered
    // before managed code calls it. This function raises nothing and is registered by its bare
    // address, unlike the ones that go through ScriptNativeMethod.
    RegisterNativeMethod("GannetTests.Cases::NativeTwice", reinterpret_cast<const void*>(&NativeTwice));
    int32_t value = 20;
    void* arguments[] = {&value};
    ScriptObject* exception = nullptr;
    ScriptObject* result = Api().InvokeMethod(CaseMethod("CallNative"), nullptr, arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    int32_t answer = 0;
    std::memcpy(&answer, reinterpret_cast<const char*>(result) + kScriptObjectHeaderSize, sizeof answer);
    // NativeTwice makes 40 of 20, and the managed caller adds the last 1, so 41 shows that the
    // native result travelled back through managed code.
    EXPECT_EQ(answer, 41);
}

// The runtime's buffer is copied and freed before the raise, because the raise passes control to
// the managed caller and nothing after it would run.
void NativeRaise(ScriptObject* message)
{
    char* text = GetScriptRuntimeApi().StringToUtf8(message);
    std::string copy = text ? text : "";
    GetScriptRuntimeApi().FreeRuntimeMemory(text);
    RaiseArgumentException("refused %s", copy.c_str());
}

TEST_F(MonoScriptRuntimeTest, ARaiseInANativeMethodIsCaughtByTheManagedCaller)
{
    RegisterNativeMethod("GannetTests.Cases::NativeRaise", ScriptNativeMethod<&NativeRaise>());
    void* arguments[] = {Text("this")};
    ScriptObject* exception = nullptr;
    ScriptObject* result = Api().InvokeMethod(CaseMethod("CatchRaise"), nullptr, arguments, &exception);
    // CatchRaise handles the exception itself, so none reaches the out parameter; the message
    // comes back in the returned text instead.
    ASSERT_EQ(exception, nullptr);
    EXPECT_EQ(Utf8(result), "caught: refused this");
}

constexpr int kScriptLoggedLine = 4242;

void NativeLogError(ScriptObject* message)
{
    char* text = GetScriptRuntimeApi().StringToUtf8(message);
    std::string copy = text ? text : "";
    GetScriptRuntimeApi().FreeRuntimeMemory(text);
    LogMessage(copy.c_str(), 0, "", kScriptLoggedLine, 1);
}

struct LoggedEntry
{
    std::string text;
    int line;
};
// Filled by KeepEntry, which is a plain function and has no test object to write to. Nothing
// empties it, so the expected count of three relies on the case having the process to itself.
std::vector<LoggedEntry> s_Entries;

// Takes over the text as a string of its own, since the test reads the entries after the logging
// calls have returned. A null text is kept as an empty one.
void KeepEntry(const char* entryText, int, const char*, int sourceLine, uint32_t, const SceneObject*, int32_t,
               uintptr_t)
{
    s_Entries.push_back({entryText ? entryText : "", sourceLine});
}

// An error logged by native code that a script called carries the script's
// calls; one made with no script running, or off the main thread, carries none.
TEST_F(MonoScriptRuntimeTest, AnErrorLoggedUnderAScriptCallCarriesThatScriptsStack)
{
    // Makes the test's thread the main one, the condition under which a script's stack is added to
    // an entry.
    SetMainThreadId(CurrentThreadId());
    InstallLogOutput();
    SetStackTraceMode(0, kStackTraceScriptOnly);
    SetScriptStackTraceProvider(&CollectScriptStackTrace);
    SetLogEntryHook(&KeepEntry);
    BuildCoreScriptClasses();
    RegisterNativeMethod("GannetTests.Cases::NativeLogError", ScriptNativeMethod<&NativeLogError>());

    void* arguments[] = {Text("under a script")};
    ScriptObject* exception = nullptr;
    Api().InvokeMethod(CaseMethod("ScriptThatLogs"), nullptr, arguments, &exception);
    EXPECT_EQ(exception, nullptr);
    LogMessage("no script runs", 0, "", kScriptLoggedLine, 1);
    // Any id other than this thread's own makes the same call count as off the main thread,
    // without starting a second thread. The right id is set again straight afterwards.
    SetMainThreadId(CurrentThreadId() + 1);
    Api().InvokeMethod(CaseMethod("ScriptThatLogs"), nullptr, arguments, &exception);
    SetMainThreadId(CurrentThreadId());

    SetLogEntryHook(nullptr);
    SetScriptStackTraceProvider(nullptr);
    ASSERT_EQ(s_Entries.size(), 3u);
    const std::string& traced = s_Entries[0].text;
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the entry begins with the message and a line break, with the stack after it.
    EXPECT_EQ(traced.rfind("under a script\n", 0), 0u) << traced;
    const size_t inner = traced.find("GannetTests.Cases.LogThroughNative");
    const size_t outer = traced.find("GannetTests.Cases.ScriptThatLogs");
    EXPECT_NE(inner, std::string::npos) << traced;
    EXPECT_NE(outer, std::string::npos) << traced;
    EXPECT_LT(inner, outer) << "innermost call first: " << traced;
    EXPECT_EQ(traced.find("GannetCore.Engine."), std::string::npos) << "the asking frame is left out: " << traced;
    EXPECT_EQ(s_Entries[0].line, kScriptLoggedLine) << "no source location without debug information";
    EXPECT_EQ(s_Entries[1].text, "no script runs\n");
    EXPECT_EQ(s_Entries[2].text, "under a script\n") << "off the main thread";
}

TEST_F(MonoScriptRuntimeTest, ASecondThreadAttachesCallsManagedCodeAndDetaches)
{
    ScriptMethod* add = CaseMethod("Add");
    // Starts as a non-null dummy, as does the one for after the detach, so the null expected at
    // the end must have been written by the worker. The two expected to be non-null start as null
    // for the same reason.
    ScriptThread* before = reinterpret_cast<ScriptThread*>(1);
    ScriptThread* attached = nullptr;
    ScriptThread* current = nullptr;
    ScriptThread* after = reinterpret_cast<ScriptThread*>(1);
    int32_t sum = 0;
    std::thread worker([&] {
        const ScriptRuntimeApi& api = GetScriptRuntimeApi();
        before = api.GetCurrentThread();
        // A thread has to be attached before it may call managed code, and the attachment gives it
        // a thread object of its own, different from the starting thread's.
        attached = api.AttachThread(api.GetRootDomain());
        current = api.GetCurrentThread();
        int32_t a = 1, b = 2;
        void* arguments[] = {&a, &b};
        ScriptObject* exception = nullptr;
        ScriptObject* result = api.InvokeMethod(add, nullptr, arguments, &exception);
        if (result)
            std::memcpy(&sum, reinterpret_cast<const char*>(result) + kScriptObjectHeaderSize, sizeof sum);
        api.DetachThread(attached);
        after = api.GetCurrentThread();
    });
    // The worker only stores results, and the checks follow the join, so the shared locals need no
    // lock.
    worker.join();
    EXPECT_EQ(before, nullptr);
    EXPECT_NE(attached, nullptr);
    EXPECT_EQ(current, attached);
    EXPECT_NE(attached, Api().GetCurrentThread());
    EXPECT_EQ(sum, 3);
    EXPECT_EQ(after, nullptr);
}

// The loader thread attaches and then sleeps in a wait of the engine's own,
// which the runtime knows nothing of; a full collection (as at a scene
// switch) must not wait for it.
TEST_F(MonoScriptRuntimeTest, AFullCollectionDoesNotWaitForAnAttachedThreadInANativeWait)
{
    std::mutex lock;
    std::condition_variable changed;
    bool attached = false;
    bool release = false;
    std::thread worker([&] {
        const ScriptRuntimeApi& api = GetScriptRuntimeApi();
        ScriptThread* thread = api.AttachThread(api.GetRootDomain());
        std::unique_lock<std::mutex> hold(lock);
        // Set with the mutex held and given up only inside the wait. When the test's thread sees
        // it as true, it has the mutex again, so the worker is already asleep in the native wait
        // when the collection starts.
        attached = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
        hold.unlock();
        api.DetachThread(thread);
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return attached; });
    }
    // Under a policy that waits for the thread to reach a safe point this
    // never returns, and the case fails at its time limit.
    Api().CollectGarbage(Api().GetMaxGeneration());
    {
        std::lock_guard<std::mutex> hold(lock);
        // Changed under the mutex so that the worker cannot test the flag and fall asleep between
        // the change and the notification.
        release = true;
    }
    changed.notify_all();
    worker.join();
}

// Receives a block of found objects and appends it, so results may arrive in several calls. The
// user data is the vector given to BeginReachabilityScan.
void CollectScanned(ScriptObject** objects, int32_t count, void* userData)
{
    auto* out = static_cast<std::vector<ScriptObject*>*>(userData);
    out->insert(out->end(), objects, objects + count);
}

TEST_F(MonoScriptRuntimeTest, AReachabilityScanReportsTheObjectsOfItsFilterClass)
{
    int32_t count = 3;
    void* arguments[] = {&count};
    ScriptObject* exception = nullptr;
    Api().InvokeMethod(CaseMethod("KeepMarkers"), nullptr, arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    ScriptClass* marker = Api().FindClass(tests, kTestNamespace, "Marker");
    std::vector<ScriptObject*> found;
    // A scan is begun with its filter class and callback, run, and then ended; its state is not
    // used after the end. Each further scan begins a new one.
    ScriptScanState* scan = Api().BeginReachabilityScan(marker, 2, &CollectScanned, &found);
    Api().ScanFromRoots(scan);
    Api().EndReachabilityScan(scan);
    EXPECT_GE(found.size(), 3u);
    // A set drops repeats, so equal sizes mean that no object was reported twice.
    EXPECT_EQ(std::set<ScriptObject*>(found.begin(), found.end()).size(), found.size()) << "each object once";
    for (ScriptObject* object : found)
        EXPECT_EQ(Api().GetObjectClass(object), marker);
}

// A marker made and held by a strong handle in a frame of its own, the stack
// below wiped afterwards, so that only the handle holds it.
__attribute__((noinline)) ScriptHandle MarkerHeldByAHandleOnly(ScriptClass* marker)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.NewStrongHandle(api.NewObject(api.GetRootDomain(), marker), 1);
}
// Kept out of line so that its 65536-byte buffer lies below the caller's frame, over the place
// where the marker's address was last held.
__attribute__((noinline)) void WipeStack()
{
    volatile char wiped[64 * 1024];
    std::memset(const_cast<char*>(wiped), 0, sizeof wiped);
}

// A handle on an object of the filter class is how an engine object holds its
// own wrapper, and says nothing of whether anything uses it: the scan from the
// roots leaves such handles out, and the object stays alive all the same.
TEST_F(MonoScriptRuntimeTest, AScanFromTheRootsLeavesOutHandlesOnObjectsOfItsFilterClass)
{
    int32_t count = 2;
    void* arguments[] = {&count};
    ScriptObject* exception = nullptr;
    Api().InvokeMethod(CaseMethod("KeepMarkers"), nullptr, arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    ScriptClass* marker = Api().FindClass(tests, kTestNamespace, "Marker");
    const ScriptHandle handle = MarkerHeldByAHandleOnly(marker);
    WipeStack();
    std::vector<ScriptObject*> found;
    ScriptScanState* scan = Api().BeginReachabilityScan(marker, 2, &CollectScanned, &found);
    Api().ScanFromRoots(scan);
    Api().EndReachabilityScan(scan);
    // Fetched only after the scan: the address held in a local during the scan would be a root on
    // the stack, and the object would then be found through it.
    ScriptObject* held = Api().GetHandleTarget(handle);
    ASSERT_NE(held, nullptr);
    EXPECT_GE(found.size(), 2u) << "the markers of the static array";
    EXPECT_EQ(std::count(found.begin(), found.end(), held), 0);

    // From the object itself the scan reaches it.
    found.clear();
    scan = Api().BeginReachabilityScan(marker, 2, &CollectScanned, &found);
    Api().ScanFromObject(held, scan);
    Api().EndReachabilityScan(scan);
    // The kept markers of the static array do not turn up here, because the scan starts at the one
    // object and not at the roots.
    EXPECT_EQ(found, std::vector<ScriptObject*>{held});
    Api().FreeHandle(handle);
}

// Mono can walk its heap only while the world is stopped: a scan while another
// attached thread allocates must neither corrupt the heap nor miss the kept objects.
TEST_F(MonoScriptRuntimeTest, AReachabilityScanWhileAnotherThreadAllocatesFindsTheKeptObjects)
{
    int32_t count = 5;
    void* arguments[] = {&count};
    ScriptObject* exception = nullptr;
    Api().InvokeMethod(CaseMethod("KeepMarkers"), nullptr, arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    std::thread worker([&] {
        const ScriptRuntimeApi& api = GetScriptRuntimeApi();
        ScriptThread* thread = api.AttachThread(api.GetRootDomain());
        ScriptObject* raised = nullptr;
        api.InvokeMethod(CaseMethod("Churn"), nullptr, nullptr, &raised);
        api.DetachThread(thread);
    });
    const auto churning = [&] {
        ScriptObject* result = Api().InvokeMethod(CaseMethod("Churning"), nullptr, nullptr, &exception);
        // Reads the single byte of a boxed boolean behind the header. A null result counts as not
        // started yet.
        return result && *(reinterpret_cast<const char*>(result) + kScriptObjectHeaderSize) != 0;
    };
    // Holds the scans back until the worker reports that it is allocating, so that the rounds
    // below really overlap with it.
    while (!churning())
        std::this_thread::yield();
    ScriptClass* marker = Api().FindClass(tests, kTestNamespace, "Marker");
    for (int round = 0; round < 20; ++round)
    {
        std::vector<ScriptObject*> found;
        ScriptScanState* scan = Api().BeginReachabilityScan(marker, 2, &CollectScanned, &found);
        Api().ScanFromRoots(scan);
        Api().EndReachabilityScan(scan);
        // Exactly five in every round: fewer would mean that a kept marker was missed, more that
        // something was reported twice or that an unkept marker was.
        EXPECT_EQ(found.size(), 5u) << "round " << round;
        for (ScriptObject* object : found)
            EXPECT_EQ(Api().GetObjectClass(object), marker);
    }
    // The worker's managed loop must be told to stop first, or the join would wait for it without
    // end.
    Api().InvokeMethod(CaseMethod("StopChurning"), nullptr, nullptr, &exception);
    worker.join();
}

// A crash inside the runtime fails its test program, and the runtime's report
// goes to the error output only: no dump file is left in the working folder,
// which for the tests is a folder of the source tree.
TEST_F(MonoScriptRuntimeTest, ACrashOfTheRuntimeFailsTheProcessAndLeavesNoDumpFileBehind)
{
    // In this style the child starts the test program afresh instead of going on from a fork, so
    // it runs SetUp itself and starts its own runtime.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body again from its start: the parent's folder
    // reaches it through the environment.
    constexpr const char* kFolderVariable = "GANNET_TEST_CRASH_FOLDER";
    // Unset in the parent, which makes the folder and exports its path; set in the child, which
    // has a temporary folder of its own and must still crash in the parent's.
    const char* given = std::getenv(kFolderVariable);
    const fs::path folder = given ? fs::path(given) : temp.Path() / "working";
    if (!given)
    {
        fs::create_directories(folder);
        setenv(kFolderVariable, folder.c_str(), 1);
    }
    EXPECT_EXIT(
        {
            fs::current_path(folder);
            // An object the runtime reads at an address nothing is mapped at.
            Api().GetObjectClass(reinterpret_cast<ScriptObject*>(uintptr_t(64)));
        },
        [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "");
    unsetenv(kFolderVariable);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    // The streamed name is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(MonoScriptRuntimeTest, TheQueryHitRecordTakesTheNativeRecordsFortyEightBytes)
{
    // The 3D queries fill arrays of it in place: the values first, the
    // collider reference last, as the player's record on 64-bit.
    ScriptClass* hit = Api().FindClass(engine, kEngineScriptNamespace, "RaycastHit");
    ASSERT_NE(hit, nullptr);
    // The collider reference starts 40 bytes after the point and takes 8 on 64-bit, which gives 48
    // with nothing after it. Native code that fills the array steps by this size, so a field added
    // on one side alone would shift every later record.
    EXPECT_EQ(Api().GetElementSizeOfClass(hit), 48);
    ScriptField* collider = Api().FindField(hit, "m_Collider");
    ASSERT_NE(collider, nullptr);
    // Field offsets of a value type count its boxed header.
    EXPECT_EQ(Api().GetFieldOffset(collider) - Api().GetFieldOffset(Api().FindField(hit, "m_Point")), 40u);
}

} // namespace
