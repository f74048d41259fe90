#pragma once

#include "app/ModuleInterfaces.h"
#include "core/containers/StringArray.h"
#include "multiplayer/framesync/FrameSyncNode.h"

constexpr const char* kFrameSyncLeaderOption = "leader";
constexpr const char* kFrameSyncFollowerOption = "follow";
constexpr int kFrameSyncStepHookSlot = 3;
constexpr int kFrameSyncQuittingList = 26;
constexpr int32_t kFrameSyncDefaultTimeoutMs = 1000;
constexpr int32_t kFrameSyncDefaultDatagramSize = 3500;
constexpr int32_t kFrameSyncDefaultFragmentPayload = 3000;
constexpr int kFrameSyncFunctionCount = 4;

// The optional lock-step module: at most one node, made from the command
// line; it answers the rest of the program through the network module slot.
class FrameSyncModule final : public NetworkModuleInterface
{
public:
    FrameSyncModule() = default;
    ~FrameSyncModule() override;
    FrameSyncModule(const FrameSyncModule&) = delete;
    FrameSyncModule& operator=(const FrameSyncModule&) = delete;

    // Reads the role options; no option, or an option with too few values, leaves no node.
    void Init();
    void Step();
    bool IsLeader() const override { return !m_Node || m_Node->IsLeader(); }
    bool IsDetached() const override { return !m_Node || m_Node->IsDetached(); }
    void Shutdown();
    int32_t GetGroupIndex() const { return m_Node ? m_Node->GetGroupIndex() : -1; }
    void SetGroupIndex(int32_t index)
    {
        if (m_Node)
            m_Node->SetGroupIndex(index);
    }

    // From the values of the two options (their own codec when none is given).
    bool CreateLeader(const StringArray& values, FrameStateCodec* codec = nullptr);
    bool CreateFollower(const StringArray& values, FrameStateCodec* codec = nullptr);
    FrameSyncNode* GetNode() const { return m_Node; }

private:
    FrameSyncNode* m_Node = nullptr;
};

FrameSyncModule* GetFrameSyncModule();
// The module initialiser (the first): the bindings, create and destroy callbacks.
void RegisterModule_FrameSync();
// Event list 12: with the remote-input switch, frame hook 3 and the module.
void CreateFrameSyncModule();
// Frame hook 3.
void RunFrameSyncStep();
// Event list 26: the node ends (a follower disconnects from its leader first).
void ShutdownFrameSyncOnQuit();
// The module destroy list: the module goes and the network module slot empties.
void DestroyFrameSyncModule();

// The four script functions, handed in by the bindings.
void SetFrameSyncBindingTable(const char* const* names, const void* const* functions);
void RegisterFrameSyncScriptBindings();
