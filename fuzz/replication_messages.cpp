// Messages of any bytes reaching a server from its one player: state updates
// (127 and 128, with or without time stamp), spawn and destroy calls, block
// requests and grants, and requests to drop kept calls. Nothing crashes, and
// the player never moves, destroys or takes over the server's object, nor
// leaves a kept call under ids that are not its own.
#include "FuzzSupport.h"
#include "ObjectFuzzSupport.h"

#include "multiplayer/NetworkReplicator.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"

#include <vector>

namespace
{

// Packets and calls both carry this address, and ResetWorld registers it as player 1, so all
// traffic of an input comes from that player.
const SystemAddress kPlayerAddress = SystemAddress::FromNet(MakeLoopbackAddress(4000));
const ReplicaId kServerObject = ReplicaId::Scene(1);
const ReplicaId kPlayerObject = ReplicaId::Allocated(60);

struct ReplicationWorld
{
    NetworkManager* manager = nullptr;
    MessageDescriptorList messages;
    Entity* prefab = nullptr;
};

// An asset becomes persistent and keeps its replicator without an id, so the id argument counts
// only for scene objects. The transform goes on before activation and the replicator after it.
// Callers may drop the result, since ResetWorld and FindObject reach the objects through the
// manager's lists.
Entity* MakeReplicatedEntity(bool asset, const ReplicaId& id)
{
    auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    if (asset)
        entity->SetPersistent(true);
    entity->AddComponent(
        static_cast<Component*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
    entity->Activate();
    auto* replicator = static_cast<NetworkReplicator*>(
        CreateObjectOfType(NetworkReplicator::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->AddComponent(replicator);
    replicator->Reset();
    if (!asset)
        replicator->SetReplicaId(id);
    return entity;
}

// Searches both lists, as a replicator may stand in either. Each list is a ring that ends where it
// meets its head again. The cast goes through Component because the list holds only the
// state-sender side of a replicator. Null means that no listed replicator has the id.
Entity* FindObject(NetworkManager& manager, const ReplicaId& id)
{
    for (ListNode* head : {&manager.GetSyncedReplicators(), &manager.GetUnsyncedReplicators()})
        for (ListNode* node = head->next; node != head; node = node->next)
        {
            ReplicatorStateSender* replicator = static_cast<ReplicatorListNode*>(node)->replicator;
            if (replicator->GetReplicaId() == id)
                return dynamic_cast<Component*>(replicator)->GetEntity();
        }
    return nullptr;
}

ReplicationWorld& World()
{
    static ReplicationWorld made;
    // Runs once per process. The types and message handlers are set up before the manager is
    // created, and the manager is in its slot before the prefab gets its replicator.
    static const bool ready = [] {
        SetUpStoredObjectClasses();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), made.messages);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        made.manager = static_cast<NetworkManager*>(
            CreateObjectOfType(NetworkManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kNetworkManagerSlot, made.manager);
        made.prefab = MakeReplicatedEntity(true, ReplicaId{});
        AssetGuid guid;
        guid.data[0] = 1;
        // Gives spawn calls one guid that leads to a prefab: first word 1, the rest as AssetGuid
        // starts out.
        made.manager->GetPrefabByGuidForEdit()[guid] = made.prefab->GetInstanceId();
        made.manager->AfterRead();
        return true;
    }();
    (void)ready;
    return made;
}

// The server with one player and one object of each; whatever an input spawned is gone.
void ResetWorld(ReplicationWorld& world)
{
    NetworkManager& manager = *world.manager;
    for (ListNode* head : {&manager.GetSyncedReplicators(), &manager.GetUnsyncedReplicators()})
        while (!head->IsEmptyList())
        {
            Component* component = dynamic_cast<Component*>(static_cast<ReplicatorListNode*>(head->next)->replicator);
            Entity* entity = component->GetEntity();
            Transform* transform = static_cast<Transform*>(entity->GetTransform());
            // Climbs to the root, so that an object parented under another goes together with its
            // whole tree.
            while (transform && transform->GetParent())
                transform = transform->GetParent();
            DestroyEntityHierarchy(transform ? transform->GetEntity() : entity);
        }
    manager.SetRole(kRoleServer);
    manager.GetPlayers().clear();
    PlayerRecord player;
    player.playerId = 1;
    player.slotIndex = 0;
    player.address = kPlayerAddress;
    manager.GetPlayers().push_back(player);
    manager.GetBufferedCalls().clear();
    ReplicaIdPool& pool = manager.GetReplicaIdPoolForEdit();
    pool.Reset(50, 100, 0, -1);
    // Set after the pool's reset; the 1 is the playerId given above.
    pool.blockOwners = {0, 1};
    MakeReplicatedEntity(false, kServerObject);
    MakeReplicatedEntity(false, kPlayerObject);
}

} // namespace

// An input is a list of records: a kind byte, a length byte and up to 255 payload bytes, cut short
// where the input ends. For example 6, 2, 170, 187 gives 6 % 5 = 1, a spawn call with 16 bits. The
// world is reset per input, not per record, so later records meet what earlier ones left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    ReplicationWorld& world = World();
    NetworkManager& manager = *world.manager;
    ResetWorld(world);
    FuzzInput input(data, size);
    while (!input.Empty())
    {
        const uint8_t kind = input.Byte();
        const uint32_t length = input.Byte();
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < length && !input.Empty(); ++i)
            bytes.push_back(input.Byte());
        // Borrows the payload, so it is good only for this round of the loop.
        RemoteCallParameters call{"", bytes.data(), uint32_t(bytes.size() * 8), kPlayerAddress, &manager.GetPeer()};
        switch (kind % 5)
        {
        case 0:
        {
            // A state update, its id byte first.
            if (bytes.empty())
                break;
            Packet packet;
            packet.systemAddress = kPlayerAddress;
            packet.data = bytes.data();
            packet.length = uint32_t(bytes.size());
            packet.bitSize = packet.length * 8;
            uint8_t id = bytes[0];
            // A stamped message has its own id at index 9, behind the stamp's id and eight more
            // bytes, so it needs at least 10 bytes. The packet itself is still handed over whole,
            // stamp included.
            if (id == kIdTimestamp && bytes.size() > 9)
                id = bytes[9];
            if (id == kIdStateDelta || id == kIdStateFull || id == kIdDropBufferedCallsRequest)
                manager.HandlePacket(packet, id);
            break;
        }
        case 1:
            manager.HandleSpawnCall(call);
            break;
        case 2:
            manager.HandleDestroyCall(call);
            break;
        case 3:
            manager.HandleBlockRequest(kPlayerAddress);
            manager.HandleBlockGrant(bytes.data(), uint32_t(bytes.size() * 8), kPlayerAddress);
            break;
        default:
            // The same grant as seen by a client. The role must go back to server before the
            // checks and the next record.
            manager.SetRole(kRoleClient);
            manager.HandleBlockGrant(bytes.data(), uint32_t(bytes.size() * 8), kPlayerAddress);
            manager.SetRole(kRoleServer);
            break;
        }
        // Checked after every record, so a failure points at the record that caused it. The object
        // is looked up again because a kept pointer would not show that it was destroyed.
        Entity* own = FindObject(manager, kServerObject);
        FUZZ_CHECK(own != nullptr);
        const Vector3 position = static_cast<Transform*>(own->GetTransform())->GetLocalPosition();
        // Nothing here moves the object after its creation, so exact zeros are expected; a NaN
        // fails as well.
        FUZZ_CHECK(position.x == 0.0f && position.y == 0.0f && position.z == 0.0f);
        for (const BufferedCall& kept : manager.GetBufferedCalls())
            FUZZ_CHECK(kept.sender == 1);
    }
    return 0;
}
