/*
 * Builds and keeps up to date the materials one terrain draws with: a material for each pass of
 * four layers and one for the base map. Changes to the data, template, shader set or legacy values
 * end in Refresh, which compares the template's shader and content hash with those it last saw. A
 * new shader rebuilds the materials, a new hash only copies the template's properties again, and
 * the splat data is written over them in either case. Data and template are held as instance ids
 * and resolved on use, while shaders and materials are held as pointers. Pass materials must be
 * updated before the base-map material, which looks at their properties.
 */
#include "terrain/TerrainMaterialState.h"

#include "core/containers/StringArray.h"
#include "core/log/LogMessage.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureCopy.h"
#include "images/TextureFormat.h"
#include "object/ManagerTable.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "terrain/DetailRenderer.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TreeRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr uint32_t kMaterialVisibility = 61;
constexpr int kFallbackShaderLine = 450;

// The order of sets and roles must match the built-in local ids, because FindTerrainShader
// computes an id from the position in this table. Moving a row would load another set's shader.
const ShaderSet kShaderSets[kTerrainShaderSetCount] = {
    {"Terrain/Standard", "Terrain/Standard-AddPass", "Terrain/Standard-BaseMap"},
    {"Terrain/Diffuse", "Terrain/Diffuse-AddPass", "Terrain/Diffuse-BaseMap"},
    {"Terrain/Specular", "Terrain/Specular-AddPass", "Terrain/Specular-BaseMap"},
};

TerrainMaterialPropertyIds g_Ids;
// Stays false while the shader property names do not exist yet, so that
// GetTerrainMaterialPropertyIds tries again later instead of keeping ids of -1.
bool g_IdsLooked = false;

// The pointer is only compared, not followed, until the id proves that the object still lives: the
// object system may have destroyed the material first. Both values are reset in any case, so the
// slot reads as empty and can be filled again.
void DestroyMaterial(Material*& material, InstanceId& id)
{
    if (material && id != 0 && FindLiveObject(id) == material)
        DestroySceneObject(material);
    material = nullptr;
    id = 0;
}

// An id that is set but no longer resolves counts as no texture, so a lost normal map does not
// switch on the normal-map keyword.
bool ResolvesToTexture(InstanceId id)
{
    return id != 0 && ObjectRef::Get(id) != nullptr;
}

} // namespace

const ShaderSet& GetTerrainShaderSet(int32_t index)
{
    return kShaderSets[index >= 0 && index < kTerrainShaderSetCount ? index : 0];
}

// The built-in resources file's shader of the local id, built for use.
static Shader* LoadBuiltinShader(ObjectStore& store, int64_t localId)
{
    Shader* shader = FindOrLoadShader(store.GetInstanceId(kBuiltinResourcesFileName, localId));
    // A shader that was found or loaded may still wait for its build, so it is built here before a
    // material is made from it. A null shader passes through.
    if (shader && shader->IsWaitingToBeBuilt())
        shader->EnsureBuilt();
    return shader;
}

Shader* FindTerrainShader(const char* name)
{
    GraphicsOptions* options = GetGraphicsOptions();
    // The project's table is asked first, so a project shader replaces a built-in one of the same
    // name.
    if (Shader* shader = options ? options->FindShader(name) : nullptr)
        return shader;
    ObjectStore* store = GetObjectStore();
    if (!store || !name)
        return nullptr;
    for (int32_t set = 0; set < kTerrainShaderSetCount; ++set)
    {
        const char* const names[3] = {kShaderSets[set].firstPass, kShaderSets[set].addPass, kShaderSets[set].baseMap};
        for (int32_t role = 0; role < 3; ++role)
        {
            if (std::strcmp(names[role], name) != 0)
                continue;
            // The id follows from the position in the table: "Terrain/Specular-AddPass" is set 2,
            // role 1, hence 10600 + 3 * 2 + 1 = 10607.
            return LoadBuiltinShader(*store, kTerrainBuiltinShaderFirstLocalId + 3 * set + role);
        }
    }
    // Vegetation names are tried only after the terrain sets. Index 2, the second entry of
    // kDetailShaderNames, gives local id 10622.
    for (int32_t index = 0; index < kVegetationBuiltinShaderCount; ++index)
    {
        if (std::strcmp(GetVegetationBuiltinShaderName(index), name) != 0)
            continue;
        return LoadBuiltinShader(*store, kVegetationBuiltinShaderFirstLocalId + index);
    }
    return nullptr;
}

