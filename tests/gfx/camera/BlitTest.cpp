/*
 * Runs the blit functions against a device that records its calls, and checks the recorded names
 * and arguments instead of pixels. BlitFixture supplies the device, the materials and the render
 * textures. Arguments are compared as text, with a semicolon after each value. Graphics
 * capabilities, the image-effect chain and the callback lists are global, so a changed value
 * reaches the blit without being passed to it. A second fixture at the end swaps in a device that
 * also unpacks the global parameter sheet at each draw.
 */
#include "BlitTestSupport.h"
#include "app/ShellServices.h"
#include "core/containers/EventCallbackLists.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

using BlitTest = BlitFixture;

// Used as a texture's usage mode. A destination made with it has each pass drawn once per eye.
constexpr uint32_t kTwoEyeUsage = 2;

TEST_F(BlitTest, APassOutsideTheShaderLogsAndDrawsNothing)
{
    // Three passes have the indices 0 to 2, so the pass 5 asked for below does not exist.
    Material* material = MaterialWithPasses(3);
    LogCapture log;
    Blit(State(), nullptr, nullptr, material, 5, 0, -1, Vector2(1, 1), Vector2(0, 0));
    EXPECT_EQ(device.Count("ImmediateBegin"), 0u);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    // The message has to name the pass asked for, the material, which the fixture calls "Blitter",
    // and the number of passes there are.
    const std::string& text = LogCapture::Records()[0].message;
    EXPECT_NE(text.find("5"), std::string::npos);
    EXPECT_NE(text.find("Blitter"), std::string::npos);
    EXPECT_NE(text.find("3 passes"), std::string::npos);
}

TEST_F(BlitTest, AllPassesDrawInOrderOncePerEye)
{
    Material* material = MaterialWithPasses(3);
    RenderTexture* mono = MakeTexture(64, 64);
    // Pass -1 stands for every pass of the shader, here three quads.
    Blit(State(), nullptr, mono, material, -1, kBlitBindDestination, -1, Vector2(1, 1), Vector2(0, 0));
    EXPECT_EQ(device.Count("ImmediateBegin"), 3u);
    EXPECT_EQ(device.Count("SetStereoEyeMask"), 0u);

    device.ClearCalls();
    // The keyword notes are kept apart from the call log, so they are cleared separately.
    // Otherwise the three mono draws would be counted with the six stereo ones.
    device.keywordsAtDraw.clear();
    RenderTexture* stereo = MakeTexture(64, 64, kTwoEyeUsage);
    // Starting from mode 0 gives the later check for 0 its meaning: the blit put the mode back.
    ASSERT_EQ(device.GetStereoMode(), 0);
    Blit(State(), nullptr, stereo, material, -1, kBlitBindDestination, -1, Vector2(1, 1), Vector2(0, 0));
    // Three passes for each of two eyes.
    EXPECT_EQ(device.Count("ImmediateBegin"), 6u);
    // Left eye, right eye, then both again at the end.
    EXPECT_EQ(device.ArgumentsOf("SetStereoEyeMask"), (std::vector<std::string>{"1;", "2;", "3;"}));
    EXPECT_EQ(device.Count("BeginStereoEyeSetup"), 1u);
    EXPECT_EQ(device.Count("EndStereoEyeSetup"), 1u);
    // Single-pass stereo for the blit, mono again after it; keyword bit 25 follows.
    const std::vector<std::string> modes = device.ArgumentsOf("SetStereoRenderingMode");
    ASSERT_EQ(modes.size(), 2u);
    // Any mode but 0 is accepted, so the check does not depend on which kind of stereo the device
    // offers.
    EXPECT_NE(modes[0], "0;");
    EXPECT_EQ(modes[1], "0;");
    EXPECT_EQ(device.GetStereoMode(), 0);
    ASSERT_EQ(device.keywordsAtDraw.size(), 6u);
    for (uint32_t words : device.keywordsAtDraw)
        EXPECT_NE(words & kSinglePassStereoKeywordBit, 0u);
    // The draws saw the bit set, yet the global state must not keep it, or later mono draws would
    // select stereo variants.
    EXPECT_EQ(State().keywords.words[0] & kSinglePassStereoKeywordBit, 0u);
}

