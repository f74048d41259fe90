#pragma once

#include "core/containers/RefCounted.h"
#include "core/sync/CriticalSection.h"

#include <cstdint>
#include <vector>

// The bytes of a transfer as they arrive (a download behind a streamed
// movie). Reads of the data and the size are bracketed by Lock and Unlock:
// in between the buffer neither moves nor grows. Shared by counted references.
class StreamingDataSource : public RefCounted
{
public:
    virtual const uint8_t* GetData() = 0;
    virtual uint32_t GetSize() = 0;
    // Estimated seconds until the transfer completes.
    virtual double GetRemainingTime() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool IsComplete() = 0;
    // The fraction done, 0 to 1.
    virtual double GetProgress() = 0;
};

// A source over bytes held in memory that its owner grows chunk by chunk,
// with the remaining time and progress it is told.
class MemoryStreamingDataSource : public StreamingDataSource
{
public:
    const uint8_t* GetData() override { return m_Bytes.data(); }
    uint32_t GetSize() override { return uint32_t(m_Bytes.size()); }
    double GetRemainingTime() override { return m_RemainingTime; }
    void Lock() override { m_Lock.Enter(); }
    void Unlock() override { m_Lock.Leave(); }
    bool IsComplete() override { return m_Complete; }
    double GetProgress() override { return m_Progress; }

    // Appends under the lock.
    void Append(const uint8_t* data, uint32_t size);
    void SetComplete(bool complete) { m_Complete = complete; }
    void SetProgress(double progress) { m_Progress = progress; }
    void SetRemainingTime(double seconds) { m_RemainingTime = seconds; }

private:
    CriticalSection m_Lock;
    std::vector<uint8_t> m_Bytes;
    double m_RemainingTime = 0.0;
    double m_Progress = 0.0;
    bool m_Complete = false;
};
