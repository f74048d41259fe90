// GLSL programs on Mesa's llvmpipe (surfaceless EGL): creating a program from
// the binary cache against compiling and linking the same texts straight
// through the driver with Mesa's own shader cache warm; and 10,000 draws of a
// 4-channel layout with a 30-parameter program through the device (values
// packed from a sheet and uploaded through the shadow) against the same draws
// with every uniform and attribute call issued to the driver each time.

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLDeviceBuffer.h"
#include "gfx/opengl/GLProgramBinaryCache.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Vector4.h"
#include "platform/gl/GLCacheFolder.h"
#include "platform/gl/GLWindowSystem.h"

#include "support/OpenGLBenchDevice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

constexpr int kDraws = 10000;
// Sets the number of uniforms in the generated shader and the size of the arrays in DrawSetup,
// which are matched by index.
constexpr int kParameters = 30;
constexpr const char* kVertexText = "#version 330\nin vec4 in_POSITION0;\nin vec4 in_COLOR0;\nout vec4 color;\n"
                                    "void main() { gl_Position = in_POSITION0; color = in_COLOR0; }";
constexpr const char* kFragmentText = "#version 330\nin vec4 color;\nout vec4 o;\nvoid main() { o = color; }";

// Joins both stages into one text, each under its own #ifdef. The stage texts do not end in a
// newline, so one is added before #endif, which must stand on its own line.
std::string CombinedSource()
{
    return std::string("#ifdef VERTEX\n") + kVertexText + "\n#endif\n#ifdef FRAGMENT\n" + kFragmentText +
           "\n#endif\n";
}

// Thirty vec4 uniforms that the vertex stage reads, and four channels.
std::string DrawSource()
{
    std::string vertex = "#version 330\nin vec4 in_POSITION0;\nin vec4 in_NORMAL0;\nin vec4 in_COLOR0;\n"
                         "in vec4 in_TEXCOORD0;\nout vec4 color;\n";
    for (int i = 0; i < kParameters; ++i)
        vertex += "uniform vec4 u" + std::to_string(i) + ";\n";
    // s adds up the normal, the texture coordinate and all the uniforms, and then goes into the
    // colour that the fragment stage outputs. A uniform with no effect on the output may be
    // dropped by the linker and would then have no location to set.
    vertex += "void main() { vec4 s = in_NORMAL0 + in_TEXCOORD0;\n";
    for (int i = 0; i < kParameters; ++i)
        vertex += "  s += u" + std::to_string(i) + ";\n";
    vertex += "  gl_Position = in_POSITION0; color = in_COLOR0 + s; }";
    return "#ifdef VERTEX\n" + vertex + "\n#endif\n#ifdef FRAGMENT\n" + kFragmentText + "\n#endif\n";
}

// Keeps the device and a temporary folder for program binaries. folder lies below root, so
// deleting root's tree removes it as well.
struct BenchDevice
{
    OpenGLDevice* device = nullptr;
    const char* failure = nullptr;
    std::string root;
    std::string folder;

    ~BenchDevice()
    {
        // root is set only once the temporary folder has been made, so nothing is deleted when
        // that step failed or was not reached.
        if (!root.empty())
            DeleteCacheFolderTree(root.c_str());
    }
    BenchDevice()
    {
        if (!IsEglAvailable(&failure))
            return;
        // A writable array and not a string literal, because mkdtemp replaces the six X characters
        // in place.
        char pattern[] = "/tmp/gannet_bench_programsXXXXXX";
        if (const char* made = mkdtemp(pattern))
        {
            root = made;
            folder = root + "/GLProgramBinaries/";
        }
        device = MakeBenchOpenGLDevice(failure);
        // The names are shared by the whole process and may already have been set up elsewhere.
        // DrawSetup needs them for its parameter sheet.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
    }
};

BenchDevice& Bench()
{
    return BenchFixture<BenchDevice>();
}

bool Ready(benchmark::State& state)
{
    return BenchFixtureReady<BenchDevice>(state);
}

