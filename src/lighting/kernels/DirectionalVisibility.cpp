/*
 * Samples per-element visibility by direction from a compressed block and blends the four
 * surrounding cells into one output byte per element. The block arranges cells in rings and stores
 * them in run-length coded chunks; a workspace, tied to one block, caches decoded chunks in slots.
 * A blend turns the direction into four cell indices and weights, has the workspace decode the
 * chunks it lacks, then sums element by element. Byte order must be native before the block is
 * checked or used. A workspace is sized, initialised, then blended with, and blending changes its
 * slots, so concurrent blends need separate workspaces.
 */
#include "lighting/kernels/DirectionalVisibility.h"

#include "lighting/kernels/KernelTexts.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr float kVisibilityPi = 3.14159265358979323846f;
constexpr double kVisibilityTwoPi = 6.28318530717958647692;

// Entries are 32-bit offsets relative to the start of the coded data, not to the block. The copy
// through memcpy allows a table at an unaligned address.
uint32_t VisibilityChunkOffset(const uint8_t* block, uint32_t tableOffset, uint32_t chunk)
{
    uint32_t v;
    std::memcpy(&v, block + tableOffset + 4 * size_t(chunk), 4);
    return v;
}

// Returns false after reporting, so a check can report and fail in one return statement.
bool VisibilityRefuse(const char* operation, const char* why)
{
    LightingReport(ReportSeverity::Error, kernel_texts::kVisibilityBlockRefused, operation, why);
    return false;
}

// Adding 15 and clearing the low four bits gives the next multiple of 16: 33 becomes 48, and 32
// stays 32.
uint64_t RoundUp16(uint64_t v)
{
    return (v + 15) & ~uint64_t(15);
}
} // namespace

// Swaps the first 56 bytes by field width: 32-bit values in bytes 0 to 7, 64-bit values in 8 to
// 23, and 32-bit values in 24 to 55. SwapVisibilityBody continues at byte 56, so a layout change
// must be carried into both functions.
void SwapVisibilityHeader(void* block)
{
    uint8_t* b = static_cast<uint8_t*>(block);
    SwapBytes32(reinterpret_cast<uint32_t*>(b), 2);
    SwapBytes64(reinterpret_cast<uint64_t*>(b + 8), 2);
    SwapBytes32(reinterpret_cast<uint32_t*>(b + 24), 8);
}

// Swaps the fixed fields from byte 56 to 319, then the chunk table. The table is found through
// header fields, which must be in native order at the time of the call. The coded cells are a byte
// stream and need no swap. On false the fixed fields have already been swapped, so the block is
// left partly converted.
bool SwapVisibilityBody(void* block, size_t bytes)
{
    uint8_t* b = static_cast<uint8_t*>(block);
    SwapBytes32(reinterpret_cast<uint32_t*>(b + 56), 2);
    SwapBytes16(reinterpret_cast<uint16_t*>(b + 64), 128);
    const DirectionalVisibilityData* h = static_cast<const DirectionalVisibilityData*>(block);
    const uint64_t offset = h->chunkTableOffset;
    const uint64_t count = h->chunkCount;
    if (offset + 4 * count > bytes)
        return false;
    // The table need not lie on a 4-byte boundary.
    for (uint64_t c = 0; c < count; ++c)
    {
        uint32_t v;
        std::memcpy(&v, b + offset + 4 * c, 4);
        v = __builtin_bswap32(v);
        std::memcpy(b + offset + 4 * c, &v, 4);
    }
    return true;
}

// Conversion 0 leaves the block alone and succeeds even without one. Conversion 2 takes a foreign
// block to native order, and other values take a native block to foreign order.
bool SwapVisibilityDataByteOrder(int32_t conversion, void* block, size_t bytes)
{
    if (conversion == 0)
        return true;
    if (!block || bytes < directional_visibility::kHeaderBytes)
        return false;
    // The body swap reads the table's offset and count from the header. Going to native order, the
    // header must therefore be swapped first; going the other way, it must be swapped last, while
    // its fields are still readable.
    if (conversion == 2)
    {
        SwapVisibilityHeader(block);
        return SwapVisibilityBody(block, bytes);
    }
    const bool body = SwapVisibilityBody(block, bytes);
    SwapVisibilityHeader(block);
    return body;
}

