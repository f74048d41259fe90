/*
 * Runs a mixer asset from load to teardown and builds its engine graph on first use. Calls that
 * need the graph check that audio is live, then go through EnsureRuntime, which takes the constant
 * data read with the asset or asks BuildConstantData for them, creates the runtime and applies
 * mutes and routing. Names and assets become indices into the constant data before the runtime
 * sees them. The runtime keeps a pointer to those data, so it is destroyed before they are freed
 * or replaced. Mixers chain through their output groups, so connecting one can build the next.
 */
#include "audio/mixer/SoundMixer.h"

#include "audio/components/MixerRouting.h"
#include "audio/mixer/MixerRuntime.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

GANNET_DEFINE_TRANSFER_ENTRIES(MixerSnapshot)
GANNET_DEFINE_TRANSFER_ENTRIES(MixerGroup)
GANNET_DEFINE_TRANSFER_ENTRIES(SoundMixer)

namespace
{

// Woken with this bit: the object was made in code, not read.
constexpr int32_t kWakeMadeInCode = 0x4;
constexpr int kLogError = 1;
constexpr int kLogWarning = 0x200;

void Log(const std::string& text, int kind, int line, const SceneObject* context)
{
    LogMessage(text.c_str(), 0, __FILE__, line, kind, context);
}

// Null when there is no manager, when audio is disabled or when the engine system does not exist,
// so one test covers all three.
AudioManager* LiveManager()
{
    AudioManager* manager = GetAudioManagerInstance();
    return manager != nullptr && !manager->IsAudioDisabled() && manager->GetEngineSystem() != nullptr ? manager
                                                                                                        : nullptr;
}

// Id 0 means no object. An object of another type gives null as well, so callers need no separate
// type check.
template <class T> T* Resolve(InstanceId id)
{
    return id != 0 ? dynamic_cast<T*>(ObjectRef::Get(id)) : nullptr;
}

// Null when the group or its mixer does not resolve, which is what ends the walks along a chain of
// output groups.
SoundMixer* MixerOfGroup(InstanceId group)
{
    const MixerGroup* g = Resolve<MixerGroup>(group);
    return g != nullptr ? Resolve<SoundMixer>(g->mixer) : nullptr;
}

} // namespace

MixerId GenerateUniqueId()
{
    static std::random_device device;
    MixerId id{{0, 0, 0, 0}};
    // The id starts at zero so that the loop runs at least once, and a draw of four zero words is
    // thrown away and repeated.
    while ((id.data[0] | id.data[1] | id.data[2] | id.data[3]) == 0)
        for (uint32_t& word : id.data)
            word = uint32_t(device());
    return id;
}

void MixerSnapshot::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // A snapshot that was read keeps the id from its data, since the constant data and the assets
    // are matched by stored ids.
    if (mode & kWakeMadeInCode)
        id = GenerateUniqueId();
}

void MixerGroup::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & kWakeMadeInCode)
        id = GenerateUniqueId();
}

SoundMixer::~SoundMixer()
{
    DestroyRuntime();
    FreeConstantData();
}

void SoundMixer::Reset()
{
    Super::Reset();
    suspendThresholdDb = kMixerDefaultSuspendThresholdDb;
    autoSuspend = true;
}

void SoundMixer::CheckConsistency()
{
    Super::CheckConsistency();
    // The start snapshot is replaced when it no longer resolves to a snapshot; with an empty list
    // it stays as it was.
    if (Resolve<MixerSnapshot>(startSnapshot) == nullptr && !snapshots.empty())
        startSnapshot = snapshots.front();
}

void SoundMixer::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // The list check keeps a second wake from adding the mixer twice. No runtime is made here; the
    // first call that needs one does that.
    if (AudioManager* manager = GetAudioManagerInstance(); manager != nullptr && !mixerNode.IsInList())
        manager->AddMixer(this);
}

void SoundMixer::AboutToDestroy()
{
    // The runtime goes and dependent mixers are unloaded while this object is still whole and
    // listed; the base class tears down last.
    ReleaseRuntime();
    if (mixerNode.IsInList())
        mixerNode.Unlink();
    Super::AboutToDestroy();
}

