/*
 * Checks the textures a generated material writes to: how output entries and textures exchange
 * their state, how a copy stops sharing its source's textures, what a change of the texture limit
 * regenerates, and how a texture is found by name. Textures are created first and their ids given
 * to a material, whose wake then builds one output entry per texture. The recording manager shows
 * what was requested or queued, and a counting graphics device shows which textures had their
 * settings sent again.
 */
#include "GeneratedMaterialFixture.h"
#include "gfx/textures/GeneratedTexture.h"
#include "support/LogCapture.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// Counts the sampler settings each texture id was sent.
class SamplerCountingDevice : public NullGraphicsDevice
{
public:
    // Only the texture id matters here. A missing id starts at 0 through operator[], so the first
    // call counts as 1.
    void SetTextureSampler(int32_t textureId, int32_t, int32_t, int32_t, int32_t, float, bool, int32_t,
                           int32_t) override
    {
        ++samplers[textureId];
    }
    std::map<int32_t, int> samplers;
};

// Builds textures with or without a generated image, and linked materials that output to them.
class GeneratedOutputsTest : public GeneratedMaterialTest
{
protected:
    void SetUp() override
    {
        SetUpGenerated(&RegisterGeneratedTextureClass);
        SetThreadGraphicsDevice(&device);
    }

    // The graphics layer is given a pointer to this device, so it is a member and lives as long as
    // the test.
    SamplerCountingDevice device;

    // The texture has no generated image until ShowImage() is called, and tests rely on that
    // difference.
    GeneratedTexture* Output(const char* name)
    {
        auto* texture = static_cast<GeneratedTexture*>(
            CreateObjectOfType(GeneratedTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        texture->Reset();
        texture->SetName(name);
        texture->WakeAfterLoad(0);
        return texture;
    }
    // A generated RGBA image of the size, mip count 1.
    void ShowImage(GeneratedTexture& texture, uint16_t width = 4, uint16_t height = 4)
    {
        // Four bytes per pixel: 4 by 4 gives 64 bytes. The cast to size_t comes first because two
        // uint16_t values would otherwise be multiplied as int, which can overflow.
        pixels.emplace_back(size_t(width) * height * 4, uint8_t(0x40));
        GeneratedImage image;
        image.pixels = pixels.back().data();
        image.width = width;
        image.height = height;
        image.mipCount = 1;
        texture.UploadGeneratedImage(image);
    }
    // A linked material whose outputs are textures of the names given.
    GeneratedMaterial* WithOutputs(int32_t behaviour, std::vector<GeneratedTexture*> textures)
    {
        GeneratedMaterial* material = Blank();
        material->SetName("Generated");
        material->SetPackage(Package()->GetInstanceId());
        material->GetData().loadBehaviour = behaviour;
        material->GetData().inputs.push_back(Input("rough"));
        // The ids have to be in place before the wake, because linking builds the output entries
        // from them and fails when there are none.
        for (GeneratedTexture* texture : textures)
            material->GetOutputTextures().push_back(texture->GetInstanceId());
        material->WakeAfterLoad(0);
        return material;
    }

    // Owns the bytes that the images only point to. When the outer vector grows, the inner vectors
    // are moved and keep their buffers, so pointers handed out earlier stay valid.
    std::vector<std::vector<uint8_t>> pixels;
};

} // namespace

TEST_F(GeneratedOutputsTest, EntriesAreTakenFromTexturesAndPushedBackAfterAGeneration)
{
    GeneratedTexture* texture = Output("Albedo");
    texture->SetUsageMode(2);
    texture->GetOutput().linkerOption = 7;

    MaterialOutput entry;
    // A value other than the default, so that taking from a null texture is seen to reset the
    // entry.
    entry.linkerOption = 99;
    MaterialOutput::TakeFromTexture(entry, nullptr);
    EXPECT_EQ(entry.linkerOption, 0);
    EXPECT_EQ(entry.alphaChannel, 1);
    MaterialOutput::TakeFromTexture(entry, texture);
    EXPECT_EQ(entry.linkerOption, 7);
    EXPECT_EQ(entry.usageSnapshot, 2);
    EXPECT_EQ(entry.alive, 0) << "no generated image yet";
    ShowImage(*texture);
    MaterialOutput::TakeFromTexture(entry, texture);
    EXPECT_EQ(entry.alive, 1);

    // Only the low 32 bits are replaced: 0x00000001 becomes 0x0000ABCD, and the high half
    // 0x12345678 stays.
    entry.outputIdentifier = 0x1234567800000001ull;
    MaterialOutput::SetCurrentId(entry, 0xABCD);
    EXPECT_EQ(entry.outputIdentifier, 0x123456780000ABCDull);

    // Entry 0 names the texture, entry 1 names none and is left alone.
    GeneratedMaterial* material = WithOutputs(kLoadOnRequest, {texture});
    GeneratedMaterialData& data = material->GetData();
    // Remembered because the refresh copies settings from entry to texture but must leave these
    // two as the texture has them.
    const uint32_t deviceFlags = texture->GetOutput().deviceFlags;
    const int32_t uploadState = texture->GetOutput().uploadState;
    // The entry is made to differ from the texture. The option 11 has to reach the texture, while
    // alive has to come back as 1 because the texture has an image.
    data.outputs[0].linkerOption = 11;
    data.outputs[0].deviceFlags = 0;
    data.outputs[0].alive = 0;
    MaterialOutput untouched;
    // Treating this entry like a null texture would reset the option from 5 to 0, so both values
    // show that it was skipped.
    untouched.linkerOption = 5;
    untouched.alive = 1;
    data.outputs.push_back(untouched);
    data.RefreshOutputTextures(*material);
    EXPECT_EQ(texture->GetOutput().linkerOption, 11);
    EXPECT_EQ(texture->GetOutput().deviceFlags, deviceFlags) << "the texture keeps its device state";
    EXPECT_EQ(texture->GetOutput().uploadState, uploadState);
    EXPECT_EQ(data.outputs[0].alive, 1);
    EXPECT_EQ(data.outputs[1].linkerOption, 5);
    EXPECT_EQ(data.outputs[1].alive, 1);
}

TEST_F(GeneratedOutputsTest, ARunTimeCopyAskedToRebuildGetsOwnRenamedTexturesAndIsQueuedOnce)
{
    GeneratedTexture* albedo = Output("Albedo");
    GeneratedTexture* normal = Output("Normal");
    GeneratedMaterial* source = WithOutputs(kLoadOnRequest, {albedo, normal});
    GeneratedMaterial* copy = source->CloneForInstance();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetData().flags & kGenerationSharedOutputs, 0u);
    // Cleared so that the resend mark checked below can only come from the rebuild.
    copy->GetData().inputs[0].inputFlags = 0;