// This and the next function only reorder arguments; the mode has the meaning of the conversion in
// SwapVisibilityDataByteOrder.
bool ConvertRawBlobBody(void* blob, size_t bytes, int32_t mode)
{
    return SwapVisibilityDataByteOrder(mode, blob, bytes);
}

bool ConvertRawLightingBlob(int32_t mode, void* blob, size_t bytes)
{
    return ConvertRawBlobBody(blob, bytes, mode);
}

// Validates a native-order block in full, each step making the next one's reads valid. The entry
// points further down repeat only a few of these tests, so the ranges used while decoding rest on
// this check.
bool CheckDirectionalVisibilityData(const void* block, size_t bytes, const char* operation)
{
    if (!block || bytes < directional_visibility::kHeaderBytes)
        return VisibilityRefuse(operation, "shorter than its header");
    const DirectionalVisibilityData& h = *static_cast<const DirectionalVisibilityData*>(block);
    if (h.magic != directional_visibility::kMagic || h.version != directional_visibility::kVersion)
        return VisibilityRefuse(operation, "magic or version");
    // These are the packings that BlendVisibilityBytes has shifts and masks for.
    const uint32_t e = h.elementsPerByte;
    if (e != 1 && e != 2 && e != 4 && e != 8)
        return VisibilityRefuse(operation, "elements per byte");
    // FetchCells divides by the cells per chunk, so zero cannot be let through.
    if (h.chunkCount == 0 || h.cellsPerChunk == 0)
        return VisibilityRefuse(operation, "no chunks or no cells per chunk");
    // The sums are formed in 64 bits, so a large offset plus a large size cannot wrap around and
    // appear to fit.
    if (uint64_t(h.chunkTableBytes) != 4 * uint64_t(h.chunkCount) ||
        uint64_t(h.chunkTableOffset) + h.chunkTableBytes > bytes)
        return VisibilityRefuse(operation, "chunk table");
    if (uint64_t(h.codedOffset) + h.codedBytes > bytes)
        return VisibilityRefuse(operation, "coded data outside the block");
    const uint8_t* b = static_cast<const uint8_t*>(block);
    uint32_t previous = 0;
    for (uint32_t c = 0; c < h.chunkCount; ++c)
    {
        const uint32_t o = VisibilityChunkOffset(b, h.chunkTableOffset, c);
        // Offsets must not decrease or pass the coded data, because FetchCells takes a chunk's
        // length as the next offset minus its own in unsigned arithmetic. Equal offsets are
        // accepted and mean an empty chunk.
        if (o < previous || o > h.codedBytes)
            return VisibilityRefuse(operation, "chunk offsets");
        previous = o;
    }
    const uint32_t r = h.rings.ringCount;
    if (r == 0 || r > uint32_t(directional_visibility::kMaxRings))
        return VisibilityRefuse(operation, "ring count");
    // Every ring must be non-empty and end within the cells the chunks provide, so a cell index
    // divided by the cells per chunk is a valid chunk. With 4 chunks of 8 cells, a ring starting
    // at 28 may have at most 4 cells.
    const uint64_t cells = uint64_t(h.chunkCount) * h.cellsPerChunk;
    for (uint32_t i = 0; i < r; ++i)
        if (h.rings.count[i] == 0 || uint64_t(h.rings.first[i]) + h.rings.count[i] > cells)
            return VisibilityRefuse(operation, "ring table");
    return true;
}

