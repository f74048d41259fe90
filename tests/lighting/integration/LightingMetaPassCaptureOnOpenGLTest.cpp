// Albedo and emission captured through the meta passes on the OpenGL device
// over llvmpipe: a quad over the left half of the lightmap, drawn by a rigid
// mesh renderer or a terrain, reads back as the colour its meta pass writes
// for the capture's output control.
#include "../../gfx/mesh/MeshTestSupport.h"
#include "../../terrain/GLSLTestShaders.h"
#include "support/CaptureSceneFixture.h"
#include "../LightingDataBuilder.h"
#include "RecordingLightingUpdateManager.h"
#include "SystemCoreLayout.h"

#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "gfx/materials/Material.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingImageDilation.h"
#include "lighting/integration/LightingMetaPassCapture.h"
#include "lighting/integration/LightingModule.h"
#include "lighting/integration/SystemInputClusterColours.h"
#include "lighting/runtime/data/LightingBlockMagics.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "support/LogCapture.h"
#include "support/OpenGLTestDevice.h"
#include "terrain/Terrain.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The type registration of the first fixture in the process starts the
// modules, the lighting module among them; it is stopped again so that the
// module's own tests find none.
void StopMetaCaptureLightingModule()
{
    DestroyLightingModule();
    GetEventCallbackLists().lists[kLightingShutdownEventList].Unregister(&DestroyLightingModule);
    SetFrameHook(kLightingFrameHook, nullptr);
}

using Rgba = std::array<uint8_t, 4>;

// What the test meta pass writes: albedo, emission, or their sum, as the
// output control vector asks.
constexpr Rgba kMetaAlbedo{51, 102, 153, 255};
constexpr Rgba kMetaEmission{204, 0, 51, 255};
constexpr Rgba kClear{0, 0, 0, 0};

std::string FlatProgram(const std::string& colour)
{
    return "#version 330\n#ifdef VERTEX\nin vec4 in_POSITION0;\nuniform mat4 _ProgramMVP;\n"
           "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n#endif\n"
           "#ifdef FRAGMENT\nout vec4 fragColor;\nuniform vec4 " +
           std::string(kMetaOutputControlProperty) + ";\nvoid main() { " + colour + " }\n#endif\n";
}
const std::string kMetaColour =
    "vec4 c = " + std::string(kMetaOutputControlProperty) +
    ";\n fragColor = vec4(c.x * vec3(0.2, 0.4, 0.6) + c.y * vec3(0.8, 0.0, 0.2), 1.0);";

// A shader of the given passes, each a mode name and its program text.
Shader* BuildPassShader(const char* name, const std::vector<std::pair<const char*, std::string>>& passes)
{
    ShaderFile file;
    file.name = name;
    StoredSubShader sub = StoredSub({});
    std::vector<std::vector<uint8_t>> entries;
    for (size_t p = 0; p < passes.size(); ++p)
    {
        StoredPass pass = glsl_test::GLSLPass();
        pass.tags[ShaderTagRegistry::kPassModeTag] = ShaderTagRegistry::Intern(passes[p].first);
        for (int32_t stage : {kProgramKindVertex, kProgramKindFragment})
            pass.programs[stage][0].blobIndex = uint32_t(2 * p + size_t(stage - kProgramKindVertex));
        sub.passes.push_back(pass);
        entries.push_back(glsl_test::ProgramEntry(passes[p].second.c_str()));
        entries.push_back(glsl_test::ProgramEntry(nullptr));
    }
    file.parsed = StoredForm(name, {sub});
    file.AddPlatform(kShaderPlatformOpenGL, MakeProgramBlob(entries));
    Shader* shader = MakeShader();
    shader->SetName(name);
    ReadShader(*shader, file.Write());
    shader->EnsureBuilt();
    return shader;
}

// A terrain module that lights every terrain with one material and mesh.
class FakeLightingTerrainModule : public TerrainModuleInterface
{
public:
    Material* GetBaseMapMaterial(Terrain*) override { return material; }
    const int32_t* GetBaseMapPropertyId() override { return &propertyId; }
    Mesh* GetQuadMesh(Terrain*) override { return mesh; }

