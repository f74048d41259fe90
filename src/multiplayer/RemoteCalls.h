#pragma once

#include "core/memory/Allocation.h"
#include "multiplayer/NetworkManager.h"
#include "object/managed/ScriptClasses.h"

#include <cstdint>

class BitStream;
class Entity;
class NetworkStateStream;
class SceneObject;
class ScriptComponent;
class ScriptObject;

// Holds the decoded argument values of one script call; every block is freed
// with its category when the arena goes.
class BlockArena
{
public:
    explicit BlockArena(uint32_t defaultSize = 1024, MemoryCategory category = MemoryCategory::Temporary)
        : m_DefaultSize(defaultSize), m_Category(category)
    {
    }
    ~BlockArena();
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;

    // A new current block of size bytes.
    void AddBlock(uint32_t size);
    // alignment is a power of two.
    void* Allocate(uint32_t size, uint32_t alignment);
    uint32_t GetBlockCount() const { return m_BlockCount; }

    // The list nodes' own category.
    static constexpr MemoryCategory kNodeCategory = MemoryCategory(72);

private:
    struct Block
    {
        uint8_t* data;
        uint32_t cursor;
        uint32_t capacity;
        MemoryCategory category;
        Block* next;
    };
    Block* m_First = nullptr;
    Block* m_Current = nullptr;
    uint32_t m_BlockCount = 0;
    uint32_t m_DefaultSize;
    MemoryCategory m_Category;
};

// The managed call-information structure as native code fills it.
struct ScriptRemoteCallInfo
{
    double timestamp;
    int32_t sender;
    ReplicaId replicaId;
};
static_assert(sizeof(ScriptRemoteCallInfo) == 24);

// Strings of a call carry at most this many bytes of UTF-8.
constexpr uint32_t kRemoteCallStringLimit = 4095;

// 1: the component's script class has the method with the remote-call
// attribute; 0: its class lacks the method; -1: an error (logged).
int32_t FindCallableMethod(SceneObject* component, const char* name, ScriptMethod** method);
// Checks the managed argument array against the method's parameters and
// writes the arguments when write is set. Every refusal is logged.
bool CheckAndWriteCallArguments(ScriptMethod* method, NetworkStateStream& stream, ScriptObject* arguments, bool write);
bool EncodeCallForEntity(Entity* entity, const char* name, NetworkStateStream& stream, ScriptObject* arguments);
// Reads from stream's read position; the first script component whose method
// runs without an exception ends the delivery.
void DeliverCallToEntity(Entity* entity, const char* name, BitStream& stream, const SystemAddress& sender,
                         double time, const ReplicaId& id);
bool DecodeAndInvokeCall(ScriptComponent* script, ScriptMethod* method, BitStream& stream,
                         const SystemAddress& sender, double time, const ReplicaId& id);
// The peer's handler of every script call name.
void HandleScriptCall(RemoteCallParameters* parameters);
// Registers a script method name with the network manager's peer.
void RegisterScriptCallName(const char* name);
// A script component's replicated state: its serialize method runs with a
// managed stream object around stream, whose link is cleared afterwards.
// False when the script has no such method.
bool SerializeScriptComponentState(ScriptComponent* script, NetworkStateStream& stream, const RemoteCallInfo& info);
// Registers every name reported so far with a new manager's peer.
void RegisterKnownScriptCallNames(NetworkPeer& peer);