    // While outputs are shared, a rebuild request first gives the copy its own textures and queues
    // the copy. The pending count rises to 1, yet no generation is requested from the manager at
    // this point.
    copy->RequestRebuild();

    EXPECT_EQ(copy->GetData().flags & kGenerationSharedOutputs, 0u);
    const auto& own = copy->GetOutputTextures();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_NE(own[0], albedo->GetInstanceId());
    EXPECT_NE(own[1], normal->GetInstanceId());
    auto* ownAlbedo = static_cast<GeneratedTexture*>(ObjectRef::Get(own[0]));
    ASSERT_NE(ownAlbedo, nullptr);
    EXPECT_EQ(std::string(ownAlbedo->GetName()), std::string("Albedo") + kOwnOutputNameSuffix);
    EXPECT_EQ(std::string(kOwnOutputNameSuffix).size(), 8u);
    EXPECT_EQ(ownAlbedo->GetOwner(), copy);
    EXPECT_EQ(copy->GetData().outputs[0].textureId, own[0]) << "the entries come from the new textures";
    EXPECT_EQ(std::string(albedo->GetName()), "Albedo");
    // The source keeps its textures, names and ownership; the copy works on new objects.
    EXPECT_EQ(albedo->GetOwner(), source);
    EXPECT_NE(copy->GetData().inputs[0].inputFlags & kInputResend, 0u);
    EXPECT_NE(copy->GetData().flags & kGenerationInputsChanged, 0u);
    EXPECT_NE(copy->GetData().flags & kGenerationWaitModeRequested, 0u);
    ASSERT_EQ(manager.queued.size(), 1u);
    EXPECT_EQ(manager.queued[0], copy);
    EXPECT_EQ(copy->GetPendingGenerations(), 1);
    EXPECT_TRUE(manager.requests.empty());

    // An output id that names no texture becomes 0 and the link fails.
    GeneratedMaterial* second = source->CloneForInstance();
    // An id with no object behind it. The other output is still copied, so one bad id does not
    // stop the loop over the textures.
    second->GetOutputTextures()[1] = 987654;
    // With false, the new texture keeps the plain name and gets no suffix.
    second->MakeOwnOutputs(false);
    EXPECT_EQ(second->GetOutputTextures()[1], 0);
    EXPECT_NE(second->GetData().flags & kGenerationLinkFailed, 0u);
    auto* unrenamed = static_cast<GeneratedTexture*>(ObjectRef::Get(second->GetOutputTextures()[0]));
    ASSERT_NE(unrenamed, nullptr);
    EXPECT_EQ(std::string(unrenamed->GetName()), "Albedo");
}

