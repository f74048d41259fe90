#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// Starts the threads together (each spins until all are ready, so the calls
// overlap) and gathers what each call answered.
template <class Call> std::vector<int32_t> RunAtOnce(int threadCount, Call call)
{
    std::atomic<int> ready{0};
    std::vector<int32_t> results(size_t(threadCount), -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                ready.fetch_add(1);
                while (ready.load() < threadCount)
                {
                }
                results[size_t(t)] = call();
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    return results;
}
