#pragma once

#include "support/RecordingGraphicsDevice.h"

// A recording device that keeps the override-mode flag the passes save and
// restore.
class FlagKeepingDevice : public RecordingGraphicsDevice
{
public:
    void SetDeviceFlagD(bool value) override
    {
        RecordingGraphicsDevice::SetDeviceFlagD(value);
        flag = value;
    }
    bool GetDeviceFlagD() override { return flag; }
    bool flag = false;
};
