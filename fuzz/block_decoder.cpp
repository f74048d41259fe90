// The block decoder over untrusted texture data. The first bytes pick the
// format (one of the seven block formats), the width and height (1..64), the
// BC6H output layout and extra texels per output row; the rest are the blocks.
// The decode succeeds exactly when the blocks cover the rounded-up image; it
// writes only the rounded-up rectangle of its output, never the padding of a
// row or past the end, and it refuses an output or input one byte short
// without writing anything.
#include "FuzzSupport.h"

#include "images/BlockDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr uint8_t kGuard = 0xA5;
constexpr TextureFormat kFormats[7] = {kTexFormatBC1, kTexFormatBC2, kTexFormatBC3, kTexFormatBC6H,
                                       kTexFormatBC7, kTexFormatBC4, kTexFormatBC5};
constexpr TextureFormat kOutputs[3] = {kTexFormatR8G8B8A8, kTexFormatR16G16B16A16F, kTexFormatR32G32B32A32F};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    const TextureFormat format = kFormats[input.Byte() % 7];
    const int32_t width = 1 + input.Byte() % 64;
    const int32_t height = 1 + input.Byte() % 64;
    const TextureFormat outputFormat = kOutputs[input.Byte() % 3];
    const int32_t extra = input.Byte() % 8;
    const std::string blocks = input.Rest();
    const auto* blockBytes = reinterpret_cast<const uint8_t*>(blocks.data());

    const int32_t blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
    const size_t perBlock = (format == kTexFormatBC1 || format == kTexFormatBC4) ? 8 : 16;
    const size_t needBlocks = size_t(blocksWide) * size_t(blocksHigh) * perBlock;
    const int32_t rowLength = blocksWide * 4 + extra;
    const size_t texelBytes = size_t(GetDecodedTexelBytes(format, outputFormat));
    const size_t needOutput = (size_t(blocksHigh * 4 - 1) * size_t(rowLength) + size_t(blocksWide) * 4) * texelBytes;

    std::vector<uint8_t> output(size_t(blocksHigh) * 4 * size_t(rowLength) * texelBytes + 64, kGuard);
    const bool decoded = DecodeCompressedImage(format, outputFormat, width, height, blockBytes, blocks.size(),
                                               rowLength, output.data(), needOutput);
    FUZZ_CHECK(decoded == (blocks.size() >= needBlocks));
    // Row padding and everything after the last texel keep their guard bytes.
    for (int32_t y = 0; y < blocksHigh * 4; ++y)
    {
        const size_t rowStart = size_t(y) * size_t(rowLength) * texelBytes;
        const size_t written = size_t(blocksWide) * 4 * texelBytes;
        const size_t end = std::min(output.size(), rowStart + size_t(rowLength) * texelBytes);
        for (size_t i = rowStart + written; i < end; ++i)
            FUZZ_CHECK(output[i] == kGuard);
    }
    for (size_t i = needOutput; i < output.size(); ++i)
        FUZZ_CHECK(output[i] == kGuard);
    if (!decoded)
    {
        for (uint8_t b : output)
            FUZZ_CHECK(b == kGuard);
        return 0;
    }

    // One byte short on either side: refused, nothing written.
    std::vector<uint8_t> untouched(output.size(), kGuard);
    FUZZ_CHECK(!DecodeCompressedImage(format, outputFormat, width, height, blockBytes, blocks.size(), rowLength,
                                      untouched.data(), needOutput - 1));
    FUZZ_CHECK(!DecodeCompressedImage(format, outputFormat, width, height, blockBytes, needBlocks - 1, rowLength,
                                      untouched.data(), needOutput));
    FUZZ_CHECK(std::all_of(untouched.begin(), untouched.end(), [](uint8_t b) { return b == kGuard; }));

    // The same blocks decode to the same texels again.
    std::vector<uint8_t> again(output.size(), 0);
    FUZZ_CHECK(DecodeCompressedImage(format, outputFormat, width, height, blockBytes, blocks.size(), rowLength,
                                     again.data(), needOutput));
    for (int32_t y = 0; y < blocksHigh * 4; ++y)
    {
        const size_t rowStart = size_t(y) * size_t(rowLength) * texelBytes;
        FUZZ_CHECK(std::memcmp(output.data() + rowStart, again.data() + rowStart,
                               size_t(blocksWide) * 4 * texelBytes) == 0);
    }
    return 0;
}
