/*
 * Times one refresh of the tracked-node table from a callback that reports 16 fixed nodes, against
 * the same steps on a string-keyed std::map. FillRecords has to run before either loop, since the
 * callback copies from the shared records. Each update reads nodes until the callback returns 0,
 * and the peer then derives the centre eye from the two eyes and drops nodes that were not
 * reported.
 */
#include "core/memory/Allocation.h"
#include "vr/TrackedNodes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// One update of the tracked-node table with 16 nodes reported (the two eyes
// among them), against the same work on a std::map keyed by std::string.

namespace
{

constexpr int32_t kNodes = 16;
GannetVrNodeRecord s_Records[kNodes];

void FillRecords()
{
    for (int32_t i = 0; i < kNodes; ++i)
    {
        GannetVrNodeRecord& record = s_Records[i];
        std::memset(&record, 0, sizeof record);
        if (i == 0)
            std::snprintf(record.name, sizeof record.name, "%s", kVrLeftEyeNode);
        else if (i == 1)
            std::snprintf(record.name, sizeof record.name, "%s", kVrRightEyeNode);
        else
            std::snprintf(record.name, sizeof record.name, "Tracker%02d", int(i));
        record.position[0] = float(i);
        // A w of 1 with the rest zero is the identity rotation.
        record.rotation[3] = 1.0f;
    }
}

// Copies out the record at index and returns 1; returning 0 past the last one ends the caller's
// enumeration.
int32_t ReportNode(int32_t index, GannetVrNodeRecord* out)
{
    if (index >= kNodes)
        return 0;
    *out = s_Records[index];
    return 1;
}

void BM_TrackedNodesUpdate(benchmark::State& state)
{
    InitMemoryManager();
    FillRecords();
    GannetVrDeviceTable table;
    std::memset(&table, 0, sizeof table);
    table.trackedNode = ReportNode;
    TrackedNodes nodes(&table);
    for (auto _ : state)
    {
        nodes.Update();
        benchmark::DoNotOptimize(nodes.FindNode(kVrCenterEyeNode));
    }
}
BENCHMARK(BM_TrackedNodesUpdate);

struct PeerNode
{
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    bool updated = false;
};

void BM_StdMapNodesUpdate(benchmark::State& state)
{
    FillRecords();
    std::map<std::string, PeerNode> nodes;
    // The volatile pointer is reloaded for each call, so the compiler cannot inline ReportNode
    // into the loop.
    int32_t (*volatile report)(int32_t, GannetVrNodeRecord*) = ReportNode;
    for (auto _ : state)
    {
        GannetVrNodeRecord record;
        for (int32_t index = 0; report(index, &record); ++index)
        {
            // strnlen keeps the read inside the array even if a name fills it without a
            // terminator.
            PeerNode& node = nodes[std::string(record.name, strnlen(record.name, sizeof record.name))];
            std::memcpy(node.position, record.position, sizeof node.position);
            std::memcpy(node.rotation, record.rotation, sizeof node.rotation);
            node.updated = true;
        }
        // operator[] creates a missing entry, as it does for the centre eye on the first pass.
        // Inserting into a std::map leaves existing references valid, so left and right stay
        // usable.
        PeerNode& left = nodes[kVrLeftEyeNode];
        PeerNode& right = nodes[kVrRightEyeNode];
        PeerNode& centre = nodes[kVrCenterEyeNode];
        float dot = 0;
        for (int i = 0; i < 4; ++i)
            dot += left.rotation[i] * right.rotation[i];
        float length = 0;
        for (int i = 0; i < 4; ++i)
        {
            // q and -q are the same rotation, so the right eye is negated when the dot product is
            // negative; otherwise the sum could nearly cancel. Two identities add up to w = 2, and
            // dividing by the length of 2 gives the identity again.
            centre.rotation[i] = left.rotation[i] + (dot < 0 ? -right.rotation[i] : right.rotation[i]);
            length += centre.rotation[i] * centre.rotation[i];
        }
        length = std::sqrt(length);
        for (int i = 0; i < 4; ++i)
            centre.rotation[i] /= length;
        // The midpoint of the eyes: x of 0 and 1 gives 0.5.
        for (int i = 0; i < 3; ++i)
            centre.position[i] = (left.position[i] + right.position[i]) * 0.5f;
        // The callback does not report the centre eye, so without this mark the sweep below would
        // erase it.
        left.updated = right.updated = centre.updated = true;
        // Erases entries not marked in this update and clears the mark on the rest for the next
        // one. erase returns the next iterator, so the loop advances by itself only when it keeps
        // a node.
        for (auto it = nodes.begin(); it != nodes.end();)
        {
            if (!it->second.updated)
                it = nodes.erase(it);
            else
            {
                it->second.updated = false;
                ++it;
            }
        }
        benchmark::DoNotOptimize(nodes.find(kVrCenterEyeNode));
    }
}
BENCHMARK(BM_StdMapNodesUpdate);

} // namespace
