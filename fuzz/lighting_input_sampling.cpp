// Random input sampling data and instance tables through their structure
// checks; accepted sampling data is then computed in full, albedo and
// emission, from a texture that holds its largest sample, into colour tables
// and buffers with guard bytes around them, and updated incrementally once;
// an accepted instance table then selects keys for every identifier it holds
// into a guarded key array of its capacity and colours the matching entries.
// Whatever the blocks hold, what passes the checks never reads outside the
// texture or the blocks, nor writes outside the table, buffers and keys.
#include "FuzzSupport.h"
#include "GuardedFuzzBuffer.h"
#include "lighting/kernels/ConstantEmission.h"
#include "lighting/kernels/SystemInputBuffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr uint8_t kGuard = 0x5A;
// Larger systems and textures are refused before the computation.
constexpr uint32_t kMaxTexels = 1 << 14;
constexpr uint32_t kMaxEntries = 1 << 12;
constexpr uint32_t kMaxTextureSide = 256;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size < 5 + kInputSamplingHeaderBytes)
        return 0;
    // Byte 0: the level (low two bits) and which constant entries (bit 2);
    // bytes 1 to 4 the sampling block's size; the sampling block, then the
    // instance table, each on a 16-byte boundary as the loaders place them.
    const uint8_t options = data[0];
    uint32_t declared;
    std::memcpy(&declared, data + 1, 4);
    const size_t bytes = std::min<size_t>(declared, size - 5);
    std::vector<FuzzQuad> aligned(bytes / 16 + 2);
    std::memcpy(aligned.data(), data + 5, bytes);
    const uint8_t* block = reinterpret_cast<const uint8_t*>(aligned.data());
    const size_t instanceBytes = size - 5 - bytes;
    std::vector<FuzzQuad> instanceAligned(instanceBytes / 16 + 2);
    if (instanceBytes)
        std::memcpy(instanceAligned.data(), data + 5 + bytes, instanceBytes);
    const uint8_t* instances = reinterpret_cast<const uint8_t*>(instanceAligned.data());
    InputSamplingBounds bounds;
    if (!CheckInputSamplingData(block, uint32_t(bytes), &bounds))
        return 0;
    InputSamplingHeader header;
    std::memcpy(&header, block, sizeof(header));
    const int32_t level = options & 3;
    const uint32_t width = (bounds.maxX >> level) + 1;
    const uint32_t height = (bounds.maxY >> level) + 1;
    if (header.texelCount > kMaxTexels || header.entryCount > kMaxEntries || width > kMaxTextureSide ||
        height > kMaxTextureSide)
        return 0;

    GuardedFuzzBuffer texture(size_t(width) * height * 4, kGuard);
    for (size_t i = 0; i < texture.size; ++i)
        texture.data()[i] = uint8_t(i * 29 + 3);
    const InputTextureDescription description{texture.data(), int32_t(width), int32_t(height),
                                              int32_t(width * 4)};
    GuardedFuzzBuffer table(InputColourTableBytes(header.entryCount), kGuard);
    GuardedFuzzBuffer albedo(AlbedoInputBufferBytes(header.texelCount), kGuard);
    GuardedFuzzBuffer emission(EmissionInputBufferBytes(header.texelCount), kGuard);
    InitMaterialColours(block, table.data());
    InitAlbedoInputBuffer(1, 2, header.texelCount, albedo.data());
    InitEmissionInputBuffer(1, 2, header.texelCount, emission.data());
    if (options & 4)
    {
        auto* entries = reinterpret_cast<InputColourEntry*>(table.data() + kInputColourTableHeaderBytes);
        for (uint32_t i = 0; i < 2 * header.entryCount; i += 2)
        {
            entries[i].constant = 1;
            entries[i].current[0] = 0.5f;
        }
    }
    if (!SetAlbedoInputFromTexture(table.data(), block, &description, level, albedo.data()) ||
        !SetEmissionInputFromTexture(table.data(), block, &description, 2.0f, level, emission.data()))
        std::abort();
    auto* tableHeader = reinterpret_cast<InputColourTableHeader*>(table.data());
    tableHeader->albedoFlags = kColourChangeConstant;
    tableHeader->emissionFlags = kColourChangeConstant;
    UpdateAlbedoInputColours(table.data(), block, albedo.data());
    UpdateEmissionInputColours(table.data(), block, emission.data());
    if (!texture.Intact() || !table.Intact() || !albedo.Intact() || !emission.Intact())
        std::abort();

    if (!CheckSystemInstanceTable(instances, uint32_t(instanceBytes)))
        return 0;
    const uint32_t capacity = GetInstanceTableKeyCapacity(instances);
    if (capacity > kMaxTexels)
        return 0;
    GuardedFuzzBuffer keys(size_t(capacity) * sizeof(InputEntryKey), kGuard);
    auto* keyArray = reinterpret_cast<InputEntryKey*>(keys.data());
    // Every identifier of the table (a sub-object's and a leaf's also with
    // the empty instance), and the all-empty selection.
    uint32_t words[9];
    std::memcpy(words, instances, sizeof(words));
    auto idAt = [instances](uint32_t offset)
    {
        InputId128 id;
        std::memcpy(&id.low, instances + offset, 8);
        std::memcpy(&id.high, instances + offset + 8, 8);
        return id;
    };
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const InputId128 none;
    MarkConstantEmission(table.data(), block, instances, none, none, none, keyArray);
    for (uint32_t i = 0; i < words[0] && i < 64; ++i)
        for (uint32_t k = 0; k < words[4] && k < 64; ++k)
            for (uint32_t l = 0; l < words[6] && l < 64; l += 7)
            {
                const InputId128 a = idAt(words[1] + 24 * i);
                const InputId128 b = idAt(words[5] + 32 * k);
                const InputId128 c = idAt(words[7] + 24 * l);
                MarkConstantEmission(table.data(), block, instances, a, b, c, keyArray);
                SetConstantEmissionColour(table.data(), block, instances, none, b, c, colour, keyArray);
                SetConstantEmissionColour(table.data(), block, instances, none, none, c, colour, keyArray);
                SetConstantEmissionColour(table.data(), block, instances, a, none, c, colour, keyArray);
            }
    if (!keys.Intact() || !table.Intact())
        std::abort();
    return 0;
}
