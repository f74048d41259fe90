/*
 * Sets the cost of advancing ten thousand animation states, with wrapping and events, against the
 * bare arithmetic of moving and wrapping the same times. StateWorld owns the clip, the player and
 * the states, and builds them before the timed loop. Both loops use the speeds of SpeedOf and the
 * same frame step, so the difference between their figures is what the states do beyond that
 * arithmetic.
 */
#include "animation/clips/ClipAsset.h"
#include "animation/player/ClipPlayer.h"
#include "animation/player/LegacyAnimationState.h"
#include "object/Behaviour.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

// The legacy states' advance beside its peer: 10,000 looping states of a
// one-second clip with four events, 60 advances a second, the events going to
// a player whose entity receives nothing; against a plain loop that moves the
// same times and wraps them with std::fmod. Figures are per state.

namespace
{

constexpr int kStates = 10000;
constexpr double kFrame = 1.0 / 60.0;

void InitClasses()
{
    // Runs once per process although each StateWorld asks for it; the benchmark may be entered
    // several times.
    static const bool ready = []
    {
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterAssetClass();
        RegisterBehaviourClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        RegisterClass<ClipPlayer>({kClipPlayerClassId, "ClipPlayer"});
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    (void)ready;
}

float SpeedOf(int i)
{
    // Spreads the speeds from 0.5 to 1.5 in steps of 0.01: i = 0 gives 0.5, i = 50 gives 1.0, i =
    // 100 gives 1.5 and i = 101 starts over. The states drift apart, so they do not all wrap or
    // reach an event in the same frame.
    return 0.5f + float(i % 101) / 100.0f;
}

struct StateWorld
{
    StateWorld()
    {
        InitClasses();
        clip = static_cast<ClipAsset*>(CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        clip->SetLegacy(true);
        clip->floatCurves.resize(1);
        // Two keys one second apart give the clip its length, which the peer mirrors with its fmod
        // by 1.0.
        const Keyframe keys[] = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 1.0f)};
        clip->floatCurves[0].curve.SetKeys(keys, 2);
        clip->events.resize(4);
        const float times[] = {0.1f, 0.35f, 0.6f, 0.85f};
        for (uint32_t e = 0; e < 4; ++e)
        {
            clip->events[e].time = times[e];
            clip->events[e].functionName = "OnStep";
        }
        // Follows the curve set-up and precedes the Init of the states, so that they start from a
        // clip whose range is up to date.
        clip->ResetRange();
        player = static_cast<ClipPlayer*>(
            CreateObjectOfType(ClipPlayer::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        states = std::make_unique<LegacyAnimationState[]>(kStates);
        for (int i = 0; i < kStates; ++i)
        {
            states[i].Init("walk", clip, 0.0, kClipWrapLoop, false);
            states[i].SetSpeed(SpeedOf(i));
        }
    }
    ~StateWorld()
    {
        // The states go first because they were initialised with the clip, which must not vanish
        // before them.
        states.reset();
        DestroySceneObject(player);
        DestroySceneObject(clip);
    }
    ClipAsset* clip = nullptr;
    ClipPlayer* player = nullptr;
    std::unique_ptr<LegacyAnimationState[]> states;
};

void BM_LegacyStateAdvance(benchmark::State& bench)
{
    StateWorld world;
    double now = 0.0;
    int64_t fired = 0;
    for (auto _ : bench)
    {
        // Advance takes the absolute time, not a step, so now keeps growing through the whole run.
        now += kFrame;
        for (int i = 0; i < kStates; ++i)
            world.states[i].Advance(now, world.player);
        benchmark::DoNotOptimize(world.states[kStates - 1].GetWrappedTime());
        ++fired;
    }
    bench.SetItemsProcessed(bench.iterations() * kStates);
    // An inverted rate, so the counter holds seconds per state: an iteration of 200 us over 10000
    // states comes out as 20 ns.
    bench.counters["ns_per_state"] = benchmark::Counter(double(bench.iterations()) * kStates,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    (void)fired;
}
BENCHMARK(BM_LegacyStateAdvance)->Unit(benchmark::kMicrosecond);

// The peer: the same times moved by the same speeds and wrapped into the clip.
void BM_FmodWrapPeer(benchmark::State& bench)
{
    std::vector<double> time(kStates, 0.0);
    std::vector<float> wrapped(kStates, 0.0f);
    std::vector<float> speed(kStates);
    for (int i = 0; i < kStates; ++i)
        speed[size_t(i)] = SpeedOf(i);
    double last = 0.0;
    double now = 0.0;
    for (auto _ : bench)
    {
        now += kFrame;
        const float elapsed = float(now - last);
        last = now;
        for (int i = 0; i < kStates; ++i)
        {
            // The step is computed in float but summed in double, so small steps are not lost as
            // the total grows. The total itself is never wrapped.
            time[size_t(i)] += double(speed[size_t(i)] * elapsed);
            // Speeds and steps are positive, so the argument is never negative and fmod leaves
            // just the fraction: 2.25 becomes 0.25.
            wrapped[size_t(i)] = float(std::fmod(time[size_t(i)], 1.0));
        }
        benchmark::DoNotOptimize(wrapped.data());
        // Makes the compiler treat the stored results as read, so the writes of each iteration
        // have to happen.
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations() * kStates);
    bench.counters["ns_per_state"] = benchmark::Counter(double(bench.iterations()) * kStates,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FmodWrapPeer)->Unit(benchmark::kMicrosecond);

} // namespace
