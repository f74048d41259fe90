#include "lighting/integration/BufferedFileStream.h"

#include "files/FileHandle.h"

#include <cstring>

bool BufferedFileStream::Fits(uint64_t bytes) const
{
    // No gap may open between the window's bytes and the new ones.
    return m_Position >= m_WindowStart && m_Position <= m_WindowStart + m_WindowLength &&
           m_Position + bytes <= m_WindowStart + kWindowSize;
}

bool BufferedFileStream::Flush()
{
    if (m_WindowLength == 0)
        return true;
    uint64_t written = 0;
    if (!m_Handle || !m_Handle->WriteAt(m_WindowStart, m_WindowLength, m_Window, written) ||
        written != m_WindowLength)
        return false;
    m_WindowLength = 0;
    return true;
}

uint64_t BufferedFileStream::Write(const void* source, uint64_t size, uint64_t count)
{
    // The byte count in 64 bits: a product past 4 GiB must not wrap into a
    // short write that still reports success.
    if (count != 0 && size > UINT64_MAX / count)
    {
        m_Ok = 0;
        return 0;
    }
    const uint64_t bytes = size * count;
    if (!Fits(bytes))
    {
        if (!Flush())
        {
            m_Ok = 0;
            return 0;
        }
        m_WindowStart = m_Position;
    }
    if (Fits(bytes))
    {
        const uint64_t offset = m_Position - m_WindowStart;
        if (bytes)
            std::memcpy(m_Window + offset, source, bytes);
        if (offset + bytes > m_WindowLength)
            m_WindowLength = offset + bytes;
        m_Position += bytes;
        return count;
    }
    uint64_t written = 0;
    if (!m_Handle || !m_Handle->WriteAt(m_Position, bytes, source, written) || written != bytes)
    {
        m_Ok = 0;
        return 0;
    }
    m_Position += bytes;
    return count;
}
