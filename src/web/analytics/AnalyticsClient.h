#pragma once

#include <atomic>
#include <cstdint>

// The object through which game code and the engine send analytics events. It
// is reference counted: the count starts at 1, and the last Release destroys
// it and frees it with the analytics memory category.
class AnalyticsClient
{
public:
    AnalyticsClient() = default;
    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    void Start();
    void Retain() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    bool IsStarted() const { return m_Started; }
    int32_t GetReferenceCount() const { return m_References.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_References{1};
    bool m_Started = false;
};
