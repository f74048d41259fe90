/*
 * Connects the audio code to the rest of the engine. RegisterModule_Audio registers the classes at
 * once and leaves script bindings and the module interface to callbacks. CreateAudioModule puts
 * the interface in its slot and installs three frame hooks, which look the interface up on each
 * call and forward to it. The interface in turn asks for the audio manager each time, so a missing
 * manager gives a neutral result and no stale pointer is kept.
 */
#include "audio/module/AudioModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "audio/components/AudioFilters.h"
#include "audio/components/ScriptFilter.h"
#include "audio/components/SoundBehaviour.h"
#include "audio/engine/AudioEngineModule.h"
#include "audio/engine/AudioManager.h"
#include "audio/engine/AudioMemory.h"
#include "audio/engine/AudioThreadCheck.h"
#include "audio/engine/SoundClip.h"
#include "audio/engine/SoundClipServices.h"
#include "audio/engine/SoundRegistry.h"
#include "audio/mixer/SoundMixer.h"
#include "audio/module/AudioBindingTables.h"
#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsDevice.h"
#include "object/types/TypeRegistry.h"
#include "platform/audio/AudioEngine.h"
#include "audio/video/CaptureTexture.h"
#include "audio/video/StreamedTexture.h"
#include "audio/video/StreamedTextureRegistry.h"
#include "audio/video/VideoTexture.h"

#include <new>

