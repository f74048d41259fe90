// The camera bindings' cube-map renders reach the camera's own on a recording
// device: the faces of the mask are bound and drawn, a texture that is no cube
// is refused by the camera, and an unbound target logs without rendering.
#include "WrappedObjectsSupport.h"
#include "gfx/camera/CameraCubeMap.h"
#include "gfx/camera/CameraRenderingFixture.h"
#include "bindings/CameraBindings.h"

#include <vector>

namespace
{

class CameraCubeBindingsTest : public CameraRenderingFixture
{
protected:
    void SetUp() override
    {
        CameraRenderingFixture::SetUp();
        InstallBlitShader(MaterialWithPasses(1));
        device.ClearCalls();
        device.bound.clear();
    }
    // The cube's faces bound as targets, in order; the blit binds a face
    // again, so a run of one face counts once.
    std::vector<int32_t> BoundFaces(RenderTexture* cube) const
    {
        std::vector<int32_t> faces;
        RenderSurface* surface = cube->GetColorSurface();
        for (const RenderTargetSetup& setup : device.bound)
            if (surface && setup.colors[0] == surface && setup.cubeFace >= 0 &&
                (faces.empty() || faces.back() != setup.cubeFace))
                faces.push_back(setup.cubeFace);
        return faces;
    }

    WrappedObjects scripts;
};

TEST_F(CameraCubeBindingsTest, CubeRenderTexturesGetTheFacesOfTheMask)
{
    RenderTexture* cube = MakeCubeTexture(16);
    ScriptObject* self = scripts.Wrap(camera);
    ScriptObject* target = scripts.Wrap(cube);

    EXPECT_TRUE(CameraRenderToCubeRenderTexture(self, target, int32_t(kAllCubeFaces)));
    EXPECT_EQ(BoundFaces(cube), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(device.Count("FlushCommands"), 6u) << "each face is copied after its render";

    device.bound.clear();
    EXPECT_TRUE(CameraRenderToCubeTexture(self, target, (1 << 2) | (1 << 5)));
    EXPECT_EQ(BoundFaces(cube), (std::vector<int32_t>{2, 5}));
}

TEST_F(CameraCubeBindingsTest, UnboundAndNonCubeTargetsGiveFalseWithAnError)
{
    ScriptObject* self = scripts.Wrap(camera);
    LogCapture log;
    // A wrapper whose texture is gone counts as null.
    EXPECT_FALSE(CameraRenderToCubeRenderTexture(self, WrappedObjects::EmptyWrapper(), int32_t(kAllCubeFaces)));
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].message, kCameraCubeMapNullText);

    RenderTexture* flat = MakeCubeTexture(16, kTexDim2D);
    EXPECT_FALSE(CameraRenderToCubeRenderTexture(self, scripts.Wrap(flat), int32_t(kAllCubeFaces)));
    EXPECT_TRUE(Logged("dimension is a cube")) << "the camera's own refusal";
    EXPECT_TRUE(device.bound.empty()) << "nothing was rendered";
}

} // namespace
