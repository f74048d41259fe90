#pragma once

#include <vector>

class CameraView;
class Texture;
struct RenderSurface;

// The cameras of the scene and the one rendering now. Render textures tell it
// when they go away so that no camera keeps a dangling target.
class CameraManager
{
public:
    CameraView* GetCurrentCamera() const { return m_Current; }
    void SetCurrentCamera(CameraView* camera) { m_Current = camera; }

    // The attached cameras, in the order they were added. A camera removed and
    // added again moves to the end.
    void AddCamera(CameraView* camera);
    void RemoveCamera(CameraView* camera);
    bool HasCamera(const CameraView* camera) const;
    const std::vector<CameraView*>& GetCameras() const { return m_Cameras; }

    // Every camera drops its references to the texture.
    void ForgetRenderTexture(Texture* texture);
    // Every camera drops cached references to the surface of the texture.
    void ForgetSurface(RenderSurface* surface, Texture* texture);

private:
    CameraView* m_Current = nullptr;
    std::vector<CameraView*> m_Cameras;
};

// The process's camera manager: the one the camera services made, else an idle
// one that code running without them (tools, tests) can still ask.
CameraManager& GetCameraManager();

// The camera services: the camera manager and the glow registry. They are the
// class init and cleanup hooks of the shader settings, so they exist from type
// registration until shutdown; the destroy undoes the create in reverse order.
void CreateCameraManager();
void DestroyCameraManager();
// Whether the camera services exist.
bool HasCameraManager();
