/*
 * Times JPEG decoding and encoding with the adapters and with libjpeg's own memory managers.
 * Compress and Decompress hold the shared libjpeg call sequence and take a setup callback that
 * attaches the source or destination under test, so a pair of benchmarks differs mainly in that
 * callback. Pixels supplies the image to encode, and File encodes it once to supply the input for
 * both decoders. Each benchmark also reports the file size, which shows whether two results cover
 * similar amounts of data.
 */
#include "images/JpegStreamAdapters.h"

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

// Decoding a JPEG of about 4 MiB through the source adapter against libjpeg's
// own memory source, and encoding it through the destination adapter (a
// 65,535-byte buffer flushed into a growing array, as the image saver does)
// against libjpeg's memory destination.

namespace
{

constexpr int kWidth = 1700;
constexpr int kHeight = 1300;

// The manager must stay the first member: libjpeg hands back a pointer to it, and JumpOnError
// casts that pointer to the whole struct to reach the jump buffer.
struct ErrorJump
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this leaves through longjmp to the setjmp
// in Compress or Decompress, which aborts.
[[noreturn]] void JumpOnError(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

const std::vector<uint8_t>& Pixels()
{
    static const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> p(size_t(kWidth) * kHeight * 3);
        uint32_t state = 99;
        for (size_t i = 0; i < p.size(); ++i)
        {
            state = state * 1103515245u + 12345u;
            // Adds noise of 0 to 255 to a ramp that rises from 0 to 212 across the row, wrapping
            // in eight bits. The noise compresses badly, which keeps the file large. The fixed
            // starting state makes the image the same on each run.
            p[i] = uint8_t((i / 3 % kWidth) / 8 + (state >> 24));
        }
        return p;
    }();
    return rgb;
}

// Encodes the whole image into whatever destination setup attaches. The struct belongs to the
// caller, who can still inspect the destination afterwards and must destroy it.
template <class Setup> void Compress(Setup setup, jpeg_compress_struct& info)
{
    ErrorJump error;
    jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    // The error manager goes in before jpeg_create_compress, since creation itself can fail and
    // report through it. The setup callback has to come after, because creation clears the other
    // fields.
    info.err = &error.manager;
    if (setjmp(error.jump))
        std::abort();
    jpeg_create_compress(&info);
    setup(&info);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality call then
    // replaces the default quantization tables.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, FALSE);
    jpeg_start_compress(&info, TRUE);
    const std::vector<uint8_t>& rgb = Pixels();
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(info.next_scanline) * kWidth * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
}

const std::vector<uint8_t>& File()
{
    static const std::vector<uint8_t> file = [] {
        // With a null pointer jpeg_mem_dest allocates the buffer itself, and the caller has to
        // free it once the bytes are copied.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_compress_struct info{};
        Compress([&](j_compress_ptr c) { jpeg_mem_dest(c, &out, &size); }, info);
        jpeg_destroy_compress(&info);
        std::vector<uint8_t> bytes(out, out + size);
        std::free(out);
        return bytes;
    }();
    return file;
}

template <class Setup> void Decompress(Setup setup, std::vector<uint8_t>& pixels)
{
    jpeg_decompress_struct info{};
    ErrorJump error;
    jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    info.err = &error.manager;
    if (setjmp(error.jump))
        std::abort();
    jpeg_create_decompress(&info);
    setup(&info);
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header picks a default output colour space, so the override belongs after it and
    // before jpeg_start_decompress.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = pixels.data() + size_t(info.output_scanline) * kWidth * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

struct MemoryReader
{
    const uint8_t* data;
    size_t left;
    // Copies the smaller of the request and what is left, then advances. With 100 bytes left and a
    // request for 4096 it returns 100, and the next call returns 0.
    static size_t Read(void* userData, uint8_t* destination, size_t maximum)
    {
        auto* self = static_cast<MemoryReader*>(userData);
        const size_t count = maximum < self->left ? maximum : self->left;
        std::memcpy(destination, self->data, count);
        self->data += count;
        self->left -= count;
        return count;
    }
};

void BM_JpegDecodeThroughSourceAdapter(benchmark::State& state)
{
    const std::vector<uint8_t>& file = File();
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
    for (auto _ : state)
    {
        // Reading uses the reader up, so each pass starts with a fresh one.
        MemoryReader reader{file.data(), file.size()};
        JpegReadCallback callback{&reader, &MemoryReader::Read};
        Decompress([&](j_decompress_ptr info) { SetupJpegMemorySource(info, &callback); }, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["file_bytes"] = double(file.size());
}
BENCHMARK(BM_JpegDecodeThroughSourceAdapter)->Unit(benchmark::kMillisecond);

void BM_JpegDecodeLibraryMemorySource(benchmark::State& state)
{
    const std::vector<uint8_t>& file = File();
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
    for (auto _ : state)
    {
        Decompress([&](j_decompress_ptr info) { jpeg_mem_src(info, file.data(), (unsigned long)file.size()); },
                   pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["file_bytes"] = double(file.size());
}
BENCHMARK(BM_JpegDecodeLibraryMemorySource)->Unit(benchmark::kMillisecond);

void Collect(void* userData, const uint8_t* buffer, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(userData);
    out->insert(out->end(), buffer, buffer + size);
}

void BM_JpegEncodeThroughDestinationAdapter(benchmark::State& state)
{
    std::vector<uint8_t> buffer(65535);
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        out.clear();
        jpeg_compress_struct info{};
        Compress(
            [&](j_compress_ptr c) {
                SetupJpegMemoryDestination(c, buffer.data(), buffer.size(), nullptr, &out, &Collect);
            },
            info);
        // Collect receives the buffers flushed along the way, while the final partial one stays in
        // buffer with its length in lastCount. If three full buffers, 196,605 bytes, of a
        // 200,000-byte file were flushed, the last 3,395 are appended here. This must happen
        // before the struct is destroyed.
        const size_t last = GetJpegMemoryDestination(&info)->lastCount;
        out.insert(out.end(), buffer.begin(), buffer.begin() + long(last));
        jpeg_destroy_compress(&info);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["file_bytes"] = double(out.size());
}
BENCHMARK(BM_JpegEncodeThroughDestinationAdapter)->Unit(benchmark::kMillisecond);

void BM_JpegEncodeLibraryMemoryDestination(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_compress_struct info{};
        Compress([&](j_compress_ptr c) { jpeg_mem_dest(c, &out, &size); }, info);
        jpeg_destroy_compress(&info);
        bytes = size;
        std::free(out);
    }
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_JpegEncodeLibraryMemoryDestination)->Unit(benchmark::kMillisecond);

} // namespace
