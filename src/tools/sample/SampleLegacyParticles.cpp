#include "tools/sample/SampleLegacyParticles.h"

#include "gfx/materials/Material.h"
#include "particles/legacy/EllipsoidVolumeEmitter.h"
#include "particles/legacy/LegacyParticleAnimator.h"
#include "particles/legacy/LegacyParticleCollider.h"
#include "particles/legacy/LegacyParticleRenderer.h"
#include "physics/Collider.h"
#include "physics/PrimitiveColliders.h"
#include "tools/sample/SampleSceneObjects.h"

bool AddSampleLegacyParticles(WrittenObjects& made, std::vector<SceneObject*>& stored, Material& material,
                              SampleLegacyFloorCollider& floorCollider, std::string& error)
{
    const Vector3 at(kSampleLegacyEmitterPosition[0], kSampleLegacyEmitterPosition[1], kSampleLegacyEmitterPosition[2]);
    Transform* particles = AddSampleEntity(made, stored, "Legacy Particles", at);
    auto* emitter = particles ? AddSampleComponent<EllipsoidVolumeEmitter>(made, stored, *particles,
                                                                           kEllipsoidVolumeEmitterClassId)
                              : nullptr;
    auto* animator = emitter ? AddSampleComponent<LegacyParticleAnimator>(made, stored, *particles,
                                                                          kLegacyParticleAnimatorClassId)
                             : nullptr;
    auto* collider = animator ? AddSampleComponent<LegacyParticleCollider>(made, stored, *particles,
                                                                           kLegacyParticleColliderClassId)
                              : nullptr;
    auto* renderer = collider ? AddSampleComponent<LegacyParticleRenderer>(made, stored, *particles,
                                                                           kLegacyParticleRendererClassId)
                              : nullptr;
    if (!renderer)
    {
        error = "the legacy particle classes are not registered";
        return false;
    }
    // One burst from the emitter's centre, living for the whole run, thrown
    // down fast enough to lie on the floor within the first frames however
    // quickly the player runs them.
    emitter->oneShot = true;
    emitter->minEmission = emitter->maxEmission = float(kSampleLegacyBurst);
    emitter->minEnergy = emitter->maxEnergy = 1000.0f;
    emitter->minSize = emitter->maxSize = kSampleLegacyParticleSize;
    emitter->ellipsoidRadii = Vector3(0.0f, 0.0f, 0.0f);
    emitter->worldVelocity = Vector3(0.0f, -30.0f, 0.0f);
    animator->force = Vector3(0.0f, -9.8f, 0.0f);
    animator->animateColor = true;
    for (PackedColor& key : animator->colorKeys)
        key = PackedColor(kSampleLegacyColor[0], kSampleLegacyColor[1], kSampleLegacyColor[2], 255);
    collider->bounceFactor = 0.0f;
    renderer->SetMaterialCount(1);
    renderer->SetMaterialNoNotify(material.GetInstanceId(), 0);

    // A thin box without a renderer: only the collider's rays see it. The
    // collider joins its entity once the entities are activated for storing:
    // woken here, with no physics in the writer, it would only say that it
    // cannot make its actor.
    Transform* floor = AddSampleEntity(made, stored, "Legacy Particle Floor",
                                       Vector3(at.x, kSampleLegacyFloorTop - 0.05f, at.z));
    auto* box = floor ? made.Make<BoxCollider>(kBoxColliderClassId) : nullptr;
    if (!box)
    {
        error = "the box collider class is not registered";
        return false;
    }
    stored.push_back(box);
    box->SetSize(Vector3(2.0f, 0.1f, 2.0f));
    floorCollider = {floor->GetEntity(), box};
    return true;
}
