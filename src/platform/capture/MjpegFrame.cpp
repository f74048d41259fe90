/*
 * Turns one compressed MJPEG frame held in memory into B, G, R, X rows through libjpeg and hands
 * the result to a capture sink. Delivery calls the decoder, which sets up a memory source and an
 * error handler on its own stack, then runs the library between create and destroy. Fatal library
 * errors come back by longjmp, while running out of bytes or corrupt data only sets a flag that is
 * checked once decoding ends. A frame is therefore delivered whole or not at all, and a dropped
 * one is logged.
 */
#include "platform/capture/MjpegFrame.h"

#include "core/log/LogMessage.h"
#include "platform/capture/CaptureSource.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// The typical Huffman tables of the JPEG standard's annex K.
const uint8_t kDcLuminanceCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChrominanceCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

const uint8_t kAcLuminanceCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLuminanceSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

const uint8_t kAcChrominanceCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChrominanceSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// The order is what GetDefaultMjpegHuffmanTable indexes: the DC pair, then the AC pair, luminance
// first in each. Each symbol count equals the sum of its sixteen code counts, 12 or 162.
const MjpegHuffmanTable kTables[4] = {{kDcLuminanceCounts, kDcSymbols, 12},
                                      {kDcChrominanceCounts, kDcSymbols, 12},
                                      {kAcLuminanceCounts, kAcLuminanceSymbols, 162},
                                      {kAcChrominanceCounts, kAcChrominanceSymbols, 162}};

// The frame's bytes as the decompressor's source; running out of them marks
// the frame truncated and ends the image with an end-of-image marker.
struct FrameSource
{
    // Must stay the first member: the callbacks get only info->src and cast that pointer back to
    // the whole FrameSource.
    jpeg_source_mgr manager;
    bool truncated;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void SourceInit(j_decompress_ptr)
{
}

boolean SourceFill(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<FrameSource*>(info->src);
    source->truncated = true;
    source->manager.next_input_byte = kEndOfImage;
    source->manager.bytes_in_buffer = sizeof(kEndOfImage);
    // TRUE says that bytes are available, so the library carries on to a normal end; FALSE would
    // ask it to suspend and wait for more input.
    return TRUE;
}

// Steps over marker segments the library does not need. A skip past the end counts as truncation,
// while one that lands exactly on the end leaves zero bytes, and the next read then calls
// SourceFill.
void SourceSkip(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<FrameSource*>(info->src);
    if (count <= 0)
        return;
    if (static_cast<size_t>(count) > source->manager.bytes_in_buffer)
    {
        SourceFill(info);
        return;
    }
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= static_cast<size_t>(count);
}

void SourceTerm(j_decompress_ptr)
{
}

struct FrameErrors
{
    // First for the same reason as in FrameSource: info->err is cast back to FrameErrors.
    jpeg_error_mgr manager;
    jmp_buf jump;
    bool damaged;
};

// The library does not expect error_exit to return, so control leaves through whichever setjmp was
// armed last.
[[noreturn]] void ErrorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<FrameErrors*>(info->err)->jump, 1);
}

// Warnings are corrupt entropy data (the library goes on with grey blocks):
// such a frame is dropped too. Stray bytes between markers, which some
// cameras write, damage no pixel.
void EmitMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code != JWRN_EXTRANEOUS_DATA)
        reinterpret_cast<FrameErrors*>(info->err)->damaged = true;
}

// Replaces the standard output_message, which would print to stderr.
void Quiet(j_common_ptr)
{
}

// Cameras often leave the Huffman tables out of MJPEG frames. Only empty slots are filled, so
// tables the frame brought itself win; this has to run after the header is read and before
// decompression starts.
void InsertDefaultTables(j_decompress_ptr info)
{
    for (int id = 0; id < 2; ++id)
    {
        JHUFF_TBL** slots[2] = {&info->dc_huff_tbl_ptrs[id], &info->ac_huff_tbl_ptrs[id]};
        for (int k = 0; k < 2; ++k)
        {
            if (*slots[k])
                continue;
            const MjpegHuffmanTable& table = GetDefaultMjpegHuffmanTable(k == 0, id);
            JHUFF_TBL* made = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(info));
            // bits[k] holds the number of codes k bits long and entry 0 is unused, hence the copy
            // starts at index 1.
            made->bits[0] = 0;
            std::memcpy(&made->bits[1], table.counts, 16);
            std::memcpy(made->huffval, table.symbols, table.symbolCount);
            made->sent_table = FALSE;
            *slots[k] = made;
        }
    }
}

