#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/renderers/base/Renderer.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Rect.h"
#include "math/Vector3.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "particles/legacy/LegacyParticleEmitter.h"

#include <cstdint>

struct DrawNode;
struct DrawNodeFillContext;
struct DrawNodeQueue;
class VertexFormat;

constexpr int32_t kLegacyParticleRendererClassId = 26;
// The renderable kind of the older particles' renderer.
constexpr uint32_t kLegacyParticleRenderableKind = 4;
constexpr int16_t kLegacyParticleRendererVersion = 2;
constexpr float kLegacyDefaultLengthStretch = 2.0f;
constexpr float kLegacyDefaultMaxScreenSize = 0.25f;
// The bounds are padded by this share of the largest grown size; the flat
// modes use it as well to bring a quad's depth towards the camera.
constexpr float kLegacyBoundsPadFactor = 0.5f;
// Below this squared length a velocity or a screen direction counts as none.
constexpr float kLegacyStretchThreshold = 1.0e-10f;
// One vertex: position, normal, colour and one texture-coordinate pair.
constexpr uint32_t kLegacyParticleVertexStride = 36;
// The most texture rectangles a grid gives.
constexpr uint32_t kLegacyMaxUVRects = 1u << 16;
// Sort keys that fit below this many bytes live on the stack.
constexpr uint32_t kLegacySortStackBytes = 2000;

inline constexpr const char* kLegacyRendererCameraVelocityStretchField = "m_CameraVelocityScale";
inline constexpr const char* kLegacyRendererModeField = "m_StretchParticles";
inline constexpr const char* kLegacyRendererLengthStretchField = "m_LengthScale";
inline constexpr const char* kLegacyRendererVelocityStretchField = "m_VelocityScale";
inline constexpr const char* kLegacyRendererMaxScreenSizeField = "m_MaxParticleSize";
inline constexpr const char* kLegacyRendererUVAnimationField = "UV Animation";
inline constexpr const char* kLegacyRendererUVAnimationType = "UVAnimation";
inline constexpr const char* kLegacyRendererXTilesField = "x Tile";
inline constexpr const char* kLegacyRendererYTilesField = "y Tile";
inline constexpr const char* kLegacyRendererCyclesField = "cycles";
// The one tile count of the first version.
inline constexpr const char* kLegacyRendererOldTilesField = "m_AnimatedTextureCount";

enum LegacyParticleRenderMode : int32_t
{
    kLegacyRenderBillboard = 0,
    kLegacyRenderStretched = 1,
    kLegacyRenderSortedBillboard = 2,
    kLegacyRenderStretchedBackward = 3,
    kLegacyRenderHorizontal = 4,
    kLegacyRenderVertical = 5,
};

struct UVAnimationSettings
{
    int32_t xTiles = 1;
    int32_t yTiles = 1;
    float cycles = 1.0f;
};

// What one draw node of the renderer carries: everything the geometry needs,
// copied when the node is filled so that the draw never reads the emitter.
struct LegacyParticleDrawData
{
    Matrix4x4 emitterPose;
    Matrix4x4 worldToView;
    Vector3 cameraVelocity; // in particle space
    Quaternion cameraRotation;
    float depthFactor = 0.0f;
    float depthOffset = 0.0f;
    float cameraVelocityStretch = 0.0f;
    float velocityStretch = 0.0f;
    float lengthStretch = 0.0f;
    int32_t renderMode = 0;
    int32_t frameCount = 0;
    bool worldSpace = true;
    uint32_t particleCount = 0;
    LegacyParticle* particles = nullptr;
    uint32_t rectCount = 0;
    Rect* rects = nullptr;
    // Looked up when the node is made: the cache answers on the main thread
    // only, and the draw may run on the render thread.
    VertexFormat* format = nullptr;
};

// The four corners of one particle's quad, before they become vertices.
struct LegacyQuad
{
    Vector3 corners[4];
};

