/*
 * Keeps the engine sounds that clips share, from opening through playing to destruction. Once
 * AddSound has taken a sound, its single registryNode places it in the opening, ready or
 * releaseList list, and Update moves it on: it steps the load state, starts the channels that
 * waited, and destroys what was queued. Holders reach a sound through a counted handle whose
 * target is nulled when the sound goes, so a reference may outlive its sound. Dropping the last
 * outside reference only queues a sound; the destruction happens in Update, which Flush and
 * Shutdown repeat until their lists are empty. Opening may also run on the loader thread, while
 * the methods that change the opening and ready lists belong to the audio thread.
 */
#include "audio/engine/SoundRegistry.h"

#include "audio/engine/AudioMemory.h"
#include "audio/engine/AudioThreadCheck.h"
#include "audio/engine/SoundChannel.h"
#include "core/containers/EventCallbackLists.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/threads/Thread.h"
#include "object/types/SceneObject.h"
#include "platform/audio/AudioEngine.h"

#include <string>

namespace
{
const char* const kEngineSoundTypeName = "EngineSound";

uint32_t EngineSoundTypeTag()
{
    // Computed on first use and then kept. Sounds are also constructed on the loader thread, and
    // the language guarantees that a function-local static is initialised once even when two
    // threads arrive together.
    static const uint32_t tag = CRC32OfString(kEngineSoundTypeName);
    return tag;
}

template <class T> T* OwnerOf(ListNode* node)
{
    // The cast is unchecked: T must be the owner type of the nodes in that list, such as
    // SoundChannel for channels and EngineSound for opening.
    return static_cast<AudioLinkNode<T>*>(node)->owner;
}

// Walks a list that the visitor may take the current node out of.
template <class T, class Visit> void ForEachIn(ListNode& head, Visit visit)
{
    for (ListNode* node = head.next; node != &head;)
    {
        // Read before the visit, because the visitor may unlink, move or delete the current node.
        // The visitor must leave the following node in place, since the walk continues from it.
        ListNode* next = node->next;
        visit(OwnerOf<T>(node));
        node = next;
    }
}

void LogSound(const std::string& message, uint32_t mode, const EngineSound* sound)
{
    // The file and line passed on are those of this helper, so the message text itself has to tell
    // the cases apart.
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, mode, sound != nullptr ? sound->LogContext() : nullptr);
}

constexpr uint32_t kErrorMode = 1;
constexpr uint32_t kWarningMode = 0x200;

// A channel plays the sound until it is stopped or its voice ends.
bool HasLiveChannels(EngineSound* sound)
{
    for (ListNode* node = sound->channels.next; node != &sound->channels; node = node->next)
    {
        SoundChannel* channel = OwnerOf<SoundChannel>(node);
        if (channel->IsStopRequested())
            continue;
        // A channel without a voice counts as live, since it is still waiting to start. For an
        // attached one, a failing isPlaying call counts as not playing.
        bool playing = false;
        if (!channel->IsAttached() || (channel->GetEngineChannel().isPlaying(&playing) == kAudioOk && playing))
            return true;
    }
    return false;
}

void FreeHandleReference(EngineSoundHandle* handle)
{
    // fetch_sub answers the count before the decrement, so 1 means this was the last reference.
    // Unlike ReleaseReference this never queues the sound, which suits callers that are already
    // taking the sound down.
    if (handle != nullptr && handle->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(handle, handle->category);
}
} // namespace

// ---- engine sound ----------------------------------------------------------------------------

EngineSound::EngineSound()
{
    channels.InitHead();
    waitingChannels.InitHead();
    userRecord.typeTag = EngineSoundTypeTag();
    userRecord.owner = this;
    userRecord.typeName = kEngineSoundTypeName;
}

