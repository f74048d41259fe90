// The materials of a terrain: one pass per alpha texture filled from the
// splat layers, the base-map material, the template and the legacy values.

#include "TreeTestSupport.h"

#include "core/containers/StringArray.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "object/ManagerTable.h"
#include "terrain/TerrainMaterialState.h"

#include <algorithm>

namespace
{

// Checks how TerrainMaterialState turns splat layers into materials. Each test sets the layers on
// the asset, creates a state from a template or a built-in set, and inspects the pass materials
// and the base-map material it made. Later edits to layers or template are followed by Refresh(),
// which may keep, refill or replace the materials, so pointers taken earlier are not always valid
// afterwards. The helpers build the shaders: FirstPass() links a first-pass shader to its add-pass
// and base-map shaders by dependency name.
class TerrainMaterialStateTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // The property ids must be set up before ids() is used to look anything up.
        InitTerrainMaterialPropertyIds();
        asset->GetHeightmap().SetSize(Vector3(32, 8, 32));
        asset->GetSplatData().alphaMapResolution = 8;
        asset->GetSplatData().baseMapResolution = 8;
    }
    // The state goes first, while the asset and materials it refers to still exist. The options
    // slot is emptied so that no later test finds an object of this one; deleting a null state
    // does nothing.
    void TearDown() override
    {
        delete state;
        SetManager(kGraphicsOptionsSlot, nullptr);
        TreeTest::TearDown();
    }
    // Repeats the one value in all four components, so it serves numbers and vectors alike.
    static StoredProperty Property(const char* name, int32_t kind, float value = 0.0f)
    {
        return DeclaredTreeProperty(name, kind, value, value, value, value);
    }
    // A pass shader with every layer property (smoothness defaults to 0.75).
    StoredShader PassForm(const char* name, bool metallic = true)
    {
        StoredShader form = StoredForm(name, {StoredSub({GrabPass("P")})});
        form.properties.push_back(Property("_MainTex", 4));
        form.properties.push_back(Property("_Control", 4));
        form.properties.push_back(Property("_SpecColor", 0));
        form.properties.push_back(Property("_Shininess", 2));
        // Four layers share one pass, one per channel of its alpha texture, hence the suffixes 0
        // to 3.
        for (int32_t k = 0; k < 4; ++k)
        {
            const std::string n = std::to_string(k);
            form.properties.push_back(Property(("_Splat" + n).c_str(), 4));
            form.properties.push_back(Property(("_Normal" + n).c_str(), 4));
            form.properties.push_back(Property(("_Specular" + n).c_str(), 1, 0.5f));
            // Leaving these out makes a shader set without metallic support, which is what
            // UsesMetallic() is tested against.
            if (metallic)
                form.properties.push_back(Property(("_Metallic" + n).c_str(), 2, 0.5f));
            form.properties.push_back(Property(("_Smoothness" + n).c_str(), 2, 0.75f));
        }
        return form;
    }
    // First pass naming its add-pass and base-map shaders.
    Shader* FirstPass(const char* name, bool metallic = true)
    {
        // The two dependent shaders are built first because the first pass refers to them by the
        // names they end up with.
        Shader* add = Build(PassForm((std::string(name) + "-Add").c_str(), metallic));
        StoredShader baseForm = StoredForm((std::string(name) + "-Base").c_str(), {StoredSub({GrabPass("B")})});
        for (const char* p : {"_MainTex", "_SpecularTex", "_MetallicTex", "_SpecColor"})
            baseForm.properties.push_back(Property(p, std::string(p) == "_SpecColor" ? 0 : 4));
        Shader* base = Build(baseForm);
        StoredShader form = PassForm(name, metallic);
        // The dependency gives the name, and the list passed to Build supplies the shader objects.
        form.dependencies.push_back({String(kTerrainAddPassDependency), String(add->GetName())});
        form.dependencies.push_back({String(kTerrainBaseMapDependency), String(base->GetName())});
        return Build(form, {add, base});
    }
    // The pixels do not matter, the format does: whether it has alpha decides the smoothness a
    // layer gets.
    Texture2D* TextureOf(TextureFormat format)
    {
        auto* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->Reinitialize(4, 4, format, 0, 1, -1, nullptr));
        return texture;
    }
    void SetLayers(const std::vector<SplatLayer>& list)
    {
        DynamicArray<SplatLayer> layers(MemoryCategory::Default);
        for (const SplatLayer& layer : list)
            layers.PushBack(layer);
        asset->GetSplatData().SetSplatLayers(layers);
    }
    const TerrainMaterialPropertyIds& ids() { return GetTerrainMaterialPropertyIds(); }

    // Created by each test with its own arguments and deleted in TearDown, so a failed assertion
    // does not leak it.
    TerrainMaterialState* state = nullptr;
};

