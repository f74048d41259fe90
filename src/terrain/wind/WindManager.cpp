/*
 * Runs the vegetation wind for the whole program: one manager keeps the registered asset states
 * and a set of local zones, feeds them the summed wind and updates them once per frame from a
 * frame hook. Renderers ask GetStateForRenderer for the state to use, and that request marks the
 * state as used, so the next Update animates it; unrequested ones just have their clock moved. The
 * chosen state and the renderer's own phase record are then written into a parameter sheet, in a
 * full or a reduced layout. Zones live in a pool that has to outlast the manager.
 */
#include "terrain/wind/WindManager.h"

#include "app/FrameHooks.h"
#include "app/TimeManager.h"
#include "core/memory/FixedSizePool.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "terrain/wind/VegetationWindAsset.h"
#include "terrain/wind/WindSource.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace
{

WindManager* s_Manager = nullptr;
FixedSizePool* s_ZonePool = nullptr;
// Index 0 is the full variant, index 1 the reduced one; s_Layouts is indexed the same way.
uint32_t s_EmptySheetHash[2] = {};

// One weight and then the vectors: the id of vector i is at index 1 + i.
constexpr int32_t kWindPropertyCount = 1 + kWindFullSheetVectors;
int32_t s_PropertyIds[kWindPropertyCount];
bool s_PropertyIdsReady = false;
// Vectors of the reduced variant, in order.
constexpr int32_t kReducedVectors[kWindReducedSheetVectors] = {0, 1, 6};
// Where the record's ten phases go in the full block: (vector, component).
constexpr int32_t kPhaseSlots[kWindPhaseCount][2] = {{1, 0},  {2, 0},  {2, 2},  {8, 0},  {9, 0},
                                                      {10, 2}, {11, 0}, {12, 0}, {13, 2}, {14, 0}};

void StartWindManager(void*)
{
    CreateWindManager();
}

void EndWindManager(void*)
{
    DestroyWindManager();
}

const StartupCallbackRegistrar s_WindManagerStartup(&StartWindManager, &EndWindManager, 0, nullptr);

int32_t VectorCount(bool reduced)
{
    return reduced ? kWindReducedSheetVectors : kWindFullSheetVectors;
}

// 4 bytes for the weight and 16 for each vector; three vectors make 4 + 48 = 52.
uint32_t ValueBytes(bool reduced)
{
    return uint32_t(4 + 16 * VectorCount(reduced));
}

// The sheet's values as floats, when it holds exactly the variant's layout.
float* WindValues(ParameterSheet& sheet, bool reduced)
{
    // Compares entry count and byte count, not the ids. On null the callers set the layout up or
    // give up.
    if (sheet.GetEntryCount() != 1 + VectorCount(reduced) || sheet.GetValueByteCount() != ValueBytes(reduced))
        return nullptr;
    return reinterpret_cast<float*>(sheet.GetMutableValueBytes());
}

} // namespace

// Interns the names on the first call at which the name service exists. Until then the ready flag
// stays false, so a later call tries again.
const int32_t* GetWindPropertyIds()
{
    if (!s_PropertyIdsReady && ShaderPropertyNamesExist())
    {
        s_PropertyIds[0] = GetShaderPropertyId("_WindWeight");
        char name[24];
        for (int32_t i = 0; i < kWindFullSheetVectors; ++i)
        {
            std::snprintf(name, sizeof name, "_Wind%d", i);
            s_PropertyIds[1 + i] = GetShaderPropertyId(name);
        }
        s_PropertyIdsReady = true;
    }
    return s_PropertyIds;
}

