// A cached text mesh of DejaVu Sans drawn through the OpenGL device on
// llvmpipe with its font texture: the glyphs' pixels come back inside the
// quads the layout put them in, the background everywhere else.

#include "text/fonts/FontOnOpenGLTestSupport.h"

#include "app/FatalError.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "math/Color.h"
#include "support/OpenGLTestDevice.h"
#include "text/fonts/FontTexture.h"
#include "text/layout/CachedTextMesh.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The size is spliced into the shader source below, where the appended ".0" turns it into a GLSL
// float literal such as 256.0. Layout origin (0, 0) therefore lands at clip x = 8 / 256 * 2 - 1 =
// -0.9375 and y = 1 - 8 / 64 * 2 = 0.75. The readback loops undo the same 8 pixel offset, so the
// two must change together.
constexpr int32_t kWidth = 256, kHeight = 64;
// Layout pixels to clip space (x right, y down), 8 pixels in from the top
// left; the coverage blends the vertex colour over the blue background.
const std::string kTextProgram = "#version 330\n"
                                 "#ifdef VERTEX\n"
                                 "in vec4 in_POSITION0;\n"
                                 "in vec4 in_COLOR0;\n"
                                 "in vec2 in_TEXCOORD0;\n"
                                 "out vec4 color;\n"
                                 "out vec2 uv;\n"
                                 "void main() {\n"
                                 "  gl_Position = vec4((in_POSITION0.x + 8.0) / " +
                                 std::to_string(kWidth) + ".0 * 2.0 - 1.0, 1.0 - (in_POSITION0.y + 8.0) / " +
                                 std::to_string(kHeight) +
                                 ".0 * 2.0, 0.0, 1.0);\n"
                                 "  color = in_COLOR0; uv = in_TEXCOORD0;\n"
                                 "}\n"
                                 "#endif\n"
                                 "#ifdef FRAGMENT\n"
                                 "in vec4 color;\n"
                                 "in vec2 uv;\n"
                                 "uniform sampler2D _MainTex;\n"
                                 "out vec4 fragColor;\n"
                                 "void main() {\n"
                                 "  float coverage = texture(_MainTex, uv).a;\n"
                                 "  fragColor = vec4(mix(vec3(0.0, 0.0, 1.0), color.rgb, coverage), 1.0);\n"
                                 "}\n"
                                 "#endif\n";

class TextMeshOnOpenGLTest : public FontOnOpenGLTest
{
protected:
    void SetUp() override
    {
        FontOnOpenGLTest::SetUp();
        // GoogleTest still runs TearDown after a SetUp that failed or skipped, so the cache
        // clearing there also has to work when this returns early.
        if (device == nullptr)
            return;
        // One word of the test string is set in bold, so the bold face is put in place as well.
        CopyDejaVu("DejaVuSans-Bold.ttf");
        // The property names outlive a single test in the process, so they are set up only when no
        // earlier test has done it.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        // Declarations cached by earlier devices are gone with them.
        VertexFormatCache::Destroy();
    }
    void TearDown() override
    {
        // Cached meshes go first, before the vertex formats and before the base class takes down
        // its part of the fixture.
        ClearCachedTextMeshes();
        VertexFormatCache::Destroy();
        FontOnOpenGLTest::TearDown();
    }
};

