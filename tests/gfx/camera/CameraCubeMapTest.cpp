// A camera's render into the six faces of a cube map: the targets it refuses,
// the faces it draws in order with the forward path, and the camera and device
// state it puts back.
#include "CameraRenderingFixture.h"
#include "gfx/camera/CameraCubeMap.h"
#include "gfx/textures/CubeMapTexture.h"

#include <string>
#include <vector>

namespace
{

// Holds the camera's settings as they stand when the pre-render hook fires for a face. By the time
// the render returns the caller's values are back, so the temporary ones can be checked only from
// these notes.
struct FaceNote
{
    int32_t renderPath;
    float fieldOfView;
    float aspect;
};

// Static storage, because the hook that fills the list is a lambda without captures and cannot
// reach the fixture. The list outlives a test, so SetUp empties it.
std::vector<FaceNote>& Faces()
{
    static std::vector<FaceNote> faces;
    return faces;
}

} // namespace

class CameraCubeMapTest : public CameraRenderingFixture
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp and cleared only after the base TearDown, so the extra class
        // registration is in place throughout both.
        s_MoreClasses = &RegisterCubeMapTextureClass;
        CameraRenderingFixture::SetUp();
        Faces().clear();
        GetCameraRenderHooks().preRenderScript = [](Camera& c)
        { Faces().push_back({c.GetRenderPathSetting(), c.GetFieldOfView(), c.GetAspect()}); };
    }
    void TearDown() override
    {
        // The cube maps go while the base fixture is still standing; its TearDown comes after.
        for (CubeMapTexture* cube : cubes)
            DestroySceneObject(cube);
        cubes.clear();
        CameraRenderingFixture::TearDown();
        s_MoreClasses = nullptr;
    }
    CubeMapTexture* MakeCubeMap(int32_t size, TextureFormat format, bool readable)
    {
        auto* cube = static_cast<CubeMapTexture*>(
            CreateObjectOfType(CubeMapTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // Recorded before Create runs, so TearDown destroys the object even when creation fails.
        cubes.push_back(cube);
        EXPECT_TRUE(cube->Create(size, size, format, 0, 1, nullptr));
        cube->SetReadable(readable);
        return cube;
    }
    // The cube faces bound as targets, in order.
    std::vector<int32_t> BoundFaces(const RenderTexture* cube)
    {
        // Only neighbouring repeats collapse: binds of faces 0, 0, 1, 1 give {0, 1}, while 0, 1, 0
        // stays as it is, so a face drawn again out of order still shows. Binds of other surfaces
        // are skipped without ending a run, and a cube without a color surface gives an empty
        // list.
        std::vector<int32_t> faces;
        RenderSurface* surface = const_cast<RenderTexture*>(cube)->GetColorSurface();
        for (const RenderTargetSetup& setup : device.bound)
            // The blit binds the face again: runs of one face count once.
            if (surface && setup.colors[0] == surface && setup.cubeFace >= 0 &&
                (faces.empty() || faces.back() != setup.cubeFace))
                faces.push_back(setup.cubeFace);
        return faces;
    }

    std::vector<CubeMapTexture*> cubes;
};

TEST_F(CameraCubeMapTest, TargetsThatAreNoReadableCubeOfAKnownFormatAreRefusedWithAnError)
{
    struct Case
    {
        const char* name;
        Texture* target;
        const char* message;
    };
    // The two cube map cases each differ in one property, readability or format, from the readable
    // R8G8B8A8 cube that the upload test renders successfully, so each refusal has a single cause.
    const Case cases[] = {
        {"a 2D render texture", MakeCubeTexture(16, kTexDim2D), "dimension is a cube"},
        {"no texture", nullptr, "a cube map or a cube render texture"},
        {"a cube map without readable pixels", MakeCubeMap(16, kTexFormatR8G8B8A8, false), "kept readable"},
        {"a cube map of another format", MakeCubeMap(16, kTexFormatA8, true), "format"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_FALSE(camera->RenderToCubeMap(c.target, kAllCubeFaces)) << c.name;
        EXPECT_TRUE(Logged(c.message)) << c.name;
        // No note means the refusal came before the pre-render hook of the first face.
        EXPECT_TRUE(Faces().empty()) << c.name;
    }
}

TEST_F(CameraCubeMapTest, ADeviceWithoutCubeRenderingGivesFalse)
{
    GetGraphicsCaps().supportsCubeRenderTextures = false;
    EXPECT_FALSE(camera->RenderToCubeMap(MakeCubeTexture(16), kAllCubeFaces));
    EXPECT_TRUE(Faces().empty());
}

TEST_F(CameraCubeMapTest, AllSixFacesRenderInOrderWithTheForwardPathAndTheCameraComesBack)
{
    RenderTexture* cube = MakeCubeTexture(16);
    RenderTexture* own = MakeTexture(32, 32);
    // Target, path, field of view and aspect all get values that a face render must replace, so a
    // setting that is not put back shows up below.
    camera->SetTargetTexture(own);
    camera->SetRenderPath(3);
    camera->SetFieldOfView(50.0f);
    camera->SetAspect(1.7f);
    const RectInt viewport{3, 4, 50, 60};
    device.SetViewport(viewport);
    GetGraphicsCaps().renderingPath2Allowed = GetGraphicsCaps().renderingPath3Allowed = true;
    InstallBlitShader(MaterialWithPasses(1));
    // Drops the calls made while setting up, so the counts below cover the render alone.
    device.ClearCalls();

    ASSERT_TRUE(camera->RenderToCubeMap(cube, kAllCubeFaces));
    EXPECT_EQ(device.Count("FlushCommands"), 6u) << "each face is copied after the device's work is flushed";
    EXPECT_GE(device.Count("ImmediateBegin"), 6u) << "each face is blitted";
    EXPECT_EQ(BoundFaces(cube), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(Faces().size(), 6u);
    // Six square views that meet at the cube's edges need one fixed field of view and an aspect of
    // 1, so the camera's own 50 and 1.7 must not reach a face.
    for (const FaceNote& face : Faces())
    {
        EXPECT_EQ(face.renderPath, 1);
        EXPECT_FLOAT_EQ(face.fieldOfView, kCubeFaceFieldOfView);
        EXPECT_FLOAT_EQ(face.aspect, 1.0f);
    }
    EXPECT_EQ(camera->GetRenderPathSetting(), 3);
    EXPECT_FLOAT_EQ(camera->GetFieldOfView(), 50.0f);
    EXPECT_FLOAT_EQ(camera->GetAspect(), 1.7f);
    // SetAspect had stopped the aspect from following the viewport, and the render must put back
    // that state along with the number.
    EXPECT_FALSE(camera->GetAspectFollowsViewport());
    EXPECT_EQ(camera->GetTargetTexture(), own);
    EXPECT_TRUE(camera->IsAutomatic(Camera::kAutoWorldToView));
    // Exactly one switch on and one off: the mode spans the whole run of faces and is not toggled
    // for each.
    EXPECT_EQ(device.cubeFaceModes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(device.GetCubeFaceMode());
    EXPECT_EQ(std::vector<int32_t>({device.viewport.x, device.viewport.y, device.viewport.width,
                                    device.viewport.height}),
              (std::vector<int32_t>{3, 4, 50, 60}))
        << "the device snapshot is restored";
}

TEST_F(CameraCubeMapTest, FaceMaskZeroRendersNothingButSucceedsAndSomeFacesRenderAlone)
{
    RenderTexture* cube = MakeCubeTexture(16);
    camera->SetRenderPath(2);
    EXPECT_TRUE(camera->RenderToCubeMap(cube, 0));
    EXPECT_TRUE(Faces().empty());
    EXPECT_TRUE(BoundFaces(cube).empty());
    EXPECT_EQ(camera->GetRenderPathSetting(), 2);
    EXPECT_EQ(camera->GetTargetTexture(), nullptr);
    EXPECT_TRUE(camera->GetAspectFollowsViewport());

    // Bit n of the mask selects face n, so bits 1 and 4 (mask 18) render faces 1 and 4 and leave
    // the others unbound.
    EXPECT_TRUE(camera->RenderToCubeMap(cube, (1u << 1) | (1u << 4)));
    EXPECT_EQ(BoundFaces(cube), (std::vector<int32_t>{1, 4}));
}

TEST_F(CameraCubeMapTest, EachFaceLooksAlongItsAxisFromTheCamera)
{
    const Vector3 forward[6] = {Vector3(1, 0, 0),  Vector3(-1, 0, 0), Vector3(0, 1, 0),
                                Vector3(0, -1, 0), Vector3(0, 0, 1),  Vector3(0, 0, -1)};
    for (int32_t face = 0; face < 6; ++face)
    {
        const CubeFaceAxes& axes = kCubeFaceAxes[face];
        // The table stores the axis pointing backwards, so it must oppose the view direction: face
        // 0 looks along (1, 0, 0) and needs back = (-1, 0, 0), which gives a dot product of -1.
        EXPECT_NEAR(Dot(axes.back, forward[face]), -1.0f, 1e-6f) << face;
        // A mirrored basis would give -1 here and turn the face's image around.
        EXPECT_NEAR(Dot(Cross(axes.right, axes.up), axes.back), 1.0f, 1e-6f) << face << " is right-handed";
    }
}

TEST_F(CameraCubeMapTest, ACubeMapTextureReadsEachFaceAndIsUploaded)
{
    CubeMapTexture* cube = MakeCubeMap(16, kTexFormatR8G8B8A8, true);
    device.ClearCalls();
    EXPECT_TRUE(camera->RenderToCubeMap(cube, kAllCubeFaces));
    EXPECT_EQ(device.Count("ReadPixels"), 6u);
    // One upload serves all six readbacks; it is not repeated for each face.
    EXPECT_EQ(device.Count("UploadCubemap"), 1u);
}

namespace
{

void EmptyEveryList(IndexList& list, const AABB*, int32_t, void*)
{
    list.count = 0;
}

std::vector<void*>& HookWords()
{
    static std::vector<void*> words;
    return words;
}

} // namespace

TEST_F(CameraCubeMapTest, EveryFaceCullsWithTheCallersHookAndItsUserWord)
{
    HookWords().clear();
    GetPreparedRenderDataHooks().fillDrawNodes = [](CameraRenderScope& scope, PreparedRenderData&)
    {
        // The check sits inside the hook because the scope's culling parameters are at hand there,
        // once for each face's cull.
        EXPECT_EQ(scope.culling.customCull, &EmptyEveryList);
        HookWords().push_back(scope.culling.customCullData);
    };
    int word = 0;
    EXPECT_TRUE(camera->RenderToCubeFaces(MakeCubeTexture(16), (1u << 2) | (1u << 3), &EmptyEveryList, &word));
    // Faces 2 and 3 give two entries. The address of the word is what counts; its value is not
    // looked at.
    EXPECT_EQ(HookWords(), (std::vector<void*>{&word, &word}));

    HookWords().clear();
    // This hook records the cull callback itself in place of its user word. The render comes after
    // one that had a callback, so the single null also shows that nothing lingers on the camera.
    GetPreparedRenderDataHooks().fillDrawNodes = [](CameraRenderScope& scope, PreparedRenderData&)
    { HookWords().push_back(reinterpret_cast<void*>(scope.culling.customCull)); };
    EXPECT_TRUE(camera->RenderToCubeMap(MakeCubeTexture(16), 1));
    EXPECT_EQ(HookWords(), (std::vector<void*>{nullptr})) << "a plain cube render culls with no hook";
}