TEST_F(GeneratedOutputsTest, ABakedOnlyCopyWhileTheWorldRunsOnlyStopsSharing)
{
    GeneratedTexture* albedo = Output("Albedo");
    GeneratedMaterial* source = WithOutputs(kLoadBakedOnly, {albedo});
    GeneratedMaterial* copy = source->CloneForInstance();
    SetWorldRunning(true);
    // Even when asked to rename, the copy drops only the sharing flag. It keeps the source's
    // texture id, and nothing is queued or pending.
    copy->MakeOwnOutputs(true);
    EXPECT_EQ(copy->GetData().flags & kGenerationSharedOutputs, 0u);
    EXPECT_EQ(copy->GetOutputTextures()[0], albedo->GetInstanceId());
    EXPECT_TRUE(manager.queued.empty());
    EXPECT_EQ(copy->GetPendingGenerations(), 0);
}

TEST_F(GeneratedOutputsTest, ATextureLimitChangeRegeneratesOnlyMaterialsWhoseEveryOutputHadAnImage)
{
    GeneratedTexture* fullA = Output("FullA");
    GeneratedTexture* fullB = Output("FullB");
    ShowImage(*fullA);
    ShowImage(*fullB);
    GeneratedTexture* partShown = Output("PartShown");
    GeneratedTexture* partNever = Output("PartNever");
    ShowImage(*partShown);
    GeneratedTexture* baked = Output("Baked");
    ShowImage(*baked);
    // Three situations: both outputs have an image, one of two has an image, and a baked-only
    // material whose single output has one. Only the first is to be regenerated.
    GeneratedMaterial* full = WithOutputs(kLoadOnRequest, {fullA, fullB});
    GeneratedMaterial* partial = WithOutputs(kLoadOnRequest, {partShown, partNever});
    GeneratedMaterial* bakedOnly = WithOutputs(kLoadBakedOnly, {baked});
    manager.requests.clear();
    device.samplers.clear();

    // The texture code reaches the materials through its reload hook.
    const int32_t limit = GetGlobalMipLimit();
    // The limit ends where it began. The two calls raise waitAlls to 2 but lead to a single
    // request, for the material with both images.
    SetGlobalMipLimit(limit + 1, true);
    SetGlobalMipLimit(limit, false);

    ASSERT_EQ(manager.requests.size(), 1u);
    EXPECT_EQ(manager.requests[0].material, full);
    EXPECT_FALSE(manager.requests[0].force);
    EXPECT_EQ(full->GetPendingGenerations(), 1);
    EXPECT_FALSE(fullA->HasGeneratedImage());
    EXPECT_FALSE(partShown->HasGeneratedImage()) << "a texture with an image is reloaded";
    EXPECT_FALSE(baked->HasGeneratedImage());
    EXPECT_EQ(partial->GetPendingGenerations(), 0);
    EXPECT_EQ(bakedOnly->GetPendingGenerations(), 0);
    // The settings flag is set on all three, including the two that are not regenerated.
    for (GeneratedMaterial* material : {full, partial, bakedOnly})
        EXPECT_NE(material->GetData().flags & kGenerationTextureSettingsChanged, 0u);
    EXPECT_EQ(manager.waitAlls, 2);
    EXPECT_GT(device.samplers[baked->GetTextureId()], 0) << "a baked-only material re-applies its textures' settings";

    // Without reapply nothing is regenerated; a reapply without a reload
    // regenerates every material that is not baked only.
    GeneratedMaterial::OnTextureSettingsChanged(false, false);
    EXPECT_EQ(manager.requests.size(), 1u);
    GeneratedMaterial::OnTextureSettingsChanged(false, true);
    // One earlier request plus one each for full and partial makes three. The missing image no
    // longer excludes partial, because nothing was reloaded. Comparing sets leaves the order of
    // the two requests open.
    ASSERT_EQ(manager.requests.size(), 3u);
    EXPECT_EQ(std::set<GeneratedMaterial*>({manager.requests[1].material, manager.requests[2].material}),
              std::set<GeneratedMaterial*>({full, partial}));
}

TEST_F(GeneratedOutputsTest, FindOutputTextureNeedsTheWholeNameInItsCase)
{
    GeneratedTexture* albedo = Output("Albedo");
    GeneratedTexture* normal = Output("Normal");
    GeneratedMaterial* material = WithOutputs(kLoadOnRequest, {albedo, normal});
    // The failing names cover a different case, a prefix, a longer name and an empty one, so
    // neither a case-blind nor a partial comparison would pass.
    const struct
    {
        const char* name;
        GeneratedTexture* found;
    } cases[] = {{"Albedo", albedo}, {"Normal", normal}, {"albedo", nullptr}, {"Albed", nullptr},
                 {"AlbedoX", nullptr}, {"", nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(material->FindOutputTexture(c.name), c.found) << c.name;

    // Ids of 0 resolve to no texture and have to be passed over. The empty list after it must give
    // null as well.
    material->GetOutputTextures().assign(2, 0);
    EXPECT_EQ(material->FindOutputTexture("Albedo"), nullptr);
    material->GetOutputTextures().clear();
    EXPECT_EQ(material->FindOutputTexture("Albedo"), nullptr);
}
