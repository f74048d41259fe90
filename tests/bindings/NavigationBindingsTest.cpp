// The navigation script interface over the test script runtime: the five
// tables and their registrars, the world queries and settings, the path
// object, and the agent, obstacle and link entries. Bindings are called
// through the thunks registered under their managed names.

#include "ScriptBindingsOver.h"
#include "navigation/NavigationComponentTestSupport.h"

#include "app/ModuleCallbacks.h"
#include "bindings/NavigationBindings.h"
#include "bindings/RegisterAllScriptBindings.h"
#include "core/memory/Allocation.h"
#include "navigation/NavigationQueries.h"
#include "navigation/NavigationScriptBindingRegistrars.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptObjects.h"
#include "scene/script/ScriptWrappers.h"
#include "support/EngineClassFinder.h"
#include "support/ScriptTestRuntime.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{

// The tables Bound searches for an entry, and whose names the player's registration test checks
// one by one. An entry whose table is missing here is reported as not bound, even if its registrar
// registers it.
const ScriptBindingTable* const kNavigationTables[] = {
    &kNavigationAgentScriptBindings, &kNavigationObstacleScriptBindings, &kNavigationLinkScriptBindings,
    &kNavigationMeshScriptBindings, &kNavigationSettingsScriptBindings};

// Looks up the wrapper for a native object. A missing object gives a null wrapper, so the lookup
// can be handed a reference that resolves to nothing.
ScriptObject* NavigationCachedWrapper(SceneObject* object)
{
    return object ? object->GetScriptObject() : nullptr;
}
// Fills only the last of the four service slots and leaves the others null. SetUp installs its
// address rather than a copy, so it has to outlive the fixture, which its namespace scope ensures.
constexpr ScriptClassServices kNavigationServices{nullptr, nullptr, nullptr, &NavigationCachedWrapper};

// Kept at namespace scope because the allocation observer is a plain function pointer and can
// carry no state. A test clears the list just before the calls it measures and removes the
// observer after them.
std::vector<uint32_t> g_TemporaryRequests;
// Keeps the size of each request rather than a bare count, so the corner test can check the exact
// number of bytes asked for.
void CountTemporaryRequests(uint32_t size, MemoryCategory category)
{
    if (category == MemoryCategory::Temporary)
        g_TemporaryRequests.push_back(size);
}
std::vector<uint32_t> g_ClassTableRequests;
// Filters on the single category under which the triangulation test expects its class holder to be
// requested. That test compares only the number of entries, not their sizes.
void CountClassTableRequests(uint32_t size, MemoryCategory category)
{
    if (category == MemoryCategory(76))
        g_ClassTableRequests.push_back(size);
}

// Gives every family a null table and a null second argument, the empty state in which a registrar
// must register nothing. It leaves the families empty, so a test that needs them afterwards has to
// install them again or go through a registration that does.
void ClearNavigationTables()
{
    for (int family = 0; family < kNavigationBindingFamilyCount; ++family)
        SetNavigationScriptBindingTables(family, nullptr, nullptr);
}

// Builds a small script world on top of the native navigation fixture: a running script runtime,
// just the managed classes these bindings look up, and the tables installed. Tests create native
// components, pair them with managed wrappers through Wrap, call entries through Bound, and then
// check the native side directly. TearDown undoes the setup while the runtime, a member, is still
// alive.
class NavigationBindingsTest : public NavigationComponentTest
{
protected:
    void SetUp() override
    {
        NavigationComponentTest::SetUp();
        // Classes can be added only to a started runtime. A fatal failure here ends SetUp and the
        // test body is skipped, but TearDown still runs.
        ASSERT_TRUE(runtime.Start());
        objectClass = runtime.EngineObjectClass();
        engine = runtime.Api().GetClassImage(objectClass);
        CoreScriptClassTable& core = EditCoreScriptClasses();
        // A value type with three Single fields makes each array element 12 bytes, the element
        // size the tests pass when they create or index Vector3 arrays.
        core.Vector3Class =
            runtime.Class(engine, kEngineScriptNamespace, "Vector3", nullptr, kTestClassValueType);
        for (const char* axis : {"x", "y", "z"})
            runtime.Control().AddField(core.Vector3Class, axis, runtime.CoreType("Single"), 0);
        pathClass = runtime.Class(engine, kEngineScriptNamespace, "NavigationPath");
        // The native pointer comes first and the Int32 directly after it. The path lifetime test
        // relies on this order when it fills and reads the fields by offset.
        runtime.Control().AddField(pathClass, "m_Ptr", runtime.CoreType("IntPtr"), 0);
        runtime.Control().AddField(pathClass, "m_Reserved", runtime.CoreType("Int32"), 0);
        ScriptClass* triangulation =
            runtime.Class(engine, kEngineScriptNamespace, kNavigationTriangulationClassName);
        // Object is type enough for the three fields, because the test reads each of them back as
        // a plain object reference and asks only for its array length.
        for (const char* field : {kNavigationTriangulationVerticesField, kNavigationTriangulationIndicesField,
                                  kNavigationTriangulationAreasField})
            runtime.Control().AddField(triangulation, field, runtime.CoreType("Object"), 0);
        // Held in an optional because the engine image it needs is known only once the runtime has
        // started.
        finder.emplace(engine);
        SetScriptClassServices(&kNavigationServices);
        InstallNavigationScriptBindings();
    }
    void TearDown() override
    {
        // Frees the native path behind each wrapper made by NewPath, while the runtime can still
        // run the binding. A path the test has already destroyed would do no harm, since a second
        // destroy does nothing.
        for (ScriptObject* path : paths)
            Bound<void (*)(ScriptObject*)>("NavigationPath::DestroyNavigationPath")(path);
        // Drops the cached triangulation class handle before this runtime goes away. The next test
        // would otherwise start with a handle into a dead runtime, and the check that it is made
        // on first use would fail.
        GetScriptBeforeUnloadCallbacks().Invoke();
        // Removes a counting observer in case a test ended before doing so itself.
        SetAllocationObserver(nullptr);
        // The slot is emptied before the settings object is destroyed, so the manager table does
        // not point at freed memory in between.
        SetManager(kNavigationSettingsSlot, nullptr);
        if (settings)
            DestroySceneObject(settings);
        // From here on the steps of SetUp are undone roughly in reverse, with the base fixture
        // last because it was set up first.
        SetScriptClassServices(nullptr);
        finder.reset();
        FreeCoreScriptClasses();
        NavigationComponentTest::TearDown();
    }

