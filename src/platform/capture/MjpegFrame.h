#pragma once

#include <cstddef>
#include <cstdint>

class CaptureSampleSink;

// The pixel format code of Motion-JPEG frames ('M', 'J', 'P', 'G' as a
// little-endian four-character code): every frame is a JPEG image of its own.
constexpr uint32_t kCaptureFormatMjpeg = 0x47504A4Du;

// One standard Huffman table: the code counts per length (1 to 16 bits) and
// the symbols in code order.
struct MjpegHuffmanTable
{
    const uint8_t* counts; // 16 entries
    const uint8_t* symbols;
    uint32_t symbolCount;
};

// The typical tables of the JPEG standard (luminance id 0, chrominance id 1;
// dc false for the AC ones), which cameras leave out of their frames.
const MjpegHuffmanTable& GetDefaultMjpegHuffmanTable(bool dc, int id);

// Decodes one frame into width x height pixels B, G, R, X (X 0xFF), rows top
// down. A frame without Huffman tables takes the standard ones. False, with
// the destination's content unspecified, for a frame that is damaged, ends
// early or has another size; never logs.
bool DecodeMjpegFrame(const uint8_t* data, size_t length, uint32_t width, uint32_t height, uint8_t* bgrx);

// Decodes into frame (width x height x 4 bytes) and hands it to the sink; a
// frame that does not decode is dropped with one warning line instead.
void DeliverMjpegFrame(CaptureSampleSink* sink, const uint8_t* data, size_t length, uint32_t width, uint32_t height,
                       uint8_t* frame);
