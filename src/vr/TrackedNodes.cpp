/*
 * Named poses are pulled from the device table, a centre eye is derived from the two eyes, and the
 * results are combined with the local pose a camera had when it was registered. Update refreshes
 * the nodes that the getters and ApplyToCamera then read, so it has to run first for a pose to be
 * current. Camera origins are keyed by instance id and last until Reset, which puts the cameras
 * back. PollControllers is independent of the nodes: it passes the device's buttons and axes on to
 * the input manager.
 */
#include "vr/TrackedNodes.h"

#include "input/InputManager.h"
#include "input/KeyNames.h"
#include "input/backend/ControllerNameTable.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <cstring>

namespace
{

const char* const kDefaultNodes[] = {kVrLeftEyeNode, kVrRightEyeNode, kVrCenterEyeNode};

Vector3 ToVector(const float (&v)[3])
{
    return Vector3{v[0], v[1], v[2]};
}

Quaternion ToQuaternion(const float (&q)[4])
{
    return Quaternion{q[0], q[1], q[2], q[3]};
}

// Gives null when the object is not a Transform, so the caller must check the result.
Transform* ResolveTransform(int32_t id)
{
    return dynamic_cast<Transform*>(ObjectRef::Get(id));
}

} // namespace

const char* GetVrNodeName(int32_t nodeType)
{
    switch (nodeType)
    {
    case 0: return kVrLeftEyeNode;
    case 1: return kVrRightEyeNode;
    case 2:
    case 3: return kVrCenterEyeNode;
    case 4: return kVrLeftHandNode;
    case 5: return kVrRightHandNode;
    default: return "";
    }
}

// The defaults from the start; the device hears of resets from the first Start on.
TrackedNodes::TrackedNodes(VrDeviceTable* table) : m_Table(nullptr)
{
    // m_Table is still null here, so this call skips the nodesReset callback.
    Reset();
    m_Table = table;
}

// Finds the node or inserts a default one. The eye pointers refer to entries of this map, so an
// entry's address must survive later insertions.
TrackedNode& TrackedNodes::NodeNamed(std::string_view name)
{
    auto found = m_Nodes.find(name);
    if (found == m_Nodes.end())
        found = m_Nodes.emplace(String(name.data(), name.size()), TrackedNode()).first;
    return found->second;
}

const TrackedNode* TrackedNodes::FindNode(const char* name) const
{
    const auto found = m_Nodes.find(std::string_view(name));
    return found == m_Nodes.end() ? nullptr : &found->second;
}

const TrackedCameraOrigin* TrackedNodes::FindOrigin(const Transform* transform) const
{
    if (!transform)
        return nullptr;
    const auto found = m_Origins.find(transform->GetInstanceId());
    return found == m_Origins.end() ? nullptr : &found->second;
}

bool TrackedNodes::HasOrigin(const Transform* transform) const
{
    return FindOrigin(transform) != nullptr;
}

// Cameras get their captured local pose back before the origins are dropped, since afterwards
// nothing would remember it.
void TrackedNodes::Reset()
{
    for (const auto& [id, origin] : m_Origins)
        if (Transform* transform = ResolveTransform(id))
        {
            transform->SetLocalPosition(origin.position);
            transform->SetLocalRotation(origin.rotation);
        }
    m_Origins.clear();
    m_Nodes.clear();
    for (const char* name : kDefaultNodes)
        NodeNamed(name);
    // Clearing the map destroyed the entries these pointers referred to, so they are fetched
    // again.
    m_LeftEye = &NodeNamed(kVrLeftEyeNode);
    m_RightEye = &NodeNamed(kVrRightEyeNode);
    m_CentreEye = &NodeNamed(kVrCenterEyeNode);
    if (m_Table && m_Table->nodesReset)
        m_Table->nodesReset();
}

