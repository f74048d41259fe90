#include "PackageTestSupport.h"

#include "app/FeatureSettingsManager.h"
#include "app/PackageRegistry.h"
#include "resources/AsyncLoader.h"
#include "resources/AsyncPackageRequest.h"
#include "resources/packages/PackageLoadRequest.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "support/LogCapture.h"

#include <chrono>
#include <thread>

GANNET_DEFINE_TRANSFER_ENTRIES(PackageThingA)
GANNET_DEFINE_TRANSFER_ENTRIES(PackageThingB)
GANNET_DEFINE_TRANSFER_ENTRIES(PackageThingC)
GANNET_DEFINE_TRANSFER_ENTRIES(PackageScript)

namespace
{

using Paths = std::vector<std::string>;

// Goes through c_str(), so a key with an embedded zero byte would come out cut short; the listing
// test has its own conversion for that.
Paths Keys(AssetPackage::Range range)
{
    Paths out;
    for (auto it = range.first; it != range.second; ++it)
        out.emplace_back(it->first.c_str());
    return out;
}

// Copies into a standard vector, so that a result can be compared with a literal list.
std::vector<InstanceId> Ids(const DynamicArray<InstanceId>& ids)
{
    return std::vector<InstanceId>(ids.begin(), ids.end());
}

// Writes to the container alone. A test that then searches by name or by asset has to call
// BuildLookup first. Adding one path twice gives two entries.
void AddEntry(AssetPackage& package, const char* path, InstanceId id, int32_t index = 0, int32_t size = 0)
{
    package.GetContainer().emplace(String(path), AssetInfo{index, size, id});
}

// The stored layouts of versions 1 and 2, written by stand-ins of the package class.
class PackageVersion1 : public Asset
{
    GANNET_CLASS(PackageVersion1, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    // The order of these calls is the stored layout. An entry pairs its path with a bare
    // reference, so this form has no preload ranges, and it has neither an identifier nor the
    // stored integer.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRefArray(pass, preload, "m_PreloadTable", "PPtr<Object>");
        TransferPairArray(
            pass, container, "m_Container", 16,
            [](Pass& p, String& path) { TransferString(p, path, kPairFirstFieldName); },
            [](Pass& p, InstanceId& id) { TransferObjectRef(p, id, kPairSecondFieldName, "PPtr<Object>"); });
        TransferObjectRef(pass, main, "m_MainAsset", "PPtr<Object>");
    }
    DynamicArray<InstanceId> preload{MemoryCategory::Default};
    std::vector<std::pair<String, InstanceId>> container;
    InstanceId main = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(PackageVersion1)

class PackageVersion2 : public Asset
{
    GANNET_CLASS(PackageVersion2, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // Marks the data as version 2; PackageVersion1 sets no version at all.
        pass.SetVersion(2);
        TransferObjectRefArray(pass, preload, "m_PreloadTable", "PPtr<Object>");
        // The value of an entry is now a whole AssetInfo, so the preload index and size are stored
        // along with the reference.
        TransferPairArray(
            pass, container, "m_Container", 24,
            [](Pass& p, String& path) { TransferString(p, path, kPairFirstFieldName); },
            [](Pass& p, AssetInfo& info) { TransferAssetInfo(p, info, kPairSecondFieldName); });
        TransferAssetInfo(pass, main, "m_MainAsset");
        TransferSharedString(pass, identifier, "m_Identifier");
    }
    DynamicArray<InstanceId> preload{MemoryCategory::Default};
    std::vector<std::pair<String, AssetInfo>> container;
    AssetInfo main;
    SharedString identifier;
};
GANNET_DEFINE_TRANSFER_ENTRIES(PackageVersion2)

class AssetPackageTest : public PackageFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<PackageVersion1>({600, "PackageVersion1"});
        RegisterClass<PackageVersion2>({601, "PackageVersion2"});
        RegisterClass<Manager>({9, "Manager", "", true});
        RegisterClass<GlobalManager>({6, "GlobalManager", "", true});
        RegisterClass<FeatureSettingsManager>({kFeatureSettingsManagerClassId, "FeatureSettingsManager"});
    }
    // The stored data of another class read into a new package with the layout-tree reader.
    AssetPackage* ReadOldLayout(SceneObject& stored)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, stored, 0));
        // The tree describes the bytes as the class of the stored object laid them out, not as
        // AssetPackage would. This is what lets the reader cope with fields that the older layout
        // lacks.
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(stored, tree, 0);
        AssetPackage* package = NewPackage();
        // The reader works on the source and the tree through their addresses, so both have to
        // live until End has been called.
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        package->TransferLayoutTreeRead(reader);
        reader.End();
        EXPECT_FALSE(reader.HasError());
        return package;
    }
    // A file of: 1 A, 2 B, 3 C, 4 script, 5 A, 6 B, 7 C (preload helpers).
    std::string WriteThings()
    {
        PackageTestFile file;
        const int32_t classes[] = {kThingA, kThingB, kThingC, kScriptComponentClassId, kThingA, kThingB, kThingC};
        // File ids start at 1: classes[3] is stored under id 4, which is why Id(path, 4) is the
        // script in the tests below.
        for (int64_t i = 0; i < 7; ++i)
            file.Add(i + 1, classes[i]);
        const std::string path = dir / "things.assets";
        EXPECT_TRUE(file.Save(path));
        return path;
    }
};

