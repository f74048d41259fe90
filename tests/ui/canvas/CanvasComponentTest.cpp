/*
 * Checks the canvas as a component: its stored bytes in several transfer passes, the limits its
 * setters keep, its place among root and nested canvases, and its response to changes from
 * outside. Cases about one canvas alone use a loose one, while cases about nesting put canvases on
 * parented entities, so that a child finds its parent canvas. Stored turns a canvas into bytes
 * that can be compared, read into another canvas or edited. Being a root in the manager and being
 * in a parent's child list exclude each other, so the nesting cases check both.
 */
#include "CanvasTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "support/LayoutTreeRead.h"

#include <cmath>
#include <limits>

namespace
{
// Equal bytes mean equal stored fields, so whole canvases can be compared without asking each
// getter.
std::vector<uint8_t> Stored(Canvas& canvas)
{
    return WriteWith([&](auto& pass) { canvas.Transfer(pass); });
}
} // namespace

TEST_F(CanvasTest, StoredFormFollowsTheBehaviourFieldsInEveryPass)
{
    Canvas* canvas = MakeLoose<Canvas>();
    canvas->SetRenderMode(kCanvasScreenOverlay);
    canvas->SetCamera(77);
    canvas->SetPlaneDistance(42.5f);
    canvas->SetPixelPerfect(true);
    canvas->SetSortingGridFraction(0.25f);
    canvas->SetTargetDisplay(3);
    canvas->SetSortingOrder(-7);

    // The expected image is put together by hand, beginning with the base class's own fields, so a
    // change in field order, width or padding fails here.
    StoredBytes expected;
    expected.data = WriteWith([&](auto& pass) { canvas->Behaviour::Transfer(pass); });
    // The camera reference takes 12 bytes: the id in 32 bits, then 64 bits that are zero here.
    expected.Put(int32_t(kCanvasScreenOverlay)).Put(int32_t(77)).Put(int64_t(0)).Put(42.5f);
    // Of the four flag bytes the two set ones are pixel perfect, set above, and the extra flag,
    // which is on without being set.
    expected.Put(uint8_t(1)).Put(uint8_t(1)).Put(uint8_t(0)).Put(uint8_t(0)).Put(0.25f).Pad();
    // The order takes two bytes and the display one, and no padding follows. The waking case below
    // counts back from the end on this basis.
    expected.Put(int32_t(0)).Put(int16_t(-7)).Put(uint8_t(3));
    const std::vector<uint8_t> image = Stored(*canvas);
    EXPECT_EQ(image, expected.data) << "mode, camera, plane distance, four flags (extra flag 1), fraction, sorting";

    // Each reading pass gets a fresh canvas, so a field that the pass skips keeps its default and
    // shows up in the comparison.
    Canvas* binary = MakeLoose<Canvas>();
    ReadWith(image, [&](auto& pass) { binary->Transfer(pass); });
    EXPECT_EQ(Stored(*binary), image);
    Canvas* swapped = MakeLoose<Canvas>();
    // The swapped reader expects the opposite byte order, so its input is written separately by
    // the mirrored writer.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& pass) { canvas->Transfer(pass); });
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped->Transfer(pass); });
    EXPECT_EQ(Stored(*swapped), image);
    Canvas* tree = MakeLoose<Canvas>();
    ReadThroughLayoutTree(*canvas, *tree);
    EXPECT_EQ(Stored(*tree), image);
    EXPECT_EQ(tree->GetStoredRenderMode(), kCanvasScreenOverlay);
    EXPECT_TRUE(tree->GetExtraFlag());
}

TEST_F(CanvasTest, ACanvasMadeInCodeIsAWorldCanvasOfUnitScale)
{
    Canvas* canvas = MakeLoose<Canvas>();
    EXPECT_EQ(canvas->GetRenderMode(), kCanvasWorld);
    EXPECT_EQ(canvas->GetScaleFactor(), kCanvasUnit);
    EXPECT_EQ(canvas->GetCamera(), 0);
    EXPECT_EQ(canvas->GetSortingGridFraction(), kCanvasDefaultGridFraction) << "0 stored reads as the default";
}

