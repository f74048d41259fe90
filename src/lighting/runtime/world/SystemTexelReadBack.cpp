/*
 * Reads single input texels back out of a system's core block, and copies a live system's colour
 * array into a texel buffer that stands on its own. The three readers of input data first turn the
 * block's header into a checked TexelCore and index into the block after that. Geometry needs the
 * core block alone. Colour needs a buffer as well, and its layout is written by
 * CreateSystemTexelBuffer and read by ReadSystemTexelColour, so the two must change together. The
 * world hands out such buffers through RequestObjectData.
 */
#include "lighting/runtime/world/SystemTexelReadBack.h"

#include "lighting/runtime/base/LightingOutputElements.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/data/LightingDataValidation.h"
#include "lighting/runtime/kernels/LightKernelConstants.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/runtime/world/LightingWorld.h"

#include <cstring>

namespace system_texel_detail
{
constexpr const char* kTexelBufferLabel = "SystemTexelBuffer";

// The core block's header: root bounds, magic, counts and the offsets of its
// areas; the point records come four to a 16-byte quad.
constexpr uint32_t kCoreHeaderBytes = 76;
// The furthest header word read is the one at 64, which ends at byte 68, so the 76-byte size test
// covers all five words.
constexpr uint32_t kPointCountOffset = 36;
constexpr uint32_t kClusterCountOffset = 40;
constexpr uint32_t kPointsOffset = 48;
constexpr uint32_t kBoxesOffset = 52;
constexpr uint32_t kRangesOffset = 64;
constexpr uint32_t kPointsPerQuad = 4;
constexpr uint32_t kQuadBytes = 16;
constexpr uint32_t kBoxBytes = 32;

// Copies the word out, since offsets taken from the header need not be aligned. There is no bounds
// test here: the caller must already know that the four bytes lie inside the block.
uint32_t CoreWord(const uint8_t* block, uint64_t offset)
{
    uint32_t value;
    std::memcpy(&value, block + offset, 4);
    return value;
}

// The areas of a core block that passed its check.
struct TexelCore
{
    const uint8_t* block = nullptr;
    uint32_t points = 0;
    uint32_t clusters = 0;
    uint32_t pointsAt = 0;
    uint32_t boxesAt = 0;
    uint32_t rangesAt = 0;
};

// False, reported, for data whose core block is not there or too short for
// what its header counts.
bool ReadTexelCore(const SystemInputData* data, const char* operation, TexelCore& core)
{
    if (!ValidateSystemInputData(data, false, operation))
        return false;
    const int64_t size = data->core.byteSize;
    if (size < int64_t(kCoreHeaderBytes))
    {
        LightingReport(ReportSeverity::Error, "%s: the core block of the system input data is cut short",
                       operation);
        return false;
    }
    core.block = static_cast<const uint8_t*>(data->core.data);
    core.points = CoreWord(core.block, kPointCountOffset);
    core.clusters = CoreWord(core.block, kClusterCountOffset);
    core.pointsAt = CoreWord(core.block, kPointsOffset);
    core.boxesAt = CoreWord(core.block, kBoxesOffset);
    core.rangesAt = CoreWord(core.block, kRangesOffset);
    // Rounded up to whole quads: 5 points give (5 + 3) / 4 = 2 quads, which is 32 bytes.
    const int64_t quads = (int64_t(core.points) + kPointsPerQuad - 1) / kPointsPerQuad;
    // The sums are made in 64 bits so that large counts cannot wrap past the test. The ranges hold
    // one word more than there are clusters, because a cluster ends where the next one starts: 3
    // clusters need 96 bytes of boxes and 16 bytes of ranges. The INT32_MAX limit lets the count
    // be returned as an int32_t, apart from the -1 of a failure.
    const bool inside = core.points <= uint32_t(INT32_MAX) &&
                        int64_t(core.pointsAt) + quads * kQuadBytes <= size &&
                        int64_t(core.boxesAt) + int64_t(core.clusters) * kBoxBytes <= size &&
                        int64_t(core.rangesAt) + (int64_t(core.clusters) + 1) * 4 <= size;
    if (!inside)
    {
        LightingReport(ReportSeverity::Error,
                       "%s: the core block of the system input data is shorter than its counts", operation);
        return false;
    }
    return true;
}

bool TexelIndexInside(const TexelCore& core, int32_t index, const char* operation)
{
    if (index >= 0 && uint32_t(index) < core.points)
        return true;
    LightingReport(ReportSeverity::Error, "%s: texel %d lies outside the %u texels of the system", operation,
                   index, core.points);
    return false;
}

// The cluster whose range of quads holds the quad: the last whose first quad
// is not past it, when its range reaches it; -1 otherwise.
int64_t ClusterOfQuad(const TexelCore& core, uint32_t quad)
{
    // The search needs the first quads in ascending order. With ranges 0, 3, 3, 7 and quad 3 it
    // ends at low = 3, so cluster 2 is taken and the empty cluster 1 is passed over; quad 7 also
    // picks cluster 2 but fails its end test, giving -1.
    uint32_t low = 0, high = core.clusters;
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (CoreWord(core.block, core.rangesAt + 4ull * middle) <= quad)
            low = middle + 1;
        else
            high = middle;
    }
    // Either there are no clusters or the quad comes before the first one's range.
    if (low == 0)
        return -1;
    const uint32_t cluster = low - 1;
    const uint32_t end = CoreWord(core.block, core.rangesAt + 4ull * (cluster + 1));
    return quad < end ? int64_t(cluster) : -1;
}
} // namespace system_texel_detail

