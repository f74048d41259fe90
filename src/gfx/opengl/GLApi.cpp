/*
 * Loads the OpenGL entry points that the current context offers into one table of function
 * pointers, then wraps the table in calls that keep a shadow of GL state and leave out calls that
 * would change nothing. Initialize comes first: it reads the version, fills and checks the table,
 * detects capabilities and builds the enum tables that the binding calls read. ResetState brings
 * GL and the shadows to one known state and turns the leaving-out on as its last step. The shadows
 * are right only while state changes go through this object, so code that calls GL directly must
 * be followed by a reset.
 */
#include "gfx/opengl/GLApi.h"

#include "platform/common/CommandLine.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLContextRegistry.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/GLStateCache.h"
#include "platform/gl/GLWindowSystem.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr uint32_t kGLLogError = 1;
// Set by Initialize and SetGLApi, and cleared by the destructor of the object it points to. It
// does not own that object.
GLApi* s_Api = nullptr;
// Where library exports are looked up: the ES library for ES contexts.
bool s_EmbeddedLibrary = false;

// One row per function of the table: where its pointer lies in GLFunctions, and from which context
// version its core name counts.
struct EntryInfo
{
    const char* name;
    size_t offset;
    // Lowest context version, as major x 10 + minor, that has the function in core; 0 means that
    // this family never loads it by its core name. A value of 43 is met by a 4.3 or 4.5 context,
    // not by 4.2.
    int16_t desktop;
    int16_t embedded;
    // An optional function may stay null without failing the load, so its callers need a
    // capability or null test of their own.
    bool optional;
};