TEST_F(CanvasTest, SettersClampAndRefuseAsTheRootAndModeSay)
{
    // Each case acts on a canvas that has no parent and starts in world mode, so a case about an
    // overlay has to change the mode itself.
    struct Case
    {
        const char* what;
        void (*act)(Canvas&);
        bool (*check)(Canvas&);
    };
    // The order keeps 16 bits as a signed number: 40000 - 65536 = -25536. A grid fraction of 0 is
    // read back as the default, which is why the cases storing 0 compare with the default.
    const Case cases[] = {
        {"scale below the minimum stores the minimum", [](Canvas& c) { c.SetScaleFactor(0.0f); },
         [](Canvas& c) { return c.GetScaleFactor() == kCanvasMinimumScale; }},
        {"NaN scale changes nothing", [](Canvas& c) { c.SetScaleFactor(std::nanf("")); },
         [](Canvas& c) { return c.GetScaleFactor() == kCanvasUnit; }},
        {"layer id on an overlay root changes nothing",
         [](Canvas& c)
         {
             // The mode comes first, because the layer setter goes by the mode in force when it is
             // called.
             c.SetRenderMode(kCanvasScreenOverlay);
             c.SetSortingLayerId(0x1234);
         },
         [](Canvas& c) { return c.GetSortingLayerId() == 0; }},
        {"a camera root without a camera behaves as an overlay",
         [](Canvas& c)
         {
             // No camera is assigned, so the mode in effect falls back to overlay and the layer id
             // is refused as it is there.
             c.SetRenderMode(kCanvasScreenCamera);
             c.SetSortingLayerId(0x1234);
         },
         [](Canvas& c) { return c.GetSortingLayerId() == 0 && c.GetRenderMode() == kCanvasScreenOverlay; }},
        {"an unknown layer id on a world root becomes 0", [](Canvas& c) { c.SetSortingLayerId(0x1234); },
         [](Canvas& c) { return c.GetSortingLayerId() == 0; }},
        {"target display on a world root changes nothing", [](Canvas& c) { c.SetTargetDisplay(2); },
         [](Canvas& c) { return c.GetTargetDisplay() == 0; }},
        {"target display on an overlay root is stored",
         [](Canvas& c)
         {
             // The order matters: on a world root the same display call changes nothing, as the
             // case before shows.
             c.SetRenderMode(kCanvasScreenOverlay);
             c.SetTargetDisplay(2);
         },
         [](Canvas& c) { return c.GetTargetDisplay() == 2; }},
        {"sorting order keeps the low 16 bits", [](Canvas& c) { c.SetSortingOrder(40000); },
         [](Canvas& c) { return c.GetSortingOrder() == -25536; }},
        {"grid fraction -1 stores 0", [](Canvas& c) { c.SetSortingGridFraction(-1.0f); },
         [](Canvas& c) { return c.GetSortingGridFraction() == kCanvasDefaultGridFraction; }},
        {"grid fraction above U stores U", [](Canvas& c) { c.SetSortingGridFraction(7.0f); },
         [](Canvas& c) { return c.GetSortingGridFraction() == kCanvasUnit; }},
        {"grid fraction NaN stores 0", [](Canvas& c) { c.SetSortingGridFraction(std::nanf("")); },
         [](Canvas& c) { return c.GetSortingGridFraction() == kCanvasDefaultGridFraction; }},
    };
    for (const Case& c : cases)
    {
        // A new canvas for each case, so no setting carries over to the next.
        Canvas* canvas = MakeLoose<Canvas>();
        c.act(*canvas);
        EXPECT_TRUE(c.check(*canvas)) << c.what;
    }
}

