#pragma once

#include "core/memory/DynamicArray.h"

#include <atomic>
#include <cstdint>

class GraphNode;
class GraphOutput;
class ScriptClass;
class ScriptObject;

// Pool blocks, node handle records and request records.
constexpr MemoryCategory kGraphRecordCategory = MemoryCategory::WeakHandle;
// The arrays of nodes, graphs and the scheduler.
constexpr MemoryCategory kGraphArrayCategory = MemoryCategory(68);

// Stored in place of a node pointer: the slot is bound to a graph output.
constexpr uintptr_t kGraphOutputPlaceholder = 2;
inline GraphNode* GraphOutputSlot()
{
    return reinterpret_cast<GraphNode*>(kGraphOutputPlaceholder);
}
// A pointer that names a node: neither free nor the placeholder.
inline bool IsRealNode(const GraphNode* node)
{
    return reinterpret_cast<uintptr_t>(node) > kGraphOutputPlaceholder;
}

constexpr float kDefaultInputWeight = 1.0f;
// A fully active node; visited parts are those with a positive accumulated weight.
constexpr float kRootWeight = 1.0f;

// The per-frame record of the graph walk: the frame number and two times whose
// difference is the frame's time step.
struct GraphFrameRecord
{
    int32_t frameNumber = 0;
    double time = 0.0;
    double referenceTime = 0.0;
};

struct GraphNodeInput
{
    float weight;
    GraphNode* node;
};

struct GraphNodeOutput
{
    uint32_t value;
    GraphNode* node;
};

// The inputs and outputs of one node, pooled by size class c (capacity 4 << c).
struct NodeArrayBlock
{
    void* link; // the free stack's link
    DynamicArray<GraphNodeInput> inputs{kGraphArrayCategory};
    DynamicArray<GraphNodeOutput> outputs{kGraphArrayCategory};
    int32_t sizeClass;
};

// Outlives its node; the version moves on when the node goes, so stale handles
// are told apart from the record's next owner.
struct alignas(16) NodeHandleRecord
{
    void* link; // the free stack's link
    std::atomic<GraphNode*> node{nullptr};
    std::atomic<uint32_t> version{0};
};

struct WeakHandle
{
    NodeHandleRecord* record = nullptr;
    uint32_t version = 0;

    static bool IsValid(const WeakHandle& handle);
    // The node while the handle is valid, else null.
    GraphNode* Get() const;
};

// One node of a time-driven graph, with weighted inputs and output ports.
class GraphNode
{
public:
    static constexpr uint32_t kFlagQueuedForDestruction = 2;
    static constexpr int32_t kPlayStatePlaying = 1;
    // What scripts may not do to the node: change its ports, set its input
    // weights, destroy it.
    static constexpr uint32_t kPortsLocked = 1;
    static constexpr uint32_t kWeightsLocked = 2;
    static constexpr uint32_t kDestroyLocked = 4;
    // The node kind of nodes that scripts make. Kind 0 is reserved: the
    // animation graph marks its own nodes with it.
    static constexpr int32_t kScriptNodeKind = 3;

    explicit GraphNode(int32_t userValue);
    // A node implemented by a script object: the object and its handle are
    // resolved from each other (either may be given).
    GraphNode(ScriptObject* scriptObject, uint32_t scriptHandle, int32_t userValue);
    // Gives the array block back to the pools and retires the handle record.
    virtual ~GraphNode();
    GraphNode(const GraphNode&) = delete;
    GraphNode& operator=(const GraphNode&) = delete;

    // Operations per node kind.
    virtual bool IsParallelSafe() const { return true; }
    virtual int32_t GetPlayState() const { return m_PlayState; }
    virtual bool ConnectInput(GraphNode* node, int32_t port) { return ConnectInputNode(node, port); }
    virtual bool SetOutput(GraphNode* node, int32_t port) { return SetOutputNode(node, port); }
    virtual void Evaluate() {}
    // Called by the graph's per-frame walk for every node it reaches with a
    // weight above 0; parent is the node it came through (null at the start).
    // By default the node's script object's PrepareFrame callback (when it has
    // one), then the node's Evaluate step.
    virtual void OnGraphFrame(const GraphFrameRecord& frame, GraphNode* parent);
    // The default output kind's per-node step: by default the node's script
    // object's ProcessFrame callback, given the frame and the output.
    virtual void ProcessFrame(const GraphFrameRecord& frame, GraphOutput* output, int32_t extra);
    // Called by the scheduler just before the destructor: tells the node's
    // script object (its OnDestroy callback), then lets the object go.
    virtual void Release();
    // A node whose inputs come from its own allocator frees them itself when
    // it is destroyed; the scheduler then leaves them out of its queue.
    virtual bool DestroyOwnedInputs() { return false; }
    // Whether a managed object of the class may stand for the node: a node
    // implemented by a script object accepts its object's class and the
    // classes that class derives from; any other node accepts every class.
    virtual bool AcceptsScriptClass(ScriptClass* klass) const;