// Expands run-length data. A control byte below 128 is followed by that many literal bytes; from
// 128 up, the next byte is repeated control minus 128 times. The bytes 3, 10, 11, 12, 132, 0 give
// 10, 11, 12 and four zeros, and the result is 6, the coded bytes consumed. Output beyond the
// capacity is dropped, while reading goes on.
uint32_t DecodeVisibilityChunk(const uint8_t* coded, uint32_t codedLength, uint8_t* destination,
                               uint32_t capacity)
{
    uint32_t r = 0;
    uint32_t w = 0;
    while (r < codedLength)
    {
        const uint32_t control = coded[r++];
        if (control < 128)
        {
            // A literal run that claims more bytes than remain is cut to what is there, and the
            // copy is cut again to the room left. The read position still advances by the whole
            // run, to stay in step with the control bytes.
            uint32_t n = control < codedLength - r ? control : codedLength - r;
            const uint32_t room = capacity - w;
            std::memcpy(destination + w, coded + r, n < room ? n : room);
            w += n < room ? n : room;
            r += n;
            continue;
        }
        // A repeat control at the very end has no value byte, so decoding stops there.
        if (r >= codedLength)
            break;
        const uint8_t value = coded[r++];
        const uint32_t n = control - 128;
        const uint32_t room = capacity - w;
        std::memset(destination + w, value, n < room ? n : room);
        w += n < room ? n : room;
    }
    return r;
}

namespace directional_visibility
{
// Rounds up so that a partly filled last byte counts: 10 elements at 4 per byte take 3 bytes. Zero
// elements per byte is treated as one, which avoids a division by zero.
uint32_t CellBytes(int32_t elementCount, uint32_t elementsPerByte)
{
    const uint32_t e = elementsPerByte ? elementsPerByte : 1;
    return (uint32_t(elementCount) + e - 1) / e;
}
} // namespace directional_visibility

// Each slot holds one whole decoded chunk, rounded up to 16 bytes: 100 elements at 8 per byte take
// 13 bytes a cell, so 20 cells take 260 and the slot 272. The result stays in 64 bits so that
// callers can test it against a limit before narrowing.
uint64_t VisibilityWorkspace::SizeFor(int32_t elementCount, const DirectionalVisibilityData* block)
{
    const uint64_t s =
        RoundUp16(uint64_t(directional_visibility::CellBytes(elementCount, block->elementsPerByte)) *
                  block->cellsPerChunk);
    return directional_visibility::kSlotCount * s + directional_visibility::kWorkspaceHeaderBytes;
}

// Narrows to 32 bits without a test; the checked entry calls VisibilitySize first to rule out a
// loss.
uint32_t VisibilityWorkspace::GetSize(const VisibilityByteTarget* target,
                                      const DirectionalVisibilityData* block)
{
    return uint32_t(SizeFor(target->elementCount, block));
}

uint32_t VisibilityWorkspace::GetSize(const VisibilityBitTarget* target,
                                      const DirectionalVisibilityData* block)
{
    return uint32_t(SizeFor(target->elementCount, block));
}

// Lays the slots out one after another behind the header, in memory that must hold at least
// SizeFor bytes. Nothing is decoded yet; the first FetchCells fills the slots.
VisibilityWorkspace* VisibilityWorkspace::Init(void* buffer, int32_t elementCount,
                                               const DirectionalVisibilityData* block)
{
    VisibilityWorkspace* w = static_cast<VisibilityWorkspace*>(buffer);
    // The callers refuse targets whose workspace a 32-bit size does not hold.
    const uint32_t s =
        uint32_t(RoundUp16(uint64_t(directional_visibility::CellBytes(elementCount, block->elementsPerByte)) *
                           block->cellsPerChunk));
    w->slotSize = s;
    for (uint32_t i = 0; i < directional_visibility::kSlotCount; ++i)
    {
        w->slotOffset[i] = directional_visibility::kWorkspaceHeaderBytes + i * s;
        // Chunk indices start at 0, so -1 marks an empty slot that no lookup can match.
        w->slotChunk[i] = -1;
    }
    // Only the block's address is kept, so the block must stay in place for as long as the
    // workspace is used.
    std::memcpy(w->blockPointer, &block, sizeof(block));
    w->magic = block->magic;
    return w;
}

VisibilityWorkspace* VisibilityWorkspace::Init(void* buffer, const VisibilityByteTarget* target,
                                               const DirectionalVisibilityData* block)
{
    return Init(buffer, target->elementCount, block);
}