const char* GetVegetationBuiltinShaderName(int32_t index)
{
    // Indices 1 to 3 map to entries 0 to 2 of the detail names. Index 0 and those out of range
    // give the billboard name, so the result needs no range check by the caller.
    if (index >= 1 && index <= 3)
        return kDetailShaderNames[index - 1];
    return kTreeBillboardShaderName;
}

void InitTerrainMaterialPropertyIds()
{
    // Leaves the ids at -1 and the flag unset, so the lookup is repeated at the next request.
    if (!ShaderPropertyNamesExist())
        return;
    char name[40];
    TerrainMaterialPropertyIds& ids = g_Ids;
    ids.baseMap = GetShaderPropertyId("_MainTex");
    ids.alphaTexture = GetShaderPropertyId("_Control");
    // The number in a name is the slot within a pass, not the layer's index in the terrain: layer
    // 5 is _Splat1 of pass 1.
    for (int32_t k = 0; k < 4; ++k)
    {
        std::snprintf(name, sizeof name, "_Splat%d", k);
        ids.layerTexture[k] = GetShaderPropertyId(name);
        std::snprintf(name, sizeof name, "_Normal%d", k);
        ids.layerNormalMap[k] = GetShaderPropertyId(name);
        std::snprintf(name, sizeof name, "_Specular%d", k);
        ids.layerSpecular[k] = GetShaderPropertyId(name);
        std::snprintf(name, sizeof name, "_Metallic%d", k);
        ids.layerMetallic[k] = GetShaderPropertyId(name);
        std::snprintf(name, sizeof name, "_Smoothness%d", k);
        ids.layerSmoothness[k] = GetShaderPropertyId(name);
    }
    ids.legacySpecular = GetShaderPropertyId("_SpecColor");
    ids.legacyShininess = GetShaderPropertyId("_Shininess");
    ids.baseSpecularMap = GetShaderPropertyId("_SpecularTex");
    ids.baseMetallicMap = GetShaderPropertyId("_MetallicTex");
    g_IdsLooked = true;
}

const TerrainMaterialPropertyIds& GetTerrainMaterialPropertyIds()
{
    if (!g_IdsLooked)
        InitTerrainMaterialPropertyIds();
    return g_Ids;
}

// ---- life cycle ----------------------------------------------------------------------------------

TerrainMaterialState::TerrainMaterialState(InstanceId data, InstanceId materialTemplate, int32_t shaderSet,
                                           PackedColor legacyColor, float legacyShininess)
    : m_Data(data), m_Template(materialTemplate), m_ShaderSet(shaderSet), m_LegacyColor(legacyColor),
      m_LegacyShininess(legacyShininess)
{
    // Refresh selects shaders only when the template's shader differs from the remembered one.
    // Without a template both are null, so the built-in set has to be selected here first.
    SelectShaders();
    Refresh();
}

TerrainMaterialState::~TerrainMaterialState()
{
    Clear();
}

void TerrainMaterialState::SetTerrainData(InstanceId data)
{
    // Only a change of id refreshes. After an edit inside the same data the caller has to call
    // Refresh itself.
    if (data == m_Data)
        return;
    m_Data = data;
    Refresh();
}

void TerrainMaterialState::SetMaterialTemplate(InstanceId materialTemplate, int32_t shaderSet)
{
    if (materialTemplate == m_Template && shaderSet == m_ShaderSet)
        return;
    m_Template = materialTemplate;
    m_ShaderSet = shaderSet;
    // Existing materials are reused by the update methods, so those made from the old shaders must
    // go first. This also resets the remembered hash and shader, which makes Refresh apply the new
    // template in full.
    DestroyMaterials();
    // Needed when only the shader set changed and there is no template: Refresh then sees null
    // against null and would not select the new set.
    SelectShaders();
    Refresh();
}