// Leaves the runtime alone, so a caller must have destroyed it first. Clearing the pointer lets
// EnsureRuntime ask for new data instead of using a freed block.
void SoundMixer::FreeConstantData()
{
    FreeMixerConstantData(constantData, GetMixerDataAllocator());
    constantData = nullptr;
}

void SoundMixer::SetConstantData(MixerConstantData* data)
{
    DestroyRuntime();
    FreeConstantData();
    constantData = data;
}

void SoundMixer::AcceptReadConstantData(bool countsAgree, bool readFailed)
{
    // The faults are tested in this order so that the contents are examined only after the counts
    // agreed and the read succeeded. The caller must have a block in place, because the last test
    // dereferences it.
    const char* fault = !countsAgree ? "its repeated counts disagree"
                        : readFailed ? "it could not be read"
                                     : FindMixerConstantDataFault(*constantData);
    if (fault == nullptr)
        return;
    Log(std::string("The sound mixer \"") + GetName() + "\" has malformed constant data: " + fault, kLogError,
        __LINE__, this);
    FreeConstantData();
}

void SoundMixer::DestroyRuntime()
{
    if (runtime == nullptr)
        return;
    // Asks for the plain manager, not LiveManager, so that the runtime is also destroyed while
    // audio is disabled. Without a manager the system is passed as null.
    AudioManager* manager = GetAudioManagerInstance();
    MixerRuntime::Destroy(runtime, manager != nullptr ? manager->GetEngineSystem() : nullptr, GetMixerDataAllocator());
    runtime = nullptr;
}

void SoundMixer::ReleaseRuntime()
{
    DestroyRuntime();
    FreeConstantData();
    if (AudioManager* manager = GetAudioManagerInstance())
        manager->UnloadDependentMixers(this);
}

void SoundMixer::ReleaseEngineGraph()
{
    // The engine goes down: the runtime with it, the constant data stay.
    DestroyRuntime();
}

int32_t SoundMixer::GetStartSnapshotIndex() const
{
    return SnapshotIndex(Resolve<MixerSnapshot>(startSnapshot));
}

bool SoundMixer::EnsureRuntime()
{
    // Tested before the existing runtime: while audio is off even a mixer that has a runtime
    // reports false.
    AudioManager* manager = LiveManager();
    if (manager == nullptr)
        return false;
    if (runtime != nullptr)
        return true;
    // Data already read or set are kept; BuildConstantData is the fallback, and the base version
    // returns null.
    if (constantData == nullptr)
        constantData = BuildConstantData();
    if (constantData == nullptr)
        return false;
    MixerPluginList plugins;
    plugins.definitions = manager->GetEffectDefinitions(plugins.count);
    runtime = MixerRuntime::Create(*constantData, manager->GetEngineSystem(), GetMixerDataAllocator(),
                                   GetStartSnapshotIndex(), autoSuspend, plugins);
    if (runtime == nullptr)
        return false;
    // The member must be set by now. ApplyGroupMutes does nothing without a runtime, and its
    // routing can call into other mixers, so a call that comes back here has to find the runtime
    // and return early.
    OnRuntimeCreated();
    ApplyGroupMutes();
    runtime->ApplyEffectBypass();
    return true;
}

// Takes the caller's line so that the message points at the call that needed the runtime.
bool SoundMixer::EnsureRuntimeOrLog(int line)
{
    if (EnsureRuntime())
        return true;
    Log(std::string("The sound mixer \"") + GetName() + "\" has no runtime: audio is off or its data are missing",
        kLogError, line, this);
    return false;
}

int32_t SoundMixer::FindExposedOrWarn(const char* name) const
{
    // Dereferences the constant data, so callers run EnsureRuntimeOrLog first; a runtime never
    // outlives its data.
    const int32_t index = MixerRuntime::FindExposedParameter(*constantData, name);
    if (index < 0)
        Log(std::string("The exposed parameter \"") + (name ? name : "") + "\" does not exist", kLogWarning, __LINE__,
            this);
    return index;
}

bool SoundMixer::SetExposedFloat(const char* name, float value)
{
    // LiveManager is asked first so that calls fail quietly while audio is off; otherwise
    // EnsureRuntimeOrLog would log an error for each. IsLive comes last because the base version
    // is true only once the runtime exists.
    if (LiveManager() == nullptr || !EnsureRuntimeOrLog(__LINE__) || !IsLive())
        return false;
    const int32_t index = FindExposedOrWarn(name);
    if (index < 0)
        return false;
    runtime->SetExposedParameter(index, value);
    return true;
}

