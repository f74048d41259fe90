#pragma once

#include "core/containers/String.h"
#include "gfx/opengl/GLTypes.h"

#include <cstdint>
#include <thread>

struct GLCaps;
struct GLEnumTables;
struct StencilStateGL;
class GLContextRegistry;

// What the driver's debug output said of the first GL error since the errors
// were last read: the error line then names the call that failed.
constexpr int kGLDebugNoteSize = 256;
struct GLDebugOutput
{
    class GLApi* api = nullptr;
    char firstError[kGLDebugNoteSize] = {};
};

// Every GL error line the device writes after one of its operations starts
// so, and no other line does.
constexpr const char* kGLErrorLinePrefix = "OpenGL error: ";
// Set to 1 the driver's debug output is used even in a release build; set to 0
// it is not used even in a debug build. Tests set it.
constexpr const char* kGLDebugEnvironmentVariable = "GANNET_GL_DEBUG";
bool IsGLDebugOutputWanted();

// Capability indices of Enable and Disable.
constexpr int32_t kGLCapBlend = 0;
constexpr int32_t kGLCapCullFace = 1;
constexpr int32_t kGLCapRasterizerDiscard = 2;
constexpr int32_t kGLCapDepthTest = 4;
constexpr int32_t kGLCapAlwaysOn = 5;
constexpr int32_t kGLCapFramebufferSrgb = 6;
constexpr int32_t kGLCapProgramPointSize = 7;
constexpr int32_t kGLCapMultisample = 8;
constexpr int32_t kGLCapPolygonOffsetFill = 9;
constexpr int32_t kGLCapPolygonOffsetLine = 10;
constexpr int32_t kGLCapAlphaToCoverage = 12;
constexpr int32_t kGLCapScissorTest = 13;
constexpr int32_t kGLCapStencilTest = 14;
constexpr int32_t kGLCapSeamlessCubeMap = 15;

constexpr int kGLTextureUnits = 32;
constexpr int kGLVertexAttributes = 15;
constexpr int kGLUniformBufferPoints = 64;
constexpr int kGLTransformFeedbackPoints = 4;
constexpr int kGLStoragePoints = 24;
constexpr int kGLAtomicCounterPoints = 8;
constexpr int kGLPlainBufferTargets = 6;
// Buffer-target indices of the enum tables.
constexpr int32_t kGLBufferElementArray = 0;
constexpr int32_t kGLBufferArray = 1;
constexpr int32_t kGLBufferCopyWrite = 2;
constexpr int32_t kGLBufferCopyRead = 3;
constexpr int32_t kGLBufferDispatchIndirect = 4;
constexpr int32_t kGLBufferDrawIndirect = 5;
// Texture kinds (the enum tables' target indices).
constexpr int32_t kGLTextureKind2D = 2;
constexpr int32_t kGLTextureKind3D = 3;
constexpr int32_t kGLTextureKindCube = 4;
constexpr int32_t kGLTextureKind2DArray = 5;
constexpr int32_t kGLTextureKindCubeArray = 6;
// 0 and this both mean no object to the deletes, which leave the caller's name at it.
constexpr GLuint kDeletedGLName = 0xFFFFFFFF;

// Object kinds of the debug labels.
constexpr int32_t kGLLabelBuffer = 0;
constexpr int32_t kGLLabelShader = 1;
constexpr int32_t kGLLabelProgram = 2;
constexpr int32_t kGLLabelTexture = 7;
constexpr int32_t kGLLabelRenderbuffer = 8;
constexpr int32_t kGLLabelFramebuffer = 9;

// One side of a copy between texture levels.
struct GLTextureCopyPoint
{
    GLuint name = 0;
    int32_t kind = kGLTextureKind2D;
    int32_t layer = 0;
    int32_t level = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

// The dirty bits the element-array binding sets in the device's state cache.
constexpr uint32_t kGLStateDirtyElementArray = 1 | 2 | 4;

struct GLVertexAttributeRecord
{
    uintptr_t offset = 0;
    GLsizei stride = 0;
    GLuint buffer = 0;
    uint8_t format = 0;
    bool operator==(const GLVertexAttributeRecord& o) const
    {
        return offset == o.offset && stride == o.stride && buffer == o.buffer && format == o.format;
    }
};

// The one object through which the OpenGL device talks to the driver: the
// entry points, the enum tables and a shadow of the state the device changes
// often. While caching is on, a setter whose value is already in force issues
// nothing. Used only on the thread that owns the current GL context.
class GLApi
{
public:
    // The entry points come first.
    GLFunctions gl;

    GLApi();
    ~GLApi();
    GLApi(const GLApi&) = delete;
    GLApi& operator=(const GLApi&) = delete;

