/*
 * Starts and shuts down the Direct3D 11 back end and keeps its built-in constant buffers in step
 * with the device layer's matrices. A start-up callback puts the creators into the device
 * selection; creation makes the API device, fills the format table and the capabilities, and then
 * constructs the device object. Matrix setters call the base class first and copy the results into
 * a CPU staging image and the matching constant buffer. Forgetting the cached state drops the
 * remembered bindings so that nothing set by outside code is mistaken for the device's own. The
 * destructor releases what depends on the API device before shutting the API down.
 */
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11SwapChain.h"

#include "app/CommandLineOptions.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/threads/StartupCallbackTable.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d11/D3D11Caps.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11DisplayOutputs.h"
#include "gfx/d3d11/D3D11Formats.h"
#include "gfx/d3d11/D3D11Programs.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11StreamOutSkinning.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/PluginGraphicsInterfaces.h"
#include "gfx/plugins/NativePlugins.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "platform/common/CommandLine.h"
#include "platform/d3d/D3DRuntimeLibraries.h"

#include <cstring>

namespace
{

constexpr int kPluginEventInitialize = 0;
constexpr int kPluginEventShutdown = 1;

// The two 4-float rows at the end of the matrix images start apart: the mono
// image's describe one eye at the centre, the stereo image's the left eye.
constexpr float kMonoImageTail[8] = {0, 0, 0, 1, 1, 1, 1, 0};
constexpr float kStereoImageTail[8] = {0, 0, 0, 1, 1, 0, 0, 0};

// Copied rather than built: ForgetCachedState runs after every plug-in call.
const Matrix4x4 kIdentityMatrix = Matrix4x4().SetIdentity();

// Without the option the answer is 1; otherwise the number is clamped to 1..4, so 0 gives 1 and 9
// gives 4.
int32_t ReadFramesInFlightOption()
{
    if (!HasCommandLineOption(kOptionD3D11FramesInFlight))
        return 1;
    const int32_t frames = ReadNumericOption(kOptionD3D11FramesInFlight, "1 is used");
    return frames < 1 ? 1 : frames > kD3D11MaxFramesInFlight ? kD3D11MaxFramesInFlight : frames;
}

// Asks for the main device on each call, so a plug-in gets null before a device exists or while
// another back end is running.
void* PluginDevice()
{
    GraphicsDevice* device = GetMainGraphicsDevice();
    return device && device->GetDeviceType() == kDeviceTypeDirect3D11 ? GetD3D11Device() : nullptr;
}

// A render buffer handed to a plug-in is one of this device's render
// surfaces; its texture is what the plug-in draws into or reads.
void* PluginTextureFromRenderBuffer(void* renderBuffer)
{
    // The casts below cannot check anything at run time, so the device type is tested first:
    // another back end's surface would have a different layout.
    GraphicsDevice* device = GetMainGraphicsDevice();
    if (!renderBuffer || !device || device->GetDeviceType() != kDeviceTypeDirect3D11)
        return nullptr;
    // The void pointer goes back to RenderSurface before the downcast, because that is the type
    // the buffer was handed out as. No reference is added to the texture here.
    return static_cast<D3D11RenderSurface*>(static_cast<RenderSurface*>(renderBuffer))->texture;
}

} // namespace