void TrackedNodes::Update()
{
    if (!m_Table || !m_Table->trackedNode)
        return;
    GannetVrNodeRecord record;
    // The first index the device refuses ends the loop, so nodes behind a gap in the indices are
    // not read.
    for (int32_t index = 0;; ++index)
    {
        std::memset(&record, 0, sizeof record);
        if (!m_Table->trackedNode(index, &record))
            break;
        TrackedNode& node = NodeNamed(std::string_view(record.name, strnlen(record.name, sizeof record.name)));
        node.position = ToVector(record.position);
        node.rotation = ToQuaternion(record.rotation);
        node.updated = true;
    }
    // Marked even when the device reported neither eye, so the sweep below keeps them with their
    // last pose.
    m_LeftEye->updated = m_RightEye->updated = true;
    TrackedNode& centre = *m_CentreEye;
    centre.position = (m_LeftEye->position + m_RightEye->position) * 0.5f;
    // A quaternion and its negative are the same rotation, but opposite signs would cancel in the
    // sum. With left (0,0,0,1) and right (0,0,0,-1) the dot product is -1, right is negated, the
    // sum is (0,0,0,2) and normalizing gives (0,0,0,1).
    Quaternion right = m_RightEye->rotation;
    if (Dot(m_LeftEye->rotation, right) < 0.0f)
        right = -right;
    const Quaternion blend = m_LeftEye->rotation + right;
    const float length = std::sqrt(Dot(blend, blend));
    // After the sign flip the length is zero only if both eye rotations are all zeros; identity
    // then avoids a division by zero.
    centre.rotation = length > 0.0f ? blend * (1.0f / length) : Quaternion::Identity();
    // The centre is written after the loop, so a pose the device itself reported under that name
    // is replaced.
    centre.updated = true;
    // Drops the nodes not reported in this pass and clears the mark on the rest for the next one.
    for (auto it = m_Nodes.begin(); it != m_Nodes.end();)
    {
        if (!it->second.updated)
            it = m_Nodes.erase(it);
        else
        {
            it->second.updated = false;
            ++it;
        }
    }
    // The eyes were marked, so they stay: their pointers hold.
}

// An unknown name gives zero even for a registered transform. Otherwise the node's offset is
// turned by the origin's rotation and added: origin (0,1,0) without rotation and node (0,0.5,0)
// give (0,1.5,0).
Vector3 TrackedNodes::GetNodeLocalPosition(const char* name, const Transform* transform) const
{
    const TrackedNode* node = FindNode(name);
    if (!node)
        return Vector3{0, 0, 0};
    if (const TrackedCameraOrigin* origin = FindOrigin(transform))
        return origin->position + RotateVectorByQuaternion(origin->rotation, node->position);
    return node->position;
}

Quaternion TrackedNodes::GetNodeLocalRotation(const char* name, const Transform* transform) const
{
    const TrackedNode* node = FindNode(name);
    if (!node)
        return Quaternion::Identity();
    if (const TrackedCameraOrigin* origin = FindOrigin(transform))
        return origin->rotation * node->rotation;
    return node->rotation;
}

// Multiplies up, left to right, a z flip, the node's inverse pose, the camera origin's inverse and
// the parent's inverse. An unknown node or unregistered transform leaves out its factors; the
// parent counts only for a registered one.
Matrix4x4 TrackedNodes::GetNodeViewMatrix(const char* name, const Transform* transform) const
{
    Matrix4x4 view;
    view.SetScale(Vector3{1, 1, -1});
    if (const TrackedNode* node = FindNode(name))
    {
        Matrix4x4 rotation;
        QuaternionToMatrix4x4(Conjugate(Normalize(node->rotation)), rotation);
        view = view * rotation;
        view.Translate(Vector3{-node->position.x, -node->position.y, -node->position.z});
    }
    if (const TrackedCameraOrigin* origin = FindOrigin(transform))
    {
        view = view * origin->inversePose;
        if (const Transform* parent = transform->GetParent())
        {
            // The parent's scale goes into the translation alone, leaving the rotation part
            // unscaled: view[13] of -1.5 under a y scale of 2 becomes -3.
            const Vector3 scale = parent->GetApproxWorldScale();
            view[12] *= scale.x;
            view[13] *= scale.y;
            view[14] *= scale.z;
            view = view * parent->GetInverseWorldPoseMatrix();
        }
    }
    return view;
}

