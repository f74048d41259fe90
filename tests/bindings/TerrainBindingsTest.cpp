// The terrain script interface over the test script runtime: the two tables
// and their registration, the receiver checks, the terrain data's heights,
// details, trees and alpha maps, the terrain component, the wind driver and
// the terrain module's statics. Bindings are called as managed code calls
// them: through the thunk registered for their managed name.

#include "object/types/TypeRegistry.h"
#include "ScriptBindingsOver.h"
#include "TerrainClassesWorld.h"
#include "support/LogCapture.h"

#include "app/ModuleInterfaces.h"
#include "bindings/TerrainBindings.h"
#include "gfx/shaders/ParameterSheet.h"
#include "object/Entity.h"
#include "object/managed/ScriptArrays.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainModule.h"
#include "terrain/TerrainScriptBindingTables.h"
#include "terrain/TerrainScriptClasses.h"
#include "terrain/wind/RendererWindDriver.h"

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace
{

const std::string kArgument = "System.ArgumentException";
const std::string kOutOfRange = "System.ArgumentOutOfRangeException";

// Fixture for the terrain tests: it opens a script runtime, declares the prototype classes the
// bindings look up, installs the two tables and makes one TerrainAsset with its managed wrapper.
// Tests fetch a binding by name through Bound and call it with self as the receiver. Native
// objects come from Make and are destroyed in TearDown.
class TerrainBindingsTest : public ScriptBindingsOver<TerrainClassesWorld>
{
protected:
    static constexpr const char* kManagedClasses[] = {"TerrainAsset", "Terrain", "RendererWindDriver", "Entity",
                                                      "Texture2D", "Material"};

    void SetUp() override
    {
        // The order matters: the script classes are declared after the runtime is opened and
        // before LoadScripts, so they already exist when the load looks for them. The bindings are
        // installed last, ahead of the first Wrap.
        TerrainClassesWorld::SetUp();
        ASSERT_TRUE(OpenScripts(kManagedClasses));
        ScriptType* object = runtime.CoreType("Object");
        ScriptType* single = runtime.CoreType("Single");
        ScriptType* int32 = runtime.CoreType("Int32");
        // Fields are named f0, f1 and so on in the order given, so a class here is described by
        // its field types and their order alone. Changing the order shifts the layout the bindings
        // read and write.
        auto declare = [&](const char* name, uint32_t kind, std::vector<ScriptType*> fields)
        {
            ScriptClass* klass = runtime.Class(engine, kEngineScriptNamespace, name, nullptr, kind);
            int i = 0;
            for (ScriptType* type : fields)
                runtime.Control().AddField(klass, ("f" + std::to_string(i++)).c_str(), type, 0);
            return klass;
        };
        // Two references, fourteen floats and two integers, in that order.
        detailClass = declare(kDetailPrototypeScriptClass, 0,
                              {object, object, single, single, single, single, single, single, single, single,
                               single, single, single, single, single, single, int32, int32});
        splatClass = declare(kSplatLayerScriptClass, 0,
                             {object, object, single, single, single, single, single, single, single, single,
                              single});
        treeKindClass = declare(kTreePrototypeScriptClass, 0, {object, single});
        // A value type of six floats, three integers and a float: ten fields of 4 bytes make the
        // 40-byte element the tree tests pass to the array helpers.
        treeClass = declare(kTreeInstanceScriptClass, kTestClassValueType,
                            {single, single, single, single, single, single, int32, int32, int32, single});
        ASSERT_EQ(LoadScripts(), 0);
        InstallTerrainScriptBindings();

        data = Make<TerrainAsset>();
        // 33 samples across 32 units put one sample on each whole unit, which lets the tests use
        // sample indices as positions. The height of 10 turns a stored fraction of 0.5 into a
        // world height of 5.
        data->GetHeightmap().SetResolution(33);
        data->GetHeightmap().SetSize(Vector3(32, 10, 32));
        self = Wrap(data);
        ASSERT_NE(self, nullptr);
    }
    void TearDown() override
    {
        // The module goes before the objects it may list, and the native objects go before the
        // script classes and the runtime that holds their wrappers. The call is made for every
        // test, including those that never create a module.
        DestroyTerrainModule();
        for (SceneObject* object : made)
            DestroySceneObject(object);
        FreeTerrainScriptClasses();
        CloseScripts();
        TerrainClassesWorld::TearDown();
    }

    template <class T> T* Make()
    {
        // CreateObjectOfType returns the base type, and the static cast is valid because T's own
        // type info was passed in. Recording the object hands its destruction to TearDown, so a
        // test that destroys it itself must also take it out of made.
        auto* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        object->Reset();
        made.push_back(object);
        return object;
    }
    // The binding registered under "GannetCore.<member>", as its signature.
    template <class Function> static Function Bound(const std::string& member)
    {
        // The data table is searched before the component table. Function is taken on trust from
        // the caller: a signature that differs from the binding's compiles and then fails at the
        // call. A name found in neither table is reported with the member's name.
        const std::string name = "GannetCore." + member;
        const void* function = BindingFunctionIn(kTerrainDataScriptBindings, name);
        if (!function)
            function = BindingFunctionIn(kTerrainComponentScriptBindings, name);
        EXPECT_NE(function, nullptr) << member;
        return ScriptTestRuntime::AsFunction<Function>(function);
    }
    // Raised yields a pair of class and message. The class is empty when nothing was raised, which
    // is why the tests compare with "" for an accepted call.
    std::string RaisedClass(const std::function<void()>& call) const { return Raised(call).first; }

    // A float[rows, columns] array of the given values.
    ScriptObject* FloatArray(uint32_t rows, uint32_t columns, float value)
    {
        // The index runs flat over rows * columns elements of 4 bytes, so the same loop fills an
        // array of any shape.
        ScriptObject* array = NewScriptArray2D(runtime.CoreClass("Single"), 4, rows, columns);
        for (uint32_t i = 0; i < rows * columns; ++i)
            static_cast<float*>(ScriptArrayElementAddress(array, i, 4))[0] = value;
        return array;
    }
    static const float* Floats(ScriptObject* array)
    {
        // The elements lie one after another, so the value at row j and column i is found at j *
        // columns + i from this pointer.
        return static_cast<const float*>(ScriptArrayElementAddress(array, 0, 4));
    }
    static PlacedTree Tree(float x, float z, int32_t prototype = 0)
    {
        PlacedTree tree;
        // x and z are fractions of the terrain's extent, not world units. y starts at 0, so a
        // later snap to the ground is visible as a change.
        tree.position = Vector3(x, 0.0f, z);
        tree.widthScale = tree.heightScale = 1.0f;
        tree.prototypeIndex = prototype;
        return tree;
    }
    void AddTreeKinds(int count)
    {
        // Each TreeKind is default-made; what counts is their number, since a placed tree refers
        // to its kind by index. The tests call this before they add trees.
        DynamicArray<TreeKind> kinds{MemoryCategory::Temporary};
        for (int i = 0; i < count; ++i)
            kinds.PushBack(TreeKind{});
        data->GetTreeData().SetPrototypes(kinds);
    }

    ScriptClass* detailClass = nullptr;
    ScriptClass* splatClass = nullptr;
    ScriptClass* treeKindClass = nullptr;
    ScriptClass* treeClass = nullptr;
    TerrainAsset* data = nullptr;
    ScriptObject* self = nullptr;
    // Holds what Make created, plus objects a binding created that a test adds by hand.
    std::vector<SceneObject*> made;
};

using Get2D = ScriptObject* (*)(ScriptObject*, int32_t, int32_t, int32_t, int32_t);
using Set2D = void (*)(ScriptObject*, int32_t, int32_t, int32_t, int32_t, ScriptObject*);

TEST_F(TerrainBindingsTest, TheTwoTablesFitTheirLimitsAndRegisterInTableOrder)
{
    const std::set<std::string> dataNames = TableNames(kTerrainDataScriptBindings);
    const std::set<std::string> componentNames = TableNames(kTerrainComponentScriptBindings);
    EXPECT_LE(CountScriptBindings(kTerrainDataScriptBindings), uint32_t(kTerrainDataBindingLimit));
    EXPECT_LE(CountScriptBindings(kTerrainComponentScriptBindings), uint32_t(kTerrainComponentBindingLimit));

    // The runtime holds this fixture's wrappers: the new pairs are counted from here.
    const int32_t before = runtime.Control().NativeMethodCount();
    RegisterTerrainScriptBindings();
    std::vector<const char*> expected;
    // The expected order is the whole data table followed by the whole component table, each read
    // up to its null name. Entry i must then be found at before + i.
    for (const ScriptBindingTable* table : {&kTerrainDataScriptBindings, &kTerrainComponentScriptBindings})
        for (uint32_t i = 0; table->names[i]; ++i)
            expected.push_back(table->names[i]);
    ASSERT_EQ(size_t(runtime.Control().NativeMethodCount() - before), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_STREQ(runtime.Control().NativeMethodName(before + int32_t(i)), expected[i]);

    // Nothing handed over: the module's callback registers nothing.
    SetTerrainScriptBindingTables(kTerrainDataBindingFamily, nullptr, nullptr);
    SetTerrainScriptBindingTables(kTerrainComponentBindingFamily, nullptr, nullptr);
    // With both families set to null, a further registration must leave the total where it is.
    const int32_t after = runtime.Control().NativeMethodCount();
    RegisterTerrainScriptBindings();
    EXPECT_EQ(runtime.Control().NativeMethodCount(), after);
}

TEST_F(TerrainBindingsTest, TheFiveConstants)
{
    // The values are written out as numbers, since scripts see them as fixed limits and a change
    // to one should fail here.
    const std::pair<const char*, int32_t> cases[] = {
        {"TerrainAsset::get_maxDetailPatchesPerSide", 34816}, {"TerrainAsset::get_maxSplatLayersPerPass", 8},
        {"TerrainAsset::get_minTreeDistanceSteps", 1000},     {"TerrainAsset::get_maxTreeDistance", 10000},
        {"TerrainAsset::get_maxAlphaMapResolution", 2048}};
    for (const auto& [name, value] : cases)
        EXPECT_EQ(Bound<int32_t (*)()>(name)(), value) << name;
}

TEST_F(TerrainBindingsTest, EveryInstanceMethodRaisesTheNullReferenceWithoutANativeObject)
{
    // Statics take no receiver; everything else checks it before reading an argument.
    const std::set<std::string> statics = {
        "GannetCore.TerrainAsset::get_maxDetailPatchesPerSide", "GannetCore.TerrainAsset::get_maxSplatLayersPerPass",
        "GannetCore.TerrainAsset::get_minTreeDistanceSteps",    "GannetCore.TerrainAsset::get_maxTreeDistance",
        "GannetCore.TerrainAsset::get_maxAlphaMapResolution",   "GannetCore.TerrainAsset::Internal_Create",
        "GannetCore.Terrain::get_activeTerrain",                "GannetCore.Terrain::get_activeTerrains",
        "GannetCore.Terrain::CreateTerrainEntity"};
    ScriptObject* unbound = NewScriptObject(classes["Terrain"]);
    // Zeroed, aligned memory gives every pointer argument a readable target. It is never meant to
    // be used, because the receiver check comes before the arguments are read.
    alignas(16) uint8_t scratch[256] = {};
    using AnyMethod = void (*)(ScriptObject*, void*, void*, void*, void*, void*);
    int checked = 0;
    for (const ScriptBindingTable* table : {&kTerrainDataScriptBindings, &kTerrainComponentScriptBindings})
        for (uint32_t i = 0; table->names[i]; ++i)
        {
            if (statics.count(table->names[i]))
                continue;
            // One signature is used for every row, whatever its real parameters are. That works
            // just because each binding raises on its receiver; a new static must therefore be
            // added to the list above, or it would run with these arguments.
            auto call = ScriptTestRuntime::AsFunction<AnyMethod>(table->functions[i]);
            // Two ways of having no native object: no receiver at all, and a managed object that
            // was never bound to one. Both must raise the same class and message.
            for (ScriptObject* receiver : {static_cast<ScriptObject*>(nullptr), unbound})
                EXPECT_EQ(Raised([&] { call(receiver, scratch, scratch, scratch, scratch, scratch); }),
                          kNullReferenceRaise)
                    << table->names[i];
            ++checked;
        }
    // Guards the loop itself: if the tables were empty or the names in the skip list matched too
    // much, the test would otherwise pass without checking anything.
    EXPECT_GT(checked, 90);
}

TEST_F(TerrainBindingsTest, ScriptClassesAreFoundOnceAndRebuiltAfterEveryLoad)
{
    const TerrainScriptClasses* table = GetTerrainScriptClasses();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->detailPrototype, detailClass);
    EXPECT_EQ(table->splatLayer, splatClass);
    EXPECT_EQ(table->terrain, classes["Terrain"]);
    EXPECT_EQ(table->treeInstance, treeClass);
    EXPECT_EQ(table->treePrototype, treeKindClass);
    EXPECT_EQ(GetTerrainScriptClasses(), table) << "looked up once";
    ASSERT_EQ(scripts->ReloadAssemblies(), 0);
    // GetTerrainScriptClasses is not called between the reload and this line, so a non-null answer
    // shows that the load itself brought the table back.
    EXPECT_NE(PeekTerrainScriptClasses(), nullptr) << "rebuilt after the load";
    EXPECT_EQ(PeekTerrainScriptClasses()->treeInstance, treeClass);
}

TEST_F(TerrainBindingsTest, CreateMakesABoundWokenTerrainDataOfThirtyThreeSamples)
{
    // The wrapper begins without a native object; Internal_Create makes one and binds it to the
    // wrapper passed in, as a managed constructor would have it.
    ScriptObject* wrapper = NewScriptObject(classes["TerrainAsset"]);
    EXPECT_EQ(Raised([&] { Bound<void (*)(ScriptObject*)>("TerrainAsset::Internal_Create")(wrapper); }), kNoRaise);
    auto* created = static_cast<TerrainAsset*>(GetScriptWrapperTarget(wrapper));
    ASSERT_NE(created, nullptr);
    // This object did not come from Make, so it is added by hand for TearDown to destroy.
    made.push_back(created);
    EXPECT_TRUE(created->IsDerivedFrom(TerrainAsset::GetClassTypeInfo()));
    EXPECT_NE(created->GetInstanceId(), 0);
    EXPECT_EQ(created->GetHeightmap().GetSampleCountX(), 33);
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("TerrainAsset::get_heightmapHeight")(wrapper), 33);
}