    // The binding registered under "GannetCore.<member>", as its signature.
    template <class Function> static Function Bound(const std::string& member)
    {
        // Callers pass only the class and member, such as "NavigationPath::ClearCornersInternal",
        // and the managed namespace is put in front here, since the tables hold the full name.
        const std::string name = "GannetCore." + member;
        // The first table with the name wins. This is unambiguous because the first test checks
        // that no name occurs in two families.
        for (const ScriptBindingTable* table : kNavigationTables)
            if (const void* function = BindingFunctionIn(*table, name))
                return ScriptTestRuntime::AsFunction<Function>(function);
        // A non-fatal failure is used because the fatal macros return without a value and so
        // cannot stand in a function that returns a pointer.
        ADD_FAILURE() << "not bound: " << member;
        return nullptr;
    }
    // Runs the call as managed code would, so that an exception raised by the binding comes back
    // as an object instead of unwinding through the test. The result is the full class name, or an
    // empty string if nothing was raised, so comparing it with an expected name also fails when
    // the call succeeds.
    std::string Raised(const std::function<void()>& call) const
    {
        ScriptObject* exception = runtime.CallAsManaged(call);
        return exception ? runtime.ClassNameOf(exception) : std::string();
    }
    // Creates a managed object and ties it to the native one. The same class serves agents,
    // obstacles, links and transforms alike, so the managed type tells nothing about what is
    // behind a wrapper.
    ScriptObject* Wrap(SceneObject* object) { return BindScriptObject(NewScriptObject(objectClass), object); }
    // Goes through the binding that the managed constructor would use, so the wrapper already owns
    // a native path when it is returned. It is also noted in the list that TearDown destroys.
    ScriptObject* NewPath()
    {
        ScriptObject* path = NewScriptObject(pathClass);
        Bound<void (*)(ScriptObject*)>("NavigationPath::InitializeNavigationPath")(path);
        paths.push_back(path);
        return path;
    }
    // The cast is unchecked and the target is dereferenced at once, so this may be used only on a
    // path wrapper between its initialize and destroy calls. After a destroy the target is null.
    static NavigationPath& PathOf(ScriptObject* path)
    {
        return *static_cast<NavigationPath*>(GetScriptWrapperTarget(path));
    }
    // Resets the settings to their defaults before publishing them in the manager slot, so a
    // binding cannot meet them half set up. Only one pointer is kept for TearDown, so a test
    // should call this at most once.
    NavigationSettings* InstallSettings()
    {
        settings = Make<NavigationSettings>();
        settings->Reset();
        SetManager(kNavigationSettingsSlot, settings);
        return settings;
    }
    // Counts the errors logged for one source line so far. The count builds up during a test,
    // which is why several tests take the value before a call and compare with it afterwards.
    static size_t LoggedAt(int line) { return CountLines(line, kNavigationErrorMode); }

    // Declared before the finder so that it is constructed first and destroyed last, whatever path
    // the test takes out.
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptClass* objectClass = nullptr;
    ScriptClass* pathClass = nullptr;
    ScriptImage* engine = nullptr;
    std::optional<ScopedEngineClassFinder> finder;
    std::vector<ScriptObject*> paths;
    NavigationSettings* settings = nullptr;
};

using VectorOut = void (*)(ScriptObject*, Vector3*);
using VectorIn = void (*)(ScriptObject*, const Vector3*);
using FloatIn = void (*)(ScriptObject*, float);
using IntIn = void (*)(ScriptObject*, int32_t);
using BoolIn = void (*)(ScriptObject*, uint8_t);
using BoolOut = uint8_t (*)(ScriptObject*);
using Action = void (*)(ScriptObject*);

TEST(NavigationBindingTables, EachRegistrarRegistersItsFamilyInOrderAndNothingWhenEmpty)
{
    const std::pair<const ScriptBindingTable*, void (*)()> families[] = {
        {&kNavigationAgentScriptBindings, &RegisterNavigationAgentBindings},
        {&kNavigationObstacleScriptBindings, &RegisterNavigationObstacleBindings},
        {&kNavigationLinkScriptBindings, &RegisterNavigationLinkBindings},
        {&kNavigationMeshScriptBindings, &RegisterNavigationMeshBindings},
        {&kNavigationSettingsScriptBindings, &RegisterNavigationSettingsBindings},
    };
    std::set<std::string> all;
    for (const auto& [table, registrar] : families)
    {
        // An insert reports false when the name is already present, so a name repeated within a
        // family or across families is caught here. The set then also gives the expected total for
        // the count below.
        for (const std::string& name : TableNames(*table))
            EXPECT_TRUE(all.insert(name).second) << "in two families: " << name;
        // The helper gets three functions: one that fills the tables, the registrar under test,
        // and one that empties them again.
        ExpectRegisteredInOrder(*table, &InstallNavigationScriptBindings, registrar, &ClearNavigationTables);
    }
    // The second half needs a fresh runtime, started before the registration, so that the methods
    // it counts come from this one call alone.
    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    ASSERT_TRUE(runtime.Start());
    InstallNavigationScriptBindings();
    RegisterNavigationScriptBindings();
    // With duplicates ruled out above, equal counts mean that the common registration neither
    // skips a family nor adds an entry outside the five tables.
    EXPECT_EQ(size_t(runtime.Control().NativeMethodCount()), all.size());
}

TEST(NavigationBindingTables, ThePlayersRegistrationHandsEveryFamilyOverAndTheModuleRegistersIt)
{
    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    ASSERT_TRUE(runtime.Start());
    // Starts from empty families, because tables left installed by an earlier test would hide a
    // player registration that fails to hand them over.
    ClearNavigationTables();
    ModuleCallbacks* modules = GetModuleCallbacks();
    // As the navigation module registers its callback.
    bool added = true;
    // Stays true only if no entry in the list is the navigation callback. The module may already
    // have registered it in this process, and a second entry would run the registration twice.
    for (uint32_t i = 0; i < modules->registerBindings.GetCount(); ++i)
        added = added && modules->registerBindings.GetEntry(i).function != &RegisterNavigationScriptBindings;
    if (added)
        modules->registerBindings.Register(&RegisterNavigationScriptBindings, nullptr);
    RegisterAllScriptBindings();
    // Undone only if this test added it, so the list is left as it was found for the tests that
    // follow.
    if (added)
        modules->registerBindings.Unregister(&RegisterNavigationScriptBindings);
    std::set<std::string> registered;
    for (int32_t i = 0; i < runtime.Control().NativeMethodCount(); ++i)
        registered.insert(runtime.Control().NativeMethodName(i));
    for (const ScriptBindingTable* table : kNavigationTables)
        for (uint32_t i = 0; table->names[i]; ++i)
            EXPECT_EQ(registered.count(table->names[i]), 1u) << table->names[i];
}