VisibilityWorkspace* VisibilityWorkspace::Init(void* buffer, const VisibilityBitTarget* target,
                                               const DirectionalVisibilityData* block)
{
    return Init(buffer, target->elementCount, block);
}

const DirectionalVisibilityData* VisibilityWorkspace::Block() const
{
    const DirectionalVisibilityData* block;
    std::memcpy(&block, blockPointer, sizeof(block));
    return block;
}

// Returns pointers to four decoded cells, decoding only chunks that no slot holds. The pointers
// lead into the slots and last only until a later call replaces those chunks.
void VisibilityWorkspace::FetchCells(int32_t elementCount, const int32_t cells[4], const uint8_t* out[4])
{
    const DirectionalVisibilityData* block = Block();
    const int32_t k = int32_t(block->cellsPerChunk);
    // Neighbouring cells often share a chunk, so duplicates are removed first. With 8 cells per
    // chunk, cells 7, 8, 15 and 0 need only chunks 0 and 1.
    int32_t needed[4];
    int32_t neededCount = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int32_t chunk = cells[i] / k;
        bool seen = false;
        for (int j = 0; j < neededCount; ++j)
            seen = seen || needed[j] == chunk;
        if (!seen)
            needed[neededCount++] = chunk;
    }
    // Slots already holding a needed chunk are marked before anything is decoded. Otherwise
    // loading one missing chunk could overwrite another that this same lookup still needs.
    bool inUse[4] = {false, false, false, false};
    bool held[4] = {false, false, false, false};
    for (uint32_t s = 0; s < directional_visibility::kSlotCount; ++s)
        for (int j = 0; j < neededCount; ++j)
            if (slotChunk[s] == needed[j])
            {
                inUse[s] = true;
                held[j] = true;
            }
    const uint8_t* base = reinterpret_cast<const uint8_t*>(block);
    const uint8_t* coded = base + block->codedOffset;
    for (int j = 0; j < neededCount; ++j)
    {
        if (held[j])
            continue;
        // Takes the first slot this lookup does not use, without regard to how recently its old
        // chunk was read.
        uint32_t s = 0;
        while (inUse[s])
            ++s;
        inUse[s] = true;
        slotChunk[s] = needed[j];
        const uint32_t chunk = uint32_t(needed[j]);
        const uint32_t begin = VisibilityChunkOffset(base, block->chunkTableOffset, chunk);
        // The last chunk has no following table entry, so it ends where the coded data ends.
        const uint32_t end = chunk + 1 < block->chunkCount
                                 ? VisibilityChunkOffset(base, block->chunkTableOffset, chunk + 1)
                                 : block->codedBytes;
        DecodeVisibilityChunk(coded + begin, end - begin, Slot(s), slotSize);
    }
    const uint32_t b = directional_visibility::CellBytes(elementCount, block->elementsPerByte);
    for (int i = 0; i < 4; ++i)
    {
        const int32_t chunk = cells[i] / k;
        uint32_t s = 0;
        // This search ends because every needed chunk is in a slot by now.
        while (slotChunk[s] != chunk)
            ++s;
        // The remainder selects the cell inside its chunk: cell 15 with 8 cells per chunk is the
        // cell at index 7 of chunk 1.
        out[i] = Slot(s) + size_t(cells[i] % k) * b;
    }
}