TEST_F(TerrainBindingsTest, GetHeightsChecksItsRectangleAgainstTheSampleCounts)
{
    auto get = Bound<Get2D>("TerrainAsset::GetHeights");
    std::vector<float> heights(33 * 33);
    // The pattern differs along both axes: sample (1, 0) gets 1/97 and sample (0, 1), at index 33,
    // gets 33/97. A result with x and y swapped would therefore not match.
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = float(i % 97) / 97.0f;
    data->GetHeightmap().SetHeights(0, 0, 33, 33, heights.data(), false);
    struct Case
    {
        int32_t x, y, width, height;
        std::string raised;
    };
    // The limit is start plus size against 33 samples. 30 + 4 = 34 raises, while 29 + 4 = 33 and
    // 30 + 3 = 33 just fit. Negative starts and sizes raise, but a 0 by 0 request is legal and
    // gives an empty array, not null.
    const Case cases[] = {{30, 0, 4, 2, kArgument}, {3, 30, 2, 4, kArgument}, {-1, 0, 2, 2, kArgument},
                          {0, 0, -2, 2, kArgument}, {29, 30, 4, 3, ""},       {0, 0, 0, 0, ""},
                          {0, 0, 33, 33, ""},       {1, 2, 31, 17, ""}};
    for (const Case& c : cases)
    {
        ScriptObject* result = nullptr;
        EXPECT_EQ(RaisedClass([&] { result = get(self, c.x, c.y, c.width, c.height); }), c.raised)
            << c.x << "," << c.y << " " << c.width << "x" << c.height;
        if (!c.raised.empty())
            continue;
        ASSERT_NE(result, nullptr);
        // For the last case this is 31 * 17 = 527 elements. The values are fractions of the full
        // height, so the loop multiplies them by 10 before comparing them with GetHeight.
        ASSERT_EQ(GetScriptArrayLength(result), uint32_t(c.width * c.height));
        // [height, width]: the rows run along z.
        for (int32_t j = 0; j < c.height; ++j)
            for (int32_t i = 0; i < c.width; ++i)
                EXPECT_FLOAT_EQ(Floats(result)[j * c.width + i] * 10.0f, data->GetHeightmap().GetHeight(c.x + i, c.y + j));
    }
}

