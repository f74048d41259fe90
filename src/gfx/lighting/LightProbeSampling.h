#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/SphericalHarmonics9.h"
#include "math/Vector3.h"

#include <cstdint>

class GraphicsDevice;
class LightSettings;
struct BakedProbeSettings;
struct ProbeOcclusion;
struct ProbeTetrahedralMesh;
struct SceneAmbientLighting;

// Bits of LightingSnapshot::probeFlags.
constexpr uint8_t kProbeLightingAvailable = 1;
constexpr uint8_t kProbeLightingSecondFlag = 2;
// Flag of a node's flags word: the node is lit by one probe, named by its cell record's index.
constexpr uint32_t kNodeSingleProbeBit = 0x2000;
constexpr MemoryCategory kProbeVolumeShaderDataCategory = MemoryCategory(52);

// The scene's ambient lighting and its probe data as one pass sees them. The
// arrays belong to the probe data; each is read only below its own count.
struct LightingSnapshot
{
    SphericalHarmonics9 ambient{};
    int32_t probeMode = 0;
    const ProbeTetrahedralMesh* tetrahedra = nullptr;
    const SphericalHarmonics9* coefficients = nullptr;
    const ProbeOcclusion* occlusion = nullptr;
    const SphericalHarmonics9* liveCoefficients = nullptr;
    uint32_t coefficientCount = 0;
    uint32_t occlusionCount = 0;
    uint32_t liveCount = 0;
    // Multiplies the live sets; kept with the coefficients.
    float liveFactor = 1.0f;
    uint8_t probeFlags = 0;

    uint32_t GetTetrahedronCount() const;
};

// Where a node sits among the probes: barycentric weights and the cell index
// (-1 none). In single-probe mode the weights are zero and the index names the probe.
struct ProbeCellRecord
{
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t index = -1;
};

void FillLightingSnapshot(LightingSnapshot& out, const BakedProbeSettings& settings,
                          const SceneAmbientLighting& options);
// The global light data (the scene's ambient lighting and its probe data) into target.
void CopyLightDataBlock(LightingSnapshot& target);
void InitSingleProbeCell(int32_t probeIndex, ProbeCellRecord& out);
// Walks from lastTetrahedron to the cell that holds position; false with index -1 without cells.
bool ComputeProbeCell(const LightingSnapshot& snapshot, const Vector3& position, int32_t lastTetrahedron,
                      ProbeCellRecord& out);
void SampleProbeCell(const LightingSnapshot& snapshot, const ProbeCellRecord& cell, SphericalHarmonics9& out);
void SampleSingleProbe(const LightingSnapshot& snapshot, int32_t probeIndex, SphericalHarmonics9& out);
// The probe lighting at the anchor: mode 2 with a probe index in the second
// cache index samples that one probe; otherwise the cells are walked from the
// tetrahedron of the first cache index. Without cells the scene's ambient.
void InterpolateLightProbes(const LightingSnapshot& snapshot, const Vector3& anchor, int16_t cellCache,
                            int16_t probeCache, int32_t mode, SphericalHarmonics9& out);
// The cell's harmonics when there are cells, else the ambient set.
void SampleProbesOrAmbient(const LightingSnapshot& snapshot, const ProbeCellRecord& cell, SphericalHarmonics9& out);
// How much the probes around the cell let the light through: 1 without data, cell or light.
float ProbeCellOcclusion(const LightingSnapshot& snapshot, const ProbeCellRecord& cell, const LightSettings* light);
float SingleProbeOcclusion(const LightingSnapshot& snapshot, int32_t probeIndex, const LightSettings* light);

// The ambient harmonics last sent to the device by one draw loop.
struct AmbientState
{
    SphericalHarmonics9 sent{};
    bool valid = false;

    // Sends the node's ambient (sampled when probeLit, else the snapshot's)
    // unless it equals the set sent last; true when it sent.
    bool Apply(GraphicsDevice& device, const LightingSnapshot& snapshot, uint32_t nodeFlags,
               const ProbeCellRecord& cell, bool probeLit);
};

// What the shaders read of one probe volume.
struct ProbeVolumeShaderData
{
    int32_t textureId = 0;
    float texelWidth = 1.0f;
    AABB bounds{Vector3(0.0f, 0.0f, 0.0f), Vector3(0.5f, 0.5f, 0.5f)};
    Matrix4x4 worldToVolume{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    uint8_t localSpace = 0;
};

// The frame's probe-volume records, indexed by the volumes' indices.
struct ProbeVolumeList
{
    DynamicArray<ProbeVolumeShaderData> records{kProbeVolumeShaderDataCategory};
    uint8_t enabled = 0;

    void Begin();
    void CopyFrom(const ProbeVolumeList& other);
    void Append(const ProbeVolumeShaderData& record);
};
