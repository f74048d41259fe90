#include "gfx/opengl/OpenGLDevice.h"

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLFramebufferManager.h"

#include <new>

namespace
{

void SwitchOpenGLContext(GraphicsDevice* device, GLWindowContext* context)
{
    if (auto* gl = dynamic_cast<OpenGLDevice*>(device))
        gl->MakeWindowCurrent(context);
}

void FinishOpenGLDevice(GraphicsDevice* device)
{
    if (auto* gl = dynamic_cast<OpenGLDevice*>(device))
        gl->GetApi().Submit(1);
}

GraphicsDevice* CreateOpenGLBackend(int32_t type, uint32_t)
{
    return CreateOpenGLDevice(type);
}

} // namespace

int32_t GetDeviceTypeOfContextLevel(int32_t level)
{
    if (level == 1)
        return kDeviceTypeOpenGL2;
    if (level >= 2 && level <= 4)
        return kDeviceTypeOpenGLES;
    if (level >= 5 && level <= 12)
        return kDeviceTypeOpenGLCore;
    return 0;
}

int32_t ResolveOpenGLDeviceLevel(int32_t deviceType)
{
    const int32_t forced = GetGraphicsDeviceOptions().openGLContextLevel;
    return forced != 0 ? forced : GetContextLevelOfDeviceType(deviceType);
}

GraphicsDevice* CreateOpenGLDevice(int32_t deviceType)
{
    const int32_t level = ResolveOpenGLDeviceLevel(deviceType);
    void* memory = AllocateTagged(sizeof(OpenGLDevice), kGraphicsDeviceCategory, 16, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    OpenGLDevice* device = new (memory) OpenGLDevice();
    if (!device->Initialize(level))
    {
        device->~OpenGLDevice();
        FreeTagged(memory, kGraphicsDeviceCategory);
        return nullptr;
    }
    return device;
}

void InstallOpenGLDeviceCreators()
{
    GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
    creators.backends[kDeviceTypeOpenGL2] = &CreateOpenGLBackend;
    creators.backends[kDeviceTypeOpenGLES] = &CreateOpenGLBackend;
    creators.backends[kDeviceTypeOpenGLCore] = &CreateOpenGLBackend;
}

OpenGLDevice::OpenGLDevice()
{
    m_Api.SetStateCacheDirtyBits(&m_StateDirtyBits);
}

OpenGLDevice::~OpenGLDevice()
{
    if (m_OwnsMaster)
    {
        ReturnToMasterGLContext();
        // The pool's buffers are deleted while their context still exists.
        SetGLApi(&m_Api);
        DestroyGLBufferPool();
        GLContextHooks& hooks = GetGLContextHooks();
        if (hooks.afterPresent == &AdvanceGLBufferPoolFrame)
            hooks.afterPresent = nullptr;
    }
    if (GetGLApi() == &m_Api)
        SetGLApi(nullptr);
    if (m_OwnsMaster)
        DestroyMasterGLContext();
}

bool OpenGLDevice::Initialize(int32_t level)
{
    SetHiddenGLWindowClassName("GannetGLHiddenWindow");
    GLContextHooks& hooks = GetGLContextHooks();
    hooks.switchContext = &SwitchOpenGLContext;
    hooks.finish = &FinishOpenGLDevice;
    hooks.afterPresent = &AdvanceGLBufferPoolFrame;
    const int32_t achieved = CreateMasterGLContext(level);
    if (!HasMasterGLContext())
        return false;
    m_OwnsMaster = true;
    SetCurrentGLWindowContext(GetMasterGLWindowContext());
    ActivateGLContext(GetMasterGLWindowContext(), true);
    // The device type follows the level achieved, not a lowered feature level.
    const int32_t type = GetDeviceTypeOfContextLevel(achieved);
    if (type == 0)
        return false;
    SetDeviceType(type);
    int32_t featureLevel = achieved;
    if (!m_Api.Initialize(m_Registry, featureLevel))
        return false;
    m_Registry.SelectContext(m_Api, GetCurrentWGLContextHandle());
    return true;
}

void OpenGLDevice::MakeWindowCurrent(GLWindowContext*)
{
    if (GetGLApi() != &m_Api)
        return;
    m_Registry.SelectContext(m_Api, GetCurrentWGLContextHandle());
    if (GLFramebufferManager* framebuffers = m_Registry.GetFramebufferManager())
    {
        GLRenderSurface* color = nullptr;
        GLRenderSurface* depth = nullptr;
        framebuffers->ResetForContext(color, depth);
    }
}