// A second call changes nothing. Capturing again after ApplyToCamera would take an already tracked
// pose as the origin.
void TrackedNodes::RegisterCamera(Transform* transform)
{
    if (!transform || FindOrigin(transform))
        return;
    TrackedCameraOrigin origin;
    origin.position = transform->GetLocalPosition();
    origin.rotation = transform->GetLocalRotation();
    Matrix4x4 pose;
    pose.SetTRS(origin.position, origin.rotation, Vector3{1, 1, 1});
    pose.InvertAffine(origin.inversePose);
    const int32_t id = transform->GetInstanceId();
    const TrackedCameraOrigin& stored = m_Origins.emplace(id, origin).first->second;
    if (m_Table && m_Table->cameraOriginChanged)
    {
        const float position[3] = {stored.position.x, stored.position.y, stored.position.z};
        const float rotation[4] = {stored.rotation.x, stored.rotation.y, stored.rotation.z, stored.rotation.w};
        m_Table->cameraOriginChanged(id, id, position, rotation);
    }
}

// Composes from the stored origin, not the current local pose, so repeated calls don't accumulate.
// Registration must come before the pose is overwritten.
void TrackedNodes::ApplyToCamera(Transform* transform)
{
    if (!transform)
        return;
    const TrackedCameraOrigin* origin = FindOrigin(transform);
    if (!origin)
    {
        RegisterCamera(transform);
        origin = FindOrigin(transform);
    }
    const TrackedNode& centre = *m_CentreEye;
    transform->SetLocalPosition(origin->position + RotateVectorByQuaternion(origin->rotation, centre.position));
    transform->SetLocalRotation(origin->rotation * centre.rotation);
}

void TrackedNodes::PollControllers(InputManager& input)
{
    if (!m_Table || !m_Table->pollInput)
        return;
    GannetVrControllerRecord records[kVrControllerRecordCount];
    uint8_t any[kVrControllerButtonCount];
    // Slots are prefilled with "no value" marks, so one the device leaves untouched is told apart
    // from a released button or a centred axis.
    for (GannetVrControllerRecord& record : records)
    {
        std::memset(record.name, 0, sizeof record.name);
        for (float& axis : record.axes)
            axis = kVrNoAxisValue;
        std::memset(record.buttons, kVrNoButtonValue, sizeof record.buttons);
    }
    std::memset(any, kVrNoButtonValue, sizeof any);
    m_Table->pollInput(records, any, kVrControllerRecordCount);
    for (auto& [name, used] : m_JoystickNames)
        used = false;
    for (const GannetVrControllerRecord& record : records)
    {
        // A name without its NUL ends at the field's end.
        char name[sizeof record.name + 1];
        const size_t length = strnlen(record.name, sizeof record.name);
        // The first empty name ends the list; records after it are ignored.
        if (length == 0)
            break;
        std::memcpy(name, record.name, length);
        name[length] = 0;
        int32_t index = FindControllerIndex(name);
        if (index < 0)
            index = GetOrAddControllerIndex(name);
        // Joystick numbers start at 1 because 0 stands for all controllers combined.
        const int32_t joystick = index + 1;
        if (const auto known = m_JoystickNames.find(std::string_view(name, length)); known != m_JoystickNames.end())
            known->second = true;
        else
            m_JoystickNames.emplace(String(name, length), true);
        for (int32_t button = 0; button < kVrControllerButtonCount; ++button)
        {
            const uint8_t value = record.buttons[button];
            if (value == kVrNoButtonValue)
                continue;
            input.SetKeyState(GetJoystickButtonKeyCode(joystick, button), value != 0);
            // The mark is replaced rather than combined, as its bits would otherwise stay in the
            // result. After that, values 0 and 1 from two controllers give 1, so the button counts
            // as held while either holds it.
            any[button] = any[button] == kVrNoButtonValue ? value : uint8_t(any[button] | value);
        }
        for (int32_t axis = 0; axis < kVrControllerAxisCount; ++axis)
            if (record.axes[axis] < kVrNoAxisValue)
                input.SetJoystickAxis(joystick, axis, record.axes[axis]);
    }
    for (int32_t button = 0; button < kVrControllerButtonCount; ++button)
        if (any[button] != kVrNoButtonValue)
            input.SetKeyState(GetJoystickButtonKeyCode(0, button), any[button] != 0);
    // Names stay in the map once seen, so a controller missing from this poll is set inactive and
    // becomes active again when its name returns.
    for (const auto& [name, used] : m_JoystickNames)
        SetControllerActive(name.c_str(), used);
}
