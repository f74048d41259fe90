/*
 * Decides for each camera which level of detail every group shows and how far it has faded.
 * Registration turns a group's screen heights into view distances once; GetCameraLevels then finds
 * or creates the camera's state and, if the refresh interval has passed, runs SelectLevels into
 * it. Groups beyond their cull distance are settled from compact columns, and the rest go to
 * ChooseLevel, which reads the previous mask and fade so that animated fades can continue. Group
 * records, cull columns and each camera's arrays share one index, so adding, removing or clearing
 * groups must change all of them together. ComputeLodFade turns a group's state into the fade of
 * one renderer.
 */
#include "gfx/renderers/LodManager.h"

#include "core/log/LogMessage.h"
#include "core/memory/HandlePool.h"
#include "core/memory/NewTagged.h"
#include "app/quality/QualityLevels.h"
#include "gfx/renderers/LodSelector.h"
#include "platform/windows/SystemServices.h"

#include <bit>
#include <emmintrin.h>
#include <xmmintrin.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace
{

LodManager* s_GlobalManager = nullptr;
// Shared by all managers, so that an id is unique among them and can serve as a slot in
// CollectLodManagers.
HandlePool* s_IdPool = nullptr;
LodManagerCollector s_TerrainCollector = nullptr;
LodClock s_Clock = nullptr;

HandlePool& IdPool()
{
    // The pool appears with the first manager, whose constructor asks for an id, and lives until
    // DestroyLodManager.
    if (!s_IdPool)
        s_IdPool = NewTagged<HandlePool>(kLodManagerCategory, kLodManagerCategory);
    return *s_IdPool;
}

double Now()
{
    return s_Clock ? s_Clock() : GetTimeSinceStartup();
}

// Band widths are stored in levelFade as raw bits next to the fade codes. The codes have the sign
// bit set and a positive width does not, so the two cannot be confused.
uint32_t FloatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

float BitsFloat(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

bool IsAnimatedCode(uint32_t code)
{
    return code == kLodFadeAnimatedFirst || code == kLodFadeAnimatedLater;
}

// A positive float's bits lie below the sign bit; zero is no fade.
bool IsFadeBand(uint32_t code)
{
    return code != 0 && (code & 0x80000000u) == 0;
}

// The animated fade out of the last level: true when it handled the state.
bool StepFadeOut(uint32_t bit, float step, uint8_t& mask, float& fade)
{
    // Without a time step nothing can animate; the caller then jumps to the final state.
    if (step <= 0.0f)
        return false;
    const uint32_t current = mask;
    // Only the finer level was showing (for bit 8 that is mask 4). Both bits are set with the
    // finer level still at full strength; the step is first subtracted on the next call.
    if (current == bit >> 1)
    {
        mask = uint8_t((bit >> 1) | bit);
        fade = 1.0f;
        return true;
    }
    if (current == ((bit >> 1) | bit))
    {
        // The fade is the share of the finer level. With a step of 0.25 it goes 1, 0.75, 0.5,
        // 0.25, and the next call reaches 0 and leaves only the coarser bit.
        fade -= step;
        if (fade <= 0.0f)
        {
            mask = uint8_t(bit);
            fade = 0.0f;
        }
        return true;
    }
    // Other states, such as the 0 of a new camera or a jump over several levels, have no fade to
    // continue here.
    return false;
}

// Moves the state one step towards the level in bit, from either neighbour: the finer one fades
// out through StepFadeOut, the coarser one is faded over here. False means the state is untouched
// and the caller must set it.
bool StepCrossFade(uint32_t code, uint32_t bit, float step, uint8_t& mask, float& fade)
{
    if (step <= 0.0f)
        return false;
    // Bit 2 is set in kLodFadeAnimatedLater but not in kLodFadeAnimatedFirst, so the first
    // animated level is entered from its finer neighbour without a fade.
    if ((code & 2u) && StepFadeOut(bit, step, mask, fade))
        return true;
    const uint32_t current = mask;
    // The next coarser level was showing, so the wanted level starts at a share of 0 and grows.
    if (current == bit << 1)
    {
        mask = uint8_t(bit | (bit << 1));
        fade = 0.0f;
        return true;
    }
    // This also catches a camera that turns back in the middle of a fade: if 0.75 was left of the
    // finer level when it became wanted again, the fade climbs from 0.75 instead of starting over.
    if (current == (bit | (bit << 1)))
    {
        fade += step;
        if (fade >= 1.0f)
        {
            mask = uint8_t(bit);
            fade = 0.0f;
        }
        return true;
    }
    return false;
}

// One group's level for one distance; inlined into the loop over the groups.
[[gnu::always_inline]] inline void ChooseLevel(const LodGroupRecord& record, float distance, uint32_t level,
                                               uint32_t mask, float step, uint8_t& stateMask, float& stateFade)
{
    // A forced mask comes before the distance test, so such a group is shown however far away it
    // is.
    if (record.forcedMask != 0)
    {
        stateMask = uint8_t(record.forcedMask);
        stateFade = 0.0f;
        return;
    }
    const uint32_t levelCount = uint32_t(record.levelCount);
    // A start level at or past levelCount counts as out of range too, so a group with two levels
    // shows nothing when the start level is 2.
    if (distance >= record.cullDistance || level >= levelCount)
    {
        if (levelCount > 0 && IsAnimatedCode(record.levelFade[levelCount - 1]))
        {
            // The group fades out of its last level.
            const uint32_t bit = 1u << levelCount;
            // The bit just above the last level stands for "faded out"; no level of the group uses
            // it. With three levels the mask goes 4, 12, 8.
            if (!StepFadeOut(bit, step, stateMask, stateFade))
            {
                // Keep this bit rather than 0: when the camera returns, StepCrossFade recognises
                // it as the coarser neighbour and fades the last level back in.
                stateMask = uint8_t(bit);
                stateFade = 0.0f;
            }
            return;
        }
        stateMask = 0;
        stateFade = 0.0f;
        return;
    }
    // The first level from the start on that the distance has not reached
    // (at or beyond a level's distance means the next one), found for all
    // eight at once: "not at or beyond" is also true for a NaN distance, as
    // the step-by-step search would stop there too.
    const __m128 d = _mm_set1_ps(distance);
    const uint32_t below = uint32_t(_mm_movemask_ps(_mm_cmpnge_ps(d, _mm_loadu_ps(record.levelDistance)))) |
                           (uint32_t(_mm_movemask_ps(_mm_cmpnge_ps(d, _mm_loadu_ps(record.levelDistance + 4)))) << 4);
    // Drops the levels finer than the start level and the entries past levelCount, which may hold
    // old values. With distances 10, 20, 40 and a distance of 25, only bit 2 remains, so level 2
    // is chosen.
    const uint32_t candidates = below & (0xFFu << level) & ((1u << levelCount) - 1u);
    // Possible when the distances do not increase: with 40 and 20, start level 1 and distance 30,
    // the cull distance of 40 is not reached, yet no allowed level covers 30.
    if (candidates == 0)
    {
        stateMask = 0;
        stateFade = 0.0f;
        return;
    }
    // The mask must be shifted before level is overwritten, because the shift is the difference
    // between the new and the old level.
    mask <<= uint32_t(std::countr_zero(candidates)) - level;
    level = uint32_t(std::countr_zero(candidates));
    const uint32_t code = record.levelFade[level];
    if (IsFadeBand(code))
    {
        const float width = BitsFloat(code);
        const float room = record.levelDistance[level] - distance;
        // Inside the band this level and the next are both shown, and the fade is this level's
        // remaining share. For a level ending at 40 with a band of 8, distance 38 leaves room 2
        // and gives 0.25.
        if (width > room)
        {
            stateMask = uint8_t(mask | (mask << 1));
            stateFade = room / width;
        }
        else
        {
            stateMask = uint8_t(mask);
            stateFade = 0.0f;
        }
        return;
    }
    if (code == kLodFadeInLevelBlend)
    {
        // Here the fade is the position within the level's own range, under a single mask bit:
        // from 10 to 20, distance 15 gives 0.5. Level 0 starts at worldSize, the distance at which
        // the relative height is 1.
        const float lower = level == 0 ? record.worldSize : record.levelDistance[level - 1];
        stateMask = uint8_t(mask);
        stateFade = (distance - lower) / (record.levelDistance[level] - lower);
        return;
    }
    // When no step applies, control falls through and the level is shown at once without a fade.
    if (IsAnimatedCode(code) && StepCrossFade(code, mask, step, stateMask, stateFade))
        return;
    stateMask = uint8_t(mask);
    stateFade = 0.0f;
}

} // namespace

// The four columns must keep equal lengths, since SelectLevels reads them with one index and takes
// its count from the group records.
void LodCullColumns::PushBack(const Vector3& point, float cullDistance)
{
    x.PushBack(point.x);
    y.PushBack(point.y);
    z.PushBack(point.z);
    cull.PushBack(cullDistance);
}

void LodCullColumns::Set(uint32_t index, const Vector3& point, float cullDistance)
{
    x[index] = point.x;
    y[index] = point.y;
    z[index] = point.z;
    cull[index] = cullDistance;
}

// Copies the row without shrinking; the caller cuts off the last row afterwards.
void LodCullColumns::Move(uint32_t from, uint32_t to)
{
    x[to] = x[from];
    y[to] = y[from];
    z[to] = z[from];
    cull[to] = cull[from];
}

// Rows gained by growing would hold no defined values; the callers here only shrink.
void LodCullColumns::Resize(uint32_t count)
{
    x.ResizeUninitialized(count);
    y.ResizeUninitialized(count);
    z.ResizeUninitialized(count);
    cull.ResizeUninitialized(count);
}

void LodCullColumns::Reserve(uint32_t count)
{
    x.Reserve(count);
    y.Reserve(count);
    z.Reserve(count);
    cull.Reserve(count);
}

void LodCullColumns::Free()
{
    x.Free();
    y.Free();
    z.Free();
    cull.Free();
}

// The id is the pool's index minus one, and the destructor adds the one back. A zeroed placeholder
// takes index 0, so real groups start at 1 and methods can reject an index of 0 or less.
LodManager::LodManager(MemoryCategory category)
    : m_Category(category), m_Id(int32_t(IdPool().AllocateIndex()) - 1), m_Groups(category), m_CullData(category),
      m_CameraStates(category)
{
    LodGroupRecord placeholder;
    std::memset(static_cast<void*>(&placeholder), 0, sizeof(placeholder));
    m_Groups.PushBack(placeholder);
    m_CullData.PushBack(Vector3(0.0f, 0.0f, 0.0f), 0.0f);
}

LodManager::~LodManager()
{
    // The array holds owning pointers, so each state is deleted before the array itself is freed.
    for (CameraLodState* state : m_CameraStates)
        DeleteTagged(state, m_Category);
    m_CameraStates.Free();
    m_Groups.Free();
    m_CullData.Free();
    if (s_IdPool && m_Id >= 0)
        s_IdPool->Free(uint32_t(m_Id + 1));
}

// The zeroed record and its cull row must be appended first, because UpdateGroup ignores an index
// outside the array. Cameras that already have a state get a blank entry for the group.
int32_t LodManager::RegisterGroup(LodSelector* owner, const Vector3& worldReferencePoint, float worldSize)
{
    LodGroupRecord record;
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    const int32_t index = int32_t(m_Groups.size());
    m_Groups.PushBack(record);
    m_CullData.PushBack(worldReferencePoint, 0.0f);
    UpdateGroup(index, owner, worldReferencePoint, worldSize);
    for (CameraLodState* state : m_CameraStates)
    {
        state->masks.PushBack(0);
        state->fades.PushBack(0.0f);
    }
    m_Groups[uint32_t(index)].forcedMask = 0;
    RefreshCullData(uint32_t(index));
    return index;
}

void LodManager::RefreshCullData(uint32_t index)
{
    const LodGroupRecord& record = m_Groups[index];
    const bool fadesOut = record.levelCount > 0 && IsAnimatedCode(record.levelFade[record.levelCount - 1]);
    // A cull value of -1 keeps the group out of the quick tests. Those write mask 0, which would
    // override a forced mask or cut off a fade-out that needs its previous state.
    m_CullData.Set(index, record.worldReferencePoint, record.forcedMask != 0 || fadesOut ? -1.0f : record.cullDistance);
}

void LodManager::SetForcedMask(int32_t index, int32_t mask)
{
    if (index <= 0 || uint32_t(index) >= m_Groups.size())
        return;
    // The cull row depends on forcedMask, so it is refreshed after each change.
    m_Groups[uint32_t(index)].forcedMask = mask;
    RefreshCullData(uint32_t(index));
}

void LodManager::SetGroupReferencePoint(int32_t index, const Vector3& point)
{
    if (index <= 0 || uint32_t(index) >= m_Groups.size())
        return;
    // The point is held both in the record and in the columns, and both must change. The cull
    // value does not depend on the point, so it is written back as it was.
    m_Groups[uint32_t(index)].worldReferencePoint = point;
    m_CullData.Set(uint32_t(index), point, m_CullData.cull[uint32_t(index)]);
}

void LodManager::UpdateGroup(int32_t index, LodSelector* owner, const Vector3& worldReferencePoint, float worldSize)
{
    if (index <= 0 || uint32_t(index) >= m_Groups.size() || !owner)
        return;
    LodGroupRecord& record = m_Groups[uint32_t(index)];
    // A selector may hold more levels than the record has room for: the rest
    // never take part.
    const int32_t ownerLevels = owner->GetLevelCount();
    const int32_t levelCount = ownerLevels < kMaxLodLevels ? ownerLevels : kMaxLodLevels;
    record.worldReferencePoint = worldReferencePoint;
    record.worldSize = worldSize;
    record.owner = owner;
    record.levelCount = levelCount;
    record.cullDistance = 0.0f;

    const int32_t fadeMode = owner->GetFadeMode();
    int32_t first = 0;
    // In mode 2 only the levels from first on cross-fade; the earlier ones blend within their
    // range. With four levels first is 3, or 2 if the last is an impostor; the inner maximum keeps
    // it from going negative with a single level.
    if (fadeMode == 2 && levelCount > 0)
        first = owner->IsLastLevelOneImpostor() ? (levelCount > 2 ? levelCount : 2) - 2 : levelCount - 1;
    bool animate = owner->GetAnimateCrossFade();
    // The faded-out state needs a bit above the last level. With eight levels that would be bit 8,
    // which does not fit the 8-bit camera masks.
    if (animate && levelCount == kMaxLodLevels)
    {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "An animated cross-fade cannot be used with %d levels of detail; the group fades without it",
                      kMaxLodLevels);
        LogMessage(text, 0, __FILE__, __LINE__, 0x200, owner);
        animate = false;
    }
    // With a cull distance of 0 and no levels, ChooseLevel gives mask 0 at any distance.
    if (levelCount == 0)
    {
        RefreshCullData(uint32_t(index));
        return;
    }
    const bool zeroSize = std::fabs(worldSize) <= kLodZeroSizeTolerance;
    for (int32_t i = 0; i < levelCount; ++i)
    {
        const LodLevel& level = owner->GetLevel(i);
        const float height = level.screenRelativeHeight;
        // The distance at which the group covers this height in a view whose height equals the
        // distance: size 10 and height 0.25 give 40. SelectLevels scales the real distance to
        // match.
        const float distance = float(double(worldSize) / double(height));
        // The largest level distance is kept, so the cull distance holds even if the heights are
        // not in descending order.
        if (distance > record.cullDistance)
            record.cullDistance = distance;
        record.levelDistance[i] = distance;
        // Cleared first, so that a code from an earlier update does not survive when no branch
        // below sets one.
        record.levelFade[i] = 0;
        if (zeroSize)
            continue;
        if (fadeMode != 0 && i >= first)
        {
            if (animate)
                record.levelFade[i] = i > first ? kLodFadeAnimatedLater : kLodFadeAnimatedFirst;
            else if (level.fadeTransitionWidth > kLodFadeWidthThreshold)
            {
                const float upper = i == 0 ? 1.0f : owner->GetLevel(i - 1).screenRelativeHeight;
                // The width is a fraction of the height range between this level and the finer
                // one. With size 10, heights 0.75 and 0.25 and width 0.5, the fade starts at
                // height 0.5, distance 20; the level ends at 40, so the band is 20 wide.
                const float fadeHeight = (upper - height) * level.fadeTransitionWidth + height;
                record.levelFade[i] = FloatBits(distance - worldSize / fadeHeight);
            }
        }
        else if (fadeMode == 2 && i < first)
            record.levelFade[i] = kLodFadeInLevelBlend;
    }
    RefreshCullData(uint32_t(index));
}

