// The cube-map filter passes on the recording device: which faces and levels
// they draw, their missing shaders, the glossy level-of-detail rule, the blend
// factor and the device frame they open.
#include "BlitTestSupport.h"
#include "gfx/lights/environment/CubeMapFilter.h"

#include <string>
#include <vector>

// Each test runs with render-texture mip maps reported as supported and with the filter materials
// reset before and after it, so a material made by one test can't serve the next. The capability
// flag belongs to global state, so its old value is kept in m_Mips and put back at the end.
class CubeMapFilterTest : public BlitFixture
{
protected:
    void SetUp() override
    {
        BlitFixture::SetUp();
        m_Mips = GetGraphicsCaps().supportsRenderTextureMipMaps;
        GetGraphicsCaps().supportsRenderTextureMipMaps = true;
        ResetCubeFilterMaterials();
        SetThreadGraphicsDevice(&device);
    }
    void TearDown() override
    {
        ResetCubeFilterMaterials();
        BlitFixture::TearDown();
        GetGraphicsCaps().supportsRenderTextureMipMaps = m_Mips;
    }
    // The filter shaders under their stored names.
    void InstallFilterShaders(bool withBlend = true)
    {
        // A shader is entered in the options' table under its instance id, which is read from a
        // throwaway material made with that shader name. The entries are written directly, so the
        // name index has to be rebuilt once they are in. Without withBlend the blend shader stays
        // unknown while the two others are found.
        m_Options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, m_Options);
        std::vector<const char*> names = {kCubeMipFilterShaderName, kCubeCopyShaderName};
        if (withBlend)
            names.push_back(kCubeBlendShaderName);
        for (const char* name : names)
            m_Options->GetShaderTable().entries[MaterialWithPasses(1, name)->GetShader()->GetInstanceId()] = name;
        m_Options->GetShaderTable().RebuildNameIndex();
    }
    RenderTexture* MakeCube(int32_t size)
    {
        // The mip count is updated last, once the texture is a cube with mip maps switched on. A
        // width of 8 gives levels 0 to 3, a width of 1 only level 0.
        RenderTexture* cube = MakeTexture(size, size);
        cube->SetDimension(kTexDimCube);
        cube->SetUseMipMap(true);
        cube->UpdateTexelSizeAndMipCount(true);
        return cube;
    }
    // Per draw, the face and level bound for it.
    std::vector<std::pair<int32_t, int32_t>> Draws()
    {
        // Replays the call log: the nth SetRenderTargetsDesc is paired with the nth recorded
        // setup, and an ImmediateBegin takes the latest one. The pairing is by position only, so
        // both records must start at the same point.
        std::vector<std::pair<int32_t, int32_t>> draws;
        RenderTargetSetup last = {};
        size_t bound = 0;
        const std::vector<RenderTargetSetup> setups = device.bound;
        for (const auto& call : device.Calls())
        {
            if (call.name == "SetRenderTargetsDesc" && bound < setups.size())
                last = setups[bound++];
            if (call.name == "ImmediateBegin")
                draws.push_back({last.cubeFace, last.mipLevel});
        }
        return draws;
    }
    bool m_Mips = false;
};

TEST_F(CubeMapFilterTest, OneFaceOfOneLevelDrawsOnceAndLeavesTheChainUnfinished)
{
    InstallFilterShaders();
    RenderTexture* cube = MakeCube(2);
    RenderTexture* scratch = MakeCube(2);
    device.ClearCalls();
    // Mask 1 picks face 0, and level 1 is the 1 x 1 end of a cube of width 2. The last level is
    // reached, but not on face 5, so the answer is 0 and the filter mode stays 0.
    EXPECT_EQ(FilterCubeMipChain(cube, scratch, false, 1, 1, 1, false), 0);
    // The one filter draw into the scratch, and its copy back into the cube.
    EXPECT_EQ(Draws(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 1}}));
    EXPECT_EQ(cube->GetSamplerSettings().filterMode, 0);

    device.ClearCalls();
    EXPECT_EQ(FilterCubeMipChain(cube, cube, false, 1, 1, 1, false), 0);
    EXPECT_EQ(Draws(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}})) << "in place: no copy back";

    // 63 sets the bits of faces 0 to 5, and -1 puts no limit on the levels, so this call completes
    // the chain and the filter mode turns to 2.
    EXPECT_EQ(FilterCubeMipChain(cube, scratch, false, 63, 1, -1, false), 1) << "face 5 reached the 1 x 1 level";
    EXPECT_EQ(cube->GetSamplerSettings().filterMode, 2);
}

TEST_F(CubeMapFilterTest, ACubeOfWidthOneDrawsNothingAndKeepsPointFiltering)
{
    InstallFilterShaders();
    RenderTexture* cube = MakeCube(1);
    RenderTexture* scratch = MakeCube(1);
    device.ClearCalls();
    // Filtering starts at level 1, which a cube of width 1 doesn't have, so even the full mask
    // with no level limit leads to no draw.
    EXPECT_EQ(FilterCubeMipChain(cube, scratch, false, 63, 1, -1, true), 0);
    EXPECT_EQ(device.Count("ImmediateBegin"), 0u);
    EXPECT_EQ(cube->GetSamplerSettings().filterMode, 0);
}