// Only plain data lives across the jump.
bool Decompress(jpeg_decompress_struct* info, FrameErrors* errors, uint32_t width, uint32_t height, uint8_t* bgrx)
{
    // Arms the jump again for this call, so a fatal error while decoding returns false here and
    // the caller still destroys the decompressor.
    if (setjmp(errors->jump))
        return false;
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK || info->image_width != width ||
        info->image_height != height)
        return false;
    InsertDefaultTables(info);
    // Reading the header resets the output settings to defaults, so they are chosen after it and
    // before the start. This format gives the four bytes per pixel that the sink expects.
    info->out_color_space = JCS_EXT_BGRX;
    info->scale_num = info->scale_denom = 1;
    jpeg_start_decompress(info);
    if (info->output_width != width || info->output_height != height || info->output_components != 4)
        return false;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    while (info->output_scanline < info->output_height)
    {
        // Rows are decoded straight into the caller's buffer, top down: at width 640, row 2 starts
        // at byte 5120.
        JSAMPROW row = bgrx + static_cast<size_t>(info->output_scanline) * rowBytes;
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            return false;
    }
    // Reads on to the end-of-image marker, so a frame that lacks its own marker is flagged
    // truncated even though all its rows were decoded.
    jpeg_finish_decompress(info);
    return true;
}

} // namespace

const MjpegHuffmanTable& GetDefaultMjpegHuffmanTable(bool dc, int id)
{
    // DC with id 0 gives entry 0; AC with id 1 gives 2 + 1 = 3. Any nonzero id means chrominance.
    return kTables[(dc ? 0 : 2) + (id ? 1 : 0)];
}

// bgrx must hold width * height * 4 bytes. On false it may already contain some rows, so its
// content must not be used.
bool DecodeMjpegFrame(const uint8_t* data, size_t length, uint32_t width, uint32_t height, uint8_t* bgrx)
{
    if (!data || !bgrx || length < 4 || !width || !height ||
        static_cast<uint64_t>(width) * height * 4 > UINT32_MAX)
        return false;
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof(info));
    FrameErrors errors;
    std::memset(&errors, 0, sizeof(errors));
    // Fills in every handler, so the three replacements have to follow it.
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = ErrorExit;
    errors.manager.emit_message = EmitMessage;
    errors.manager.output_message = Quiet;
    info.err = &errors.manager;
    FrameSource source;
    std::memset(&source, 0, sizeof(source));
    source.manager.init_source = SourceInit;
    source.manager.fill_input_buffer = SourceFill;
    source.manager.skip_input_data = SourceSkip;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = SourceTerm;
    source.manager.next_input_byte = data;
    source.manager.bytes_in_buffer = length;
    // Covers jpeg_create_decompress, which can already fail before Decompress arms its own jump.
    if (setjmp(errors.jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // Set only after creation, because jpeg_create_decompress clears the structure apart from a
    // few fields such as err.
    info.src = &source.manager;
    const bool decoded = Decompress(&info, &errors, width, height, bgrx);
    jpeg_destroy_decompress(&info);
    return decoded && !source.truncated && !errors.damaged;
}

void DeliverMjpegFrame(CaptureSampleSink* sink, const uint8_t* data, size_t length, uint32_t width, uint32_t height,
                       uint8_t* frame)
{
    if (!DecodeMjpegFrame(data, length, width, height, frame))
    {
        char text[128];
        std::snprintf(text, sizeof(text), "A webcam MJPEG frame of %zu bytes is damaged or truncated and was dropped",
                      length);
        LogMessage(text, 0, "", __LINE__, 0x200);
        return;
    }
    // The product cannot wrap in 32 bits, since the decoder refuses sizes above UINT32_MAX bytes.
    // The sink gets the caller's frame buffer itself, which the next decode into it overwrites.
    sink->OnSample(frame, width * height * 4);
}