TEST_F(BlitTest, AnUpsideDownSourceExchangesTheQuadsV)
{
    Material* material = MaterialWithPasses(1);
    GetGraphicsCaps().usesOpenGLConventions = false;
    for (bool upsideDown : {false, true})
    {
        device.ClearCalls();
        RenderTexture* source = MakeTexture(32, 32);
        // The argument is true for a positive sign, hence the negation. The assertion after it
        // confirms that an upside-down texture has a negative texel height.
        source->SetTexelHeightSign(!upsideDown);
        ASSERT_EQ(source->GetTexelHeight() < 0, upsideDown);
        Blit(State(), source, nullptr, material, 0, 0, -1, Vector2(1, 1), Vector2(0, 0));
        const std::vector<std::string> coords = device.ArgumentsOf("ImmediateTexCoord");
        // One pass draws one quad, so there are four coordinates.
        ASSERT_EQ(coords.size(), 4u);
        // The first corner is the quad's bottom left.
        EXPECT_EQ(coords[0], upsideDown ? "0.000000;1.000000;0.000000;" : "0.000000;0.000000;0.000000;");
        // The second corner has U 0 like the first and the opposite V. Checking both shows that V
        // is exchanged while U stays.
        EXPECT_EQ(coords[1], upsideDown ? "0.000000;0.000000;0.000000;" : "0.000000;1.000000;0.000000;");
    }
}

TEST_F(BlitTest, TheChainsFinalDestinationBorrowsTheSourcesDepthWhenTheSizesMatch)
{
    RenderTexture* source = MakeTexture(64, 32);
    RenderTexture* destination = MakeTexture(64, 32);
    RenderTexture* other = MakeTexture(16, 16);
    // The source needs its surfaces before the call, because its depth surface is the one to be
    // lent.
    ASSERT_TRUE(source->Create());
    ImageEffectChainState& chain = GetImageEffectChainState();
    // The chain state is global, so it is put back at the end for the tests that follow.
    const ImageEffectChainState saved = chain;
    // In order: whether the chain is running, its source, and its final destination.
    chain = {true, source, destination};
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    ASSERT_TRUE(GetTargetSurfaces(destination, color, depth));
    EXPECT_EQ(color, destination->GetColorSurface());
    EXPECT_EQ(depth, source->GetDepthSurface());
    // A different size, or a chain that is not running, keeps the texture's own.
    chain = {true, other, destination};
    // 16 x 16 against 64 x 32: a depth surface of another size cannot be bound with this colour
    // surface, so nothing is borrowed.
    ASSERT_TRUE(GetTargetSurfaces(destination, color, depth));
    EXPECT_EQ(depth, destination->GetDepthSurface());
    chain = {false, source, destination};
    ASSERT_TRUE(GetTargetSurfaces(destination, color, depth));
    EXPECT_EQ(depth, destination->GetDepthSurface());
    chain = saved;
}

TEST_F(BlitTest, TheDefaultBlitCopiesTheCurrentTargetWithoutASource)
{
    // Smaller both ways than the 256 x 128 camera rectangle the fixture reports, so that the clamp
    // shows in the grabbed rectangle.
    RenderTexture* destination = MakeTexture(100, 50);
    ASSERT_TRUE(destination->Create());
    BlitDefault(State(), nullptr, destination);
    const std::vector<std::string> grabs = device.ArgumentsOf("GrabIntoSurface");
    ASSERT_EQ(grabs.size(), 1u);
    // The rectangle is clamped to the destination.
    EXPECT_NE(grabs[0].find("0;0;100;50;"), std::string::npos) << grabs[0];
    // The grab alone does the copy; no quad is drawn.
    EXPECT_EQ(device.Count("ImmediateBegin"), 0u);
}

TEST_F(BlitTest, MissingBuiltInShadersLogAndLeaveTheMaterialsNull)
{
    // A project without a shader table: nothing is made and nothing is said.
    {
        LogCapture quiet;
        CreateBlitMaterials();
        EXPECT_TRUE(LogCapture::Records().empty());
    }
    // This creates the shader table, with an unrelated entry in it. From here on a built-in shader
    // that is not found gets logged, where the missing table above was passed over in silence.
    InstallBlitShader(MaterialWithPasses(1, "Other"), "Other");
    LogCapture log;
    CreateBlitMaterials();
    EXPECT_EQ(GetSecondBlitMaterial(), nullptr);
    EXPECT_TRUE(Logged(kBlitShaderName));
    EXPECT_TRUE(Logged(kBlitArrayShaderName));
    // With a source and no material, the default blit draws nothing.
    RenderTexture* source = MakeTexture(8, 8);
    BlitDefault(State(), source, nullptr);
    EXPECT_EQ(device.Count("ImmediateBegin"), 0u);
}

