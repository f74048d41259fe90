#pragma once

#include "tools/builtin/WrittenObjects.h"

#include <string>
#include <vector>

class Component;
class Entity;
class Material;
class SceneObject;

// The sample's older-style particles: a one-shot burst of an ellipsoid emitter
// above an invisible floor box of the physics world, to the camera's upper
// right. The animator pulls the particles down and colours them green, the
// collider stops them on the floor (no bounce) and the renderer draws them
// with the particle material. They are thrown down and leave the emitter at
// once, so from the first screenshot on they lie where they came to rest.
constexpr float kSampleLegacyEmitterPosition[3] = {1.55f, 5.60f, -5.21f};
constexpr float kSampleLegacyFloorTop = 5.0f;
constexpr float kSampleLegacyParticleSize = 0.3f;
constexpr int kSampleLegacyBurst = 6;
constexpr unsigned char kSampleLegacyColor[3] = {40, 220, 60};

// The floor's collider, stored but not yet on its entity: the caller adds it
// after activating the entities for storing.
struct SampleLegacyFloorCollider
{
    Entity* entity = nullptr;
    Component* collider = nullptr;
};

// The emitter's entity and the floor's, after the other entities in stored.
// False with the reason in error.
bool AddSampleLegacyParticles(WrittenObjects& made, std::vector<SceneObject*>& stored, Material& material,
                              SampleLegacyFloorCollider& floorCollider, std::string& error);