D3D11GraphicsDevice::D3D11GraphicsDevice()
{
    SetDeviceType(kDeviceTypeDirect3D11);
    AttachD3D11SwapChainDevice(this);
    // Filling every byte with 0xff makes each 32-bit entry -1.
    std::memset(m_StageBuffers, 0xff, sizeof m_StageBuffers);
    InstallD3D11ProgramConstructors(true);
    // Programs arrive with their values packed (SetGpuPrograms).
    SetWantsFlattenedPrograms(true);
    // Also gives m_BoundTextures its first values, since that array has no initializer of its own.
    ForgetCachedState();
    ResetStateCache();

    m_EyeSelector = 2;
    m_EyeMask = 3;
    m_MaxBufferedFrames = 2;
    m_FramesInFlight = 1;
    m_FrameIndex = 0;
    SetStereoMode(0);
    // Replaces the 1 set above with the command-line choice, already clamped to the supported
    // range.
    m_FramesInFlight = ReadFramesInFlightOption();

    CreateBackBufferPlaceholders(m_BackBufferColor, m_BackBufferDepth);
    SetBackBufferSurfaces(m_BackBufferColor, m_BackBufferDepth);
    InstallD3D11TargetHooks(*this);
    m_Skinning = NewTagged<D3D11StreamOutSkinning>(kD3D11SkinningCategory);

    CreateBuiltinConstantBuffers();
    m_EyeSelector = 2;
    m_EyeMask = 3;
    m_StereoImageSaved = false;

    // Sent after the placeholder surfaces and the built-in buffers exist, because a plug-in may
    // start using the device inside its handler.
    NotifyPluginsOfDeviceEvent(GetD3D11Device(), kDeviceTypeDirect3D11, kPluginEventInitialize);
    ResizeD3D11DisplayOutputs(*this);
    m_ActiveDisplay = -1;
}

void D3D11GraphicsDevice::CreateBuiltinConstantBuffers()
{
    // The tail is 32 bytes, so it starts at 1088 - 32 = 1056, directly after the two 16-byte
    // positions at 1024 and 1040. The matrix setters stop short of it, so these values stay as
    // written here.
    const size_t tail = sizeof kMonoImageTail;
    std::memcpy(m_MatrixStaging[0] + kD3D11MatrixBufferSize - tail, kMonoImageTail, tail);
    std::memcpy(m_MatrixStaging[1] + kD3D11MatrixBufferSize - tail, kStereoImageTail, tail);
    // Gives a restore that comes before any save the initial image, tail included, instead of
    // zeros.
    std::memcpy(m_SavedStereoImage, m_MatrixStaging[1], sizeof m_SavedStereoImage);
    m_BuiltinBuffers[0] = m_ConstantBuffers.GetOrCreate(GetShaderPropertyId(kD3D11PerDrawBufferName),
                                                        kD3D11PerDrawBufferSize, nullptr);
    const int32_t monoName = GetShaderPropertyId(kD3D11MonoMatrixBufferName);
    const int32_t stereoName = GetShaderPropertyId(kD3D11StereoMatrixBufferName);
    // The staging images are passed as initial contents so that the buffers hold the tail from the
    // start; later writes cover only the matrices that are set.
    m_BuiltinBuffers[1] = m_ConstantBuffers.GetOrCreate(monoName, kD3D11MatrixBufferSize, m_MatrixStaging[0]);
    m_BuiltinBuffers[2] = m_ConstantBuffers.GetOrCreate(stereoName, kD3D11MatrixBufferSize, m_MatrixStaging[1]);
    const int32_t eyeIndexName = GetShaderPropertyId(kD3D11EyeIndexBufferName);
    m_BuiltinBuffers[3] = m_ConstantBuffers.GetOrCreate(eyeIndexName, kD3D11EyeIndexBufferSize, nullptr);
    int32_t eyeNames[2];
    for (uint32_t eye = 0; eye < 2; ++eye)
    {
        // The index fills the first 4 bytes and the rest stays zero, because a constant buffer's
        // size must be a multiple of 16 bytes.
        uint8_t eyeImage[kD3D11EyeIndexBufferSize] = {};
        std::memcpy(eyeImage, &eye, sizeof eye);
        eyeNames[eye] = GetShaderPropertyId(kD3D11EyeIndexBufferNames[eye]);
        m_BuiltinBuffers[4 + eye] = m_ConstantBuffers.GetOrCreate(eyeNames[eye], kD3D11EyeIndexBufferSize, eyeImage);
    }
    // Either eye reads its matrices from the stereo buffer in the mono
    // buffer's slots.
    m_ConstantBuffers.LinkEyeAlternates(stereoName, stereoName, monoName, kD3D11MatrixBufferSize);
    // Unlike the matrices, the eye index has a separate buffer for each eye, and both stand in for
    // the common eye-index buffer.
    m_ConstantBuffers.LinkEyeAlternates(eyeNames[0], eyeNames[1], eyeIndexName, kD3D11EyeIndexBufferSize);
}