namespace
{
// The interface itself: no fields, every operation reaches the audio manager
// (or the video and clip code) as it stands at the call.
class AudioModuleImpl final : public AudioModuleInterface
{
public:
    bool SetListenerPause(bool paused) override
    {
        AudioManager* manager = GetAudioManagerInstance();
        if (manager == nullptr)
            return false;
        manager->SetListenerPause(paused);
        // Returns the state the manager reports after the change, not the argument, so a caller
        // sees whether the pause took hold.
        return manager->IsListenerPaused();
    }
    bool SetSystemPause(bool paused) override
    {
        AudioManager* manager = GetAudioManagerInstance();
        if (manager == nullptr)
            return false;
        manager->SetSystemPause(paused);
        return manager->IsSystemPaused();
    }
    void FixedUpdate() override
    {
        if (AudioManager* manager = GetAudioManagerInstance())
            manager->FixedUpdate();
    }
    void Update() override
    {
        AudioManager* manager = GetAudioManagerInstance();
        if (manager == nullptr)
            return;
        manager->Update();
        // The registry belongs to the manager and is updated after it; it can be missing even when
        // the manager exists.
        if (SoundRegistry* registry = manager->GetSoundRegistry())
            registry->Update();
    }
    void StopStreamedTextures() override { StopAllStreamedTextures(); }
    void UpdateStreamedTextures() override { UpdateAllStreamedTextures(); }
    void PauseStreamedTextures() override { PauseAllStreamedTextures(); }
    // The leading colons reach the free function. Without them the method would call itself
    // without end.
    void WalkStreamedTexturesFirst() override { ::WalkStreamedTexturesFirst(); }
    void WalkStreamedTexturesSecond() override { ::WalkStreamedTexturesSecond(); }
    VideoTexture* CreateVideoTexture(void* dataSource) override
    {
        // The cast is unchecked: the caller must pass a pointer to a StreamingDataSource.
        return CreateVideoTextureFromSource(static_cast<StreamingDataSource*>(dataSource));
    }
    SoundClip* CreateStreamedClip(void* dataHolder, const char* name, int32_t first, int32_t second,
                                  int32_t third) override
    {
        return CreateStreamedClipFromHolder(dataHolder, name, first, second, third);
    }
    bool IsSupportedSoundName(const char* name) override { return IsSupportedSoundFileName(name); }
    AudioDsp* GetScriptFilterDsp(ScriptFilter* filter) override { return GetScriptFilterDspOf(filter); }
    ScriptFilter* CreateScriptFilter(SceneObject* component) override { return CreateScriptFilterFor(component); }
    void DestroyScriptFilter(ScriptFilter* filter) override
    {
        if (filter != nullptr)
            DestroyScriptFilterObject(filter);
    }
    AudioDsp* GetScriptFilterMember(ScriptFilter* filter) override { return GetScriptFilterStoredDsp(filter); }
    int32_t SetDspBypass(AudioDsp* dsp, bool bypass) override
    {
        // Null is answered with the engine's own error code, so callers handle it like any failed
        // engine call.
        if (dsp == nullptr)
            return kAudioErrInvalidParam;
        return dsp->setBypass(bypass);
    }
    void ReinitializeAudioManager(int32_t mode) override
    {
        // Runs the manager's wake step again with the given mode; the manager object itself stays.
        if (AudioManager* manager = GetAudioManagerInstance())
            manager->WakeAfterLoad(mode);
    }
    bool SelectOutputDriver(const uint8_t* driverId) override
    {
        AudioManager* manager = GetAudioManagerInstance();
        return manager != nullptr && manager->SetOutputDriverByGuid(driverId);
    }
    void SetDefaultRecordDevice(const uint8_t* deviceId) override
    {
        if (AudioManager* manager = GetAudioManagerInstance())
            manager->SetDefaultRecordDevice(deviceId);
    }
    int32_t GetOutputDriverCount() override
    {
        AudioManager* manager = GetAudioManagerInstance();
        return manager != nullptr ? manager->GetOutputDriverCount() : 0;
    }
    bool IsAudioDisabled() override
    {
        AudioManager* manager = GetAudioManagerInstance();
        // A missing manager counts as disabled, so callers need no second test.
        return manager == nullptr || manager->IsAudioDisabled();
    }
};

// The audio classes other than the manager, those without code yet by id:
// each row names its parent by id, so a child can come before its parent.
struct AudioClassRow
{
    int32_t persistentClassId;
    const char* name;
    // An id that is not in the table refers to a class registered elsewhere.
    int32_t parentClassId;
    bool isAbstract;
};
// Rows are registered from top to bottom, and a row's index is also the index of its type
// descriptor.
constexpr AudioClassRow kAudioClassRows[] = {
    {81, "SoundListener", 180, false},   {82, "SoundEmitter", 180, false},   {83, "SoundClip", 271, false},
    {180, "SoundBehaviour", 8, true},    {271, "SoundSample", 130, false},   {164, "ReverbFilter", 181, false},
    {165, "HighPassFilter", 181, false}, {166, "ChorusFilter", 181, false},  {167, "ReverbZone", 8, false},
    {168, "EchoFilter", 181, false},     {169, "LowPassFilter", 181, false}, {170, "DistortionFilter", 181, false},
    {181, "AudioFilter", 8, true},       {240, "SoundMixer", 130, false},    {273, "MixerGroup", 130, false},
    {272, "MixerSnapshot", 130, false},  {237, "StreamedTexture", 27, true}, {152, "VideoTexture", 237, false},
    {158, "CaptureTexture", 237, false},
};
constexpr int kAudioClassRowCount = int(sizeof kAudioClassRows / sizeof kAudioClassRows[0]);
// Stops the build when a row is added or removed without adjusting the class count: 19 rows and
// the manager must make 20.
static_assert(kAudioClassRowCount + 1 == kAudioClassCount, "the manager and the rows");
// Has static lifetime because the registry and child classes refer to the entries by address.
TypeInfo s_AudioClassDescriptors[kAudioClassRowCount];

TypeInfo* AudioParentDescriptor(int32_t parentClassId)
{
    // Tested before the table, because this class has a row but keeps its descriptor in its own
    // class.
    if (parentClassId == kStreamedTextureClassId)
        return StreamedTexture::GetClassTypeInfo();
    // Gives the address even if that row is not registered yet, which is what lets a child come
    // first. Parent 181 is found in row 12 and gives descriptor 12; parent 8 has no row and is
    // looked up in the registry.
    for (int i = 0; i < kAudioClassRowCount; ++i)
        if (kAudioClassRows[i].persistentClassId == parentClassId)
            return &s_AudioClassDescriptors[i];
    return FindTypeById(parentClassId);
}
} // namespace

