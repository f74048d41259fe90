#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class Material;
class Shader;
class TerrainAsset;

// The three shaders a terrain draws with: the first pass (layers 0 to 3), the
// add pass (every further four layers) and the base map of distant patches.
struct ShaderSet
{
    const char* firstPass;
    const char* addPass;
    const char* baseMap;
};

constexpr int32_t kTerrainShaderSetCount = 3;
constexpr int32_t kTerrainMaxPasses = 8;
// The built-in set of the index (0 to 2), the first for any other.
const ShaderSet& GetTerrainShaderSet(int32_t index);
// The shaders of the built-in sets lie in the built-in resources file: set s
// has its first pass, add pass and base map (role 0, 1, 2) at local id
// kTerrainBuiltinShaderFirstLocalId + 3s + role.
constexpr int64_t kTerrainBuiltinShaderFirstLocalId = 10600;
// The vegetation's built-in shaders lie there too: the tree billboard shader
// (index 0) and the three grass render modes (1 to 3), at local id
// kVegetationBuiltinShaderFirstLocalId + index.
constexpr int32_t kVegetationBuiltinShaderCount = 4;
constexpr int64_t kVegetationBuiltinShaderFirstLocalId = 10620;
const char* GetVegetationBuiltinShaderName(int32_t index);
// The shader of the name: the project's (the graphics options' table), else
// the built-in one of a set's or a vegetation shader's name; null.
Shader* FindTerrainShader(const char* name);
// The names a terrain shader gives its add-pass and base-map shaders under.
inline constexpr const char* kTerrainAddPassDependency = "AddPassShader";
inline constexpr const char* kTerrainBaseMapDependency = "BaseMapShader";
inline constexpr const char* kTerrainFallbackShaderName = "Terrain/Diffuse";

// The property ids of the terrain materials, looked up once when the terrain
// module starts.
struct TerrainMaterialPropertyIds
{
    int32_t baseMap = -1;
    int32_t alphaTexture = -1;
    int32_t layerTexture[4] = {-1, -1, -1, -1};
    int32_t layerNormalMap[4] = {-1, -1, -1, -1};
    int32_t layerSpecular[4] = {-1, -1, -1, -1};
    int32_t layerMetallic[4] = {-1, -1, -1, -1};
    int32_t layerSmoothness[4] = {-1, -1, -1, -1};
    int32_t legacySpecular = -1;
    int32_t legacyShininess = -1;
    int32_t baseSpecularMap = -1;
    int32_t baseMetallicMap = -1;
};
void InitTerrainMaterialPropertyIds();
const TerrainMaterialPropertyIds& GetTerrainMaterialPropertyIds();
inline constexpr const char* kTerrainNormalMapKeyword = "TERRAIN_NORMAL_MAP";

// The materials of one terrain: one per alpha texture (pass i blends layers
// 4i to 4i + 3, at most eight passes) and the base-map material, made from
// the terrain's custom material or a built-in shader set and filled with the
// layers of its splat data.
class TerrainMaterialState
{
public:
    TerrainMaterialState(InstanceId data, InstanceId materialTemplate, int32_t shaderSet, PackedColor legacyColor,
                         float legacyShininess);
    ~TerrainMaterialState();
    TerrainMaterialState(const TerrainMaterialState&) = delete;
    TerrainMaterialState& operator=(const TerrainMaterialState&) = delete;

    void SetTerrainData(InstanceId data);
    void SetMaterialTemplate(InstanceId materialTemplate, int32_t shaderSet);
    void SetLegacyValues(PackedColor color, float shininess);
    void Refresh();
    // The pass materials in order up to the first empty slot.
    void CollectPassMaterials(DynamicArray<InstanceId>& out) const;
    void DestroyMaterials();
    // Forgets the shaders, the data and the template, then destroys the materials.
    void Clear();
    bool UsesMetallic() const;
    void SelectShaders();

    Material* GetBaseMapMaterial() const { return m_BaseMapMaterial; }
    Material* GetPassMaterial(int32_t pass) const { return pass >= 0 && pass < kTerrainMaxPasses ? m_Passes[pass] : nullptr; }
    Shader* GetFirstPassShader() const { return m_FirstPassShader; }
    Shader* GetAddPassShader() const { return m_AddPassShader; }
    Shader* GetBaseMapShader() const { return m_BaseMapShader; }
    InstanceId GetTerrainData() const { return m_Data; }
    InstanceId GetTemplate() const { return m_Template; }
    int32_t GetShaderSet() const { return m_ShaderSet; }
    PackedColor GetSpecular() const { return m_LegacyColor; }
    float GetShininess() const { return m_LegacyShininess; }

    // A material every terrain draws its patches with instead of its own
    // passes; 0 (none) in the player. Tests of the patch pass set it.
    static InstanceId& GetTestPassMaterial()
    {
        static InstanceId material = 0;
        return material;
    }

private:
    TerrainAsset* ResolveData() const;
    Material* ResolveTemplate() const;
    void UpdatePassMaterials(Material* templateToApply, bool applyLegacy);
    void SetLayerProperties(int32_t pass, Material& material);
    void UpdateBaseMapMaterial(Material* templateToApply, bool applyLegacy);
    void ApplyLegacyProperties(Material& material) const;

    InstanceId m_Data;
    InstanceId m_Template;
    int32_t m_TemplateStateHash = -1;
    Shader* m_TemplateShader = nullptr;
    int32_t m_ShaderSet;
    PackedColor m_LegacyColor;
    float m_LegacyShininess;
    Shader* m_BaseMapShader = nullptr;
    Shader* m_FirstPassShader = nullptr;
    Shader* m_AddPassShader = nullptr;
    Material* m_Passes[kTerrainMaxPasses] = {};
    Material* m_BaseMapMaterial = nullptr;
    // The ids the materials were made under, so that one the object system
    // destroyed first is not destroyed again.
    InstanceId m_PassIds[kTerrainMaxPasses] = {};
    InstanceId m_BaseMapMaterialId = 0;
};