    // After the master context is current: loads the entry points, detects the
    // capabilities (the level may come back lowered) and builds the enum
    // tables. False when a function the level requires is missing.
    bool Initialize(GLContextRegistry& registry, int32_t& level);
    // Fills the table for the level; false when a required function is missing
    // (its name goes to the log).
    bool LoadEntryPoints(int32_t level);
    // Puts the current context into the device's default state, issuing every
    // call, then turns caching on.
    void ResetState(GLContextRegistry& registry);
    bool SetContextTag(uintptr_t tag);
    uintptr_t GetContextTag() const { return m_ContextTag; }
    std::thread::id GetResetThread() const { return m_ResetThread; }
    int32_t GetLevel() const { return m_Level; }
    const GLEnumTables& GetEnumTables() const { return *m_Tables; }
    GLEnumTables& GetEnumTables() { return *m_Tables; }
    // The capabilities this API reads (the process's OpenGL area by default).
    void SetCaps(GLCaps* caps) { m_Caps = caps; }
    GLCaps& GetCaps() const { return *m_Caps; }
    bool IsCaching() const { return m_Caching; }

    // Queries.
    bool HasExtension(const char* name) const;
    // Every extension name, for the capability log (space-separated).
    String GetExtensionList() const;
    const char* GetString(int32_t index) const;
    GLint GetInteger(GLenum name) const;

    // Capabilities and fixed-function state.
    void Enable(int32_t index);
    void Disable(int32_t index);
    bool IsEnabled(int32_t index) const { return (m_Enabled >> index) & 1; }
    void SetCullMode(int32_t mode);
    void SetWireframe(bool on);
    void SetPatchVertices(GLint count);
    // Bit 3 red, 2 green, 1 blue, 0 alpha.
    void SetColorMask(uint32_t mask);
    // Nothing when the state and reference are the ones applied last.
    void SetStencilState(const StencilStateGL& state, GLint reference);

    // Bindings.
    void SetActiveTextureUnit(int32_t unit);
    void BindTextureToCurrentUnit(GLuint name, int32_t kind);
    void BindTextureToUnit(int32_t unit, GLuint name, int32_t kind);
    void BindSampler(int32_t unit, GLuint sampler);
    GLenum BindBufferTarget(GLuint buffer, int32_t targetIndex);
    void BindElementArrayBuffer(GLuint buffer);
    void BindUniformBufferBase(GLuint point, GLuint buffer);
    void BindTransformFeedbackBufferBase(GLuint point, GLuint buffer);
    void BindStorageBufferBase(GLuint point, GLuint buffer);
    void BindAtomicCounterBufferBase(GLuint point, GLuint buffer);
    void BindVertexArray(const GLContextName& vertexArray);
    bool IsVertexArray(const GLContextName& vertexArray);
    // 0 draw, 1 read.
    void BindFramebuffer(int32_t which, const GLContextName& framebuffer);
    GLContextName GetBoundFramebuffer(int32_t which) const { return m_Framebuffers[which]; }
    void UseProgram(GLuint program, bool usesPatches);
    GLuint GetCurrentProgram() const { return m_Program; }

    // Vertex input. Kind 2: integer components; 1: normalised unsigned bytes; 0 otherwise.
    void SetVertexAttribute(GLuint attribute, GLuint buffer, int32_t kind, GLint components,
                            int32_t typeIndex, GLsizei stride, uintptr_t offset);
    void DisableVertexAttribArray(GLuint attribute);

    // Drawing; indices are 16-bit.
    void DrawArrays(int32_t topology, GLint first, GLsizei count, GLsizei instances);
    void DrawElements(int32_t topology, uintptr_t byteOffset, GLsizei count, GLint baseVertex,
                      GLsizei instances);
    void DrawArraysIndirect(int32_t topology, GLuint buffer, uintptr_t offset);
    void DrawElementsIndirect(int32_t topology, GLuint buffer, uintptr_t offset);
    void DispatchIndirect(GLuint buffer, uintptr_t offset);
    void DrawTransformFeedback(int32_t topology, GLsizei count);

    // Clears and submission.
    void Clear(GLbitfield bits, const float color[4], bool alphaOnly, float depth, GLint stencil);
    // 0 flush, 1 finish.
    void Submit(int32_t kind);
    void GetFramebufferBits(GLint out[10]);

