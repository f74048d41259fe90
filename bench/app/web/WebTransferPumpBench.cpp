// One frame of the web-request module's pump over 100 idle script download
// handlers (each Poll finds nothing arrived and answers false), beside a loop
// that calls 100 empty virtual functions.
#include "../../physics/BenchMemory.h"
#include "network/ScriptDownloadHandler.h"
#include "app/web/WebTransferModule.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kHandlers = 100;

class IdleHandler final : public ScriptDownloadHandler
{
};

void BM_PumpIdleHandlers(benchmark::State& state)
{
    EnsureMemoryManager();
    std::vector<std::unique_ptr<IdleHandler>> handlers;
    for (int i = 0; i < kHandlers; ++i)
    {
        handlers.push_back(std::make_unique<IdleHandler>());
        handlers.back()->Attach();
    }
    for (auto _ : state)
        PumpScriptDownloadHandlers();
    state.SetItemsProcessed(state.iterations() * kHandlers);
    handlers.clear();
}
BENCHMARK(BM_PumpIdleHandlers);

// The peer: 100 objects of two classes behind one base, so the calls stay indirect.
struct Polled
{
    virtual ~Polled() = default;
    virtual bool Poll() = 0;
};
struct EmptyA final : Polled
{
    bool Poll() override { return false; }
};
struct EmptyB final : Polled
{
    bool Poll() override { return false; }
};

void BM_EmptyVirtualCalls(benchmark::State& state)
{
    std::vector<std::unique_ptr<Polled>> objects;
    for (int i = 0; i < kHandlers; ++i)
        objects.push_back(i % 2 ? std::unique_ptr<Polled>(new EmptyA) : std::unique_ptr<Polled>(new EmptyB));
    std::vector<Polled*> raw;
    for (auto& o : objects)
        raw.push_back(o.get());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(raw.data());
        int done = 0;
        for (Polled* p : raw)
            done += p->Poll();
        benchmark::DoNotOptimize(done);
    }
    state.SetItemsProcessed(state.iterations() * kHandlers);
}
BENCHMARK(BM_EmptyVirtualCalls);

} // namespace