EngineSound::~EngineSound()
{
    // The handle empties first: the channels' references no longer reach the sound.
    if (handle != nullptr)
    {
        handle->target = nullptr;
        FreeHandleReference(handle);
        handle = nullptr;
    }
    // Channels that never got a voice go now; the others are stopped and
    // their engine end callback destroys them, after the sound is gone.
    ForEachIn<SoundChannel>(channels, [](SoundChannel* channel) {
        // Unlinked before the stop, so a channel that outlives the sound is no longer tied to a
        // list head inside the destroyed object.
        channel->soundNode.Unlink();
        if (channel->IsAttached())
            // A voice that already ended answers an invalid handle; its end callback is due either way.
            channel->GetEngineChannel().stop();
        else
            DeleteTagged(channel, kAudioObjectCategory);
    });
    ForEachIn<SoundChannel>(waitingChannels, [](SoundChannel* channel) { DeleteTagged(channel, kAudioObjectCategory); });
    if (handle != nullptr)
    {
        handle->target = nullptr;
        FreeHandleReference(handle);
        handle = nullptr;
    }
    // The neighbours hold plain pointers to this sound, so it has to leave the ring before its
    // memory goes.
    LeaveSiblingRing();
    // With a sub-sound in use both pointers are set, and only the parent in openingSound is
    // released, never the sub-sound by itself. Without sub-sounds ResolveSubSound has moved the
    // opened sound to soundInUse, and that one is released.
    if (AudioSound* engineSound = openingSound != nullptr ? openingSound : soundInUse)
        GANNET_CHECK_AUDIO(engineSound->release());
    openingSound = nullptr;
    soundInUse = nullptr;
    registryNode.Unlink();
}

const SceneObject* EngineSound::LogContext() const
{
    return clip != nullptr ? &clip->ClipObject() : nullptr;
}

// A sound on its own points at itself in both directions, so the pointers are never null and
// leaving twice does no harm.
void EngineSound::LeaveSiblingRing()
{
    siblingPrevious->siblingNext = siblingNext;
    siblingNext->siblingPrevious = siblingPrevious;
    siblingNext = siblingPrevious = this;
}

void EngineSound::JoinSiblingRing(EngineSound* other)
{
    // The other sound leaves its old ring first, then goes in directly after this one. With a ring
    // A, B, a call on A with C gives A, C, B. This sound's siblingNext is overwritten last because
    // the lines before still need the old neighbour.
    other->LeaveSiblingRing();
    other->siblingNext = siblingNext;
    other->siblingPrevious = this;
    siblingNext->siblingPrevious = other;
    siblingNext = other;
}

namespace
{
// The opened sound itself, or the sub-sound at the index.
void ResolveSubSound(EngineSound* sound)
{
    int32_t count = 0;
    GANNET_CHECK_AUDIO(sound->openingSound->getNumSubSounds(&count));
    if (count <= 0)
    {
        // Moving the pointer and nulling openingSound is how Advance recognises a sound without
        // sub-sounds: it becomes ready at once. If openingSound stays set, it is the parent, and
        // the sub-sound has an open state of its own to wait for.
        sound->soundInUse = sound->openingSound;
        sound->openingSound = nullptr;
        return;
    }
    AudioSound* sub = nullptr;
    if (GANNET_CHECK_AUDIO(sound->openingSound->getSubSound(sound->subSoundIndex, &sub)) != kAudioOk)
        sub = nullptr;
    sound->soundInUse = sub;
}
} // namespace

// Moves at most one state per call: opening goes to ready, to opening the sub-sound, or to failed;
// opening the sub-sound goes to ready or failed. In the ready and failed states a call does
// nothing, so repeated calls are harmless.
int32_t EngineSound::Advance()
{
    int32_t state = 0;
    switch (loadState)
    {
    case kSoundOpening:
    {
        if (openingSound == nullptr)
        {
            loadState = kSoundFailed;
            return kAudioOk;
        }
        const int32_t result = openingSound->getOpenState(&state, nullptr, nullptr);
        // The state is tested before the result, so a failed open ends as kSoundFailed with
        // kAudioOk returned. Any other engine error is returned with loadState unchanged, and the
        // next pass asks again.
        if (state == kAudioOpenError)
        {
            loadState = kSoundFailed;
            return kAudioOk;
        }
        if (result != kAudioOk)
            return result;
        if (state != kAudioOpenReady)
            return kAudioOk;
        ResolveSubSound(this);
        if (soundInUse == nullptr)
            loadState = kSoundFailed;
        else if (openingSound != nullptr)
            loadState = kSoundOpeningSubSound;
        else
            loadState = kSoundReady;
        return kAudioOk;
    }
    case kSoundOpeningSubSound:
    {
        const int32_t result = soundInUse->getOpenState(&state, nullptr, nullptr);
        if (state == kAudioOpenError)
        {
            loadState = kSoundFailed;
            return kAudioOk;
        }
        if (result != kAudioOk)
            return result;
        if (state == kAudioOpenReady)
        {
            // The create record's user data went to the parent; the sub-sound is a separate engine
            // object and gets its own pointer to the record once it is open.
            GANNET_CHECK_AUDIO(soundInUse->setUserData(&userRecord));
            loadState = kSoundReady;
        }
        return kAudioOk;
    }
    default: return kAudioOk;
    }
}

