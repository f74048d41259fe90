/*
 * Checks which program kinds a graphics device accepts, which back-end constructor creation calls
 * for them, how a block of texture bindings is read, and who owns the creation arguments. The
 * device type, the capability levels and the constructor table are process-wide, so the fixture
 * installs a device with Use, and TearDown puts the shared state back after each fixture test.
 * Constructors are stubs that write down what they were given, so a test can tell from the
 * returned program which family was picked. Nothing here needs a real graphics driver.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Takes its type from the test instead of from a back end. Texture bindings are noted, not
// applied.
class TypedDevice : public GraphicsDevice
{
public:
    explicit TypedDevice(int32_t type) { SetDeviceType(type); }

    void SetProgramTextures(int32_t stage, int32_t count, const DeviceTextureBinding* bindings) override
    {
        // The bindings are copied out of the pointer range, so a test can still read them after
        // ApplyTextures has returned.
        calls.push_back({stage, std::vector<DeviceTextureBinding>(bindings, bindings + count)});
    }

    struct Call
    {
        int32_t stage;
        std::vector<DeviceTextureBinding> bindings;
    };
    std::vector<Call> calls;
};

// Keeps the arguments of its construction, so that a test can see which constructor ran and what
// creation passed on to it.
class TestProgram : public DeviceProgram
{
public:
    TestProgram(int32_t kind, DeviceProgramFamily family, GpuProgramCreateArgs* args)
        : kind(kind), family(family), args(args)
    {
    }
    int32_t kind;
    DeviceProgramFamily family;
    GpuProgramCreateArgs* args;
};

// The constructor signature has no parameter for the family. Making it a template argument gives a
// separate function for each family, and the function that ran shows up in the program's family
// member.
template <DeviceProgramFamily Family>
DeviceProgram* ConstructTestProgram(int32_t kind, const uint8_t*, int32_t, GpuProgramCreateArgs* args)
{
    return NewTagged<TestProgram>(kGraphicsDeviceCategory, kind, Family, args);
}

class DeviceProgramTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The main device is cleared first because m_Device still owns it here and destroys it
        // with the fixture, after this method. The global pointer would otherwise outlive the
        // device.
        SetMainGraphicsDevice(nullptr);
        GetGraphicsCaps().direct3D11 = {};
        GetGraphicsCaps().openGLProgramKinds = {};
        for (int32_t f = 0; f < kProgramFamilyCount; ++f)
            SetDeviceProgramConstructor(DeviceProgramFamily(f), nullptr);
    }

    // Makes a device of the type current; for Direct3D 11 with the feature level.
    TypedDevice& Use(int32_t type, int32_t featureLevel = 5)
    {
        // Replaces the device of an earlier call, so a reference returned before is no longer
        // valid. A loop over cases must take the new one on each pass.
        m_Device = std::make_unique<TypedDevice>(type);
        GetGraphicsCaps().direct3D11.featureLevelIndex = featureLevel;
        SetMainGraphicsDevice(m_Device.get());
        return *m_Device;
    }

    std::unique_ptr<TypedDevice> m_Device;
};

TEST_F(DeviceProgramTest, KindUsabilityFollowsTheDeviceAndItsLevels)
{
    // Two OpenGL kinds are listed, 3 and 5, with their count. The OpenGL core cases below depend
    // on this: kind 3 is in the list and accepted, kind 4 is not and is refused.
    GetGraphicsCaps().openGLProgramKinds = {{3, 5}, 2};
    struct Case
    {
        int32_t type;
        int32_t featureLevel;
        int32_t kind;
        int32_t unsupported;
    };
    // The feature level splits the Direct3D 11 kinds into sets that exclude each other in these
    // cases: level 3 refuses 13 and takes 15, while level 2 takes 13 and refuses 15. Direct3D 12
    // refuses 13 here, yet the creation test below still gets a program for it.
    const Case cases[] = {
        {kDeviceTypeDirect3D11, 3, 13, 1}, {kDeviceTypeDirect3D11, 3, 15, 0}, {kDeviceTypeDirect3D11, 2, 13, 0},
        {kDeviceTypeDirect3D11, 2, 15, 1}, {kDeviceTypeDirect3D11, 5, 22, 0}, {kDeviceTypeDirect3D11, 5, 25, 1},
        {kDeviceTypeVulkan, 5, 25, 0},     {kDeviceTypeVulkan, 5, 15, 1},     {kDeviceTypeDirect3D12, 5, 13, 1},
        {kDeviceTypeDirect3D12, 5, 17, 0}, {kDeviceTypeDirect3D9, 5, 9, 0},   {kDeviceTypeDirect3D9, 5, 12, 0},
        {kDeviceTypeDirect3D9, 5, 13, 1},  {kDeviceTypeOpenGLCore, 5, 3, 0},  {kDeviceTypeOpenGLCore, 5, 4, 1},
        {kDeviceTypeDirect3D9, 5, 3, 1},   {kDeviceTypeDirect3D11, 5, 1, 1},  {kDeviceTypeDirect3D11, 5, 23, 1},
        // No rule rejects the unknown kinds.
        {kDeviceTypeDirect3D11, 5, 0, 0},  {kDeviceTypeDirect3D11, 5, 26, 0},
        // The null device takes every kind.
        {kDeviceTypeNull, 5, 1, 0},        {kDeviceTypeNull, 5, 24, 0},       {kDeviceTypeNull, 5, 13, 0},
    };
    for (const Case& c : cases)
    {
        Use(c.type, c.featureLevel);
        EXPECT_EQ(IsProgramKindUnsupported(c.kind), c.unsupported)
            << "type " << c.type << " level " << c.featureLevel << " kind " << c.kind;
    }
}

TEST_F(DeviceProgramTest, CreationPicksTheBackEndProgramOfTheKind)
{
    // Five families get a constructor. The rest stay empty, so a kind can pass the usability check
    // and still give no program, as kind 25 does on Vulkan.
    SetDeviceProgramConstructor(kProgramFamilyD3D11Vertex, &ConstructTestProgram<kProgramFamilyD3D11Vertex>);
    SetDeviceProgramConstructor(kProgramFamilyD3D11Pixel, &ConstructTestProgram<kProgramFamilyD3D11Pixel>);
    SetDeviceProgramConstructor(kProgramFamilyD3D11Hull, &ConstructTestProgram<kProgramFamilyD3D11Hull>);
    SetDeviceProgramConstructor(kProgramFamilyD3D12, &ConstructTestProgram<kProgramFamilyD3D12>);
    SetDeviceProgramConstructor(kProgramFamilyOpenGL, &ConstructTestProgram<kProgramFamilyOpenGL>);
    GetGraphicsCaps().openGLProgramKinds = {{2}, 1};
    GpuProgramCreateArgs args{};

    struct Case
    {
        int32_t type;
        int32_t featureLevel;
        int32_t kind;
        int32_t family; // -1: no program
    };
    // The same kind can change its answer with the level: 13 gives a vertex program at level 2 and
    // nothing at level 3, where 15 gives the vertex program instead.
    const Case cases[] = {
        {kDeviceTypeDirect3D11, 2, 13, kProgramFamilyD3D11Vertex}, {kDeviceTypeDirect3D11, 2, 14, kProgramFamilyD3D11Pixel},
        {kDeviceTypeDirect3D11, 3, 13, -1},                        {kDeviceTypeDirect3D11, 3, 15, kProgramFamilyD3D11Vertex},
        {kDeviceTypeDirect3D11, 3, 18, kProgramFamilyD3D11Pixel},  {kDeviceTypeDirect3D11, 2, 21, kProgramFamilyD3D11Hull},
        {kDeviceTypeDirect3D11, 2, 15, -1},                        {kDeviceTypeDirect3D12, 5, 13, kProgramFamilyD3D12},
        {kDeviceTypeDirect3D12, 5, 22, kProgramFamilyD3D12},       {kDeviceTypeOpenGLCore, 5, 2, kProgramFamilyOpenGL},
        {kDeviceTypeOpenGLCore, 5, 5, -1},                         {kDeviceTypeDirect3D11, 5, 1, -1},
        {kDeviceTypeDirect3D11, 5, 24, -1},
        // A family whose back end installed nothing.
        {kDeviceTypeDirect3D11, 5, 19, -1},                        {kDeviceTypeVulkan, 5, 25, -1},
    };
    // One capture spans the whole loop, so a message from any case fails the check after it.
    LogCapture log;
    for (const Case& c : cases)
    {
        GraphicsDevice& device = Use(c.type, c.featureLevel);
        DeviceProgram* program = CreateDeviceProgram(c.kind, nullptr, 0, &args);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind);
        if (c.family < 0)
        {
            EXPECT_EQ(program, nullptr);
            continue;
        }
        ASSERT_NE(program, nullptr);
        // The cast holds because every constructor installed by this test makes a TestProgram.
        auto* made = static_cast<TestProgram*>(program);
        EXPECT_EQ(made->kind, c.kind);
        EXPECT_EQ(made->family, c.family);
        EXPECT_EQ(made->args, c.family == kProgramFamilyOpenGL ? &args : nullptr) << "only OpenGL programs get the args";
        device.DeleteGpuProgram(program);
    }
    EXPECT_TRUE(LogCapture::Records().empty()) << "kinds the device cannot run are refused silently";

    // The device operation's base body is the same creation.
    GraphicsDevice& device = Use(kDeviceTypeDirect3D11, 5);
    // Called without creation arguments, and at level 5 kind 16 must reach the vertex constructor
    // installed above.
    DeviceProgram* program = device.CreateGpuProgram(16, nullptr, 0);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(static_cast<TestProgram*>(program)->family, kProgramFamilyD3D11Vertex);
    device.DeleteGpuProgram(program);
}

TEST_F(DeviceProgramTest, UnknownKindIsLogged)
{
    Use(kDeviceTypeDirect3D11);
    // 0 and 26 lie just outside the known kinds 1 to 25, and the usability check does not reject
    // them. Creation itself has to refuse them, and unlike an unusable kind it leaves a message.
    for (int32_t kind : {0, 26, 99, -3})
    {
        // A capture for each kind, so the count of one belongs to that kind alone.
        LogCapture log;
        EXPECT_EQ(CreateDeviceProgram(kind, nullptr, 0, nullptr), nullptr);
        ASSERT_EQ(LogCapture::Records().size(), 1u) << kind;
        EXPECT_EQ(LogCapture::Records()[0].line, 878);
        EXPECT_EQ(LogCapture::Records()[0].mode, 512u);
    }
}

TEST_F(DeviceProgramTest, ApplyTexturesBindsTheBlockAndAnswersWhatFollows)
{
    TypedDevice& device = Use(kDeviceTypeDirect3D11);
    // The block is a count followed by three words for each binding: texture unit, sampler unit,
    // texture id. Two bindings take 1 + 2 * 3 = 7 words, or 28 bytes, so the returned pointer must
    // stand on the -1, which is not part of the block.
    const int32_t words[] = {2, 0, 1, 77, 3, 4, 88, -1};
    const auto* block = reinterpret_cast<const uint8_t*>(words);
    EXPECT_EQ(DeviceProgram::ApplyTextures(block, device, kProgramStageFragment), block + 28);
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].stage, kProgramStageFragment);
    ASSERT_EQ(device.calls[0].bindings.size(), 2u);
    EXPECT_EQ(device.calls[0].bindings[1].textureUnit, 3);
    EXPECT_EQ(device.calls[0].bindings[1].samplerUnit, 4);
    EXPECT_EQ(device.calls[0].bindings[1].textureId, 88);

    // With a count of zero the block is just that word, so the answer is 4 bytes further on. The
    // number of recorded calls must stay at the one from above.
    const int32_t empty[] = {0, -1};
    const auto* emptyBlock = reinterpret_cast<const uint8_t*>(empty);
    EXPECT_EQ(DeviceProgram::ApplyTextures(emptyBlock, device, kProgramStageVertex), emptyBlock + 4);
    EXPECT_EQ(device.calls.size(), 1u) << "an empty block binds nothing";
}

TEST_F(DeviceProgramTest, CreateArgsOwnWhatTheyAllocate)
{
    int callerData = 0;
    GpuProgramCreateArgs args;
    // Set before Clear to show that Clear resets the three owned pointers but not this one, which
    // belongs to the caller.
    args.callerData = &callerData;
    args.Clear();
    EXPECT_EQ(args.parameters, nullptr);
    EXPECT_EQ(args.outputWord, nullptr);
    EXPECT_EQ(args.errors, nullptr);
    EXPECT_EQ(args.callerData, &callerData) << "the caller's member survives";

    DeviceProgramParameters* parameters = args.CreateParameters();
    ASSERT_NE(parameters, nullptr);
    // A second request hands back the existing object, so asking twice does not replace the
    // parameters already handed out.
    EXPECT_EQ(args.CreateParameters(), parameters);
    int32_t* word = args.AllocateOutputWord();
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(*word, 0);
    args.Destroy();
    EXPECT_EQ(args.parameters, nullptr);
    EXPECT_EQ(args.outputWord, nullptr);
    // Both pointers are null by now, and destroying again must do no harm.
    args.Destroy();
}

} // namespace
