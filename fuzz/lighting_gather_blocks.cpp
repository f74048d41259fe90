// Random gather blocks through the structure checks; an accepted block is then
// solved once as a cube map and once as a lightmap (by the fast solver for
// 4-bit weight records; and, when its directional records pass their check,
// with one and with three direction maps) into buffers with guard bytes
// around them. Whatever the block holds, what passes the check never
// reads or writes outside the faces, the texture or the inputs.
#include "FuzzSupport.h"
#include "GuardedFuzzBuffer.h"
#include "lighting/kernels/CubemapGather.h"
#include "lighting/kernels/GatherDataChecks.h"
#include "lighting/kernels/TextureGather.h"

#include <cstring>
#include <vector>

namespace
{
constexpr uint8_t kGuard = 0xC3;

// Fixes the guard byte, so the vectors below can build a buffer from a byte count alone.
struct Guarded : GuardedFuzzBuffer
{
    explicit Guarded(size_t bytes) : GuardedFuzzBuffer(bytes, kGuard) {}
};
// Larger outputs and inputs are refused before the solve (the fuzzer's time
// goes to the checks).
constexpr int32_t kMaxFace = 64;
// An input of the cube solve above this size is left out and its table entry stays null.
constexpr int32_t kMaxInputTexels = 1 << 12;
// Both the counts given to the texture check and the inputs built for the solve use this value.
// They must agree, or an accepted block could be solved with inputs smaller than those it was
// checked against.
constexpr int32_t kTextureInputTexels = 8;

// A float input of `count` texels.
Guarded MakeInput(const uint8_t* id, int32_t count)
{
    // A 32-byte header, then four floats per texel: 8 texels take 32 + 128 = 160 bytes. The header
    // holds the identifier at 0, the texel count at 16 and the total byte size at 20; the rest
    // stays zero.
    Guarded b(32 + 16 * size_t(count));
    std::memset(b.data(), 0, b.size);
    std::memcpy(b.data(), id, 16);
    const int32_t bytes = 32 + 16 * count;
    std::memcpy(b.data() + 16, &count, 4);
    std::memcpy(b.data() + 20, &bytes, 4);
    for (int32_t i = 0; i < count * 4; ++i)
    {
        const float v = float(i % 7) * 0.25f;
        std::memcpy(b.data() + 32 + 4 * size_t(i), &v, 4);
    }
    return b;
}

// Relies on CheckCubemapGatherData having accepted the block: header fields and path sizes are
// used as counts and offsets here with only upper limits tested.
void SolveCube(const uint8_t* block, int32_t maxSamples)
{
    const GatherDataHeader& header = *reinterpret_cast<const GatherDataHeader*>(block);
    const int32_t w = header.sizeWord;
    if (w > kMaxFace || header.inputCount > 64)
        return;
    const int32_t* first = cubemap_gather::FirstPathSizes(block);
    const int32_t* second = cubemap_gather::SecondPathSizes(block);
    std::vector<Guarded> buffers;
    // Room for every input up front, because the table keeps pointers into these buffers and a
    // reallocation would move the elements.
    buffers.reserve(size_t(header.inputCount));
    std::vector<LightingBuffer*> inputs(size_t(header.inputCount), nullptr);
    for (int32_t i = 0; i < header.inputCount; ++i)
    {
        int32_t a, b;
        std::memcpy(&a, first + i, 4);
        std::memcpy(&b, second + i, 4);
        // The input gets only the smaller of the two extents: a = 10 and b = 6 give 7 texels, a =
        // 5 and b = 6 give 5.
        const int32_t count = a < b + 1 ? a : b + 1;
        if (count <= 0 || count > kMaxInputTexels)
            continue;
        buffers.push_back(MakeInput(cubemap_gather::InputIds(block) + 16 * i, count));
        inputs[size_t(i)] = reinterpret_cast<LightingBuffer*>(buffers.back().data());
    }
    // Texels of one face with all its mips: w = 4 gives 16 + 4 + 1 = 21, so 168 bytes at 8 bytes
    // per texel.
    size_t texels = 0;
    for (int32_t s = w; s >= 1; s >>= 1)
        texels += size_t(s) * size_t(s);
    std::vector<Guarded> faces;
    faces.reserve(6);
    CubemapGatherTask task{};
    task.encoding = 0;
    task.channelOrder = 1;
    task.outputScale = 1.0f;
    task.mipFlag = 1;
    for (int f = 0; f < 6; ++f)
    {
        faces.emplace_back(texels * 8);
        task.faces[f] = faces.back().data();
    }
    // Sixteen bytes for each texel of six half-size faces and for each sample: w = 4 with 10
    // samples gives 16 * (24 + 10) = 544. At w = 1 the face part is zero.
    Guarded scratch(16 * (size_t(6) * size_t(w / 2) * size_t(w / 2) + size_t(maxSamples)));
    int32_t count = 0;
    FUZZ_CHECK(SolveCubemapGather(block, &task, scratch.data(), inputs.data(), &count));
    for (const Guarded& f : faces)
        FUZZ_CHECK(f.Intact());
    FUZZ_CHECK(scratch.Intact());
    for (const Guarded& b : buffers)
        FUZZ_CHECK(b.Intact());
}

// Direction maps, one or three, guarded: each solve twice, all records
// recomputed and then all read back from the maps.
void SolveTextureDirectional(const uint8_t* block, size_t bytes, int32_t maxSamples, LightingBuffer* const* inputs,
                             int32_t inputCount, bool fastRecords)
{
    // A refusal here is an ordinary outcome: the block has already had its plain solve.
    if (!CheckTextureGatherDirectionalData(block, bytes, "fuzz"))
        return;
    const GatherDataHeader& header = *reinterpret_cast<const GatherDataHeader*>(block);
    const int32_t width = texture_gather::TextureWidth(block);
    const int32_t height = texture_gather::TextureHeight(block);
    for (int maps : {1, 3})
    {
        // Sample room is rounded up to whole blocks of sixteen: 17 samples take two blocks, 512
        // bytes.
        Guarded work(texture_gather::InputTableBytes(inputCount) +
                     size_t(texture_directional::PlaneScratchBytes(block)) +
                     16 * 16 * ((size_t(maxSamples) + 15) / 16));
        // The solver gets its inputs from the start of the work buffer, so each new work buffer
        // needs the pointers before the run.
        std::memcpy(work.data(), inputs, sizeof(LightingBuffer*) * size_t(inputCount));
        Guarded texture(size_t(width) * size_t(height) * 4);
        std::vector<Guarded> directionMaps;
        // All three maps exist even when the task is given one, and all three are checked
        // afterwards.
        for (int m = 0; m < 3; ++m)
            directionMaps.emplace_back(size_t(width) * size_t(height) * 4);
        std::vector<float> change(size_t(header.recordCount) + 1, 0.0f);
        TextureGatherObject object{block, uint16_t(fastRecords ? 1 : 0), 1};
        TextureGatherTask task{};
        task.object = &object;
        // This encoding goes with the 4 bytes per texel allocated above, encoding 0 in
        // SolveTexture with 8; change size and encoding together.
        task.encoding = 6;
        task.channelOrder = maps == 1 ? 0 : 1;
        task.outputScale = 1.0f;
        task.rowStride = width;
        task.directionMapStride = width;
        task.outputTexels = texture.data();
        task.recordChange = change.data();
        for (int m = 0; m < maps; ++m)
            task.directionMaps[m] = directionMaps[size_t(m)].data();
        // The order matters: the pass at 0 fills the maps that the pass at 1e30 reads back.
        for (float threshold : {0.0f, 1e30f})
        {
            task.changeThreshold = threshold;
            int32_t written = 0;
            int32_t elapsed = 0;
            FUZZ_CHECK(RunTextureGather(&task, work.data(), &written, &elapsed));
        }
        FUZZ_CHECK(texture.Intact());
        FUZZ_CHECK(work.Intact());
        for (const Guarded& m : directionMaps)
            FUZZ_CHECK(m.Intact());
    }
}

void SolveTexture(const uint8_t* block, size_t bytes, int32_t maxSamples, bool fastRecords)
{
    const GatherDataHeader& header = *reinterpret_cast<const GatherDataHeader*>(block);
    const int32_t width = texture_gather::TextureWidth(block);
    const int32_t height = texture_gather::TextureHeight(block);
    // The product is taken in 64 bits so that large sides can't overflow it. Only the area is
    // limited, so 65536 by 1 still passes.
    if (int64_t(width) * height > 256 * 256 || header.inputCount > 64)
        return;
    std::vector<Guarded> buffers;
    buffers.reserve(size_t(header.inputCount));
    // The fast solver gathers into whole blocks of sixteen samples.
    Guarded work(texture_gather::InputTableBytes(header.inputCount) + 16 * 16 * ((size_t(maxSamples) + 15) / 16));
    LightingBuffer** table = reinterpret_cast<LightingBuffer**>(work.data());
    const uint8_t id[16] = {1};
    for (int32_t i = 0; i < header.inputCount; ++i)
    {
        buffers.push_back(MakeInput(id, kTextureInputTexels));
        table[i] = reinterpret_cast<LightingBuffer*>(buffers.back().data());
    }
    Guarded texture(size_t(width) * size_t(height) * 8);
    // The extra element keeps the array non-empty for a block without records.
    std::vector<float> change(size_t(header.recordCount) + 1, 0.0f);
    TextureGatherObject object{block, uint16_t(fastRecords ? 1 : 0), 0};
    TextureGatherTask task{};
    task.object = &object;
    task.encoding = 0;
    task.channelOrder = 1;
    task.outputScale = 1.0f;
    task.rowStride = width;
    task.outputTexels = texture.data();
    task.recordChange = change.data();
    int32_t written = 0;
    int32_t elapsed = 0;
    FUZZ_CHECK(RunTextureGather(&task, work.data(), &written, &elapsed));
    FUZZ_CHECK(texture.Intact());
    FUZZ_CHECK(work.Intact());
    // Passes on the table inside the work buffer, so it needs the pointers there unchanged by the
    // first solve. The inputs' guards are tested after this call and so cover both kinds of solve.
    SolveTextureDirectional(block, bytes, maxSamples, table, header.inputCount, fastRecords);
    for (const Guarded& b : buffers)
        FUZZ_CHECK(b.Intact());
}
} // namespace

