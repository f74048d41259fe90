// The layer's convex cooking, plain or inflated, on points from anywhere. The
// input: a byte of flags (bit 0 inflates), a byte for the vertex limit, the
// skin width as a float, then the points, three floats each.
// Whatever the input: no crash, nothing written when cooking refuses, and a
// cooked hull reads back with 4 to the limit's vertices, every one finite.
#include "FuzzSupport.h"
#include "platform/physics/PhysicsLayer.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

struct ByteStream final : PhysicsOutputStream
{
    uint32_t Write(const void* source, uint32_t count) override
    {
        const auto* p = static_cast<const uint8_t*>(source);
        bytes.insert(bytes.end(), p, p + count);
        return count;
    }
    std::vector<uint8_t> bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const uint32_t limit = 4 + input.Byte() % (kPhysicsConvexVertexLimit - 3);
    const uint32_t skinBits = input.Word();
    float skin;
    std::memcpy(&skin, &skinBits, sizeof(skin));
    // A copy of exactly the points' length, so that a read past them is caught.
    const size_t count = input.Left() / 12;
    std::vector<uint8_t> points(data + (size - input.Left()), data + (size - input.Left()) + count * 12);
    PhysicsConvexMeshDesc desc;
    desc.points = points.empty() ? nullptr : points.data();
    desc.pointCount = uint32_t(count);
    desc.flags = kPhysicsConvexComputeHull | ((flags & 1) ? kPhysicsConvexInflate : 0u);
    desc.vertexLimit = limit;
    ByteStream out;
    if (!CookConvexMeshToStream(desc, skin, out))
    {
        FUZZ_CHECK(out.bytes.empty());
        return 0;
    }
    PhysicsMesh* mesh = CreateMeshFromCookedBytes(out.bytes.data(), out.bytes.size());
    FUZZ_CHECK(mesh != nullptr);
    FUZZ_CHECK(mesh->GetGeometryType() == PhysicsGeometryType::ConvexMesh);
    FUZZ_CHECK(mesh->GetVertexCount() >= 4 && mesh->GetVertexCount() <= limit);
    for (uint32_t i = 0; i < mesh->GetVertexCount(); ++i)
    {
        const Vector3& v = mesh->GetVertices()[i];
        FUZZ_CHECK(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
    mesh->Release();
    return 0;
}
