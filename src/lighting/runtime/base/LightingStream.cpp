/*
 * Reads and writes nested chunks over a LightingStream and stores textures in that form. A chunk
 * is a 32-bit tag, a 32-bit size and its content; ChunkWriter fills the size in when the chunk
 * closes, and ChunkReader keeps a stack of entered chunks to bound what lies inside them. Both
 * keep a failure flag that stays set and turns later reads, writes and seeks into no-ops, so a
 * caller can run a whole sequence and test once at the end. LightingMemoryStream serves the same
 * calls from a byte vector it owns.
 */
#include "lighting/runtime/base/LightingStream.h"

#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{

constexpr const char* kLightingTextureLabel = "LightingTextureData";
constexpr uint32_t kChunkStackStart = 4;
constexpr uint32_t kReadAllBlock = 1024;

} // namespace

bool LightingStream::ReadAll(LightingVector<uint8_t>& bytes)
{
    bytes.Allocate(int32_t(kReadAllBlock));
    uint8_t block[kReadAllBlock];
    while (!AtEnd() && IsOk())
    {
        // Elements of one byte let a short tail come through: 200 bytes left give 200, not zero
        // blocks of 1024.
        const uint32_t got = Read(block, 1, kReadAllBlock);
        // Ends the loop for a stream that delivers nothing yet reports neither end nor failure.
        // False is returned only when the vector cannot grow, so a stream error has to be read
        // from the stream itself.
        if (got == 0)
            break;
        const int32_t start = bytes.Count();
        if (!bytes.Resize(start + int32_t(got), 0))
            return false;
        std::memcpy(bytes.Begin() + start, block, got);
    }
    return true;
}

// ---- ChunkWriter ----

ChunkWriter::ChunkWriter(LightingStream& stream) : m_Stream(&stream)
{
    m_Open.Allocate(int32_t(kChunkStackStart));
}

ChunkWriter::~ChunkWriter()
{
    // Chunks still open get their sizes here, so the stream must outlive the writer.
    EndAll();
}

uint32_t ChunkWriter::Write(const void* source, uint32_t elementSize, uint32_t count)
{
    if (!m_Ok)
        return 0;
    const uint32_t written = m_Stream->Write(source, elementSize, count);
    if (written != count)
        m_Ok = false;
    return written;
}

bool ChunkWriter::Seek(uint32_t position, int32_t origin)
{
    if (!m_Ok)
        return false;
    if (!m_Stream->Seek(position, origin))
        m_Ok = false;
    return m_Ok;
}

bool ChunkWriter::BeginChunk(uint32_t tag)
{
    WriteU32(tag);
    // The position kept is that of the size word, not the tag: a chunk begun at 0 keeps 4, and its
    // content starts at 8.
    const uint64_t position = Tell();
    if (position > 0xFFFFFFFFull || !m_Open.PushBack(uint32_t(position)))
        m_Ok = false;
    WriteU32(0);
    return m_Ok;
}

bool ChunkWriter::EndChunk()
{
    if (m_Open.IsEmpty())
        return m_Ok;
    uint64_t p = Tell();
    // Content is padded to an even end and the pad byte counts in the size. With the size word at
    // 4 and three content bytes, the end moves from 11 to 12 and the size is 12 - 4 - 4 = 4.
    if (p & 1)
    {
        const uint8_t zero = 0;
        Write(&zero, 1, 1);
        ++p;
    }
    const uint32_t s = m_Open[m_Open.Count() - 1];
    // Popped before the range check can return, so the loop in EndAll ends even when the writer
    // has failed.
    m_Open.EraseAt(m_Open.Count() - 1);
    if (p > 0xFFFFFFFFull)
    {
        m_Ok = false;
        return false;
    }
    Seek(s, 0);
    WriteU32(uint32_t(p) - s - 4);
    // Back to the end, or the next write would overwrite this chunk's content.
    Seek(uint32_t(p), 0);
    return m_Ok;
}

