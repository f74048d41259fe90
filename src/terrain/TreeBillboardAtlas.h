#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "object/types/SceneObject.h"

#include <cstdint>
#include <vector>

class Camera;
class RenderTexture;
class TerrainTreeData;
struct TreePrototypeData;

constexpr int32_t kTreeAtlasHeight = 256;
constexpr int32_t kTreeAtlasMaxWidth = 2048;
constexpr MemoryCategory kTreeAtlasTextureCategory = MemoryCategory(50);
// A view that turned by less than this (radians) keeps the pictures.
constexpr float kTreeAtlasAngleThreshold = 0.035f;
// The capture camera's clear colour: grey, transparent.
constexpr float kTreeAtlasClearGrey = 0.5f;
inline constexpr const char* kTreeAtlasCameraName = "TreeAtlasCamera";
inline constexpr const char* kTreeAtlasTextureName = "TreeBillboardAtlas";

// The power of two nearest to value (the upper one when both are as near); 1 below 1.
int32_t NearestPowerOfTwo(int32_t value);
// Rectangles (x, y, width, height, normalised) side by side, one per entry, and
// the atlas width; width 0 and no rectangles without entries.
int32_t ComputeTreeAtlasLayout(const std::vector<TreePrototypeData>& prototypes,
                               DynamicArray<Vector4>& rects);
// The billboard shaders' angle term (1 - cos pitch) and fade value for a pitch
// in radians; pitches above 90 degrees count from -270.
void ComputeAtlasViewTerms(float pitch, float& angleTerm, float& fade);
// A render texture as the atlas wants it: registered, hidden, 2D.
RenderTexture* CreateAtlasRenderTexture(int32_t width, int32_t height, bool mipMaps);

// One picture of every tree prototype, side by side in one render texture, taken
// by a hidden orthographic camera from the view direction of the last re-render.
class TreeBillboardAtlas
{
public:
    explicit TreeBillboardAtlas(TerrainTreeData& data);
    ~TreeBillboardAtlas();
    TreeBillboardAtlas(const TreeBillboardAtlas&) = delete;
    TreeBillboardAtlas& operator=(const TreeBillboardAtlas&) = delete;

    // Re-renders when the view turned enough; true when the current target changed.
    bool Update(Camera& viewCamera);
    void RenderPrototype(const Vector4& rect, const TreePrototypeData& prototype);
    void ComputeViewTerms(float& angleTerm, float& fade) const;

    // Draws into another texture until the atlas has not re-rendered for a while.
    void UseSecondTarget(RenderTexture* texture);
    RenderTexture* GetCurrentTexture() const;
    RenderTexture* GetRenderTexture() const { return m_RenderTexture; }
    Camera* GetCaptureCamera() const { return m_CaptureCamera; }
    const DynamicArray<Vector4>& GetPrototypeRects() const { return m_PrototypeRects; }
    int32_t GetWidth() const { return m_Width; }
    const Matrix4x4& GetCaptureViewMatrix() const { return m_CaptureViewMatrix; }
    float GetLastPitch() const { return m_LastPitch; }
    float GetLastYaw() const { return m_LastYaw; }
    int32_t GetFramesWithoutRender() const { return m_FramesWithoutRender; }

private:
    TerrainTreeData* m_Data;
    DynamicArray<Vector4> m_PrototypeRects;
    Camera* m_CaptureCamera = nullptr;
    RenderTexture* m_SecondTarget = nullptr;
    RenderTexture* m_RenderTexture = nullptr;
    float m_LastPitch;
    float m_LastYaw;
    uint8_t m_UseRenderTexture = 1;
    int32_t m_FramesWithoutRender = 0;
    int32_t m_Height = kTreeAtlasHeight;
    int32_t m_MaxWidth = kTreeAtlasMaxWidth;
    int32_t m_Width = 0;
    Matrix4x4 m_CaptureViewMatrix;
    // The objects' ids: at shutdown the object system may have destroyed them first.
    InstanceId m_CaptureEntityId = 0;
    InstanceId m_SecondTargetId = 0;
    InstanceId m_RenderTextureId = 0;
};
