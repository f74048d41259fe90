/*
 * Tests the script bindings for archives, asset requests, asynchronous operations and dependency
 * manifests, on a package fixture extended with stand-alone script classes and a cache root. Cases
 * that expect an answer mostly call a binding directly, while those that expect a script exception
 * run it under Raised. An asynchronous load returns a managed wrapper around a native operation;
 * asking it for the result normally drives the load to its end, and the test then releases the
 * operation itself. Teardown order matters: jobs stop first, then the loader goes, then the
 * packages, then the mount handler.
 */
#include "files/ArchiveTestSupport.h"
#include "resources/packages/PackageTestSupport.h"

#include "app/JobSystem.h"
#include "files/ArchiveMountHandler.h"
#include "files/CacheFolderManager.h"
#include "resources/AsyncLoader.h"
#include "resources/DependencyManifest.h"
#include "bindings/ArchiveBindings.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptStrings.h"
#include "support/LogCapture.h"
#include "support/StoredObjectsFile.h"
#include "support/TestCacheRoot.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

GANNET_DEFINE_TRANSFER_ENTRIES(PackageThingA)
GANNET_DEFINE_TRANSFER_ENTRIES(PackageThingB)
GANNET_DEFINE_TRANSFER_ENTRIES(PackageThingC)
GANNET_DEFINE_TRANSFER_ENTRIES(PackageScript)

namespace
{

// The binding is a template argument, so each one gets a thunk of its own with a static Call.
#define NATIVE(function) ScriptNativeThunk<&function>::Call
constexpr const char* kNullReference = "System.NullReferenceException";
constexpr const char* kInvalidOperation = "System.InvalidOperationException";

// The class finder is a lambda without captures and cannot reach fixture members, so SetUp leaves
// the two request classes here for it.
ScriptClass* g_CreateRequestClass = nullptr;
ScriptClass* g_AssetRequestClass = nullptr;

// An operation whose activation switch the bindings reach.
class SwitchOperation : public AsyncOperation
{
public:
    bool IsCompletionAllowed() const override { return allowed; }
    void SetCompletionAllowed(bool value) override { allowed = value; }
    bool allowed = true;
};

class ArchiveBindingsTest : public PackageFixture
{
protected:
    void SetUp() override
    {
        // Set before the base set-up, so that whatever the base starts already finds the test's
        // cache root.
        UseTestCacheRoot();
        PackageFixture::SetUp();
        // Waits for the cache index, so that no indexing is still under way when a test body
        // begins.
        GetCacheFolderManager()->GetCurrentCache()->WaitForIndex();
        ScriptImage* engine = runtime.Image("GannetEngine");
        wrapperClass = runtime.EngineObjectClass();
        ScriptClass* operationClass = runtime.Class(engine, "GannetCore", "AsyncOperation");
        // The field sits on the base class; both request classes below name that class as parent,
        // so their wrappers can hold a native operation too.
        runtime.Control().AddField(operationClass, "m_Ptr", runtime.CoreType("IntPtr"), 0);
        g_CreateRequestClass = runtime.Class(engine, "GannetCore", "AssetArchiveCreateRequest", operationClass);
        g_AssetRequestClass = runtime.Class(engine, "GannetCore", "AssetArchiveRequest", operationClass);
        // Only the class name is compared. Any other class is answered with null, which is why a
        // loaded archive gets no managed object in these tests.
        SetScriptManagerClassFinder([](const char*, const char*, const char* name) -> ScriptClass* {
            if (std::strcmp(name, "AssetArchiveCreateRequest") == 0)
                return g_CreateRequestClass;
            if (std::strcmp(name, "AssetArchiveRequest") == 0)
                return g_AssetRequestClass;
            return nullptr;
        });
        operationObjectClass = operationClass;
    }
    void TearDown() override
    {
        // Removed first, because the finder hands out classes of a runtime that is about to be
        // torn down.
        SetScriptManagerClassFinder(nullptr);
        // A failed load is done before its job has handed it to the loader: the
        // jobs stop first, so that none reaches a loader already gone.
        DestroyJobSystem();
        DestroyAsyncLoader();
        // Live returns a copy, so unloading packages inside the loop does not disturb the
        // iteration.
        for (SceneObject* object : Live(AssetPackage::GetClassTypeInfo()))
            AssetPackage::Unload(static_cast<AssetPackage*>(object), true);
        DestroyArchiveMountHandler();
        PackageFixture::TearDown();
    }
    void RegisterMoreClasses() override
    {
        // The manifest test creates its object from this type, so the class has to be registered
        // besides those of the base fixture.
        RegisterClass<DependencyManifest>({kDependencyManifestClassId, "DependencyManifest"});
    }

