#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "math/AABB.h"
#include "math/HiddenObjectHolder.h"
#include "math/Vector4.h"

#include <cstdint>
#include <deque>

class Camera;
class RenderTexture;
class Texture;

constexpr MemoryCategory kProbeListCategory = MemoryCategory(68);
constexpr MemoryCategory kProbeShaderCategory = MemoryCategory(52);
constexpr MemoryCategory kProbeTextureCategory = MemoryCategory(50);

// Step kinds: capture the masked faces, the first filter pass, the second
// filter pass and finish, the whole capture at once.
constexpr int32_t kProbeStepCapture = 0;
constexpr int32_t kProbeStepFilterFirst = 1;
constexpr int32_t kProbeStepFilterSecond = 2;
constexpr int32_t kProbeStepWhole = 3;

struct ProbeRenderStep
{
    EnvironmentProbe* probe;
    int32_t faceMask;
    int32_t kind;
};

// A capture target (A) and its filter partner (B) lent to one probe at a time.
struct ProbeRenderTarget
{
    uint64_t key[2] = {0, 0};
    uint8_t free = 1;
    RenderTexture* capture = nullptr;
    RenderTexture* filter = nullptr;
    uint8_t ownsTextures = 0;
};

// One of the two probes a renderer blends.
struct RendererProbeSlot
{
    AABB box;
    int32_t textureId;
    Vector4 decode;
    Vector3 position;
    float boxProjection;
};
static_assert(sizeof(RendererProbeSlot) == 60);

// The two probes a renderer hands its shaders; the second weighs 1 - weight.
struct RendererProbeData
{
    RendererProbeSlot slots[2];
    float weight;
};
static_assert(sizeof(RendererProbeData) == 124);

struct ProbeWeight
{
    EnvironmentProbe* probe;
    float weight;
};

// The manager's item tables, which the hidden-object holder hands out.
struct ProbeShaderArrays : EnvironmentItemArrays
{
    ProbeShaderArrays() : EnvironmentItemArrays(kProbeShaderCategory) {}
};

// Selection tolerances.
constexpr float kProbeMinimumVolume = 1.0e-4f;
constexpr float kProbeOverlapEpsilon = 1.0e-4f;
constexpr float kProbeOverlapThreshold = 1.0e-4f;
constexpr float kProbeDefaultBoxExtent = 1.0e9f;
constexpr float kProbeMinimumScale = 1.0e-5f;
constexpr int kProbeStepLine = 4106;

// What the manager asks of the precomputed lighting (filled by the lighting
// module at start-up; all ready without it), and the process-wide position of
// captures without a probe.
struct ProbeCaptureHooks
{
    // True when the precomputed lighting of the probe's objects is ready.
    bool (*lightingReady)(EnvironmentProbe& probe) = nullptr;
};
ProbeCaptureHooks& GetProbeCaptureHooks();
Vector3& ProbelessCapturePosition();

// Keeps the enabled probes, schedules their captures, lends capture targets
// from a pool and keeps the probes' shader data; answers which probes light a box.
class EnvironmentProbeManager
{
public:
    EnvironmentProbeManager();
    ~EnvironmentProbeManager();

    static void Create();
    static void Destroy();

    void AddProbe(EnvironmentProbe& probe);
    void RemoveProbe(EnvironmentProbe& probe);
    bool IsListed(const EnvironmentProbe& probe) const;
    int32_t RequestProbeRender(EnvironmentProbe& probe, int32_t timeSlicing, InstanceId target, bool force);
    void QueueWholeCapture(EnvironmentProbe& probe);
    void UpdateReflectionProbes();

    // ---- shader data and selection ----
    void SetDefaultReflection(InstanceId texture, float intensity);
    void RebuildShaderArrays();
    void WriteProbeSlot(EnvironmentProbe& probe, int32_t index);
    void PointSlotAt(EnvironmentProbe& probe, Texture* texture);
    void CopyShaderArrays(EnvironmentItemArrays& destination) const;
    void GetProbeDataForRenderer(const AABB& bounds, int32_t pinnedIndex, int32_t pinnedImportance,
                                 int32_t usageMode, RendererProbeData& out) const;
    void GetProbesAffectingBounds(const AABB& bounds, const class Transform* anchor, int32_t usageMode,
                                  DynamicArray<ProbeWeight>& out) const;

    // ---- capture ----
    // Captures the masked faces of a probe into texture A (a null probe draws the sky alone).
    void CaptureCube(EnvironmentProbe* probe, RenderTexture* target, uint32_t faceMask);
    void CaptureCard(EnvironmentProbe& probe, RenderTexture* target);
    ProbeRenderTarget* AcquireTarget(EnvironmentProbe& probe);
    void DestroyFreeTargets();
    Camera* GetCaptureCamera();
    // The texture size of the probe: the target's width or the resolution, within the limits.
    int32_t ProbeTextureSize(const EnvironmentProbe& probe) const;
    RenderTexture* MakeProbeTexture(const EnvironmentProbe& probe) const;

    const DynamicArray<EnvironmentProbe*>& GetProbes() const { return m_Probes; }
    const DynamicArray<ProbeRenderStep>& GetImmediateSteps() const { return m_Immediate; }
    const std::deque<ProbeRenderStep>& GetSlicedSteps() const { return m_Sliced; }
    const DynamicArray<ProbeRenderTarget*>& GetTargetPool() const { return m_Pool; }
    const ProbeShaderArrays& GetShaderArrays() const { return m_Arrays; }
    const RendererProbeData& GetDefaultProbeData() const { return m_Default; }
    InstanceId GetDefaultTexture() const { return m_DefaultTexture; }
    float GetDefaultIntensity() const { return m_DefaultIntensity; }
    int32_t GetCaptureDepth() const { return m_CaptureDepth; }
    InstanceId GetCaptureCameraId() const { return m_CaptureCamera; }

private:
    void ExecuteStep(const ProbeRenderStep& step);
    void CaptureFaces(EnvironmentProbe& probe, uint32_t faceMask);
    void Filter(EnvironmentProbe& probe, int32_t pass);
    void Finish(EnvironmentProbe& probe);
    void FillSlot(EnvironmentProbe& probe, int32_t index, Texture* texture);

    InstanceId m_DefaultTexture = 0;
    float m_DefaultIntensity = 1.0f;
    DynamicArray<EnvironmentProbe*> m_Probes{kProbeListCategory};
    DynamicArray<ProbeRenderTarget*> m_Pool{kProbeListCategory};
    DynamicArray<ProbeRenderStep> m_Immediate{kProbeListCategory};
    std::deque<ProbeRenderStep> m_Sliced;
    ProbeShaderArrays m_Arrays;
    RendererProbeData m_Default{};
    InstanceId m_CaptureCamera = 0;
    int32_t m_QualitySeen = -1;
    int32_t m_CaptureDepth = 0;
};

// Null before Create and after Destroy.
EnvironmentProbeManager* GetEnvironmentProbeManager();

// Copies a finished capture into the probe's own or target texture.
void CopyReflectionTexture(RenderTexture* destination, RenderTexture* source, float intensity, Texture* target);
// The device can filter a cube's mip chain for the probes.
bool ProbeFilterSupported();