bool ChunkWriter::EndAll()
{
    while (!m_Open.IsEmpty())
        EndChunk();
    return m_Ok;
}

bool ChunkWriter::WriteHeader(uint32_t formType, uint32_t version)
{
    // The form chunk stays open on return, so chunks written next nest inside it until EndAll or
    // the destructor closes it. Only the version chunk is closed here.
    BeginChunk(kLightingTagForm);
    WriteU32(formType);
    BeginChunk(kLightingTagVers);
    WriteU32(version);
    return EndChunk();
}

// ---- ChunkReader ----

ChunkReader::ChunkReader(LightingStream& stream) : m_Stream(&stream)
{
    m_Sizes.Allocate(int32_t(kChunkStackStart));
    m_Starts.Allocate(int32_t(kChunkStackStart));
}

uint32_t ChunkReader::Read(void* destination, uint32_t elementSize, uint32_t count)
{
    if (!m_Ok)
        return 0;
    const uint32_t got = m_Stream->Read(destination, elementSize, count);
    if (got != count)
        m_Ok = false;
    return got;
}

bool ChunkReader::Seek(uint32_t position, int32_t origin)
{
    if (!m_Ok)
        return false;
    if (!m_Stream->Seek(position, origin))
        m_Ok = false;
    return m_Ok;
}

uint32_t ChunkReader::ReadU32()
{
    uint32_t value = 0;
    // A failed read also gives 0, which a stored 0 looks like; callers tell them apart with IsOk.
    if (Read(&value, 4, 1) != 1)
        return 0;
    return value;
}

void ChunkReader::LeaveChunk()
{
    // Needs an entered chunk. The seek goes to the recorded end however much was read, which is
    // how unread or unknown content is skipped.
    const int32_t top = m_Sizes.Count() - 1;
    // Entered chunks always end inside 32-bit positions (checked on entry).
    Seek(m_Starts[top] + m_Sizes[top], 0);
    m_Sizes.EraseAt(top);
    m_Starts.EraseAt(top);
}

int64_t ChunkReader::NextChunk(bool stayInside)
{
    // With stayInside false the current chunk is left and its next sibling entered; with true the
    // chunk found is a child of the current one.
    if (!stayInside && !m_Sizes.IsEmpty())
        LeaveChunk();
    if (!m_Sizes.IsEmpty())
    {
        const int32_t top = m_Sizes.Count() - 1;
        // The exact end of the container gives -1 with the reader still good, unlike the failures
        // below. The 64-bit result keeps -1 apart from every 32-bit tag.
        if (Tell() == uint64_t(m_Starts[top]) + m_Sizes[top])
            return -1;
    }
    if (!m_Ok)
        return -1;
    const uint32_t tag = ReadU32();
    const uint32_t size = ReadU32();
    if (!m_Ok)
        return -1;
    const uint64_t start = Tell();
    // Summed in 64 bits so that a huge size cannot wrap: start 32 with size 0xFFFFFFF0 would come
    // out as 16 in 32 bits and pass the checks.
    const uint64_t end = start + size;
    bool inside = end <= 0xFFFFFFFFull;
    if (!m_Sizes.IsEmpty())
    {
        const int32_t top = m_Sizes.Count() - 1;
        inside = inside && end <= uint64_t(m_Starts[top]) + m_Sizes[top];
    }
    if (!inside)
    {
        LightingReport(ReportSeverity::Error, "ChunkReader: a chunk of %u bytes runs past its container", size);
        m_Ok = false;
        return -1;
    }
    if (!m_Sizes.PushBack(size) || !m_Starts.PushBack(uint32_t(start)))
    {
        // Both stacks must keep the same depth, so a size whose start could not be stored is taken
        // off again.
        if (m_Sizes.Count() > m_Starts.Count())
            m_Sizes.EraseAt(m_Sizes.Count() - 1);
        m_Ok = false;
        return -1;
    }
    return int64_t(tag);
}

