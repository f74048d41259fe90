// Screen fitting of overlay and camera roots, camera following, the pixel
// rectangles, pixel snapping and the screen-point test on a rectangle.

#include "CanvasTestSupport.h"

#include "app/FrameHooks.h"
#include "app/SharedOperations.h"
#include "gfx/camera/Camera.h"
#include "math/Quaternion.h"
#include "platform/windows/MonitorTable.h"
#include "support/FixedDisplay.h"

#include <cmath>

namespace
{
constexpr float kPi = 3.14159265358979323846f;

void ExpectNear(const Vector3& got, const Vector3& want, float tolerance = 1e-3f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

void ExpectNear(const Rect& got, const Rect& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.width, want.width, 1e-4f);
    EXPECT_NEAR(got.height, want.height, 1e-4f);
}

class CanvasFittingTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        SetDisplayManager(&display);
    }
    void TearDown() override
    {
        CanvasTest::TearDown();
        SetDisplayManager(nullptr);
    }
    static AnchoredTransform* Anchored(Entity* entity)
    {
        return static_cast<AnchoredTransform*>(entity->GetTransform());
    }
    static Transform* TransformOf(Entity* entity) { return static_cast<Transform*>(entity->GetTransform()); }

    // A camera root in front of a perspective camera at (1, 2, 3) turned a
    // quarter about y.
    Canvas* CameraRoot(Camera*& camera, Entity*& cameraEntity)
    {
        cameraEntity = MakeNode("camera", nullptr, false);
        TransformOf(cameraEntity)->SetLocalPosition(Vector3(1, 2, 3));
        TransformOf(cameraEntity)->SetLocalRotation(Quaternion(0, std::sin(kPi / 4), 0, std::cos(kPi / 4)));
        camera = Add<Camera>(cameraEntity);
        Canvas* canvas = AddCanvas(MakeNode("screen camera"));
        canvas->SetPlaneDistance(10.0f);
        canvas->SetCamera(camera->GetInstanceId());
        canvas->SetRenderMode(kCanvasScreenCamera);
        return canvas;
    }

    FixedDisplay display{1920, 1080};
};
} // namespace

