#pragma once

#include "app/JobQueue.h"
#include "core/containers/RefCounted.h"
#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/camera/renderloop/ObjectDrawState.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/Vector4.h"

#include <cstdint>

class CameraView;
class GraphicsDevice;
class RenderLoop;
struct LightmapBindingData;
struct ProbeVolumeList;
struct TextureSlotBinding;

// Pass-context flag bits of the level-of-detail sign (negative, positive; zero sets neither).
constexpr int32_t kLodNegativeKeywordBit = 1 << 22;
constexpr int32_t kLodPositiveKeywordBit = 1 << 23;
// The pass-context bit that extra-node callbacks and the end of a job clear.
constexpr int32_t kForwardJobInstancingBit = 1 << 24;
// Bit 18 of a job's state key: the object receives the pass's shadows.
constexpr uint32_t kForwardStateReceivesShadows = 1u << 18;

// The level-of-detail bucket: min(floor(|f| * a), 15) * b.
constexpr float kLodBucketScale = 16.0f;
constexpr float kLodBucketStep = 1.0f / 16.0f;
constexpr int32_t kLodLastBucket = 15;
// Negative level-of-detail values closer than this to the kept one are not sent again.
constexpr float kLodValueEpsilon = 1e-4f;

// The built-in values the jobs write (the system's own ids).
constexpr int32_t kBuiltinLodVector = int32_t(0x4000003Cu);
constexpr int32_t kBuiltinProbeVolumeParams = int32_t(0x4000006Au);
constexpr int32_t kBuiltinProbeVolumeMin = int32_t(0x4000006Bu);
constexpr int32_t kBuiltinProbeVolumeSize = int32_t(0x4000006Cu);
constexpr int32_t kBuiltinProbeVolumeMatrix = int32_t(0x80000012u);
constexpr int32_t kBuiltinProbeVolumeTexture = int32_t(0xC0000015u);
constexpr int32_t kBuiltinReflectionCube0 = int32_t(0xC0000013u);
constexpr int32_t kBuiltinReflectionCube1 = int32_t(0xC0000014u);
constexpr int32_t kBuiltinReflectionFirstVector = int32_t(0x4000005Fu);
// Texture dimensions of the reflection cubes and the probe volume.
constexpr int32_t kCubeTextureDimension = 4;
constexpr int32_t kVolumeTextureDimension = 3;

// What the draw jobs and DrawForward ask of the layers above the render loop
// (the camera, the scene's render options, the shadow maps). The camera code
// fills the table at start-up; an empty entry is a step skipped.
struct ForwardDrawHooks
{
    // The shadow maps of the pass's lights, before the draws.
    void (*renderShadowMaps)(ForwardPassData& data, const ActiveLight* mainShadowLight, bool drawShadows,
                             uint32_t cameraFlags, ShaderGlobalState& passContext) = nullptr;
    // The values and keywords that sample a record's shadow map.
    void (*setShadowParameters)(ForwardPassData& data, const ShadowLightRecord& record,
                                ShaderGlobalState& passContext) = nullptr;
    // The scene's two lightmap values.
    void (*applyLightmapValues)(ShaderGlobalState& passContext) = nullptr;
    void (*clearCamera)(CameraView& camera, bool colourOnly) = nullptr;
    // The scene's ambient and fog values to the device.
    void (*applySceneRenderOptions)() = nullptr;
    const TextureSlotBinding* (*defaultSpotCookie)() = nullptr;
    const TextureSlotBinding* (*attenuationTexture)() = nullptr;
    // What the node lightmaps bind this frame.
    const LightmapBindingData* (*lightmapBindings)() = nullptr;
    // The frame's probe-volume records.
    const ProbeVolumeList* (*probeVolumes)() = nullptr;
    // The scene's default reflection, and a node's two blended probes.
    void (*defaultReflectionProbes)(ReflectionProbeBlock& out) = nullptr;
    void (*nodeReflectionProbes)(const DrawNode& node, ReflectionProbeBlock& out) = nullptr;
    // Combined draws are switched on in the feature settings.
    bool (*combinedDrawsEnabled)() = nullptr;
    // Jobs the device may run in parallel; null: the job queue's worker count.
    int32_t (*workerCount)() = nullptr;
};
ForwardDrawHooks& GetForwardDrawHooks();

// One range of the sorted entries of a forward pass that one device context
// draws. Holds a reference on the render loop while it lives.
class ForwardDrawJob : public RefCounted
{
public:
    ForwardDrawJob(RenderLoop& renderLoop, const ShaderGlobalState& frameContext, const ForwardDrawJobRange& jobRange,
                   int32_t minQueue, int32_t maxQueue);
    ~ForwardDrawJob() override;

    // Draws the job's entries on its device context (the calling thread's
    // device when the device set none).
    static void Run(ForwardDrawJob& job, ForwardPassData& data);

    // Set by the device when it starts the job.
    GraphicsDevice* device = nullptr;
    ShaderGlobalState passContext;
    RenderLoop* loop = nullptr;
    // firstEntry, endEntry, callbackCursor, currentQueue and isLast.
    ForwardDrawJobRange range;
    int32_t queueMin = 0;
    int32_t queueMax = 0;
    ForwardDrawJobStats stats;
};

// The drawing half of a forward call: shadow maps, the camera's command
// buffers and target, then the draw jobs on the device; the pass data goes to
// the device for release at the end. sortJob sorts data's entries; the draws wait for it.
void DrawForward(ForwardPassData& data, JobGroup sortJob, const ActiveLight* mainShadowLight, bool afterDeferred,
                 bool drawShadows, bool opaque, uint32_t flags);
// Splits the sorted entries into jobs and lets the device run them; returns
// the jobs' summed statistics.
ForwardDrawJobStats SubmitForwardDrawJobs(ForwardPassData& data, JobGroup sortJob, bool opaque,
                                          const ShaderGlobalState& passContext);
// Gives back what the pass made for the shadow maps and hands the pass data to the device.
void FinishForward(ForwardPassData& data);
