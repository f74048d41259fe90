/*
 * Answers a script's questions about the frame-synchronisation node and passes on a new group
 * index. Each call fetches the module again and keeps no pointer, so a module that comes or goes
 * between calls is noticed. One macro list produces the name and function arrays that the install
 * function hands over.
 */
#include "bindings/FrameSyncBindings.h"

#include "multiplayer/framesync/FrameSyncModule.h"
#include "object/managed/ScriptNativeMethods.h"

uint8_t FrameSyncIsLeader()
{
    const FrameSyncModule* module = GetFrameSyncModule();
    return ScriptBoolResult(module && module->IsLeader());
}

uint8_t FrameSyncIsDetached()
{
    // The test is the reverse of the leader's: a missing module must give true here and false
    // there.
    const FrameSyncModule* module = GetFrameSyncModule();
    return ScriptBoolResult(!module || module->IsDetached());
}

int32_t FrameSyncGetGroupIndex()
{
    const FrameSyncModule* module = GetFrameSyncModule();
    return module ? module->GetGroupIndex() : -1;
}

void FrameSyncSetGroupIndex(int32_t index)
{
    if (FrameSyncModule* module = GetFrameSyncModule())
        module->SetGroupIndex(index);
}

namespace
{

#define FRAME_SYNC_BINDINGS(X)                                                                                    \
    X("GannetCore.FrameSync::get_isLeader", FrameSyncIsLeader)                                                   \
    X("GannetCore.FrameSync::get_isDetached", FrameSyncIsDetached)                                               \
    X("GannetCore.FrameSync::get_groupIndex", FrameSyncGetGroupIndex)                                            \
    X("GannetCore.FrameSync::set_groupIndex", FrameSyncSetGroupIndex)

#define FRAME_SYNC_NAME(name, function) name,
#define FRAME_SYNC_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kFrameSyncNames[] = {FRAME_SYNC_BINDINGS(FRAME_SYNC_NAME) nullptr};
const void* const kFrameSyncFunctions[] = {FRAME_SYNC_BINDINGS(FRAME_SYNC_FUNCTION) nullptr};
// The four rows and the closing null make 5 entries, so kFrameSyncFunctionCount has to be 4; a new
// row must raise it too.
static_assert(sizeof kFrameSyncNames / sizeof kFrameSyncNames[0] == kFrameSyncFunctionCount + 1);
#undef FRAME_SYNC_NAME
#undef FRAME_SYNC_FUNCTION

} // namespace

void InstallFrameSyncScriptBindings()
{
    SetFrameSyncBindingTable(kFrameSyncNames, kFrameSyncFunctions);
}