void LodManager::RemoveGroup(int32_t index)
{
    if (index <= 0 || uint32_t(index) >= m_Groups.size())
        return;
    const uint32_t last = m_Groups.size() - 1;
    if (uint32_t(index) != last)
    {
        // The last group is about to take over the freed index, so its owner is told the new
        // number.
        if (LodSelector* owner = m_Groups[last].owner)
            owner->SetGroupIndex(index);
        m_Groups[uint32_t(index)] = m_Groups[last];
        m_CullData.Move(last, uint32_t(index));
    }
    m_Groups.ResizeUninitialized(last);
    m_CullData.Resize(last);
    for (CameraLodState* state : m_CameraStates)
    {
        // The same swap for each camera, so a moved group keeps its mask and a fade in progress.
        // If the last group is the one removed, the entry is copied onto itself and then cut off.
        const uint32_t lastPair = state->masks.size() - 1;
        state->masks[uint32_t(index)] = state->masks[lastPair];
        state->fades[uint32_t(index)] = state->fades[lastPair];
        state->masks.ResizeUninitialized(lastPair);
        state->fades.ResizeUninitialized(lastPair);
    }
}

void LodManager::Reserve(int32_t count)
{
    if (count <= 0)
        return;
    m_Groups.Reserve(uint32_t(count));
    m_CullData.Reserve(uint32_t(count));
    for (CameraLodState* state : m_CameraStates)
    {
        state->masks.Reserve(uint32_t(count));
        state->fades.Reserve(uint32_t(count));
    }
}