// Draws the particles of the emitter on its entity as camera-facing or
// oriented quads, written into the dynamic vertex buffer when drawn.
class LegacyParticleRenderer : public Renderer
{
    GANNET_CLASS(LegacyParticleRenderer, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    LegacyParticleRenderer(MemoryCategory category, int32_t creationMode);
    ~LegacyParticleRenderer() override;

    void Reset() override;
    void CheckConsistency() override { Validate(); }
    void Validate();
    void WakeAfterLoad(int32_t mode) override;
    void UpdateTransformData() override;
    // In the scene exactly while the emitter has particles; out of the
    // pending list without an emitter.
    void RefreshRegistryEntry() override;

    void BuildUVRects();
    void SetXTiles(int32_t tiles);
    void SetYTiles(int32_t tiles);
    void SetAnimationCycles(float cycles);
    void SetUVRects(const Rect* rects, uint32_t count);
    const DynamicArray<Rect>& GetUVRects() const { return m_UVRects; }

    // A draw node with its own copy of the particles; -1 without particles.
    int32_t AddToDrawQueue(DrawNodeQueue& queue, float lodFade);
    static void FillDrawNodes(DrawNodeFillContext& context);
    static void DrawCallback(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding,
                             uint32_t subset);
    static void FreeDrawCopy(DrawNodeQueue& queue, uint32_t nodeIndex);

    static void InitType();
    static void CleanupType();

    template <class Pass> void Transfer(Pass& pass);

    int32_t renderMode = kLegacyRenderBillboard;
    float lengthStretch = kLegacyDefaultLengthStretch;
    float velocityStretch = 0.0f;
    float maxScreenSize = kLegacyDefaultMaxScreenSize;
    UVAnimationSettings uvAnimation;
    float cameraVelocityStretch = 0.0f;

private:
    LegacyParticleEmitter* FindEmitter() const;
    DynamicArray<Rect> m_UVRects{kLegacyParticleCategory};
};

// The 36-byte format of the renderer's vertices; null before the format cache exists.
VertexFormat* GetLegacyParticleVertexFormat();
// The camera values of a draw: its velocity (rotated into the emitter's axes
// in local space), rotation and view, and the size clamp of maxScreenSize.
void FillLegacyDrawCamera(LegacyParticleDrawData& data, const Matrix4x4& worldToView,
                          const Quaternion& rotation, const Vector3& worldVelocity, bool orthographic,
                          float fieldOfViewDegrees, float orthographicSize, float farClip,
                          float maxScreenSize, const Quaternion& emitterRotation);
// The quads of the draw's particles, in draw order (sorted in mode 2).
void BuildLegacyQuads(const LegacyParticleDrawData& data, LegacyQuad* out);
// Writes four vertices per particle into out; colours swapped red for blue
// when asked.
void BuildLegacyParticleGeometry(const LegacyParticleDrawData& data, uint8_t* out, bool swapRedBlue);

template <class Pass> void LegacyParticleRenderer::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kLegacyParticleRendererVersion);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.TransferScalar(cameraVelocityStretch, kLegacyRendererCameraVelocityStretchField, kFloatTypeName,
                            0);
        pass.TransferScalar(renderMode, kLegacyRendererModeField, kSInt32TypeName, 0);
        pass.TransferScalar(lengthStretch, kLegacyRendererLengthStretchField, kFloatTypeName, 0);
        pass.TransferScalar(velocityStretch, kLegacyRendererVelocityStretchField, kFloatTypeName, 0);
        pass.TransferScalar(maxScreenSize, kLegacyRendererMaxScreenSizeField, kFloatTypeName, 0);
        bool oldForm = false;
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersionAtMost(1))
            {
                oldForm = true;
                pass.ReadNamedInt32(uvAnimation.xTiles, kLegacyRendererOldTilesField);
            }
        }
        if (!oldForm && pass.BeginComposite(kLegacyRendererUVAnimationField, kLegacyRendererUVAnimationType,
                                            &uvAnimation, 0))
        {
            pass.TransferScalar(uvAnimation.xTiles, kLegacyRendererXTilesField, kSInt32TypeName, 0);
            pass.TransferScalar(uvAnimation.yTiles, kLegacyRendererYTilesField, kSInt32TypeName, 0);
            pass.TransferScalar(uvAnimation.cycles, kLegacyRendererCyclesField, kFloatTypeName, 0);
            pass.EndComposite();
        }
    }
}
