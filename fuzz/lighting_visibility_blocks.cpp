// Random directional visibility blocks through the byte-order conversions and
// the structure check; a block that passes is looked up in fixed and random
// directions into guarded workspaces and outputs, by the byte blend and (for
// one bit per element) the bit blend. Whatever the block holds, what passes
// the check never reads or writes outside the block, the slots or the output.
#include "FuzzSupport.h"
#include "GuardedFuzzBuffer.h"
#include "lighting/kernels/DirectionalVisibility.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr uint8_t kVisibilityGuard = 0xA5;
// Larger targets and workspaces are skipped (the fuzzer's time goes to the
// check and the look-ups).
constexpr int32_t kMaxElements = 700;
constexpr int32_t kMaxWorkspace = 1 << 20;

struct alignas(16) VisibilityFuzzQuad
{
    uint8_t b[16];
};

struct VisibilityGuarded : GuardedFuzzBuffer
{
    explicit VisibilityGuarded(size_t bytes) : GuardedFuzzBuffer(bytes, kVisibilityGuard) {}
};

template <typename Target>
void LookUpAll(const Target& target, const DirectionalVisibilityData* block, const uint8_t* tail,
               size_t tailSize)
{
    const int32_t size = DirectionalVisibilityApi::GetWorkspaceSize(&target, block);
    if (size < 0 || size > kMaxWorkspace)
        return;
    VisibilityGuarded memory{size_t(size)};
    VisibilityWorkspace* ws = DirectionalVisibilityApi::InitWorkspace(memory.data(), &target, block);
    FUZZ_CHECK(ws != nullptr);
    VisibilityGuarded output(size_t(target.elementCount));
    const float fixed[][4] = {{0, 1, 0, 0},  {0, -1, 0, 0},         {1, 0, 0, 0},        {-1, 0, 1e-3f, 0},
                              {0, 0, 0, 0},  {NAN, 0, 0, 0},        {INFINITY, 1, 0, 0}, {1e30f, 1e30f, 0, 0},
                              {0, 0, -1, 0}, {0.3f, -0.2f, 0.9f, 0}};
    for (const float* d : fixed)
        FUZZ_CHECK(DirectionalVisibilityApi::Blend(&target, block, ws, output.data(), d));
    for (size_t i = 0; i + 12 <= tailSize && i < 12 * 32; i += 12)
    {
        float d[4] = {0, 0, 0, 0};
        std::memcpy(d, tail + i, 12);
        FUZZ_CHECK(DirectionalVisibilityApi::Blend(&target, block, ws, output.data(), d));
    }
    FUZZ_CHECK(memory.Intact());
    FUZZ_CHECK(output.Intact());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size < 3)
        return 0;
    // Byte 0: the conversion (its low two bits; 1 is checked as a round trip
    // to the other order and back); bytes 1 and 2: the target's
    // element count; the rest: the block.
    const int32_t conversion = data[0] & 3;
    const int32_t elements = int32_t((uint32_t(data[1]) | uint32_t(data[2]) << 8) % (kMaxElements + 1));
    const size_t bytes = size - 3;
    std::vector<VisibilityFuzzQuad> aligned(bytes / 16 + 1);
    std::memcpy(aligned.data(), data + 3, bytes);
    uint8_t* block = reinterpret_cast<uint8_t*>(aligned.data());
    if (conversion == 1)
    {
        // To the other order and back gives the stored bytes, for any block
        // whose chunk table does not overlap the fields that place it.
        const std::vector<VisibilityFuzzQuad> before = aligned;
        const DirectionalVisibilityData* h = reinterpret_cast<const DirectionalVisibilityData*>(block);
        const bool apart = bytes < directional_visibility::kHeaderBytes ||
                           h->chunkTableOffset >= directional_visibility::kHeaderBytes;
        SwapVisibilityDataByteOrder(1, block, bytes);
        SwapVisibilityDataByteOrder(2, block, bytes);
        FUZZ_CHECK(!apart || std::memcmp(before.data(), block, bytes) == 0);
    }
    else if (!SwapVisibilityDataByteOrder(conversion, block, bytes))
        return 0;
    if (!CheckDirectionalVisibilityData(block, bytes, "fuzz"))
        return 0;
    const DirectionalVisibilityData* v = reinterpret_cast<const DirectionalVisibilityData*>(block);
    // Random directions from the coded data onwards.
    const size_t tailAt = v->codedOffset < bytes ? v->codedOffset : bytes;
    LookUpAll(VisibilityByteTarget{elements}, v, block + tailAt, bytes - tailAt);
    if (v->elementsPerByte == directional_visibility::kBitElementsPerByte)
        LookUpAll(VisibilityBitTarget{elements}, v, block + tailAt, bytes - tailAt);
    return 0;
}
