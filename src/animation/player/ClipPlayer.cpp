/*
 * Plays legacy animation clips on an entity's transform hierarchy. Clip ids are kept in a list,
 * and EnsureStates builds one playback state per clip on first need; queued plays add temporary
 * clones to the same state list. Update syncs layers, advances the states, starts queued plays
 * that are due and then samples, and SampleStates first rebuilds bindings or resorts states when
 * m_DirtyFlags asks for it. Event handlers may call back into the player during Update, so
 * m_UpdateDepth makes removals mark states rather than free them. Renderer events link or unlink
 * the player from the update list.
 */
#include "animation/player/ClipPlayer.h"

#include "animation/player/ClipCurveBinding.h"

#include "animation/clips/ClipAsset.h"
#include "animation/player/ClipRangeCopy.h"
#include "animation/player/LegacyAnimationState.h"
#include "app/ModuleInterfaces.h"
#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(ClipPlayer)

namespace
{

// Without a time manager the clock reads 0, so states can still be created.
double CurrentTime()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetTimeAsDouble() : 0.0;
}

bool NamesEqual(const String& name, const char* other)
{
    // The length is compared first, so a name never matches on a mere prefix.
    const size_t length = std::strlen(other);
    return name.size() == length && std::memcmp(name.data(), other, length) == 0;
}

// Higher layers first; within a layer, names in descending byte order (a
// longer name with an equal prefix counts as greater).
bool StateComesFirst(const LegacyAnimationState* a, const LegacyAnimationState* b)
{
    if (a->GetLayer() != b->GetLayer())
        return a->GetLayer() > b->GetLayer();
    const String& x = a->GetName();
    const String& y = b->GetName();
    const size_t common = std::min(x.size(), y.size());
    const int order = common ? std::memcmp(x.data(), y.data(), common) : 0;
    if (order != 0)
        return order > 0;
    // With an equal prefix the longer name comes first: "walkFast" goes before "walk" because 8 >
    // 4. Equal layer and name give false both ways round, as std::sort requires of its comparison.
    return x.size() > y.size();
}

// A state takes part in sampling only with a clip, while enabled and above the weight threshold.
// Update and Sample skip the sampling pass when no state passes this test and none has just
// stopped.
bool Contributes(const LegacyAnimationState& state)
{
    return state.GetClip() && state.IsEnabled() && state.GetWeight() > kClipPlayerWeightThreshold;
}

// The per-update list of states that stopped in it: on the stack while small.
class StoppedStates
{
public:
    explicit StoppedStates(uint32_t capacity)
    {
        // Pointer size cancels out on both sides: up to 248 states use the local array, 249 or
        // more ask for heap memory.
        if (capacity * sizeof(LegacyAnimationState*) >= sizeof(m_Local))
            m_Heap = static_cast<LegacyAnimationState**>(AllocateTagged(
                uint32_t(capacity * sizeof(LegacyAnimationState*)), MemoryCategory::Temporary, 4, __FILE__, __LINE__));
        // If the heap allocation fails, the local array is used with its own capacity, and Add
        // drops entries beyond that instead of writing past the end. A dropped state only misses
        // its final stopped sample.
        m_Items = m_Heap ? m_Heap : m_Local;
        m_Capacity = m_Heap ? capacity : uint32_t(sizeof(m_Local) / sizeof(m_Local[0]));
    }
    ~StoppedStates()
    {
        if (m_Heap)
            FreeTagged(m_Heap, MemoryCategory::Temporary);
    }
    StoppedStates(const StoppedStates&) = delete;
    StoppedStates& operator=(const StoppedStates&) = delete;
    void Add(LegacyAnimationState* state)
    {
        if (m_Count < m_Capacity)
            m_Items[m_Count++] = state;
    }
    // Keeps only the entries the test accepts.
    template <class Keep> void Filter(Keep keep)
    {
        // Compacts in place and keeps the order; the write position never overtakes the read
        // position.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < m_Count; ++i)
            if (keep(m_Items[i]))
                m_Items[kept++] = m_Items[i];
        m_Count = kept;
    }
    uint32_t size() const { return m_Count; }
    LegacyAnimationState* operator[](uint32_t i) const { return m_Items[i]; }

private:
    LegacyAnimationState* m_Local[249];
    LegacyAnimationState** m_Heap = nullptr;
    LegacyAnimationState** m_Items = nullptr;
    uint32_t m_Capacity = 0;
    uint32_t m_Count = 0;
};

} // namespace

ClipPlayer::ClipPlayer(MemoryCategory category, int32_t creationMode) : Behaviour(category, creationMode)
{
    m_UpdaterNode.owner = this;
}

ClipPlayer::~ClipPlayer()
{
    // The update list and the renderers both hold pointers to this player, so those links are cut
    // before any member goes.
    m_UpdaterNode.Unlink();
    UnregisterRenderers();
    // Queue entries point at states, so they go first. DestroyStateAt can then be used directly,
    // without the queue search of DropStateAt.
    m_Queue.clear();
    while (!m_States.empty())
        DestroyStateAt(m_States.size() - 1);
    m_States.Free();
    m_Bindings.Clear();
    m_VisibilityList.Free();
    m_Clips.Free();
    // Frees only the list of ids. The clips themselves are destroyed by AboutToDestroy.
    m_OwnedClips.Free();
}

ClipPlayer* CreateClipPlayer(MemoryCategory category, int32_t creationMode)
{
    return static_cast<ClipPlayer*>(
        CreateObjectOfType(ClipPlayer::GetClassTypeInfo(), 0, category, creationMode));
}

// ---- object hooks ---------------------------------------------------------------------------------------

void ClipPlayer::AboutToDestroy()
{
    m_UpdaterNode.Unlink();
    DestroyOwnedClips();
    Super::AboutToDestroy();
}

void ClipPlayer::DestroyOwnedClips()
{
    // Copied first: a destroyed clip may reach back into the player.
    std::vector<InstanceId> owned(m_OwnedClips.begin(), m_OwnedClips.end());
    // Emptied before the loop, so a clip that reaches back finds no list of clips still to
    // destroy. Ids whose object is already gone are skipped.
    m_OwnedClips.Free();
    for (InstanceId id : owned)
        if (SceneObject* clip = FindLiveObject(id))
            DestroySceneObject(clip);
}

