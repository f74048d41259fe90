/*
 * Calls the canvas script bindings as plain functions on wrapped native objects, then checks the
 * result on the script side (list items, counts, versions, raised exceptions) or on the native
 * object itself. The base fixture starts the canvas environment, then installs a class finder and
 * the value classes the list tests need, and tears them down in reverse. A derived fixture adds
 * the six attribute lists of the vertex streams: a vertex list is split into them, and an index
 * list picks the vertices to assemble from them again. The other tests wrap a canvas, an element
 * or a group, or exercise the static helpers, the cached materials, the cached method handle and
 * the registration.
 */
#include "SceneValueClasses.h"
#include "support/EngineClassFinder.h"

#include "../ui/canvas/CanvasTestSupport.h"
#include "bindings/CanvasBindings.h"
#include "bindings/ShaderBindings.h"
#include "math/Rect.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptManagerImages.h"
#include "text/layout/TextScriptTypes.h"
#include "ui/canvas/CanvasElementGroup.h"
#include "ui/canvas/CanvasModule.h"
#include "ui/canvas/UiMeshVertexStreams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The canvas module reached as scripts reach it, on the test script runtime.
class CanvasBindingsTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        finder = std::make_unique<ScopedEngineClassFinder>(values.Engine());
        // The 15 matches the vertex counted in four-byte units: 3 for the position, 3 for the
        // normal, 1 for the packed colour, 2 for each uv pair and 4 for the tangent. Color32 takes
        // 1 by the same count.
        vertexClass = values.Value(kVertexScriptClass, 15);
        colorClass = values.Value("Color32", 1);
        // The core table gets the same Color32 class the colour lists are made from, so code that
        // reads the table and the lists built here agree on one class.
        EditCoreScriptClasses().Color32Class = colorClass;
        // Done at both ends of a test, so that script types looked up for one test are not carried
        // into the next, which has classes of its own.
        FreeTextScriptTypes();
    }
    // Runs the set-up backwards: the script types go while the class finder is still installed,
    // and the finder goes before the base fixture is taken down.
    void TearDown() override
    {
        FreeTextScriptTypes();
        finder.reset();
        CanvasTest::TearDown();
    }
    ScriptObject* Wrap(SceneObject* object) { return scripts.Wrap(object); }
    // A raise is compared as class name, colon, space and message, so a text that ends right after
    // the separator means a raise with an empty message.
    static std::string NullReference() { return std::string(kNullReferenceRaise) + ": "; }

    // Must stay declared before values, which is constructed from it: members are initialised in
    // the order of their declaration and destroyed in reverse.
    WrappedObjects scripts;
    SceneValueClasses values{scripts};
    // Held by pointer so that the finder lives from SetUp to TearDown, not as long as the fixture
    // object.
    std::unique_ptr<ScopedEngineClassFinder> finder;
    ScriptClass* vertexClass = nullptr;
    ScriptClass* colorClass = nullptr;
};

// Spreads k over the attributes so that a swapped stream or index shows up in a comparison.
// Vertex(3) has position (3, 4, 5), normal (0, 0, -3), colour (3, 6, 9, 255), uv0 (0.3, 0.15), uv1
// (-3, 12) and tangent (3, 0, 1, -1). Keep k between 0 and 85: beyond that k * 3 leaves the byte,
// and converting such a float to uint8_t is undefined.
UiMeshVertex Vertex(float k)
{
    UiMeshVertex v;
    v.position = Vector3(k, k + 1, k + 2);
    v.normal = Vector3(0, 0, -k);
    v.color = PackedColor(uint8_t(k), uint8_t(k * 2), uint8_t(k * 3), 255);
    v.uv0 = Vector2(k / 10, k / 20);
    v.uv1 = Vector2(-k, k * 4);
    v.tangent[0] = k, v.tangent[1] = 0, v.tangent[2] = 1, v.tangent[3] = -1;
    return v;
}

