// Frame states of any bytes, as a follower receives them: the random words,
// the input and time snapshots and the remote-input values are read without a
// read past the bytes, and a state too short for this node is only logged.
#include "FuzzSupport.h"

#include "app/TimeManager.h"
#include "app/remoteinput/RemoteInputSettings.h"
#include "input/InputManager.h"
#include "multiplayer/framesync/FrameSyncNode.h"
#include "object/ManagerTable.h"

#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    static bool made = false;
    static std::optional<InputManager> input;
    static std::optional<TimeManager> time;
    static std::optional<RemoteInputSettings> remote;
    if (!made)
    {
        made = true;
        InputManager::InitType();
        input.emplace(MemoryCategory::Default, 0);
        time.emplace(MemoryCategory::Default, 0);
        time->Reset();
        remote.emplace(MemoryCategory::Default, 0);
        remote->DefineEntry(String("A"), String(""), String(""), 0, kRemoteInputScriptFed);
        remote->DefineEntry(String("B"), String(""), String(""), 0, kRemoteInputScriptFed);
        SetManager(kInputManagerSlot, &*input);
        SetManager(kTimeManagerSlot, &*time);
        SetManager(kRemoteInputSettingsSlot, &*remote);
    }
    std::vector<uint8_t> bytes(data, data + size);
    FrameStateCodec().Read(bytes.data(), uint32_t(bytes.size()));
    FUZZ_CHECK(remote->GetRuntimeInputs().size() == 2);
    return 0;
}
