/*
 * Runs the audio engine for the player: it starts, configures, restarts and shuts down the engine
 * system, and keeps lists of the emitters, listeners, mixers, zones, clips and script filters that
 * depend on it. WakeAfterLoad compares the stored settings with the applied ones and starts or
 * restarts the engine; Update then drives the linked objects, the engine and the capture file once
 * per frame. ReleaseEngineObjects and RestartEngine form a pair: what the first takes from the
 * linked objects, the second has them rebuild. s_HostInfo is shared with the mixer thread and is
 * written with atomic operations.
 */
#include "audio/engine/AudioManager.h"

#include "audio/engine/AudioMemory.h"
#include "audio/engine/AudioScriptHandles.h"
#include "audio/engine/PluginEffects.h"
#include "audio/engine/ScriptSampleBuffers.h"
#include "audio/engine/SoundClip.h"
#include "gfx/plugins/NativePlugins.h"
#include "audio/engine/SoundRegistry.h"
#include "app/FrameHooks.h"
#include "app/TimeManager.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "object/serialize/ObjectStore.h"
#include "platform/audio/AudioEngine.h"
#include "platform/common/CommandLine.h"
#include "resources/objects/EntityServices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(AudioManager)

namespace
{
// Set by the constructor and cleared by Shutdown, so callbacks that arrive outside that span find
// null and have to test for it.
AudioManager* s_Instance = nullptr;
// Kept outside the manager so that it can be set before an engine exists; StartEngine hands it
// over.
AudioEmitterRolloffCallback s_EmitterRolloffCallback = nullptr;
EngineHostInfo s_HostInfo = {};

constexpr MemoryCategory kEffectDefinitionCategory = MemoryCategory(68);
constexpr uint32_t kStreamBufferBytes = 64000;
// Counts nested notifications: a handler may change the configuration and so cause a second one
// inside the first, but a third level is refused.
constexpr int32_t kMaximumNotifyDepth = 2;
constexpr int32_t kNoSoundOutput = 2;
constexpr int32_t kCaptureOutput = 3;
constexpr const char* kOptionAudioCapture = "audio-capture";
// A frame that took longer than this catches up no further: the capture
// stays a faithful mix rather than a burst of blocks after a stall.
constexpr double kLongestCaptureCatchUpSeconds = 1.0;

// A steady clock never runs backwards when the system time is changed, so the difference taken in
// CaptureDueBlocks cannot go negative.
uint64_t MonotonicNanoseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
constexpr int32_t kFallbackSpeakerMode = 2;
// A request for this mode is passed to the engine even when the driver reports a lower one; lower
// requests are reduced to the driver's mode.
constexpr int32_t kSpeakerModeKeptAboveDriver = 7;

template <class Link, class Node> void CollectLinks(ListNode& head, DynamicArray<Link*>& out)
{
    for (ListNode* node = head.next; node != &head; node = node->next)
        out.PushBack(static_cast<Node*>(node)->owner);
}

// Copies the links before a walk, because the calls made on them may unlink them or move them to
// another list, which would break a walk over the nodes themselves. The copy holds plain pointers:
// a linked object must stay alive until the walk that calls it is over.
template <class Link> DynamicArray<Link*> Snapshot(ListNode& head)
{
    DynamicArray<Link*> out(MemoryCategory::Temporary);
    CollectLinks<Link, AudioLinkNode<Link>>(head, out);
    return out;
}

void UnlinkAll(ListNode& head)
{
    // Takes the first node off until the head points at itself. The null test covers a head that
    // InitHead has not prepared.
    while (head.next != nullptr && head.next != &head)
        head.next->Unlink();
}

// Adds at the tail, and does nothing for a node that is already in a list, whichever list that is.
// Adding twice is therefore harmless, but moving a node needs an Unlink first, as ScheduleSource
// does.
void Append(ListNode& head, ListNode& node)
{
    if (!node.IsInList())
        ListNode::InsertBefore(&head, &node);
}

// The clock effect: counts the output samples that pass the master group.
int32_t DspClockTick(PluginAudioEffectState*, float* in, float* out, uint32_t length, int32_t inChannels, int32_t)
{
    // The sound passes through unchanged. The copy counts every channel while the clock counts
    // frames: a stereo block of 1024 copies 2048 floats and moves the clock on by 1024.
    std::memcpy(out, in, sizeof(float) * length * static_cast<uint32_t>(inChannels));
    __atomic_fetch_add(&s_HostInfo.dspClock, uint64_t(length), __ATOMIC_RELAXED);
    return 0;
}

// The clock effect's name: ten characters.
constexpr char kClockEffectName[] = "Gannet clk";
// The copy in ClockDefinition takes exactly ten characters and leaves the terminator out, so a
// name of another length has to change that number too.
static_assert(sizeof kClockEffectName == 11);

// The clock effect is a definition of the player's own, made once.
PluginEffectDefinitionRef* ClockDefinition()
{
    // Lives outside effectDefinitions, so the sweep in GetEffectDefinitions and the cleanup in
    // Shutdown do not touch it, and engine restarts use it again.
    static PluginEffectDefinitionRef* s_Clock = [] {
        PluginAudioEffectDefinition definition = {};
        definition.structSize = sizeof(PluginAudioEffectDefinition);
        definition.parameterStructSize = sizeof(PluginAudioParameterDefinition);
        std::memcpy(definition.name, kClockEffectName, 10);
        definition.process = &DspClockTick;
        return NewTagged<PluginEffectDefinitionRef>(kAudioObjectCategory, definition);
    }();
    return s_Clock;
}

constexpr uint32_t kEffectDefinitionReserve = 1024;

float ClampTo(float value, float low, float high)
{
    // Written as a negated comparison so that NaN, which fails every comparison, ends at the low
    // bound: a stored volume of NaN becomes 0.
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

int32_t ClampTo(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}
} // namespace

// The record is live: the mixer thread advances its clock through DspClockTick while other threads
// read it.
EngineHostInfo& GetEngineHostInfo()
{
    return s_HostInfo;
}

AudioManager* GetAudioManagerInstance()
{
    return s_Instance;
}

const char* AudioEngineErrorText(int32_t result)
{
    return AudioResultText(result);
}

// Logs the failed call and hands its result back unchanged, so a check can stand inside a
// condition.
int32_t ReportAudioResult(int32_t result, const char* sourceFile, int sourceLine, const char* expression)
{
    String message = FormatString("%s(%d) : audio engine error in %s: %s", sourceFile, sourceLine, expression,
                                  AudioEngineErrorText(result));
    LogMessage(message.c_str(), 0, sourceFile, sourceLine, 1, nullptr);
    return result;
}

// ----- engine callbacks ------------------------------------------------------------------------------

MemoryCategory EngineMemoryCategory(uint32_t type)
{
    // Only the low 16 bits choose the category, and they must match a case exactly: 0x10004 gives
    // 4 and category 32, while a mix such as 3 falls to category 30. Allocating, reallocating and
    // freeing all use this mapping, so a block returns to the category it came from when the
    // engine passes the same type.
    switch (type & 0xFFFF)
    {
    case 1:
    case 2: return MemoryCategory(31);
    case 4: return MemoryCategory(32);
    case 8: return MemoryCategory(33);
    default: return MemoryCategory(30);
    }
}

void* EngineAlloc(uint32_t size, uint32_t type, const char*)
{
    return AllocateTaggedWithFlags(size, 16, EngineMemoryCategory(type), 0, __FILE__, __LINE__);
}

void* EngineRealloc(void* block, uint32_t size, uint32_t type, const char*)
{
    return ReallocateTagged(block, size, 16, EngineMemoryCategory(type), 0, __FILE__, __LINE__);
}

void EngineFree(void* block, uint32_t type, const char*)
{
    FreeTagged(block, EngineMemoryCategory(type));
}

// Opens a file for the engine. On success the FileHandle belongs to the engine until it calls
// EngineFileClose; on failure it is deleted here and the handle output stays unwritten.
int32_t EngineFileOpen(const char* name, int32_t, uint32_t* fileSize, void** handle, void** userData)
{
    if (userData != nullptr)
        *userData = nullptr;
    FileHandle* file = NewTaggedWithFlags<FileHandle>(kAudioObjectCategory, kAllocateNullOnFailure);
    if (file == nullptr)
        return kAudioErrMemory;
    String resolved;
    ResolvePath(resolved, name != nullptr ? name : "");
    if (name != nullptr && file->OpenPath(resolved.c_str(), 0, 0))
    {
        // The engine takes sizes in 32 bits, so a file of 5 GiB is reported as 0xFFFFFFFF bytes
        // instead of wrapping round to 1 GiB.
        uint64_t size = file->GetSize();
        if (fileSize != nullptr)
            *fileSize = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
        *handle = file;
        return kAudioOk;
    }
    DeleteTagged(file, kAudioObjectCategory);
    return kAudioErrFileNotFound;
}

int32_t EngineFileClose(void* handle, void*)
{
    if (handle == nullptr)
        return kAudioErrFileBad;
    FileHandle* file = static_cast<FileHandle*>(handle);
    // The handle is deleted even when closing fails, so the engine must not use it again after
    // either result.
    bool closed = file->Close();
    DeleteTagged(file, kAudioObjectCategory);
    return closed ? kAudioOk : kAudioErrFileBad;
}

int32_t EngineFileRead(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*)
{
    if (handle == nullptr)
        return kAudioErrInternal;
    uint64_t got = 0;
    if (!static_cast<FileHandle*>(handle)->Read(size, buffer, got))
        return kAudioErrFileBad;
    if (bytesRead != nullptr)
        *bytesRead = static_cast<uint32_t>(got);
    // A short read still delivers its bytes: a request for 4096 with 1000 left sets bytesRead to
    // 1000 and returns the end-of-file result.
    return got < size ? kAudioErrFileEndOfFile : kAudioOk;
}

int32_t EngineFileSeek(void* handle, uint32_t position, void*)
{
    if (handle == nullptr)
        return kAudioErrInternal;
    return static_cast<FileHandle*>(handle)->Seek(position, 0) ? kAudioOk : kAudioErrFileBad;
}

// Called by the engine when something changes in the system. A changed device list first tries to
// stay on the chosen output device, and asks for a restart only when that fails.
int32_t OnEngineSystemEvent(AudioSystem* system, int32_t type, void*, void* data2)
{
    if (type == kAudioSystemDeviceListChanged)
    {
        int32_t count = 0;
        int32_t result = system->getNumDrivers(&count);
        if (result != kAudioOk || count == 0)
            return result;
        AudioManager* manager = GetAudioManagerInstance();
        if (manager == nullptr)
            return kAudioOk;
        if (manager->SetOutputDriverByGuid(manager->outputDevice))
            manager->MarkNotificationPending(true);
        else
        {
            String message = FormatString("The audio output device list changed; restarting the audio engine (%s)",
                                          AudioEngineErrorText(kAudioOk));
            LogMessage(message.c_str(), 0, __FILE__, __LINE__, 0x200, nullptr);
            // Only a request: Update carries it out after the engine's own update has returned.
            // Restarting here would close the engine from inside its own callback.
            manager->RequestRestart();
        }
        return kAudioOk;
    }
    if (type == kAudioSystemBadDspConnection)
        return data2 == nullptr ? kAudioOk : kAudioErrInvalidParam;
    return kAudioOk;
}

// ----- the manager -----------------------------------------------------------------------------------

AudioManager::AudioManager(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode), volume(kAudioUnitLevel), rolloffScale(kAudioUnitLevel),
      dopplerFactor(kAudioUnitLevel), speakerMode(2), sampleRate(0), dspBufferSize(0), virtualVoiceCount(512),
      realVoiceCount(32), audioDisabled(false), virtualEffectsFlag(true), effectDefinitions(kEffectDefinitionCategory)
{
    // Each head has to point at itself before anything is added or walked, since an empty list is
    // recognised by that.
    playingSources.InitHead();
    listeners.InitHead();
    scheduledSources.InitHead();
    mixers.InitHead();
    reverbZones.InitHead();
    clips.InitHead();
    scriptFilters.InitHead();
    // The destructor unregisters the same function with the same null argument; the two calls have
    // to stay alike.
    GetEventCallbackLists().lists[kScriptDomainReloadEventList].Register(&AudioManager::OnScriptDomainReload,
                                                                         nullptr);
    s_Instance = this;
}

AudioManager::~AudioManager()
{
    // After AboutToDestroy both tests fail and Shutdown does not run twice. They hold for a
    // manager that is destroyed without that call.
    if (engineSystem != nullptr || s_Instance == this)
        Shutdown();
    GetEventCallbackLists().lists[kScriptDomainReloadEventList].Unregister(&AudioManager::OnScriptDomainReload,
                                                                           nullptr);
}

void AudioManager::AboutToDestroy()
{
    Shutdown();
    Super::AboutToDestroy();
}

// Restores the same defaults as the constructor, so a changed default belongs in both places. The
// running engine is not touched: the next WakeAfterLoad sees the difference from the applied
// values and restarts it.
void AudioManager::Reset()
{
    Super::Reset();
    volume = kAudioUnitLevel;
    rolloffScale = kAudioUnitLevel;
    dopplerFactor = kAudioUnitLevel;
    speakerMode = 2;
    sampleRate = 0;
    dspBufferSize = 0;
    virtualVoiceCount = 512;
    realVoiceCount = 32;
    spatializerName.clear();
    audioDisabled = false;
    virtualEffectsFlag = true;
    std::memset(defaultRecordingDevice, 0, sizeof defaultRecordingDevice);
    std::memset(outputDevice, 0, sizeof outputDevice);
}

// Brings loaded or script-given settings into range; ConfigureEngine and SetConfiguration rely on
// it before they pass values on. Zero stays valid for the sample rate and the buffer size, where
// it asks for the engine's own value, while the voice counts need at least 1. A sample rate of
// 192000 becomes 96000.
void AudioManager::CheckConsistency()
{
    Super::CheckConsistency();
    volume = ClampTo(volume, 0.0f, kAudioUnitLevel);
    rolloffScale = ClampTo(rolloffScale, 0.0f, kAudioSettingBound);
    dopplerFactor = ClampTo(dopplerFactor, 0.0f, kAudioSettingBound);
    speakerMode = ClampTo(speakerMode, 1, 7);
    sampleRate = ClampTo(sampleRate, 0, 96000);
    dspBufferSize = ClampTo(dspBufferSize, 0, 8192);
    virtualVoiceCount = ClampTo(virtualVoiceCount, 1, 4095);
    realVoiceCount = ClampTo(realVoiceCount, 1, 255);
}

// Turns a result into a yes or no for the start-up steps, and keeps the last failure as code and
// text. A success leaves an earlier failure recorded.
bool AudioManager::CheckStartupResult(int32_t result, const char* message)
{
    if (result == kAudioOk)
        return true;
    lastStartupErrorText = AudioEngineErrorText(result);
    lastStartupError = result;
    String line = FormatString("%s: %s", message, lastStartupErrorText.c_str());
    LogMessage(line.c_str(), 0, __FILE__, __LINE__, 1, nullptr);
    return false;
}

// Remembers which settings the engine was started with; WakeAfterLoad restarts when the stored
// ones differ from these.
void AudioManager::TakeAppliedSettings()
{
    appliedSpeakerMode = speakerMode;
    appliedSampleRate = sampleRate;
    appliedDspBufferSize = dspBufferSize;
    appliedVirtualVoices = virtualVoiceCount;
    appliedRealVoices = realVoiceCount;
    appliedVirtualEffects = virtualEffectsFlag;
}

// Both volume groups get the level, so sounds routed past the listener's group follow the master
// volume as well. Before the groups exist only appliedVolume changes.
void AudioManager::ApplyVolume()
{
    appliedVolume = volume;
    if (listenerVolumeGroup != nullptr)
        GANNET_CHECK_AUDIO(listenerVolumeGroup->setVolume(appliedVolume));
    if (bypassVolumeGroup != nullptr)
        GANNET_CHECK_AUDIO(bypassVolumeGroup->setVolume(appliedVolume));
}

// Brings the engine in line with the settings just loaded. A first wake starts it, a changed
// device setting restarts it, and a change of the virtual-effects flag alone only refreshes the
// playing emitters. A failed start may have set audioDisabled, after which later wakes return at
// once.
void AudioManager::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (audioDisabled)
        return;
    if (engineSystem == nullptr)
    {
        StartEngine();
        listenerPaused = false;
        if (engineSystem == nullptr)
            return;
    }
    if (sampleRate != appliedSampleRate || dspBufferSize != appliedDspBufferSize ||
        speakerMode != appliedSpeakerMode || virtualVoiceCount != appliedVirtualVoices ||
        realVoiceCount != appliedRealVoices)
    {
        RestartEngine();
        if (engineSystem == nullptr)
            return;
    }
    else if (virtualEffectsFlag != appliedVirtualEffects)
    {
        for (AudioEmitterLink* emitter : Snapshot<AudioEmitterLink>(playingSources))
            emitter->UpdateEffectActivity(true);
        appliedVirtualEffects = virtualEffectsFlag;
    }
    // Reached after a start, a restart or no change at all, so a new engine's volume groups and
    // rolloff get their values here too.
    ApplyVolume();
    GANNET_CHECK_AUDIO(engineSystem->set3DSettings(0.0f, kAudioUnitLevel, rolloffScale));
}