    // Copies the result into an ordinary vector, a snapshot that stays as it is when objects are
    // created or destroyed later.
    static std::vector<SceneObject*> Live(const TypeInfo* type)
    {
        DynamicArray<SceneObject*> live(MemoryCategory::Temporary);
        CollectObjectsOfClass(type, live, false);
        return std::vector<SceneObject*>(live.begin(), live.end());
    }
    // Without a class the wrapper is a plain engine object. It only points at the native object: a
    // test that wraps an operation still has to release it.
    ScriptObject* Wrap(void* native, ScriptClass* klass = nullptr)
    {
        ScriptObject* wrapper = NewScriptObject(klass ? klass : wrapperClass);
        SetScriptWrapperTarget(wrapper, native);
        return wrapper;
    }
    ScriptObject* Text(const char* text) const { return runtime.Api().NewStringFromUtf8(text); }
    ScriptObject* ByteArray(const Bytes& bytes) const
    {
        ScriptObject* array = NewScriptArray(runtime.CoreClass("Byte"), 1, uint32_t(bytes.size()));
        // An empty array has no element 0 to take the address of, so the copy is skipped.
        if (!bytes.empty())
            std::memcpy(ScriptArrayElementAddress(array, 0, 1), bytes.data(), bytes.size());
        return array;
    }
    // A null array yields an empty vector, so a test for empty does not tell a null answer from an
    // array of length 0.
    static std::vector<std::string> Strings(ScriptObject* array)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; array && i < GetScriptArrayLength(array); ++i)
            out.emplace_back(ScriptStringToStdString(GetScriptArrayElementRef(array, i)).c_str());
        return out;
    }
    // Gives the class name and message of the exception the call raised, or two empty strings when
    // it raised none. Comparing the first part with "" therefore checks that nothing was thrown.
    template <class Call> std::pair<std::string, std::string> Raised(Call call) const
    {
        ScriptObject* exception = runtime.CallAsManaged(call);
        if (!exception)
            return {};
        return {runtime.ClassNameOf(exception), runtime.Message(exception)};
    }
    // A streamed package whose one serialized file holds a package object and a thing.
    Bytes StreamedPackage(const std::string& entry)
    {
        // The objects are saved to disk and read back as bytes, which then become the single entry
        // of the archive.
        StoredObjectsFile file;
        file.Add(1, kAssetPackageClassId);
        file.Add(2, kThingA);
        const std::string path = dir / "serialized.tmp";
        EXPECT_TRUE(file.Save(path));
        return BuildLegacyArchive(true, 3, {{entry, ReadBytesFromFile(path)}});
    }
    // A package of three stored things (read on demand) under lower-case paths.
    AssetPackage* ThingPackage(bool scenesOnly)
    {
        PackageTestFile file;
        // File ids run from 1 to 3 while the paths array starts at 0, hence paths[i - 1] below: id
        // 2 becomes assets/two.thing.
        for (int64_t i = 1; i <= 3; ++i)
            file.Add(i, kThingA);
        const std::string path = dir / "things.assets";
        EXPECT_TRUE(file.Save(path));
        AssetPackage* package = NewPackage();
        const char* paths[] = {"assets/one.thing", "assets/two.thing", "assets/three.thing"};
        // The two zeros give each asset an empty preload range, so nothing is listed to load ahead
        // of it. The lookup is built only after the last insertion, since it has to cover all
        // three.
        for (int64_t i = 1; i <= 3; ++i)
            package->GetContainer().emplace(String(paths[i - 1]), AssetInfo{0, 0, Id(path, i)});
        package->SetStoredFlag(scenesOnly);
        package->BuildLookup();
        return package;
    }

    ScriptClass* wrapperClass = nullptr;
    ScriptClass* operationObjectClass = nullptr;
};