TEST_F(CanvasTest, GridFractionAndPlaneDistanceChangesAskForRebuilds)
{
    Canvas* canvas = MakeLoose<Canvas>();
    // Cleared first, so that any flag seen later comes from the setter under test.
    canvas->GetRenderList().flags = 0;
    // A new canvas already stores 0, so setting 0 is no change and must not cost a rebuild.
    canvas->SetSortingGridFraction(0.0f);
    EXPECT_EQ(canvas->GetRenderList().flags, 0) << "unchanged";
    canvas->SetSortingGridFraction(0.5f);
    EXPECT_EQ(canvas->GetRenderList().flags, kCanvasRebuildAll);
    // Cleared again; otherwise the flags left by the fraction would hide a plane distance that
    // asks for nothing.
    canvas->GetRenderList().flags = 0;
    canvas->SetPlaneDistance(3.0f);
    EXPECT_EQ(canvas->GetRenderList().flags, kCanvasRebuildAll);
}

TEST_F(CanvasTest, NestedCanvasesReadTheirRootAndMoveWithOverrideSorting)
{
    Entity* rootNode = MakeNode("root");
    Canvas* root = AddCanvas(rootNode);
    // The child canvas finds its parent through the entity hierarchy when it is added, so the root
    // has to be there first.
    Entity* childNode = MakeNode("child", rootNode);
    Canvas* child = AddCanvas(childNode);
    ASSERT_EQ(child->GetParentCanvas(), root);
    EXPECT_TRUE(GetCanvasManager()->IsRoot(root));
    EXPECT_FALSE(GetCanvasManager()->IsRoot(child));
    ASSERT_EQ(root->GetChildCanvases().size(), 1u);

    root->SetSortingOrder(5);
    root->SetPixelPerfect(true);
    // The child's 9 has no effect while it does not override sorting: it reports the root's 5.
    child->SetSortingOrder(9);
    EXPECT_EQ(child->GetSortingOrder(), 5) << "a nested canvas without override ignores its own order";
    EXPECT_TRUE(child->GetPixelPerfect());
    // With its own override the child stops reading the root's true and answers with its own flag,
    // which was never set.
    child->SetOverridePixelPerfect(true);
    EXPECT_FALSE(child->GetPixelPerfect());
    // Scale and render mode set on a nested canvas go through to the root, while the grid fraction
    // and target display set further down are dropped.
    child->SetScaleFactor(3.0f);
    EXPECT_EQ(root->GetScaleFactor(), 3.0f) << "the scale factor lives on the root";
    child->SetRenderMode(kCanvasScreenOverlay);
    EXPECT_EQ(root->GetStoredRenderMode(), kCanvasScreenOverlay);
    child->SetSortingGridFraction(0.5f);
    EXPECT_EQ(root->GetSortingGridFraction(), kCanvasDefaultGridFraction) << "ignored on a nested canvas";
    // The root is in overlay mode by now, so it is the nesting, not the mode, that makes this call
    // do nothing.
    child->SetTargetDisplay(4);
    EXPECT_EQ(child->GetTargetDisplay(), 0);

    // Overriding sorting makes the child a root of its own: the manager gains it and the parent's
    // list loses it. Clearing the override below reverses both.
    child->SetOverrideSorting(true);
    EXPECT_TRUE(GetCanvasManager()->IsRoot(child));
    EXPECT_TRUE(root->GetChildCanvases().empty());
    // Set again now that the child answers with its own order instead of the root's.
    child->SetSortingOrder(9);
    EXPECT_EQ(child->GetSortingOrder(), 9);
    child->SetOverrideSorting(false);
    EXPECT_FALSE(GetCanvasManager()->IsRoot(child));
    EXPECT_EQ(root->GetChildCanvases().size(), 1u);

    // Leaving: the parent forgets the child and rebuilds.
    root->GetRenderList().flags = 0;
    // Disabling the child detaches it. The root's flags were cleared just before, so the rebuild
    // flag can only come from the child leaving.
    child->SetEnabled(false);
    EXPECT_EQ(child->GetParentCanvas(), nullptr);
    EXPECT_TRUE(root->GetChildCanvases().empty());
    EXPECT_TRUE(root->GetRenderList().flags & kCanvasRebuildList);
    root->SetEnabled(false);
    EXPECT_FALSE(GetCanvasManager()->IsRoot(root));
}

