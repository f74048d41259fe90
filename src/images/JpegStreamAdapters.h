#pragma once

// libjpeg's data source and destination managers over caller callbacks: the
// image codecs decode from a read function and encode into a memory buffer
// that is flushed through a callback whenever it fills.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// The most the source asks the reader for at a time.
constexpr size_t kJpegSourceReadBytes = 65536;
// The source buffer: a full read plus the two bytes of the end-of-image marker
// appended after a short one.
constexpr size_t kJpegSourceBufferBytes = kJpegSourceReadBytes + 2;

// Delivers up to maximum bytes into destination and answers how many. Fewer
// than kJpegSourceReadBytes ends the image: a reader delivers full buffers
// until its data runs out.
struct JpegReadCallback
{
    void* userData;
    size_t (*read)(void* userData, uint8_t* destination, size_t maximum);
};

// Allocated once per decompressor from its permanent pool.
struct JpegMemorySource
{
    jpeg_source_mgr manager;
    JpegReadCallback* reader;
    uint8_t buffer[kJpegSourceBufferBytes];
};

// Installs the source on the decompressor (creating it when the decompressor
// has none of ours), stores the reader and fills the buffer once. The reader
// must outlive the decompression.
void SetupJpegMemorySource(j_decompress_ptr info, JpegReadCallback* reader);

// Hands out one full buffer (or, from the caller, the final partial one).
using JpegFlushCallback = void (*)(void* userData, const uint8_t* buffer, size_t size);

// Allocated once per compressor from its permanent pool.
struct JpegMemoryDestination
{
    jpeg_destination_mgr manager;
    uint8_t* buffer;
    size_t size;
    // Bytes in the buffer when compression ended; they are not flushed.
    size_t lastCount;
    // Grown by lastCount at the end when not null.
    size_t* total;
    // Times the buffer filled up without a flush callback: its bytes were
    // dropped, so a non-zero count means the output lacks its beginning.
    uint32_t overflowCount;
    void* flushUserData;
    JpegFlushCallback flush;
};

// Installs the destination on the compressor (creating it when the compressor
// has none of ours) with the buffer, the running total, and the flush callback
// (either may be null).
void SetupJpegMemoryDestination(j_compress_ptr info, uint8_t* buffer, size_t size, size_t* total,
                                void* flushUserData, JpegFlushCallback flush);
// The installed destination, or null when the compressor's is not ours.
const JpegMemoryDestination* GetJpegMemoryDestination(j_compress_ptr info);

// The manager routines, exposed for the adapters' tests.
boolean JpegMemorySourceFill(j_decompress_ptr info);
void JpegMemorySourceSkip(j_decompress_ptr info, long count);
void JpegMemoryDestinationInit(j_compress_ptr info);
boolean JpegMemoryDestinationFlush(j_compress_ptr info);
void JpegMemoryDestinationTerm(j_compress_ptr info);
