// Decoding through the JPEG source adapter over untrusted bytes. The first two
// bytes cut the file (a little-endian length; 0xFFFF keeps all of it), the
// third picks how many whole buffers the reader delivers before it starts
// delivering nothing. Whatever the bytes, the decode writes only inside the
// rows the header promised and every library error comes back through the
// error path.
#include "FuzzSupport.h"

#include "images/JpegStreamAdapters.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace
{

constexpr uint8_t kGuard = 0x5A;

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

struct Reader
{
    const uint8_t* data;
    size_t left;
    uint32_t buffersLeft;

    static size_t Read(void* userData, uint8_t* destination, size_t maximum)
    {
        auto* self = static_cast<Reader*>(userData);
        FUZZ_CHECK(maximum == kJpegSourceReadBytes);
        if (self->buffersLeft == 0)
            return 0;
        --self->buffersLeft;
        const size_t count = std::min(maximum, self->left);
        std::memcpy(destination, self->data, count);
        self->data += count;
        self->left -= count;
        return count;
    }
};

bool Decode(jpeg_decompress_struct* info, ErrorJump* error, JpegReadCallback* callback, std::vector<uint8_t>* pixels)
{
    if (setjmp(error->jump))
        return false;
    SetupJpegMemorySource(info, callback);
    FUZZ_CHECK(info->src->bytes_in_buffer <= kJpegSourceBufferBytes);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (uint64_t(info->image_width) * info->image_height > (uint64_t(1) << 20))
        return false;
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    const size_t rowBytes = size_t(info->output_width) * size_t(info->output_components);
    const size_t bytes = rowBytes * info->output_height;
    pixels->assign(bytes + 64, kGuard);
    while (info->output_scanline < info->output_height)
    {
        JSAMPROW row = pixels->data() + size_t(info->output_scanline) * rowBytes;
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(info);
    for (size_t i = bytes; i < pixels->size(); ++i)
        FUZZ_CHECK((*pixels)[i] == kGuard);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint32_t cut = uint32_t(input.Byte()) | (uint32_t(input.Byte()) << 8);
    const uint32_t buffers = input.Byte();
    const uint8_t* file = data + (size - input.Left());
    size_t fileSize = input.Left();
    if (cut != 0xFFFF)
        fileSize = std::min<size_t>(fileSize, cut);

    Reader reader{file, fileSize, buffers == 0 ? UINT32_MAX : buffers};
    JpegReadCallback callback{&reader, &Reader::Read};
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof(info));
    ErrorJump error;
    std::memset(&error, 0, sizeof(error));
    jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    error.manager.output_message = Quiet;
    info.err = &error.manager;
    jpeg_create_decompress(&info);
    std::vector<uint8_t> pixels;
    Decode(&info, &error, &callback, &pixels);
    jpeg_destroy_decompress(&info);
    return 0;
}