// The offset is in bytes and a vector is 16 bytes, so a matrix is 4 vectors. Nothing is
// range-checked: offset + 16 * vectors must not pass 1088. The staging image is updated even when
// the built-in buffer could not be made.
void D3D11GraphicsDevice::WriteMatrixImage(bool stereo, int32_t offset, const void* source, int32_t vectors)
{
    std::memcpy(m_MatrixStaging[stereo ? 1 : 0] + offset, source, size_t(vectors) * 16);
    if (D3D11ConstantBuffer* buffer = m_BuiltinBuffers[stereo ? 2 : 1])
        buffer->WriteVectors(offset, source, vectors, false);
}

void D3D11GraphicsDevice::SetProjectionMatrix(const Matrix4x4& matrix)
{
    GraphicsDevice::SetProjectionMatrix(matrix);
    // Uploads the value stored by the base class, not the argument, because the stored projection
    // also depends on the invert flag.
    WriteMatrixImage(false, 0, &GetBuiltinValues().matrices[kBuiltinMatrixProjection], 4);
}

void D3D11GraphicsDevice::SetViewMatrix(const Matrix4x4& matrix)
{
    GraphicsDevice::SetViewMatrix(matrix);
    const Matrix4x4* matrices = GetBuiltinValues().matrices;
    // Each kind of matrix has a 128-byte block with room for two eyes, and the mono image uses the
    // first 64 bytes of each. A new view also changes its inverse and the view-projection, so all
    // three are written.
    WriteMatrixImage(false, 128, &matrices[kBuiltinMatrixView], 4);
    WriteMatrixImage(false, 256, &matrices[kBuiltinMatrixInverseView], 4);
    WriteMatrixImage(false, 384, &matrices[kBuiltinMatrixViewProjection], 4);
}

void D3D11GraphicsDevice::UpdateViewProjectionMatrix()
{
    GraphicsDevice::UpdateViewProjectionMatrix();
    WriteMatrixImage(false, 384, &GetBuiltinValues().matrices[kBuiltinMatrixViewProjection], 4);
}

void D3D11GraphicsDevice::SetInvertProjectionMatrix(bool invert)
{
    // Stops early so that setting the same value again neither rewrites the matrices nor drops the
    // applied rasterizer state.
    if (invert == IsInvertProjectionMatrix())
        return;
    GraphicsDevice::SetInvertProjectionMatrix(invert);
    const Matrix4x4* matrices = GetBuiltinValues().matrices;
    WriteMatrixImage(false, 0, &matrices[kBuiltinMatrixProjection], 4);
    WriteMatrixImage(false, 384, &matrices[kBuiltinMatrixViewProjection], 4);
    MarkMatricesChanged(kProjectionMatrixChanged);
    // The rasterizer's front-face winding follows the flag.
    m_AppliedRaster = nullptr;
}

// Eyes 0 and 1 go into the stereo image and eye 2 into the mono one. The view of eye 1 lands at
// 128 + 64 = 192 in the stereo image, that of eye 2 at 128 in the mono image. The base call comes
// first because some cases read its stored results back.
void D3D11GraphicsDevice::SetStereoMatrix(int32_t eye, int32_t kind, const Matrix4x4& matrix)
{
    GraphicsDevice::SetStereoMatrix(eye, kind, matrix);
    const bool stereo = eye != 2;
    const int32_t place = stereo ? (eye & 1) : 0;
    Matrix4x4 stored;
    switch (kind)
    {
    case kStereoProjection:
        GetStereoMatrix(eye, kStereoProjection, stored);
        WriteMatrixImage(stereo, 64 * place, &stored, 4);
        break;
    case kStereoView: {
        WriteMatrixImage(stereo, 128 + 64 * place, &matrix, 4);
        Matrix4x4 inverse;
        // The affine inverse is enough for a view matrix, which has no projective part; a general
        // matrix would come out wrong.
        matrix.InvertAffine(inverse);
        WriteMatrixImage(stereo, 256 + 64 * place, &inverse, 4);
        // The view-projection depends on the view just set, so the value the base class now holds
        // is fetched and written as well.
        GetStereoMatrix(eye, kStereoViewProjection, stored);
        WriteMatrixImage(stereo, 384 + 64 * place, &stored, 4);
        break;
    }
    case 16:
        WriteMatrixImage(stereo, 512 + 64 * place, &matrix, 4);
        break;
    case 17:
        WriteMatrixImage(stereo, 640 + 64 * place, &matrix, 4);
        break;
    case 4:
        WriteMatrixImage(stereo, 768 + 64 * place, &matrix, 4);
        break;
    case 5: {
        WriteMatrixImage(stereo, 896 + 64 * place, &matrix, 4);
        // Elements 12 to 14 are the translation of the column-major matrix. They are stored again
        // as a point with w = 1, at 1024 for the first eye and 1040 for the second.
        const float position[4] = {matrix[12], matrix[13], matrix[14], 1.0f};
        WriteMatrixImage(stereo, 1024 + 16 * place, position, 1);
        break;
    }
    default:
        // The base operation logged the unknown kind.
        break;
    }
}

