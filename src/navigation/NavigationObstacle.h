/*
 * Declares the state and interface of an obstacle component, with the template that stores its
 * settings. Shape, center, half extents, carving flags, move tolerance and still time go through
 * Transfer, while velocity, reference pose, change bits, timer and carve version are runtime state
 * that Transfer leaves out. Attaching to and detaching from the updater goes through AddToManager
 * and RemoveFromManager. Velocity arrives from the physics message or from SetVelocity, and both
 * write the same field, so the later one wins.
 */
#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "navigation/CarveShape.h"
#include "navigation/NavigationAgent.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class Transform;

constexpr int32_t kNavigationObstacleClassId = 208;
// Transfer gives this number to the pass, and stored data of another version is read by
// ConvertOlderLayout. A change to the stored fields or their order therefore needs a new number.
constexpr int16_t kNavigationObstacleVersion = 3;
// The entity receives the physics step's body velocity.
constexpr uint32_t kNavigationObstacleMessageMask = 0x20;

enum ObstacleShape : int32_t
{
    kObstacleShapeCapsule = 0,
    kObstacleShapeBox = 1,
};

// With this default the second tolerance comes to 0.1 * 0.05 = 0.005.
constexpr float kDefaultObstacleMoveTolerance = 0.1f;
constexpr float kDefaultObstacleStillTime = 0.5f;
// Tolerance used when the set one is too small to mean anything.
constexpr float kFallbackObstacleTolerance = 0.05f;
// The second tolerance, that keeps a moving obstacle moving, is this part of the first.
constexpr float kObstacleStillToleranceFactor = 0.05f;
// Both shapes share one half-extent vector. For a capsule, x and z hold the radius and y half the
// height, so this default is 2 units high.
inline const Vector3 kDefaultCapsuleHalfExtents = Vector3(kDefaultAgentRadius, 1.0f, kDefaultAgentRadius);
inline const Vector3 kDefaultBoxHalfExtents = Vector3(0.5f, 0.5f, 0.5f);

// Source line of a fit to an unknown shape.
constexpr int kObstacleUnknownShapeLine = 169;

// ChangeBits
constexpr uint32_t kObstaclePositionChanged = 1;
// Each change has its own bit, so one mask can hold several: position and rotation together give 1
// | 2 = 3.
constexpr uint32_t kObstacleRotationChanged = 2;
constexpr uint32_t kObstacleScaleChanged = 4;
constexpr uint32_t kObstacleShapeChanged = 8;


// Each component rounded to the nearest multiple of q.
Vector3 SnapToQuantum(const Vector3& v, float q);

// A capsule or oriented box that agents keep away from: cut out of the mesh
// while it carves and rests, a moving obstacle of the crowd otherwise.
class NavigationObstacle : public Behaviour
{
    GANNET_CLASS(NavigationObstacle, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    NavigationObstacle(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    // A component destroyed while registered leaves the registry first.
    void AboutToDestroy() override;
    uint32_t GetMessageMask() const override { return kNavigationObstacleMessageMask; }
    void AttachToUpdater() override { AddToManager(); }
    void DetachFromUpdater() override { RemoveFromManager(); }

    void AddToManager();
    void RemoveFromManager();
    void OnTransformChanged(uint32_t bits);
    void OnRigidBodyVelocity(const Vector3& velocity) { m_Velocity = velocity; }

    void SetShape(int32_t shape);
    void SetCenter(const Vector3& v);
    void SetHalfExtents(const Vector3& v);
    void SetRadius(float r);
    void SetHeight(float h);
    void SetCarve(bool on);
    void SetCarveWhenStill(bool on);
    void SetMoveTolerance(float value);
    void SetStillTime(float value);
    void SetVelocity(const Vector3& v) { m_Velocity = v; }
    void FitToRendererBounds();

    // dt is the time manager's frame time.
    void Update(float dt);
    Vector3 GetScaledExtents() const;
    void GetWorldFrame(Vector3& center, Vector3& axisX, Vector3& axisY, Vector3& axisZ) const;
    void GetCarveShape(CarveShape& out) const;

    int32_t GetShape() const { return m_Shape; }
    const Vector3& GetCenter() const { return m_Center; }
    const Vector3& GetHalfExtents() const { return m_HalfExtents; }
    float GetHeight() const { return 2.0f * m_HalfExtents.y; }
    bool GetCarve() const { return m_Carve != 0; }
    bool GetCarveWhenStill() const { return m_CarveWhenStill != 0; }
    float GetMoveTolerance() const { return m_MoveTolerance; }
    float GetStillTime() const { return m_StillTime; }
    const Vector3& GetVelocity() const { return m_Velocity; }
    bool IsMoving() const { return m_Moving != 0; }
    int32_t GetCarveVersion() const { return m_CarveVersion; }
    uint32_t GetChangeBits() const { return m_ChangeBits; }
    float GetStillTimer() const { return m_StillTimer; }
    // Hands out a writable reference, so whoever keeps the registry can update the index in place.
    int32_t& ManagerIndex() { return m_ManagerIndex; }
    int32_t GetManagerIndex() const { return m_ManagerIndex; }

    template <class Pass> void Transfer(Pass& pass);

    static void InitClass();

private:
    Transform* GetOwnTransform() const;
    void TakeReference();
    bool HasMovedBeyond(float d) const;
    void ConvertOlderLayout(LayoutTreeReader& pass);

    // Starts at -1, which cannot be a valid array index, so 0 stays usable as a real position.
    int32_t m_ManagerIndex = -1;
    int32_t m_Shape;
    Vector3 m_Center;
    Vector3 m_HalfExtents;
    uint8_t m_Carve;
    uint8_t m_CarveWhenStill;
    float m_MoveTolerance;
    float m_StillTime;
    Vector3 m_Velocity;
    Vector3 m_ReferencePosition;
    Quaternion m_ReferenceRotation;
    Vector3 m_ReferenceScale;
    float m_ExtentMeasure = 0.0f;
    // A new obstacle starts with its shape marked as changed, before any setter has run.
    uint32_t m_ChangeBits = kObstacleShapeChanged;
    int32_t m_Moving = 0;
    float m_StillTimer = 0.0f;
    int32_t m_CarveVersion = 0;
};

// The order of the calls is the stored layout, so fields must not be reordered without a new
// version. SetVersion has to come before IsCurrentVersion is asked.
template <class Pass> void NavigationObstacle::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kNavigationObstacleVersion);
    // Read ahead of the version branch, so ConvertOlderLayout starts with m_Shape already filled.
    TransferNavigationEnum(pass, m_Shape, "m_Shape");
    // The check is made at compile time because ConvertOlderLayout accepts just a
    // LayoutTreeReader; with a plain if, the other pass types would not compile.
    if constexpr (std::is_same_v<Pass, LayoutTreeReader>)
    {
        if (!pass.IsCurrentVersion())
        {
            // The conversion replaces the reads below; going on after it would read the current
            // layout from older data.
            ConvertOlderLayout(pass);
            return;
        }
    }
    TransferVector3(pass, m_HalfExtents, "m_HalfExtents");
    TransferField(pass, m_MoveTolerance, "m_MoveTolerance");
    TransferField(pass, m_Carve, "m_Carve");
    TransferField(pass, m_CarveWhenStill, "m_CarveWhenStill");
    // The two flags above take one byte each, so the stream is padded before the floats of
    // m_Center follow.
    pass.Align();
    TransferVector3(pass, m_Center, "m_Center");
    TransferField(pass, m_StillTime, "m_StillTime");
}