// The entry point list is included with GL_FUNCTION defined to produce one row, so names, offsets
// and versions come from the same list. The macro is undefined afterwards so that another include
// can give it another meaning.
const EntryInfo kEntries[] = {
#define GL_FUNCTION(Result, Name, Parameters, Arguments, Desktop, Embedded, Optional)                        \
    {#Name, offsetof(GLFunctions, Name), Desktop, Embedded, Optional != 0},
#include "gfx/opengl/GLEntryPoints.h"
#undef GL_FUNCTION
};

// Returns a reference into the table, so assigning to the result stores the function pointer. The
// offset must come from offsetof on GLFunctions, and the cast relies on function pointers having
// the size of void*, as they do on platforms that load them by name.
void*& SlotAt(GLFunctions& functions, size_t offset)
{
    return *reinterpret_cast<void**>(reinterpret_cast<char*>(&functions) + offset);
}

// A name of an extension that provides a function in place of its core name.
struct Alternative
{
    // Slot to fill; a row is skipped when that slot already holds a pointer.
    size_t offset;
    const char* name;
    const char* extension;
    // Tried only when the first extension is not reported and the second one is; null when there
    // is no second choice.
    const char* secondName;
    const char* secondExtension;
};

#define GL_SLOT(Name) offsetof(GLFunctions, Name)
// These rows fill gaps only. On a context whose version already includes the function, the core
// pointer was stored before and the row does nothing.
const Alternative kAlternatives[] = {
    {GL_SLOT(glBlendEquationi), "glBlendEquationiARB", "GL_ARB_draw_buffers_blend", nullptr, nullptr},
    {GL_SLOT(glBlendEquationSeparatei), "glBlendEquationSeparateiARB", "GL_ARB_draw_buffers_blend", nullptr,
     nullptr},
    {GL_SLOT(glBlendFuncSeparatei), "glBlendFuncSeparateiARB", "GL_ARB_draw_buffers_blend", nullptr, nullptr},
    {GL_SLOT(glTexImage3D), "glTexImage3DOES", "GL_OES_texture_3D", nullptr, nullptr},
    {GL_SLOT(glTexSubImage3D), "glTexSubImage3DOES", "GL_OES_texture_3D", nullptr, nullptr},
    {GL_SLOT(glTexStorage2D), "glTexStorage2DEXT", "GL_EXT_texture_storage", nullptr, nullptr},
    {GL_SLOT(glTexStorage3D), "glTexStorage3DEXT", "GL_EXT_texture_storage", nullptr, nullptr},
    {GL_SLOT(glCopyImageSubData), "glCopyImageSubDataEXT", "GL_EXT_copy_image", "glCopyImageSubDataOES",
     "GL_OES_copy_image"},
    {GL_SLOT(glTexPageCommitment), "glTexPageCommitmentARB", "GL_ARB_sparse_texture",
     "glTexPageCommitmentEXT", "GL_EXT_sparse_texture"},
    {GL_SLOT(glMapBufferRange), "glMapBufferRangeEXT", "GL_EXT_map_buffer_range", nullptr, nullptr},
    {GL_SLOT(glFlushMappedBufferRange), "glFlushMappedBufferRangeEXT", "GL_EXT_map_buffer_range", nullptr,
     nullptr},
    {GL_SLOT(glUnmapBuffer), "glUnmapBufferOES", "GL_EXT_map_buffer_range", "glUnmapBufferOES",
     "GL_OES_mapbuffer"},
    {GL_SLOT(glGenVertexArrays), "glGenVertexArraysOES", "GL_OES_vertex_array_object", nullptr, nullptr},
    {GL_SLOT(glDeleteVertexArrays), "glDeleteVertexArraysOES", "GL_OES_vertex_array_object", nullptr,
     nullptr},
    {GL_SLOT(glBindVertexArray), "glBindVertexArrayOES", "GL_OES_vertex_array_object", nullptr, nullptr},
    {GL_SLOT(glIsVertexArray), "glIsVertexArrayOES", "GL_OES_vertex_array_object", nullptr, nullptr},
    {GL_SLOT(glDrawElementsBaseVertex), "glDrawElementsBaseVertexEXT", "GL_EXT_draw_elements_base_vertex",
     "glDrawElementsBaseVertexOES", "GL_OES_draw_elements_base_vertex"},
    {GL_SLOT(glDrawElementsInstancedBaseVertex), "glDrawElementsInstancedBaseVertexEXT",
     "GL_EXT_draw_elements_base_vertex", "glDrawElementsInstancedBaseVertexOES",
     "GL_OES_draw_elements_base_vertex"},
    {GL_SLOT(glPatchParameteri), "glPatchParameteriEXT", "GL_EXT_tessellation_shader", "glPatchParameteriOES",
     "GL_OES_tessellation_shader"},
    {GL_SLOT(glBlitFramebuffer), "glBlitFramebufferNV", "GL_NV_framebuffer_blit", nullptr, nullptr},
    {GL_SLOT(glReadBuffer), "glReadBufferNV", "GL_NV_read_buffer", nullptr, nullptr},
    {GL_SLOT(glDrawBuffers), "glDrawBuffersEXT", "GL_EXT_draw_buffers", "glDrawBuffersNV",
     "GL_NV_draw_buffers"},
    {GL_SLOT(glInvalidateFramebuffer), "glDiscardFramebufferEXT", "GL_EXT_discard_framebuffer", nullptr,
     nullptr},
    {GL_SLOT(glGetProgramBinary), "glGetProgramBinaryOES", "GL_OES_get_program_binary", nullptr, nullptr},
    {GL_SLOT(glProgramBinary), "glProgramBinaryOES", "GL_OES_get_program_binary", nullptr, nullptr},
};

// Desktop extensions that bring core functions under their core names to an
// older context (the capability rows count these extensions in place of the
// version, so their functions must be there when the row is set).
#define GL_CORE_EXTENSION(Name, Extension) {GL_SLOT(Name), #Name, Extension, nullptr, nullptr}
// Name and slot are the same in these rows; what they add is the extension test. For example, a
// 3.2 context that reports GL_ARB_sampler_objects gets glGenSamplers here if the version rule of
// the main list passed it over.
const Alternative kCoreExtensionNames[] = {
    GL_CORE_EXTENSION(glGenSamplers, "GL_ARB_sampler_objects"),
    GL_CORE_EXTENSION(glDeleteSamplers, "GL_ARB_sampler_objects"),
    GL_CORE_EXTENSION(glBindSampler, "GL_ARB_sampler_objects"),
    GL_CORE_EXTENSION(glSamplerParameteri, "GL_ARB_sampler_objects"),
    GL_CORE_EXTENSION(glSamplerParameterf, "GL_ARB_sampler_objects"),
    GL_CORE_EXTENSION(glTexStorage2D, "GL_ARB_texture_storage"),
    GL_CORE_EXTENSION(glTexStorage3D, "GL_ARB_texture_storage"),
    GL_CORE_EXTENSION(glCopyImageSubData, "GL_ARB_copy_image"),
    GL_CORE_EXTENSION(glBindImageTexture, "GL_ARB_shader_image_load_store"),
    GL_CORE_EXTENSION(glMemoryBarrier, "GL_ARB_shader_image_load_store"),
    GL_CORE_EXTENSION(glMapBufferRange, "GL_ARB_map_buffer_range"),
    GL_CORE_EXTENSION(glFlushMappedBufferRange, "GL_ARB_map_buffer_range"),
    GL_CORE_EXTENSION(glDrawArraysIndirect, "GL_ARB_draw_indirect"),
    GL_CORE_EXTENSION(glDrawElementsIndirect, "GL_ARB_draw_indirect"),
    GL_CORE_EXTENSION(glDrawElementsBaseVertex, "GL_ARB_draw_elements_base_vertex"),
    GL_CORE_EXTENSION(glDrawElementsInstancedBaseVertex, "GL_ARB_draw_elements_base_vertex"),
    GL_CORE_EXTENSION(glPatchParameteri, "GL_ARB_tessellation_shader"),
    GL_CORE_EXTENSION(glDispatchCompute, "GL_ARB_compute_shader"),
    GL_CORE_EXTENSION(glDispatchComputeIndirect, "GL_ARB_compute_shader"),
    GL_CORE_EXTENSION(glGenFramebuffers, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glBindFramebuffer, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glDeleteFramebuffers, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glCheckFramebufferStatus, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glGetFramebufferAttachmentParameteriv, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glFramebufferTexture2D, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glFramebufferTextureLayer, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glFramebufferRenderbuffer, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glGenRenderbuffers, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glDeleteRenderbuffers, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glBindRenderbuffer, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glRenderbufferStorage, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glRenderbufferStorageMultisample, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glBlitFramebuffer, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glGenerateMipmap, "GL_ARB_framebuffer_object"),
    GL_CORE_EXTENSION(glInvalidateFramebuffer, "GL_ARB_invalidate_subdata"),
    GL_CORE_EXTENSION(glGetUniformBlockIndex, "GL_ARB_uniform_buffer_object"),
    GL_CORE_EXTENSION(glUniformBlockBinding, "GL_ARB_uniform_buffer_object"),
    GL_CORE_EXTENSION(glGetActiveUniformBlockiv, "GL_ARB_uniform_buffer_object"),
    GL_CORE_EXTENSION(glGetActiveUniformBlockName, "GL_ARB_uniform_buffer_object"),
    GL_CORE_EXTENSION(glGetActiveUniformsiv, "GL_ARB_uniform_buffer_object"),
    GL_CORE_EXTENSION(glBindBufferBase, "GL_ARB_uniform_buffer_object"),
    GL_CORE_EXTENSION(glProgramParameteri, "GL_ARB_get_program_binary"),
    GL_CORE_EXTENSION(glGetProgramBinary, "GL_ARB_get_program_binary"),
    GL_CORE_EXTENSION(glProgramBinary, "GL_ARB_get_program_binary"),
};
#undef GL_CORE_EXTENSION

// The debug-output functions: the suffixed names of embedded contexts.
const Alternative kDebugAlternatives[] = {
    {GL_SLOT(glDebugMessageControl), "glDebugMessageControlKHR", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glDebugMessageCallback), "glDebugMessageCallbackKHR", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glDebugMessageInsert), "glDebugMessageInsertKHR", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glObjectLabel), "glObjectLabelKHR", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glGetObjectLabel), "glGetObjectLabelKHR", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glPushDebugGroup), "glPushDebugGroupKHR", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glPopDebugGroup), "glPopDebugGroupKHR", "GL_KHR_debug", nullptr, nullptr},
};
// On desktop contexts GL_KHR_debug defines its functions without a suffix, so these rows differ
// from the ones above only in the names looked up.
const Alternative kDesktopDebug[] = {
    {GL_SLOT(glDebugMessageControl), "glDebugMessageControl", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glDebugMessageCallback), "glDebugMessageCallback", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glDebugMessageInsert), "glDebugMessageInsert", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glObjectLabel), "glObjectLabel", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glGetObjectLabel), "glGetObjectLabel", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glPushDebugGroup), "glPushDebugGroup", "GL_KHR_debug", nullptr, nullptr},
    {GL_SLOT(glPopDebugGroup), "glPopDebugGroup", "GL_KHR_debug", nullptr, nullptr},
};
// Looked up for both families, since the rows depend on the reported extension alone.
const Alternative kMarkerAlternatives[] = {
    {GL_SLOT(glLabelObjectEXT), "glLabelObjectEXT", "GL_EXT_debug_label", nullptr, nullptr},
    {GL_SLOT(glGetObjectLabelEXT), "glGetObjectLabelEXT", "GL_EXT_debug_label", nullptr, nullptr},
    {GL_SLOT(glInsertEventMarkerEXT), "glInsertEventMarkerEXT", "GL_EXT_debug_marker", nullptr, nullptr},
    {GL_SLOT(glPushGroupMarkerEXT), "glPushGroupMarkerEXT", "GL_EXT_debug_marker", nullptr, nullptr},
    {GL_SLOT(glPopGroupMarkerEXT), "glPopGroupMarkerEXT", "GL_EXT_debug_marker", nullptr, nullptr},
};
// Lets embedded contexts with the timer query extension use the same query slots as desktop ones.
// Slots that the version rule has filled stay as they are.
const Alternative kQueryAlternatives[] = {
    {GL_SLOT(glGenQueries), "glGenQueriesEXT", "GL_EXT_disjoint_timer_query", nullptr, nullptr},
    {GL_SLOT(glDeleteQueries), "glDeleteQueriesEXT", "GL_EXT_disjoint_timer_query", nullptr, nullptr},
    {GL_SLOT(glBeginQuery), "glBeginQueryEXT", "GL_EXT_disjoint_timer_query", nullptr, nullptr},
    {GL_SLOT(glEndQuery), "glEndQueryEXT", "GL_EXT_disjoint_timer_query", nullptr, nullptr},
    {GL_SLOT(glGetQueryObjectui64v), "glGetQueryObjectui64vEXT", "GL_EXT_disjoint_timer_query", nullptr,
     nullptr},
};
#undef GL_SLOT

