#include "gfx/renderers/screen/ScreenElement.h"
#include "gfx/renderers/screen/ScreenQuad.h"
#include "gfx/renderers/screen/ScreenTexture.h"
#include "../../../scene/effects/EffectsTestSupport.h"
#include "ScreenTestSupport.h"
#include "core/memory/FixedSizePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/Texture.h"
#include "support/RecordingGraphicsDevice.h"

#include <string>
#include <vector>

namespace
{

constexpr int32_t kStandInElementClassId = 332;

// What the stand-in elements drew, in order.
std::vector<InstanceId>& DrawnElements()
{
    // The list outlives a single test, which is why SetUp clears it.
    static std::vector<InstanceId> drawn;
    return drawn;
}

// An element with a fixed pixel rectangle that notes its draws.
class StandInElement : public ScreenElement
{
    GANNET_CLASS(StandInElement, ScreenElement)
public:
    using ScreenElement::ScreenElement;
    void Draw(const Rect&, ShaderGlobalState*) override { DrawnElements().push_back(GetInstanceId()); }
    Rect ComputeScreenRect(const Rect&) override { return rect; }
    Rect rect{0, 0, 100, 100};
};

// A camera over a pixel rectangle of the screen.
class StandInScreenCamera : public ScreenLayerCamera
{
public:
    Vector3 ScreenToViewportPoint(const Vector3& p) const override
    {
        // Maps the camera's pixel rectangle to 0 to 1 on both axes. With the default rectangle,
        // pixel (10, 10) becomes (0.05, 0.1); with one that starts at x 20 and is 100 wide, its x
        // becomes -0.1, outside the viewport.
        return Vector3((p.x - pixels.x) / pixels.width, (p.y - pixels.y) / pixels.height, p.z);
    }
    Rect GetPixelRect() const override { return pixels; }
    uint32_t GetCullingMask() const override { return mask; }
    float GetNearClip() const override { return 0.3f; }
    Rect pixels{0, 0, 200, 100};
    uint32_t mask = 0xFFFFFFFFu;
};

class ScreenElementTest : public EffectsFixture
{
protected:
    void RegisterMoreClasses() override
    {
        EffectsFixture::RegisterMoreClasses();
        RegisterTextureClass();
        RegisterClass<StandInTexture>({kStandInTextureClassId, "StandInTexture"});
        RegisterClass<ScreenElement>({kScreenElementClassId, "ScreenElement", "", true});
        RegisterClass<ScreenElementLayer>({kScreenElementLayerClassId, "ScreenElementLayer", "", false, false,
                                           &ScreenElementLayer::InitType, nullptr, &ScreenElementLayer::CleanupType});
        RegisterClass<ScreenTexture>({kScreenTextureClassId, "ScreenTexture", "", false, false, nullptr, nullptr,
                                      &ScreenTexture::CleanupType});
        RegisterClass<StandInElement>({kStandInElementClassId, "StandInElement"});
    }
    void SetUp() override
    {
        EffectsFixture::SetUp();
        // The set is shared by the whole program, so each test starts with a new one that has no
        // members and no pending changes.
        DestroyScreenElementSet();
        CreateScreenElementSet();
        SetThreadGraphicsDevice(&device);
        DrawnElements().clear();
    }
    void TearDown() override
    {
        SetThreadGraphicsDevice(nullptr);
        EffectsFixture::TearDown();
        // The set goes last, so that elements leaving during the base teardown still have a set to
        // queue their removal in.
        DestroyScreenElementSet();
        // The mip limit is global and one test raises it, so it is put back for the tests that
        // follow.
        SetGlobalMipLimit(0, false);
    }
    StandInElement* Element(float z, uint32_t layer = 0, Rect rect = Rect(0, 0, 100, 100))
    {
        Entity* entity = nullptr;
        auto* element = MakeOnActiveEntity<StandInElement>(&entity);
        // By now the element has already queued its addition. Layer, depth and rectangle can still
        // be set here because they count when the set is rendered or searched.
        entity->SetLayer(layer);
        TransformOf(entity)->SetLocalPosition(Vector3(0, 0, z));
        element->rect = rect;
        return element;
    }
    void Render(uint32_t mask = 0xFFFFFFFFu) { layer.Render(Rect(0, 0, 200, 100), mask, nullptr); }
    static ScreenElementSet& Set() { return *GetScreenElementSet(); }

