#include "images/JpegStreamAdapters.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <vector>

namespace
{

struct ErrorJump
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void JumpOnError(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr)
{
}

void InstallErrors(ErrorJump& error)
{
    jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    error.manager.output_message = Quiet;
}

// Serves a block of bytes front to back, counting the calls and the sizes asked.
struct BlockReader
{
    std::vector<uint8_t> bytes;
    size_t position = 0;
    std::vector<size_t> delivered;
    size_t largestAsk = 0;

    static size_t Read(void* userData, uint8_t* destination, size_t maximum)
    {
        auto* self = static_cast<BlockReader*>(userData);
        self->largestAsk = std::max(self->largestAsk, maximum);
        const size_t count = std::min(maximum, self->bytes.size() - self->position);
        if (count)
            std::memcpy(destination, self->bytes.data() + self->position, count);
        self->position += count;
        self->delivered.push_back(count);
        return count;
    }
    JpegReadCallback Callback() { return {this, &Read}; }
};

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Noise that compresses badly, so that the files span several buffers.
std::vector<uint8_t> NoisyRgb(int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    uint32_t state = 12345;
    for (uint8_t& b : rgb)
    {
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 16);
    }
    return rgb;
}

// Compresses the pixels with the destination the setup installs; false on a library error.
bool Compress(const std::vector<uint8_t>& rgb, int width, int height,
              const std::function<void(j_compress_ptr)>& setup,
              const std::function<void(j_compress_ptr)>& after = nullptr)
{
    jpeg_compress_struct info;
    std::memset(&info, 0, sizeof(info));
    ErrorJump error;
    InstallErrors(error);
    info.err = &error.manager;
    if (setjmp(error.jump))
    {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    setup(&info);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, FALSE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    if (after)
        after(&info);
    jpeg_destroy_compress(&info);
    return true;
}

std::vector<uint8_t> CompressWithLibrary(const std::vector<uint8_t>& rgb, int width, int height)
{
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_TRUE(Compress(rgb, width, height, [&](j_compress_ptr info) { jpeg_mem_dest(info, &out, &size); }));
    std::vector<uint8_t> bytes(out, out + size);
    free(out);
    return bytes;
}

// Decodes to RGB with the source the setup installs; empty on a library error.
std::vector<uint8_t> Decompress(const std::function<void(j_decompress_ptr)>& setup)
{
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof(info));
    ErrorJump error;
    InstallErrors(error);
    info.err = &error.manager;
    std::vector<uint8_t> pixels;
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    setup(&info);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    pixels.resize(size_t(info.output_width) * info.output_height * 3);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = pixels.data() + size_t(info.output_scanline) * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

// A decompressor with only its memory manager, for driving the source by hand.
struct BareDecompressor
{
    jpeg_decompress_struct info{};
    ErrorJump error{};
    BareDecompressor()
    {
        InstallErrors(error);
        info.err = &error.manager;
        jpeg_create_decompress(&info);
    }
    ~BareDecompressor() { jpeg_destroy_decompress(&info); }
    const jpeg_source_mgr& Source() const { return *info.src; }
};

TEST(JpegMemorySource, AnEmptyReaderLeavesOnlyAnEndOfImageMarker)
{
    BlockReader reader;
    JpegReadCallback callback = reader.Callback();
    BareDecompressor d;
    SetupJpegMemorySource(&d.info, &callback);
    ASSERT_EQ(d.Source().bytes_in_buffer, 2u);
    EXPECT_EQ(d.Source().next_input_byte[0], 0xFF);
    EXPECT_EQ(d.Source().next_input_byte[1], JPEG_EOI);

    // The decoder finds no start of image and fails through its error path.
    EXPECT_TRUE(Decompress([&](j_decompress_ptr info) { SetupJpegMemorySource(info, &callback); }).empty());
}

TEST(JpegMemorySource, AShortReadEndsWithTheMarkerAndNeverAsksForMoreThanOneBuffer)
{
    for (size_t size : {size_t(100000), size_t(65535), size_t(65536), size_t(131071)})
    {
        BlockReader reader;
        reader.bytes = Pattern(size);
        JpegReadCallback callback = reader.Callback();
        BareDecompressor d;
        SetupJpegMemorySource(&d.info, &callback);
        std::vector<uint8_t> seen;
        for (;;)
        {
            const jpeg_source_mgr& source = d.Source();
            seen.insert(seen.end(), source.next_input_byte, source.next_input_byte + source.bytes_in_buffer);
            if (reader.delivered.back() < kJpegSourceReadBytes)
                break;
            JpegMemorySourceFill(&d.info);
        }
        std::vector<uint8_t> expected = reader.bytes;
        expected.push_back(0xFF);
        expected.push_back(JPEG_EOI);
        EXPECT_EQ(seen, expected) << size;
        EXPECT_EQ(reader.largestAsk, kJpegSourceReadBytes) << size;
        std::vector<size_t> full(size / kJpegSourceReadBytes, kJpegSourceReadBytes);
        full.push_back(size % kJpegSourceReadBytes);
        EXPECT_EQ(reader.delivered, full) << size;
    }
}

TEST(JpegMemorySource, SkippingCrossesSeveralRefills)
{
    BlockReader reader;
    reader.bytes = Pattern(300000);
    JpegReadCallback callback = reader.Callback();
    BareDecompressor d;
    SetupJpegMemorySource(&d.info, &callback);
    JpegMemorySourceSkip(&d.info, 0);
    JpegMemorySourceSkip(&d.info, -5);
    EXPECT_EQ(d.Source().bytes_in_buffer, kJpegSourceReadBytes);
    JpegMemorySourceSkip(&d.info, 10);
    EXPECT_EQ(d.Source().next_input_byte[0], reader.bytes[10]);
    JpegMemorySourceSkip(&d.info, 200000);
    EXPECT_EQ(d.Source().next_input_byte[0], reader.bytes[200010]);
    EXPECT_EQ(reader.delivered.size(), 4u);
    EXPECT_EQ(d.Source().bytes_in_buffer, 4 * kJpegSourceReadBytes - 200010);
    // Skipping to the very end of a buffer leaves it empty rather than refilling.
    JpegMemorySourceSkip(&d.info, long(d.Source().bytes_in_buffer));
    EXPECT_EQ(d.Source().bytes_in_buffer, 0u);
}

TEST(JpegMemorySource, DecodingGivesTheLibraryMemorySourcesPixels)
{
    const int width = 512, height = 384;
    BlockReader reader;
    reader.bytes = CompressWithLibrary(NoisyRgb(width, height), width, height);
    ASSERT_GT(reader.bytes.size(), 2 * kJpegSourceReadBytes);
    JpegReadCallback callback = reader.Callback();
    const std::vector<uint8_t> ours =
        Decompress([&](j_decompress_ptr info) { SetupJpegMemorySource(info, &callback); });
    const std::vector<uint8_t> theirs = Decompress([&](j_decompress_ptr info) {
        jpeg_mem_src(info, reader.bytes.data(), (unsigned long)reader.bytes.size());
    });
    ASSERT_EQ(ours.size(), size_t(width) * height * 3);
    EXPECT_EQ(ours, theirs);

    // A file cut short still decodes through the error-free path of the
    // appended marker, as libjpeg's own source does.
    reader.bytes.resize(reader.bytes.size() / 2);
    reader.position = 0;
    const std::vector<uint8_t> cut =
        Decompress([&](j_decompress_ptr info) { SetupJpegMemorySource(info, &callback); });
    const std::vector<uint8_t> cutTheirs = Decompress([&](j_decompress_ptr info) {
        jpeg_mem_src(info, reader.bytes.data(), (unsigned long)reader.bytes.size());
    });
    EXPECT_EQ(cut, cutTheirs);
}

struct Flushes
{
    std::vector<uint8_t> bytes;
    std::vector<size_t> sizes;
    static void Take(void* userData, const uint8_t* buffer, size_t size)
    {
        auto* self = static_cast<Flushes*>(userData);
        self->bytes.insert(self->bytes.end(), buffer, buffer + size);
        self->sizes.push_back(size);
    }
};

TEST(JpegMemoryDestination, WithAFlushCallbackEveryFullBufferIsHandedOutAndTheTotalGrowsByTheRest)
{
    const int width = 160, height = 120;
    const std::vector<uint8_t> rgb = NoisyRgb(width, height);
    const std::vector<uint8_t> expected = CompressWithLibrary(rgb, width, height);
    std::vector<uint8_t> buffer(4096);
    Flushes flushes;
    size_t total = 7;
    JpegMemoryDestination seen{};
    ASSERT_TRUE(Compress(
        rgb, width, height,
        [&](j_compress_ptr info) {
            SetupJpegMemoryDestination(info, buffer.data(), buffer.size(), &total, &flushes, &Flushes::Take);
        },
        [&](j_compress_ptr info) { seen = *GetJpegMemoryDestination(info); }));
    EXPECT_EQ(seen.overflowCount, 0u);
    EXPECT_EQ(flushes.sizes, std::vector<size_t>(expected.size() / buffer.size(), buffer.size()));
    EXPECT_EQ(seen.lastCount, expected.size() % buffer.size());
    EXPECT_EQ(total, 7 + seen.lastCount);
    flushes.bytes.insert(flushes.bytes.end(), buffer.begin(), buffer.begin() + long(seen.lastCount));
    EXPECT_EQ(flushes.bytes, expected);
}

TEST(JpegMemoryDestination, WithoutACallbackOverflowsAreCountedAndOnlyTheLastBufferIsKept)
{
    const int width = 160, height = 120;
    const std::vector<uint8_t> rgb = NoisyRgb(width, height);
    const std::vector<uint8_t> expected = CompressWithLibrary(rgb, width, height);
    std::vector<uint8_t> buffer(4096);
    JpegMemoryDestination seen{};
    ASSERT_TRUE(Compress(
        rgb, width, height,
        [&](j_compress_ptr info) {
            SetupJpegMemoryDestination(info, buffer.data(), buffer.size(), nullptr, nullptr, nullptr);
        },
        [&](j_compress_ptr info) { seen = *GetJpegMemoryDestination(info); }));
    EXPECT_EQ(seen.overflowCount, expected.size() / buffer.size());
    ASSERT_EQ(seen.lastCount, expected.size() % buffer.size());
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + long(seen.lastCount),
                           expected.end() - long(seen.lastCount)));

    // A buffer that holds the whole file needs no flush at all.
    std::vector<uint8_t> roomy(expected.size() + 16);
    size_t total = 0;
    ASSERT_TRUE(Compress(
        rgb, width, height,
        [&](j_compress_ptr info) {
            SetupJpegMemoryDestination(info, roomy.data(), roomy.size(), &total, nullptr, nullptr);
        },
        [&](j_compress_ptr info) { seen = *GetJpegMemoryDestination(info); }));
    EXPECT_EQ(seen.overflowCount, 0u);
    EXPECT_EQ(total, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), roomy.begin()));
}

} // namespace