void D3D11GraphicsDevice::SaveStereoMatrices()
{
    // Only the CPU image is copied. It mirrors what was last written to the stereo buffer, so
    // nothing has to be read back from the GPU.
    std::memcpy(m_SavedStereoImage, m_MatrixStaging[1], sizeof m_SavedStereoImage);
    m_StereoImageSaved = true;
}

void D3D11GraphicsDevice::RestoreStereoMatrices()
{
    // The staging image goes back first and is then the source for the whole buffer, which keeps
    // the two equal for later partial writes.
    std::memcpy(m_MatrixStaging[1], m_SavedStereoImage, sizeof m_SavedStereoImage);
    if (D3D11ConstantBuffer* buffer = m_BuiltinBuffers[2])
        buffer->SetData(m_MatrixStaging[1]);
    m_StereoImageSaved = false;
}

D3D11GraphicsDevice::~D3D11GraphicsDevice()
{
    // Waiters on other threads are let go while the context still exists.
    m_Fences.PassAll();
    DestroyD3D11DisplayOutputs(*this);
    // Plug-ins hear of the shutdown while the API device still exists, so they can release their
    // own objects on it.
    NotifyPluginsOfDeviceEvent(GetD3D11Device(), kDeviceTypeDirect3D11, kPluginEventShutdown);
    // The window's surfaces hold texture ids of the store and the swap chain
    // leaves full screen before the device goes.
    ForgetD3D11SwapChain();
    AttachD3D11SwapChainDevice(nullptr);
    // The programs must go while the device exists; the skinning object's memory is freed after
    // the shutdown below.
    if (m_Skinning)
        m_Skinning->ReleasePrograms();
    DestroyDynamicVertexBuffer();
    ReleaseDefaultBuffers();
    m_Objects.ReleaseAll();
    ReleaseRenderStateObjects();
    ReleaseFrameQueries();
    m_ConstantBuffers.Clear();
    m_InputLayouts.Clear();
    m_CurrentSignature = nullptr;
    InstallD3D11ProgramConstructors(false);
    ReleaseAllComputeBuffers();
    m_TempTextures.Clear();
    ReleaseBlitPrograms();
    m_TextureStore.Clear();
    RemoveD3D11TargetHooks();
    DestroyBackBufferPlaceholders(m_BackBufferColor, m_BackBufferDepth);
    // Comes after the releases above because API objects have to be let go before their device is
    // shut down.
    ShutdownD3D11();
    DeleteTagged(m_Skinning, kD3D11SkinningCategory);
    m_Skinning = nullptr;
}

