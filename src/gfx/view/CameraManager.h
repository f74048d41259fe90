#pragma once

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

    // Every camera drops its references to the texture.
    void ForgetRenderTexture(Texture* texture);
    // Every camera drops cached references to the surface of the texture.
    void ForgetSurface(RenderSurface* surface, Texture* texture);

private:
    CameraView* m_Current = nullptr;
};

// The process's camera manager; always exists.
CameraManager& GetCameraManager();