// Compares bytes, which is stricter than comparing floats: 0.0 and -0.0 count as different. The
// sizes are compared first, so memcmp stays inside both vectors.
bool SameVertices(const std::vector<UiMeshVertex>& a, const std::vector<UiMeshVertex>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(UiMeshVertex)) == 0;
}

// The six attribute lists of a split or an assembly, in the bindings' argument order.
struct StreamLists
{
    ScriptObject* positions;
    ScriptObject* colors;
    ScriptObject* uv0;
    ScriptObject* uv1;
    ScriptObject* normals;
    ScriptObject* tangents;
    // An index into the result is also an argument position: 0 is positions, 3 is uv1, 5 is
    // tangents. The vector is a fresh copy of the pointers, so replacing an entry leaves the
    // struct as it was.
    std::vector<ScriptObject*> All() const { return {positions, colors, uv0, uv1, normals, tangents}; }
};

// Pairs each vertex list with six attribute lists made from the matching script classes, and
// passes them to the bindings in a fixed order so that the tests need not repeat it.
class UiStreamBindingsTest : public CanvasBindingsTest
{
protected:
    // The numbers 12, 4, 8 and 16 are element sizes in bytes. The capacity only sizes the backing
    // arrays; the lists themselves start with no elements.
    StreamLists Lists(uint32_t capacity)
    {
        const CoreScriptClassTable& core = CoreScriptClasses();
        return {values.NewList(core.Vector3Class, 12, capacity), values.NewList(colorClass, 4, capacity),
                values.NewList(core.Vector2Class, 8, capacity),  values.NewList(core.Vector2Class, 8, capacity),
                values.NewList(core.Vector3Class, 12, capacity), values.NewList(core.Vector4Class, 16, capacity)};
    }
    void Split(ScriptObject* vertices, const StreamLists& l)
    {
        UiStreamsSplit(vertices, l.positions, l.colors, l.uv0, l.uv1, l.normals, l.tangents);
    }
    void Assemble(ScriptObject* vertices, const StreamLists& l, ScriptObject* indices)
    {
        UiStreamsAssemble(vertices, l.positions, l.colors, l.uv0, l.uv1, l.normals, l.tangents, indices);
    }
    // Items is the whole backing array, which may be longer than the list, so the copy is cut to
    // Count and leftover elements behind the end are not compared.
    std::vector<UiMeshVertex> VerticesOf(ScriptObject* list)
    {
        std::vector<UiMeshVertex> all = SceneValueClasses::Elements<UiMeshVertex>(SceneValueClasses::Items(list));
        all.resize(size_t(SceneValueClasses::Count(list)));
        return all;
    }
    ScriptObject* IndexList(const std::vector<int32_t>& indices)
    {
        return values.ListOf(FindCoreLibraryClass("Int32"), indices);
    }
};