void SetAudioEmitterRolloffCallback(AudioEmitterRolloffCallback callback)
{
    s_EmitterRolloffCallback = callback;
}

// Serves both the first start and a restart. On a restart the engine system still exists but is
// closed, so creating it and setting its file callbacks are skipped and the configuration begins
// again. Returns true only with the whole group tree, the clock effect and the sound registry set
// up.
bool AudioManager::StartEngine()
{
    if (audioDisabled)
        return false;
    if (engineSystem == nullptr)
    {
        // The allocation hooks go in before the system is created, so that its very first
        // allocations already use them and can later be freed by them.
        AudioMemoryInitialize(&EngineAlloc, &EngineRealloc, &EngineFree, kAudioMemoryAll);
        if (!CheckStartupResult(AudioSystemCreate(&engineSystem), "The audio engine could not be created"))
        {
            engineSystem = nullptr;
            return false;
        }
        GANNET_CHECK_AUDIO(
            engineSystem->setFileSystem(&EngineFileOpen, &EngineFileClose, &EngineFileRead, &EngineFileSeek, -1));
    }
    uint32_t version = 0;
    if (GANNET_CHECK_AUDIO(engineSystem->getVersion(&version)) != kAudioOk)
        return false;
    if (GANNET_CHECK_AUDIO(engineSystem->setStreamBufferSize(kStreamBufferBytes, kAudioTimeUnitRawBytes)) !=
        kAudioOk)
        return false;
    if (GANNET_CHECK_AUDIO(engineSystem->setCallback(&OnEngineSystemEvent)) != kAudioOk)
        return false;
    if (GANNET_CHECK_AUDIO(engineSystem->set3DRolloffCallback(s_EmitterRolloffCallback)) != kAudioOk)
        return false;

    // Undoes a partial start. The engine objects go first, because releasing them still needs the
    // system; then the system goes and audio is switched off, which keeps later wakes from trying
    // again.
    auto fail = [this](const char* message) {
        if (message != nullptr)
            LogMessage(message, 0, __FILE__, __LINE__, 1, nullptr);
        ReleaseEngineObjects();
        engineSystem->release();
        engineSystem = nullptr;
        audioDisabled = true;
        return false;
    };
    // No message here, as ConfigureEngine has already logged the step that failed.
    if (!ConfigureEngine())
        return fail(nullptr);

    // A failure from here on leaves no half-built tree behind: the engine goes
    // as after a failed configuration.
    if (GANNET_CHECK_AUDIO(engineSystem->getMasterChannelGroup(&masterGroup)) != kAudioOk)
        return fail("The audio engine's master group is missing; audio is disabled");
    int32_t rate = 0;
    GANNET_CHECK_AUDIO(engineSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
    uint32_t length = 0;
    GANNET_CHECK_AUDIO(engineSystem->getDSPBufferSize(&length, nullptr));
    // The mixer thread reads the record while the main thread writes it: each
    // word goes whole (the record's layout is what plug-ins see).
    __atomic_store_n(&s_HostInfo.sampleRate, static_cast<uint32_t>(rate), __ATOMIC_RELAXED);
    __atomic_store_n(&s_HostInfo.dspBufferLength, length, __ATOMIC_RELAXED);
    // The clock is seeded before the clock effect is attached. Once attached, the effect adds
    // every block to this value, and a later store would wipe out what it had counted.
    uint64_t clock = 0;
    GANNET_CHECK_AUDIO(engineSystem->getDSPClock64(&clock));
    __atomic_store_n(&s_HostInfo.dspClock, clock, __ATOMIC_RELAXED);

    clockEffect = ClockDefinition()->CreateInstance(engineSystem, nullptr, nullptr, nullptr);
    if (clockEffect == nullptr)
        return fail("The audio clock effect could not be created; audio is disabled");
    GANNET_CHECK_AUDIO(masterGroup->addDSP(clockEffect, 0));

    AudioChannelGroup** groups[4] = {&listenerGroup, &listenerVolumeGroup, &bypassGroup, &bypassVolumeGroup};
    const char* names[4] = {"listener", "listener volume", "bypass", "bypass volume"};
    // Builds two branches under the master group, listener with listener volume below it, and
    // bypass with bypass volume below it. A group that could not be created is set to null,
    // because the release that follows in fail calls release on every group pointer that is not
    // null.
    for (int i = 0; i < 4; ++i)
        if (GANNET_CHECK_AUDIO(engineSystem->createChannelGroup(names[i], groups[i])) != kAudioOk)
        {
            *groups[i] = nullptr;
            return fail("An audio channel group could not be created; audio is disabled");
        }
    if (GANNET_CHECK_AUDIO(masterGroup->addGroup(listenerGroup)) != kAudioOk ||
        GANNET_CHECK_AUDIO(listenerGroup->addGroup(listenerVolumeGroup)) != kAudioOk ||
        GANNET_CHECK_AUDIO(masterGroup->addGroup(bypassGroup)) != kAudioOk ||
        GANNET_CHECK_AUDIO(bypassGroup->addGroup(bypassVolumeGroup)) != kAudioOk)
        return fail("The audio channel groups could not be linked; audio is disabled");

    // Comes after the groups are linked, since it finds its target by walking the graph below the
    // master group.
    RelinkEngineReverbUnit();

    // The requested settings, not the driver's lowered speaker mode: the next
    // wake-up compares against them and must not restart for the driver.
    TakeAppliedSettings();
    soundRegistry = SoundRegistry::Create(engineSystem);
    OpenCaptureFile();
    return true;
}

// Applies the settings in the order the engine needs: output, driver, speaker mode, buffer, format
// and voice count all come before init. Refused speaker modes and sample rates fall back to a
// working value; other failed steps end the start, except that uncounted drivers are treated as
// none.
bool AudioManager::ConfigureEngine()
{
    CheckConsistency();
    // A capture run mixes into its file instead of a device.
    if (HasCommandLineOption(kOptionAudioCapture) &&
        !CheckStartupResult(engineSystem->setOutput(kCaptureOutput), "The audio capture output could not be set"))
        return false;
    int32_t drivers = 0;
    if (!CheckStartupResult(engineSystem->getNumDrivers(&drivers), "The audio output drivers could not be counted"))
        drivers = 0;
    // A machine without an output device still runs the engine, only without sound, so clips,
    // clocks and callbacks keep working.
    if (drivers == 0 &&
        !CheckStartupResult(engineSystem->setOutput(kNoSoundOutput), "The no-sound audio output could not be set"))
        return false;
    int32_t driver = 0;
    if (!CheckStartupResult(engineSystem->getDriver(&driver), "The audio output driver could not be read"))
        return false;
    if (!CheckStartupResult(
            engineSystem->getDriverCaps(driver, &driverCapabilities, nullptr, nullptr, &driverSpeakerMode),
            "The audio driver's capabilities could not be read"))
        return false;

    // The lowered mode goes into the applied value only. With 6 requested and a driver that
    // reports 2, the engine is given 2 while speakerMode keeps 6.
    TakeAppliedSettings();
    if (driverSpeakerMode < appliedSpeakerMode && appliedSpeakerMode != kSpeakerModeKeptAboveDriver)
        appliedSpeakerMode = driverSpeakerMode;

    if (engineSystem->setSpeakerMode(appliedSpeakerMode) != kAudioOk)
    {
        String message = FormatString("Speaker mode %d is not available; stereo is used", appliedSpeakerMode);
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 0x200, nullptr);
        if (!CheckStartupResult(engineSystem->setSpeakerMode(kFallbackSpeakerMode),
                                "The audio speaker mode could not be set"))
            return false;
    }

    // Read once, before any custom length has been set, and kept across restarts. Read later, it
    // would return the custom length: after a run with 512, a setting of 0 would stay at 512
    // instead of going back to the default.
    if (defaultDspBufferLength == 0 &&
        !CheckStartupResult(engineSystem->getDSPBufferSize(&defaultDspBufferLength, nullptr),
                            "The audio buffer length could not be read"))
        return false;
    int32_t bufferCount = 0;
    if (!CheckStartupResult(engineSystem->getDSPBufferSize(nullptr, &bufferCount),
                            "The audio buffer count could not be read"))
        return false;
    uint32_t length = appliedDspBufferSize != 0 ? static_cast<uint32_t>(appliedDspBufferSize) : defaultDspBufferLength;
    if (!CheckStartupResult(engineSystem->setDSPBufferSize(length, bufferCount),
                            "The audio buffer size could not be set"))
        return false;

    int32_t currentRate = 0, format = 0, resampler = 0;
    if (!CheckStartupResult(
            engineSystem->getSoftwareFormat(&currentRate, &format, nullptr, nullptr, &resampler, nullptr),
            "The audio software format could not be read"))
        return false;
    // A setting of 0 keeps the engine's current rate. A requested rate that is refused as invalid
    // is replaced by the current one, so an unsupported rate does not cost the player its sound.
    int32_t rate = appliedSampleRate != 0 ? appliedSampleRate : currentRate;
    int32_t result = engineSystem->setSoftwareFormat(rate, format, 0, 8, resampler);
    if (result == kAudioErrInvalidParam)
        result = engineSystem->setSoftwareFormat(currentRate, format, 0, 8, resampler);
    if (!CheckStartupResult(result, "The audio software format could not be set"))
        return false;

    if (!CheckStartupResult(engineSystem->setSoftwareChannels(appliedRealVoices),
                            "The audio voice count could not be set"))
        return false;

    // When the device refuses, one more try is made with the no-sound output; only if that fails
    // too does the start fail.
    result = engineSystem->init(appliedVirtualVoices, 0, nullptr);
    if (result != kAudioOk)
    {
        String message = FormatString("The audio output could not start (%s); the no-sound output is used",
                                      AudioEngineErrorText(result));
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, nullptr);
        engineSystem->setOutput(kNoSoundOutput);
        result = engineSystem->init(appliedVirtualVoices, 0, nullptr);
    }
    if (result == kAudioErrOutputInit)
        return CheckStartupResult(result, "The audio output device refused to start");
    return CheckStartupResult(result, "The audio engine could not be initialised");
}

