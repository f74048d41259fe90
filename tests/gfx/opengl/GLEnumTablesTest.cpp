/*
 * Checks the tables that turn engine format, target and state numbers into GL enums for a given
 * set of capabilities and a level. Most tests build their tables through one helper with generous
 * defaults and switch single capabilities to see which rows change. A format look-up takes two
 * steps: the engine format gives a row index, and the row holds the GL names, flags and sizes. Row
 * contents vary with the capabilities while the index stays the same. The last test covers the
 * free functions, which need no build.
 */
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/GLCapabilities.h"

#include <gtest/gtest.h>

namespace
{

// The optional tune function runs after the defaults are set and before the build, so it can
// override any of them. It is a plain function pointer, which is why the lambdas passed in capture
// nothing.
GLEnumTables Build(int32_t level, void (*tune)(GLCaps&) = nullptr)
{
    GLCaps caps;
    // Texture storage is off by default at level 1 only; a test that depends on it there sets it
    // explicitly.
    caps.textureStorage = level != 1;
    caps.srgbTextures = true;
    caps.separateReadDrawFramebuffers = true;
    caps.textures3D = caps.textures2DArray = caps.texturesCubeArray = true;
    caps.channelOrderMode = 2;
    if (tune)
        tune(caps);
    GLEnumTables tables;
    tables.Build(caps, level);
    return tables;
}

TEST(GLEnumTables, EveryTextureAndRenderTextureFormatMapsToItsRow)
{
    // The position is the engine's format number and the value is its row, with 0 for formats that
    // have none. For example, position 3 holds 1 and position 34 holds 55. Several formats may
    // share a row: positions 48 to 53 and 54 to 59 both run from 67 to 77.
    const int32_t texture[kGLTextureFormatMapSize] = {
        0,  13, 18, 1,  3,  9,  25, 15, 5,  14, 34, 36, 38, 17, 7,  19, 20, 21, 22, 23, 25,
        0,  0,  24, 42, 43, 40, 41, 0,  0,  45, 49, 47, 51, 55, 53, 54, 0,  0,  0,  0,  63,
        64, 65, 66, 57, 59, 61, 67, 69, 71, 73, 75, 77, 67, 69, 71, 73, 75, 77, 0,  0};
    // Position 21 holds -1 instead of 0, so callers have to handle a negative row before they use
    // it as an index.
    const int32_t render[kGLRenderTextureFormatMapSize] = {3,  0,  21, 0,  15, 17, 16, 0,  11, 0,  0, 25,
                                                           23, 20, 22, 19, 12, 29, 28, 27, 7,  -1, 26};
    const GLEnumTables tables = Build(12);
    for (int i = 0; i < kGLTextureFormatMapSize; ++i)
        EXPECT_EQ(tables.GetTextureFormatRow(i, false), texture[i]) << "texture format " << i;
    for (int i = 0; i < kGLRenderTextureFormatMapSize; ++i)
        EXPECT_EQ(tables.GetRenderTextureFormatRow(i, false), render[i]) << "render-texture format " << i;
    // Asking for the sRGB variant must not disturb the -1, so the partner look-up has to leave it
    // alone.
    EXPECT_EQ(tables.GetRenderTextureFormatRow(21, true), -1);
    EXPECT_EQ(tables.GetDepthFormatRow(1), 30);
    EXPECT_EQ(tables.GetDepthFormatRow(2), 31);
    // The map has 62 entries, so 62 is the first index past its end. That and a negative index
    // both give row 0 instead of reading outside the array.
    EXPECT_EQ(tables.GetTextureFormatRow(62, false), 0);
    EXPECT_EQ(tables.GetTextureFormatRow(-1, true), 0);
}

TEST(GLEnumTables, SeventyNineRowsWithTheirSizesAndFlags)
{
    const GLEnumTables tables = Build(12);
    const GLFormatRow& zero = tables.GetFormatRow(0);
    // Joining the fields with OR gives zero only if each of them is zero, so one comparison covers
    // the whole empty row.
    EXPECT_EQ(zero.internalFormat | zero.format | zero.type | zero.flags | zero.bytes, 0u);
    EXPECT_EQ(tables.GetFormatRow(kGLFormatRowCount - 1).internalFormat, 0x93DDu);
    EXPECT_EQ(tables.GetFormatRow(kGLFormatRowCount).internalFormat, 0u); // out of range reads row 0
    struct Case
    {
        int row;
        GLenum internal, format, type;
        uint32_t flags, swizzle, bytes;
    } cases[] = {
        {1, 0x8051, 0x1907, 0x1401, 4, 3, 3},
        {3, 0x8058, 0x1908, 0x1401, 4, 4, 4},
        {21, 0x881A, 0x1908, 0x140B, 64 | 4, 4, 8},
        {25, 0x8814, 0x1908, 0x1406, 32 | 4, 4, 16},
        {29, 0x8D82, 0x8D99, 0x1404, 128 | 4, 4, 16},
        {34, 0x83F0, 0, 0, 1 | 4, 3, 8},
        {45, 0x8C01, 0, 0, 1 | 4, 3, 32},
        {55, 0x9274, 0, 0, 1 | 2 | 4, 3, 8},
        {61, 0x9278, 0, 0, 1 | 2 | 4, 4, 16},
        {78, 0x93DD, 0, 0, 1 | 4, 4, 16},
    };
    for (const Case& c : cases)
    {
        const GLFormatRow& r = tables.GetFormatRow(c.row);
        EXPECT_EQ(r.internalFormat, c.internal) << c.row;
        EXPECT_EQ(r.format, c.format) << c.row;
        EXPECT_EQ(r.type, c.type) << c.row;
        EXPECT_EQ(r.flags, c.flags) << c.row;
        EXPECT_EQ(r.swizzle, c.swizzle) << c.row;
        EXPECT_EQ(r.bytes, c.bytes) << c.row;
    }
    EXPECT_TRUE(tables.FormatIsFloat(17));
    EXPECT_TRUE(tables.FormatIsFloat(6));
    EXPECT_FALSE(tables.FormatIsFloat(4));
    // Row 3 has an sRGB partner in row 4. Row 12 has none and maps to itself, so the call can be
    // made for any of these rows without a check beforehand.
    EXPECT_EQ(GetSrgbFormatRow(3), 4);
    EXPECT_EQ(GetSrgbFormatRow(12), 12);
    // Here 4 is a texture format, not a row: format 4 maps to row 3, and the sRGB request moves
    // that on to its partner, row 4.
    EXPECT_EQ(tables.GetTextureFormatRow(4, true), 4);
}

TEST(GLEnumTables, EmbeddedTwoWithoutStorageCreatesUnsizedFormats)
{
    const GLEnumTables tables = Build(1, [](GLCaps& caps) { caps.textureStorage = false; });
    const int32_t row = tables.GetTextureFormatRow(3, false);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(tables.GetFormatRow(row).internalFormat, 0x8051u);
    // The row keeps the sized name 0x8051, but creation has to use the unsized one: ES 2.0 wants
    // the internal format of glTexImage2D to equal the format argument.
    EXPECT_EQ(tables.GetCreationInternalFormat(row), 0x1907u); // GL_RGB
    EXPECT_EQ(tables.GetFormatRow(row).flags & kGLFormatImmutableStorage, 0u);
    // Compressed rows keep their names.
    EXPECT_EQ(tables.GetCreationInternalFormat(34), 0x83F0u);
    // With storage the sized format stays.
    const GLEnumTables sized = Build(1, [](GLCaps& caps) { caps.textureStorage = true; });
    EXPECT_EQ(sized.GetCreationInternalFormat(1), 0x8051u);
    // Half floats are the embedded enum at level 1.
    EXPECT_EQ(tables.GetFormatRow(19).type, 0x8D61u);
    EXPECT_EQ(tables.GetVertexComponentType(1), 0x8D61u);
    // Storage is on in these tables and the enum is the same, so the half-float type depends on
    // the level and not on how textures are created.
    EXPECT_EQ(sized.GetVertexComponentType(1), 0x8D61u);
    EXPECT_EQ(Build(2).GetVertexComponentType(1), 0x140Bu);
}

TEST(GLEnumTables, SrgbWithUnsizedFormatsUsesTheUnsizedSrgbNames)
{
    const GLEnumTables tables = Build(1, [](GLCaps& caps) { caps.textureStorage = false; });
    EXPECT_EQ(tables.GetFormatRow(4).internalFormat, 0x8C42u); // GL_SRGB_ALPHA
    // The format field changes along with the internal format, since the two must match when an
    // unsized sRGB texture is specified on ES 2.0.
    EXPECT_EQ(tables.GetFormatRow(4).format, 0x8C42u);
    EXPECT_EQ(tables.GetFormatRow(2).internalFormat, 0x8C40u); // GL_SRGB
    const GLEnumTables noSrgb = Build(1,
                                      [](GLCaps& caps)
                                      {
                                          caps.textureStorage = false;
                                          caps.srgbTextures = false;
                                      });
    EXPECT_EQ(noSrgb.GetFormatRow(4).format, 0x1908u);
    // Without sRGB textures the row falls back to the linear name that row 34 has, so a texture
    // can still be created through the sRGB row.
    EXPECT_EQ(noSrgb.GetFormatRow(35).internalFormat, 0x83F0u);
    EXPECT_EQ(tables.GetFormatRow(35).internalFormat, 0x8C4Cu);
    EXPECT_EQ(Build(12).GetFormatRow(4).internalFormat, 0x8C43u);
}

TEST(GLEnumTables, FormatThirtyFourIsEtc1OnlyAtLevelOne)
{
    // Texture format 34 leads to row 55 at each level tested; what changes is the content of that
    // row, 0x8D64 at level 1 and 0x9274 above it.
    EXPECT_EQ(Build(1).GetFormatRow(Build(1).GetTextureFormatRow(34, false)).internalFormat, 0x8D64u);
    for (int32_t level : {2, 4, 5, 12})
        EXPECT_EQ(Build(level).GetFormatRow(55).internalFormat, 0x9274u) << level;
    EXPECT_EQ(Build(12).GetFormatRow(56).internalFormat, 0x9275u);
}

TEST(GLEnumTables, StorageRulesOfCompressedFamilies)
{
    const GLEnumTables tables = Build(12,
                                      [](GLCaps& caps)
                                      {
                                          caps.excludeS3TCFromStorage = true;
                                          caps.excludeETCFromStorage = true;
                                      });
    // The exclusions remove only the storage flag. The rows stay compressed and usable, but such
    // textures have to be created level by level.
    EXPECT_EQ(tables.GetFormatRow(34).flags, kGLFormatCompressed);
    // The stop at 4x4 is a separate flag and survives the exclusion. Row 40 belongs to neither
    // excluded family and keeps its storage.
    EXPECT_EQ(tables.GetFormatRow(62).flags, kGLFormatCompressed | kGLFormatStopsAt4x4);
    EXPECT_EQ(tables.GetFormatRow(40).flags, kGLFormatCompressed | kGLFormatImmutableStorage);
    // Row 13: the alpha stand-in, with storage only where swizzles or BGRA exist.
    EXPECT_EQ(tables.GetFormatRow(13).internalFormat, 0x8229u);
    const GLEnumTables alpha = Build(12, [](GLCaps& caps) { caps.channelOrderMode = 0; });
    EXPECT_EQ(alpha.GetFormatRow(13).internalFormat, 0x1906u);
    EXPECT_EQ(alpha.GetFormatRow(13).flags, 0u);
    // The BGRA pair.
    const GLEnumTables bgra = Build(2, [](GLCaps& caps) { caps.channelOrderMode = 1; });
    // Mode 1 changes both names on the embedded level 2, whereas desktop level 12 below keeps the
    // ordinary internal format 0x8058.
    EXPECT_EQ(bgra.GetFormatRow(7).internalFormat, 0x93A1u);
    EXPECT_EQ(bgra.GetFormatRow(7).format, 0x80E1u);
    EXPECT_EQ(Build(12, [](GLCaps& caps) { caps.channelOrderMode = 1; }).GetFormatRow(7).internalFormat,
              0x8058u);
    EXPECT_EQ(Build(12).GetFormatRow(7).format, 0x1908u);
}

TEST(GLEnumTables, DepthRowsFollowTheDepthCapabilities)
{
    EXPECT_EQ(Build(12, [](GLCaps& c) { c.packedDepthStencil = true; }).GetFormatRow(31).internalFormat,
              0x88F0u);
    // Without a packed format, row 31 takes the best depth-only name instead, so asking for depth
    // with stencil does not guarantee a stencil here.
    const GLEnumTables depth24 = Build(1, [](GLCaps& c) { c.depth24 = true; });
    EXPECT_EQ(depth24.GetFormatRow(31).internalFormat, 0x81A6u);
    EXPECT_EQ(depth24.GetFormatRow(31).type, 0x1401u);
    // With neither packed nor 24-bit depth, both depth rows end up on the same non-linear format.
    const GLEnumTables plain = Build(1, [](GLCaps& c) { c.nonLinearDepth = true; });
    EXPECT_EQ(plain.GetFormatRow(30).internalFormat, 0x8E2Cu);
    EXPECT_EQ(plain.GetFormatRow(31).internalFormat, 0x8E2Cu);
    EXPECT_TRUE(plain.FormatHasStencil(0) == false);
}

TEST(GLEnumTables, MissingTextureKindsAndSeparateTargets)
{
    const GLEnumTables none = Build(1,
                                    [](GLCaps& caps)
                                    {
                                        caps.textures3D = caps.textures2DArray = caps.texturesCubeArray =
                                            false;
                                        caps.separateReadDrawFramebuffers = false;
                                    });
    EXPECT_EQ(none.GetTarget(2), 0x0DE1u);
    // A texture kind the context lacks gives kNoGLTarget, while the 2D and cube targets remain,
    // since they do not depend on these three capabilities.
    EXPECT_EQ(none.GetTarget(3), kNoGLTarget);
    EXPECT_EQ(none.GetTarget(4), 0x8513u);
    EXPECT_EQ(none.GetTarget(5), kNoGLTarget);
    EXPECT_EQ(none.GetTarget(6), kNoGLTarget);
    // Without separate bindings, indices 0 and 1 both mean the single framebuffer target, so
    // binding one also replaces the other. The full build below gives two different targets.
    EXPECT_EQ(none.GetTarget(0), 0x8D40u);
    EXPECT_EQ(none.GetTarget(1), 0x8D40u);
    const GLEnumTables all = Build(12);
    EXPECT_EQ(all.GetTarget(0), 0x8CA9u);
    EXPECT_EQ(all.GetTarget(1), 0x8CA8u);
    EXPECT_EQ(all.GetTarget(6), 0x9009u);
    EXPECT_EQ(all.GetBufferTarget(9), 0x92C0u);
    EXPECT_EQ(all.GetLabelNamespace(0), 0x9151u);
    EXPECT_EQ(all.GetLabelNamespace(9), 0x8D40u);
}

TEST(GLEnumTables, FixedTables)
{
    EXPECT_EQ(GetGLShaderStageIndex(0x8B30), 4u); // fragment
    EXPECT_EQ(GetGLShaderStageType(1), 0x8E88u);     // hull: tessellation control
    // An unknown shader type yields kNoGLTarget and not an index, so the result has to be compared
    // before it is used to address anything.
    EXPECT_EQ(GetGLShaderStageIndex(0x1234), kNoGLTarget);
    EXPECT_EQ(GetGLCompareFunction(4), 0x0203u);
    EXPECT_EQ(GetGLBlendFactor(10), 0x0303u);
    EXPECT_EQ(GetGLBlendEquation(2), 0x800Bu);
    EXPECT_EQ(GetGLBlendEquation(21), 0x9294u);
    // Zero marks a blend equation without a GL counterpart. Two lines down zero is a real answer,
    // because GL_POINTS has the value 0.
    EXPECT_EQ(GetGLBlendEquation(10), 0u);
    EXPECT_EQ(GetGLTopology(2), 0x0004u);
    EXPECT_EQ(GetGLTopology(5), 0x0000u);
    EXPECT_EQ(GetGLCapability(4), 0x0B71u);
    EXPECT_EQ(GetGLMinificationFilter(2, true), 0x2703u);
    EXPECT_EQ(GetGLWrapMode(1), 0x812Fu);
    // The fourth entry is the source of alpha, here the red channel: a one-channel texture can
    // thus be sampled as if it held alpha.
    EXPECT_EQ(GetSwizzlePattern(7)[3], 0x1903);
    // Every kind, count and type gives a different format byte.
    bool seen[256] = {};
    for (int kind = 0; kind < 3; ++kind)
        for (int components = 1; components <= 4; ++components)
            for (int type = 0; type < 5; ++type)
            {
                const uint8_t code =
                    uint8_t(GetGLAttributeKindCode(kind) | GetGLAttributeComponentCode(components) |
                            GetGLAttributeTypeCode(type));
                EXPECT_FALSE(seen[code]);
                seen[code] = true;
            }
}

} // namespace