namespace
{
bool s_EmptyHashesReady = false;
// The ids, descriptors and layout hash of each set-up variant: a sheet that
// still holds them needs only its values rehashed.
struct WindSheetLayout
{
    // Sized for the full variant; the reduced one fills the front part.
    int32_t ids[1 + kWindFullSheetVectors];
    uint32_t descriptors[1 + kWindFullSheetVectors];
    uint32_t layoutHash;
};
WindSheetLayout s_Layouts[2];

// The copy lengths come from the sheet, so it must hold no more entries than the full variant.
// Both callers update the hash first and then read the layout hash here.
void RememberLayout(const ParameterSheet& sheet, bool reduced)
{
    WindSheetLayout& layout = s_Layouts[reduced ? 1 : 0];
    const uint32_t count = uint32_t(sheet.GetEntryCount());
    std::memcpy(layout.ids, sheet.GetIds(), count * sizeof(int32_t));
    std::memcpy(layout.descriptors, sheet.GetDescriptors(), count * sizeof(uint32_t));
    layout.layoutHash = sheet.GetLayoutHash();
}

// Builds each variant with zero values in a temporary sheet and keeps its hash. Without the name
// service it leaves the ready flag false, and GetEmptyWindSheetHash tries again on its next call.
void ComputeEmptySheetHashes()
{
    if (!ShaderPropertyNamesExist())
        return;
    ParameterSheet sheet(kWindMemoryCategory);
    SetupWindShaderProperties(sheet, false);
    s_EmptySheetHash[0] = sheet.UpdateHash();
    RememberLayout(sheet, false);
    sheet.Clear(true);
    SetupWindShaderProperties(sheet, true);
    s_EmptySheetHash[1] = sheet.UpdateHash();
    RememberLayout(sheet, true);
    s_EmptyHashesReady = true;
}
} // namespace

namespace
{
// Compares ids and descriptors over the variant's full entry count, so the sheet must already be
// set up. If both match the remembered layout, its hash is reused and just the values are hashed;
// otherwise the whole sheet is.
void RehashWindSheet(ParameterSheet& sheet, bool reduced)
{
    const uint32_t count = uint32_t(1 + VectorCount(reduced));
    const WindSheetLayout& layout = s_Layouts[reduced ? 1 : 0];
    if (s_EmptyHashesReady && std::memcmp(sheet.GetIds(), layout.ids, count * sizeof(int32_t)) == 0 &&
        std::memcmp(sheet.GetDescriptors(), layout.descriptors, count * sizeof(uint32_t)) == 0)
        sheet.UpdateValueHash(layout.layoutHash);
    else
        sheet.UpdateHash();
}
} // namespace

uint32_t GetEmptyWindSheetHash(bool reduced)
{
    // The property names may come after the manager's start-up.
    if (!s_EmptyHashesReady)
        ComputeEmptySheetHashes();
    return s_EmptySheetHash[reduced ? 1 : 0];
}

// ---- the sheets ------------------------------------------------------------------------------------

void SetupWindShaderProperties(ParameterSheet& sheet, bool reduced)
{
    const int32_t* ids = GetWindPropertyIds();
    sheet.Clear(true);
    sheet.Reserve(uint32_t(1 + VectorCount(reduced)));
    sheet.ReserveValueBytes(ValueBytes(reduced));
    // The order of these calls matters: upload and copy address the values by position, with the
    // weight at float 0 and the sheet's vector i from float 1 + 4 * i.
    sheet.SetFloat(ShaderPropertyName(ids[0]), 0.0f);
    for (int32_t i = 0; i < VectorCount(reduced); ++i)
    {
        // The reduced sheet keeps the ids of the full block: its third vector is still named as
        // vector 6.
        const int32_t vector = reduced ? kReducedVectors[i] : i;
        sheet.SetVector(ShaderPropertyName(ids[1 + vector]), Vector4(0, 0, 0, 0));
    }
}