// Takes everything the engine made away from its users and closes the engine, but keeps the system
// object: RestartEngine configures it again, while Shutdown and a failed start release it. The
// users go before the things they use, so emitters, listeners, zones and mixers come before the
// channel groups, and clips before the sound registry.
void AudioManager::ReleaseEngineObjects()
{
    if (engineSystem == nullptr)
        return;
    // The bypass state lives in the DSPs, so it has to be saved before the emitters and listeners
    // release them; RestartEngine puts it back.
    SaveScriptFilterBypass();
    for (AudioEmitterLink* emitter : Snapshot<AudioEmitterLink>(playingSources))
        emitter->ReleaseEngineObjects();
    for (AudioEmitterLink* emitter : Snapshot<AudioEmitterLink>(scheduledSources))
        emitter->ReleaseEngineObjects();
    for (AudioListenerLink* listener : Snapshot<AudioListenerLink>(listeners))
        listener->ReleaseFilterDsps();
    for (AudioReverbZoneLink* zone : Snapshot<AudioReverbZoneLink>(reverbZones))
        zone->ReleaseReverb();
    for (AudioMixerLink* mixer : Snapshot<AudioMixerLink>(mixers))
        mixer->ReleaseEngineGraph();
    AudioChannelGroup** groups[4] = {&listenerGroup, &bypassGroup, &listenerVolumeGroup, &bypassVolumeGroup};
    for (AudioChannelGroup** group : groups)
    {
        if (*group != nullptr)
            GANNET_CHECK_AUDIO((*group)->release());
        *group = nullptr;
    }
    if (clockEffect != nullptr)
        GANNET_CHECK_AUDIO(clockEffect->release());
    // The master group is only forgotten, not released: it was fetched from the engine, not
    // created here.
    clockEffect = nullptr;
    masterGroup = nullptr;
    for (AudioClipLink* clip : Snapshot<AudioClipLink>(clips))
        clip->UnloadEngineSound();
    if (soundRegistry != nullptr)
    {
        soundRegistry->Shutdown();
        SoundRegistry::Destroy(soundRegistry);
        soundRegistry = nullptr;
    }
    // A restart keeps the capture file: the run's output stays one file.
    CaptureDueBlocks();
    GANNET_CHECK_AUDIO(engineSystem->close());
}

