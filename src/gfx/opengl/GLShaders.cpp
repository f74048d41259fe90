// Small services of the GL API object: draining and logging GL errors, debug
// labels, shader and program creation with their checks, draw buffers and
// compute dispatch.

#include "gfx/opengl/GLApi.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLEnumTables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogGLError = 2;
// Bounds the three loops that drain glGetError, which may go on reporting errors, for example when
// no context is current.
constexpr int kMaxLoggedErrors = 11;
constexpr GLenum kCompileStatus = 0x8B81;
constexpr GLenum kLinkStatus = 0x8B82;
constexpr GLenum kInfoLogLength = 0x8B84;
constexpr GLenum kShaderSourceLength = 0x8B88;
constexpr GLenum kShaderType = 0x8B4F;
constexpr GLenum kProgramBinaryRetrievableHint = 0x8257;

const char* GLErrorText(GLenum code)
{
    switch (code)
    {
    case 0x500:
        return "GL_INVALID_ENUM";
    case 0x501:
        return "GL_INVALID_VALUE";
    case 0x502:
        return "GL_INVALID_OPERATION";
    case 0x503:
        return "GL_STACK_OVERFLOW";
    case 0x504:
        return "GL_STACK_UNDERFLOW";
    case 0x505:
        return "GL_OUT_OF_MEMORY";
    case 0x506:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default:
        return "unknown GL error";
    }
}

// A block of the temporary category for a log text, freed at the end of scope.
class TemporaryText
{
public:
    // Makes room for length characters and a terminator, or for the terminator alone if the length
    // is not positive. The text starts out empty, so it can be printed even if GL writes nothing
    // into it.
    explicit TemporaryText(GLint length)
        : m_Text(static_cast<char*>(
              AllocateTagged(uint32_t(length > 0 ? length + 1 : 1), MemoryCategory::Temporary, 1, __FILE__, __LINE__)))
    {
        if (m_Text)
            m_Text[0] = '\0';
    }
    ~TemporaryText() { FreeTagged(m_Text, MemoryCategory::Temporary); }
    // Two copies would free the same block twice.
    TemporaryText(const TemporaryText&) = delete;
    TemporaryText& operator=(const TemporaryText&) = delete;
    char* Get() { return m_Text; }

private:
    char* m_Text;
};

} // namespace

void LogGLError(const char* context, const char* errorText, const char* file, int line)
{
    char text[512];
    // A null or empty context leaves out the "context: " part. Longer lines are cut at 511
    // characters by snprintf.
    if (context && *context)
        std::snprintf(text, sizeof(text), "%s: %s", context, errorText);
    else
        std::snprintf(text, sizeof(text), "%s", errorText);
    LogMessage(text, 0, file, line, kLogGLError);
}

namespace
{

constexpr GLenum kDebugOutput = 0x92E0;
constexpr GLenum kDebugOutputSynchronous = 0x8242;
constexpr GLenum kDebugTypeError = 0x824C;
constexpr GLenum kDontCare = 0x1100;

// The bit of an error kind in the logged-kinds mask: one per GL error code,
// one for any other.
uint32_t ErrorKindBit(GLenum code)
{
    // 0x500 to 0x506 take bits 0 to 6, so 0x502 gives 4. All other codes share bit 7 and count as
    // one kind.
    return code >= 0x500 && code <= 0x506 ? 1u << (code - 0x500) : 1u << 7;
}

// Called by the driver inside the failing call (synchronous output): keeps the
// first error's description until the errors are read.
void NoteDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei length, const char* message,
                      const void* user)
{
    // The user pointer is the record handed over in InstallDebugOutput. A filled firstError blocks
    // later messages until one of the error readers empties it.
    auto* record = static_cast<GLDebugOutput*>(const_cast<void*>(user));
    if (type != kDebugTypeError || !record || !message || record->firstError[0] != '\0')
        return;
    // A negative length means that the message is null-terminated.
    const size_t size = length >= 0 ? size_t(length) : std::strlen(message);
    // One byte is held back for the terminator.
    size_t kept = std::min(size, size_t(kGLDebugNoteSize - 1));
    // Some drivers end a message with a line break; the log line has its own.
    while (kept > 0 && (message[kept - 1] == '\n' || message[kept - 1] == '\r'))
        --kept;
    std::memcpy(record->firstError, message, kept);
    record->firstError[kept] = '\0';
}

} // namespace

