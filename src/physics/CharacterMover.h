#pragma once

#include "math/Vector3.h"
#include "physics/Collider.h"
#include "platform/physics/PhysicsControllers.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

struct AnimationMotion;
class ScriptObject;

constexpr int32_t kCharacterMoverClassId = 143;
constexpr int16_t kCharacterMoverVersion = 2;

// Stored defaults and limits.
constexpr float kMoverDefaultMinMoveDistance = 0.001f;
constexpr float kMoverDefaultSkinWidth = 0.08f;
constexpr float kMoverDefaultSlopeLimit = 45.0f;
constexpr float kMoverDefaultStepOffset = 0.3f;
constexpr float kMoverDefaultHeight = 2.0f;
constexpr float kMoverMaximumSlopeLimit = 180.0f;
// Version-1 data kept the slope limit below this.
constexpr float kMoverVersionOneSlopeLimit = 90.0f;

// Source lines of the mover's log records.
constexpr int kMoverSlopeTooSteepLine = 710;
constexpr int kMoverSlopeNegativeLine = 711;
constexpr int kMoverSkinWidthLine = 712;
constexpr int kMoverStepOffsetLine = 713;
constexpr int kMoverStepTooHighLine = 714;
constexpr int kMoverCreationFailedLine = 715;
constexpr int kMoverSetStepNegativeLine = 720;
constexpr int kMoverSetStepAboveHeightLine = 721;
constexpr int kMoverSetSkinNegativeLine = 722;
constexpr int kMoverTriggerLine = 723;

// Sent to the mover's entity once per collider a move touched; the value is a
// pointer to the ControllerHitRecord.
extern MessageDescriptor kControllerHitMessage;

// The script hit object's payload: the mover's and the touched collider's
// script objects, the contact point and normal, the move's direction and
// length, and a word 0.
struct ControllerHitRecord
{
    ScriptObject* mover = nullptr;
    ScriptObject* collider = nullptr;
    Vector3 point;
    Vector3 normal;
    Vector3 moveDirection;
    float moveLength = 0.0f;
    uint32_t reserved = 0;
    // The native sides, for native handlers.
    class CharacterMover* moverComponent = nullptr;
    Collider* colliderComponent = nullptr;
};

// What one move touched, collected by the report callback.
struct MoverHit
{
    Collider* collider = nullptr;
    Vector3 point;
    Vector3 normal;
    Vector3 moveDirection;
    float moveLength = 0.0f;
};

class CharacterMover;

// The pre-filter of every move: the mover's own shape, its own descendants,
// ignored layers and ignored collider pairs pass through.
class MoverQueryFilter final : public PhysicsQueryFilterCallback
{
public:
    explicit MoverQueryFilter(CharacterMover& mover) : m_Mover(mover) {}
    uint32_t PreFilter(const PhysicsFilterData& data, const PhysicsShape* shape, const PhysicsActor* actor,
                       uint32_t& hitFlags) override;
    uint32_t PostFilter(const PhysicsFilterData& data, const PhysicsQueryHit& hit) override;

private:
    CharacterMover& m_Mover;
};

// A capsule moved by explicit calls instead of by the simulation.
class CharacterMover : public Collider
{
    GANNET_CLASS(CharacterMover, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    CharacterMover(MemoryCategory category, int32_t creationMode);

    static void InitType();

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    template <class Pass> void Transfer(Pass& pass);

    bool SupportsMaterial() const override { return false; }
    void CreateShape(PhysicsBody* excludedBody) override;
    void DestroyShape() override;
    void RecreateShape() override;
    void SetIsTrigger(bool value) override;
    void OnTransformChanged(uint32_t flags) override;
    AABB GetWorldBounds() const override;

    uint32_t Move(const Vector3& displacement);
    bool MoveWithGravity(const Vector3& velocity);
    void ApplyAnimationMotion(AnimationMotion& motion);
    bool IsOnGround() const { return (collisionFlags & kControllerCollisionDown) != 0; }
    uint32_t GetCollisionFlags() const { return collisionFlags; }
    const Vector3& GetVelocity() const { return velocity; }
    const Vector3& GetCenter() const { return center; }
    float GetVerticalSpeed() const { return verticalSpeed; }
    float GetRadius() const { return radius; }
    float GetHeight() const { return height; }
    float GetSlopeLimit() const { return slopeLimit; }
    float GetStepOffset() const { return stepOffset; }
    float GetSkinWidth() const { return skinWidth; }
    float GetMinMoveDistance() const { return minMoveDistance; }
    void SetMinMoveDistance(float value) { minMoveDistance = value; }
    bool GetCollisionsOn() const { return collisionsOn; }
    void SetRadius(float value);
    void SetHeight(float value);
    void SetCenter(const Vector3& value);
    void SetSlopeLimit(float degrees);
    void SetStepOffset(float value);
    void SetSkinWidth(float value);
    void SetCollisionsOn(bool value);
    bool GetControllerManagerOption() const { return controllerManagerOption; }
    void SetControllerManagerOption(bool value);

    PhysicsController* GetController() const { return controller; }
    // The capsule's world radius and cylinder height.
    void ComputeWorldSize(float& outRadius, float& outHeight) const;
    Vector3 GetWorldCenter() const;
    bool ValidateParameters() const;
    // The controller went with its manager.
    void ForgetController();

private:
    // Hands the world size to the controller, which must exist.
    void ApplyWorldSizeToController();

    PhysicsController* controller = nullptr;
    MoverQueryFilter queryFilter;
    PhysicsShape* controllerShape = nullptr;
    float minMoveDistance = kMoverDefaultMinMoveDistance;
    float skinWidth = kMoverDefaultSkinWidth;
    float slopeLimit = kMoverDefaultSlopeLimit;
    float stepOffset = kMoverDefaultStepOffset;
    float height = kMoverDefaultHeight;
    float radius = 0.5f;
    Vector3 center;
    bool collisionsOn = true;
    float verticalSpeed = 0.0f;
    Vector3 velocity;
    float groundVelocity[3] = {0.0f, 0.0f, 0.0f};
    uint32_t collisionFlags = 0;
    double lastMoveTime = 0.0;
    bool controllerManagerOption = true;
    // The centre's world point the mover last wrote, to know its own moves.
    Vector3 writtenCenter;
    bool wroteCenter = false;

    friend class MoverQueryFilter;
};

// The mover module's controller manager, which follows the physics scene.
void CreateControllerManager();
void ReleaseControllerManager();
void RecreateControllerManager();
PhysicsControllerManager* GetControllerManager();

// The character-movement part: its controller manager follows the scene.
void StartCharacterMovement();
void OnCharacterMovementSceneChanged();
void ShutdownCharacterMovement();

template <class Pass> void CharacterMover::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.SetVersion(kCharacterMoverVersion);
        AlignBeforeOwnFields(pass);
        TransferField(pass, height, "m_Height");
        TransferField(pass, radius, "m_Radius");
        TransferField(pass, slopeLimit, "m_SlopeLimit");
        TransferField(pass, stepOffset, "m_StepOffset");
        TransferField(pass, skinWidth, "m_SkinWidth");
        TransferField(pass, minMoveDistance, "m_MinMoveDistance");
        TransferVector3(pass, center, "m_Center");
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersion(1) && slopeLimit > kMoverVersionOneSlopeLimit)
                slopeLimit = kMoverVersionOneSlopeLimit;
        }
    }
}
