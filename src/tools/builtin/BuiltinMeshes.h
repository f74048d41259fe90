#pragma once

#include <cstdint>

class Mesh;

// The meshes of the built-in resources file, made in code when the file is
// written. Every triangle is wound counter-clockwise seen from outside.
//
// The cube is the unit box the deferred reflections scale to a probe's box.
// The two spheres and the cone are the volumes the deferred light passes
// draw a point or spot light with, scaled by its range: they enclose the unit
// sphere (and the unit cone) rather than sit inside it, so that no pixel the
// light reaches falls between the flat faces and the true shape.

// Side 1 about the origin, four vertices per face with its own normal and
// texture coordinates.
void FillBuiltinCube(Mesh& mesh);
// A latitude-longitude sphere, for lights that cover much of the screen.
void FillBuiltinSphere(Mesh& mesh);
// A once-subdivided icosahedron: fewer faces, for lights far away.
void FillBuiltinIcosphere(Mesh& mesh);
// Apex at the origin, opening along +z to a base of radius 1 at z = 1.
void FillBuiltinCone(Mesh& mesh);
// Side 1 about the origin in the xy plane, its front towards -z, the
// texture upright seen from the front.
void FillBuiltinQuad(Mesh& mesh);

// The primitives scripts create besides the cube, the sphere and the quad,
// each with a normal and texture coordinates per vertex: a cylinder of
// radius 0.5 from y = -1 to 1 (the texture once round its side, flat caps);
// a capsule of radius 0.5 and height 2 along y (the texture from the bottom
// pole to the top one); a plane of side 10 in the xz plane facing +y, of
// 10 x 10 cells.
void FillBuiltinCylinder(Mesh& mesh);
void FillBuiltinCapsule(Mesh& mesh);
void FillBuiltinPlane(Mesh& mesh);

// The built-in resource table's local ids of the eight meshes.
constexpr int64_t kBuiltinCubeMeshLocalId = 10200;
constexpr int64_t kBuiltinSphereMeshLocalId = 10203;
constexpr int64_t kBuiltinIcosphereMeshLocalId = 10207;
constexpr int64_t kBuiltinConeMeshLocalId = 10208;
constexpr int64_t kBuiltinQuadMeshLocalId = 10206;
constexpr int64_t kBuiltinCylinderMeshLocalId = 10202;
constexpr int64_t kBuiltinCapsuleMeshLocalId = 10204;
constexpr int64_t kBuiltinPlaneMeshLocalId = 10205;

// The rings and segments of the latitude-longitude sphere, and the cone's sides.
constexpr int32_t kBuiltinSphereRings = 12;
constexpr int32_t kBuiltinSphereSegments = 24;
constexpr int32_t kBuiltinConeSides = 24;
// The segments round the cylinder and the capsule, the rings of each of the
// capsule's caps (pole to equator) and the plane's cells along each side.
constexpr int32_t kBuiltinRoundSegments = 24;
constexpr int32_t kBuiltinCapsuleCapRings = 8;
constexpr int32_t kBuiltinPlaneCells = 10;