void LodManager::Clear()
{
    m_Groups.ResizeUninitialized(1);
    m_CullData.Resize(1);
    for (CameraLodState* state : m_CameraStates)
    {
        state->masks.ResizeUninitialized(1);
        state->fades.ResizeUninitialized(1);
    }
}

const CameraLodState* LodManager::FindCameraState(LodCameraKey camera) const
{
    for (const CameraLodState* state : m_CameraStates)
    {
        if (state->key == camera)
            return state;
    }
    return nullptr;
}

CameraLodLevels& LodManager::GetCameraLevels(CameraLodLevels& out, const LodViewParameters& view, LodCameraKey camera,
                                             float deltaTime)
{
    CameraLodState* state = const_cast<CameraLodState*>(FindCameraState(camera));
    if (!state)
    {
        state = NewTagged<CameraLodState>(m_Category, m_Category);
        state->key = camera;
        // A new state starts with one entry per group; from then on RegisterGroup, RemoveGroup and
        // Clear keep the lengths equal.
        state->masks.ResizeInitialized(m_Groups.size());
        state->fades.ResizeInitialized(m_Groups.size());
        m_CameraStates.PushBack(state);
    }
    // These point into the camera's own arrays, so they must not be used after the state is
    // dropped. SelectLevels below fills the same memory.
    out.masks = state->masks.data();
    out.fades = state->fades.data();
    out.count = int32_t(state->masks.size());
    const double now = Now();
    // Within the interval the stored levels are returned unchanged and deltaTime is not applied,
    // so a second call in the same frame does not advance the fades twice.
    if (now - state->lastUpdate > kLodMinimumRefreshInterval)
    {
        state->lastUpdate = now;
        SelectLevels(view, deltaTime, state->masks.data(), state->fades.data());
    }
    return out;
}

