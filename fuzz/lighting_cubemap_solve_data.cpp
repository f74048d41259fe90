// Random cube-map solve data through the byte-order conversion and the
// structure check; accepted data is then solved once into faces and a mip
// scratch with guard bytes around them, from sources of every kind, layers of
// every format and transparency buffers. Whatever the data holds, what
// passes the check never reads or writes outside what the solve was given.
#include "FuzzSupport.h"
#include "GuardedFuzzBuffer.h"
#include "lighting/kernels/CubemapSolve.h"
#include "lighting/kernels/OutputTexelEncoding.h"

#include <array>
#include <cstring>
#include <vector>

namespace
{
constexpr uint8_t kSolveGuard = 0xC3;
// Larger cube maps and source lists are refused before the solve (the
// fuzzer's time goes to the check).
constexpr int32_t kMaxSolveFace = 32;
constexpr int32_t kMaxSolveSources = 64;
constexpr int32_t kMaxSolveRecords = 1 << 14;

struct alignas(16) SolveFuzzQuad
{
    float f[4];
};

struct SolveGuarded : GuardedFuzzBuffer
{
    explicit SolveGuarded(size_t bytes, uint8_t fill = 0) : GuardedFuzzBuffer(bytes, kSolveGuard)
    {
        std::memset(data(), fill, size);
    }
};

// A lighting buffer (layer) or transparency buffer of `count` texels of the
// format, its header `headerBytes` long.
SolveGuarded MakeSolveBuffer(uint32_t format, int32_t count, size_t headerBytes, uint8_t seed)
{
    const size_t texelBytes = GetOutputTexelSize(format);
    SolveGuarded b(headerBytes + texelBytes * size_t(count));
    for (size_t i = headerBytes; i < b.size; ++i)
        b.data()[i] = uint8_t(seed + i * 37);
    // Keep format-0 texels finite and modest: bytes below 0x40 in each float's
    // top byte.
    if (format == 0)
        for (size_t i = headerBytes + 3; i < b.size; i += 4)
            b.data()[i] &= 0x3F;
    return b;
}

void SolveFuzzCube(uint8_t* data, uint8_t options)
{
    using namespace cubemap_solve;
    const Layout l = ReadLayout(data);
    if (l.faceSize > kMaxSolveFace || l.sourceCount > kMaxSolveSources || l.recordCount > kMaxSolveRecords)
        return;
    const int32_t n = l.faceSize;
    const uint32_t encodings[5] = {0, 2, 4, 5, 6};
    const uint32_t encoding = encodings[(options >> 2) % 5];
    const bool mips = options & 2;
    int64_t faceTexels = 0;
    for (int32_t s = n; s >= 1; s >>= 1)
        faceTexels += int64_t(s) * s;
    std::vector<SolveGuarded> faces;
    for (int i = 0; i < 6; ++i)
        faces.emplace_back(size_t(faceTexels) * (encoding == 0 ? 8 : 4));
    const int32_t half = n >> 1;
    SolveGuarded scratch(size_t(half) * size_t(half) * 96);

    // Sources cycle through the kinds: the five texture encodings, a volume,
    // encoding 3 and nothing.
    std::vector<SolveGuarded> texels;
    std::vector<CubemapSourceTexture> textures(size_t(l.sourceCount));
    std::vector<const CubemapSourceTexture*> texturePointers(size_t(l.sourceCount), nullptr);
    std::vector<std::array<float, 4>> coefficients(8 * 3, {1.0f, 0.25f, -0.125f, 0.5f});
    std::vector<ProbeVolumeCell> cells(8);
    for (size_t i = 0; i < cells.size(); ++i)
        for (int ch = 0; ch < 3; ++ch)
            cells[i].coefficients[ch] = coefficients[3 * i + size_t(ch)].data();
    CubemapSourceVolume volume{};
    volume.cells = cells.data();
    volume.sizeX = 2;
    volume.sizeY = 2;
    volume.sizeZ = 2;
    const float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(volume.transform, transform, sizeof transform);
    std::vector<const CubemapSourceVolume*> volumes(size_t(l.sourceCount), nullptr);
    texels.reserve(size_t(l.sourceCount));
    const uint32_t kinds[7] = {0, 4, 5, 2, 6, 3, 0};
    for (int32_t s = 0; s < l.sourceCount; ++s)
    {
        const int32_t kind = (s + (options >> 5)) % 8;
        if (kind == 6)
        {
            volumes[size_t(s)] = &volume;
            continue;
        }
        if (kind == 7)
            continue;
        const uint32_t e = kinds[kind];
        const int32_t w = 1 + s % 3, h = 1 + s % 2, texelBytes = e == 0 ? 8 : 4;
        const int32_t pitch = w * texelBytes + 4 * (s % 2);
        texels.emplace_back(size_t(pitch) * size_t(h), uint8_t(0x11 * (s + 1)));
        textures[size_t(s)] = CubemapSourceTexture{w, h, pitch, texels.back().data(), e, s % 3, s % 4 == 3 ? 0.0f : 2.0f};
        texturePointers[size_t(s)] = &textures[size_t(s)];
    }

    std::vector<SolveGuarded> layers;
    std::vector<const LightingBuffer*> layerPointers;
    for (uint32_t format : {0u, 1u, 2u})
    {
        layers.push_back(MakeSolveBuffer(format, l.recordCount, 32, uint8_t(format)));
        uint8_t* header = layers.back().data();
        std::memcpy(header + 16, &l.recordCount, 4);
        std::memcpy(header + 28, &format, 4);
    }
    for (auto& b : layers)
        layerPointers.push_back(reinterpret_cast<const LightingBuffer*>(b.data()));

    // Transparency buffers as long as the largest index asks (the runtime
    // checks that when it pairs a buffer with the cube map).
    int32_t maxIndex = -1;
    for (int32_t r = 0; r < l.recordCount; ++r)
    {
        int32_t t;
        std::memcpy(&t, data + 4 * (l.transparencyIndexWord + r), 4);
        maxIndex = t > maxIndex ? t : maxIndex;
    }
    if (maxIndex > (1 << 16))
        return;
    std::vector<SolveGuarded> transparency;
    std::vector<const CubemapTransparencyBuffer*> transparencyPointers(size_t(l.sourceCount), nullptr);
    const bool withTransparency = options & 1;
    if (withTransparency)
        for (uint32_t format : {0u, 1u, 9u})
        {
            transparency.push_back(MakeSolveBuffer(format, maxIndex + 1, 64, uint8_t(format + 5)));
            std::memcpy(transparency.back().data() + 20, &format, 4);
        }
    for (int32_t s = 0; withTransparency && s < l.sourceCount; ++s)
        if (s % 4 != 1)
            transparencyPointers[size_t(s)] =
                reinterpret_cast<const CubemapTransparencyBuffer*>(transparency[size_t(s % 3)].data());
    SolveGuarded albedo(size_t(4 * 6) * size_t(n) * size_t(n), 0x80);
    SolveGuarded emission(size_t(4 * 6) * size_t(n) * size_t(n), 0x20);
    SolveGuarded bytes(size_t(l.recordCount), 0x40);

    CubemapDataObject object{};
    object.kind = kCubemapDataObjectKind;
    object.faceSize = n;
    object.solveData = data;
    CubemapSolveContext context;
    InitCubemapSolveContext(&context);
    context.cubemap = &object;
    context.sourceTextures = texturePointers.data();
    context.sourceVolumes = (options & 16) ? nullptr : volumes.data();
    context.encoding = encoding;
    context.channelOrder = (options >> 4) & 1;
    context.outputScale = 0.5f;
    context.mipFlag = mips;
    for (int i = 0; i < 6; ++i)
        context.faces[i] = faces[size_t(i)].data();
    context.albedo = (options & 64) ? albedo.data() : nullptr;
    context.emission = (options & 128) ? emission.data() : nullptr;
    context.emissionIntensity[0] = context.emissionIntensity[1] = context.emissionIntensity[2] = 1.5f;
    context.layers = layerPointers.data();
    context.layerCount = uint32_t(layerPointers.size());
    context.transparencyBuffers = withTransparency ? transparencyPointers.data() : nullptr;
    context.transparencyBytes = (options & 8) ? bytes.data() : nullptr;
    int32_t elapsed = 0;
    FUZZ_CHECK(SolveCubemap(&context, scratch.data(), &elapsed));
    for (const SolveGuarded& f : faces)
        FUZZ_CHECK(f.Intact());
    FUZZ_CHECK(scratch.Intact());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size < 2)
        return 0;
    // Byte 0: the byte-order direction (0, 1 or 2); byte 1: the solve's
    // options; then the data, on a 16-byte boundary as the loaders place it.
    const size_t bytes = (size - 2) & ~size_t(3);
    std::vector<SolveFuzzQuad> aligned(bytes / 16 + 2);
    std::memcpy(aligned.data(), data + 2, bytes);
    uint8_t* block = reinterpret_cast<uint8_t*>(aligned.data());
    if (bytes < 80)
        return 0;
    if (!ConvertCubemapSolveDataByteOrder(block, bytes, int32_t(data[0] % 3)))
        return 0;
    if (CheckCubemapSolveData(block, bytes, "fuzz"))
        SolveFuzzCube(block, data[1]);
    return 0;
}
