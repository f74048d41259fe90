#pragma once

#include <box2d/b2_chain_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_polygon_shape.h>

// The solver settings the options manager pushes. The packaged library compiles
// most of its settings in; the ones it lets us decide at run time (polygon skin,
// restitution threshold, sleeping) are applied by our own code, the others are
// kept here only so that they can be stored and read back.
struct SolverSettings2D
{
    float polygonRadius;
    float velocityThreshold;
    float maxLinearCorrection;
    float maxAngularCorrection; // radians
    float maxTranslation;
    float maxTranslationSquared;
    float maxRotation; // radians
    float maxRotationSquared;
    float baumgarte;
    float toiBaumgarte;
    float timeToSleep;
    float linearSleepTolerance;
    float angularSleepTolerance; // radians
};

// The library's own values, which the defaults of the options equal.
SolverSettings2D GetLibrarySolverSettings2D();
const SolverSettings2D& GetSolverSettings2D();
// Writes the settings and brings the restitution threshold of every existing
// fixture and contact of the registered world up to date.
void SetSolverSettings2D(const SolverSettings2D& settings);

class b2World;
// The world whose fixtures and contacts follow a changed velocity threshold.
void SetSolverSettingsWorld2D(b2World* world);
// Pushes the current threshold into every fixture and live contact of world.
void ApplyVelocityThreshold2D(b2World& world);

// Shape builders that give the shape the current polygon radius as its skin
// (the library would give it its compiled value).
void SetPolygonAsBox2D(b2PolygonShape& shape, float halfWidth, float halfHeight);
void SetPolygonAsBox2D(b2PolygonShape& shape, float halfWidth, float halfHeight, const b2Vec2& centre, float angle);
bool SetPolygonPoints2D(b2PolygonShape& shape, const b2Vec2* points, int32 count);