TEST_F(NavigationBindingsTest, EveryInstanceEntryRaisesTheNullReferenceForAGoneComponentAndChangesNothing)
{
    // These three components are never passed to a call. They are bystanders whose defaults are
    // checked at the end, to show that a refused call did not reach some other component.
    NavigationAgent* agent = MakeOn<NavigationAgent>({3, 0, 3});
    NavigationObstacle* obstacle = MakeOn<NavigationObstacle>({3, 0, 3});
    NavigationLink* link = MakeOn<NavigationLink>({3, 0, 3});
    // A live managed object with no native object behind it, as a wrapper looks once its component
    // is gone. Every entry is tried with this as well as with a plain null reference.
    ScriptObject* unbound = NewScriptObject(objectClass);
    ScriptObject* path = NewPath();
    // Serves both as input for the setters and as output for the velocity getter, so its value at
    // the end shows that a refused getter wrote nothing.
    Vector3 v(1, 2, 3);
    NavigationHit hit{};
    OffMeshConnectionInfo info{};
    // Each entry takes the self argument and fixes all the others to usable values, so the only
    // thing wrong with a call is its self. The path calls get the same two bad selves as the
    // component calls.
    const std::vector<std::function<void(ScriptObject*)>> calls = {
        [&](ScriptObject* s)
        {
            Bound<uint8_t (*)(ScriptObject*, const Vector3*)>(
                "NavigationAgent::Native_SetDestination")(s, &v);
        },
        [&](ScriptObject* s) { Bound<VectorOut>("NavigationAgent::get_velocity_ByRef")(s, &v); },
        [&](ScriptObject* s) { Bound<FloatIn>("NavigationAgent::set_speed")(s, 9.0f); },
        [&](ScriptObject* s) { Bound<FloatIn>("NavigationAgent::set_radius")(s, 9.0f); },
        [&](ScriptObject* s) { Bound<BoolIn>("NavigationAgent::set_updateRotation")(s, 0); },
        [&](ScriptObject* s) { Bound<Action>("NavigationAgent::Stop")(s); },
        [&](ScriptObject* s)
        { Bound<uint8_t (*)(ScriptObject*, ScriptObject*)>("NavigationAgent::SetPath")(s, path); },
        [&](ScriptObject* s)
        {
            Bound<uint8_t (*)(ScriptObject*, NavigationHit*)>(
                "NavigationAgent::Native_FindClosestEdge")(s, &hit);
        },
        [&](ScriptObject* s)
        {
            Bound<void (*)(ScriptObject*, OffMeshConnectionInfo*)>(
                "NavigationAgent::get_currentOffMeshLinkData_ByRef")(s, &info);
        },
        [&](ScriptObject* s) { Bound<BoolOut>("NavigationAgent::get_isOnNavMesh")(s); },
        [&](ScriptObject* s) { Bound<VectorIn>("NavigationObstacle::set_size_ByRef")(s, &v); },
        [&](ScriptObject* s) { Bound<IntIn>("NavigationObstacle::SetShapeInternal")(s, 0); },
        [&](ScriptObject* s) { Bound<FloatIn>("NavigationObstacle::set_height")(s, 9.0f); },
        [&](ScriptObject* s) { Bound<BoolIn>("NavigationObstacle::set_carving")(s, 0); },
        [&](ScriptObject* s) { Bound<Action>("NavigationObstacle::FitToBounds")(s); },
        [&](ScriptObject* s) { Bound<BoolIn>("NavigationLink::set_activated")(s, 0); },
        [&](ScriptObject* s) { Bound<FloatIn>("NavigationLink::set_costOverride")(s, 9.0f); },
        [&](ScriptObject* s) { Bound<IntIn>("NavigationLink::set_area")(s, 5); },
        [&](ScriptObject* s)
        { Bound<void (*)(ScriptObject*, ScriptObject*)>("NavigationLink::set_startTransform")(s, nullptr); },
        [&](ScriptObject* s) { Bound<Action>("NavigationLink::UpdatePositions")(s); },
        [&](ScriptObject* s) { Bound<int32_t (*)(ScriptObject*)>("NavigationPath::GetStatusInternal")(s); },
        [&](ScriptObject* s)
        { Bound<ScriptObject* (*)(ScriptObject*)>("NavigationPath::CalculateCornersInternal")(s); },
    };
    for (const auto& call : calls)
    {
        EXPECT_EQ(Raised([&] { call(nullptr); }), "System.NullReferenceException");
        EXPECT_EQ(Raised([&] { call(unbound); }), "System.NullReferenceException");
    }
    // The refused setters were given values that differ from these defaults, such as speed 9, area
    // 5 and activated 0, so a write that slipped through would show here.
    EXPECT_EQ(agent->GetMaxSpeed(), kDefaultAgentSpeed);
    EXPECT_EQ(agent->GetRadius(), kDefaultAgentRadius);
    EXPECT_TRUE(agent->GetSyncRotation());
    EXPECT_EQ(obstacle->GetHalfExtents(), kDefaultCapsuleHalfExtents);
    EXPECT_TRUE(link->GetActive());
    EXPECT_EQ(link->GetArea(), 0);
    EXPECT_EQ(v, Vector3(1, 2, 3));
}

TEST_F(NavigationBindingsTest, SettingsClampTheWorldsValuesAndRefuseAreasOutsideTheTable)
{
    // The area costs and area names are looked up in the settings manager, so it has to be in its
    // slot before the first call.
    InstallSettings();
    Bound<void (*)(float)>("Navigation::set_avoidancePredictionTime")(-1.0f);
    // The negative time is clamped to zero on the way in, while 3 passes unchanged and is read
    // from the manager itself to show that it arrived there.
    EXPECT_EQ(Bound<float (*)()>("Navigation::get_avoidancePredictionTime")(), 0.0f);
    Bound<void (*)(float)>("Navigation::set_avoidancePredictionTime")(3.0f);
    EXPECT_EQ(manager->GetTimeHorizon(), 3.0f);
    Bound<void (*)(int32_t)>("Navigation::set_pathfindingIterationsPerFrame")(0);
    // Zero is kept as given and not raised to one.
    EXPECT_EQ(Bound<int32_t (*)()>("Navigation::get_pathfindingIterationsPerFrame")(), 0);

    auto setCost = Bound<void (*)(int32_t, float)>("Navigation::SetAreaCost");
    auto getCost = Bound<float (*)(int32_t)>("Navigation::GetAreaCost");
    // 31 is the last area the table holds. The pair 31 and 32 therefore tests both sides of the
    // upper limit, and -1 covers an index that a check of the upper limit alone on a signed value
    // would let through.
    setCost(31, 4.0f);
    EXPECT_EQ(getCost(31), 4.0f);
    EXPECT_EQ(LoggedAt(kNavigationSetAreaCostLine) + LoggedAt(kNavigationGetAreaCostLine), 0u);
    for (const int32_t area : {32, -1})
    {
        setCost(area, 7.0f);
        EXPECT_EQ(getCost(area), 0.0f) << area;
    }
    // Each of the two refused areas logs once in the setter and once in the getter, which makes
    // two lines for each function.
    EXPECT_EQ(LoggedAt(kNavigationSetAreaCostLine), 2u);
    EXPECT_EQ(LoggedAt(kNavigationGetAreaCostLine), 2u);
    // Looks for the refused cost of 7 in every slot, so a write that wrapped round or was clamped
    // to a valid index would be found.
    for (int32_t area = 0; area < kNavigationAreaCount; ++area)
        EXPECT_NE(settings->GetAreaCost(area), 7.0f) << area;

    auto byName = Bound<int32_t (*)(ScriptObject*)>("Navigation::GetAreaFromName");
    // A known name gives its index and an unknown one gives -1 without raising. Only a null name
    // raises.
    EXPECT_EQ(byName(NewScriptStringWithLength(String("Jump"))), 2);
    EXPECT_EQ(byName(NewScriptStringWithLength(String("Nowhere"))), -1);
    EXPECT_EQ(Raised([&] { byName(nullptr); }), "System.ArgumentNullException");
}