    // Textures and samplers. Operations that name a texture bind it to the
    // active unit for their work and give the unit its texture back after.
    GLuint GenTexture();
    GLuint GenAndCreateTexture(int32_t kind, int32_t row, int32_t mipCount, int32_t width, int32_t height,
                               int32_t depth);
    // The number of levels the texture really has.
    int32_t CreateTexture(GLuint name, int32_t kind, int32_t row, int32_t mipCount, int32_t width,
                          int32_t height, int32_t depth);
    void UploadTextureLevel(GLuint name, int32_t kind, int32_t faceOrLayer, int32_t row, int32_t level,
                            int32_t width, int32_t height, int32_t depth, int32_t imageSize, const void* data);
    void UpdateTextureRegion(GLuint name, int32_t kind, int32_t row, int32_t level, int32_t x, int32_t y,
                             int32_t z, int32_t width, int32_t height, int32_t depth, int32_t imageSize,
                             const void* data);
    void CopyTextureLevels(const GLTextureCopyPoint& source, const GLTextureCopyPoint& destination,
                           int32_t sliceCount, int32_t levelCount, int32_t width, int32_t height, int32_t depth);
    void GenerateMipmaps(GLuint name, int32_t kind);
    // On the texture bound to the active unit.
    void SetTextureSampling(int32_t kind, int32_t filter, int32_t wrap, int32_t anisotropy, float mipBias,
                            bool hasMips, int32_t compare, int32_t srgbDecode);
    void SetTextureSwizzle(int32_t kind, uint32_t swizzle);
    GLuint CreateSampler(int32_t filter, int32_t wrap, int32_t anisotropy);
    void DeleteSampler(GLuint& name);
    void DeleteTexture(GLuint& name);
    // The texture must be bound to the active unit; false (logged) when its
    // size is not made of whole pages.
    bool CreateSparseTexture(int32_t kind, int32_t row, int32_t mipCount, int32_t width, int32_t height,
                             GLint& pageWidth, GLint& pageHeight, GLint& sparseLevels);
    void SetTexturePageCommitment(int32_t kind, int32_t level, int32_t x, int32_t y, int32_t z, int32_t width,
                                  int32_t height, int32_t depth, bool commit);

    // Buffers. The target index goes through the substitution of BindBufferTarget.
    GLuint CreateBuffer(int32_t targetIndex, GLsizeiptr size, const void* data, GLenum usage);
    void RespecifyBufferData(GLuint name, int32_t targetIndex, GLsizeiptr size, const void* data, GLenum usage);
    void BufferSubData(GLuint name, int32_t targetIndex, GLintptr offset, GLsizeiptr size, const void* data);
    void* MapBufferRange(GLuint name, int32_t targetIndex, GLintptr offset, GLsizeiptr length,
                         GLbitfield access);
    void UnmapBuffer(GLuint name, int32_t targetIndex);
    void FlushMappedBufferRange(GLuint name, int32_t targetIndex, GLintptr offset, GLsizeiptr length);
    void CopyBufferSubData(GLuint source, GLuint destination, GLintptr readOffset, GLintptr writeOffset,
                           GLsizeiptr size);
    // Zeros over the whole 32-bit words of [start, end).
    void ZeroFillBuffer(GLuint name, int32_t targetIndex, GLintptr start, GLintptr end);
    // Undoes every shadowed binding of the name first.
    void DeleteBuffer(GLuint& name);
    GLuint GetBoundBuffer(int32_t targetIndex) const { return m_PlainBuffers[targetIndex]; }
    GLuint GetBoundUniformBuffer(int32_t point) const { return m_UniformBuffers[point]; }

    // Framebuffers and render buffers.
    GLContextName GenFramebuffer();
    // Rebinds the replacement where the framebuffer was bound.
    void DeleteFramebuffer(GLContextName& framebuffer, GLContextName replacement);
    bool CheckFramebufferStatus(const GLContextName& framebuffer, bool report);
    GLuint CreateRenderbuffer(int32_t samples, int32_t row, int32_t width, int32_t height);
    void DeleteRenderbuffer(GLuint& name);
    void BlitFramebuffer(const GLContextName& source, int32_t readBuffer, const GLContextName& destination,
                         const GLContextName& intermediate, GLint sx, GLint sy, GLint sw, GLint sh, GLint dx,
                         GLint dy, GLint dw, GLint dh, int32_t mask);
    void BlitFramebufferSimple(const GLContextName& source, int32_t readBuffer, const GLContextName& destination,
                               GLint width, GLint height, int32_t mask);

    // Errors: true when none was pending. At most eleven are logged per check.
    bool CheckErrors(const char* context, const char* file, int line);
    // The errors after one of the device's operations: every pending one is
    // read (at most eleven), but each kind is logged only the first time this
    // API meets it, so an error repeated every frame is one line. The line
    // names the operation and, when debug output described the error, the
    // driver's words. True when none was pending.
    bool CheckErrorsAfter(const char* operation, const char* file, int line);
    // Reads away the errors a probe expects, with what debug output said of them.
    void DiscardErrors();
    // The driver's debug output, errors only, reported on the calling thread
    // into the debug-output record of the current context; false when the
    // context offers none.
    bool InstallDebugOutput();
    // Before the record goes while the context may stay: the driver calls nothing more.
    void RemoveDebugOutput();
    // Labels (only with the debug-label extension).
    void SetObjectLabel(int32_t kind, GLuint name, GLsizei length, const char* text);
    void GetObjectLabel(int32_t kind, GLuint name, GLsizei size, GLsizei* length, char* buffer);

