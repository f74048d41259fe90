#pragma once

#include <cstdint>

class Mesh;

// The meshes of the built-in resources file, made in code when the file is
// written. Every triangle is wound counter-clockwise seen from outside.
//
// The cube is the unit box the deferred reflections scale to a probe's box.
// The light sphere, the icosphere and the cone are the volumes the deferred
// light passes draw a point or spot light with, scaled by its range: they
// enclose the unit sphere (and the unit cone) rather than sit inside it, so
// that no pixel the light reaches falls between the flat faces and the true
// shape. The light sphere has a table entry of its own, apart from the
// textured sphere of radius 0.5 that scripts create.

// Side 1 about the origin, four vertices per face with its own normal and
// texture coordinates.
void FillBuiltinCube(Mesh& mesh);
// A latitude-longitude sphere, for lights that cover much of the screen.
void FillBuiltinLightSphere(Mesh& mesh);
// A once-subdivided icosahedron: fewer faces, for lights far away.
void FillBuiltinIcosphere(Mesh& mesh);
// Apex at the origin, opening along +z to a base of radius 1 at z = 1.
void FillBuiltinCone(Mesh& mesh);
// Side 1 about the origin in the xy plane, its front towards -z, the
// texture upright seen from the front.
void FillBuiltinQuad(Mesh& mesh);

// The primitives scripts create besides the cube and the quad, and the
// table's other shapes, each with a normal and texture coordinates per
// vertex: a latitude-longitude sphere of radius 0.5 (the texture once round
// it, v from the bottom pole to the top one); a cylinder of
// radius 0.5 from y = -1 to 1 (the texture once round its side, flat caps);
// a capsule of radius 0.5 and height 2 along y (the texture from the bottom
// pole to the top one); a plane of side 10 in the xz plane facing +y, of
// 10 x 10 cells; a torus round y of ring radius 0.35 and tube radius 0.15;
// a prism of height 1 along y over a triangle that fills the unit square
// across x and z, its tip towards +z; a pyramid over a unit square base at
// y = -0.5 with its apex at y = 0.5; a disc of radius 0.5 in the xz plane
// facing +y; and an arrow of length 1 along z pointing to +z (a shaft of
// radius 0.08, a cone of radius 0.2 for the last 0.4). Each is centred on
// the origin.
void FillBuiltinSphere(Mesh& mesh);
void FillBuiltinCylinder(Mesh& mesh);
void FillBuiltinCapsule(Mesh& mesh);
void FillBuiltinPlane(Mesh& mesh);
void FillBuiltinTorus(Mesh& mesh);
void FillBuiltinPrism(Mesh& mesh);
void FillBuiltinPyramid(Mesh& mesh);
void FillBuiltinDisc(Mesh& mesh);
void FillBuiltinArrow(Mesh& mesh);

// The built-in resource table's local ids of the meshes.
constexpr int64_t kBuiltinCubeMeshLocalId = 10200;
constexpr int64_t kBuiltinSphereMeshLocalId = 10203;
constexpr int64_t kBuiltinIcosphereMeshLocalId = 10207;
constexpr int64_t kBuiltinConeMeshLocalId = 10208;
constexpr int64_t kBuiltinQuadMeshLocalId = 10206;
constexpr int64_t kBuiltinCylinderMeshLocalId = 10202;
constexpr int64_t kBuiltinCapsuleMeshLocalId = 10204;
constexpr int64_t kBuiltinPlaneMeshLocalId = 10205;
constexpr int64_t kBuiltinTorusMeshLocalId = 10209;
constexpr int64_t kBuiltinPrismMeshLocalId = 10210;
constexpr int64_t kBuiltinPyramidMeshLocalId = 10211;
constexpr int64_t kBuiltinDiscMeshLocalId = 10212;
constexpr int64_t kBuiltinArrowMeshLocalId = 10213;
constexpr int64_t kBuiltinLightSphereMeshLocalId = 10214;

// The rings and segments of the latitude-longitude spheres, and the cone's sides.
constexpr int32_t kBuiltinSphereRings = 12;
constexpr int32_t kBuiltinSphereSegments = 24;
constexpr int32_t kBuiltinConeSides = 24;
// The segments round the cylinder and the capsule, the rings of each of the
// capsule's caps (pole to equator) and the plane's cells along each side.
constexpr int32_t kBuiltinRoundSegments = 24;
constexpr int32_t kBuiltinCapsuleCapRings = 8;
constexpr int32_t kBuiltinPlaneCells = 10;
// The segments round the torus's tube.
constexpr int32_t kBuiltinTorusTubeSegments = 12;
