// The built-in resources file drawn through the Direct3D 12 device on vkd3d
// over lavapipe: the built-in shaders with Direct3D 12 programs load them and
// each draws what its OpenGL program draws, read back from a colour target.

#include "BuiltinFileMount.h"
#include "../../gfx/d3d12/D3D12TestSupport.h"
#include "../../text/fonts/FontTestSupport.h"

#include "files/FileReadService.h"
#include "gfx/camera/Blit.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/device/BuiltinValueNames.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "images/TextureFormat.h"
#include "math/Matrix4x4.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "resources/BuiltinResources.h"
#include "support/LogCapture.h"
#include "tools/builtin/BuiltinResourcesFile.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr int32_t kSurface = 32;

// Starts Direct3D 12 on the tests' wrapped library seam and makes the
// graphics device, as the device's own tests do, for a fixture that needs
// the object system's set-up as well.
class D3D12DeviceStarter final : public D3D12GraphicsDeviceTestBase
{
public:
    using D3D12GraphicsDeviceTestBase::device;
    using D3D12GraphicsDeviceTestBase::SetUp;
    using D3D12GraphicsDeviceTestBase::TearDown;

private:
    void TestBody() override {}
};

struct Vertex
{
    float x, y;
    float u, v;
};

class BuiltinResourcesOnD3D12Test : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        starter.SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        started = true;
        Texture::InitType();
        CreateTextureIdMap();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        VertexFormatCache::Destroy();
        device = starter.device;
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        ShaderGlobalState::Create();
        target = device->CreateRenderColorSurface(device->CreateTextureId(nullptr), kSurface, kSurface, 1, 1,
                                                  kTexDim2D, 0, 0);
        ASSERT_NE(target, nullptr);

        std::string error;
        ASSERT_TRUE(MountWrittenBuiltinResourcesFile(folder / kBuiltinResourcesDataFileName, ownsReadService, error))
            << error;
        BuildBuiltinResources();
    }
    void TearDown() override
    {
        if (!started)
        {
            starter.TearDown();
            FontTest::TearDown();
            return;
        }
        // The built-in shaders' programs and the textures go while the device
        // lives, the default shader's run-time shader too, as at the player's
        // shutdown.
        ReleaseDefaultRuntimeShader();
        if (BuiltinResourceTable* table = GetBuiltinResourceTable())
            table->DestroyResources();
        DestroyBuiltinResourceTable();
        for (SceneObject* object : made)
            DestroyObjectById(object->GetInstanceId());
        made.clear();
        DestroyObjectStore();
        if (ownsReadService)
            DestroyFileReadService();
        if (target)
            device->DestroyRenderSurface(target);
        ShaderGlobalState::Destroy();
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyTextureIdMap();
        Texture::CleanupType();
        starter.TearDown();
        FontTest::TearDown();
    }

    template <class T> T* Make()
    {
        auto* object =
            static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        object->Reset();
        made.push_back(object);
        return object;
    }
    // A square texture: its right half one colour, its left half another.
    Texture2D* Halves(PackedColor left, PackedColor right, int32_t side = 4)
    {
        auto* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->Reinitialize(side, side, kTexFormatR8G8B8A8, 0, 1, -1, nullptr));
        std::vector<PackedColor> colours(size_t(side * side), right);
        for (int32_t i = 0; i < side * side; ++i)
            if (i % side < side / 2)
                colours[size_t(i)] = left;
        texture->SetPixels32(0, colours.data(), side * side);
        texture->Apply(false, false);
        return texture;
    }
    Material* MaterialOf(Shader* shader)
    {
        auto* material = Make<Material>();
        material->SetShaderReference(shader);
        return material;
    }
    // The first pass of the material over a black clear of the target, the
    // view the identity, the whole target covered with texture coordinates
    // 0..1 by corners at (x, y, 0) with the normal; read back RGBA.
    std::vector<uint8_t> DrawFullQuad(Material& material, const Matrix4x4& world = Identity(),
                                      const Matrix4x4& projection = Identity(),
                                      const Vector3& normal = Vector3(0, 0, 1))
    {
        device->SetRenderTargets(target, nullptr);
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearColor, Color(0, 0, 0, 1), 1.0f, 0);
        device->SetViewMatrix(Identity());
        device->SetProjectionMatrix(projection);
        device->SetWorldMatrix(world);
        std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
        const uint32_t* channels = material.ApplyPass(0, *GetShaderGlobalState(), 0, true);
        EXPECT_NE(channels, nullptr);
        if (!channels)
            return pixels;
        // Two triangles: this device's dynamic geometry draws no quads.
        const Vertex corners[6] = {{-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1},
                                   {-1, -1, 0, 0}, {1, 1, 1, 1},  {1, -1, 1, 0}};
        device->ImmediateBegin(kPrimitiveTriangles, channels);
        for (const Vertex& v : corners)
        {
            device->ImmediateColor(1, 1, 1, 1);
            device->ImmediateNormal(normal.x, normal.y, normal.z);
            device->ImmediateMultiTexCoord(0, v.u, v.v, 0);
            device->ImmediateVertex(v.x, v.y, 0);
        }
        device->ImmediateEnd();
        EXPECT_TRUE(device->ReadPixelsRGBA(0, 0, kSurface, kSurface, pixels.data()));
        return pixels;
    }
    static Matrix4x4 Identity()
    {
        Matrix4x4 identity;
        identity.SetIdentity();
        return identity;
    }
    static std::vector<int> At(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        const uint8_t* p = &pixels[size_t(y * kSurface + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    D3D12DeviceStarter starter;
    bool started = false;
    D3D12GraphicsDevice* device = nullptr;
    RenderSurface* target = nullptr;
    std::vector<SceneObject*> made;
    bool ownsReadService = false;
};

// The default shader stands in for a material without one in plain magenta;
// the unlit texture shader shows its texture's texels as they are.
TEST_F(BuiltinResourcesOnD3D12Test, TheDefaultShaderDrawsMagentaAndTheUnlitShaderItsTexels)
{
    Shader* fallback = LoadDefaultShader();
    ASSERT_NE(fallback, nullptr);
    Material* plain = Make<Material>();
    EXPECT_EQ(plain->GetShader(), fallback);
    std::vector<uint8_t> pixels = DrawFullQuad(*plain);
    for (const auto& point : {std::pair{1, 1}, std::pair{16, 16}, std::pair{30, 30}})
        EXPECT_EQ(At(pixels, point.first, point.second), (std::vector<int>{255, 0, 255, 255}))
            << point.first << ", " << point.second;

    Shader* unlit = FindBuiltinShader(kBuiltinUnlitTextureResourceName);
    ASSERT_NE(unlit, nullptr);
    EXPECT_STREQ(unlit->GetShaderName().c_str(), kBuiltinUnlitTextureShaderName);
    Material* textured = MaterialOf(unlit);
    textured->SetTexture(ShaderPropertyName("_MainTex").index,
                         Halves(PackedColor(0, 0, 255, 255), PackedColor(0, 255, 0, 255)));
    pixels = DrawFullQuad(*textured);
    EXPECT_EQ(At(pixels, 4, 4), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(At(pixels, 4, 28), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(At(pixels, 20, 4), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(At(pixels, 20, 28), (std::vector<int>{0, 255, 0, 255}));
}

TEST_F(BuiltinResourcesOnD3D12Test, TheBlitCopyShowsItsMainTextureAsItIs)
{
    Material* copy = MaterialOf(FindBuiltinShader(kBlitBuiltinResourceName));
    // The alpha is copied too: half transparent on the left.
    copy->SetTexture(ShaderPropertyName("_MainTex").index,
                     Halves(PackedColor(255, 0, 255, 128), PackedColor(0, 255, 0, 255)));
    const std::vector<uint8_t> pixels = DrawFullQuad(*copy);
    EXPECT_EQ(At(pixels, 4, 16), (std::vector<int>{255, 0, 255, 128}));
    EXPECT_EQ(At(pixels, 20, 16), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(At(pixels, 4, 2), (std::vector<int>{255, 0, 255, 128})) << "near the bottom";
    EXPECT_EQ(At(pixels, 24, 29), (std::vector<int>{0, 255, 0, 255})) << "near the top";
}

// Each texel: the view-space normal's x and y as 0.5 n + 0.5, the linear
// depth split over blue (rounded down to 1/255) and alpha (what remains).
TEST_F(BuiltinResourcesOnD3D12Test, TheDepthNormalsShaderPacksTheViewNormalAndTheLinearDepth)
{
    Shader* shader = dynamic_cast<Shader*>(ObjectRef::Get(
        GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, kBuiltinDepthNormalsShaderLocalId)));
    ASSERT_NE(shader, nullptr);
    Material* material = MaterialOf(shader);
    // The quad half a unit in front of the camera, which looks down -z; the
    // projection turns z around so that it lies inside the clip volume. A
    // far plane at 2 puts it at a quarter of the depth: 63.75 / 255.
    Matrix4x4 world;
    world.SetTranslate(Vector3(0, 0, -0.5f));
    Matrix4x4 projection = Identity();
    projection.Get(2, 2) = -1.0f;
    int32_t projectionInfo = 0;
    ASSERT_TRUE(FindBuiltinVector("_ProjectionInfo", projectionInfo));
    device->GetBuiltinValues().vectors[projectionInfo] = Vector4(0, 0, 0, 0.5f);
    struct Case
    {
        Vector3 normal;
        int red, green;
    } const cases[] = {{Vector3(0.6f, 0.8f, 0), 204, 230},
                       {Vector3(0, -3, 4), 128, 51},
                       {Vector3(0, 0, 0), 128, 128}}; // a mesh without normals faces the camera
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> pixels = DrawFullQuad(*material, world, projection, c.normal);
        const std::vector<int> texel = At(pixels, 16, 16);
        ASSERT_EQ(texel.size(), 4u);
        EXPECT_NEAR(texel[0], c.red, 1) << c.normal.x << " " << c.normal.y << " " << c.normal.z;
        EXPECT_NEAR(texel[1], c.green, 1) << c.normal.x << " " << c.normal.y << " " << c.normal.z;
        EXPECT_EQ(texel[2], 63);
        EXPECT_NEAR(texel[3], 191, 1);
        EXPECT_EQ(At(pixels, 1, 30), texel) << "the same over the whole quad";
    }
}

// The deferred paths' stencil marks write a colour of zeros (the light pass
// masks it off).
TEST_F(BuiltinResourcesOnD3D12Test, TheStencilMarkWritesZeros)
{
    Shader* shader = dynamic_cast<Shader*>(
        ObjectRef::Get(GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, kBuiltinStencilShaderLocalId)));
    ASSERT_NE(shader, nullptr);
    // The quad over the right half of the target.
    Matrix4x4 place, size;
    place.SetTranslate(Vector3(0.5f, 0, 0));
    size.SetScale(Vector3(0.5f, 1, 1));
    const std::vector<uint8_t> pixels = DrawFullQuad(*MaterialOf(shader), place * size);
    EXPECT_EQ(At(pixels, 24, 16), (std::vector<int>{0, 0, 0, 0})) << "zeros where the mark drew";
    EXPECT_EQ(At(pixels, 8, 16), (std::vector<int>{0, 0, 0, 255})) << "the clear beside it";
}

// The light programs of both deferred paths find the lit point from the
// device's reversed depth. The camera sits at the origin looking down -z
// (90 degrees, near 1, far 10) at a wall facing it at depth 5, whose camera
// depth texture holds the wall's depth as this device stores it and whose
// normal points at the camera. A red light 1 before the wall's middle with
// range 2 reaches the wall within 1.73 of its middle (a disc of radius 5.5
// pixels about the target's middle); its volume here is a quad over the whole
// view at depth 1.5. Read from the wrong depth convention the lit points would
// lie near the eye, out of the light's range. The light is a point light, then
// a spot light (its matrix a perspective, the cookie open everywhere) with a
// shadow map whose left half holds a caster nearer the light than the wall:
// the left of the disc goes dark, its right stays lit.
TEST_F(BuiltinResourcesOnD3D12Test, TheLightShadersLightTheWallWithinTheRangeOfTheirLightAndOutOfItsShadow)
{
    LogCapture log;
    const auto stored = [](int64_t localId)
    {
        return dynamic_cast<Shader*>(
            ObjectRef::Get(GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, localId)));
    };
    const float n = 1.0f, f = 10.0f, wall = 5.0f;
    Matrix4x4 projection;
    projection.SetPerspective(90.0f, 1.0f, n, f);
    const Vector4 clip = projection.Multiply(Vector4(0, 0, -wall, 1));
    // Depth -1..1 as this device's reversed 1..0.
    const float depth = 0.5f - 0.5f * clip.z / clip.w;
    const auto texture = [this](PackedColor colour) { return Halves(colour, colour, kSurface); };
    ParameterSheet& globals = GetShaderGlobalState()->sheet;
    globals.SetTextureFromObject(ShaderPropertyName("_CameraDepthTexture"),
                                 texture(PackedColor(uint8_t(depth * 255.0f + 0.5f), 0, 0, 255)));
    Texture2D* normal = texture(PackedColor(128, 128, 255, 0));
    globals.SetTextureFromObject(ShaderPropertyName("_CameraNormalsTexture"), normal);
    globals.SetTextureFromObject(ShaderPropertyName("_CameraGBufferTexture0"), texture(PackedColor(255, 255, 255, 255)));
    globals.SetTextureFromObject(ShaderPropertyName("_CameraGBufferTexture1"), texture(PackedColor(0, 0, 0, 0)));
    globals.SetTextureFromObject(ShaderPropertyName("_CameraGBufferTexture2"), normal);
    globals.SetFloat(ShaderPropertyName(kLightAsQuadProperty), 0.0f);
    globals.SetVector(ShaderPropertyName(kLightPositionRangeProperty), Vector4(0, 0, -(wall - 1.0f), 1.0f / 4.0f));
    globals.SetVector(ShaderPropertyName(kLightDirectionProperty), Vector4(0, 0, -1, 0));
    globals.SetVector(ShaderPropertyName(kLightColorProperty), Vector4(1, 0, 0, 1));
    Texture2D* white = texture(PackedColor(255, 255, 255, 255));

    // The shadow map: cleared far, its left half a caster at the middle depth
    // (this device's 0.5); the wall's points meet it at 0.25, farther from
    // the light than the caster, nearer than the clear.
    auto* shadowMap = Make<RenderTexture>();
    shadowMap->SetWidth(kSurface);
    shadowMap->SetHeight(kSurface);
    shadowMap->SetColorFormat(kRTFormatShadowMap);
    shadowMap->SetDepthFormat(2);
    ASSERT_TRUE(shadowMap->Create());
    shadowMap->SetDepthSamplingMode(0);
    {
        Shader* mark = stored(kBuiltinStencilShaderLocalId);
        ASSERT_NE(mark, nullptr);
        RenderTexture::BindAsTarget(shadowMap, 0, -1, 0, 0);
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearDepth, Color(0, 0, 0, 0), 1.0f, 0);
        Matrix4x4 identity;
        identity.SetIdentity();
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(identity);
        device->SetWorldMatrix(identity);
        const uint32_t* channels = MaterialOf(mark)->ApplyPass(0, *GetShaderGlobalState(), 0, true);
        ASSERT_NE(channels, nullptr);
        device->ImmediateBegin(kPrimitiveTriangles, channels);
        for (const auto& [x, y] : {std::pair{-1.0f, -1.0f}, std::pair{-1.0f, 1.0f}, std::pair{0.0f, 1.0f},
                                   std::pair{-1.0f, -1.0f}, std::pair{0.0f, 1.0f}, std::pair{0.0f, -1.0f}})
            device->ImmediateVertex(x, y, 0.0f);
        device->ImmediateEnd();
    }
    // The wall's point (x, y) at the map's (0.5 + 0.1 x, 0.5 + 0.1 y).
    Matrix4x4 worldToShadow;
    worldToShadow.SetIdentity();
    worldToShadow.Get(0, 0) = worldToShadow.Get(1, 1) = 0.1f;
    worldToShadow.Get(0, 3) = worldToShadow.Get(1, 3) = 0.5f;
    worldToShadow.Get(2, 2) = 0.0f;
    worldToShadow.Get(2, 3) = 0.25f;

    struct Case
    {
        const char* name;
        int64_t shader;
        int32_t pass;
        // The clear the pass blends onto, and the red it leaves beyond the
        // light's range.
        Color clear;
        int beyond;
    };
    const Case cases[] = {
        {"pre-pass LDR (exp2(-light), multiplied)", kBuiltinPrePassLightShaderLocalId, 0, Color(1, 1, 1, 1), 255},
        {"pre-pass HDR (added)", kBuiltinPrePassLightShaderLocalId, 1, Color(0, 0, 0, 1), 0},
        {"deferred shading HDR (added)", kBuiltinDeferredLightShaderLocalId, 0, Color(0, 0, 0, 1), 0},
    };
    for (bool shadowedSpot : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (shadowedSpot ? ", a shadowed spot light" : ", a point light"));
            Shader* shader = stored(c.shader);
            ASSERT_NE(shader, nullptr);
            Material* material = MaterialOf(shader);
            material->SetTexture(ShaderPropertyName(kLightAttenuationProperty).index, white);
            material->SetTexture(ShaderPropertyName(kLightCookieProperty).index, white);
            material->SetFloat(ShaderPropertyName(kLightSourceBlendProperty).index, 1.0f);
            material->SetFloat(ShaderPropertyName(kLightDestinationBlendProperty).index, 1.0f);
            if (shadowedSpot)
                material->SetTexture(ShaderPropertyName(kLightShadowMapProperty).index, shadowMap);
            globals.SetFloat(ShaderPropertyName(kLightHasShadowsProperty), shadowedSpot ? 1.0f : 0.0f);

            device->SetRenderTargets(target, nullptr);
            device->SetViewport(RectInt{0, 0, kSurface, kSurface});
            device->Clear(kClearColor, c.clear, 1.0f, 0);
            Matrix4x4 identity;
            identity.SetIdentity();
            device->SetViewMatrix(identity);
            device->SetProjectionMatrix(projection);
            device->SetWorldMatrix(identity);
            Matrix4x4& inverseProjection = device->GetBuiltinValues().matrices[kInverseProjectionMatrix];
            ASSERT_TRUE(projection.Invert(inverseProjection));
            Matrix4x4& lightMatrix = device->GetBuiltinValues().matrices[kDeviceMatrixLight];
            lightMatrix.SetTranslate(Vector3(0, 0, wall - 1.0f));
            if (shadowedSpot)
            {
                // w is the light-space depth: negative on the wall.
                lightMatrix.SetIdentity();
                lightMatrix.Get(3, 2) = 1.0f;
                lightMatrix.Get(3, 3) = 0.0f;
            }
            device->GetBuiltinValues().matrices[kDeviceMatrixShadow] = worldToShadow;
            // The shadow's strength: full.
            device->GetBuiltinValues().vectors[kDeviceVectorLightShadow] = Vector4(0, 0, 0, 0);
            device->GetBuiltinValues().vectors[kCameraPositionVector] = Vector4(0, 0, 0, 0);
            device->GetBuiltinValues().vectors[kProjectionParamsVector] = Vector4(1, n, f, 1.0f / f);
            const uint32_t* channels = material->ApplyPass(c.pass, *GetShaderGlobalState(), 0, true);
            ASSERT_NE(channels, nullptr);
            const float e = 1.5f;
            device->ImmediateBegin(kPrimitiveTriangles, channels);
            for (const auto& [x, y] : {std::pair{-e, -e}, std::pair{-e, e}, std::pair{e, e}, std::pair{-e, -e},
                                       std::pair{e, e}, std::pair{e, -e}})
            {
                device->ImmediateMultiTexCoord(0, 0, 0, 0);
                device->ImmediateVertex(x, y, -e);
            }
            device->ImmediateEnd();
            std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
            ASSERT_TRUE(device->ReadPixelsRGBA(0, 0, kSurface, kSurface, pixels.data()));
            // Inside the disc the light falls in at the angle to the wall's
            // normal of the pixel's wall point (at its centre) seen from the
            // light; the shadow takes the disc's left.
            std::vector<std::pair<int32_t, int32_t>> lit{{16 + 4, 16}, {16 + 4, 16 - 3}}, dark;
            if (shadowedSpot)
                dark = {{16 - 4, 16}, {16 - 4, 16 - 3}};
            else
                lit.insert(lit.end(), {{16, 16}, {16 - 4, 16}, {16, 16 - 3}});
            for (const auto& [x, y] : lit)
            {
                const float px = (float(x) + 0.5f - 16.0f) / 16.0f * wall, py = (float(y) + 0.5f - 16.0f) / 16.0f * wall;
                const float light = 1.0f / std::sqrt(1.0f + px * px + py * py);
                const float expected = 255.0f * (c.pass == 0 && c.shader == kBuiltinPrePassLightShaderLocalId
                                                      ? std::exp2(-light)
                                                      : light);
                EXPECT_NEAR(At(pixels, x, y)[0], expected, 4) << "inside the disc at " << x << ", " << y;
            }
            for (const auto& [x, y] : dark)
                EXPECT_EQ(At(pixels, x, y)[0], c.beyond) << "in the caster's shadow at " << x << ", " << y;
            for (const auto& [x, y] : {std::pair{16 + 8, 16}, std::pair{16, 16 - 8}, std::pair{2, 2}})
                EXPECT_EQ(At(pixels, x, y)[0], c.beyond) << "beyond the light's range at " << x << ", " << y;
            EXPECT_EQ(At(pixels, 20, 16)[1], c.beyond) << "a red light";
        }
    globals.SetFloat(ShaderPropertyName(kLightHasShadowsProperty), 0.0f);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// The lighting buffer holds exp2(-light); the resolve writes the light back
// where the geometry pass wrote (alpha not 0) and leaves the rest alone.
TEST_F(BuiltinResourcesOnD3D12Test, TheLightingResolveWritesBackTheLightWhereTheGeometryPassWrote)
{
    Shader* shader = dynamic_cast<Shader*>(ObjectRef::Get(
        GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, kBuiltinLightingResolveShaderLocalId)));
    ASSERT_NE(shader, nullptr);
    Material* material = MaterialOf(shader);
    // On the right 180 / 255 (light 0.5), 1 (none) and 0 (more than the
    // clamp at 1 / 65536 lets through); on the left nothing was drawn.
    material->SetTexture(ShaderPropertyName("_LightBuffer").index,
                         Halves(PackedColor(180, 180, 180, 0), PackedColor(180, 255, 0, 255), kSurface));
    const std::vector<uint8_t> pixels = DrawFullQuad(*material);
    const std::vector<int> lit = At(pixels, 24, 16);
    ASSERT_EQ(lit.size(), 4u);
    EXPECT_NEAR(lit[0], 128, 1);
    EXPECT_EQ(lit[1], 0);
    EXPECT_EQ(lit[2], 255);
    EXPECT_EQ(At(pixels, 8, 16), (std::vector<int>{0, 0, 0, 255})) << "the clear, left alone";
}

} // namespace