// One split meets both array cases: positions start with an array of five, long enough for three
// vertices, while the other lists start with capacity 0 and need new arrays. Sequential indices
// must then give back the source byte for byte.
TEST_F(UiStreamBindingsTest, SplitThenAssembleReproducesTheVerticesAndRepeatedIndicesDuplicate)
{
    const std::vector<UiMeshVertex> source = {Vertex(1), Vertex(2), Vertex(3)};
    ScriptObject* vertices = values.ListOf(vertexClass, source);
    StreamLists lists = Lists(0);
    // A longer array is kept, its tail untouched.
    lists.positions = values.ListOf(CoreScriptClasses().Vector3Class,
                                    std::vector<Vector3>{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {7, 7, 7}, {8, 8, 8}});
    // Taken before the split because the lists are changed in place, so the old array and version
    // could not be read afterwards.
    ScriptObject* keptArray = SceneValueClasses::Items(lists.positions);
    const int32_t keptVersion = SceneValueClasses::Version(lists.positions);
    ScriptObject* shortArray = SceneValueClasses::Items(lists.colors);
    Split(vertices, lists);

    EXPECT_EQ(SceneValueClasses::Items(lists.positions), keptArray);
    // A split counts as a single change to a list: the version rises by one although three
    // elements are written.
    EXPECT_EQ(SceneValueClasses::Version(lists.positions), keptVersion + 1);
    const std::vector<Vector3> positions = SceneValueClasses::Elements<Vector3>(keptArray);
    // The whole array is read here, not just the first three elements that the list counts, which
    // is how the untouched (7, 7, 7) and (8, 8, 8) can be seen.
    EXPECT_EQ(positions, (std::vector<Vector3>{{1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {7, 7, 7}, {8, 8, 8}}));
    EXPECT_NE(SceneValueClasses::Items(lists.colors), shortArray) << "a too-short array is replaced";
    EXPECT_EQ(GetScriptArrayLength(SceneValueClasses::Items(lists.colors)), 3u);
    for (ScriptObject* list : lists.All())
        EXPECT_EQ(SceneValueClasses::Count(list), 3);
    const std::vector<PackedColor> colors =
        SceneValueClasses::Elements<PackedColor>(SceneValueClasses::Items(lists.colors));
    EXPECT_EQ(colors[2], PackedColor(3, 6, 9, 255));
    const std::vector<Vector4> tangents = SceneValueClasses::Elements<Vector4>(SceneValueClasses::Items(lists.tangents));
    // The second tangent comes from Vertex(2), so x is 2 and w is the fixed -1.
    EXPECT_EQ(tangents[1].x, 2.0f);
    EXPECT_EQ(tangents[1].w, -1.0f);

    ScriptObject* indices = IndexList({});
    UiStreamsBuildSequentialIndices(vertices, indices);
    EXPECT_EQ(SceneValueClasses::Count(indices), 3);
    EXPECT_EQ(SceneValueClasses::Elements<int32_t>(SceneValueClasses::Items(indices)),
              (std::vector<int32_t>{0, 1, 2}));

    ScriptObject* rebuilt = values.NewList(vertexClass, int32_t(sizeof(UiMeshVertex)), 0);
    Assemble(rebuilt, lists, indices);
    EXPECT_TRUE(SameVertices(VerticesOf(rebuilt), source));

    ScriptObject* repeated = values.NewList(vertexClass, int32_t(sizeof(UiMeshVertex)), 0);
    // The output length follows the index list, not the streams: 2, 2, 0, 1 turns three stored
    // vertices into four, with the third one written twice.
    Assemble(repeated, lists, IndexList({2, 2, 0, 1}));
    EXPECT_TRUE(SameVertices(VerticesOf(repeated), (std::vector<UiMeshVertex>{source[2], source[2], source[0],
                                                                             source[1]})));
}

// The vertex list has room for four elements but holds none, so the split has to go by the count
// and not by the array's length. Each output list still moves from version 0 to 1.
TEST_F(UiStreamBindingsTest, AnEmptyListGivesEmptyStreamsWithNewVersionsAndKeptArrays)
{
    ScriptObject* vertices = values.NewList(vertexClass, int32_t(sizeof(UiMeshVertex)), 4);
    StreamLists lists = Lists(2);
    std::vector<ScriptObject*> arrays;
    for (ScriptObject* list : lists.All())
        arrays.push_back(SceneValueClasses::Items(list));
    Split(vertices, lists);
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        EXPECT_EQ(SceneValueClasses::Count(lists.All()[i]), 0);
        EXPECT_EQ(SceneValueClasses::Version(lists.All()[i]), 1);
        EXPECT_EQ(SceneValueClasses::Items(lists.All()[i]), arrays[i]);
    }
    // Starts with one index, so a count of 0 afterwards proves that old content is dropped.
    ScriptObject* indices = IndexList({5});
    UiStreamsBuildSequentialIndices(vertices, indices);
    EXPECT_EQ(SceneValueClasses::Count(indices), 0);
}

