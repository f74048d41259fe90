#include "gfx/renderers/LodManager.h"

#include "core/log/LogMessage.h"
#include "core/memory/HandlePool.h"
#include "core/memory/NewTagged.h"
#include "gfx/quality/QualityLevels.h"
#include "gfx/renderers/LodSelector.h"
#include "platform/windows/SystemServices.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

LodManager* s_GlobalManager = nullptr;
HandlePool* s_IdPool = nullptr;
LodManagerCollector s_TerrainCollector = nullptr;
LodClock s_Clock = nullptr;

HandlePool& IdPool()
{
    if (!s_IdPool)
        s_IdPool = NewTagged<HandlePool>(kLodManagerCategory, kLodManagerCategory);
    return *s_IdPool;
}

double Now()
{
    return s_Clock ? s_Clock() : GetTimeSinceStartup();
}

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
    if (step <= 0.0f)
        return false;
    const uint32_t current = mask;
    if (current == bit >> 1)
    {
        mask = uint8_t((bit >> 1) | bit);
        fade = 1.0f;
        return true;
    }
    if (current == ((bit >> 1) | bit))
    {
        fade -= step;
        if (fade <= 0.0f)
        {
            mask = uint8_t(bit);
            fade = 0.0f;
        }
        return true;
    }
    return false;
}

bool StepCrossFade(uint32_t code, uint32_t bit, float step, uint8_t& mask, float& fade)
{
    if (step <= 0.0f)
        return false;
    const uint32_t current = mask;
    if (code & 2u)
    {
        if (current == bit >> 1)
        {
            mask = uint8_t((bit >> 1) | bit);
            fade = 1.0f;
            return true;
        }
        if (current == ((bit >> 1) | bit))
        {
            fade -= step;
            if (fade <= 0.0f)
            {
                mask = uint8_t(bit);
                fade = 0.0f;
            }
            return true;
        }
    }
    if (current == bit << 1)
    {
        mask = uint8_t(bit | (bit << 1));
        fade = 0.0f;
        return true;
    }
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

} // namespace

LodManager::LodManager(MemoryCategory category)
    : m_Category(category), m_Id(int32_t(IdPool().AllocateIndex()) - 1), m_Groups(category), m_CameraStates(category)
{
    LodGroupRecord placeholder;
    std::memset(static_cast<void*>(&placeholder), 0, sizeof(placeholder));
    m_Groups.PushBack(placeholder);
}

LodManager::~LodManager()
{
    for (CameraLodState* state : m_CameraStates)
        DeleteTagged(state, m_Category);
    m_CameraStates.Free();
    m_Groups.Free();
    if (s_IdPool && m_Id >= 0)
        s_IdPool->Free(uint32_t(m_Id + 1));
}

int32_t LodManager::RegisterGroup(LodSelector* owner, const Vector3& worldReferencePoint, float worldSize)
{
    LodGroupRecord record;
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    const int32_t index = int32_t(m_Groups.size());
    m_Groups.PushBack(record);
    UpdateGroup(index, owner, worldReferencePoint, worldSize);
    for (CameraLodState* state : m_CameraStates)
    {
        state->masks.PushBack(0);
        state->fades.PushBack(0.0f);
    }
    m_Groups[uint32_t(index)].forcedMask = 0;
    return index;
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
    if (fadeMode == 2 && levelCount > 0)
        first = owner->IsLastLevelOneImpostor() ? (levelCount > 2 ? levelCount : 2) - 2 : levelCount - 1;
    bool animate = owner->GetAnimateCrossFade();
    if (animate && levelCount == kMaxLodLevels)
    {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "An animated cross-fade cannot be used with %d levels of detail; the group fades without it",
                      kMaxLodLevels);
        LogMessage(text, 0, __FILE__, __LINE__, 0x200, owner);
        animate = false;
    }
    if (levelCount == 0)
        return;
    const bool zeroSize = std::fabs(worldSize) <= kLodZeroSizeTolerance;
    for (int32_t i = 0; i < levelCount; ++i)
    {
        const LodLevel& level = owner->GetLevel(i);
        const float height = level.screenRelativeHeight;
        const float distance = float(double(worldSize) / double(height));
        if (distance > record.cullDistance)
            record.cullDistance = distance;
        record.levelDistance[i] = distance;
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
                const float fadeHeight = (upper - height) * level.fadeTransitionWidth + height;
                record.levelFade[i] = FloatBits(distance - worldSize / fadeHeight);
            }
        }
        else if (fadeMode == 2 && i < first)
            record.levelFade[i] = kLodFadeInLevelBlend;
    }
}