namespace
{
// j, j' and the fraction of a ring of n cells at azimuth u.
void VisibilityRingCells(float u, uint32_t n, int32_t& j, int32_t& next, float& fraction)
{
    if (n == 0)
    {
        j = next = 0;
        fraction = 0.0f;
        return;
    }
    // With 8 cells and u = 0.3, p is 2.4, giving cells 2 and 3 and a fraction of 0.4.
    const float p = float(n) * u;
    j = int32_t(p);
    if (j < 0)
        j = 0;
    // At u = 1, p equals n and j is pulled back to the last cell. The fraction then becomes 1,
    // which puts the full weight on the next cell, cell 0, so the ring closes without a seam.
    if (j > int32_t(n) - 1)
        j = int32_t(n) - 1;
    next = j + 1 == int32_t(n) ? 0 : j + 1;
    fraction = p - float(j);
}

__m128 VisibilityNormalized(const float direction[4])
{
    // A component that is not finite, or a length whose square overflows,
    // would make the azimuth NaN: such directions count as zero length.
    if (!std::isfinite(direction[0]) || !std::isfinite(direction[1]) || !std::isfinite(direction[2]))
        return _mm_setzero_ps();
    const __m128 n = NormalizeXyz(_mm_loadu_ps(direction));
    alignas(16) float d[4];
    _mm_store_ps(d, n);
    if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2]))
        return _mm_setzero_ps();
    return n;
}
} // namespace

// Finds the two rings around the direction's polar angle and two neighbouring cells in each, with
// bilinear weights. Rings may have different cell counts, so the azimuth is resolved separately
// for each.
void FindDirectionCells(const VisibilityRingTable& rings, const float direction[4], int32_t cells[4],
                        float weights[4])
{
    alignas(16) float d[4];
    _mm_store_ps(d, VisibilityNormalized(direction));
    // Rounding can leave a normalised component slightly beyond 1 in size, for which acos would
    // return NaN.
    float y = d[1] < 1.0f ? d[1] : 1.0f;
    y = y > -1.0f ? y : -1.0f;
    const int32_t r = int32_t(rings.ringCount);
    // Rings are spaced evenly in angle from y = 1 at ring 0 to y = -1 at the last. With 5 rings, y
    // = 0 falls on ring 2.
    const float v = std::acos(y) * float(r - 1) / kVisibilityPi;
    int32_t a = int32_t(v);
    int32_t b = a + 1;
    a = a < 0 ? 0 : (a > r - 1 ? r - 1 : a);
    // At the last ring, or with a single ring, both indices name the same ring, so no index leaves
    // the table.
    b = b < 0 ? 0 : (b > r - 1 ? r - 1 : b);
    const float fv = v - float(a);
    // Maps the azimuth to 0 to 1: the -x direction lies at 0.5 and +x at the wrap-around.
    const float u = float(std::atan2(double(d[2]), double(-d[0])) / kVisibilityTwoPi) + 0.5f;
    int32_t j, j1, k, k1;
    float fa, fb;
    VisibilityRingCells(u, rings.count[a], j, j1, fa);
    VisibilityRingCells(u, rings.count[b], k, k1, fb);
    cells[0] = rings.first[a] + j;
    cells[1] = rings.first[a] + j1;
    cells[2] = rings.first[b] + k;
    cells[3] = rings.first[b] + k1;
    // The four products sum to 1 up to rounding. With fa = 0.25 and fv = 0.5, the first two are
    // 0.375 and 0.125.
    weights[0] = (1.0f - fa) * (1.0f - fv);
    weights[1] = fa * (1.0f - fv);
    weights[2] = (1.0f - fb) * fv;
    weights[3] = fb * fv;
}

// Finds the four cells for a direction and turns their weights into bytes. On false neither the
// cells nor the weights are set, so callers must not go on to blend.
bool LookupVisibilityCells(const DirectionalVisibilityData* block, int32_t elementCount,
                           const float direction[4], VisibilityWorkspace* workspace, const uint8_t* cells[4],
                           uint8_t weights[4])
{
    if (uint64_t(block->chunkTableBytes) != 4 * uint64_t(block->chunkCount))
        return false;
    alignas(16) float d[4];
    // The block is sampled at the opposite of the direction passed in.
    _mm_store_ps(d, _mm_sub_ps(_mm_setzero_ps(), VisibilityNormalized(direction)));
    int32_t indices[4];
    float w[4];
    FindDirectionCells(block->rings, d, indices, w);
    // Three weights are truncated and the first takes the remainder, so the total is exactly 255
    // and full visibility in all four cells gives 255. Four equal weights become 66, 63, 63 and
    // 63.
    const uint32_t w1 = uint32_t(w[1] * 255.0f);
    const uint32_t w2 = uint32_t(w[2] * 255.0f);
    const uint32_t w3 = uint32_t(w[3] * 255.0f);
    weights[0] = uint8_t(255u - w1 - w2 - w3);
    weights[1] = uint8_t(w1);
    weights[2] = uint8_t(w2);
    weights[3] = uint8_t(w3);
    workspace->FetchCells(elementCount, indices, cells);
    return true;
}