void ClipPlayer::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // Waking can happen more than once; unregistering first keeps a renderer from being listed and
    // called back twice.
    UnregisterRenderers();
    // Without states there is nothing to cull yet. EnsureStates does the same registration once it
    // has built them.
    if (m_CullingType == kClipPlayerAnimateWhileVisible && !m_States.empty())
    {
        if (Transform* root = GetRootTransform())
            RegisterRenderers(*root);
        RefreshVisibility();
    }
    Entity* entity = GetEntity();
    // The mask lets through modes containing bit 0, 2 or 3, so a wake with mode 2 alone does not
    // start playback. The entity must also be effectively active and the world running.
    if (m_PlayAutomatically && (mode & 0xD) && entity && entity->IsEffectivelyActive() && IsWorldRunning())
        PlayDefault(kPlayAllLayers);
}

void ClipPlayer::Deactivate(int32_t mode)
{
    Super::Deactivate(mode);
    // Runs before the bindings are cleared. It also marks clones still waiting in the queue, which
    // are freed by a later Update.
    StopAll();
    m_Bindings.Clear();
    // The states outlive deactivation but their bindings do not, so the next sample has to build
    // them again.
    m_DirtyFlags |= kClipPlayerRebuildBindings;
}

// ---- clips -----------------------------------------------------------------------------------------------

ClipAsset* ClipPlayer::ResolveClip(InstanceId id) const
{
    // Gives null both for an id without an object and for an object of another type, so callers
    // need only one test.
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(ClipAsset::GetClassTypeInfo()) ? static_cast<ClipAsset*>(object)
                                                                            : nullptr;
}

Transform* ClipPlayer::GetRootTransform() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

bool ClipPlayer::ValidateClip(ClipAsset* clip)
{
    // A null clip is refused silently, while a non-legacy clip is refused with a log message.
    if (!clip)
        return false;
    if (clip->IsLegacy())
        return true;
    char message[512];
    std::snprintf(message, sizeof message,
                  "The clip '%s' is not a legacy clip and cannot be played by the clip player on '%s'",
                  clip->GetName(), GetName());
    LogMessage(message, 0, __FILE__, kClipPlayerNotLegacyLine, 512, this);
    return false;
}

int32_t ClipPlayer::EffectiveWrapMode(const ClipAsset& clip) const
{
    // Wrap mode 0 on a clip means it has no choice of its own, and the player's mode applies.
    return clip.GetWrapMode() != 0 ? clip.GetWrapMode() : m_WrapMode;
}

void ClipPlayer::SetDefaultClip(ClipAsset* clip)
{
    m_DefaultClip = clip ? clip->GetInstanceId() : 0;
}