// The GL version (major x 10 + minor) a level asks for.
int32_t LevelVersion(int32_t level)
{
    // Indexed by level: level 1 gives 20, level 6 gives 33, level 12 gives 45. Level 0 and values
    // outside the table give 0, which as a required version demands nothing.
    static const int32_t kVersions[13] = {0, 20, 30, 31, 31, 32, 33, 40, 41, 42, 43, 44, 45};
    return level >= 0 && level <= 12 ? kVersions[level] : 0;
}

// "OpenGL ES 3.2 Mesa" or "4.5 (Core Profile) Mesa".
bool ParseVersion(const char* text, bool& embedded, int32_t& version)
{
    // glGetString returns null when no context is current, so this is an expected way to fail.
    if (!text)
        return false;
    // OpenGL ES requires its version text to begin with these nine characters, while desktop text
    // begins with the number itself.
    embedded = std::strncmp(text, "OpenGL ES", 9) == 0;
    const char* p = text;
    // Skip to the first digit: "OpenGL ES 3.2 Mesa" is read from "3.2 Mesa" and gives 32. If there
    // is no digit, p stops at the terminator and sscanf reads nothing.
    while (*p && (*p < '0' || *p > '9'))
        ++p;
    int major = 0, minor = 0;
    // One number is enough; a missing minor part stays 0, so "3" gives 30. The outputs major x 10
    // + minor stay in order as long as the minor number has one digit.
    if (std::sscanf(p, "%d.%d", &major, &minor) < 1)
        return false;
    version = major * 10 + minor;
    return true;
}

// The rebinding work-around.
void (*s_RealBindBuffer)(GLenum, GLuint) = nullptr;
// The name last bound to the array target through the hook, which the hook binds again after each
// element array bind.
GLuint s_RememberedArrayBuffer = 0;

} // namespace

// Null before the first Initialize or SetGLApi, and again after the current object is destroyed.
GLApi* GetGLApi()
{
    return s_Api;
}

// Stores the pointer only; the caller keeps ownership. Passing null leaves GetGLApi without an
// object.
void SetGLApi(GLApi* api)
{
    s_Api = api;
}

// Asks the window system first and falls back to the exports of the GL library. Both are needed:
// on Windows, wglGetProcAddress gives no address for the OpenGL 1.1 functions, which the library
// exports directly. A null result means that neither source has the name, or that there is no
// window system.
void* ResolveGLEntryPoint(const char* name)
{
    GLWindowSystem* system = GetGLWindowSystem();
    if (!system)
        return nullptr;
    void* address = system->GetProcAddress(name);
    return address ? address : system->GetLibraryExport(name, s_EmbeddedLibrary);
}

// Stands in for glBindBuffer in the table and passes each call on. After an element array bind it
// repeats the last array buffer bind: binding array 5 and then element 9 reaches GL as array 5,
// element 9, array 5. Other targets are passed on and not remembered.
void RebindArrayBufferHook(GLenum target, GLuint buffer)
{
    s_RealBindBuffer(target, buffer);
    if (target == gl::kElementArrayBuffer)
        s_RealBindBuffer(gl::kArrayBuffer, s_RememberedArrayBuffer);
    else if (target == gl::kArrayBuffer)
        s_RememberedArrayBuffer = buffer;
}

// Puts the hook into the table and keeps the pointer it replaces. A second call must return early:
// it would otherwise save the hook as the real function, and the hook would then call itself
// without end.
void InstallRebindArrayBufferHook(GLApi& api)
{
    if (api.gl.glBindBuffer == &RebindArrayBufferHook)
        return;
    s_RealBindBuffer = api.gl.glBindBuffer;
    s_RememberedArrayBuffer = 0;
    api.gl.glBindBuffer = &RebindArrayBufferHook;
}

// Called by ResetState, where array bindings return to 0, so the hook does not bring back a buffer
// from before the reset.
void ForgetRebindArrayBuffer()
{
    s_RememberedArrayBuffer = 0;
}

// Builds the object without calling GL, so no context has to be current yet. The entry points stay
// unset until Initialize.
GLApi::GLApi()
{
    m_OwnedTables = NewTagged<GLEnumTables>(MemoryCategory::Default);
    // The working pointers are kept apart from the owning ones; the destructor deletes only
    // through the owning pair.
    m_Tables = m_OwnedTables;
    m_OwnedDebug = NewTagged<GLDebugOutput>(MemoryCategory::Default);
    if (m_OwnedDebug)
        m_OwnedDebug->api = this;
    m_Debug = m_OwnedDebug;
    m_Caps = &GetGLCaps();
    m_Framebuffers[0] = m_Framebuffers[1] = {0, uintptr_t(-1)};
    for (int i = 0; i < kGLTextureUnits; ++i)
        m_TextureKinds[i] = kGLTextureKind2D;
    // ResetState records the thread again, so the value names the thread of the last reset once
    // there has been one.
    m_ResetThread = std::this_thread::get_id();
}

// The global pointer is cleared only if it still names this object, so destroying an old object
// after a new one was set leaves the new one in place.
GLApi::~GLApi()
{
    if (s_Api == this)
        s_Api = nullptr;
    DeleteTagged(m_OwnedTables, MemoryCategory::Default);
    DeleteTagged(m_OwnedDebug, MemoryCategory::Default);
}

// The tag is what NameInContext compares object names against. The value for no context is refused
// and the old tag kept.
bool GLApi::SetContextTag(uintptr_t tag)
{
    if (tag == kNoGLContext)
        return false;
    m_ContextTag = tag;
    return true;
}

// The order matters. The entry points come first because detection queries GL through them; the
// enum tables are built from the detected capabilities. False means that LoadEntryPoints found no
// version or lacks a required function; detection and the tables are then skipped, and the global
// pointer still names this object until it is destroyed or SetGLApi replaces it.
bool GLApi::Initialize(GLContextRegistry& registry, int32_t& level)
{
    (void)registry;
    m_ContextTag = GetCurrentWGLContextHandle();
    s_Api = this;
    m_Caps->level = level;
    if (!LoadEntryPoints(level))
        return false;
    DetectGLCapabilities(*this, *m_Caps, level);
    m_Level = level;
    m_Tables->Build(*m_Caps, level);
    // The hook must go in after LoadEntryPoints, which starts from an empty table and would drop
    // it.
    if (m_Caps->arrayBufferRebindWorkaround)
    {
        InstallRebindArrayBufferHook(*this);
        m_RebindHookInstalled = true;
    }
    return true;
}

