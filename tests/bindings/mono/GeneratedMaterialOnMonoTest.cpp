// Generated materials on Mono: a script changes a float and a colour input of
// a material built like the sample's (its gradient-and-noise graph, with a
// tint colour the blend leads to), regenerates and waits, and reads the
// changed output's pixels; then a baked-only material while the world runs
// and a frozen one refuse what they must. Our generator runs on its own
// thread behind the generation manager; Mono starts once per process, so
// ctest runs it alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/RegisterAllScriptBindings.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "files/CacheFolderManager.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "gfx/textures/GeneratedTexture.h"
#include "platform/generator/GeneratorPackageFormat.h"
#include "procedural/GenerationManager.h"
#include "resources/procedural/GeneratorLibrary.h"
#include "resources/procedural/ProceduralPackage.h"
#include "support/MonoDataFolder.h"
#include "support/RecordingGraphicsDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kGeneratedTestAssemblyName = "BindingTests.dll";
constexpr uint32_t kSide = 8;

// The sample's graph with a fourth input, a colour the blend leads to in
// place of the noise: mix 0 keeps the gradient, mix 1 is the colour.
std::vector<uint8_t> TintedSamplePackage()
{
    using namespace gannet_generator;
    PackageGraph graph = MakeGradientNoiseGraph("Gradient", kSide, kSide);
    PackageInput tint;
    tint.id = 3;
    tint.valueType = 3;
    tint.defaults[3] = 1.0f;
    graph.inputs.push_back(tint);
    PackageNode constant;
    constant.kind = kNodeConstant;
    constant.a = 3;
    PackageNode blend = graph.nodes[2], levels = graph.nodes[3];
    blend.b = 2;
    graph.nodes = {graph.nodes[0], graph.nodes[1], constant, blend, levels};
    graph.outputs = {{11, 3}, {12, 4}};
    return WritePackage({graph});
}

MaterialInput Input(const char* identifier, int32_t valueType, uint32_t index, std::set<uint32_t> altered)
{
    MaterialInput input;
    input.identifier = identifier;
    input.valueType = valueType;
    input.inputIndex = index;
    for (uint32_t id : altered)
        input.alteredOutputIds.insert(id);
    return input;
}

class GeneratedMaterialMonoWorld : public MonoScriptWorld
{
public:
    explicit GeneratedMaterialMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        SetMainThreadId(CurrentThreadId());
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        libraryLoaded = LoadGeneratorLibrary(GANNET_GENERATOR_FOLDER);
        // Set before the class hooks run, so the material class keeps it.
        generation = NewTagged<GenerationManager>(kProceduralRecordCategory);
        SetGeneratedMaterialManager(generation);
        InitTypes();
        RegisterAllScriptBindings();
        LoadScripts(kGeneratedTestAssemblyName);
    }
    ~GeneratedMaterialMonoWorld()
    {
        SetWorldRunning(false);
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DestroySceneObject(*it);
        SetGeneratedMaterialManager(nullptr);
        DeleteTagged(generation, kProceduralRecordCategory);
        UnloadGeneratorLibrary();
        DestroyRoots();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        GetTypeRegistry()->CallCleanupHooks();
    }

    template <class T> T* Keep()
    {
        T* object = Make<T>();
        objects.push_back(object);
        return object;
    }
    GeneratedTexture* Output(const char* name)
    {
        auto* texture = Keep<GeneratedTexture>();
        texture->SetName(name);
        texture->GetOutput().outputIdentifier = uint64_t(11) << 32;
        texture->GetOutput().formatSetting = 1;
        texture->WakeAfterLoad(0);
        return texture;
    }
    GeneratedMaterial* Material(const char* name, ProceduralPackage& package, GeneratedTexture& output,
                                int32_t behaviour, std::vector<MaterialInput> inputs)
    {
        auto* material = Keep<GeneratedMaterial>();
        material->Reset();
        material->SetName(name);
        material->SetPackage(package.GetInstanceId());
        material->GetOutputTextures() = {output.GetInstanceId()};
        output.SetOwnerReference(material->GetInstanceId());
        material->GetData().loadBehaviour = behaviour;
        material->GetData().inputs.assign(inputs.begin(), inputs.end());
        material->WakeAfterLoad(0);
        return material;
    }
    void StepUntilIdle()
    {
        for (int i = 0; i < 5000 && generation->IsBusy(); ++i)
        {
            generation->FrameStep(true);
            SleepSeconds(0.001);
        }
        ASSERT_FALSE(generation->IsBusy());
    }

    RecordingGraphicsDevice device;
    GenerationManager* generation = nullptr;
    bool libraryLoaded = false;
    std::vector<SceneObject*> objects;
};

