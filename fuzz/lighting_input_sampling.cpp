// Random input sampling data through the structure check; accepted data is
// then computed in full, albedo and emission, from a texture that holds its
// largest sample, into colour tables and buffers with guard bytes around
// them, and updated incrementally once. Whatever the block holds, what passes
// the check never reads outside the texture or the block, nor writes outside
// the table and the buffers.
#include "FuzzSupport.h"
#include "lighting/kernels/SystemInputBuffers.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr uint8_t kGuard = 0x5A;
constexpr size_t kGuardBytes = 64;
// Larger systems and textures are refused before the computation.
constexpr uint32_t kMaxTexels = 1 << 14;
constexpr uint32_t kMaxEntries = 1 << 12;
constexpr uint32_t kMaxTextureSide = 256;

struct alignas(16) InputFuzzQuad
{
    float f[4];
};

struct GuardedInput
{
    explicit GuardedInput(size_t bytes) : storage((bytes + 2 * kGuardBytes + 15) / 16 + 1), size(bytes)
    {
        std::memset(storage.data(), kGuard, storage.size() * 16);
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage.data()) + kGuardBytes; }
    bool Intact() const
    {
        const uint8_t* all = reinterpret_cast<const uint8_t*>(storage.data());
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (all[i] != kGuard || all[kGuardBytes + size + i] != kGuard)
                return false;
        return true;
    }
    std::vector<InputFuzzQuad> storage;
    size_t size;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size < 1 + kInputSamplingHeaderBytes)
        return 0;
    // Byte 0: the level (low two bits) and which constant entries (bit 2);
    // then the block, on a 16-byte boundary as the loaders place it.
    const uint8_t options = data[0];
    const size_t bytes = size - 1;
    std::vector<InputFuzzQuad> aligned(bytes / 16 + 2);
    std::memcpy(aligned.data(), data + 1, bytes);
    const uint8_t* block = reinterpret_cast<const uint8_t*>(aligned.data());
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

    GuardedInput texture(size_t(width) * height * 4);
    for (size_t i = 0; i < texture.size; ++i)
        texture.data()[i] = uint8_t(i * 29 + 3);
    const InputTextureDescription description{texture.data(), int32_t(width), int32_t(height),
                                              int32_t(width * 4)};
    GuardedInput table(InputColourTableBytes(header.entryCount));
    GuardedInput albedo(AlbedoInputBufferBytes(header.texelCount));
    GuardedInput emission(EmissionInputBufferBytes(header.texelCount));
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
    return 0;
}