TEST_F(TerrainMaterialStateTest, SixLayersGiveTwoPassesFilledFromTheirFourLayerSlots)
{
    Texture2D* rgba = TextureOf(kTexFormatR8G8B8A8);
    Texture2D* rgb = TextureOf(kTexFormatR8G8B8);
    std::vector<SplatLayer> layers(6);
    for (int32_t i = 0; i < 6; ++i)
    {
        // Layer 4 alone gets the texture with alpha; it lands in slot 4 - 4 = 0 of pass 1.
        layers[size_t(i)].texture = (i == 4 ? rgba : rgb)->GetInstanceId();
        layers[size_t(i)].tileSize = Vector2(8, 16);
        layers[size_t(i)].tileOffset = Vector2(4, 2);
        // The fourth component varies per layer so that a mixed-up slot shows: layer 5 has 0.4 +
        // 0.5 = 0.9.
        layers[size_t(i)].specular = Vector4(0.1f, 0.2f, 0.3f, 0.4f + 0.1f * float(i));
        layers[size_t(i)].smoothness = 0.25f;
    }
    // Layer 1 belongs to pass 0, so pass 1 has no normal map at all.
    layers[1].normalMap = rgb->GetInstanceId();
    SetLayers(layers);
    Material* materialTemplate = MakeMaterial(FirstPass("T/First"));
    state = new TerrainMaterialState(asset->GetInstanceId(), materialTemplate->GetInstanceId(), 0,
                                     PackedColor(255, 0, 0, 255), 0.5f);

    DynamicArray<InstanceId> passes(MemoryCategory::Default);
    state->CollectPassMaterials(passes);
    ASSERT_EQ(passes.size(), 2u);
    Material* first = state->GetPassMaterial(0);
    Material* second = state->GetPassMaterial(1);
    EXPECT_EQ(first->GetShader(), state->GetFirstPassShader());
    EXPECT_EQ(second->GetShader(), state->GetAddPassShader());
    EXPECT_EQ(first->GetVisibilityFlags(), 61u);
    // One step behind the first pass, so the added layers draw over a surface that is already
    // there.
    EXPECT_EQ(second->GetRenderQueue(), materialTemplate->GetShader()->GetRuntimeShader()->GetRenderQueue() + 1);
    EXPECT_EQ(first->GetRenderQueue(), materialTemplate->GetShader()->GetRuntimeShader()->GetRenderQueue());

    // Pass 1: slots 0 and 1 from layers 4 and 5, slots 2 and 3 cleared.
    EXPECT_EQ(second->GetTexture(ids().layerTexture[0]), rgba);
    EXPECT_EQ(second->GetTexture(ids().layerTexture[1]), rgb);
    EXPECT_EQ(second->GetTexture(ids().alphaTexture), asset->GetSplatData().GetAlphaTexture(1));
    // The metallic value comes from the fourth component of the layer's specular, which is then 0
    // in the vector checked next.
    EXPECT_EQ(second->GetFloat(ids().layerMetallic[1]), 0.9f);
    EXPECT_EQ(second->GetVector(ids().layerSpecular[1]), Vector4(0.1f, 0.2f, 0.3f, 0.0f));
    EXPECT_EQ(second->GetFloat(ids().layerSmoothness[0]), 1.0f) << "a texture with alpha is smooth";
    EXPECT_EQ(second->GetFloat(ids().layerSmoothness[1]), 0.25f);
    for (int32_t k : {2, 3})
    {
        EXPECT_EQ(second->GetTexture(ids().layerTexture[k]), nullptr);
        EXPECT_EQ(second->GetTexture(ids().layerNormalMap[k]), nullptr);
        EXPECT_EQ(second->GetVector(ids().layerSpecular[k]), Vector4(0, 0, 0, 0));
        // The shader's default is 0.5, so 0 proves that the unused slot was really written, unlike
        // the smoothness below.
        EXPECT_EQ(second->GetFloat(ids().layerMetallic[k]), 0.0f);
        EXPECT_EQ(second->GetFloat(ids().layerSmoothness[k]), 0.75f) << "left as it was";
    }
    // Scale (32 / 8, 32 / 16), offset (4 / 32 x 4, 2 / 32 x 2).
    EXPECT_EQ(first->GetTextureScaleOffset(ids().layerTexture[2]), Vector4(4.0f, 2.0f, 0.5f, 0.125f));

    // The normal-map keyword only in the pass whose layers have one.
    StringArray words;
    first->GetKeywordNames(words);
    EXPECT_NE(std::find(words.begin(), words.end(), String(kTerrainNormalMapKeyword)), words.end());
    // Reuses the same array, so GetKeywordNames has to replace its contents; a name left from the
    // first pass would be found here.
    second->GetKeywordNames(words);
    EXPECT_EQ(std::find(words.begin(), words.end(), String(kTerrainNormalMapKeyword)), words.end());

    // The base-map material shows the generated maps, the metallic one here.
    Material* base = state->GetBaseMapMaterial();
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(state->UsesMetallic());
    EXPECT_EQ(base->GetTexture(ids().baseMap), asset->GetSplatData().GetBaseMap());
    EXPECT_EQ(base->GetTexture(ids().baseMetallicMap), asset->GetSplatData().GetBaseSpecularMap());
    EXPECT_NE(base->GetTexture(ids().baseMap), nullptr);
    // The state also records on the splat data what its shaders use.
    EXPECT_EQ(asset->GetSplatData().usesMetallic, 1);
    EXPECT_EQ(asset->GetSplatData().usesSmoothness, 1);

    // Down to one alpha texture: pass materials 1 to 7 go.
    const InstanceId secondId = second->GetInstanceId();
    layers.resize(4);
    SetLayers(layers);
    state->Refresh();
    state->CollectPassMaterials(passes);
    // The array still held two entries, so collecting starts it afresh instead of appending.
    EXPECT_EQ(passes.size(), 1u);
    EXPECT_EQ(FindLiveObject(secondId), nullptr);
    EXPECT_EQ(state->GetPassMaterial(1), nullptr);

    // Without data only the textures are cleared and the base-map material goes.
    state->SetTerrainData(0);
    // The first pass material survives the loss of the data, which is why it can still be asked
    // for its cleared textures.
    EXPECT_EQ(state->GetBaseMapMaterial(), nullptr);
    EXPECT_EQ(state->GetPassMaterial(0)->GetTexture(ids().layerTexture[0]), nullptr);
    EXPECT_EQ(state->GetPassMaterial(0)->GetTexture(ids().alphaTexture), nullptr);
}