TEST_F(TerrainBindingsTest, SetHeightsSnapsTheTreesTheDelayedFormDoesNot)
{
    AddTreeKinds(1);
    // The tree stands in the middle of the terrain, above sample (16, 16).
    data->GetTreeData().instances.PushBack(Tree(0.5f, 0.5f));
    auto set = Bound<Set2D>("TerrainAsset::Internal_SetHeightsDelayed");
    EXPECT_EQ(Raised([&] { set(self, 0, 0, 33, 33, FloatArray(33, 33, 0.5f)); }), kNoRaise);
    // The heights have changed at once even in the delayed form; what is put off is the move of
    // the trees.
    EXPECT_FLOAT_EQ(data->GetHeightmap().GetHeight(16, 16), 0.5f * 10.0f);
    EXPECT_FLOAT_EQ(data->GetTreeData().instances[0].position.y, 0.0f) << "not snapped";

    set = Bound<Set2D>("TerrainAsset::Internal_SetHeights");
    EXPECT_EQ(Raised([&] { set(self, 0, 0, 33, 33, FloatArray(33, 33, 0.25f)); }), kNoRaise);
    // The tree's y is a fraction of the height as well, so it becomes 0.25 and not 2.5. The
    // samples are kept as 16-bit integers, so a small rounding error is allowed for.
    EXPECT_NEAR(data->GetTreeData().instances[0].position.y, 0.25f, 1e-4f) << "snapped";
}