TEST_F(NavigationBindingsTest, WorldQueriesAnswerNoResultWithoutAMeshAndFillTheHitWithOne)
{
    InstallSettings();
    auto raycast = Bound<uint8_t (*)(const Vector3*, const Vector3*, NavigationHit*, int32_t)>(
        "Navigation::Native_Raycast");
    auto edge = Bound<uint8_t (*)(const Vector3*, NavigationHit*, int32_t)>(
        "Navigation::Native_FindClosestEdge");
    auto sample = Bound<uint8_t (*)(const Vector3*, NavigationHit*, float, int32_t)>(
        "Navigation::Native_SamplePosition");
    auto findPath = Bound<uint8_t (*)(const Vector3*, const Vector3*, int32_t, ScriptObject*)>(
        "Navigation::Native_CalculatePath");
    const Vector3 start(1, 0, 1), end(20, 0, 1), middle(4, 0.5f, 4), corner(7, 0, 7);
    ScriptObject* path = NewPath();
    // The pass without a mesh has to come first, because the mesh stays loaded once it is there
    // and the path has to be still empty when the failing search is checked.
    for (const bool loaded : {false, true})
    {
        if (loaded)
            LoadMesh();
        NavigationHit hits[3];
        // Fills the results with a pattern so that a field the binding leaves unwritten shows up.
        // A query that finds nothing must still write the hit, with the unset distance and
        // position checked below.
        std::memset(static_cast<void*>(hits), 0x5a, sizeof hits);
        // A mask of -1 has every bit set, so no area is filtered out.
        EXPECT_EQ(raycast(&start, &end, &hits[0], -1), loaded ? 1 : 0);
        EXPECT_EQ(edge(&middle, &hits[1], -1), loaded ? 1 : 0);
        EXPECT_EQ(sample(&middle, &hits[2], 2.0f, -1), loaded ? 1 : 0);
        for (const NavigationHit& hit : hits)
            EXPECT_EQ(hit.Hit != 0, loaded);
        EXPECT_EQ(findPath(&start, &corner, -1, path), loaded ? 1 : 0);
        EXPECT_EQ(PathOf(path).Polygons.empty(), !loaded);
        if (!loaded)
        {
            for (const NavigationHit& hit : hits)
            {
                EXPECT_EQ(hit.Distance, UnsetMarker);
                EXPECT_EQ(hit.Position, UnsetVector);
            }
            continue;
        }
        // The ray runs from x 1 towards x 20 and stops at the mesh border at x 8. The point at (4,
        // 4) is 4 units from the closest edge, and sampling it from a height of 0.5 brings it down
        // to the surface at 0.
        EXPECT_NEAR(hits[0].Position.x, 8.0f, 1e-3f);
        EXPECT_NEAR(hits[1].Distance, 4.0f, 1e-3f);
        EXPECT_NEAR(hits[2].Position.y, 0.0f, 1e-3f);
        EXPECT_EQ(PathOf(path).Status, kPathComplete);
    }
    // An area mask that no polygon carries finds no path.
    ScriptObject* other = NewPath();
    // A fresh path is used because the first one still holds the polygons of the successful
    // search, and an empty result would not be visible in it.
    EXPECT_EQ(findPath(&start, &corner, 0, other), 0);
    EXPECT_TRUE(PathOf(other).Polygons.empty());
    EXPECT_EQ(Raised([&] { findPath(&start, &corner, -1, nullptr); }), "System.ArgumentNullException");
}

TEST_F(NavigationBindingsTest, TriangulationFillsTheArraysAndTheCachedResultClassAcrossAReload)
{
    LoadMesh();
    ScriptObject* vertices = nullptr;
    ScriptObject* indices = nullptr;
    Bound<void (*)(ScriptObject**, ScriptObject**)>("Navigation::TriangulateInternal")(&vertices, &indices);
    // The same data taken straight from the manager, so the managed arrays are compared with the
    // native result and not with fixed counts that depend on the test mesh.
    NavigationTriangulation expected;
    manager->CalculateTriangulation(expected);
    ASSERT_GT(expected.Vertices.size(), 0u);
    ASSERT_EQ(GetScriptArrayLength(vertices), expected.Vertices.size());
    ASSERT_EQ(GetScriptArrayLength(indices), expected.Indices.size());
    // One comparison of raw bytes covers all vertices, which works because both sides hold them as
    // packed triples of floats, 12 bytes each.
    EXPECT_EQ(std::memcmp(ScriptArrayElementAddress(vertices, 0, 12), expected.Vertices.data(),
                          expected.Vertices.size() * sizeof(Vector3)),
              0);

    auto triangulate = Bound<ScriptObject* (*)()>("Navigation::CalculateTriangulation");
    EXPECT_EQ(PeekNavigationTriangulationClassHandle(), nullptr) << "made on first use";
    // The first pass starts with no holder and sees the one request that creates it. The load
    // callback at the end of that pass makes the holder again before the list is cleared, so the
    // second pass sees no request at all.
    for (int load = 0; load < 2; ++load)
    {
        g_ClassTableRequests.clear();
        SetAllocationObserver(&CountClassTableRequests);
        ScriptObject* result = triangulate();
        SetAllocationObserver(nullptr);
        EXPECT_EQ(g_ClassTableRequests.size(), load == 0 ? 1u : 0u) << "the holder is made once per load";
        ASSERT_NE(result, nullptr);
        ASSERT_NE(PeekNavigationTriangulationClassHandle(), nullptr);
        ScriptClass* klass = runtime.Api().GetObjectClass(result);
        // The handle points to a slot that holds the class, so it is dereferenced once before the
        // comparison.
        EXPECT_EQ(*PeekNavigationTriangulationClassHandle(), klass);
        // Reads a reference field by its offset from the start of the object and copies the
        // pointer out, as the managed class has no native struct to read through.
        auto field = [&](const char* name)
        {
            ScriptObject* value = nullptr;
            std::memcpy(&value,
                        reinterpret_cast<char*>(result) + GetScriptFieldOffset(FindScriptField(klass, name)),
                        sizeof value);
            return value;
        };
        EXPECT_EQ(GetScriptArrayLength(field(kNavigationTriangulationVerticesField)),
                  expected.Vertices.size());
        EXPECT_EQ(GetScriptArrayLength(field(kNavigationTriangulationIndicesField)), expected.Indices.size());
        ScriptObject* areas = field(kNavigationTriangulationAreasField);
        ASSERT_EQ(GetScriptArrayLength(areas), expected.Areas.size());
        // There is one area per triangle and there are three indices per triangle, so three times
        // the areas must equal the indices.
        EXPECT_EQ(GetScriptArrayLength(areas) * 3, expected.Indices.size());
        // Plays a script reload without replacing the runtime: the unload callbacks must forget
        // the class, and the load callbacks must find it again.
        GetScriptBeforeUnloadCallbacks().Invoke();
        EXPECT_EQ(PeekNavigationTriangulationClassHandle(), nullptr) << "dropped before an unload";
        GetScriptAfterLoadCallbacks().Invoke();
        EXPECT_NE(PeekNavigationTriangulationClassHandle(), nullptr) << "found again after the load";
    }
}

