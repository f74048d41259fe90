#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class Material;

// The materials a terrain draws with. Until the splat layers bind their
// materials it holds the chosen shader set and, for its passes, the one
// material the test hook names (none by default); it has no base map.
class TerrainMaterialState
{
public:
    TerrainMaterialState(InstanceId data, InstanceId materialTemplate, int32_t shaderSet,
                         PackedColor specular, float shininess)
        : m_Data(data), m_Template(materialTemplate), m_ShaderSet(shaderSet), m_Specular(specular),
          m_Shininess(shininess)
    {
    }

    void SelectShaderSet(int32_t shaderSet, InstanceId materialTemplate)
    {
        m_ShaderSet = shaderSet, m_Template = materialTemplate;
    }
    void SetTerrainData(InstanceId data) { m_Data = data; }
    void SetLegacySpecular(PackedColor specular, float shininess)
    {
        m_Specular = specular, m_Shininess = shininess;
    }
    void Refresh() {}
    void CollectPassMaterials(DynamicArray<InstanceId>& out) const
    {
        out.ResizeUninitialized(0);
        if (InstanceId material = GetTestPassMaterial())
            out.PushBack(material);
    }
    Material* GetBaseMapMaterial() const { return nullptr; }

    InstanceId GetTerrainData() const { return m_Data; }
    InstanceId GetTemplate() const { return m_Template; }
    int32_t GetShaderSet() const { return m_ShaderSet; }
    PackedColor GetSpecular() const { return m_Specular; }
    float GetShininess() const { return m_Shininess; }

    // The pass material every terrain draws with until the splat materials exist.
    static InstanceId& GetTestPassMaterial()
    {
        static InstanceId material = 0;
        return material;
    }

private:
    InstanceId m_Data;
    InstanceId m_Template;
    int32_t m_ShaderSet;
    PackedColor m_Specular;
    float m_Shininess;
};