TEST_F(AssetPackageTest, NewPackageAndStoredFormRoundTrip)
{
    AssetPackage* package = NewPackage();
    EXPECT_EQ(package->GetVisibilityFlags(), kNewAssetPackageVisibility);
    EXPECT_EQ(package->GetStoredInteger(), 1);
    EXPECT_EQ(package->GetMainAsset().asset, 0);

    package->GetPreloadTable().PushBack(-20);
    package->GetPreloadTable().PushBack(-22);
    // Added out of key order, with one path used twice. After the read the keys must be sorted,
    // and the first entry must be -12 with its preload size of 2, ahead of -14.
    AddEntry(*package, "assets/b.mat", -10, 1, 1);
    AddEntry(*package, "assets/a.prefab", -12, 0, 2);
    AddEntry(*package, "assets/a.prefab", -14);
    package->GetMainAsset() = AssetInfo{0, 1, -12};
    package->SetStoredInteger(0x307);
    package->SetIdentifier("level1");
    package->GetDependencyNames().resize(2);
    package->GetDependencyNames()[0].SetText("shared", MemoryCategory::String);
    package->GetDependencyNames()[1].SetText("fonts", MemoryCategory::String);
    package->SetStoredFlag(true);

    // None of the values set above is the one a new package starts with, so a field that the
    // transfer skipped would show up in the copy.
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *package, 0));
    // Fresh: name, preload table, three entries, main asset, integer, identifier, two names, flag.
    AssetPackage* copy = NewPackage();
    ASSERT_TRUE(ReadObjectFromMemory(*copy, bytes, 0));
    EXPECT_EQ(Ids(copy->GetPreloadTable()), (std::vector<InstanceId>{-20, -22}));
    EXPECT_EQ(Keys(copy->AllEntries()), (Paths{"assets/a.prefab", "assets/a.prefab", "assets/b.mat"}));
    // Equal keys keep their order.
    EXPECT_EQ(copy->GetContainer().begin()->second.asset, -12);
    EXPECT_EQ(copy->GetContainer().begin()->second.preloadSize, 2);
    EXPECT_EQ(copy->GetMainAsset().asset, -12);
    EXPECT_EQ(copy->GetStoredInteger(), 0x307);
    EXPECT_STREQ(copy->GetIdentifier().CStr(), "level1");
    ASSERT_EQ(copy->GetDependencyNames().size(), 2u);
    EXPECT_STREQ(copy->GetDependencyNames()[1].CStr(), "fonts");
    EXPECT_TRUE(copy->GetStoredFlag());
    // The tables were built by the read.
    EXPECT_EQ(Keys(copy->FindEntries("a")), (Paths{"a", "a"}));
    DestroySceneObject(package);
    DestroySceneObject(copy);
}

