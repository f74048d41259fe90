#pragma once

#include <atomic>
#include <cstdint>

class CommandRingBuffer;
class ThreadedDeviceWorker;
struct CommandListEntry;

// Executes one decoded record of a list whose data starts at data.
using CommandReplayHandler = bool (*)(ThreadedDeviceWorker& worker, const CommandListEntry& entry, uint8_t* data);

// One record of a list as the player found it: how to execute it, where its
// payload starts (past the id word) and how many bytes the payload takes.
struct CommandListEntry
{
    CommandReplayHandler handler;
    uint32_t id;
    uint32_t offset;
    uint32_t size;
};

// The kinds of value a command list can have patched in at play time.
constexpr int kPatchFloats = 0;
constexpr int kPatchVectors = 1;
constexpr int kPatchMatrices = 2;
constexpr int kPatchTextures = 3;
constexpr int kPatchBuffers = 4;
constexpr int kPatchKindCount = 5;

// Bytes of one value of a kind: a float, four floats, a matrix, a texture
// binding of three words, a buffer pointer.
uint32_t GetPatchValueSize(int kind);

// Where a recorded value lies in the list's data, and which parameter it
// takes at play time: the source index into the play's values when it is
// non-negative, else the parameter id.
struct CommandListPatch
{
    int32_t kind;
    int32_t sourceIndex;
    int32_t parameterId;
    uint32_t offset;
    uint16_t count;
};

// One parameter's current values, count values of its kind.
struct CommandListParameter
{
    int32_t parameterId;
    int32_t count;
    const void* values;
};

// The state a recording record keeps beside its ring: the client-side copy of
// the device flags that the threaded device answers without asking the render
// thread. A list starts from the state of the record it was begun in, and
// keeps the state its records left.
constexpr uint32_t kCommandListStateSize = 8;
constexpr uint32_t kCommandListStateSRGBWrite = 0;
constexpr uint32_t kCommandListStateFlagD = 1;
struct CommandListState
{
    uint8_t bytes[kCommandListStateSize];
};

// What the recorder hands to a list when it ends it: whether a play leaves
// the player's state as the list's records left it, and the parameter block
// the device selects after each play.
struct CommandListEndArgument
{
    bool applyState = false;
    int32_t parameterBlock = 0;
};

// What a play patches in, per kind.
struct CommandListParameterValues
{
    const CommandListParameter* parameters[kPatchKindCount];
    int32_t counts[kPatchKindCount];
};

// A recorded run of device records, closed by the end-of-list record, that can
// be played any number of times. The player and the render thread each hold a
// reference while they use it; the last release frees it.
class CommandList
{
public:
    // Copies the recorded bytes and patches; null when memory runs out. The
    // lists that the recording plays are its children: the list keeps the
    // reference each play record took and drops it when it is freed.
    static CommandList* Create(const void* data, uint32_t size, const CommandListPatch* patches = nullptr,
                               uint32_t patchCount = 0, CommandList* const* children = nullptr,
                               uint32_t childCount = 0);
    void AddReference() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    // The holders now: the caller's, one per list whose recording plays it, and
    // one per play in progress.
    int32_t GetReferenceCount() const { return m_References.load(std::memory_order_acquire); }

    uint8_t* GetData() const { return m_Data; }
    uint32_t GetSize() const { return m_Size; }
    uint32_t GetPatchCount() const { return m_PatchCount; }

    // The state the recording ended in, and what the recorder handed over.
    void SetEndState(const CommandListState& state, const CommandListEndArgument& argument)
    {
        m_State = state;
        m_ApplyState = argument.applyState;
        m_ParameterBlock = argument.parameterBlock;
    }
    const CommandListState& GetState() const { return m_State; }
    bool GetApplyState() const { return m_ApplyState; }
    int32_t GetParameterBlock() const { return m_ParameterBlock; }

    // The play's values, table by table, as pieces after the play record. A
    // value with fewer components than its patch is padded: zeros, and
    // identity for matrices.
    bool WritePatchValues(CommandRingBuffer& ring, const CommandListParameterValues* values) const;
    // The render thread's side: copies what WritePatchValues wrote into the data.
    bool ReadPatchValues(CommandRingBuffer& ring);
    // Without a render thread: the values go straight into the data.
    void ApplyPatchValues(const CommandListParameterValues* values);

    // The records as the first complete play found them, closing record
    // included, so that later plays skip decoding; null until then. Set once:
    // a second table is dropped.
    const CommandListEntry* GetEntries(uint32_t& count) const
    {
        // The table's first slot holds its length, so that one load gives both.
        const CommandListEntry* table = m_Entries.load(std::memory_order_acquire);
        count = table ? table->size : 0;
        return table ? table + 1 : nullptr;
    }
    void SetEntries(const CommandListEntry* entries, uint32_t count);
    // A list that a play could not decode (a record the player rejected) is
    // played record by record from then on.
    bool IsUndecodable() const { return m_Undecodable.load(std::memory_order_relaxed); }
    void MarkUndecodable() { m_Undecodable.store(true, std::memory_order_relaxed); }

private:
    CommandList() = default;
    ~CommandList() = default;
    uint32_t GetPatchBytes(int kind) const;

    std::atomic<int32_t> m_References{1};
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
    CommandListPatch* m_Patches = nullptr;
    uint32_t m_PatchCount = 0;
    std::atomic<CommandListEntry*> m_Entries{nullptr};
    CommandList** m_Children = nullptr;
    uint32_t m_ChildCount = 0;
    std::atomic<bool> m_Undecodable{false};
    CommandListState m_State = {};
    bool m_ApplyState = false;
    int32_t m_ParameterBlock = 0;
};