TEST_F(UiStreamBindingsTest, NullListsAndIndicesOutsideAnArrayAreRefusedBeforeAnyListChanges)
{
    const std::vector<UiMeshVertex> source = {Vertex(1), Vertex(2)};
    ScriptObject* vertices = values.ListOf(vertexClass, source);
    StreamLists lists = Lists(0);
    Split(vertices, lists);
    // The uv1 array holds only one element: index 1 lies beyond it.
    lists.uv1 = values.ListOf(CoreScriptClasses().Vector2Class, std::vector<Vector2>{{5, 5}});
    // The output holds a vertex of its own, so clearing or partly filling it before the indices
    // are checked would be noticed.
    ScriptObject* out = values.ListOf(vertexClass, std::vector<UiMeshVertex>{Vertex(7)});
    const int32_t outVersion = SceneValueClasses::Version(out);

    struct Case
    {
        const char* what;
        std::vector<int32_t> indices;
    };
    // In {0, 1} the index 0 is valid everywhere and 1 fails only in uv1, since the other five
    // arrays hold at least two elements: the shortest array sets the limit. The other cases are a
    // negative index and the largest int32_t.
    for (const Case& c : {Case{"beyond the shortest array", {0, 1}}, Case{"negative", {-1}},
                          Case{"far beyond", {0x7fffffff}}})
    {
        EXPECT_EQ(WrappedObjects::Raised([&] { Assemble(out, lists, IndexList(c.indices)); }),
                  std::string(kArgumentRaise) + ": " + kUiStreamIndexText)
            << c.what;
        EXPECT_EQ(SceneValueClasses::Version(out), outVersion) << c.what;
        EXPECT_TRUE(SameVertices(VerticesOf(out), {Vertex(7)})) << c.what;
    }

    // A null list anywhere raises before the earlier lists are written.
    StreamLists fresh = Lists(0);
    std::vector<ScriptObject*> all = fresh.All();
    // Leaves out one argument per round. When the last one, tangents, is missing, the five lists
    // before it are valid, so version 0 on all six shows that the null checks come before the
    // first write.
    for (size_t missing = 0; missing < all.size(); ++missing)
    {
        std::vector<ScriptObject*> args = all;
        args[missing] = nullptr;
        EXPECT_EQ(WrappedObjects::Raised(
                      [&] { UiStreamsSplit(vertices, args[0], args[1], args[2], args[3], args[4], args[5]); }),
                  NullReference());
        for (ScriptObject* list : all)
            EXPECT_EQ(SceneValueClasses::Version(list), 0) << "argument " << missing;
    }
    EXPECT_EQ(WrappedObjects::Raised([&] { Split(nullptr, fresh); }), NullReference());
    EXPECT_EQ(WrappedObjects::Raised([&] { UiStreamsBuildSequentialIndices(vertices, nullptr); }), NullReference());
    EXPECT_EQ(WrappedObjects::Raised([&] { Assemble(out, lists, nullptr); }), NullReference());
    EXPECT_EQ(SceneValueClasses::Version(out), outVersion);
}