// Fills the table in passes, each later one mostly filling slots that are still null: core names
// by version, extension names, multisample variants, then debug, marker and query names. At the
// end it checks that what the level needs is there. Calling it again starts over from an empty
// table.
bool GLApi::LoadEntryPoints(int32_t level)
{
    // HasExtension picks its way of asking by m_Level, and it is used further down, so the level
    // is set before anything else.
    m_Level = level;
    // Null slots are how the later passes see what is still to be found, so pointers from an
    // earlier context must not survive here.
    gl = GLFunctions();
    // The version decides which core names count; the queries come first.
    gl.glGetString = reinterpret_cast<decltype(gl.glGetString)>(ResolveGLEntryPoint("glGetString"));
    bool embedded = false;
    int32_t version = 0;
    if (!gl.glGetString ||
        !ParseVersion(reinterpret_cast<const char*>(gl.glGetString(gl::kVersion)), embedded, version))
    {
        LogMessage("The GL context reports no version", 0, __FILE__, __LINE__, kGLLogError);
        return false;
    }
    // Set before the main loop, because from here on the fallback lookup has to search the library
    // of the right family.
    s_EmbeddedLibrary = embedded;
    m_Caps->embedded = embedded;
    m_Caps->majorVersion = version / 10;
    m_Caps->minorVersion = version % 10;

    for (const EntryInfo& entry : kEntries)
    {
        // The version decides, not the lookup: some platforms return an address even for functions
        // the context does not support, so a pointer alone proves nothing. On a 3.1 embedded
        // context (31), a function that is core from 32 is left null here and can still come from
        // an extension.
        const int32_t core = embedded ? entry.embedded : entry.desktop;
        if (core != 0 && version >= core)
            SlotAt(gl, entry.offset) = ResolveGLEntryPoint(entry.name);
    }

    // Walks a list in order and leaves filled slots alone, so an earlier row or pass wins over a
    // later one.
    auto tryAlternatives = [this](const Alternative* list, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const Alternative& alternative = list[i];
            void*& slot = SlotAt(gl, alternative.offset);
            if (slot)
                continue;
            // The extension must be reported before its name is looked up. If the first extension
            // is reported, the second name is not tried, even when the first lookup returns null.
            if (HasExtension(alternative.extension))
                slot = ResolveGLEntryPoint(alternative.name);
            else if (alternative.secondExtension && HasExtension(alternative.secondExtension))
                slot = ResolveGLEntryPoint(alternative.secondName);
        }
    };
    tryAlternatives(kAlternatives, std::size(kAlternatives));
    // The ARB extensions of this list exist for desktop contexts only.
    if (!embedded)
        tryAlternatives(kCoreExtensionNames, std::size(kCoreExtensionNames));

    // Multisampled storage: the render-to-texture name wins over the core
    // one; then the older vendor names while none is found.
    if (HasExtension("GL_EXT_multisampled_render_to_texture"))
    {
        // Replaces the core pointer only when the lookup succeeds, so a failed lookup keeps a
        // usable core function.
        if (void* address = ResolveGLEntryPoint("glRenderbufferStorageMultisampleEXT"))
            gl.glRenderbufferStorageMultisample =
                reinterpret_cast<decltype(gl.glRenderbufferStorageMultisample)>(address);
        gl.glFramebufferTexture2DMultisample =
            reinterpret_cast<decltype(gl.glFramebufferTexture2DMultisample)>(
                ResolveGLEntryPoint("glFramebufferTexture2DMultisampleEXT"));
    }
    // The IMG names are used only for slots that are still null here, so both the EXT and the core
    // pointer take precedence.
    const bool img = HasExtension("GL_IMG_multisampled_render_to_texture");
    if (!gl.glRenderbufferStorageMultisample && img)
        gl.glRenderbufferStorageMultisample = reinterpret_cast<decltype(gl.glRenderbufferStorageMultisample)>(
            ResolveGLEntryPoint("glRenderbufferStorageMultisampleIMG"));
    if (!gl.glFramebufferTexture2DMultisample && img)
        gl.glFramebufferTexture2DMultisample =
            reinterpret_cast<decltype(gl.glFramebufferTexture2DMultisample)>(
                ResolveGLEntryPoint("glFramebufferTexture2DMultisampleIMG"));
    if (!gl.glRenderbufferStorageMultisample)
    {
        // The first reported extension decides, in this order: APPLE, ANGLE, NV. With none of them
        // the name is null and the slot stays empty.
        const char* name =
            HasExtension("GL_APPLE_framebuffer_multisample")   ? "glRenderbufferStorageMultisampleAPPLE"
            : HasExtension("GL_ANGLE_framebuffer_multisample") ? "glRenderbufferStorageMultisampleANGLE"
            : HasExtension("GL_NV_framebuffer_multisample")    ? "glRenderbufferStorageMultisampleNV"
                                                               : nullptr;
        if (name)
            gl.glRenderbufferStorageMultisample =
                reinterpret_cast<decltype(gl.glRenderbufferStorageMultisample)>(ResolveGLEntryPoint(name));
    }

    // The suffixed or plain debug names are chosen by the requested level, not by the family read
    // from the version text.
    if (IsEmbeddedContextLevel(level))
        tryAlternatives(kDebugAlternatives, std::size(kDebugAlternatives));
    else
        tryAlternatives(kDesktopDebug, std::size(kDesktopDebug));
    tryAlternatives(kMarkerAlternatives, std::size(kMarkerAlternatives));
    tryAlternatives(kQueryAlternatives, std::size(kQueryAlternatives));

    // What the level requires is called without a test: refuse the device
    // when any of it is missing.
    const bool familyMatches = embedded ? IsEmbeddedContextLevel(level) : IsDesktopContextLevel(level);
    const int32_t required = familyMatches ? std::min(LevelVersion(level), version) : version;
    bool complete = true;
    for (const EntryInfo& entry : kEntries)
    {
        const int32_t core = embedded ? entry.embedded : entry.desktop;
        // A slot filled from an extension counts as present just like a core one. Entries that are
        // optional, not core in this family or newer than the required version are passed over.
        if (entry.optional || core == 0 || core > required || SlotAt(gl, entry.offset))
            continue;
        char text[160];
        std::snprintf(text, sizeof(text), "The GL context lacks %s, which its level %d requires", entry.name,
                      int(level));
        LogMessage(text, 0, __FILE__, __LINE__, kGLLogError);
        // The loop goes on after a miss, so the log names each missing function and not just the
        // first.
        complete = false;
    }
    return complete;
}

// Compares whole names, case included. The command line option makes the answer false for
// everything, which also keeps LoadEntryPoints from using extension names. Outside level 1 each
// call walks the context's list again, so results are better kept than asked for repeatedly.
bool GLApi::HasExtension(const char* name) const
{
    if (HasCommandLineOption(kOptionGLNoExtensions) || !name || !gl.glGetString)
        return false;
    if (m_Level == 1)
    {
        // Level 1 reads the single string with all names. Core profiles from 3.0 on no longer
        // accept that query, hence the indexed way below for the other levels.
        const char* list = reinterpret_cast<const char*>(gl.glGetString(gl::kExtensions));
        if (!list)
            return false;
        const size_t length = std::strlen(name);
        // A hit must end at a space or at the end of the text: searching "GL_EXT_texture" also
        // finds "GL_EXT_texture_storage", where the next character is an underscore. The search
        // then goes on one character further.
        for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name))
            if (p[length] == ' ' || p[length] == '\0')
                return true;
        return false;
    }
    if (!gl.glGetIntegerv || !gl.glGetStringi)
        return false;
    // Starts at 0 so that a failed query leaves an empty list and the answer is false.
    GLint count = 0;
    gl.glGetIntegerv(gl::kNumExtensions, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const char* extension = reinterpret_cast<const char*>(gl.glGetStringi(gl::kExtensions, GLuint(i)));
        if (extension && std::strcmp(extension, name) == 0)
            return true;
    }
    return false;
}