TEST_F(TerrainMaterialStateTest, TemplateChangesAreCopiedOrRebuildEverything)
{
    Texture2D* rgb = TextureOf(kTexFormatR8G8B8);
    SplatLayer layer;
    layer.texture = rgb->GetInstanceId();
    // Five layers are the fewest that need a second pass, so the copy can be checked on an
    // add-pass material too.
    SetLayers(std::vector<SplatLayer>(5, layer));
    Material* materialTemplate = MakeMaterial(FirstPass("T/A"));
    state = new TerrainMaterialState(asset->GetInstanceId(), materialTemplate->GetInstanceId(), 0,
                                     PackedColor(255, 0, 0, 255), 0.5f);
    Material* first = state->GetPassMaterial(0);
    // Remembered because the add pass has a queue of its own, one above the template's, which the
    // later copy must not overwrite.
    const int32_t queue = state->GetPassMaterial(1)->GetRenderQueue();
    // Legacy values only without a template.
    EXPECT_NE(first->GetVector(ids().legacySpecular), Vector4(1, 0, 0, 1));

    // Same shader, new properties: copied into the same materials, queues kept.
    materialTemplate->SetFloat(ids().legacyShininess, 0.125f);
    // Editing the template does not go through the state, so Refresh has to notice the change.
    state->Refresh();
    EXPECT_EQ(state->GetPassMaterial(0), first);
    EXPECT_EQ(first->GetFloat(ids().legacyShininess), 0.125f);
    EXPECT_EQ(state->GetPassMaterial(1)->GetFloat(ids().legacyShininess), 0.125f);
    EXPECT_EQ(state->GetPassMaterial(1)->GetRenderQueue(), queue);
    EXPECT_EQ(first->GetTexture(ids().layerTexture[0]), rgb) << "the layers are written again after the copy";

    // A new shader on the template rebuilds every material.
    const InstanceId firstId = first->GetInstanceId();
    // The new set lacks the metallic properties, so the switch also has to turn the metallic path
    // off.
    Shader* other = FirstPass("T/B", false);
    materialTemplate->SetShaderReference(other);
    state->Refresh();
    EXPECT_EQ(FindLiveObject(firstId), nullptr);
    ASSERT_NE(state->GetPassMaterial(0), nullptr);
    EXPECT_EQ(state->GetPassMaterial(0)->GetShader(), other);
    EXPECT_FALSE(state->UsesMetallic());
    EXPECT_EQ(asset->GetSplatData().usesMetallic, 0);
    // The generated map is the same one as before, now bound to the specular property instead of
    // the metallic one.
    EXPECT_EQ(state->GetBaseMapMaterial()->GetTexture(ids().baseSpecularMap),
              asset->GetSplatData().GetBaseSpecularMap());
}