bool SoundMixer::ClearExposedFloat(const char* name)
{
    if (LiveManager() == nullptr || !EnsureRuntimeOrLog(__LINE__))
        return false;
    const int32_t index = FindExposedOrWarn(name);
    if (index < 0)
        return false;
    runtime->ClearExposedParameter(index);
    return true;
}

bool SoundMixer::GetExposedFloat(const char* name, float* value)
{
    if (value == nullptr || LiveManager() == nullptr || !EnsureRuntimeOrLog(__LINE__))
        return false;
    const int32_t index = FindExposedOrWarn(name);
    if (index < 0)
        return false;
    const float current = runtime->GetExposedParameter(index);
    // Without an override the caller's value stays untouched and the result is still true, so a
    // caller should fill in a default before the call.
    if (current != kMixerUnsetValue)
        *value = current;
    return true;
}

void SoundMixer::ClearAllExposedFloats()
{
    if (LiveManager() == nullptr || !EnsureRuntimeOrLog(__LINE__))
        return;
    runtime->ClearExposedParameters();
}

InstanceId SoundMixer::FindSnapshot(const char* name) const
{
    // Compares names exactly, case included, and skips ids that do not resolve. When two snapshots
    // share a name, the first in the list wins.
    for (InstanceId id : snapshots)
        if (const MixerSnapshot* s = Resolve<MixerSnapshot>(id); s != nullptr && std::strcmp(s->GetName(), name) == 0)
            return id;
    return 0;
}

// Finds the index by name in the constant data, not by position in the snapshot list, as the two
// need not be in the same order. A null snapshot, or a mixer without data, gives -1 silently; an
// unknown name is logged.
int32_t SoundMixer::SnapshotIndex(const SceneObject* snapshot) const
{
    if (snapshot == nullptr || constantData == nullptr)
        return -1;
    const int32_t index = MixerRuntime::FindSnapshot(*constantData, snapshot->GetName());
    if (index < 0)
        Log(std::string("The snapshot \"") + snapshot->GetName() + "\" is not part of the sound mixer \"" +
                GetName() + "\"",
            kLogError, __LINE__, this);
    return index;
}

void SoundMixer::TransitionToSnapshot(const SceneObject* snapshot, float seconds)
{
    if (LiveManager() == nullptr || !EnsureRuntimeOrLog(__LINE__) || !IsLive())
        return;
    const int32_t index = SnapshotIndex(snapshot);
    if (index >= 0)
        runtime->TransitionToSnapshot(index, seconds);
    OnSnapshotChanged(snapshot != nullptr ? snapshot->GetInstanceId() : 0);
}

void SoundMixer::SetSnapshotNow(const SceneObject* snapshot)
{
    // Unlike TransitionToSnapshot this does not ask IsLive, so a derived class that reports itself
    // not live can still be put into a snapshot.
    if (LiveManager() == nullptr || !EnsureRuntimeOrLog(__LINE__))
        return;
    const int32_t index = SnapshotIndex(snapshot);
    if (index >= 0)
        runtime->TransitionToSnapshot(index, 0.0f);
    OnSnapshotChanged(snapshot != nullptr ? snapshot->GetInstanceId() : 0);
}

void SoundMixer::TransitionToWeightedSnapshots(const SceneObject* const* list, const float* weights, uint32_t count,
                                               float seconds)
{
    if (LiveManager() == nullptr || !EnsureRuntimeOrLog(__LINE__) || !IsLive())
        return;
    std::vector<int32_t, StandardAllocator<int32_t, kMixerReferenceCategory>> indices;
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t index = SnapshotIndex(list[i]);
        // One unknown snapshot drops the whole blend before the runtime is touched. Skipping it
        // instead would shift the later indices against their weights.
        if (index < 0)
            return;
        indices.push_back(index);
    }
    runtime->TransitionToBlend(indices.data(), weights, count, seconds);
}

