#pragma once

#include "object/types/SceneObject.h"

#include <cstdint>

// The key of one animated property: the hash of its transform path, the
// attribute, the script behind a script field (an InstanceId in memory), the
// animated component's persistent class id (4: the transform, whose attribute
// 1 is position, 2 rotation, 3 scale, 4 rotation as Euler angles), a custom
// kind and whether the curve animates object references. The binding hooks of
// the classes outside the animation module read and rewrite its attribute.
struct BindingKey
{
    uint32_t pathHash = 0;
    uint32_t attribute = 0;
    InstanceId script = 0;
    uint16_t classId = 0;
    uint8_t customKind = 0;
    uint8_t isObjectCurve = 0;
};
