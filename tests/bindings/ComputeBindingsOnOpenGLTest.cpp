/*
 * Runs two small compute kernels on an OpenGL context through the script bindings and checks the
 * numbers they write. The fixture creates a device, builds a shader holding both kernels from
 * source text and ties it to a script wrapper. Each test then creates a buffer, binds it as "Out",
 * dispatches and reads the contents back. Where OpenGL or compute shaders are unavailable the
 * tests are skipped, so teardown has to cope with a setup that stopped halfway.
 */
#include "ServiceBindingsFixture.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/shaders/ComputeShader.h"
#include "bindings/ComputeBindings.h"
#include "object/managed/ScriptObjects.h"
#include "support/OpenGLTestDevice.h"

#include <cstring>
#include <string>

namespace
{

// values[i] = i * 3 + 1, four invocations per group.
constexpr const char* kFillKernel = "#version 430\n"
                                    "layout(local_size_x = 4) in;\n"
                                    "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
                                    "void main() {\n"
                                    "  values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u + 1u;\n"
                                    "}\n";

// values[i] = i * scale + 1, with the scale a loose uniform (outside any block).
constexpr const char* kScaledKernel = "#version 430\n"
                                      "layout(local_size_x = 4) in;\n"
                                      "uniform float scale;\n"
                                      "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
                                      "void main() {\n"
                                      "  uint i = gl_GlobalInvocationID.x;\n"
                                      "  values[i] = uint(float(i) * scale) + 1u;\n"
                                      "}\n";

class ComputeBindingsOnOpenGLTest : public ServiceBindingsTest
{
protected:
    // Can stop at several points, through a skip or a failed assertion, and GoogleTest still calls
    // TearDown afterwards. That is why the members start out null or false and are tested there
    // before use.
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        ServiceBindingsTest::SetUp();
        // Set only once the base setup has run, so a skip before it doesn't lead to the base
        // teardown being called.
        started = true;
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        BeginOpenGLDeviceTest();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        // At this point the device exists but has not been installed. TearDown still destroys it,
        // as it goes by the pointer alone.
        if (!device->GetApi().GetCaps().compute)
            GTEST_SKIP() << "the OpenGL context has no compute shaders";
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        ScriptImage* engine = runtime.Image("GannetEngine");
        ScriptClass* shaderClass =
            runtime.Class(engine, kEngineScriptNamespace, "ComputeShader", runtime.EngineObjectClass());
        bufferClass = runtime.Class(engine, kEngineScriptNamespace, "ComputeBuffer");
        // Unlike the shader class, the buffer class isn't derived from the engine object class, so
        // its pointer field has to be added by hand.
        runtime.Control().AddField(bufferClass, "m_Ptr", runtime.CoreType("IntPtr"), 0);