bool ChunkReader::ReadHeader()
{
    if (NextChunk(false) != int64_t(kLightingTagForm))
        m_Ok = false;
    m_FormType = ReadU32();
    // Staying inside makes the version a child of the form. It remains entered, so the caller's
    // next NextChunk(false) leaves it and reaches the chunk after it.
    if (NextChunk(true) != int64_t(kLightingTagVers))
        m_Ok = false;
    m_Version = ReadU32();
    return m_Ok;
}

// ---- LightingMemoryStream ----

LightingMemoryStream::LightingMemoryStream(const void* bytes, uint32_t size)
{
    // Returning before the copy lets an empty stream be made from a null pointer.
    if (size == 0)
        return;
    if (size > uint32_t(kLightingVectorCapacityLimit) || !m_Bytes.Resize(int32_t(size), 0))
    {
        m_Ok = false;
        return;
    }
    std::memcpy(m_Bytes.Begin(), bytes, size);
}

uint32_t LightingMemoryStream::Write(const void* source, uint32_t elementSize, uint32_t count)
{
    if (elementSize == 0 || count == 0)
        return 0;
    const uint64_t bytes = uint64_t(elementSize) * count;
    const uint64_t end = m_Position + bytes;
    if (end > uint64_t(kLightingVectorCapacityLimit))
    {
        m_Ok = false;
        return 0;
    }
    // Grows only when writing past the end; a write further back overwrites in place and keeps
    // what follows, as patching a chunk size needs.
    if (end > uint64_t(m_Bytes.Count()) && !m_Bytes.Resize(int32_t(end), 0))
    {
        m_Ok = false;
        return 0;
    }
    std::memcpy(m_Bytes.Begin() + m_Position, source, size_t(bytes));
    m_Position = uint32_t(end);
    return count;
}

uint32_t LightingMemoryStream::Read(void* destination, uint32_t elementSize, uint32_t count)
{
    if (elementSize == 0 || count == 0)
        return 0;
    // Cannot go below zero, since Seek refuses positions past the end and Write extends the bytes
    // first. Only whole elements are read: 10 bytes left and size 4 give 2 elements and leave 2
    // bytes.
    const uint32_t left = uint32_t(m_Bytes.Count()) - m_Position;
    uint64_t whole = left / elementSize;
    if (whole > count)
        whole = count;
    const size_t bytes = size_t(whole * elementSize);
    if (bytes > 0)
        std::memcpy(destination, m_Bytes.Begin() + m_Position, bytes);
    m_Position += uint32_t(bytes);
    return uint32_t(whole);
}

bool LightingMemoryStream::Seek(uint32_t position, int32_t origin)
{
    // Only absolute positions are taken. The end itself is allowed, because EndChunk returns there
    // after patching.
    if (origin != 0 || position > uint32_t(m_Bytes.Count()))
        return false;
    m_Position = position;
    return true;
}

// ---- LightingTextureData ----

LightingTextureData* LightingTextureData::Create()
{
    return CreateLightingObject<LightingTextureData>(__FILE__, __LINE__, kLightingTextureLabel);
}

void LightingTextureData::Release()
{
    DestroyAndFree(this, __FILE__, __LINE__, kLightingTextureLabel);
}

LightingTextureData::~LightingTextureData()
{
    FreeTexels();
}

void LightingTextureData::FreeTexels()
{
    FreeCountedArray(texels, __FILE__, __LINE__, kLightingTextureLabel);
    texels = nullptr;
}

bool LightingTextureData::SetSize(int32_t w, int32_t h)
{
    return AllocateTexels(w, h, true);
}