// Builds a channel that holds its own reference to the sound's handle. A ready sound is given a
// voice at once; one that is still opening puts the channel in waitingChannels too, where Update
// finds it. Failed sounds and sounds queued for release answer null.
SoundChannel* EngineSound::Play(EngineSound* sound, EngineSoundHandle** soundSlot, bool paused)
{
    CheckAudioThread("EngineSound::Play");
    if (sound == nullptr || sound->loadState == kSoundFailed)
        return nullptr;
    SoundRegistry* registry = sound->registry;
    if (sound->queuedForRelease)
    {
        LogSound("A sound that is being released was asked to play; it does not play", kErrorMode, sound);
        return nullptr;
    }
    // An idle single-use sound is played directly. Only while one of its channels is live is a
    // second sound opened from the same key, sub-sound index and mode; forceNew skips the search,
    // which could otherwise hand back a sound already there.
    if ((sound->options & kSoundSingleUse) != 0 && HasLiveChannels(sound))
    {
        // A single-use sound plays once at a time: a further instance plays this one.
        EngineSoundHandle* instanceReference = registry->FindOrCreate(
            sound->key, sound->subSoundIndex, sound->modeFlags, sound->options, sound->clip, true);
        EngineSound* instance = instanceReference != nullptr ? instanceReference->target : nullptr;
        if (instance == nullptr)
        {
            registry->ReleaseReference(instanceReference);
            return nullptr;
        }
        sound->JoinSiblingRing(instance);
        if (instance->loadState == kSoundFailed)
        {
            registry->ReleaseReference(instanceReference);
            registry->QueueForRelease(instance);
            return nullptr;
        }
        // The reference from FindOrCreate belongs to this call, so it is either handed to the
        // caller's slot or given back. Handing it over drops the slot's reference to the earlier
        // sound, which its playing channels still reference.
        if (soundSlot != nullptr)
            registry->AssignReference(*soundSlot, instanceReference);
        else
            registry->ReleaseReference(instanceReference);
        // The new instance has no channels yet, so the nested call takes the ordinary path below
        // and does not open a third sound.
        if (instance->IsReady())
            return Play(instance, soundSlot, paused);
        SoundChannel* channel =
            NewTagged<SoundChannel>(kAudioObjectCategory, SoundRegistry::NewReference(instance->handle), paused);
        ListNode::InsertBefore(&instance->waitingChannels, &channel->waitingNode);
        ListNode::InsertBefore(&instance->channels, &channel->soundNode);
        return channel;
    }
    SoundChannel* channel = NewTagged<SoundChannel>(kAudioObjectCategory, SoundRegistry::NewReference(sound->handle), paused);
    if (sound->IsReady())
    {
        AudioChannel engineChannel;
        // The voice is created paused whatever the caller asked for; the requested pause flag is
        // kept in the channel.
        const int32_t result = registry->GetSystem()->playSound(-1, sound->soundInUse, true, &engineChannel);
        if (result == kAudioOk && !engineChannel.IsNull())
            channel->Attach(engineChannel);
        else if (result == kAudioErrChannelAlloc)
        {
            LogSound("No free voice to play the sound; it does not play", kWarningMode, sound);
            DeleteTagged(channel, kAudioObjectCategory);
            return nullptr;
        }
        else if (result == kAudioErrNotReady)
        {
            LogSound("The sound is not ready to play; the channel waits for it", kWarningMode, sound);
            ListNode::InsertBefore(&sound->waitingChannels, &channel->waitingNode);
        }
        else
        {
            LogSound(std::string("The sound could not be played: ") + AudioEngineErrorText(result), kErrorMode, sound);
            DeleteTagged(channel, kAudioObjectCategory);
            return nullptr;
        }
    }
    else
        ListNode::InsertBefore(&sound->waitingChannels, &channel->waitingNode);
    ListNode::InsertBefore(&sound->channels, &channel->soundNode);
    return channel;
}