TEST_F(BlitTest, TheDefaultBlitWithASourceDrawsThroughTheBuiltInMaterial)
{
    // Only the shader is taken from this material. CreateBlitMaterials is not called here, so the
    // default blit has to make its own material when it first needs one.
    InstallBlitShader(MaterialWithPasses(2, kBlitShaderName));
    RenderTexture* source = MakeTexture(8, 8);
    BlitDefault(State(), source, nullptr);
    EXPECT_NE(GetDefaultBlitMaterial(), nullptr);
    // The shader has two passes, and the default blit draws both.
    EXPECT_EQ(device.Count("ImmediateBegin"), 2u);
}

TEST_F(BlitTest, TheBuiltInMaterialsAreMadeWhenTheCoreIsInitialised)
{
    InstallBlitShader(MaterialWithPasses(1, kBlitShaderName));
    CallbackList& list = GetEventCallbackLists().lists[kCoreInitialisedList];
    // Registration only adds a callback; the material is made when the list is invoked further
    // down.
    RegisterBlitMaterialCreation();
    // The list is global and may hold other callbacks, so the count is compared with itself and
    // not with 1.
    const uint32_t once = list.GetCount();
    RegisterBlitMaterialCreation();
    EXPECT_EQ(list.GetCount(), once);
    LogCapture log;
    list.Invoke();
    Material* made = GetDefaultBlitMaterial();
    // An assertion and not an expectation, because the next line dereferences the pointer.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetShader()->GetShaderName(), kBlitShaderName);
    // The second shader is missing: logged, its material stays null.
    EXPECT_TRUE(Logged(kBlitArrayShaderName));
}

TEST_F(BlitTest, TapOffsetsGiveOneCoordinateSetPerTap)
{
    Material* material = MaterialWithPasses(1);
    // A texel is 1/4 wide and 1/8 high. The unequal sides would reveal a mix-up of the two axes.
    RenderTexture* source = MakeTexture(4, 8);
    const Vector2 taps[3] = {{1, 0}, {0, 1}, {-1, -1}};
    BlitWithTapOffsets(State(), source, nullptr, material, 3, taps, -1);
    const std::vector<std::string> coords = device.ArgumentsOf("ImmediateMultiTexCoord");
    // Three taps at each of four corners, noted corner by corner. An entry starts with the index
    // of its coordinate set.
    ASSERT_EQ(coords.size(), 12u);
    // The first corner (0, 0): tap 0 one texel right, tap 1 one texel up.
    EXPECT_EQ(coords[0], "0;0.250000;0.000000;0.000000;");
    EXPECT_EQ(coords[1], "1;0.000000;0.125000;0.000000;");
    EXPECT_EQ(coords[2], "2;-0.250000;-0.125000;0.000000;");
    EXPECT_EQ(device.Count("ImmediateVertex"), 4u);
}

TEST_F(BlitTest, AMultisampledDestinationIsReadiedBeforeItIsBoundOnlyWithBothCapabilities)
{
    Material* material = MaterialWithPasses(1);
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool multisampling = caps.supportsMultisampling;
    const bool resolve = caps.supportsTargetResolve;
    // The first row meets the three conditions. Each row after it takes away exactly one: the
    // resolve capability, multisampling, or more than one sample.
    const struct
    {
        int32_t samples;
        bool multisampling, resolve, readied;
    } cases[] = {
        {4, true, true, true},
        {4, true, false, false},
        {4, false, true, false},
        {1, true, true, false},
    };
    for (const auto& k : cases)
    {
        RenderTexture* destination = MakeTexture(64, 64);
        ASSERT_TRUE(destination->Create());
        // Written straight into the surface after creation, so the blit sees a multisampled target
        // although the texture was made without samples.
        destination->GetColorSurface()->samples = k.samples;
        caps.supportsMultisampling = k.multisampling;
        caps.supportsTargetResolve = k.resolve;
        // Creating the texture may reach the device too. Clearing here leaves only the calls of
        // the blit to be counted.
        device.ClearCalls();
        Blit(State(), nullptr, destination, material, 0, kBlitBindDestination, -1, Vector2(1, 1), Vector2(0, 0));
        EXPECT_EQ(device.Count("SurfaceOperationA") > 0, k.readied) << k.samples << k.multisampling << k.resolve;
    }
    caps.supportsMultisampling = multisampling;
    caps.supportsTargetResolve = resolve;
}

