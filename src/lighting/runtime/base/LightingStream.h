#pragma once

#include "lighting/runtime/base/LightingContainers.h"

#include <cstdint>

// The abstract byte stream of the runtime's chunked files. Counts are in
// elements of the given size; a short count means an error or the end.
class LightingStream
{
public:
    virtual ~LightingStream() = default;
    virtual uint32_t Write(const void* source, uint32_t elementSize, uint32_t count) = 0;
    virtual uint32_t Read(void* destination, uint32_t elementSize, uint32_t count) = 0;
    // Writes buffered bytes through; nothing by default.
    virtual bool Flush() { return true; }
    virtual uint64_t Tell() = 0;
    // origin 0: from the start (the only origin the runtime uses).
    virtual bool Seek(uint32_t position, int32_t origin) = 0;
    virtual bool AtEnd() = 0;
    virtual bool IsOk() = 0;

    // The whole rest of the stream; stops early at an error (a read that yields
    // nothing, or the stream no longer ok). False when the array could not grow.
    bool ReadAll(LightingVector<uint8_t>& bytes);
};

// Four characters in file order as a little-endian word.
constexpr uint32_t LightingChunkTag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}
constexpr uint32_t kLightingTagForm = LightingChunkTag('F', 'O', 'R', 'M');
constexpr uint32_t kLightingTagVers = LightingChunkTag('V', 'E', 'R', 'S');
constexpr uint32_t kLightingTagBody = LightingChunkTag('B', 'O', 'D', 'Y');
constexpr uint32_t kLightingTagRtex = LightingChunkTag('R', 'T', 'E', 'X');

// Writes nested chunks (tag, 32-bit size, content) over a stream it does not
// own, back-patching each size when the chunk closes. A failed write or seek
// clears the ok flag for good; from then on writes and seeks do nothing.
class ChunkWriter : public LightingStream
{
public:
    explicit ChunkWriter(LightingStream& stream);
    // Closes every chunk still open.
    ~ChunkWriter() override;

    uint32_t Write(const void* source, uint32_t elementSize, uint32_t count) override;
    uint32_t Read(void*, uint32_t, uint32_t) override { return 0; }
    uint64_t Tell() override { return m_Stream->Tell(); }
    bool Seek(uint32_t position, int32_t origin) override;
    bool AtEnd() override { return m_Stream->AtEnd(); }
    bool IsOk() override { return m_Ok; }

    bool WriteU32(uint32_t value) { return Write(&value, 4, 1) == 1; }
    bool BeginChunk(uint32_t tag);
    // A chunk closed at an odd position gains one zero pad byte, counted in its size.
    bool EndChunk();
    bool EndAll();
    // Opens "FORM" with the type and a closed "VERS" chunk; "FORM" stays open.
    bool WriteHeader(uint32_t formType, uint32_t version);
    int32_t OpenChunks() const { return m_Open.Count(); }

private:
    LightingStream* m_Stream;
    LightingVector<uint32_t> m_Open;
    bool m_Ok = true;
};

// Walks nested chunks over a stream it does not own. A short read or failed
// seek clears the ok flag for good; from then on reads yield 0. A chunk whose
// end lies past its parent's end or beyond 32-bit positions clears the flag
// and ends the walk, so a damaged size can neither loop nor escape its parent.
class ChunkReader : public LightingStream
{
public:
    explicit ChunkReader(LightingStream& stream);

    uint32_t Write(const void*, uint32_t, uint32_t) override { return 0; }
    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count) override;
    uint64_t Tell() override { return m_Stream->Tell(); }
    bool Seek(uint32_t position, int32_t origin) override;
    bool AtEnd() override { return m_Stream->AtEnd(); }
    bool IsOk() override { return m_Ok; }

    // 0 after a failed read.
    uint32_t ReadU32();
    // The next chunk's tag, or -1 when there is none. stayInside false first
    // leaves the innermost entered chunk, however much of it was read.
    int64_t NextChunk(bool stayInside);
    // "FORM" with its type, then "VERS" with its version; a wrong tag clears
    // the ok flag.
    bool ReadHeader();

    uint32_t FormType() const { return m_FormType; }
    uint32_t Version() const { return m_Version; }
    // The innermost entered chunk's content size; 0 when none is entered.
    uint32_t CurrentChunkSize() const { return m_Sizes.IsEmpty() ? 0 : m_Sizes[m_Sizes.Count() - 1]; }
    int32_t Depth() const { return m_Sizes.Count(); }

private:
    void LeaveChunk();

    LightingStream* m_Stream;
    LightingVector<uint32_t> m_Sizes;
    LightingVector<uint32_t> m_Starts;
    uint32_t m_FormType = 0;
    uint32_t m_Version = 0;
    bool m_Ok = true;
};

// A stream over a growable byte array in memory: writes grow it, reads and
// seeks stay inside it.
class LightingMemoryStream : public LightingStream
{
public:
    LightingMemoryStream() = default;
    // A copy of the bytes, read from the start. IsOk is false when the copy
    // could not be had.
    LightingMemoryStream(const void* bytes, uint32_t size);

    uint32_t Write(const void* source, uint32_t elementSize, uint32_t count) override;
    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count) override;
    uint64_t Tell() override { return m_Position; }
    bool Seek(uint32_t position, int32_t origin) override;
    bool AtEnd() override { return m_Position >= uint32_t(m_Bytes.Count()); }
    bool IsOk() override { return m_Ok; }

    const LightingVector<uint8_t>& Bytes() const { return m_Bytes; }
    void Rewind() { m_Position = 0; }

private:
    LightingVector<uint8_t> m_Bytes;
    uint32_t m_Position = 0;
    bool m_Ok = true;
};

// A grid of 32-bit texels with its size and two further values carried through
// unchanged; stored as an "RTEX" chunk file with one "BODY" chunk.
class LightingTextureData : public LightingObject
{
public:
    static constexpr uint32_t kVersion = 1;

    // Null when the object cannot be had; every field zero.
    static LightingTextureData* Create();
    // Nothing for null.
    static void Release(LightingTextureData* texture)
    {
        if (texture)
            texture->Release();
    }
    void Release() override;
    ~LightingTextureData() override;

    virtual bool ReadFrom(LightingStream& stream);
    virtual bool WriteTo(LightingStream& stream);

    // Replaces the texels with a zeroed grid; false (and an empty texture) when
    // the sizes are negative or the block cannot be had.
    bool SetSize(int32_t width, int32_t height);

    int32_t width = 0;
    int32_t height = 0;
    uint32_t further[2] = {};
    uint32_t* texels = nullptr;

private:
    void FreeTexels();
    bool AllocateTexels(int32_t width, int32_t height, bool zeroed);
};