void UploadWindShaderProperties(ParameterSheet& sheet, bool reduced, const VegetationWindState* state,
                                const WindPhaseRecord& record)
{
    if (!state)
    {
        // A sheet that already hashes as empty needs no write, which makes repeated calls without
        // wind cheap.
        if (sheet.GetHash() == GetEmptyWindSheetHash(reduced))
            return;
        float* values = WindValues(sheet, reduced);
        if (!values)
        {
            SetupWindShaderProperties(sheet, reduced);
            values = WindValues(sheet, reduced);
        }
        // Clears the weight together with the vectors, as all of them lie in one run of floats.
        if (values)
            std::memset(values, 0, ValueBytes(reduced));
        RehashWindSheet(sheet, reduced);
        return;
    }
    float* values = WindValues(sheet, reduced);
    if (!values)
    {
        SetupWindShaderProperties(sheet, reduced);
        values = WindValues(sheet, reduced);
        if (!values)
            return;
    }
    const Vector4* constants = state->GetShaderConstants().vectors;
    // Weight 1 marks a sheet with wind; the branch without a state leaves it at 0.
    values[0] = 1.0f;
    Vector4* vectors = reinterpret_cast<Vector4*>(values + 1);
    if (reduced)
    {
        for (int32_t i = 0; i < kWindReducedSheetVectors; ++i)
            std::memcpy(&vectors[i], &constants[kReducedVectors[i]], sizeof(Vector4));
        // Float 5 is the x of vector 1, where the block carries phase 0. The reduced variant takes
        // no phase from the record and stores 0.
        values[1 + 4 * 1] = 0.0f;
    }
    else
    {
        std::memcpy(vectors, constants, sizeof(Vector4) * kWindFullSheetVectors);
        // The block was copied with the state's own phases; these are replaced by the renderer's.
        // Phase 2 goes to vector 2, component 2: float 1 + 8 + 2 = 11.
        for (int32_t i = 0; i < kWindPhaseCount; ++i)
            values[1 + 4 * kPhaseSlots[i][0] + kPhaseSlots[i][1]] = record.phases[i];
    }
    RehashWindSheet(sheet, reduced);
}

// The reduced sheet is set up first, so if the source does not have the full layout, the result is
// a valid sheet of zeros.
void CopyWindShaderProperties(ParameterSheet& reduced, const ParameterSheet& full)
{
    SetupWindShaderProperties(reduced, true);
    float* to = WindValues(reduced, true);
    if (!to)
        return;
    if (full.GetEntryCount() != 1 + kWindFullSheetVectors || full.GetValueByteCount() != ValueBytes(false))
        return;
    const float* from = reinterpret_cast<const float*>(full.GetValueBytes());
    to[0] = from[0];
    // The third vector is read from float 1 + 4 * 6 = 25 of the full sheet and written to float 9.
    for (int32_t i = 0; i < kWindReducedSheetVectors; ++i)
        std::memcpy(to + 1 + 4 * i, from + 1 + 4 * kReducedVectors[i], sizeof(Vector4));
    // Drops phase 0, as the upload of the reduced variant does.
    to[1 + 4 * 1] = 0.0f;
}

// ---- the manager -----------------------------------------------------------------------------------

WindManager::WindManager()
    : m_Entries(kWindMemoryCategory), m_Zones(kWindMemoryCategory),
      m_GlobalWindTime(-std::numeric_limits<float>::infinity())
{
}

// Zones were built in place in pool memory, so they are destroyed by hand and their blocks
// returned. The registered states belong to their assets and are left alone.
WindManager::~WindManager()
{
    for (LocalWindState* zone : m_Zones)
    {
        zone->~LocalWindState();
        if (s_ZonePool)
            s_ZonePool->Free(zone);
    }
    m_Zones.Free();
    m_Entries.Free();
}

void WindManager::RefreshGlobalWind()
{
    // Sums the directional wind once per manager time, however many renderers ask. The cached time
    // starts at minus infinity, so the first call at a finite time computes it.
    if (m_GlobalWindTime == m_Time)
        return;
    // Directional sources blow everywhere: any box will do.
    m_GlobalWind = SumSteadyWind(AABB(Vector3(0, 0, 0), Vector3(0, 0, 0)), kWindSourceDirectional);
    m_GlobalWindTime = m_Time;
}

Vector4 WindManager::InputFrom(const VegetationWindState& state, const Vector3& wind) const
{
    const float length = wind.Magnitude();
    // Calm keeps the direction the state was heading for and takes just the strength to 0, so
    // vegetation does not turn while the wind dies down. Otherwise wind (3, 0, 4) becomes
    // direction (0.6, 0, 0.8) with strength 5.
    if (!(length > kWindCalmTolerance))
        return Vector4(state.targetDirection, 0.0f);
    return Vector4(wind / length, length);
}