void ClipPlayer::AddClip(ClipAsset* clip, const char* name, int32_t firstFrame, int32_t lastFrame, bool addLoopFrame)
{
    if (!ValidateClip(clip))
        return;
    if (!name)
        name = clip->GetName();
    // INT_MIN and INT_MAX stand for an open start and end. Any other bound, or a loop frame, needs
    // a cut copy.
    const bool ranged = addLoopFrame || firstFrame != INT_MIN || lastFrame != INT_MAX;
    // Renaming or cutting works on a copy so that the caller's clip keeps its name and curves.
    // With the same name and the full range, the clip itself goes into the list.
    if (ranged || std::strcmp(name, clip->GetName()) != 0)
    {
        auto* copy = static_cast<ClipAsset*>(
            CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, kClipPlayerClipCopyCategory, 0));
        if (!copy)
            return;
        CopySerializedData(*clip, *copy);
        copy->SetName(name);
        if (ranged)
        {
            // The copied curves are cleared because CopyClipCurveRange fills the copy with the
            // part inside the range.
            copy->rotationCurves.clear();
            copy->eulerCurves.clear();
            copy->positionCurves.clear();
            copy->scaleCurves.clear();
            copy->floatCurves.clear();
            copy->objectCurves.clear();
            // Converts frames to seconds: at 30 frames per second, frames 15 to 45 become 0.5 to
            // 1.5. A rate of 0 would divide by zero, so both ends become 0.
            const double rate = clip->GetSampleRate();
            const double start = rate != 0.0 ? double(firstFrame) / rate : 0.0;
            const double stop = rate != 0.0 ? double(lastFrame) / rate : 0.0;
            CopyClipCurveRange(*clip, *copy, float(start), float(stop), addLoopFrame);
            copy->MarkModified();
        }
        const InstanceId id = copy->GetInstanceId();
        // The owned ids are kept sorted and unique so that lower_bound can find them. Being in
        // this list means the player destroys the clip in AboutToDestroy.
        auto at = std::lower_bound(m_OwnedClips.begin(), m_OwnedClips.end(), id);
        if (at == m_OwnedClips.end() || *at != id)
            m_OwnedClips.Insert(uint32_t(at - m_OwnedClips.begin()), id);
        clip = copy;
    }

    bool replaced = false;
    for (InstanceId& entry : m_Clips)
    {
        ClipAsset* existing = ResolveClip(entry);
        if (existing && std::strcmp(existing->GetName(), name) == 0)
        {
            // The new clip takes over the slot of the one with the same name, so the list order
            // stays and names in it do not pile up.
            entry = clip->GetInstanceId();
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_Clips.PushBack(clip->GetInstanceId());

    // While no state exists, this must not create one: EnsureStates does nothing once the list has
    // an entry, so a single state here would keep the other clips from getting theirs.
    if (m_States.empty())
        return;
    m_DirtyFlags |= kClipPlayerRebuildBindings;
    for (uint32_t i = 0; i < m_States.size(); ++i)
        if (NamesEqual(m_States[i]->GetName(), name))
        {
            if (m_UpdateDepth > 0)
            {
                // A handler of this state may still be running: free it later.
                m_States[i]->Stop();
                m_States[i]->SetFlag(kStateMarkedForDestruction, true);
                // The marked state may stay in the list for a while, but a queue entry for it must
                // not start it again.
                DropQueueEntriesOf(m_States[i]);
            }
            else
            {
                DropStateAt(i);
            }
            break;
        }
    // From here on clip may be the private copy made above, so the state plays the renamed or cut
    // version.
    CreateState(String(name), clip, EffectiveWrapMode(*clip));
}

// Removes clips first, then the states accepted by the second test. Both loops run backwards
// because Erase shifts only the entries behind the current index, which have been visited already.
template <class ClipTest, class StateTest>
void ClipPlayer::RemoveClipsWhere(ClipTest acceptsClip, StateTest acceptsState)
{
    bool removed = false;
    for (uint32_t i = m_Clips.size(); i-- > 0;)
    {
        ClipAsset* clip = ResolveClip(m_Clips[i]);
        if (clip && acceptsClip(clip))
        {
            m_Clips.Erase(m_Clips.begin() + i, m_Clips.begin() + i + 1);
            removed = true;
        }
    }
    // When no clip matched, the states are left alone even if one of them would pass the state
    // test.
    if (!removed)
        return;
    for (uint32_t i = m_States.size(); i-- > 0;)
    {
        LegacyAnimationState* state = m_States[i];
        if (!acceptsState(state))
            continue;
        if (m_UpdateDepth > 0)
        {
            // A handler of this state may still be running: free it later.
            state->Stop();
            state->SetFlag(kStateMarkedForDestruction, true);
            DropQueueEntriesOf(state);
        }
        else
        {
            DropStateAt(i);
        }
    }
    m_DirtyFlags |= kClipPlayerRebuildBindings;
}

void ClipPlayer::RemoveClip(const ClipAsset* clip)
{
    if (!clip)
        return;
    // Matching the states by clip pointer also catches queued clones, as they play the same clip
    // as their original.
    RemoveClipsWhere([clip](const ClipAsset* c) { return c == clip; },
                     [clip](const LegacyAnimationState* s) { return s->GetClip() == clip; });
}

void ClipPlayer::RemoveClipByName(const char* name)
{
    if (!name)
        return;
    // The queued clones of the named state play the removed clip too.
    RemoveClipsWhere([name](const ClipAsset* c) { return std::strcmp(c->GetName(), name) == 0; },
                     [name](const LegacyAnimationState* s)
                     {
                         return NamesEqual(s->GetName(), name) ||
                                ((s->GetFlags() & kStateQueuedClone) && NamesEqual(s->GetSecondName(), name));
                     });
}

// ---- states ----------------------------------------------------------------------------------------------

LegacyAnimationState* ClipPlayer::CreateState(const String& name, ClipAsset* clip, int32_t wrapMode)
{
    void* block = AllocateTagged(uint32_t(sizeof(LegacyAnimationState)), kClipPlayerCategory,
                                 uint32_t(alignof(LegacyAnimationState)), __FILE__, __LINE__);
    if (!block)
        return nullptr;
    auto* state = new (block) LegacyAnimationState();
    // The last argument is false for an ordinary state; CloneForQueue passes true.
    state->Init(name, clip, CurrentTime(), wrapMode, false);
    m_States.PushBack(state);
    m_DirtyFlags |= kClipPlayerRebuildBindings;
    // The first state makes an attached player a member of its list.
    if (IsAttached() && !m_UpdaterNode.IsInList())
        AttachToUpdater();
    return state;
}

// Builds the states from the clip list once. Most entry points call it first, so an idle player
// costs no states. It returns at once when a state exists, which is why code adding a single state
// must make sure the others are there already.
void ClipPlayer::EnsureStates()
{
    if (!m_States.empty() || m_Clips.empty())
        return;
    m_States.Reserve(m_Clips.size());
    // By index: resolving may load a clip from the store.
    for (uint32_t i = 0; i < m_Clips.size(); ++i)
    {
        ClipAsset* clip = ResolveClip(m_Clips[i]);
        // Clips that are missing or not legacy get no state, so state indexes need not match clip
        // indexes.
        if (ValidateClip(clip))
            CreateState(String(clip->GetName()), clip, EffectiveWrapMode(*clip));
    }
    if (m_CullingType == kClipPlayerAnimateWhileVisible)
    {
        // Renderers are registered here because WakeAfterLoad skips it while the player has no
        // states. Clearing first avoids double entries.
        UnregisterRenderers();
        if (Transform* root = GetRootTransform())
            RegisterRenderers(*root);
        RefreshVisibility();
    }
    m_DirtyFlags |= kClipPlayerRebuildBindings;
    // Evaluated again after all states exist, since a player without states does not qualify for
    // the list while the world runs.
    AttachToUpdater();
}

uint32_t ClipPlayer::GetStateCount()
{
    EnsureStates();
    return m_States.size();
}

// Indexes are not stable: SortStates reorders the list and removals shift it, so an index should
// not be kept across an update.
LegacyAnimationState* ClipPlayer::GetStateAt(uint32_t index)
{
    EnsureStates();
    return index < m_States.size() ? m_States[index] : nullptr;
}

LegacyAnimationState* ClipPlayer::FindState(const char* name)
{
    EnsureStates();
    if (!name)
        return nullptr;
    // Clones carry a suffixed name, so looking up the original's name is answered by the original.
    // Code that wants the clones too compares their second name.
    for (LegacyAnimationState* state : m_States)
        if (NamesEqual(state->GetName(), name))
            return state;
    return nullptr;
}

bool ClipPlayer::IsStateInList(const LegacyAnimationState* state) const
{
    // Compares addresses only and never reads through the pointer, so Update can ask about a state
    // that has just been freed.
    return std::find(m_States.begin(), m_States.end(), state) != m_States.end();
}

// The caller must have removed queue entries for this state already; outside the destructor, go
// through DropStateAt.
void ClipPlayer::DestroyStateAt(uint32_t index)
{
    LegacyAnimationState* state = m_States[index];
    m_States.Erase(m_States.begin() + index, m_States.begin() + index + 1);
    // A queued clone may share the going state's curve table: the tables are
    // made again before the next sample reads one.
    m_DirtyFlags |= kClipPlayerRebuildBindings;
    // States are made by placement new in tagged memory, so the destructor call and FreeTagged
    // with the same category belong together.
    state->~LegacyAnimationState();
    FreeTagged(state, kClipPlayerCategory);
}

void ClipPlayer::DropQueueEntriesOf(const LegacyAnimationState* state)
{
    m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(),
                                 [state](const QueuedPlay& play) { return play.state == state; }),
                  m_Queue.end());
}

