// Reading a polyline renderer (its points, its style with the width curve and
// the colour gradient, its world-space flag) with the binary reader, the
// byte-swapped reader and the layout-tree reader. Whatever the input, the
// validated style is in range, a strip through the points stays inside its
// vertex count, and the renderer writes back.
#include "LineRendererFuzzSupport.h"
#include "TransferFuzzSupport.h"

namespace
{

void Check(PolylineRenderer& line)
{
    line.CheckConsistency();
    std::vector<Vector3> points(size_t(line.GetPointCount()));
    FUZZ_CHECK(line.GetPoints(points.data(), int32_t(points.size())) == line.GetPointCount());
    CheckStripStyle(line.GetStyle(), points.data(), int32_t(points.size()));
    line.GetWorldAABB();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = SetUpLineRendererClasses();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<PolylineRenderer>(bytes, [](auto&& read) { ReadCheckAndWrite<PolylineRenderer>(read, Check); });
    return 0;
}