// Handles all the packings, scaling each result to 0 to 255 whatever the number of bits per
// element.
void BlendVisibilityBytes(const DirectionalVisibilityData* block, const VisibilityByteTarget* target,
                          VisibilityWorkspace* workspace, uint8_t* output, const float direction[4])
{
    const int32_t n = target->elementCount;
    const uint8_t* c[4];
    uint8_t w[4];
    if (!LookupVisibilityCells(block, n, direction, workspace, c, w))
        return;
    // The shift s is the base-2 logarithm of the elements per byte, and m is the largest value one
    // element can hold. The default covers one element per byte.
    uint32_t s = 0;
    uint32_t m = 255;
    switch (block->elementsPerByte)
    {
    case 2:
        s = 1, m = 15;
        break;
    case 4:
        s = 2, m = 3;
        break;
    case 8:
        s = 3, m = 1;
        break;
    default:
        break;
    }
    const uint32_t low = (1u << s) - 1;
    const uint32_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
    for (int32_t i = 0; i < n; ++i)
    {
        const uint32_t byte = uint32_t(i) >> s;
        // Elements fill a byte from its low bits up. At 4 per byte, element 5 is in byte 1 at bit
        // 2.
        const uint32_t bit = (uint32_t(i) & low) << (3 - s);
        const uint32_t sum = ((c[0][byte] >> bit) & m) * w0 + ((c[1][byte] >> bit) & m) * w1 +
                             ((c[2][byte] >> bit) & m) * w2 + ((c[3][byte] >> bit) & m) * w3;
        // The weights total 255, so the sum is at most 255 times m and the quotient fits a byte.
        // With m = 3, values 3, 3, 0, 0 and weights 66, 63, 63, 63 give 387 / 3 = 129.
        output[i] = uint8_t(sum / m);
    }
}

// Assumes one bit per element, which the size and init entries for bit targets demand of the
// block. Each set bit adds its cell's weight, and as the weights total 255 the sum needs no
// division and cannot overflow a byte.
void BlendVisibilityBits(const DirectionalVisibilityData* block, const VisibilityBitTarget* target,
                         VisibilityWorkspace* workspace, uint8_t* output, const float direction[4])
{
    const int32_t n = target->elementCount;
    const uint8_t* c[4];
    uint8_t w[4];
    if (!LookupVisibilityCells(block, n, direction, workspace, c, w))
        return;
    for (int32_t i = 0; i < n; ++i)
    {
        const uint32_t byte = uint32_t(i) >> 3;
        const uint32_t bit = uint32_t(i) & 7;
        output[i] = uint8_t(((c[0][byte] >> bit) & 1) * w[0] + ((c[1][byte] >> bit) & 1) * w[1] +
                            ((c[2][byte] >> bit) & 1) * w[2] + ((c[3][byte] >> bit) & 1) * w[3]);
    }
}