TEST_F(TerrainMaterialStateTest, BuiltInSetsFallBackWithOneErrorAndTakeTheLegacyValues)
{
    auto* options = Make<GraphicsOptions>();
    SetManager(kGraphicsOptionsSlot, options);
    Shader* diffuse = Build(PassForm(kTerrainFallbackShaderName));
    // The table maps ids to names, and the index for lookup by name has to be rebuilt after a
    // direct edit.
    options->GetShaderTable().entries[diffuse->GetInstanceId()] = String(kTerrainFallbackShaderName);
    options->GetShaderTable().RebuildNameIndex();
    SetLayers({SplatLayer{}});

    // Set 1 names the fallback as its first pass; its add pass and base map are missing.
    {
        LogCapture log;
        // No template (id 0), so the shaders come from built-in set 1 and the legacy colour and
        // shininess apply.
        state = new TerrainMaterialState(asset->GetInstanceId(), 0, 1, PackedColor(255, 51, 0, 255), 0.5f);
        // Two shaders are missing, yet one error is logged in total.
        EXPECT_EQ(log.Records().size(), 1u);
    }
    EXPECT_EQ(state->GetFirstPassShader(), diffuse);
    EXPECT_EQ(state->GetAddPassShader(), diffuse);
    EXPECT_EQ(state->GetBaseMapShader(), diffuse);
    Material* first = state->GetPassMaterial(0);
    ASSERT_NE(first, nullptr);
    // Colour bytes become fractions of 255: 51 / 255 = 0.2.
    EXPECT_EQ(first->GetVector(ids().legacySpecular), Vector4(1.0f, 0.2f, 0.0f, 1.0f));
    EXPECT_EQ(first->GetFloat(ids().legacyShininess), 0.5f);
    state->SetLegacyValues(PackedColor(0, 0, 255, 0), 0.25f);
    // Takes effect on the existing material at once, with no Refresh in between.
    EXPECT_EQ(first->GetVector(ids().legacySpecular), Vector4(0.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_EQ(first->GetFloat(ids().legacyShininess), 0.25f);

    // A zero tile size keeps the scale-offset finite: one repeat, no offset.
    SplatLayer broken;
    // Dividing the terrain size by this tile size would give infinity, so the scale needs a
    // substitute value.
    broken.tileSize = Vector2(0, 0);
    broken.tileOffset = Vector2(3, 3);
    SetLayers({broken});
    state->Refresh();
    // The offset of 3 is dropped as well, since it would be divided by the same zero.
    EXPECT_EQ(first->GetTextureScaleOffset(ids().layerTexture[0]), Vector4(1, 1, 0, 0));
}

} // namespace