void ClipPlayer::DropStateAt(uint32_t index)
{
    // A queue entry naming a freed state would start it at the next update.
    DropQueueEntriesOf(m_States[index]);
    DestroyStateAt(index);
}

// Called by the outermost Update once its loop over the states is over, when no handler can still
// be running on a marked state.
void ClipPlayer::DestroyMarkedStates()
{
    for (uint32_t i = m_States.size(); i-- > 0;)
        if (m_States[i]->GetFlags() & kStateMarkedForDestruction)
        {
            DropStateAt(i);
            m_DirtyFlags |= kClipPlayerResortStates;
        }
}

void ClipPlayer::GetStateSnapshots(ClipStateSnapshot* out, uint32_t count)
{
    EnsureStates();
    if (!out)
        return;
    // Entries of out beyond the number of states are left untouched.
    const uint32_t n = std::min(count, m_States.size());
    for (uint32_t i = 0; i < n; ++i)
    {
        const LegacyAnimationState& state = *m_States[i];
        out[i] = ClipStateSnapshot{};
        out[i].enabled = state.IsEnabled() ? 1 : 0;
        out[i].weight = state.GetWeight();
        out[i].time = float(state.GetTime());
    }
}

void ClipPlayer::SetStateSnapshots(const ClipStateSnapshot* in, uint32_t count)
{
    EnsureStates();
    if (!in)
        return;
    // Snapshots are matched by index alone, so they fit only if both lists hold the same states in
    // the same order. Surplus entries on either side are ignored.
    const uint32_t n = std::min(count, m_States.size());
    for (uint32_t i = 0; i < n; ++i)
    {
        LegacyAnimationState& state = *m_States[i];
        state.SetEnabled(in[i].enabled != 0);
        // The stop-when-faded flag is read back and passed on, so setting a weight does not change
        // what happens at the end of a running fade.
        state.SetWeight(in[i].weight, (state.GetFlags() & kStateStopWhenFaded) != 0);
        state.SetTime(in[i].time);
    }
}

// ---- playback --------------------------------------------------------------------------------------------

void ClipPlayer::LogStateNotFound(const char* name, int line, bool twice)
{
    char message[512];
    if (twice)
        std::snprintf(message, sizeof message,
                      "The animation state %s could not be played because it couldn't be found!\n"
                      "Please attach an animation clip with the name '%s' to this animation.",
                      name, name);
    else
        std::snprintf(message, sizeof message, "The animation state %s is not a state of this clip player", name);
    LogMessage(message, 0, __FILE__, line, 1, this);
}

bool ClipPlayer::Play(const char* name, int32_t mode)
{
    // Queued mode waits behind what is playing and uses play mode 0, which later affects the
    // clone's own layer only. Other modes start at once with a fade length of 0, which
    // CrossFadeState treats as a hard cut.
    if (mode == kPlayQueuedMode)
        PlayQueued(name, 0.0f, kQueueAfterOthers, 0);
    else
        CrossFade(name, 0.0f, mode);
    return true;
}

bool ClipPlayer::PlayDefault(int32_t mode)
{
    ClipAsset* clip = ResolveClip(m_DefaultClip);
    // Having no default clip is a normal setup, so nothing is logged.
    if (!clip)
        return false;
    EnsureStates();
    LegacyAnimationState* state = nullptr;
    // The state is found by clip, not by name. A default clip that is not in the clip list has no
    // state and ends in the log message below.
    for (LegacyAnimationState* candidate : m_States)
        if (candidate->GetClip() == clip)
        {
            state = candidate;
            break;
        }
    if (!state)
    {
        char message[512];
        std::snprintf(message, sizeof message, "The default clip '%s' has no state in this clip player",
                      clip->GetName());
        LogMessage(message, 0, __FILE__, kClipPlayerNoDefaultStateLine, 4, nullptr, GetInstanceId());
        return false;
    }
    if (mode == kPlayQueuedMode)
        PlayQueuedState(state, 0.0f, kQueueAfterOthers, 0);
    else
        CrossFadeState(state, 0.0f, mode, true);
    return true;
}

void ClipPlayer::CrossFade(const char* name, float fadeLength, int32_t mode)
{
    // FindState accepts null and returns null for it, so a null name ends up in the log branch,
    // where it is replaced by an empty string before formatting.
    if (LegacyAnimationState* state = FindState(name))
        CrossFadeState(state, fadeLength, mode, true);
    else
        LogStateNotFound(name ? name : "", kClipPlayerNameNotFoundLine, true);
}

void ClipPlayer::Blend(const char* name, float targetWeight, float fadeLength)
{
    if (LegacyAnimationState* state = FindState(name))
        BlendState(state, targetWeight, fadeLength);
    else
        LogStateNotFound(name ? name : "", kClipPlayerNameNotFoundLine, true);
}

LegacyAnimationState* ClipPlayer::PlayQueued(const char* name, float fadeLength, int32_t queueMode,
                                             int32_t playMode)
{
    // The caller receives the clone made for this one play, not the named state. It belongs to the
    // player and is freed after it has played, so it must not be kept for long.
    if (LegacyAnimationState* state = FindState(name))
        return PlayQueuedState(state, fadeLength, queueMode, playMode);
    LogStateNotFound(name ? name : "", kClipPlayerNameNotFoundLine, true);
    return nullptr;
}