// Returns the names in one string, separated by spaces. At level 1 it is the driver's own text; at
// other levels a space goes before each name, so the result starts with one. Unlike HasExtension,
// it does not look at the command line option.
String GLApi::GetExtensionList() const
{
    String list;
    if (!gl.glGetString)
        return list;
    if (m_Level == 1)
    {
        const char* text = reinterpret_cast<const char*>(gl.glGetString(gl::kExtensions));
        if (text)
            list = text;
        return list;
    }
    if (!gl.glGetIntegerv || !gl.glGetStringi)
        return list;
    GLint count = 0;
    gl.glGetIntegerv(gl::kNumExtensions, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const char* extension = reinterpret_cast<const char*>(gl.glGetStringi(gl::kExtensions, GLuint(i)));
        list.push_back(' ');
        if (extension)
            list.Append(extension, std::strlen(extension));
    }
    return list;
}

// The index counts from the vendor enum, whose neighbors follow in sequence: 0 is the vendor, 1
// the renderer, 2 the version. Null before the entry points are loaded.
const char* GLApi::GetString(int32_t index) const
{
    return gl.glGetString ? reinterpret_cast<const char*>(gl.glGetString(gl::kVendor + GLenum(index)))
                          : nullptr;
}

// For queries that return one value; one with several, such as the viewport with four, would write
// past the local variable. The result is 0 when GL rejects the name and writes nothing.
GLint GLApi::GetInteger(GLenum name) const
{
    GLint value = 0;
    gl.glGetIntegerv(name, &value);
    return value;
}

// ---- capabilities and fixed-function state ------------------------------------------------------

void GLApi::Enable(int32_t index)
{
    // One bit per capability index, so an index must be from 0 to 31. With caching off the call
    // always reaches GL but the bit is still recorded, which is how ResetState brings shadow and
    // GL together.
    const uint32_t bit = 1u << index;
    if (m_Caching && (m_Enabled & bit))
        return;
    m_Enabled |= bit;
    gl.glEnable(GetGLCapability(index));
}

void GLApi::Disable(int32_t index)
{
    const uint32_t bit = 1u << index;
    if (m_Caching && !(m_Enabled & bit))
        return;
    m_Enabled &= ~bit;
    gl.glDisable(GetGLCapability(index));
}

// Mode 0 turns culling off, 1 culls front faces and 2 back faces. Going through Enable and Disable
// keeps the capability bits right along with m_CullMode.
void GLApi::SetCullMode(int32_t mode)
{
    if (m_Caching && mode == m_CullMode)
        return;
    m_CullMode = mode;
    if (mode == 0)
        Disable(kGLCapCullFace);
    else if (mode == 1 || mode == 2)
    {
        gl.glCullFace(mode == 1 ? gl::kFront : gl::kBack);
        Enable(kGLCapCullFace);
    }
}

// Bit 3 is red, bit 2 green, bit 1 blue and bit 0 alpha: 8 writes red only, 15 all four. There is
// no shadow for this mask, so each call reaches GL.
void GLApi::SetColorMask(uint32_t mask)
{
    gl.glColorMask((mask >> 3) & 1, (mask >> 2) & 1, (mask >> 1) & 1, mask & 1);
}

void GLApi::SetStencilState(const StencilStateGL& state, GLint reference)
{
    static_assert(sizeof(state.description) == sizeof(m_StencilDescription), "stencil description size");
    // Only the description and the reference are compared, so the translated front and back values
    // must follow from the description. Since memcmp reads whole bytes, a difference in padding
    // costs a repeated set of calls but never a missed change. m_StencilKnown takes the place of
    // m_Caching here; ResetState clears it, so the first state after a reset is sent in full.
    if (m_StencilKnown && reference == m_StencilReference &&
        std::memcmp(&state.description, m_StencilDescription, sizeof(m_StencilDescription)) == 0)
        return;
    m_StencilKnown = true;
    m_StencilReference = reference;
    std::memcpy(m_StencilDescription, &state.description, sizeof(m_StencilDescription));
    const StencilStateDescription& d = state.description;
    if (d.enabled)
        Enable(kGLCapStencilTest);
    else
        Disable(kGLCapStencilTest);
    gl.glStencilFuncSeparate(gl::kFront, state.front.function, reference, d.readMask);
    gl.glStencilOpSeparate(gl::kFront, state.front.fail, state.front.depthFail, state.front.pass);
    gl.glStencilFuncSeparate(gl::kBack, state.back.function, reference, d.readMask);
    gl.glStencilOpSeparate(gl::kBack, state.back.fail, state.back.depthFail, state.back.pass);
    gl.glStencilMask(d.writeMask);
}

// Does nothing on contexts without polygon modes, such as embedded ones, where glPolygonMode is
// not part of core. The offset for lines is switched together with the mode.
void GLApi::SetWireframe(bool on)
{
    if (!m_Caps->polygonModes || (m_Caching && on == m_Wireframe))
        return;
    m_Wireframe = on;
    if (on)
    {
        Enable(kGLCapPolygonOffsetLine);
        gl.glPolygonMode(gl::kFrontAndBack, gl::kLine);
    }
    else
    {
        Disable(kGLCapPolygonOffsetLine);
        gl.glPolygonMode(gl::kFrontAndBack, gl::kFill);
    }
}

// ResetState stores -1, which matches no valid count, so the first call after it reaches GL.
void GLApi::SetPatchVertices(GLint count)
{
    if (m_Caching && count == m_PatchVertices)
        return;
    m_PatchVertices = count;
    gl.glPatchParameteri(gl::kPatchVertices, count);
}

// ---- bindings ----------------------------------------------------------------------------------

void GLApi::SetActiveTextureUnit(int32_t unit)
{
    if (m_Caching && unit == m_ActiveUnit)
        return;
    m_ActiveUnit = unit;
    gl.glActiveTexture(gl::kTexture0 + GLenum(unit));
}

// Records one name and one kind per unit. Both must match to skip the call, because GL keeps a
// separate binding for each target of a unit.
void GLApi::BindTextureToCurrentUnit(GLuint name, int32_t kind)
{
    // The unit comes from SetActiveTextureUnit, which does not check it; units without a shadow
    // entry are dropped here.
    const int32_t unit = m_ActiveUnit;
    if (unit < 0 || unit >= kGLTextureUnits)
        return;
    // A kind the context lacks never reaches GL.
    const uintptr_t target = m_Tables->GetTarget(kind);
    if (kind < kGLTextureKind2D || target == kNoGLTarget)
        return;
    if (m_Caching && m_TextureNames[unit] == name && m_TextureKinds[unit] == kind)
        return;
    m_TextureNames[unit] = name;
    m_TextureKinds[unit] = kind;
    gl.glBindTexture(GLenum(target), name);
}

// Selecting the unit comes first, since glBindTexture acts on the active one. The active unit
// stays changed afterwards.
void GLApi::BindTextureToUnit(int32_t unit, GLuint name, int32_t kind)
{
    SetActiveTextureUnit(unit);
    BindTextureToCurrentUnit(name, kind);
}