TEST_F(TerrainBindingsTest, TheArraySettersRefuseShortArraysAndRectanglesOutside)
{
    // Two layers on a 16 by 16 map mean that an alpha rectangle needs width * height * 2 floats.
    // The detail map is 2 * 8 = 16 cells wide.
    data->GetSplatData().alphaMapResolution = 16;
    DynamicArray<SplatLayer> layers{MemoryCategory::Temporary};
    layers.PushBack(SplatLayer{});
    layers.PushBack(SplatLayer{});
    data->GetSplatData().SetSplatLayers(layers);
    data->GetDetailData().SetResolution(2, 8);
    // A copy of the raw samples, compared again after the refused calls to show that none of them
    // wrote part of its data.
    const std::vector<int16_t> before(data->GetHeightmap().GetSamples().begin(),
                                      data->GetHeightmap().GetSamples().end());
    auto heights = Bound<Set2D>("TerrainAsset::Internal_SetHeights");
    auto alphas = Bound<Set2D>("TerrainAsset::Internal_SetAlphamaps");
    auto details = Bound<void (*)(ScriptObject*, int32_t, int32_t, int32_t, int32_t, int32_t, ScriptObject*)>(
        "TerrainAsset::Internal_SetDetailLayer");
    // 3 * 4 = 12 integers, too few for the 4 by 4 = 16 cells asked for below.
    ScriptObject* ints = NewScriptArray2D(runtime.CoreClass("Int32"), 4, 3, 4);
    struct Case
    {
        const char* what;
        std::function<void()> call;
    };
    // Each case breaks one rule. For the short ones: 3 * 3 = 9 heights against 8 given, and 2 * 2
    // * 2 = 8 alphas against 6. For the rectangles the array is big enough, so 32 + 2 = 34 past 33
    // samples and 15 + 2 = 17 past 16 cells are what raises.
    const Case cases[] = {
        {"heights, null", [&] { heights(self, 0, 0, 2, 2, nullptr); }},
        {"heights, short", [&] { heights(self, 0, 0, 3, 3, FloatArray(2, 4, 1.0f)); }},
        {"heights, past x", [&] { heights(self, 32, 0, 2, 1, FloatArray(1, 2, 1.0f)); }},
        {"heights, below y", [&] { heights(self, 0, -1, 1, 1, FloatArray(1, 1, 1.0f)); }},
        {"alphas, short", [&] { alphas(self, 0, 0, 2, 2, FloatArray(2, 3, 0.0f)); }},
        {"alphas, past the resolution", [&] { alphas(self, 15, 0, 2, 1, FloatArray(2, 2, 0.0f)); }},
        {"alphas, null", [&] { alphas(self, 0, 0, 1, 1, nullptr); }},
        {"details, short", [&] { details(self, 0, 0, 4, 4, 0, ints); }},
        {"details, null", [&] { details(self, 0, 0, 1, 1, 0, nullptr); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RaisedClass(c.call), kArgument) << c.what;
    EXPECT_EQ(std::vector<int16_t>(data->GetHeightmap().GetSamples().begin(), data->GetHeightmap().GetSamples().end()),
              before);
    // Exactly enough: accepted.
    EXPECT_EQ(RaisedClass([&] { heights(self, 31, 31, 2, 2, FloatArray(2, 2, 1.0f)); }), "");
    // 14 + 2 = 16 ends on the map's edge, and the 2 by 4 array holds exactly the 8 values needed.
    // Its shape is not the rectangle's, so the number of elements is what is judged.
    EXPECT_EQ(RaisedClass([&] { alphas(self, 14, 14, 2, 2, FloatArray(2, 4, 0.5f)); }), "");
}

TEST_F(TerrainBindingsTest, DetailLayersComeBackZeroFilledAndSupportedLayersCountThenFill)
{
    TerrainDetailData& details = data->GetDetailData();
    details.SetResolution(2, 8);
    DetailKind kinds[3];
    details.SetPrototypes(kinds, 3);
    std::vector<int32_t> densities(16 * 16, 0);
    // One cell in one layer is set: density 3 at (0, 0) of layer 2. Layers 0 and 1 stay empty.
    densities[0] = 3;
    details.SetDetailLayer(0, 0, 16, 16, 2, densities.data());

    auto layer = Bound<ScriptObject* (*)(ScriptObject*, int32_t, int32_t, int32_t, int32_t, int32_t)>(
        "TerrainAsset::GetDetailLayer");
    // Layer 1 was never written, yet the 5 by 3 request still returns its 15 cells, with zeros and
    // not leftover memory.
    ScriptObject* empty = layer(self, 0, 0, 5, 3, 1);
    ASSERT_EQ(GetScriptArrayLength(empty), 15u);
    for (uint32_t i = 0; i < 15; ++i)
        EXPECT_EQ(static_cast<const int32_t*>(ScriptArrayElementAddress(empty, i, 4))[0], 0);
    ScriptObject* filled = layer(self, 0, 0, 2, 2, 2);
    EXPECT_EQ(static_cast<const int32_t*>(ScriptArrayElementAddress(filled, 0, 4))[0], 3);

    // The result lists layer indices, not densities or flags: of three layers just number 2 has
    // anything in the rectangle, so the array has one element with the value 2.
    ScriptObject* supported = Bound<Get2D>("TerrainAsset::GetSupportedLayers")(self, 0, 0, 16, 16);
    ASSERT_EQ(GetScriptArrayLength(supported), 1u);
    EXPECT_EQ(static_cast<const int32_t*>(ScriptArrayElementAddress(supported, 0, 4))[0], 2);
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("TerrainAsset::get_detailWidth")(self), 16);
}

TEST_F(TerrainBindingsTest, DetailPrototypesCrossAsObjectsAndANullElementRaisesNamingIt)
{
    TerrainDetailData& details = data->GetDetailData();
    DetailKind kinds[2];
    // Only the second element is given values of its own, so the check after the round trip also
    // shows that the order was kept.
    kinds[1].minWidth = 3.0f;
    kinds[1].renderMode = 1;
    details.SetPrototypes(kinds, 2);
    auto get = Bound<ScriptObject* (*)(ScriptObject*)>("TerrainAsset::get_detailPrototypes");
    auto set = Bound<void (*)(ScriptObject*, ScriptObject*)>("TerrainAsset::set_detailPrototypes");

    ScriptObject* array = get(self);
    ASSERT_EQ(GetScriptArrayLength(array), 2u);
    // Back in: the fields survive the round trip.
    details.prototypes.ResizeUninitialized(0);
    // The native list was emptied on the line above, so whatever is in it after this call came
    // from the script array.
    EXPECT_EQ(Raised([&] { set(self, array); }), kNoRaise);
    ASSERT_EQ(details.prototypes.size(), 2u);
    EXPECT_FLOAT_EQ(details.prototypes[1].minWidth, 3.0f);
    EXPECT_EQ(details.prototypes[1].renderMode, 1);

    // Element 0 stays valid and element 1 becomes null, so the setter meets a good element before
    // the bad one. The message must name index 1, and the native list must not be left half
    // replaced.
    SetScriptArrayElementRef(array, 1, nullptr);
    const auto raised = Raised([&] { set(self, array); });
    EXPECT_NE(raised.second.find('1'), std::string::npos) << raised.second;
    EXPECT_FALSE(raised.first.empty());
    EXPECT_EQ(details.prototypes.size(), 2u) << "unchanged by the raise";

    // Null is a legal value here, unlike for the tree instances, where it raises.
    EXPECT_EQ(Raised([&] { set(self, nullptr); }), kNoRaise);
    EXPECT_EQ(details.prototypes.size(), 0u) << "a null array clears the list";
}

TEST_F(TerrainBindingsTest, TreeInstancesCrossAsFortyByteValues)
{
    AddTreeKinds(2);
    TerrainTreeData& trees = data->GetTreeData();
    trees.instances.PushBack(Tree(0.25f, 0.5f, 1));
    // The two trees differ in x and kind, so the later reads can tell them apart.
    trees.instances.PushBack(Tree(0.75f, 0.5f, 0));
    ScriptObject* array = Bound<ScriptObject* (*)(ScriptObject*)>("TerrainAsset::get_treeInstances")(self);
    ASSERT_EQ(GetScriptArrayLength(array), 2u);
    // 2 trees * 40 bytes = 80. The comparison is byte for byte, so the field order and padding of
    // PlacedTree have to agree with the script's value type; changing either side alone breaks the
    // array bindings.
    EXPECT_EQ(std::memcmp(ScriptArrayElementAddress(array, 0, 40), trees.instances.data(), 80), 0);

    auto get = Bound<void (*)(ScriptObject*, int32_t, PlacedTree*)>("TerrainAsset::INTERNAL_GetTreeInstance");
    PlacedTree out;
    EXPECT_EQ(Raised([&] { get(self, 1, &out); }), kNoRaise);
    EXPECT_FLOAT_EQ(out.position.x, 0.75f);
    // With two trees the valid indices are 0 and 1, so these are the nearest values outside on
    // either side.
    for (int32_t index : {-1, 2})
        EXPECT_EQ(RaisedClass([&] { get(self, index, &out); }), kOutOfRange) << index;

    // Replaced whole from a script array; a null array raises.
    auto setAll = Bound<void (*)(ScriptObject*, ScriptObject*)>("TerrainAsset::set_treeInstances");
    const PlacedTree one = Tree(0.1f, 0.2f, 1);
    // The array is built from raw bytes of one native tree, relying on the same 40-byte layout.
    ScriptObject* replacement = NewScriptValueArray(treeClass, 40, &one, 1);
    EXPECT_EQ(Raised([&] { setAll(self, replacement); }), kNoRaise);
    ASSERT_EQ(trees.instances.size(), 1u);
    EXPECT_FLOAT_EQ(trees.instances[0].position.z, 0.2f);
    const auto raised = Raised([&] { setAll(self, nullptr); });
    EXPECT_FALSE(raised.first.empty());
    // The raise came before the list was touched: the single tree from the previous call is still
    // there.
    EXPECT_EQ(trees.instances.size(), 1u);
}

TEST_F(TerrainBindingsTest, SetTreeInstanceRefusesAMovedOrReKindedTreeWithOneMessageEach)
{
    AddTreeKinds(2);
    TerrainTreeData& trees = data->GetTreeData();
    trees.instances.PushBack(Tree(0.25f, 0.5f, 1));
    auto set = Bound<void (*)(ScriptObject*, int32_t, const PlacedTree*)>("TerrainAsset::INTERNAL_SetTreeInstance");
    PlacedTree moved = trees.instances[0];
    // Each copy differs from the stored tree in one field, so each raise can be traced to that
    // field.
    moved.position.y = 0.5f;
    PlacedTree rekinded = trees.instances[0];
    // Kind 0 exists, as two kinds were added, so the refusal is about the change and not about an
    // invalid index.
    rekinded.prototypeIndex = 0;
    const auto movedRaise = Raised([&] { set(self, 0, &moved); });
    const auto kindRaise = Raised([&] { set(self, 0, &rekinded); });
    EXPECT_EQ(movedRaise.first, kArgument);
    EXPECT_EQ(kindRaise.first, kArgument);
    EXPECT_NE(movedRaise.second, kindRaise.second);
    EXPECT_FLOAT_EQ(trees.instances[0].position.y, 0.0f);
    EXPECT_EQ(trees.instances[0].prototypeIndex, 1);
    // The tree is also moved, yet the index error is the one raised: the range is checked before
    // the contents.
    EXPECT_EQ(RaisedClass([&] { set(self, 1, &moved); }), kOutOfRange);

    // Scale is not part of a tree's place or kind, so this edit goes through and is stored.
    PlacedTree grown = trees.instances[0];
    grown.heightScale = 2.0f;
    EXPECT_EQ(Raised([&] { set(self, 0, &grown); }), kNoRaise);
    EXPECT_FLOAT_EQ(trees.instances[0].heightScale, 2.0f);
}

TEST_F(TerrainBindingsTest, AlphaMapsAreHeightByWidthByLayersAndNegativeArgumentsRaise)
{
    TerrainSplatData& splat = data->GetSplatData();
    splat.SetAlphaMapResolution(16);
    DynamicArray<SplatLayer> layers{MemoryCategory::Temporary};
    for (int i = 0; i < 3; ++i)
        layers.PushBack(SplatLayer{});
    splat.SetSplatLayers(layers);
    auto get = Bound<Get2D>("TerrainAsset::GetAlphamaps");
    ScriptObject* maps = get(self, 2, 3, 4, 5);
    ASSERT_NE(maps, nullptr);
    // Width 4, height 5 and three layers give 60 floats, one weight per layer for each cell.
    EXPECT_EQ(GetScriptArrayLength(maps), 4u * 5u * 3u);
    // Each row has one negative number among otherwise valid ones, so all four arguments are
    // proved to be checked separately.
    for (const auto& [x, y, w, h] : std::vector<std::tuple<int, int, int, int>>{
             {-1, 0, 1, 1}, {0, -1, 1, 1}, {0, 0, -1, 1}, {0, 0, 1, -1}})
        EXPECT_EQ(RaisedClass([&] { get(self, x, y, w, h); }), kArgument) << x << y << w << h;

    auto texture = Bound<ScriptObject* (*)(ScriptObject*, int32_t)>("TerrainAsset::GetAlphamapTexture");
    const int32_t count = splat.GetAlphaTextureCount();
    // count is one past the last texture. It is read from the splat data because it depends on the
    // number of layers.
    for (int32_t index : {-1, count})
        EXPECT_EQ(RaisedClass([&] { texture(self, index); }), kOutOfRange) << index;
}

TEST_F(TerrainBindingsTest, SplatAndTreePrototypesRefuseNullElements)
{
    auto splats = Bound<void (*)(ScriptObject*, ScriptObject*)>("TerrainAsset::set_splatLayers");
    auto kinds = Bound<void (*)(ScriptObject*, ScriptObject*)>("TerrainAsset::set_treePrototypes");
    // Both setters share a signature and the same rule, so one body serves for the two; the class
    // is paired with each because the array must have the matching element type.
    for (const auto& [set, klass] : {std::pair{splats, splatClass}, std::pair{kinds, treeKindClass}})
    {
        // The array has three elements and two are filled, which leaves index 2 null. The message
        // is expected to contain that index.
        ScriptObject* array = NewScriptArray(klass, kScriptReferenceSize, 3);
        SetScriptArrayElementRef(array, 0, NewScriptObject(klass));
        SetScriptArrayElementRef(array, 1, NewScriptObject(klass));
        const auto raised = Raised([&] { set(self, array); });
        EXPECT_FALSE(raised.first.empty());
        EXPECT_NE(raised.second.find('2'), std::string::npos) << raised.second;
    }
    // Two good elements preceded the null one, and still nothing was stored: the list is replaced
    // whole or not at all.
    EXPECT_EQ(data->GetSplatData().layers.size(), 0u);
    EXPECT_EQ(data->GetTreeData().prototypes.size(), 0u);
}

TEST_F(TerrainBindingsTest, TheTwoRemoveOperationsLogAnErrorAndChangeNothing)
{
    AddTreeKinds(2);
    DetailKind detailKinds[2];
    data->GetDetailData().SetPrototypes(detailKinds, 2);
    // The capture has to be alive during both calls; its records are read through a static
    // accessor.
    LogCapture log;
    Bound<void (*)(ScriptObject*, int32_t)>("TerrainAsset::RemoveDetailPrototype")(self, 0);
    Bound<void (*)(ScriptObject*, int32_t)>("TerrainAsset::RemoveTreePrototype")(self, 0);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    // Each call logs one record with the terrain data as its context and does not raise, so a
    // script calling these carries on.
    for (const LogCapture::Record& record : LogCapture::Records())
    {
        EXPECT_EQ(record.mode, 1u);
        EXPECT_EQ(record.context, data);
    }
    EXPECT_EQ(data->GetDetailData().prototypes.size(), 2u);
    EXPECT_EQ(data->GetTreeData().prototypes.size(), 2u);
}

// Adds an entity with a transform and a terrain component to the terrain data of the base fixture.
// component is the terrain's wrapper and the receiver for most calls here, while self remains the
// terrain data's wrapper.
class TerrainComponentBindingsTest : public TerrainBindingsTest
{
protected:
    void SetUp() override
    {
        TerrainBindingsTest::SetUp();
        entity = Make<Entity>();
        transform = Make<Transform>();
        // The transform is attached before the terrain, so the entity already has a position when
        // the terrain joins it.
        entity->AddComponent(transform);
        terrain = Make<Terrain>();
        entity->AddComponent(terrain);
        component = Wrap(terrain);
        ASSERT_NE(component, nullptr);
    }
    void TearDown() override
    {
        // The entity takes its components with it; the rest is the base's.
        DestroyEntityWithComponents(entity);
        // The three objects were made through Make and are still listed, but they have just been
        // destroyed. Without this the base TearDown would destroy them a second time. Comparing
        // the pointers does not read the objects.
        std::erase_if(made, [&](SceneObject* object)
                      { return object == entity || object == terrain || object == transform; });
        TerrainBindingsTest::TearDown();
    }
    Entity* entity = nullptr;
    Transform* transform = nullptr;
    Terrain* terrain = nullptr;
    ScriptObject* component = nullptr;
};

TEST_F(TerrainComponentBindingsTest, GettersAndSettersReachTheComponentsFields)
{
    using SetFloat = void (*)(ScriptObject*, float);
    using SetInt = void (*)(ScriptObject*, int32_t);
    // Values go in through the bindings and are read from the native fields, so a setter wired to
    // the wrong field cannot be hidden by a getter with the same mistake.
    Bound<SetFloat>("Terrain::set_treeCrossFadeLength")(component, 7.0f);
    Bound<SetInt>("Terrain::set_treeMaximumFullLODCount")(component, 9);
    Bound<SetFloat>("Terrain::set_heightmapPixelError")(component, 3.0f);
    Bound<SetFloat>("Terrain::set_basemapDistance")(component, 250.0f);
    Bound<SetInt>("Terrain::set_editorRenderFlags")(component, 3);
    EXPECT_FLOAT_EQ(terrain->treeCrossFadeLength, 7.0f);
    EXPECT_EQ(terrain->treeMaximumFullLodCount, 9);
    EXPECT_FLOAT_EQ(terrain->heightmapPixelError, 3.0f);
    EXPECT_FLOAT_EQ(terrain->basemapDistance, 250.0f);
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("Terrain::get_editorRenderFlags")(component), 3);

    // ExpectBoolPairs is given the names without their namespace, so the lookup adds it.
    auto find = [](const std::string& name) {
        const void* function = BindingFunctionIn(kTerrainComponentScriptBindings, "GannetCore." + name);
        return function;
    };
    ExpectBoolPairs({{"Terrain::set_drawHeightmap", "Terrain::get_drawHeightmap", component,
                      [&] { return terrain->drawHeightmap != 0; }},
                     {"Terrain::set_collectDetailPatches", "Terrain::get_collectDetailPatches", component,
                      [&] { return terrain->collectDetailPatches != 0; }}},
                    find);
    using SetBool = void (*)(ScriptObject*, uint8_t);
    // A managed boolean may arrive as any byte: 7 is stored as 1, not copied.
    Bound<SetBool>("Terrain::set_castShadows")(component, 7);
    Bound<SetBool>("Terrain::set_drawTreesAndFoliage")(component, 0);
    EXPECT_EQ(terrain->castShadows, 1);
    EXPECT_EQ(terrain->drawTreesAndFoliage, 0);

    Bound<void (*)(ScriptObject*, ScriptObject*)>("Terrain::set_terrainData")(component, self);
    // The component holds the terrain data by instance id. The getter goes from that id back to
    // the same managed wrapper and does not make a new one.
    EXPECT_EQ(terrain->GetTerrainDataId(), data->GetInstanceId());
    EXPECT_EQ(Bound<ScriptObject* (*)(ScriptObject*)>("Terrain::get_terrainData")(component), self);
}

