#pragma once

#include "math/Color.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class AsyncOperation;
class VrDevice;

// What a splash is made with.
struct VrSplashParameters
{
    bool loadAsynchronously = true;
    double duration = 3.0;
    Color background = {0.5f, 0.5f, 0.5f, 1.0f};
    // 1: the image follows the head.
    int32_t followMode = 1;
    float distance = 1.0f;
    Vector3 cameraPosition = {0.0f, 0.0f, 0.0f};
};

// The splash of a device without a factory of its own.
VrSplashParameters DefaultVrSplashParameters();

// The follow constants: below the threshold (degrees) the quad accelerates by
// the angle times the factor, above it by the maximum; the speed and the
// fraction stay within their bounds.
constexpr float kVrSplashFollowThreshold = 20.0f;
constexpr float kVrSplashFollowFactor = 0.05f;
constexpr float kVrSplashFollowMaxAcceleration = 1.0f;
constexpr float kVrSplashFollowMinSpeed = -1.0f;
constexpr float kVrSplashFollowMaxSpeed = 2.0f;
constexpr float kVrSplashFollowMaxFraction = 0.5f;

// What the splash asks of the rest of the player; the defaults load the
// first scene through the scene manager and read the start-up clock.
struct VrSplashServices
{
    AsyncOperation* (*loadFirstSceneAsync)() = nullptr;
    void (*loadFirstSceneNow)() = nullptr;
    double (*now)() = nullptr;
};
VrSplashServices& GetVrSplashServices();

// The quad's size for a texture: (1, 1/r) for r = width / height above 1,
// else (r, 1), both times the scale.
Vector2 VrSplashQuadSize(int32_t width, int32_t height, float scale);

// What the device's show-layer function is handed (the closed runtime's
// layer record).
struct VrSplashLayer
{
    void* texture;
    float position[3];
    float rotation[4];
    float size[2];
};

// A splash scene built in code: a camera and a textured quad floating in
// front of it, shown for a fixed time while the first scene loads.
class VrSplashScreen
{
public:
    VrSplashScreen(VrDevice& device, const VrSplashParameters& parameters);
    ~VrSplashScreen();
    VrSplashScreen(const VrSplashScreen&) = delete;
    VrSplashScreen& operator=(const VrSplashScreen&) = delete;

    // False once the splash is over (the device then destroys it).
    bool Update();
    // Texture id 0: the application's VR splash image, else the built-in texture.
    void Place(int32_t textureId, float scale);
    void FollowHead();

    InstanceId GetCameraEntity() const { return m_CameraEntity; }
    InstanceId GetQuadEntity() const { return m_QuadEntity; }
    InstanceId GetQuadRenderer() const { return m_QuadRenderer; }
    InstanceId GetMaterial() const { return m_Material; }
    InstanceId GetQuadMesh() const { return m_Mesh; }
    bool IsShowing() const { return m_Showing != 0; }
    bool IsStarted() const { return m_Started != 0; }
    bool ShownAsLayer() const { return m_ShownAsLayer; }
    Vector2 GetQuadSize() const { return m_QuadSize; }
    float GetFollowFraction() const { return m_FollowFraction; }
    float GetFollowSpeed() const { return m_FollowSpeed; }

private:
    void Forget();

    VrDevice& m_Device;
    InstanceId m_CameraEntity = 0;
    InstanceId m_QuadEntity = 0;
    AsyncOperation* m_LoadOperation = nullptr;
    uint8_t m_Started = 0;
    uint8_t m_Showing = 1;
    uint8_t m_LoadAsynchronously = 0;
    double m_StartTime = 0.0;
    double m_Duration = 0.0;
    float m_Distance = 1.0f;
    uint8_t m_FollowHead = 0;
    uint8_t m_Following = 0;
    float m_FollowFraction = 0.0f;
    float m_FollowSpeed = 0.0f;
    double m_LastFollowTime = 0.0;

    InstanceId m_QuadRenderer = 0;
    InstanceId m_Material = 0;
    InstanceId m_Mesh = 0;
    bool m_ShownAsLayer = false;
    Vector2 m_QuadSize = {0.0f, 0.0f};
};