int32_t GetSystemDataTexelCount(const SystemInputData* data)
{
    system_texel_detail::TexelCore core;
    if (!system_texel_detail::ReadTexelCore(data, "GetSystemDataTexelCount", core))
        return -1;
    return int32_t(core.points);
}

// Writes position and normal and leaves colour and status alone, so one record can be filled by
// this call and ReadSystemTexelColour in either order. A failed call leaves the record as it was.
bool ReadSystemTexelGeometry(const SystemInputData* data, SystemTexelRecord& texel, int32_t index)
{
    using namespace system_texel_detail;
    constexpr const char* kOperation = "ReadSystemTexelGeometry";
    TexelCore core;
    if (!ReadTexelCore(data, kOperation, core) || !TexelIndexInside(core, index, kOperation))
        return false;
    // Texel 6 is word 2 of quad 1, so its point word lies 16 + 8 = 24 bytes into the point area.
    const uint32_t quad = uint32_t(index) / kPointsPerQuad;
    const int64_t cluster = ClusterOfQuad(core, quad);
    if (cluster < 0)
    {
        LightingReport(ReportSeverity::Error, "%s: no cluster of the system holds texel %d", kOperation, index);
        return false;
    }
    // Lanes 0 to 2 are the corner that code 0 maps to, and lanes 4 to 6 give the other end of each
    // axis. Lanes 3 and 7 are not used here.
    float box[8];
    std::memcpy(box, core.block + core.boxesAt + uint64_t(cluster) * kBoxBytes, sizeof(box));
    const uint8_t* records = core.block + core.pointsAt + uint64_t(quad) * kQuadBytes;
    const uint32_t point = CoreWord(records, 4ull * (uint32_t(index) % kPointsPerQuad));
    for (int axis = 0; axis < 3; ++axis)
    {
        // The low three bytes of the point word are x, y and z codes from 0 to 255. The word
        // 0x7F20FF00 has x = 0, y = 255 and z = 32, so its x is exactly box[0]; the top byte takes
        // no part in the position.
        const float code = float((point >> (8 * axis)) & 0xFF);
        texel.position[axis] = box[axis] + code * (box[4 + axis] - box[axis]) * kSamplePositionFactor;
        // The quad's normal: byte 3 of its first three point words.
        const float normalCode = float(CoreWord(records, 4ull * uint32_t(axis)) >> 24);
        // The four texels of a quad share this normal. It is decoded axis by axis and not brought
        // to unit length here.
        texel.normal[axis] = normalCode * kNormalCodeScale[axis] + kNormalCodeOffset[axis];
    }
    return true;
}