void TerrainMaterialState::SetLegacyValues(PackedColor color, float shininess)
{
    if (color == m_LegacyColor && shininess == m_LegacyShininess)
        return;
    m_LegacyColor = color;
    m_LegacyShininess = shininess;
    // The values reach the materials only while no template resolves; with a template they are
    // just stored.
    Refresh();
}

void TerrainMaterialState::DestroyMaterials()
{
    for (int32_t i = 0; i < kTerrainMaxPasses; ++i)
        DestroyMaterial(m_Passes[i], m_PassIds[i]);
    DestroyMaterial(m_BaseMapMaterial, m_BaseMapMaterialId);
    // These are the same values Refresh computes for a missing template, so any template with a
    // shader counts as changed next time.
    m_TemplateStateHash = -1;
    m_TemplateShader = nullptr;
}

void TerrainMaterialState::Clear()
{
    // The shader set index and the legacy values survive a Clear; the shaders, ids and materials
    // do not.
    m_FirstPassShader = m_AddPassShader = m_BaseMapShader = nullptr;
    m_Data = 0;
    m_Template = 0;
    DestroyMaterials();
}

TerrainAsset* TerrainMaterialState::ResolveData() const
{
    SceneObject* object = m_Data ? ObjectRef::Get(m_Data) : nullptr;
    // The id could name an object of another class, so the type is tested before the cast. The
    // result is null for id 0, for an id that does not resolve and for a wrong type.
    return object && object->IsDerivedFrom(TerrainAsset::GetClassTypeInfo()) ? static_cast<TerrainAsset*>(object) : nullptr;
}

Material* TerrainMaterialState::ResolveTemplate() const
{
    SceneObject* object = m_Template ? ObjectRef::Get(m_Template) : nullptr;
    return object && object->IsDerivedFrom(Material::GetClassTypeInfo()) ? static_cast<Material*>(object) : nullptr;
}

// ---- shaders -------------------------------------------------------------------------------------

void TerrainMaterialState::SelectShaders()
{
    const ShaderSet& set = GetTerrainShaderSet(m_ShaderSet);
    Material* materialTemplate = ResolveTemplate();
    // With a template its shader is taken as it is, even when null; the set's first pass is used
    // only without a template.
    m_FirstPassShader = materialTemplate ? materialTemplate->GetShader() : FindTerrainShader(set.firstPass);
    m_AddPassShader = m_FirstPassShader ? m_FirstPassShader->FindDependency(String(kTerrainAddPassDependency))
                                        : nullptr;
    // The first-pass shader may name its own add pass. If it does not, the chosen set's add pass
    // is combined with it, and the same goes for the base map below.
    if (!m_AddPassShader)
        m_AddPassShader = FindTerrainShader(set.addPass);
    m_BaseMapShader = m_FirstPassShader ? m_FirstPassShader->FindDependency(String(kTerrainBaseMapDependency))
                                        : nullptr;
    if (!m_BaseMapShader)
        m_BaseMapShader = FindTerrainShader(set.baseMap);
    bool replaced = false;
    // Each missing shader is replaced on its own, so a valid first pass is kept when only the base
    // map is absent. A pointer stays null if the fallback cannot be found either.
    for (Shader** shader : {&m_FirstPassShader, &m_AddPassShader, &m_BaseMapShader})
        if (!*shader)
        {
            *shader = FindTerrainShader(kTerrainFallbackShaderName);
            replaced = true;
        }
    if (replaced)
        LogMessage("A terrain shader is missing; the fallback terrain shader stands in", 0, __FILE__,
                   kFallbackShaderLine, 1, materialTemplate);
}

// ---- refresh -------------------------------------------------------------------------------------