TEST_F(TerrainComponentBindingsTest, LightmapIndicesSpecularAndTheLodBias)
{
    auto index = Bound<int32_t (*)(ScriptObject*)>("Terrain::get_lightmapIndex");
    auto dynamicIndex = Bound<int32_t (*)(ScriptObject*)>("Terrain::get_realtimeLightmapIndex");
    EXPECT_EQ(index(component), -1) << "0xFFFF reads as none";
    EXPECT_EQ(dynamicIndex(component), -1);
    // Different numbers for the two indices show that they are stored separately.
    Bound<void (*)(ScriptObject*, int32_t)>("Terrain::set_lightmapIndex")(component, 4);
    Bound<void (*)(ScriptObject*, int32_t)>("Terrain::set_realtimeLightmapIndex")(component, 6);
    EXPECT_EQ(index(component), 4);
    EXPECT_EQ(dynamicIndex(component), 6);

    // The alpha of 2 is outside the range a byte can hold and is expected to be clamped to 255,
    // not to wrap.
    const Color specular(1.0f, 0.5f, 0.0f, 2.0f);
    Bound<void (*)(ScriptObject*, const Color*)>("Terrain::INTERNAL_set_legacySpecular")(component, &specular);
    EXPECT_EQ(terrain->legacySpecular.r, FloatToByte(1.0f));
    EXPECT_EQ(terrain->legacySpecular.g, FloatToByte(0.5f));
    EXPECT_EQ(terrain->legacySpecular.a, 255);
    Color back;
    Bound<void (*)(ScriptObject*, Color*)>("Terrain::INTERNAL_get_legacySpecular")(component, &back);
    // The colour is kept in bytes, so 0.5 does not come back exactly; the expected value takes the
    // same trip through a byte and a division by 255.
    EXPECT_FLOAT_EQ(back.g, float(FloatToByte(0.5f)) / 255.0f);

    auto setBias = Bound<void (*)(ScriptObject*, float)>("Terrain::set_treeLODBiasMultiplier");
    LogCapture log;
    setBias(component, 2.5f);
    EXPECT_FLOAT_EQ(terrain->treeLodBiasMultiplier, 2.5f);
    EXPECT_TRUE(LogCapture::Records().empty());
    // Zero and a negative number are both refused. The multiplier then goes to the default and
    // does not keep its earlier value: on the first pass the field still held 2.5.
    for (float refused : {0.0f, -1.0f})
    {
        // One capture spans the whole loop, so the records are emptied to count just this call's
        // message.
        LogCapture::Records().clear();
        setBias(component, refused);
        EXPECT_FLOAT_EQ(terrain->treeLodBiasMultiplier, kDefaultTreeLodBiasMultiplier);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
        EXPECT_EQ(LogCapture::Records()[0].context, terrain);
    }
}

