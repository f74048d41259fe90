/*
 * Draws a rectangle of one texture into a rectangle of the bound framebuffer, using a single
 * triangle and a small shader pair put together for the context's level. Ensure must have
 * succeeded before Blit does anything; it builds the program and both buffers, which Release gives
 * back. During a blit, a ScopedViewport swaps in the destination rectangle and restores viewport
 * and scissor when it goes out of scope. The program, the texture on unit 0 and the states from
 * SetBlitStates stay as the blit left them.
 */
#include "gfx/opengl/GLBlitter.h"

#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLFramebufferManager.h"

#include <cstring>
#include <string>

namespace
{

constexpr GLenum kStaticDraw = 0x88E4;

const char* const kDesktopHeader = "#version 150\n";
const char* const kEmbedded3Header = "#version 300 es\n";
const char* const kEmbedded2Header = "#version 100\n";
const char* const kPrecision2 = "precision mediump float;\n";
const char* const kPrecision = "precision highp float;\n";

// The bodies: the version-2 names come in through the defines below.
const char* const kModernDefines = "#define VERTEX_IN in\n#define VARYING_OUT out\n#define VARYING_IN in\n"
                                   "#define FRAGMENT_COLOR fragmentColor\n#define SAMPLE texture\n"
                                   "out vec4 fragmentColor;\n";
const char* const kEmbedded2Defines = "#define VERTEX_IN attribute\n#define VARYING_OUT varying\n"
                                      "#define VARYING_IN varying\n#define FRAGMENT_COLOR gl_FragColor\n"
                                      "#define SAMPLE texture2D\n";
// One attribute carries both the position (xy) and the coordinate (zw). The uniform holds the
// source origin in xy and its extent in zw.
const char* const kVertexBody = "VERTEX_IN vec4 blitVertex;\n"
                                "uniform vec4 blitRectangle;\n"
                                "VARYING_OUT vec2 blitCoordinate;\n"
                                "void main()\n{\n"
                                "    blitCoordinate = blitRectangle.xy + blitVertex.zw * blitRectangle.zw;\n"
                                "    gl_Position = vec4(blitVertex.xy, 0.0, 1.0);\n}\n";
const char* const kFragmentBody = "uniform sampler2D blitTexture;\n"
                                  "VARYING_IN vec2 blitCoordinate;\n"
                                  "void main()\n{\n"
                                  "    FRAGMENT_COLOR = SAMPLE(blitTexture, blitCoordinate);\n}\n";

// One triangle over the whole viewport whose coordinates run 0 to 1 across it.
constexpr float kA = -1.0f, kB = 3.0f, kC = 2.0f;
// Each vertex is x, y, u, v with u = (x + 1) / 2, and v likewise from y. The corners (-1, 3), (-1,
// -1) and (3, -1) get (0, 2), (0, 0) and (2, 0), so the viewport corner (1, 1), on the long edge,
// gets exactly (1, 1). What lies outside is clipped.
const float kTriangle[12] = {kA, kB, 0.0f, kC, kA, kA, 0.0f, 0.0f, kB, kA, kC, 0.0f};
const uint16_t kIndices[3] = {0, 1, 2};

// The order of the pieces matters: the version line has to come first, and the defines must
// precede the body that uses them.
std::string ShaderText(int32_t level, bool fragment)
{
    std::string text;
    if (IsDesktopContextLevel(level))
        text = kDesktopHeader;
    else if (level >= 2 && level <= 4)
        text = kEmbedded3Header;
    else
        text = kEmbedded2Header;
    // Embedded fragment shaders have no default float precision, so this must stand before the
    // first float declaration.
    if (!IsDesktopContextLevel(level))
        text += level == 1 ? kPrecision2 : kPrecision;
    if (level == 1)
        text += kEmbedded2Defines;
    else
    {
        text += kModernDefines;
        if (!fragment)
        {
            // The fragment output belongs to the fragment stage only.
            const size_t at = text.find("out vec4 fragmentColor;\n");
            // The search text must match the last line of kModernDefines exactly, or the
            // declaration silently stays in.
            if (at != std::string::npos)
                text.erase(at, std::strlen("out vec4 fragmentColor;\n"));
        }
    }
    text += fragment ? kFragmentBody : kVertexBody;
    return text;
}

} // namespace

// ---- the blit device over the GL API -----------------------------------------------------------

void GLApiBlitDevice::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    m_Api.gl.glViewport(rect.x, rect.y, rect.width, rect.height);
}

bool GLApiBlitDevice::IsScissorEnabled()
{
    // Answers from the API's shadow, so a scissor test switched by a direct driver call would go
    // unnoticed.
    return m_Api.IsEnabled(kGLCapScissorTest);
}

// Also turns the test on, which lets ScopedViewport restore rectangle and test with one call.
void GLApiBlitDevice::SetScissorRect(const RectInt& rect)
{
    m_Scissor = rect;
    m_Api.Enable(kGLCapScissorTest);
    m_Api.gl.glScissor(rect.x, rect.y, rect.width, rect.height);
}

void GLApiBlitDevice::DisableScissor()
{
    m_Api.Disable(kGLCapScissorTest);
}

// ScopedViewport puts none of this back, so later drawing has to set its own states. glClear obeys
// the depth and colour masks too.
void GLApiBlitDevice::SetBlitStates(const GLBlitter&)
{
    m_Api.gl.glDepthMask(0);
    m_Api.Disable(kGLCapDepthTest);
    m_Api.Disable(kGLCapStencilTest);
    m_Api.Disable(kGLCapBlend);
    m_Api.gl.glColorMask(1, 1, 1, 1);
    m_Api.SetCullMode(0);
    m_Api.Disable(kGLCapPolygonOffsetFill);
}

