/*
 * Checks the scope objects that change device state and put it back when they are destroyed, along
 * with helpers that set projections, viewports and render targets. Inner blocks in the tests
 * decide when a scope's destructor runs, and the checks after the closing brace see the restored
 * state. ScopeDevice counts the frame and stereo calls and keeps the last render target setup.
 * Several helpers take no device and reach it through the global main device, so tests that
 * register a local device clear that pointer before it goes out of scope.
 */
#include "gfx/device/MatrixStateScope.h"

#include "gfx/device/GraphicsDevice.h"
#include "math/Vector3.h"

#include <cmath>

#include <gtest/gtest.h>

namespace
{

Matrix4x4 Translation(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetIdentity();
    // Get takes the row first, so the translation fills the fourth column.
    m.Get(0, 3) = x;
    m.Get(1, 3) = y;
    m.Get(2, 3) = z;
    return m;
}

bool Same(const Matrix4x4& a, const Matrix4x4& b)
{
    return Matrix4x4::ApproximatelyEqual(a, b, 0.0f);
}

TEST(MatrixStateScopeTest, TheUnitOrthoProjectionHoldsOnlyForTheScope)
{
    GraphicsDevice device;
    SetMainGraphicsDevice(&device);
    const Matrix4x4 view = Translation(0, 0, -5);
    const Matrix4x4 world = Translation(1, 2, 3);
    Matrix4x4 projection;
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    // The view is set before the world matrix because setting a view resets the world matrix; the
    // other way round, the translation (1, 2, 3) would be lost.
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    device.SetProjectionMatrix(projection);
    {
        MatrixStateScope scope(device);
        SetUnitOrthoProjection(0.0f, 1.0f, device);
        Matrix4x4 ortho;
        ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
        EXPECT_TRUE(Same(device.GetProjectionMatrix(), ortho));
        // The projection helper replaces the view as well, so the scope has more than the
        // projection to bring back.
        EXPECT_TRUE(device.GetViewMatrix().IsIdentity(0.0f));
        // The unit square's corners land on the clip square's.
        EXPECT_FLOAT_EQ(ortho.Get(0, 0) * 1.0f + ortho.Get(0, 3), 1.0f);
        // The same mapping, 2 * y - 1, takes y = 0 to the offset alone, which is -1.
        EXPECT_FLOAT_EQ(ortho.Get(1, 3), -1.0f);
    }
    // The world matrix survives the view's reset of it.
    EXPECT_TRUE(Same(device.GetViewMatrix(), view));
    // This holds only if the scope restores the view first and the world matrix after it.
    EXPECT_TRUE(Same(device.GetWorldMatrix(), world));
    EXPECT_TRUE(Same(device.GetProjectionMatrix(), projection));
    SetMainGraphicsDevice(nullptr);
}

} // namespace

namespace
{

// Counts the frame and stereo calls and answers readiness as told.
class ScopeDevice : public GraphicsDevice
{
public:
    void BeginFrame() override
    {
        // The frame override counts and flips the inside-frame flag without calling the base
        // class, while the stereo overrides below also forward to it.
        ++begins;
        SetInsideFrame(true);
    }
    void EndFrame() override
    {
        ++ends;
        SetInsideFrame(false);
    }
    bool IsReadyToRender() override { return ready; }
    void SuspendStereo() override
    {
        ++suspends;
        // Forwarding lets the base class really change the stereo mode, which the stereo test
        // reads inside the scope.
        GraphicsDevice::SuspendStereo();
    }
    void ResumeStereo() override
    {
        ++resumes;
        GraphicsDevice::ResumeStereo();
    }
    // Only copies the setup; its surface pointers still refer to the test's local surfaces.
    void SetRenderTargetsDesc(const RenderTargetSetup& setup) override { bound = setup; }
    // Puts the device inside a frame without counting a begin, as if someone else had started it.
    void EnterFrame() { SetInsideFrame(true); }