TEST_F(CanvasTest, SiblingsSortByLayerOrderAndSortingOrderThenTheirPlace)
{
    Entity* rootNode = MakeNode("root");
    Canvas* root = AddCanvas(rootNode);
    Canvas* a = AddCanvas(MakeNode("a", rootNode));
    Canvas* b = AddCanvas(MakeNode("b", rootNode));
    // Neither child overrides sorting, so both take the root's layer and order and tie; only the
    // place is left to decide. Both directions are checked, as a sort needs a strict order.
    a->SetPlaceInParent(1.0f);
    b->SetPlaceInParent(0.0f);
    EXPECT_TRUE(Canvas::CompareSiblings(b, a)) << "equal keys: the place in the parent";
    EXPECT_FALSE(Canvas::CompareSiblings(a, b));
    // This turns the result round: b was first at place 0 and now goes behind a at place 1.
    b->SetPlaceInParent(kCanvasUnplaced);
    EXPECT_TRUE(Canvas::CompareSiblings(a, b)) << "an unplaced canvas goes last";
    EXPECT_FALSE(Canvas::CompareSiblings(b, a));
    (void)root;
}

TEST_F(CanvasTest, ValidateGivesTheEntityAnAnchoredTransformAndRaisesTheScale)
{
    Entity* node = MakeNode("plain", nullptr, false);
    Canvas* canvas = AddCanvas(node);
    canvas->CheckConsistency();
    ASSERT_NE(node->GetTransform(), nullptr);
    // The class id is compared exactly, so a plain transform would not pass.
    EXPECT_EQ(node->GetTransform()->GetTypeInfo()->persistentClassId, kAnchoredTransformClassId);
    EXPECT_EQ(node->CountComponentsOfClass(4), 1);
}

TEST_F(CanvasTest, ReleaseGeometryTellsEveryListenerOnceAndEmptiesTheList)
{
    // Counts how often it is told; it is linked into the canvas's list through a node that points
    // at it.
    struct Listener : WorldCanvasBatchObserver
    {
        int told = 0;
        void OnBatchDataReleased(WorldCanvasBatchSource&) override { ++told; }
    } listener;
    WorldCanvasBatchObserverNode node;
    node.observer = &listener;
    Canvas* canvas = MakeLoose<Canvas>();
    canvas->GetGeometryListeners().AddObserver(node);
    canvas->ReleaseGeometry();
    // The first release tells the listener and takes it off the list, so the second finds nobody
    // and the count stays 1.
    canvas->ReleaseGeometry();
    EXPECT_EQ(listener.told, 1);
}

TEST_F(CanvasTest, WakingAfterAChangeFromOutsideAppliesOnlyWhatChanged)
{
    Entity* rootNode = MakeNode("root");
    Canvas* root = AddCanvas(rootNode);
    Canvas* child = AddCanvas(MakeNode("child", rootNode));
    ASSERT_EQ(child->GetParentCanvas(), root);

    // The child's own stored data, edited from outside to override sorting.
    std::vector<uint8_t> image = Stored(*child);
    // Behind it: the other flag, the fraction, layer, order and display.
    const size_t overrideSortingAt = image.size() - (1 + 4 + 4 + 2 + 1) - 1;
    // The fields behind the flag take 1 + 4 + 4 + 2 + 1 = 12 bytes, so the flag is the 13th byte
    // from the end.
    image[overrideSortingAt] = 1;
    // Reading only stores the new value. The canvas keeps its old place until it wakes, so the
    // manager and the parent's list do not change here.
    ReadWith(image, [&](auto& pass) { child->Transfer(pass); });
    ASSERT_TRUE(child->GetOverrideSorting());
    EXPECT_FALSE(GetCanvasManager()->IsRoot(child)) << "reading alone moves nothing";
    // Waking notices that the override differs from what was last applied and moves the canvas
    // from its parent to the roots.
    child->WakeAfterLoad(0x10);
    EXPECT_TRUE(GetCanvasManager()->IsRoot(child));
    EXPECT_TRUE(root->GetChildCanvases().empty());
    child->WakeAfterLoad(0x10);
    EXPECT_TRUE(GetCanvasManager()->IsRoot(child)) << "an unchanged value does nothing";
}

