/*
 * Adapts an open engine file to the lighting stream interface and loads lighting textures through
 * it. The stream's position lives in the write window, not in the file handle: writes gather
 * there, while reads go to the file by offset and first push the window out so that they see
 * earlier writes. LoadLightingTexture builds a path, wraps the opened file in such a stream and
 * lets a new texture read itself from it.
 */
#include "lighting/integration/EngineFileLightingStream.h"

#include "core/log/LogMessage.h"
#include "files/FileHandle.h"

#include <string>

EngineFileLightingStream::EngineFileLightingStream(FileHandle& file) : m_File(&file), m_Window(&file)
{
    m_Window.SetPosition(file.GetPosition());
}

EngineFileLightingStream::~EngineFileLightingStream()
{
    Flush();
}

uint32_t EngineFileLightingStream::Write(const void* source, uint32_t elementSize, uint32_t count)
{
    if (!IsOk())
        return 0;
    return uint32_t(m_Window.Write(source, elementSize, count));
}

bool EngineFileLightingStream::Flush()
{
    // The window reports a failed flush only through its result, so the failure is recorded here
    // to keep IsOk false from now on.
    if (!m_Window.Flush())
        m_Ok = false;
    return IsOk();
}

uint32_t EngineFileLightingStream::Read(void* destination, uint32_t elementSize, uint32_t count)
{
    if (!IsOk() || elementSize == 0 || count == 0 || !Flush())
        return 0;
    const uint64_t wanted = uint64_t(elementSize) * count;
    uint64_t got = 0;
    if (!m_File->ReadAt(m_Window.GetPosition(), wanted, destination, got))
    {
        m_Ok = false;
        return 0;
    }
    // Whole elements only; the position follows them.
    const uint64_t whole = got / elementSize;
    // With 4-byte elements and 10 bytes got, whole is 2 and the position moves by 8, so the next
    // read starts at the cut element.
    m_Window.SetPosition(m_Window.GetPosition() + whole * elementSize);
    return uint32_t(whole);
}

bool EngineFileLightingStream::Seek(uint32_t position, int32_t origin)
{
    if (!IsOk())
        return false;
    if (origin != 0)
    {
        m_Ok = false;
        return false;
    }
    m_Window.SetPosition(position);
    return true;
}

bool EngineFileLightingStream::AtEnd()
{
    // Unwritten bytes can reach past the file's size: a 100-byte file with 30 bytes windowed at 90
    // ends at 120.
    const uint64_t windowEnd = m_Window.GetWindowStart() + m_Window.GetWindowLength();
    uint64_t size = m_File->GetSize();
    if (windowEnd > size)
        size = windowEnd;
    return m_Window.GetPosition() >= size;
}

bool LoadLightingTexture(LightingTextureData*& slot, const char* folder, const char* baseName, bool quiet)
{
    slot = nullptr;
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += baseName ? baseName : "";
    path += '.';
    path += kLightingTextureExtension;

    LightingTextureData* texture = nullptr;
    bool ok = false;
    {
        FileHandle file;
        if (file.OpenPath(path.c_str(), 0, 0))
        {
            texture = LightingTextureData::Create();
            if (texture)
            {
                // Scoped to this block so that its flushing destructor runs before the file is
                // closed.
                EngineFileLightingStream stream(file);
                ok = texture->ReadFrom(stream);
            }
            file.Close();
        }
    }
    if (ok)
    {
        slot = texture;
        return true;
    }
    LightingTextureData::Release(texture);
    if (!quiet)
    {
        const std::string message = "Failed to load the lighting texture " + path;
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1);
    }
    return false;
}
