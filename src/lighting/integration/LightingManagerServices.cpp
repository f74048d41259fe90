/*
 * Holds the lighting manager's smaller services: handing settings and environment to the update
 * manager, deriving keys, sizing workers and releasing records. Settings and environment are
 * compared with what was handed over last, so an unchanged state costs no update. Records and
 * probe storage that the runtime may be using are released or resized only after
 * FinishPendingWork. Several methods can run before an update manager exists and then skip the
 * calls to it.
 */
#include "core/hash/SpookyHash.h"
#include "gfx/device/LightFalloff.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "lighting/integration/LightingContentHashes.h"
#include "lighting/integration/LightingEnvironmentCube.h"
#include "lighting/integration/PrecomputedLightingManager.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kEnvironmentBufferAlignment = 16;

bool IsZeroKey(const Hash128& key)
{
    static const Hash128 zero{};
    return key == zero;
}

// The runtime reads kinds 1 and 2 after input uploads, 3, 4 and 7 after
// output texture changes; other kinds change only with their id.
enum class ResultKeyCounter
{
    None,
    InputUploads,
    TextureChanges,
};
ResultKeyCounter CounterOfResultKind(uint32_t kind)
{
    switch (kind)
    {
    case 1:
    case 2:
        return ResultKeyCounter::InputUploads;
    case 3:
    case 4:
    case 7:
        return ResultKeyCounter::TextureChanges;
    default:
        return ResultKeyCounter::None;
    }
}

// The key's halves seed the hash and receive its result, so calls chain: the outcome depends on
// all earlier inputs and on their order.
void HashIntoKey(Hash128& key, const void* bytes, size_t length)
{
    uint64_t first = key.Low();
    uint64_t second = key.High();
    SpookyHash128(bytes, length, &first, &second);
    key = MakeContentHash(first, second);
}
} // namespace

LightmapTextureSet::LightmapTextureSet() : textureIds{0, 0, 0}, changed{0, 0, 0}, userCount(1), extraCount(1)
{
    // The counter starts at 1 and drops to 0 at once, which leaves a new set with one user and no
    // extra count.
    extraCount.fetch_sub(1, std::memory_order_acq_rel);
}

LightFalloffTable::LightFalloffTable()
{
    std::memset(values, 0, sizeof(values));
    values[15] = kAttenuationScale;
}

void LightingManager::InvalidateEnvironment()
{
    // An all-ones key differs from the zero key that stands for no active environment, so the next
    // UpdateEnvironment does its work even when the environment is inactive.
    std::memset(environmentKey.m_Bytes, 0xFF, sizeof(environmentKey.m_Bytes));
}

void LightingManager::ForgetLights()
{
    lights.elements.Free();
    lights.MarkChanged();
    environmentKey.Clear();
}

void LightingManager::ReleaseAllSystemBuffers()
{
    dataSet.ReleaseSystemBuffers();
}

void LightingManager::PushUpdateSettings(bool force)
{
    // A script or a frame can ask before the first data load made an update manager.
    if (!updater)
        return;
    float p0 = 1.0f;
    float p1 = 1.0f;
    float p3 = 1.0f;
    if (BakedLightingSettings* settings = GetBakedLightingSettings())
    {
        const LightingParameters& parameters = settings->GetLightingParameters();
        p0 = parameters.factor1;
        p1 = parameters.factor2;
        p3 = parameters.factor4;
    }
    float* values = updateSettings.values;
    // Compared as doubles: a NaN never equals and is always pushed.
    const bool unchanged = double(values[1]) == double(p0) && updateSettings.flags[5] == 0 &&
                           double(values[0]) == double(p1) && double(values[2]) == double(p3) &&
                           updateSettings.mode == kPushedUpdateSettingsMode;
    if (!force && unchanged)
        return;
    updateSettings.mode = kPushedUpdateSettingsMode;
    values[3] = kUpdateSettingsFourthValue;
    updateSettings.flags[5] = 0;
    // The slots are crossed: factor1 goes to slot 1 and factor2 to slot 0. The comparison above
    // uses the same mapping, so the two must change together, or settings would be pushed on every
    // call or not when they changed.
    values[1] = p0;
    values[0] = p1;
    values[2] = p3;
    // The settings are handed over before the full update is requested, so that update can work
    // with the new values.
    updater->SetUpdateSettings(&updateSettings);
    updater->RequestFullUpdate(-1);
}

