#pragma once

#include "math/Matrix4x4.h"
#include "math/Rect.h"
#include "math/Vector3.h"

#include <cstdint>

class Texture;
struct RenderSurface;

// The camera as render-target binding and grab passes see it: where on its
// target it draws and whether it renders in high dynamic range. It sits below
// the render textures and run-time shaders that read it; the camera component
// (transform, projection, culling, the render steps) sits above everything it
// draws and makes itself current through the camera manager as a view.
class CameraView
{
public:
    CameraView() = default;
    virtual ~CameraView() = default;
    CameraView(const CameraView&) = delete;
    CameraView& operator=(const CameraView&) = delete;

    // The viewport in pixels of the target, clamped to the target. eye < 0
    // means no eye target.
    virtual Rect GetViewportPixels(int32_t eye = -1) const;
    // The camera's pixel rectangle on its target.
    Rect GetPixelRect() const;
    // The whole target: the target texture's size, else the screen's.
    virtual Rect GetTargetRect(bool useEyeTarget) const;
    // A world point in viewport units: x and y 0..1 inside the camera's view,
    // z the point's depth in front of the camera (its view-space -z).
    Vector3 WorldToViewportPoint(const Vector3& world) const;

    // A texture going away: the view stops pointing at it.
    virtual void OnTextureDestroyed(Texture* texture)
    {
        if (targetTexture == texture)
            targetTexture = nullptr;
    }
    // A device surface going away; the view caches none.
    virtual void OnSurfaceReleased(RenderSurface*, Texture*) {}

    // ---- what the camera manager's lists ask of a camera ----
    // The InstanceId the manager lists the camera under (0: a view without a component).
    virtual int32_t GetCameraId() const { return cameraId; }
    // The drawing order: lower depths draw first.
    virtual float GetDepth() const { return 0.0f; }
    // Whether the camera draws into a render texture rather than a display.
    virtual bool HasTargetTexture() const { return targetTexture != nullptr; }
    virtual bool IsViewActiveAndEnabled() const { return true; }
    virtual uint32_t GetDepthTextureMode() const { return 0; }
    // Destroys the camera's transient renderables from keep on.
    virtual void ClearTransientRenderList(uint32_t keep) { (void)keep; }
    virtual void RefreshAspect() {}
    virtual void StorePreviousViewProjection() {}
    // The camera component the view belongs to, typed as the renderer-kind
    // event listeners take it (its address differs from the view's); null for
    // a view without a component.
    virtual void* GetCameraComponent() { return nullptr; }

    // Set when the camera draws into its own viewport rather than the whole
    // target (binding then uses the camera's pixel viewport).
    uint8_t viewportFlag = 0;
    // The normalised viewport (0..1 of the target).
    Rect normalizedViewport{0.0f, 0.0f, 1.0f, 1.0f};
    // Grab textures of an HDR camera take the HDR render-texture format.
    uint8_t highDynamicRange = 0;
    Texture* targetTexture = nullptr;
    // The clip plane distances of the camera's projection.
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    // What the glow and flare passes read of the camera component: its world
    // position, the layers it draws and whether it renders both eyes in one pass.
    Vector3 worldPosition;
    uint32_t visibleLayerMask = 0xFFFFFFFFu;
    uint8_t rendersStereo = 0;
    // The camera component's instance id: the key of what is kept per camera
    // elsewhere (the flares' fades).
    int32_t cameraId = 0;
    // The camera's world-to-view and projection matrices of the frame.
    Matrix4x4 worldToCameraMatrix = kIdentityMatrix;
    Matrix4x4 projectionMatrix = kIdentityMatrix;

private:
    static constexpr Matrix4x4 kIdentityMatrix{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
};
