/*
 * Connects libjpeg to a read callback on the decoding side and to a caller's buffer on the
 * encoding side. Each setup function places a record in libjpeg's permanent pool and installs the
 * handlers, which libjpeg then calls while it works. A handler's address also serves as the mark
 * by which a later call recognises its own record.
 */
#include "images/JpegStreamAdapters.h"

namespace
{
void JpegMemorySourceInit(j_decompress_ptr)
{
}

void JpegMemorySourceTerm(j_decompress_ptr)
{
}

// The cast requires manager to stay the first member of the record; the destination cast below
// relies on the same.
JpegMemorySource* SourceOf(j_decompress_ptr info)
{
    return reinterpret_cast<JpegMemorySource*>(info->src);
}

JpegMemoryDestination* DestinationOf(j_compress_ptr info)
{
    return reinterpret_cast<JpegMemoryDestination*>(info->dest);
}
} // namespace

// A short read counts as the end of the data, and an end marker is appended so the decoder
// finishes instead of asking forever. A read of 100 bytes leaves 102 in the buffer.
boolean JpegMemorySourceFill(j_decompress_ptr info)
{
    JpegMemorySource* source = SourceOf(info);
    size_t count = source->reader->read(source->reader->userData, source->buffer, kJpegSourceReadBytes);
    if (count > kJpegSourceReadBytes)
        count = kJpegSourceReadBytes;
    if (count < kJpegSourceReadBytes)
    {
        // The buffer has two spare bytes, so the marker fits after any short read.
        source->buffer[count] = 0xFF;
        source->buffer[count + 1] = JPEG_EOI;
        count += 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = count;
    return TRUE;
}

void JpegMemorySourceSkip(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    JpegMemorySource* source = SourceOf(info);
    size_t left = size_t(count);
    // Every refill supplies at least the two marker bytes, so a skip past the end of the data
    // still terminates. Skipping 10 with 4 buffered refills once and then advances 6.
    while (left > source->manager.bytes_in_buffer)
    {
        left -= source->manager.bytes_in_buffer;
        JpegMemorySourceFill(info);
    }
    source->manager.next_input_byte += left;
    source->manager.bytes_in_buffer -= left;
}

// The first read happens during this call, so the reader must be ready by then, and it must stay
// valid while decoding.
void SetupJpegMemorySource(j_decompress_ptr info, JpegReadCallback* reader)
{
    // A source of another kind is left to its pool; ours is reused.
    if (!info->src || info->src->fill_input_buffer != JpegMemorySourceFill)
    {
        info->src = static_cast<jpeg_source_mgr*>(info->mem->alloc_large(
            reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegMemorySource)));
    }
    JpegMemorySource* source = SourceOf(info);
    source->manager.init_source = JpegMemorySourceInit;
    source->manager.fill_input_buffer = JpegMemorySourceFill;
    source->manager.skip_input_data = JpegMemorySourceSkip;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = JpegMemorySourceTerm;
    source->reader = reader;
    JpegMemorySourceFill(info);
}

void JpegMemoryDestinationInit(j_compress_ptr info)
{
    JpegMemoryDestination* destination = DestinationOf(info);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = destination->size;
    destination->lastCount = 0;
    destination->overflowCount = 0;
}

// libjpeg calls this when the buffer is full, so the whole size is handed over. Without a callback
// the buffer is overwritten from its start, and a non-zero overflowCount tells that the output did
// not fit.
boolean JpegMemoryDestinationFlush(j_compress_ptr info)
{
    JpegMemoryDestination* destination = DestinationOf(info);
    if (destination->flush)
        destination->flush(destination->flushUserData, destination->buffer, destination->size);
    else
        ++destination->overflowCount;
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = destination->size;
    return TRUE;
}

// The final partial buffer is not passed to flush; it stays in the buffer, with its length in
// lastCount. The length is added to total, so the caller must initialise that.
void JpegMemoryDestinationTerm(j_compress_ptr info)
{
    JpegMemoryDestination* destination = DestinationOf(info);
    destination->lastCount = destination->size - destination->manager.free_in_buffer;
    if (destination->total)
        *destination->total += destination->lastCount;
}

// The buffer is borrowed, not copied, and must outlive the compression.
void SetupJpegMemoryDestination(j_compress_ptr info, uint8_t* buffer, size_t size, size_t* total,
                                void* flushUserData, JpegFlushCallback flush)
{
    if (!info->dest || info->dest->empty_output_buffer != JpegMemoryDestinationFlush)
    {
        info->dest = static_cast<jpeg_destination_mgr*>(info->mem->alloc_small(
            reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegMemoryDestination)));
    }
    JpegMemoryDestination* destination = DestinationOf(info);
    destination->manager.init_destination = JpegMemoryDestinationInit;
    destination->manager.empty_output_buffer = JpegMemoryDestinationFlush;
    destination->manager.term_destination = JpegMemoryDestinationTerm;
    destination->buffer = buffer;
    destination->size = size;
    destination->lastCount = 0;
    destination->total = total;
    destination->overflowCount = 0;
    destination->flushUserData = flushUserData;
    destination->flush = flush;
}

const JpegMemoryDestination* GetJpegMemoryDestination(j_compress_ptr info)
{
    if (!info->dest || info->dest->empty_output_buffer != JpegMemoryDestinationFlush)
        return nullptr;
    return DestinationOf(info);
}