bool ReadSystemTexelColour(const SystemInputData* data, SystemTexelRecord& texel, int32_t index,
                           const void* buffer)
{
    using namespace system_texel_detail;
    constexpr const char* kOperation = "ReadSystemTexelColour";
    TexelCore core;
    if (!ReadTexelCore(data, kOperation, core) || !TexelIndexInside(core, index, kOperation))
        return false;
    if (!buffer)
    {
        LightingReport(ReportSeverity::Error, "%s: the texel buffer is null", kOperation);
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // The buffer's length is not passed in, so its own count is the bound. It is tested apart from
    // the input data's count because it was taken from the runtime's colour array, which may
    // differ.
    const uint32_t count = CoreWord(bytes, kSystemTexelBufferCountOffset);
    if (uint32_t(index) >= count)
    {
        LightingReport(ReportSeverity::Error, "%s: texel %d lies outside the %u texels of the buffer", kOperation,
                       index, count);
        return false;
    }
    // Entry 3 starts at 32 + 3 * 8 = 56: colour in bytes 56 to 59, status in 60 to 62, padding in
    // 63.
    const uint8_t* entry = bytes + kSystemTexelBufferHeader + uint64_t(index) * kSystemTexelBufferStride;
    const LightingColourFloats colour = DecodeColourElement(entry);
    texel.colour[0] = colour.r;
    texel.colour[1] = colour.g;
    texel.colour[2] = colour.b;
    texel.colour[3] = colour.a;
    std::memcpy(texel.status, entry + 4, sizeof(texel.status));
    return true;
}

// The buffer is a copy, so later changes to the system's arrays do not show in it, and the
// receiver has to free it.
void* CreateSystemTexelBuffer(const LightingSystem& system)
{
    using namespace system_texel_detail;
    const LightingOutputBuffers* arrays = system.OutputBuffers();
    const void* colour = arrays ? arrays->ColourArray() : nullptr;
    const int32_t count = colour ? OutputArrayCount(colour) : -1;
    // A system without arrays, one without a colour array and a negative count all end here. A
    // count of zero goes on and yields a buffer of 32 header bytes.
    if (count < 0)
        return nullptr;
    const uint64_t bytes = kSystemTexelBufferHeader + uint64_t(count) * kSystemTexelBufferStride;
    // The allocator is given a 32-bit size, so a larger one is refused instead of being cut down
    // by the cast.
    if (bytes > UINT32_MAX)
        return nullptr;
    auto* buffer =
        static_cast<uint8_t*>(LightingRuntimeAllocate(uint32_t(bytes), 16, __FILE__, __LINE__, kTexelBufferLabel));
    if (!buffer)
        return nullptr;
    // Gives the reserved header bytes and the padding byte of each entry a defined value.
    std::memset(buffer, 0, size_t(bytes));
    std::memcpy(buffer, &system.Id(), sizeof(LightingObjectId));
    std::memcpy(buffer + kSystemTexelBufferCountOffset, &count, 4);
    const void* weight = arrays->WeightArray();
    const int32_t weights = weight ? OutputArrayCount(weight) : 0;
    const uint8_t* colours = OutputArrayElements(colour);
    for (int32_t i = 0; i < count; ++i)
    {
        uint8_t* entry = buffer + kSystemTexelBufferHeader + uint64_t(i) * kSystemTexelBufferStride;
        std::memcpy(entry, colours + 4 * size_t(i), 4);
        // The weight array may be missing or shorter than the colour array; texels past its end
        // get weight 0.
        entry[4] = i < weights ? OutputArrayElements(weight)[i] : 0;
        // These two bytes describe the arrays as a whole, so they are the same in each entry.
        entry[5] = arrays->OverrideMode() ? 1 : 0;
        entry[6] = arrays->EmissionArray() ? 1 : 0;
    }
    return buffer;
}

// The answer goes out through the request's pointer, which must point to a void*. An unknown
// target and a system that yields no buffer both give null; a request without a pointer does
// nothing.
void LightingWorld::RequestObjectData(WorldCallPayload* request)
{
    void** out = request ? static_cast<void**>(request->pointer) : nullptr;
    if (!out)
        return;
    const auto* system = static_cast<const LightingSystem*>(m_Maps[kSystemMap].Find(request->target));
    *out = system ? CreateSystemTexelBuffer(*system) : nullptr;
}