namespace
{
const char* const kVisibilityByteKind = "byte target";
const char* const kVisibilityBitKind = "bit target";

bool VisibilityApiFail(const char* operation, const char* kind, const char* what)
{
    LightingReport(ReportSeverity::Error, kernel_texts::kVisibilityApiRefused, operation, kind, what);
    return false;
}

// Callers pass a count of 0 for a null target, so nothing is dereferenced before the presence
// test. Zero elements are valid.
bool VisibilityTargetValid(int32_t elementCount, bool present, const char* operation, const char* kind)
{
    if (!present || elementCount < 0)
        return VisibilityApiFail(operation, kind, "the target is missing or has a negative element count");
    return true;
}

// A quick identity test for each call; it does not walk the tables as
// CheckDirectionalVisibilityData does.
bool VisibilityBlockValid(const DirectionalVisibilityData* block, bool needBits, const char* operation,
                          const char* kind)
{
    if (!block || block->magic != directional_visibility::kMagic ||
        block->version != directional_visibility::kVersion)
        return VisibilityApiFail(operation, kind, "the visibility block is missing or not one");
    if (needBits && block->elementsPerByte != directional_visibility::kBitElementsPerByte)
        return VisibilityApiFail(operation, kind, "the visibility block does not hold one bit per element");
    return true;
}

// A workspace sized for fewer elements, or made for another block, would
// have the lookup read past its slots or the block's chunks.
bool VisibilityWorkspaceValid(const VisibilityWorkspace* workspace, int32_t elementCount,
                              const DirectionalVisibilityData* block, const char* operation, const char* kind)
{
    if (!workspace || workspace->magic != directional_visibility::kMagic)
        return VisibilityApiFail(operation, kind, "the workspace is missing or not initialised");
    // The block is compared by address, so an identical copy elsewhere is refused. A workspace
    // with larger slots than needed is accepted.
    if (workspace->Block() != block ||
        uint64_t(directional_visibility::CellBytes(elementCount, block->elementsPerByte)) *
                block->cellsPerChunk >
            workspace->slotSize)
        return VisibilityApiFail(operation, kind, "the workspace was made for another target or block");
    return true;
}

// The limit is INT32_MAX because the size is returned signed, with -1 meaning failure. Passing it
// also makes the 32-bit arithmetic in GetSize and Init lossless.
int32_t VisibilitySize(int32_t elementCount, const DirectionalVisibilityData* block, const char* operation,
                       const char* kind)
{
    const uint64_t size = VisibilityWorkspace::SizeFor(elementCount, block);
    if (size > uint64_t(INT32_MAX))
    {
        VisibilityApiFail(operation, kind, "the workspace would exceed 2 GB");
        return -1;
    }
    return int32_t(size);
}

const char* const kVisibilitySizeOp = "GetVisibilityWorkspaceSize";
const char* const kVisibilityInitOp = "InitVisibilityWorkspace";
const char* const kVisibilityBlendOp = "BlendVisibility";
// The checked entries of both target kinds: the kind's name in the reports,
// whether its workspace needs bit data, and its blend.
template <class Target>
int32_t CheckedWorkspaceSize(const Target* target, const DirectionalVisibilityData* block, const char* kind,
                             bool needBits)
{
    if (!VisibilityTargetValid(target ? target->elementCount : 0, target, kVisibilitySizeOp, kind) ||
        !VisibilityBlockValid(block, needBits, kVisibilitySizeOp, kind))
        return -1;
    const int32_t size = VisibilitySize(target->elementCount, block, kVisibilitySizeOp, kind);
    return size < 0 ? -1 : int32_t(VisibilityWorkspace::GetSize(target, block));
}

// The length of the buffer is not known here; the caller must supply at least the size reported
// for the same target and block.
template <class Target>
VisibilityWorkspace* CheckedInitWorkspace(void* buffer, const Target* target, const DirectionalVisibilityData* block,
                                          const char* kind, bool needBits)
{
    if (!VisibilityTargetValid(target ? target->elementCount : 0, target, kVisibilityInitOp, kind) ||
        !VisibilityBlockValid(block, needBits, kVisibilityInitOp, kind))
        return nullptr;
    if (!buffer)
    {
        VisibilityApiFail(kVisibilityInitOp, kind, "the workspace memory is missing");
        return nullptr;
    }
    if (VisibilitySize(target->elementCount, block, kVisibilityInitOp, kind) < 0)
        return nullptr;
    return VisibilityWorkspace::Init(buffer, target, block);
}

template <class Target, class BlendFunction>
bool CheckedBlend(const Target* target, const DirectionalVisibilityData* block, VisibilityWorkspace* workspace,
                  uint8_t* output, const float direction[4], const char* kind, BlendFunction blend)
{
    // The order matters: the workspace test reads the target's count and the block's fields, which
    // the first two tests have shown to be present.
    if (!VisibilityTargetValid(target ? target->elementCount : 0, target, kVisibilityBlendOp, kind) ||
        !VisibilityBlockValid(block, false, kVisibilityBlendOp, kind) ||
        !VisibilityWorkspaceValid(workspace, target->elementCount, block, kVisibilityBlendOp, kind))
        return false;
    if (!output || !direction)
        return VisibilityApiFail(kVisibilityBlendOp, kind, "the output or direction is missing");
    blend(block, target, workspace, output, direction);
    return true;
}
} // namespace