void LightingManager::UpdateEnvironment()
{
    if (!updater)
        return;
    Hash128 key{};
    BakedLightingSettings* settings = GetBakedLightingSettings();
    if (settings && settings->GetLightingParameters().IsActive())
        key = ComputeEnvironmentHash();
    // The key covers both states: a hash while the environment is active, zero while it is not.
    // Switching it off therefore changes the key too and leads to the clear below.
    if (key == environmentKey)
        return;
    bool captured = false;
    if (!IsZeroKey(key))
    {
        const int32_t bytes = EnvironmentCubeBytes(environmentResolution);
        if (bytes != environmentBufferBytes)
        {
            // The old buffer is freed before the new one is requested, so the two are never held
            // together. The size is recorded as 0 when the allocation fails, and the next capture
            // then sees a mismatch and allocates again.
            if (environmentBuffer)
                FreeTagged(environmentBuffer, kLightingManagerCategory);
            environmentBuffer = nullptr;
            environmentBufferBytes = 0;
            environmentBuffer = AllocateTaggedWithFlags(uint32_t(bytes), kEnvironmentBufferAlignment,
                                                        kLightingManagerCategory, kAllocateNullOnFailure, __FILE__,
                                                        __LINE__);
            environmentBufferBytes = environmentBuffer ? bytes : 0;
        }
        float* cube = static_cast<float*>(environmentBuffer);
        captured = FillEnvironmentCube(environmentResolution, cube);
        if (captured)
            updater->SetEnvironment(environmentId, environmentResolution, cube);
    }
    // Without a cube the runtime must not keep lighting with the old one.
    if (!captured)
        updater->ClearEnvironment(environmentId);
    updater->AfterEnvironmentUpdate();
    // Stored whether or not a cube was captured, so an unchanged key is not tried again until
    // InvalidateEnvironment or ForgetLights resets it.
    environmentKey = key;
}

int32_t LightingManager::GetWorkerThreadCount(int32_t processorCount) const
{
    const BakedLightingSettings* settings = GetBakedLightingSettings();
    const int32_t share = settings ? settings->GetUpdateShare() : kDefaultWorkerShare;
    float fraction = float(double(float(share)) / kWorkerShareScale);
    fraction = std::clamp(fraction, 0.0f, kWorkerShareBound);
    // The product is truncated and then kept between 1 and the processor count: a fraction of 0.25
    // on 8 processors gives 2 workers, and 0.1 gives 0.8, cut to 0 and raised to 1.
    const int32_t count = int32_t(double(processorCount) * double(fraction));
    return std::max(1, std::min(count, processorCount));
}

LightFalloffTable* LightingManager::GetFalloffTable()
{
    if (falloffTable)
        return falloffTable;
    // Built on the first call and returned unchanged by later ones. The constructor runs in the
    // raw storage and zeroes the table before the samples are written.
    falloffTable = new (OperatorNew(uint32_t(sizeof(LightFalloffTable)))) LightFalloffTable;
    falloffTable->values[0] = 0.0f;
    falloffTable->values[1] = 0.0f;
    for (int32_t i = 0; i < kLightFalloffSamples; ++i)
    {
        const double s = kLightFalloffSampleDistances[i];
        // The falloff function is given the squared distance, so a sample distance of 0.5 is
        // passed as 0.25. Samples start at slot 2, after the two zeros.
        falloffTable->values[2 + i] = LightFalloff(float(s * s));
    }
    return falloffTable;
}

// The kind is mixed in first, so two kinds of one id get different keys. A counter follows for
// some kinds: when inputUploadCount goes from 5 to 6, the key for kind 1 changes while the key for
// kind 5 stays.
Hash128 LightingManager::DeriveResultKey(const Hash128& id, uint32_t kind) const
{
    Hash128 key = id;
    HashIntoKey(key, &kind, sizeof(kind));
    switch (CounterOfResultKind(kind))
    {
    case ResultKeyCounter::InputUploads:
        HashIntoKey(key, &inputUploadCount, sizeof(inputUploadCount));
        break;
    case ResultKeyCounter::TextureChanges:
        HashIntoKey(key, &textureChangeCount, sizeof(textureChangeCount));
        break;
    case ResultKeyCounter::None:
        break;
    }
    return key;
}

Hash128 LightingManager::GetSystemKey(const Hash128& systemId) const
{
    const auto found = systemKeyBySystemId.find(systemId);
    // An unknown system gives the all-zero key, so callers must be ready for a lookup that finds
    // nothing.
    return found != systemKeyBySystemId.end() ? found->second : Hash128{};
}

int32_t LightingManager::GetSystemTexelCount(const Hash128& systemId) const
{
    const auto found = systemKeyBySystemId.find(systemId);
    // -1 marks an unknown system and keeps it apart from one that has no texels.
    return found != systemKeyBySystemId.end() ? dataSet.SystemTexelCount(found->second) : -1;
}

void LightingManager::ReleaseRemovedSystems(const IdSetChangeList<SystemEntry, SystemEntry>& changes)
{
    for (const SystemEntry& entry : changes.toRemove)
    {
        // Work in flight may still use the records, so it is finished before they are removed.
        if (updater)
            updater->FinishPendingWork();
        dataSet.RemoveSystemRecords(entry.key);
    }
}

void LightingManager::ReleaseRemovedProbeSets(const IdSetChangeList<ProbeSetEntry, ProbeSetEntry>& changes)
{
    for (const ProbeSetEntry& entry : changes.toRemove)
    {
        if (updater)
            updater->FinishPendingWork();
        dataSet.RemoveProbeSetRecords(entry.key);
    }
}

void LightingManager::ResizeProbeCoefficients(uint32_t n)
{
    // The runtime may still be writing into the old storage.
    if (updater)
        updater->FinishPendingWork();
    probeCoefficients.ResizeUninitialized(n);
    // The resize leaves the elements unset, so they are zeroed here. The size is checked first,
    // because after a failed resize the storage may be smaller than n.
    if (probeCoefficients.size() == n && n)
        std::memset(static_cast<void*>(probeCoefficients.data()), 0, size_t(n) * sizeof(SphericalHarmonics9));
}
