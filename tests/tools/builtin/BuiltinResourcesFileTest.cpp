// The built-in resources file as the generator writes it, read back through
// the object store under its built-in path: the default font found by its
// built-in name renders glyphs from the embedded face, and fonts without any
// face of their own take its metrics.

#include "BuiltinFileMount.h"
#include "../../text/fonts/FontTestSupport.h"

#include "app/SplashScreen.h"
#include "files/FileReadService.h"
#include "gfx/sprites/Sprite.h"
#include "gfx/sprites/SplashSprites.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/textures/Texture2D.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"
#include "resources/BuiltinResources.h"
#include "tools/builtin/BuiltinResourcesFile.h"
#include "tools/builtin/BuiltinTextures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

class BuiltinResourcesFileTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        path = folder / "builtin" + "/" + kBuiltinResourcesDataFileName;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::string error;
        ASSERT_TRUE(MountWrittenBuiltinResourcesFile(path, ownsReadService, error)) << error;
        BuildBuiltinResources();
    }
    void TearDown() override
    {
        ReleaseDefaultRuntimeShader();
        if (BuiltinResourceTable* table = GetBuiltinResourceTable())
            table->DestroyResources();
        DestroyBuiltinResourceTable();
        // The read service goes before the file system it reads through.
        DestroyObjectStore();
        if (ownsReadService)
            DestroyFileReadService();
        FontTest::TearDown();
    }
    Font* BuiltinFont()
    {
        return dynamic_cast<Font*>(
            GetBuiltinResourceTable()->GetResource(Font::GetClassTypeInfo(), kBuiltinDefaultFontName));
    }

    std::string path;
    bool ownsReadService = false;
};

