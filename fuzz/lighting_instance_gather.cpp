// An instance sample set from arbitrary bytes, lit by one to eight lights
// made from the bytes before it, gathered into an output of the set's sample
// count (or one fewer) with guard bytes after it. The block is copied into
// memory of exactly its size, so a read past it is one past the allocation;
// a write past the output or the work buffer changes their guard bytes.
#include "FuzzSupport.h"
#include "LightingInstanceGatherSeeds.h"
#include "../tests/lighting/LightSceneFixtures.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace light_scene_fixtures;
using namespace system_layout_writer;

constexpr uint8_t kGatherGuard = 0xC3;
constexpr size_t kGatherGuardQuads = 4;
// Larger sets are left out (the fuzzer's time goes to the shapes).
constexpr uint32_t kMaxGatherSamples = 1u << 14;

float GatherUnit(uint8_t b)
{
    return float(b) / 255.0f;
}

void AddGatherLight(LightSet& set, const uint8_t* b)
{
    const LightVector p = V(float(b[1]) / 4.0f, float(b[2]) / 16.0f, float(b[3]) / 16.0f);
    const float range = 0.25f + float(b[4]) / 16.0f;
    const float angle = 0.1f + 3.0f * GatherUnit(b[5]);
    const float tilt = GatherUnit(b[6]) - 0.5f;
    const LightVector axis = V(tilt, 0.3f * tilt, -1.0f);
    switch (b[0] % 6)
    {
    case kLightKindSpot: set.Spot(p, axis, range, angle); break;
    case kLightKindPoint: set.Point(p, range).innerDistance = GatherUnit(b[5]); break;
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
    const size_t head = 1 + kLightingGatherLightBytes * lightCount;
    if (size < head)
        return 0;
    const size_t blockSize = size - head;
    std::unique_ptr<unsigned char[]> block(new unsigned char[blockSize ? blockSize : 1]);
    std::memcpy(block.get(), data + head, blockSize);
    uint32_t samples = 0;
    if (blockSize >= InstanceSampleHeader::kSize)
    {
        std::memcpy(&samples, block.get() + 4 * InstanceSampleHeader::kRecordWords, 4);
        samples /= 4;
    }
    if (samples > kMaxGatherSamples)
        return 0;

    LightSet set;
    for (uint32_t i = 0; i < lightCount; ++i)
        AddGatherLight(set, data + 1 + kLightingGatherLightBytes * i);
    // Visibility per light, indexed by sample: every byte a kernel addresses
    // and the trailing one. The shared mask for every other light; the last
    // light left out when there are three.
    const size_t ownBytes = size_t(samples) / 2 + 16;
    std::vector<std::vector<uint8_t>> own(lightCount, std::vector<uint8_t>(ownBytes, 0x5A));
    std::vector<const void*> visibility(lightCount, nullptr);
    for (uint32_t i = 0; i < lightCount; i += 2)
        visibility[i] = own[i].data();
    if (lightCount == 3)
        visibility[2] = kLightLeftOutOfSolve;

    FakeInstanceData instance;
    instance.sampleSet = block.get();
    instance.size = uint32_t(blockSize);
    InstallFakeSystemHooks();

    const int32_t format = (data[0] >> 3) & 3;
    const uint32_t elements = (data[0] & 0x20) && samples > 0 ? samples - 1 : samples;
    std::vector<Quad> output(1 + elements + kGatherGuardQuads);
    std::memset(output.data(), kGatherGuard, output.size() * 16);
    auto* buffer = reinterpret_cast<LightingOutputBuffer*>(output.data());
    buffer->elementCount = elements;
    buffer->latestHash = 0;
    buffer->format = format;

    const uint32_t workSize = InstanceDirectLightWorkBufferSize(set.handles.data(), lightCount);
    std::vector<Quad> work(workSize / 16 + kGatherGuardQuads);
    std::memset(work.data(), kGatherGuard, work.size() * 16);

    DirectLightingInput input{};
    input.instanceData = AsInstance(instance);
    input.lights = set.handles.data();
    input.lightCount = lightCount;
    input.output = buffer;
    input.visibility = visibility.data();
    int32_t elapsed = 0;
    const bool gathered = ComputeInstanceDirectLight(input, work.data(), workSize, elapsed);
    if (gathered && elements < samples)
        __builtin_trap();
    const size_t elementBytes = format == 0 ? 16 : format == 1 ? 8 : 0;
    const auto* out = reinterpret_cast<const uint8_t*>(output.data());
    for (size_t i = 16 + elementBytes * elements; i < output.size() * 16; ++i)
        if (out[i] != kGatherGuard)
            __builtin_trap();
    const auto* w = reinterpret_cast<const uint8_t*>(work.data());
    for (size_t i = workSize; i < work.size() * 16; ++i)
        if (w[i] != kGatherGuard)
            __builtin_trap();
    SetSystemDirectLightHooks(nullptr);
    return 0;
}
