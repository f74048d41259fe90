#pragma once

// How shapes get Bullet geometry for a cooked mesh. Only for this folder: it
// names Bullet types.

#include "platform/physics/PhysicsLayer.h"

class btCollisionShape;

// New geometry for one shape: a hull of the mesh's vertices under rotation and
// scale, or the mesh's shared triangle tree under scale (a triangle mesh takes
// no rotation: null then). The geometry holds a reference to the mesh, which
// its destructor drops.
btCollisionShape* MakeLayerMeshGeometry(PhysicsMesh& mesh, const Vector3& scale, const Quaternion& rotation);
// The mesh and scale of geometry MakeLayerMeshGeometry made; null for other geometry.
PhysicsMesh* GetLayerMeshOfGeometry(const btCollisionShape* geometry, Vector3& scale);
// Whether the triangles were cooked wound the other way (kPhysicsMeshFlipNormals):
// each keeps its first corner and has its second and third exchanged.
bool IsLayerMeshWoundBack(const PhysicsMesh& mesh);
// A mesh of the kind (kCookedMeshConvex or kCookedMeshTriangles) from the
// stream's cooked bytes; null when they are not ours or not sound.
PhysicsMesh* CreateMeshFromCookedStream(PhysicsInputStream& in, uint32_t kind);
