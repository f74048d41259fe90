#pragma once

#include <atomic>
#include <cstdint>

// Gives each thread that asks an index of its own among 64, the same for the
// thread's life, and takes it back when the thread ends, so that per-thread
// slots of a structure are written by their owner alone. A thread past the
// 64, and one that asks again while it ends after giving its index back, gets
// kNoThreadIndex. Each Tag is a pool of its own.
constexpr uint32_t kNoThreadIndex = ~0u - 1;

template <class Tag> class ThreadIndexPool
{
public:
    static constexpr uint32_t kCapacity = 64;
    // Before its first Current the thread's index reads as this.
    static constexpr uint32_t kUnassigned = ~0u;

    // The calling thread's index, taken on its first call.
    static uint32_t Current()
    {
        uint32_t index = t_Index;
        if (__builtin_expect(index == kUnassigned, 0))
            t_Index = index = Take();
        return index;
    }
    // The index without taking one: kUnassigned, kNoThreadIndex or below 64.
    static uint32_t Peek() { return t_Index; }

private:
    struct Release
    {
        bool armed = false;
        ~Release()
        {
            if (armed && t_Index < kCapacity)
                s_Taken.fetch_and(~(uint64_t(1) << t_Index), std::memory_order_release);
            t_Index = kNoThreadIndex;
        }
    };

    static uint32_t Take()
    {
        uint64_t taken = s_Taken.load(std::memory_order_relaxed);
        while (taken != ~uint64_t(0))
        {
            const uint32_t index = uint32_t(__builtin_ctzll(~taken));
            if (s_Taken.compare_exchange_weak(taken, taken | (uint64_t(1) << index), std::memory_order_acquire))
            {
                t_Release.armed = true;
                return index;
            }
        }
        return kNoThreadIndex;
    }

    static inline std::atomic<uint64_t> s_Taken{0};
    static inline thread_local uint32_t t_Index = kUnassigned;
    static inline thread_local Release t_Release;
};