void TerrainMaterialState::Refresh()
{
    Material* materialTemplate = ResolveTemplate();
    // The value -1 stands for no template and matches the reset value of m_TemplateStateHash.
    const int32_t hash = materialTemplate ? int32_t(materialTemplate->ComputeContentHash()) : -1;
    Shader* shader = materialTemplate ? materialTemplate->GetShader() : nullptr;
    Material* toApply = nullptr;
    if (shader != m_TemplateShader)
    {
        // Materials belong to the shader they were created from, so a new template shader means
        // starting over. A template that was destroyed also lands here, since its shader now reads
        // as null, and the built-in set takes over.
        DestroyMaterials();
        SelectShaders();
        toApply = materialTemplate;
    }
    else if (hash != m_TemplateStateHash)
        toApply = materialTemplate;
    // When neither shader nor hash changed, toApply is null: the template copy is skipped but the
    // layers are still written. Legacy values are applied only without a template.
    UpdatePassMaterials(toApply, materialTemplate == nullptr);
    UpdateBaseMapMaterial(toApply, materialTemplate == nullptr);
    if (TerrainAsset* data = ResolveData())
    {
        const TerrainMaterialPropertyIds& ids = GetTerrainMaterialPropertyIds();
        bool smoothness = false;
        // Runs after the passes were updated, because the answer comes from the properties of the
        // materials that now exist. One pass with the property is enough.
        for (Material* material : m_Passes)
            smoothness |= material && material->HasProperty(ids.layerSmoothness[0]);
        data->GetSplatData().SetUsesSmoothness(smoothness);
        data->GetSplatData().SetUsesMetallic(UsesMetallic());
    }
    // Stored last, since DestroyMaterials above resets both members.
    m_TemplateStateHash = hash;
    m_TemplateShader = shader;
}

bool TerrainMaterialState::UsesMetallic() const
{
    // Slot 0 stands for all four slots. The answer also chooses which texture property the
    // base-map material receives.
    const int32_t id = GetTerrainMaterialPropertyIds().layerMetallic[0];
    for (Material* material : m_Passes)
        if (material && material->HasProperty(id))
            return true;
    return false;
}

void TerrainMaterialState::CollectPassMaterials(DynamicArray<InstanceId>& out) const
{
    out.ResizeUninitialized(0);
    // A test material takes the place of the whole list, so the patches get this one pass whatever
    // the layer count is.
    if (InstanceId material = GetTestPassMaterial())
    {
        out.PushBack(material);
        return;
    }
    for (Material* material : m_Passes)
    {
        if (!material)
            break;
        out.PushBack(material->GetInstanceId());
    }
}

void TerrainMaterialState::UpdatePassMaterials(Material* templateToApply, bool applyLegacy)
{
    TerrainAsset* data = ResolveData();
    // At least one pass remains even without data or alpha textures. With three alpha textures,
    // passes 0 to 2 are made or kept and 3 to 7 destroyed; a count above eight is cut off by the
    // loop.
    const int32_t passes = data ? std::max(1, data->GetSplatData().GetAlphaTextureCount()) : 1;
    for (int32_t i = 0; i < kTerrainMaxPasses; ++i)
    {
        if (i >= passes)
        {
            DestroyMaterial(m_Passes[i], m_PassIds[i]);
            continue;
        }
        if (!m_Passes[i])
        {
            m_Passes[i] = CreateMaterialForShader(i == 0 ? m_FirstPassShader : m_AddPassShader, kMaterialVisibility);
            // A failed creation leaves the slot empty, and the next Refresh tries again.
            if (!m_Passes[i])
                continue;
            m_PassIds[i] = m_Passes[i]->GetInstanceId();
            // Each pass is queued one step after the one before, so the add passes come after the
            // first pass. From a shader queue of 2000, passes 0, 1 and 2 get 2000, 2001 and 2002.
            m_Passes[i]->SetRenderQueue(m_Passes[i]->GetRenderQueue() + i);
        }
        Material& material = *m_Passes[i];
        if (templateToApply)
        {
            // Saved around the copy so that the pass keeps its own place in the queue whatever the
            // copy brings along.
            const int32_t queue = material.GetCustomRenderQueue();
            material.CopyPropertiesFrom(*templateToApply);
            material.SetRenderQueue(queue);
        }
        // Must follow the template copy, or the template's textures would replace those of the
        // terrain's layers.
        SetLayerProperties(i, material);
        if (applyLegacy)
            ApplyLegacyProperties(material);
    }
}