// Bit 0 of the first byte picks the lightmap path when set and the cube path when clear; bit 1
// counts only for lightmaps. So 1 is a plain lightmap, 3 a fast one, and 2 a cube map.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size < 1)
        return 0;
    // The block on a 16-byte boundary, as the loaders place it.
    std::vector<FuzzQuad> aligned((size + 15) / 16 + 1);
    std::memcpy(aligned.data(), data + 1, size - 1);
    const uint8_t* block = reinterpret_cast<const uint8_t*>(aligned.data());
    int32_t maxSamples = 0;
    if (data[0] & 1)
    {
        std::vector<int32_t> counts(4096, kTextureInputTexels);
        // The check is handed 4096 counts, so the block's own input count, still unchecked, is
        // bounded first. Blocks under 32 bytes go straight to the check.
        if (size - 1 >= 32)
        {
            int32_t inputs;
            std::memcpy(&inputs, block + 12, 4);
            if (inputs < 0 || inputs > 4096)
                return 0;
        }
        // Bit 1: the records of a data object with the fast-solve flag.
        const bool fastRecords = (data[0] & 2) != 0;
        // The check also yields maxSamples, which sizes the work buffers, and must be given the
        // same fastRecords as the solve.
        if (CheckTextureGatherData(block, size - 1, counts.data(), "fuzz", &maxSamples, fastRecords))
            SolveTexture(block, size - 1, maxSamples, fastRecords);
    }
    else if (CheckCubemapGatherData(block, size - 1, "fuzz", &maxSamples))
        SolveCube(block, maxSamples);
    return 0;
}