namespace
{

void CollectMatchingGroups(InstanceId groupId, const std::vector<MixerId>& ids, std::vector<InstanceId>& out, int depth)
{
    const MixerGroup* group = Resolve<MixerGroup>(groupId);
    // The depth limit ends the recursion if the child lists ever form a loop.
    if (group == nullptr || depth > 256)
        return;
    // Assets and constant data share the id, so equal words mean the same group. A group is added
    // before its children, and once for each time its id is listed.
    for (const MixerId& id : ids)
        if (std::memcmp(id.data, group->id.data, sizeof id.data) == 0)
            out.push_back(groupId);
    for (InstanceId child : group->children)
        CollectMatchingGroups(child, ids, out, depth + 1);
}

} // namespace

void SoundMixer::FindMatchingGroups(const char* text, std::vector<InstanceId>& out)
{
    // Cleared before the checks, so a failed call leaves an empty list and not the caller's old
    // entries.
    out.clear();
    if (LiveManager() == nullptr || !EnsureRuntimeOrLog(__LINE__))
        return;
    std::vector<MixerId> ids;
    // The path search works on the constant data and yields ids; the walk from the master group
    // then turns them into instance ids, in the order of the asset tree.
    MixerRuntime::FindGroupsByPath(*constantData, text, ids);
    CollectMatchingGroups(masterGroup, ids, out, 0);
}

void SoundMixer::SetOutputGroup(InstanceId group)
{
    if (group == outputGroup)
        return;
    // Following the chain from the new group must not come back here.
    uint32_t steps = 0;
    // Example: mixer A already outputs into B, and B is now given a group of A. The walk starts at
    // A, follows its output to B, finds this mixer and refuses. A group of the mixer itself is
    // refused at the first step. The step limit ends the walk on a loop that does not contain this
    // mixer.
    for (SoundMixer* mixer = MixerOfGroup(group); mixer != nullptr && steps < 1024;
         mixer = MixerOfGroup(mixer->outputGroup), ++steps)
        if (mixer == this)
        {
            Log(std::string("Routing the sound mixer \"") + GetName() + "\" there would make a cycle", kLogError,
                __LINE__, this);
            return;
        }
    outputGroup = group;
    ReconnectOutput();
}

void SoundMixer::ReconnectOutput()
{
    AudioManager* manager = LiveManager();
    // Without a runtime there is nothing to attach; EnsureRuntime comes back here through
    // ApplyGroupMutes, so an output group set earlier takes effect then.
    if (manager == nullptr || runtime == nullptr)
        return;
    // The listener's volume group is the fallback, used when no output group resolves or when the
    // chosen one yields no engine group.
    AudioChannelGroup* target = manager->GetListenerVolumeGroup();
    if (const MixerGroup* group = Resolve<MixerGroup>(outputGroup))
    {
        SoundMixer* mixer = Resolve<SoundMixer>(group->mixer);
        // This call builds the other mixer's runtime if it has none yet. The test against this
        // mixer keeps it from being attached below itself.
        AudioChannelGroup* found = mixer != nullptr && mixer != this ? mixer->GetGroupEngineGroup(group->id) : nullptr;
        if (found != nullptr)
            target = found;
        else
            Log(std::string("The output group of the sound mixer \"") + GetName() + "\" has no engine group",
                kLogError, __LINE__, this);
    }
    runtime->AttachOutput(target);
    manager->RerouteSourcesOfMixer(this);
}

// Ends the suspension of this mixer and then of each mixer its output passes through, building
// runtimes on the way. It stops at the first one that cannot be built.
void SoundMixer::WakeChain()
{
    SoundMixer* mixer = this;
    for (uint32_t steps = 0; mixer != nullptr && steps < 1024; ++steps)
    {
        if (!mixer->EnsureRuntime())
        {
            // Tries once more, this time to get the error logged.
            mixer->EnsureRuntimeOrLog(__LINE__);
            return;
        }
        mixer->runtime->SetSuspended(false);
        if (LiveManager() == nullptr)
            return;
        mixer = MixerOfGroup(mixer->outputGroup);
    }
}