void TerrainMaterialState::SetLayerProperties(int32_t pass, Material& material)
{
    const TerrainMaterialPropertyIds& ids = GetTerrainMaterialPropertyIds();
    TerrainAsset* data = ResolveData();
    if (!data)
    {
        // Without data the textures are cleared so that the material no longer refers to those of
        // earlier data. The other values and the keywords stay.
        for (int32_t id : {ids.baseMap, ids.alphaTexture})
            if (material.HasProperty(id))
                material.SetTexture(id, nullptr);
        for (int32_t k = 0; k < 4; ++k)
            for (int32_t id : {ids.layerTexture[k], ids.layerNormalMap[k]})
                if (material.HasProperty(id))
                    material.SetTexture(id, nullptr);
        return;
    }
    TerrainSplatData& splat = data->GetSplatData();
    if (material.HasProperty(ids.baseMap))
        material.SetTexture(ids.baseMap, splat.GetBaseMap());
    // Pass 0 exists even when there are no alpha textures, hence the test before the lookup.
    if (material.HasProperty(ids.alphaTexture))
        material.SetTexture(ids.alphaTexture,
                            pass < splat.GetAlphaTextureCount() ? splat.GetAlphaTexture(pass) : nullptr);
    // The material's other keywords are kept. The normal-map keyword is taken out first and added
    // again only if a layer of this pass needs it.
    StringArray keywords;
    material.GetKeywordNames(keywords);
    keywords.erase(std::remove(keywords.begin(), keywords.end(), String(kTerrainNormalMapKeyword)), keywords.end());
    bool normalMaps = false;
    const Vector3 size = data->GetHeightmap().GetSize();
    for (int32_t k = 0; k < 4; ++k)
    {
        // Slot 2 of pass 1 is layer 6 of the terrain.
        const int32_t l = 4 * pass + k;
        if (l < int32_t(splat.layers.size()))
        {
            const SplatLayer& layer = splat.layers[uint32_t(l)];
            SceneObject* texture = layer.texture ? ObjectRef::Get(layer.texture) : nullptr;
            if (material.HasProperty(ids.layerTexture[k]))
            {
                material.SetTexture(ids.layerTexture[k], texture);
                Vector2 scale(1.0f, 1.0f), offset(0.0f, 0.0f);
                // A zero tile or terrain size would give infinite repeats: one repeat, no offset.
                const Vector2 repeats(size.x / layer.tileSize.x, size.z / layer.tileSize.y);
                // The offset is turned from world units into repeats: a terrain 500 wide with
                // tiles of 10 and an offset of 5 gives 50 repeats and a shift of 5 / 500 * 50 =
                // 0.5.
                const Vector2 shift(layer.tileOffset.x / size.x * repeats.x, layer.tileOffset.y / size.z * repeats.y);
                // One bad value on either axis drops the scale and offset of both. Negative
                // repeats are rejected as well.
                if (std::isfinite(repeats.x) && std::isfinite(repeats.y) && std::isfinite(shift.x) &&
                    std::isfinite(shift.y) && repeats.x > 0.0f && repeats.y > 0.0f)
                {
                    scale = repeats;
                    offset = shift;
                }
                material.SetTextureScaleOffset(ids.layerTexture[k], scale, offset);
            }
            if (material.HasProperty(ids.layerNormalMap[k]))
                material.SetTexture(ids.layerNormalMap[k], layer.normalMap ? ObjectRef::Get(layer.normalMap) : nullptr);
            if (ResolvesToTexture(layer.normalMap))
                normalMaps = true;
            // The specular vector carries two things: x, y and z are the colour, while w is the
            // metallic value written below and is therefore left out here.
            if (material.HasProperty(ids.layerSpecular[k]))
                material.SetVector(ids.layerSpecular[k],
                                   Vector4(layer.specular.x, layer.specular.y, layer.specular.z, 0.0f));
            if (material.HasProperty(ids.layerMetallic[k]))
                material.SetFloat(ids.layerMetallic[k], layer.specular.w);
            if (material.HasProperty(ids.layerSmoothness[k]))
            {
                Texture2D* texture2D = AsTexture2D(texture);
                // For a texture format with alpha the factor is 1 and the layer's own smoothness
                // is not used. A layer smoothness of 0.3 is written only when the format has no
                // alpha or there is no 2D texture.
                const bool alphaSmoothness =
                    texture2D && TextureFormatHasAlpha(texture2D->GetTextureFormat());
                material.SetFloat(ids.layerSmoothness[k], alphaSmoothness ? 1.0f : layer.smoothness);
            }
        }
        else
        {
            // Slots past the last layer are emptied so that a removed layer does not linger. With
            // five layers, pass 1 fills slot 0 and comes here for slots 1 to 3.
            if (material.HasProperty(ids.layerTexture[k]))
                material.SetTexture(ids.layerTexture[k], nullptr);
            if (material.HasProperty(ids.layerNormalMap[k]))
                material.SetTexture(ids.layerNormalMap[k], nullptr);
            if (material.HasProperty(ids.layerSpecular[k]))
                material.SetVector(ids.layerSpecular[k], Vector4(0.0f, 0.0f, 0.0f, 0.0f));
            if (material.HasProperty(ids.layerMetallic[k]))
                material.SetFloat(ids.layerMetallic[k], 0.0f);
        }
    }
    if (normalMaps)
        keywords.push_back(String(kTerrainNormalMapKeyword));
    material.SetKeywords(keywords);
}

