#pragma once

// What the layer's query code (PhysicsQueries.cpp) reads of the scene's Bullet
// objects. Only for this folder: it names Bullet types.

#include "platform/physics/PhysicsLayer.h"

#include <LinearMath/btTransform.h>

class btCollisionObject;
class btCollisionShape;
class btCollisionWorld;

// The scene's world; null while it has none.
btCollisionWorld* GetLayerWorld(PhysicsScene& scene);
// The shape a collision object of the world stands for: an object of its own,
// or the body's compound child that childIndex names. Null for anything else.
PhysicsShape* GetLayerShapeOfObject(const btCollisionObject* object, int childIndex);
// The body's one simulated shape, or null when it has none or several (or the
// object is not a body).
PhysicsShape* GetLayerSingleShapeOfBody(const btCollisionObject* object);
const btCollisionShape* GetLayerShapeGeometry(const PhysicsShape& shape);
// A shape of the geometry on the actor; the shape owns the geometry (made
// with Bullet's aligned allocation), which is freed when no shape can be made.
PhysicsShape* AttachLayerShape(PhysicsActor& actor, btCollisionShape* geometry, PhysicsGeometryType type,
                               PhysicsMaterial& material);
btTransform GetLayerShapeWorldTransform(const PhysicsShape& shape);
// The volume the shape's geometry adds to its actor's mass sums.
float GetLayerShapeVolume(const PhysicsShape& shape);
// The barycentric coordinates of a world point on a triangle of a (scaled)
// triangle-mesh geometry placed at pose: u weighs the triangle's second corner,
// v its third. False for another geometry or a triangle it does not have.
bool GetLayerTriangleBarycentric(const btCollisionShape& geometry, const btTransform& pose, int triangle,
                                 const btVector3& point, float& u, float& v);
