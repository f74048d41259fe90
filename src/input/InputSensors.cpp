/*
 * Answers the sensor queries with constants, so calls need no set-up and no order.
 */
#include "input/InputSensors.h"

Vector3 GetSensorAcceleration()
{
    return Vector3::Zero;
}

Vector3 GetSensorRotationRate()
{
    return Vector3::Zero;
}

Quaternion GetSensorAttitude()
{
    return Quaternion();
}

LocationRecord GetSensorLocation()
{
    return LocationRecord{};
}

const CompassRecord& GetCompassRecord()
{
    // Static because the caller receives a reference, which must stay valid after the return.
    static const CompassRecord record = {0.0f, 0.0f, 0.0f, kCompassRestingVector, {0, 0}};
    return record;
}
