/*
 * Builds at most one leader or follower node from the command line and steps it from a frame hook.
 * RegisterModule_FrameSync starts a chain: its create callback puts CreateFrameSyncModule on the
 * core-initialised list, and that function makes the module, fills the network module slot and
 * calls Init, which picks the role. The free functions share one module pointer and check it for
 * null, so they may run before creation or after destruction. Quitting ends only the node; the
 * module itself stays until DestroyFrameSyncModule.
 */
#include "multiplayer/framesync/FrameSyncModule.h"

#include "app/FeatureSettingsManager.h"
#include "app/FrameHooks.h"
#include "app/LogOutput.h"
#include "app/ModuleCallbacks.h"
#include "app/ShellServices.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "core/memory/NewTagged.h"
#include "object/managed/ScriptNativeMethods.h"
#include "platform/common/CommandLine.h"

#include <cstdlib>

namespace
{

NativeMethodFamily s_FrameSyncFunctions;

// The fallback covers only a missing value. A timeout given as "abc" becomes 0, not the default
// 1000.
int32_t FrameSyncNumber(const StringArray& values, size_t index, int32_t fallback)
{
    // Text that is not a number reads as 0, as the run time's conversion gives.
    return index < values.size() ? int32_t(std::atoi(values[index].c_str())) : fallback;
}

uint16_t FrameSyncSize(const StringArray& values, size_t index, int32_t fallback)
{
    // Clamped before narrowing, since a plain cast would wrap: 70000 gives 65535 here instead of
    // 4464, and -5 gives 0.
    const int32_t value = FrameSyncNumber(values, index, fallback);
    return uint16_t(value < 0 ? 0 : value > 65535 ? 65535 : value);
}

void LogTooFewValues(const char* option, int needed)
{
    LogMessage(FormatString("Frame synchronisation: -%s needs at least %d values; this node runs alone.", option,
                            needed)
                   .c_str(),
               0, __FILE__, kFrameSyncOptionsLine, 1);
}

void RegisterFrameSyncCallbacks()
{
    EventCallbackLists& lists = GetEventCallbackLists();
    // Removing each callback before adding it keeps a repeated call from leaving two entries in a
    // list.
    lists.lists[kCoreInitialisedList].Unregister(&CreateFrameSyncModule);
    lists.lists[kCoreInitialisedList].Register(&CreateFrameSyncModule, nullptr);
    lists.lists[kFrameSyncQuittingList].Unregister(&ShutdownFrameSyncOnQuit);
    lists.lists[kFrameSyncQuittingList].Register(&ShutdownFrameSyncOnQuit, nullptr);
}

FrameSyncModule* s_FrameSyncModule = nullptr;

} // namespace

FrameSyncModule::~FrameSyncModule()
{
    Shutdown();
}

void FrameSyncModule::Init()
{
    bool built = false;
    // The leader option wins when both are given; the follower option is then not read.
    if (HasCommandLineOption(kFrameSyncLeaderOption))
        built = CreateLeader(GetCommandLineOptionValues(kFrameSyncLeaderOption));
    else if (HasCommandLineOption(kFrameSyncFollowerOption))
        built = CreateFollower(GetCommandLineOptionValues(kFrameSyncFollowerOption));
    else
        return;
    // Past this point m_Node is set, which the log line below relies on.
    if (!built)
        return;
    LogFormat("Frame synchronisation: this player is a %s of its group.\n",
              m_Node->IsLeader() ? "leader" : "follower");
    LogCommandLine();
    if (GetStartupHooks().setApplicationFocus)
        GetStartupHooks().setApplicationFocus(true);
}

// Reads values[0] as the follower count, [1] as the host address, [3] as the timeout, and [4] and
// [5] as the sizes; [2] is not used. A codec passed in is given up by the caller: it is deleted
// here on too few values, otherwise handed to the node.
bool FrameSyncModule::CreateLeader(const StringArray& values, FrameStateCodec* codec)
{
    if (values.size() < 2)
    {
        LogTooFewValues(kFrameSyncLeaderOption, 2);
        DeleteTagged(codec, kFrameSyncCategory);
        return false;
    }
    const int32_t followers = FrameSyncNumber(values, 0, 0);
    const int32_t timeout = FrameSyncNumber(values, 3, kFrameSyncDefaultTimeoutMs);
    const uint16_t datagram = FrameSyncSize(values, 4, kFrameSyncDefaultDatagramSize);
    const uint16_t fragment = FrameSyncSize(values, 5, kFrameSyncDefaultFragmentPayload);
    if (!codec)
        codec = NewTagged<FrameStateCodec>(kFrameSyncCategory);
    auto* link = NewTagged<FrameSyncLeaderLink>(kFrameSyncCategory, datagram);
    // The host is opened for at least one peer even if the count is 0 or negative, while the node
    // below receives the count as it was read.
    link->OpenHost(values[1].c_str(), uint16_t(followers > 0 ? followers : 1), datagram, fragment);
    // Ends any earlier node before m_Node is overwritten, which would otherwise leak it. The early
    // return above leaves an earlier node in place.
    Shutdown();
    m_Node = NewTagged<FrameSyncLeader>(kFrameSyncCategory, link, codec, followers, timeout);
    return true;
}

