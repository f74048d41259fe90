#pragma once

#include "gfx/lines/DynamicChunkDraw.h"
#include "gfx/lines/SharedArray.h"
#include "gfx/lines/StripSettings.h"
#include "math/Vector3.h"
#include "gfx/renderers/base/Renderer.h"

#include <cstdint>

class Camera;
struct DrawNodeFillContext;
struct DrawNodeQueue;

constexpr int32_t kStreakRendererClassId = 96;
constexpr uint32_t kStreakRenderableKind = 5;
constexpr int32_t kStreakWidthBindingKind = 30;
constexpr int16_t kStreakRendererVersion = 2;
// The two probe modes (bits 14 to 17 of the renderer flags) start at 0.
constexpr uint32_t kStreakClearedRendererBits = 0x3C000;
// What Reset gives.
constexpr float kStreakDefaultLifetime = 5.0f;
constexpr float kStreakDefaultMinVertexDistance = 0.1f;
// Seconds before a streak that ran out destroys its entity.
constexpr float kStreakDestroyDelay = 0.0f;
// Time between the keys of the five colours of the first version.
constexpr float kStreakOldColorStep = 0.25f;
constexpr int32_t kStreakOldColorCount = 5;

inline constexpr const char* kStreakTypeName = "StreakRenderer";
inline constexpr const char* kStreakLifetimeField = "m_Time";
inline constexpr const char* kStreakSettingsField = "m_Parameters";
inline constexpr const char* kStreakMinVertexDistanceField = "m_MinVertexDistance";
inline constexpr const char* kStreakAutodestructField = "m_Autodestruct";
inline constexpr const char* kStreakOldStartWidthField = "m_StartWidth";
inline constexpr const char* kStreakOldEndWidthField = "m_EndWidth";
inline constexpr const char* kStreakOldColorsField = "m_Colors";
inline constexpr const char* kStreakOldColorsTypeName = "StreakColors";
// The digit at kStreakOldColorDigit is 0 to 4.
inline constexpr const char* kStreakOldColorFieldPattern = "m_Color0";
constexpr int kStreakOldColorDigit = 7;

// A recorded point: world position, then the time it was recorded.
struct StreakPoint
{
    Vector3 position;
    float time;
};

using StreakPointBuffer = SharedArray<StreakPoint>;

// The empty box of the recorded points.
constexpr float kStreakEmptyBoxValue = 3.4028235e38f;