// Brings the target up to full weight and takes the other states of its layer, or of all layers,
// down. The target must be a live state, as its layer is read at once. dropQueued also throws away
// waiting plays in the same range; Update passes false so that the rest of the queue survives when
// one entry starts.
void ClipPlayer::CrossFadeState(LegacyAnimationState* target, float fadeLength, int32_t mode, bool dropQueued)
{
    if (!target)
        return;
    const bool allLayers = (mode & kPlayAllLayers) != 0;
    const int32_t layer = target->GetLayer();
    // A fade length at or below the threshold switches weights at once instead of fading.
    const bool fade = fadeLength > kClipPlayerFadeThreshold;
    bool found = false;
    for (LegacyAnimationState* state : m_States)
    {
        if (!allLayers && state->GetLayer() != layer)
            continue;
        if (state == target)
        {
            state->SetEnabled(true);
            // Enabled first, then faded from the weight it has now, so a state that is already
            // half faded in goes on from there.
            if (fade)
                state->CrossFade(kClipPlayerFullWeight, fadeLength, false);
            else
                state->SetWeight(kClipPlayerFullWeight, false);
            state->SetAutoFadeLength(fadeLength);
            found = true;
        }
        else if (fade)
        {
            // States faded out keep running during the fade, which is what makes the two motions
            // overlap.
            state->CrossFade(0.0f, fadeLength, true);
        }
        else
        {
            state->Stop();
            // Stopping alone would leave the old weight in place, so it is cleared for the next
            // play.
            state->SetWeight(0.0f, false);
        }
    }
    if (dropQueued)
        for (size_t i = 0; i < m_Queue.size();)
        {
            // Read before the erase, which invalidates the entry. The index is not advanced after
            // erasing because the next entry has moved into its place.
            LegacyAnimationState* queued = m_Queue[i].state;
            if (!allLayers && queued->GetLayer() != layer)
            {
                ++i;
                continue;
            }
            m_Queue.erase(m_Queue.begin() + ptrdiff_t(i));
            queued->Stop();
            // The dropped clone is marked, not freed, because a handler may have made this call in
            // the middle of Update. The outermost Update removes it.
            queued->SetFlag(kStateDestroyWhenStopped | kStateMarkedForDestruction, true);
        }
    if (!found)
        LogStateNotFound(target->GetName().c_str(), kClipPlayerStateNotFoundLine, false);
}

void ClipPlayer::BlendState(LegacyAnimationState* state, float targetWeight, float fadeLength)
{
    if (!state)
        return;
    // Unlike CrossFadeState this leaves the other states as they are, so several can be blended in
    // one layer.
    if (!IsStateInList(state))
    {
        LogStateNotFound(state->GetName().c_str(), kClipPlayerStateNotFoundLine, false);
        return;
    }
    state->SetEnabled(true);
    state->CrossFade(targetWeight, fadeLength, false);
    state->SetAutoFadeLength(fadeLength);
}

// Makes a separate state for a queued play, so the same clip can wait, or overlap itself, without
// disturbing the original. The player owns the result. Null means the source is not in this player
// or no memory is left.
LegacyAnimationState* ClipPlayer::CloneForQueue(LegacyAnimationState* state)
{
    EnsureStates();
    if (!state || !IsStateInList(state))
        return nullptr;
    void* block = AllocateTagged(uint32_t(sizeof(LegacyAnimationState)), kClipPlayerCategory,
                                 uint32_t(alignof(LegacyAnimationState)), __FILE__, __LINE__);
    if (!block)
        return nullptr;
    auto* clone = new (block) LegacyAnimationState();
    String name = state->GetName();
    name.append(kQueuedCloneSuffix);
    clone->Init(name, state->GetClip(), CurrentTime(), state->GetWrapMode(), true);
    // The original's name is kept as second name; Stop, IsPlaying and RemoveClipByName use it to
    // reach the clone.
    clone->SetSecondName(state->GetName());
    clone->SetLayer(state->GetLayer());
    clone->ShareTransformWeights(*state);
    // With its change flags cleared, the clone asks only for a resort and not for the binding
    // rebuild that CreateState requests.
    clone->ClearChangeFlags();
    m_States.PushBack(clone);
    m_DirtyFlags |= kClipPlayerResortStates;
    return clone;
}

LegacyAnimationState* ClipPlayer::PlayQueuedState(LegacyAnimationState* state, float fadeLength, int32_t queueMode,
                                                  int32_t playMode)
{
    LegacyAnimationState* clone = CloneForQueue(state);
    if (!clone)
    {
        LogStateNotFound(state ? state->GetName().c_str() : "", kClipPlayerStateNotFoundLine, false);
        return nullptr;
    }
    // The clone serves a single play, so it is to be destroyed once it stops rather than pile up
    // in the state list.
    clone->SetFlag(kStateDestroyWhenStopped, true);
    // Only this mode puts the clone in m_Queue, where Update starts it in time. Otherwise the
    // cross-fade begins now and drops waiting plays in its range.
    if (queueMode == kQueueAfterOthers)
        m_Queue.push_back(QueuedPlay{playMode, 0, fadeLength, clone});
    else
        CrossFadeState(clone, fadeLength, playMode, true);
    return clone;
}

void ClipPlayer::Stop(const char* name)
{
    EnsureStates();
    if (!name)
        return;
    for (LegacyAnimationState* state : m_States)
    {
        // Clones are compared by their second name, so stopping a name also stops the queued plays
        // made from it. There is no early exit, as several clones may match.
        const bool clone = (state->GetFlags() & kStateQueuedClone) != 0;
        if (clone ? NamesEqual(state->GetSecondName(), name) : NamesEqual(state->GetName(), name))
            state->Stop();
    }
}

void ClipPlayer::StopAll()
{
    for (LegacyAnimationState* state : m_States)
        state->Stop();
    // The clones still waiting would otherwise stay in the list for good.
    for (const QueuedPlay& play : m_Queue)
        play.state->SetFlag(kStateMarkedForDestruction, true);
    m_Queue.clear();
}

void ClipPlayer::Rewind(const char* name)
{
    // Leaves early because FindState would build all states just to set one time.
    if (m_States.empty())
        return;
    if (LegacyAnimationState* state = FindState(name))
        state->SetTime(0.0);
}

void ClipPlayer::RewindAll()
{
    for (LegacyAnimationState* state : m_States)
        state->SetTime(0.0);
}

bool ClipPlayer::IsPlaying(const char* name)
{
    if (LegacyAnimationState* state = FindState(name))
        if (state->IsEnabled())
            return true;
    // A playing clone counts as its original playing, so the clones are searched by second name
    // once the original turns out to be idle.
    if (!name)
        return false;
    for (const LegacyAnimationState* state : m_States)
        if ((state->GetFlags() & kStateQueuedClone) && state->IsEnabled() &&
            NamesEqual(state->GetSecondName(), name))
            return true;
    return false;
}

