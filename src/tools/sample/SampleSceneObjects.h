#pragma once

// What the sample's scene writers share: entities with their transforms and
// components made for a file, in the order they are stored.

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"
#include "tools/builtin/WrittenObjects.h"

#include <cstdint>
#include <vector>

constexpr float kSampleDegrees = 3.14159265358979f / 180.0f;

// An entity of the name with its transform at the pose; null when the classes
// are not registered.
inline Transform* AddSampleEntity(WrittenObjects& made, std::vector<SceneObject*>& stored, const char* name,
                                  const Vector3& position, const Vector3& eulerDegrees = Vector3(0, 0, 0),
                                  const Vector3& scale = Vector3(1, 1, 1))
{
    Entity* entity = made.Make<Entity>(kEntityClassId);
    Transform* transform = made.Make<Transform>(kTransformClassId);
    if (!entity || !transform)
        return nullptr;
    entity->SetName(name);
    entity->AddComponent(transform);
    transform->SetLocalPose(position, EulerToQuaternion(eulerDegrees * kSampleDegrees), scale);
    stored.push_back(entity);
    stored.push_back(transform);
    return transform;
}

// A component of the class on the transform's entity; null when the class is
// not registered.
template <class T> T* AddSampleComponent(WrittenObjects& made, std::vector<SceneObject*>& stored, Transform& at,
                                         int32_t classId)
{
    T* component = made.Make<T>(classId);
    if (!component)
        return nullptr;
    at.GetEntity()->AddComponentRaw(component);
    stored.push_back(component);
    return component;
}