// A streak behind a moving entity: it records its transform's position when
// it has moved far enough, drops points older than its lifetime, and draws a
// strip through the current position and the recorded points.
class StreakRenderer : public Renderer
{
    GANNET_CLASS(StreakRenderer, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    StreakRenderer(MemoryCategory category, int32_t creationMode);
    ~StreakRenderer() override;

    void Reset() override;
    void CheckConsistency() override { ValidateSettings(); }
    void UpdateTransformData() override;
    // The pending-list refresh is the per-frame update.
    void RefreshRegistryEntry() override { UpdateBeforeRender(); }

    // The transform-changed reaction: the renderer's own, then a point is pending.
    void OnTransformMoved();
    // Expires old points, records the current position, handles autodestruct
    // and links the renderer again for the next frame.
    void UpdateBeforeRender();
    // Removes every point and empties the box.
    void Clear();
    void ValidateSettings();

    int32_t GetPointCount() const { return m_Count; }
    // Point i of the live points, oldest first.
    const StreakPoint& GetLivePoint(int32_t i) const;
    int32_t GetOldest() const { return m_Oldest; }
    int32_t GetNewest() const { return m_Newest; }
    int32_t GetRingSize() const { return m_Points ? int32_t(m_Points->values.size()) : 0; }
    bool IsPointPending() const { return m_PendingPoint != 0; }
    bool HadSegment() const { return m_HadSegment != 0; }
    const Vector3& GetBoxMin() const { return m_BoxMin; }
    const Vector3& GetBoxMax() const { return m_BoxMax; }

    float GetLifetime() const { return m_Lifetime; }
    void SetLifetime(float value) { m_Lifetime = value; }
    float GetMinVertexDistance() const { return m_MinVertexDistance; }
    void SetMinVertexDistance(float value) { m_MinVertexDistance = value; }
    bool GetAutodestruct() const { return m_Autodestruct != 0; }
    void SetAutodestruct(bool on) { m_Autodestruct = on ? 1 : 0; }

    const StripSettings& GetSettings() const { return *m_Settings; }
    StripSettings& UnshareSettings() { return *StripSettings::Unshare(m_Settings); }
    StripSettings* GetSharedSettings() const { return m_Settings; }
    StreakPointBuffer* GetSharedPoints() const { return m_Points; }
    DynamicChunkGeometryCache& GetGeometryCache() { return m_Cache; }
    uint64_t ComputeVertexCount() const;

    int32_t FillDrawNode(DrawNodeQueue& queue, float lodFade);
    static void FillDrawNodes(DrawNodeFillContext& context);

    static void InitType();
    static void CleanupType();

    template <class Pass> void Transfer(Pass& pass);

private:
    void ReleaseShared();
    void ResetBox();
    template <class Pass> void UpgradeVersion1(Pass& pass);

    uint8_t m_PendingPoint = 0;
    uint8_t m_HadSegment = 0;
    StreakPointBuffer* m_Points = nullptr;
    int32_t m_Newest = 0;
    int32_t m_Oldest = 0;
    int32_t m_Count = 0;
    Vector3 m_BoxMin;
    Vector3 m_BoxMax;
    StripSettings* m_Settings = nullptr;
    float m_Lifetime = 0.0f;
    float m_MinVertexDistance = 0.0f;
    uint8_t m_Autodestruct = 0;
    DynamicChunkGeometryCache m_Cache;
};

// Where the streaks read the current time: the time manager's clock unless
// replaced (null puts it back).
using StreakClock = double (*)();
void SetStreakClock(StreakClock clock);

// The kind-5 preparation callback: one geometry job per visible streak whose
// cached strip does not suit the camera, all into one shared chunk.
void PrepareStreakGeometry(RenderableBase* const* renderables, int32_t count, Camera* camera,
                           const Matrix4x4* worldToView);
// The same for a view given by its matrices and culling mask.
void PrepareStreakGeometryForView(RenderableBase* const* renderables, int32_t count, const Matrix4x4& worldToView,
                                  const Matrix4x4& viewProjection, uint32_t cullingMask);
// The job function: builds strip j when the device gave it memory, and
// always drops the job's references.
void FillStreakVerticesJob(void* header, uint32_t index);
// The five old colours (red in the low byte) as the settings' gradient keys.
void ApplyOldStreakColors(StripSettings& settings, const uint32_t (&colors)[kStreakOldColorCount]);

template <class Pass> void StreakRenderer::UpgradeVersion1(Pass& pass)
{
    float startWidth = 1.0f;
    float endWidth = 1.0f;
    pass.ReadNamedFloat(startWidth, kStreakOldStartWidthField);
    pass.ReadNamedFloat(endWidth, kStreakOldEndWidthField);
    StripSettings& settings = UnshareSettings();
    const float larger = endWidth > startWidth ? endWidth : startWidth;
    settings.widthMultiplier = larger > 1.0f ? larger : 1.0f;
    settings.SetWidthKeys(startWidth, endWidth);
    // A missing colour stays white.
    uint32_t colors[kStreakOldColorCount] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    if (pass.BeginComposite(kStreakOldColorsField, kStreakOldColorsTypeName, colors, 0))
    {
        char name[] = "m_Color0";
        static_assert(sizeof(name) == kStreakOldColorDigit + 2);
        for (int32_t i = 0; i < kStreakOldColorCount; ++i)
        {
            name[kStreakOldColorDigit] = char('0' + i);
            const uint32_t word = colors[i];
            PackedColor color(uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24));
            TransferPackedColor(pass, color, name);
            colors[i] = uint32_t(color.r) | uint32_t(color.g) << 8 | uint32_t(color.b) << 16 | uint32_t(color.a) << 24;
        }
        pass.EndComposite();
    }
    ApplyOldStreakColors(settings, colors);
}

template <class Pass> void StreakRenderer::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kStreakRendererVersion);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        if constexpr (PassTraits<Pass>::kReads)
            StripSettings::Unshare(m_Settings);
        if (!m_Settings)
            return;
        pass.TransferScalar(m_Lifetime, kStreakLifetimeField, kFloatTypeName, 0);
        m_Settings->Transfer(pass, kStreakSettingsField);
        pass.TransferScalar(m_MinVertexDistance, kStreakMinVertexDistanceField, kFloatTypeName, 0);
        pass.TransferScalar(m_Autodestruct, kStreakAutodestructField, kBoolTypeName, 0);
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersionAtMost(1))
                UpgradeVersion1(pass);
        }
        if constexpr (PassTraits<Pass>::kReads)
        {
            if (!m_Autodestruct)
                m_HadSegment = 0;
        }
    }
}