        shader = static_cast<ComputeShader*>(
            CreateObjectOfType(ComputeShader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        shader->SetName("Fill");
        ComputeShaderVariant variant;
        // Device type and context kind are both taken from the running device, so that the variant
        // matches it on any supported context.
        variant.deviceType = device->GetDeviceType();
        variant.subKind = GetGraphicsCaps().openGL.openGLContextKind;
        ComputeKernel kernel;
        kernel.name.SetFromName("CSMain");
        ComputeBinding output;
        output.name.SetFromName("Out");
        // Has to agree with "binding = 0" in both kernel sources. The binding is listed as a
        // random write one because the kernels write to it.
        output.bindPoint = 0;
        output.extra = {-1, -1};
        kernel.randomWriteBindings = {output};
        // Copies the source up to its terminating zero, which is left out, so the code's length is
        // the text's length.
        for (const char* c = kFillKernel; *c; ++c)
            kernel.code.PushBack(uint8_t(*c));
        // Repeats the local_size_x = 4 of the sources. GLSL takes 1 for the two sizes they don't
        // give.
        kernel.threadGroupSize[0] = 4;
        kernel.threadGroupSize[1] = kernel.threadGroupSize[2] = 1;
        ComputeKernel scaled = kernel;
        scaled.name.SetFromName("Scaled");
        // The copied kernel already holds the first source. Without a new array the loop below
        // would append the second source to it.
        scaled.code = DynamicArray<uint8_t>(kComputeShaderCategory);
        for (const char* c = kScaledKernel; *c; ++c)
            scaled.code.PushBack(uint8_t(*c));
        // The order fixes the kernel indices that the tests expect: 0 for "CSMain" and 1 for
        // "Scaled".
        variant.kernels = {kernel, scaled};
        shader->GetVariants().push_back(variant);
        shader->Reload();
        self = NewScriptObject(shaderClass);
        SetScriptWrapperTarget(self, shader);
    }
    // Takes things down in reverse: buffer and shader go while the device is still installed, and
    // the wrapper lets go of the shader before the shader is destroyed, so it never points at a
    // dead object.
    void TearDown() override
    {
        if (buffer)
            ComputeBufferRelease(buffer);
        if (self)
            SetScriptWrapperTarget(self, nullptr);
        if (shader)
            DestroySceneObject(shader);
        if (device)
        {
            // Both device slots are emptied before the device is destroyed, so neither is left
            // pointing at it.
            SetThreadGraphicsDevice(nullptr);
            SetMainGraphicsDevice(nullptr);
            DestroyOpenGLTestDevice(device);
            EndOpenGLDeviceTest();
        }
        if (started)
            ServiceBindingsTest::TearDown();
    }

    OpenGLDevice* device = nullptr;
    ComputeShader* shader = nullptr;
    ScriptObject* self = nullptr;
    ScriptObject* buffer = nullptr;
    ScriptClass* bufferClass = nullptr;
    bool started = false;
};

TEST_F(ComputeBindingsOnOpenGLTest, ADispatchWritesABufferThatReadsBackCorrectly)
{
    buffer = NewScriptObject(bufferClass);
    ComputeBufferCreate(buffer, 16, 4, 0);
    ScriptObject* values = NewScriptArray(runtime.CoreClass("UInt32"), 4, 16);
    // Sets all 16 * 4 = 64 bytes, so each element starts as 0xFFFFFFFF. The largest value the
    // kernel writes here is 11 * 3 + 1 = 34, so an untouched element can't be mistaken for a
    // result.
    std::memset(ScriptArrayElementAddress(values, 0, 4), 0xFF, 64);
    ComputeBufferSetData(buffer, values, 4);

    const int32_t kernel = ComputeShaderFindKernel(self, Text("CSMain"));
    ASSERT_EQ(kernel, 0);
    ASSERT_EQ(ComputeShaderSetBuffer(self, kernel, GetShaderPropertyId("Out"), buffer), 1);
    // Three groups of four fill twelve values; the last four keep what was uploaded.
    ASSERT_EQ(ComputeShaderDispatch(self, kernel, 3, 1, 1), 1);

    ScriptObject* back = NewScriptArray(runtime.CoreClass("UInt32"), 4, 16);
    ComputeBufferGetData(buffer, back, 4);
    for (uint32_t i = 0; i < 16; ++i)
    {
        const uint32_t value = *static_cast<uint32_t*>(ScriptArrayElementAddress(back, i, 4));
        EXPECT_EQ(value, i < 12 ? i * 3 + 1 : 0xFFFFFFFFu) << i;
    }
    // Zero is OpenGL's "no error" value.
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
}

TEST_F(ComputeBindingsOnOpenGLTest, AValueSetOutsideConstantBuffersChangesWhatTheKernelWrites)
{
    buffer = NewScriptObject(bufferClass);
    ComputeBufferCreate(buffer, 8, 4, 0);
    const int32_t kernel = ComputeShaderFindKernel(self, Text("Scaled"));
    ASSERT_EQ(kernel, 1);
    ASSERT_EQ(ComputeShaderSetBuffer(self, kernel, GetShaderPropertyId("Out"), buffer), 1);
    ScriptObject* back = NewScriptArray(runtime.CoreClass("UInt32"), 4, 8);
    const auto value = [&](uint32_t i) { return *static_cast<uint32_t*>(ScriptArrayElementAddress(back, i, 4)); };
    // Both passes use the same buffer, so the second has to replace what the first wrote: element
    // 7 goes from 7 * 3 + 1 = 22 to 7 * 5 + 1 = 36. A scale left over from the first dispatch
    // would show up here.
    for (const float scale : {3.0f, 5.0f})
    {
        // The shader data built in SetUp describes no constant for this name, so the value can
        // only reach the kernel as a uniform found by name.
        ComputeShaderSetFloat(self, GetShaderPropertyId("scale"), scale);
        ASSERT_EQ(ComputeShaderDispatch(self, kernel, 2, 1, 1), 1);
        ComputeBufferGetData(buffer, back, 4);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(value(i), i * uint32_t(scale) + 1) << scale << " " << i;
    }
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
}

} // namespace