// Here values[0] is the group, [1] the leader's address and [2] the address for its own host. True
// means that a node exists, not that it can reach a leader: a failed open or address still yields
// a node, but a detached one.
bool FrameSyncModule::CreateFollower(const StringArray& values, FrameStateCodec* codec)
{
    if (values.size() < 3)
    {
        LogTooFewValues(kFrameSyncFollowerOption, 3);
        DeleteTagged(codec, kFrameSyncCategory);
        return false;
    }
    const int32_t group = FrameSyncNumber(values, 0, 0);
    const int32_t timeout = FrameSyncNumber(values, 3, kFrameSyncDefaultTimeoutMs);
    const uint16_t datagram = FrameSyncSize(values, 4, kFrameSyncDefaultDatagramSize);
    const uint16_t fragment = FrameSyncSize(values, 5, kFrameSyncDefaultFragmentPayload);
    if (!codec)
        codec = NewTagged<FrameStateCodec>(kFrameSyncCategory);
    auto* link = NewTagged<FrameSyncFollowerLink>(kFrameSyncCategory, datagram);
    // Zero counts as opened; only a negative result is a failure.
    const bool opened = link->OpenHost(values[2].c_str(), 1, datagram, fragment) >= 0;
    const bool addressed = link->SetLeaderAddress(values[1].c_str());
    Shutdown();
    auto* follower = NewTagged<FrameSyncFollower>(kFrameSyncCategory, link, codec, group, timeout);
    // Without a host, or without a leader to reach, nothing could end its waits.
    if (!opened || !addressed)
        follower->Detach();
    m_Node = follower;
    return true;
}

void FrameSyncModule::Step()
{
    if (m_Node)
        m_Node->Step();
}

void FrameSyncModule::Shutdown()
{
    DeleteTagged(m_Node, kFrameSyncCategory);
    // Clearing the pointer lets Shutdown run again, as it does when the destructor follows a quit.
    m_Node = nullptr;
}

FrameSyncModule* GetFrameSyncModule()
{
    return s_FrameSyncModule;
}

void CreateFrameSyncModule()
{
    FeatureSettingsManager* features = GetFeatureSettingsManager();
    // An existing module also ends up here, but returns without a message.
    if (!features || features->GetSwitchByte(kSwitchRemoteInput) == 0 || s_FrameSyncModule)
    {
        // The switch asked for a group this run will not join: said where the user looks.
        if (!s_FrameSyncModule)
            for (const char* option : {kFrameSyncLeaderOption, kFrameSyncFollowerOption})
                if (HasCommandLineOption(option))
                {
                    TellUser(FormatString("-%s is ignored: the project's build settings turn frame "
                                          "synchronisation off, so this player runs alone.",
                                          option)
                                 .c_str());
                    // One message is enough: with both options present, only the leader option is
                    // named.
                    break;
                }
        return;
    }
    SetFrameHook(kFrameSyncStepHookSlot, &RunFrameSyncStep);
    s_FrameSyncModule = NewTagged<FrameSyncModule>(kFrameSyncCategory);
    // The slot is filled even if Init makes no node. The module then answers as a leader that is
    // detached, with group index -1.
    SetNetworkModule(s_FrameSyncModule);
    s_FrameSyncModule->Init();
}

void RunFrameSyncStep()
{
    if (s_FrameSyncModule)
        s_FrameSyncModule->Step();
}

void ShutdownFrameSyncOnQuit()
{
    if (s_FrameSyncModule)
        s_FrameSyncModule->Shutdown();
}

void DestroyFrameSyncModule()
{
    // Done before the null check, so the callbacks and the hook go even when no module was ever
    // made.
    EventCallbackLists& lists = GetEventCallbackLists();
    lists.lists[kCoreInitialisedList].Unregister(&CreateFrameSyncModule);
    lists.lists[kFrameSyncQuittingList].Unregister(&ShutdownFrameSyncOnQuit);
    // The hook is cleared only while it still holds this module's function, so one installed by
    // other code survives.
    if (GetFrameHook(kFrameSyncStepHookSlot) == &RunFrameSyncStep)
        SetFrameHook(kFrameSyncStepHookSlot, nullptr);
    if (!s_FrameSyncModule)
        return;
    DeleteTagged(s_FrameSyncModule, kFrameSyncCategory);
    s_FrameSyncModule = nullptr;
    SetNetworkModule(nullptr);
}

// Call this before RegisterFrameSyncScriptBindings runs, as that registers whatever the family
// holds at the time.
void SetFrameSyncBindingTable(const char* const* names, const void* const* functions)
{
    s_FrameSyncFunctions.Set(names, functions);
}

void RegisterFrameSyncScriptBindings()
{
    s_FrameSyncFunctions.Register();
}

void RegisterModule_FrameSync()
{
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterFrameSyncScriptBindings, nullptr);
    callbacks->createInterfaces.Register(&RegisterFrameSyncCallbacks, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyFrameSyncModule, nullptr);
}