// Notes, at every global sheet, the scale and offset and the texture of the
// main texture and of a second 2D texture, as the draw sees them.
class EyeSheetDevice : public BlitRecordingDevice
{
public:
    // Reads the sheet at the moment it is handed over, since its contents may change before the
    // next eye. A null sheet adds no entry and is still passed on.
    void SetGlobalParameterSheet(const DeviceParameterSheet* flat) override
    {
        ParameterSheet sheet(MemoryCategory(20));
        // The flat form is a header followed directly by its data, so flat + 1 is the first byte
        // after the header.
        if (flat && sheet.AttachFlat(flat + 1, flat->byteSize))
        {
            for (const char* name : {"_MainTex", "_DetailTex"})
            {
                const int32_t position = sheet.FindPosition(kPropertyTexture, ShaderPropertyName(name).index);
                const TextureEntry entry = position >= 0 ? sheet.GetTextureEntry(position) : TextureEntry{};
                // A missing texture, or one without a scale and offset, is noted as -1 values. The
                // entry is still added, so index n is the same sheet under both names.
                seen[name].push_back({position >= 0 && entry.scaleOffset >= 0 ? sheet.GetCompanion(entry.scaleOffset)
                                                                               : Vector4(-1, -1, -1, -1),
                                      position >= 0 ? entry.slot.texture : -1});
            }
        }
        BlitRecordingDevice::SetGlobalParameterSheet(flat);
    }
    struct Seen
    {
        Vector4 scaleOffset;
        int32_t texture;
    };
    // Keyed by property name, one entry per attached sheet. With one pass drawn for two eyes, the
    // index is the eye.
    std::map<std::string, std::vector<Seen>> seen;
};

class BlitEyeTest : public BlitFixture
{
protected:
    // Runs before SetUp, which makes m_Device the main device. Setting it later would leave the
    // plain recording device in place.
    BlitEyeTest() { m_Device = &eyes; }
    EyeSheetDevice eyes;
};

TEST_F(BlitEyeTest, SideBySideEyesSampleTheirHalfOfTheSourceAndOfTheMaterialsScaledTextures)
{
    Material* material = MaterialWithPasses(1);
    MaterialState* state = material->AcquireProperties();
    ASSERT_NE(state, nullptr);
    state->sheet.SetTexture(ShaderPropertyName("_DetailTex"), 77, 2, 0);
    // Values unlike those expected at the draw, so the test can tell a replaced scale and offset
    // from the material's own.
    state->sheet.SetTextureScaleOffset(ShaderPropertyName("_DetailTex"), 3, 3, 0.25f, 0.5f);
    RenderTexture* stereo = MakeTexture(64, 64, kTwoEyeUsage);
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool instanced = caps.supportsStereoMode2;
    // Switched off so that the eyes lie side by side in one target. It is a global capability and
    // is restored right after the blit.
    caps.supportsStereoMode2 = false;
    BlitWithMaterialState(State(), nullptr, stereo, state, "Blitter", material->GetShader(), -1,
                          kBlitBindDestination | kBlitBindSourceAsMainTexture, -1, Vector2(1, 1), Vector2(0.125f, 0));
    caps.supportsStereoMode2 = instanced;
    const std::vector<EyeSheetDevice::Seen>& main = eyes.seen["_MainTex"];
    const std::vector<EyeSheetDevice::Seen>& detail = eyes.seen["_DetailTex"];
    // Also guards the indexing below: a name that was not seen gives an empty vector and stops
    // here.
    ASSERT_EQ(main.size(), 2u);
    ASSERT_EQ(detail.size(), 2u);
    for (int eye = 0; eye < 2; ++eye)
    {
        // Each eye takes half the width. With the blit's own offset of 0.125, the left eye starts
        // at 0.125 and the right one at 0.5 + 0.125 = 0.625.
        EXPECT_EQ(main[eye].scaleOffset, Vector4(0.5f, 1, 0.5f * eye + 0.125f, 0)) << eye;
        // The blit's offset belongs to the main texture only, so here the eyes start at 0 and 0.5.
        // The material's scale of 3 is replaced, not multiplied.
        EXPECT_EQ(detail[eye].scaleOffset, Vector4(0.5f, 1, 0.5f * eye, 0)) << eye;
        EXPECT_EQ(detail[eye].texture, 77) << "the material's texture goes along " << eye;
    }
    // The material keeps its own values.
    const int32_t position = state->sheet.FindPosition(kPropertyTexture, ShaderPropertyName("_DetailTex").index);
    EXPECT_EQ(state->sheet.GetCompanion(state->sheet.GetTextureEntry(position).scaleOffset), Vector4(3, 3, 0.25f, 0.5f));
    // Gives back the reference taken by AcquireProperties.
    state->Release();
}

} // namespace
