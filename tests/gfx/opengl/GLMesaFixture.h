#pragma once

// A master context on Mesa's llvmpipe (surfaceless EGL) with an initialised
// GL API, the recording table and a log capture. Without a reachable EGL
// driver the test says why and skips.

#include "RecordingGLTable.h"

#include "platform/common/CommandLine.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLContextRegistry.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "platform/gl/GLWindowSystem.h"
#include "support/LogCapture.h"
#include "support/TestCacheRoot.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

class GLMesaFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* reason = nullptr;
        if (!IsEglAvailable(&reason))
            GTEST_SKIP() << "no EGL driver can be reached here: " << (reason ? reason : "unknown");
        // Program binaries go to a cache folder of this test process.
        UseTestCacheRoot();
        StoreCommandLine(0, nullptr);
        SetGLWindowSystem(nullptr);
        ResetGLContextStateForTesting();
        api.SetCaps(&caps);
        started = true;
    }
    void TearDown() override
    {
        if (!started)
            return;
        table.Uninstall();
        DestroyGLBufferPool();
        ReturnToMasterGLContext();
        DestroyMasterGLContext();
        ResetGLContextStateForTesting();
        SetGLApi(nullptr);
        GetGLSurfaceHooks() = GLSurfaceHooks();
    }
    bool Start(int32_t level)
    {
        const int32_t achieved = CreateMasterGLContext(level);
        if (!HasMasterGLContext() || achieved != level)
            return false;
        SetCurrentGLWindowContext(GetMasterGLWindowContext());
        featureLevel = achieved;
        if (!api.Initialize(registry, featureLevel))
            return false;
        registry.SelectContext(api, GetCurrentWGLContextHandle());
        return true;
    }
    // A registry of its own for each new master context.
    void ResetRegistry()
    {
        registry.~GLContextRegistry();
        new (&registry) GLContextRegistry();
    }
    GLenum Error() { return api.gl.glGetError(); }

    GLCaps caps;
    GLApi api;
    GLContextRegistry registry;
    RecordingGLTable table;
    int32_t featureLevel = 0;
    bool started = false;
};