// A non-empty environment value decides: "0" turns the output off, anything else turns it on. If
// the variable is unset or empty, the build type decides.
bool IsGLDebugOutputWanted()
{
    if (const char* value = std::getenv(kGLDebugEnvironmentVariable); value && *value)
        return std::strcmp(value, "0") != 0;
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

// Needs both the record and the entry points, and answers false when the driver refuses. The
// driver keeps the pointer to m_Debug, so the record must live until RemoveDebugOutput.
bool GLApi::InstallDebugOutput()
{
    if (!m_Debug || !gl.glDebugMessageCallback || !gl.glDebugMessageControl || !gl.glEnable)
        return false;
    gl.glDebugMessageCallback(reinterpret_cast<void*>(&NoteDebugMessage), m_Debug);
    // Only errors: the rest of what drivers say (performance hints, shader
    // compiler chatter) is no fault of ours.
    gl.glDebugMessageControl(kDontCare, kDontCare, kDontCare, 0, nullptr, 0);
    // Must follow the call that mutes everything; in the opposite order the errors would be muted
    // too.
    gl.glDebugMessageControl(kDontCare, kDebugTypeError, kDontCare, 0, nullptr, 1);
    // Makes the driver call back before the failing GL call returns, so the description is already
    // there when glGetError is read.
    gl.glEnable(kDebugOutputSynchronous);
    gl.glEnable(kDebugOutput);
    // A context that refuses debug output says so with an error of its own.
    const bool refused = gl.glGetError && gl.glGetError() != gl::kNoError;
    // Also clears a message noted during setup, which would otherwise be attached to the first
    // unrelated error.
    DiscardErrors();
    return !refused;
}

// Stops the output first and then takes the callback away, after which the driver no longer holds
// the record's address.
void GLApi::RemoveDebugOutput()
{
    if (!gl.glDebugMessageCallback || !gl.glDisable)
        return;
    gl.glDisable(kDebugOutput);
    gl.glDebugMessageCallback(nullptr, nullptr);
}

void GLApi::DiscardErrors()
{
    // Bounded like the checks: a driver may report errors without end.
    for (int i = 0; gl.glGetError && i < kMaxLoggedErrors && gl.glGetError() != gl::kNoError; ++i)
    {
    }
    if (m_Debug)
        m_Debug->firstError[0] = '\0';
}

// Logs each kind of error once for the lifetime of this object, so a call that fails again and
// again does not flood the log. The result is still false for errors that were not logged.
bool GLApi::CheckErrorsAfter(const char* operation, const char* file, int line)
{
    if (!gl.glGetError)
        return true;
    GLenum code = gl.glGetError();
    if (code == gl::kNoError)
        return true;
    // Points into the record itself, which is why firstError is emptied only after the loop.
    const char* driver = m_Debug && m_Debug->firstError[0] ? m_Debug->firstError : nullptr;
    for (int read = 0; code != gl::kNoError;)
    {
        const uint32_t bit = ErrorKindBit(code);
        if ((m_LoggedErrorKinds & bit) == 0)
        {
            m_LoggedErrorKinds |= bit;
            char text[512];
            if (driver)
                std::snprintf(text, sizeof(text), "%s%s at %s (driver: %s)", kGLErrorLinePrefix, GLErrorText(code),
                              operation, driver);
            else
                std::snprintf(text, sizeof(text), "%s%s at %s", kGLErrorLinePrefix, GLErrorText(code), operation);
            LogMessage(text, 0, file, line, kLogGLError);
        }
        // The driver's words belong to the first error read.
        driver = nullptr;
        // Counts the errors read, not those logged, so the loop also ends when every kind has been
        // logged before.
        if (++read == kMaxLoggedErrors)
            break;
        code = gl.glGetError();
    }
    if (m_Debug)
        m_Debug->firstError[0] = '\0';
    return false;
}

// Unlike CheckErrorsAfter, this logs repeated kinds again and leaves out the driver's description.
// True means that no error was pending.
bool GLApi::CheckErrors(const char* context, const char* file, int line)
{
    if (!gl.glGetError)
        return true;
    GLenum code = gl.glGetError();
    if (code == gl::kNoError)
        return true;
    int logged = 0;
    while (code != gl::kNoError)
    {
        LogGLError(context, GLErrorText(code), file, line);
        if (++logged == kMaxLoggedErrors)
        {
            // A driver may report errors without end: stop draining here.
            LogFormat("More than %d GL errors; the rest are not logged", kMaxLoggedErrors - 1);
            break;
        }
        code = gl.glGetError();
    }
    if (m_Debug)
        m_Debug->firstError[0] = '\0';
    return false;
}

// Does nothing where labels are unsupported, so callers need no test of their own.
void GLApi::SetObjectLabel(int32_t kind, GLuint name, GLsizei length, const char* text)
{
    if (m_Caps->debugLabels && gl.glLabelObjectEXT)
        gl.glLabelObjectEXT(m_Tables->GetLabelNamespace(kind), name, length, text);
}

void GLApi::GetObjectLabel(int32_t kind, GLuint name, GLsizei size, GLsizei* length, char* buffer)
{
    if (m_Caps->debugLabels && gl.glGetObjectLabelEXT)
        gl.glGetObjectLabelEXT(m_Tables->GetLabelNamespace(kind), name, size, length, buffer);
}

// Does not look at the result; CheckShaderCompile does that. The null length array tells GL that
// the source is null-terminated.
GLuint GLApi::CreateShader(int32_t stage, const char* source)
{
    const GLuint shader = gl.glCreateShader(GetGLShaderStageType(stage));
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    return shader;
}

// On failure it logs the info log, the source and the stage, then deletes the shader and
// overwrites the caller's name with kDeletedGLName.
bool GLApi::CheckShaderCompile(GLuint& shader)
{
    GLint status = 0;
    gl.glGetShaderiv(shader, kCompileStatus, &status);
    if (status == 1)
        return true;
    GLint logLength = 0;
    gl.glGetShaderiv(shader, kInfoLogLength, &logLength);
    if (logLength > 0)
    {
        TemporaryText log(logLength);
        if (log.Get())
            gl.glGetShaderInfoLog(shader, logLength, nullptr, log.Get());
        GLint sourceLength = 0;
        gl.glGetShaderiv(shader, kShaderSourceLength, &sourceLength);
        if (sourceLength > 0)
        {
            TemporaryText source(sourceLength);
            if (source.Get())
                gl.glGetShaderSource(shader, sourceLength, nullptr, source.Get());
            GLint type = 0;
            gl.glGetShaderiv(shader, kShaderType, &type);
            const uintptr_t stage = GetGLShaderStageIndex(GLenum(type));
            LogFormat("-------- failed compiling shader source:\n");
            LogTextLines(source.Get(), -1);
            LogFormat("-------- shader stage:\n");
            LogFormat("%s\n", stage == kNoGLTarget ? "unknown" : GetGLShaderStageName(int32_t(stage)));
        }
        LogFormat("%s\n", log.Get() ? log.Get() : "");
    }
    else
        LogMessage("A GL shader failed to compile and left no info log", 0, __FILE__, __LINE__, kLogError);
    // Comes last because the log, the source and the type can be read only while the shader
    // exists.
    DeleteShader(shader);
    return false;
}

// Takes the name by reference and marks it as deleted, so a second call with the same variable
// does nothing.
void GLApi::DeleteShader(GLuint& shader)
{
    if (shader == 0 || shader == kDeletedGLName)
        return;
    gl.glDeleteShader(shader);
    shader = kDeletedGLName;
}

GLuint GLApi::CreateProgram()
{
    return gl.glCreateProgram();
}

// Attaches the given stages, with 0 for an absent one, and leaves linking to LinkProgram.
// CheckProgramLink then reads the result.
GLuint GLApi::CreateProgramWithShaders(GLuint vertex, GLuint hull, GLuint domain, GLuint geometry, GLuint fragment)
{
    const GLuint program = gl.glCreateProgram();
    // The hint takes effect at the next link, so it has to be set before LinkProgram is called.
    if (m_Caps->retrievableBinaries && gl.glProgramParameteri)
        gl.glProgramParameteri(program, kProgramBinaryRetrievableHint, 1);
    for (GLuint shader : {vertex, hull, domain, geometry, fragment})
        if (shader != 0)
            gl.glAttachShader(program, shader);
    return program;
}

// Links at once, unlike CreateProgramWithShaders; the result still has to be read with
// CheckProgramLink.
GLuint GLApi::CreateComputeProgram(GLuint shader)
{
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, shader);
    gl.glLinkProgram(program);
    return program;
}