TEST_F(CanvasFittingTest, AnOverlayRootCoversTheDisplayAtItsScaleFactor)
{
    Entity* root = MakeNode("overlay");
    AnchoredTransform* transform = Anchored(root);
    transform->SetLocalPosition(Vector3(5, 6, 7));
    transform->SetLocalRotation(Quaternion(0, std::sin(0.3f), 0, std::cos(0.3f)));
    transform->SetAnchorMin(Vector2(0.2f, 0.3f));
    transform->SetAnchorMax(Vector2(0.7f, 0.9f));
    transform->SetPivot(Vector2(0, 1));
    Canvas* canvas = AddCanvas(root);
    // A nested canvas is not fitted: its layout stays as it was.
    Entity* nested = MakeNode("nested", root);
    Anchored(nested)->SetPivot(Vector2(0, 0));
    Anchored(nested)->SetSizeDelta(Vector2(10, 20));
    AddCanvas(nested);
    canvas->SetRenderMode(kCanvasScreenOverlay);
    canvas->SetScaleFactor(2.0f);

    EXPECT_EQ(transform->GetSizeDelta(), Vector2(960, 540));
    EXPECT_EQ(transform->GetAnchoredPosition(), Vector2(960, 540));
    EXPECT_EQ(transform->GetAnchorMin(), Vector2(0, 0));
    EXPECT_EQ(transform->GetAnchorMax(), Vector2(0, 0));
    EXPECT_EQ(transform->GetPivot(), Vector2(0.5f, 0.5f));
    EXPECT_EQ(transform->GetWorldPosition(), Vector3(960, 540, 0));
    EXPECT_EQ(transform->GetWorldRotation(), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(transform->GetLocalScale(), Vector3(2, 2, 2));
    EXPECT_EQ(Anchored(nested)->GetPivot(), Vector2(0, 0));
    EXPECT_EQ(Anchored(nested)->GetSizeDelta(), Vector2(10, 20));

    // The display changes size: the fitting frame hooks follow it.
    display.width = 800;
    display.height = 600;
    for (int hook : {23, 67})
    {
        transform->SetLocalPosition(Vector3(1, 1, 1));
        ASSERT_NE(GetFrameHook(hook), nullptr) << hook;
        GetFrameHook(hook)();
        EXPECT_EQ(transform->GetSizeDelta(), Vector2(400, 300)) << hook;
        EXPECT_EQ(transform->GetWorldPosition(), Vector3(400, 300, 0)) << hook;
    }
}

TEST_F(CanvasFittingTest, OnlyOverlayAndCameraRootsAreFitted)
{
    Entity* root = MakeNode("world");
    Anchored(root)->SetLocalPosition(Vector3(5, 6, 7));
    Anchored(root)->SetSizeDelta(Vector2(10, 20));
    Canvas* canvas = AddCanvas(root);
    canvas->SetRenderMode(kCanvasWorld);
    Canvas::FitToScreen(canvas, true);
    EXPECT_EQ(Anchored(root)->GetLocalPosition(), Vector3(5, 6, 7));
    EXPECT_EQ(Anchored(root)->GetSizeDelta(), Vector2(10, 20));
    // A camera root whose camera is gone is fitted as an overlay.
    canvas->SetCamera(0);
    canvas->SetRenderMode(kCanvasScreenCamera);
    EXPECT_EQ(Anchored(root)->GetWorldPosition(), Vector3(960, 540, 0));
    EXPECT_EQ(Anchored(root)->GetSizeDelta(), Vector2(1920, 1080));
}

TEST_F(CanvasFittingTest, ACameraRootStandsAtThePlaneDistanceInFrontOfItsCamera)
{
    Camera* camera = nullptr;
    Entity* cameraEntity = nullptr;
    Canvas* canvas = CameraRoot(camera, cameraEntity);
    canvas->SetScaleFactor(2.0f);
    AnchoredTransform* transform = Anchored(canvas->GetEntity());
    const Quaternion turn = TransformOf(cameraEntity)->GetWorldRotation();
    // Forward of a quarter turn about y is +x.
    ExpectNear(transform->GetWorldPosition(), Vector3(11, 2, 3));
    EXPECT_NEAR(std::fabs(Dot(transform->GetWorldRotation(), turn)), 1.0f, 1e-5f);
    EXPECT_EQ(transform->GetSizeDelta(), Vector2(960, 540));
    // The view is 2 x 10 x tan(30 degrees) high over 1080 pixels.
    const float s = 2.0f * (20.0f * std::tan(kPi / 6) / 1080.0f);
    ExpectNear(transform->GetLocalScale(), Vector3(s, s, s), 1e-6f);

    // The camera moves: the follow hook before the cameras brings the canvas along.
    TransformOf(cameraEntity)->SetLocalPosition(Vector3(0, 0, 0));
    GetFrameHookTable().subHooks.beforeCameras();
    ExpectNear(transform->GetWorldPosition(), Vector3(10, 0, 0));

    // Orthographic: the view is twice the orthographic size high.
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5.0f);
    Canvas::FitToScreen(canvas, false);
    ExpectNear(transform->GetLocalScale(),
               Vector3(2.0f * 10.0f / 1080.0f, 2.0f * 10.0f / 1080.0f, 2.0f * 10.0f / 1080.0f), 1e-6f);

    // A viewport without height counts one unit per pixel.
    camera->SetViewportFraction(Rect(0, 0, 1, 0));
    Canvas::FitToScreen(canvas, false);
    EXPECT_EQ(transform->GetLocalScale(), Vector3(2, 2, 2));
    EXPECT_EQ(canvas->GetPixelRect().height, 0.0f);
}

TEST_F(CanvasFittingTest, ACameraInsideTheCanvasDoesNotMoveIt)
{
    Camera* camera = nullptr;
    Entity* cameraEntity = nullptr;
    Canvas* canvas = CameraRoot(camera, cameraEntity);
    Transform* transform = TransformOf(canvas->GetEntity());
    transform->SetLocalPosition(Vector3(-4, 0, 0));
    TransformOf(cameraEntity)->SetParent(transform, 0);
    const Vector3 before = transform->GetWorldPosition();
    uint32_t bits = 0;
    EXPECT_EQ(canvas->FollowCamera(bits), kCanvasScreenCamera);
    EXPECT_EQ(bits, 0u);
    Canvas::FitToScreen(canvas, true);
    EXPECT_EQ(transform->GetWorldPosition(), before);
}

