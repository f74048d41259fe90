#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>

// The motion, location and compass sensors, which this platform does not
// read: the script interface answers with these fixed values.

struct LocationRecord
{
    float latitude, longitude, altitude;
    float horizontalAccuracy, verticalAccuracy;
    float reserved;
    double timestamp;
};
static_assert(sizeof(LocationRecord) == 32);

struct CompassRecord
{
    float magneticHeading, trueHeading, headingAccuracy;
    // The fixed reading of a compass that reports nothing.
    Vector3 rawVector;
    int32_t timestamp[2];
};

// What the compass reports when it reads nothing.
inline constexpr Vector3 kCompassRestingVector{0.0f, 0.0f, 1.0f};

Vector3 GetSensorAcceleration();
Vector3 GetSensorRotationRate();
// The identity rotation.
Quaternion GetSensorAttitude();
// All zero.
LocationRecord GetSensorLocation();
// One record for the process, made on first use.
const CompassRecord& GetCompassRecord();