void LodManager::FreeState(uint32_t index)
{
    DeleteTagged(m_CameraStates[index], m_Category);
    // The last state fills the gap, so the order of the states is not kept.
    const uint32_t last = m_CameraStates.size() - 1;
    m_CameraStates[index] = m_CameraStates[last];
    m_CameraStates.ResizeUninitialized(last);
}

void LodManager::DropStaleCameraStates()
{
    const double now = Now();
    for (uint32_t i = 0; i < m_CameraStates.size();)
    {
        // After FreeState another state sits at index i, so i advances only when nothing was
        // removed.
        if (float(now - m_CameraStates[i]->lastUpdate) > fadeDuration)
            FreeState(i);
        else
            ++i;
    }
}

void LodManager::ForgetCamera(LodCameraKey camera)
{
    for (uint32_t i = 0; i < m_CameraStates.size(); ++i)
    {
        if (m_CameraStates[i]->key == camera)
        {
            FreeState(i);
            // A key occurs once, since GetCameraLevels adds a state only after the lookup has
            // failed.
            return;
        }
    }
}

void LodManager::SelectLevels(const LodViewParameters& view, float deltaTime, uint8_t* masks, float* fades) const
{
    // In perspective this is the height of the view at distance 1, in orthographic the height at
    // any distance. A field of view of 90 degrees gives 2.
    const float viewHeight = view.orthographic ? 2.0f * view.orthographicSize
                                               : 2.0f * std::tan(view.fieldOfView * 0.5f * float(M_PI / 180.0));
    // Multiplying a real distance by k makes it comparable with levelDistance. With height 2 and
    // lodScale 2, k is 1 and a group 40 away counts as 40; doubling lodScale halves that to 20, so
    // finer levels last longer.
    const float k = viewHeight / lodScale;
    fades[0] = 0.0f;
    // The conversion to unsigned turns a negative maxLevel into a huge value, which is then
    // limited to 7 as well.
    const uint32_t startLevel = uint32_t(maxLevel) > 7u ? 7u : uint32_t(maxLevel);
    const uint32_t startMask = (1u << startLevel) & 0xFFu;
    // The share of a whole fade covered by this call: 0.125 seconds of 0.5 give 0.25.
    const float step = deltaTime / fadeDuration;
    const double kSquared = double(k) * double(k);
    const uint32_t count = m_Groups.size();
    const LodGroupRecord* groups = m_Groups.data();
    const float* columnX = m_CullData.x.data();
    const float* columnY = m_CullData.y.data();
    const float* columnZ = m_CullData.z.data();
    const float* columnCull = m_CullData.cull.data();
    // Most groups of a scene lie beyond their cull distance: they are told
    // apart four at a time from the compact per-group data, without a square
    // root and without touching their records. The four-wide test works in
    // float and takes a group as culled only when its squared distance clears
    // the squared cull distance by a margin far above the float rounding
    // error, so it never culls a group that the exact test (in double, as the
    // one-group path below computes it) would keep; the groups near their
    // cull distance, and those it cannot decide, take the exact path.
    constexpr float kCullMargin = 1.0f + 1e-5f;
    // Index 0 is the placeholder. Starting at 1 also means the blocks of four are not aligned,
    // hence the unaligned loads and stores.
    uint32_t g = 1;
    if (!view.orthographic)
    {
        const __m128 px = _mm_set1_ps(view.position.x);
        const __m128 py = _mm_set1_ps(view.position.y);
        const __m128 pz = _mm_set1_ps(view.position.z);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 kk = _mm_set1_ps(k * k);
        const __m128 margin = _mm_set1_ps(kCullMargin);
        const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
        const __m128 zero = _mm_setzero_ps();
        // The culled lanes of the four groups from first on.
        const auto culledOf = [&](uint32_t first)
        {
            const __m128 a = _mm_sub_ps(_mm_loadu_ps(columnX + first), px);
            const __m128 b = _mm_sub_ps(_mm_loadu_ps(columnY + first), py);
            const __m128 c = _mm_sub_ps(_mm_loadu_ps(columnZ + first), pz);
            const __m128 d = _mm_loadu_ps(columnCull + first);
            const __m128 q =
                _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b)), _mm_mul_ps(c, c)), kk);
            // A limit of at least 1 keeps the error of products that fell
            // below the float range far under the margin.
            const __m128 limit = _mm_mul_ps(_mm_mul_ps(d, d), margin);
            // Comparisons with NaN are false, so a lane with a NaN or infinite square is not
            // culled here and goes to SelectGroup. The test against zero does the same for the -1
            // rows.
            const __m128 clear =
                _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(d, zero), _mm_cmplt_ps(q, infinity)),
                           _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(limit, one), _mm_cmplt_ps(limit, infinity)),
                                      _mm_cmpge_ps(q, limit)));
            return _mm_movemask_ps(clear);
        };
        // The records of the groups that are seen are fetched one block ahead,
        // while the current block is decided.
        const auto prefetchSeen = [&](uint32_t first, int culled)
        {
            for (uint32_t lane = 0; lane < 4; ++lane)
            {
                if (!(culled & (1 << lane)))
                {
                    const char* record = reinterpret_cast<const char*>(groups + first + lane);
                    _mm_prefetch(record, _MM_HINT_T0);
                    // Both ends of the record are fetched because it can extend over more than one
                    // cache line.
                    _mm_prefetch(record + sizeof(LodGroupRecord) - 1, _MM_HINT_T0);
                }
            }
        };
        // With fewer than four groups left nothing may be loaded; the value is then unused, as the
        // loop does not run.
        int nextCulled = g + 4 <= count ? culledOf(g) : 0xF;
        for (; g + 4 <= count; g += 4)
        {
            const int culled = nextCulled;
            // The next block is tested only if it is complete. Otherwise this is the last pass,
            // and the loop at the end takes the remaining groups.
            if (g + 8 <= count)
            {
                nextCulled = culledOf(g + 4);
                if (nextCulled != 0xF)
                    prefetchSeen(g + 4, nextCulled);
            }
            if (culled == 0xF)
            {
                const uint32_t zeroMasks = 0;
                std::memcpy(masks + g, &zeroMasks, 4);
                _mm_storeu_ps(fades + g, _mm_setzero_ps());
                continue;
            }
            for (uint32_t lane = 0; lane < 4; ++lane)
            {
                // The others keep their state in: animated fades step from it.
                if (culled & (1 << lane))
                {
                    masks[g + lane] = 0;
                    fades[g + lane] = 0.0f;
                }
                else
                    SelectGroup(g + lane, view.position, kSquared, startLevel, startMask, step, masks, fades);
            }
        }
    }
    // Takes the up to three groups left over in perspective, or all groups in an orthographic
    // view, where k itself is the distance for every group.
    for (; g < count; ++g)
    {
        if (!view.orthographic)
        {
            SelectGroup(g, view.position, kSquared, startLevel, startMask, step, masks, fades);
            continue;
        }
        const double plainCull = double(columnCull[g]);
        if (plainCull > 0.0 && double(k) >= plainCull)
        {
            masks[g] = 0;
            fades[g] = 0.0f;
            continue;
        }
        ChooseLevel(groups[g], k, startLevel, startMask, step, masks[g], fades[g]);
    }
}