bool ClipPlayer::IsPlayingAny() const
{
    for (const LegacyAnimationState* state : m_States)
        if (state->IsEnabled())
            return true;
    return false;
}

void ClipPlayer::SetWrapMode(int32_t mode)
{
    m_WrapMode = mode;
    // Existing states all take the new mode, even those whose clip has a wrap mode of its own.
    // States created later go through EffectiveWrapMode again.
    for (LegacyAnimationState* state : m_States)
        state->SetWrapMode(mode);
}

void ClipPlayer::AddSyncedLayer(int32_t layer)
{
    // A sorted set: each layer once, synced in layer order.
    const auto at = std::lower_bound(m_SyncedLayers.begin(), m_SyncedLayers.end(), layer);
    if (at == m_SyncedLayers.end() || *at != layer)
        m_SyncedLayers.insert(at, layer);
}

// Gives the layer's states one common normalised speed and time, weighted by state weight. With
// clip ends 1 and 2, weights 0.5 each and speed 1, the sum is 0.5 * 1 / 1 + 0.5 * 1 / 2 = 0.75, so
// the play speeds become 0.75 and 1.5 and both clips cover their range in the same time.
void ClipPlayer::SyncLayer(int32_t layer)
{
    // A clip whose range ends at 0 has no normalised time: it takes no part,
    // so that it cannot turn the whole layer's speeds and times into NaN.
    auto takesPart = [layer](const LegacyAnimationState& s)
    { return s.IsEnabled() && s.GetLayer() == layer && s.GetClipStop() > 0.0f; };
    double weightSum = 0.0;
    double speedSum = 0.0;
    double timeSum = 0.0;
    for (const LegacyAnimationState* state : m_States)
    {
        if (!takesPart(*state))
            continue;
        const double length = state->GetClipStop();
        // A negative weight counts as 0, so it cannot cancel the others in the sum.
        const double weight = std::max(0.0f, state->GetWeight());
        weightSum += weight;
        speedSum += weight * double(state->GetSpeed()) / length;
        timeSum += weight * state->GetTime() / length;
    }
    // With next to no weight the average is undefined, so speeds and times stay as they are.
    if (weightSum <= kClipPlayerWeightThreshold)
        return;
    const double speed = speedSum / weightSum;
    const double time = timeSum / weightSum;
    for (LegacyAnimationState* state : m_States)
    {
        if (!takesPart(*state))
            continue;
        const double length = state->GetClipStop();
        state->SetPlaySpeed(float(length * speed));
        // Times 0.2 and 1.0 in clips ending at 1 and 2, weighted equally, average to 0.35 of the
        // range and become 0.35 and 0.7.
        state->SetTime(length * time);
    }
}

float ClipPlayer::TimeToLayerEnd(int32_t layer, bool allLayers) const
{
    // A layer with no enabled state yields 0, so a play queued on an idle layer starts at the next
    // update.
    float longest = 0.0f;
    for (const LegacyAnimationState* state : m_States)
    {
        if (!state->IsEnabled() || (!allLayers && state->GetLayer() != layer))
            continue;
        const int32_t mode = state->GetWrapMode();
        // One state in any other wrap mode is enough to keep the layer going, so the remaining
        // states need no look.
        if (mode != kClipWrapDefault && mode != kClipWrapOnce)
            return kClipPlayerNeverEnds;
        // A state running backwards counts down to its end time, hence the swapped difference.
        // Forwards, an end time of 2 at time 1.5 leaves 0.5.
        const double left = state->GetSpeed() >= 0.0f ? double(state->GetEndTime()) - state->GetTime()
                                                      : state->GetTime() - double(state->GetEndTime());
        longest = std::max(longest, float(left));
    }
    return longest;
}

// One step of the player at the given time. The order matters: synced speeds must be set before
// Advance uses them, marked states must go before the queue is examined, and sampling comes last
// so that it sees plays started in this step.
void ClipPlayer::Update(double time)
{
    // Above 1 means a handler called back into Update. Only the outermost call frees states, since
    // the outer loops still hold pointers to them.
    ++m_UpdateDepth;
    for (int32_t layer : m_SyncedLayers)
        SyncLayer(layer);

    StoppedStates stopped(m_States.size());
    bool sampleNeeded = false;
    // By index: a handler may add states (they are advanced from the next update).
    for (uint32_t i = 0; i < m_States.size();)
    {
        LegacyAnimationState* state = m_States[i];
        // Advance may run handlers that mark this very state, so the flag is read after it; a
        // state about to be freed must not enter the stopped list.
        if (state->IsEnabled() && state->Advance(time, this) &&
            !(state->GetFlags() & kStateMarkedForDestruction))
            stopped.Add(state);
        if (Contributes(*state))
            sampleNeeded = true;
        // Change requests are gathered from each state and cleared there, so SampleStates only has
        // to look at the player's own flags.
        m_DirtyFlags |= state->GetChangeFlags();
        state->ClearChangeFlags();
        if (m_UpdateDepth == 1 && (state->GetFlags() & kStateMarkedForDestruction))
        {
            DropStateAt(i);
            m_DirtyFlags |= kClipPlayerResortStates;
            // The following state has moved into index i, so the index is not advanced.
            continue;
        }
        ++i;
    }
    if (m_UpdateDepth == 1)
    {
        // States that a later state's handler marked after their own turn.
        DestroyMarkedStates();
        // States freed just above may still be in the list, and BeginSampleStopped would be called
        // on them without this filter.
        stopped.Filter([this](LegacyAnimationState* s) { return IsStateInList(s); });
    }

    // A queued play starts its cross-fade its fade length before the states
    // ahead of it end.
    float layerLeft = kClipPlayerNotComputed;
    // Both remaining times are worked out on demand and reused for later entries; a negative value
    // means not computed yet.
    float allLeft = kClipPlayerNotComputed;
    int32_t lastLayer = -1;
    for (size_t i = 0; i < m_Queue.size();)
    {
        // A copy, because the entry is erased before CrossFadeState uses its values.
        const QueuedPlay play = m_Queue[i];
        float left;
        if (play.playMode == kPlayAllLayers)
        {
            if (allLeft < 0.0f)
                allLeft = TimeToLayerEnd(-1, true);
            left = allLeft;
        }
        else
        {
            const int32_t layer = play.state->GetLayer();
            if (layer != lastLayer || layerLeft < 0.0f)
            {
                layerLeft = TimeToLayerEnd(layer, false);
                lastLayer = layer;
            }
            left = layerLeft;
        }
        // With a fade length of 0.3, the play starts once 0.3 or less is left, so the old motion
        // ends about when the new one is fully in.
        if (play.fadeLength >= left)
        {
            m_Queue.erase(m_Queue.begin() + ptrdiff_t(i));
            CrossFadeState(play.state, play.fadeLength, play.playMode, false);
            // The play just started now occupies its layer, so the cached times are void. A second
            // entry for that layer is measured against the new play and normally goes on waiting.
            layerLeft = allLeft = kClipPlayerNotComputed;
            // The states were examined before this play began, so the earlier result may not count
            // it.
            sampleNeeded = true;
            continue;
        }
        ++i;
    }

    if (stopped.size() != 0)
    {
        // States that stopped in this step are sampled once more between these paired calls, even
        // when nothing else contributes. The end call has to follow for each of them.
        for (uint32_t i = 0; i < stopped.size(); ++i)
            stopped[i]->BeginSampleStopped();
        SampleStates();
        for (uint32_t i = 0; i < stopped.size(); ++i)
            stopped[i]->EndSampleStopped();
    }
    else if (sampleNeeded)
    {
        SampleStates();
    }
    --m_UpdateDepth;
}