// ---- ScopedViewport ----------------------------------------------------------------------------

ScopedViewport::ScopedViewport(GLBlitDevice& device, int32_t x, int32_t y, int32_t width, int32_t height)
    : m_Device(device), m_ScissorWasOn(device.IsScissorEnabled()), m_Scissor(), m_Viewport()
{
    // Both rectangles are read before SetViewport overwrites the device's record of the viewport.
    device.GetScissorRect(m_Scissor);
    device.GetViewport(m_Viewport);
    device.SetViewport(RectInt{x, y, width, height});
    device.DisableScissor();
}

ScopedViewport::~ScopedViewport()
{
    m_Device.SetViewport(m_Viewport);
    if (m_ScissorWasOn)
        m_Device.SetScissorRect(m_Scissor);
}

// ---- GLBlitter ---------------------------------------------------------------------------------

bool GLBlitter::Ensure(int32_t, int32_t)
{
    // A failed attempt is not repeated, even one that failed for want of an API, until Release
    // clears the flag.
    if (m_Attempted)
        return m_Program != 0;
    m_Attempted = true;
    GLApi* api = GetGLApi();
    if (!api)
        return false;
    const int32_t level = api->GetLevel();
    const std::string vertexText = ShaderText(level, false);
    const std::string fragmentText = ShaderText(level, true);
    GLuint vertex = api->CreateShader(0, vertexText.c_str());
    GLuint fragment = api->CreateShader(4, fragmentText.c_str());
    // The single | checks both shaders even when the first fails, so both errors reach the log.
    if (!api->CheckShaderCompile(vertex) | !api->CheckShaderCompile(fragment))
    {
        // The check has already deleted a shader that failed; the deletes accept such a name, and
        // the other shader still needs freeing.
        api->DeleteShader(vertex);
        api->DeleteShader(fragment);
        return false;
    }
    m_Program = api->CreateProgramWithShaders(vertex, 0, 0, 0, fragment);
    // An attribute location takes effect only at the next link, and Blit feeds attribute 0.
    api->gl.glBindAttribLocation(m_Program, 0, "blitVertex");
    api->LinkProgram(m_Program);
    api->DeleteShader(vertex);
    api->DeleteShader(fragment);
    if (!api->CheckProgramLink(m_Program))
    {
        // The failed check may leave the deleted-name marker here, which is not 0 and would pass
        // for a program in Ensure and Blit.
        m_Program = 0;
        return false;
    }
    m_TextureLocation = api->gl.glGetUniformLocation(m_Program, "blitTexture");
    m_RectangleLocation = api->gl.glGetUniformLocation(m_Program, "blitRectangle");
    m_VertexBuffer = api->CreateBuffer(kGLBufferArray, sizeof(kTriangle), kTriangle, kStaticDraw);
    m_IndexBuffer = api->CreateBuffer(kGLBufferElementArray, sizeof(kIndices), kIndices, kStaticDraw);
    return true;
}

void GLBlitter::Release()
{
    if (GLApi* api = GetGLApi())
    {
        api->DeleteProgram(m_Program);
        api->DeleteBuffer(m_VertexBuffer);
        api->DeleteBuffer(m_IndexBuffer);
    }
    // The deletes leave their marker in the names, so they are zeroed for the tests against 0.
    m_Program = m_VertexBuffer = m_IndexBuffer = 0;
    // The driver silently ignores uniform writes to location -1.
    m_TextureLocation = m_RectangleLocation = -1;
    m_DepthState = m_StencilState = m_BlendState = m_RasterState = nullptr;
    m_Attempted = false;
}

// Turns texels into texture coordinates. In a 256 by 128 source, x 64, y 32, width 128, height 64
// gives 0.25, 0.25, 0.5, 0.5. The source sizes must not be 0; Blit checks that first.
void GLBlitter::ComputeRectangle(int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t width,
                                 int32_t height, float out[4])
{
    out[0] = float(x) / float(sourceWidth);
    out[1] = float(y) / float(sourceHeight);
    out[2] = float(width) / float(sourceWidth);
    out[3] = float(height) / float(sourceHeight);
}

void GLBlitter::Blit(GLBlitDevice& device, int32_t sourceWidth, int32_t sourceHeight, int32_t textureId, int32_t x,
                     int32_t y, int32_t width, int32_t height, int32_t destinationX, int32_t destinationY,
                     int32_t destinationWidth, int32_t destinationHeight)
{
    if (m_Program == 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    float rectangle[4];
    ComputeRectangle(sourceWidth, sourceHeight, x, y, width, height, rectangle);
    ScopedViewport scope(device, destinationX, destinationY, destinationWidth, destinationHeight);
    GLApi& api = device.GetApi();
    // Must precede the glUniform calls, which write to the program in use.
    api.UseProgram(m_Program, false);
    api.SetVertexAttribute(0, m_VertexBuffer, 0, 4, 0, 0, 0);
    api.BindElementArrayBuffer(m_IndexBuffer);
    const GLTextureRecord* record = LookupTextureRecord(textureId);
    // An unknown texture id binds name 0, and the draw still goes ahead.
    api.BindTextureToUnit(0, record ? record->name : 0, kGLTextureKind2D);
    api.gl.glUniform1i(m_TextureLocation, 0);
    api.gl.glUniform4fv(m_RectangleLocation, 1, rectangle);
    device.SetBlitStates(*this);
    api.DrawElements(0, 0, 3, 0, 1);
    api.BindElementArrayBuffer(0);
}
