/*
 * Checks a compute shader asset from its stored variants through to the calls it makes on a
 * graphics device. A fixture registers the classes, installs a recording device as the main one
 * and makes a shader without variants; a test then adds sample variants, reloads, and compares the
 * kernel tables, shadow constant data and dirty bits with what the device recorded. Reload has to
 * come before parameters are set or kernels dispatched, because it builds the tables in which
 * those calls look names up. Further tests cover the stored form, compute buffers, the null device
 * and the class table. Graphics caps, main device and object system are global, so the fixture
 * undoes its changes to them after a test.
 */
#include "ComputeShaderFixture.h"
#include "ShaderFileFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/shaders/ComputeBuffer.h"
#include "registration/RegisterAllTypes.h"
#include "object/serialize/SwappedBinaryReader.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// Kernels and shader parameters are both looked up by ids from this one function: "Clear" goes to
// FindKernel and "_Tint" to SetParameter in the same form.
int32_t Id(const char* name)
{
    return GetShaderPropertyId(name);
}

// Searches the captured messages for a substring, so a test can pin down the part that matters,
// such as an asset's or parameter's name, and leave the wording around it free.
bool Logged(const char* text)
{
    for (const LogCapture::Record& record : LogCapture::Records())
    {
        if (record.message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// Holds the device as a member, so it outlives the body of each test and is still there when
// TearDown destroys the shader.
class ComputeShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetUpComputeShaderClasses();
        GraphicsCaps& caps = GetGraphicsCaps();
        // The caps are process-wide. Both values a test may change are saved here before the first
        // write, and TearDown puts them back so that the next test starts from the same state.
        m_SavedCompute = caps.supportsComputeShaders;
        m_SavedKind = caps.openGL.openGLContextKind;
        // Dispatch refuses to run while this is false, as the refusal test shows, so the fixture
        // switches it on whatever the machine supports.
        caps.supportsComputeShaders = true;
        SetMainGraphicsDevice(&m_Device);
        m_Shader = MakeComputeShader();
        m_Shader->SetName("Effects");
    }
    void TearDown() override
    {
        // The shader goes first, while the recording device is still installed: a loaded shader
        // owns programs and constant buffers that are released through the device. The object
        // system is shut down last because the shader is one of its objects.
        DestroySceneObject(m_Shader);
        SetMainGraphicsDevice(nullptr);
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.supportsComputeShaders = m_SavedCompute;
        caps.openGL.openGLContextKind = m_SavedKind;
        ShutdownObjectSystem();
    }

    // The sample variant of the device's type, loaded.
    void Load()
    {
        // The variant is made for whatever type the device has at this moment, so a test that
        // wants another type has to call SetType before Load.
        m_Shader->GetVariants().push_back(MakeComputeVariant(m_Device.GetDeviceType()));
        m_Shader->Reload();
        // Drops the calls made by the set-up, so a test that compares the call list afterwards
        // sees just its own.
        m_Device.calls.clear();
    }
    // The looked-up pointer is dereferenced unchecked, so the index must be that of a kernel in
    // the current tables. After FreeRuntimeTables there is none.
    const ComputeKernelState& State(int32_t kernel) { return *m_Shader->GetKernelState(kernel); }

    ComputeTestDevice m_Device;
    ComputeShader* m_Shader = nullptr;
    bool m_SavedCompute = false;
    int32_t m_SavedKind = 0;
};

// Variant choice has two forms. Asking for the current device may settle for a lower context kind,
// while naming a device type and kind demands that kind for OpenGL. When nothing fits, an empty
// variant is appended and returned.
TEST_F(ComputeShaderTest, VariantChoice)
{
    GetGraphicsCaps().openGL.openGLContextKind = 3;
    m_Device.SetType(kDeviceTypeOpenGLCore);
    auto& variants = m_Shader->GetVariants();
    // Kind 3, the current one, is left out on purpose. The request for the current device must
    // therefore settle for 2, the nearest below it, and neither take 1 nor go up to 4.
    for (int32_t kind : {1, 2, 4})
        variants.push_back(MakeComputeVariant(kDeviceTypeOpenGLCore, kind));
    variants.push_back(MakeComputeVariant(kDeviceTypeDirect3D11));
    variants.push_back(MakeComputeVariant(kDeviceTypeDirect3D11));
    // The highest lower kind of the current context's family.
    EXPECT_EQ(m_Shader->GetVariant(kComputeCurrentDeviceType, 0), &variants[1]);
    // An explicit request takes only its own kind; an exact kind always wins.
    EXPECT_EQ(m_Shader->GetVariant(kDeviceTypeOpenGLCore, 4), &variants[2]);
    // For Direct3D 11 the kind does not take part in the choice: 9 matches no stored variant, yet
    // the first of the two equal ones at index 3 is returned.
    EXPECT_EQ(m_Shader->GetVariant(kDeviceTypeDirect3D11, 9), &variants[3]);
    // No OpenGL variant has kind 3, and an explicit request does not fall back to 2, so a sixth
    // variant is appended. Appending can move the vector's storage, which is why addresses are
    // compared after the call and not kept from before it.
    ComputeShaderVariant* added = m_Shader->GetVariant(kDeviceTypeOpenGLCore, 3);
    ASSERT_EQ(variants.size(), 6u);
    EXPECT_EQ(added, &variants[5]);
    EXPECT_EQ(added->subKind, 3);
    EXPECT_TRUE(added->kernels.empty());

    // Kinds of the other family do not serve a context of kind 3.
    variants.clear();
    for (int32_t kind = 5; kind <= 12; ++kind)
        variants.push_back(MakeComputeVariant(kDeviceTypeOpenGLCore, kind));
    // Eight variants of kinds 5 to 12 are present, but none is usable, so the new empty one lands
    // at index 8 and takes the device's type.
    ComputeShaderVariant* fresh = m_Shader->GetVariant(kComputeCurrentDeviceType, 0);
    ASSERT_EQ(variants.size(), 9u);
    EXPECT_EQ(fresh, &variants[8]);
    EXPECT_EQ(fresh->deviceType, kDeviceTypeOpenGLCore);
    EXPECT_TRUE(fresh->kernels.empty() && fresh->constantBuffers.empty());
    EXPECT_EQ(fresh->backEndFlag, 0);
}

// Follows one Reload through its results: the order of device calls, the layout of the shadow
// block, and the per-kernel tables that Dispatch later hands to the device.
TEST_F(ComputeShaderTest, SetUpBuildsTheTablesAndDeviceObjects)
{
    m_Shader->GetVariants().push_back(MakeComputeVariant(kDeviceTypeDirect3D11));
    m_Shader->Reload();
    // Each of the two kernels has its program created and its bindings resolved before the next
    // one starts. The constant buffers are shared by the kernels, so they are created once, at the
    // end.
    EXPECT_EQ(m_Device.calls,
              (std::vector<std::string>{"CreateComputeProgram", "ResolveComputeProgramBindings",
                                        "CreateComputeProgram", "ResolveComputeProgramBindings",
                                        "CreateComputeConstantBuffers"}));
    EXPECT_EQ(m_Device.programCodes[0], (std::vector<uint8_t>{0xC0, 0xDE, 0x01}));
    EXPECT_EQ(m_Device.backEndFlags, (std::vector<uint8_t>{1, 1}));
    // The buffers lie one after another in a single shadow block: sizes 64, 16 and 128 give
    // offsets 0, 64 and 80 and a total of 208 bytes.
    EXPECT_EQ(m_Device.createdBufferSizes, (std::vector<int32_t>{64, 16, 128}));
    EXPECT_EQ(m_Shader->GetConstantDataSize(), 208);
    EXPECT_EQ(m_Shader->GetConstantBufferOffset(2), 80);
    EXPECT_EQ(m_Shader->GetConstantBufferHandle(2), reinterpret_cast<void*>(0x102));
    // A fresh shadow block is all zeros and has no dirty bit set, so nothing is waiting to be
    // uploaded until a parameter is set.
    EXPECT_EQ(m_Shader->GetDirtyConstantBuffers(), 0u);
    const uint8_t* data = m_Shader->GetConstantData();
    EXPECT_TRUE(std::all_of(data, data + 208, [](uint8_t b) { return b == 0; }));

    ASSERT_EQ(m_Shader->GetKernelCount(), 2);
    const ComputeKernelState& blur = State(0);
    EXPECT_NE(blur.program, nullptr);
    // The table is indexed by the shader's constant buffer and gives the slot the kernel binds it
    // to, with -1 for a buffer the kernel does not use. This kernel has buffer 0 at slot 3 and
    // buffer 2 at slot 5. Entry 3 lies past the three buffers and is -1 as well.
    EXPECT_EQ(blur.constantBufferSlot[0], 3);
    EXPECT_EQ(blur.constantBufferSlot[1], -1);
    EXPECT_EQ(blur.constantBufferSlot[2], 5);
    EXPECT_EQ(blur.constantBufferSlot[3], -1);
    EXPECT_EQ(blur.textureCount, 3);
    EXPECT_EQ(blur.textureBindPoint[2], 2);
    // Bind points and dimensions are known from the stored kernel, but the texture id stays 0
    // until SetTexture supplies one.
    EXPECT_EQ(blur.textureId[2], 0);
    EXPECT_EQ(blur.textureDimension[2], 2);
    // A sampler's two numbers share one word, the first in the upper half: 3 and 4 become 0x30004.
    EXPECT_EQ(blur.samplerPacked[1], (3u << 16) | 4u);
    EXPECT_EQ(blur.bufferBindPoint[0], 4);
    EXPECT_EQ(blur.bufferExtra[0].extraA, 7);
    EXPECT_EQ(blur.bufferExtra[0].extraB, 8);
    EXPECT_EQ(blur.bufferHandle[0], 0);
    EXPECT_EQ(blur.randomWriteBindPoint[0], 6u);
    EXPECT_EQ(blur.randomWriteExtra[0].extraB, 10);
    EXPECT_EQ(blur.randomWriteTextureDimension[1], 2);
    // The second kernel uses buffer 1, which the first one does not. The dispatch test relies on
    // this split.
    EXPECT_EQ(State(1).constantBufferSlot[1], 0);

    int32_t x = 0, y = 0, z = 0;
    EXPECT_TRUE(m_Shader->GetKernelThreadGroupSize(1, x, y, z));
    EXPECT_EQ(x, 64);
    // The kernels are 0 and 1, so index 2 is the first one out of range and the query reports
    // failure.
    EXPECT_FALSE(m_Shader->GetKernelThreadGroupSize(2, x, y, z));
}

// On OpenGL the shader keeps no constant buffers: Reload empties the variant's list, no shadow
// block exists, and SetParameter passes values straight to the programs by name.
TEST_F(ComputeShaderTest, OpenGLKernelsTakeEverythingAsLooseParameters)
{
    GetGraphicsCaps().openGL.openGLContextKind = 2;
    m_Device.SetType(kDeviceTypeOpenGLCore);
    // Names the device will recognise as loose parameters. "_Nowhere" is absent from the list so
    // that the test can also take the path of an unknown name.
    m_Device.looseNames = {Id("_Tint"), Id("_Other")};
    m_Shader->GetVariants().push_back(MakeComputeVariant(kDeviceTypeOpenGLCore, 2));
    m_Shader->Reload();
    EXPECT_TRUE(m_Shader->GetVariants()[0].constantBuffers.empty());
    EXPECT_EQ(m_Shader->GetConstantDataSize(), 0);
    EXPECT_EQ(m_Device.resolvedBufferCounts, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(State(0).constantBufferSlot[0], -1);

    const float tint[3] = {1, 2, 3};
    EXPECT_TRUE(m_Shader->SetParameter(Id("_Tint"), 12, tint));
    // A loose parameter belongs to a program, not to the shader, so one SetParameter call reaches
    // the program of each of the two kernels.
    ASSERT_EQ(m_Device.looseSets.size(), 2u);
    EXPECT_EQ(m_Device.looseSets[0].program, State(0).program);
    EXPECT_EQ(m_Device.looseSets[1].program, State(1).program);
    EXPECT_EQ(m_Device.looseSets[1].byteCount, 12);
    // A name nobody knows is ignored.
    EXPECT_TRUE(m_Shader->SetParameter(Id("_Nowhere"), 4, tint));
    EXPECT_EQ(m_Device.looseSets.size(), 2u);
}

// The number of bytes copied is the smaller of the parameter's own size and the source's length.
// Offsets in the table count from the start of the whole shadow block, so "_Transform" at the
// start of buffer 2 is at 80 and "_Scale", 64 bytes further on, at 144.
TEST_F(ComputeShaderTest, SetParameterCopiesThePartsSizeIntoItsBuffer)
{
    Load();
    struct Case
    {
        const char* name;
        int32_t sourceBytes;
        int32_t offset;
        int32_t copied;
        uint32_t dirtyBit;
    };
    const Case cases[] = {
        {"_Tint", 64, 0, 12, 1u << 0},       // vector of 3 columns
        {"_Pairs", 64, 16, 32, 1u << 0},     // array of 2
        {"_Transform", 100, 80, 64, 1u << 2}, // 4-row matrix
        {"_Scale", 2, 144, 2, 1u << 2},      // a shorter source copies its own length
    };
    std::vector<uint8_t> source(100);
    // The values run from 1 to 100 and are never zero, so any zero byte in the shadow block is one
    // that was not written.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i + 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Reload clears the shadow block and the dirty bits, so a case cannot pass on bytes or
        // bits left by the one before it.
        m_Shader->Reload();
        EXPECT_TRUE(m_Shader->SetParameter(Id(c.name), c.sourceBytes, source.data()));
        EXPECT_EQ(m_Shader->GetDirtyConstantBuffers(), c.dirtyBit);
        const uint8_t* data = m_Shader->GetConstantData();
        EXPECT_EQ(std::memcmp(data + c.offset, source.data(), size_t(c.copied)), 0);
        EXPECT_EQ(data[c.offset + c.copied], 0);
        // Counting zeros over the whole block catches a stray write anywhere, not just behind the
        // parameter. For "_Tint" 12 bytes are copied, so 208 - 12 = 196 zeros must remain.
        EXPECT_EQ(std::count(data, data + m_Shader->GetConstantDataSize(), 0),
                  m_Shader->GetConstantDataSize() - c.copied);
    }
    // Outside the constant buffers the name goes to the loose parameters.
    EXPECT_TRUE(m_Shader->SetParameter(Id("_Unknown"), 4, source.data()));
}

// Setting a resource by name updates each table entry that carries the name, within the one kernel
// given by index.
TEST_F(ComputeShaderTest, TexturesAndBuffersFillBothTables)
{
    Load();
    EXPECT_TRUE(m_Shader->SetTexture(0, Id("_Source"), 11, 3));
    EXPECT_EQ(State(0).textureId[0], 11);
    // "_Source" is bound twice in this kernel, at entries 0 and 2. Stopping at the first match
    // would leave entry 2 without its texture.
    EXPECT_EQ(State(0).textureId[2], 11);
    EXPECT_EQ(State(0).textureDimension[2], 3);

    // A name that is a texture and a random-write target updates both.
    EXPECT_TRUE(m_Shader->SetTexture(0, Id("_Shared"), 12, 4));
    EXPECT_EQ(State(0).textureId[1], 12);
    EXPECT_EQ(State(0).randomWriteTextureId[1], 12);
    EXPECT_EQ(State(0).randomWriteTextureDimension[1], 4);
    // A random-write entry can hold a texture or a buffer. The bind point carries a flag bit that
    // tells which: 7 with the bit for a texture, plain 7 once SetBuffer has replaced it.
    EXPECT_EQ(State(0).randomWriteBindPoint[1], 7u | kComputeRandomWriteTextureBit);

    EXPECT_TRUE(m_Shader->SetBuffer(0, Id("_Shared"), 21));
    EXPECT_EQ(State(0).randomWriteBufferHandle[1], 21);
    EXPECT_EQ(State(0).randomWriteBindPoint[1], 7u);
    EXPECT_TRUE(m_Shader->SetBuffer(0, Id("_Input"), 22));
    EXPECT_EQ(State(0).bufferHandle[0], 22);

    LogCapture log;
    // The two bad indices are treated differently: kernel 2, just past the end, is refused without
    // a message, while -1 is refused with one that names the index.
    EXPECT_FALSE(m_Shader->SetTexture(2, Id("_Source"), 1, 2));
    EXPECT_TRUE(LogCapture::Records().empty());
    EXPECT_FALSE(m_Shader->SetBuffer(-1, Id("_Input"), 1));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_TRUE(Logged("-1"));
}

// A dispatch sends the shadow data before it runs, then clears the dirty bits of the buffers its
// kernel uses. Bits of other buffers must survive, or a later kernel would run with stale
// constants.
TEST_F(ComputeShaderTest, DispatchUploadsBindsAndClearsTheKernelsDirtyBuffers)
{
    Load();
    // The shadow block already holds zeros, yet writing zeros still marks a buffer dirty: the bit
    // records that a value was set, not that it changed.
    const float value[16] = {};
    for (const char* name : {"_Tint", "_Spare", "_Scale"})
        m_Shader->SetParameter(Id(name), 4, value);
    ASSERT_EQ(m_Shader->GetDirtyConstantBuffers(), 0b111u);
    m_Shader->SetBuffer(0, Id("_Input"), 22);

    EXPECT_TRUE(m_Shader->Dispatch(0, 4, 5, 6));
    // Program, constants and resources all have to be in place before the dispatch call itself,
    // which therefore comes last.
    EXPECT_EQ(m_Device.calls, (std::vector<std::string>{"SetComputeProgram", "UpdateComputeConstantBuffers",
                                                        "SetComputeResources", "DispatchCompute"}));
    EXPECT_EQ(m_Device.boundProgram, State(0).program);
    // The device receives the full mask, including bit 1 of the buffer this kernel does not use.
    // The slot table that goes with it tells the device where each buffer belongs.
    EXPECT_EQ(m_Device.updatedDirtyMask, 0b111u);
    EXPECT_EQ(m_Device.updatedSlots[2], 5);
    EXPECT_EQ(m_Device.groups, (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(m_Device.resources.textureCount, 3);
    EXPECT_EQ(m_Device.resources.samplerCount, 2);
    EXPECT_EQ(m_Device.resources.bufferHandles[0], 22);
    EXPECT_EQ(m_Device.resources.randomWriteCount, 2);
    EXPECT_EQ(m_Device.resources.randomWriteExtras[0].extraA, 9);
    // The kernel uses buffers 0 and 2: the unused one stays dirty.
    EXPECT_EQ(m_Shader->GetDirtyConstantBuffers(), 0b010u);

    m_Device.calls.clear();
    // Kernel 1 uses buffer 1, the one still dirty, so this dispatch clears the last bit: 0b010
    // becomes 0.
    EXPECT_TRUE(m_Shader->DispatchIndirect(1, 41, 12));
    EXPECT_EQ(m_Device.calls.back(), "DispatchComputeIndirect");
    EXPECT_EQ(m_Device.groups, (std::vector<int32_t>{41, 12}));
    EXPECT_EQ(m_Shader->GetDirtyConstantBuffers(), 0u);
}

TEST_F(ComputeShaderTest, DispatchRefusalsAreLoggedAgainstTheAssetAndSendNothing)
{
    // Must be set before Load, since programs are created during Reload. The kernels then exist in
    // the tables, but without a program.
    m_Device.failPrograms = true;
    Load();
    LogCapture log;
    EXPECT_FALSE(m_Shader->Dispatch(0, 1, 1, 1));   // no program
    EXPECT_FALSE(m_Shader->Dispatch(2, 1, 1, 1));   // out of range
    EXPECT_FALSE(m_Shader->DispatchIndirect(-1, 0, 0));
    // Compute support is switched off last, so that the three calls before it are refused for
    // reasons of their own.
    GetGraphicsCaps().supportsComputeShaders = false;
    EXPECT_FALSE(m_Shader->Dispatch(0, 1, 1, 1));
    ASSERT_EQ(LogCapture::Records().size(), 4u);
    for (const LogCapture::Record& record : LogCapture::Records())
        EXPECT_EQ(record.context, m_Shader);
    EXPECT_TRUE(Logged("kernel 2"));
    EXPECT_TRUE(m_Device.calls.empty());
}

// The two look-ups differ in how they treat a missing name: HasKernel is a question and stays
// silent, FindKernel expects the kernel to exist, so it logs an error and returns -1.
TEST_F(ComputeShaderTest, KernelLookUp)
{
    Load();
    EXPECT_EQ(m_Shader->FindKernel(Id("Clear")), 1);
    EXPECT_TRUE(m_Shader->HasKernel(Id("Blur")));
    LogCapture log;
    EXPECT_FALSE(m_Shader->HasKernel(Id("Sharpen")));
    EXPECT_TRUE(LogCapture::Records().empty());
    EXPECT_EQ(m_Shader->FindKernel(Id("Sharpen")), -1);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_TRUE(Logged("Sharpen"));
}

TEST_F(ComputeShaderTest, ReloadReleasesFreesThenSetsUp)
{
    Load();
    // Copied out before the Reload, because the state it is read from is rebuilt there.
    void* first = State(0).program;
    m_Shader->Reload();
    EXPECT_EQ(m_Device.calls,
              (std::vector<std::string>{"DeleteComputeProgram", "DeleteComputeProgram", "DestroyComputeConstantBuffers",
                                        "CreateComputeProgram", "ResolveComputeProgramBindings",
                                        "CreateComputeProgram", "ResolveComputeProgramBindings",
                                        "CreateComputeConstantBuffers"}));
    EXPECT_EQ(m_Device.deletedPrograms[0], first);
    EXPECT_EQ(m_Device.destroyedBufferCount, 3);

    m_Device.calls.clear();
    m_Shader->Unload();
    // The second Unload adds no calls. The device objects are already gone, and deleting them
    // twice would hand the device dead pointers.
    m_Shader->Unload();
    EXPECT_EQ(m_Device.calls, (std::vector<std::string>{"DeleteComputeProgram", "DeleteComputeProgram",
                                                        "DestroyComputeConstantBuffers"}));
    // Unload gives up the device objects but keeps the kernel tables, so the state can still be
    // read. FreeRuntimeTables is the step that removes the tables and the shadow block.
    EXPECT_EQ(State(0).program, nullptr);
    m_Shader->FreeRuntimeTables();
    EXPECT_EQ(m_Shader->GetKernelCount(), 0);
    EXPECT_EQ(m_Shader->GetConstantData(), nullptr);
}

// Stored counts and offsets are not trusted: what the fixed tables cannot hold
// is ignored and what would write outside the shadow block is dropped.
TEST_F(ComputeShaderTest, OversizedOrMisplacedStoredDataIsIgnoredWithAnError)
{
    ComputeShaderVariant variant = MakeComputeVariant(kDeviceTypeDirect3D11);
    ComputeKernel& blur = variant.kernels[0];
    // With the three bindings it already has, the kernel now lists 23 textures, more than the
    // fixed table of 16 holds.
    for (int32_t i = 0; i < 20; ++i)
        blur.textureBindings.push_back(MakeComputeBinding("_Many", 10 + i));
    // Starts at byte 60 of a 64-byte buffer, so just four bytes are left for it.
    variant.constantBuffers[0].parameters.push_back(MakeComputeParameter("_Past", 60, 0, 1, 4));
    variant.constantBuffers[0].parameters.push_back(MakeComputeParameter("_Negative", -4, 0, 0, 1));
    // An array of matrices whose byte size does not fit 64 bits.
    variant.constantBuffers[0].parameters.push_back(MakeComputeParameter("_Huge", 0, INT32_MAX, 2, INT32_MAX));
    // A negative size drops the whole buffer, and the indices of those behind it move down.
    variant.constantBuffers[1].byteSize = -8;
    for (int32_t i = 0; i < 16; ++i)
    {
        ComputeConstantBuffer extra;
        extra.name.SetFromName("Extra");
        extra.byteSize = 16;
        variant.constantBuffers.push_back(extra);
    }
    // A size no device binds would make set-up allocate a gigabyte.
    ComputeConstantBuffer vast;
    vast.name.SetFromName("Vast");
    vast.byteSize = 1 << 30;
    // Inserted in front of the last sample buffer, which is now at index 3. With the negative and
    // the vast buffer dropped it ends at index 1. There were 3 + 16 + 1 = 20 buffers; 18 remain
    // after the drop, and the table limit cuts them to 16.
    variant.constantBuffers.insert(variant.constantBuffers.begin() + 2, vast);
    m_Shader->GetVariants().push_back(variant);
    {
        LogCapture log;
        m_Shader->Reload();
        EXPECT_TRUE(Logged("Vast"));
        EXPECT_TRUE(Logged("Blur"));
        EXPECT_TRUE(Logged("_Past"));
        EXPECT_TRUE(Logged("_Negative"));
        EXPECT_TRUE(Logged("_Huge"));
        EXPECT_TRUE(Logged("Unused"));
        EXPECT_TRUE(Logged("first 16"));
        // One message for each problem and no more: three parameters, two buffer sizes, and the
        // two lists that were cut short.
        EXPECT_EQ(LogCapture::Records().size(), 7u);
    }
    EXPECT_EQ(State(0).textureCount, kMaxComputeTableEntries);
    EXPECT_EQ(m_Shader->GetConstantBufferCount(), kMaxComputeTableEntries);
    EXPECT_EQ(m_Device.createdBufferSizes.size(), 16u);
    const auto& globals = m_Shader->GetVariants()[0].constantBuffers[0].parameters;
    // The two sound parameters of the first buffer stay; the three added ones are removed from the
    // variant itself.
    EXPECT_EQ(globals.size(), 2u);
    // Locals moved to index 1 when the buffers of impossible sizes went.
    EXPECT_EQ(State(0).constantBufferSlot[1], 5);

    std::vector<uint8_t> big(256, 0xFF);
    // The dropped parameter is no longer found in a constant buffer, so the call takes the loose
    // path and leaves the shadow block and its dirty bits alone.
    EXPECT_TRUE(m_Shader->SetParameter(Id("_Past"), 256, big.data()));
    EXPECT_EQ(m_Shader->GetDirtyConstantBuffers(), 0u);
}

// The same data is read back in three ways: directly, from a byte-swapped stream, and by matching
// field names against a layout tree. All three must give equal shaders.
TEST_F(ComputeShaderTest, StoredFormRoundTripsInEveryReadingPass)
{
    ComputeShaderVariant variant = MakeComputeVariant(kDeviceTypeDirect3D11);
    m_Shader->GetVariants().push_back(variant);
    m_Shader->GetVariants().push_back(MakeComputeVariant(kDeviceTypeOpenGLCore, 4));
    const std::vector<uint8_t> bytes = WriteWith([this](auto& writer) { m_Shader->Transfer(writer); });
    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([this](auto& writer) { m_Shader->Transfer(writer); }, kTransferSwapBytes);

    // An ASSERT inside the lambda leaves the lambda alone, so the other passes are still checked
    // after one has failed.
    auto check = [&](ComputeShader& read)
    {
        EXPECT_STREQ(read.GetName(), "Effects");
        ASSERT_EQ(read.GetVariants().size(), 2u);
        const ComputeShaderVariant& v = read.GetVariants()[0];
        EXPECT_EQ(v.deviceType, kDeviceTypeDirect3D11);
        EXPECT_EQ(v.backEndFlag, 1);
        EXPECT_EQ(read.GetVariants()[1].subKind, 4);
        ASSERT_EQ(v.kernels.size(), 2u);
        const ComputeKernel& k = v.kernels[0];
        EXPECT_EQ(k.name.index, Id("Blur"));
        EXPECT_EQ(k.randomWriteBindings[0].extra.extraB, 10);
        EXPECT_EQ(k.randomWriteBindings[0].secondName.index, Id("_Second"));
        EXPECT_EQ(k.samplers[1].first, 3);
        ASSERT_EQ(k.code.size(), 3u);
        EXPECT_EQ(k.code[1], 0xDE);
        EXPECT_EQ(k.threadGroupSize[1], 8);
        ASSERT_EQ(v.constantBuffers.size(), 3u);
        EXPECT_EQ(v.constantBuffers[2].byteSize, 128);
        EXPECT_EQ(v.constantBuffers[2].parameters[0].kind, 2);
        EXPECT_EQ(v.constantBuffers[2].parameters[1].byteOffset, 64);
    };
    ComputeShader* binary = MakeComputeShader();
    ReadWith(bytes, [binary](auto& reader) { binary->Transfer(reader); });
    check(*binary);
    // Writing the shader that was read must give the same bytes, which also covers fields the
    // check above does not look at.
    EXPECT_EQ(WriteWith([binary](auto& writer) { binary->Transfer(writer); }), bytes);
    ComputeShader* swapped = MakeComputeShader();
    ReadWith<SwappedBinaryReader>(mirrored, [swapped](auto& reader) { swapped->Transfer(reader); },
                                  kTransferSwapBytes);
    check(*swapped);
    ComputeShader* byName = MakeComputeShader();
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*m_Shader, tree, 0);
    EXPECT_TRUE(ReadObjectByName(*byName, tree, ToArray(bytes)));
    check(*byName);
    // The fixture destroys just its own shader; the three made here are up to the test.
    for (ComputeShader* shader : {binary, swapped, byName})
        DestroySceneObject(shader);
}

// A thread-group size has three values, but the stored list carries its own count. Values beyond
// the third must be read and thrown away, or the fields behind them would be read from the wrong
// place.
TEST_F(ComputeShaderTest, ALongThreadGroupListKeepsThreeValuesAndTheStreamInStep)
{
    // A kernel whose stored thread-group list has five values, followed by the
    // variant's constant buffers and flag.
    const std::vector<uint8_t> bytes = WriteWith(
        [](auto& writer)
        {
            TempString name("Long");
            TransferString(writer, name, "m_Name");
            // The order of these writes has to mirror the order in which Transfer reads: variant
            // count, device type, kind, kernel count, then the kernel's fields.
            uint32_t one = 1;
            int32_t type = kDeviceTypeDirect3D11, kind = 0, zero = 0, five = 5;
            writer.TransferScalar(one, "", "", 0);
            writer.TransferScalar(type, "", "", 0);
            writer.TransferScalar(kind, "", "", 0);
            writer.TransferScalar(one, "", "", 0);
            TempString kernel("K");
            TransferString(writer, kernel, "");
            for (int i = 0; i < 6; ++i) // five binding lists, code
                writer.TransferScalar(zero, "", "", 0);
            writer.TransferScalar(five, "", "", 0);
            // If 99 and 98 were left in the stream, 99 would be taken for the count of constant
            // buffers and the flag below would not come back as 7.
            for (int32_t value : {4, 2, 1, 99, 98})
                writer.TransferScalar(value, "", "", 0);
            writer.TransferScalar(zero, "", "", 0); // constant buffers
            uint8_t flag = 7;
            writer.TransferScalar(flag, "", "", 0);
            writer.Align();
        });
    ReadWith(bytes, [this](auto& reader) { m_Shader->Transfer(reader); });
    ASSERT_EQ(m_Shader->GetVariants().size(), 1u);
    const ComputeShaderVariant& variant = m_Shader->GetVariants()[0];
    EXPECT_EQ(variant.backEndFlag, 7);
    ASSERT_EQ(variant.kernels.size(), 1u);
    EXPECT_EQ(variant.kernels[0].threadGroupSize[0], 4);
    EXPECT_EQ(variant.kernels[0].threadGroupSize[2], 1);
}

// Reading replaces the variants the runtime tables were built from, so the tables and device
// objects go first. They are built again by WakeAfterLoad, not by the read itself.
TEST_F(ComputeShaderTest, ReadingOverALoadedShaderTakesItsTablesDown)
{
    Load();
    const std::vector<uint8_t> bytes = WriteWith([this](auto& writer) { m_Shader->Transfer(writer); });
    ReadWith(bytes, [this](auto& reader) { m_Shader->Transfer(reader); });
    EXPECT_EQ(m_Shader->GetKernelCount(), 0);
    EXPECT_EQ(m_Device.calls.front(), "DeleteComputeProgram");
    m_Shader->WakeAfterLoad(0);
    EXPECT_EQ(m_Shader->GetKernelCount(), 2);
}

// A compute buffer takes its handle from the main device and is set up on the thread's device. New
// buffers go to the front of a global list and leave it when deleted.
TEST_F(ComputeShaderTest, ComputeBuffersJoinTheListFrontAndUseBothDevices)
{
    ComputeTestDevice threadDevice;
    SetThreadGraphicsDevice(&threadDevice);
    ComputeBuffer* first = NewTagged<ComputeBuffer>(MemoryCategory::Default, 10, 16, 1);
    ComputeBuffer* second = NewTagged<ComputeBuffer>(MemoryCategory::Default, 20, 4, 2);
    EXPECT_EQ(GetFirstComputeBuffer(), second);
    EXPECT_EQ(second->GetNext(), first);
    EXPECT_EQ(second->GetHandle(), 42);
    EXPECT_EQ(m_Device.described.count, 20);
    EXPECT_EQ(m_Device.described.type, 2);
    // The main device describes the buffer but must not set it up; the thread device does that,
    // using the handle 42 the main one gave out.
    EXPECT_EQ(std::count(m_Device.calls.begin(), m_Device.calls.end(), "SetUpComputeBuffer"), 0);
    EXPECT_EQ(threadDevice.setUpBuffer, (std::vector<int32_t>{42, 20, 4, 2}));
    DeleteTagged(second, MemoryCategory::Default);
    EXPECT_EQ(GetFirstComputeBuffer(), first);
    DeleteTagged(first, MemoryCategory::Default);
    EXPECT_EQ(GetFirstComputeBuffer(), nullptr);
    // threadDevice is a local, so the pointer to it is replaced before it goes out of scope.
    SetThreadGraphicsDevice(&m_Device);
}

// The null device takes every compute operation and makes nothing: a shader
// loads its tables, and its kernels have no program to dispatch.
TEST_F(ComputeShaderTest, TheNullDeviceLoadsTablesButHasNoProgramsToDispatch)
{
    NullGraphicsDevice null;
    SetMainGraphicsDevice(&null);
    // Load is not used here: it asks the fixture's device for the type, while this variant must
    // match the null device.
    m_Shader->GetVariants().push_back(MakeComputeVariant(kDeviceTypeNull));
    m_Shader->Reload();
    ASSERT_EQ(m_Shader->GetKernelCount(), 2);
    EXPECT_EQ(State(0).program, nullptr);
    EXPECT_EQ(m_Shader->GetConstantDataSize(), 208);
    const float tint[3] = {1, 2, 3};
    EXPECT_TRUE(m_Shader->SetParameter(Id("_Tint"), 12, tint));
    LogCapture log;
    EXPECT_FALSE(m_Shader->Dispatch(0, 1, 1, 1));
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    ComputeBuffer buffer(4, 4, 0);
    EXPECT_EQ(buffer.GetHandle(), 0);
    // Unloads while the null device is still the main one, then puts the fixture's device back,
    // because the null device is a local and TearDown runs after it is gone.
    m_Shader->Unload();
    SetMainGraphicsDevice(&m_Device);
}

// Runs without the fixture, so it brings the object system up itself. The first shutdown clears
// whatever an earlier test left, and the id tables must be built after registration for the
// look-up by id to work.
TEST(ComputeShaderClassRow, TheClassTableGivesTheRowItsClass)
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    const TypeInfo* type = FindTypeById(kComputeShaderClassId);
    EXPECT_EQ(type, ComputeShader::GetClassTypeInfo());
    EXPECT_TRUE(type->IsDerivedFrom(FindTypeById(kAssetClassId)));
    ShutdownObjectSystem();
}

} // namespace
