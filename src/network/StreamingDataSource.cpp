/*
 * Appending waits for readers that hold the lock, because growth may move the bytes.
 */
#include "network/StreamingDataSource.h"

void MemoryStreamingDataSource::Append(const uint8_t* data, uint32_t size)
{
    m_Lock.Enter();
    m_Bytes.insert(m_Bytes.end(), data, data + size);
    m_Lock.Leave();
}
