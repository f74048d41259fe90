#pragma once

#include "gfx/device/GraphicsDevice.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLContextRegistry.h"

struct GLWindowContext;

// The graphics device over OpenGL: the master context, the GL API object
// with its state cache and the registry of per-context objects.
class OpenGLDevice : public GraphicsDevice
{
public:
    OpenGLDevice();
    ~OpenGLDevice() override;

    // Makes the master context at the level (or the closest the driver
    // grants) and readies the API; false when no usable context results.
    bool Initialize(int32_t level);
    // Another context became current: re-binds the per-context state.
    void MakeWindowCurrent(GLWindowContext* context);

    GLApi& GetApi() { return m_Api; }
    GLContextRegistry& GetContextRegistry() { return m_Registry; }

private:
    GLApi m_Api;
    GLContextRegistry m_Registry;
    uint32_t m_StateDirtyBits = 0;
    bool m_OwnsMaster = false;
};

// The device type of an achieved context level (0: none).
int32_t GetDeviceTypeOfContextLevel(int32_t level);
// The level CreateOpenGLDevice asks for: the type's, unless the command line forces one.
int32_t ResolveOpenGLDeviceLevel(int32_t deviceType);
// Puts the OpenGL device into the device selection for types 8, 11 and 17.
void InstallOpenGLDeviceCreators();
