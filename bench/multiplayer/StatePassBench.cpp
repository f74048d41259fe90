/*
 * Compares the cost of finding and writing changed states across many replicators. A world of
 * entities is built once and kept, together with the last state of each replicator, for all later
 * runs. Each pass first moves a tenth of the transforms, then serializes every replicator against
 * its last state and replaces that state where something changed. The peer does the same over flat
 * byte arrays, without entities or a manager. In both, the moves are part of the timed loop.
 */
#include "multiplayer/NetworkReplicator.h"

#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The writing side of a state pass: 500 replicators tracking transforms, one
// in ten moved since the last pass, each writing its delta state message
// once (the message goes to every player as it is), against the peer: memcmp
// of each replicator's 40 state bytes with the last state and memcpy of them
// into a send buffer. The peer's queueing of the datagrams is left out of both.

namespace
{

constexpr int kStatePassReplicators = 500;
constexpr size_t kStatePassStateBytes = 40;

struct StatePassWorld
{
    MessageDescriptorList messages;
    NetworkManager* manager = nullptr;
    std::vector<Transform*> transforms;
    std::vector<NetworkReplicator*> replicators;
    std::vector<NetworkReplicator::StateBytes> last;

    // The order matters: the object system and the type registry come up first, since every
    // CreateObjectOfType call below depends on registered types. The manager is put into its slot
    // before the first replicator is made.
    StatePassWorld()
    {
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        manager = static_cast<NetworkManager*>(
            CreateObjectOfType(NetworkManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kNetworkManagerSlot, manager);
        for (int i = 0; i < kStatePassReplicators; ++i)
        {
            auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            auto* transform =
                static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            entity->AddComponent(transform);
            entity->Activate();
            auto* replicator = static_cast<NetworkReplicator*>(
                CreateObjectOfType(NetworkReplicator::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            entity->AddComponent(replicator);
            replicator->Reset();
            transform->SetLocalPosition(Vector3(float(i), 0, 0));
            transforms.push_back(transform);
            replicators.push_back(replicator);
        }
        // Each replicator writes one full state with no previous one. This fills its entry in
        // last, so that the first delta pass already has something to compare with; the message
        // itself is not used.
        last.resize(kStatePassReplicators);
        BitStream message;
        for (int i = 0; i < kStatePassReplicators; ++i)
            replicators[size_t(i)]->SerializeState(message, &last[size_t(i)], nullptr, kIdStateFull);
    }
};

// The world is built on the first call and then reused, so a benchmark function that is run
// several times pays for the setup once, and outside its timed loop.
StatePassWorld& StatePassWorldOnce()
{
    static StatePassWorld world;
    return world;
}

void OursDeltaStatePass(benchmark::State& bench)
{
    StatePassWorld& world = StatePassWorldOnce();
    BitStream message;
    NetworkReplicator::StateBytes next;
    // Chooses which tenth moves: pass 3 moves replicators 3, 13, 23 and so on up to 493, which
    // makes 50. It also serves as the new y position, so a replicator gets a different place when
    // its turn comes again ten passes later.
    int pass = 0;
    for (auto _ : bench)
    {
        // One replicator in ten has moved.
        for (int i = pass % 10; i < kStatePassReplicators; i += 10)
            world.transforms[size_t(i)]->SetLocalPosition(Vector3(float(i), float(pass), 0));
        // All replicators of a pass are serialized between this call and EndStatePass.
        world.manager->BeginStatePass();
        for (int i = 0; i < kStatePassReplicators; ++i)
        {
            const bool changed =
                world.replicators[size_t(i)]->SerializeState(message, &next, &world.last[size_t(i)], kIdStateDelta);
            // Swapping makes the new state the base for the next pass without copying it, and next
            // takes over the old buffer for the following replicator. An unchanged replicator
            // keeps the base it has.
            if (changed)
                world.last[size_t(i)].swap(next);
            benchmark::DoNotOptimize(message.GetData());
        }
        world.manager->EndStatePass();
        ++pass;
    }
    bench.SetItemsProcessed(bench.iterations() * kStatePassReplicators);
}

// Keeps all states in one array, 40 bytes apart, so replicator 3 starts at byte 120. Its last
// state lies at the same offset in a second array.
void PeerMemcmpMemcpyStatePass(benchmark::State& bench)
{
    std::vector<uint8_t> states(kStatePassReplicators * kStatePassStateBytes, 1);
    std::vector<uint8_t> last(kStatePassReplicators * kStatePassStateBytes, 1);
    std::vector<uint8_t> send(kStatePassStateBytes + 16);
    int pass = 0;
    for (auto _ : bench)
    {
        // Changing one byte is enough for memcmp to see a difference. The value wraps at 256, but
        // turns are ten passes apart, so it still differs from the one before: pass 250 stores 250
        // and pass 260 stores 4.
        for (int i = pass % 10; i < kStatePassReplicators; i += 10)
            states[size_t(i) * kStatePassStateBytes + 4] = uint8_t(pass);
        for (int i = 0; i < kStatePassReplicators; ++i)
        {
            uint8_t* state = states.data() + size_t(i) * kStatePassStateBytes;
            uint8_t* previous = last.data() + size_t(i) * kStatePassStateBytes;
            if (std::memcmp(state, previous, kStatePassStateBytes) != 0)
            {
                // A changed state is copied twice, once to be sent and once as the base for the
                // next pass.
                std::memcpy(send.data(), state, kStatePassStateBytes);
                std::memcpy(previous, state, kStatePassStateBytes);
            }
            benchmark::DoNotOptimize(send.data());
        }
        ++pass;
    }
    bench.SetItemsProcessed(bench.iterations() * kStatePassReplicators);
}

} // namespace

BENCHMARK(OursDeltaStatePass);
BENCHMARK(PeerMemcmpMemcpyStatePass);