TEST(GeneratedMaterialOnMono, AScriptRegeneratesWithNewInputsAndAFrozenMaterialRefusesEveryChange)
{
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kGeneratedTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<GeneratedMaterialMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ASSERT_TRUE(world->libraryLoaded);
        ScriptClass* scenario = world->ScriptsClass("GeneratedMaterialScenario");
        ASSERT_NE(scenario, nullptr);

        auto* package = world->Keep<ProceduralPackage>();
        const std::vector<uint8_t> bytes = TintedSamplePackage();
        DynamicArray<uint8_t>& stored = package->GetPackageData()->bytes;
        stored.ResizeUninitialized(uint32_t(bytes.size()));
        std::memcpy(stored.data(), bytes.data(), bytes.size());

        // Like the sample's material: generated at load, mix 0 and seed 7.
        MaterialInput seed = Input("seed", 4, 1, {11, 12});
        seed.value.x = 7.0f;
        GeneratedTexture* color = world->Output("GeneratedColor");
        GeneratedMaterial* sample = world->Material("GeneratedMaterial", *package, *color, kLoadAtLoad,
                                                    {Input("mix", 0, 0, {11}), seed, Input("tint", 3, 2, {11})});
        world->StepUntilIdle();
        ASSERT_FALSE(sample->GetData().flags & kGenerationLinkFailed);
        ASSERT_EQ(color->GetOutput().uploadState, kUploadGenerated);
        EXPECT_EQ(color->GetUploadedInfo().width, int32_t(kSide));
        EXPECT_TRUE(color->GetKeptPixels().empty()) << "not readable before the script asks";

        // The other material is never generated: its inputs describe themselves.
        MaterialInput pattern = Input("pattern", 4, 0, {});
        pattern.presentation = kInputPresentationEnum;
        pattern.label = "Pattern";
        pattern.extraText = "Looks";
        pattern.enumItems.push_back({4, String("four")});
        pattern.enumItems.push_back({9, String("nine")});
        pattern.value.x = 5.0f;
        MaterialInput size = Input("size", 1, 1, {});
        size.inputFlags |= kInputClamp;
        size.minimum = 0.5f;
        size.maximum = 4.0f;
        size.step = 0.25f;
        size.textList = {String("U"), String("V")};
        MaterialInput flag = Input("flag", 0, 2, {});
        flag.presentation = kInputPresentationBool;
        MaterialInput picture = Input("picture", kInputValueImage, 3, {});
        picture.presentation = kInputPresentationTexture;
        GeneratedTexture* plainColor = world->Output("PlainColor");
        GeneratedMaterial* plain =
            world->Material("Plain", *package, *plainColor, kLoadOnRequest, {pattern, size, flag, picture});
        ASSERT_FALSE(plain->GetData().flags & kGenerationLinkFailed);

        ScriptObject* sampleWrapper = GetOrCreateScriptObject(sample);
        ScriptObject* plainWrapper = GetOrCreateScriptObject(plain);
        ASSERT_NE(sampleWrapper, nullptr);
        ASSERT_NE(plainWrapper, nullptr);
        const std::string report = CallForText(scenario, "Regenerate", {sampleWrapper, plainWrapper});
        const std::set<std::string> expected = {
            "mix=1.00 tint=0.00,1.00,0.00,1.00",
            "processing=False",
            // Mix 1 leads the blend all the way to the tint; the output's
            // alpha comes from its first channel, as its alpha setting says.
            "pixels=64 first=0,255,0,0 uniform=True",
            "owner=True textures=1 missing=True",
            "raw=True alpha=True format=4 kind=0",
            // Nothing was stored in an output cache (there is no disk cache).
            "atLoad sample=True plain=False behaviour=1 cached=False",
            // A linked material's generator takes the setting; one never linked has none.
            "sample settings=4 then=0",
            "plain settings=4 then=4",
            "enum=-1 set=1 missing=-1",
            "missing: bool=False float=0.00 vector=0.00 texture=True has=False visible=True",
            "input pattern|Pattern|Looks|4|False|0.00|1.00|0.00|four,nine|",
            "input size|||1|True|0.50|4.00|0.25||U,V",
            "input flag|||0|False|0.00|1.00|0.00||",
            "input picture|||5|False|0.00|1.00|0.00||",
        };
        EXPECT_EQ(Lines(report), expected) << report;
        // The script's wait ran the generation to its end on this thread.
        EXPECT_EQ(sample->GetPendingGenerations(), 0);
        ASSERT_NE(sample->GetData().generatorHandle.Get(), nullptr);
        EXPECT_EQ(sample->GetData().generatorHandle.Get()->level, 1);

        // Baked only while the world runs: a rebuild queues nothing.
        plain->GetData().loadBehaviour = kLoadBakedOnly;
        SetWorldRunning(true);
        const std::string refused = CallForText(scenario, "Refuse", plainWrapper);
        const std::set<std::string> refusals = {
            "baked processing=False",
            "frozen=True enum=1",
            "not refused:",
            "message=The generated material 'Plain' is frozen: SetFloat is not allowed on it",
            "after: enum=1 readable=False",
        };
        EXPECT_EQ(Lines(refused), refusals) << refused;
        EXPECT_TRUE(world->generation->GetStagingList().empty());
        EXPECT_EQ(plain->GetPackage(), 0) << "freezing let the package go";
    }
    // The output cache's look-up opened the disk cache, whose index thread
    // ends with it.
    ShutdownCacheFolderManager();
}

} // namespace