    RecordingGraphicsDevice device;
    // This layer is not attached to an entity, so it has no camera beside it. Render is given its
    // rectangle and mask directly, and FindElementAt finds nothing.
    ScreenElementLayer layer{MemoryCategory::Default, 0};
};

} // namespace

TEST_F(ScreenElementTest, ChangesWaitForTheNextRenderAndApplyInOrder)
{
    StandInElement* element = Element(0);
    ASSERT_EQ(Set().pending.size(), 1u);
    EXPECT_TRUE(Set().members.empty()) << "an addition only queues a change";
    Render();
    EXPECT_EQ(Set().members.count(element->GetInstanceId()), 1u);
    EXPECT_EQ(DrawnElements().size(), 1u);

    // Enabled and disabled within one frame: added, then removed, not drawn.
    StandInElement* brief = Element(1);
    // Both changes stay in the queue and do not cancel out. Their order matters: applied the other
    // way round, the removal would find nothing and the addition would leave a disabled element in
    // the set.
    brief->SetEnabled(false);
    ASSERT_EQ(Set().pending.size(), 2u);
    EXPECT_EQ(Set().pending[0].add, 1);
    EXPECT_EQ(Set().pending[1].add, 0);
    EXPECT_EQ(Set().pending[1].instanceId, brief->GetInstanceId());
    DrawnElements().clear();
    Render();
    EXPECT_TRUE(Set().pending.empty());
    EXPECT_EQ(Set().members.count(brief->GetInstanceId()), 0u);
    EXPECT_EQ(DrawnElements(), std::vector<InstanceId>{element->GetInstanceId()});
}

TEST_F(ScreenElementTest, RenderDrawsBackToFrontOnTheMasksLayersWithSrgbWriteOffAndSkipsLostIds)
{
    StandInElement* front = Element(5);
    StandInElement* back = Element(-2);
    StandInElement* middle = Element(1);
    StandInElement* hidden = Element(0, 7);
    // An id that resolves to nothing (destroyed without a detach).
    Set().QueueChange(true, 987654);
    device.ClearCalls();
    // The mask clears bit 7, which is the layer of the hidden element. The other three are drawn
    // by rising z, -2 then 1 then 5, although they were made in a different order, and the unknown
    // id is passed over.
    Render(~(1u << 7));
    EXPECT_EQ(DrawnElements(), (std::vector<InstanceId>{back->GetInstanceId(), middle->GetInstanceId(),
                                                        front->GetInstanceId()}));
    (void)hidden;
    // Only the sRGB switches are picked out of the recorded calls: the first turns writing off for
    // the pass, the second comes after the drawing.
    std::vector<std::string> flags;
    for (const auto& call : device.Calls())
        if (call.name == "SetSRGBWrite")
            flags.push_back(call.arguments);
    ASSERT_EQ(flags.size(), 2u) << "switched off for the pass and restored";
    EXPECT_EQ(flags[0], "false;");
}

TEST_F(ScreenElementTest, FindElementAtTakesTheFrontmostLowestIdOnPickableLayersInsideTheViewport)
{
    StandInScreenCamera camera;
    StandInElement* first = Element(1, 0, Rect(0, 0, 50, 50));
    StandInElement* second = Element(1, 0, Rect(0, 0, 50, 50));
    // This element has the highest z under the point and is drawn, yet picking must pass over it
    // because of its layer.
    StandInElement* unpickable = Element(9, 2, Rect(0, 0, 50, 50));
    Render();
    ASSERT_EQ(DrawnElements().size(), 3u) << "layer 2 is drawn";
    // The first two elements tie on depth and rectangle, so the id decides. Ids need not rise in
    // the order of creation, so the test works out which one is lower.
    StandInElement* lower = first->GetInstanceId() < second->GetInstanceId() ? first : second;
    EXPECT_EQ(ScreenElementLayer::FindElementAtForCamera(camera, Vector2(10, 10), 200, 100), lower);

    // A z of 3 lies in front of the pair at 1, so this element wins whatever its id. It has to be
    // rendered once to become a member before the search can see it.
    StandInElement* deeper = Element(3, 0, Rect(0, 0, 50, 50));
    Render();
    EXPECT_EQ(ScreenElementLayer::FindElementAtForCamera(camera, Vector2(10, 10), 200, 100), deeper);
    // The right and top edges are outside.
    EXPECT_EQ(ScreenElementLayer::FindElementAtForCamera(camera, Vector2(50, 10), 200, 100), nullptr);
    EXPECT_EQ(ScreenElementLayer::FindElementAtForCamera(camera, Vector2(10, 50), 200, 100), nullptr);
    // Outside the camera's viewport nothing is found, even where an element reaches.
    camera.pixels = Rect(20, 0, 100, 100);
    // The point maps to x -0.1 in the viewport, so the search ends there even though the elements
    // cover pixel (10, 10).
    EXPECT_EQ(ScreenElementLayer::FindElementAtForCamera(camera, Vector2(10, 10), 200, 100), nullptr);
    // Without a camera on the layer's entity, nothing.
    EXPECT_EQ(layer.FindElementAt(Vector2(10, 10)), nullptr);
    (void)unpickable;
}

