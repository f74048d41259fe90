#pragma once

struct ProbeTetrahedralMesh;

// The per-scene baked lighting settings, as far as the light-probe lookup needs
// them: the tetrahedral structure of the scene's light probes.
class BakedLightingSettings
{
public:
    // Null when the scene has no light-probe data.
    const ProbeTetrahedralMesh* GetLightProbeData() const { return m_LightProbeData; }

private:
    const ProbeTetrahedralMesh* m_LightProbeData = nullptr;
};

// The current scene's settings; null when there are none.
BakedLightingSettings* GetBakedLightingSettings();
// The light probes of the current baked lighting settings; null without settings
// or without probe data.
const ProbeTetrahedralMesh* GetCurrentLightProbeData();