int32_t EngineSound::StartRecording(AudioSystem* system, int32_t device, EngineSound* sound, bool loop)
{
    CheckAudioThread("EngineSound::StartRecording");
    if (system == nullptr || sound == nullptr)
        return kAudioErrInvalidParam;
    // While openingSound is set it is the engine object that was opened, so recording goes there;
    // soundInUse is the target once the opened sound has moved to it.
    AudioSound* target = sound->openingSound != nullptr ? sound->openingSound : sound->soundInUse;
    return system->recordStart(device, target, loop);
}

// ---- registry --------------------------------------------------------------------------------

SoundRegistry* SoundRegistry::Create(AudioSystem* system)
{
    return NewTagged<SoundRegistry>(kAudioObjectCategory, system);
}

void SoundRegistry::Destroy(SoundRegistry* registry)
{
    DeleteTagged(registry, kAudioObjectCategory);
}

SoundRegistry::SoundRegistry(AudioSystem* engineSystem) : system(engineSystem)
{
    channelList.InitHead();
    opening.InitHead();
    ready.InitHead();
    releaseList.InitHead();
    clips.InitHead();
    // The lists keep a raw pointer to this registry, so the entry has to be removed before the
    // registry goes. callbackRegistered remembers that, and also tells the destructor whether
    // Shutdown has still to run.
    GetEventCallbackLists().lists[kClipHandBackEventList].Register(nullptr, &SoundRegistry::OnClipHandBack, this);
    callbackRegistered = true;
}

SoundRegistry::~SoundRegistry()
{
    if (callbackRegistered)
        Shutdown();
}

int32_t SoundRegistry::CreateSound(EngineSound** out, const char* nameOrData, uint32_t mode, AudioClipLink* clip,
                                   uint64_t length, uint64_t fileOffset, AudioCreateSoundInfo* extra)
{
    CheckAudioThread("SoundRegistry::CreateSound");
    return OpenEngineSound(out, nameOrData, mode, clip, length, fileOffset, extra);
}

int32_t SoundRegistry::CreateSoundOnLoaderThread(EngineSound** out, const char* name, uint32_t mode,
                                                 AudioClipLink* clip, uint64_t length, uint64_t fileOffset)
{
    return OpenEngineSound(out, name, mode, clip, length, fileOffset, nullptr);
}

