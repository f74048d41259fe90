// Texture storage, uploads, copies, sampling and deletion, on llvmpipe and
// on the recording table where the driver cannot show a case.

#include "GLMesaFixture.h"

#include <cstring>

namespace
{

// Tests texture work in two ways. Storage, upload and deletion run on the real driver and are
// checked by querying it or reading pixels back, while level counts, sparse pages, copies and
// sampling parameters are checked from recorded calls. Recording tests install the table and then
// call AnswerTextureCalls, which gives the listed calls a canned answer. Several tests edit the
// capability record after Start to choose the path taken.
constexpr GLenum kTextureMinFilter = 0x2801;
constexpr GLenum kTextureMaxLevel = 0x813D;
constexpr GLenum kTextureImmutableLevels = 0x82DF;
constexpr GLenum kTextureBinding2D = 0x8069;
constexpr GLenum kTextureBindingCube = 0x8514;
constexpr GLenum kActiveTexture = 0x84E0;
constexpr GLenum kNearest = 0x2600;
constexpr GLenum kNearestMipmapNearest = 0x2700;

class GLTexturesTest : public GLMesaFixture
{
protected:
    // The recorded value of the last glTexParameteri of a parameter (-1 when none).
    double LastParameter(GLenum name)
    {
        // GL is sent 0 as a real value in these tests, so -1 is what marks a parameter that was
        // never set.
        double value = -1;
        // Later calls overwrite earlier ones. The texture target is not compared, so a test clears
        // the table between textures.
        for (const auto& call : table.Named("glTexParameteri"))
            if (call.arguments[1] == double(name))
                value = call.arguments[2];
        return value;
    }
    // No texture call reaches the driver: only the calls are recorded.
    void AnswerTextureCalls()
    {
        for (const char* name : {"glTexParameteri", "glTexStorage2D", "glTexStorage3D", "glTexImage2D",
                                 "glTexImage3D", "glCompressedTexImage2D", "glCompressedTexImage3D",
                                 "glGenerateMipmap", "glGetTexParameteriv", "glCopyImageSubData"})
            table.answers[name] = 0;
    }
};

TEST_F(GLTexturesTest, LevelCountsFollowTheSmallestBlockOfTheRow)
{
    ASSERT_TRUE(Start(12));
    // A 256 x 256 texture has 9 levels down to 1 x 1. Stopping at 4 x 4 drops two of them (9 - 2 =
    // 7), at 8 x 8 three, and at 16 x 16 four. The drop is taken from the requested count, so row
    // 57 with 2 mips comes to 0 and is raised to 1.
    struct Case
    {
        int32_t row;
        int32_t kind;
        int32_t mips;
        int32_t levels;
    } cases[] = {
        {57, kGLTextureKind2D, 9, 7},   // ETC2 stops at 4x4
        {47, kGLTextureKind2D, 9, 6},   // PVRTC 4 bpp: 8x8 on 2D
        {47, kGLTextureKindCube, 9, 5}, // and 16x16 on the other kinds
        {45, kGLTextureKind2D, 9, 5},   // PVRTC 2 bpp: 16x16
        {3, kGLTextureKind2D, 9, 9},
        {57, kGLTextureKind2D, 2, 1},
        {3, kGLTextureKind2D, 1, 1},
    };
    table.Install(api);
    AnswerTextureCalls();
    for (const Case& c : cases)
    {
        table.Clear();
        EXPECT_EQ(api.CreateTexture(7, c.kind, c.row, c.mips, 256, 256, 1), c.levels) << c.row << " " << c.kind;
        // The maximum level must match the levels that exist. Otherwise GL would treat a mipmapped
        // texture with a missing tail as incomplete.
        EXPECT_EQ(LastParameter(kTextureMaxLevel), c.levels - 1) << c.row;
        // The filter follows the requested mips, not the reduced count: row 57 with 2 mips ends
        // with one level and still gets the mipmap filter.
        EXPECT_EQ(LastParameter(kTextureMinFilter), double(c.mips < 2 ? kNearest : kNearestMipmapNearest));
    }
}

TEST_F(GLTexturesTest, ImmutableStorageIsMadeOnceAndTheUnitGetsItsTextureBack)
{
    ASSERT_TRUE(Start(12));
    ASSERT_TRUE(caps.textureStorage);
    const GLuint other = api.GenTexture();
    // Creation has to bind the new texture. Another one is put on the unit first, to show that it
    // is there again afterwards.
    api.BindTextureToUnit(0, other, kGLTextureKind2D);
    GLuint name = api.GenTexture();
    EXPECT_EQ(api.CreateTexture(name, kGLTextureKind2D, 57, 9, 256, 256, 1), 7);
    GLint bound = 0;
    api.gl.glGetIntegerv(kTextureBinding2D, &bound);
    EXPECT_EQ(GLuint(bound), other);
    // The driver and the cached binding are both checked, since a mismatch would make a later bind
    // be skipped wrongly.
    EXPECT_EQ(api.GetBoundTexture(0), other);

    // glGetTexParameteriv reads whatever is bound, so the new texture has to be on the active
    // unit.
    api.BindTextureToUnit(0, name, kGLTextureKind2D);
    GLint maxLevel = 0, levels = 0;
    api.gl.glGetTexParameteriv(gl::kTexture2D, kTextureMaxLevel, &maxLevel);
    api.gl.glGetTexParameteriv(gl::kTexture2D, kTextureImmutableLevels, &levels);
    EXPECT_EQ(maxLevel, 6);
    EXPECT_EQ(levels, 7);

    // A second creation over the immutable storage changes nothing.
    table.Install(api);
    // GL rejects a second glTexStorage2D on immutable storage. The call must notice this, send
    // nothing and still return the level count, 7.
    EXPECT_EQ(api.CreateTexture(name, kGLTextureKind2D, 57, 9, 256, 256, 1), 7);
    EXPECT_EQ(table.Count("glTexParameteri"), 0);
    EXPECT_EQ(table.Count("glTexStorage2D"), 0);
    table.Uninstall();
    EXPECT_EQ(Error(), gl::kNoError);
    api.DeleteTexture(name);
    // Deletion overwrites the caller's variable, so the old name cannot be used by mistake.
    EXPECT_EQ(name, kDeletedGLName);
}

TEST_F(GLTexturesTest, UploadedLevelsReachTheTexture)
{
    ASSERT_TRUE(Start(12));
    // Row 3 (RGBA8) without storage, so the levels go through glTexImage2D.
    caps.textureStorage = false;
    // The enum tables are built from the capabilities, so they have to be built again after
    // storage is switched off.
    api.GetEnumTables().Build(caps, featureLevel);
    GLuint name = api.GenAndCreateTexture(kGLTextureKind2D, 3, 2, 2, 2, 1);
    const uint8_t level0[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t level1[4] = {40, 41, 42, 43};
    api.UploadTextureLevel(name, kGLTextureKind2D, 0, 3, 0, 2, 2, 1, 16, level0);
    api.UploadTextureLevel(name, kGLTextureKind2D, 0, 3, 1, 1, 1, 1, 4, level1);
    const uint8_t patch[4] = {99, 98, 97, 96};
    // The patch covers the texel at x 1, y 1. In a 2 x 2 RGBA8 level that is byte (1 * 2 + 1) * 4
    // = 12, so the first 12 bytes must keep the uploaded values.
    api.UpdateTextureRegion(name, kGLTextureKind2D, 3, 0, 1, 1, 0, 1, 1, 1, 4, patch);

    GLContextName framebuffer = api.GenFramebuffer();
    api.BindFramebuffer(0, framebuffer);
    api.BindFramebuffer(1, framebuffer);
    uint8_t pixels[16] = {};
    for (int level = 0; level < 2; ++level)
    {
        api.gl.glFramebufferTexture2D(gl::kReadFramebuffer, 0x8CE0, gl::kTexture2D, name, level);
        // The read size halves with the level: 2 x 2 for level 0, 1 x 1 for level 1.
        api.gl.glReadPixels(0, 0, 2 >> level, 2 >> level, 0x1908, gl::kUnsignedByte, pixels);
        if (level == 0)
        {
            EXPECT_EQ(std::memcmp(pixels, level0, 12), 0);
            EXPECT_EQ(std::memcmp(pixels + 12, patch, 4), 0);
        }
        else
            EXPECT_EQ(std::memcmp(pixels, level1, 4), 0);
    }
    api.DeleteFramebuffer(framebuffer, {0, uintptr_t(-1)});
    api.DeleteTexture(name);
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLTexturesTest, DeletingABoundTextureLeavesItsUnitsEmptyWithTheirKinds)
{
    ASSERT_TRUE(Start(12));
    GLuint name = api.GenTexture();
    const GLuint keep = api.GenTexture();
    api.BindTextureToUnit(0, name, kGLTextureKind2D);
    api.BindTextureToUnit(5, name, kGLTextureKindCube);
    api.BindTextureToUnit(2, keep, kGLTextureKind2D);
    // Unit 3 does not hold the doomed texture. Deletion has to empty units 0 and 5 and still end
    // with unit 3 active, in the cache and in the driver.
    api.SetActiveTextureUnit(3);
    api.DeleteTexture(name);
    EXPECT_EQ(api.GetActiveTextureUnit(), 3);
    EXPECT_EQ(api.GetBoundTexture(0), 0u);
    EXPECT_EQ(api.GetBoundTexture(5), 0u);
    EXPECT_EQ(api.GetBoundTexture(2), keep);
    GLint value = 0;
    api.gl.glGetIntegerv(kActiveTexture, &value);
    EXPECT_EQ(GLenum(value), gl::kTexture0 + 3);
    api.gl.glActiveTexture(gl::kTexture0 + 5);
    api.gl.glGetIntegerv(kTextureBindingCube, &value);
    EXPECT_EQ(value, 0);
    // The raw glActiveTexture calls bypass the cached unit, so the driver is put back to unit 3 to
    // agree with it.
    api.gl.glActiveTexture(gl::kTexture0 + 3);
    // Both "no texture" names are left alone.
    GLuint none = 0;
    table.Install(api);
    // Zero and the marker written by the earlier deletion both count as no texture, and the zero
    // is not replaced by the marker.
    api.DeleteTexture(none);
    api.DeleteTexture(name);
    EXPECT_EQ(table.Count("glDeleteTextures"), 0);
    EXPECT_EQ(none, 0u);
}

// The recorded fake of the driver's page-size and sparse-level answers.
GLint s_PageSize = 256;
GLint s_SparseLevels = 3;
// Every query gets the same number, so page width and page height both come out as 256.
void FakeGetInternalformativ(GLenum, GLenum, GLenum, GLsizei, GLint* params)
{
    *params = s_PageSize;
}
void FakeGetTexParameteriv(GLenum, GLenum, GLint* value)
{
    *value = s_SparseLevels;
}

TEST_F(GLTexturesTest, ASparseTextureNeedsWholePages)
{
    ASSERT_TRUE(Start(12));
    table.Install(api);
    AnswerTextureCalls();
    // The canned answer has to go, so that the sparse level count comes from the fake installed
    // below.
    table.answers.erase("glGetTexParameteriv");
    GetRecordedRealFunctions().glGetInternalformativ = &FakeGetInternalformativ;
    GetRecordedRealFunctions().glGetTexParameteriv = &FakeGetTexParameteriv;
    LogCapture log;
    GLint pageWidth = 0, pageHeight = 0, levels = 0;
    // 1000 is not a multiple of 256, so the request fails although the height of 512 is exactly
    // two pages. The refusal comes before any storage is made.
    EXPECT_FALSE(api.CreateSparseTexture(kGLTextureKind2D, 3, 5, 1000, 512, pageWidth, pageHeight, levels));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("256 x 256, texture 1000 x 512"), std::string::npos);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_EQ(table.Count("glTexStorage2D"), 0);

    // Whole pages: storage, and the mip tail below the sparse levels committed once.
    EXPECT_TRUE(api.CreateSparseTexture(kGLTextureKind2D, 3, 5, 1024, 512, pageWidth, pageHeight, levels));
    EXPECT_EQ(levels, 3);
    ASSERT_EQ(table.Count("glTexStorage2D"), 1);
    EXPECT_EQ(table.Named("glTexStorage2D")[0].arguments[1], 5);
    ASSERT_EQ(table.Count("glTexPageCommitment"), 1);
    // Levels 0 to 2 are sparse, so the tail begins at level 3, whose size is 1024 >> 3 = 128 by
    // 512 >> 3 = 64. Committing that one level commits the whole tail, level 4 included.
    EXPECT_EQ(table.Named("glTexPageCommitment")[0].arguments,
              (std::vector<double>{double(gl::kTexture2D), 3, 0, 0, 0, 128, 64, 1, 1}));
}

TEST_F(GLTexturesTest, LevelCopiesHalveTheirSizeDownToOneTexel)
{
    ASSERT_TRUE(Start(12));
    caps.copyImage = true;
    table.Install(api);
    AnswerTextureCalls();
    // Arguments 12 to 14 of glCopyImageSubData are width, height and depth. The lambda also clears
    // the table, so each use sees only the copies made since the last.
    auto sizes = [this]
    {
        std::vector<std::vector<double>> out;
        for (const auto& call : table.Named("glCopyImageSubData"))
            out.push_back({call.arguments[12], call.arguments[13], call.arguments[14]});
        table.Clear();
        return out;
    };
    GLTextureCopyPoint source{1, kGLTextureKind2D, 0, 0, 0, 0, 0};
    GLTextureCopyPoint destination{2, kGLTextureKind2D, 0, 1, 8, 8, 0};
    api.CopyTextureLevels(source, destination, 1, 3, 64, 64, 1);
    EXPECT_EQ(sizes(), (std::vector<std::vector<double>>{{64, 64, 1}, {32, 32, 1}, {16, 16, 1}}));
    api.CopyTextureLevels(source, destination, 1, 4, 4, 4, 1);
    // Halving 1 would give 0, so the fourth level stays at 1 x 1.
    EXPECT_EQ(sizes(), (std::vector<std::vector<double>>{{4, 4, 1}, {2, 2, 1}, {1, 1, 1}, {1, 1, 1}}));
    // Layers step the slice; a volume destination halves its depth too.
    source.layer = 2;
    destination = {2, kGLTextureKind3D, 0, 0, 0, 0, 4};
    api.CopyTextureLevels({1, kGLTextureKind2DArray, 2, 0, 0, 0, 0}, destination, 1, 2, 8, 8, 8);
    const auto calls = table.Named("glCopyImageSubData");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arguments[5], 2);  // source slice
    EXPECT_EQ(calls[0].arguments[11], 4); // destination slice from z
    // The depth of the volume goes from 8 to 4 at the second level, where the layer count of an
    // array would stay the same.
    EXPECT_EQ(calls[1].arguments[14], 4);
    table.Clear();
    caps.copyImage = false;
    api.CopyTextureLevels(source, destination, 1, 3, 64, 64, 1);
    // Without the capability nothing is sent.
    EXPECT_EQ(table.Count("glCopyImageSubData"), 0);
}

