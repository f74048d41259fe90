/*
 * Runs a real generator library behind a live manager and follows its images into OpenGL textures,
 * which are read back and compared with the expected pixels. The fixture swaps the base fixture's
 * manager for one started on the loaded library, then sets up the device. The tests write a
 * package into memory, create output textures by identifier, wake a material and step until the
 * manager is idle. One test covers generation, a changed input and a cloned output, the other the
 * output cache.
 */
#include "GeneratorPassFixture.h"
#include "files/CacheFolderManager.h"
#include "files/FileSystem.h"
#include "platform/generator/GeneratorPackageFormat.h"
#include "procedural/OutputCache.h"
#include "support/OpenGLTestDevice.h"

#include <vector>

// Our generator library behind the manager, the generated textures on the
// OpenGL device on llvmpipe: the outputs of a material reach the device and
// read back as the generator made them.
class GeneratorOnOpenGLTest : public GeneratorPassTest
{
protected:
    void SetUp() override
    {
        // The skip returns before the base SetUp has run, so generation is still null. TearDown
        // takes that as the sign that nothing was set up.
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        GeneratorPassTest::SetUp();
        // The manager made by the base SetUp started without this library, so it is replaced by
        // one created after the load.
        SetGeneratedMaterialManager(nullptr);
        DeleteTagged(generation, kProceduralRecordCategory);
        ASSERT_TRUE(LoadGeneratorLibrary(GANNET_GENERATOR_FOLDER));
        generation = NewTagged<GenerationManager>(kProceduralRecordCategory);
        SetGeneratedMaterialManager(generation);
        BeginOpenGLDeviceTest();
        CreateTextureIdMap();
        gl = MakeOpenGLTestDevice();
        ASSERT_NE(gl, nullptr);
        SetMainGraphicsDevice(gl);
    }
    void TearDown() override
    {
        if (!generation)
            return;
        // Materials are inserted at the front of the list, so they are destroyed before the
        // textures they refer to, and all of them while the device is still installed.
        for (SceneObject* object : objects)
            DestroySceneObject(object);
        objects.clear();
        // Null when SetUp stopped before the device was made.
        if (gl)
        {
            SetMainGraphicsDevice(nullptr);
            DestroyOpenGLTestDevice(gl);
            EndOpenGLDeviceTest();
            DestroyTextureIdMap();
        }
        GeneratorPassTest::TearDown();
        // Comes after the base TearDown, which deletes the manager: its worker must have ended
        // before the code it calls is unloaded.
        UnloadGeneratorLibrary();
    }
    GeneratedTexture* Output(uint32_t packageId, int32_t formatSetting)
    {
        auto* texture = static_cast<GeneratedTexture*>(
            CreateObjectOfType(GeneratedTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // The package's output id sits in the upper 32 bits: 11 becomes 11 << 32 = 47244640256,
        // with the lower half 0. The inputs' alteredOutputIds use the plain 11.
        texture->GetOutput().outputIdentifier = uint64_t(packageId) << 32;
        texture->GetOutput().formatSetting = formatSetting;
        // Waking uploads the placeholder, so the identifier and the format setting have to be in
        // place before it.
        texture->WakeAfterLoad(0);
        objects.push_back(texture);
        return texture;
    }
    // The device texture's texels, first row first.
    std::vector<uint8_t> ReadBack(const GeneratedTexture& texture)
    {
        // Attaches the texture's level 0 to a temporary framebuffer and reads that. The size comes
        // from the last upload, so the texture must have been uploaded before.
        auto& api = gl->GetApi().gl;
        GLuint framebuffer = 0;
        api.glGenFramebuffers(1, &framebuffer);
        api.glBindFramebuffer(0x8D40, framebuffer);
        api.glFramebufferTexture2D(0x8D40, 0x8CE0, 0x0DE1, gl->GetNativeTexture(texture.GetTextureId()), 0);
        const int32_t width = texture.GetUploadedInfo().width, height = texture.GetUploadedInfo().height;
        // Four bytes for each texel, whatever the texture's own format: 16 x 8 gives 512 bytes.
        std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
        api.glReadPixels(0, 0, width, height, 0x1908, 0x1401, texels.data());
        api.glBindFramebuffer(0x8D40, 0);
        api.glDeleteFramebuffers(1, &framebuffer);
        return texels;
    }
    // Copies the pixels the texture keeps in memory into a vector, so they compare directly with
    // what ReadBack returns.
    std::vector<uint8_t> Kept(const GeneratedTexture& texture)
    {
        const DynamicArray<uint8_t>& kept = texture.GetKeptPixels();
        return std::vector<uint8_t>(kept.data(), kept.data() + kept.size());
    }

    OpenGLDevice* gl = nullptr;
    std::vector<SceneObject*> objects;
};

TEST_F(GeneratorOnOpenGLTest, GeneratedOutputsReadBackFromTheDeviceAndFollowTheirInputs)
{
    using namespace gannet_generator;
    ProceduralPackage* package = Package();
    const std::vector<uint8_t> bytes = WritePackage({MakeGradientNoiseGraph("Stone", 16, 8)});
    DynamicArray<uint8_t>& stored = package->GetPackageData()->bytes;
    // The package's bytes are replaced in place before a material that uses it is woken, because
    // the link works from them.
    stored.ResizeUninitialized(uint32_t(bytes.size()));
    std::memcpy(stored.data(), bytes.data(), bytes.size());

    // The setting 1 ends up as uncompressed RGBA and 0 as BC3, which the format checks below
    // confirm.
    GeneratedTexture* rgba = Output(11, 1);
    GeneratedTexture* bc3 = Output(12, 0);
    // Uploaded before anything was generated: the placeholder.
    EXPECT_EQ(rgba->GetOutput().uploadState, kUploadPlaceholder);

    MaterialInput mix = Input("mix", 0);
    mix.value.x = 0.0f;
    mix.inputIndex = 0;
    // mix alters output 11 alone, while seed alters both.
    mix.alteredOutputIds = {11};
    MaterialInput seed = Input("seed", 4);
    seed.value.x = 7.0f;
    seed.inputIndex = 1;
    seed.alteredOutputIds = {11, 12};
    GeneratedMaterial* material = Blank();
    material->SetName("Generated");
    material->SetPackage(package->GetInstanceId());
    material->GetOutputTextures() = {rgba->GetInstanceId(), bc3->GetInstanceId()};
    material->GetData().loadBehaviour = kLoadAtLoad;
    material->GetData().inputs.push_back(mix);
    material->GetData().inputs.push_back(seed);
    material->SetReadable(true);
    material->SetShaderReference(PropertyShader());
    material->SetTexture(Id("_MainTex"), rgba);
    objects.insert(objects.begin(), material);
    material->WakeAfterLoad(0);
    // Waking alone queues this generation, since the material is set to generate at load.
    ASSERT_EQ(material->GetPendingGenerations(), 1);
    StepUntilIdle();

    ASSERT_FALSE(material->GetData().flags & kGenerationLinkFailed);
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    ASSERT_EQ(rgba->GetOutput().uploadState, kUploadGenerated);
    // 5 is the full chain of levels for 16 x 8: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    EXPECT_EQ(rgba->GetUploadedInfo(), (GeneratedImageInfo{16, 8, 5, kTexFormatR8G8B8A8}));
    EXPECT_EQ(bc3->GetOutput().uploadState, kUploadGenerated);
    EXPECT_EQ(bc3->GetUploadedInfo().format, kTexFormatBC3);
    // The inputs' uids came from the generator, their positions from the linked instance.
    EXPECT_EQ(material->GetData().inputs[0].inputUid, 1u);
    EXPECT_EQ(material->GetData().inputs[1].inputIndex, 1u);

    // The device holds what the generator made: with mix 0 the gradient.
    const std::vector<uint8_t> first = ReadBack(*rgba);
    ASSERT_EQ(gl->GetApi().gl.glGetError(), 0u);
    EXPECT_EQ(first, Kept(*rgba));
    EXPECT_EQ(first[0], 255);
    EXPECT_EQ(first[1], 64);
    // 15 * 4 + 2 is the third byte of the last texel in the first row of 16, so the gradient is
    // checked at both ends of that row.
    EXPECT_EQ(first[15 * 4 + 2], 255);

    // A changed input and a rebuild change the pixels.
    MaterialInput& changed = material->GetData().inputs[0];
    changed.value.x = 1.0f;
    // The value was written straight into the record, which marks nothing, so the flag that
    // reports the change is set by hand.
    changed.inputFlags |= kInputChangedByOperation;
    material->RequestRebuild();
    StepUntilIdle();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    const std::vector<uint8_t> second = ReadBack(*rgba);
    EXPECT_EQ(second, Kept(*rgba));
    EXPECT_NE(second, first);
    // Noise is grey.
    EXPECT_EQ(second[0], second[1]);
    EXPECT_EQ(second[0], second[2]);

    // The material's texture property shows the output; a clone of the output
    // takes the property over at its first generated upload.
    EXPECT_EQ(material->GetTexture(Id("_MainTex")), rgba);
    GeneratedTexture* clone = GeneratedTexture::CloneForMaterial(rgba, material);
    ASSERT_NE(clone, nullptr);
    objects.push_back(clone);
    GeneratedImage image;
    // One level of 16 * 8 * 4 = 512 equal bytes. The read-back below can match it only if the
    // clone's own upload reached the device.
    std::vector<uint8_t> pixels(16 * 8 * 4, 0x21);
    image.pixels = pixels.data();
    image.width = 16;
    image.height = 8;
    image.mipCount = 1;
    clone->UploadGeneratedImage(image);
    EXPECT_EQ(material->GetTexture(Id("_MainTex")), clone);
    const std::vector<uint8_t> cloned = ReadBack(*clone);
    EXPECT_EQ(cloned, pixels);
}

TEST_F(GeneratorOnOpenGLTest, ACachedMaterialShowsTheImagesItsFirstGenerationStored)
{
    using namespace gannet_generator;
    // A file system is created only when there is none, and only then destroyed at the end, so one
    // that was already there is left alone.
    const bool ownsFileSystem = GetFileSystem() == nullptr;
    if (ownsFileSystem)
        CreateFileSystem();
    ProceduralPackage* package = Package();
    const std::vector<uint8_t> bytes = WritePackage({MakeGradientNoiseGraph("Stone", 16, 8)});
    DynamicArray<uint8_t>& stored = package->GetPackageData()->bytes;
    stored.ResizeUninitialized(uint32_t(bytes.size()));
    std::memcpy(stored.data(), bytes.data(), bytes.size());

    // Two materials of one content hash; the second's stored mix differs, so
    // only images from the cache make its pixels equal the first's.
    auto make = [&](float mixValue, GeneratedTexture* rgba, GeneratedTexture* bc3)
    {
        MaterialInput mix = Input("mix", 0);
        mix.value.x = mixValue;
        mix.inputIndex = 0;
        mix.alteredOutputIds = {11};
        GeneratedMaterial* material = Blank();
        material->SetName("Cached");
        material->SetPackage(package->GetInstanceId());
        material->GetOutputTextures() = {rgba->GetInstanceId(), bc3->GetInstanceId()};
        material->GetData().loadBehaviour = kLoadAtLoadCached;
        material->GetData().inputs.push_back(mix);
        // The hash is set by hand and does not follow the mix value, so materials with different
        // inputs still share their cache entries.
        for (uint8_t& byte : material->GetData().contentHash.m_Bytes)
            byte = 0xC4;
        objects.insert(objects.begin(), material);
        material->WakeAfterLoad(0);
        // Stepping to idle before returning means the first material's images are stored by the
        // time the second one is woken.
        StepUntilIdle();
        return material;
    };
    GeneratedTexture* firstRgba = Output(11, 1);
    GeneratedTexture* firstBc3 = Output(12, 0);
    GeneratedMaterial* first = make(0.0f, firstRgba, firstBc3);
    ASSERT_FALSE(first->GetData().flags & kGenerationLinkFailed);
    ASSERT_EQ(firstRgba->GetOutput().uploadState, kUploadGenerated);
    EXPECT_NE(first->GetData().flags & kGenerationCacheConsulted, 0u);
    EXPECT_TRUE(IsOutputCacheComplete(first->GetData()));
    const std::vector<uint8_t> generated = ReadBack(*firstRgba);
    EXPECT_EQ(generated[0], 255);
    EXPECT_EQ(generated[1], 64);

    GeneratedTexture* secondRgba = Output(11, 1);
    GeneratedTexture* secondBc3 = Output(12, 0);
    GeneratedMaterial* second = make(1.0f, secondRgba, secondBc3);
    ASSERT_EQ(secondRgba->GetOutput().uploadState, kUploadGenerated);
    EXPECT_EQ(secondBc3->GetOutput().uploadState, kUploadGenerated);
    EXPECT_EQ(secondBc3->GetUploadedInfo(), firstBc3->GetUploadedInfo());
    // Generated with its own mix of 1, the second material would show grey noise. The gradient can
    // only have come from the cache.
    EXPECT_EQ(ReadBack(*secondRgba), generated);
    ASSERT_EQ(gl->GetApi().gl.glGetError(), 0u);

    // A value set at run time is generated, never read from or written to the cache.
    second->SetInputFloat("mix", 0.5f);
    EXPECT_NE(second->GetData().flags & kGenerationValuesModified, 0u);
    second->RequestRebuild();
    StepUntilIdle();
    const std::vector<uint8_t> changed = ReadBack(*secondRgba);
    EXPECT_NE(changed, generated);
    // The third material has the same hash and unmodified values. Had the result for 0.5 been
    // stored, it would show up here in place of the gradient.
    GeneratedTexture* thirdRgba = Output(11, 1);
    GeneratedTexture* thirdBc3 = Output(12, 0);
    make(1.0f, thirdRgba, thirdBc3);
    EXPECT_EQ(ReadBack(*thirdRgba), generated) << "the cache still holds the first images";

    // The cache folder manager is shut down while the file system still exists.
    ShutdownCacheFolderManager();
    if (ownsFileSystem)
        DestroyFileSystem();
}