void BM_ProgramFromBinaryCache(benchmark::State& state)
{
    if (!Ready(state))
        return;
    if (!Bench().device->GetApi().GetCaps().programBinaries)
    {
        state.SkipWithError("the driver hands out no program binaries");
        return;
    }
    // Must come before the first program is built, so that the warm-up below stores its binary in
    // this folder.
    PrepareProgramCacheFolderAt(String(Bench().folder.c_str()), "bench");
    const std::string source = CombinedSource();
    GLSLPassInfo pass;
    // Builds the program once and drops it, outside the timing, to fill the cache. Without this
    // the first timed pass would include a full compile and link.
    delete new GLSLProgram(6, source.data(), source.size(), pass);
    for (auto _ : state)
    {
        auto* program = new GLSLProgram(6, source.data(), source.size(), pass);
        benchmark::DoNotOptimize(program->GetGLProgram());
        delete program;
    }
    Bench().device->GetApi().Submit(1);
}

void BM_ProgramCompileAndLinkPeer(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const GLFunctions& gl = Bench().device->GetApi().gl;
    // glShaderSource takes the address of an array of string pointers, so each text needs a
    // pointer variable of its own.
    const char* vertex = kVertexText;
    const char* fragment = kFragmentText;
    for (auto _ : state)
    {
        const GLuint shaders[2] = {gl.glCreateShader(0x8B31), gl.glCreateShader(0x8B30)};
        gl.glShaderSource(shaders[0], 1, &vertex, nullptr);
        gl.glShaderSource(shaders[1], 1, &fragment, nullptr);
        GLint status = 0;
        // The status is queried after each compile, and again after the link, because a driver may
        // put the work off until its result is asked for.
        for (GLuint shader : shaders)
        {
            gl.glCompileShader(shader);
            gl.glGetShaderiv(shader, 0x8B81, &status);
        }
        const GLuint program = gl.glCreateProgram();
        gl.glAttachShader(program, shaders[0]);
        gl.glAttachShader(program, shaders[1]);
        // Attribute locations take effect at the next link, so both binds must precede
        // glLinkProgram.
        gl.glBindAttribLocation(program, 0, "in_POSITION0");
        gl.glBindAttribLocation(program, 1, "in_COLOR0");
        gl.glLinkProgram(program);
        gl.glGetProgramiv(program, 0x8B82, &status);
        benchmark::DoNotOptimize(status);
        // An attached shader is only marked for deletion here; the driver frees it when the
        // program that holds it is deleted two lines further on.
        gl.glDeleteShader(shaders[0]);
        gl.glDeleteShader(shaders[1]);
        gl.glDeleteProgram(program);
    }
    gl.glFinish();
}

// Program, vertices and parameter values for both draw benchmarks. The values are stored twice, in
// sheet for the device and in values with locations for the direct calls, and the copies must
// agree for the comparison to hold.
struct DrawSetup
{
    GLSLProgram* program = nullptr;
    DeviceBuffer* buffer = nullptr;
    VertexChannelLayout layout{};
    ParameterSheet sheet{MemoryCategory(68)};
    GLint locations[kParameters] = {};
    float values[kParameters][4] = {};

    DrawSetup()
    {
        OpenGLDevice& device = *Bench().device;
        const std::string source = DrawSource();
        GLSLPassInfo pass;
        PrepareProgramCacheFolderAt(String(), "bench");
        program = new GLSLProgram(6, source.data(), source.size(), pass);
        // Three vertices at one point: the draws reach the driver, nothing is rasterised.
        const float vertices[3][16] = {};
        buffer = device.CreateVertexBuffer();
        device.UpdateBuffer(buffer, 0, 0, sizeof(vertices), vertices, 0);
        // Four channels of four floats at bytes 0, 16, 32 and 48 fill the 64 bytes of a vertex.
        // The stride is not part of the layout; it is passed with the draw stream.
        layout.channels[0] = {0, 0, 0, 4};
        layout.channels[1] = {0, 16, 0, 4};
        layout.channels[2] = {0, 32, 0, 4};
        layout.channels[3] = {0, 48, 0, 4};
        for (int i = 0; i < kParameters; ++i)
        {
            const std::string name = "u" + std::to_string(i);
            // Parameter i is (i, 1, 2, 3), so u5 is (5, 1, 2, 3) in the sheet and in values[5]
            // alike.
            sheet.SetVector(ShaderPropertyName(name.c_str()), Vector4(float(i), 1.0f, 2.0f, 3.0f));
            locations[i] = device.GetApi().gl.glGetUniformLocation(program->GetGLProgram(), name.c_str());
            values[i][0] = float(i);
            values[i][1] = 1.0f;
            values[i][2] = 2.0f;
            values[i][3] = 3.0f;
        }
    }
};