TEST_F(NavigationBindingsTest, ThePathObjectLivesFromCreateToDestroyAndGathersItsCorners)
{
    // Made by hand and not with NewPath, because the test needs to spoil the fields before the
    // initialize call and destroys the path itself.
    ScriptObject* path = NewScriptObject(pathClass);
    // Covers the 8-byte pointer and the 4-byte integer behind it. If the initialize call relied on
    // the object being zeroed, or wrote only the pointer, the old bytes would still be there.
    std::memset(reinterpret_cast<char*>(path) + kScriptWrapperNativeOffset, 0xff, 12);
    Bound<Action>("NavigationPath::InitializeNavigationPath")(path);
    int32_t after = -1;
    // Reads the integer that follows the pointer, starting from -1 so that a copy that did not
    // happen cannot pass for zero.
    std::memcpy(&after, reinterpret_cast<char*>(path) + kScriptWrapperNativeOffset + sizeof(void*),
                sizeof after);
    EXPECT_EQ(after, 0);
    ASSERT_NE(GetScriptWrapperTarget(path), nullptr);
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("NavigationPath::GetStatusInternal")(path), kPathInvalid);
    EXPECT_TRUE(PathOf(path).Polygons.empty());

    LoadMesh();
    const Vector3 start(1, 0, 1), end(7, 0, 7);
    // Fills the native path through the manager, so the corner entries are tested apart from the
    // search bindings.
    ASSERT_GT(manager->CalculatePath(PathOf(path), start, end, dtQueryFilter()), 0);
    auto corners = Bound<ScriptObject* (*)(ScriptObject*)>("NavigationPath::CalculateCornersInternal");
    auto intoArray = Bound<int32_t (*)(ScriptObject*, ScriptObject*)>("NavigationPath::GetCornersNonAlloc");
    ScriptObject* all = corners(path);
    ASSERT_GE(GetScriptArrayLength(all), 2u);
    ExpectNear(*static_cast<Vector3*>(ScriptArrayElementAddress(all, 0, 12)), start);
    // Has room for 8 corners, more than this path needs. The call must return the number of
    // corners written and not the length of the array.
    ScriptObject* room = NewScriptArray(EditCoreScriptClasses().Vector3Class, 12, 8);
    EXPECT_EQ(uint32_t(intoArray(path, room)), GetScriptArrayLength(all));
    ExpectNear(*static_cast<Vector3*>(ScriptArrayElementAddress(room, 0, 12)), start);
    EXPECT_EQ(Raised([&] { intoArray(path, nullptr); }), "System.ArgumentNullException");

    // Up to 2000 bytes of corners stay on the stack: 164 polygons and two ends.
    SetAllocationObserver(&CountTemporaryRequests);
    for (const uint32_t polygons : {164u, 165u})
    {
        // Only the polygon count matters here, as it sets the room the corners need. 164 polygons
        // give 166 corners of 12 bytes, 1992 in all, which fits into 2000. 165 give 167 corners
        // and 2004 bytes, so a temporary block of exactly that size is requested.
        PathOf(path).Resize(polygons);
        g_TemporaryRequests.clear();
        corners(path);
        if (polygons == 164)
            EXPECT_TRUE(g_TemporaryRequests.empty());
        else
            EXPECT_EQ(g_TemporaryRequests, std::vector<uint32_t>{167 * 12});
    }
    SetAllocationObserver(nullptr);

    // Empties the path but keeps the native object, which the destroy call below still has to
    // free.
    Bound<Action>("NavigationPath::ClearCornersInternal")(path);
    EXPECT_TRUE(PathOf(path).Polygons.empty());
    Bound<Action>("NavigationPath::DestroyNavigationPath")(path);
    EXPECT_EQ(GetScriptWrapperTarget(path), nullptr);
    // Destroying sets the wrapper's pointer to null, so a repeated call finds nothing left to
    // free.
    Bound<Action>("NavigationPath::DestroyNavigationPath")(path);
}