// Inputs are set before each state is updated, so a transition starts at the state's previous time
// and has already moved when its constants are published.
void WindManager::Update(float time)
{
    RefreshGlobalWind();
    for (WindStateEntry& entry : m_Entries)
    {
        if (entry.used)
        {
            entry.state->SetWindInput(InputFrom(*entry.state, m_GlobalWind));
            entry.state->Update(true, time);
            // Has to be requested again before the next update, or the state is no longer
            // animated.
            entry.used = 0;
        }
        else
        {
            // Moving the clock along keeps the phases from leaping by the whole idle span when the
            // state is used again.
            entry.state->SetLastUpdateTime(time);
        }
    }
    for (LocalWindState* zone : m_Zones)
    {
        if (zone->used)
        {
            // Uses the bounds that the renderer passed with its latest request.
            const Vector3 local = SumSteadyWind(zone->bounds, kWindSourceSpherical);
            zone->state.SetWindInput(InputFrom(zone->state, m_GlobalWind + local));
            zone->state.Update(true, time);
            zone->used = 0;
        }
        else
        {
            zone->state.SetLastUpdateTime(time);
        }
    }
    // Moved last: the refresh above still compares with the previous time, and the next request
    // then sums the global wind anew.
    m_Time = time;
}

// Stores the pointer without taking ownership, so the state must stay at its address until
// UnregisterState. Null and states already present are ignored.
void WindManager::RegisterState(VegetationWindState* state)
{
    if (!state)
        return;
    for (const WindStateEntry& entry : m_Entries)
        if (entry.state == state)
            return;
    // Publishes the calm block and gives the state a start time, so its first active update
    // measures from here.
    state->Update(false, m_Time);
    // Capacity grows 1, 2, 4, 8, so adding many states seldom moves the array.
    if (m_Entries.size() == m_Entries.capacity())
        m_Entries.Reserve(m_Entries.capacity() ? m_Entries.capacity() * 2 : 1);
    m_Entries.PushBack(WindStateEntry{state, 0});
}

// A state that is not registered is ignored.
void WindManager::UnregisterState(VegetationWindState* state)
{
    for (uint32_t i = 0; i < m_Entries.size(); ++i)
    {
        if (m_Entries[i].state == state)
        {
            m_Entries.Erase(m_Entries.begin() + i, m_Entries.begin() + i + 1);
            return;
        }
    }
}

// Only a zone of the set goes back to the pool: a slot that outlived its
// manager names memory that is gone already.
void WindManager::RemoveZone(LocalWindState* zone)
{
    for (uint32_t i = 0; i < m_Zones.size(); ++i)
    {
        // Compares addresses and does not look into the zone until it is found, so an unknown
        // pointer has no effect.
        if (m_Zones[i] == zone)
        {
            m_Zones.Erase(m_Zones.begin() + i, m_Zones.begin() + i + 1);
            zone->~LocalWindState();
            if (s_ZonePool)
                s_ZonePool->Free(zone);
            return;
        }
    }
}

void WindManager::ReleaseLocalZone(LocalWindState* zone)
{
    if (zone)
        RemoveZone(zone);
}

