#pragma once

#include "audio/components/SoundBehaviour.h"
#include "audio/engine/AudioManager.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

class Transform;

// The ear of the scene: once per update it hands its entity's world
// position, velocity and orientation to the engine's listener, and it hosts
// the effects of its entity's filters on the manager's listener group.
class SoundListener : public SoundBehaviour, public AudioListenerLink
{
    GANNET_CLASS(SoundListener, SoundBehaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using SoundBehaviour::SoundBehaviour;
    ~SoundListener() override;
    template <class Pass> void Transfer(Pass& pass) { Super::Transfer(pass); }

    static void InitClass();
    static void InitType() { InitClass(); }

    void Update3D();
    void AttachFilters();
    void ReleaseFilterEffects();

    const Vector3& GetPosition() const { return lastPosition; }
    const Vector3& GetVelocity() const { return velocity; }
    const Matrix4x4& GetWorldToLocal() const { return worldToLocal; }
    int32_t GetUpdatePhase() const { return updatePhase; }

    // AudioListenerLink.
    void ReleaseFilterDsps() override { ReleaseFilterEffects(); }
    void ReattachFilters() override { AttachFilters(); }
    void FixedUpdate() override;
    void Update() override;

protected:
    void AttachToUpdater() override;
    void DetachFromUpdater() override;

private:
    Transform* GetTransformComponent() const;
    void ChoosePhase();

    Vector3 lastPosition = Vector3::Zero;
    Vector3 velocity = Vector3::Zero;
    int32_t updatePhase = 0;
    Matrix4x4 worldToLocal = Matrix4x4().SetIdentity();
};