TEST_F(BuiltinResourcesFileTest, TheDefaultFontIsFoundByItsBuiltinNameAndRendersGlyphs)
{
    LogCapture log;
    Font* font = BuiltinFont();
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetName(), kBuiltinDefaultFontName);
    FontData& data = font->GetFontData();
    EXPECT_TRUE(data.IsDynamic());
    EXPECT_EQ(data.fontFile.size(), ReadFileBytes(BuiltinFontSourceFile()).size());
    ASSERT_EQ(data.fontNames.size(), 1u);
    EXPECT_STREQ(data.fontNames[0].c_str(), kBuiltinFontFamily);
    // The metrics come from the embedded face: no system font is installed
    // in the test's font folder.
    EXPECT_GT(font->GetAscent(), 0.0f);
    EXPECT_GT(font->lineSpacing, font->GetAscent());

    // Its material draws with the built-in text shader and the font's texture.
    auto* material = dynamic_cast<Material*>(ObjectRef::Get(font->GetMaterial()));
    ASSERT_NE(material, nullptr);
    Shader* textShader = dynamic_cast<Shader*>(
        GetBuiltinResourceTable()->GetResource(Shader::GetClassTypeInfo(), kFontTextShaderName));
    ASSERT_NE(textShader, nullptr);
    EXPECT_EQ(material->GetShaderReference(), textShader->GetInstanceId());
    EXPECT_STREQ(textShader->GetShaderName().c_str(), kBuiltinTextShaderName);
    EXPECT_NE(dynamic_cast<Texture2D*>(ObjectRef::Get(font->GetTexture())), nullptr);

    // 'A' at 16 pixels: a bitmap with coverage, the advance of a letter.
    int32_t width = 0, height = 0, pitch = 0;
    Rect quad;
    float advance = 0.0f;
    const uint8_t* bitmap = data.RenderGlyph(width, height, pitch, quad, advance, 'A', 16, 1.0f, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_GT(width, 4);
    EXPECT_GT(height, 8);
    int32_t covered = 0;
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column)
            covered += bitmap[row * pitch + column] > 128;
    EXPECT_GT(covered, 10);
    EXPECT_GT(advance, 5.0f);
    EXPECT_LT(advance, 16.0f);
    EXPECT_TRUE(data.HasCharacter(0x00E9, 16, 0));
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(BuiltinResourcesFileTest, TheSplashScreenFindsTheEngineLogoSpriteWithItsOwnTexture)
{
    LogCapture log;
    InstallSplashSpriteHooks();
    const SplashScreenHooks& hooks = GetSplashScreenHooks();
    const InstanceId logo = hooks.findBuiltinSprite(SplashScreen::kEngineLogoName);
    ASSERT_NE(logo, 0);
    SplashSprite sprite;
    ASSERT_TRUE(hooks.resolveSprite(logo, &sprite));
    EXPECT_FLOAT_EQ(sprite.aspect, 2.0f);
    EXPECT_FLOAT_EQ(sprite.uvRect.width, 1.0f);
    EXPECT_FLOAT_EQ(sprite.uvRect.height, 1.0f);
    auto* texture = dynamic_cast<Texture2D*>(ObjectRef::Get(sprite.texture));
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), SplashScreen::kEngineLogoName);
    ASSERT_EQ(texture->GetWidth(), 256);
    // White shapes on clear: the corners are clear, the head is drawn.
    EXPECT_FLOAT_EQ(texture->GetPixel(0, 0, 0).a, 0.0f);
    EXPECT_FLOAT_EQ(texture->GetPixel(0, 255, 127).a, 0.0f);
    const Color head = texture->GetPixel(0, 64, 64);
    EXPECT_FLOAT_EQ(head.a, 1.0f);
    EXPECT_FLOAT_EQ(head.r, 1.0f);
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(BuiltinResourcesFileTest, EveryTextureOfTheTableIsInTheFileWithItsSizeAndPixels)
{
    LogCapture log;
    BuiltinResourceTable& table = *GetBuiltinResourceTable();
    // Every texture entry resolves, by its name, to a texture of that name.
    int32_t textures = 0;
    for (const BuiltinResourceEntry& entry : table.GetEntries())
    {
        if (entry.type != Texture2D::GetClassTypeInfo())
            continue;
        ++textures;
        auto* texture = dynamic_cast<Texture2D*>(table.GetResource(entry.type, entry.name));
        ASSERT_NE(texture, nullptr) << entry.name;
        EXPECT_STREQ(texture->GetName(), entry.name);
    }
    EXPECT_GE(textures, 3 + 11 + kBuiltinNoiseCount);
    auto get = [&](const char* name) {
        return dynamic_cast<Texture2D*>(table.GetResource(Texture2D::GetClassTypeInfo(), name));
    };
    for (const BuiltinTextureSpec& spec : kBuiltinShapeTextures)
    {
        Texture2D* texture = get(spec.name);
        ASSERT_NE(texture, nullptr) << spec.name;
        EXPECT_EQ(texture->GetWidth(), spec.width) << spec.name;
        EXPECT_EQ(texture->GetHeight(), spec.height) << spec.name;
    }

    const float light = kBuiltinCheckerLight / 255.0f, dark = kBuiltinCheckerDark / 255.0f;
    Texture2D* checker = get("Checker.png");
    EXPECT_FLOAT_EQ(checker->GetPixel(0, 0, 0).r, light);
    EXPECT_FLOAT_EQ(checker->GetPixel(0, kBuiltinCheckerSquare, 0).r, dark);
    EXPECT_FLOAT_EQ(checker->GetPixel(0, kBuiltinCheckerSquare, kBuiltinCheckerSquare).g, light);
    EXPECT_FLOAT_EQ(checker->GetPixel(0, 3, 2 * kBuiltinCheckerSquare + 1).b, light);
    for (const char* name : {"White.png", "Black.png"})
    {
        const float level = name[0] == 'W' ? 1.0f : 0.0f;
        for (int32_t at : {0, kBuiltinPlainSize - 1})
        {
            const Color pixel = get(name)->GetPixel(0, at, kBuiltinPlainSize - 1 - at);
            EXPECT_EQ(pixel, Color(level, level, level, 1.0f)) << name;
        }
    }
    // The user interface's shapes: white on clear corners, something drawn.
    const int32_t last = kBuiltinUiShapeSize - 1;
    for (const char* name : {"Knob.psd", "Background.psd", "Sprite.psd", "Checkmark.psd", "Dropdown.psd",
                             "InputField.psd", "Mask.psd", "Panel.psd"})
    {
        Texture2D* shape = get(name);
        for (int32_t corner = 0; corner < 4; ++corner)
            EXPECT_FLOAT_EQ(shape->GetPixel(0, corner & 1 ? last : 0, corner & 2 ? last : 0).a, 0.0f) << name;
        int32_t opaque = 0;
        for (int32_t y = 0; y < kBuiltinUiShapeSize; ++y)
            for (int32_t x = 0; x < kBuiltinUiShapeSize; ++x)
                opaque += shape->GetPixel(0, x, y).a == 1.0f;
        EXPECT_GT(opaque, 40) << name;
    }
    EXPECT_EQ(get("Knob.psd")->GetPixel(0, 16, 16), Color(1.0f, 1.0f, 1.0f, 1.0f));
    // The dropdown's arrow points down: wide above, narrow below.
    Texture2D* arrow = get("Dropdown.psd");
    EXPECT_FLOAT_EQ(arrow->GetPixel(0, 11, 18).a, 1.0f);
    EXPECT_FLOAT_EQ(arrow->GetPixel(0, 11, 12).a, 0.0f);
    EXPECT_GT(arrow->GetPixel(0, 15, 12).a, 0.5f);
    // The framed shapes are lighter inside than at their border.
    EXPECT_LT(get("InputField.psd")->GetPixel(0, 16, 1).r, 0.75f);
    EXPECT_FLOAT_EQ(get("InputField.psd")->GetPixel(0, 16, 16).r, 1.0f);

    // The user interface's sprite: the whole of its own texture, sliced.
    auto* sprite = dynamic_cast<Sprite*>(table.GetResource(FindTypeById(213), "Sprite.psd"));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->GetRenderData().texture, get("Sprite.psd")->GetInstanceId());
    EXPECT_FLOAT_EQ(sprite->GetRect().width, float(kBuiltinUiShapeSize));
    EXPECT_FLOAT_EQ(sprite->GetBorder().x, kBuiltinUiSpriteBorder);

    // The noise set: tiles of every grey level equally often, each its own.
    std::vector<std::vector<float>> tiles;
    for (int32_t index = 1; index <= kBuiltinNoiseCount; ++index)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "Noise%02d.png", index);
        Texture2D* noise = get(name);
        ASSERT_NE(noise, nullptr) << name;
        ASSERT_EQ(noise->GetWidth(), kBuiltinNoiseSize);
        ASSERT_EQ(noise->GetHeight(), kBuiltinNoiseSize);
        std::vector<int32_t> levels(256, 0);
        std::vector<float> values;
        double neighbourDifference = 0.0;
        for (int32_t y = 0; y < kBuiltinNoiseSize; ++y)
            for (int32_t x = 0; x < kBuiltinNoiseSize; ++x)
            {
                const Color pixel = noise->GetPixel(0, x, y);
                ++levels[std::lround(pixel.r * 255.0f)];
                values.push_back(pixel.r);
                neighbourDifference += std::fabs(pixel.r - noise->GetPixel(0, (x + 1) % kBuiltinNoiseSize, y).r);
            }
        const int32_t each = kBuiltinNoiseSize * kBuiltinNoiseSize / 256;
        EXPECT_EQ(std::count(levels.begin(), levels.end(), each), 256) << name;
        // Neighbours differ more than those of white noise (a third on average).
        EXPECT_GT(neighbourDifference / values.size(), 0.345) << name;
        for (const std::vector<float>& other : tiles)
            EXPECT_NE(values, other) << name;
        tiles.push_back(values);
    }
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(BuiltinResourcesFileTest, AFontWithoutAnyFaceTakesTheDefaultFontsMetrics)
{
    Font* builtin = BuiltinFont();
    ASSERT_NE(builtin, nullptr);
    LogCapture log;
    FontVector<String> names;
    names.emplace_back("No Such Family");
    Font* font = CreateDynamicFont(names, 16);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetAscent(), builtin->GetAscent());
    EXPECT_EQ(font->lineSpacing, builtin->lineSpacing);
    // Its characters come from the default font's face.
    int32_t width = 0, height = 0, pitch = 0;
    Rect quad;
    float advance = 0.0f;
    EXPECT_NE(font->GetFontData().RenderGlyph(width, height, pitch, quad, advance, 'g', 16, 1.0f, 0), nullptr);
}