TEST_F(CubeMapFilterTest, TheFinishedChainIsCopiedWholeAndMadeGlossyAndAnswersFaceFive)
{
    InstallFilterShaders();
    RenderTexture* cube = MakeCube(8);
    RenderTexture* scratch = MakeCube(8);
    for (uint32_t mask : {63u, 31u})
    {
        device.ClearCalls();
        // 31 is 63 without bit 5, so face 5 is left out and the answer stays 0 although five faces
        // went through the same passes.
        EXPECT_EQ(FilterCubeMipChain(cube, scratch, true, mask, 2, -1, true), mask == 63 ? 1 : 0) << mask;
        const int32_t faces = mask == 63 ? 6 : 5;
        // Levels 2 and 3 filtered; levels 0, 1 (below the first) and 2 copied
        // into the scratch; levels 1 to 3 made glossy.
        EXPECT_EQ(device.Count("ImmediateBegin"), size_t(faces * (2 + 3 + 3))) << mask;
    }
}

TEST_F(CubeMapFilterTest, MissingArgumentsOrShadersGiveMinusOne)
{
    RenderTexture* cube = MakeCube(8);
    LogCapture log;
    // This has to come before InstallFilterShaders, since the missing shader is the case under
    // test.
    EXPECT_EQ(FilterCubeMipChain(cube, cube, false, 63, 1, -1, false), -1);
    EXPECT_TRUE(Logged("filter shader is missing"));
    EXPECT_FALSE(BlendCubeTextures(cube, cube, 0.5f, cube));
    InstallFilterShaders(false);
    EXPECT_EQ(FilterCubeMipChain(nullptr, cube, false, 63, 1, -1, false), -1);
    EXPECT_FALSE(BlendCubeTextures(cube, cube, 0.5f, cube)) << "the blend shader alone is missing";
}

TEST_F(CubeMapFilterTest, ADeviceFrameIsOpenedWhenNoneIsAndClosedAgain)
{
    InstallFilterShaders();
    RenderTexture* cube = MakeCube(4);
    device.ClearCalls();
    ASSERT_FALSE(device.IsInsideFrame());
    FilterCubeMipChain(cube, cube, false, 1, 1, -1, false);
    EXPECT_EQ(device.Count("BeginFrame"), 1u);
    EXPECT_EQ(device.Count("EndFrame"), 1u);
    EXPECT_FALSE(device.IsInsideFrame());

    // The caller's own frame must be neither reopened nor closed by the filter. The log is cleared
    // after BeginFrame so that this call isn't counted.
    device.BeginFrame();
    device.ClearCalls();
    FilterCubeMipChain(cube, cube, false, 1, 1, -1, false);
    EXPECT_EQ(device.Count("BeginFrame"), 0u);
    EXPECT_EQ(device.Count("EndFrame"), 0u);
    device.EndFrame();
}

TEST_F(CubeMapFilterTest, BlendFactorIsClampedAndAllFacesAreDrawn)
{
    InstallFilterShaders();
    RenderTexture* target = MakeCube(4);
    for (const auto& [factor, used] : {std::pair{1.5f, 1.0f}, std::pair{-0.2f, 0.0f}, std::pair{0.25f, 0.25f}})
    {
        device.ClearCalls();
        EXPECT_TRUE(BlendCubeTextures(target, target, factor, target));
        // A cube of width 4 has the levels 4, 2 and 1, which makes 18 draws for each factor.
        EXPECT_EQ(device.Count("ImmediateBegin"), 6u * 3u) << "six faces of three levels";
        Material* material = GetCubeBlendMaterial();
        ASSERT_NE(material, nullptr);
        // The factor is read back from the shared blend material, where the last draw left it.
        EXPECT_FLOAT_EQ(material->GetFloat(ShaderPropertyName(kCubeBlendFactorName).index), used) << factor;
    }
    LogCapture log;
    EXPECT_FALSE(BlendCubeTextures(target, target, 0.5f, nullptr));
    EXPECT_TRUE(Logged("needs a target cube"));
}

TEST_F(CubeMapFilterTest, LevelOfDetailRule)
{
    struct Case
    {
        float radius;
        bool smallest;
        float expected;
    };
    // Values between powers of two are interpolated in a straight line: 192 lies halfway from 128
    // to 256 and gives 6.5, halfway from 6 to 7. Above 256 the expected value grows by one per
    // 256, so 768 gives 7 + 2 = 9, and below 1 it is the radius minus 2. With the smallest flag,
    // 300 gives the same 7 as 256.
    const Case cases[] = {
        {256.0f, false, 7.0f}, {768.0f, false, 9.0f},   {128.0f, false, 6.0f},  {192.0f, false, 6.5f},
        {3.0f, false, 0.5f},   {1.0f, false, -1.0f},    {0.5f, false, -1.5f},   {300.0f, true, 7.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CubeFilterLevelOfDetail(c.radius, c.smallest), c.expected) << c.radius;
    EXPECT_FLOAT_EQ(Clamp01(1.5f), 1.0f);
    EXPECT_FLOAT_EQ(Clamp01(-0.2f), 0.0f);
}