    int begins = 0, ends = 0, suspends = 0, resumes = 0;
    bool ready = true;
    RenderTargetSetup bound = {};
};

// Two sets match when, for all six planes, the distance and the normal's x and z agree within
// 1e-5, which leaves room for rounding.
bool SamePlanes(const FrustumPlanes& a, const FrustumPlanes& b)
{
    for (int i = 0; i < 6; ++i)
    {
        if (std::fabs(a.planes[i].m_Distance - b.planes[i].m_Distance) > 1e-5f ||
            std::fabs(a.planes[i].m_Normal.x - b.planes[i].m_Normal.x) > 1e-5f ||
            std::fabs(a.planes[i].m_Normal.z - b.planes[i].m_Normal.z) > 1e-5f)
            return false;
    }
    return true;
}

TEST(DeviceScopesTest, MatrixStateScopeRestoresProjectionViewWorldAndThePlanes)
{
    ScopeDevice device;
    SetMainGraphicsDevice(&device);
    Matrix4x4 projection;
    projection.SetPerspective(50.0f, 1.0f, 0.5f, 40.0f);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Translation(0, 0, -4));
    device.SetWorldMatrix(Translation(3, 0, 0));
    UpdateDeviceFrustumPlanes(device);
    // A copy, since the device's own planes are recomputed inside the scope.
    const FrustumPlanes before = device.GetFrustumPlanes();
    {
        MatrixStateScope scope(device);
        SetRectOrthoProjection(Rect(0, 0, 10, 20), device, true);
        device.SetWorldMatrix(Translation(9, 9, 9));
        // Setting matrices is followed by an explicit update, so the planes really differ before
        // the scope has to undo them.
        UpdateDeviceFrustumPlanes(device);
        EXPECT_FALSE(SamePlanes(device.GetFrustumPlanes(), before));
    }
    EXPECT_TRUE(Same(device.GetProjectionMatrix(), projection));
    EXPECT_TRUE(Same(device.GetViewMatrix(), Translation(0, 0, -4)));
    EXPECT_TRUE(Same(device.GetWorldMatrix(), Translation(3, 0, 0)));
    EXPECT_TRUE(SamePlanes(device.GetFrustumPlanes(), before));

    // The view-projection scope leaves the world matrix to whoever set it.
    {
        // Setting the view in this scope resets the world matrix, and this scope does not bring it
        // back; a caller that needs it must set it again.
        ViewProjectionScope scope(device);
        SetUnitOrthoProjection(-1.0f, 1.0f, device);
    }
    EXPECT_TRUE(Same(device.GetProjectionMatrix(), projection));
    EXPECT_TRUE(SamePlanes(device.GetFrustumPlanes(), before));
    SetMainGraphicsDevice(nullptr);
}

TEST(DeviceScopesTest, StereoSuspendScopeActsOnlyOnSinglePassStereo)
{
    ScopeDevice device;
    {
        StereoSuspendScope scope(device);
    }
    // With stereo mode still 0, the scope calls neither suspend nor resume.
    EXPECT_EQ(device.suspends + device.resumes, 0);
    device.SetStereoMode(1);
    {
        StereoSuspendScope scope(device);
        // Suspending drops the mode from 1 to 0, so the scope has to remember that it acted: at
        // its end the mode alone no longer tells.
        EXPECT_EQ(device.GetStereoMode(), 0);
    }
    EXPECT_EQ(device.suspends, 1);
    EXPECT_EQ(device.resumes, 1);
    EXPECT_EQ(device.GetStereoMode(), 1);
}

TEST(DeviceScopesTest, DeviceFrameScopeEndsOnlyTheFrameItBegan)
{
    struct Case
    {
        bool insideFrame;
        bool ready;
        int begins, ends;
        bool scopeReady;
    };
    // Inside a running frame the scope begins and ends nothing and reports ready even though the
    // device says it is not. Otherwise it begins a frame itself and takes the device's answer, and
    // it ends that frame even when the answer was no.
    const Case cases[] = {
        {true, false, 0, 0, true},
        {false, true, 1, 1, true},
        {false, false, 1, 1, false},
    };
    for (const Case& c : cases)
    {
        ScopeDevice device;
        device.ready = c.ready;
        if (c.insideFrame)
            device.EnterFrame();
        {
            DeviceFrameScope scope;
            scope.Begin(device);
            EXPECT_EQ(scope.IsReady(), c.scopeReady);
        }
        // Read after the block, because the frame ends in the scope's destructor.
        EXPECT_EQ(device.begins, c.begins);
        EXPECT_EQ(device.ends, c.ends);
    }
}