TEST_F(BuiltinResourcesFileTest, AMissingFontFileIsRefusedWithItsName)
{
    std::string error;
    EXPECT_FALSE(WriteBuiltinResourcesFile(folder / "other", error, folder / "none.ttf"));
    EXPECT_NE(error.find("none.ttf"), std::string::npos);
}

// The light passes find their meshes in the file by name. Each shape's faces
// are wound outwards and enclose the true shape it stands for (the unit
// sphere, the unit cone, the unit box): every point of it lies on the inner
// side of every face's plane, so a light volume misses no pixel it reaches.
TEST_F(BuiltinResourcesFileTest, TheLightVolumesAndTheBoxEncloseTheirShapesWithOutwardFaces)
{
    LogCapture log;
    ForgetLightPassResources();
    ASSERT_TRUE(LoadLightMeshes());
    ASSERT_NE(GetLightMesh(3), nullptr) << "the reflection box";
    // The large sphere is the passes' own, not the textured one scripts create.
    ASSERT_NE(dynamic_cast<Mesh*>(GetLightMesh(0)), nullptr);
    EXPECT_EQ(std::string(dynamic_cast<Mesh*>(GetLightMesh(0))->GetName()), "LightSphere");
    constexpr float kPi = 3.14159265358979323846f;
    std::vector<Vector3> sphere, cone, box;
    for (int32_t i = 0; i <= 16; ++i)
        for (int32_t j = 0; j < 32; ++j)
        {
            const float polar = kPi * float(i) / 16.0f, azimuth = 2.0f * kPi * float(j) / 32.0f;
            sphere.emplace_back(std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth));
            const float z = float(i) / 16.0f;
            cone.emplace_back(z * std::cos(azimuth), z * std::sin(azimuth), z);
        }
    for (int32_t corner = 0; corner < 8; ++corner)
        box.emplace_back(corner & 1 ? 0.5f : -0.5f, corner & 2 ? 0.5f : -0.5f, corner & 4 ? 0.5f : -0.5f);
    const struct
    {
        int32_t mesh;
        const std::vector<Vector3>* shape;
        Vector3 inside;
    } cases[] = {{0, &sphere, Vector3(0, 0, 0)}, {1, &sphere, Vector3(0, 0, 0)}, {2, &cone, Vector3(0, 0, 0.75f)},
                 {3, &box, Vector3(0, 0, 0)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mesh);
        auto* mesh = dynamic_cast<Mesh*>(GetLightMesh(c.mesh));
        ASSERT_NE(mesh, nullptr);
        std::vector<Vector3> positions(mesh->GetVertexCount());
        mesh->GetPositions(positions.data());
        DynamicArray<uint32_t> triangles(MemoryCategory::Temporary);
        mesh->GetTriangleIndices(triangles);
        ASSERT_GE(triangles.size(), 12u);
        for (uint32_t t = 0; t + 2 < triangles.size(); t += 3)
        {
            const Vector3& a = positions[triangles[t]];
            const Vector3 n = Normalize(Cross(positions[triangles[t + 1]] - a, positions[triangles[t + 2]] - a));
            ASSERT_GT(Dot(n, a - c.inside), 0.0f) << "triangle " << t / 3 << " faces inwards";
            for (const Vector3& p : *c.shape)
                ASSERT_LE(Dot(n, p - a), 1e-4f) << "triangle " << t / 3 << " cuts into the shape";
        }
        // Not much larger than the shape either.
        EXPECT_LT(mesh->GetBounds().m_Extent.x, c.mesh == 3 ? 0.51f : 1.1f);
    }
    // The stencil marks' material comes from the file's shader too, and the
    // default shader it would fall back to is found.
    EXPECT_NE(GetLightStencilMaterial(), nullptr);
    for (const LogCapture::Record& r : LogCapture::Records())
        EXPECT_EQ(r.message.find("could not be found"), std::string::npos) << r.message;
    ForgetLightPassResources();
}