TEST_F(TerrainComponentBindingsTest, PropertyBlockAndTheSetterWithoutEffect)
{
    auto get = Bound<void (*)(ScriptObject*, ScriptObject*)>("Terrain::GetSplatMaterialPropertyBlock");
    // A Material wrapper with no native object behind it. The receiver is valid here, so the raise
    // comes from the block argument.
    ScriptObject* unbound = NewScriptObject(classes["Material"]);
    for (ScriptObject* block : {static_cast<ScriptObject*>(nullptr), unbound})
        EXPECT_FALSE(Raised([&] { get(component, block); }).first.empty());

    auto retired = Bound<int32_t (*)(ScriptObject*, ScriptObject*)>("Terrain::Internal_SetRetiredReference");
    // The answer is the instance id of the object passed in, or 0 for null.
    EXPECT_EQ(retired(component, self), int32_t(data->GetInstanceId()));
    EXPECT_EQ(retired(component, nullptr), 0);
}

TEST_F(TerrainComponentBindingsTest, WindDriverGetters)
{
    // The driver is not added to the entity, so the base TearDown destroys it through made.
    auto* driver = Make<RendererWindDriver>();
    ScriptObject* wrapper = Wrap(driver);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(Bound<ScriptObject* (*)(ScriptObject*)>("RendererWindDriver::get_retiredValue")(wrapper), nullptr);
    auto has = Bound<uint8_t (*)(ScriptObject*)>("RendererWindDriver::get_hasWindParameters");
    EXPECT_EQ(has(wrapper), 0);
    // The flag depends on an id having been set. The terrain data's id is used merely because it
    // is at hand and not zero.
    driver->SetWindParameters(data->GetInstanceId());
    EXPECT_EQ(has(wrapper), 1);
}

