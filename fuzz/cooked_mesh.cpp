// The physics layer's reader of cooked mesh bytes, on bytes from anywhere.
// Whatever the input: no read past it, and a mesh that is made has counts
// that fit the input, indices within its vertices, finite vertices and a
// triangle remap that rises.
#include "FuzzSupport.h"
#include "platform/physics/PhysicsLayer.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's length, so that a read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    PhysicsMesh* mesh = CreateMeshFromCookedBytes(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    if (!mesh)
        return 0;
    const uint32_t vertices = mesh->GetVertexCount();
    const uint32_t triangles = mesh->GetTriangleCount();
    const uint32_t* remap = mesh->GetTrianglesRemap();
    FUZZ_CHECK(sizeof(CookedMeshHeader) + size_t(vertices) * 12 + size_t(triangles) * (remap ? 16 : 12) == size);
    for (uint32_t i = 1; remap && i < triangles; ++i)
        FUZZ_CHECK(remap[i] > remap[i - 1]);
    for (uint32_t i = 0; i < vertices; ++i)
    {
        const Vector3& v = mesh->GetVertices()[i];
        FUZZ_CHECK(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
    for (uint32_t i = 0; i < 3 * triangles; ++i)
        FUZZ_CHECK(mesh->GetTriangles()[i] < vertices);
    if (mesh->GetGeometryType() == PhysicsGeometryType::ConvexMesh)
        FUZZ_CHECK(triangles == 0 && vertices <= kPhysicsConvexVertexLimit);
    mesh->Release();
    return 0;
}
