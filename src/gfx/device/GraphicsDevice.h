#pragma once

// Device types, as plug-ins and the settings name them.
constexpr int kDeviceTypeDirect3D9 = 1;
constexpr int kDeviceTypeDirect3D11 = 2;
constexpr int kDeviceTypeNull = 4;
constexpr int kDeviceTypeOpenGL2 = 8;
constexpr int kDeviceTypeOpenGLES = 11;
constexpr int kDeviceTypeOpenGLCore = 17;
constexpr int kDeviceTypeDirect3D12 = 18;
constexpr int kDeviceTypeVulkan = 21;

// The interface every graphics back end implements.
class GraphicsDevice
{
public:
    virtual ~GraphicsDevice() = default;
    // Whether frames can be drawn now.
    virtual bool QueryReady() = 0;

    virtual int GetDeviceType() const { return kDeviceTypeNull; }
    // Drops what the device believes the API's state to be, after foreign code
    // (a native plug-in) may have changed it.
    virtual void ForgetCachedState() {}
    // Bracket calls into native plug-ins from a thread that does not own the
    // device.
    virtual void BeginPluginAccess() {}
    virtual void EndPluginAccess() {}
    // Bracket one plug-in render event.
    virtual void BeginPluginEvent() {}
    virtual void EndPluginEvent() {}
    // The API's own device object that plug-ins receive for the type; null
    // when there is none.
    virtual void* GetNativeDeviceObject(int type)
    {
        (void)type;
        return nullptr;
    }
};

// The calling thread's device; null while none was made.
GraphicsDevice* GetGraphicsDevice();
// Makes the device the calling thread's one (null clears it) and tells the
// frame loop where to ask whether it is ready.
void SetGraphicsDevice(GraphicsDevice* device);
// No device is not ready.
bool IsGraphicsDeviceReady();

// The process's main device (null while there is none).
void SetMainGraphicsDevice(GraphicsDevice* device);
GraphicsDevice* GetMainGraphicsDevice();
bool HasGraphicsDevice();
// Registers the device of the render thread, which is the calling thread (null
// unregisters it).
void SetRenderThreadGraphicsDevice(GraphicsDevice* device);
// The render thread's device when one is registered, else the main device.
GraphicsDevice* GetActiveGraphicsDevice();
// True when no render-thread device is registered or the caller is the render
// thread.
bool CurrentThreadOwnsGraphicsDevice();