    // Shaders and programs; a failed check logs, deletes the object and answers false.
    GLuint CreateShader(int32_t stage, const char* source);
    bool CheckShaderCompile(GLuint& shader);
    void DeleteShader(GLuint& shader);
    GLuint CreateProgram();
    GLuint CreateProgramWithShaders(GLuint vertex, GLuint hull, GLuint domain, GLuint geometry,
                                    GLuint fragment);
    GLuint CreateComputeProgram(GLuint shader);
    void LinkProgram(GLuint program);
    bool CheckProgramLink(GLuint& program);
    void DeleteProgram(GLuint& program);
    void SetDrawBuffers(GLsizei count, const GLenum* buffers);
    void DispatchCompute(GLuint x, GLuint y, GLuint z);

    // The state cache of the device that dirty bits go to (none: dropped).
    void SetStateCacheDirtyBits(uint32_t* bits) { m_DirtyBits = bits; }
    GLuint GetBoundTexture(int32_t unit) const { return m_TextureNames[unit]; }
    int32_t GetActiveTextureUnit() const { return m_ActiveUnit; }

private:
    GLenum Mode(int32_t topology) const;
    // The binding discipline of the texture operations.
    struct TextureBinding
    {
        int32_t unit;
        GLuint previous;
        int32_t previousKind;
    };
    TextureBinding BindForWork(GLuint name, int32_t kind);
    void RestoreAfterWork(const TextureBinding& binding);
    void BindUnitRaw(int32_t unit, GLuint name, int32_t kind);
    void BindPlainBuffer(int32_t targetIndex, GLuint buffer);
    void BindIndexed(GLenum target, GLuint* shadow, int32_t count, GLuint point, GLuint buffer);

    GLEnumTables* m_OwnedTables = nullptr;
    GLEnumTables* m_Tables = nullptr;
    GLDebugOutput* m_OwnedDebug = nullptr;
    GLDebugOutput* m_Debug = nullptr;
    GLCaps* m_Caps = nullptr;
    int32_t m_Level = 0;

    GLuint m_Program = 0;
    bool m_Patches = false;
    GLContextName m_Framebuffers[2];
    GLuint m_PlainBuffers[kGLPlainBufferTargets] = {};
    // The generic binding points of the indexed targets (uniform, feedback, storage, counters).
    GLuint m_GenericBuffers[4] = {};
    GLuint m_UniformBuffers[kGLUniformBufferPoints] = {};
    GLuint m_FeedbackBuffers[kGLTransformFeedbackPoints] = {};
    GLuint m_StorageBuffers[kGLStoragePoints] = {};
    GLuint m_AtomicBuffers[kGLAtomicCounterPoints] = {};
    GLContextName m_VertexArray;
    GLVertexAttributeRecord m_Attributes[kGLVertexAttributes];
    GLContextName m_DefaultVertexArray;
    uint32_t m_EnabledAttributes = 0;
    int32_t m_CullMode = 0;
    GLint m_PatchVertices = 0;
    uint32_t m_Enabled = 0;
    bool m_Wireframe = false;
    bool m_StencilKnown = false;
    uint8_t m_StencilDescription[12] = {};
    GLint m_StencilReference = 0;
    int32_t m_ActiveUnit = 0;
    GLuint m_TextureNames[kGLTextureUnits] = {};
    int32_t m_TextureKinds[kGLTextureUnits] = {};
    GLuint m_Samplers[kGLTextureUnits] = {};
    uintptr_t m_ContextTag = kNoGLContext;
    std::thread::id m_ResetThread;
    bool m_Caching = false;
    bool m_RebindHookInstalled = false;
    uint32_t* m_DirtyBits = nullptr;
    // One bit per error kind already logged by CheckErrorsAfter.
    uint32_t m_LoggedErrorKinds = 0;
};

// The API of the initialised OpenGL device (null while there is none).
GLApi* GetGLApi();
void SetGLApi(GLApi* api);

// One GL error line: the context text, a separator and the error text.
void LogGLError(const char* context, const char* errorText, const char* file, int line);

// The window system's look-up, then the GL library's exports.
void* ResolveGLEntryPoint(const char* name);

// Stands in for glBindBuffer where re-binding an element array drops the
// array buffer: the array buffer is bound again after it.
void RebindArrayBufferHook(GLenum target, GLuint buffer);
void InstallRebindArrayBufferHook(GLApi& api);
void ForgetRebindArrayBuffer();