void SoundMixer::ApplyGroupMutes()
{
    if (runtime == nullptr || constantData == nullptr)
        return;
    const MixerConstantData& d = *constantData;
    // A single solo anywhere switches the whole mixer to solo rules, under which the mute flags
    // are not read.
    bool anySolo = false;
    for (uint32_t i = 0; i < d.groupCount; ++i)
        anySolo |= d.groups[i].solo;
    for (uint32_t i = 0; i < d.groupCount; ++i)
    {
        int32_t at = int32_t(i);
        bool silenced = false;
        if (anySolo)
        {
            // A group is heard if it or an ancestor is solo. With group 1 under 0, group 2 under 1
            // and solo on 1, group 2 climbs to 1 and is heard, while group 0 stops at itself and
            // is silenced. Index 0 ends the climb, so each parent chain must reach it.
            while (at > 0 && !d.groups[at].solo)
                at = d.groups[at].parentIndex;
            silenced = !d.groups[at].solo;
        }
        else
        {
            // A group is silenced if it or an ancestor is muted. With the same tree and mute on 1,
            // group 2 stops at 1 and is silenced, while group 0 climbs to a negative index and is
            // heard.
            while (at >= 0 && !d.groups[at].mute)
                at = d.groups[at].parentIndex;
            silenced = at >= 0;
        }
        runtime->SetGroupSilenced(i, silenced);
    }
    // The mixer this one feeds is reconnected first, then this one is attached to its group.
    if (SoundMixer* mixer = MixerOfGroup(outputGroup); mixer != nullptr && mixer != this)
        mixer->ReconnectOutput();
    ReconnectOutput();
}

AudioChannelGroup* SoundMixer::GetGroupEngineGroup(const MixerId& id)
{
    // Uses the variant without a log, since ReconnectOutput reports a missing engine group itself.
    if (LiveManager() == nullptr || !EnsureRuntime())
        return nullptr;
    runtime->ApplyEffectBypass();
    return runtime->GetGroupForOutput(id);
}

float SoundMixer::SuspendThreshold() const
{
    if (!autoSuspend)
        return 0.0f;
    // The next line computes 10 to this exponent: -80 dB gives -4 and so a level of 0.0001. The
    // floor keeps very low settings above zero, because zero would mean never suspending.
    const float exponent = std::max(suspendThresholdDb * kMixerSuspendExponentScale, kMixerSuspendExponentFloor);
    return std::exp2(exponent * std::log2(kMixerSuspendBase));
}

void SoundMixer::Update(float deltaTime)
{
    AudioManager* manager = LiveManager();
    if (manager == nullptr)
        return;
    if (!EnsureRuntimeOrLog(__LINE__))
        return;
    runtime->Evaluate(deltaTime, manager->GetEngineSystem(), SuspendThreshold());
}

void SoundMixer::ResetToStart()
{
    if (LiveManager() == nullptr || !EnsureRuntimeOrLog(__LINE__))
        return;
    runtime->ClearExposedParameters();
    // If the start snapshot does not resolve, the overrides are still cleared and the running
    // snapshot stays.
    SetSnapshotNow(Resolve<MixerSnapshot>(startSnapshot));
}

namespace
{

// Routing hook: it resolves the group itself, and not just its mixer, because the lookup needs the
// group's id.
AudioChannelGroup* EngineGroupOfMixerGroup(InstanceId groupId)
{
    const MixerGroup* group = Resolve<MixerGroup>(groupId);
    SoundMixer* mixer = group != nullptr ? Resolve<SoundMixer>(group->mixer) : nullptr;
    return mixer != nullptr ? mixer->GetGroupEngineGroup(group->id) : nullptr;
}

void WakeChainOfMixerGroup(InstanceId groupId)
{
    if (SoundMixer* mixer = MixerOfGroup(groupId))
        mixer->WakeChain();
}

} // namespace

void RegisterMixerClasses(int32_t persistentClassId)
{
    switch (persistentClassId)
    {
    case kSoundMixerClassId: RegisterClass<SoundMixer>({kSoundMixerClassId, "SoundMixer"}); break;
    case kMixerSnapshotClassId:
        RegisterClass<MixerSnapshot>({kMixerSnapshotClassId, "MixerSnapshot"});
        break;
    case kMixerGroupClassId: RegisterClass<MixerGroup>({kMixerGroupClassId, "MixerGroup"}); break;
    default: return;
    }
    // Reached for each of the three ids, so the same two hooks are set again without effect; any
    // other id has returned above.
    SetMixerRoutingHooks({&EngineGroupOfMixerGroup, &WakeChainOfMixerGroup});
}
