#pragma once

// Where the scene and the joints meet inside the layer: the scene calls the
// joints around each step, at the fetch and when an actor goes; the joints
// reach the Bullet side of actors and scenes through the two accessors.
// Only the layer's own sources include this.

#include "platform/physics/PhysicsLayer.h"

class btRigidBody;
class btDiscreteDynamicsWorld;

// Defined with the scene (PhysicsLayer.cpp).
btRigidBody* PhysicsLayerActorBody(PhysicsActor* actor);
btDiscreteDynamicsWorld* PhysicsLayerSceneWorld(PhysicsScene* scene);

// Defined with the joints (PhysicsJoints.cpp). The step hooks run on the
// step's task; the delivery runs inside the fetch.
void PhysicsJointsBeforeStep(PhysicsScene& scene, float elapsed);
void PhysicsJointsAfterStep(PhysicsScene& scene);
void PhysicsJointsDeliverBreaks(PhysicsScene& scene, PhysicsSimulationEventCallback* callback);
// The actor is about to be released: its joints let go of it.
void PhysicsJointsForgetActor(PhysicsActor& actor);
