/*
 * Pairs library operations on blobs with simpler peers over equal input. The two run data
 * benchmarks each build a RunData fixture and copy it, one through the flat writer and one through
 * DeepCopy; the two rig benchmarks both start from the bytes that StoredRig produces. Fixtures are
 * made before the timed loops, so the loops hold just the copy or the read, along with any
 * allocation it needs. The blob-side runs also report a byte count, against which their times can
 * be read.
 */
#include "../../../tests/object/serialize/BinaryTestSupport.h"

#include "animation/definitions/FlatRunData.h"
#include "animation/definitions/StoredPoseBlobs.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/pose/PoseConversions.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The flat copy of a controller's run data of 8 machines through the blob
// writer against a deep copy of the same records into std::vectors; the
// binary read of a rig of a 60-node skeleton, two poses and a humanoid
// description against memcpy of its stored bytes.

namespace
{

constexpr uint32_t kMachines = 8;

struct RunData
{
    HeapBlobAllocator& heap = GetHeapBlobAllocator();
    ControllerRunData* run = nullptr;

    // Works from the parts upwards, because each Create call takes finished pieces: the schema,
    // the machines and the layers come before the controller, and the run data is made from the
    // controller.
    RunData()
    {
        ValueArraySchema* schema = ValueArraySchema::Create(kValueFloat, 12, heap);
        // Entry i refers to value i, so the twelve floats map one to one.
        for (uint32_t i = 0; i < 12; ++i)
            schema->entries[i].index = i;
        std::vector<const StateMachineDef*> machines;
        for (uint32_t i = 0; i < kMachines; ++i)
            machines.push_back(CreateStateMachineDefinition(nullptr, 0, 0, nullptr, 0, nullptr, 0, 2, heap));
        std::vector<const LayerDef*> layers;
        for (uint32_t i = 0; i < kMachines; ++i)
            layers.push_back(LayerDef::Create(i, 0, heap));
        ControllerDef* controller =
            ControllerDef::Create(kMachines, layers.data(), kMachines, machines.data(), schema, nullptr, heap);
        run = ControllerRunData::Create(*controller, heap);
    }
};

// The peer: the same records copied part by part into owning containers.
struct MachineState
{
    // The three array sizes match the brace list in DeepCopy, 6 * 4 + 12 * 4 + 8 = 80 bytes. A
    // field added there needs its array enlarged here.
    int32_t states[6];
    float times[12];
    uint8_t bytes[8];
};
struct DeepRunData
{
    std::vector<MachineState> machines;
    std::vector<std::vector<float>> machineWeights;
    std::vector<float> layerWeights;
    std::vector<float> floats;
    std::vector<int32_t> integers;
    std::vector<uint8_t> booleans;
    std::vector<Float4> vectors;
};

// Replaces whatever out held: the outer vectors are resized before the loop, so the references
// taken inside it stay valid, and the rest is assigned.
void DeepCopy(const ControllerRunData& run, DeepRunData& out)
{
    out.machines.resize(run.stateMachines.count);
    out.machineWeights.resize(run.stateMachines.count);
    for (uint32_t i = 0; i < run.stateMachines.count; ++i)
    {
        const StateMachineRunData& machine = *run.stateMachines[i].Get();
        MachineState& to = out.machines[i];
        // Names each field rather than copying the record as bytes, since motionSetWeights is an
        // array that needs its own copy below. The closing 0 fills the eighth byte.
        to = MachineState{{machine.currentState, machine.nextState, machine.previousState, machine.transitionIndex,
                           machine.transitionSource, machine.transitionFlags},
                          {machine.currentTime, machine.nextTime, machine.currentDuration, machine.nextDuration,
                           machine.previousDuration, machine.currentSpeedMultiplier, machine.nextSpeedMultiplier,
                           machine.reserved, machine.transitionSourceTime, machine.transitionProgress,
                           machine.transitionDuration, machine.transitionOffset},
                          {machine.interruptedLayout, machine.inTransition, machine.notInterruptible,
                           machine.transitionStarted, machine.fixedDuration, machine.stateChanged, machine.rebindClips,
                           0}};
        out.machineWeights[i].assign(machine.motionSetWeights.begin(), machine.motionSetWeights.end());
    }
    out.layerWeights.assign(run.layerWeights.begin(), run.layerWeights.end());
    const ValueArray& values = *run.values.Get();
    out.floats.assign(values.floats.begin(), values.floats.end());
    out.integers.assign(values.integers.begin(), values.integers.end());
    out.booleans.assign(values.booleans.begin(), values.booleans.end());
    // Positions, quaternions and scales share one vector in that order. The first call must be
    // assign, which discards old contents, and the next two must append.
    out.vectors.assign(values.positions.begin(), values.positions.end());
    out.vectors.insert(out.vectors.end(), values.quaternions.begin(), values.quaternions.end());
    out.vectors.insert(out.vectors.end(), values.scales.begin(), values.scales.end());
}

void BM_FlatRunDataCopy(benchmark::State& state)
{
    RunData data;
    const FlatBlobTarget target{};
    BlobBytes blob(MemoryCategory::Default);
    // One writer for every copy, as a caller that clones run data repeatedly keeps it.
    BlobWriter writer(blob, 0, FlatBlobPlatform(target));
    for (auto _ : state)
    {
        // Empties the blob before each write, so that no pass starts with the previous copy's
        // bytes in it.
        blob.ResizeUninitialized(0);
        WriteFlat(writer, *data.run, target);
        benchmark::DoNotOptimize(blob.data());
    }
    // The size has to be read before Free releases the blob.
    state.counters["bytes"] = double(blob.size());
    blob.Free();
}
BENCHMARK(BM_FlatRunDataCopy);

void BM_DeepRunDataCopyPeer(benchmark::State& state)
{
    RunData data;
    for (auto _ : state)
    {
        // Declared inside the loop, so allocating and freeing its vectors counts towards each
        // copy, whereas the flat run keeps its blob and writer across iterations.
        DeepRunData copy;
        DeepCopy(*data.run, copy);
        benchmark::DoNotOptimize(copy.machines.data());
    }
}
BENCHMARK(BM_DeepRunDataCopyPeer);

// The rig is built in local pages and written out before they go away; the returned bytes are all
// that outlives the call.
std::vector<uint8_t> StoredRig()
{
    PagedBlobAllocator pages;
    RigDescription* rig = CreateRigDescription(pages, 16);
    Skeleton* skeleton = CreateSkeleton(60, 20, pages);
    for (uint32_t i = 0; i < 60; ++i)
    {
        // The nodes form a single chain: node 0 gets parent -1 and is the root, node 5 hangs under
        // node 4.
        skeleton->nodes[i].parent = int32_t(i) - 1;
        // The first 20 nodes take axes 0 to 19, matching the 20 passed to CreateSkeleton; the
        // other 40 hold -1 for none.
        skeleton->nodes[i].axes = i < 20 ? int32_t(i) : -1;
        skeleton->ids[i] = 1000 + i;
    }
    rig->skeleton.Set(skeleton);
    // Both poses are made from the skeleton, so it must be complete in size before them.
    rig->defaultPose.Set(CreateSkeletonPose(*skeleton, pages));
    rig->secondPose.Set(CreateSkeletonPose(*skeleton, pages));
    HumanoidDescription* humanoid = CreateHumanoidDescription(pages);
    Skeleton* human = CreateSkeleton(24, 0, pages);
    for (uint32_t i = 0; i < 24; ++i)
    {
        human->nodes[i].parent = int32_t(i) - 1;
        // Reuses the ids of the main skeleton's first 24 nodes, 1000 to 1023, and maps bone i to
        // node i.
        human->ids[i] = 1000 + i;
        humanoid->boneNodes[i] = int32_t(i);
    }
    humanoid->skeleton.Set(human);
    humanoid->defaultPose.Set(CreateSkeletonPose(*human, pages));
    rig->humanoid.Set(humanoid);
    return WriteWith(
        [&](BinaryWriter& w)
        {
            // The allocator is given to the writer before the transfer starts, as the read
            // benchmark does with its reader.
            w.SetBlobAllocator(&pages);
            TransferRigDescription(w, *rig, "m_Rig");
        });
}

void BM_RigDescriptionBinaryRead(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = StoredRig();
    // The block source reads from a DynamicArray, so the bytes are converted once, outside the
    // timing.
    DynamicArray<uint8_t> array = ToArray(bytes);
    for (auto _ : state)
    {
        // Fresh pages for each read, so the time covers allocating the records as well as decoding
        // them.
        PagedBlobAllocator pages;
        RigDescription* rig = CreateRigDescription(pages, 16);
        ByteArrayBlockSource source(array);
        BinaryReader reader;
        reader.SetBlobAllocator(&pages);
        reader.Init(&source, 0, array.size());
        TransferRigDescription(reader, *rig, "m_Rig");
        reader.End();
        benchmark::DoNotOptimize(rig->skeleton.Get());
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_RigDescriptionBinaryRead);

void BM_RigDescriptionMemcpyPeer(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = StoredRig();
    // The destination is allocated once, so the loop measures the bare copy: a lower bound that
    // neither allocates nor interprets anything.
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as observed, so that it cannot drop the
        // memcpy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RigDescriptionMemcpyPeer);

} // namespace