// Does nothing when the file is already open, which is how a restart goes on in the same file. The
// output is asked again because ConfigureEngine may have fallen back to the no-sound output, which
// delivers no samples to capture.
void AudioManager::OpenCaptureFile()
{
    int32_t output = 0;
    if (captureFile.IsOpen() || !HasCommandLineOption(kOptionAudioCapture) || engineSystem->getOutput(&output) != kAudioOk ||
        output != kCaptureOutput)
        return;
    int32_t rate = 0, channels = 0;
    engineSystem->getSoftwareFormat(&rate, nullptr, &channels, nullptr, nullptr, nullptr);
    const String path = GetCommandLineOptionValue(kOptionAudioCapture);
    if (!captureFile.Open(path.c_str(), rate, channels))
    {
        const String message = FormatString("The audio capture file '%s' could not be written", path.c_str());
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, nullptr);
        return;
    }
    // Both values start together: due blocks are counted from this moment.
    captureStartNanoseconds = MonotonicNanoseconds();
    capturedBlocks = 0;
}

// Mixes as many blocks as the real clock has called for since the capture began and appends them
// to the file. It needs a live engine system, which both of its callers check.
void AudioManager::CaptureDueBlocks()
{
    if (!captureFile.IsOpen())
        return;
    int32_t rate = 0;
    uint32_t blockLength = 0;
    engineSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    engineSystem->getDSPBufferSize(&blockLength, nullptr);
    if (rate <= 0 || blockLength == 0)
        return;
    // At 48000 Hz with blocks of 1024, two seconds are 96000 / 1024 = 93 whole blocks due. After a
    // stall until second five 234 are due, 141 more, but one call mixes at most 48000 / 1024 + 1 =
    // 47. The other 94 are skipped and never reach the file.
    const double seconds = double(MonotonicNanoseconds() - captureStartNanoseconds) * 1e-9;
    const uint64_t due = uint64_t(seconds * double(rate)) / blockLength;
    const uint64_t longest = uint64_t(kLongestCaptureCatchUpSeconds * double(rate)) / blockLength + 1;
    if (due <= capturedBlocks)
        return;
    const uint64_t blocks = std::min(due - capturedBlocks, longest);
    // Blocks skipped after a stall are counted as heard, so the capture
    // follows the clock again instead of lagging behind it for ever.
    capturedBlocks = due;
    if (GANNET_CHECK_AUDIO(engineSystem->captureBlocks(int32_t(blocks))) != kAudioOk)
        return;
    if (!captureFile.Append(engineSystem->capturedSamples(), engineSystem->capturedSampleCount()))
    {
        const String message = FormatString("The audio capture file '%s' could not be written further",
                                            captureFile.Path().c_str());
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, nullptr);
    }
    // Cleared after a failed write as well, so the same samples are not handed over again with the
    // next blocks.
    engineSystem->clearCaptured();
}