TEST_F(AssetPackageTest, OlderStoredVersionsReadWithTheirDefaults)
{
    PackageVersion1* v1 = static_cast<PackageVersion1*>(
        CreateObjectOfType(PackageVersion1::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    v1->preload.PushBack(-30);
    // Bare ids without ranges, so the index and size of the entries read from them must come out
    // as 0.
    v1->container = {{String("x/one.asset"), -4}, {String("x/two.asset"), -6}};
    v1->main = -6;
    AssetPackage* fromV1 = ReadOldLayout(*v1);
    ASSERT_EQ(fromV1->GetContainer().size(), 2u);
    for (const auto& entry : fromV1->GetContainer())
    {
        EXPECT_EQ(entry.second.preloadIndex, 0);
        EXPECT_EQ(entry.second.preloadSize, 0);
    }
    // "two" is not a full path but the base name of "x/two.asset", so this also shows that reading
    // an old layout builds the lookup tables.
    EXPECT_EQ(fromV1->FindEntries("two").first->second.asset, -6);
    EXPECT_EQ(fromV1->GetMainAsset().asset, -6);
    EXPECT_EQ(fromV1->GetMainAsset().preloadSize, 0);
    // A new package starts with 1, so a 0 here was put there by the read and is not just left over
    // from construction.
    EXPECT_EQ(fromV1->GetStoredInteger(), 0);

    PackageVersion2* v2 = static_cast<PackageVersion2*>(
        CreateObjectOfType(PackageVersion2::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    v2->container = {{String("y/three.asset"), AssetInfo{0, 0, -8}}};
    v2->main = AssetInfo{0, 0, -8};
    v2->identifier.SetText("second", MemoryCategory::String);
    AssetPackage* fromV2 = ReadOldLayout(*v2);
    EXPECT_EQ(fromV2->FindEntries("y/three.asset").first->second.asset, -8);
    EXPECT_STREQ(fromV2->GetIdentifier().CStr(), "second");
    // Not stored before version 3: a read leaves 0, so the package is not mountable.
    EXPECT_EQ(fromV2->GetStoredInteger(), 0);
    String error;
    EXPECT_FALSE(AssetPackage::CheckMountable(*fromV2, "second", error));
    EXPECT_NE(std::string(error.c_str()).find("second"), std::string::npos);

    // These objects were created directly, so the test destroys them itself.
    for (SceneObject* object : std::initializer_list<SceneObject*>{v1, fromV1, v2, fromV2})
        DestroySceneObject(object);
}

TEST_F(AssetPackageTest, FindEntriesFoldsCaseAndSlashesAndFallsBackToBaseAndFileNames)
{
    AssetPackage* package = NewPackage();
    AddEntry(*package, "assets/a.prefab", -2);
    AddEntry(*package, "other/a.txt", -4);
    AddEntry(*package, "assets/b.mat", -6);
    AddEntry(*package, "assets/b.mat", -8);
    AddEntry(*package, "assets/noext", -10);
    AddEntry(*package, "assets/dup.x", -2);
    package->BuildLookup();

    struct Case
    {
        const char* request;
        Paths keys;
    };
    // The request is folded to lower case and forward slashes, then tried as a full path, a base
    // name and a file name, in that order. "A" is no path but is the base name of both a.prefab
    // and a.txt, so it gives two keys. "a.txt" matches neither a path nor a base name and is found
    // as a file name. An empty request finds nothing.
    const Case cases[] = {
        {"Assets\\A.PREFAB", {"assets/a.prefab"}},
        {"assets/b.mat", {"assets/b.mat", "assets/b.mat"}},
        // Base names, all candidates in key order, before file names.
        {"A", {"a", "a"}},
        {"a.txt", {"a.txt"}},
        {"noext", {"noext"}},
        {"assets/missing", {}},
        {"missing", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Keys(package->FindEntries(c.request)), c.keys) << c.request;
    // Two entries of one asset: the first in key order is kept.
    ASSERT_NE(package->FindInfo(-2), nullptr);
    // Compares addresses: the result points into the container and is not a copy, so it lasts no
    // longer than the entry. Asset -2 is also stored under "assets/dup.x", which sorts later.
    EXPECT_EQ(package->FindInfo(-2), &package->GetContainer().find(String("assets/a.prefab"))->second);
    DestroySceneObject(package);
}

TEST_F(AssetPackageTest, PathListingsFollowTheStoredFlag)
{
    AssetPackage* package = NewPackage();
    AddEntry(*package, "a", -2);
    AddEntry(*package, "a", -4);
    AddEntry(*package, "b", -6);
    // Differs from "a" only after an embedded zero byte: still a path of its own.
    package->GetContainer().emplace(String("a\0x", 3), AssetInfo{0, 0, -8});
    auto texts = [](const AssetPackage::StringList& list) {
        Paths out;
        // Built from data and size, because c_str() alone would turn "a\0x" into a second "a".
        for (const String& s : list)
            out.emplace_back(s.data(), s.size());
        return out;
    };
    AssetPackage::StringList listed;
    package->ListAssetPaths(listed);
    // Four entries give three paths, as the two entries for "a" are listed once.
    EXPECT_EQ(texts(listed), (Paths{"a", std::string("a\0x", 3), "b"}));
    AssetPackage::StringList indexed;
    package->ListIndexedPaths(indexed);
    EXPECT_TRUE(indexed.empty());

    package->SetStoredFlag(true);
    // Emptied by hand, so that an empty list afterwards means that the call added nothing.
    listed.clear();
    package->ListAssetPaths(listed);
    EXPECT_TRUE(listed.empty());
    package->ListIndexedPaths(indexed);
    // This listing has one item per entry, so "a" appears twice.
    EXPECT_EQ(texts(indexed), (Paths{"a", "a", std::string("a\0x", 3), "b"}));

    EXPECT_TRUE(StringsEqual(String("abc"), String("abc")));
    // The two are equal up to the zero byte and differ in the third character, so a comparison
    // that stopped at the zero would wrongly match them.
    EXPECT_FALSE(StringsEqual(String("a\0b", 3), String("a\0c", 3)));
    EXPECT_FALSE(StringsEqual(String("ab"), String("abc")));
    DestroySceneObject(package);
}

TEST_F(AssetPackageTest, PreloadRangesAreClippedToTheTable)
{
    AssetPackage* package = NewPackage();
    for (InstanceId id : {-2, -4, -6})
        package->GetPreloadTable().PushBack(id);
    struct Case
    {
        int32_t index;
        int32_t count;
        std::vector<InstanceId> expected;
    };
    // The table has 3 items. {2, 5} would run to 7 and is cut to the last item. {-1, 2} covers
    // positions -1 and 0, which leaves the first item. {0x7FFFFFFF, 2} would overflow a 32-bit sum
    // of index and count and must still give nothing. {-0x7FFFFFFF, 0x7FFFFFFF} ends exactly at 0,
    // before the first item.
    const Case cases[] = {
        {0, 3, {-2, -4, -6}},  {1, 1, {-4}},     {2, 5, {-6}},       {3, 1, {}}, {-1, 2, {-2}},
        {0x7FFFFFFF, 2, {}},   {1, -3, {}},      {-0x7FFFFFFF, 0x7FFFFFFF, {}},
    };
    for (const Case& c : cases)
    {
        // A fresh array per case, because the method adds to what the output already holds.
        DynamicArray<InstanceId> out(MemoryCategory::Temporary);
        package->AppendPreloadRange(c.index, out, c.count);
        EXPECT_EQ(Ids(out), c.expected) << c.index << " " << c.count;
    }

    DynamicArray<InstanceId> out(MemoryCategory::Temporary);
    // A new package has 0 as its main asset, and that id is what the method returns, with no
    // preload ids added.
    EXPECT_EQ(package->MainAssetPreload(out), 0);
    EXPECT_TRUE(out.empty());
    package->GetMainAsset() = AssetInfo{1, 2, -40};
    EXPECT_EQ(package->MainAssetPreload(out), -40);
    // Index 1 and size 2 select the second and third items. The main asset -40 is returned and
    // does not appear in the list.
    EXPECT_EQ(Ids(out), (std::vector<InstanceId>{-4, -6}));

    AddEntry(*package, "x", -50, 0, 1);
    package->BuildLookup();
    // Still holds -4 and -6 from the main asset, and AppendPreload would add behind them.
    out.ResizeUninitialized(0);
    EXPECT_TRUE(package->AppendPreload(-50, out));
    EXPECT_FALSE(package->AppendPreload(-52, out));
    // Entry -50 has the range 0, 1 and so adds -2. The failed search for -52 adds nothing.
    EXPECT_EQ(Ids(out), (std::vector<InstanceId>{-2}));
    DestroySceneObject(package);
}

TEST_F(AssetPackageTest, CheckMountableLooksAtTheLowByteOnly)
{
    AssetPackage* package = NewPackage();
    // Filled beforehand to show that a successful check empties the message.
    String error("stale");
    EXPECT_TRUE(AssetPackage::CheckMountable(*package, "p", error));
    EXPECT_TRUE(error.empty());
    package->SetStoredInteger(0x100);
    // 0x100 is not zero, but its low byte is, and that is enough to refuse the package.
    EXPECT_FALSE(AssetPackage::CheckMountable(*package, "pack", error));
    EXPECT_FALSE(error.empty());
    DestroySceneObject(package);
}

TEST_F(AssetPackageTest, RequestsSelectByScriptTypeAndSplitLoadedFromMissing)
{
    const std::string path = WriteThings();
    AssetPackage* package = NewPackage();
    package->SetIdentifier("things");
    // Table positions 0, 1 and 2 now hold the file objects 5, 6 and 7.
    for (int64_t i = 5; i <= 7; ++i)
        package->GetPreloadTable().PushBack(Id(path, i));
    // Each entry preloads itself or helpers; the script entry comes before the first B.
    AddEntry(*package, "a/1", Id(path, 1), 2, 1);
    // Index and size read against that table: a/1 preloads 7, a/2 nothing, a/3 preloads 5 and 6,
    // a/4 preloads 6 and 7, and a/5 preloads 5, 6 and 7.
    AddEntry(*package, "a/2", Id(path, 3), 0, 0);
    AddEntry(*package, "a/3", Id(path, 4), 0, 2);
    AddEntry(*package, "a/4", Id(path, 2), 1, 2);
    AddEntry(*package, "a/5", Id(path, 6), 0, 3);
    package->BuildLookup();
    ASSERT_EQ(package->StoredClassOf(Id(path, 4)), PackageScript::GetClassTypeInfo());
    // The asset of a/4 is live already.
    ASSERT_NE(ObjectRef::Get(Id(path, 2)), nullptr);

    // Type A, load all: A, script and both Bs; the live asset's range goes apart.
    AssetPackageLoadRequest* all = AssetPackageLoadRequest::Create(package, "", FakeScriptRuntime::ClassA(), true);
    // An empty name takes in the whole container here, although FindEntries finds nothing for it.
    // The C object of a/2 is left out, while the B objects count as type A.
    EXPECT_EQ(Ids(all->GetEntryIds()), (std::vector<InstanceId>{Id(path, 1), Id(path, 4), Id(path, 2), Id(path, 6)}));
    // a/1 gives 7, a/3 gives 5 and 6, and a/5 gives 5, 6 and 7; repeated ids are dropped.
    EXPECT_EQ(Ids(all->GetIdsToLoad()), (std::vector<InstanceId>{Id(path, 5), Id(path, 6), Id(path, 7)}));
    // The range of a/4, whose asset was loaded above. 6 and 7 are in both lists because other
    // entries ask for them too.
    EXPECT_EQ(Ids(all->GetIdsInMemory()), (std::vector<InstanceId>{Id(path, 6), Id(path, 7)}));
    EXPECT_TRUE(GetPackageRegistry()->IsRunningLoad(all));

    // Type B, load one: the A and C entries are skipped, the script entry does not end the scan, the B does.
    AssetPackageLoadRequest* one =
        AssetPackageLoadRequest::Create(package, "", FakeScriptRuntime::ClassB(), false);
    // The scan stops at a/4, so object 6 of a/5 is not selected although it is a B.
    EXPECT_EQ(Ids(one->GetEntryIds()), (std::vector<InstanceId>{Id(path, 4), Id(path, 2)}));
    // Just the range of a/3: a/4 is in memory already, so its 6 and 7 do not count here.
    EXPECT_EQ(Ids(one->GetIdsToLoad()), (std::vector<InstanceId>{Id(path, 5), Id(path, 6)}));

    // Results: every object whose script class is the type; the output is emptied first.
    DynamicArray<SceneObject*> out(MemoryCategory::Temporary);
    // The null must be gone after GetAll, or the loop below would read through it.
    out.PushBack(nullptr);
    all->GetAll(out);
    std::vector<InstanceId> got;
    for (SceneObject* object : out)
        got.push_back(object->GetInstanceId());
    EXPECT_EQ(got, (std::vector<InstanceId>{Id(path, 1), Id(path, 4), Id(path, 2), Id(path, 6)}));
    SceneObject* first = one->GetFirst();
    ASSERT_NE(first, nullptr);
    // The script of a/3 comes before the B of a/4 in key order.
    EXPECT_EQ(first->GetInstanceId(), Id(path, 4));
    // The results were fetched before WaitForAll, so fetching has to see to it that the preload
    // objects are there. FindLiveObject just looks and loads nothing.
    for (InstanceId id : Ids(all->GetIdsToLoad()))
        EXPECT_NE(FindLiveObject(id), nullptr);

    // Queued requests are performed on the loader thread and completed by the main
    // thread's steps; each is released by its owner afterwards.
    GetAsyncLoader()->WaitForAll();
    for (AssetPackageLoadRequest* request : {one, all})
    {
        EXPECT_TRUE(request->IsDone());
        EXPECT_EQ(request->GetProgress(), 1.0f);
    }
    // The synchronous forms select and fetch alike.
    EXPECT_EQ(package->LoadAsset("1", FakeScriptRuntime::ClassA())->GetInstanceId(), Id(path, 1));
    // "2" finds a/2 by its base name, but the object there is a C and does not fit the requested
    // type, so the answer is null.
    EXPECT_EQ(package->LoadAsset("2", FakeScriptRuntime::ClassA()), nullptr);
    DynamicArray<SceneObject*> loaded(MemoryCategory::Temporary);
    package->LoadAssets("", FakeScriptRuntime::ClassC(), loaded);
    // One object: the script entry does not turn up in a result for type C.
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->GetInstanceId(), Id(path, 3));

    // Both requests are released before the loader and the package they worked with are destroyed.
    one->Release();
    all->Release();
    EXPECT_FALSE(GetPackageRegistry()->IsRunningLoad(all));
    DestroyAsyncLoader();
    DestroySceneObject(package);
}

TEST_F(AssetPackageTest, RequestsWithNothingToLoadOrNoPackageCompleteAtOnce)
{
    const std::string path = WriteThings();
    AssetPackage* package = NewPackage();
    // No preload ranges, as in a package of the first layout: the asset loads on fetch.
    AddEntry(*package, "c", Id(path, 3));
    package->BuildLookup();
    AssetPackageLoadRequest* request = AssetPackageLoadRequest::Create(package, "C", FakeScriptRuntime::ClassC(), false);
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->GetProgress(), 1.0f);
    // Being done does not mean the asset is loaded: with an empty preload range nothing was
    // queued, and GetFirst below is what brings the object in.
    EXPECT_EQ(FindLiveObject(Id(path, 3)), nullptr);
    ASSERT_NE(request->GetFirst(), nullptr);
    EXPECT_NE(FindLiveObject(Id(path, 3)), nullptr);
    request->Release();

    LogCapture log;
    AssetPackageLoadRequest* missing = AssetPackageLoadRequest::Create(nullptr, "c", FakeScriptRuntime::ClassC(), true);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLinePackageMissing);
    EXPECT_EQ(LogCapture::Records()[0].mode, kModePackageMissing);
    // Even without a package the caller gets a request object. It is done at once, gives an empty
    // result and has to be released like the others.
    EXPECT_TRUE(missing->IsDone());
    DynamicArray<SceneObject*> out(MemoryCategory::Temporary);
    missing->GetAll(out);
    EXPECT_TRUE(out.empty());
    missing->Release();
    DestroySceneObject(package);
}

// A package request of the archive-mounting step, scripted by the test.
class FakePackageRequest : public AsyncPackageRequest, public PackageRequestResult
{
public:
    bool IsDone() const override { return done; }
    // Counted, so that the test can tell whether a request was completed and which one.
    void Complete() override { ++completions; }
    int32_t GetKind() const override { return kind; }
    // The object serves as its own result; clearing hasResult stands for a request that finished
    // without one.
    PackageRequestResult* GetResult() override { return hasResult ? this : nullptr; }
    AsyncPackageRequest* GetWrappedRequest() override { return wrapped; }
    InstanceId GetPackageId() override { return packageId; }

    bool done = false;
    int completions = 0;
    int32_t kind = 1;
    bool hasResult = true;
    InstanceId packageId = 0;
    AsyncPackageRequest* wrapped = nullptr;
};

TEST_F(AssetPackageTest, FromFinishedRequestAnswersOnlyFinishedRequestsForPackages)
{
    AssetPackage* package = NewPackage();
    SceneObject* thing = CreateObjectOfType(PackageThingA::GetClassTypeInfo(), 0, MemoryCategory::Default, 0);
    FakePackageRequest request;
    request.packageId = package->GetInstanceId();
    EXPECT_EQ(AssetPackage::FromFinishedRequest(&request), nullptr);
    // An unfinished request is turned down before Complete is called on it.
    EXPECT_EQ(request.completions, 0);
    request.done = true;
    EXPECT_EQ(AssetPackage::FromFinishedRequest(&request), package);
    EXPECT_EQ(request.completions, 1);
    // This id belongs to a live object, but not to a package, so the answer must be null and not a
    // wrong cast.
    request.packageId = thing->GetInstanceId();
    EXPECT_EQ(AssetPackage::FromFinishedRequest(&request), nullptr);
    request.hasResult = false;
    EXPECT_EQ(AssetPackage::FromFinishedRequest(&request), nullptr);

    // Kind 2 answers through the request it wraps, or its own result when it wraps none.
    FakePackageRequest inner;
    inner.done = true;
    inner.packageId = package->GetInstanceId();
    FakePackageRequest outer;
    outer.done = true;
    outer.kind = AsyncPackageRequest::kWrappingKind;
    outer.wrapped = &inner;
    // The packageId of outer is still 0, so the package can only have come from inner, which is
    // also the request that gets completed.
    EXPECT_EQ(AssetPackage::FromFinishedRequest(&outer), package);
    EXPECT_EQ(inner.completions, 1);
    outer.wrapped = nullptr;
    outer.packageId = package->GetInstanceId();
    EXPECT_EQ(AssetPackage::FromFinishedRequest(&outer), package);
    DestroySceneObject(package);
    DestroySceneObject(thing);
}

TEST_F(AssetPackageTest, MountNamesAndStoredTypeHashChecks)
{
    struct Case
    {
        const char* name;
        std::string mountName;
    };
    // Names with an archive or gpak prefix keep their full text in front of the suffix. The file
    // name loses its folders and its extension, so "file:/data/levels/level2.gpak" gives "level2".
    // A name without a known prefix gives an empty mount name, with no suffix either.
    const Case cases[] = {
        {"archive:/CAB-1", std::string("archive:/CAB-1") + kArchiveMountSuffix},
        {"gpak:/level", std::string("gpak:/level") + kArchiveMountSuffix},
        {"file:/data/levels/level2.gpak", std::string("level2") + kArchiveMountSuffix},
        {"plain/name", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ArchiveMountName(String(c.name)).c_str(), c.mountName) << c.name;
        // The folder text is added even to an empty mount name, so "plain/name" gives the folder
        // text alone.
        EXPECT_EQ(ArchiveMountFolder(String(c.name)).c_str(), c.mountName + kArchiveMountFolderText) << c.name;
    }

    FeatureSettingsManager* settings = static_cast<FeatureSettingsManager*>(
        CreateObjectOfType(FeatureSettingsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ASSERT_NE(settings, nullptr);
    // The expected hashes are kept in the manager, so it has to be in its slot before the files
    // are checked.
    SetManager(kFeatureSettingsSlot, settings);
    Hash128 hashA{};
    hashA.m_Bytes[0] = 0xA1;
    settings->AddNativeTypeHash(PackageThingA::GetClassTypeInfo(), hashA);
    Hash128 wrong{};
    wrong.m_Bytes[15] = 9;

    struct FileCase
    {
        const char* name;
        bool trees;
        Hash128 identifier;
        bool expected;
    };
    // A file with type trees is accepted even though its hash is wrong. Without trees the stored
    // hash must equal the one registered for PackageThingA, so hashA passes and the other is
    // refused with a message.
    const FileCase files[] = {
        {"trees.assets", true, wrong, true},
        {"match.assets", false, hashA, true},
        {"mismatch.assets", false, wrong, false},
    };
    for (const FileCase& f : files)
    {
        PackageTestFile file;
        file.description.hasTypeTrees = f.trees;
        file.Add(1, kThingA, f.identifier);
        const std::string path = dir / f.name;
        ASSERT_TRUE(file.Save(path));
        // The check is given just a path, so the file has to be known to the store first.
        ASSERT_TRUE(store->AddFileAt(path.c_str(), path.c_str(), 0, 0, 0xFFFFFFFFu)) << f.name;
        String error;
        EXPECT_EQ(ValidateStoredTypeHashes(path.c_str(), "bundle", error), f.expected) << f.name;
        EXPECT_EQ(error.empty(), f.expected) << f.name;
    }
    PackageTestFile empty;
    empty.description.hasTypeTrees = false;
    const std::string emptyPath = dir / "empty.assets";
    ASSERT_TRUE(empty.Save(emptyPath));
    ASSERT_TRUE(store->AddFileAt(emptyPath.c_str(), emptyPath.c_str(), 0, 0, 0xFFFFFFFFu));
    String error;
    // The file holds no objects, so there is no stored hash that could differ.
    EXPECT_TRUE(ValidateStoredTypeHashes(emptyPath.c_str(), "bundle", error));

    AssetPackage::StringList paths = {String(emptyPath.c_str())};
    CloseArchiveFiles(paths);
    // Closing must also take the path out of the store.
    EXPECT_FALSE(store->IsPathAdded(emptyPath.c_str()));
    // The slot is cleared before the manager is destroyed, so that it is not left pointing to a
    // dead object.
    SetManager(kFeatureSettingsSlot, nullptr);
    DestroySceneObject(settings);
}

} // namespace