// Root and nested canvas get different plane distances (50 and 7), so the getter on the nested one
// reveals whose value it reports. Mode, scale and display are set on the root alone and must be
// readable through the nested canvas.
TEST_F(CanvasBindingsTest, ANestedCanvasReportsItsRootsSettingsButItsOwnDistanceAndOverrides)
{
    Entity* rootNode = MakeNode("root");
    Canvas* root = AddCanvas(rootNode);
    Canvas* nested = AddCanvas(MakeNode("nested", rootNode));
    ScriptObject* r = Wrap(root);
    ScriptObject* n = Wrap(nested);
    ASSERT_FALSE(nested->IsRoot());

    // A nested canvas is not in the manager's list of roots: it answers the list's length.
    EXPECT_EQ(CanvasGetRenderOrder(n), int32_t(CanvasManagerCall().GetRoots().size()));
    EXPECT_LT(CanvasGetRenderOrder(r), int32_t(CanvasManagerCall().GetRoots().size()));

    // The display is set while the mode is 0 and read once the mode is 2, so it has to survive the
    // change of mode.
    CanvasSetRenderMode(r, 0);
    CanvasSetTargetDisplay(r, 3);
    CanvasSetRenderMode(r, 2);
    CanvasSetScaleFactor(r, 2.5f);
    CanvasSetPlaneDistance(r, 50.0f);
    CanvasSetPlaneDistance(n, 7.0f);
    // The override is kept as a truth value: 2 goes in and 1 comes out. Only the nested canvas is
    // given it, so the root still answers 0.
    CanvasSetOverridePixelPerfect(n, 2);
    EXPECT_EQ(CanvasGetRenderMode(n), 2);
    EXPECT_EQ(CanvasGetScaleFactor(n), 2.5f);
    EXPECT_EQ(CanvasGetTargetDisplay(n), 3);
    EXPECT_EQ(CanvasGetPlaneDistance(n), 7.0f);
    EXPECT_EQ(CanvasGetOverridePixelPerfect(n), 1);
    EXPECT_EQ(CanvasGetOverridePixelPerfect(r), 0);
    EXPECT_EQ(CanvasIsRoot(r), 1);
    EXPECT_EQ(CanvasIsRoot(n), 0);
    // The comparison is between script objects: the root comes back as the wrapper it already has,
    // and a root canvas names itself.
    EXPECT_EQ(CanvasGetRootCanvas(n), r);
    EXPECT_EQ(CanvasGetRootCanvas(r), r);


    // The integer grid fraction: clamped on a root, ignored on a nested canvas.
    CanvasSetGridFractionInt(r, 3);
    EXPECT_EQ(CanvasGetGridFraction(r), 1.0f);
    EXPECT_EQ(CanvasGetGridFractionInt(r), 1);
    CanvasSetGridFraction(r, 0.25f);
    // Had this call reached the root, its fraction would read 0 instead of the 0.25 set just
    // before.
    CanvasSetGridFractionInt(n, 0);
    EXPECT_EQ(CanvasGetGridFraction(r), 0.25f);

    // Sorting order reads back sign-extended from 16 bits.
    CanvasSetOverrideSorting(n, 1);
    CanvasSetSortingOrder(n, -5);
    EXPECT_EQ(CanvasGetSortingOrder(n), -5);
    // 0x18000 is 98304. Its low 16 bits are 0x8000, which is -32768 as a signed 16-bit value,
    // while -5 fits and comes back unchanged.
    CanvasSetSortingOrder(n, 0x18000);
    EXPECT_EQ(CanvasGetSortingOrder(n), int32_t(int16_t(0x8000)));
    // Sorting on its own makes it a root of the list.
    EXPECT_LT(CanvasGetRenderOrder(n), int32_t(CanvasManagerCall().GetRoots().size()));
}

TEST_F(CanvasBindingsTest, ANullReceiverOrOneWithoutANativeObjectRaises)
{
    ScriptObject* empty = WrappedObjects::EmptyWrapper();
    // The cast gives both entries one type, without which the element type of the braced list
    // could not be deduced.
    for (ScriptObject* self : {static_cast<ScriptObject*>(nullptr), empty})
    {
        EXPECT_EQ(WrappedObjects::Raised([&] { CanvasGetRenderMode(self); }), NullReference());
        EXPECT_EQ(WrappedObjects::Raised([&] { ElementSetAlpha(self, 1.0f); }), NullReference());
        EXPECT_EQ(WrappedObjects::Raised([&] { GroupSetAlpha(self, 1.0f); }), NullReference());
    }
}