TEST_F(ScreenElementTest, TheSetsNodesComeFromOneRegisteredPool)
{
    FixedSizePool* pool = GetScreenElementNodePool();
    ASSERT_NE(pool, nullptr);
    // The pool hands out pieces of one size, so that size has to match the set's node exactly.
    EXPECT_EQ(size_t(pool->GetElementSize()), GetScreenElementSetNodeSize());
    EXPECT_EQ(pool->GetBlockSize(), 32 * 1024);
    EXPECT_EQ(pool->GetCategory(), MemoryCategory(72));
    const uint32_t registered = GetFixedSizePoolRegistryCount();
    // The pool outlives the set: making the set again must return the same pool and register no
    // second one.
    DestroyScreenElementSet();
    CreateScreenElementSet();
    EXPECT_EQ(GetScreenElementNodePool(), pool);
    EXPECT_EQ(GetFixedSizePoolRegistryCount(), registered);
    Element(0);
    Render();
    EXPECT_GE(pool->GetBlockCount(), 1u);
}

TEST_F(ScreenElementTest, AScreenTextureIsPlacedInViewportUnitsAndMovedAndGrownByItsInset)
{
    Entity* entity = nullptr;
    auto* element = MakeOnActiveEntity<ScreenTexture>(&entity);
    TransformOf(entity)->SetLocalPosition(Vector3(0.5f, 0.5f, 0));
    const Rect camera(0, 0, 200, 100);
    // The position is the centre in viewport units and the scale the size. At 0.5 with scale 1 the
    // width is 200 and the left edge 0.5 * 200 - 100 = 0.
    const Rect whole = element->ComputeScreenRect(camera);
    EXPECT_EQ(whole, Rect(0, 0, 200, 100));
    element->SetInsetPixels(Rect(10, 5, 20, 30));
    // The inset's x and y move the rectangle, while its width and height are added to the size:
    // 200 + 20 and 100 + 30.
    EXPECT_EQ(element->ComputeScreenRect(camera), Rect(10, 5, 220, 130));
    TransformOf(entity)->SetLocalScale(Vector3(0.5f, 0.25f, 1));
    element->SetInsetPixels(Rect());
    // Scale (0.5, 0.25) gives 100 by 25 pixels, centred on (100, 50), so the corner lies at (50,
    // 37.5). The inset was cleared first to leave the scale as the only influence.
    EXPECT_EQ(element->ComputeScreenRect(camera), Rect(50, 37.5f, 100, 25));

    // Without a texture it is a member with a rectangle, and draws nothing.
    Render();
    EXPECT_EQ(Set().members.count(element->GetInstanceId()), 1u);
    EXPECT_EQ(device.Count("DrawBuffers"), 0u);
    EXPECT_EQ(element->GetPropertySheet(), nullptr);
}

TEST_F(ScreenElementTest, TheSheetIsRebuiltForAColourAndOnceForAMipReductionChange)
{
    auto* texture = MakeLoose<StandInTexture>();
    texture->Set(100, 60, 128, 64, true);
    auto* element = MakeLoose<ScreenTexture>();
    element->SetTexture(texture);
    // Each sheet seen is held, so that a rebuilt one cannot take its address.
    std::vector<ParameterSheet*> held;
    auto Hold = [&] {
        ParameterSheet* sheet = element->GetPropertySheet();
        if (sheet)
            sheet->Retain();
        // Sheets are compared by address, so each one kept here must stay allocated until the last
        // comparison. Each call retains once, matched by one release at the end.
        held.push_back(sheet);
        return sheet;
    };
    ParameterSheet* sheet = Hold();
    ASSERT_NE(sheet, nullptr);
    element->SetColor(Color(1, 0, 0, 1));
    EXPECT_NE(element->GetPropertySheet(), sheet) << "a colour rebuilds the sheet";

    sheet = Hold();
    element->Draw(Rect(0, 0, 200, 100), nullptr);
    EXPECT_EQ(element->GetPropertySheet(), sheet) << "nothing changed";
    // Changing the global limit does not touch the element. The next Draw compares the limit with
    // the reduction it cached, rebuilds the sheet and stores the new value, so the Draw after that
    // keeps the sheet.
    SetGlobalMipLimit(1, false);
    element->Draw(Rect(0, 0, 200, 100), nullptr);
    EXPECT_NE(element->GetPropertySheet(), sheet);
    EXPECT_EQ(element->GetCachedMipReduction(), 1);
    sheet = Hold();
    element->Draw(Rect(0, 0, 200, 100), nullptr);
    EXPECT_EQ(element->GetPropertySheet(), sheet) << "rebuilt once";
    for (ParameterSheet* kept : held)
        kept->Release(kScreenTextureSheetCategory);
}