void LodManager::RemoveGroup(int32_t index)
{
    if (index <= 0 || uint32_t(index) >= m_Groups.size())
        return;
    const uint32_t last = m_Groups.size() - 1;
    if (uint32_t(index) != last)
    {
        if (LodSelector* owner = m_Groups[last].owner)
            owner->SetGroupIndex(index);
        m_Groups[uint32_t(index)] = m_Groups[last];
    }
    m_Groups.ResizeUninitialized(last);
    for (CameraLodState* state : m_CameraStates)
    {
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
    for (CameraLodState* state : m_CameraStates)
    {
        state->masks.Reserve(uint32_t(count));
        state->fades.Reserve(uint32_t(count));
    }
}

void LodManager::Clear()
{
    m_Groups.ResizeUninitialized(1);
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
        state->masks.ResizeInitialized(m_Groups.size());
        state->fades.ResizeInitialized(m_Groups.size());
        m_CameraStates.PushBack(state);
    }
    out.masks = state->masks.data();
    out.fades = state->fades.data();
    out.count = int32_t(state->masks.size());
    const double now = Now();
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
    const uint32_t last = m_CameraStates.size() - 1;
    m_CameraStates[index] = m_CameraStates[last];
    m_CameraStates.ResizeUninitialized(last);
}

void LodManager::DropStaleCameraStates()
{
    const double now = Now();
    for (uint32_t i = 0; i < m_CameraStates.size();)
    {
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
            return;
        }
    }
}

void LodManager::SelectLevels(const LodViewParameters& view, float deltaTime, uint8_t* masks, float* fades) const
{
    const float viewHeight = view.orthographic ? 2.0f * view.orthographicSize
                                               : 2.0f * std::tan(view.fieldOfView * 0.5f * float(M_PI / 180.0));
    const float k = viewHeight / lodScale;
    fades[0] = 0.0f;
    const uint32_t startLevel = uint32_t(maxLevel) > 7u ? 7u : uint32_t(maxLevel);
    const uint32_t startMask = (1u << startLevel) & 0xFFu;
    const float step = deltaTime / fadeDuration;
    const double kSquared = double(k) * double(k);
    const uint32_t count = m_Groups.size();
    const LodGroupRecord* groups = m_Groups.data();
    for (uint32_t g = 1; g < count; ++g)
    {
        const LodGroupRecord& record = groups[g];
        float distance = k;
        if (!view.orthographic)
        {
            const float dx = record.worldReferencePoint.x - view.position.x;
            const float dy = record.worldReferencePoint.y - view.position.y;
            const float dz = record.worldReferencePoint.z - view.position.z;
            const double squares = double(dx) * dx + double(dy) * dy + double(dz) * dz;
            distance = float(std::sqrt(squares * kSquared));
        }
        SelectLevel(record, distance, startLevel, startMask, step, masks[g], fades[g]);
    }
}

void LodManager::SelectLevel(const LodGroupRecord& record, float distance, uint32_t level, uint32_t mask, float step,
                             uint8_t& stateMask, float& stateFade)
{
    if (record.forcedMask != 0)
    {
        stateMask = uint8_t(record.forcedMask);
        stateFade = 0.0f;
        return;
    }
    const uint32_t levelCount = uint32_t(record.levelCount);
    if (distance >= record.cullDistance || level >= levelCount)
    {
        if (levelCount > 0 && IsAnimatedCode(record.levelFade[levelCount - 1]))
        {
            // The group fades out of its last level.
            const uint32_t bit = 1u << levelCount;
            if (!StepFadeOut(bit, step, stateMask, stateFade))
            {
                stateMask = uint8_t(bit);
                stateFade = 0.0f;
            }
            return;
        }
        stateMask = 0;
        stateFade = 0.0f;
        return;
    }
    while (distance >= record.levelDistance[level])
    {
        ++level;
        mask <<= 1;
        if (level >= levelCount)
        {
            stateMask = 0;
            stateFade = 0.0f;
            return;
        }
    }
    const uint32_t code = record.levelFade[level];
    if (IsFadeBand(code))
    {
        const float width = BitsFloat(code);
        const float room = record.levelDistance[level] - distance;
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
        const float lower = level == 0 ? record.worldSize : record.levelDistance[level - 1];
        stateMask = uint8_t(mask);
        stateFade = (distance - lower) / (record.levelDistance[level] - lower);
        return;
    }
    if (IsAnimatedCode(code) && StepCrossFade(code, mask, step, stateMask, stateFade))
        return;
    stateMask = uint8_t(mask);
    stateFade = 0.0f;
}

LodManager* GetLodManager()
{
    return s_GlobalManager;
}

namespace
{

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
    const uint32_t slots = s_IdPool ? s_IdPool->GetSlotCount() : 1u;
    const uint32_t count = slots > 0 ? slots - 1 : 0;
    managers.ResizeUninitialized(count);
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
    if (bits == 1)
        return -groupFade > kSingleLevelThreshold ? 0.0f : -groupFade;
    if (bits != 2)
        return 0.0f;
    if ((levelMask & mask) == mask)
        return 0.0f;
    const uint32_t lower = mask & (~mask + 1u);
    float f = (levelMask & lower) ? groupFade : 1.0f - groupFade;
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