// Makes the sound and asks the engine to open it, but touches none of the registry's lists, which
// is what lets the loader thread use it. On success the caller owns the sound until AddSound takes
// it; on failure the sound is deleted and the out pointer is null.
int32_t SoundRegistry::OpenEngineSound(EngineSound** out, const char* nameOrData, uint32_t mode, AudioClipLink* clip,
                                       uint64_t length, uint64_t fileOffset, AudioCreateSoundInfo* extra)
{
    if (out == nullptr)
        return kAudioErrInvalidParam;
    AudioCreateSoundInfo local;
    AudioCreateSoundInfo* record = extra;
    if (record == nullptr)
    {
        // A blocking open tries WAV first, and a wrong guess costs one more createSound call
        // below. A non-blocking open names no type from the start.
        local.suggestedType = (mode & kAudioModeNonBlocking) == 0 ? kAudioSoundTypeWav : kAudioSoundTypeUnknown;
        local.length = uint32_t(length);
        local.fileSize = uint32_t(length);
        local.fileOffset = uint32_t(fileOffset);
        record = &local;
    }
    EngineSound* sound = NewTagged<EngineSound>(kAudioObjectCategory);
    sound->registry = this;
    sound->loadState = (mode & kAudioModeNonBlocking) != 0 ? kSoundOpening : kSoundOpeningSubSound;
    sound->modeFlags = mode;
    sound->clip = clip;
    // Set before createSound so the engine object carries the pointer from its creation. The
    // record lies inside the EngineSound and is valid only as long as that sound lives.
    record->userData = &sound->userRecord;
    AudioSound* made = nullptr;
    int32_t result = system->createSound(nameOrData, mode, record, &made);
    if (result == kAudioErrFormat && record->suggestedType != kAudioSoundTypeUnknown)
    {
        // The suggested type was wrong: once more, letting the engine find it.
        record->suggestedType = kAudioSoundTypeUnknown;
        result = system->createSound(nameOrData, mode, record, &made);
    }
    if (result != kAudioOk)
    {
        std::string message = "The sound ";
        // In the memory modes nameOrData points at raw bytes or is no name at all, so it must not
        // be read as text for the message.
        const bool fromMemory = (mode & (kAudioModeOpenMemory | kAudioModeOpenUser)) != 0;
        message += fromMemory || nameOrData == nullptr ? "(from memory)" : nameOrData;
        if (clip != nullptr)
            message += std::string(" of the sound clip ") + clip->ClipObject().GetName();
        message += " could not be opened: ";
        message += AudioEngineErrorText(result);
        // Logged before the delete, because the log context is read from the sound's clip.
        LogSound(message, kErrorMode, sound);
        DeleteTagged(sound, kAudioObjectCategory);
        *out = nullptr;
        return result;
    }
    sound->openingSound = made;
    sound->soundInUse = nullptr;
    *out = sound;
    return kAudioOk;
}

// Takes a made sound into the lists and returns a reference the caller has to release. A new
// handle starts at a count of 1 for the sound itself, so after the return it stands at 2.
EngineSoundHandle* SoundRegistry::AddSound(EngineSound* sound, const SoundKey& key, uint8_t options,
                                           int32_t subSoundIndex, int32_t loadState)
{
    CheckAudioThread("SoundRegistry::AddSound");
    if (sound == nullptr)
        return nullptr;
    sound->subSoundIndex = subSoundIndex;
    sound->options = options;
    sound->key = key;
    // A blocking open has already finished, so its sub-sound is resolved here and the sound goes
    // straight to ready or failed instead of passing through the opening list. Adopt comes this
    // way too, as its modeFlags are 0.
    if ((sound->modeFlags & kAudioModeNonBlocking) == 0 && loadState == kSoundOpening && sound->openingSound != nullptr)
    {
        ResolveSubSound(sound);
        loadState = sound->soundInUse != nullptr ? kSoundReady : kSoundFailed;
    }
    sound->loadState = loadState;
    if (sound->soundInUse != nullptr)
        GANNET_CHECK_AUDIO(sound->soundInUse->setUserData(&sound->userRecord));
    if (sound->handle == nullptr)
    {
        sound->handle = NewTagged<EngineSoundHandle>(kAudioObjectCategory);
        sound->handle->category = kAudioObjectCategory;
        sound->handle->target = sound;
    }
    ListNode::InsertBefore(sound->IsOpening() ? &opening : &ready, &sound->registryNode);
    // A failed sound was just put in ready, since it is not opening; queueing moves it to the
    // release list. The caller still gets a reference, and the handle stays valid after the sound
    // is destroyed.
    if (sound->loadState == kSoundFailed)
        QueueForRelease(sound);
    if (sound->clip != nullptr && sound->clip->CompressionFormat() == kLoopedCompressionFormat &&
        sound->soundInUse != nullptr)
    {
        // Frequency times length gives the end in samples, and adding a half before the cast
        // rounds to the nearest one: a product of 30869.9995 becomes 30870, where plain truncation
        // would give 30869.
        const double end = double(sound->clip->Frequency()) * double(sound->clip->LengthSeconds()) + kLoopEndRounding;
        GANNET_CHECK_AUDIO(sound->soundInUse->setLoopPoints(kLoopedCompressionLoopStart, kAudioTimeUnitPcm,
                                                            uint32_t(end), kAudioTimeUnitPcm));
    }
    return NewReference(sound->handle);
}

