#pragma once

#include <atomic>
#include <cstdint>

// Generates procedural materials in steps on the main thread. Its work counters
// are above 0 while anything is pending.
class GeneratedMaterialManager
{
public:
    bool IsBusy() const;
    // One main-thread step; flag bit 0 comes from the loader step's flags.
    void Step(uint32_t flags);
    // A preload or scene load began.
    void NoteLoadStarted() { m_LoadCount.fetch_add(1, std::memory_order_acq_rel); }
    int32_t GetLoadCount() const { return m_LoadCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_LoadCount{0};
    std::atomic<int32_t> m_Pending{0};
    std::atomic<int32_t> m_Generating{0};
};

// Null while no procedural material subsystem is present.
GeneratedMaterialManager* GetGeneratedMaterialManager();
void SetGeneratedMaterialManager(GeneratedMaterialManager* manager);