void GLApi::LinkProgram(GLuint program)
{
    gl.glLinkProgram(program);
}

bool GLApi::CheckProgramLink(GLuint& program)
{
    GLint status = 0;
    gl.glGetProgramiv(program, kLinkStatus, &status);
    if (status == 1)
        return true;
    GLint logLength = 0;
    gl.glGetProgramiv(program, kInfoLogLength, &logLength);
    if (logLength > 0)
    {
        TemporaryText log(logLength);
        if (log.Get())
            gl.glGetProgramInfoLog(program, logLength, nullptr, log.Get());
        // The heading takes 29 characters, so 64 extra bytes hold it and the terminator.
        const size_t size = size_t(logLength) + 64;
        TemporaryText text{GLint(size)};
        if (text.Get())
        {
            std::snprintf(text.Get(), size, "Linking a GL program failed:\n%s", log.Get() ? log.Get() : "");
            LogMessage(text.Get(), 0, __FILE__, __LINE__, kLogError);
        }
    }
    else
        LogMessage("Linking a GL program failed and left no info log", 0, __FILE__, __LINE__, kLogError);
    // GL keeps a deleted program alive while it is in use, so it is taken out of use first.
    if (program == m_Program)
        UseProgram(0, false);
    gl.glDeleteProgram(program);
    program = kDeletedGLName;
    return false;
}

void GLApi::DeleteProgram(GLuint& program)
{
    if (program == 0 || program == kDeletedGLName)
        return;
    if (program == m_Program)
    {
        // The remembered name is cleared with the program, because GL may give the same number to
        // a new one, which would then look as if it were already in use.
        m_Program = 0;
        m_Patches = false;
        gl.glUseProgram(0);
    }
    gl.glDeleteProgram(program);
    program = kDeletedGLName;
}

void GLApi::SetDrawBuffers(GLsizei count, const GLenum* buffers)
{
    // Embedded contexts have no glDrawBuffer, so they take the array call even for a single
    // buffer. On desktop a count of 0 changes nothing.
    if (count > 1 || IsEmbeddedContextLevel(m_Level))
        gl.glDrawBuffers(count, buffers);
    else if (count == 1)
        gl.glDrawBuffer(buffers[0]);
}

// The arguments count work groups, not invocations: with a local size of 8, x = 4 runs 32
// invocations along that axis. The compute program must already be in use.
void GLApi::DispatchCompute(GLuint x, GLuint y, GLuint z)
{
    gl.glDispatchCompute(x, y, z);
}