EngineSoundHandle* SoundRegistry::FindOrCreate(const SoundKey& key, int32_t subSoundIndex, uint32_t mode,
                                               uint8_t options, AudioClipLink* clip, bool forceNew)
{
    CheckAudioThread("SoundRegistry::FindOrCreate");
    if (!forceNew)
    {
        // Only ready sounds are searched. A request that arrives while an equal sound is still
        // opening opens a second one, and so does one that differs in mode or sub-sound index.
        for (ListNode* node = ready.next; node != &ready; node = node->next)
        {
            EngineSound* sound = OwnerOf<EngineSound>(node);
            if ((sound->options & kSoundShareable) != 0 && sound->subSoundIndex == subSoundIndex &&
                sound->modeFlags == mode && sound->key == key)
                return NewReference(sound->handle);
        }
    }
    EngineSound* sound = nullptr;
    if (CreateSound(&sound, key.text.c_str(), mode, clip, key.length, key.offset, nullptr) != kAudioOk)
        return nullptr;
    return AddSound(sound, key, options, subSoundIndex, kSoundOpening);
}

EngineSoundHandle* SoundRegistry::Adopt(AudioSound* engineSound, uint8_t options, AudioClipLink* clip)
{
    CheckAudioThread("SoundRegistry::Adopt");
    if (engineSound == nullptr)
        return nullptr;
    // An engine sound that is already wrapped is answered with a further reference, and the
    // options and clip passed in are then ignored. A second wrapper would release the same engine
    // sound again in its destructor.
    for (ListNode* node = ready.next; node != &ready; node = node->next)
    {
        EngineSound* sound = OwnerOf<EngineSound>(node);
        if (sound->soundInUse == engineSound || sound->openingSound == engineSound)
            return NewReference(sound->handle);
    }
    EngineSound* sound = NewTagged<EngineSound>(kAudioObjectCategory);
    sound->registry = this;
    sound->clip = clip;
    sound->openingSound = engineSound;
    return AddSound(sound, SoundKey(), options, -1, kSoundOpening);
}

int32_t SoundRegistry::CreateWithOpenRecord(const char* name, uint32_t mode, AudioCreateSoundInfo* record,
                                            EngineSoundHandle** clipSlot, AudioClipLink* clip)
{
    CheckAudioThread("SoundRegistry::CreateWithOpenRecord");
    EngineSound* sound = nullptr;
    const int32_t result = CreateSound(&sound, name, mode, clip, 0, 0, record);
    if (result != kAudioOk)
    {
        // A failed open also drops what the slot held before, so the clip is left with a null
        // reference rather than its earlier sound.
        if (clipSlot != nullptr)
            ReleaseReference(*clipSlot);
        return result;
    }
    // Used as opened: no sub-sound step.
    sound->soundInUse = sound->openingSound;
    sound->openingSound = nullptr;
    // Options 0 leave out the shareable bit, so FindOrCreate never hands this sound to another
    // clip.
    EngineSoundHandle* reference = AddSound(sound, SoundKey(), 0, -1, kSoundReady);
    if (clipSlot != nullptr)
        AssignReference(*clipSlot, reference);
    else
        ReleaseReference(reference);
    return kAudioOk;
}

EngineSoundHandle* SoundRegistry::NewReference(EngineSoundHandle* handle)
{
    if (handle != nullptr)
        handle->count.fetch_add(1, std::memory_order_relaxed);
    return handle;
}

void SoundRegistry::ReleaseReference(EngineSoundHandle*& reference)
{
    EngineSoundHandle* handle = reference;
    reference = nullptr;
    if (handle == nullptr)
        return;
    // Read before the decrement: once this reference is given up, another holder may free the
    // handle. With two outside references the count is 3; the first release leaves 2, and the
    // second leaves 1 and queues the sound. A sound still opening is not queued here; Update
    // checks its count when it becomes ready.
    EngineSound* sound = handle->target;
    const int32_t left = handle->count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
    {
        DeleteTagged(handle, handle->category);
        return;
    }
    // Only the sound's own reference is left: once it has finished opening
    // nothing can reach it any more.
    if (left == 1 && sound != nullptr && !sound->IsOpening())
        QueueForRelease(sound);
}