// Compares squares, so the square root is taken only for groups that stay. For an offset of (3, 4,
// 0) and k = 2 the square is 25 * 4 = 100, and a cull distance of 10 already culls the group.
void LodManager::SelectGroup(uint32_t g, const Vector3& position, double kSquared, uint32_t startLevel,
                             uint32_t startMask, float step, uint8_t* masks, float* fades) const
{
    // The exact test: the square of a float is exact in double and the square
    // root is correctly rounded, so q >= c * c means the rounded distance is at
    // least c too, and the group is culled without its record.
    const float dx = m_CullData.x[g] - position.x;
    const float dy = m_CullData.y[g] - position.y;
    const float dz = m_CullData.z[g] - position.z;
    const double squares = (double(dx) * dx + double(dy) * dy + double(dz) * dz) * kSquared;
    const double plainCull = double(m_CullData.cull[g]);
    if (plainCull > 0.0 && squares >= plainCull * plainCull)
    {
        masks[g] = 0;
        fades[g] = 0.0f;
        return;
    }
    ChooseLevel(m_Groups[g], float(std::sqrt(squares)), startLevel, startMask, step, masks[g], fades[g]);
}

// Gives access to the choice for a single record without a manager. On entry mask must be 1 <<
// level, since ChooseLevel shifts it by the number of levels it moves on.
void LodManager::SelectLevel(const LodGroupRecord& record, float distance, uint32_t level, uint32_t mask, float step,
                             uint8_t& stateMask, float& stateFade)
{
    ChooseLevel(record, distance, level, mask, step, stateMask, stateFade);
}

