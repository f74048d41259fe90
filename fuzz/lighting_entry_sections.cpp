// Random version-30 entry sections through their structure check; what passes
// is asked both entry queries for every index (and the returned coefficients
// read), then gathered by both spherical-harmonics runs, plain and fast, from
// inputs made to the records' identifiers and expected counts, into guarded
// outputs. Whatever the sections hold, what passes the check never reads or
// writes outside the sections, the inputs or the outputs.
#include "FuzzSupport.h"
#include "GuardedFuzzBuffer.h"
#include "lighting/kernels/EntryDataQueries.h"
#include "lighting/kernels/ShGather.h"
#include "lighting/kernels/TextureGather.h"

#include <cstring>
#include <vector>

namespace
{
constexpr uint8_t kEntryGuard = 0x3C;
constexpr int32_t kMaxEntries = 2048;
constexpr uint32_t kMaxInputs = 32;
constexpr int32_t kMaxInputTexels = 1 << 12;

struct EntryGuarded : GuardedFuzzBuffer
{
    explicit EntryGuarded(size_t bytes) : GuardedFuzzBuffer(bytes, kEntryGuard) {}
};

// The sum of the floats a query returns, read so that a sanitizer sees every one.
volatile float g_EntrySink = 0.0f;

void ReadFloats(const float* p, uint64_t n)
{
    float s = 0.0f;
    for (uint64_t i = 0; p && i < n; ++i)
        s += p[i];
    g_EntrySink = s;
}

void Gather(LightingDataV30Sections& data, bool fast)
{
    uint8_t* section = data.a.payload;
    const ShSectionHeader& h = *reinterpret_cast<const ShSectionHeader*>(section);
    if (h.inputCount > kMaxInputs)
        return;
    const uint8_t* ids = section + entry_data::InputIdsOffset(h.entryCount);
    const uint8_t* expected = section + entry_data::ExpectedCountsOffset(h.entryCount, h.inputCount);
    std::vector<EntryGuarded> buffers;
    buffers.reserve(h.inputCount);
    std::vector<LightingBuffer*> inputs(h.inputCount, nullptr);
    for (uint32_t k = 0; k < h.inputCount; ++k)
    {
        int32_t count;
        std::memcpy(&count, expected + 4 * k, 4);
        if (count < 0 || count >= kMaxInputTexels)
            continue;
        const int32_t texels = count + 1;
        // Half the inputs as binary16 texels.
        const uint32_t format = k & 1;
        const int32_t texelBytes = format ? 8 : 16;
        buffers.emplace_back(32 + size_t(texelBytes) * size_t(texels));
        uint8_t* b = buffers.back().data();
        std::memset(b, 0, buffers.back().size);
        std::memcpy(b, ids + 16 * k, 16);
        const int32_t byteSize = 32 + texelBytes * texels;
        std::memcpy(b + 16, &texels, 4);
        std::memcpy(b + 20, &byteSize, 4);
        std::memcpy(b + 28, &format, 4);
        for (int32_t i = 0; i < texels * texelBytes; i += 4)
            b[32 + i] = uint8_t(i * 13);
        inputs[k] = reinterpret_cast<LightingBuffer*>(b);
    }
    const int32_t n = data.entryCount;
    std::vector<int32_t> indices;
    for (int32_t e = 0; e < n; ++e)
        indices.push_back(n - 1 - e);
    EntryGuarded coefficients(size_t(n) * 27 * 4);
    EntryGuarded bytes(size_t(n) * 12);
    std::vector<float*> coefficientPtrs;
    std::vector<uint8_t*> bytePtrs;
    for (int32_t e = 0; e < n; ++e)
    {
        coefficientPtrs.push_back(reinterpret_cast<float*>(coefficients.data() + size_t(e) * 27 * 4));
        bytePtrs.push_back(bytes.data() + size_t(e) * 12);
    }
    data.a.blockVariant = fast ? 1 : 0;
    ShGatherParams params;
    params.Reset();
    params.lightingData = &data;
    params.inputs = inputs.data();
    params.entryCount = n;
    params.entryIndices = indices.data();
    // Present output arrays even without entries.
    float* noCoefficients = nullptr;
    uint8_t* noBytes = nullptr;
    params.coefficientOutputs = n ? coefficientPtrs.data() : &noCoefficients;
    params.scale = 0.5f;
    int32_t elapsed = 0;
    if (data.coefficientsPerChannel == 4)
    {
        params.byteOutputs = n ? bytePtrs.data() : &noBytes;
        FUZZ_CHECK(RunShGatherL1(&params, &elapsed));
    }
    else if (data.coefficientsPerChannel == 9)
        FUZZ_CHECK(RunShGatherL2(&params, &elapsed));
    FUZZ_CHECK(coefficients.Intact());
    FUZZ_CHECK(bytes.Intact());
    for (const EntryGuarded& b : buffers)
        FUZZ_CHECK(b.Intact());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    // 16 bytes: q0, q1 (4 or 9 by its low bit), the size of block A, block C's
    // layout (16-bit) and block A's presence flag; then block A's payload,
    // then block C's.
    if (size < 16)
        return 0;
    int32_t q0;
    uint32_t q1Bit, sizeA;
    uint16_t layout, flags;
    std::memcpy(&q0, data, 4);
    std::memcpy(&q1Bit, data + 4, 4);
    std::memcpy(&sizeA, data + 8, 4);
    std::memcpy(&layout, data + 12, 2);
    std::memcpy(&flags, data + 14, 2);
    if (q0 < -1 || q0 > kMaxEntries)
        return 0;
    const size_t rest = size - 16;
    const size_t a = sizeA < rest ? sizeA : rest;
    const size_t c = rest - a;
    EntryGuarded blockA(a);
    EntryGuarded blockC(c);
    std::memcpy(blockA.data(), data + 16, a);
    std::memcpy(blockC.data(), data + 16 + a, c);
    LightingDataV30Sections object{};
    object.entryCount = q0;
    object.coefficientsPerChannel = (q1Bit & 1) ? 9 : 4;
    object.entryDataWord = 1;
    if ((flags & 1) && a > 0)
        object.a = LightingDataSection{blockA.data(), int32_t(a), entry_data::kPrimaryBlockType, 0};
    if (c > 0)
        object.c = LightingDataSection{blockC.data(), int32_t(c), layout, 0};
    if (!CheckLightingDataV30Sections(&object, "fuzz"))
        return 0;
    // Both queries for every index and the two out of range.
    for (int32_t i = -1; i <= q0; ++i)
        IsEntryMissing(i, &object);
    for (int32_t i = 0; i < q0; ++i)
    {
        const float* f = GetEntryCoefficients(i, &object);
        if (!f)
            continue;
        if (object.a.payload)
            ReadFloats(f, reinterpret_cast<const ShEntryRecord*>(object.a.payload)[i + 1].storedCount);
        else if (object.c.blockType == entry_data::kLayoutPerEntry)
        {
            uint16_t p;
            std::memcpy(&p, object.c.payload + 10, 2);
            ReadFloats(f, p);
        }
        else
        {
            uint32_t p;
            std::memcpy(&p, object.c.payload + 8, 4);
            ReadFloats(f, p);
        }
    }
    if (object.a.payload && CheckSystemSections(&object, entry_data::kSectionA, "fuzz"))
    {
        Gather(object, false);
        Gather(object, true);
    }
    FUZZ_CHECK(blockA.Intact());
    FUZZ_CHECK(blockC.Intact());
    return 0;
}