TEST_F(NavigationBindingsTest, AgentEntriesOffTheMeshLogTheirLinesAndGiveTheirFixedAnswers)
{
    NavigationAgent* agent = MakeOn<NavigationAgent>({3, 0, 3});
    // No mesh was loaded, so the agent has no place in the crowd and its handle is -1. All the
    // cases below depend on this.
    ASSERT_EQ(agent->GetMemberHandle(), -1);
    ScriptObject* self = Wrap(agent);
    ScriptObject* path = NewPath();
    // A single made-up polygon and a complete status mark the path, so a refused search or
    // assignment that cleared or refilled it would be seen at the end.
    PathOf(path).Polygons.PushBack(7);
    PathOf(path).Status = kPathComplete;
    const Vector3 target(5, 0, 5);
    NavigationHit hit{};
    // One row per entry, with every answer turned into a float so that entries returning a flag, a
    // float or nothing fit the same table. Calls without a result report 0.
    struct Case
    {
        const char* entry;
        int line;
        std::function<float()> call;
        float answer;
    };
    const Case cases[] = {
        {"Native_SetDestination", kAgentSetDestinationLine,
         [&]
         {
             return float(Bound<uint8_t (*)(ScriptObject*, const Vector3*)>(
                 "NavigationAgent::Native_SetDestination")(self, &target));
         },
         0},
        {"get_remainingDistance", kAgentGetRemainingDistanceLine,
         [&] { return Bound<float (*)(ScriptObject*)>("NavigationAgent::get_remainingDistance")(self); },
         UnsetMarker},
        {"Native_CalculatePath", kAgentCalculatePathLine,
         [&]
         {
             return float(Bound<uint8_t (*)(ScriptObject*, const Vector3*, ScriptObject*)>(
                 "NavigationAgent::Native_CalculatePath")(self, &target, path));
         },
         0},
        {"SetPath", kAgentSetPathLine,
         [&] {
             return float(
                 Bound<uint8_t (*)(ScriptObject*, ScriptObject*)>("NavigationAgent::SetPath")(self, path));
         },
         0},
        {"ResetPath", kAgentResetPathLine,
         [&]
         {
             Bound<Action>("NavigationAgent::ResetPath")(self);
             return 0.0f;
         },
         0},
        {"Native_FindClosestEdge", kAgentFindClosestEdgeLine,
         [&]
         {
             return float(Bound<uint8_t (*)(ScriptObject*, NavigationHit*)>(
                 "NavigationAgent::Native_FindClosestEdge")(self, &hit));
         },
         0},
        {"Native_Raycast", kAgentRaycastLine,
         [&]
         {
             return float(Bound<uint8_t (*)(ScriptObject*, const Vector3*, NavigationHit*)>(
                 "NavigationAgent::Native_Raycast")(self, &target, &hit));
         },
         0},
        {"Native_SamplePathPosition", kAgentSamplePathPositionLine,
         [&]
         {
             return float(Bound<uint8_t (*)(ScriptObject*, int32_t, float, NavigationHit*)>(
                 "NavigationAgent::Native_SamplePathPosition")(self, -1, 5.0f, &hit));
         },
         0},
        {"Native_Move", kAgentMoveLine,
         [&]
         {
             Bound<VectorIn>("NavigationAgent::Native_Move")(self, &target);
             return 0.0f;
         },
         0},
        {"Stop", kAgentStopLine,
         [&]
         {
             Bound<Action>("NavigationAgent::Stop")(self);
             return 0.0f;
         },
         0},
        {"Resume", kAgentResumeLine,
         [&]
         {
             Bound<Action>("NavigationAgent::Resume")(self);
             return 0.0f;
         },
         0},
        {"CompleteOffMeshLink", kAgentCompleteConnectionLine,
         [&]
         {
             Bound<Action>("NavigationAgent::CompleteOffMeshLink")(self);
             return 0.0f;
         },
         0},
        {"SetAreaCost", kAgentSetAreaCostLine,
         [&]
         {
             // Area 3 is a valid index, so the line logged is the one for an agent off the mesh
             // and not the one for an index out of range.
             Bound<void (*)(ScriptObject*, int32_t, float)>("NavigationAgent::SetAreaCost")(self, 3, 2.0f);
             return 0.0f;
         },
         0},
        {"GetAreaCost", kAgentGetAreaCostLine,
         [&] { return Bound<float (*)(ScriptObject*, int32_t)>("NavigationAgent::GetAreaCost")(self, 3); },
         0},
    };
    for (const Case& c : cases)
    {
        const size_t before = LoggedAt(c.line);
        // The remaining distance answers with the unset marker instead of zero, so a script can
        // tell an unknown distance from having arrived.
        EXPECT_EQ(c.call(), c.answer) << c.entry;
        // Exactly one more line than before, so a call that logs twice or under another entry's
        // line fails as well.
        EXPECT_EQ(LoggedAt(c.line), before + 1) << c.entry;
    }
    EXPECT_EQ(PathOf(path).Polygons.size(), 1u) << "the path was not touched";
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("NavigationAgent::GetPathStatusInternal")(self),
              kPathInvalid);
    EXPECT_EQ(Bound<BoolOut>("NavigationAgent::get_isOnNavMesh")(self), 0);
    Vector3 out;
    Bound<VectorOut>("NavigationAgent::get_destination_ByRef")(self, &out);
    // Without a crowd member the destination reads as unset, while the velocity reads as zero,
    // since an agent that is not in the crowd does not move.
    EXPECT_EQ(out, UnsetVector);
    Bound<VectorOut>("NavigationAgent::get_velocity_ByRef")(self, &out);
    EXPECT_EQ(out, Vector3::Zero);
    OffMeshConnectionInfo info;
    // The pattern followed by a byte comparison with a zeroed value shows that the whole structure
    // is cleared when there is no next link, not only some of its fields.
    std::memset(static_cast<void*>(&info), 0x5a, sizeof info);
    Bound<void (*)(ScriptObject*, OffMeshConnectionInfo*)>(
        "NavigationAgent::get_nextOffMeshLinkData_ByRef")(self, &info);
    const OffMeshConnectionInfo zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
}

