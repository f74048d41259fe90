/*
 * Calls the margins and screen element bindings directly with script wrappers and compares the
 * answers with the native elements behind them. SetUp gives each test a new screen element set on
 * top of the camera world. The helpers record the margins and elements they create, and TearDown
 * destroys those before the camera world and finally the set. Rectangles are worked out on an 800
 * x 600 screen centred on the origin, and failures are checked through the text of the raised
 * exception.
 */
#include "SceneValueClasses.h"

#include "gfx/camera/CameraTestSupport.h"
#include "gfx/renderers/screen/ScreenElement.h"
#include "gfx/renderers/screen/ScreenTexture.h"
#include "gfx/textures/Texture.h"
#include "bindings/ScreenElementBindings.h"

#include <string>

namespace
{

class ScreenElementBindingsTest : public CameraFixture
{
protected:
    void RegisterMoreClasses() override
    {
        CameraFixture::RegisterMoreClasses();
        RegisterTextureClass();
        RegisterClass<ScreenElement>({kScreenElementClassId, "ScreenElement", "", true});
        RegisterClass<ScreenElementLayer>({kScreenElementLayerClassId, "ScreenElementLayer", "", false, false,
                                           &ScreenElementLayer::InitType, nullptr, &ScreenElementLayer::CleanupType});
        RegisterClass<ScreenTexture>({kScreenTextureClassId, "ScreenTexture", "", false, false, nullptr, nullptr,
                                      &ScreenTexture::CleanupType});
    }
    void SetUp() override
    {
        CameraFixture::SetUp();
        // Whatever set already exists is dropped first, so the one created next belongs to this
        // test alone.
        DestroyScreenElementSet();
        CreateScreenElementSet();
    }
    void TearDown() override
    {
        // Margins are destroyed by hand. Those returned by the border getter are not recorded by
        // any helper, so a test has to push them into m_Margins itself.
        for (ScriptObject* margins : m_Margins)
            MarginsDestroy(margins);
        for (ScreenTexture* element : m_Elements)
            DestroySceneObject(element);
        CameraFixture::TearDown();
        DestroyScreenElementSet();
    }
    ScriptObject* NewMargins(int32_t left, int32_t right, int32_t top, int32_t bottom)
    {
        // The empty wrapper has no margins record yet. MarginsConstruct must run before the
        // setters, since margins calls on a wrapper without a record raise.
        ScriptObject* margins = WrappedObjects::EmptyWrapper();
        MarginsConstruct(margins);
        MarginsSetLeft(margins, left);
        MarginsSetRight(margins, right);
        MarginsSetTop(margins, top);
        MarginsSetBottom(margins, bottom);
        m_Margins.push_back(margins);
        return margins;
    }
    // An element on no entity: its screen rectangle is the camera rectangle
    // centred on the origin, moved and grown by the inset.
    ScreenTexture* MakeElement(const Rect& inset)
    {
        auto* element = Make<ScreenTexture>();
        element->Reset();
        // Written after Reset, so that the caller's inset is the value that stays.
        element->SetInsetPixels(inset);
        m_Elements.push_back(element);
        return element;
    }

