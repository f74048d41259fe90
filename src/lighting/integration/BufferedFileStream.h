#pragma once

#include <cstdint>

class FileHandle;

// A 4,096-byte write-back window over a file handle with 64-bit positions, for
// the lighting data files that are written in many small records. The
// window's valid bytes are the file's bytes from the window start to the
// window start + window length, not yet written to the file.
class BufferedFileStream
{
public:
    static constexpr uint32_t kWindowSize = 4096;

    // The handle stays the caller's and must outlive the stream.
    explicit BufferedFileStream(FileHandle* handle) : m_Handle(handle) {}
    virtual ~BufferedFileStream() = default;
    BufferedFileStream(const BufferedFileStream&) = delete;
    BufferedFileStream& operator=(const BufferedFileStream&) = delete;

    // size x count bytes at the position: count on success, 0 on failure
    // (the ok flag then falls and stays down).
    uint64_t Write(const void* source, uint64_t size, uint64_t count);
    // Writes the window's bytes at the window start; true at once for an empty
    // window. A failure keeps the window and leaves the ok flag alone.
    bool Flush();

    bool IsOk() const { return m_Ok != 0; }
    uint64_t GetPosition() const { return m_Position; }
    void SetPosition(uint64_t position) { m_Position = position; }
    uint64_t GetWindowStart() const { return m_WindowStart; }
    uint64_t GetWindowLength() const { return m_WindowLength; }

private:
    bool Fits(uint64_t bytes) const;

    FileHandle* m_Handle;
    uint8_t m_Ok = 1;
    [[maybe_unused]] uint8_t m_SecondFlag = 0;
    uint64_t m_Position = 0;
    uint64_t m_WindowStart = 0;
    uint64_t m_WindowLength = 0;
    uint8_t m_Window[kWindowSize];
};
