#pragma once

#include <cstdint>

// The scalar types of the GL interface, as the device declares them.
using GLenum = uint32_t;
using GLuint = uint32_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLboolean = uint8_t;
using GLbitfield = uint32_t;
using GLfloat = float;
using GLdouble = double;
using GLchar = char;
using GLubyte = uint8_t;
using GLintptr = intptr_t;
using GLsizeiptr = intptr_t;
using GLuint64 = uint64_t;
using GLsync = struct GLSyncObject*;

// The table of entry points: one pointer per function of GLEntryPoints.h.
struct GLFunctions
{
#define GL_FUNCTION(Result, Name, Parameters, Arguments, Desktop, Embedded, Optional)                        \
    Result(*Name) Parameters = nullptr;
#include "gfx/opengl/GLEntryPoints.h"
#undef GL_FUNCTION
};

// Markers: no GL context, and a target or stage that does not exist. The
// context marker shares the width of the context handles it stands beside.
constexpr uintptr_t kNoGLContext = 0xdeaddead;
constexpr uintptr_t kNoGLTarget = 0xbeefbeef;
// A name that the GL rejects: what an object of another context binds as.
constexpr GLuint kForeignGLName = 0xFFFFFFFF;

// A GL object name with the context it was made in (framebuffers and vertex
// arrays are not shared between contexts). Name 0 is the default object
// whatever the tag.
struct GLContextName
{
    GLuint name = 0;
    uintptr_t tag = uintptr_t(-1);
    bool operator==(const GLContextName& other) const { return name == other.name && tag == other.tag; }
};

// The GL numbers the device names.
namespace gl
{
constexpr GLenum kNoError = 0;
constexpr GLenum kVendor = 0x1F00;
constexpr GLenum kRenderer = 0x1F01;
constexpr GLenum kVersion = 0x1F02;
constexpr GLenum kExtensions = 0x1F03;
constexpr GLenum kNumExtensions = 0x821D;
constexpr GLenum kMajorVersion = 0x821B;
constexpr GLenum kMinorVersion = 0x821C;

constexpr GLenum kFront = 0x0404;
constexpr GLenum kBack = 0x0405;
constexpr GLenum kFrontAndBack = 0x0408;
constexpr GLenum kLine = 0x1B01;
constexpr GLenum kFill = 0x1B02;
constexpr GLenum kCw = 0x0900;
constexpr GLenum kAlways = 0x0207;
constexpr GLenum kKeep = 0x1E00;
constexpr GLenum kZero = 0;
constexpr GLenum kOne = 1;
constexpr GLenum kFuncAdd = 0x8006;
constexpr GLenum kPatches = 0x000E;
constexpr GLenum kPatchVertices = 0x8E72;
constexpr GLenum kTexture0 = 0x84C0;
constexpr GLenum kTexture2D = 0x0DE1;
constexpr GLenum kTexture3D = 0x806F;
constexpr GLenum kTextureCubeMap = 0x8513;
constexpr GLenum kTexture2DArray = 0x8C1A;
constexpr GLenum kTextureCubeMapArray = 0x9009;
constexpr GLenum kFramebuffer = 0x8D40;
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;
constexpr GLenum kRenderbuffer = 0x8D41;

constexpr GLenum kArrayBuffer = 0x8892;
constexpr GLenum kElementArrayBuffer = 0x8893;
constexpr GLenum kCopyReadBuffer = 0x8F36;
constexpr GLenum kCopyWriteBuffer = 0x8F37;
constexpr GLenum kDispatchIndirectBuffer = 0x90EE;
constexpr GLenum kDrawIndirectBuffer = 0x8F3F;
constexpr GLenum kUniformBuffer = 0x8A11;
constexpr GLenum kTransformFeedbackBuffer = 0x8C8E;
constexpr GLenum kShaderStorageBuffer = 0x90D2;
constexpr GLenum kAtomicCounterBuffer = 0x92C0;

constexpr GLenum kByte = 0x1400;
constexpr GLenum kUnsignedByte = 0x1401;
constexpr GLenum kShort = 0x1402;
constexpr GLenum kUnsignedShort = 0x1403;
constexpr GLenum kInt = 0x1404;
constexpr GLenum kUnsignedInt = 0x1405;
constexpr GLenum kFloat = 0x1406;
constexpr GLenum kHalfFloat = 0x140B;
constexpr GLenum kHalfFloatOes = 0x8D61;

constexpr GLbitfield kColorBufferBit = 0x4000;
constexpr GLbitfield kDepthBufferBit = 0x0100;
constexpr GLbitfield kStencilBufferBit = 0x0400;

constexpr GLenum kUnpackRowLength = 0x0CF2;
constexpr GLenum kUnpackAlignment = 0x0CF5;
constexpr GLenum kPackAlignment = 0x0D05;

constexpr GLenum kRedBits = 0x0D52;
constexpr GLenum kSamples = 0x80A9;
constexpr GLenum kSampleBuffers = 0x80A8;
constexpr GLenum kCoverageSamplesNv = 0x8ED4;
constexpr GLenum kCoverageBuffersNv = 0x8ED3;
} // namespace gl