TEST_F(CanvasFittingTest, PixelRectanglesAndDisplaySizes)
{
    MonitorTable saved = GetMonitorTable();
    GetMonitorTable().count = 2;
    GetMonitorTable().records[1].renderWidth = 1280;
    GetMonitorTable().records[1].renderHeight = 1024;
    EXPECT_EQ(GetDisplaySize(1), Vector2(1280, 1024));
    // Display 0 and displays past the monitors are the screen.
    EXPECT_EQ(GetDisplaySize(0), Vector2(1920, 1080));
    EXPECT_EQ(GetDisplaySize(2), Vector2(1920, 1080));

    Camera* camera = nullptr;
    Entity* cameraEntity = nullptr;
    Canvas* canvas = CameraRoot(camera, cameraEntity);
    camera->SetViewportFraction(Rect(0.5f, 0, 0.5f, 1));
    Entity* nestedEntity = MakeNode("nested", canvas->GetEntity());
    Canvas* nested = AddCanvas(nestedEntity);
    nested->SetTargetDisplay(1);
    EXPECT_EQ(canvas->GetPixelRect(), Rect(960, 0, 960, 1080));
    EXPECT_EQ(nested->GetPixelRect(), Rect(960, 0, 960, 1080));

    // An overlay answers its own display.
    Canvas* overlay = AddCanvas(MakeNode("overlay"));
    overlay->SetRenderMode(kCanvasScreenOverlay);
    overlay->SetTargetDisplay(1);
    GetFrameHook(23)();
    EXPECT_EQ(overlay->GetPixelRect(), Rect(0, 0, 1280, 1024));
    EXPECT_EQ(Anchored(overlay->GetEntity())->GetSizeDelta(), Vector2(1280, 1024));
    GetMonitorTable() = saved;
}

TEST_F(CanvasFittingTest, OverlayMatrixMapsTheRootsRectangleOntoTheClipSquare)
{
    display.width = 64;
    display.height = 32;
    Canvas* canvas = AddCanvas(MakeNode("overlay"));
    canvas->SetRenderMode(kCanvasScreenOverlay);
    canvas->SetScaleFactor(2.0f);
    Matrix4x4 m;
    ASSERT_TRUE(canvas->GetOverlayMatrix(m));
    // The root's rectangle is (-16, -8) to (16, 8) at scale 2.
    ExpectNear(m.MultiplyPoint3(Vector3(16, 8, 0)), Vector3(1, 1, m.MultiplyPoint3(Vector3(16, 8, 0)).z));
    ExpectNear(m.MultiplyPoint3(Vector3(-16, -8, 0)),
               Vector3(-1, -1, m.MultiplyPoint3(Vector3(-16, -8, 0)).z));
    display.width = 0;
    EXPECT_FALSE(canvas->GetOverlayMatrix(m)) << "no display, no projection";
}