void SoundRegistry::AssignReference(EngineSoundHandle*& slot, EngineSoundHandle* value)
{
    // The slot gets its new value before the old reference is released, so it never names a
    // reference already given up. Assigning the same handle is fine too, because the caller raised
    // the count beforehand.
    EngineSoundHandle* old = slot;
    slot = value;
    ReleaseReference(old);
}

void SoundRegistry::QueueForRelease(EngineSound* sound)
{
    if (sound == nullptr || sound->queuedForRelease)
        return;
    // The flag is never cleared: from here on Play refuses the sound, and further calls return
    // early and leave it where it is in the release list.
    sound->queuedForRelease = true;
    ListNode::InsertBefore(&releaseList, &sound->registryNode);
}

void SoundRegistry::ForceRelease(EngineSound* sound)
{
    CheckAudioThread("SoundRegistry::ForceRelease");
    if (sound == nullptr)
        return;
    ForEachIn<SoundChannel>(sound->channels, [](SoundChannel* channel) { channel->Stop(); });
    // Outside holders keep their handle but find a null target from now on, and whichever of them
    // releases last frees it. Dropping the sound's own reference here leaves its destructor
    // nothing to do for the handle.
    if (EngineSoundHandle* handle = sound->handle)
    {
        handle->target = nullptr;
        sound->handle = nullptr;
        FreeHandleReference(handle);
    }
    sound->LeaveSiblingRing();
    QueueForRelease(sound);
}

void SoundRegistry::ReleaseClipSounds(AudioClipLink* clip)
{
    CheckAudioThread("SoundRegistry::ReleaseClipSounds");
    if (clip == nullptr)
        return;
    SoundKey key;
    if (clip->GetSoundKey(key))
    {
        // Sounds are matched by key and not by clip, so sounds that other clips opened with an
        // equal name, offset and length are released as well.
        auto releaseMatching = [&](EngineSound* sound) {
            if (sound->key == key)
                ForceRelease(sound);
        };
        ForEachIn<EngineSound>(opening, releaseMatching);
        ForEachIn<EngineSound>(ready, releaseMatching);
    }
    // Blocks until the release list is empty, so the matching sounds are destroyed by the time
    // this returns.
    Flush();
    clip->registryClipNode.Unlink();
}

void SoundRegistry::RegisterClip(AudioClipLink* clip)
{
    if (clip != nullptr && !clip->registryClipNode.IsInList())
        ListNode::InsertBefore(&clips, &clip->registryClipNode);
}

void SoundRegistry::OnClipHandBack(void* data)
{
    SoundRegistry* registry = static_cast<SoundRegistry*>(data);
    ForEachIn<AudioClipLink>(registry->clips, [](AudioClipLink* clip) {
        if (clip->PreloadsAudioData())
        {
            clip->registryClipNode.Unlink();
            clip->ReloadAudioData();
        }
        else
            clip->UnloadAudioData();
    });
}

// Inserting before the first node puts the channel at the front, so Update visits the newest
// channel first.
void SoundRegistry::AddChannel(SoundChannel* channel)
{
    if (channel != nullptr)
        ListNode::InsertBefore(channelList.next, &channel->registryNode);
}

void SoundRegistry::StartWaitingChannels(EngineSound* sound)
{
    ForEachIn<SoundChannel>(sound->waitingChannels, [&](SoundChannel* channel) {
        if (channel->IsStopRequested())
        {
            channel->waitingNode.Unlink();
            return;
        }
        AudioChannel engineChannel;
        const int32_t result = system->playSound(-1, sound->soundInUse, true, &engineChannel);
        if (result == kAudioOk && !engineChannel.IsNull())
        {
            // The voice was started paused. Position state and volume are sent first and the pause
            // state last, so nothing is heard with settings that are not yet in place.
            channel->Attach(engineChannel);
            channel->Sync();
            channel->SendVolume();
            channel->SendPaused();
            channel->waitingNode.Unlink();
        }
        else if (result == kAudioErrChannelAlloc)
            LogSound("No free voice for a channel that waited for its sound; it keeps waiting", kWarningMode, sound);
        else if (result == kAudioErrNotReady)
            LogSound("The sound a channel waited for is not ready to play; it keeps waiting", kWarningMode, sound);
        else
            LogSound(std::string("A channel that waited for its sound could not start: ") + AudioEngineErrorText(result),
                     kErrorMode, sound);
    });
}