TEST_F(CanvasBindingsTest, ElementBindingsKeepColourChannelsAndAnswerForMissingSlotsAndMaterials)
{
    Entity* node = MakeNode("image");
    Material* material = MakeMaterial();
    CanvasElementRenderer* element = AddImage(node, MakeQuadMesh(0, 0, 10, 10), material);
    ScriptObject* e = Wrap(element);

    const Vector4 color(0.25f, 0.5f, 0.75f, 1.0f);
    ElementSetColor(e, &color);
    // Set after a colour whose alpha was 1, so the read shows that only the alpha is replaced
    // while the three colour channels stay.
    ElementSetAlpha(e, 0.125f);
    Vector4 read;
    ElementGetColor(e, &read);
    EXPECT_EQ(read.x, 0.25f);
    EXPECT_EQ(read.y, 0.5f);
    EXPECT_EQ(read.z, 0.75f);
    EXPECT_EQ(ElementGetAlpha(e), 0.125f);

    EXPECT_EQ(ElementGetMaterialCount(e), 1);
    EXPECT_EQ(ElementGetMaterial(e, 0), Wrap(material));
    EXPECT_EQ(ElementGetMaterial(e, 1), nullptr) << "at the count";
    ElementSetPopMaterialCount(e, 2);
    EXPECT_EQ(ElementGetPopMaterialCount(e), 2);
    // With a count of 2 the slots are 0 and 1, so 2 is the first index past the end and gives null
    // instead of a raise.
    EXPECT_EQ(ElementGetPopMaterial(e, 2), nullptr);

    // No canvas above: no slot, so no item index or drawing order.
    EXPECT_EQ(ElementGetRenderItemIndex(e), -1);
    EXPECT_EQ(ElementGetDrawingOrder(e), -1);

    const Rect clip(1, 2, 3, 4);
    ElementSetClipRect(e, &clip);
    EXPECT_EQ(ElementHasClipping(e), 1);
    EXPECT_EQ(element->GetClipRect().w, 4.0f);
    ElementDisableClipRect(e);
    EXPECT_EQ(ElementHasClipping(e), 0);
    ElementSetCull(e, 1);
    EXPECT_EQ(ElementGetCull(e), 1);
}

TEST_F(CanvasBindingsTest, PendingChangesLookAtTheGeometryAndLayoutBitsOnly)
{
    struct Case
    {
        uint16_t bits;
        uint8_t pending;
    };
    // The two bounds bits, the matrix bit and the bit for a sync while inactive answer 1. Colour,
    // materials and geometry answer 0, although they too leave the element dirty.
    for (const Case& c : {Case{kElementBoundsChanged, 1}, Case{kElementMatrixChanged, 1},
                          Case{kElementLocalBoundsChanged, 1}, Case{kElementSyncWhileInactive, 1},
                          Case{kElementColorChanged, 0}, Case{kElementMaterialsChanged, 0},
                          Case{kElementGeometryChanged, 0}})
    {
        // Each case has its own element, so a bit from one case cannot carry into the next and the
        // answer depends on c.bits alone.
        CanvasElementRenderer* element = Add<CanvasElementRenderer>(MakeNode("bits"));
        ASSERT_EQ(element->GetDirtyBits(), 0) << "a fresh element";
        element->MarkDirty(c.bits);
        EXPECT_EQ(ElementHasPendingChanges(Wrap(element)), c.pending) << std::hex << c.bits;
    }
}

TEST_F(CanvasBindingsTest, GroupBindingsReachTheGroup)
{
    CanvasElementGroup* group = Add<CanvasElementGroup>(MakeNode("group"));
    ScriptObject* g = Wrap(group);
    GroupSetAlpha(g, 0.5f);
    EXPECT_EQ(group->GetAlpha(), 0.5f);
    GroupSetFirstFlag(g, 0);
    EXPECT_EQ(GroupGetFirstFlag(g), 0);
    // A non-zero byte whose lowest bit is clear: the flag must be tested against zero, not masked
    // with 1.
    GroupSetSecondFlag(g, 0x80);
    EXPECT_TRUE(group->GetSecondFlag());
    GroupSetStopsAlphaInheritance(g, 1);
    EXPECT_EQ(GroupGetStopsAlphaInheritance(g), 1);
}