// Chooses what a renderer animates with: its local zone if it has one, else the asset's shared
// state, else null for no wind. May create or remove the zone behind slot, so the caller must keep
// slot between calls and not hold on to an earlier result.
VegetationWindState* WindManager::GetStateForRenderer(WindPhaseRecord& record, LocalWindState*& slot,
                                                      const AABB& bounds, VegetationWindAsset* asset)
{
    RefreshGlobalWind();
    WindStateEntry* shared = nullptr;
    if (asset)
    {
        for (WindStateEntry& entry : m_Entries)
        {
            if (entry.state == &asset->GetState())
            {
                shared = &entry;
                break;
            }
        }
    }
    const bool calm = m_GlobalWind.x == 0.0f && m_GlobalWind.y == 0.0f && m_GlobalWind.z == 0.0f;
    // The shared state is given up once it has come to rest at strength 0 and no global wind
    // blows. While it is still fading it stays in use, so the movement ends smoothly.
    if (shared && shared->state->targetStrength == 0.0f && !shared->state->IsChanging() && calm)
        shared = nullptr;
    if (shared)
        shared->used = 1;

    const Vector3 local = SumSteadyWind(bounds, kWindSourceSpherical);
    const bool reached = !(local.x == 0.0f && local.y == 0.0f && local.z == 0.0f);
    // A zone is created when spherical wind reaches the bounds and the renderer has none yet. If
    // the pool yields no block, the shared result below still applies.
    if (!slot && reached && asset && s_ZonePool)
    {
        if (void* block = s_ZonePool->Allocate())
        {
            LocalWindState* zone = new (block) LocalWindState();
            if (shared)
            {
                // Copies direction, strength, transitions and phases as well, so the renderer
                // passes from the shared state to its zone without a jump.
                zone->state = *shared->state;
            }
            else
            {
                zone->state.CopyParameters(asset->GetState());
                // This first update has a step of 0. It sets the clock, so that the transition
                // started below runs from m_Time.
                zone->state.Update(true, m_Time);
            }
            // Starts the transition before the test below; a fresh copy of a settled state would
            // otherwise count as finished and the zone would be dropped at once.
            zone->state.SetWindInput(InputFrom(zone->state, m_GlobalWind + local));
            m_Zones.PushBack(zone);
            slot = zone;
        }
    }

    VegetationWindState* result = shared ? shared->state : nullptr;
    if (slot)
    {
        LocalWindState* zone = slot;
        zone->bounds = bounds;
        const VegetationWindState& z = zone->state;
        // The wind vector the zone is heading for: direction (1, 0, 0) with strength 0.5 gives
        // (0.5, 0, 0).
        const Vector3 rest = z.targetDirection * z.targetStrength;
        // The zone is no longer needed once it has settled at the global wind alone, since the
        // shared state, or no state at all, then gives nearly the same picture. Comparing squares
        // saves a square root.
        if (!z.IsChanging() && (m_GlobalWind - rest).SqrMagnitude() <= kWindZoneSettledTolerance * kWindZoneSettledTolerance)
        {
            RemoveZone(zone);
            slot = nullptr;
        }
        else
        {
            zone->used = 1;
            result = &zone->state;
        }
    }

    if (!result)
    {
        // Phases start from zero when wind returns.
        record.Clear();
    }
    else if (record.time != m_Time)
    {
        // Remembering the time makes further requests at the same m_Time return the state without
        // advancing the phases again.
        record.time = m_Time;
        result->AdvancePhases(record);
    }
    return result;
}

// ---- start-up and shutdown -------------------------------------------------------------------------

void CreateWindManager()
{
    // A second call while the manager exists changes nothing.
    if (s_Manager)
        return;
    // If this allocation fails the pool pointer stays null; the manager still works, but no local
    // zones are made.
    if (void* poolBlock = AllocateTagged(sizeof(FixedSizePool), kFixedSizePoolRegistryCategory,
                                         alignof(FixedSizePool), __FILE__, __LINE__))
        s_ZonePool = new (poolBlock)
            FixedSizePool(int32_t(sizeof(LocalWindState)), kWindZonePoolBlockSize, kWindMemoryCategory, 16);
    if (void* block = AllocateTagged(sizeof(WindManager), kWindMemoryCategory, alignof(WindManager), __FILE__,
                                     __LINE__))
        s_Manager = new (block) WindManager();
    SetFrameHook(kWindFrameHookSlot, &WindFrameHook);
    // The names are interned afresh for this run of the services.
    s_PropertyIdsReady = false;
    // Ids and hashes from an earlier run must not be reused, so both flags are reset before the
    // hashes are computed.
    s_EmptyHashesReady = false;
    ComputeEmptySheetHashes();
}

void DestroyWindManager()
{
    // Takes the hook out of the slot only if it is still this one.
    if (GetFrameHook(kWindFrameHookSlot) == &WindFrameHook)
        SetFrameHook(kWindFrameHookSlot, nullptr);
    if (s_Manager)
    {
        // The manager goes before the pool, because its destructor returns the zones to it.
        s_Manager->~WindManager();
        FreeTagged(s_Manager, kWindMemoryCategory);
        s_Manager = nullptr;
    }
    if (s_ZonePool)
    {
        s_ZonePool->~FixedSizePool();
        FreeTagged(s_ZonePool, kFixedSizePoolRegistryCategory);
        s_ZonePool = nullptr;
    }
}

WindManager* GetWindManager()
{
    return s_Manager;
}

// Null before the manager's start-up and after its shutdown.
FixedSizePool* GetWindZonePool()
{
    return s_ZonePool;
}

void WindFrameHook()
{
    const TimeManager* time = GetTimeManager();
    // Skips the frame when the manager or the time service does not exist.
    if (s_Manager && time)
        s_Manager->Update(float(time->GetTimeAsDouble()));
}