TEST_F(GLTexturesTest, CompressedVolumeDataIsRefusedWhole)
{
    ASSERT_TRUE(Start(12));
    table.Install(api);
    AnswerTextureCalls();
    LogCapture log;
    const uint8_t data[64] = {};
    // The whole upload and the region update each log one line and return before any GL call, even
    // a bind.
    api.UploadTextureLevel(3, kGLTextureKind3D, 0, 57, 0, 8, 8, 4, 64, data);
    api.UpdateTextureRegion(3, kGLTextureKind3D, 57, 0, 0, 0, 0, 8, 8, 4, 64, data);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_TRUE(table.Names().empty());
}

TEST_F(GLTexturesTest, SamplingParametersFollowTheCodes)
{
    ASSERT_TRUE(Start(12));
    caps.maxAnisotropy = 8.0f;
    caps.srgbDecode = true;
    table.Install(api);
    AnswerTextureCalls();
    // The float setter is not among the calls answered by AnswerTextureCalls, so it gets its own
    // answer here.
    table.answers["glTexParameterf"] = 0;
    // Compare code 0 turns on comparison with GL_LEQUAL (0x0203), and the final 1 makes sampling
    // skip the sRGB decode (0x8A4A). The requested anisotropy of 16 is above the limit of 8 set
    // earlier.
    api.SetTextureSampling(kGLTextureKind2D, 2, 0, 16, -0.5f, true, 0, 1);
    EXPECT_EQ(LastParameter(0x884C), double(0x884E)); // compare against the reference
    EXPECT_EQ(LastParameter(0x884D), double(0x0203));
    EXPECT_EQ(LastParameter(0x8A48), double(0x8A4A));
    EXPECT_EQ(LastParameter(kTextureMinFilter), double(GetGLMinificationFilter(2, true)));
    const auto floats = table.Named("glTexParameterf");
    ASSERT_EQ(floats.size(), 2u);
    EXPECT_EQ(floats[0].arguments[2], 8.0); // anisotropy capped at the maximum
    EXPECT_EQ(floats[1].arguments[2], -0.5);
    table.Clear();
    // Compare code 1 sends an explicit 0, which turns comparison off.
    api.SetTextureSampling(kGLTextureKind2D, 0, 0, 0, 0.0f, false, 1, 0);
    EXPECT_EQ(LastParameter(0x884C), 0.0);
    EXPECT_EQ(table.Count("glTexParameterf"), 1);
    table.Clear();
    // Any mode already set must survive compare code 7: the parameter is not sent at all, which
    // shows as -1 and not as 0.
    api.SetTextureSampling(kGLTextureKind2D, 0, 0, 0, 0.0f, false, 7, 0);
    EXPECT_EQ(LastParameter(0x884C), -1.0);
}

} // namespace