void SoundRegistry::Update()
{
    CheckAudioThread("SoundRegistry::Update");
    for (ListNode* node = channelList.next; node != &channelList; node = node->next)
        OwnerOf<SoundChannel>(node)->RetryPendingPositions();

    int32_t advanced = 0;
    ForEachIn<EngineSound>(opening, [&](EngineSound* sound) {
        ++advanced;
        ++sound->passCounter;
        GANNET_CHECK_AUDIO(sound->Advance());
        if (sound->loadState == kSoundFailed)
        {
            QueueForRelease(sound);
            return;
        }
        if (!sound->IsReady())
            return;
        const bool hadWaiting = !sound->waitingChannels.IsEmptyList();
        bool anyLive = false;
        // Counted before StartWaitingChannels, which takes started and stopped channels out of
        // this list. If every waiting channel had been stopped, nobody wants the sound any more
        // and it is queued for release.
        for (ListNode* node = sound->waitingChannels.next; node != &sound->waitingChannels; node = node->next)
            anyLive = anyLive || !OwnerOf<SoundChannel>(node)->IsStopRequested();
        StartWaitingChannels(sound);
        if (hadWaiting && !anyLive)
            QueueForRelease(sound);
        else if (sound->handle != nullptr && sound->handle->count.load(std::memory_order_acquire) <= 1 &&
                 sound->channels.IsEmptyList())
            // Every outside reference went while it opened.
            QueueForRelease(sound);
        else
            ListNode::InsertBefore(&ready, &sound->registryNode);
    });

    int32_t seen = 0;
    int32_t stillOpening = 0;
    // Runs after the opening pass, so a sound that failed or lost its last reference there is
    // destroyed in the same Update. One that is still opening is only advanced and stays queued
    // for a later pass.
    ForEachIn<EngineSound>(releaseList, [&](EngineSound* sound) {
        ++seen;
        if (sound->IsOpening())
        {
            ++stillOpening;
            GANNET_CHECK_AUDIO(sound->Advance());
            return;
        }
        DeleteTagged(sound, kAudioObjectCategory);
    });

    int32_t readyCount = 0;
    for (ListNode* node = ready.next; node != &ready; node = node->next)
        ++readyCount;
    // The third value includes the fourth: 5 seen with 2 still opening means 3 sounds were
    // destroyed in this pass.
    statistics[0] = advanced;
    statistics[1] = readyCount;
    statistics[2] = seen;
    statistics[3] = stillOpening;
}

void SoundRegistry::Flush()
{
    CheckAudioThread("SoundRegistry::Flush");
    for (int pass = 0; !releaseList.IsEmptyList(); ++pass)
    {
        // The first pass runs without a delay, which is enough when nothing queued is still
        // opening. Later passes sleep so that the engine gets time to finish its opens.
        if (pass > 0)
            SleepSeconds(kFlushSleepSeconds);
        Update();
        GANNET_CHECK_AUDIO(system->update());
    }
}

void SoundRegistry::Shutdown()
{
    CheckAudioThread("SoundRegistry::Shutdown");
    if (callbackRegistered)
    {
        GetEventCallbackLists().lists[kClipHandBackEventList].Unregister(&SoundRegistry::OnClipHandBack, this);
        callbackRegistered = false;
    }
    // Opening sounds are driven to an end first, since each of them lands in ready or in the
    // release list. Only then can the ready list be queued as a whole and flushed.
    while (!opening.IsEmptyList())
    {
        Update();
        GANNET_CHECK_AUDIO(system->update());
    }
    ForEachIn<EngineSound>(ready, [&](EngineSound* sound) { QueueForRelease(sound); });
    Flush();
    // Channels and clips are only unlinked here, not deleted; the registry does not own them.
    while (!channelList.IsEmptyList())
        channelList.next->Unlink();
    while (!clips.IsEmptyList())
        clips.next->Unlink();
    channelList.InitHead();
    clips.InitHead();
}
