// Velocity sampling and the proximity grid beside DetourCrowd's: one
// adaptive sampling at the highest level for each of 10^5 members, each
// avoiding 8 circles, 4 sides (from lying capsules, which bring the circles)
// and 8 walls, against the peer's sampler with the same circles and the walls
// as its segments; and the grid rebuilt for 5,000 members with one
// neighbourhood query each.
#include "navigation/CrowdSimulation.h"
#include "navigation/VelocitySampler.h"
#include "peer/DetourPeerTable.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

// Times two pieces of crowd work, each as a pair of ours and the peer's fed from one source of
// data. Scene holds the same surroundings in two forms, capsules for our sampler and flat float
// lists for the peer, with the walls read by both. GridPoints does this for the grid pair through
// a fixed seed. The peer benchmarks fetch the function table first and leave with an error when it
// is not ready. The scene, the points and the peer's handles are made outside the timed loops.
constexpr int kMembers = 100000;
constexpr float kHorizon = 2.5f;
constexpr float kSpeed = 3.5f;
constexpr float kRadius = 0.5f;
constexpr int kGridMembers = 5000;
constexpr float kGridCell = 1.0f;
constexpr float kGridRange = 3.0f;

// Four lying capsules round the member, two points each.
struct Scene
{
    Vector3 capsules[4];
    std::vector<float> circles;   // the capsules' end circles, as the peer takes them
    std::vector<float> segments;  // the walls
    Scene()
    {
        const float place[4][2] = {{3.0f, 1.0f}, {-2.0f, 3.0f}, {1.0f, -3.0f}, {-3.0f, -2.0f}};
        for (int i = 0; i < 4; ++i)
        {
            capsules[i] = Vector3(place[i][0], 1.0f, place[i][1]);
            // The ends lie 0.75 to either side along x, which is 1.25 less 0.5 from the extents
            // that BM_OurSampleAdaptive gives AddCapsule. The capsule at (3, 1) thus yields
            // circles at (2.25, 1) and (3.75, 1). If one place changes, the other must follow, or
            // the two sides avoid different shapes.
            for (float end : {-0.75f, 0.75f})
                circles.insert(circles.end(), {place[i][0] + end, place[i][1], 0.2f, 0.0f, 0.5f});
        }
        for (int i = 0; i < 8; ++i)
        {
            // Walls on a ring of radius 6, facing the member.
            const float a0 = float(i) * 0.785398f, a1 = a0 + 0.6f;
            // A wall spans 0.6 of the 0.785 radians in an eighth of the ring, which leaves gaps
            // between walls. The larger angle goes first, so wall 0 runs from about (4.95, 3.39)
            // to (6, 0). Swapping the ends would turn the walls to face outwards.
            segments.insert(segments.end(), {6.0f * std::cos(a1), 6.0f * std::sin(a1), 6.0f * std::cos(a0),
                                             6.0f * std::sin(a0)});
        }
    }
};

