/*
 * Tests the drawing of a texture into a screen rectangle: the vertices built for it, the scale
 * that hides padded storage, the choice of passes and the byte order of the vertex colour. The
 * fixture installs a recording device and the graphics options as shared state, so a test draws
 * and then counts recorded calls instead of looking at pixels. Counts add up until ClearCalls,
 * which is why it stands between two draws. The screen material is found through the options'
 * shader table and has to be forgotten around a test and when that table changes.
 */
#include "gfx/renderers/screen/ScreenQuad.h"
#include "ScreenTestSupport.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/materials/MaterialFixture.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "object/ManagerTable.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"

#include <string>
#include <vector>

namespace
{

const uint8_t kWhite[4] = {255, 255, 255, 255};

class ScreenQuadTest : public MaterialTest
{
protected:
    static void RegisterScreenClasses()
    {
        RegisterMaterialClasses();
        RegisterTextureClass();
        RegisterClass<StandInTexture>({kStandInTextureClassId, "StandInTexture"});
    }
    // The screen material is forgotten here as well as in TearDown, so that one left over from an
    // earlier test can't reach this one.
    void SetUp() override
    {
        SetUpMaterialsWith(&RegisterScreenClasses);
        SetThreadGraphicsDevice(&device);
        ResolveStaticVertexFormats();
        ShaderGlobalState::Create();
        m_Options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, m_Options);
        ForgetScreenMaterial();
        texture = static_cast<StandInTexture*>(
            CreateObjectOfType(StandInTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // The passes lose the reference that DrawingMaterial took before their shaders' pass lists are
    // removed. The manager slot is emptied before the options are destroyed, so it doesn't hold a
    // dead pointer.
    void TearDown() override
    {
        for (ShaderPass* pass : m_Passes)
            pass->Release();
        for (InstanceId id : m_PassShaders)
            RemoveShaderPasses(id);
        ForgetScreenMaterial();
        ShaderGlobalState::Destroy();
        SetManager(kGraphicsOptionsSlot, nullptr);
        DestroySceneObject(m_Options);
        ForgetShaderInMaterialsNow(nullptr);
        MaterialTest::TearDown();
    }

    // A material whose shader's one sub-shader has the number of drawing passes.
    Material* DrawingMaterial(int32_t passes, const char* name = "Drawing")
    {
        Shader* shader = PropertyShader(name);
        m_PassShaders.push_back(shader->GetInstanceId());
        SubShader* sub = shader->GetRuntimeShader()->GetSubShaders()[0];
        // The sub-shader comes with a pass of its own; clearing it first makes the number of
        // passes exactly the one asked for.
        while (!sub->passes.empty())
            sub->RemovePassAt(0);
        for (int32_t i = 0; i < passes; ++i)
        {
            auto* pass = NewTagged<ShaderPass>(kShaderPassCategory);
            pass->SetRenderState(StoredRenderState{}, pass->GetPropertyIds());
            AttachTestPrograms(*pass, shader, name);
            // The fixture's own reference, paired with the Release in TearDown.
            pass->AddReference();
            m_Passes.push_back(pass);
            sub->AppendPass(pass);
        }
        return MakeMaterial(shader);
    }
    size_t Draws() { return device.Count("DrawBuffers"); }

    RecordingGraphicsDevice device;
    GraphicsOptions* m_Options = nullptr;
    StandInTexture* texture = nullptr;
    std::vector<ShaderPass*> m_Passes;
    std::vector<InstanceId> m_PassShaders;
};

} // namespace

TEST_F(ScreenQuadTest, WithoutBordersTheRectangleIsOneQuadOfRoundedEdgesElseTheSixteenVertexGrid)
{
    // Data of 100 by 50 in storage of 128 by 64, so the used part ends at u = 100/128 and v =
    // 50/64.
    texture->Set(100, 50, 128, 64);
    ScreenVertex v[16];
    // Borders of 0 give the plain quad even with another border scale.
    ASSERT_EQ(BuildScreenQuadVertices(v, Rect(10.5f, 20.5f, 100, 50), *texture, Rect(0, 0, 1, 1), 0, 0, 0, 0, 2.0f,
                                      kWhite),
              kScreenQuadVertexCount);
    // Ties round away from zero: x 11 to 111, y 21 to 71; the edge at
    // y + height takes the lower texture v.
    EXPECT_EQ(v[0].x, 11.0f);
    // 20.5 + 50 = 70.5, which rounds to 71; in the same way 10.5 + 100 = 110.5 gives 111.
    EXPECT_EQ(v[0].y, 71.0f);
    EXPECT_EQ(v[1].x, 111.0f);
    EXPECT_EQ(v[3].y, 21.0f);
    EXPECT_FLOAT_EQ(v[0].v, 0.0f);
    EXPECT_FLOAT_EQ(v[3].u, 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(v[3].v, 50.0f / 64.0f);
    EXPECT_EQ(v[2].z, 0.0f);

    // Borders come in the order left, right, top, bottom. The columns fall at 0, 4, 100 - 8 = 92
    // and 100, the rows at 60, 60 - 6 = 54, 2 and 0.
    ASSERT_EQ(BuildScreenQuadVertices(v, Rect(0, 0, 100, 60), *texture, Rect(0, 0, 1, 1), 4, 8, 2, 6, 2.0f, kWhite),
              kScreenGridVertexCount);
    const float xs[4] = {0, 4, 92, 100};
    const float ys[4] = {60, 54, 2, 0};
    for (int i = 0; i < 16; ++i)
    {
        // Vertices run row by row, four to a row: i = 6 is column 2 of row 1, at x = 92 and y =
        // 54.
        EXPECT_EQ(v[i].x, xs[i % 4]) << i;
        EXPECT_EQ(v[i].y, ys[i / 4]) << i;
    }
    // The border scale of 2 applies to texture coordinates and leaves positions alone: the left
    // border is 4 wide on screen but covers 4/128 * 2 = 0.0625 of u. The right and top borders are
    // taken off the used ends, 100/128 and 50/64, not off 1.
    EXPECT_FLOAT_EQ(v[1].u, 4.0f / 128.0f * 2.0f);
    EXPECT_FLOAT_EQ(v[2].u, 100.0f / 128.0f - 8.0f / 128.0f * 2.0f);
    EXPECT_FLOAT_EQ(v[4].v, 6.0f / 64.0f * 2.0f);
    EXPECT_FLOAT_EQ(v[8].v, 50.0f / 64.0f - 2.0f / 64.0f * 2.0f);
    for (uint16_t index : kScreenGridIndices)
        EXPECT_LT(index, 16);
}

TEST_F(ScreenQuadTest, TheMainTextureScaleUndoesPaddedStorageOnly)
{
    struct Case
    {
        const char* what;
        int32_t w, h, sw, sh;
        bool mips, ownSize;
        int32_t storage, dimension, reduction;
        float x, y;
    };
    // A scale is data size over stored size, or 1 where the texture isn't treated as padded. With
    // mip maps both sizes are first shifted right by the reduction: 100 >> 1 = 50 over 128 >> 1 =
    // 64. In the case below 1, the stored height of 1 would shift to 0 and is held at 1, so 3 >> 1
    // = 1 gives 1/1.
    const Case cases[] = {
        {"padded", 100, 60, 128, 64, false, false, 0, kTexDim2D, 0, 100.0f / 128.0f, 60.0f / 64.0f},
        {"power of two", 128, 64, 256, 128, false, false, 0, kTexDim2D, 0, 1, 1},
        {"own size", 100, 60, 128, 64, false, true, 0, kTexDim2D, 0, 1, 1},
        {"storage mode 6", 100, 60, 128, 64, false, false, 6, kTexDim2D, 0, 1, 1},
        {"not two-dimensional", 100, 60, 128, 64, false, false, 0, 3, 0, 1, 1},
        {"mips shifted", 100, 60, 128, 64, true, false, 0, kTexDim2D, 1, 50.0f / 64.0f, 30.0f / 32.0f},
        {"shifted below 1", 100, 3, 128, 1, true, false, 0, kTexDim2D, 1, 50.0f / 64.0f, 1},
        {"no mips: no shift", 100, 60, 128, 64, false, false, 0, kTexDim2D, 3, 100.0f / 128.0f, 60.0f / 64.0f},
    };
    for (const Case& c : cases)
    {
        texture->Set(c.w, c.h, c.sw, c.sh, c.mips, c.ownSize);
        texture->SetUsageMode(c.storage);
        texture->dimension = c.dimension;
        // No case expects 0, so a scale that is left unwritten fails.
        float x = 0, y = 0;
        ComputeMainTextureScale(*texture, c.reduction, x, y);
        EXPECT_FLOAT_EQ(x, c.x) << c.what;
        EXPECT_FLOAT_EQ(y, c.y) << c.what;
    }
}

TEST_F(ScreenQuadTest, DrawTextureDrawsEveryPassOrTheChosenOneAndRefusesAMissingPassOrTexture)
{
    texture->Set(100, 60, 128, 64);
    Material* two = DrawingMaterial(2, "TwoPasses");
    DrawScreenTexture(Rect(0, 0, 10, 10), texture, kWhite, two, -1);
    EXPECT_EQ(Draws(), 2u);
    // The padded texture's scale reaches the material's main texture.
    const Vector4 scaleOffset = two->GetTextureScaleOffset(Id(kScreenMainTextureName));
    EXPECT_FLOAT_EQ(scaleOffset.x, 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(scaleOffset.y, 60.0f / 64.0f);

    device.ClearCalls();
    DrawScreenTexture(Rect(0, 0, 10, 10), texture, kWhite, two, 1);
    EXPECT_EQ(Draws(), 1u);

    Material* one = DrawingMaterial(1, "OnePass");
    device.ClearCalls();
    {
        // Each block has its own capture, so the single record expected in it comes from that
        // block's draw.
        LogCapture log;
        DrawScreenTexture(Rect(0, 0, 10, 10), texture, kWhite, one, 1);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        const std::string& message = LogCapture::Records()[0].message;
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        EXPECT_NE(message.find("pass 1"), std::string::npos) << message;
        EXPECT_NE(message.find("OnePass"), std::string::npos) << message;
        EXPECT_NE(message.find("(1 passes)"), std::string::npos) << message;
    }
    EXPECT_EQ(Draws(), 0u);
    {
        LogCapture log;
        DrawScreenTexture(Rect(0, 0, 10, 10), nullptr, kWhite, one, -1);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    EXPECT_EQ(Draws(), 0u);
}

TEST_F(ScreenQuadTest, PassesThatBindNoProgramDrawNothingAndTheScreenMaterialIsFoundByName)
{
    texture->Set(64, 64, 64, 64);
    // No shader of the screen shader's name and no material: nothing drawn, no crash.
    DrawScreenTexture(Rect(0, 0, 10, 10), texture, kWhite, nullptr, -1);
    EXPECT_EQ(GetScreenMaterial(), nullptr);

    Shader* screen = PropertyShader(kScreenShaderName);
    m_Options->GetShaderTable().entries[screen->GetInstanceId()] = String(kScreenShaderName);
    // The entry was added by hand, so the name index must be rebuilt, and the earlier failed
    // look-up forgotten, before GetScreenMaterial can find the shader.
    m_Options->GetShaderTable().RebuildNameIndex();
    ForgetScreenMaterial();
    ASSERT_NE(GetScreenMaterial(), nullptr);
    EXPECT_EQ(GetScreenMaterial()->GetShader(), screen);
    EXPECT_EQ(GetScreenMaterial()->GetVisibilityFlags(), kBuiltinMaterialVisibility);
    // Its one pass is a grab pass: applied, but it binds no program to draw with.
    device.ClearCalls();
    DrawScreenTexture(Rect(0, 0, 10, 10), texture, kWhite, nullptr, -1);
    EXPECT_EQ(Draws(), 0u);
}

TEST_F(ScreenQuadTest, ColourBytesAreSwappedWhenTheDeviceAsksForBlueFirst)
{
    RecordingDeviceCaps caps = RecordingGraphicsDevice::CurrentCaps();
    const uint8_t color[4] = {10, 20, 30, 40};
    for (bool swapped : {false, true})
    {
        caps.swappedColorBytes = swapped;
        device.ApplyCaps(caps);
        // A fresh copy per round, because OrderScreenColorBytes works in place: {10, 20, 30, 40}
        // becomes {30, 20, 10, 40} for a device that wants blue first.
        uint8_t bytes[4] = {color[0], color[1], color[2], color[3]};
        OrderScreenColorBytes(bytes);
        EXPECT_EQ(bytes[0], swapped ? 30 : 10);
        EXPECT_EQ(bytes[2], swapped ? 10 : 30);
        EXPECT_EQ(bytes[1], 20);
        EXPECT_EQ(bytes[3], 40);
    }
}