// The quad the VR splash shows: four corners of a unit square facing -z,
// the texture upright, two triangles wound towards the front.
TEST_F(BuiltinResourcesFileTest, TheQuadReadsBackWithItsFourCornersFacingItsFront)
{
    LogCapture log;
    auto* quad = dynamic_cast<Mesh*>(GetBuiltinResourceTable()->GetResource(Mesh::GetClassTypeInfo(), "Quad.mesh"));
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(quad->GetVertexCount(), 4u);
    std::vector<Vector3> positions(4);
    quad->GetPositions(positions.data());
    float uv[8] = {};
    quad->GetTexCoords(0, uv, 2);
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::fabs(positions[i].x), 0.5f);
        EXPECT_EQ(std::fabs(positions[i].y), 0.5f);
        EXPECT_EQ(positions[i].z, 0.0f);
        EXPECT_EQ(uv[2 * i], positions[i].x + 0.5f);
        EXPECT_EQ(uv[2 * i + 1], positions[i].y + 0.5f);
    }
    DynamicArray<uint32_t> triangles(MemoryCategory::Temporary);
    quad->GetTriangleIndices(triangles);
    ASSERT_EQ(triangles.size(), 6u);
    for (uint32_t t = 0; t < 6; t += 3)
    {
        const Vector3& a = positions[triangles[t]];
        const Vector3 n = Cross(positions[triangles[t + 1]] - a, positions[triangles[t + 2]] - a);
        EXPECT_LT(n.z, 0.0f) << "triangle " << t / 3;
    }
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// The primitives' meshes and the table's other shapes: each has its name,
// bounds about the origin, normals, texture coordinates over the whole of
// 0..1, and faces wound outwards. On the convex ones every vertex lies on the
// inner side of every face; the flat ones face +y; every face of the others
// turns the way its vertex normals do, and the closed shapes' faces enclose
// about the solid's own volume, which a face wound inwards would take from.
TEST_F(BuiltinResourcesFileTest, EveryPrimitiveMeshHasItsBoundsTextureAndOutwardFaces)
{
    LogCapture log;
    constexpr float kPi = 3.14159265358979323846f;
    enum class Kind
    {
        Convex,
        Flat,
        Closed
    };
    const struct
    {
        const char* resource;
        const char* name;
        Vector3 extent;
        Kind kind;
        uint32_t minTriangles;
        float volume;
    } cases[] = {
        {"Sphere.mesh", "Sphere", Vector3(0.5f, 0.5f, 0.5f), Kind::Convex, 48, 4.0f / 3.0f * kPi * 0.125f},
        {"Cylinder.mesh", "Cylinder", Vector3(0.5f, 1, 0.5f), Kind::Convex, 48, kPi * 0.25f * 2.0f},
        {"Capsule.mesh", "Capsule", Vector3(0.5f, 1, 0.5f), Kind::Convex, 48,
         kPi * 0.25f + 4.0f / 3.0f * kPi * 0.125f},
        {"Plane.mesh", "Plane", Vector3(5, 0, 5), Kind::Flat, 48, 0.0f},
        {"Torus.mesh", "Torus", Vector3(0.5f, 0.15f, 0.5f), Kind::Closed, 48,
         2.0f * kPi * kPi * 0.35f * 0.15f * 0.15f},
        {"Prism.mesh", "Prism", Vector3(0.5f, 0.5f, 0.5f), Kind::Convex, 8, 0.5f},
        {"Pyramid.mesh", "Pyramid", Vector3(0.5f, 0.5f, 0.5f), Kind::Convex, 6, 1.0f / 3.0f},
        {"Disc.mesh", "Disc", Vector3(0.5f, 0, 0.5f), Kind::Flat, 16, 0.0f},
        {"Arrow.mesh", "Arrow", Vector3(0.2f, 0.2f, 0.5f), Kind::Closed, 48,
         kPi * 0.08f * 0.08f * 0.6f + kPi * 0.2f * 0.2f * 0.4f / 3.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* mesh = dynamic_cast<Mesh*>(GetBuiltinResourceTable()->GetResource(Mesh::GetClassTypeInfo(), c.resource));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(std::string(mesh->GetName()), c.name);
        const AABB& bounds = mesh->GetBounds();
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_NEAR(bounds.m_Center[axis], 0.0f, 1e-5f) << axis;
            EXPECT_NEAR(bounds.m_Extent[axis], c.extent[axis], 1e-5f) << axis;
        }
        EXPECT_NE(mesh->GetChannelMask() & (1u << kVertexChannelNormal), 0u) << "normals";
        const uint32_t count = mesh->GetVertexCount();
        std::vector<Vector3> positions(count), normals(count);
        mesh->GetPositions(positions.data());
        const StridedPointer normalChannel = mesh->GetNormalBegin();
        ASSERT_NE(normalChannel.pointer, nullptr);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(&normals[i], normalChannel.pointer + size_t(i) * normalChannel.stride,
                        sizeof(Vector3));
        std::vector<float> uv(2 * count);
        mesh->GetTexCoords(0, uv.data(), 2);
        const auto [low, high] = std::minmax_element(uv.begin(), uv.end());
        EXPECT_NEAR(*low, 0.0f, 1e-6f);
        EXPECT_NEAR(*high, 1.0f, 1e-6f);
        DynamicArray<uint32_t> triangles(MemoryCategory::Temporary);
        mesh->GetTriangleIndices(triangles);
        ASSERT_GE(triangles.size(), 3u * c.minTriangles);
        float volume = 0.0f;
        for (uint32_t t = 0; t + 2 < triangles.size(); t += 3)
        {
            const Vector3& a = positions[triangles[t]];
            const Vector3& b = positions[triangles[t + 1]];
            const Vector3& d = positions[triangles[t + 2]];
            const Vector3 n = Cross(b - a, d - a);
            ASSERT_GT(n.Magnitude(), 0.0f) << "triangle " << t / 3 << " is degenerate";
            const Vector3 unit = Normalize(n);
            volume += Dot(a, Cross(b, d)) / 6.0f;
            for (uint32_t corner = 0; corner < 3; ++corner)
                ASSERT_GT(Dot(unit, normals[triangles[t + corner]]), 0.0f)
                    << "triangle " << t / 3 << " turns against its normals";
            if (c.kind == Kind::Flat)
            {
                ASSERT_GT(unit.y, 0.99f) << "triangle " << t / 3 << " faces down";
                continue;
            }
            if (c.kind != Kind::Convex)
                continue;
            ASSERT_GT(Dot(unit, (a + b + d) / 3.0f), 0.0f) << "triangle " << t / 3 << " faces inwards";
            for (const Vector3& p : positions)
                ASSERT_LE(Dot(unit, p - a), 1e-4f) << "triangle " << t / 3 << " is not on the hull";
        }
        // Faceted round shapes lie just inside the true ones.
        if (c.kind != Kind::Flat)
        {
            EXPECT_GT(volume, 0.85f * c.volume);
            EXPECT_LT(volume, 1.0001f * c.volume);
        }
    }
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// Materials made in code find the default shader in the file and log nothing.
TEST_F(BuiltinResourcesFileTest, AMaterialMadeInCodeFindsTheDefaultShader)
{
    LogCapture log;
    Shader* fallback = LoadDefaultShader();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback, GetBuiltinResourceTable()->GetResource(Shader::GetClassTypeInfo(), kDefaultShaderName));
    EXPECT_STREQ(fallback->GetShaderName().c_str(), kBuiltinDefaultShaderShaderName);
    auto* material = static_cast<Material*>(
        CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    material->Reset();
    EXPECT_EQ(material->GetShader(), fallback);
    for (const LogCapture::Record& r : LogCapture::Records())
        EXPECT_EQ(r.message.find(kDefaultShaderName), std::string::npos) << r.message;
    DestroyObjectById(material->GetInstanceId());
}

} // namespace
