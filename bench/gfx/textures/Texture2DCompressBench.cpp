/*
 * Measures texture compression and BC3 read-back against library and decoder calls that do the
 * same work without a Texture2D. The texture benchmarks run inside a TextureBenchScope, which
 * swaps in a null device and wider caps and puts the old ones back; textures made under it must be
 * destroyed before it ends. The peers need no scope, since they work on plain vectors. Both sides
 * draw their input from PatternByte, so they process the same bytes.
 */
#include "../../../tests/gfx/textures/TextureClassesFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "images/BlockDecoder.h"
#include "gfx/textures/Texture2D.h"

// The peer, compiled here as private functions (the codecs keep their own copy).
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#include <squish.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Compressing a 1024-square R8G8B8A8 texture with mips on the processor, beside
// stb_dxt's block function in a bare loop over the same levels and libsquish's
// range fit; and reading a 2048-square BC3 level back as RGBA32, beside the
// block decoder writing straight into the buffer.

namespace {

constexpr int kCompressSide = 1024;
constexpr int kReadSide = 2048;

// The product alone repeats every 256 bytes; the xor with i >> 9 changes the pattern every 512
// bytes. Byte 0 gives 0, while byte 512 gives 0 ^ 1 = 1. A 1024-texel row is 4096 bytes, so the
// next row starts with 8 and neighbouring rows differ. The whole pattern returns after 512 * 256 =
// 131072 bytes, or 32 such rows.
uint8_t PatternByte(uint32_t i)
{
    return uint8_t((i * 131u) ^ (i >> 9));
}

// The object system, a null device and the caps these textures need, restored afterwards:
// other benchmarks of this binary keep their own.
class TextureBenchScope
{
public:
    TextureBenchScope()
    {
        // Classes set up here stay after the scope ends; only the caps and the device are put
        // back.
        if (!GetTypeRegistry())
            SetUpTextureClasses();
        m_SavedMaxSize = GetGraphicsCaps().maxTextureSize;
        m_SavedCompression = GetGraphicsCaps().textureFormatSupported[kTexFormatBC3];
        GetGraphicsCaps().maxTextureSize = 16384;
        GetGraphicsCaps().textureFormatSupported[kTexFormatBC3] = true;
        m_SavedDevice = GetMainGraphicsDevice();
        m_Device = NewTagged<NullGraphicsDevice>(kGraphicsDeviceCategory);
        SetMainGraphicsDevice(m_Device);
    }
    ~TextureBenchScope()
    {
        // The saved device becomes the main one first, so the main pointer never refers to a
        // deleted device.
        SetMainGraphicsDevice(m_SavedDevice);
        DeleteTagged(m_Device, kGraphicsDeviceCategory);
        GetGraphicsCaps().maxTextureSize = m_SavedMaxSize;
        GetGraphicsCaps().textureFormatSupported[kTexFormatBC3] = m_SavedCompression;
    }

private:
    GraphicsDevice* m_SavedDevice = nullptr;
    NullGraphicsDevice* m_Device = nullptr;
    int32_t m_SavedMaxSize = 0;
    bool m_SavedCompression = false;
};

void FillStorage(TexturePixelStorage& storage)
{
    for (uint32_t i = 0; i < storage.bytes.size(); ++i)
        storage.GetBytes()[i] = PatternByte(i);
}

// The levels of a 1024-square chain, as the texture holds them.
std::vector<std::vector<uint8_t>> MakeLevels()
{
    std::vector<std::vector<uint8_t>> levels;
    // Runs on across the levels instead of restarting, as FillStorage does over the whole storage:
    // the 512 level begins at byte 4194304, not at 0.
    uint32_t n = 0;
    // Gives 11 levels, 1024 down to 1; halving 1 gives 0 and ends the loop.
    for (int side = kCompressSide; side >= 1; side /= 2)
    {
        std::vector<uint8_t> level(size_t(side) * side * 4);
        for (uint8_t& b : level)
            b = PatternByte(n++);
        levels.push_back(std::move(level));
    }
    return levels;
}

void BM_Texture2DCompress(benchmark::State& state)
{
    TextureBenchScope scope;
    for (auto _ : state)
    {
        // A second Compress would start from compressed pixels, so each pass makes a fresh
        // texture. Making, filling and destroying it stay off the clock.
        state.PauseTiming();
        Texture2D* texture = MakeTexture2D();
        texture->Reinitialize(kCompressSide, kCompressSide, kTexFormatR8G8B8A8, kTexture2DMipMaps, 1, -1, nullptr);
        FillStorage(*texture->GetPixelStorage());
        state.ResumeTiming();
        texture->Compress(false);
        benchmark::DoNotOptimize(texture->GetPixelStorage());
        state.PauseTiming();
        DestroySceneObject(texture);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Texture2DCompress)->Unit(benchmark::kMillisecond);

void BM_Texture2DCompressPeerStbBlocks(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> levels = MakeLevels();
    // BC3 takes 16 bytes per 4 x 4 block. The chain has 87383 blocks, 1398128 bytes, which fits in
    // these 2097152.
    std::vector<uint8_t> out(size_t(kCompressSide) * kCompressSide * 2);
    for (auto _ : state)
    {
        uint8_t* blocks = out.data();
        for (size_t l = 0; l < levels.size(); ++l)
        {
            const int side = kCompressSide >> l;
            for (int by = 0; by < side; by += 4)
                for (int bx = 0; bx < side; bx += 4)
                {
                    uint8_t texels[64];
                    for (int y = 0; y < 4; ++y)
                        for (int x = 0; x < 4; ++x)
                        {
                            // Repeats the last column and row where a level is smaller than a
                            // block. This matters only for sides 2 and 1: at side 2 the columns
                            // read are 0, 1, 1, 1.
                            const int sx = std::min(bx + x, side - 1), sy = std::min(by + y, side - 1);
                            std::memcpy(texels + (y * 4 + x) * 4, &levels[l][(size_t(sy) * side + sx) * 4], 4);
                        }
                    // The alpha argument of 1 asks for a DXT5 block, 16 bytes, hence the step
                    // below.
                    stb_compress_dxt_block(blocks, texels, 1, STB_DXT_NORMAL);
                    blocks += 16;
                }
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Texture2DCompressPeerStbBlocks)->Unit(benchmark::kMillisecond);

void BM_Texture2DCompressPeerSquishRangeFit(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> levels = MakeLevels();
    std::vector<uint8_t> out(size_t(kCompressSide) * kCompressSide * 2);
    for (auto _ : state)
    {
        uint8_t* blocks = out.data();
        for (size_t l = 0; l < levels.size(); ++l)
        {
            const int side = int(kCompressSide >> l);
            squish::CompressImage(levels[l].data(), side, side, blocks, squish::kDxt5 | squish::kColourRangeFit);
            // Advances by the blocks just written: side 1024 gives 256 * 256 * 16 bytes, and sides
            // 4, 2 and 1 give one block of 16.
            blocks += size_t(std::max(1, (side + 3) / 4)) * std::max(1, (side + 3) / 4) * 16;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Texture2DCompressPeerSquishRangeFit)->Unit(benchmark::kMillisecond);

void BM_Texture2DGetPixels32Bc3(benchmark::State& state)
{
    TextureBenchScope scope;
    Texture2D* texture = MakeTexture2D();
    texture->Reinitialize(kReadSide, kReadSide, kTexFormatBC3, 0, 1, 1, nullptr);
    // The pattern serves directly as block data, since any 16 bytes decode as a BC3 block.
    FillStorage(*texture->GetPixelStorage());
    std::vector<PackedColor> out(size_t(kReadSide) * kReadSide);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(texture->GetPixels32(0, out.data(), int32_t(out.size())));
        // DoNotOptimize covers only the return value; this makes the pixels written to out count
        // as used.
        benchmark::ClobberMemory();
    }
    DestroySceneObject(texture);
}
BENCHMARK(BM_Texture2DGetPixels32Bc3)->Unit(benchmark::kMillisecond);

void BM_Texture2DGetPixels32PeerDecode(benchmark::State& state)
{
    // One byte per texel in BC3: 512 * 512 blocks of 16 bytes are 2048 * 2048 bytes.
    std::vector<uint8_t> blocks(size_t(kReadSide) * kReadSide);
    for (uint32_t i = 0; i < blocks.size(); ++i)
        blocks[i] = PatternByte(i);
    std::vector<uint8_t> out(size_t(kReadSide) * kReadSide * 4);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(DecodeCompressedImage(kTexFormatBC3, kTexFormatR8G8B8A8, kReadSide, kReadSide,
                                                       blocks.data(), blocks.size(), kReadSide, out.data(),
                                                       out.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Texture2DGetPixels32PeerDecode)->Unit(benchmark::kMillisecond);

} // namespace
