/*
 * Sets up 2D joint tests by putting bodies on entities and then linking them. BodyAt gives the
 * entity its pose before adding the body, and Join names the partner by instance id inside the Add
 * callback.
 */
#pragma once

#include "Physics2DTestSupport.h"
#include "physics2d/DistanceJoints2D.h"
#include "physics2d/MotorJoints2D.h"
#include "physics2d/RevoluteJoints2D.h"
#include "physics2d/SlideJoints2D.h"

#include <box2d/b2_joint.h>

// Bodies on entities at given poses, joints configured before they join.
class Joint2DTest : public Physics2DTest
{
protected:
    Entity* BodyAt(Vector2 position, int32_t motionType = kMotionDynamic, float degrees = 0.0f)
    {
        Entity* e = MakeEntity(nullptr, Vector3(position.x, position.y, 0.0f));
        if (degrees != 0.0f)
            TransformOf(e)->SetWorldRotation(EulerToQuaternion(Vector3(0.0f, 0.0f, degrees * kDegreesToRadians2D)));
        Add<Body2D>(e, [&](Body2D* b) {
            b->motionType = motionType;
            // Keeps slow or resting bodies simulated, so a step count always means that much
            // motion.
            b->sleepPolicy = kSleepNever;
        });
        return e;
    }
    static Body2D* BodyOf(Entity* e) { return e->GetComponent<Body2D>(); }
    static b2Body* B2(Entity* e) { return BodyOf(e)->GetB2Body(); }
    template <class J> J* Join(Entity* own, Entity* other)
    {
        return Join<J>(own, other, [](J*) {});
    }
    template <class J, class F> J* Join(Entity* own, Entity* other, F&& configure)
    {
        // The partner is set before configure runs, so a test can still override it; a null other
        // leaves partnerBody untouched.
        return Add<J>(own, [&](J* j) {
            if (other)
                j->partnerBody = BodyOf(other)->GetInstanceId();
            configure(j);
        });
    }
    static bool InBreakList(Joint2D* joint) { return joint->breakNode.IsInList(); }
};
