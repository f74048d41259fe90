#pragma once

#include <atomic>
#include <cstdint>

// A recorded run of device records, closed by the end-of-list record, that can
// be played any number of times. The player and the render thread each hold a
// reference while they use it; the last release frees it.
class CommandList
{
public:
    // Copies the recorded bytes; null when memory runs out.
    static CommandList* Create(const void* data, uint32_t size);
    void AddReference() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    uint8_t* GetData() const { return m_Data; }
    uint32_t GetSize() const { return m_Size; }

private:
    CommandList() = default;
    ~CommandList() = default;

    std::atomic<int32_t> m_References{1};
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
};