TEST_F(NavigationBindingsTest, AgentEntriesOnTheMeshReachTheCrowd)
{
    // The mesh has to be there before the agent is made, so that the agent can join the crowd when
    // it is created.
    LoadMesh();
    Entity* entity = nullptr;
    NavigationAgent* agent = MakeOn<NavigationAgent>({3, 0, 3}, &entity);
    ASSERT_NE(agent->GetMemberHandle(), -1);
    ScriptObject* self = Wrap(agent);
    EXPECT_EQ(Bound<BoolOut>("NavigationAgent::get_isOnNavMesh")(self), 1);

    // The crowd takes the radius times the larger horizontal scale, the
    // height times the vertical one, and 99 minus the priority.
    TransformOf(entity)->SetLocalScale({2, 3, 1});
    Bound<FloatIn>("NavigationAgent::set_radius")(self, 0.75f);
    Bound<FloatIn>("NavigationAgent::set_height")(self, 1.5f);
    Bound<IntIn>("NavigationAgent::set_avoidancePriority")(self, 10);
    Bound<BoolIn>("NavigationAgent::set_autoBraking")(self, 0);
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("NavigationAgent::get_avoidancePriority")(self), 10);
    // A reference to the crowd's own copy of the values, so the checks below show what reached the
    // crowd and not just what the component stored.
    const CrowdMemberParams& params = MemberOf(*agent).params;
    // With scale (2, 3, 1) the radius is 0.75 times 2, the larger of x and z, which gives 1.5. The
    // height is 1.5 times 3, which gives 4.5. Priority 10 arrives as 89, so the order is reversed
    // in the crowd.
    EXPECT_FLOAT_EQ(params.radius, 1.5f);
    EXPECT_FLOAT_EQ(params.height, 4.5f);
    EXPECT_EQ(params.priority, 99 - 10);
    // With auto braking set to 0 the bit of value 4 must be clear, while the bit of value 2 must
    // still be set, so the flags are not simply wiped.
    EXPECT_EQ(params.updateFlags & 4, 0);
    EXPECT_NE(params.updateFlags & 2, 0);

    // Drives-position and drives-rotation are bits 0 and 1 of the mode byte.
    const std::pair<const char*, bool (NavigationAgent::*)() const> modes[] = {
        {"updatePosition", &NavigationAgent::GetSyncPosition},
        {"updateRotation", &NavigationAgent::GetSyncRotation}};
    for (const auto& [name, getter] : modes)
    {
        const std::string property = std::string("NavigationAgent::") + "set_" + name;
        Bound<BoolIn>(property)(self, 0);
        EXPECT_FALSE((agent->*getter)()) << name;
        EXPECT_EQ(Bound<BoolOut>(std::string("NavigationAgent::get_") + name)(self), 0) << name;
        // Any value other than zero counts as true, so 7 must switch the mode on just as 1 would.
        Bound<BoolIn>(property)(self, 7);
        EXPECT_TRUE((agent->*getter)()) << name;
    }

    // An end that is not a point finds nothing and leaves the path alone.
    ScriptObject* path = NewPath();
    // The marker polygon proves that the bad end is refused before the path is cleared. The valid
    // search afterwards replaces it.
    PathOf(path).Polygons.PushBack(11);
    auto findPath = Bound<uint8_t (*)(ScriptObject*, const Vector3*, ScriptObject*)>(
        "NavigationAgent::Native_CalculatePath");
    const Vector3 nan(std::numeric_limits<float>::quiet_NaN(), 0, 5);
    EXPECT_EQ(findPath(self, &nan, path), 0);
    ASSERT_EQ(PathOf(path).Polygons.size(), 1u);
    EXPECT_EQ(PathOf(path).Polygons[0], 11u);
    const Vector3 end(7, 0, 7);
    EXPECT_EQ(findPath(self, &end, path), 1);
    EXPECT_EQ(PathOf(path).Status, kPathComplete);
    EXPECT_EQ(Raised([&] { findPath(self, &end, nullptr); }), "System.ArgumentNullException");

    // Areas past the table (negative ones too) log and store nothing.
    auto setCost = Bound<void (*)(ScriptObject*, int32_t, float)>("NavigationAgent::SetAreaCost");
    auto getCost = Bound<float (*)(ScriptObject*, int32_t)>("NavigationAgent::GetAreaCost");
    setCost(self, 31, 6.0f);
    EXPECT_EQ(getCost(self, 31), 6.0f);
    for (const int32_t area : {32, -1})
    {
        setCost(self, area, 9.0f);
        EXPECT_EQ(getCost(self, area), 0.0f);
    }
    // The setter and the getter each log once for 32 and once for -1. These are the lines for a
    // bad index, separate from the ones logged when the agent is off the mesh.
    EXPECT_EQ(LoggedAt(kAgentSetAreaIndexLine), 2u);
    EXPECT_EQ(LoggedAt(kAgentGetAreaIndexLine), 2u);
}

TEST_F(NavigationBindingsTest, ObstacleEntriesStoreTheShapeAndMarkItChanged)
{
    NavigationObstacle* obstacle = MakeOn<NavigationObstacle>({0, 0, 0});
    ScriptObject* self = Wrap(obstacle);
    // Whether the call marked the shape changed, from a clear start.
    auto marks = [&](const std::function<void()>& call)
    {
        obstacle->Update(0.0f);
        EXPECT_EQ(obstacle->GetChangeBits(), 0u);
        call();
        return (obstacle->GetChangeBits() & kObstacleShapeChanged) != 0;
    };
    const Vector3 one(1, 1, 1);
    EXPECT_TRUE(marks([&] { Bound<VectorIn>("NavigationObstacle::set_size_ByRef")(self, &one); }));
    EXPECT_TRUE(marks([&] { Bound<VectorIn>("NavigationObstacle::set_center_ByRef")(self, &one); }));
    EXPECT_TRUE(marks([&] { Bound<FloatIn>("NavigationObstacle::set_height")(self, 2.0f); }));
    EXPECT_TRUE(marks([&] { Bound<FloatIn>("NavigationObstacle::set_radius")(self, 2.0f); }));
    // The two known kinds are 0 and 1, so this always picks the one the obstacle does not have and
    // the setter is given a real change.
    const int32_t otherShape = 1 - obstacle->GetShape();
    EXPECT_TRUE(marks([&] { Bound<IntIn>("NavigationObstacle::SetShapeInternal")(self, otherShape); }));
    // Velocity is not part of the shape, so setting it must not mark the shape as changed.
    EXPECT_FALSE(marks([&] { Bound<VectorIn>("NavigationObstacle::set_velocity_ByRef")(self, &one); }));
    // Sets a known kind again, so the size, height and radius checks below do not depend on which
    // kind the toggle left behind.
    Bound<IntIn>("NavigationObstacle::SetShapeInternal")(self, kObstacleShapeCapsule);

    const Vector3 size(2, 4, 6);
    Bound<VectorIn>("NavigationObstacle::set_size_ByRef")(self, &size);
    // The size is stored halved, so (2, 4, 6) becomes (1, 2, 3), and the getter doubles it again
    // on the way out.
    EXPECT_EQ(obstacle->GetHalfExtents(), Vector3(1, 2, 3));
    Vector3 out;
    Bound<VectorOut>("NavigationObstacle::get_size_ByRef")(self, &out);
    EXPECT_EQ(out, size);

    Bound<FloatIn>("NavigationObstacle::set_height")(self, 0.0f);
    // The height is raised to the minimum first and halved afterwards, so the stored value is half
    // the minimum. The radius is a half extent already, so its minimum is stored in full.
    EXPECT_EQ(obstacle->GetHalfExtents().y, kNavigationMinimumSize / 2);
    Bound<FloatIn>("NavigationObstacle::set_radius")(self, -3.0f);
    EXPECT_EQ(obstacle->GetHalfExtents().x, kNavigationMinimumSize);

    const Vector3 velocity(1, 0, 2);
    Bound<VectorIn>("NavigationObstacle::set_velocity_ByRef")(self, &velocity);
    Bound<VectorOut>("NavigationObstacle::get_velocity_ByRef")(self, &out);
    EXPECT_EQ(out, velocity);

    Bound<IntIn>("NavigationObstacle::SetShapeInternal")(self, kObstacleShapeBox);
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("NavigationObstacle::GetShapeInternal")(self),
              kObstacleShapeBox);
    const Vector3 centre(0, 1, 0);
    Bound<VectorIn>("NavigationObstacle::set_center_ByRef")(self, &centre);
    Bound<VectorOut>("NavigationObstacle::get_center_ByRef")(self, &out);
    EXPECT_EQ(out, centre);

    const std::pair<const char*, bool (NavigationObstacle::*)() const> flags[] = {
        {"carving", &NavigationObstacle::GetCarve},
        {"carveOnlyStationary", &NavigationObstacle::GetCarveWhenStill}};
    for (const auto& [name, getter] : flags)
    {
        // 9 checks that any value other than zero switches the flag on and that the getter still
        // answers 1, not the number passed in.
        for (const uint8_t value : {uint8_t(1), uint8_t(0), uint8_t(9)})
        {
            Bound<BoolIn>(std::string("NavigationObstacle::set_") + name)(self, value);
            EXPECT_EQ((obstacle->*getter)(), value != 0) << name;
            EXPECT_EQ(Bound<BoolOut>(std::string("NavigationObstacle::get_") + name)(self),
                      value != 0 ? 1 : 0);
        }
    }
    Bound<FloatIn>("NavigationObstacle::set_carvingMoveThreshold")(self, 0.25f);
    Bound<FloatIn>("NavigationObstacle::set_carvingTimeToStationary")(self, 1.5f);
    EXPECT_EQ(obstacle->GetMoveTolerance(), 0.25f);
    EXPECT_EQ(obstacle->GetStillTime(), 1.5f);

    // Fitting with a shape kind the obstacle does not know logs its line.
    Bound<IntIn>("NavigationObstacle::SetShapeInternal")(self, 5);
    const size_t before = LoggedAt(kObstacleUnknownShapeLine);
    Bound<Action>("NavigationObstacle::FitToBounds")(self);
    EXPECT_EQ(LoggedAt(kObstacleUnknownShapeLine), before + 1);
}