void AudioManager::CloseCaptureFile()
{
    // The engine has mixed its last blocks into it when its objects went.
    captureFile.Close();
}

// Closes the engine, starts it with the current settings and has the linked objects rebuild their
// parts. Clips come first, because the emitters woken after them need sounds to play; script
// filter bypass is restored only after the listeners have attached their filters again, as filters
// without a DSP are skipped.
void AudioManager::RestartEngine()
{
    if (engineSystem == nullptr)
        return;
    ReleaseEngineObjects();
    StartEngine();
    // Clips of stored files get their engine sounds back from their files.
    ObjectStore* store = GetObjectStore();
    for (AudioClipLink* clip : Snapshot<AudioClipLink>(clips))
    {
        clip->LeaveStreamList();
        SceneObject& object = clip->ClipObject();
        if (object.IsPersistent() && store != nullptr)
            store->ReloadObject(object);
    }
    for (AudioEmitterLink* emitter : Snapshot<AudioEmitterLink>(playingSources))
        emitter->WakeAfterLoadAgain(0);
    for (AudioListenerLink* listener : Snapshot<AudioListenerLink>(listeners))
        listener->ReattachFilters();
    RestoreScriptFilterBypass();
    for (AudioReverbZoneLink* zone : Snapshot<AudioReverbZoneLink>(reverbZones))
        zone->RecreateReverb();
    // Passes false, where a change of output device passes true, so handlers can tell the two
    // apart.
    MarkNotificationPending(false);
    NotifyConfigurationChanged();
}

// Moves the engine's reverb units from beside the master group to a place inside its chain, so
// their sound passes through the units between that place and the master head. The target is the
// first input of the head's first input; the reverbs are found among the inputs of the head's
// output, by the first three characters of their names.
void AudioManager::RelinkEngineReverbUnit()
{
    if (engineSystem == nullptr || audioDisabled)
        return;
    GANNET_CHECK_AUDIO(engineSystem->update());
    AudioDsp* head = nullptr;
    if (masterGroup == nullptr || GANNET_CHECK_AUDIO(masterGroup->getDSPHead(&head)) != kAudioOk || head == nullptr)
        return;
    // Missing units are an ordinary graph shape here, not an error to log.
    AudioDsp *output = nullptr, *first = nullptr, *target = nullptr;
    if (head->getOutput(0, &output, nullptr) != kAudioOk || output == nullptr)
        return;
    if (head->getInput(0, &first, nullptr) != kAudioOk || first == nullptr)
        return;
    if (first->getInput(0, &target, nullptr) != kAudioOk || target == nullptr)
        return;
    int32_t count = 0;
    GANNET_CHECK_AUDIO(output->getNumInputs(&count));
    // From the last input down: every move takes one input away.
    for (int32_t i = count; i-- > 0;)
    {
        // With three inputs the walk goes 2, 1, 0. Moving input 1 shifts the old input 2 down to
        // 1, a place already visited; walking upwards would step over it.
        AudioDsp* unit = nullptr;
        if (GANNET_CHECK_AUDIO(output->getInput(i, &unit, nullptr)) != kAudioOk || unit == nullptr)
            continue;
        char name[32] = {};
        if (GANNET_CHECK_AUDIO(unit->getInfo(name, nullptr)) != kAudioOk ||
            std::strncmp(name, kEngineReverbUnitName, 3) != 0)
            continue;
        // The old link is cut first, otherwise the unit would feed both its old place and the
        // target.
        GANNET_CHECK_AUDIO(unit->disconnectAll(false, true));
        GANNET_CHECK_AUDIO(target->addInput(unit, nullptr));
    }
}

void AudioManager::Shutdown()
{
    // Emptying the lists first means that ReleaseEngineObjects finds nobody to call: linked
    // objects get no callbacks during shutdown and have to let go of their engine parts
    // themselves.
    UnlinkAll(playingSources);
    UnlinkAll(listeners);
    UnlinkAll(scheduledSources);
    UnlinkAll(mixers);
    UnlinkAll(reverbZones);
    UnlinkAll(clips);
    UnlinkAll(scriptFilters);
    if (engineSystem != nullptr)
    {
        // The order matters: releasing the engine objects mixes the last due blocks into the
        // capture file, so the file is closed after that, and the system goes last.
        ReleaseEngineObjects();
        CloseCaptureFile();
        engineSystem->release();
        engineSystem = nullptr;
    }
    ScriptSampleBuffers::Destroy(scriptSampleBuffers);
    scriptSampleBuffers = nullptr;
    for (PluginEffectDefinitionRef* ref : effectDefinitions)
        DeleteTagged(ref, kAudioObjectCategory);
    effectDefinitions.Free();
    UnregisterManager(this);
    if (s_Instance == this)
        s_Instance = nullptr;
}

