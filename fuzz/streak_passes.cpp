// Reading a streak renderer (lifetime, style with the width curve and the
// colour gradient, minimum distance, autodestruct) with the binary reader, the
// byte-swapped reader and the layout-tree reader (which also converts the
// first version's widths and colours). Whatever the input, the validated style
// is in range, a strip of it stays inside its vertex count, and the streak
// writes back.
#include "LineRendererFuzzSupport.h"
#include "TransferFuzzSupport.h"

namespace
{

void Check(StreakRenderer& streak)
{
    streak.CheckConsistency();
    FUZZ_CHECK(streak.GetPointCount() == 0);
    FUZZ_CHECK(streak.GetAutodestruct() || !streak.HadSegment());
    const Vector3 points[3] = {{0, 0, -5}, {1, 0.5f, -5}, {2, 0, -6}};
    CheckStripStyle(streak.GetSettings(), points, 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = SetUpLineRendererClasses();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<StreakRenderer>(bytes, [](auto&& read) { ReadCheckAndWrite<StreakRenderer>(read, Check); });
    return 0;
}