LodManager* GetLodManager()
{
    return s_GlobalManager;
}

namespace
{

// Without a global manager the value is ignored, not remembered.
void SetGlobalLodScale(float scale)
{
    if (s_GlobalManager)
        s_GlobalManager->lodScale = scale;
}

void SetGlobalMaxLevel(int32_t level)
{
    if (s_GlobalManager)
        s_GlobalManager->maxLevel = level;
}

} // namespace

void CreateLodManager()
{
    if (!s_GlobalManager)
        s_GlobalManager = NewTagged<LodManager>(kLodManagerCategory, kLodManagerCategory);
    QualityLodHooks hooks;
    hooks.setLodScale = &SetGlobalLodScale;
    hooks.setMaxLevel = &SetGlobalMaxLevel;
    SetQualityLodHooks(hooks);
}

void DestroyLodManager()
{
    // The hooks go first, so no quality change can reach the manager while it is deleted. The pool
    // goes last, because the manager's destructor returns its id to it.
    SetQualityLodHooks(QualityLodHooks{});
    if (s_GlobalManager)
    {
        DeleteTagged(s_GlobalManager, kLodManagerCategory);
        s_GlobalManager = nullptr;
    }
    if (s_IdPool)
    {
        DeleteTagged(s_IdPool, kLodManagerCategory);
        s_IdPool = nullptr;
    }
}