TEST_F(TerrainComponentBindingsTest, ModuleStaticsWithAndWithoutTheModule)
{
    auto active = Bound<ScriptObject* (*)()>("Terrain::get_activeTerrain");
    auto all = Bound<ScriptObject* (*)()>("Terrain::get_activeTerrains");
    auto create = Bound<ScriptObject* (*)(ScriptObject*)>("Terrain::CreateTerrainEntity");
    // The rest of the test starts from the state without a module, so this is checked before
    // anything is called.
    ASSERT_EQ(GetTerrainModule(), nullptr);
    EXPECT_EQ(active(), nullptr);
    EXPECT_EQ(create(self), nullptr) << "no module: no entity";
    ScriptObject* none = all();
    // Scripts get an empty array and not null, so they can loop over the result without a check.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(GetScriptArrayLength(none), 0u);

    CreateTerrainModule();
    ASSERT_NE(GetTerrainModule(), nullptr);
    // A module without terrains gives the same empty array as no module.
    EXPECT_EQ(GetScriptArrayLength(all()), 0u);
    GetTerrainModule()->AddTerrain(terrain);
    EXPECT_EQ(active(), component);
    ScriptObject* one = all();
    ASSERT_EQ(GetScriptArrayLength(one), 1u);
    // The list holds the terrain's existing wrapper, the same managed object that the
    // active-terrain getter returned.
    EXPECT_EQ(GetScriptArrayElementRef(one, 0), component);
    // TearDown destroys the entity and its terrain before the base destroys the module, so the
    // terrain is taken off the module's list while it is still alive.
    GetTerrainModule()->RemoveTerrain(terrain);
}

} // namespace
