// Reading a particle system with the binary reader, the byte-swapped reader
// and the layout-tree reader. Whatever the input: no crash, the playback
// settings and the spawn rate's lie inside their limits after the read, a pre-warmed system loops
// and never waits, the reads that update the state mark it, and the system
// writes back.
#include "FuzzSupport.h"
#include "ParticleFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "particles/system/ParticleSystem.h"

namespace
{

void Check(ParticleSystem& system)
{
    const PlaybackModule& p = *system.playback;
    FUZZ_CHECK(p.duration >= kMinParticleDuration && p.duration <= kMaxParticleDuration);
    FUZZ_CHECK(p.simulationSpeed >= 0.0f && p.simulationSpeed <= kMaxParticleSimulationSpeed);
    FUZZ_CHECK(p.startDelay.scalar >= 0.0f);
    FUZZ_CHECK(!p.prewarm || p.looping);
    if (p.prewarm)
        FUZZ_CHECK(p.startDelay.scalar == 0.0f && p.startDelay.mode == int16_t(ParticleCurveMode::Constant));
    // The counting reads only the four burst slots.
    const SpawnRateModule& rate = system.spawnRate;
    FUZZ_CHECK(rate.burstCount >= 0 && rate.burstCount <= kSpawnRateBurstSlots);
    FUZZ_CHECK(rate.rateOverTime.scalar >= 0.0f && rate.rateOverDistance.scalar >= 0.0f);
    FUZZ_CHECK(system.particles && system.particles->GetCount() == 0);
    FUZZ_CHECK(system.listIndex == -1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = StartParticleFuzzWorld();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ReadCheckAndWrite<ParticleSystem>(
        [&](ParticleSystem& s)
        {
            ReadWith(bytes, [&](auto& r) { s.Transfer(r); });
            FUZZ_CHECK(s.state->proceduralInvalid);
            FUZZ_CHECK(s.state->procedural == s.IsProcedural());
        },
        Check);
    ReadCheckAndWrite<ParticleSystem>(
        [&](ParticleSystem& s)
        { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { s.Transfer(r); }, kTransferSwapBytes); },
        Check);
    ReadCheckAndWrite<ParticleSystem>(
        [&](ParticleSystem& s)
        {
            ReadByName(s, bytes, 0);
            FUZZ_CHECK(s.state->proceduralInvalid);
        },
        Check);
    return 0;
}