// Applies the states at their present times without advancing them. It does not create states, so
// a player that has none is left alone.
void ClipPlayer::Sample()
{
    bool sampleNeeded = false;
    for (LegacyAnimationState* state : m_States)
    {
        if (Contributes(*state))
            sampleNeeded = true;
        m_DirtyFlags |= state->GetChangeFlags();
        state->ClearChangeFlags();
    }
    if (sampleNeeded)
        SampleStates();
}

void ClipPlayer::SortStates()
{
    std::sort(m_States.begin(), m_States.end(), &StateComesFirst);
}

void ClipPlayer::SampleStates()
{
    // Bindings that are no longer valid are rebuilt before use, even if the player itself changed
    // nothing.
    if (!m_Bindings.Validate())
        m_DirtyFlags |= kClipPlayerRebuildBindings;
    if (m_DirtyFlags & kClipPlayerRebuildBindings)
        if (Transform* root = GetRootTransform())
        {
            m_Bindings.Rebuild(*root, m_States.data(), m_States.size());
            // Cleared only after a rebuild took place. Without a root transform the request stays
            // pending for a later sample.
            m_DirtyFlags &= ~kClipPlayerRebuildBindings;
        }
    if (m_DirtyFlags & kClipPlayerResortStates)
    {
        SortStates();
        m_DirtyFlags &= ~kClipPlayerResortStates;
    }
    // A rebuild still pending means the bindings do not match the present states, so nothing may
    // be written through them.
    if (!m_Bindings.HasBindings() || (m_DirtyFlags & kClipPlayerRebuildBindings))
        return;
    m_Bindings.Sample(m_States.data(), m_States.size(), m_AnimatePhysics != 0);
}

// ---- attachment and culling -------------------------------------------------------------------------------

void ClipPlayer::SetAnimatePhysics(bool on)
{
    m_AnimatePhysics = on ? 1 : 0;
    // A linked node is appended again to move it to the place for the new setting. An unlinked one
    // picks the setting up when AttachToUpdater runs.
    if (m_UpdaterNode.IsInList())
        if (AnimationUpdateList* list = GetAnimationUpdateList())
            list->Append(m_UpdaterNode, on);
}

void ClipPlayer::AttachToUpdater()
{
    // Always starts by unlinking, so calling this again re-evaluates membership: a player that no
    // longer qualifies ends up outside the list.
    m_UpdaterNode.Unlink();
    AnimationUpdateList* list = GetAnimationUpdateList();
    Entity* entity = GetEntity();
    if (!list || !entity || !entity->IsEffectivelyActive())
        return;
    if (!IsWorldRunning())
    {
        // While the world is not running, any player on an active entity is linked, whatever its
        // visibility, enabled state or number of states.
        list->Append(m_UpdaterNode, false);
        return;
    }
    // The visibility flag matters only for players that do not always animate. A player without
    // states is left out until CreateState adds the first one.
    if (GetEnabled() && (m_Visible || m_CullingType == kClipPlayerAlwaysAnimate) && !m_States.empty())
        list->Append(m_UpdaterNode, m_AnimatePhysics != 0);
}

void ClipPlayer::DetachFromUpdater()
{
    m_UpdaterNode.Unlink();
}

void ClipPlayer::SetCullingType(int32_t type)
{
    // Types 2 and 3 are accepted as input and stored as the visibility-driven type, so the rest of
    // the code only meets that one.
    if (type == 2 || type == 3)
        type = kClipPlayerAnimateWhileVisible;
    // The old type's arrangement is undone before the new one is set up, so callbacks or links of
    // the former type do not linger.
    if (m_CullingType == kClipPlayerAnimateWhileVisible)
        UnregisterRenderers();
    else if (m_CullingType == kClipPlayerAlwaysAnimate)
        DetachFromUpdater();
    m_CullingType = type;
    if (type == kClipPlayerAnimateWhileVisible && !m_States.empty())
    {
        UnregisterRenderers();
        if (Transform* root = GetRootTransform())
            RegisterRenderers(*root);
        RefreshVisibility();
    }
    else if (type == kClipPlayerAlwaysAnimate && !m_UpdaterNode.IsInList())
    {
        AttachToUpdater();
    }
}

// Walks the whole hierarchy below the transform. The list and the callbacks must stay in step, as
// UnregisterRenderers uses the list to know where to remove the callback. It does not check for
// repeats, so callers clear the old registrations first.
void ClipPlayer::RegisterRenderers(Transform& transform)
{
    if (Entity* entity = transform.GetEntity())
        if (auto* renderer = static_cast<Renderer*>(entity->GetComponent(Renderer::GetClassTypeInfo())))
        {
            m_VisibilityList.PushBack(renderer);
            renderer->AddEventCallback(&ClipPlayer::OnRendererEvent, this);
        }
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
        if (Transform* child = transform.GetChildTransform(i))
            RegisterRenderers(*child);
}