    // Declared before `values`, which is built from it: members are constructed in declaration
    // order.
    WrappedObjects scripts;
    SceneValueClasses values{scripts};
    std::vector<ScriptObject*> m_Margins;
    std::vector<ScreenTexture*> m_Elements;
};

TEST_F(ScreenElementBindingsTest, MarginsAddAndRemoveInDoublePrecisionRoundedOnce)
{
    const struct
    {
        // Given as left, right, top, bottom. In the first case x is 10 - 3 = 7, y is 20 + 2 = 22,
        // the width 30 + 3 + 5 = 38 and the height 40 - 2 + 7 = 45.
        RectMargins margins;
        Rect given;
        Rect added;
    } cases[] = {
        {{3, 5, -2, 7}, Rect(10, 20, 30, 40), Rect(7, 22, 38, 45)},
        // Negative margins shrink the rectangle.
        {{-2, -3, -1, -4}, Rect(10, 20, 30, 40), Rect(12, 21, 25, 35)},
        // 2^24 + 1 + 1 in float steps stays 2^24; one rounding of the double sum gives 2^24 + 2.
        {{1, 1, 0, 0}, Rect(0, 0, 16777216.0f, 1), Rect(-1, 0, 16777218.0f, 1)},
    };
    for (const auto& c : cases)
    {
        ScriptObject* margins = NewMargins(c.margins.left, c.margins.right, c.margins.top, c.margins.bottom);
        EXPECT_EQ(MarginsGetHorizontal(margins), c.margins.left + c.margins.right);
        EXPECT_EQ(MarginsGetVertical(margins), c.margins.top + c.margins.bottom);
        Rect added, back;
        MarginsAdd(margins, &c.given, &added);
        EXPECT_EQ(added, c.added) << c.margins.left;
        // Removing must give the input back exactly. In the third case x goes from -1 to 0 and the
        // width from 16777218 to 16777216.
        MarginsRemove(margins, &added, &back);
        EXPECT_EQ(back, c.given) << c.margins.left;
    }
}

TEST_F(ScreenElementBindingsTest, AMissingRecordRaisesWithTheFamilyMessage)
{
    const std::string withMessage = std::string(kNullReferenceRaise) + ": " + kRectMarginsMissingText;
    ScriptObject* empty = WrappedObjects::EmptyWrapper();
    // A valid element, so in the two border calls below the raise can only come from the margins
    // argument, whether that is an empty wrapper or null.
    ScriptObject* element = scripts.Wrap(MakeElement(Rect()));
    Rect r;
    EXPECT_EQ(WrappedObjects::Raised([&] { MarginsGetLeft(empty); }), withMessage);
    EXPECT_EQ(WrappedObjects::Raised([&] { MarginsAdd(nullptr, &r, &r); }), withMessage);
    EXPECT_EQ(WrappedObjects::Raised([&] { ScreenTextureSetBorder(element, empty); }), withMessage);
    EXPECT_EQ(WrappedObjects::Raised([&] { ScreenTextureSetBorder(element, nullptr); }), withMessage);
    // A missing element is the plain null reference.
    EXPECT_EQ(WrappedObjects::Raised([&] { ScreenTextureGetBorder(empty); }), std::string(kNullReferenceRaise) + ": ");
}

TEST_F(ScreenElementBindingsTest, TheBorderCrossesAsCopiesBothWays)
{
    ScreenTexture* element = MakeElement(Rect());
    ScriptObject* self = scripts.Wrap(element);
    ScriptObject* given = NewMargins(1, 2, 3, 4);
    ScreenTextureSetBorder(self, given);
    // Changing the source after the call must not reach the element, which keeps the 1 it was
    // given.
    MarginsSetLeft(given, 9);
    EXPECT_EQ(element->GetBorderLeft(), 1);

    ScriptObject* first = ScreenTextureGetBorder(self);
    ScriptObject* second = ScreenTextureGetBorder(self);
    // Both results are new objects with records of their own, so both are handed to TearDown.
    m_Margins.push_back(first);
    m_Margins.push_back(second);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(GetScriptWrapperTarget(first), GetScriptWrapperTarget(second));
    EXPECT_EQ(MarginsGetLeft(first), 1);
    EXPECT_EQ(MarginsGetRight(first), 2);
    EXPECT_EQ(MarginsGetTop(first), 3);
    EXPECT_EQ(MarginsGetBottom(first), 4);
    // Writing 30 into the first copy leaves the element and the second copy at 3.
    MarginsSetTop(first, 30);
    EXPECT_EQ(element->GetBorderTop(), 3);
    EXPECT_EQ(MarginsGetTop(second), 3);
}

TEST_F(ScreenElementBindingsTest, HitTestIsHalfOpenOnTheFullScreenWithoutACamera)
{
    // On the 800 x 600 screen: the rectangle (10, 10, 10, 5).
    ScriptObject* self = scripts.Wrap(MakeElement(Rect(410, 310, -790, -595)));
    // The full screen is (-400, -300, 800, 600). Adding the inset part by part gives -400 + 410 =
    // 10, -300 + 310 = 10, 800 - 790 = 10 and 600 - 595 = 5.
    Rect screen;
    ScreenElementGetScreenRect(self, nullptr, &screen);
    EXPECT_EQ(screen, Rect(10, 10, 10, 5));
    const struct
    {
        // Inside means x from 10 up to but not including 20, and y from 10 up to but not including
        // 15. So (15, 10) on the lower y edge hits, while (20, 12) and (15, 15) on the upper edges
        // miss.
        Vector2 point;
        bool inside;
    } cases[] = {{{10, 12}, true}, {{15, 10}, true}, {{19.5f, 14.5f}, true}, {{20, 12}, false}, {{15, 15}, false},
                 {{9.9f, 12}, false}, {{15, 9.9f}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(ScreenElementHitTest(self, &c.point, nullptr), c.inside ? 1 : 0) << c.point.x << "," << c.point.y;
}

TEST_F(ScreenElementBindingsTest, ACameraGivesItsPixelRectangle)
{
    Camera* camera = MakeCamera();
    // Half of each side gives 400 x 300 pixels, which centred on the origin starts at (-200,
    // -150).
    camera->SetViewportFraction(Rect(0.0f, 0.0f, 0.5f, 0.5f));
    ScriptObject* self = scripts.Wrap(MakeElement(Rect(0, 0, 0, 0)));
    Rect withCamera, without;
    ScreenElementGetScreenRect(self, scripts.Wrap(camera), &withCamera);
    ScreenElementGetScreenRect(self, nullptr, &without);
    EXPECT_EQ(withCamera, Rect(-200, -150, 400, 300));
    EXPECT_EQ(without, Rect(-400, -300, 800, 600));
    // Beyond the camera rectangle's upper limits of 200 and 150, but within the full screen's 400
    // and 300, so the answer depends on whether the camera is passed.
    const Vector2 outsideHalf(300, 200);
    EXPECT_EQ(ScreenElementHitTest(self, &outsideHalf, scripts.Wrap(camera)), 0);
    EXPECT_EQ(ScreenElementHitTest(self, &outsideHalf, nullptr), 1);
}

TEST_F(ScreenElementBindingsTest, InsetColourAndTextureReachTheElement)
{
    ScreenTexture* element = MakeElement(Rect());
    ScriptObject* self = scripts.Wrap(element);
    // Four different numbers in each value, so that two swapped components would show up as a
    // difference.
    const Rect inset(1, 2, 3, 4);
    const Color color(0.1f, 0.2f, 0.3f, 0.4f);
    ScreenTextureSetPixelInset(self, &inset);
    ScreenTextureSetColor(self, &color);
    Rect insetOut;
    Color colorOut;
    ScreenTextureGetPixelInset(self, &insetOut);
    ScreenTextureGetColor(self, &colorOut);
    EXPECT_EQ(insetOut, inset);
    EXPECT_EQ(colorOut, color);
    EXPECT_EQ(ScreenTextureGetTexture(self), nullptr);
    // Something that is no texture leaves no reference.
    ScreenTextureSetTexture(self, scripts.Wrap(MakeCamera()));
    EXPECT_EQ(element->GetTexture(), nullptr);
}

} // namespace