void BM_OurSampleAdaptive(benchmark::State& state)
{
    const Scene scene;
    auto sampler = std::make_unique<VelocitySampler>();
    const CrowdObstacle obstacle = {};
    AvoidanceLevel level = kCrowdDefaultAvoidanceLevel;
    const Vector3 velocity(1.0f, 0.0f, 0.5f), desired(kSpeed, 0.0f, 0.0f);
    int64_t scored = 0;
    for (auto _ : state)
    {
        for (int m = 0; m < kMembers; ++m)
        {
            // Begin and the adding of obstacles are inside the timed loop, so their cost counts
            // for each member along with the sampling.
            sampler->Begin(Vector3::Zero, kRadius, 2.0f);
            for (const Vector3& at : scene.capsules)
            {
                CrowdObstacle o = obstacle;
                o.position = at;
                sampler->AddCapsule(o, Vector3(0.5f, 1.25f, 0.5f), Vector3(1, 0, 0), Vector3(0.2f, 0, 0));
            }
            for (size_t s = 0; s < scene.segments.size(); s += 4)
                sampler->AddWall(Vector3(scene.segments[s], 0, scene.segments[s + 1]),
                                 Vector3(scene.segments[s + 2], 0, scene.segments[s + 3]));
            Vector3 out;
            scored += sampler->SampleAdaptive(velocity, desired, kRadius, 2.0f, kSpeed, out, kHorizon, level);
            benchmark::DoNotOptimize(out);
        }
    }
    // These counts are what the last member's pass left in the sampler, so the check adds nothing
    // to the timed loop.
    if (sampler->GetCircleCount() != 8 || sampler->GetSideCount() != 4 || sampler->GetWallCount() != 8)
        state.SkipWithError("the scene is not 8 circles, 4 sides and 8 walls");
    // An inverted rate gives seconds per candidate: 10^8 candidates in 2 s show as 20 ns. The two
    // sides can then be compared even if they score different numbers of candidates.
    state.counters["candidates"] = benchmark::Counter(double(scored), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_OurSampleAdaptive)->Unit(benchmark::kMillisecond);

void BM_PeerSampleAdaptive(benchmark::State& state)
{
    const DetourPeerTable& peer = GetDetourPeer();
    if (!peer.ready)
    {
        state.SkipWithError("the Detour peer is not available");
        return;
    }
    const Scene scene;
    void* query = peer.createAvoidance(8, 8);
    // The same vectors as in BM_OurSampleAdaptive, given as x and z without y.
    const float velocity[2] = {1.0f, 0.5f}, desired[2] = {kSpeed, 0.0f};
    long scored = 0;
    // The member count goes into the call, so the table is entered once per iteration and not once
    // per member.
    for (auto _ : state)
        scored += peer.sampleAdaptive(query, scene.circles.data(), 8, scene.segments.data(), 8, velocity, desired,
                                      kSpeed, kRadius, kHorizon, kMembers);
    peer.freeAvoidance(query);
    state.counters["candidates"] = benchmark::Counter(double(scored), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_PeerSampleAdaptive)->Unit(benchmark::kMillisecond);

std::vector<float> GridPoints()
{
    std::mt19937 random(17);
    // The fixed seed gives both grid benchmarks the same points, stored as pairs: member i is at
    // 2i and 2i + 1.
    std::uniform_real_distribution<float> place(0.0f, 150.0f);
    std::vector<float> points(2 * kGridMembers);
    for (float& p : points)
        p = place(random);
    return points;
}

void BM_OurProximityGrid(benchmark::State& state)
{
    const std::vector<float> points = GridPoints();
    ProximityGrid grid;
    if (!grid.Init(kGridMembers * 4))
    {
        state.SkipWithError("the grid did not allocate");
        return;
    }
    uint16_t ids[32];
    int64_t found = 0;
    for (auto _ : state)
    {
        grid.Clear(kGridCell, kGridCell);
        // An item's box is 1 m wide on cells of 1 m, so it reaches into two columns and two rows.
        // That makes four cells a member, in line with the factor 4 given to Init.
        for (int i = 0; i < kGridMembers; ++i)
            grid.AddItem(uint16_t(i), points[2 * i] - kRadius, points[2 * i + 1] - kRadius, points[2 * i] + kRadius,
                         points[2 * i + 1] + kRadius);
        // The query box reaches 3.5 to each side of the point, so it also covers the member's own
        // box. One query returns at most 32 ids.
        const float r = kRadius + kGridRange;
        for (int i = 0; i < kGridMembers; ++i)
            found += grid.QueryItems(points[2 * i] - r, points[2 * i + 1] - r, points[2 * i] + r,
                                     points[2 * i + 1] + r, ids, 32);
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_OurProximityGrid)->Unit(benchmark::kMicrosecond);

void BM_PeerProximityGrid(benchmark::State& state)
{
    const DetourPeerTable& peer = GetDetourPeer();
    if (!peer.ready)
    {
        state.SkipWithError("the Detour peer is not available");
        return;
    }
    const std::vector<float> points = GridPoints();
    void* grid = peer.createGrid(kGridMembers * 4, kGridCell);
    long found = 0;
    for (auto _ : state)
        found += peer.gridRebuildAndQuery(grid, points.data(), kGridMembers, kRadius, kGridRange);
    benchmark::DoNotOptimize(found);
    peer.freeGrid(grid);
}
BENCHMARK(BM_PeerProximityGrid)->Unit(benchmark::kMicrosecond);

} // namespace