// One frame of audio: mixers advance, scheduled sources start, listeners, emitters and zones
// update, and then the engine processes it all. The capture follows the engine's update, and a
// requested restart waits until both are done.
void AudioManager::Update()
{
    if (engineSystem == nullptr)
        return;
    if (TimeManager* time = GetTimeManager())
    {
        // Mixers that use unscaled time keep their transitions running at normal speed while the
        // game's time is slowed or stopped.
        for (AudioMixerLink* mixer : Snapshot<AudioMixerLink>(mixers))
            mixer->Advance(mixer->UsesUnscaledTime() ? static_cast<float>(time->GetUnscaledDeltaTime())
                                                     : time->GetDeltaTime());
    }
    StartScheduledSources();
    for (AudioListenerLink* listener : Snapshot<AudioListenerLink>(listeners))
        listener->Update();
    for (AudioEmitterLink* emitter : Snapshot<AudioEmitterLink>(playingSources))
        emitter->Update();
    for (AudioReverbZoneLink* zone : Snapshot<AudioReverbZoneLink>(reverbZones))
        zone->Update();
    int32_t rate = 0;
    GANNET_CHECK_AUDIO(engineSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
    __atomic_store_n(&s_HostInfo.sampleRate, static_cast<uint32_t>(rate), __ATOMIC_RELAXED);
    // Bit 1 is set in both cases and bit 2 only while the run state is not 0: leaving that state
    // turns 3 into 1. Each bit changes atomically, so the mixer thread never reads a torn word.
    if (GetApplicationRunState() != 0)
        __atomic_fetch_or(&s_HostInfo.hostFlags, 3u, __ATOMIC_RELAXED);
    else
    {
        __atomic_fetch_or(&s_HostInfo.hostFlags, 1u, __ATOMIC_RELAXED);
        __atomic_fetch_and(&s_HostInfo.hostFlags, ~2u, __ATOMIC_RELAXED);
    }
    GANNET_CHECK_AUDIO(engineSystem->update());
    CaptureDueBlocks();
    if (restartRequested)
    {
        // Cleared before the restart, so a request raised while restarting is kept for the next
        // update.
        restartRequested = false;
        RestartEngine();
    }
    NotifyConfigurationChanged();
}

void AudioManager::FixedUpdate()
{
    if (engineSystem == nullptr)
        return;
    for (AudioListenerLink* listener : Snapshot<AudioListenerLink>(listeners))
        listener->FixedUpdate();
    for (AudioEmitterLink* emitter : Snapshot<AudioEmitterLink>(playingSources))
        emitter->FixedUpdate();
}

void AudioManager::SetVolume(float value)
{
    // Without an engine the call is dropped and the stored volume stays as it was.
    if (engineSystem == nullptr)
        return;
    volume = value;
    ApplyVolume();
}

bool AudioManager::IsSourcePaused(bool ignoresListenerPause) const
{
    // A system pause holds every source; a listener pause spares the sources that ignore it.
    return systemPaused || (listenerPaused && !ignoresListenerPause);
}

void AudioManager::SetListenerPause(bool paused)
{
    if (listenerPaused == paused)
        return;
    listenerPaused = paused;
    UpdatePauseState();
}

void AudioManager::SetSystemPause(bool paused)
{
    if (systemPaused == paused)
        return;
    systemPaused = paused;
    UpdatePauseState();
}

// Keeps the account of paused time that GetDSPTime subtracts. The first pause of either kind notes
// the clock, and the account is settled only when both are lifted: paused at 48000 and resumed at
// 96000 adds 48000 samples. A start value of 0 means that no pause is open.
int32_t AudioManager::UpdatePauseState()
{
    if (engineSystem == nullptr)
        return 0;
    uint64_t clock = GetDSPClock();
    if (listenerPaused || systemPaused)
    {
        if (pauseStartClock == 0)
            pauseStartClock = clock;
    }
    else if (pauseStartClock != 0)
    {
        pausedDspSamples += clock - pauseStartClock;
        pauseStartClock = 0;
    }
    for (AudioEmitterLink* emitter : Snapshot<AudioEmitterLink>(playingSources))
        emitter->ApplyPauseState();
    return 0;
}

uint64_t AudioManager::GetDSPClock() const
{
    if (engineSystem == nullptr)
        return 0;
    uint64_t clock = 0;
    GANNET_CHECK_AUDIO(engineSystem->getDSPClock64(&clock));
    return clock;
}

// Seconds of unpaused playback. While paused the clock is taken from the start of the pause, so
// the time stands still. At 48000 Hz, a clock of 144000 with 48000 paused samples gives (144000 -
// 48000) / 48000 = 2.0.
double AudioManager::GetDSPTime() const
{
    if (engineSystem == nullptr)
        return 0.0;
    uint64_t clock = (listenerPaused || systemPaused) ? pauseStartClock : GetDSPClock();
    // The rate is fixed while the engine runs: read at its start and by every update.
    const int32_t rate = int32_t(s_HostInfo.sampleRate);
    if (rate <= 0)
        return 0.0;
    return static_cast<double>(clock - pausedDspSamples) / rate;
}

// Buffer length and sample rate come from the engine, so a setting of 0 shows up as the real
// value; mode and voice counts are the applied settings. Without an engine all fields keep their
// defaults.
void AudioManager::GetConfiguration(AudioConfiguration& out) const
{
    out = {};
    if (engineSystem == nullptr)
        return;
    uint32_t length = 0;
    int32_t rate = 0;
    GANNET_CHECK_AUDIO(engineSystem->getDSPBufferSize(&length, nullptr));
    GANNET_CHECK_AUDIO(engineSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
    out.speakerMode = appliedSpeakerMode;
    out.dspBufferSize = static_cast<int32_t>(length);
    out.sampleRate = rate;
    out.realVoiceCount = appliedRealVoices;
    out.virtualVoiceCount = appliedVirtualVoices;
}

// Always restarts, even when nothing differs. The values are clamped first, so a later
// GetConfiguration can return other numbers than were passed in.
bool AudioManager::SetConfiguration(const AudioConfiguration& configuration)
{
    if (engineSystem == nullptr)
        return false;
    sampleRate = configuration.sampleRate;
    dspBufferSize = configuration.dspBufferSize;
    speakerMode = configuration.speakerMode;
    virtualVoiceCount = configuration.virtualVoiceCount;
    realVoiceCount = configuration.realVoiceCount;
    CheckConsistency();
    RestartEngine();
    // The system is tested again because a failed start releases it and sets the pointer to null.
    return engineSystem != nullptr && engineSystem->update() != kAudioErrOutputFailed;
}

void AudioManager::AddPlayingSource(AudioEmitterLink* emitter)
{
    // A pending start joins the playing list with the next scheduling pass.
    if (!emitter->pendingStart)
        Append(playingSources, emitter->playingNode);
}

// One node serves the playing and the scheduled list, so a single Unlink covers both cases.
// Clearing pendingStart lets AddPlayingSource accept the emitter again.
void AudioManager::RemoveSource(AudioEmitterLink* emitter)
{
    emitter->playingNode.Unlink();
    emitter->pendingStart = false;
}

// Moves the emitter to the tail of the scheduled list, even when it was playing or scheduled
// before; a second call replaces the first time. StartScheduledSources works the time out with the
// next update.
void AudioManager::ScheduleSource(AudioEmitterLink* emitter, double time)
{
    emitter->scheduledTime = time;
    emitter->scheduledStartSet = false;
    emitter->playingNode.Unlink();
    ListNode::InsertBefore(&scheduledSources, &emitter->playingNode);
    emitter->pendingStart = true;
}

void AudioManager::UnscheduleSource(AudioEmitterLink* emitter)
{
    // Without this test the Unlink would take an emitter that is already playing off the playing
    // list.
    if (!emitter->pendingStart)
        return;
    emitter->playingNode.Unlink();
    emitter->pendingStart = false;
}

void AudioManager::AddListener(AudioListenerLink* listener)
{
    Append(listeners, listener->listenerNode);
}

void AudioManager::RemoveListener(AudioListenerLink* listener)
{
    listener->listenerNode.Unlink();
}

// The active listener is the one added last, as new ones join at the tail; when it is removed, the
// one before it takes over.
AudioListenerLink* AudioManager::GetActiveListener() const
{
    if (listeners.next == nullptr || listeners.next == &listeners)
        return nullptr;
    return static_cast<AudioLinkNode<AudioListenerLink>*>(listeners.prev)->owner;
}

void AudioManager::AddReverbZone(AudioReverbZoneLink* zone)
{
    Append(reverbZones, zone->zoneNode);
}

void AudioManager::RemoveReverbZone(AudioReverbZoneLink* zone)
{
    zone->zoneNode.Unlink();
}

void AudioManager::AddMixer(AudioMixerLink* mixer)
{
    Append(mixers, mixer->mixerNode);
}

void AudioManager::RemoveMixer(AudioMixerLink* mixer)
{
    mixer->mixerNode.Unlink();
}

void AudioManager::AddClip(AudioClipLink* clip)
{
    Append(clips, clip->clipNode);
}

void AudioManager::RemoveClip(AudioClipLink* clip)
{
    clip->clipNode.Unlink();
}

void AudioManager::AddScriptFilter(AudioScriptFilterLink* filter)
{
    Append(scriptFilters, filter->filterNode);
}

void AudioManager::RemoveScriptFilter(AudioScriptFilterLink* filter)
{
    filter->filterNode.Unlink();
}

namespace
{
// The mixer that owns a mixer group, resolved from the group's id (loading
// either on a miss); null when either is missing or is no mixer group.
SceneObject* OwnerMixerOfGroup(InstanceId groupId)
{
    const AudioMixerGroupLink* group = dynamic_cast<const AudioMixerGroupLink*>(ResolveObjectId(groupId));
    return group != nullptr ? ObjectRef::Get(group->OwnerMixerId()) : nullptr;
}
} // namespace

// Routes the playing emitters again whose output group belongs to the given mixer; null stands for
// every playing emitter. Scheduled ones are not visited.
void AudioManager::RerouteSourcesOfMixer(const SceneObject* mixer)
{
    for (AudioEmitterLink* emitter : Snapshot<AudioEmitterLink>(playingSources))
        if (mixer == nullptr || OwnerMixerOfGroup(emitter->OutputGroupId()) == mixer)
            emitter->RouteGroups();
}

// Releases the listed mixers that feed a group of the given one. Only direct dependents are
// matched, by comparing the owner id of their output group.
void AudioManager::UnloadDependentMixers(const SceneObject* mixer)
{
    if (mixer == nullptr)
        return;
    const InstanceId mixerId = mixer->GetInstanceId();
    for (AudioMixerLink* listed : Snapshot<AudioMixerLink>(mixers))
    {
        const AudioMixerGroupLink* group =
            dynamic_cast<const AudioMixerGroupLink*>(ResolveObjectId(listed->OutputGroupId()));
        if (group != nullptr && group->OwnerMixerId() == mixerId)
            listed->ReleaseRuntime();
    }
}

// Copies each filter's bypass state from its DSP into the user record attached to it, where
// RestoreScriptFilterBypass looks for it after a restart. Filters without a DSP or a record are
// passed over.
void AudioManager::SaveScriptFilterBypass()
{
    for (AudioScriptFilterLink* filter : Snapshot<AudioScriptFilterLink>(scriptFilters))
    {
        AudioDsp* dsp = filter->GetFilterDsp();
        if (dsp == nullptr)
            continue;
        bool bypass = false;
        void* record = nullptr;
        if (GANNET_CHECK_AUDIO(dsp->getBypass(&bypass)) == kAudioOk &&
            GANNET_CHECK_AUDIO(dsp->getUserData(&record)) == kAudioOk && record != nullptr)
            static_cast<AudioDspUserRecord*>(record)->bypass = bypass;
    }
}

void AudioManager::RestoreScriptFilterBypass()
{
    for (AudioScriptFilterLink* filter : Snapshot<AudioScriptFilterLink>(scriptFilters))
    {
        AudioDsp* dsp = filter->GetFilterDsp();
        if (dsp == nullptr)
            continue;
        void* record = nullptr;
        // Without its record the DSP is bypassed while its component is off.
        bool bypass = !filter->IsComponentEnabled();
        if (GANNET_CHECK_AUDIO(dsp->getUserData(&record)) == kAudioOk && record != nullptr)
            bypass = static_cast<AudioDspUserRecord*>(record)->bypass;
        GANNET_CHECK_AUDIO(dsp->setBypass(bypass));
    }
}

// Gives each scheduled emitter its start clock and moves it to the playing list. A time equal to
// kScheduleAtOnce sets no start clock, so the emitter starts without delay.
void AudioManager::StartScheduledSources()
{
    if (engineSystem == nullptr)
        return;
    uint64_t clock = GetDSPClock();
    const int32_t rate = int32_t(s_HostInfo.sampleRate);
    // Converting a double of 2^64 or more to a 64-bit integer is undefined, so the magnitude is
    // compared with this limit before the cast.
    constexpr double kClockLimit = 18446744073709551615.0;   // rounds to 2^64
    for (AudioEmitterLink* emitter : Snapshot<AudioEmitterLink>(scheduledSources))
    {
        double t = emitter->scheduledTime;
        if (!std::isfinite(t))
        {
            // A script can hand any double; one that is no time starts at once.
            LogMessage("A sound was scheduled at a time that is not a finite number; it starts now", 0, __FILE__,
                       __LINE__, 0x200, nullptr);
        }
        else if (t != kScheduleAtOnce)
        {
            // Truncated to whole samples; a product beyond the clock's range
            // is clamped to it.
            double magnitude = std::fabs(static_cast<double>(rate) * t);
            // Times above kScheduleAtOnce are on the scale of GetDSPTime, so the paused samples it
            // leaves out are added back; times below it count from now. At 48000 Hz with 24000
            // paused samples, 2.5 above it starts at 120000 + 24000 = 144000, and -0.5 below it
            // starts 24000 samples after the current clock. The sum is compared by subtraction, so
            // it cannot wrap.
            const uint64_t maximum = std::numeric_limits<uint64_t>::max();
            uint64_t whole = magnitude >= kClockLimit ? maximum : static_cast<uint64_t>(magnitude);
            uint64_t base = t > kScheduleAtOnce ? pausedDspSamples : clock;
            uint64_t startClock = whole > maximum - base ? maximum : base + whole;
            emitter->SetScheduledStart(startClock);
            emitter->scheduledStartSet = true;
        }
        // The emitter joins the playing list before its channels are updated and the pause state
        // is applied, so a source scheduled to start during a pause is held like the others.
        emitter->playingNode.Unlink();
        emitter->pendingStart = false;
        ListNode::InsertBefore(&playingSources, &emitter->playingNode);
        emitter->UpdateAllChannels3D();
        emitter->ApplyPauseState();
    }
    UnlinkAll(scheduledSources);
}

void AudioManager::SetListenerAttributes(const Vector3& position, const Vector3& velocity, const Vector3& forward,
                                         const Vector3& up)
{
    if (engineSystem == nullptr)
        return;
    const AudioVector p{position.x, position.y, position.z}, v{velocity.x, velocity.y, velocity.z};
    const AudioVector f{forward.x, forward.y, forward.z}, u{up.x, up.y, up.z};
    GANNET_CHECK_AUDIO(engineSystem->set3DListenerAttributes(0, &p, &v, &f, &u));
}

// Opens an engine sound that reads through the reader instead of a file. The reader pointer is
// passed both as the name and as user data, and the SoundClip callbacks do the reading, so it has
// to stay alive for as long as the sound may read. Returns null on failure and keeps the reason
// through NoteSoundOpenFailure.
AudioSound* AudioManager::CreateSoundFromStream(SoundStreamReader* reader, int32_t soundType, int32_t sampleFormat,
                                                int32_t frequency, int32_t channelCount,
                                                bool streamWithoutCompleteData, bool openCompressed)
{
    if (engineSystem == nullptr || audioDisabled)
        return nullptr;
    AudioCreateSoundInfo record;
    record.decodeBufferSize = kReaderSoundDecodeBuffer;
    record.channels = channelCount;
    record.defaultFrequency = frequency;
    record.format = sampleFormat;
    record.suggestedType = SoundSample::EngineSoundTypeOf(soundType);
    record.userData = reader;
    record.fileOpen = &SoundClip::ReaderFileOpen;
    record.fileClose = &SoundClip::ReaderFileClose;
    record.fileRead = &SoundClip::ReaderFileRead;
    record.fileSeek = &SoundClip::ReaderFileSeek;
    uint32_t mode = kReaderSoundMode;
    // Exactly one way of loading is chosen, and streaming wins when both flags are given.
    if (streamWithoutCompleteData)
        mode |= kAudioModeCreateStream;
    else if (openCompressed)
        mode |= kAudioModeCreateCompressedSample;
    else
        mode |= kAudioModeCreateSample;
    if (soundType == kSoundTypeVideoPcm)
        mode |= kAudioModeOpenRaw;
    AudioSound* sound = nullptr;
    const AudioResult result =
        engineSystem->createSound(reinterpret_cast<const char*>(reader), mode, &record, &sound);
    if (result != kAudioOk)
    {
        NoteSoundOpenFailure(result);
        return nullptr;
    }
    return sound;
}

void AudioManager::NoteSoundOpenFailure(int32_t result)
{
    lastStartupError = result;
    lastStartupErrorText = AudioEngineErrorText(result);
}

// Gives 1 for an entity with a physics body on it or among its parents, and 2 otherwise.
int32_t AudioManager::ChooseUpdatePhase(const Entity* entity)
{
    return FindComponentInParents(entity, kPhysicsBodyClassIdForAudio) != nullptr ? 1 : 2;
}

// Tells the native handlers and then the scripts about a changed configuration, if one is pending.
void AudioManager::NotifyConfigurationChanged()
{
    if (!notifyPending)
        return;
    bool argument = notifyArgument;
    // Cleared before the handlers run: a handler that changes the configuration marks a new
    // notification, which clearing afterwards would lose.
    notifyPending = false;
    notifyArgument = false;
    ++notifyDepth;
    // A handler that restarts the engine comes back here through RestartEngine. Depths 1 and 2 are
    // delivered; depth 3 is refused and dropped, not postponed, which ends an endless loop of
    // handlers that keep changing the settings.
    if (notifyDepth > kMaximumNotifyDepth)
    {
        LogMessage("The audio configuration changed again inside its own notification; the notification is refused",
                   0, __FILE__, __LINE__, 1, nullptr);
        --notifyDepth;
        return;
    }
    GetEventCallbackLists().lists[kAudioConfigurationChangedEventList].Invoke();
    InvokeAudioConfigurationChanged(argument);
    --notifyDepth;
}

// Selects an output device by its identifier. Null or kNoDevice forgets the choice and takes
// driver 0; a device already in use returns true without a notification. False means that the
// device was not found or could not be kept, and OnEngineSystemEvent then asks for a restart.
bool AudioManager::SetOutputDriverByGuid(const uint8_t guid[16])
{
    if (engineSystem == nullptr)
        return false;
    static const uint8_t kNoDevice[16] = {};
    if (guid == nullptr || std::memcmp(guid, kNoDevice, 16) == 0)
    {
        std::memset(outputDevice, 0, sizeof outputDevice);
        return GANNET_CHECK_AUDIO(engineSystem->setDriver(0)) == kAudioOk;
    }
    int32_t count = 0, current = 0;
    if (GANNET_CHECK_AUDIO(engineSystem->getNumDrivers(&count)) != kAudioOk ||
        GANNET_CHECK_AUDIO(engineSystem->getDriver(&current)) != kAudioOk)
        return false;
    uint8_t identifier[16] = {};
    if (engineSystem->getDriverInfo(current, nullptr, 0, identifier) == kAudioOk &&
        std::memcmp(identifier, guid, 16) == 0)
        return true;
    for (int32_t driver = 0; driver < count; ++driver)
    {
        if (GANNET_CHECK_AUDIO(engineSystem->getDriverInfo(driver, nullptr, 0, identifier)) != kAudioOk ||
            std::memcmp(identifier, guid, 16) != 0)
            continue;
        const int32_t result = GANNET_CHECK_AUDIO(engineSystem->setDriver(driver));
        // The engine reports here that it went back to another driver, so the former one is
        // selected again and the search ends. Other errors only pass on to the next driver.
        if (result == kAudioErrOutputDriverRestored)
        {
            GANNET_CHECK_AUDIO(engineSystem->setDriver(current));
            return false;
        }
        if (result != kAudioOk)
            continue;
        MarkNotificationPending(true);
        std::memcpy(outputDevice, guid, sizeof outputDevice);
        return true;
    }
    return false;
}

// Created on first use; Shutdown destroys them.
ScriptSampleBuffers* AudioManager::GetScriptSampleBuffers()
{
    if (scriptSampleBuffers == nullptr)
        scriptSampleBuffers = ScriptSampleBuffers::Create();
    return scriptSampleBuffers;
}

void AudioManager::OnScriptDomainReload()
{
    AudioManager* manager = GetAudioManagerInstance();
    if (manager == nullptr)
        return;
    if (manager->scriptSampleBuffers == nullptr)
        manager->GetScriptSampleBuffers();
    else
        manager->scriptSampleBuffers->Allocate();
}

// Brings the list of effects up to date with what the plug-ins offer now: refs are marked as
// unseen, marked again when a plug-in offers their name, and removed if still unmarked. The
// returned array belongs to the manager, and the next call may move it or delete its refs, so
// callers must not keep it.
PluginEffectDefinitionRef** AudioManager::GetEffectDefinitions(uint32_t& count)
{
    count = 0;
    if (audioDisabled)
        return nullptr;
    if (effectDefinitions.empty())
        effectDefinitions.Reserve(kEffectDefinitionReserve);
    // Refs of built-in engine effects stay whatever the plug-ins offer.
    for (PluginEffectDefinitionRef* ref : effectDefinitions)
        ref->seen = ref->engineEffectType != 0;
    const int32_t plugins = GetNativePluginCount();
    for (int32_t index = 0; index < plugins; ++index)
    {
        PluginAudioEffectDefinition** offered = nullptr;
        const int32_t offeredCount = CallPluginAudioExport(index, &offered);
        for (int32_t i = 0; offered != nullptr && i < offeredCount; ++i)
        {
            const PluginAudioEffectDefinition* definition = offered[i];
            if (definition == nullptr)
                continue;
            // One byte longer than the field and filled with zeros: a name that uses the whole
            // field has no terminator of its own.
            char name[sizeof definition->name + 1] = {};
            std::memcpy(name, definition->name, sizeof definition->name);
            PluginEffectDefinitionRef* match = nullptr;
            // An effect whose name is already known keeps its ref, so pointers to it stay valid
            // across calls. When two plug-ins offer the same name, the first one met is used for
            // both.
            for (PluginEffectDefinitionRef* ref : effectDefinitions)
                if (ref->wrapper != nullptr && std::strcmp(ref->Name(), name) == 0)
                {
                    match = ref;
                    break;
                }
            if (match == nullptr)
            {
                match = NewTagged<PluginEffectDefinitionRef>(kAudioObjectCategory, *definition);
                if (match->wrapper == nullptr)
                {
                    DeleteTagged(match, kAudioObjectCategory);
                    continue;
                }
                effectDefinitions.PushBack(match);
            }
            match->seen = true;
        }
    }
    // A ref nobody offers any more goes; the last entry takes its place.
    for (uint32_t i = 0; i < effectDefinitions.size();)
    {
        // With A, B, C, D and B unseen, D moves to index 1 and the index stays there, so D is
        // tested next. The order of the list is therefore not stable.
        if (effectDefinitions[i]->seen)
        {
            ++i;
            continue;
        }
        DeleteTagged(effectDefinitions[i], kAudioObjectCategory);
        effectDefinitions[i] = effectDefinitions[effectDefinitions.size() - 1];
        effectDefinitions.ResizeUninitialized(effectDefinitions.size() - 1);
    }
    count = effectDefinitions.size();
    return count != 0 ? effectDefinitions.data() : nullptr;
}

// Replaces the contents of out with the plug-in effects that carry the spatializer flag. The refs
// remain the manager's, and this call refreshes the whole list first.
void AudioManager::GetSpatializerDefinitions(DynamicArray<PluginEffectDefinitionRef*>& out)
{
    out.ResizeUninitialized(0);
    uint32_t count = 0;
    PluginEffectDefinitionRef** refs = GetEffectDefinitions(count);
    for (uint32_t i = 0; i < count; ++i)
        if (refs[i]->wrapper != nullptr && (refs[i]->Definition().flags & GANNET_AUDIO_EFFECT_SPATIALIZER) != 0)
            out.PushBack(refs[i]);
}

// Finds the spatializer chosen in the settings by an exact, case-sensitive name. Null means that
// none is chosen or that no plug-in offers it at present. The lookup asks the plug-ins again each
// time, so a result should not be kept beyond the next refresh.
PluginEffectDefinitionRef* AudioManager::FindSpatializerDefinition()
{
    if (spatializerName.empty())
        return nullptr;
    DynamicArray<PluginEffectDefinitionRef*> spatializers(MemoryCategory::Temporary);
    GetSpatializerDefinitions(spatializers);
    for (PluginEffectDefinitionRef* ref : spatializers)
    {
        const char* name = ref->Name();
        if (std::strlen(name) == spatializerName.size() &&
            std::memcmp(name, spatializerName.c_str(), spatializerName.size()) == 0)
            return ref;
    }
    return nullptr;
}