namespace DirectionalVisibilityApi
{
int32_t GetWorkspaceSize(const VisibilityByteTarget* target, const DirectionalVisibilityData* block)
{
    return CheckedWorkspaceSize(target, block, kVisibilityByteKind, false);
}

VisibilityWorkspace* InitWorkspace(void* buffer, const VisibilityByteTarget* target,
                                   const DirectionalVisibilityData* block)
{
    return CheckedInitWorkspace(buffer, target, block, kVisibilityByteKind, false);
}

bool Blend(const VisibilityByteTarget* target, const DirectionalVisibilityData* block,
           VisibilityWorkspace* workspace, uint8_t* output, const float direction[4])
{
    // The generic lambda lets one template call either blend function; the arguments it copies are
    // all pointers.
    return CheckedBlend(target, block, workspace, output, direction, kVisibilityByteKind,
                        [](auto... arguments) { BlendVisibilityBytes(arguments...); });
}

int32_t GetWorkspaceSize(const VisibilityBitTarget* target, const DirectionalVisibilityData* block)
{
    return CheckedWorkspaceSize(target, block, kVisibilityBitKind, true);
}

VisibilityWorkspace* InitWorkspace(void* buffer, const VisibilityBitTarget* target,
                                   const DirectionalVisibilityData* block)
{
    return CheckedInitWorkspace(buffer, target, block, kVisibilityBitKind, true);
}

bool Blend(const VisibilityBitTarget* target, const DirectionalVisibilityData* block,
           VisibilityWorkspace* workspace, uint8_t* output, const float direction[4])
{
    return CheckedBlend(target, block, workspace, output, direction, kVisibilityBitKind,
                        [](auto... arguments) { BlendVisibilityBits(arguments...); });
}
} // namespace DirectionalVisibilityApi

namespace
{
// Sizes, allocates and initialises in one step, returning null if any of them fails.
template <typename Target>
VisibilityWorkspace* AttachVisibilityWorkspaceOf(const Target* target, const DirectionalVisibilityData* block)
{
    const int32_t size = DirectionalVisibilityApi::GetWorkspaceSize(target, block);
    if (size < 0)
        return nullptr;
    // The 16-byte alignment matches the rounding of the slot size.
    void* memory = LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, "VisibilityWorkspace");
    if (!memory)
    {
        LightingReport(ReportSeverity::Error, "%s", kernel_texts::kVisibilityWorkspaceNoMemory);
        return nullptr;
    }
    // Initialisation repeats tests that have just passed for the same target and block, so it does
    // not return null here and lose the allocation.
    return DirectionalVisibilityApi::InitWorkspace(memory, target, block);
}
} // namespace

// The caller owns the result and hands it back through ReleaseVisibilityWorkspace.
VisibilityWorkspace* AttachVisibilityWorkspace(const VisibilityByteTarget* target,
                                               const DirectionalVisibilityData* block)
{
    return AttachVisibilityWorkspaceOf(target, block);
}

VisibilityWorkspace* AttachVisibilityWorkspace(const VisibilityBitTarget* target,
                                               const DirectionalVisibilityData* block)
{
    return AttachVisibilityWorkspaceOf(target, block);
}

// Meant for workspaces from AttachVisibilityWorkspace; one initialised in the caller's own buffer
// stays the caller's to free. The block is not released with it.
void ReleaseVisibilityWorkspace(VisibilityWorkspace* workspace)
{
    LightingRuntimeFree(workspace, __FILE__, __LINE__, "VisibilityWorkspace");
}
