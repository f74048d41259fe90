#pragma once

#include "gfx/lighting/LightProbeSampling.h"
#include "math/SphericalHarmonics9.h"
#include "math/Vector4.h"

#include <cstdint>

class DrawBatcher;
class GraphicsDevice;
class Material;
class MaterialState;
struct DrawNode;
struct ShaderGlobalState;

// The two blended reflection probes of a node: per probe its cube texture and
// four vectors in the device's order (decode values, box maximum, box minimum,
// probe position with the blend weight in w), compared word by word before it
// is sent again.
struct ReflectionProbeBlock
{
    int32_t cubeTextures[2];
    Vector4 vectors[2][4];
};

// What one draw loop sent, for the benchmarks and tests.
struct ForwardDrawJobStats
{
    uint32_t passSetups = 0;
    uint32_t singleDraws = 0;
    uint32_t lightmapSends = 0;
    uint32_t lodSends = 0;
    uint32_t ambientSends = 0;
    uint32_t probeVolumeSends = 0;
    uint32_t reflectionSends = 0;
    uint32_t callbacks = 0;
};

// The device's own copies of the two lightmap scale-offsets (built-in vectors).
constexpr int32_t kDeviceVectorLightmapScaleOffset = 61;
constexpr int32_t kDeviceVectorDynamicLightmapScaleOffset = 62;

// The material a node's property state belongs to, when it is still alive.
Material* MaterialOfState(MaterialState* state);

// A draw loop's state key: the sub-shader (15 bits), bit 15 for a mirrored
// node, bits 16 and 17 the sign code of its level-of-detail value.
uint32_t ObjectStateKey(int32_t subShaderIndex, const DrawNode& node);
// The pass context's level-of-detail keyword from a sign code (3 negative, 1 positive).
void SetLodKeyword(ShaderGlobalState& passContext, uint32_t signCode);
// What a changed state key sets: the level-of-detail keyword and the transform sign.
void ApplyStateKey(ShaderGlobalState& passContext, GraphicsDevice& device, uint32_t stateKey);
// The node's probe cell: the weights first, the cell index in the record's last word.
ProbeCellRecord NodeProbeCell(const DrawNode& node);
// The node's lightmap scale-offsets; (1, 1, 0, 0) for both without a lightmap
// (both indices above 0xFFFD) or as part of a static batch.
void NodeLightmapScaleOffsets(const DrawNode& node, Vector4& baked, Vector4& realtime);

// The per-object values a draw loop keeps in step with the device: each is
// sent only when it changes, and only after the batcher drew what is pending.
// The forward jobs, the deferred geometry and final passes and the motion
// jobs share it.
class ObjectDrawState
{
public:
    ObjectDrawState(ShaderGlobalState& passContext, GraphicsDevice& device, DrawBatcher* batcher,
                    ForwardDrawJobStats* stats = nullptr);

    // Lightmap (1, 1, 0, 0), level of detail 0, the ambient, the default probe
    // volume (when asked) and the scene's default reflection probes.
    void SendDefaults(const SphericalHarmonics9& ambient, bool probeVolume);
    void Lightmap(const DrawNode& node);
    void Lod(float value);
    // Written every time, without the change test.
    void WriteLod(float value);
    void Ambient(const SphericalHarmonics9& ambient);
    // Probe-lit nodes: the harmonics sampled at their probe cell (one probe with
    // the single-probe flag); other nodes the snapshot's ambient.
    void ProbeAmbient(const DrawNode& node, bool probeLit, const LightingSnapshot& snapshot);
    void ProbeVolume(int32_t index);
    void Reflections(const DrawNode& node);
    void DefaultReflections();

private:
    void Flush();
    void SendLightmap(const Vector4& baked, const Vector4& realtime);
    void SendLod(const Vector4& lod);
    void SendAmbient(const SphericalHarmonics9& ambient);
    void SendProbeVolume(int32_t index);
    void SendReflections(const ReflectionProbeBlock& block);
    static void SceneDefaultReflections(ReflectionProbeBlock& out);

    ShaderGlobalState& m_PassContext;
    GraphicsDevice& m_Device;
    DrawBatcher* m_Batcher;
    ForwardDrawJobStats* m_Stats;
    ForwardDrawJobStats m_OwnStats;
    Vector4 m_Baked{-1.0f, -1.0f, -1.0f, -1.0f};
    Vector4 m_Realtime{-1.0f, -1.0f, -1.0f, -1.0f};
    Vector4 m_Lod{0.0f, 0.0f, 0.0f, 0.0f};
    float m_LodSign = 0.0f;
    bool m_LightmapValid = false;
    bool m_AmbientValid = false;
    bool m_ReflectionsValid = false;
    SphericalHarmonics9 m_Ambient{};
    int32_t m_ProbeVolume = -2;
    ReflectionProbeBlock m_Reflections{};
};