void ClipPlayer::UnregisterRenderers()
{
    for (Renderer* renderer : m_VisibilityList)
        renderer->RemoveEventCallback(&ClipPlayer::OnRendererEvent, this);
    m_VisibilityList.Free();
}

void ClipPlayer::OnRendererEvent(void* userData, SceneObject* renderer, int32_t event)
{
    auto* player = static_cast<ClipPlayer*>(userData);
    switch (event)
    {
    case 0:
        // One visible renderer is enough, so no scan of the others is needed.
        player->m_Visible = 1;
        player->ReattachAfterVisibilityChange();
        break;
    case 1:
        // The renderer that went out of view may not have been the only visible one, so the whole
        // list is checked.
        player->RefreshVisibility();
        break;
    case kObjectDestroyedEvent:
    {
        DynamicArray<Renderer*>& list = player->m_VisibilityList;
        for (uint32_t i = 0; i < list.size(); ++i)
            if (static_cast<SceneObject*>(list[i]) == renderer)
            {
                // The last entry fills the gap, as the order of this list carries no meaning. The
                // pointer has to go before RefreshVisibility, which calls IsVisible on every
                // entry.
                list[i] = list[list.size() - 1];
                list.Erase(list.end() - 1, list.end());
                break;
            }
        player->RefreshVisibility();
        break;
    }
    default:
        break;
    }
}

void ClipPlayer::RefreshVisibility()
{
    // Starts from not visible, so with an empty list a visibility-driven player is not updated
    // while the world runs.
    m_Visible = 0;
    for (const Renderer* renderer : m_VisibilityList)
        if (renderer->IsVisible())
        {
            m_Visible = 1;
            break;
        }
    ReattachAfterVisibilityChange();
}

void ClipPlayer::ReattachAfterVisibilityChange()
{
    // Outside a running world the player's link does not depend on visibility, so there is nothing
    // to redo.
    if (!IsWorldRunning())
        return;
    // Has to be read first, because AttachToUpdater unlinks the node before deciding.
    const bool wasLinked = m_UpdaterNode.IsInList();
    AttachToUpdater();
    // Seen again: catch up at once rather than a frame late.
    if (m_UpdaterNode.IsInList() && !wasLinked)
        Update(CurrentTime());
}

// ---- registration and module-wide state ------------------------------------------------------------------

namespace
{

constexpr MemoryCategory kClipPlayerInterfaceCategory = MemoryCategory(35);

ClipPlayer* AsClipPlayer(SceneObject* object)
{
    // An object of another type yields null, and the interface methods below then return 0 or do
    // nothing.
    return object && object->IsDerivedFrom(ClipPlayer::GetClassTypeInfo()) ? static_cast<ClipPlayer*>(object)
                                                                            : nullptr;
}

// The state snapshots for the networking layer, which knows no animation class.
class ClipPlayerStateInterface final : public AnimationSyncModuleInterface
{
public:
    int32_t GetStateCount(SceneObject* player) override
    {
        ClipPlayer* p = AsClipPlayer(player);
        return p ? int32_t(p->GetStateCount()) : 0;
    }
    void GetStateSnapshots(SceneObject* player, void* out, int32_t count) override
    {
        // The test for a positive count comes before the cast, which would turn a negative count
        // into a huge unsigned one.
        if (ClipPlayer* p = AsClipPlayer(player); p && count > 0)
            p->GetStateSnapshots(static_cast<ClipStateSnapshot*>(out), uint32_t(count));
    }
    void SetStateSnapshots(SceneObject* player, const void* in, int32_t count) override
    {
        if (ClipPlayer* p = AsClipPlayer(player); p && count > 0)
            p->SetStateSnapshots(static_cast<const ClipStateSnapshot*>(in), uint32_t(count));
    }
};

} // namespace

void CreateClipPlayerInterface()
{
    // A module already installed is kept, so calling this repeatedly does not leak one.
    if (GetAnimationSyncModule())
        return;
    void* block = AllocateTagged(uint32_t(sizeof(ClipPlayerStateInterface)), kClipPlayerInterfaceCategory, 16,
                                 __FILE__, __LINE__);
    SetAnimationSyncModule(block ? new (block) ClipPlayerStateInterface() : nullptr);
}

void DestroyClipPlayerInterface()
{
    if (AnimationSyncModuleInterface* module = GetAnimationSyncModule())
    {
        // The global pointer is cleared before the memory is freed, so nobody can fetch a dangling
        // module in between.
        SetAnimationSyncModule(nullptr);
        FreeTagged(module, kClipPlayerInterfaceCategory);
    }
}

void ClipPlayerClassInit()
{
    InstallClipChangeCallback();
    // The function that creates the interface is handed over as a callback, not called here.
    CreateAnimationUpdateList(&CreateClipPlayerInterface);
    // Maps the former field names to the present ones, so data stored under the old names still
    // reaches these fields.
    RegisterFormerFieldName(kClipPlayerTypeName, kClipPlayerFormerDefaultClipField, kClipPlayerDefaultClipField);
    RegisterFormerFieldName(kClipPlayerTypeName, kClipPlayerFormerClipsField, kClipPlayerClipsField);
}

void ClipPlayerClassCleanup()
{
    RemoveClipChangeCallback();
    DestroyAnimationUpdateList();
    DestroyClipPlayerInterface();
    // The cache is a function-local static that would otherwise hold its layout trees until the
    // process exits.
    GetAttributeLayoutCache().Clear();
}

void ClipPlayer::InitClass()
{
    ClipPlayerClassInit();
}

void ClipPlayer::CleanupClass()
{
    ClipPlayerClassCleanup();
}

void RegisterClipPlayerClass()
{
    // Returns when the class id is already known, so a second call does not register it twice.
    if (FindTypeById(kClipPlayerClassId))
        return;
    ClassRegistrationInfo info{kClipPlayerClassId, kClipPlayerTypeName};
    info.initHook = &ClipPlayer::InitClass;
    info.cleanupHook = &ClipPlayer::CleanupClass;
    RegisterClass<ClipPlayer>(info);
}