TEST(DeviceScopesTest, BindingSurfacesConsumesTheirOneShotActions)
{
    ScopeDevice device;
    // Zeroed surfaces have no pending actions, so only the values set below can reach the binding.
    RenderSurface color0 = {}, color1 = {}, depth = {};
    color0.pendingLoadAction = 2;
    color0.pendingStoreAction = 1;
    color1.pendingStoreAction = 3;
    depth.pendingLoadAction = 1;
    depth.pendingStoreAction = 2;
    RenderSurface* colors[] = {&color0, &color1};
    SetRenderTargetsFromSurfaces(device, 2, colors, &depth, 2, 4, 1, 0x10);
    EXPECT_EQ(device.bound.colorCount, 2);
    EXPECT_EQ(device.bound.colors[1], &color1);
    EXPECT_EQ(device.bound.colorLoadActions[0], 2);
    EXPECT_EQ(device.bound.colorStoreActions[0], 1);
    EXPECT_EQ(device.bound.colorStoreActions[1], 3);
    EXPECT_EQ(device.bound.depthLoadAction, 1);
    EXPECT_EQ(device.bound.depthStoreAction, 2);
    EXPECT_EQ(device.bound.mipLevel, 2);
    EXPECT_EQ(device.bound.cubeFace, 4);
    EXPECT_EQ(device.bound.flags, 0x10);
    // The first bind moved the actions into the setup and cleared them on the surfaces, so each
    // applies to one bind only.
    for (const RenderSurface* s : {&color0, &color1, &depth})
        EXPECT_EQ(s->pendingLoadAction + s->pendingStoreAction, 0);
    // Without a depth surface the binding has none.
    SetRenderTargetsFromSurfaces(device, 1, colors, nullptr, 0, -1, 0, 0);
    EXPECT_EQ(device.bound.depth, nullptr);
    // color0 had load action 2 for the first bind; the second finds 0, as the action was used up.
    EXPECT_EQ(device.bound.colorLoadActions[0], 0);
}

TEST(DeviceScopesTest, ViewportAndPixelProjections)
{
    ScopeDevice device;
    SetMainGraphicsDevice(&device);
    SetViewportFromRect(Rect(0.4f, 1.6f, 10.2f, 20.0f));
    RectInt viewport;
    device.GetViewport(viewport);
    RectInt rounded;
    // The expected viewport comes from the same rounding helper, so this checks that the rectangle
    // is rounded on its way to the device, not which way 0.4 or 10.2 goes.
    RoundRectToPixels(Rect(0.4f, 1.6f, 10.2f, 20.0f), rounded);
    EXPECT_EQ(viewport.x, rounded.x);
    EXPECT_EQ(viewport.height, rounded.height);

    // Stands in for a real window; the query is global and is cleared right after its one use.
    SetWindowSizeQuery([](int32_t& w, int32_t& h) {
        w = 640;
        h = 480;
        return true;
    });
    SetWindowPixelProjection();
    SetWindowSizeQuery(nullptr);
    device.GetViewport(viewport);
    // The helper sets the viewport to the window size along with the projection.
    EXPECT_EQ(viewport.width, 640);
    EXPECT_EQ(viewport.height, 480);
    // The pixel (640, 480) corner lands just inside the clip box.
    const Matrix4x4& p = device.GetProjectionMatrix();
    // x = 640 is the right edge and maps to about 1; the tolerance covers the small inset.
    EXPECT_NEAR(p.Get(0, 0) * 640.0f + p.Get(0, 3), 1.0f, 1e-5f);
    EXPECT_TRUE(device.GetViewMatrix().IsIdentity(0.0f));
    SetMainGraphicsDevice(nullptr);
}

} // namespace
