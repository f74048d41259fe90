#include "vr/host/SharedFrameBuffer.h"

#include "core/log/LogMessage.h"

SharedFrameBuffer::SharedFrameBuffer(const char* name, uint32_t pixelCapacity, bool ownsLock)
    : m_MappingSize(pixelCapacity + kHostFrameHeaderSize), m_Name(name), m_OwnsLock(ownsLock)
{
}

SharedFrameBuffer::~SharedFrameBuffer()
{
    Close();
}

bool SharedFrameBuffer::Open()
{
    m_Handle = -1;
    m_Name = String(kHostFrameNamePrefix) + m_Name;
    int error = 0;
    const SharedMemoryResult result = OpenSharedMemory(m_Name.c_str(), m_MappingSize, m_Block, error);
    switch (result)
    {
    case SharedMemoryResult::kOpened:
        break;
    case SharedMemoryResult::kForeignOwner:
        LogFormat("Host frame exchange: the shared block %s belongs to another user; it is not joined",
                  m_Name.c_str());
        return false;
    case SharedMemoryResult::kMapFailed:
        LogFormat("Host frame exchange: mapping the shared block %s failed (%d): %s", m_Name.c_str(),
                  m_Handle, SharedMemoryErrorText(error));
        return false;
    default:
        LogFormat("Host frame exchange: the shared block %s could not be opened (%d): %s", m_Name.c_str(),
                  m_Handle, SharedMemoryErrorText(error));
        return false;
    }
    m_Handle = m_Block.descriptor;
    m_View = m_Block.view;
    m_Pixels = static_cast<uint8_t*>(m_View) + kHostFrameHeaderSize;
    return true;
}

void SharedFrameBuffer::Close()
{
    if (m_View)
        CloseSharedMemory(m_Block);
    m_Handle = 0;
    m_View = nullptr;
    m_Pixels = nullptr;
    m_Name.clear();
}