// The unit indexes the shadow array directly, so the caller must keep it below kGLTextureUnits.
void GLApi::BindSampler(int32_t unit, GLuint sampler)
{
    if (m_Caching && m_Samplers[unit] == sampler)
        return;
    m_Samplers[unit] = sampler;
    gl.glBindSampler(GLuint(unit), sampler);
}

// For target indices below kGLPlainBufferTargets; the caller checks, as BindBufferTarget does
// before it calls here.
void GLApi::BindPlainBuffer(int32_t targetIndex, GLuint buffer)
{
    if (m_Caching && m_PlainBuffers[targetIndex] == buffer)
        return;
    m_PlainBuffers[targetIndex] = buffer;
    gl.glBindBuffer(m_Tables->GetBufferTarget(targetIndex), buffer);
}

// Binds a buffer for access and returns the GL target it ended on. The caller has to use that
// target for its following calls, because without distinct buffer targets the requested index is
// replaced by the generic one.
GLenum GLApi::BindBufferTarget(GLuint buffer, int32_t targetIndex)
{
    if (!m_Caps->distinctBufferTargets)
        targetIndex = m_Caps->genericBufferTarget;
    const GLenum target = m_Tables->GetBufferTarget(targetIndex);
    if (targetIndex < kGLPlainBufferTargets)
    {
        BindPlainBuffer(targetIndex, buffer);
        return target;
    }
    // Targets past the plain ones have shadows of their own, counted from 0: index
    // kGLPlainBufferTargets + 1 uses entry 1.
    GLuint& shadow = m_GenericBuffers[(targetIndex - kGLPlainBufferTargets) & 3];
    if (m_Caching && shadow == buffer)
        return target;
    shadow = buffer;
    gl.glBindBuffer(target, buffer);
    return target;
}

// The element array binding belongs to the vertex array object in GL, so a real change is also
// reported through m_DirtyBits when such a mask is attached. A skipped bind sets no bit.
// BindPlainBuffer does not report it.
void GLApi::BindElementArrayBuffer(GLuint buffer)
{
    if (m_Caching && m_PlainBuffers[kGLBufferElementArray] == buffer)
        return;
    m_PlainBuffers[kGLBufferElementArray] = buffer;
    gl.glBindBuffer(gl::kElementArrayBuffer, buffer);
    if (m_DirtyBits)
        *m_DirtyBits |= kGLStateDirtyElementArray;
}

// Shared by the four indexed binding calls below. Each passes its own shadow array with the length
// of that array as count; a point at or past it is dropped without a GL call.
void GLApi::BindIndexed(GLenum target, GLuint* shadow, int32_t count, GLuint point, GLuint buffer)
{
    if (int32_t(point) >= count)
        return;
    if (m_Caching && shadow[point] == buffer)
        return;
    shadow[point] = buffer;
    gl.glBindBufferBase(target, point, buffer);
}

void GLApi::BindUniformBufferBase(GLuint point, GLuint buffer)
{
    BindIndexed(gl::kUniformBuffer, m_UniformBuffers, kGLUniformBufferPoints, point, buffer);
}

void GLApi::BindTransformFeedbackBufferBase(GLuint point, GLuint buffer)
{
    BindIndexed(gl::kTransformFeedbackBuffer, m_FeedbackBuffers, kGLTransformFeedbackPoints, point, buffer);
}

void GLApi::BindStorageBufferBase(GLuint point, GLuint buffer)
{
    BindIndexed(gl::kShaderStorageBuffer, m_StorageBuffers, kGLStoragePoints, point, buffer);
}

void GLApi::BindAtomicCounterBufferBase(GLuint point, GLuint buffer)
{
    BindIndexed(gl::kAtomicCounterBuffer, m_AtomicBuffers, kGLAtomicCounterPoints, point, buffer);
}

namespace
{
// An object of another context binds as a name the GL rejects.
GLuint NameInContext(const GLContextName& object, uintptr_t tag)
{
    // Vertex arrays and framebuffers are not shared between contexts, so the same number may mean
    // another object here. Name 0 passes for every tag; {7, A} passes as 7 while the tag is A and
    // becomes kForeignGLName in context B.
    return object.name == 0 || object.tag == tag ? object.name : kForeignGLName;
}
} // namespace

void GLApi::BindVertexArray(const GLContextName& vertexArray)
{
    // Two zero names count as equal whatever their tags. Otherwise name and tag must both match,
    // so an object of another context with the same number is not taken for the bound one.
    if (m_Caching && ((vertexArray.name == 0 && m_VertexArray.name == 0) || vertexArray == m_VertexArray))
        return;
    m_VertexArray = vertexArray;
    gl.glBindVertexArray(NameInContext(vertexArray, m_ContextTag));
}

bool GLApi::IsVertexArray(const GLContextName& vertexArray)
{
    // An object of another context is asked about under the foreign name, not under a number that
    // may exist here too.
    return gl.glIsVertexArray(NameInContext(vertexArray, m_ContextTag)) != 0;
}

// Index 0 and index 1 stand for the two framebuffer bindings, each with its own shadow.
void GLApi::BindFramebuffer(int32_t which, const GLContextName& framebuffer)
{
    GLContextName& shadow = m_Framebuffers[which];
    if (m_Caching && ((framebuffer.name == 0 && shadow.name == 0) || framebuffer == shadow))
        return;
    const GLenum target = GLenum(m_Tables->GetTarget(which));
    // With the single framebuffer target, one bind sets both the draw and the read framebuffer, so
    // both shadows must take the value.
    if (target == gl::kFramebuffer)
        m_Framebuffers[0] = m_Framebuffers[1] = framebuffer;
    else
        shadow = framebuffer;
    gl.glBindFramebuffer(target, NameInContext(framebuffer, m_ContextTag));
}

void GLApi::UseProgram(GLuint program, bool usesPatches)
{
    // Stored before the early return, because Mode reads it for each draw and it must be right
    // even when the program itself does not change.
    m_Patches = usesPatches;
    if (m_Caching && program == m_Program)
        return;
    m_Program = program;
    gl.glUseProgram(program);
}

// ---- vertex input ------------------------------------------------------------------------------

void GLApi::SetVertexAttribute(GLuint attribute, GLuint buffer, int32_t kind, GLint components,
                               int32_t typeIndex, GLsizei stride, uintptr_t offset)
{
    // Attributes beyond the shadow array are ignored; this also keeps the shift below within its
    // 32 bits.
    if (attribute >= GLuint(kGLVertexAttributes))
        return;
    const uint32_t bit = 1u << attribute;
    // Whether the array is enabled is tracked apart from its layout, so an attribute that was
    // disabled and returns with the same layout costs only the enable call.
    if (!m_Caching || !(m_EnabledAttributes & bit))
    {
        m_EnabledAttributes |= bit;
        gl.glEnableVertexAttribArray(attribute);
    }
    GLVertexAttributeRecord record;
    record.offset = offset;
    record.stride = stride;
    record.buffer = buffer;
    // Kind, component count and type are packed into one byte, which lets the record comparison
    // cover them together with offset, stride and buffer.
    record.format = uint8_t(GetGLAttributeKindCode(kind) | GetGLAttributeComponentCode(components) |
                            GetGLAttributeTypeCode(typeIndex));
    if (m_Caching && record == m_Attributes[attribute])
        return;
    m_Attributes[attribute] = record;
    // GL ties an attribute to the buffer bound to the array target at the time of the pointer
    // call, so this bind must come first. That is also why the buffer is part of the record.
    BindPlainBuffer(kGLBufferArray, buffer);
    const GLenum type = m_Tables->GetVertexComponentType(typeIndex);
    // Kind 2 keeps integers as integers for the shader; kind 1 maps integer types to the
    // normalized range; other kinds convert to float unchanged. The offset goes in as a pointer
    // because GL reads it as a byte position in the bound buffer.
    if (kind == 2)
        gl.glVertexAttribIPointer(attribute, components, type, stride, reinterpret_cast<const void*>(offset));
    else
        gl.glVertexAttribPointer(attribute, components, type, kind == 1, stride,
                                 reinterpret_cast<const void*>(offset));
}