void RegisterAudioClasses()
{
    TypeRegistry* registry = GetTypeRegistry();
    if (registry == nullptr)
        return;
    RegisterAudioEngineClasses();
    for (int i = 0; i < kAudioClassRowCount; ++i)
    {
        const AudioClassRow& row = kAudioClassRows[i];
        // Classes with code register themselves; the rest are placeholders by id.
        if (row.persistentClassId == kSoundClipClassId || row.persistentClassId == kSoundSampleClassId)
        {
            // The registration functions take the id because one function serves several classes.
            // Each branch must continue, or the class would be registered a second time as a
            // placeholder.
            RegisterSoundClipClass(row.persistentClassId);
            continue;
        }
        if (row.persistentClassId == kSoundBehaviourClassId || row.persistentClassId == kSoundListenerClassId ||
            row.persistentClassId == kSoundEmitterClassId)
        {
            RegisterSoundBehaviourClass(row.persistentClassId);
            continue;
        }
        // The filter code decides by itself whether the id is one of its own; false lets the row
        // go on to the later tests.
        if (RegisterAudioFilterClass(row.persistentClassId))
            continue;
        if (row.persistentClassId == kSoundMixerClassId || row.persistentClassId == kMixerGroupClassId ||
            row.persistentClassId == kMixerSnapshotClassId)
        {
            RegisterMixerClasses(row.persistentClassId);
            continue;
        }
        if (row.persistentClassId == kStreamedTextureClassId)
        {
            RegisterStreamedTextureClass();
            continue;
        }
        if (row.persistentClassId == kVideoTextureClassId)
        {
            RegisterVideoTextureClass();
            continue;
        }
        if (row.persistentClassId == kCaptureTextureClassId)
        {
            RegisterCaptureTextureClass();
            continue;
        }
        // Reached by rows that no branch above claimed. They still get a name, a parent and an id,
        // so the type can be looked up.
        TypeRegistration registration = {};
        registration.image.parent = AudioParentDescriptor(row.parentClassId);
        registration.image.factory = &ProduceNothing;
        registration.image.name = row.name;
        registration.image.nameSpace = "";
        registration.image.persistentClassId = row.persistentClassId;
        registration.image.classIndex = kUnnumberedClassIndex;
        registration.image.isAbstract = row.isAbstract ? 1 : 0;
        registration.typeInfo = &s_AudioClassDescriptors[i];
        RegisterType(*registry, registration);
    }
}

void CreateAudioModule()
{
    // Made once per run of the interfaces: a second create keeps the first.
    if (dynamic_cast<AudioModuleImpl*>(GetAudioModule()) != nullptr)
        return;
    // On failure the function leaves with no interface and no hooks installed.
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(AudioModuleImpl)), kAudioModuleAlignment,
                                          kAudioObjectCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
    if (block == nullptr)
        return;
    AudioModuleImpl* module = new (block) AudioModuleImpl();
    // The slot is filled before the hooks are installed, so their first call already finds the
    // interface. An interface of another type in the slot is replaced.
    SetAudioModule(module);
    SetFrameHook(kAudioFixedUpdateHookSlot, &AudioFixedUpdateHook);
    SetFrameHook(kAudioUpdateHookSlot, &AudioUpdateHook);
    SetFrameHook(kStreamedTextureUpdateHookSlot, &StreamedTextureUpdateHook);
}

void DestroyAudioModule()
{
    // The hooks go first, so that none can reach the interface while it is being freed. They are
    // cleared even when the slot holds another interface.
    SetFrameHook(kAudioFixedUpdateHookSlot, nullptr);
    SetFrameHook(kAudioUpdateHookSlot, nullptr);
    SetFrameHook(kStreamedTextureUpdateHookSlot, nullptr);
    // Only our own: a test may have put another interface in the slot. The
    // interface holds nothing, so no destructor runs.
    if (AudioModuleImpl* module = dynamic_cast<AudioModuleImpl*>(GetAudioModule()))
    {
        // The category must be the one CreateAudioModule allocated with.
        FreeTagged(module, kAudioObjectCategory);
        SetAudioModule(nullptr);
    }
}

void AudioFixedUpdateHook()
{
    // The fixed step is skipped while the world does not run. AudioUpdateHook has no such test, so
    // the manager and the registry keep being updated then.
    if (!IsWorldRunningThisFrame())
        return;
    if (AudioModuleInterface* module = GetAudioModule())
        module->FixedUpdate();
}

void AudioUpdateHook()
{
    if (AudioModuleInterface* module = GetAudioModule())
        module->Update();
}

void StreamedTextureUpdateHook()
{
    // Streamed textures wait for a frame with the tick flag set and for a graphics device that is
    // ready to render; otherwise the frame is skipped.
    if (!GetFrameTickFlag())
        return;
    GraphicsDevice* device = GetGraphicsDevice();
    if (device == nullptr || !device->IsReadyToRender())
        return;
    if (AudioModuleInterface* module = GetAudioModule())
        module->UpdateStreamedTextures();
}

void RegisterModule_Audio()
{
    RegisterAudioClasses();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // The callback reads the binding tables when it runs, so they must have been handed over by
    // then; a family without tables is empty.
    callbacks->registerBindings.Register(&RegisterAudioBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateAudioModule, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyAudioModule, nullptr);
}