TEST_F(TextMeshOnOpenGLTest, GlyphPixelsAppearWhereTheLayoutPutsThem)
{
    Font* font = CreateDynamicFont({String("DejaVu Sans")}, 24);
    ASSERT_NE(font, nullptr);
    // Indices into this string are used throughout: "Hello," is 0 to 5, the space 6, the opening
    // tag 7 to 9, "world" 10 to 14 and the closing tag 15 to 18.
    const std::u16string text = u"Hello, <b>world</b>";
    CachedTextSettings settings;
    settings.richText = true;
    settings.pixelCorrect = true;
    settings.color = PackedColor(255, 255, 255, 255);
    CachedTextMesh* entry = GetCachedTextMesh(reinterpret_cast<const uint16_t*>(text.data()),
                                              int32_t(text.size()), &font->GetFontData(), settings);
    ASSERT_NE(entry, nullptr);
    Mesh* mesh = entry->GetMesh();
    ASSERT_NE(mesh, nullptr);
    auto* texture = dynamic_cast<Texture2D*>(ObjectRef::Get(font->GetTexture()));
    ASSERT_NE(texture, nullptr);

    mesh->UploadToGpu();
    DrawBufferSet set{};
    ASSERT_TRUE(mesh->PrepareDrawBuffers(set, kTextMeshChannelMask, nullptr, false));
    const SectionDrawRange range = mesh->GetSectionDrawRange(0, false);
    // Each visible glyph is a quad of two triangles, six indices. The 19 characters are 11 glyphs,
    // one space and seven tag characters, and only the glyphs may add indices, giving 66.
    EXPECT_EQ(range.indexCount, 6u * 11u);
    GLSLPassInfo pass;
    GLSLProgram program(6, kTextProgram.c_str(), kTextProgram.size(), pass);
    ASSERT_TRUE(program.IsSupported());
    // The surface is smaller than the text: it draws into a texture of its own.
    const int32_t targetId = device->CreateTextureId(nullptr);
    RenderSurface* target =
        device->CreateRenderColorSurface(targetId, kWidth, kHeight, 1, 1, kGLTextureKind2D, 0, 0);
    ASSERT_NE(target, nullptr);
    // The clear colour equals the blue the shader mixes from, so a quad's pixels with zero
    // coverage look exactly like untouched background.
    BeginBlueColorTarget(*device, target, kWidth, kHeight);
    // Flat text: no depth test.
    device->SetDepthState(device->CreateDepthState(DepthStateDescription{0, 8, {0, 0}}));
    device->SetProgram(&program);
    const DeviceTextureBinding binding{0, 0, texture->GetTextureId()};
    device->SetTextures(1, &binding);
    DrawMeshBufferSet(*device, set, &range, 1, kTextMeshChannelMask);
    device->EndFrame();
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    // The pixels are copied out while the target still exists; everything after the cleanup below
    // works on this copy and on the mesh's own vertices.
    ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, kWidth, kHeight, pixels.data()));
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    // The device was given the address of a local program, so it is detached here before that
    // object goes out of scope.
    device->SetProgram(nullptr);
    device->DestroyRenderSurface(target);
    device->DeleteTexture(targetId);

    // Rows come back bottom first; a pixel is lit when it is more white than blue.
    auto lit = [&](int32_t x, int32_t yDown)
    {
        // Layout rows count down from the top, so yDown = 0 reads row 63, at byte 63 * 256 * 4 =
        // 64512. White text over blue has red equal to the coverage, so red above 128 means a
        // little more than half covered.
        const uint8_t* p = &pixels[(size_t(kHeight - 1 - yDown) * kWidth + size_t(x)) * 4];
        return p[0] > 128;
    };
    auto background = [&](int32_t x, int32_t yDown)
    {
        const uint8_t* p = &pixels[(size_t(kHeight - 1 - yDown) * kWidth + size_t(x)) * 4];
        // The match is exact on purpose: even a faint antialiased edge raises red above 0 and no
        // longer counts as background.
        return p[0] == 0 && p[1] == 0 && p[2] == 255;
    };
    // Background everywhere outside the text rectangle, except where a
    // glyph reaches past it (the comma's tail below the descent).
    const float* rect = entry->GetTextRect();
    // The rectangle is used as x, y, width, height. The width check keeps an empty or collapsed
    // rectangle from making the inside and outside counts below meaningless.
    ASSERT_GT(rect[2], 100.0f);
    std::vector<Vector3> corners(mesh->GetVertexCount());
    mesh->GetPositions(corners.data());
    auto inQuad = [&](float lx, float ly)
    {
        // Vertices come four to a quad, with q and q + 2 as opposite corners, the smaller
        // coordinates first. Edges count as inside.
        for (size_t q = 0; q + 3 < corners.size(); q += 4)
            if (lx >= corners[q].x && lx <= corners[q + 2].x && ly >= corners[q].y && ly <= corners[q + 2].y)
                return true;
        return false;
    };
    int32_t litInside = 0, litOutside = 0, notBackgroundOutside = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
        {
            // Tests the pixel's centre in layout space: surface column 8 becomes 8 + 0.5 - 8 =
            // 0.5.
            const float lx = float(x) + 0.5f - 8.0f, ly = float(y) + 0.5f - 8.0f;
            const bool inside =
                lx >= rect[0] && lx <= rect[0] + rect[2] && ly >= rect[1] && ly <= rect[1] + rect[3];
            if (inside)
                litInside += lit(x, y);
            else
            {
                litOutside += lit(x, y);
                // A coloured pixel outside the rectangle is tolerated only if some glyph's quad
                // covers its centre.
                notBackgroundOutside += !background(x, y) && !inQuad(lx, ly);
            }
        }
    EXPECT_EQ(notBackgroundOutside, 0);
    // A few lit pixels may spill out, as the comma's do, but 3 outside would require more than 120
    // inside. With none outside, at least one must still be lit inside.
    EXPECT_GT(litInside, 40 * litOutside) << litInside << " lit inside, " << litOutside << " outside";

    // Every glyph's quad holds lit pixels; the blank between the words none.
    const DynamicArray<Vector2>& positions = entry->GetCharacterPositions();
    int32_t glyphs = 0;
    for (int32_t i = 0; i < int32_t(text.size()); ++i)
    {
        const char16_t ch = text[size_t(i)];
        // Skips the two tags and the space, which draw nothing, leaving the 11 letters and
        // punctuation marks counted at the end.
        if ((i >= 7 && i < 10) || i >= 15 || ch == u' ')
            continue;
        // Vertices are indexed by source character, tags included, so "w" at index 10 has its
        // corners at 40 and 42.
        const Vector3 topLeft = corners[size_t(4 * i)], bottomRight = corners[size_t(4 * i + 2)];
        int32_t count = 0;
        // Adding 8 returns to surface pixels. The casts truncate and the upper bound is exclusive,
        // so a right edge at 28.6 makes column 27 the last one counted. The range check below
        // keeps the lookup within the pixel array for quads that reach past the surface.
        for (int32_t y = int32_t(topLeft.y + 8); y < int32_t(bottomRight.y + 8); ++y)
            for (int32_t x = int32_t(topLeft.x + 8); x < int32_t(bottomRight.x + 8); ++x)
                if (x >= 0 && x < kWidth && y >= 0 && y < kHeight)
                    count += lit(x, y);
        EXPECT_GT(count, 3) << char(ch);
        ++glyphs;
    }
    EXPECT_EQ(glyphs, 11);
    // Positions 6 and 7 are the caret positions before and after the space. The scan drops a pixel
    // or so at each end, so that antialiased edges of the neighbouring glyphs do not count as lit.
    const int32_t blankLeft = int32_t(positions[6].x + 8), blankRight = int32_t(positions[7].x + 8);
    int32_t inBlank = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = blankLeft + 1; x < blankRight - 1; ++x)
            inBlank += lit(x, y);
    EXPECT_EQ(inBlank, 0);
}
} // namespace