bool LightingTextureData::AllocateTexels(int32_t w, int32_t h, bool zeroed)
{
    FreeTexels();
    // Cleared first, so each failure below leaves a 0 x 0 texture without texels.
    width = 0;
    height = 0;
    if (w < 0 || h < 0)
        return false;
    const uint64_t count = uint64_t(w) * uint64_t(h);
    if (count > 0)
    {
        // The largest count allowed, times 4 bytes, is 0xFFFFFFFC and still fits 32 bits.
        if (count > 0x3FFFFFFFull)
            return false;
        texels = AllocateCountedArray<uint32_t>(uint32_t(count), 1, __FILE__, __LINE__, kLightingTextureLabel);
        if (!texels)
            return false;
        if (zeroed)
            std::memset(texels, 0, size_t(count) * 4);
    }
    width = w;
    height = h;
    return true;
}

bool LightingTextureData::ReadFrom(LightingStream& stream)
{
    ChunkReader reader(stream);
    // The result can be ignored: after a failed header NextChunk gives -1 and IsOk stays false.
    reader.ReadHeader();
    if (reader.FormType() != kLightingTagRtex)
    {
        LightingReport(ReportSeverity::Error, "LightingTextureData: not an RTEX file (form type 0x%08X)",
                       reader.FormType());
        return false;
    }
    for (int64_t tag = reader.NextChunk(false); tag != -1; tag = reader.NextChunk(false))
    {
        if (tag != int64_t(kLightingTagBody))
        {
            char name[5];
            for (int i = 0; i < 4; ++i)
            {
                const char c = char(uint32_t(tag) >> (8 * i));
                name[i] = c >= 0x20 && c < 0x7F ? c : '?';
            }
            name[4] = 0;
            std::printf("LightingTextureData: skipping chunk '%s'\n", name);
            continue;
        }
        const uint32_t bodySize = reader.CurrentChunkSize();
        const int32_t w = int32_t(reader.ReadU32());
        const int32_t h = int32_t(reader.ReadU32());
        further[0] = reader.ReadU32();
        further[1] = reader.ReadU32();
        if (!reader.IsOk())
            break;
        // Sizes come from the file: refuse any grid the chunk cannot hold
        // before allocating for it.
        const uint64_t count = w < 0 || h < 0 ? 0 : uint64_t(w) * uint64_t(h);
        // The body holds four words and then the texels, so 2 x 3 needs 16 + 24 = 40 bytes. Even
        // the largest two sizes do not overflow this 64-bit sum.
        if (w < 0 || h < 0 || 16 + 4 * count > bodySize)
        {
            LightingReport(ReportSeverity::Error,
                           "LightingTextureData: a %d x %d texture does not fit its %u-byte body", w, h, bodySize);
            FreeTexels();
            width = height = 0;
            return false;
        }
        // The read fills every texel; only a short one leaves some to clear.
        if (!AllocateTexels(w, h, false))
            return false;
        const uint32_t got = count > 0 ? reader.Read(texels, 4, uint32_t(count)) : 0;
        if (got != uint32_t(count))
        {
            // Reached only with a count above 0, so texels is not null. The texture keeps its
            // size, but the failed reader makes the result false.
            std::memset(texels + got, 0, size_t(count - got) * 4);
            break;
        }
    }
    return reader.IsOk();
}

bool LightingTextureData::WriteTo(LightingStream& stream)
{
    ChunkWriter writer(stream);
    writer.WriteHeader(kLightingTagRtex, kVersion);
    // The words follow the order in which ReadFrom takes them; its size check relies on this chunk
    // holding them and the texels together.
    writer.BeginChunk(kLightingTagBody);
    writer.WriteU32(uint32_t(width));
    writer.WriteU32(uint32_t(height));
    writer.WriteU32(further[0]);
    writer.WriteU32(further[1]);
    const uint64_t count = width < 0 || height < 0 ? 0 : uint64_t(width) * uint64_t(height);
    if (count > 0 && texels)
        writer.Write(texels, 4, uint32_t(count));
    writer.EndChunk();
    writer.EndAll();
    return writer.IsOk();
}
