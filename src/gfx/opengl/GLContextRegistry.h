#pragma once

#include "gfx/opengl/GLTypes.h"

#include <cstdint>

class GLApi;

// What each GL context of the device owns by itself: its default
// framebuffer and its default vertex array (neither is shared between contexts).
struct GLContextRecord
{
    uintptr_t tag = kNoGLContext;
    GLContextName defaultFramebuffer;
    GLContextName defaultVertexArray;
};

class GLContextRegistry
{
public:
    static constexpr int kMaxContexts = 16;

    // The record of a context, made on first sight; null when the registry is full.
    GLContextRecord* GetRecord(uintptr_t tag);
    // The context's vertex array, generated on first use when asked to.
    GLContextName GetDefaultVertexArray(GLApi& api, uintptr_t tag, bool create);
    void Forget(uintptr_t tag);

private:
    GLContextRecord m_Records[kMaxContexts];
};
