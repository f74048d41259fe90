#pragma once

#include <atomic>
#include <cstdint>

// The linked generator shared by the materials linked together. The count
// changes atomically: queued generation records on the generator thread hold
// references too. The link pass fills in what the instance holds.
class GeneratorInstance
{
public:
    GeneratorInstance() = default;
    virtual ~GeneratorInstance() = default;
    GeneratorInstance(const GeneratorInstance&) = delete;
    GeneratorInstance& operator=(const GeneratorInstance&) = delete;

    void Retain() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    // The holder that drops the last reference destroys the instance.
    void Release();
    int32_t GetReferenceCount() const { return m_ReferenceCount.load(std::memory_order_acquire); }

protected:
    // Frees the instance; instances made in another way say how.
    virtual void Destroy();

private:
    std::atomic<int32_t> m_ReferenceCount{1};
};