TEST_F(NavigationBindingsTest, LinkEntriesReachTheMeshOnlyForAChangeOfALinkThatExists)
{
    // Two separate pieces of mesh with a gap between them. The ends at x 7 and x 17 lie on either
    // side of it, so the link has something to join.
    LoadMesh({{0, 0}, {2, 0}});
    Entity* from = MakeNode();
    TransformOf(from)->SetLocalPosition({7, 0, 4});
    from->Activate();
    Entity* to = MakeNode();
    TransformOf(to)->SetLocalPosition({17, 0, 4});
    to->Activate();
    NavigationLink* link = MakeOn<NavigationLink>({0, 0, 0});
    ScriptObject* self = Wrap(link);
    // Both transforms need their wrappers before the ends are set, because the getters are later
    // compared with these very objects and not with equal ones.
    ScriptObject* fromWrapper = Wrap(TransformOf(from));
    ScriptObject* toWrapper = Wrap(TransformOf(to));

    // Usable and cost before the link exists: stored only.
    Bound<BoolIn>("NavigationLink::set_activated")(self, 0);
    EXPECT_FALSE(link->GetActive());
    Bound<BoolIn>("NavigationLink::set_activated")(self, 1);
    Bound<FloatIn>("NavigationLink::set_costOverride")(self, 3.0f);
    EXPECT_EQ(link->GetCostModifier(), 3.0f);
    // There is no runtime link yet, so the calls above had nothing in the mesh to change and could
    // only store their values.
    EXPECT_EQ(link->ConnectionRef(), 0u);

    // Ends store the transforms' ids and copy auto-update into pending.
    link->SetTrackEndpoints(false);
    manager->UpdateLinks();
    auto setStart = Bound<void (*)(ScriptObject*, ScriptObject*)>("NavigationLink::set_startTransform");
    auto setEnd = Bound<void (*)(ScriptObject*, ScriptObject*)>("NavigationLink::set_endTransform");
    setStart(self, fromWrapper);
    EXPECT_EQ(link->GetStartTransform(), TransformOf(from)->GetInstanceId());
    EXPECT_FALSE(link->IsRefreshPending()) << "auto-update off";
    link->SetTrackEndpoints(true);
    setEnd(self, toWrapper);
    EXPECT_TRUE(link->IsRefreshPending());
    EXPECT_EQ(Bound<ScriptObject* (*)(ScriptObject*)>("NavigationLink::get_endTransform")(self), toWrapper);
    EXPECT_EQ(Bound<ScriptObject* (*)(ScriptObject*)>("NavigationLink::get_startTransform")(self),
              fromWrapper);
    // Carries out the pending refresh. Both ends are known now, so this is the step that puts the
    // link into the mesh and gives it a reference other than zero.
    manager->UpdateLinks();
    ASSERT_NE(link->ConnectionRef(), 0u);
    setEnd(self, toWrapper);
    // Auto-update is still on here, so a setter that copied it without first comparing the ids
    // would leave a refresh pending and rebuild the link for nothing.
    EXPECT_FALSE(link->IsRefreshPending()) << "the same end changes nothing";

    // Now the mesh's link follows usable and cost.
    Bound<BoolIn>("NavigationLink::set_activated")(self, 0);
    EXPECT_EQ(Bound<BoolOut>("NavigationLink::get_activated")(self), 0);
    Vector3 a, b;
    float radius = 0;
    // Switching the link off leaves it in the mesh, so its end points can still be looked up by
    // the same reference.
    ASSERT_TRUE(manager->GetOffMeshConnectionEndpoints(link->ConnectionRef(), a, b, radius));
    EXPECT_EQ(Bound<BoolOut>("NavigationLink::get_occupied")(self), 0);
    Bound<BoolIn>("NavigationLink::set_biDirectional")(self, 0);
    EXPECT_EQ(Bound<BoolOut>("NavigationLink::get_biDirectional")(self), 0);

    // Refresh rebuilds the runtime link; a null end clears the id.
    Bound<Action>("NavigationLink::UpdatePositions")(self);
    // The refresh happens inside the call. The reference is valid and nothing is pending, although
    // the manager's update has not been run again.
    EXPECT_NE(link->ConnectionRef(), 0u);
    EXPECT_FALSE(link->IsRefreshPending());
    // A null transform is a valid argument here and means no end, unlike a null self, which
    // raises.
    setStart(self, nullptr);
    EXPECT_EQ(link->GetStartTransform(), 0);
    EXPECT_EQ(Bound<ScriptObject* (*)(ScriptObject*)>("NavigationLink::get_startTransform")(self), nullptr);

    // The link component from an id: null for anything else.
    auto fromReference = Bound<ScriptObject* (*)(int32_t)>("NavigationLinkData::GetLinkComponent");
    EXPECT_EQ(fromReference(int32_t(link->GetInstanceId())), self);
    // The id belongs to a live object of another type, so finding an object is not enough and its
    // type must be checked too. Id 0 stands for no object and also gives null.
    EXPECT_EQ(fromReference(int32_t(TransformOf(from)->GetInstanceId())), nullptr);
    EXPECT_EQ(fromReference(0), nullptr);
}

} // namespace
