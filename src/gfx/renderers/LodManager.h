#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"

#include <cstdint>

class LodSelector;

// Memory category of the global manager and its arrays.
constexpr MemoryCategory kLodManagerCategory = MemoryCategory(52);
// A group record has room for this many levels.
constexpr int32_t kMaxLodLevels = 8;

// Level fade codes besides a positive float (the width of a distance band).
constexpr uint32_t kLodFadeInLevelBlend = 0x80000000u;
constexpr uint32_t kLodFadeAnimatedFirst = 0x80000001u;
constexpr uint32_t kLodFadeAnimatedLater = 0x80000003u;

// Seconds of an animated cross-fade, also the idle time after which a camera's
// state is dropped.
constexpr float kLodDefaultFadeDuration = 0.5f;
// A camera's levels are chosen at most once per this many seconds (a camera
// drawn twice in a frame keeps its first answer).
constexpr double kLodMinimumRefreshInterval = 0.001;
// Sizes up to this are taken as zero: such groups never fade.
constexpr float kLodZeroSizeTolerance = 1e-6f;
// Fade transition widths up to this make no distance band.
constexpr float kLodFadeWidthThreshold = 1e-5f;

// One level-of-detail group: where the model is, how big, and the view
// distance up to which each level is used.
struct LodGroupRecord
{
    Vector3 worldReferencePoint;
    float worldSize;
    // At or beyond it the group is culled.
    float cullDistance;
    int32_t levelCount;
    float levelDistance[kMaxLodLevels];
    // 0, a positive float's bits, or one of the kLodFade codes.
    uint32_t levelFade[kMaxLodLevels];
    LodSelector* owner;
    // 0, or the level mask every camera shows without fading.
    int32_t forcedMask;
};

// The part of the group records the level choice reads for every group, one
// column per value so that four groups load at once: the point, and the cull
// distance when beyond it the group is simply culled (-1 when it is forced or
// fades out over time).
class LodCullColumns
{
public:
    explicit LodCullColumns(MemoryCategory category) : x(category), y(category), z(category), cull(category) {}
    void PushBack(const Vector3& point, float cullDistance);
    void Set(uint32_t index, const Vector3& point, float cullDistance);
    void Move(uint32_t from, uint32_t to);
    void Resize(uint32_t count);
    void Reserve(uint32_t count);
    void Free();

    DynamicArray<float, 16> x, y, z, cull;
};

// What one camera's culling reads of one manager: per group a level mask and a
// fade value.
struct CameraLodLevels
{
    const uint8_t* masks = nullptr;
    const float* fades = nullptr;
    int32_t count = 0;
};

// The part of a camera's culling parameters the level choice reads.
struct LodViewParameters
{
    uint8_t orthographic = 0;
    Vector3 position{0.0f, 0.0f, 0.0f};
    // Vertical, in degrees.
    float fieldOfView = 60.0f;
    float orthographicSize = 5.0f;
};

// The key of a camera's state: its InstanceId, so that no two cameras can
// share a state whatever their addresses.
using LodCameraKey = int32_t;

// Per camera: the level mask and fade each group shows now.
struct CameraLodState
{
    explicit CameraLodState(MemoryCategory category) : masks(category), fades(category) {}
    LodCameraKey key = 0;
    double lastUpdate = 0.0;
    DynamicArray<uint8_t> masks;
    DynamicArray<float> fades;
};

// The level-of-detail groups of one owner (the selectors, or the terrain's
// tree prototypes) and what each camera shows of them. Main thread only.
class LodManager
{
public:
    explicit LodManager(MemoryCategory category);
    ~LodManager();
    LodManager(const LodManager&) = delete;
    LodManager& operator=(const LodManager&) = delete;

    int32_t GetId() const { return m_Id; }
    // The new group's index (1 and up).
    int32_t RegisterGroup(LodSelector* owner, const Vector3& worldReferencePoint, float worldSize);
    void UpdateGroup(int32_t index, LodSelector* owner, const Vector3& worldReferencePoint, float worldSize);
    // Moves the last group into the freed index (telling its owner); index 0 stays.
    void RemoveGroup(int32_t index);
    void Reserve(int32_t count);
    // Keeps only the placeholder group.
    void Clear();

    CameraLodLevels& GetCameraLevels(CameraLodLevels& out, const LodViewParameters& view, LodCameraKey camera,
                                     float deltaTime);
    void DropStaleCameraStates();
    void ForgetCamera(LodCameraKey camera);

    // The level choice of every group for one view, into one camera's arrays.
    void SelectLevels(const LodViewParameters& view, float deltaTime, uint8_t* masks, float* fades) const;
    static void SelectLevel(const LodGroupRecord& record, float distance, uint32_t level, uint32_t mask, float step,
                            uint8_t& stateMask, float& stateFade);

    int32_t GetGroupCount() const { return int32_t(m_Groups.size()); }
    const LodGroupRecord& GetGroup(int32_t index) const { return m_Groups[uint32_t(index)]; }
    // The two fields owners write between updates; an index out of range is ignored.
    void SetForcedMask(int32_t index, int32_t mask);
    void SetGroupReferencePoint(int32_t index, const Vector3& point);
    int32_t GetCameraStateCount() const { return int32_t(m_CameraStates.size()); }
    const CameraLodState* GetCameraState(int32_t index) const { return m_CameraStates[uint32_t(index)]; }
    const CameraLodState* FindCameraState(LodCameraKey camera) const;

    float lodScale = 1.0f;
    int32_t maxLevel = 0;
    float fadeDuration = kLodDefaultFadeDuration;

private:
    void FreeState(uint32_t index);
    void RefreshCullData(uint32_t index);
    void SelectGroup(uint32_t g, const Vector3& position, double kSquared, uint32_t startLevel, uint32_t startMask,
                     float step, uint8_t* masks, float* fades) const;

    MemoryCategory m_Category;
    int32_t m_Id;
    DynamicArray<LodGroupRecord> m_Groups;
    // One row per group, kept in step with m_Groups.
    LodCullColumns m_CullData;
    DynamicArray<CameraLodState*> m_CameraStates;
};

// The manager of the selectors; null outside start-up and shutdown.
LodManager* GetLodManager();
void CreateLodManager();
void DestroyLodManager();
// Fills managers with one slot per id handed out: the global manager in slot 0,
// the terrain's managers in theirs (unless skipModules).
void CollectLodManagers(LodCameraKey camera, DynamicArray<LodManager*>& managers, bool skipModules);
// Where the terrain module puts its managers; absent until it exists.
using LodManagerCollector = void (*)(LodCameraKey camera, LodManager** managers, int32_t count);
void SetTerrainLodManagerCollector(LodManagerCollector collector);

// The fade value of one renderer (its level mask) in its group's chosen state.
float ComputeLodFade(uint32_t levelMask, uint32_t groupMask, float groupFade);

// The clock of the refresh interval: GetTimeSinceStartup unless a test installs
// its own; null restores it.
using LodClock = double (*)();
void SetLodClock(LodClock clock);