void TerrainMaterialState::UpdateBaseMapMaterial(Material* templateToApply, bool applyLegacy)
{
    TerrainAsset* data = ResolveData();
    // Unlike the first pass, the base-map material does not exist without data.
    if (!m_BaseMapShader || !data)
    {
        DestroyMaterial(m_BaseMapMaterial, m_BaseMapMaterialId);
        return;
    }
    if (!m_BaseMapMaterial)
    {
        m_BaseMapMaterial = CreateMaterialForShader(m_BaseMapShader, kMaterialVisibility);
        if (!m_BaseMapMaterial)
            return;
        m_BaseMapMaterialId = m_BaseMapMaterial->GetInstanceId();
    }
    const TerrainMaterialPropertyIds& ids = GetTerrainMaterialPropertyIds();
    // Reads the pass materials, so UpdatePassMaterials must have run before.
    const int32_t specularId = UsesMetallic() ? ids.baseMetallicMap : ids.baseSpecularMap;
    Material& material = *m_BaseMapMaterial;
    if (templateToApply)
    {
        material.CopyPropertiesFrom(*templateToApply);
        // The saved entries exist, so that the textures set below are kept.
        for (int32_t id : {ids.baseMap, specularId})
            material.GetSavedProperties().textures.emplace(id, TextureEnv{});
    }
    TerrainSplatData& splat = data->GetSplatData();
    // Set after the template copy, so that the terrain's generated base map wins over the
    // template's texture.
    material.SetTexture(ids.baseMap, splat.GetBaseMap());
    material.SetTexture(specularId, splat.GetBaseSpecularMap());
    if (applyLegacy)
        ApplyLegacyProperties(material);
}

void TerrainMaterialState::ApplyLegacyProperties(Material& material) const
{
    const TerrainMaterialPropertyIds& ids = GetTerrainMaterialPropertyIds();
    // Colour bytes become the range 0 to 1, for example 51 / 255 = 0.2. A shader without the
    // property is skipped.
    if (material.HasProperty(ids.legacySpecular))
        material.SetVector(ids.legacySpecular, Vector4(m_LegacyColor.r / 255.0f, m_LegacyColor.g / 255.0f,
                                                        m_LegacyColor.b / 255.0f, m_LegacyColor.a / 255.0f));
    if (material.HasProperty(ids.legacyShininess))
        material.SetFloat(ids.legacyShininess, m_LegacyShininess);
}