TEST_F(CanvasTest, AParentChangeReattachesAndTheCanvasTellsItsElementsItMoved)
{
    Entity* rootNode = MakeNode("root");
    Canvas* root = AddCanvas(rootNode);
    Entity* childNode = MakeNode("child", rootNode);
    Canvas* child = AddCanvas(childNode);
    // One element under each canvas, so that each call further down is checked against an element
    // of the canvas that received it.
    auto* element = Add<CanvasElementRenderer>(MakeNode("element", childNode));
    auto* rootElement = Add<CanvasElementRenderer>(MakeNode("rootElement", rootNode));
    ASSERT_EQ(child->GetParentCanvas(), root);

    // The change is made on the transform alone; the canvas must learn of it from there, leave its
    // parent and become a root.
    static_cast<Transform*>(childNode->GetTransform())->SetParent(nullptr, 0);
    EXPECT_EQ(child->GetParentCanvas(), nullptr);
    EXPECT_TRUE(GetCanvasManager()->IsRoot(child));
    EXPECT_TRUE(root->GetChildCanvases().empty());

    child->OnTransformChanged(0x1);
    EXPECT_TRUE(element->GetCanvasMoved());
    root->OnTransformChanged(0x1);
    EXPECT_TRUE(rootElement->GetCanvasMoved());
    // Masking and comparing with the full set demands every rebuild bit, where a plain test would
    // pass with just one.
    EXPECT_EQ(child->GetRenderList().flags & kCanvasRebuildAll, kCanvasRebuildAll);
}

TEST_F(CanvasTest, TheLayoutTreeReadConvertsAStoredFieldOfAnotherType)
{
    // Older data that stored the display and the order as ints, as cameras
    // and renderers do.
    Canvas* canvas = MakeLoose<Canvas>();
    // Run twice, once to write the bytes and once to describe them in the layout tree, so the data
    // and its description cannot drift apart.
    auto body = [&](auto& pass)
    {
        canvas->Behaviour::Transfer(pass);
        int32_t mode = kCanvasScreenOverlay;
        pass.TransferScalar(mode, kCanvasRenderModeField, kSInt32TypeName, 0);
        // The canvas itself stores the display in one byte and the order in two. Here both are 32
        // bits wide and in the other sequence, so the reader has to match fields by name and
        // convert them.
        int32_t display = 3;
        pass.TransferScalar(display, kCanvasTargetDisplayField, kSInt32TypeName, 1);
        int32_t order = -4;
        pass.TransferScalar(order, kCanvasSortingOrderField, kSInt32TypeName, 1);
    };
    const auto data = WriteWith([&](auto& w) { body(w); });
    LayoutTree tree(MemoryCategory::Default);
    {
        // The block ends the builder before the tree is read.
        TypeLayoutBuilder builder(tree, 0, nullptr, 0);
        // The fields must sit inside one root field, as the reader starts from the top of the
        // tree.
        builder.BeginField(kTransferRootFieldName, "Canvas", nullptr, 0);
        builder.SetVersion(1);
        body(builder);
        builder.EndField();
    }
    // The source and the reader work from this array, so it has to stay alive until reading has
    // ended.
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    canvas->TransferLayoutTreeRead(reader);
    EXPECT_FALSE(reader.HasError());
    reader.End();
    EXPECT_EQ(canvas->GetStoredRenderMode(), kCanvasScreenOverlay);
    EXPECT_EQ(canvas->GetTargetDisplay(), 3);
    EXPECT_EQ(canvas->GetSortingOrder(), -4);
    EXPECT_EQ(canvas->GetPlaneDistance(), kCanvasDefaultPlaneDistance) << "missing fields keep their values";
}
