#pragma once

#include "resources/procedural/GeneratorLibrary.h"

#include <atomic>
#include <cstdint>

// The linked generator shared by the materials linked together. The count
// changes atomically: queued generation records on the generator thread hold
// references too. A new instance holds one reference, its maker's; the link
// pass fills in what the instance holds.
class GeneratorInstance
{
public:
    GeneratorInstance() = default;
    virtual ~GeneratorInstance() = default;
    GeneratorInstance(const GeneratorInstance&) = delete;
    GeneratorInstance& operator=(const GeneratorInstance&) = delete;

    void Retain() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    void AddUser() { Retain(); }
    // The holder that drops the last reference destroys the instance.
    void Release();
    int32_t GetReferenceCount() const { return m_ReferenceCount.load(std::memory_order_acquire); }

    // No data, no handle, level 0 and base level 4.
    void Init();
    // 0..3 give levels 1, 2, 3, 3; any other value level 0.
    void SetBaseLevel(int32_t value);
    void BeginInFlight() { inFlight.fetch_add(1, std::memory_order_acq_rel); }
    void EndInFlight() { inFlight.fetch_sub(1, std::memory_order_acq_rel); }

    // The linked data the generator instance was made from.
    const void* linkedData = nullptr;
    GeneratorHandle handle = 0;
    // Records that got the instance and whose images are not integrated yet.
    std::atomic<int32_t> inFlight{0};
    // Set when the linked data is a block of the package data, which frees it.
    uint8_t dataNotOwned = 0;
    int32_t level = 0;
    int32_t baseLevel = 4;

protected:
    // Frees the instance; instances made in another way say how.
    virtual void Destroy();

private:
    std::atomic<int32_t> m_ReferenceCount{1};
};
