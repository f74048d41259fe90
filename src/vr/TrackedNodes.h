#pragma once

#include "core/containers/String.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "vr/VrDeviceRegistry.h"

#include <cstdint>
#include <map>
#include <string_view>

class InputManager;
class Transform;

// The node names of the script and eye-matrix queries' node types 0 to 5.
constexpr const char* kVrLeftEyeNode = "LeftEye";
constexpr const char* kVrRightEyeNode = "RightEye";
constexpr const char* kVrCenterEyeNode = "CenterEye";
constexpr const char* kVrLeftHandNode = "LeftHand";
constexpr const char* kVrRightHandNode = "RightHand";
// The name of a node type (2 and 3 both the centre eye); empty for others.
const char* GetVrNodeName(int32_t nodeType);

// Controller polling: records offered to the device, and the value that
// stands for "none" in axes and buttons.
constexpr int32_t kVrControllerRecordCount = 12;
constexpr int32_t kVrControllerAxisCount = 28;
constexpr int32_t kVrControllerButtonCount = 20;
constexpr float kVrNoAxisValue = 255.0f;
constexpr uint8_t kVrNoButtonValue = 255;

struct TrackedNode
{
    Vector3 position{0, 0, 0};
    Quaternion rotation = Quaternion::Identity();
    bool updated = false;
};

// A tracked camera's local pose when tracking began, and its inverse.
struct TrackedCameraOrigin
{
    Vector3 position{0, 0, 0};
    Quaternion rotation = Quaternion::Identity();
    Matrix4x4 inversePose;
};

// The named nodes a tracking device reports, the centre eye between its
// eyes, and the cameras whose poses follow them from their origins.
class TrackedNodes
{
public:
    explicit TrackedNodes(VrDeviceTable* table);

    // Cameras back to their origins, the nodes to the three defaults, and the
    // device told.
    void Reset();
    // Reads the device's nodes, derives the centre eye, drops nodes not reported.
    void Update();
    // A node's pose, applied to the transform's origin when there is one
    // (transform null: the node's own pose).
    Vector3 GetNodeLocalPosition(const char* name, const Transform* transform) const;
    Quaternion GetNodeLocalRotation(const char* name, const Transform* transform) const;
    Matrix4x4 GetNodeViewMatrix(const char* name, const Transform* transform) const;
    // Keeps the transform's current local pose as its origin, once.
    void RegisterCamera(Transform* transform);
    // Moves a registered camera to the centre eye's pose from its origin.
    void ApplyToCamera(Transform* transform);
    // Reads the device's controllers into the input manager's joysticks.
    void PollControllers(InputManager& input);

    const TrackedNode* FindNode(const char* name) const;
    int32_t GetNodeCount() const { return int32_t(m_Nodes.size()); }
    bool HasOrigin(const Transform* transform) const;

private:
    TrackedNode& NodeNamed(std::string_view name);
    const TrackedCameraOrigin* FindOrigin(const Transform* transform) const;

    VrDeviceTable* m_Table;
    // By the camera transform's instance id, resolved when used.
    std::map<int32_t, TrackedCameraOrigin> m_Origins;
    std::map<String, TrackedNode, std::less<>> m_Nodes;
    TrackedNode* m_LeftEye = nullptr;
    TrackedNode* m_RightEye = nullptr;
    // The three defaults are never dropped, so their pointers hold until a reset.
    TrackedNode* m_CentreEye = nullptr;
    // Controller names seen, with whether this poll reported them.
    std::map<String, bool, std::less<>> m_JoystickNames;
};
