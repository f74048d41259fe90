#include "particles/bindings/ParticleBindingFrame.h"
#include "particles/bindings/ParticleCurveScriptForms.h"
#include "particles/ParticleBenchWorld.h"
#include "particles/system/ParticleSystem.h"
#include "resources/objects/ComponentCreation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// What the particle bindings do per call, beside their peers: the particle
// array read and replace of 10000 particles (the records the script arrays
// hold) against a memcpy of the same 1.2 MB; a module setter with no update
// job running (the wait's fast path), in ns per call; and the round trip of
// a three-key curve through its script record.

namespace
{

bool Smoke()
{
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}

uint32_t Count()
{
    return Smoke() ? 256 : 10000;
}

ParticleSystem* MakeSystem()
{
    EnsureParticleWorld();
    auto* system = static_cast<ParticleSystem*>(
        CreateObjectOfType(ParticleSystem::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    system->spawnValues->maxParticles = 1 << 20;
    system->shape.enabled = false;
    return system;
}

std::vector<ScriptParticle> Records(uint32_t n)
{
    std::vector<ScriptParticle> records(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        ScriptParticle& r = records[i];
        r = ScriptParticle{};
        r.position[0] = float(i);
        r.size[0] = r.size[1] = r.size[2] = 1.0f;
        r.color = PackedColor(255, 255, 255, 255);
        r.remainingLifetime = 2.0f;
        r.startLifetime = 4.0f;
        r.randomSeed = i;
    }
    return records;
}

void BM_GetParticles(benchmark::State& state)
{
    ParticleSystem* system = MakeSystem();
    const uint32_t n = Count();
    std::vector<ScriptParticle> records = Records(n);
    system->SetParticles(records.data(), int32_t(n));
    for (auto _ : state)
    {
        system->particles->ReadRecords(records.data(), n, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * int64_t(sizeof(ScriptParticle)));
    DestroySceneObject(system);
}
BENCHMARK(BM_GetParticles)->Unit(benchmark::kMicrosecond);

void BM_SetParticles(benchmark::State& state)
{
    ParticleSystem* system = MakeSystem();
    const uint32_t n = Count();
    const std::vector<ScriptParticle> records = Records(n);
    for (auto _ : state)
    {
        system->SetParticles(records.data(), int32_t(n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * int64_t(sizeof(ScriptParticle)));
    DestroySceneObject(system);
}
BENCHMARK(BM_SetParticles)->Unit(benchmark::kMicrosecond);

void BM_ParticlesMemcpyPeer(benchmark::State& state)
{
    const uint32_t n = Count();
    const std::vector<ScriptParticle> source = Records(n);
    std::vector<ScriptParticle> target(n);
    for (auto _ : state)
    {
        std::memcpy(static_cast<void*>(target.data()), source.data(), n * sizeof(ScriptParticle));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * int64_t(sizeof(ScriptParticle)));
}
BENCHMARK(BM_ParticlesMemcpyPeer)->Unit(benchmark::kMicrosecond);

// A module handle as scripts pass it: a wrapper whose native field holds the system.
void BM_ModuleSetter(benchmark::State& state)
{
    ParticleSystem* system = MakeSystem();
    alignas(16) unsigned char wrapper[64] = {};
    void* native = system;
    std::memcpy(wrapper + kScriptWrapperNativeOffset, &native, sizeof native);
    ScriptObject* handle = reinterpret_cast<ScriptObject*>(wrapper);
    float value = 0.0f;
    for (auto _ : state)
    {
        value += 1.0f;
        RunModuleSetter(handle, [&](ParticleSystem& s) { s.light->lightFraction = value; });
    }
    benchmark::DoNotOptimize(system->light->lightFraction);
    state.SetItemsProcessed(int64_t(state.iterations()));
    DestroySceneObject(system);
}
BENCHMARK(BM_ModuleSetter)->Unit(benchmark::kNanosecond);

// Set and get of a three-key curve (the script objects of the get need a
// running script runtime; without one the record keeps null references).
void BM_CurveRoundTrip(benchmark::State& state)
{
    KeyframeCurve keys;
    const Keyframe three[] = {{0.0f, 0.0f, 1.0f, 1.0f}, {0.5f, 2.0f, 0.0f, 0.0f}, {1.0f, 1.0f, -1.0f, -1.0f}};
    keys.SetKeys(three, 3);
    alignas(16) unsigned char wrapper[64] = {};
    void* native = &keys;
    std::memcpy(wrapper + kScriptWrapperNativeOffset, &native, sizeof native);
    ScriptParticleCurve in{};
    in.mode = int32_t(ParticleCurveMode::Curve);
    in.curveMultiplier = 2.0f;
    in.maxCurve = reinterpret_cast<ScriptObject*>(wrapper);
    ParticleCurve curve;
    for (auto _ : state)
    {
        SetParticleCurveFromScript(in, curve);
        ScriptParticleCurve out{};
        GetParticleCurveForScript(curve, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CurveRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