    // Both store the value, tell the node's script object (its OnSetPlayState
    // or OnSetTime callback) and pass the value on to every input node.
    virtual void SetPlayState(int32_t state);
    virtual void SetTime(double seconds);
    float GetInputWeight(int32_t index) const;
    void SetInputWeight(int32_t index, float weight);
    double GetTime() const { return m_LocalTime; }
    double GetDuration() const { return m_Duration; }
    void SetDuration(double seconds) { m_Duration = seconds; }
    uint32_t GetPropertyFlags() const { return m_PropertyFlags; }
    void SetPropertyFlags(uint32_t flags) { m_PropertyFlags = flags; }
    uint32_t GetScriptFlags() const { return m_ScriptFlags; }
    void SetScriptFlags(uint32_t flags) { m_ScriptFlags = flags; }
    bool CallbacksUnresolved() const { return m_ScriptCallbacks == 0; }
    int16_t GetScriptCallbacks() const { return m_ScriptCallbacks; }
    int32_t FindInput(const GraphNode* node) const;
    bool SetOutputNode(GraphNode* node, int32_t port);
    bool ConnectInputNode(GraphNode* node, int32_t port);
    void DisconnectInput(int32_t index);

    uint32_t GetInputCount() const { return m_Arrays->inputs.size(); }
    const GraphNodeInput& GetInput(uint32_t index) const { return m_Arrays->inputs[index]; }
    uint32_t GetOutputCount() const { return m_Arrays->outputs.size(); }
    const GraphNodeOutput& GetOutputSlot(uint32_t index) const { return m_Arrays->outputs[index]; }
    void ClearOutputSlot(uint32_t index) { m_Arrays->outputs[index] = GraphNodeOutput{0, nullptr}; }
    const NodeArrayBlock* GetArrays() const { return m_Arrays; }

    int32_t GetUserValue() const { return m_UserValue; }
    // The node kind (0 for animation nodes) is the constructor's user value.
    int32_t GetKind() const { return m_UserValue; }
    // A word the graph keeps for the node's owner (what kind of owner made it).
    int32_t GetModeWord() const { return m_ModeWord; }
    void SetModeWord(int32_t word) { m_ModeWord = word; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    bool IsQueuedForDestruction() const { return (m_Flags & kFlagQueuedForDestruction) != 0; }
    NodeHandleRecord* GetHandleRecord() const { return m_HandleRecord; }
    void SetHandleRecord(NodeHandleRecord* record) { m_HandleRecord = record; }
    ScriptObject* GetScriptObject() const { return m_ScriptObject; }
    uint32_t GetScriptHandle() const { return m_ScriptHandle; }
    // A new managed object of the class that stands for the node (its handle
    // stored in it); null when the node does not accept the class.
    ScriptObject* GetScriptObject(ScriptClass* klass);
    // The managed instance that implements the node, null for none.
    ScriptObject* GetScriptInstance() const;
    // A node for scripts implemented by a new instance of the class (null when
    // the instance cannot be made), in the record category.
    static GraphNode* CreateForScriptClass(ScriptClass* klass, int32_t kind);

private:
    // One of the script object's two frame callbacks, when the node has a script object that defines it.
    void CallScriptFrameCallback(int32_t slot, const GraphFrameRecord& frame, GraphOutput* output);
    void TakeArrays();

    ScriptObject* m_ScriptObject = nullptr;
    NodeArrayBlock* m_Arrays = nullptr;
    int32_t m_PlayState = kPlayStatePlaying;
    int32_t m_UserValue;
    NodeHandleRecord* m_HandleRecord = nullptr;
    int16_t m_ScriptCallbacks = 0;
    uint32_t m_ScriptHandle = 0;
    double m_Duration = 0.0;
    double m_LocalTime = 0.0;
    int32_t m_ModeWord = 0;
    uint32_t m_Flags = 0;
    uint32_t m_PropertyFlags = 0;
    uint32_t m_ScriptFlags = 0;
};

// source feeds target: source's output port, target's input port. With no
// target (null or the output placeholder) the answer is true at once.
bool ConnectForScripts(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetPort);
// source feeds target: source's output port, target's input port.
bool Connect(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetPort);
WeakHandle MakeWeakHandle(GraphNode* node);

// Nodes live in the record category: the scheduler frees them there.
template <typename T, typename... Args> T* CreateGraphNode(Args... args)
{
    void* memory = AllocateTagged(uint32_t(sizeof(T)), kGraphRecordCategory, alignof(T) < 16 ? 16 : alignof(T),
                                  __FILE__, __LINE__);
    return new (memory) T(args...);
}

// The visitor of a traversal: (context, node, parent, a, b, c).
using GraphVisitCallback = void (*)(void* context, GraphNode* node, GraphNode* parent, void* a, void* b,
                                    int32_t c);

// The weighted walk over the active part of a graph. It folds every input link
// it passes into a 64-bit stamp, so the stamp changes with the structure.
struct GraphTraversal
{
    static constexpr uint64_t kStampMultiplier = 0x106689D45497FDB5ull;

    GraphVisitCallback callback = nullptr;
    bool parallelSafe = true;
    bool followPausedInputs = false;
    uint64_t stamp = 0;

    static void Visit(GraphTraversal& state, void* context, GraphNode* node, GraphNode* parent, void* a, void* b,
                      int32_t c, float weight);
};