TEST_F(CanvasBindingsTest, TheStaticHelpersPassNullObjectsWithoutRaising)
{
    const Vector2 point(3.4f, 5.6f);
    Vector2 out;
    // With both objects null the point comes out as it went in, and 3.4 and 5.6 are not rounded.
    CanvasHelperPixelAdjustPoint(&point, nullptr, nullptr, &out);
    EXPECT_EQ(out.x, point.x);
    EXPECT_EQ(out.y, point.y);
    // Filled with ones so that the zeros afterwards prove the call wrote a result.
    Rect rect(1, 1, 1, 1);
    CanvasHelperPixelAdjustRect(nullptr, WrappedObjects::EmptyWrapper(), &rect);
    EXPECT_EQ(rect, Rect(0, 0, 0, 0));
    EXPECT_EQ(CanvasHelperRectangleContainsScreenPoint(nullptr, &point, nullptr), 0);
}

TEST_F(CanvasBindingsTest, TheDefaultMaterialsAreMadeOnceAndKept)
{
    Material* first = GetCanvasDefaultMaterial();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetCanvasDefaultMaterial(), first);
    EXPECT_STREQ(first->GetName(), kCanvasDefaultMaterialName);
    EXPECT_EQ(first->GetVisibilityFlags(), kCanvasDefaultMaterialVisibility);
    Material* second = GetCanvasLettersMaterial();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The helper returns the wrapper of the cached letters material, so scripts see the same
    // object as native callers.
    EXPECT_EQ(CanvasHelperLettersMaterial(), Wrap(second));
}

TEST_F(CanvasBindingsTest, TheWillRenderHandleIsCachedUntilTheScriptsUnload)
{
    const ScriptMethodRef* first = GetCanvasWillRenderMethod();
    ASSERT_NE(first, nullptr);
    // A missing method still yields a handle: the pointer is valid and the reference behind it is
    // null, so callers must ask IsNull and not only test the pointer.
    EXPECT_TRUE(first->IsNull()) << "the test engine image has no such method";
    EXPECT_EQ(GetCanvasWillRenderMethod(), first);
    FreeCanvasWillRenderMethod();
    // The second call in a row meets an empty cache, and a handle can still be fetched after it.
    FreeCanvasWillRenderMethod();
    // Not compared with the first handle, since the first was freed and the new one may or may not
    // land at the same address.
    const ScriptMethodRef* again = GetCanvasWillRenderMethod();
    ASSERT_NE(again, nullptr);
    FreeCanvasWillRenderMethod();
}

TEST_F(CanvasBindingsTest, TheModuleRegistersTheFourFamiliesUpToTheirNullNames)
{
    InstallCanvasScriptBindings();
    // Other native methods may be registered already, so the counts taken before and after mark
    // off the range that this registration appended.
    const int32_t before = scripts.runtime.Control().NativeMethodCount();
    RegisterCanvasBindings();
    const int32_t after = scripts.runtime.Control().NativeMethodCount();
    std::vector<std::string> names;
    for (int32_t i = before; i < after; ++i)
        names.push_back(scripts.runtime.Control().NativeMethodName(i));
    ASSERT_FALSE(names.empty());
    // The first and last names fix the order of the families, and would also expose a table that
    // stops early or runs on past its null name.
    EXPECT_EQ(names.front(), "GannetCore.Canvas::get_renderMode");
    EXPECT_EQ(names.back(), "GannetCore.UiMeshVertexStreams::Assemble");
    for (const char* expected : {"GannetCore.CanvasElementRenderer::SetColor_ByRef",
                                 "GannetCore.CanvasElementGroup::set_alpha", "GannetCore.UiMeshVertexStreams::Split"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

} // namespace