// Leaves the layout record alone: GL keeps an attribute's pointer while it is disabled.
void GLApi::DisableVertexAttribArray(GLuint attribute)
{
    const uint32_t bit = 1u << attribute;
    if (m_Caching && !(m_EnabledAttributes & bit))
        return;
    m_EnabledAttributes &= ~bit;
    gl.glDisableVertexAttribArray(attribute);
}

// ---- drawing -----------------------------------------------------------------------------------

GLenum GLApi::Mode(int32_t topology) const
{
    // With a tessellation program GL accepts patches only, so the topology given by the caller
    // gives way. The flag comes from the last UseProgram.
    return m_Patches ? gl::kPatches : GetGLTopology(topology);
}

// One instance or fewer takes the plain call. Without instancing support the instance count is not
// used and the geometry is drawn once.
void GLApi::DrawArrays(int32_t topology, GLint first, GLsizei count, GLsizei instances)
{
    if (m_Caps->instancing && instances > 1)
        gl.glDrawArraysInstanced(Mode(topology), first, count, instances);
    else
        gl.glDrawArrays(Mode(topology), first, count);
}

void GLApi::DrawElements(int32_t topology, uintptr_t byteOffset, GLsizei count, GLint baseVertex,
                         GLsizei instances)
{
    // A byte position in the bound element array buffer, not an index number. Indices are 16 bits
    // wide, so drawing from index 300 needs offset 600.
    const void* offset = reinterpret_cast<const void*>(byteOffset);
    const bool instanced = m_Caps->instancing && instances > 1;
    // A base vertex of 0 takes the plain calls, which do not depend on the base vertex functions
    // being loaded.
    if (m_Caps->baseVertexDraws && baseVertex != 0)
    {
        if (instanced)
            gl.glDrawElementsInstancedBaseVertex(Mode(topology), count, gl::kUnsignedShort, offset, instances,
                                                 baseVertex);
        else
            gl.glDrawElementsBaseVertex(Mode(topology), count, gl::kUnsignedShort, offset, baseVertex);
        return;
    }
    if (instanced)
        gl.glDrawElementsInstanced(Mode(topology), count, gl::kUnsignedShort, offset, instances);
    else
        gl.glDrawElements(Mode(topology), count, gl::kUnsignedShort, offset);
}

// The offset is a byte position in the indirect buffer, so that buffer has to be bound before the
// draw.
void GLApi::DrawArraysIndirect(int32_t topology, GLuint buffer, uintptr_t offset)
{
    BindPlainBuffer(kGLBufferDrawIndirect, buffer);
    gl.glDrawArraysIndirect(Mode(topology), reinterpret_cast<const void*>(offset));
}

void GLApi::DrawElementsIndirect(int32_t topology, GLuint buffer, uintptr_t offset)
{
    BindPlainBuffer(kGLBufferDrawIndirect, buffer);
    gl.glDrawElementsIndirect(Mode(topology), gl::kUnsignedShort, reinterpret_cast<const void*>(offset));
}

void GLApi::DispatchIndirect(GLuint buffer, uintptr_t offset)
{
    BindPlainBuffer(kGLBufferDispatchIndirect, buffer);
    // Unlike the indirect draws, GL takes this offset as an integer and not as a pointer.
    gl.glDispatchComputeIndirect(GLintptr(offset));
}

// Program and feedback buffers must be bound beforehand. The primitive given to the begin call is
// the basic form of the topology, while the draw uses the topology itself.
void GLApi::DrawTransformFeedback(int32_t topology, GLsizei count)
{
    gl.glBeginTransformFeedback(GetGLFeedbackPrimitive(topology));
    gl.glDrawArrays(Mode(topology), 0, count);
    gl.glEndTransformFeedback();
}

// ---- clears and queries ------------------------------------------------------------------------

void GLApi::Clear(GLbitfield bits, const float color[4], bool alphaOnly, float depth, GLint stencil)
{
    // Clears the buffers named in bits and sets only their clear values. glClear also obeys the
    // scissor test and the depth and stencil write masks, which are left as the caller set them.
    if (bits == 0)
        return;
    if (alphaOnly)
        gl.glColorMask(0, 0, 0, 1);
    if (bits & gl::kColorBufferBit)
        gl.glClearColor(color[0], color[1], color[2], color[3]);
    if (bits & gl::kDepthBufferBit)
    {
        // glClearDepthf is core in embedded contexts but came to desktop GL only with 4.1; older
        // desktop contexts take the double version.
        if (m_Caps->floatDepthClear)
            gl.glClearDepthf(depth);
        else
            gl.glClearDepth(double(depth));
    }
    if (bits & gl::kStencilBufferBit)
        gl.glClearStencil(stencil);
    gl.glClear(bits);
    // All channels are switched on again, not the mask from before the clear, so a caller that had
    // another mask must set it again.
    if (alphaOnly)
        gl.glColorMask(1, 1, 1, 1);
}

// Kind 0 hands the queued commands to the driver, kind 1 also waits until they are done; other
// values do nothing.
void GLApi::Submit(int32_t kind)
{
    if (kind == 0)
        gl.glFlush();
    else if (kind == 1)
        gl.glFinish();
}

void GLApi::GetFramebufferBits(GLint out[10])
{
    // Zeroed first, so entries for features the context lacks read as 0.
    for (int i = 0; i < 10; ++i)
        out[i] = 0;
    // The six enums follow each other from the red bits: red, green, blue, alpha, depth, stencil
    // fill out[0] to out[5].
    for (int i = 0; i < 6; ++i)
        gl.glGetIntegerv(gl::kRedBits + GLenum(i), &out[i]);
    if (m_Caps->multisampling)
    {
        gl.glGetIntegerv(gl::kSamples, &out[6]);
        gl.glGetIntegerv(gl::kSampleBuffers, &out[7]);
    }
    if (m_Caps->coverageSampling)
    {
        gl.glGetIntegerv(gl::kCoverageSamplesNv, &out[8]);
        gl.glGetIntegerv(gl::kCoverageBuffersNv, &out[9]);
    }
}

// ---- reset -------------------------------------------------------------------------------------