TEST_F(ArchiveBindingsTest, InvalidBytesFailSynchronouslyAndFinishTheAsynchronousRequestAsFailed)
{
    LogCapture log;
    const Bytes junk(64, 0x5A);
    EXPECT_EQ(ArchiveLoadFromMemory(ByteArray(junk), 0), nullptr);
    // A null array is treated as a failed load: the answer is null and not an exception.
    EXPECT_EQ(ArchiveLoadFromMemory(nullptr, 0), nullptr);
    EXPECT_TRUE(Live(AssetPackage::GetClassTypeInfo()).empty());

    // Bad bytes still give a request object. The failure shows only later, as a request that is
    // done but whose archive is null.
    ScriptObject* request = ArchiveLoadFromMemoryAsync(ByteArray(junk), 0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(runtime.ClassNameOf(request), "GannetCore.AssetArchiveCreateRequest");
    // The result pumps the loader until the failed request is done.
    EXPECT_EQ(ArchiveRequestGetArchive(request), nullptr);
    EXPECT_EQ(AsyncOperationIsDone(request), 1);
    EXPECT_TRUE(Live(AssetPackage::GetClassTypeInfo()).empty());
    EXPECT_FALSE(LogCapture::Records().empty());
    // The managed request holds the operation until its domain goes.
    static_cast<AsyncOperation*>(GetScriptWrapperTarget(request))->Release();
}

TEST_F(ArchiveBindingsTest, ArchivesLoadFromMemoryAndFromFileOnTheCallerAndThroughTheLoader)
{
    const Bytes bytes = StreamedPackage("CAB-bound");
    const std::string path = dir / "bound.pak";
    // Sixteen filler bytes stand before the archive, so the file loads succeed only if they honour
    // the offset of 16 they are given.
    Bytes padded(16, 0xEE);
    padded.insert(padded.end(), bytes.begin(), bytes.end());
    WriteBytesToFile(path, padded);
    // The returned value is not used; the call is there so that the job system exists before the
    // first asynchronous load.
    GetJobSystem();
    // Both sources go through the same checks. The lambdas only capture by reference and build
    // their arrays and strings when the loop calls them.
    const std::function<ScriptObject*()> loads[] = {
        [&] { return ArchiveLoadFromMemoryAsync(ByteArray(bytes), 0); },
        [&] { return ArchiveLoadFromFileAsync(Text(path.c_str()), 0, 16); },
    };
    for (const auto& load : loads)
    {
        ScriptObject* request = load();
        ASSERT_NE(request, nullptr);
        // Archives have no managed class here: the archive shows as a live package.
        ArchiveRequestGetArchive(request);
        EXPECT_EQ(AsyncOperationIsDone(request), 1);
        std::vector<SceneObject*> live = Live(AssetPackage::GetClassTypeInfo());
        ASSERT_EQ(live.size(), 1u);
        // Unloaded within the loop, so that the next load starts from no live package and a count
        // of 1 proves that it made its own.
        AssetPackage::Unload(static_cast<AssetPackage*>(live[0]), true);
        static_cast<AsyncOperation*>(GetScriptWrapperTarget(request))->Release();
    }
    ArchiveLoadFromFile(Text(path.c_str()), 0, 16);
    ASSERT_EQ(Live(AssetPackage::GetClassTypeInfo()).size(), 1u);
    // The package from the file goes first, so the count of 1 below belongs to the load from
    // memory. That last package is left for TearDown.
    AssetPackage::Unload(static_cast<AssetPackage*>(Live(AssetPackage::GetClassTypeInfo())[0]), true);
    ArchiveLoadFromMemory(ByteArray(bytes), 0);
    EXPECT_EQ(Live(AssetPackage::GetClassTypeInfo()).size(), 1u);
}

TEST_F(ArchiveBindingsTest, ContainsIgnoresCaseAndAnEmptyNameLoadsEveryAsset)
{
    AssetPackage* package = ThingPackage(false);
    ScriptObject* self = Wrap(package);
    // The stored paths are in lower case, so this matches only if the binding ignores the case of
    // the name it is given.
    EXPECT_EQ(ArchiveContains(self, Text("Assets/One.THING")), 1);
    EXPECT_EQ(ArchiveContains(self, Text("assets/four.thing")), 0);
    EXPECT_EQ(ArchiveIsStreamedSceneArchive(self), 0);
    ScriptObject* type = GetScriptTypeObject(FakeScriptRuntime::ClassA());
    // An empty name means no filter by name: all three stored things match the type. The full path
    // below narrows the result to one.
    ScriptObject* all = ArchiveLoadAssets(self, Text(""), type);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(GetScriptArrayLength(all), 3u);
    ScriptObject* one = ArchiveLoadAssets(self, Text("assets/two.thing"), type);
    EXPECT_EQ(GetScriptArrayLength(one), 1u);
    // The names come back sorted, with "three" before "two", although the package was filled in
    // the order one, two, three.
    EXPECT_EQ(Strings(ArchiveGetAllAssetNames(self)),
              (std::vector<std::string>{"assets/one.thing", "assets/three.thing", "assets/two.thing"}));
    EXPECT_TRUE(Strings(ArchiveGetAllScenePaths(self)).empty());
    EXPECT_EQ(Raised([&] { NATIVE(ArchiveContains)(nullptr, Text("x")); }).first, kNullReference);
}

TEST_F(ArchiveBindingsTest, AnArchiveOfScenesOnlyRefusesEveryAssetLoad)
{
    AssetPackage* package = ThingPackage(true);
    ScriptObject* self = Wrap(package);
    ScriptObject* type = GetScriptTypeObject(FakeScriptRuntime::ClassA());
    EXPECT_EQ(ArchiveIsStreamedSceneArchive(self), 1);
    // The named asset does exist in the container, so each refusal comes from the scenes-only flag
    // and not from a failed name lookup.
    const std::function<void()> loads[] = {
        [&] { NATIVE(ArchiveLoadAsset)(self, Text("assets/one.thing"), type); },
        [&] { NATIVE(ArchiveLoadAssetAsync)(self, Text("assets/one.thing"), type); },
        [&] { NATIVE(ArchiveLoadAssetWithSubAssetsAsync)(self, Text("assets/one.thing"), type); },
        [&] { NATIVE(ArchiveLoadAssets)(self, Text(""), type); },
    };
    for (const auto& load : loads)
    {
        const auto raised = Raised(load);
        EXPECT_EQ(raised.first, kInvalidOperation);
        EXPECT_FALSE(raised.second.empty());
    }
    // The flag decides which list the container's paths appear in: the same three entries are now
    // scene paths and the asset list is empty.
    EXPECT_EQ(Strings(ArchiveGetAllScenePaths(self)).size(), 3u);
    EXPECT_TRUE(Strings(ArchiveGetAllAssetNames(self)).empty());
}

TEST_F(ArchiveBindingsTest, AnAssetRequestGivesItsFirstAndAllAssets)
{
    AssetPackage* package = ThingPackage(false);
    ScriptObject* self = Wrap(package);
    ScriptObject* type = GetScriptTypeObject(FakeScriptRuntime::ClassA());
    ScriptObject* request = ArchiveLoadAssetWithSubAssetsAsync(self, Text("assets/one.thing"), type);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(runtime.ClassNameOf(request), "GannetCore.AssetArchiveRequest");
    // Asked before anything has waited for the load, so the getter itself has to see to it that
    // the asset is there.
    EXPECT_NE(AssetRequestGetAsset(request), nullptr);
    // The stored thing has no sub-assets, so the full result holds just the asset itself.
    EXPECT_EQ(GetScriptArrayLength(AssetRequestGetAllAssets(request)), 1u);
    // The loader has to be finished with the operation before the test gives up its reference.
    GetAsyncLoader()->WaitForAll();
    static_cast<AsyncOperation*>(GetScriptWrapperTarget(request))->Release();
}

TEST_F(ArchiveBindingsTest, AClearedAssetRequestFindsNothingBeforeItsLoadIsDoneAndEverythingAfter)
{
    // Looks a function up by its managed name, so the case also proves that the name is
    // registered. Returns null after a recorded failure if it is not.
    auto find = [](const char* name) {
        const void* function = nullptr;
        for (uint32_t i = 0; kArchiveBindings.names[i] && !function; ++i)
            if (std::strcmp(kArchiveBindings.names[i], name) == 0)
                function = kArchiveBindings.functions[i];
        EXPECT_NE(function, nullptr) << name;
        return function;
    };
    const void* clearFlag = find("GannetCore.AssetArchiveRequest::ClearLoadOnEarlyFetch");
    ASSERT_NE(clearFlag, nullptr);
    auto clear = ScriptTestRuntime::AsFunction<void (*)(ScriptObject*)>(clearFlag);
    auto first = ScriptTestRuntime::AsFunction<ScriptObject* (*)(ScriptObject*)>(
        find("GannetCore.AssetArchiveRequest::get_asset"));
    auto all = ScriptTestRuntime::AsFunction<ScriptObject* (*)(ScriptObject*)>(
        find("GannetCore.AssetArchiveRequest::get_allAssets"));

    // One stored thing with its preload range: the request has it to load,
    // and the loader thread waits for the main thread's first step to start.
    PackageTestFile file;
    file.Add(1, kThingA);
    const std::string path = dir / "preloaded.assets";
    ASSERT_TRUE(file.Save(path));
    AssetPackage* package = NewPackage();
    // The same id is both the asset and the only entry of the preload table; the range {0, 1}
    // below starts at entry 0 and spans one entry.
    const InstanceId id = Id(path, 1);
    package->GetPreloadTable().PushBack(id);
    package->GetContainer().emplace(String("assets/one.thing"), AssetInfo{0, 1, id});
    package->BuildLookup();
    ScriptObject* self = Wrap(package);
    ScriptObject* type = GetScriptTypeObject(FakeScriptRuntime::ClassA());
    // The flag has to be cleared before the first fetch, since a fetch on an untouched request
    // would load the asset at once.
    ScriptObject* cleared = ArchiveLoadAssetAsync(self, Text("assets/one.thing"), type);
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(Raised([&] { clear(cleared); }).first, "");
    EXPECT_EQ(AsyncOperationIsDone(cleared), 0);
    EXPECT_EQ(first(cleared), nullptr);
    // An early fetch of all assets gives an array of length 0, whereas the single getter gives
    // null.
    EXPECT_EQ(GetScriptArrayLength(all(cleared)), 0u);
    EXPECT_TRUE(Live(PackageThingA::GetClassTypeInfo()).empty()) << "nothing was loaded on the caller";
    // The counterpart for the same asset, with its flag untouched: it is not done either, yet its
    // getter returns the asset.
    ScriptObject* uncleared = ArchiveLoadAssetAsync(self, Text("assets/one.thing"), type);
    EXPECT_EQ(AsyncOperationIsDone(uncleared), 0);
    EXPECT_NE(first(uncleared), nullptr) << "an uncleared request loads on the caller";
    // The asset is in memory by now, but the cleared request still answers null: what counts is
    // whether that request is done, not whether the asset happens to be loaded.
    EXPECT_EQ(first(cleared), nullptr);

    // Finishes both requests. The same two getters on the cleared request now return the asset and
    // an array of one.
    GetAsyncLoader()->WaitForAll();
    EXPECT_EQ(AsyncOperationIsDone(cleared), 1);
    EXPECT_NE(first(cleared), nullptr);
    EXPECT_EQ(GetScriptArrayLength(all(cleared)), 1u);
    EXPECT_EQ(Raised([&] { clear(nullptr); }).first, kNullReference);
    static_cast<AsyncOperation*>(GetScriptWrapperTarget(cleared))->Release();
    static_cast<AsyncOperation*>(GetScriptWrapperTarget(uncleared))->Release();
}

TEST_F(ArchiveBindingsTest, MissingRequestsAndOperationsRaiseWithAMessage)
{
    // A wrapper of the right class with no native operation behind it. The bindings must answer it
    // with the same exception as a null wrapper.
    ScriptObject* empty = NewScriptObject(operationObjectClass);
    const std::function<void()> calls[] = {
        [&] { NATIVE(ArchiveRequestGetArchive)(nullptr); },
        [&] { NATIVE(ArchiveRequestGetArchive)(empty); },
        [&] { NATIVE(AssetRequestGetAsset)(empty); },
        [&] { NATIVE(AssetRequestGetAllAssets)(nullptr); },
        [&] { NATIVE(AsyncOperationIsDone)(empty); },
        [&] { NATIVE(AsyncOperationGetProgress)(nullptr); },
        [&] { NATIVE(AsyncOperationSetAllowActivation)(empty, 1); },
        [&] { NATIVE(AsyncOperationGetState)(empty); },
    };
    for (const auto& call : calls)
    {
        const auto raised = Raised(call);
        EXPECT_EQ(raised.first, kNullReference);
        // Only checks that there is some message, so its wording can change without breaking this
        // case.
        EXPECT_FALSE(raised.second.empty());
    }
}

TEST_F(ArchiveBindingsTest, ANegativePriorityIsLoggedAndTakenAsZeroBeforeTheReceiverCheck)
{
    SwitchOperation* operation = new SwitchOperation();
    ScriptObject* self = Wrap(operation, operationObjectClass);
    {
        LogCapture log;
        // The receiver is null and yet a record is written, so the priority is checked before the
        // receiver. Swapping those two steps would leave the log empty here.
        EXPECT_EQ(Raised([&] { NATIVE(AsyncOperationSetPriority)(nullptr, -4); }).first, kNullReference);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        AsyncOperationSetPriority(self, -2);
        // -2 is stored as 0 and not refused, and it adds a second record of its own.
        EXPECT_EQ(AsyncOperationGetPriority(self), 0);
        EXPECT_EQ(LogCapture::Records().size(), 2u);
    }
    AsyncOperationSetPriority(self, 7);
    EXPECT_EQ(AsyncOperationGetPriority(self), 7);
    AsyncOperationSetAllowActivation(self, 0);
    EXPECT_EQ(AsyncOperationGetAllowActivation(self), 0);
    // Any nonzero byte switches activation on: 0x40 reaches the operation as true and reads back
    // as 1.
    AsyncOperationSetAllowActivation(self, 0x40);
    EXPECT_TRUE(operation->allowed);
    EXPECT_EQ(AsyncOperationGetAllowActivation(self), 1);
    EXPECT_EQ(AsyncOperationIsDone(self), 0);
    // Finished by hand, as this operation never goes through the loader. Done then turns to 1 and
    // the progress reads 1.0.
    operation->CompleteImmediately();
    EXPECT_EQ(AsyncOperationIsDone(self), 1);
    EXPECT_FLOAT_EQ(AsyncOperationGetProgress(self), 1.0f);
    // The wrapper does not own the operation, so the test drops the reference it got from new.
    operation->Release();
}

TEST_F(ArchiveBindingsTest, TheManifestFamilyAnswersStringArraysAndHashes)
{
    auto* manifest = static_cast<DependencyManifest*>(
        CreateObjectOfType(DependencyManifest::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    const char* names[] = {"base", "levels", "props"};
    // Names and entries are joined by key: 0 is base, 1 is levels and 2 is props. Dependencies and
    // listed keys refer to these numbers.
    for (int32_t key = 0; key < 3; ++key)
    {
        manifest->GetNames().push_back(ManifestName{key, SharedString()});
        manifest->GetNames().back().name.SetText(names[key], MemoryCategory::String);
        ManifestEntry entry;
        entry.key = key;
        // Makes the hashes tell the entries apart: props has key 2, so its first byte is 12, the
        // value checked further down.
        entry.hash.m_Bytes[0] = uint8_t(10 + key);
        manifest->GetEntries().push_back(entry);
    }
    // levels needs props, props needs base.
    manifest->GetEntries()[1].dependencies = {2};
    manifest->GetEntries()[2].dependencies = {0};
    // Only archives whose key is listed here are reported as having a variant, so key 2 alone
    // yields props.
    manifest->GetListedKeys() = {2};
    ScriptObject* self = Wrap(manifest);
    EXPECT_EQ(Strings(ManifestGetAllArchives(self)), (std::vector<std::string>{"base", "levels", "props"}));
    EXPECT_EQ(Strings(ManifestGetAllArchivesWithVariant(self)), (std::vector<std::string>{"props"}));
    // The direct form stops after one step: levels names key 2, so only props is returned.
    EXPECT_EQ(Strings(ManifestGetDirectDependencies(self, Text("levels"))), (std::vector<std::string>{"props"}));
    // The full form follows the chain from levels to props and on to base. The archive asked about
    // is left out, and base comes before props although it is reached later.
    EXPECT_EQ(Strings(ManifestGetAllDependencies(self, Text("levels"))),
              (std::vector<std::string>{"base", "props"}));
    // Zeroed first, so the 12 can only have come from the call, which answers through the out
    // parameter.
    Hash128 hash{};
    ManifestGetArchiveHash(self, Text("props"), &hash);
    EXPECT_EQ(hash.m_Bytes[0], 12);
    EXPECT_EQ(Raised([&] { NATIVE(ManifestGetAllArchives)(nullptr); }).first, kNullReference);
}

} // namespace