TEST_F(ScreenElementTest, TheElementGridRunsOverTheWholeTextureWithBordersInTextureUnits)
{
    auto* texture = MakeLoose<StandInTexture>();
    texture->Set(100, 50, 128, 64);
    auto* element = MakeLoose<ScreenTexture>();
    element->SetTexture(texture);
    // Borders are in texture pixels, here 10 at the left, 20 at the right, 5 at the high y edge
    // and 15 at the low one. They keep their pixel size on screen, and the middle part stretches.
    element->SetBorders(10, 20, 5, 15);
    ScreenVertex v[16];
    element->BuildVertices(v, Rect(0, 0, 200, 100));
    const float xs[4] = {0, 10, 180, 200};
    // Borders are divided by the 100 by 50 size, not by 128 by 64: u is 10 / 100 and 1 - 20 / 100,
    // v is 15 / 50 and 1 - 5 / 50.
    const float us[4] = {0, 0.1f, 0.8f, 1};
    const float ys[4] = {0, 15, 95, 100};
    const float vs[4] = {0, 0.3f, 0.9f, 1};
    // The 16 vertices form four rows of four, with the column in i % 4 and the row in i / 4.
    // Vertex 6 is column 2 of row 1, at x 180 and y 15.
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(v[i].x, xs[i % 4]) << i;
        EXPECT_FLOAT_EQ(v[i].u, us[i % 4]) << i;
        EXPECT_FLOAT_EQ(v[i].y, ys[i / 4]) << i;
        EXPECT_FLOAT_EQ(v[i].v, vs[i / 4]) << i;
        EXPECT_EQ(v[i].color[0], 128) << "the neutral tint";
    }
}

TEST_F(ScreenElementTest, TheScreenTextureStoresTextureColourInsetAndBordersInVersion1)
{
    auto* texture = MakeLoose<StandInTexture>();
    auto* element = MakeLoose<ScreenTexture>();
    element->SetTexture(texture);
    element->SetColor(Color(0.25f, 0.5f, 0.75f, 1));
    element->SetInsetPixels(Rect(1, 2, 3, 4));
    element->SetBorders(5, 6, 7, 8);
    std::vector<uint8_t> expected;
    AppendReference(expected, 0);
    expected.insert(expected.end(), {1, 0, 0, 0});
    AppendReference(expected, texture->GetInstanceId());
    // The four colour channels come first, then the inset's x, y, width and height, all as floats;
    // the borders follow as whole words.
    for (float f : {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 2.0f, 3.0f, 4.0f})
        AppendFloat(expected, f);
    for (uint32_t b : {5u, 6u, 7u, 8u})
        AppendWord(expected, b);
    EXPECT_EQ(Write(*element, 0), expected);

    auto* copy = MakeLoose<ScreenTexture>();
    ASSERT_TRUE(Read(*copy, Write(*element)));
    EXPECT_EQ(copy->GetTexture(), texture);
    EXPECT_EQ(copy->GetColor().g, 0.5f);
    EXPECT_EQ(copy->GetInsetPixels(), Rect(1, 2, 3, 4));
    // Writing the copy again compares each stored field at once, including the borders, which are
    // not read back one by one above.
    std::vector<uint8_t> again = Write(*copy, 0);
    EXPECT_EQ(again, expected);

    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*element, tree, 0);
    EXPECT_EQ(tree.GetNode(0).version, kScreenTextureVersion);
    EXPECT_NE(FindLayoutNode(tree, kScreenTextureBorderBottomField), nullptr);
}
