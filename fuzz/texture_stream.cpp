// The compressed texture stream decoder over untrusted streams. The input is the stream
// itself; the texture it is decoded for takes the header's size (capped, so that a
// damaged size field costs no time), mip count and faces, or a size one step smaller
// when the first input byte is odd. A decode either fails or gives every face's whole
// chain; level by level, the decoder never writes past the destination size it is given.
#include "FuzzSupport.h"

#include "images/CompressedTextureStream.h"

#include <algorithm>
#include <vector>

namespace
{

constexpr uint8_t kGuard = 0xA5;
constexpr int32_t kMaxSide = 256;

int32_t HeaderValue(const uint8_t* data, size_t size, size_t at, int bytes)
{
    int32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | (at + size_t(i) < size ? data[at + size_t(i)] : 0);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const uint32_t streamSize = uint32_t(std::min<size_t>(size, 0x7FFFFFFF));
    int32_t width = std::clamp(HeaderValue(data, size, 12, 2), 1, kMaxSide);
    int32_t height = std::clamp(HeaderValue(data, size, 14, 2), 1, kMaxSide);
    const int32_t mips = std::min(HeaderValue(data, size, 16, 1), 17);
    const int32_t faces = std::clamp(HeaderValue(data, size, 17, 1), 1, 6);
    if (size > 0 && (data[0] & 1))
    {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }

    uint32_t outSize = streamSize;
    TextureFormat format = kTexFormatTranscodedRGB;
    void* decoded = DecompressTextureStream(data, outSize, format, mips, width, height, faces, MemoryCategory::Default);
    if (decoded)
    {
        FUZZ_CHECK(format == kTexFormatBC1 || format == kTexFormatBC2 || format == kTexFormatBC3 ||
                   format == kTexFormatTranscodedRGB);
        FUZZ_CHECK(outSize == uint32_t(faces) * uint32_t(CalculateFullMipChainByteSize(width, height, format)));
        FreeTagged(decoded, MemoryCategory::Default);
    }

    StreamDecoder* decoder = OpenStreamDecoder(data, streamSize);
    if (!decoder)
        return 0;
    TextureStreamInfo info = {};
    info.recordSize = kTextureStreamInfoSize;
    FUZZ_CHECK(GetTextureStreamInfo(data, streamSize, &info));
    if (info.width <= uint32_t(kMaxSide) && info.height <= uint32_t(kMaxSide) && info.faceCount <= 6)
    {
        for (uint32_t level = 0; level < std::min(info.levelCount, 3u); ++level)
        {
            const uint32_t blocksX = (std::max(1u, info.width >> level) + 3) / 4;
            const uint32_t blocksY = (std::max(1u, info.height >> level) + 3) / 4;
            // Half the rows fit: the level must refuse, and all of them: every write lands inside.
            for (uint32_t rows : {blocksY / 2, blocksY})
            {
                const size_t room = size_t(rows) * blocksX * info.bytesPerBlock;
                std::vector<std::vector<uint8_t>> faceBytes(info.faceCount, std::vector<uint8_t>(room + 32, kGuard));
                void* destinations[6] = {};
                for (uint32_t f = 0; f < info.faceCount; ++f)
                    destinations[f] = faceBytes[f].data();
                const bool ok = UnpackStreamLevel(decoder, destinations, uint32_t(room), 0, level);
                FUZZ_CHECK(!ok || rows == blocksY);
                for (const std::vector<uint8_t>& bytes : faceBytes)
                    for (size_t i = room; i < bytes.size(); ++i)
                        FUZZ_CHECK(bytes[i] == kGuard);
            }
        }
    }
    CloseStreamDecoder(decoder);
    return 0;
}