// Call only after Ready has returned true: the constructor uses the bench device without checking
// it for null.
DrawSetup& Draws()
{
    static DrawSetup setup;
    return setup;
}

void BM_DrawBuffersThroughDevice(benchmark::State& state)
{
    if (!Ready(state))
        return;
    OpenGLDevice& device = *Bench().device;
    DrawSetup& setup = Draws();
    if (!setup.program->IsSupported())
    {
        state.SkipWithError("the program did not build");
        return;
    }
    device.BeginFrame();
    device.SetProgram(setup.program);
    // The 64 is the size of one vertex, 16 floats, and must match the channel offsets set up in
    // DrawSetup.
    const GLDrawStream stream{setup.buffer, 64, 0};
    const DeviceDrawRange range{kPrimitiveTriangles, 0, 0, 0, 0, 3, 1, 0};
    const uint32_t mask = setup.program->GetVertexInputMask();
    for (auto _ : state)
    {
        for (int i = 0; i < kDraws; ++i)
        {
            // Applied before every draw although the sheet never changes, so what is measured
            // includes the cost of finding that out.
            device.ApplyProgramValues(setup.sheet);
            device.DrawBuffers(nullptr, &stream, 1, &range, 1, &setup.layout, mask);
        }
        // Once per 10,000 draws, so its cost is spread thinly over them; the peer finishes at the
        // same point in its loop.
        device.GetApi().Submit(1);
    }
    device.EndFrame();
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_DrawBuffersStraightToDriverPeer(benchmark::State& state)
{
    if (!Ready(state))
        return;
    OpenGLDevice& device = *Bench().device;
    DrawSetup& setup = Draws();
    const GLFunctions& gl = device.GetApi().gl;
    // Uses the same program and vertex buffer as the device path, so the two differ only in how
    // the calls are issued.
    const GLuint program = setup.program->GetGLProgram();
    const GLuint buffer = device.GetNativeBuffer(setup.buffer);
    device.BeginFrame();
    for (auto _ : state)
    {
        for (int i = 0; i < kDraws; ++i)
        {
            gl.glUseProgram(program);
            for (int p = 0; p < kParameters; ++p)
                gl.glUniform4fv(setup.locations[p], 1, setup.values[p]);
            gl.glBindBuffer(0x8892, buffer);
            for (GLuint a = 0; a < 4; ++a)
            {
                gl.glEnableVertexAttribArray(a);
                // With a buffer bound, the last argument is a byte offset and not an address:
                // attribute 3 starts at byte 48, as channel 3 does in the layout.
                gl.glVertexAttribPointer(a, 4, 0x1406, 0, 64, reinterpret_cast<const void*>(uintptr_t(a * 16)));
            }
            gl.glDrawArrays(0x0004, 0, 3);
        }
        gl.glFinish();
    }
    device.EndFrame();
    // The loop changed the program, buffer binding, uniforms and attributes behind the device's
    // back. Without this the device could skip calls on the strength of records that no longer
    // match the driver.
    device.ForgetCachedState();
    state.SetItemsProcessed(state.iterations() * kDraws);
}

} // namespace

BENCHMARK(BM_ProgramFromBinaryCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgramCompileAndLinkPeer)->Unit(benchmark::kMicrosecond);
// The time shown is for a whole iteration of 10,000 draws, so a result of 5 ms means 500 ns per
// draw.
BENCHMARK(BM_DrawBuffersThroughDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBuffersStraightToDriverPeer)->Unit(benchmark::kMillisecond);