TEST_F(CanvasFittingTest, PixelSnappingOfPointsAndRectangles)
{
    display.width = 640;
    display.height = 480;
    Entity* root = MakeNode("overlay");
    Canvas* canvas = AddCanvas(root);
    canvas->SetRenderMode(kCanvasScreenOverlay);
    Entity* elementEntity = MakeNode("element", root);
    AnchoredTransform* element = Anchored(elementEntity);
    const Vector2 point(3.3f, 4.6f);

    // Pixel perfection off, no canvas, no element: the point as it is.
    EXPECT_EQ(Canvas::PixelAdjustPoint(point, element, canvas), point);
    EXPECT_EQ(Canvas::PixelAdjustPoint(point, element, nullptr), point);
    EXPECT_EQ(Canvas::PixelAdjustPoint(point, nullptr, canvas), point);
    EXPECT_EQ(Canvas::PixelAdjustRect(nullptr, canvas), Rect(0, 0, 0, 0));

    canvas->SetPixelPerfect(true);
    struct Case
    {
        float scaleFactor;
        Vector2 want;
    };
    for (const Case& c : {Case{1.0f, Vector2(3, 5)}, Case{2.0f, Vector2(3.5f, 4.5f)}})
    {
        canvas->SetScaleFactor(c.scaleFactor);
        const Vector2 got = Canvas::PixelAdjustPoint(point, element, canvas);
        EXPECT_NEAR(got.x, c.want.x, 1e-4f) << c.scaleFactor;
        EXPECT_NEAR(got.y, c.want.y, 1e-4f) << c.scaleFactor;
    }
    canvas->SetScaleFactor(1.0f);

    // A rectangle on whole pixels stays; a fractional one moves its edges
    // to the nearest pixels.
    element->SetSizeDelta(Vector2(20, 10));
    ExpectNear(Canvas::PixelAdjustRect(element, canvas), Rect(-10, -5, 20, 10));
    // Off the grid by (0.4, 0.3): edges at 10.7 and -4.3 go to 11 and -4,
    // answered back in the element's space.
    element->SetSizeDelta(Vector2(20.6f, 9.2f));
    element->SetAnchoredPosition(Vector2(0.4f, 0.3f));
    ExpectNear(Canvas::PixelAdjustRect(element, canvas), Rect(-10.4f, -4.3f, 21, 9));
    element->SetAnchoredPosition(Vector2(0, 0));

    // An element scaled to nothing has no inverse to snap back through.
    element->SetLocalScale(Vector3(0, 0, 0));
    EXPECT_EQ(Canvas::PixelAdjustPoint(point, element, canvas), point);
    EXPECT_EQ(Canvas::PixelAdjustRect(element, canvas), element->GetRect());
    element->SetLocalScale(Vector3(1, 1, 1));

    // A world canvas does not snap.
    canvas->SetRenderMode(kCanvasWorld);
    EXPECT_EQ(Canvas::PixelAdjustPoint(point, element, canvas), point);
}

TEST_F(CanvasFittingTest, ScreenPointsOnARectangle)
{
    Entity* entity = MakeNode("rectangle");
    AnchoredTransform* transform = Anchored(entity);
    transform->SetSizeDelta(Vector2(20, 10));
    transform->SetLocalPosition(Vector3(100, 50, 0));
    EXPECT_FALSE(RectangleContainsScreenPoint(Vector2(100, 50), nullptr, nullptr));
    struct Case
    {
        Vector2 point;
        bool inside;
    };
    // The rectangle covers (90, 45) to (110, 55).
    for (const Case& c : {Case{{100, 50}, true}, Case{{91, 54}, true}, Case{{110, 50}, true},
                          Case{{111, 50}, false}, Case{{100, 44}, false}, Case{{89.9f, 50}, false}})
        EXPECT_EQ(RectangleContainsScreenPoint(c.point, transform, nullptr), c.inside)
            << c.point.x << ", " << c.point.y;

    // Turned an eighth: the corner region of the unturned rectangle is outside.
    transform->SetLocalRotation(Quaternion(0, 0, std::sin(kPi / 8), std::cos(kPi / 8)));
    EXPECT_TRUE(RectangleContainsScreenPoint(Vector2(100, 50), transform, nullptr));
    EXPECT_FALSE(RectangleContainsScreenPoint(Vector2(109, 46), transform, nullptr));
    EXPECT_TRUE(RectangleContainsScreenPoint(Vector2(104, 54), transform, nullptr));

    // Through a camera at the origin looking down +z at a rectangle 10 ahead.
    Entity* cameraEntity = MakeNode("camera", nullptr, false);
    Camera* camera = Add<Camera>(cameraEntity);
    transform->SetLocalRotation(Quaternion(0, 0, 0, 1));
    transform->SetLocalPosition(Vector3(0, 0, 10));
    EXPECT_TRUE(RectangleContainsScreenPoint(Vector2(960, 540), transform, camera));
    EXPECT_FALSE(RectangleContainsScreenPoint(Vector2(10, 10), transform, camera));
}