void CollectLodManagers(LodCameraKey camera, DynamicArray<LodManager*>& managers, bool skipModules)
{
    // One slot of the pool is not counted, matching the ids, which are one below the pool's
    // indices: a slot count of 3 gives two entries. Without a pool the list is empty.
    const uint32_t slots = s_IdPool ? s_IdPool->GetSlotCount() : 1u;
    const uint32_t count = slots > 0 ? slots - 1 : 0;
    managers.ResizeUninitialized(count);
    // Resizing leaves the entries undefined, and a slot that nobody fills must read as null.
    for (uint32_t i = 0; i < count; ++i)
        managers[i] = nullptr;
    if (count > 0)
        managers[0] = s_GlobalManager;
    if (!skipModules && s_TerrainCollector && count > 0)
        s_TerrainCollector(camera, managers.data(), int32_t(count));
}

void SetTerrainLodManagerCollector(LodManagerCollector collector)
{
    s_TerrainCollector = collector;
}

float ComputeLodFade(uint32_t levelMask, uint32_t groupMask, float groupFade)
{
    // Fades of a renderer in one of two cross-fading levels stay inside the
    // halves of the 8-bit dither range, so neither renderer ever vanishes or
    // covers fully while both draw.
    constexpr float kSingleLevelThreshold = -1e-4f;
    constexpr float kHalf = 0.5f;
    constexpr float kLowFloor = 1.0f / 255.0f;
    constexpr float kLowFloorValue = 1.0f / 255.0f;
    constexpr float kLowCeiling = 127.0f / 255.0f;
    constexpr float kLowCeilingValue = 127.0f / 255.0f;
    constexpr float kHighFloor = 128.0f / 255.0f;
    constexpr float kHighCeiling = 254.0f / 255.0f;
    constexpr float kHighCeilingValue = 254.0f / 255.0f;

    const uint32_t mask = groupMask & 0xFFu;
    const int bits = std::popcount(mask);
    // With one level showing, the fade comes from the blend within a level and is returned
    // negated, which sets it apart from a cross-fade: 0.5 becomes -0.5. Values below 0.0001 count
    // as no fade.
    if (bits == 1)
        return -groupFade > kSingleLevelThreshold ? 0.0f : -groupFade;
    if (bits != 2)
        return 0.0f;
    // A renderer that belongs to both levels stays fully drawn, as fading it would make it flicker
    // between its two halves.
    if ((levelMask & mask) == mask)
        return 0.0f;
    // Isolates the lowest set bit, the finer level: mask 6 gives 2. The group's fade is that
    // level's share, so at 0.3 its renderers get 0.3 and those of the coarser level 0.7.
    const uint32_t lower = mask & (~mask + 1u);
    float f = (levelMask & lower) ? groupFade : 1.0f - groupFade;
    // The limits keep each value within its half: 0 becomes 1/255, 0.5 becomes 127/255 and 1
    // becomes 254/255.
    if (f <= kHalf)
    {
        if (f < kLowFloor)
            return kLowFloorValue;
        if (f > kLowCeiling)
            return kLowCeilingValue;
    }
    else
    {
        if (f < kHighFloor)
            return kHighFloor;
        if (f > kHighCeiling)
            return kHighCeilingValue;
    }
    return f;
}

void SetLodClock(LodClock clock)
{
    s_Clock = clock;
}
