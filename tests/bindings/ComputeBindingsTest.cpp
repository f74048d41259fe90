/*
 * Checks the compute bindings without a GPU: a test device notes what reaches it, and the tests
 * read its record of contents, counters, dispatches and releases. The fixture switches compute
 * support on in the shared capabilities, builds a shader from a ready-made variant and puts
 * everything back afterwards. Where an exception is expected, the call goes through NATIVE inside
 * Raised or RaisedClass, which report the exception's class, and Raised its message too.
 */
#include "ServiceBindingsFixture.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/shaders/ComputeBuffer.h"
#include "gfx/shaders/ComputeShaderFixture.h"
#include "math/Vector4.h"
#include "object/managed/ScriptManagerImages.h"
#include "bindings/ComputeBindings.h"
#include "object/managed/ScriptObjects.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace
{

constexpr const char* kNullReferenceException = "System.NullReferenceException";
// Kept at namespace scope because the image lookup installed in SetUp is a lambda without
// captures, and such a lambda can still reach a global.
ScriptImage* g_EngineImage = nullptr;

class ComputeBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        g_EngineImage = runtime.Image("GannetEngine");
        // The engine's exception class has to exist in the test runtime, since the kernel look-ups
        // below are expected to raise it by name.
        runtime.Class(g_EngineImage, kEngineScriptNamespace, kEngineExceptionName, runtime.CoreClass("Exception"));
        SetScriptManagerImageLookup([](int32_t index) { return index == 0 ? g_EngineImage : nullptr; });
        shaderClass = runtime.Class(g_EngineImage, kEngineScriptNamespace, "ComputeShader", runtime.EngineObjectClass());
        bufferClass = runtime.Class(g_EngineImage, kEngineScriptNamespace, "ComputeBuffer");
        runtime.Control().AddField(bufferClass, "m_Ptr", runtime.CoreType("IntPtr"), 0);
        vector4Class = runtime.Class(g_EngineImage, kEngineScriptNamespace, "Vector4", nullptr, kTestClassValueType);
        for (const char* field : {"x", "y", "z", "w"})
            runtime.Control().AddField(vector4Class, field, runtime.CoreType("Single"), 0);

        GraphicsCaps& caps = GetGraphicsCaps();
        // The capabilities are shared by the whole process, so the old value is saved before it is
        // overwritten and restored in TearDown. Without that, one test could change the result of
        // another.
        savedCompute = caps.supportsComputeShaders;
        caps.supportsComputeShaders = true;
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        shader = static_cast<ComputeShader*>(
            CreateObjectOfType(ComputeShader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // The dispatch test searches the log for this name.
        shader->SetName("Effects");
        shader->GetVariants().push_back(MakeComputeVariant(device.GetDeviceType()));
        shader->Reload();
        self = NewScriptObject(shaderClass);
        SetScriptWrapperTarget(self, shader);
    }
    void TearDown() override
    {
        // Goes through every buffer made by NewBuffer, including those a test has already
        // released, so it depends on a second release doing nothing. It runs while the device is
        // still installed.
        for (ScriptObject* buffer : buffers)
            ComputeBufferRelease(buffer);
        SetScriptWrapperTarget(self, nullptr);
        DestroySceneObject(shader);
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        GetGraphicsCaps().supportsComputeShaders = savedCompute;
        SetScriptManagerImageLookup(nullptr);
        ServiceBindingsTest::TearDown();
    }

    // Remembers the wrapper so that TearDown can release it. A buffer created in any other way
    // would have to be released by its test.
    ScriptObject* NewBuffer(int32_t count, int32_t stride, int32_t kind = 0)
    {
        ScriptObject* buffer = NewScriptObject(bufferClass);
        ComputeBufferCreate(buffer, count, stride, kind);
        buffers.push_back(buffer);
        return buffer;
    }
    static ComputeBuffer* Native(ScriptObject* buffer)
    {
        return static_cast<ComputeBuffer*>(GetScriptWrapperTarget(buffer));
    }
    // Element i holds first + i, so Floats(50) runs from 1 to 50 and Floats(50, 0.0f) from 0 to
    // 49.
    ScriptObject* Floats(uint32_t count, float first = 1.0f) const
    {
        ScriptObject* array = NewScriptArray(runtime.CoreClass("Single"), 4, count);
        for (uint32_t i = 0; i < count; ++i)
            *static_cast<float*>(ScriptArrayElementAddress(array, i, 4)) = first + float(i);
        return array;
    }
    static int32_t Id(const char* name) { return GetShaderPropertyId(name); }
    static bool Logged(const char* text)
    {
        for (const LogCapture::Record& record : LogCapture::Records())
        {
            if (record.message.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    ComputeTestDevice device;
    ComputeShader* shader = nullptr;
    ScriptObject* self = nullptr;
    ScriptClass* shaderClass = nullptr;
    ScriptClass* bufferClass = nullptr;
    ScriptClass* vector4Class = nullptr;
    std::vector<ScriptObject*> buffers;
    bool savedCompute = false;
};

TEST_F(ComputeBindingsTest, AVectorSetIntoAScalarCopiesFourBytesAndArraysCopyWhatFits)
{
    // _Scale is a scalar at 64 in the third buffer, which starts at 80.
    const Vector4 vector{1.5f, 2.5f, 3.5f, 4.5f};
    EXPECT_EQ(ComputeShaderSetVector(self, Id("_Scale"), &vector), 1);
    // The pointer is kept across the setter calls below, so the checks rely on the constant data
    // staying in one place.
    const uint8_t* data = shader->GetConstantData();
    float stored = 0;
    std::memcpy(&stored, data + 144, 4);
    EXPECT_EQ(stored, 1.5f);
    // Every byte after the scalar must still be zero. Had the whole vector been copied, 2.5 would
    // start at byte 148.
    EXPECT_EQ(std::count(data + 148, data + shader->GetConstantDataSize(), 0), shader->GetConstantDataSize() - 148);
    // There is one bit per constant buffer, and bit 2 stands for the third.
    EXPECT_EQ(shader->GetDirtyConstantBuffers(), 1u << 2);
    // _Pairs is an array of two vectors (32 bytes): five floats copy 20, twelve copy 32.
    EXPECT_EQ(ComputeShaderSetFloatArray(self, Id("_Pairs"), Floats(12)), 1);
    // The array starts at byte 16, so offset 28 within it is its eighth and last float, which
    // Floats(12) filled with 8.0.
    std::memcpy(&stored, data + 16 + 28, 4);
    EXPECT_EQ(stored, 8.0f);
    EXPECT_EQ(data[48], 0);
    EXPECT_EQ(ComputeShaderSetFloat(self, Id("_Spare"), 9.0f), 1);
    // The bits add up over the calls: the scalar marked bit 2, and the array and the spare value
    // have marked the other two.
    EXPECT_EQ(shader->GetDirtyConstantBuffers(), 0b111u);
    EXPECT_EQ(RaisedClass([&] { NATIVE(ComputeShaderSetFloat)(nullptr, Id("_Spare"), 1.0f); }),
              kNullReferenceException);
}

TEST_F(ComputeBindingsTest, SetDataCopiesCountTimesStrideInWholeElementsAndGetDataReadsTheSame)
{
    ScriptObject* buffer = NewBuffer(10, 12);
    const int32_t handle = Native(buffer)->GetHandle();
    // The buffer holds 10 * 12 = 120 bytes. Fifty floats (200 bytes) are cut to 120, and 25 floats
    // (100 bytes) to 8 whole elements, 96 bytes. Two floats (8 bytes) don't fill one element, so
    // nothing is stored.
    const struct
    {
        uint32_t floats;
        size_t stored;
    } cases[] = {{50, 120}, {25, 96}, {2, 0}, {0, 0}};
    for (const auto& c : cases)
    {
        // Removes the previous upload, so that a call which stores nothing shows a size of 0 and
        // not the size from the case before.
        device.contents.erase(handle);
        ComputeBufferSetData(buffer, Floats(c.floats), 4);
        EXPECT_EQ(device.contents[handle].size(), c.stored) << c.floats;
    }
    ComputeBufferSetData(buffer, Floats(50), 4);
    ScriptObject* back = Floats(50, 0.0f);
    ComputeBufferGetData(buffer, back, 4);
    EXPECT_EQ(device.readSizes.back(), 120);
    // Only 30 floats fit into 120 bytes. Element 29 started as 29 and was overwritten with 30,
    // while element 30 started as 30 and lies beyond the copy. A copy one float too long would
    // have made it 31.
    EXPECT_EQ(*static_cast<float*>(ScriptArrayElementAddress(back, 29, 4)), 30.0f);
    EXPECT_EQ(*static_cast<float*>(ScriptArrayElementAddress(back, 30, 4)), 30.0f);
    // A null array must simply be tolerated, so getting past this line is the whole check.
    ComputeBufferSetData(buffer, nullptr, 4);
}

TEST_F(ComputeBindingsTest, ReleasingTwiceIsHarmlessAndAReleasedBufferRaisesWithAMessage)
{
    ScriptObject* buffer = NewBuffer(4, 4, 2);
    // Taken before the release, since the wrapper has no usable native buffer afterwards.
    const int32_t handle = Native(buffer)->GetHandle();
    ComputeBufferRelease(buffer);
    ComputeBufferRelease(buffer);
    ComputeBufferRelease(nullptr);
    // The handle appears once despite the two releases, and the null release added nothing.
    EXPECT_EQ(device.released, std::vector<int32_t>{handle});
    EXPECT_EQ(GetFirstComputeBuffer(), nullptr);
    // Covers a released buffer, a null buffer and a null receiver. All of them must raise the same
    // exception class with some message.
    const std::function<void()> calls[] = {
        [&] { NATIVE(ComputeBufferSetData)(buffer, Floats(4), 4); },
        [&] { NATIVE(ComputeBufferGetData)(buffer, Floats(4), 4); },
        [&] { NATIVE(ComputeBufferSetCounterValue)(buffer, 1); },
        [&] { NATIVE(ComputeShaderSetBuffer)(self, 0, Id("_Input"), buffer); },
        [&] { NATIVE(ComputeShaderSetBuffer)(self, 0, Id("_Input"), nullptr); },
        [&] { NATIVE(ComputeShaderDispatchIndirect)(self, 0, nullptr, 0); },
        [&] { NATIVE(ComputeBufferGetNativeBufferPtr)(nullptr, nullptr); },
    };
    for (const auto& call : calls)
    {
        const auto raised = Raised(call);
        EXPECT_EQ(raised.first, kNullReferenceException);
        EXPECT_FALSE(raised.second.empty());
    }
    // Copying the count accepts nulls without a word.
    EXPECT_EQ(Raised([&] { NATIVE(ComputeBufferCopyCount)(nullptr, buffer, 0); }).first, "");
}

TEST_F(ComputeBindingsTest, CountersNativeHandlesAndCountCopiesReachTheDevice)
{
    ScriptObject* plain = NewBuffer(4, 4, 1);
    ScriptObject* counter = NewBuffer(4, 4, 4);
    // Only the buffer made with kind 4 has a counter here. Setting one on the plain buffer, or
    // copying from it as the source, never reaches the device, so each list below holds a single
    // entry.
    ComputeBufferSetCounterValue(plain, 3);
    ComputeBufferSetCounterValue(counter, 5);
    ComputeBufferCopyCount(counter, plain, 8);
    ComputeBufferCopyCount(plain, counter, 8);
    const int32_t plainHandle = Native(plain)->GetHandle();
    const int32_t counterHandle = Native(counter)->GetHandle();
    EXPECT_EQ(device.counters, (std::vector<std::vector<int32_t>>{{counterHandle, 5}}));
    EXPECT_EQ(device.counterCopies, (std::vector<std::vector<int32_t>>{{counterHandle, plainHandle, 8}}));
    intptr_t out = 0;
    // The pointer comes back both as the return value and through the out parameter, and the two
    // must agree.
    EXPECT_EQ(ComputeBufferGetNativeBufferPtr(plain, &out), 0x5000 + plainHandle);
    EXPECT_EQ(out, 0x5000 + plainHandle);
}

TEST_F(ComputeBindingsTest, KernelLookUpRaisesTheEngineExceptionNamingAnUnknownKernel)
{
    EXPECT_EQ(ComputeShaderFindKernel(self, Text("Clear")), 1);
    // Asking whether a kernel exists answers 0 for an unknown name, while looking up its index
    // raises.
    EXPECT_EQ(ComputeShaderHasKernel(self, Text("Sharpen")), 0);
    const auto raised = Raised([&] { NATIVE(ComputeShaderFindKernel)(self, Text("Sharpen")); });
    EXPECT_EQ(raised.first, std::string(kEngineScriptNamespace) + "." + kEngineExceptionName);
    EXPECT_NE(raised.second.find("Sharpen"), std::string::npos) << raised.second;
}

TEST_F(ComputeBindingsTest, ThreadGroupSizesOfAnIndexOutOfRangeAreZeroAndRaise)
{
    uint32_t x = 7, y = 7, z = 7;
    ComputeShaderGetKernelThreadGroupSizes(self, 1, &x, &y, &z);
    EXPECT_EQ(std::vector<uint32_t>({x, y, z}), std::vector<uint32_t>({64, 1, 1}));
    // The variant has two kernels, so 2 is the first index past the end and -1 lies just before
    // the start.
    for (int32_t kernel : {2, -1})
    {
        // Reset to a non-zero value each time, so that the zeros expected below prove that the
        // call wrote all three outputs even though it raised.
        x = y = z = 7;
        const auto raised = Raised([&] { NATIVE(ComputeShaderGetKernelThreadGroupSizes)(self, kernel, &x, &y, &z); });
        EXPECT_EQ(raised.first, std::string(kEngineScriptNamespace) + "." + kEngineExceptionName) << kernel;
        EXPECT_EQ(std::vector<uint32_t>({x, y, z}), std::vector<uint32_t>({0, 0, 0})) << kernel;
    }
}

TEST_F(ComputeBindingsTest, SetBufferStoresTheHandleAndAnIndexOutOfRangeLogsAndAnswersFalse)
{
    ScriptObject* buffer = NewBuffer(4, 4);
    EXPECT_EQ(ComputeShaderSetBuffer(self, 0, Id("_Input"), buffer), 1);
    EXPECT_EQ(shader->GetKernelState(0)->bufferHandle[0], Native(buffer)->GetHandle());
    LogCapture log;
    EXPECT_EQ(ComputeShaderSetBuffer(self, 5, Id("_Input"), buffer), 0);
    // The message has to contain the index that was refused.
    EXPECT_TRUE(Logged("5"));
}

TEST_F(ComputeBindingsTest, DispatchWithoutComputeAnswersFalseAndLogsNamingTheShader)
{
    EXPECT_EQ(ComputeShaderDispatch(self, 0, 2, 3, 4), 1);
    // The test device keeps the latest dispatch in one list: three group counts for a direct
    // dispatch, or the argument buffer's handle and the offset for an indirect one.
    EXPECT_EQ(device.groups, (std::vector<int32_t>{2, 3, 4}));
    ScriptObject* arguments = NewBuffer(3, 4, 0x100);
    EXPECT_EQ(ComputeShaderDispatchIndirect(self, 1, arguments, 4), 1);
    EXPECT_EQ(device.groups, (std::vector<int32_t>{Native(arguments)->GetHandle(), 4}));
    // Switched off only after the successful dispatches. TearDown restores the saved value, so it
    // needn't be switched on again here.
    GetGraphicsCaps().supportsComputeShaders = false;
    LogCapture log;
    EXPECT_EQ(ComputeShaderDispatch(self, 0, 1, 1, 1), 0);
    EXPECT_EQ(ComputeShaderDispatchIndirect(self, 0, arguments, 0), 0);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_TRUE(Logged("Effects"));
}

TEST_F(ComputeBindingsTest, TheSmallFamilyGivesItsFixedAnswers)
{
    // Starts as 5, so that a call which left the output alone would be noticed.
    int64_t out = 5;
    EXPECT_EQ(ComputeQueryWithOut(Text("anything"), &out), 0);
    EXPECT_EQ(out, 0);
}

} // namespace
