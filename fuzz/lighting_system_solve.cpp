// A system layout from arbitrary bytes, lit by one to eight lights made from
// the bytes before it, solved into an output of the layout's cell count (or
// one more) with guard bytes after it. What the layout's structure check lets
// through (here: every array inside the block) never writes outside the
// output or the work buffer; the solve's own checks refuse the cell count
// and the record ranges.
#include "FuzzSupport.h"
#include "LightingSolveSeeds.h"
#include "../tests/lighting/LightSceneFixtures.h"

#include <cstring>
#include <vector>

namespace
{
using namespace light_scene_fixtures;
using namespace system_layout_writer;

constexpr uint8_t kGuard = 0xC3;
constexpr size_t kGuardQuads = 4;
// Larger systems are left out (the fuzzer's time goes to the shapes).
constexpr uint32_t kMaxCells = 4096;
constexpr int32_t kMaxRecords = 1 << 15;

uint32_t WordAt(const std::vector<Quad>& block, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(block.data()) + offset, 4);
    return v;
}

// What the load-time structure check guarantees before a solve: every array
// the header names lies inside the block.
bool ArraysInside(const std::vector<Quad>& block, size_t size, int32_t& last)
{
    if (size < 68)
        return false;
    const uint64_t n = WordAt(block, SystemLightingLayoutOffsets::kCellCount);
    if (n > kMaxCells)
        return false;
    const uint64_t samples = WordAt(block, SystemLightingLayoutOffsets::kSampleRecords);
    const uint64_t cells = WordAt(block, SystemLightingLayoutOffsets::kCellBounds);
    const uint64_t groups = WordAt(block, SystemLightingLayoutOffsets::kGroupBounds);
    const uint64_t ranges = WordAt(block, SystemLightingLayoutOffsets::kCellRanges);
    if (cells + 32 * n > size || groups + 32 * ((n + 31) / 32) > size || ranges + 4 * (n + 1) > size)
        return false;
    last = 0;
    for (uint64_t t = 0; t <= n; ++t)
    {
        int32_t r;
        std::memcpy(&r, reinterpret_cast<const unsigned char*>(block.data()) + ranges + 4 * t, 4);
        if (r < 0 || r > kMaxRecords)
            return false;
        last = r > last ? r : last;
    }
    return samples + 16 * uint64_t(last) <= size;
}

float Unit(uint8_t b)
{
    return float(b) / 255.0f;
}

void AddLight(LightSet& set, const uint8_t* b)
{
    const LightVector p = V(float(b[1]) / 4.0f, float(b[2]) / 16.0f, float(b[3]) / 16.0f);
    const float range = 0.25f + float(b[4]) / 16.0f;
    const float angle = 0.1f + 3.0f * Unit(b[5]);
    const float tilt = Unit(b[6]) - 0.5f;
    const LightVector axis = V(tilt, 0.3f * tilt, -1.0f);
    switch (b[0] % 6)
    {
    case kLightKindSpot: set.Spot(p, axis, range, angle); break;
    case kLightKindPoint: set.Point(p, range).innerDistance = Unit(b[5]); break;
    case kLightKindDirectional: set.Directional(axis, V(1, 1, 1, 1), b[7] & 1 ? 0xFFFFFFFFu : 0); break;
    case kLightKindRectangle: set.Rectangle(p, V(1, 0, 0), V(0, 1, 0), V(0, 0, -1), range, angle); break;
    case kLightKindFrustum: set.Frustum(p, axis, V(1, 0, 0), V(0, 1, 0), angle, angle * 0.5f, range); break;
    default: set.Pyramid(p, axis, V(1, 0, 0), V(0, 1, 0), angle, angle * 0.7f, range); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t lightCount = 1 + (data[0] & 7);
    const size_t head = 1 + kLightingSolveLightBytes * lightCount;
    if (size < head)
        return 0;
    const size_t layoutSize = size - head;
    std::vector<Quad> block((layoutSize + 15) / 16 + 1, Quad{});
    std::memcpy(block.data(), data + head, layoutSize);
    int32_t records = 0;
    if (!ArraysInside(block, layoutSize, records))
        return 0;

    LightSet set;
    for (uint32_t i = 0; i < lightCount; ++i)
        AddLight(set, data + 1 + kLightingSolveLightBytes * i);
    // Visibility data per light, as the world sizes it: four bits per record
    // (SystemDataSize), every byte a kernel addresses (records' nibbles and
    // windows, cells' shading bytes) and the trailing byte. The shared mask for
    // every other light; the last light left out when there are three.
    const uint32_t n = WordAt(block, SystemLightingLayoutOffsets::kCellCount);
    const int32_t visibilityBytes = (records * 4 + 31) / 32 * 4;
    const size_t ownBytes = size_t(visibilityBytes) + size_t(records) / 2 + n + 8;
    std::vector<std::vector<uint8_t>> own(lightCount, std::vector<uint8_t>(ownBytes, 0x5A));
    std::vector<const void*> visibility(lightCount, nullptr);
    for (uint32_t i = 0; i < lightCount; i += 2)
        visibility[i] = own[i].data();
    if (lightCount == 3)
        visibility[2] = kLightLeftOutOfSolve;

    FakeSystemData system;
    system.layout = reinterpret_cast<const unsigned char*>(block.data());
    system.visibilityBytes = visibilityBytes;
    InstallFakeSystemHooks();

    const int32_t format = (data[0] >> 3) & 3;
    const uint32_t elements = n + ((data[0] >> 5) & 1);
    std::vector<Quad> output(1 + elements + kGuardQuads);
    std::memset(output.data(), kGuard, output.size() * 16);
    auto* buffer = reinterpret_cast<LightingOutputBuffer*>(output.data());
    buffer->elementCount = elements;
    buffer->latestHash = 0;
    buffer->format = format;

    const uint32_t workSize = DirectLightingWorkBufferSize(set.handles.data(), lightCount);
    std::vector<Quad> work(workSize / 16 + kGuardQuads);
    std::memset(work.data(), kGuard, work.size() * 16);

    static const float kTranslation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -1, 0.5f, 1};
    const DirectLightingInput input{AsSystem(system), nullptr, set.handles.data(), lightCount, buffer,
                                    (data[0] & 0x40) ? kTranslation : nullptr, visibility.data()};
    int32_t elapsed = 0;
    const bool solved = SolveSystemDirectLight(input, work.data(), workSize, elapsed);
    if (solved && elements != n)
        __builtin_trap();
    const size_t elementBytes = format == 0 ? 16 : format == 1 ? 8 : 0;
    const auto* out = reinterpret_cast<const uint8_t*>(output.data());
    for (size_t i = 16 + elementBytes * elements; i < output.size() * 16; ++i)
        if (out[i] != kGuard)
            __builtin_trap();
    const auto* w = reinterpret_cast<const uint8_t*>(work.data());
    for (size_t i = workSize; i < work.size() * 16; ++i)
        if (w[i] != kGuard)
            __builtin_trap();
    return 0;
}