void D3D11GraphicsDevice::ForgetCachedState()
{
    GraphicsDevice::ForgetCachedState();
    m_VertexDeclaration = nullptr;
    m_InputLayout = nullptr;
    m_Topology = -1;
    for (Matrix4x4& matrix : m_CachedMatrices)
        matrix = kIdentityMatrix;
    // The cached matrices were just reset to identity, so all three are marked as changed to keep
    // the next draw from relying on them.
    MarkMatricesChanged(kWorldMatrixChanged | kViewMatrixChanged | kProjectionMatrixChanged);
    m_CurrentBlend = nullptr;
    m_CurrentRaster = nullptr;
    m_CurrentDepth = nullptr;
    m_CurrentStencil = nullptr;
    m_AppliedBlend = nullptr;
    m_AppliedRaster = nullptr;
    // Clears the applied flag along with the pointer, since a null depth-stencil state is a valid
    // one and could not show that nothing is applied.
    ForgetAppliedDepthStencil();
    // Stencil references are 0 to 255, so -1 differs from any real one and forces the next bind.
    m_AppliedStencilReference = -1;
    for (int stage = 0; stage < kD3D11StageCount; ++stage)
    {
        m_StagePrograms[stage] = nullptr;
        m_StageParameters[stage] = nullptr;
        m_StageShaders[stage] = nullptr;
    }
    m_BuiltinWriteCount = 0;
    m_WantedMatrices = 0;
    // Sets every entry to -1 in both tables, for all stages and slots.
    std::memset(m_BoundTextures, 0xff, sizeof m_BoundTextures);
    m_TextureStore.ResetBindingCaches();
    m_ConstantBuffers.ForgetBindings();
    // The context may not exist, in which case only the records are cleared. Otherwise its shaders
    // are unbound to agree with the null entries in m_StageShaders; the compute stage is left as
    // it is.
    if (ID3D11DeviceContext* context = GetD3D11Context())
    {
        context->VSSetShader(nullptr, nullptr, 0);
        context->PSSetShader(nullptr, nullptr, 0);
        context->GSSetShader(nullptr, nullptr, 0);
        context->HSSetShader(nullptr, nullptr, 0);
        context->DSSetShader(nullptr, nullptr, 0);
    }
}

void* D3D11GraphicsDevice::GetNativeDeviceObject(int type)
{
    return type == kDeviceTypeDirect3D11 ? GetD3D11Device() : nullptr;
}

void* D3D11GraphicsDevice::GetNativeTexture(int32_t textureId) const
{
    return FindNativeTexture(textureId);
}

GraphicsDevice* CreateD3D11GraphicsDevice()
{
    if (!CreateD3D11Device())
        return nullptr;
    FillD3D11TextureFormatTable();
    FillD3D11Caps(GetGraphicsCaps());
    // The block is aligned to 16 bytes because the class holds alignas(16) matrix images; a
    // smaller alignment would break that requirement.
    return ConstructD3D11GraphicsDevice(
        AllocateTagged(sizeof(D3D11GraphicsDevice), kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
}

GraphicsDevice* ConstructD3D11GraphicsDevice(void* memory)
{
    if (!memory)
    {
        // Nothing else would release the API objects; the next device type
        // starts from a clean slate.
        ShutdownD3D11();
        return nullptr;
    }
    return new (memory) D3D11GraphicsDevice();
}

namespace
{

GraphicsDevice* CreateD3D11Backend(int32_t, uint32_t)
{
    return CreateD3D11GraphicsDevice();
}

// Without the runtime library (every Linux machine) the device cannot start,
// so a windowed run goes on on the null device with this reason.
bool CanD3D11Start(int32_t, String& why)
{
    String error;
    // On success the caller's reason string is left unchanged; it is written only when loading
    // fails.
    if (LoadD3D11RuntimeLibrary(error))
        return true;
    why = FormatString("Direct3D 11 is not available here (%s: %s)", GetD3D11LibraryName(), error.c_str());
    return false;
}

void InstallAtStartup(void*)
{
    InstallD3D11DeviceCreators();
}

// The constructor of the static object runs before main and only registers the callback, so the
// creator tables are not touched during static initialization.
struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(InstallAtStartup, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace

// Only stores function pointers, so it needs no device and running it twice changes nothing. The
// plug-in functions look up the main device when called and answer null until a Direct3D 11 one
// exists.
void InstallD3D11DeviceCreators()
{
    GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
    creators.backends[kDeviceTypeDirect3D11] = &CreateD3D11Backend;
    creators.canStart[kDeviceTypeDirect3D11] = &CanD3D11Start;
    PluginD3D11Interface* plugin = GetPluginD3D11Interface();
    plugin->GetDevice = &PluginDevice;
    plugin->TextureFromRenderBuffer = &PluginTextureFromRenderBuffer;
}
