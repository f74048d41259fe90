#pragma once

// The interface every graphics back end implements.
class GraphicsDevice
{
public:
    virtual ~GraphicsDevice() = default;
    // Whether frames can be drawn now.
    virtual bool QueryReady() = 0;
};

// The calling thread's device; null while none was made.
GraphicsDevice* GetGraphicsDevice();
// Makes the device the calling thread's one (null clears it) and tells the
// frame loop where to ask whether it is ready.
void SetGraphicsDevice(GraphicsDevice* device);
// No device is not ready.
bool IsGraphicsDeviceReady();