void GLApi::ResetState(GLContextRegistry& registry)
{
    // Sets GL and the shadows together, without trusting what either held before, so it also
    // serves after a context change or after foreign code used GL. The context must be current on
    // the calling thread.
    const GLCaps& caps = *m_Caps;
    // 1.
    m_ContextTag = GetCurrentWGLContextHandle();
    m_ResetThread = std::this_thread::get_id();
    // Must be off during the reset. With m_Enabled at 0, the Disable calls below would otherwise
    // return early and leave GL as it was.
    m_Caching = false;
    m_Enabled = 0;
    m_StencilKnown = false;
    // 2.
    Disable(kGLCapDepthTest);
    Disable(kGLCapBlend);
    Disable(kGLCapAlphaToCoverage);
    Disable(kGLCapStencilTest);
    Disable(kGLCapPolygonOffsetFill);
    Disable(kGLCapScissorTest);
    if (caps.srgbWriteControl)
        Disable(kGLCapFramebufferSrgb);
    // 3.
    Enable(kGLCapAlwaysOn);
    if (IsDesktopContextLevel(m_Level) && caps.multisampling)
        Enable(kGLCapMultisample);
    if (caps.seamlessCubeMaps)
        Enable(kGLCapSeamlessCubeMap);
    // 4.
    gl.glDepthMask(0);
    // Depth testing ends up on, but with a test that always passes and with depth writes off, so
    // it has no effect until a depth state is set.
    Enable(kGLCapDepthTest);
    gl.glDepthFunc(gl::kAlways);
    gl.glColorMask(1, 1, 1, 1);
    gl.glBlendFuncSeparate(gl::kOne, gl::kZero, gl::kOne, gl::kZero);
    gl.glBlendEquationSeparate(gl::kFuncAdd, gl::kFuncAdd);
    // 5.
    for (GLenum face : {gl::kFront, gl::kBack})
    {
        gl.glStencilFuncSeparate(face, gl::kAlways, 0, 0xFF);
        gl.glStencilOpSeparate(face, gl::kKeep, gl::kKeep, gl::kKeep);
    }
    gl.glStencilMask(0xFF);
    // 6.
    m_CullMode = 2;
    gl.glCullFace(gl::kBack);
    Enable(kGLCapCullFace);
    gl.glFrontFace(gl::kCw);
    // 7.
    if (caps.polygonModes)
        SetWireframe(false);
    // 8.
    for (int i = 0; i < kGLTextureUnits; ++i)
        m_Samplers[i] = GLuint(-1);
    if (caps.samplerObjects)
        for (int i = 0; i < std::min(kGLTextureUnits, caps.textureUnits); ++i)
        {
            gl.glBindSampler(GLuint(i), 0);
            m_Samplers[i] = 0;
        }
    // 9.
    if (m_RebindHookInstalled || gl.glBindBuffer == &RebindArrayBufferHook)
        ForgetRebindArrayBuffer();
    // 10.
    for (int i = 0; i < kGLPlainBufferTargets; ++i)
        m_PlainBuffers[i] = GLuint(-1);
    for (GLuint& shadow : m_GenericBuffers)
        shadow = GLuint(-1);
    gl.glBindBuffer(gl::kArrayBuffer, 0);
    gl.glBindBuffer(gl::kElementArrayBuffer, 0);
    if (caps.drawIndirect)
        gl.glBindBuffer(gl::kDrawIndirectBuffer, 0);
    if (caps.copyBuffers)
    {
        gl.glBindBuffer(gl::kCopyReadBuffer, 0);
        gl.glBindBuffer(gl::kCopyWriteBuffer, 0);
    }
    // 11.
    if (caps.uniformBuffers)
        for (int i = 0; i < std::min(kGLUniformBufferPoints, caps.uniformBufferBindings); ++i)
        {
            // As with the plain targets, the shadow is left unknown while GL gets 0. Points beyond
            // the shadow array or the context's limit are not touched.
            m_UniformBuffers[i] = GLuint(-1);
            gl.glBindBufferBase(gl::kUniformBuffer, GLuint(i), 0);
        }
    m_PatchVertices = -1;
    if (caps.transformFeedback)
        for (int i = 0; i < std::min(kGLTransformFeedbackPoints, caps.transformFeedbackBuffers); ++i)
        {
            m_FeedbackBuffers[i] = GLuint(-1);
            gl.glBindBufferBase(gl::kTransformFeedbackBuffer, GLuint(i), 0);
        }
    if (caps.compute)
    {
        for (int i = 0; i < std::min(kGLStoragePoints, caps.storageBufferBindings); ++i)
        {
            m_StorageBuffers[i] = GLuint(-1);
            gl.glBindBufferBase(gl::kShaderStorageBuffer, GLuint(i), 0);
        }
        for (int i = 0; i < std::min(kGLAtomicCounterPoints, caps.atomicCounterBindings); ++i)
        {
            m_AtomicBuffers[i] = GLuint(-1);
            gl.glBindBufferBase(gl::kAtomicCounterBuffer, GLuint(i), 0);
        }
        gl.glBindBuffer(gl::kDispatchIndirectBuffer, 0);
    }
    // 12.
    m_Program = 0;
    m_Patches = false;
    gl.glUseProgram(0);
    // 13.
    m_ActiveUnit = -1;
    // Counts down so that unit 0 is the last one made active, which is what m_ActiveUnit is set to
    // after the loop. With 16 units it runs from 15 to 0.
    for (int unit = std::min(kGLTextureUnits, caps.textureUnits) - 1; unit >= 0; --unit)
    {
        gl.glActiveTexture(gl::kTexture0 + GLenum(unit));
        gl.glBindTexture(gl::kTexture2D, 0);
        m_TextureNames[unit] = 0;
        m_TextureKinds[unit] = kGLTextureKind2D;
    }
    m_ActiveUnit = 0;
    // 14.
    if (m_Level != 1)
        gl.glPixelStorei(gl::kUnpackRowLength, 0);
    // Rows are read and written without padding. At GL's default of 4, a row of five RGB pixels,
    // 15 bytes, would be taken as 16.
    gl.glPixelStorei(gl::kPackAlignment, 1);
    gl.glPixelStorei(gl::kUnpackAlignment, 1);
    // 15.
    GLContextState* state = registry.FindOrCreateState(*this, m_ContextTag);
    const GLContextName defaultFramebuffer =
        state && state->framebuffers ? state->framebuffers->GetDefaultFramebuffer() : GLContextName{0, m_ContextTag};
    m_Framebuffers[0] = m_Framebuffers[1] = {GLuint(-1), kNoGLContext};
    BindFramebuffer(0, defaultFramebuffer);
    // Name 0 is valid in each context, so the tag beside it does not affect what is bound.
    BindFramebuffer(1, GLContextName{0, uintptr_t(-1)});
    // 16.
    m_DefaultVertexArray = state ? state->vertexArray : GLContextName{0, uintptr_t(-1)};
    // Core profiles cannot draw or set attributes with vertex array 0, so a real one is bound
    // here. This has to come before the attribute loop, because the enabled flags belong to the
    // bound vertex array.
    if (caps.vertexArraysRequired)
    {
        m_VertexArray = {GLuint(-1), kNoGLContext};
        BindVertexArray(m_DefaultVertexArray);
    }
    // 17.
    for (int i = 0; i < std::min(kGLVertexAttributes, caps.vertexAttributes); ++i)
    {
        m_EnabledAttributes &= ~(1u << i);
        gl.glDisableVertexAttribArray(GLuint(i));
    }
    // Also clears bits of attributes past the context's limit, which the loop did not reach.
    m_EnabledAttributes = 0;
    for (GLVertexAttributeRecord& attribute : m_Attributes)
        attribute = GLVertexAttributeRecord();
    // 18.
    m_Caching = true;
}
