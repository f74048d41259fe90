#pragma once

// Camera-like MJPEG frames made at test time: a B, G, R, X picture encoded by
// libjpeg (standard Huffman tables, 4:2:0), optionally without its Huffman
// table segments, as many cameras send them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

inline std::vector<uint8_t> EncodeMjpegTestFrame(const std::vector<uint8_t>& bgrx, uint32_t width, uint32_t height,
                                                 int quality = 95)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height)
    {
        JSAMPROW row = const_cast<uint8_t*>(bgrx.data()) + size_t(info.next_scanline) * width * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> frame(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return frame;
}

// The frame's marker segments before the scan, in order: (marker, offset of
// the segment's length field).
inline std::vector<std::pair<uint8_t, size_t>> MjpegTestSegments(const std::vector<uint8_t>& frame)
{
    std::vector<std::pair<uint8_t, size_t>> segments;
    size_t at = 2;
    while (at + 4 <= frame.size() && frame[at] == 0xFF)
    {
        const uint8_t marker = frame[at + 1];
        segments.push_back({marker, at + 2});
        if (marker == 0xDA)
            break;
        at += 2 + ((size_t(frame[at + 2]) << 8) | frame[at + 3]);
    }
    return segments;
}

// The frame without its Huffman table segments.
inline std::vector<uint8_t> StripMjpegHuffmanTables(const std::vector<uint8_t>& frame)
{
    std::vector<uint8_t> out(frame.begin(), frame.begin() + 2);
    size_t copied = 2;
    for (const auto& [marker, lengthAt] : MjpegTestSegments(frame))
    {
        if (marker == 0xDA)
            break;
        const size_t end = lengthAt + ((size_t(frame[lengthAt]) << 8) | frame[lengthAt + 1]);
        if (marker != 0xC4)
            out.insert(out.end(), frame.begin() + copied, frame.begin() + end);
        copied = end;
    }
    out.insert(out.end(), frame.begin() + copied, frame.end());
    return out;
}

// Two solid 16 x 16 halves, left (B 60, G 40, R 200), right (B 220, G 180, R 30).
inline std::vector<uint8_t> MjpegTestPicture(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bgrx(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* p = &bgrx[(size_t(y) * width + x) * 4];
            const bool left = x < width / 2;
            p[0] = left ? 60 : 220;
            p[1] = left ? 40 : 180;
            p[2] = left ? 200 : 30;
            p[3] = 0;
        }
    return bgrx;
}
