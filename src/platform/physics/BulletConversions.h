#pragma once

// Our vectors and poses to Bullet's and back. Only for this folder: it names
// Bullet types.

#include "platform/physics/PhysicsLayer.h"

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

inline btVector3 ToBt(const Vector3& v)
{
    return btVector3(v.x, v.y, v.z);
}

inline Vector3 FromBt(const btVector3& v)
{
    return Vector3(float(v.x()), float(v.y()), float(v.z()));
}

inline btTransform ToBt(const PhysicsPose& pose)
{
    return btTransform(btQuaternion(pose.q.x, pose.q.y, pose.q.z, pose.q.w), ToBt(pose.p));
}

inline PhysicsPose FromBt(const btTransform& t)
{
    const btQuaternion q = t.getRotation();
    return {Quaternion(float(q.x()), float(q.y()), float(q.z()), float(q.w())), FromBt(t.getOrigin())};
}