    Material* material = nullptr;
    Mesh* mesh = nullptr;
    int32_t propertyId = -1;
};

class LightingMetaPassCaptureOnOpenGLTest : public CaptureSceneOnOpenGLTest
{
protected:
    void SetUp() override
    {
        CaptureSceneOnOpenGLTest::SetUp();
        if (!device)
            return;
        metaShader = BuildPassShader("LightingMetaTest",
                                     {{"ForwardBase", FlatProgram("fragColor = vec4(1.0);")},
                                      {"Meta", FlatProgram("fragColor = vec4(0.0, 1.0, 0.0, 1.0);")},
                                      {"Meta", FlatProgram(kMetaColour)}});
        plainShader =
            BuildPassShader("LightingPlainTest", {{"ForwardBase", FlatProgram("fragColor = vec4(1.0);")}});
        shaders = {metaShader->GetInstanceId(), plainShader->GetInstanceId()};
        material = CreateMaterialForShader(metaShader, 0);
        ASSERT_NE(material, nullptr);
        material->SetName("MetaMaterial");

        mesh =
            static_cast<Mesh*>(CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        ASSERT_NE(mesh, nullptr);
        SetLayout(*mesh, 4, 1u << kVertexChannelPosition, kStream0);
        SetPositions(*mesh, {{0, 0, 0}, {0, 1, 0}, {0.5f, 1, 0}, {0.5f, 0, 0}});
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2, 0, 2, 3}}});
        mesh->UploadToGpu();

        renderer = static_cast<RigidMeshRenderer*>(
            CreateObjectOfType(RigidMeshRenderer::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        ASSERT_NE(renderer, nullptr);
        renderer->SetMeshRef(mesh->GetInstanceId());
        UseMaterial(material);
        items.PushBack(
            MetaPassItem{renderer->GetInstanceId(), Vector4(1, 1, 0, 0), Vector2(1, 1), Vector2(0, 0)});
    }
    void TearDown() override
    {
        if (device)
            StopMetaCaptureLightingModule();
        CaptureSceneOnOpenGLTest::TearDown();
    }

    void UseMaterial(Material* m)
    {
        renderer->SetMaterialCount(1);
        renderer->SetMaterialNoNotify(m ? m->GetInstanceId() : 0, 0);
    }
    // Texel (x, y) of a packed RGBA8 image of the width.
    static Rgba At(const std::vector<uint8_t>& bytes, int32_t width, int32_t x, int32_t y)
    {
        const uint8_t* p = bytes.data() + (size_t(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Every texel left of column `split` is `left`, every other one `right`.
    static void ExpectHalves(const std::vector<uint8_t>& bytes, int32_t width, int32_t height, int32_t split,
                             Rgba left, Rgba right)
    {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                ASSERT_EQ(At(bytes, width, x, y), x < split ? left : right) << x << "," << y;
    }

    Shader* metaShader = nullptr;
    Shader* plainShader = nullptr;
    Material* material = nullptr;
    Mesh* mesh = nullptr;
    RigidMeshRenderer* renderer = nullptr;
    DynamicArray<MetaPassItem> items{MemoryCategory::Temporary};
};

TEST_F(LightingMetaPassCaptureOnOpenGLTest, AlbedoReadsBackTheLastMetaPassOverTheCoveredTexels)
{
    std::vector<uint8_t> out(8 * 8 * 4, 0xEE);
    ASSERT_TRUE(RenderAlbedoMap(8, 8, items, out.data(), 0, 0, 0, false, nullptr));
    ExpectHalves(out, 8, 8, 4, kMetaAlbedo, kClear);
    // The item's lightmap scale-offset went into both built-in vectors.
    items[0].lightmapScaleOffset = Vector4(0.5f, 0.25f, 0.125f, 0.0625f);
    ASSERT_TRUE(RenderAlbedoMap(8, 8, items, out.data(), 0, 0, 0, false, nullptr));
    for (int32_t property : {kMetaLightmapScaleOffsetProperty, kMetaDynamicLightmapScaleOffsetProperty})
    {
        const Vector4& st =
            device->GetBuiltinValues().vectors[property & ShaderPropertyName::kBuiltinIndexMask];
        EXPECT_EQ(st.x, 0.5f);
        EXPECT_EQ(st.w, 0.0625f);
    }
    EXPECT_FALSE(device->IsInsideFrame()) << "the frame the capture began is ended";
    EXPECT_FALSE(device->GetWireframe());

    // A frame already open stays open.
    device->BeginFrame();
    ASSERT_TRUE(RenderAlbedoMap(8, 8, items, out.data(), 0, 0, 0, false, nullptr));
    EXPECT_TRUE(device->IsInsideFrame());
    device->EndFrame();
}

// In a linear project the emission target alone is asked for without sRGB
// conversion: each capture's target comes back for its own request.
TEST_F(LightingMetaPassCaptureOnOpenGLTest, OnlyTheEmissionTargetIsLinear)
{
    settings.colorSpace = 1;
    RenderTexturePool* pool = GetRenderTexturePool();
    std::vector<uint8_t> out(8 * 8 * 4, 0);
    for (int32_t mode : {kMetaCaptureAlbedo, kMetaCaptureEmission})
    {
        if (mode == kMetaCaptureAlbedo)
            ASSERT_TRUE(RenderAlbedoMap(8, 8, items, out.data(), 0, 0, 0, false, nullptr));
        else
            ASSERT_TRUE(
                RenderEmissionMap(8, 8, items, out.data(), 0, 0, kMetaItemRealtimeEmission, false, nullptr));
        const int32_t created = pool->GetCreatedCount();
        RenderTexture* again =
            pool->Acquire(8, 8, 0, 0, 0, mode == kMetaCaptureEmission ? kPoolReadWriteLinear : 0, 0, 1);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(pool->GetCreatedCount(), created) << "mode " << mode;
        EXPECT_EQ(again->GetSRGB(), mode == kMetaCaptureAlbedo) << "mode " << mode;
        pool->Release(again);
    }
}

TEST_F(LightingMetaPassCaptureOnOpenGLTest, EmissionDrawsOnlyMaterialsThatEmitTheWantedWay)
{
    struct Case
    {
        int32_t materialFlags;
        uint32_t itemFlags;
        Rgba expected;
    };
    const Case cases[] = {
        {1, kMetaItemRealtimeEmission, kMetaEmission},
        {2, kMetaItemRealtimeEmission, kClear},
        {2, kMetaItemRealtimeEmission | kMetaItemBakedEmission, kMetaEmission},
        {4 | 1 | 2, kMetaItemRealtimeEmission | kMetaItemBakedEmission, kClear},
        {0, kMetaItemRealtimeEmission | kMetaItemBakedEmission, kClear},
    };
    for (const Case& c : cases)
    {
        material->SetStoredFlags(c.materialFlags);
        std::vector<uint8_t> out(8 * 8 * 4, 0xEE);
        ASSERT_TRUE(RenderEmissionMap(8, 8, items, out.data(), 0, 0, c.itemFlags, false, nullptr));
        ExpectHalves(out, 8, 8, 4, c.expected, kClear);
        if (HasFailure())
            FAIL() << "material flags " << c.materialFlags << " item flags " << c.itemFlags;
    }
}

// Captured at twice the size, dilated once and reduced once: the covered
// columns keep the colour, the column the dilation reached is half covered.
TEST_F(LightingMetaPassCaptureOnOpenGLTest, PostProcessingWritesTheReducedImage)
{
    std::vector<uint8_t> out(4 * 4 * 4 + 4, 0xEE);
    ASSERT_TRUE(RenderAlbedoMap(8, 8, items, out.data(), 1, 1, kMetaItemAlbedo, true, nullptr));
    for (int32_t y = 0; y < 4; ++y)
    {
        EXPECT_EQ(At(out, 4, 0, y), kMetaAlbedo);
        EXPECT_EQ(At(out, 4, 1, y), kMetaAlbedo);
        EXPECT_EQ(At(out, 4, 2, y), (Rgba{25, 51, 76, 127}));
        EXPECT_EQ(At(out, 4, 3, y), kClear);
    }
    EXPECT_EQ(out[64], 0xEE);
}

TEST_F(LightingMetaPassCaptureOnOpenGLTest, ItemsThatDrawNothing)
{
    std::vector<uint8_t> out(8 * 8 * 4, 0xEE);
    DynamicArray<MetaPassItem> unknown(MemoryCategory::Temporary);
    unknown.PushBack(
        MetaPassItem{material->GetInstanceId(), Vector4(1, 1, 0, 0), Vector2(1, 1), Vector2(0, 0)});
    unknown.PushBack(MetaPassItem{987654, Vector4(1, 1, 0, 0), Vector2(1, 1), Vector2(0, 0)});
    ASSERT_TRUE(RenderAlbedoMap(8, 8, unknown, out.data(), 0, 0, 0, false, nullptr));
    ExpectHalves(out, 8, 8, 8, kClear, kClear);

    // A material without a meta pass falls back to the default material; the
    // test world has none with one, so the entry is left out with a line
    // naming the material (the loose renderer has no name).
    Material* plain = CreateMaterialForShader(plainShader, 0);
    ASSERT_NE(plain, nullptr);
    plain->SetName("PlainMaterial");
    UseMaterial(plain);
    PrintCapture print;
    ASSERT_TRUE(RenderAlbedoMap(8, 8, items, out.data(), 0, 0, 0, false, nullptr));
    ExpectHalves(out, 8, 8, 8, kClear, kClear);
    if (GetMetaPassIndex(GetDefaultMaterial()) < 0)
    {
        ASSERT_FALSE(PrintCapture::Lines().empty());
        size_t named = 0;
        for (const std::string& line : PrintCapture::Lines())
            named += line.find("PlainMaterial") != std::string::npos ? 1 : 0;
        EXPECT_EQ(named, 2u) << "one line for each of the two draws";
    }
}

TEST_F(LightingMetaPassCaptureOnOpenGLTest, TerrainDrawsItsLightingMeshAndGetsItsScaleOffsetBack)
{
    FakeLightingTerrainModule module;
    ShaderPropertyName property;
    property.SetFromName("_BaseMapTexture");
    module.propertyId = property.index;
    module.material = material;
    module.mesh = mesh;
    TerrainModuleInterface* previous = GetTerrainModule();
    SetTerrainModule(&module);
    material->SetTextureScaleOffset(module.propertyId, Vector2(3, 4), Vector2(5, 6));

    auto* terrain =
        static_cast<Terrain*>(CreateObjectOfType(Terrain::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ASSERT_NE(terrain, nullptr);
    DynamicArray<MetaPassItem> terrainItems(MemoryCategory::Temporary);
    terrainItems.PushBack(MetaPassItem{terrain->GetInstanceId(), Vector4(1, 1, 0, 0), Vector2(0.5f, 0.5f),
                                       Vector2(0.25f, 0.25f)});
    std::vector<uint8_t> out(8 * 8 * 4, 0xEE);
    const bool captured = RenderAlbedoMap(8, 8, terrainItems, out.data(), 0, 0, 0, false, nullptr);
    SetTerrainModule(previous);
    ASSERT_TRUE(captured);
    ExpectHalves(out, 8, 8, 4, kMetaAlbedo, kClear);
    const Vector4 scaleOffset = material->GetTextureScaleOffset(module.propertyId);
    EXPECT_EQ(scaleOffset.x, 1.0f);
    EXPECT_EQ(scaleOffset.y, 1.0f);
    EXPECT_EQ(scaleOffset.z, 0.0f);
    EXPECT_EQ(scaleOffset.w, 0.0f);
}

} // namespace

namespace
{
// A system of 16 x 16 output texels (8 x 8 input texels) lit by the test's
// renderer, with input texels (one unless asked) that each sample texel
// (1, 1) of the images.
struct CapturedSystem
{
    explicit CapturedSystem(InstanceId rendererId, size_t inputTexels = 1)
    {
        StartLightingIntegration();
        lightingSettings = static_cast<BakedLightingSettings*>(
            CreateObjectOfType(BakedLightingSettings::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kBakedLightingSettingsSlot, lightingSettings);
        const std::vector<lighting_data_builder::InputTexelPlan> texels(inputTexels, {{1, 0, {{2, 2, 1}}}});
        sampling = lighting_data_builder::BuildInputSamplingData(1, texels, {{11, 1}});
        std::memcpy(&input.id, runtimeId.m_Bytes, sizeof(input.id));
        input.thirdBlock.blockType = kInputSamplingBlockType;
        input.thirdBlock.data = sampling.data();
        input.thirdBlock.byteSize = int32_t(sampling.size);
        radiosity.width = 16;
        radiosity.height = 16;
        std::memcpy(radiosityBlock, "QXSG", 4);
        const uint32_t version = RadiosityCore::kVersion;
        std::memcpy(radiosityBlock + 4, &version, 4);
        // The block's size word (width, then height in the high half) as the
        // radiosity data says it; the layout word at 24 stays 0, like the key.
        const uint32_t sizeWord = uint32_t(radiosity.width) | uint32_t(radiosity.height) << 16;
        std::memcpy(radiosityBlock + 16, &sizeWord, 4);
        radiosity.radiosityBlock = {radiosityBlock, 0, int32_t(sizeof(radiosityBlock)), 1, 0};
        LightingSystemRecord& record = manager.dataSet.registry.systems[dataKey];
        record.input = &input;
        record.radiosity = &radiosity;
        manager.systemKeyBySystemId[runtimeId] = dataKey;
        manager.updater = &updater;

        PrecomputedLightingMap& map = lightingSettings->GetPrecomputedLightingMap();
        PrecomputedLightingSystemRecord system;
        system.rendererCount = 1;
        system.firstHash = runtimeId;
        system.secondHash = dataKey;
        map.systems.PushBack(system);
        PrecomputedLightingRendererRecord object;
        object.renderer = rendererId;
        object.scaleOffset = Vector4(1, 1, 0, 0);
        map.renderers.PushBack(object);
        map.RebuildRendererIndex();
    }
    ~CapturedSystem()
    {
        if (LightingSystemRecord* record = manager.dataSet.FindSystemRecord(dataKey))
        {
            record->input = nullptr;
            record->radiosity = nullptr;
        }
        manager.dataSet.registry.UnloadAll();
        manager.updater = nullptr;
        SetManager(kBakedLightingSettingsSlot, nullptr);
        StopLightingIntegration();
    }
    LightingSystemRecord& Record() { return *manager.dataSet.FindSystemRecord(dataKey); }
    Rgba Texel(const uint8_t* image, int32_t x, int32_t y) const
    {
        const uint8_t* p = image + (size_t(y) * 8 + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    Hash128 runtimeId{{0x31, 1, 2, 3}};
    Hash128 dataKey{{0x77, 1, 2, 3}};
    BakedLightingSettings* lightingSettings = nullptr;
    lighting_data_builder::Block sampling;
    SystemInputData input;
    RadiosityCore radiosity;
    alignas(16) uint8_t radiosityBlock[32] = {};
    RecordingLightingUpdateManager updater;
    LightingManager manager;
};
} // namespace

TEST_F(LightingMetaPassCaptureOnOpenGLTest, ARebuildCapturesTheSystemsAlbedoAndEmissionIntoItsInput)
{
    CapturedSystem system(renderer->GetInstanceId());
    material->SetStoredFlags(1); // realtime emission
    ASSERT_TRUE(system.manager.RebuildSystemInput(system.runtimeId, true, false));
    LightingSystemRecord& record = system.Record();
    EXPECT_EQ(system.Texel(record.albedoImage, 1, 1), kMetaAlbedo);
    EXPECT_EQ(system.Texel(record.emissionImage, 1, 1), kMetaEmission);
    EXPECT_EQ(system.Texel(record.albedoImage, 7, 7)[3], 0) << "right of the quad nothing is drawn";
    uint8_t albedo[4];
    uint16_t emission[4];
    std::memcpy(albedo, static_cast<uint8_t*>(record.albedoInputBuffer) + 32, 4);
    std::memcpy(emission, static_cast<uint8_t*>(record.emissionInputBuffer) + 32, 8);
    EXPECT_NE(albedo[2], 0) << "the texel's blue albedo";
    EXPECT_NE(emission[0], 0) << "the texel's red emission";
    EXPECT_EQ(emission[1], 0);

    // Without realtime lighting the emission is zero and so is its buffer.
    ASSERT_TRUE(system.manager.RebuildSystemInput(system.runtimeId, false, false));
    EXPECT_EQ(system.Texel(record.emissionImage, 1, 1), kClear);
    std::memcpy(emission, static_cast<uint8_t*>(record.emissionInputBuffer) + 32, 8);
    EXPECT_EQ(emission[0], 0);
    EXPECT_EQ(system.Texel(record.albedoImage, 1, 1), kMetaAlbedo);

    // Baked emission only when the rebuild includes it.
    material->SetStoredFlags(2);
    ASSERT_TRUE(system.manager.RebuildSystemInput(system.runtimeId, true, false));
    EXPECT_EQ(system.Texel(record.emissionImage, 1, 1), kClear);
    ASSERT_TRUE(system.manager.RebuildSystemInput(system.runtimeId, true, true));
    EXPECT_EQ(system.Texel(record.emissionImage, 1, 1), kMetaEmission);
}

// The albedo a surface reflects reaches the system's clusters as that albedo,
// in their square-root coding: the capture target of a linear project codes
// the meta pass's linear output so (the input reads the bytes squared), and
// the colours of a gamma project are coded so already and pass unchanged. A
// mid grey of 0.5 and a saturated red, captured into four input texels that
// make one leaf cluster.
TEST_F(LightingMetaPassCaptureOnOpenGLTest, TheClustersReflectTheMetaPassAlbedoNotItsSquare)
{
    struct Case
    {
        const char* what;
        float colour[3];
    };
    const Case cases[] = {{"mid grey", {0.5f, 0.5f, 0.5f}}, {"saturated red", {0.9f, 0.0f, 0.0f}}};
    system_core_layout::Plan plan;
    plan.leaves.resize(1);
    for (uint8_t k = 0; k < 4; ++k)
        plan.leaves[0].records.push_back(system_core_layout::PointWord(uint8_t(k * 8), 0, 0, 0));
    plan.parents.push_back({{255}});
    system_core_layout::StoredInput core(system_core_layout::Write(plan), SystemId{1, 2});
    for (const int32_t colourSpace : {1, 0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (colourSpace ? " in a linear project" : " in a gamma project"));
            settings.colorSpace = colourSpace;
            char program[96];
            std::snprintf(program, sizeof program, "fragColor = vec4(%.3f, %.3f, %.3f, 1.0);", c.colour[0],
                          c.colour[1], c.colour[2]);
            Shader* shader = BuildPassShader("LightingAlbedoTest", {{"Meta", FlatProgram(program)}});
            shaders.push_back(shader->GetInstanceId());
            UseMaterial(CreateMaterialForShader(shader, 0));

            CapturedSystem system(renderer->GetInstanceId(), 4);
            ASSERT_TRUE(system.manager.RebuildSystemInput(system.runtimeId, false, false));
            LightingSystemRecord& record = system.Record();
            // The leaf and its parent, counted in the arrays' headers.
            std::vector<uint8_t> colours(32 + 4 * 2, 0xEE), emitted(32 + 8 * 2, 0xEE);
            for (std::vector<uint8_t>* array : {&colours, &emitted})
            {
                const uint32_t clusters = 2;
                std::memset(array->data(), 0, 32);
                std::memcpy(array->data() + 16, &clusters, 4);
            }
            const ClusterColourOutcome outcome = MakeClusterColours(
                core.input, record.albedoInputBuffer, record.emissionInputBuffer, colours.data(), emitted.data());
            ASSERT_EQ(ClusterColourResult::MeanOfTexels, outcome.result) << (outcome.why ? outcome.why : "");
            const uint8_t* leaf = colours.data() + 32;
            for (int channel = 0; channel < 3; ++channel)
            {
                const float reflected = float(leaf[channel]) * float(leaf[channel]) / (255.0f * 255.0f);
                if (colourSpace == 1)
                    // The target's sRGB curve and the input's square differ a
                    // little: 0.5 comes back as 0.54.
                    EXPECT_NEAR(reflected, c.colour[channel], 0.05f) << "channel " << channel;
                else
                    EXPECT_NEAR(leaf[channel], std::lround(c.colour[channel] * 255.0f), 1)
                        << "channel " << channel;
            }
            EXPECT_EQ(leaf[3], 255);
        }
}
