/*
 * Tests the culling module through its public calls, from registration to light and shadow
 * culling. Visibility blocks are built in memory, read into an asset through its stored form, and
 * the resulting runtime data is handed to the module. From there the tests open gate contexts,
 * occlusion queries and shadow queries, which are named by handles or pointers that the test must
 * give back. A shared fixture registers the classes, creates the module and destroys the objects
 * before it. Several tests also watch allocations through an observer that writes to one shared
 * list.
 */
#include "culling/module/CullingModule.h"

#include "../../gfx/renderers/base/RendererSupport.h"
#include "app/ModuleCallbacks.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/ViewState.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/lighting/CullingData.h"
#include "gfx/lighting/CullingSetup.h"
#include "gfx/lighting/SceneRenderData.h"
#include "gfx/lights/LightCulling.h"
#include "object/ManagerTable.h"
#include "object/serialize/ObjectStore.h"
#include "scene/culling/VisibilityPortal.h"
#include "support/LogCapture.h"
#include "culling/writer/VisibilityDataBuilder.h"
#include "culling/writer/VisibilityRooms.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <memory>

#include <algorithm>
#include <vector>

namespace
{

// Writes the low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
void PutWord(DynamicArray<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.PushBack(uint8_t(v >> (8 * i)));
}

// Shared by every test, because the observer is a plain function and cannot carry state. Clear it
// before installing the observer, and remove the observer before reading the list.
std::vector<std::pair<uint32_t, int32_t>>& AllocationRequests()
{
    static std::vector<std::pair<uint32_t, int32_t>> requests;
    return requests;
}
void RecordAllocation(uint32_t size, MemoryCategory category)
{
    AllocationRequests().push_back({size, CategoryIndex(category)});
}

// Set-up and tear-down mirror each other: classes, then module, then objects, and back again.
// Objects made through Keep live until TearDown unless a test takes them off the list itself.
class CullingModuleTest : public RendererFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RendererFixture::RegisterMoreClasses();
        RegisterAssetClass();
        // The manager classes are registered before the scene data class, which has
        // PerSceneManager as its parent.
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        // The full registration brings the scene data class along with its callbacks, so the other
        // branch registers just the class. Running both would register it twice.
        if (registerModule)
            RegisterModule_Culling();
        else
            RegisterSceneRenderDataClass();
        RegisterCullingDataClass();
        RegisterClass<VisibilityPortal>({kVisibilityPortalClassId, "VisibilityPortal"});
    }
    void SetUp() override
    {
        RendererFixture::SetUp();
        CreateCullingModuleInterface();
        ASSERT_NE(Module(), nullptr);
    }
    void TearDown() override
    {
        // The registry and the manager slot are cleared first, so that neither still refers to an
        // object destroyed in the loop below.
        Registry().Reset();
        SetManager(kSceneRenderDataSlot, nullptr);
        // The assets obtained their runtime data through the module, so they are destroyed while
        // it still exists.
        for (SceneObject* object : m_Objects)
            DestroySceneObject(object);
        DestroyCullingModuleInterface();
        RendererFixture::TearDown();
    }
    // Gives the concrete class, whose extra members some tests need, and null when no module
    // exists.
    static CullingModule* Module() { return dynamic_cast<CullingModule*>(GetCullingModule()); }

    // Two ranges, each a start and a count, locate a scene's renderers and portals within the
    // asset. The guid is the first word of the scene's identifier and must match the one given to
    // MakeScene.
    struct Record
    {
        int32_t rendererStart, rendererCount, portalStart, portalCount;
        uint32_t guid;
    };
    // The culling data asset read from its stored form: the visibility block and the scene records.
    CullingData* MakeAsset(const std::vector<uint8_t>& block, std::initializer_list<Record> records)
    {
        // The stored form is one word, the block's byte count, the block, zero padding, the record
        // count, then eight words per record. The reader depends on this exact order.
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        PutWord(bytes, 0);
        PutWord(bytes, uint32_t(block.size()));
        for (uint8_t b : block)
            bytes.PushBack(b);
        // The record count has to start on a word boundary. A block of 10 bytes after the two
        // leading words ends at 18, so two zero bytes bring it to 20.
        while (bytes.size() % 4)
            bytes.PushBack(0);
        PutWord(bytes, uint32_t(records.size()));
        for (const Record& r : records)
        {
            // The guid takes the first of the last four words and the other three are zero, just
            // as MakeScene fills in only words[0].
            for (uint32_t v : {uint32_t(r.rendererStart), uint32_t(r.rendererCount), uint32_t(r.portalStart),
                               uint32_t(r.portalCount), r.guid, 0u, 0u, 0u})
                PutWord(bytes, v);
        }
        // Kept before it is read, so that TearDown destroys it even when the read fails.
        CullingData* asset = Keep(static_cast<CullingData*>(
            CreateObjectOfType(CullingData::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
        EXPECT_TRUE(ReadObjectFromMemory(*asset, bytes, 0));
        return asset;
    }
    SceneRenderData* MakeScene(CullingData* asset, uint32_t guid, std::initializer_list<InstanceId> portals)
    {
        SceneRenderData* scene = Keep(static_cast<SceneRenderData*>(
            CreateObjectOfType(SceneRenderData::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
        // Id 0 stands for a scene that has no asset.
        scene->SetCullingDataId(asset ? asset->GetInstanceId() : 0);
        Guid g;
        g.words[0] = guid;
        scene->SetSceneGuid(g);
        // The order matters: a portal's position in this list is what a gate entry in the
        // visibility data refers to.
        for (InstanceId id : portals)
            scene->GetPortals().PushBack(id);
        return scene;
    }
    // An inactive entity leaves its portal without a say over the gate, which the gate test uses
    // to tell "closed" from "closed and active".
    VisibilityPortal* MakePortal(bool open, bool activeEntity = true)
    {
        Entity* entity = MakeNode();
        if (activeEntity)
            entity->Activate();
        VisibilityPortal* portal = Keep(Make<VisibilityPortal>());
        entity->AddComponent(portal);
        portal->SetOpen(open);
        return portal;
    }
    // Hands the object to TearDown. A test that destroys one earlier must also erase it from the
    // list, or it would be destroyed twice.
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    // Describes two objects whose user ids run backwards, 1 then 0, so a test can tell an object's
    // index from its user id.
    static VisibilityDataDescription Gates(std::vector<int32_t> gateUserIds)
    {
        VisibilityDataDescription d;
        d.objectCount = 2;
        d.userIds = {1, 0};
        d.gateUserIds = std::move(gateUserIds);
        return d;
    }

    // Read while the base SetUp registers classes, so a derived fixture has to set it before
    // calling that.
    bool registerModule = false;
    std::vector<SceneObject*> m_Objects;
};

// Notes the length of each callback list before registration. A list may already have entries, and
// the old length is then the index at which the module's own entry must appear.
class CullingModuleRegistrationTest : public CullingModuleTest
{
protected:
    void SetUp() override
    {
        registerModule = true;
        bindingsBefore = GetModuleCallbacks()->registerBindings.GetCount();
        createBefore = GetModuleCallbacks()->createInterfaces.GetCount();
        destroyBefore = GetModuleCallbacks()->destroyInterfaces.GetCount();
        CullingModuleTest::SetUp();
    }
    uint32_t bindingsBefore = 0, createBefore = 0, destroyBefore = 0;
};

// The bound is tested first, so a callback that was never added gives false and no read past the
// list.
bool IsEntry(const CallbackList& list, uint32_t index, void (*function)())
{
    return index < list.GetCount() && list.GetEntry(index).function == function &&
           !list.GetEntry(index).withUserData;
}

} // namespace

TEST_F(CullingModuleRegistrationTest,
       RegistrationAddsTheClassAndTheThreeCallbacksAndTheObjectLivesInCategory60)
{
    EXPECT_NE(FindTypeById(kSceneRenderDataClassId), nullptr);
    EXPECT_EQ(FindTypeById(kSceneRenderDataClassId)->parent, PerSceneManager::GetClassTypeInfo());
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    EXPECT_TRUE(IsEntry(callbacks->registerBindings, bindingsBefore, &DoNothing));
    EXPECT_TRUE(IsEntry(callbacks->createInterfaces, createBefore, &CreateCullingModuleInterface));
    EXPECT_TRUE(IsEntry(callbacks->destroyInterfaces, destroyBefore, &DestroyCullingModuleInterface));

    // SetUp has already made the module, and creating it again would keep that one, so it is
    // destroyed to let the allocation be observed.
    DestroyCullingModuleInterface();
    EXPECT_EQ(GetCullingModule(), nullptr) << "after shutdown the module is absent";
    AllocationRequests().clear();
    SetAllocationObserver(&RecordAllocation);
    CreateCullingModuleInterface();
    SetAllocationObserver(nullptr);
    ASSERT_NE(Module(), nullptr);
    // The list must match as a whole, so creation makes exactly one request, of the object's size.
    EXPECT_EQ(AllocationRequests(),
              (std::vector<std::pair<uint32_t, int32_t>>{{uint32_t(sizeof(CullingModule)), 60}}));
    // The alignment of 16 is stricter than a pointer-sized object would need by itself.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Module()) % 16, 0u);
    // The one pointer is the virtual table's, so any state added to the class breaks the build
    // here.
    static_assert(sizeof(CullingModule) == sizeof(void*), "the object has no fields");

    // A start-up that runs the interfaces again keeps the object it made.
    CullingModuleInterface* first = GetCullingModule();
    AllocationRequests().clear();
    SetAllocationObserver(&RecordAllocation);
    CreateCullingModuleInterface();
    SetAllocationObserver(nullptr);
    EXPECT_EQ(GetCullingModule(), first);
    // Creating again must not even allocate, let alone replace the object that callers may already
    // hold.
    EXPECT_TRUE(AllocationRequests().empty());
}

TEST_F(CullingModuleTest, TheAssetLoadsItsBlockInEitherByteOrderThroughTheModuleAndWritesItBack)
{
    // The reference for both rounds: whichever byte order the asset was stored in, the loaded data
    // has to equal this block byte for byte.
    const std::vector<uint8_t> native = VisibilityDataBuilder::Build(Gates({2, 3}));
    for (bool swapped : {false, true})
    {
        CullingData* asset = MakeAsset(VisibilityDataBuilder::Build(Gates({2, 3}), swapped), {});
        void* data = asset->GetRuntimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(Module()->GetDataSize(data), native.size());
        EXPECT_EQ(std::memcmp(data, native.data(), native.size()), 0);
        EXPECT_EQ(Module()->GetStaticRendererCount(data), 2);
        // Object 0 was described with user id 1, so the answer is the id and not the position.
        // Index 2 is one past the end and gives -1.
        EXPECT_EQ(Module()->GetStaticRendererIndex(data, 0), 1);
        EXPECT_EQ(Module()->GetStaticRendererIndex(data, 2), -1);
        EXPECT_EQ(Module()->GetPortalCount(data), 2);
        // The second gate was described with id 3; as with renderers, one past the end gives -1.
        EXPECT_EQ(Module()->GetPortalGlobalIndex(data, 1), 3);
        EXPECT_EQ(Module()->GetPortalGlobalIndex(data, 2), -1);
        EXPECT_EQ(Module()->GetOcclusionEntryCount(data), 2);
    }
    // Null is accepted on release, and creating from null gives null even with a size that is not
    // zero.
    Module()->ReleaseData(nullptr);
    EXPECT_EQ(Module()->CreateData(nullptr, 10), nullptr);
}

TEST_F(CullingModuleTest, RefusedDataLeavesTheCHeapAsItWas)
{
    VisibilityDataDescription old = Gates({});
    // This version is one the module turns down, although the rest of the block is well formed.
    old.version = 17;
    const std::vector<uint8_t> refused = VisibilityDataBuilder::Build(old, true);
    // Static because a lambda without captures must become a plain function pointer, and reset on
    // the next line because the value survives a repeated run of the test.
    static int s_Warnings = 0;
    s_Warnings = 0;
    // A log output that allocates nothing, so that the heap shows only the loads.
    SetLogRecordOutput([](const LogRecord&) { ++s_Warnings; });
    const auto loadBoth = [&]
    {
        EXPECT_EQ(Module()->CreateData(refused.data(), uint32_t(refused.size())), nullptr);
        // The same block cut to 11 bytes, which exercises refusal by size as well as by version.
        EXPECT_EQ(Module()->CreateData(refused.data(), 11), nullptr);
    };
    // A first round before measuring lets any one-time allocation happen, so that it does not
    // count as a leak.
    loadBoth();
    // Bytes in use according to the C library. The second round must leave this number unchanged,
    // so whatever a refused load takes it has to give back.
    const size_t before = mallinfo2().uordblks;
    loadBoth();
    const size_t after = mallinfo2().uordblks;
    SetLogRecordOutput(nullptr);
    EXPECT_EQ(after, before);
    // Two refused loads in each of two rounds, with one warning apiece.
    EXPECT_EQ(s_Warnings, 4);
}

TEST_F(CullingModuleTest, GateStatesFollowTheScenesGateComponents)
{
    // Two renderers in the asset (R = 2): gate entry e names position e - 2 of the scenes' gate table.
    std::vector<int32_t> gates(40, 0);
    // Entry 3 minus the 2 renderers is position 1, the open portal. The next gate gets position 0,
    // the closed one, so gate order and table order differ on purpose.
    gates[0] = 2 + 1;
    gates[1] = 2 + 0;
    // Position 2 is the closed portal on an inactive entity, so this gate stays open.
    gates[2] = 2 + 2;
    gates[3] = 2 + 7; // beyond the table: stays open
    // Position 3 is the id -12345, which belongs to no object, so gate 39 stays open as well. The
    // untouched entries are 0, which lies before position 0 and names no portal.
    gates[39] = 2 + 3;
    // The record gives the scene with guid 1 two renderers and four portals. The total of 2
    // checked below comes from it and is the R that the gate entries are offset by.
    CullingData* asset = MakeAsset(VisibilityDataBuilder::Build(Gates(gates)), {{0, 2, 0, 4, 1}});
    VisibilityPortal* closed = MakePortal(false);
    VisibilityPortal* open = MakePortal(true);
    VisibilityPortal* closedButInactive = MakePortal(false, false);
    SceneRenderData* scene = MakeScene(
        asset, 1,
        {closed->GetInstanceId(), open->GetInstanceId(), closedButInactive->GetInstanceId(), -12345});
    void* data = asset->GetRuntimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(asset->GetTotalRendererCount(), 2);

    AllocationRequests().clear();
    SetAllocationObserver(&RecordAllocation);
    void* context = CreatePortalContext(*Module(), data, asset->GetTotalRendererCount());
    SetAllocationObserver(nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(context) % 16, 0u);
    bool sawGateBits = false;
    // Other requests may occur too, so the loop looks for the one of interest: 40 gates at one bit
    // each need two 32-bit words, which is 8 bytes.
    for (const auto& request : AllocationRequests())
        sawGateBits = sawGateBits || (request.first == 8u && request.second == 60);
    EXPECT_TRUE(sawGateBits) << "two words in category 60";
    const GateStates* bits = static_cast<const GateStates*>(context);
    // A set bit means open. Clearing bit 1 of 0xFFFFFFFF gives 0xFFFFFFFD.
    EXPECT_EQ(bits[0], 0xFFFFFFFDu) << "only gate 1, the closed active component, is closed";
    EXPECT_EQ(bits[1], 0xFFFFFFFFu);
    // Creating the context also tells each portal its gate number, the reverse of the table: the
    // portal at position 0 is driven by gate 1.
    EXPECT_EQ(closed->GetPortalIndex(), 1);
    EXPECT_EQ(open->GetPortalIndex(), 0);
    EXPECT_EQ(closedButInactive->GetPortalIndex(), 2);

    Module()->SetPortalOpen(data, context, 1, true);
    // Gate 38 is bit 38 - 32 = 6 of the second word, and clearing 0x40 there gives 0xFFFFFFBF.
    Module()->SetPortalOpen(data, context, 38, false);
    EXPECT_EQ(bits[0], 0xFFFFFFFFu);
    EXPECT_EQ(bits[1], 0xFFFFFFBFu);
    {
        LogCapture log;
        // Gate 40 is one past the last. This call and the one with null data both change nothing,
        // and together they log a single line.
        Module()->SetPortalOpen(data, context, 40, false);
        Module()->SetPortalOpen(nullptr, context, 0, false);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    EXPECT_EQ(bits[0], 0xFFFFFFFFu);
    Module()->DestroyContext(context);
    (void)scene;
}

TEST_F(CullingModuleTest, NoGatesNoGateTableEntriesOrNoAssetGiveNoStates)
{
    CullingData* noGates = MakeAsset(VisibilityDataBuilder::Build(Gates({})), {{0, 2, 0, 1, 1}});
    CullingData* gates = MakeAsset(VisibilityDataBuilder::Build(Gates({2, 3})), {{0, 2, 0, 1, 1}});
    struct Case
    {
        const char* what;
        // The data handed to the module and the asset the scene refers to are separate columns,
        // because a scene without an asset must give no states even when the data has gates.
        CullingData* data;
        CullingData* sceneAsset;
        bool withPortal;
    } cases[] = {
        {"G = 0", noGates, noGates, true},
        {"a scene without an asset", gates, nullptr, true},
        {"an empty id table", gates, gates, false},
        {"no scene at all", gates, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SceneRenderData* scene = nullptr;
        // The last case has neither asset nor portal and so makes no scene at all.
        if (c.sceneAsset || c.withPortal)
        {
            std::initializer_list<InstanceId> none = {};
            const InstanceId portal = c.withPortal ? MakePortal(false)->GetInstanceId() : 0;
            scene = c.withPortal ? MakeScene(c.sceneAsset, 1, {portal}) : MakeScene(c.sceneAsset, 1, none);
        }
        EXPECT_EQ(CreatePortalContext(*Module(), c.data->GetRuntimeData(), 2), nullptr) << c.what;
        if (scene)
        {
            // Each scene goes away before the next case, which would otherwise find it as well.
            // Erasing it from the list first keeps TearDown from destroying it again.
            m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), scene));
            DestroySceneObject(scene);
        }
    }
    // The same scene with its asset and portal does get states.
    MakeScene(gates, 1, {MakePortal(false)->GetInstanceId()});
    void* context = CreatePortalContext(*Module(), gates->GetRuntimeData(), 2);
    ASSERT_NE(context, nullptr);
    // Gate 0 maps to position 0, the closed portal, and clears bit 0. Gate 1 maps to position 1,
    // beyond the single id in the table, and stays open.
    EXPECT_EQ(static_cast<const GateStates*>(context)[0], 0xFFFFFFFEu);
    Module()->DestroyContext(context);
}

TEST_F(CullingModuleTest, BoxAndSphereTestsKeepWhatMayBeSeenAndHonourEmptyRanges)
{
    // Left as constructed, without a depth raster, so it can hide nothing and the tests below show
    // how ranges and flags are handled.
    OcclusionBuffer occlusion;
    const float boxes[3 * 6] = {0, 0, 0, 1, 1, 1, 5, 0, 0, 1, 1, 1, 9, 0, 0, 1, 1, 1};
    int32_t items[3] = {2, 0, 1};
    struct Case
    {
        // A negative count is treated as empty, and the count passed by reference is set to 0 and
        // not left at -4.
        int32_t count;
        int32_t expected;
    } cases[] = {{0, 0}, {-4, 0}, {3, 3}, {2, 2}};
    for (const Case& c : cases)
    {
        int32_t count = c.count;
        EXPECT_EQ(Module()->CullBoxes(boxes, &occlusion, items, count), c.expected) << c.count;
        EXPECT_EQ(count, c.expected) << c.count;
    }
    EXPECT_EQ(items[0], 2) << "kept in order";
    EXPECT_EQ(items[2], 1);

    const float spheres[3 * 4] = {0, 0, 0, 1, 5, 0, 0, 1, 9, 0, 0, 1};
    uint8_t flags[3] = {0x10, 0x10, 0x10};
    // The two integers are the first index and the end, which is excluded. A range of 2 to 2 and
    // one of 3 to 1 are both empty.
    Module()->MarkVisibleSpheres(spheres, &occlusion, 2, 2, flags, 0x01, true);
    Module()->MarkVisibleSpheres(spheres, &occlusion, 3, 1, flags, 0x01, true);
    EXPECT_EQ(flags[0] | flags[1] | flags[2], 0x10) << "first not below end changes no byte";
    // Spheres 1 and 2 are in range and gain the bit 0x01. The 0x10 already there must survive,
    // giving 0x11.
    Module()->MarkVisibleSpheres(spheres, &occlusion, 1, 3, flags, 0x01, true);
    EXPECT_EQ(flags[0], 0x10);
    EXPECT_EQ(flags[1], 0x11);
    EXPECT_EQ(flags[2], 0x11);
}

TEST_F(CullingModuleTest, QueryHandlesMapToResultsUntilReleasedAndAnUnavailableQueryReportsFailure)
{
    CullingData* asset = MakeAsset(VisibilityDataBuilder::Build(Gates({})), {});
    void* data = asset->GetRuntimeData();
    int32_t indices[2] = {-1, -1};
    // The data has two objects and the array has room for one. The call refuses with handle 0, so
    // a result can never run past the caller's array.
    EXPECT_EQ(Module()->CreateOcclusionQuery(data, indices, 1, 2), 0u) << "too small for the data's objects";
    const uint32_t query = Module()->CreateOcclusionQuery(data, indices, 2, 2);
    ASSERT_NE(query, 0u);
    void* buffer = Module()->GetOcclusionResult(query);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Module()->GetOcclusionResult(query), buffer) << "the same buffer for the result's lifetime";
    // The result writes straight into the caller's array, so that array has to live as long as the
    // query.
    EXPECT_EQ(Module()->CullingModule::ResultOfHandle(query)->objects->items, indices);
    const uint32_t part = Module()->CreateQueryPart(query);
    ASSERT_NE(part, 0u);
    EXPECT_NE(part, query);

    CullingParameters parameters;
    // Zero means success for this call, so anything else tells the caller not to rely on the
    // result.
    EXPECT_NE(Module()->RunQueryPart(query, &parameters, 0, 2), 0) << "occlusion is not available yet";
    EXPECT_NE(Module()->RunQueryPart(0, &parameters, 0, 1), 0);
    EXPECT_EQ(Module()->GetOcclusionResultCount(query), 0);
    // The failed runs left the count at 0 and the caller's array untouched.
    EXPECT_EQ(indices[0], -1);

    Module()->ReleaseQueryPart(part);
    EXPECT_EQ(Module()->GetOcclusionResult(part), nullptr) << "a released handle answers none";
    Module()->ReleaseQuery(query, 0, 2);
    EXPECT_EQ(Module()->GetOcclusionResult(query), nullptr);
    EXPECT_EQ(Module()->GetOcclusionResult(0), nullptr);
    // A second release of the same handle is tolerated, and no part can be made from it
    // afterwards.
    Module()->ReleaseQuery(query, 0, 2);
    EXPECT_EQ(Module()->CreateQueryPart(query), 0u);

    // Shadow queries keep every caster of the range until the culler is built from a result.
    const uint32_t shadow = Module()->CreateShadowQuery(data);
    ASSERT_NE(shadow, 0u);
    EXPECT_EQ(Module()->GetOcclusionResult(shadow), nullptr) << "a shadow handle is no query";
    const int32_t receivers[1] = {0};
    const float receiverBoxes[6] = {0, 0, 0, 1, 1, 1};
    Module()->ComputeShadowQuery(shadow, receivers, 1, receiverBoxes, 1, Vector3(0, 1, 0));
    int32_t out[4] = {};
    // The range from 3 up to but not including 6 comes back whole, as 3, 4 and 5.
    EXPECT_EQ(Module()->QueryShadowCasters(shadow, 1, 3, 6, out), 3);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(Module()->QueryShadowCasters(shadow, 1, 6, 6, out), 0);
    Module()->ReleaseShadowQuery(shadow);
    EXPECT_EQ(Module()->QueryShadowCasters(shadow, 1, 3, 6, out), 0);

    int32_t lights = 7;
    // Without a job record there is nothing to cull, so the caller's count stays as it was.
    Module()->CullLights(nullptr, 0, lights);
    EXPECT_EQ(lights, 7);
}

TEST_F(CullingModuleTest, QueryPartsRunThePortalTraversalAndMergeIntoTheWholeQuery)
{
    // Two rooms along -z joined by an opening, an object in each, and one
    // beside the opening that the wall hides.
    VisibilityRooms rooms;
    const float lo[3] = {-8, -8, -20}, hi[3] = {8, 8, 8};
    std::copy(lo, lo + 3, rooms.tileLo);
    std::copy(hi, hi + 3, rooms.tileHi);
    std::copy(lo, lo + 3, rooms.dataLo);
    std::copy(hi, hi + 3, rooms.dataHi);
    // The rooms meet at z = -10. The first holds the camera at the origin, and each has its own
    // cluster.
    rooms.rooms = {{{-8, -8, -10}, {8, 8, 8}, 0, {}}, {{-8, -8, -20}, {8, 8, -10}, 1, {}}};
    rooms.clusterCount = 2;
    // The opening joins rooms 0 and 1 on axis 2 at z = -10, and spans -1 to 1 in x and y.
    rooms.openings = {{0, 1, 2, -10, {-1, -1, 0}, {1, 1, 0}, -1}};
    // Seen from the origin, the opening's half width of 1 at depth 10 grows to 1.4 at depth 14,
    // which takes in the second object. At depth 12 it is 1.2, so the third object, starting at x
    // = 5, is hidden.
    rooms.objects = {{{-1, -1, -6}, {1, 1, -5}, 0},
                     {{-0.5f, -0.5f, -15}, {0.5f, 0.5f, -14}, 1},
                     {{5, -1, -12}, {6, 1, -11}, 1}};
    CullingData* asset = MakeAsset(VisibilityDataBuilder::Build(rooms.Describe()), {});
    void* data = asset->GetRuntimeData();
    ASSERT_NE(data, nullptr);
    CullingParameters parameters;
    // A camera's matrix looking down -z from the origin, depth -w at z = -1
    // and w at z = -100.
    parameters.cullingMatrix.SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    parameters.position = Vector3(0, 0, 0);
    parameters.planeCount = 6;

    int32_t whole[3] = {-1, -1, -1};
    const uint32_t query = Module()->CreateOcclusionQuery(data, whole, 3, 2);
    ASSERT_NE(query, 0u);
    // Part 0 of 1 is the whole query in a single run, and serves as the reference for the split
    // run below.
    EXPECT_EQ(Module()->RunQueryPart(query, &parameters, 0, 1), 0) << "occlusion is available";
    ASSERT_EQ(Module()->GetOcclusionResultCount(query), 2);
    std::vector<int32_t> seen(whole, whole + 2);
    // Sorted because the test cares which objects were found and not in what order they were
    // written.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));

    int32_t split[3] = {-1, -1, -1};
    const uint32_t first = Module()->CreateOcclusionQuery(data, split, 3, 2);
    // The query's own handle doubles as part 0, so five more parts make six. The release loop
    // further down starts at 1 for the same reason.
    std::vector<uint32_t> parts = {first};
    for (int32_t p = 1; p < 6; ++p)
        parts.push_back(Module()->CreateQueryPart(first));
    for (int32_t p = 0; p < 6; ++p)
        EXPECT_EQ(Module()->RunQueryPart(parts[size_t(p)], &parameters, p, 6), 0) << p;
    // The parts' findings are gathered into the first handle, whose array and count are read next.
    // All parts must have run by now.
    Module()->MergeQueryParts(parts.data(), 6);
    ASSERT_EQ(Module()->GetOcclusionResultCount(first), 2);
    std::vector<int32_t> merged(split, split + 2);
    std::sort(merged.begin(), merged.end());
    EXPECT_EQ(merged, seen);
    // The extra parts are released before the query they were made from.
    for (int32_t p = 1; p < 6; ++p)
        Module()->ReleaseQueryPart(parts[size_t(p)]);
    Module()->ReleaseQuery(first, 0, 2);
    Module()->ReleaseQuery(query, 0, 2);
}

TEST_F(CullingModuleTest, BoxAndSphereTestsCullWhatTheOcclusionBufferHides)
{
    // Looking along +z from the origin, near 1, far 10; the left half of the
    // raster is walled at the near plane, the right half is open.
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 10.0f / 9.0f, -10.0f / 9.0f, 0, 0, 1, 0};
    auto occlusion = std::make_unique<OcclusionBuffer>();
    QueryView view;
    const float eye[3] = {0, 0, 0}, margin[3] = {0, 0, 0};
    view.SetMatrix(rows, eye, 0, true);
    occlusion->view.Build(view, margin, 0, 1, 0);
    occlusion->valid = 1;
    // The depth pointer has to be aimed at the buffer's own samples, and valid set, before the
    // raster is used for culling.
    occlusion->depth = occlusion->samples;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            occlusion->samples[OcclusionSampleIndex(x, y)] = x < 32 ? 0.0f : 1.0f;

    // Centre and extents: left, right, behind the eye, right.
    const float boxes[4 * 6] = {-2, 0, 5, 0.5f, 0.5f, 0.5f, 2, 0, 5, 0.5f, 0.5f, 0.5f,
                                2,  0, -5, 0.5f, 0.5f, 0.5f, 3, 1, 6, 0.5f, 0.5f, 0.5f};
    int32_t items[4] = {3, 0, 2, 1};
    int32_t count = 4;
    // Boxes 0 and 2 are dropped and the survivors close up in their original order, so 3, 0, 2, 1
    // becomes 3, 1.
    EXPECT_EQ(Module()->CullBoxes(boxes, occlusion.get(), items, count), 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(items[0], 3);
    EXPECT_EQ(items[1], 1);

    const float spheres[3 * 4] = {-2, 0, 5, 0.5f, 2, 0, 5, 0.5f, 0, 0, 5, 0.5f};
    // The flags start out different so that setting, keeping and clearing the bit 0x01 can be told
    // apart.
    uint8_t flags[3] = {0x11, 0x10, 0x01};
    Module()->MarkVisibleSpheres(spheres, occlusion.get(), 0, 3, flags, 0x01, false);
    EXPECT_EQ(flags[0], 0x11) << "a failure without clear leaves the bit";
    EXPECT_EQ(flags[1], 0x11);
    EXPECT_EQ(flags[2], 0x01) << "the sphere across the wall's edge";
    // The last argument now asks for the bit to be cleared on failure: hidden sphere 0 goes from
    // 0x11 to 0x10 and keeps its other bit.
    Module()->MarkVisibleSpheres(spheres, occlusion.get(), 0, 3, flags, 0x01, true);
    EXPECT_EQ(flags[0], 0x10);
    EXPECT_EQ(flags[1], 0x11);
}

TEST_F(CullingModuleTest, LightCullingJobsDropTheLightsTheCamerasQueryHides)
{
    CullingData* asset = MakeAsset(VisibilityDataBuilder::Build(Gates({})), {});
    int32_t indices[2] = {-1, -1};
    const uint32_t query = Module()->CreateOcclusionQuery(asset->GetRuntimeData(), indices, 2, 2);
    ASSERT_NE(query, 0u);
    // Looking along +z from the origin; the left half of the raster walled.
    OcclusionBuffer& occlusion = *static_cast<OcclusionBuffer*>(Module()->GetOcclusionResult(query));
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 10.0f / 9.0f, -10.0f / 9.0f, 0, 0, 1, 0};
    QueryView view;
    const float eye[3] = {0, 0, 0}, margin[3] = {0, 0, 0};
    view.SetMatrix(rows, eye, 0, true);
    occlusion.view.Build(view, margin, 0, 1, 0);
    occlusion.valid = 1;
    occlusion.depth = occlusion.samples;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            occlusion.samples[OcclusionSampleIndex(x, y)] = x < 32 ? 0.0f : 1.0f;

    // Lights 0 and 2 behind the wall, 1 and 3 in the open half; the job's
    // range starts at slot 1 and holds 3, 2, 1.
    const LightCullSphere spheres[4] = {{Vector3(-2, 0, 5), 0.5f}, {Vector3(2, 0, 5), 0.5f},
                                        {Vector3(-3, 1, 6), 0.5f}, {Vector3(3, 1, 6), 0.5f}};
    // The pointers can be null here, since the outcome is judged by the index list and the count.
    LightPointerArray lights{MemoryCategory(1)};
    for (int32_t i = 0; i < 4; ++i)
        lights.PushBack(nullptr);
    LightCullBuffers buffers;
    buffers.Prepare(4);
    // Slot 0 lies outside the job's range and is left alone; the indices run downwards so that a
    // change of order would show.
    buffers.visible[1u] = 3, buffers.visible[2u] = 2, buffers.visible[3u] = 1;
    uint8_t succeeded = 0;
    CameraCullInputs inputs;
    inputs.occlusionQuery = query;
    // The record keeps the address and not the value, so setting succeeded later changes what the
    // next call does.
    inputs.occlusionUsable = &succeeded;
    LightCullJobRecord record{};
    record.parameters = &inputs;
    record.spheres = spheres;
    record.lights = &lights;
    record.buffers = &buffers;
    record.rangeCount = 1;
    record.ranges[0] = {1, 3, 0};

    int32_t count = 3;
    Module()->CullLights(&record, 0, count);
    EXPECT_EQ(count, 3) << "a query that did not succeed culls nothing";
    succeeded = 1;
    // The record has one range, so job 1 does not exist and the count must not change.
    Module()->CullLights(&record, 1, count);
    EXPECT_EQ(count, 3) << "a job beyond the record's ranges";
    Module()->CullLights(&record, 0, count);
    // Light 2 projects to -3 / 6 = -0.5, behind the wall. Lights 3 and 1 remain and close up into
    // slots 1 and 2, where the range starts.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(buffers.visible[1u], 3);
    EXPECT_EQ(buffers.visible[2u], 1);
    Module()->ReleaseQuery(query, 0, 2);
    // Restored because the cull above lowered it to 2. The flag still says the query succeeded, so
    // the released handle alone has to stop the culling.
    count = 3;
    Module()->CullLights(&record, 0, count);
    EXPECT_EQ(count, 3) << "a released query culls nothing";
}

TEST_F(CullingModuleTest, ShadowQueriesKeepTheCastersOfWhatTheCameraSeesAndDropTheRest)
{
    // A (the camera's) and B joined by an opening; C behind a solid wall.
    // Objects: in A, in B through the opening, in C.
    VisibilityRooms rooms;
    const float lo[3] = {-8, -8, -30}, hi[3] = {8, 8, 8};
    std::copy(lo, lo + 3, rooms.tileLo);
    std::copy(hi, hi + 3, rooms.tileHi);
    std::copy(lo, lo + 3, rooms.dataLo);
    std::copy(hi, hi + 3, rooms.dataHi);
    rooms.rooms = {{{-8, -8, -10}, {8, 8, 8}, 0, {}},
                   {{-8, -8, -20}, {8, 8, -10}, 1, {}},
                   {{-8, -8, -30}, {8, 8, -20}, 2, {}}};
    rooms.clusterCount = 3;
    // The opening is listed once for each direction, A to B and B to A. Nothing joins C, which
    // begins at z = -20.
    rooms.openings = {{0, 1, 2, -10, {-2, -2, 0}, {2, 2, 0}, -1}, {1, 0, 2, -10, {-2, -2, 0}, {2, 2, 0}, -1}};
    rooms.objects = {{{-1, -1, -6}, {1, 1, -5}, 0},
                     {{-0.5f, -0.5f, -15}, {0.5f, 0.5f, -14}, 1},
                     {{-0.5f, -0.5f, -26}, {0.5f, 0.5f, -25}, 2}};
    // Position of each described object in the built data, which need not follow the order of the
    // description. Expected results are translated through it.
    const std::vector<int32_t> index = rooms.ObjectIndices();
    CullingData* asset = MakeAsset(VisibilityDataBuilder::Build(rooms.Describe()), {});
    void* data = asset->GetRuntimeData();
    ASSERT_NE(data, nullptr);
    CullingParameters parameters;
    // With near 1 and far 100, depth is 0 at z = -1 and equals w at z = -100, so this matrix maps
    // depth to 0 to 1.
    const float a = 100.0f / 99.0f;
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -a, -a, 0, 0, -1, 0};
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            parameters.cullingMatrix.m_Data[4 * c + r] = rows[4 * r + c];
    parameters.planeCount = 6;
    int32_t visible[3] = {-1, -1, -1};
    const uint32_t query = Module()->CreateOcclusionQuery(data, visible, 3, 2);
    ASSERT_EQ(Module()->RunQueryPart(query, &parameters, 0, 1), 0);
    // The camera sees the objects in A and B. The shadow results depend on this query, so it must
    // have run before the shadow queries are computed.
    ASSERT_EQ(Module()->GetOcclusionResultCount(query), 2);

    // A list of two dynamic casters (centre and extents): above the floor of
    // A, and in C; a receiver box on A's floor.
    const float casters[12] = {0, 4, -4, 0.5f, 0.5f, 0.5f, 0, 4, -25, 0.5f, 0.5f, 0.5f};
    // List 0 is the static objects, whose bounds are in the visibility data, so it has no boxes
    // here. List 1 is the dynamic casters.
    const float* lists[2] = {nullptr, casters};
    // Lowest corner then highest corner, unlike the casters, which are given as centre and
    // extents.
    const float receiverBoxes[6] = {-2, -8, -5, 2, -7.5f, -3};
    const int32_t receivers[1] = {0};
    const Vector3 sunAbove(0.1f, 1.0f, 0.05f);
    // Takes a shadow query through its full life: create, bind to the camera's query, compute, ask
    // for both lists, release. Binding comes before computing, because the computation works from
    // the camera's result.
    const auto casterSets = [&](uint8_t usable, std::vector<int32_t>& statics, std::vector<int32_t>& dynamics)
    {
        const uint32_t shadow = Module()->CreateShadowQuery(data);
        ASSERT_NE(shadow, 0u);
        Module()->BindShadowQuery(shadow, query, &usable, lists, 2);
        Module()->ComputeShadowQuery(shadow, receivers, 1, receiverBoxes, 1, sunAbove);
        int32_t out[3] = {-1, -1, -1};
        // The call fills out and returns the count before assign reads the array, so only the
        // entries written are copied.
        statics.assign(out, out + Module()->QueryShadowCasters(shadow, 0, 0, 3, out));
        std::sort(statics.begin(), statics.end());
        dynamics.assign(out, out + Module()->QueryShadowCasters(shadow, 1, 0, 2, out));
        Module()->ReleaseShadowQuery(shadow);
        EXPECT_EQ(Module()->QueryShadowCasters(shadow, 0, 0, 3, out), 0) << "a released handle answers none";
    };
    // The culler's block in category 1; each build's and query's work buffer in category 2.
    {
        AllocationRequests().clear();
        SetAllocationObserver(&RecordAllocation);
        const uint32_t shadow = Module()->CreateShadowQuery(data);
        uint8_t usable = 1;
        Module()->BindShadowQuery(shadow, query, &usable, lists, 2);
        Module()->ComputeShadowQuery(shadow, receivers, 1, receiverBoxes, 1, sunAbove);
        // The observer comes off before the release, so the list covers create, bind and compute
        // alone.
        SetAllocationObserver(nullptr);
        Module()->ReleaseShadowQuery(shadow);
        // Exactly two requests in this order: the culler's own block, then one work buffer for the
        // build.
        const std::vector<std::pair<uint32_t, int32_t>> expected = {{0xD000u, 1}, {102400u, 2}};
        EXPECT_EQ(AllocationRequests(), expected);
    }
    std::vector<int32_t> statics, dynamics;
    casterSets(1, statics, dynamics);
    std::vector<int32_t> seen = {index[0], index[1]};
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(statics, seen) << "the object behind the solid wall casts into nothing the camera sees";
    // Caster 0 hangs above A's floor towards the sun. Caster 1 is in C, which the solid wall shuts
    // off from the camera.
    EXPECT_EQ(dynamics, (std::vector<int32_t>{0}));

    // A camera query that failed narrows nothing.
    casterSets(0, statics, dynamics);
    // With usable at 0 the camera's result is ignored and every static and dynamic caster is kept.
    // Too many casters cost time, while too few would lose shadows.
    EXPECT_EQ(statics, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(dynamics, (std::vector<int32_t>{0, 1}));

    // Each object range of list 0 answers on its own, as the camera's jobs split it.
    const uint32_t shadow = Module()->CreateShadowQuery(data);
    uint8_t usable = 1;
    Module()->BindShadowQuery(shadow, query, &usable, lists, 2);
    Module()->ComputeShadowQuery(shadow, receivers, 1, receiverBoxes, 1, sunAbove);
    std::vector<int32_t> joined;
    // Ranges of one object each. The array has one slot, so a range must not return more than it
    // spans.
    for (int32_t begin = 0; begin < 3; ++begin)
    {
        int32_t out[1] = {-1};
        const int32_t n = Module()->QueryShadowCasters(shadow, 0, begin, begin + 1, out);
        ASSERT_LE(n, 1);
        if (n == 1)
        {
            EXPECT_EQ(out[0], begin);
            joined.push_back(out[0]);
        }
    }
    // No sort is needed: the ranges are visited in rising order, which matches the sorted list of
    // seen objects.
    EXPECT_EQ(joined, seen);
    Module()->ReleaseShadowQuery(shadow);
    Module()->ReleaseQuery(query, 0, 2);
}

TEST_F(CullingModuleTest, ACamerasQueryReportsWhatLiesJustBeyondItsNearPlane)
{
    // One room around the camera; an object 1.2 to 1.6 in front of the eye,
    // inside the camera's near 1 but nearer than twice it, and one farther.
    VisibilityRooms rooms;
    const float lo[3] = {-8, -8, -20}, hi[3] = {8, 8, 8};
    std::copy(lo, lo + 3, rooms.tileLo);
    std::copy(hi, hi + 3, rooms.tileHi);
    std::copy(lo, lo + 3, rooms.dataLo);
    std::copy(hi, hi + 3, rooms.dataHi);
    rooms.rooms = {{{-8, -8, -20}, {8, 8, 8}, 0, {}}};
    rooms.clusterCount = 1;
    // The near object spans depths 1.2 to 1.6, between the near distance of 1 and twice that. The
    // other lies at depths 5 to 6 as an ordinary case.
    rooms.objects = {{{-0.2f, -0.2f, -1.6f}, {0.2f, 0.2f, -1.2f}, 0}, {{-1, -1, -6}, {1, 1, -5}, 0}};
    CullingData* asset = MakeAsset(VisibilityDataBuilder::Build(rooms.Describe()), {});
    void* data = asset->GetRuntimeData();
    ASSERT_NE(data, nullptr);
    CullingParameters parameters;
    parameters.cullingMatrix.SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    parameters.planeCount = 6;
    int32_t seen[2] = {-1, -1};
    const uint32_t query = Module()->CreateOcclusionQuery(data, seen, 2, 2);
    ASSERT_EQ(Module()->RunQueryPart(query, &parameters, 0, 1), 0);
    // A count of 1 here would mean that the traversal starts too far from the eye and loses
    // whatever is close to the camera.
    EXPECT_EQ(Module()->GetOcclusionResultCount(query), 2) << "the near object is seen too";
    Module()->ReleaseQuery(query, 0, 2);
}
