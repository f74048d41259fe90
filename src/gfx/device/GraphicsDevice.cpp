/*
 * Supplies the behaviour that graphics back ends share: cached matrices and built-in shader
 * values, frame statistics, surface records, buffer tracking, jobs, immediate-mode shapes and
 * do-nothing bodies for the remaining operations. Setters write into the built-in values from
 * which program parameters are packed, and change bits postpone the world-view product until
 * GetCombinedMatrix asks for it. A view change resets the world matrix and multiplies with the
 * stored projection, so callers set projection, then view, then world. Texture ids, the two id
 * maps and the hooks are process-wide state outside the device. The id maps must be created before
 * anything can be registered in them.
 */
#include "gfx/device/GraphicsDevice.h"

#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "core/containers/HashFunctions.h"
#include "core/containers/HashMap.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/sync/CriticalSection.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/GraphicsCaps.h"
#include "platform/windows/SystemServices.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// Bytes per vertex of the default streams: the two 32-bit words that GetDefaultStream writes for
// each vertex.
constexpr int32_t kDefaultStreamStride = 8;
constexpr int kUnknownStereoKindLine = 912;
constexpr int kDeviceEventWarningLine = 1016;

// Textures and resources count separately, so a texture id and a resource id can have the same
// value. Both start at 1, which keeps the first ids clear of 0 and of the negative keys that the
// id maps reserve.
std::atomic<int32_t> s_NextTextureId{1};
std::atomic<int32_t> s_NextResourceId{1};
// Held while GetDynamicVertexBuffer creates the shared buffer, so that two threads do not each
// make one.
CriticalSection s_DynamicBufferLock;

DeviceEventRestoreHook s_RestoreTextures = nullptr;
DeviceEventRestoreHook s_RecreateRenderTextures = nullptr;
DeviceEventRestoreHook s_ReleaseRenderTextureObjects = nullptr;

TextureIdHashMap* s_TextureIdMap = nullptr;
RenderTextureIdMap* s_RenderTextureIdMap = nullptr;

// The kinds GetStereoMatrix can answer. Kind 2 and the range 6 to 15 are refused before StereoSlot
// could turn them into an index.
bool IsStoredStereoKind(int32_t kind)
{
    return kind == 0 || kind == 1 || kind == 3 || kind == 4 || kind == 5 || kind == 16 || kind == 17;
}

// The storage slot of a stereo kind: 0..5 as they are, 16 and 17 after them.
int StereoSlot(int32_t kind)
{
    // Kind 16 becomes slot 6 and kind 17 slot 7. Only kinds accepted by IsStoredStereoKind or by
    // the switch in SetStereoMatrix may come here: kind 10, for instance, would pass through
    // unchanged as slot 10.
    return kind >= 16 ? kind - 10 : kind;
}

// Inserts directly behind the head of a circular list. The old first link has to be rewired before
// head->next is overwritten, because head->next is the only way to reach it. In an empty list that
// link is the head itself, so no special case is needed.
void LinkAfter(DeviceBufferLink* head, DeviceBufferLink* link)
{
    link->next = head->next;
    link->previous = head;
    head->next->previous = link;
    head->next = link;
}

// Expects a link that is in a list. Both pointers end up null, and a null next is how
// TrackResource and UntrackResource recognise a buffer that is not listed.
void Unlink(DeviceBufferLink* link)
{
    link->previous->next = link->next;
    link->next->previous = link->previous;
    link->next = link->previous = nullptr;
}

DeviceBuffer* BufferOfLink(DeviceBufferLink* link)
{
    return link->owner;
}

// A head that points to itself is an empty list, so the loops stop as soon as they come back to
// it. The head belongs to no buffer and is never passed to BufferOfLink.
DeviceBufferLink* NewListHead()
{
    auto* head = NewTagged<DeviceBufferLink>(kGraphicsDeviceCategory);
    head->next = head->previous = head;
    return head;
}

} // namespace

// Writes to the process-wide record, not to a device, so a tier set through one device is seen by
// every reader of the capabilities.
GraphicsCaps& SetGraphicsTier(int32_t tier)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.graphicsTier = tier;
    return caps;
}

// Zeroes the whole block first and then puts in the few defaults that are not zero. The matrices
// other than the GUI clip matrix stay all zero here, and InitBaseState makes the first four of
// them identity afterwards.
void BuiltinShaderValues::Reset()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (int i = 8; i <= 15; ++i)
        vectors[i].x = 1.0f;
    // Plus one means the projection is not inverted. SetInvertProjectionMatrix keeps this value in
    // step with its flag.
    vectors[kProjectionSignVector].x = 1.0f;
    for (BuiltinTextureEntry& entry : textures)
        entry = {{0, 0, 1, 0, -1}};
    guiClipMatrix = Matrix4x4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// The defaults make an unset light harmless to the shader arithmetic: the colours stay black from
// the clearing, while positions and spot directions get a usable unit z axis instead of a zero
// vector.
void BuiltinLightValues::Reset()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (Vector4& a : attenuations)
        a = Vector4(-1.0f, 1.0f, 0.0f, 0.0f);
    for (Vector4& p : positions)
        p = Vector4(0.0f, 0.0f, 1.0f, 0.0f);
    for (Vector4& d : spotDirections)
        d = Vector4(0.0f, 0.0f, 1.0f, 0.0f);
    vertexLightAttenuation = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    lightTextureMatrix.SetIdentity();
}

void GraphicsDevice::SetLightValues(const BuiltinLightValues& values)
{
    // A caller may change m_LightValues in place and pass it back, in which case only the copy
    // into the built-in vectors is left to do.
    if (&values != &m_LightValues)
        m_LightValues = values;
    // Programs read the lights by their built-in names ("_LightAtten0",
    // "_LightPos0", "_LightTint0" ..., "_MainLightPos", "_MainLightTint"):
    // the values a program's parameters are packed from carry them too.
    Vector4* vectors = m_BuiltinValues.vectors;
    for (int i = 0; i < BuiltinLightValues::kLightCount; ++i)
    {
        vectors[kBuiltinLightAttenuationVector + i] = m_LightValues.attenuations[i];
        vectors[kBuiltinLightPositionVector + i] = m_LightValues.positions[i];
        vectors[kBuiltinLightColorVector + i] = m_LightValues.colors[i];
    }
    vectors[kBuiltinMainLightPositionVector] = m_LightValues.mainLightPosition;
    vectors[kBuiltinMainLightColorVector] = m_LightValues.mainLightColor;
}

// Packs nine coefficients for each of three channels into seven vectors, kept in the light values
// and then mirrored into the built-in vectors. Channel 1, for example, fills entries 1 and 4, and
// entry 6 holds coefficient 8 of all three channels.
void GraphicsDevice::SetAmbientHarmonics(const SphericalHarmonics9& sh)
{
    // Linear terms with the constant (less the z-squared share) per channel,
    // the quadratic terms per channel, then the last quadratic of all three.
    Vector4* out = m_LightValues.ambientHarmonics;
    for (int c = 0; c < 3; ++c)
    {
        // Coefficient 6 belongs to a term of the form 3z² - 1. Its -1 is folded into the constant
        // here and its factor 3 goes into the z² component below, so the two lines have to change
        // together.
        out[c] = Vector4(sh.Get(c, 3), sh.Get(c, 1), sh.Get(c, 2), sh.Get(c, 0) - sh.Get(c, 6));
        out[3 + c] = Vector4(sh.Get(c, 4), sh.Get(c, 5), 3.0f * sh.Get(c, 6), sh.Get(c, 7));
    }
    out[6] = Vector4(sh.Get(0, 8), sh.Get(1, 8), sh.Get(2, 8), 1.0f);
    for (int i = 0; i < 7; ++i)
        m_BuiltinValues.vectors[kBuiltinAmbientHarmonicsVector + i] = out[i];
}

// Frame statistics.

GraphicsFrameStats::GraphicsFrameStats()
{
    ComputeScreenMemory();
}

// Multisampled colour and depth are paid for once per sample, the single-sample bytes once per
// pixel. With 1000 x 500 pixels, 4 colour bytes, 4 depth bytes, 4 samples and 4 single-sample
// bytes this gives 500000 * (8 * 4 + 4) = 18000000. A sample count of 0 is charged as 1.
void GraphicsFrameStats::ComputeScreenMemory()
{
    screenMemory = screenWidth * screenHeight *
                   ((colorBytesPerSample + depthBytesPerSample) * std::max(samples, 1) + singleSampleBytes);
}

// The size is always taken. A negative value for any of the other four arguments keeps what was
// stored before, so a plain resize can pass -1 for them. The memory figure is derived again at the
// end, since it depends on all of them.
void GraphicsFrameStats::SetScreenSize(int32_t width, int32_t height, int32_t colorBytes, int32_t singleSample,
                                       int32_t depthBytes, int32_t sampleCount)
{
    screenWidth = width;
    screenHeight = height;
    if (colorBytes >= 0)
        colorBytesPerSample = colorBytes;
    if (singleSample >= 0)
        singleSampleBytes = singleSample;
    if (depthBytes >= 0)
        depthBytesPerSample = depthBytes;
    if (sampleCount >= 0)
        samples = sampleCount;
    ComputeScreenMemory();
}

// Closes an interval opened by BeginFrameTimer, like EndFrameTimer, but books it as render-thread
// time instead of frame time. Both use the same timerStart, so a Begin must be closed by only one
// of them or the interval is counted twice.
void GraphicsFrameStats::AddRenderThreadTime()
{
    timerRunning = false;
    renderThreadTime += static_cast<float>(GetTimeSinceStartup() - timerStart);
}

// Clears the render-thread counters and the frame time, and leaves the counter and timing blocks
// to Reset.
void GraphicsFrameStats::ClearCounters()
{
    renderThreadCounter = 0;
    renderThreadCounters64[0] = renderThreadCounters64[1] = 0;
    frameTime = 0.0f;
}

// Clears the counters and the timing block but keeps the screen description, the frame and
// render-thread times and the running timer. A reset in the middle of a timed interval therefore
// does not break that interval.
void GraphicsFrameStats::Reset()
{
    counters64[0] = counters64[1] = 0;
    counter32 = 0;
    std::memset(counterBlock, 0, sizeof(counterBlock));
    renderThreadCounter = 0;
    renderThreadCounters64[0] = renderThreadCounters64[1] = 0;
    std::memset(timingBlock, 0, sizeof(timingBlock));
}

// Copies what was counted and timed, and leaves the screen description and the timer of the
// destination alone. Restoring saved statistics thus cannot bring back an outdated screen size or
// restart an old interval. A new counter that should survive SaveFrameStats and RestoreFrameStats
// has to be added here.
void GraphicsFrameStats::CopyFrameBlocks(const GraphicsFrameStats& from)
{
    counters64[0] = from.counters64[0];
    counters64[1] = from.counters64[1];
    counter32 = from.counter32;
    std::memcpy(counterBlock, from.counterBlock, sizeof(counterBlock));
    std::memcpy(timingBlock, from.timingBlock, sizeof(timingBlock));
    renderThreadCounter = from.renderThreadCounter;
    renderThreadCounters64[0] = from.renderThreadCounters64[0];
    renderThreadCounters64[1] = from.renderThreadCounters64[1];
    renderThreadTime = from.renderThreadTime;
    frameTime = from.frameTime;
}

// Construction.

GraphicsDevice::GraphicsDevice()
    : m_GeometryJobHandles(kDeviceJobCategory), m_PendingJobs(kDeviceJobCategory)
{
    InitBaseState();
}

// Frame work is finished before anything is freed, because it may still use the buffers and the
// collector.
GraphicsDevice::~GraphicsDevice()
{
    FinishFrameWork();
    DestroyDynamicVertexBuffer();
    DeleteTagged(m_Immediate, kGraphicsDeviceCategory);
    m_Immediate = nullptr;
    for (DeviceBufferLink*& head : m_BufferLists)
    {
        // Buffers still tracked belong to their owners; only the heads go.
        while (head && head->next != head)
            Unlink(head->next);
        // The list is emptied before its head is deleted. Unlink nulls the links of the remaining
        // buffers, so an owner that calls UntrackResource later finds nothing to do instead of
        // writing into a freed head.
        DeleteTagged(head, kGraphicsDeviceCategory);
        head = nullptr;
    }
    FreeTagged(m_BackBufferColor, kGraphicsDeviceCategory);
    FreeTagged(m_BackBufferDepth, kGraphicsDeviceCategory);
}

// Brings the cached state to its starting values. An existing collector and existing list heads
// are kept, but the dynamic vertex buffer and default buffer pointers are simply set to null.
// After the first call, it may run again only once DestroyDynamicVertexBuffer and
// ReleaseDefaultBuffers have freed what they point to.
void GraphicsDevice::InitBaseState()
{
    // Has to come before the identity matrices below, since the reset zeroes the whole block they
    // live in.
    m_BuiltinValues.Reset();
    m_LightValues.Reset();
    m_WorldMatrix.SetIdentity();
    m_ProjectionAsGiven.SetIdentity();
    m_WorldViewMatrix.SetIdentity();
    for (int i = 0; i < 4; ++i)
        m_BuiltinValues.matrices[i].SetIdentity();
    m_MatrixChanges = 0;
    m_FrameStats = GraphicsFrameStats();
    m_PreviousFrameStats = GraphicsFrameStats();
    m_DepthRangeFactors[0] = m_DepthRangeFactors[1] = 0.0f;
    m_ExtraDrawFlags = 0;
    m_RenderTargetWords = {{-1, 0, 0}};
    m_ActiveEye = 0;
    m_StereoMode = 0;
    m_InsideFrame = false;
    m_RenderThreadOwned = false;
    m_InvertProjection = false;
    m_StateCacheValid = false;
    m_DeviceTier = 0;
    m_CachedProgramId = -1;
    m_DynamicVertexBuffer = nullptr;
    m_DefaultBuffers[0] = m_DefaultBuffers[1] = nullptr;
    if (!m_Immediate)
        m_Immediate = NewTagged<ImmediateCollector>(kGraphicsDeviceCategory, *this);
    for (DeviceBufferLink*& head : m_BufferLists)
        if (!head)
            head = NewListHead();
    for (auto& kind : m_StereoMatrices)
        for (Matrix4x4& matrix : kind)
            matrix.SetIdentity();
    m_StereoEnabled = false;
}

// Made on first use rather than in the constructor, so that they have the size
// of the back end's own surface record.
void GraphicsDevice::EnsureBackBufferSurfaces()
{
    // A failed allocation leaves the pointer null and the next call tries again, so callers must
    // expect a null surface. The back-buffer mark is what makes DestroyRenderSurface refuse these
    // two.
    if (!m_BackBufferColor && (m_BackBufferColor = CreateRenderSurfaceProxy(true)))
        m_BackBufferColor->backBuffer = 1;
    if (!m_BackBufferDepth && (m_BackBufferDepth = CreateRenderSurfaceProxy(false)))
        m_BackBufferDepth->backBuffer = 1;
}

// Takes over the state that drawing depends on: matrices, built-in values, targets, eye and stereo
// mode, scissor and cube-face mode. The collector, tracked buffers, back-buffer surfaces, pending
// jobs and statistics are not copied, so each device keeps its own and nothing is owned twice.
void GraphicsDevice::CopyBaseState(const GraphicsDevice& source)
{
    m_WorldMatrix = source.m_WorldMatrix;
    m_ProjectionAsGiven = source.m_ProjectionAsGiven;
    m_WorldViewMatrix = source.m_WorldViewMatrix;
    m_MatrixChanges = source.m_MatrixChanges;
    m_BuiltinValues = source.m_BuiltinValues;
    m_LightValues = source.m_LightValues;
    m_InsideFrame = source.m_InsideFrame;
    m_RenderTargetWords.words[0] = source.m_RenderTargetWords.words[0];
    m_RenderTargetWords.words[1] = source.m_RenderTargetWords.words[1];
    m_ActiveEye = source.m_ActiveEye;
    m_StereoMode = source.m_StereoMode;
    m_InvertProjection = source.m_InvertProjection;
    m_StateCacheValid = source.m_StateCacheValid;
    m_CachedProgramId = source.m_CachedProgramId;
    m_DepthRangeFactors[0] = source.m_DepthRangeFactors[0];
    m_DepthRangeFactors[1] = source.m_DepthRangeFactors[1];
    m_ScissorRect = source.m_ScissorRect;
    m_ScissorEnabled = source.m_ScissorEnabled;
    m_CubeFaceMode = source.m_CubeFaceMode;
}

// The operations without a base body do nothing and answer a zero value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define GRAPHICS_DEVICE_DEFAULT_BASE(Result, Name, Parameters)
namespace {
// Gives the generated bodies one return expression for any result type: null for pointers, 0 or
// false for numbers, a default-constructed object otherwise. For void the constexpr branch
// disappears, and returning a void call from a void function is allowed.
template <class T> T ZeroResult()
{
    if constexpr (!std::is_void_v<T>)
        return T{};
}
} // namespace
#define GRAPHICS_DEVICE_DEFAULT_NONE(Result, Name, Parameters) \
    Result GraphicsDevice::Name Parameters                     \
    {                                                          \
        return ZeroResult<Result>();                           \
    }
// The operations header invokes this macro for each operation. Its body argument is pasted into
// the name of one of the two macros above: NONE generates a zero-returning body, while BASE
// generates nothing because the body is written by hand in this file. Marking a hand-written
// operation NONE would define it twice.
#define GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, Parameters, Arguments) \
    GRAPHICS_DEVICE_DEFAULT_##body(Result, Name, Parameters)
#include "gfx/device/GraphicsDeviceOperations.h"
#undef GRAPHICS_DEVICE_OPERATION
#undef GRAPHICS_DEVICE_DEFAULT_NONE
#undef GRAPHICS_DEVICE_DEFAULT_BASE
#pragma GCC diagnostic pop

void* GraphicsDevice::GetNativeDeviceObject(int)
{
    return nullptr;
}

void GraphicsDevice::DeleteGpuProgram(DeviceProgram* program)
{
    DeleteTagged(program, kGraphicsDeviceCategory);
}

// Programs of the shader code's variants.

namespace
{
// Null until SetProgramVariantDeleter is called. The release store and the acquire load make
// whatever was set up before the deleter was installed visible to the thread that runs it.
std::atomic<ProgramVariantDeleter> s_ProgramVariantDeleter{nullptr};
} // namespace

void SetProgramVariantDeleter(ProgramVariantDeleter deleter)
{
    s_ProgramVariantDeleter.store(deleter, std::memory_order_release);
}

// Turns the answer into exactly 0 for a program kind that can be used and 1 for one that cannot,
// whatever non-zero value the query gives.
int32_t GraphicsDevice::CheckProgramType(int32_t programType)
{
    return IsProgramKindUnsupported(programType) == 0 ? 0 : 1;
}

DeviceProgram* GraphicsDevice::CreateProgram(int32_t programType, const uint8_t* code, int32_t size,
                                             ProgramCreateOutput&)
{
    return CreateGpuProgram(programType, code, size);
}

void GraphicsDevice::DestroyProgram(DeviceProgram* program)
{
    DeleteGpuProgram(program);
}

// With no deleter installed the variant is left alone, because the device itself does not know how
// to free it.
void GraphicsDevice::DestroyProgramVariant(ProgramVariant* variant)
{
    const ProgramVariantDeleter deleter = s_ProgramVariantDeleter.load(std::memory_order_acquire);
    if (variant && deleter)
        deleter(variant);
}

// Life and cached state.

void GraphicsDevice::ForgetCachedState()
{
    ResetStateCache();
}

// Answers the native object for the device's own type, and the base GetNativeDeviceObject gives
// null for every type.
void* GraphicsDevice::BeginExternalCommands()
{
    return GetNativeDeviceObject(m_DeviceType);
}

void* GraphicsDevice::EndExternalCommands()
{
    return nullptr;
}

int32_t GraphicsDevice::QueryDeviceValueK(int32_t)
{
    return 1;
}

int32_t GraphicsDevice::SetParameterBlock(int32_t)
{
    return 0;
}

// Makes the next user of the cache start from nothing: the program id returns to the -1 it has
// after InitBaseState, and the collector forgets its current vertex. The collector may already be
// gone, since ReleaseDefaultBuffers deletes it.
void GraphicsDevice::ResetStateCache()
{
    m_StateCacheValid = false;
    m_CachedProgramId = -1;
    if (m_Immediate)
        m_Immediate->ResetCurrentVertex();
}

// Matrices.

void GraphicsDevice::SetWorldMatrixWithKind(const Matrix4x4& matrix, int32_t kind)
{
    // Bit 2 of the kind selects the mirrored winding, so kinds 2 and 3 turn it on and kinds 0 and
    // 1 turn it off. It is set on every call, so a mirrored object does not affect the next one.
    SetWorldMatrix(matrix);
    SetMirroredWinding((kind & 2) != 0);
}

// Only marks the product as outdated. Several world matrices set in a row therefore cost a single
// multiplication, done when GetCombinedMatrix is next called.
void GraphicsDevice::SetWorldMatrix(const Matrix4x4& matrix)
{
    m_WorldMatrix = matrix;
    m_MatrixChanges |= kWorldMatrixChanged;
}

// Stores the view, its inverse and the new view-projection product at once, and resets the world
// matrix to identity. A world matrix set earlier is lost, so it has to be set after the view. The
// inverse uses the affine shortcut and is right only for a view whose last row is 0, 0, 0, 1.
void GraphicsDevice::SetViewMatrix(const Matrix4x4& matrix)
{
    m_MatrixChanges |= kWorldMatrixChanged | kViewMatrixChanged;
    m_BuiltinValues.matrices[kBuiltinMatrixView] = matrix;
    matrix.InvertAffine(m_BuiltinValues.matrices[kBuiltinMatrixInverseView]);
    m_WorldMatrix.SetIdentity();
    UpdateViewProjectionMatrix();
    // With stereo enabled, a plain view applies to both eyes. SetStereoMatrix also refreshes each
    // eye's view-projection product from the projection already stored for that eye.
    if (m_StereoEnabled)
    {
        SetStereoMatrix(0, kStereoView, matrix);
        SetStereoMatrix(1, kStereoView, matrix);
    }
}

// Keeps two versions: the matrix as given, which GetProjectionMatrix returns, and one converted
// for the device. Because callers get the unconverted one back, they can save and restore a
// projection without converting it twice. The view-projection product is not touched here; it
// follows with the next SetViewMatrix.
void GraphicsDevice::SetProjectionMatrix(const Matrix4x4& matrix)
{
    m_ProjectionAsGiven = matrix;
    Matrix4x4& projection = m_BuiltinValues.matrices[kBuiltinMatrixProjection];
    projection = matrix;
    // The active device decides how the matrix is converted, and this object does it itself only
    // when no device is active.
    GraphicsDevice* active = GetActiveGraphicsDevice();
    (active ? active : this)->ConvertProjectionForDevice(projection, GetGraphicsCaps().usesOpenGLConventions,
                                                         m_InvertProjection);
    m_MatrixChanges |= kProjectionMatrixChanged;
    if (m_StereoEnabled)
    {
        // The eyes receive the matrix as given, since SetStereoMatrix does its own conversion.
        // Passing the converted one would remap the depth twice.
        SetStereoMatrix(0, kStereoProjection, matrix);
        SetStereoMatrix(1, kStereoProjection, matrix);
    }
}

// Multiplies with the converted projection, so the product already follows the device's depth
// range and vertical direction.
void GraphicsDevice::UpdateViewProjectionMatrix()
{
    Matrix4x4::MultiplySimd(m_BuiltinValues.matrices[kBuiltinMatrixProjection],
                            m_BuiltinValues.matrices[kBuiltinMatrixView],
                            m_BuiltinValues.matrices[kBuiltinMatrixViewProjection]);
}

// Returns view times world, computed again only when one of them has changed. The projection bit
// stays set, because this product does not depend on it. The result refers to a member, so a later
// call after another matrix change alters what the caller holds.
const Matrix4x4& GraphicsDevice::GetCombinedMatrix()
{
    if (m_MatrixChanges & (kWorldMatrixChanged | kViewMatrixChanged))
    {
        Matrix4x4::MultiplySimd(m_BuiltinValues.matrices[kBuiltinMatrixView], m_WorldMatrix, m_WorldViewMatrix);
        m_MatrixChanges &= ~(kWorldMatrixChanged | kViewMatrixChanged);
    }
    return m_WorldViewMatrix;
}

const Matrix4x4& GraphicsDevice::GetWorldMatrix()
{
    return m_WorldMatrix;
}

const Matrix4x4& GraphicsDevice::GetViewMatrix()
{
    return m_BuiltinValues.matrices[kBuiltinMatrixView];
}

const Matrix4x4& GraphicsDevice::GetProjectionMatrix()
{
    return m_ProjectionAsGiven;
}

// Converts from the OpenGL clip-space convention. A device that keeps that convention gets the
// matrix untouched, and the invert request is then ignored too.
void GraphicsDevice::ConvertProjectionForDevice(Matrix4x4& matrix, bool keepConvention, bool invert)
{
    if (keepConvention)
        return;
    // Changing the sign of the row that produces clip-space y turns the picture upside down.
    if (invert)
    {
        matrix[1] = -matrix[1];
        matrix[5] = -matrix[5];
        matrix[9] = -matrix[9];
        matrix[13] = -matrix[13];
    }
    // Depth -1..1 becomes 0..1, or 1..0 with reversed depth.
    const float a = GetGraphicsCaps().usesReversedDepth ? -0.5f : 0.5f;
    // Replaces the depth row by a * z + 0.5 * w. With a = 0.5, z = -w gives 0 and z = w gives w,
    // which is depth 0 to 1 after the division. With a = -0.5 the same two inputs give w and 0,
    // which is the reversed range.
    for (int column = 0; column < 4; ++column)
        matrix.Get(2, column) = matrix.Get(2, column) * a + matrix.Get(3, column) * 0.5f;
}

// The flip is a sign change on the stored matrix, so an unchanged request has to return early:
// negating again would undo the first flip. The sign vector and the view-projection product are
// brought up to date in the same call, and later projections pick up the flag in
// SetProjectionMatrix.
void GraphicsDevice::SetInvertProjectionMatrix(bool invert)
{
    if (invert == m_InvertProjection)
        return;
    m_InvertProjection = invert;
    m_BuiltinValues.vectors[kProjectionSignVector].x = invert ? -1.0f : 1.0f;
    Matrix4x4& projection = m_BuiltinValues.matrices[kBuiltinMatrixProjection];
    projection[5] = -projection[5];
    projection[13] = -projection[13];
    UpdateViewProjectionMatrix();
}

// Stores one matrix of one eye. Eye 2 uses the slot of eye 0, and any other value is reduced to
// its lowest bit. A projection is converted for the device, a view also refreshes the eye's
// view-projection product, and the other accepted kinds are stored as given. An unknown kind is
// logged and changes nothing.
void GraphicsDevice::SetStereoMatrix(int32_t eye, int32_t kind, const Matrix4x4& matrix)
{
    const int slotEye = eye == 2 ? 0 : (eye & 1);
    Matrix4x4* eyeMatrices[kStereoKindCount];
    for (int k = 0; k < kStereoKindCount; ++k)
        eyeMatrices[k] = &m_StereoMatrices[k][slotEye];
    switch (kind)
    {
    case kStereoProjection: {
        *eyeMatrices[kStereoProjection] = matrix;
        GraphicsDevice* active = GetActiveGraphicsDevice();
        (active ? active : this)
            ->ConvertProjectionForDevice(*eyeMatrices[kStereoProjection],
                                         GetGraphicsCaps().usesOpenGLConventions, m_InvertProjection);
        break;
    }
    case kStereoView:
        *eyeMatrices[kStereoView] = matrix;
        // Uses the projection stored for this eye at this moment, so the eye's projection has to
        // be set before its view.
        Matrix4x4::MultiplySimd(*eyeMatrices[kStereoProjection], *eyeMatrices[kStereoView],
                                *eyeMatrices[kStereoViewProjection]);
        break;
    case 4:
    case 5:
    case 16:
    case 17:
        *eyeMatrices[StereoSlot(kind)] = matrix;
        break;
    default:
        LogMessage("Unknown stereo matrix kind", 0, __FILE__, kUnknownStereoKindLine, 1);
        return;
    }
    if (m_StereoEnabled && eye == 2)
    {
        SetStereoMatrix(0, kStereoView, matrix);
        SetStereoMatrix(1, kStereoView, matrix);
    }
}

// An unknown kind is logged and leaves the output as it was, so the caller's matrix should hold
// something sensible beforehand. Projections come back in the converted form, unlike those from
// GetProjectionMatrix.
void GraphicsDevice::GetStereoMatrix(int32_t eye, int32_t kind, Matrix4x4& out)
{
    if (!IsStoredStereoKind(kind))
    {
        LogMessage("Unknown stereo matrix kind", 0, __FILE__, kUnknownStereoKindLine, 1);
        return;
    }
    out = m_StereoMatrices[StereoSlot(kind)][eye == 2 ? 0 : (eye & 1)];
}

void GraphicsDevice::SetStereoActiveEye(int32_t eye)
{
    m_ActiveEye = eye;
    // Shaders see the eye as 0 or 1, so any non-zero eye counts as 1.
    m_BuiltinValues.vectors[kActiveEyeVector].x = eye != 0 ? 1.0f : 0.0f;
}

bool GraphicsDevice::IsStereoEyeSelected(bool eyeIsRight, uint32_t eyeMask, bool mirrored) const
{
    // Eye masks count only in stereo mode 1; in the other modes nothing is filtered out.
    if (m_StereoMode != 1)
        return true;
    // Mirroring swaps the eyes. The right eye seen mirrored is tested as the left one, against bit
    // 1, so a mask of 2 rejects it and a mask of 1 or 3 accepts it.
    const bool right = eyeIsRight != mirrored;
    return (eyeMask & (right ? 2u : 1u)) != 0;
}

void GraphicsDevice::SetStereoViewport(int32_t eye, const RectInt& viewport)
{
    m_StereoViewports[eye & 1] = viewport;
}

void GraphicsDevice::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
}

void GraphicsDevice::GetViewport(RectInt& out)
{
    out = m_Viewport;
}

// Buffers and release-when-done.

void GraphicsDevice::RunOnDeviceThread(DeviceCallback callback, void* data, int32_t)
{
    if (callback)
        callback(data);
}

// Runs the skinning jobs one after another on the calling thread. Each output buffer stays locked
// only while its own job runs, and a record without a job is skipped.
void GraphicsDevice::RunSkinRequests(JobFunction function, SkinRequestRecord* records, int32_t count)
{
    if (!function || !records)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        SkinRequestRecord& record = records[i];
        if (!record.job)
            continue;
        // The record's size: a device that stages the lock hands out that much.
        void* memory = record.buffer && record.size > 0 ? LockBuffer(record.buffer, 0, record.size) : nullptr;
        // Without memory to write into the job still runs, so that it is freed.
        *static_cast<void**>(record.job) = memory;
        // The job finds its output address in its first pointer-sized field, which was filled in
        // just before. Any job type passed here has to begin with that pointer.
        function(record.job);
        if (record.buffer && memory)
            UnlockBuffer(record.buffer, record.size);
    }
}

void GraphicsDevice::ReleaseRequestHandle(uint32_t handle)
{
    // A stale handle (older generation) is ignored.
    if (handle != 0 && m_GeometryJobHandles.IsValid(handle))
        m_GeometryJobHandles.Free(handle);
}

namespace {

// fetch_sub returns the count before the subtraction, so the caller that sees 1 held the last
// reference and deletes. The acquire-release order makes the writes of the other former holders
// visible before the destructor runs. The three functions below differ only in the memory category
// they pass.
void DropReference(DeviceSharedData* data, MemoryCategory category)
{
    if (data && data->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(data, category);
}

} // namespace

void GraphicsDevice::ReleaseMeshDataWhenDone(DeviceSharedData* data)
{
    DropReference(data, MemoryCategory(14));
}

void GraphicsDevice::ReleasePixelStorageWhenDone(DeviceSharedData* storage)
{
    DropReference(storage, MemoryCategory(19));
}

void GraphicsDevice::ReleaseSharedDataWhenDone(DeviceSharedData* data)
{
    DropReference(data, MemoryCategory(2));
}

// The lowest bit of the buffer's kind selects one of the two lists. A buffer that is already
// listed is taken out first, so tracking it twice moves it to the front instead of corrupting the
// list.
void GraphicsDevice::TrackResource(DeviceBuffer* buffer)
{
    DeviceBufferLink* head = m_BufferLists[buffer->kind & 1];
    if (!head || &buffer->link == head)
        return;
    if (buffer->link.next)
        Unlink(&buffer->link);
    LinkAfter(head, &buffer->link);
}

void GraphicsDevice::UntrackResource(DeviceBuffer* buffer)
{
    if (buffer->link.next)
        Unlink(&buffer->link);
}

void GraphicsDevice::ReleaseDynamicBuffers()
{
    for (DeviceBufferLink* head : m_BufferLists)
        for (DeviceBufferLink* link = head->next; link != head; link = link->next)
        {
            // Only buffers of usage 1 or 2 are released; the others keep their device objects.
            // Release must leave the buffer in the list, because the loop reads its link
            // afterwards.
            DeviceBuffer* buffer = BufferOfLink(link);
            if (buffer->usage == 1 || buffer->usage == 2)
                buffer->Release();
        }
}

// For device objects that are already lost: the buffers are told to forget them, whereas
// ReleaseAllBuffers has them released. The buffers stay tracked either way.
void GraphicsDevice::InvalidateTrackedBuffers()
{
    for (DeviceBufferLink* head : m_BufferLists)
        if (head)
            for (DeviceBufferLink* link = head->next; link != head; link = link->next)
                BufferOfLink(link)->ForgetLostDeviceObjects();
}

void GraphicsDevice::ReleaseAllBuffers()
{
    for (DeviceBufferLink* head : m_BufferLists)
        for (DeviceBufferLink* link = head->next; link != head; link = link->next)
            BufferOfLink(link)->Release();
}

DynamicVertexBuffer* GraphicsDevice::GetDynamicVertexBuffer()
{
    if (m_DynamicVertexBuffer)
        return m_DynamicVertexBuffer;
    ScopedLock lock(s_DynamicBufferLock);
    // Tested again under the lock, because another thread may have made the buffer while this one
    // waited. If creation fails the pointer stays null and a later call tries again.
    if (!m_DynamicVertexBuffer)
        m_DynamicVertexBuffer = CreateDynamicVertexBuffer();
    return m_DynamicVertexBuffer;
}

void GraphicsDevice::DestroyDynamicVertexBuffer()
{
    DeleteTagged(m_DynamicVertexBuffer, kGraphicsDeviceCategory);
    m_DynamicVertexBuffer = nullptr;
}

uint64_t GraphicsDevice::ForwardToDynamicVertexBuffer()
{
    DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
    return buffer ? buffer->QueryState() : 0;
}

// Supplies constant values for vertex channels that a mesh lacks. There are two buffers, chosen by
// the lowest bit of the kind, and they are created on first use and refilled only when they are
// too small. If no buffer can be created, the stream has a null buffer but still a valid stride.
VertexBufferStream GraphicsDevice::GetDefaultStream(int32_t kind, int32_t vertexCount)
{
    DeviceBuffer*& buffer = m_DefaultBuffers[kind & 1];
    if (!buffer)
        buffer = CreateVertexBuffer();
    if (!buffer)
        return {nullptr, kDefaultStreamStride};
    // At least one vertex, so that an empty request still gets a buffer with contents.
    uint32_t n = static_cast<uint32_t>(std::max(vertexCount, 1));
    if (buffer->size < static_cast<int32_t>(n) * kDefaultStreamStride)
    {
        // Rounds up to a power of two so that slowly growing requests do not refill the buffer
        // each time. Five vertices need 40 bytes and are rounded to 8 vertices, or 64 bytes; a
        // later request for 6 needs 48 and is served without any work.
        uint32_t rounded = 1;
        while (rounded < n)
            rounded <<= 1;
        n = rounded;
        // Even kinds get all bits set in the first word and zero in the second. Odd kinds get a
        // different pair, whose two words trade places when the device packs vertex colours blue
        // first.
        uint32_t first = 0xFFFFFFFFu;
        uint32_t second = 0;
        if (kind & 1)
        {
            const bool swap = GetGraphicsCaps().vertexColorsBlueFirst;
            first = swap ? 0x000000FFu : 0x00FF0000u;
            second = swap ? 0x00FF0000u : 0x000000FFu;
        }
        const uint32_t bytes = n * kDefaultStreamStride;
        auto* data =
            static_cast<uint32_t*>(AllocateTagged(bytes, MemoryCategory::Temporary, 4, __FILE__, __LINE__));
        if (!data)
            return {buffer, kDefaultStreamStride};
        for (uint32_t i = 0; i < n; ++i)
        {
            data[i * 2] = first;
            data[i * 2 + 1] = second;
        }
        UpdateBuffer(buffer, 1, 0, static_cast<int32_t>(bytes), data, 0);
        FreeTagged(data, MemoryCategory::Temporary);
    }
    return {buffer, kDefaultStreamStride};
}

// Also deletes the immediate-mode collector, which is why the immediate functions and
// ResetStateCache test it for null. InitBaseState makes a new one.
void GraphicsDevice::ReleaseDefaultBuffers()
{
    DeleteTagged(m_Immediate, kGraphicsDeviceCategory);
    m_Immediate = nullptr;
    for (DeviceBuffer*& buffer : m_DefaultBuffers)
    {
        if (buffer)
            DeleteBuffer(buffer);
        buffer = nullptr;
    }
}

// Render surfaces.

int32_t GraphicsDevice::GetRenderSurfaceSize(int32_t)
{
    return static_cast<int32_t>(sizeof(RenderSurface));
}

RenderSurface* GraphicsDevice::CreateRenderSurfaceProxy(bool color)
{
    const uint8_t kind = color ? kRenderSurfaceColor : kRenderSurfaceDepth;
    // Back ends may answer a larger size to append their own fields, but the block is never
    // smaller than the base record. The kind is passed because colour and depth records may differ
    // in size.
    const int32_t size = std::max<int32_t>(GetRenderSurfaceSize(kind), sizeof(RenderSurface));
    auto* surface = static_cast<RenderSurface*>(
        AllocateTagged(static_cast<uint32_t>(size), kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
    if (!surface)
        return nullptr;
    // Clears the full size, including whatever lies behind the base record, so the back end's
    // fields start at zero. Records are handled as plain memory throughout: allocated, cleared,
    // copied and freed without constructors or destructors.
    std::memset(static_cast<void*>(surface), 0, static_cast<size_t>(size));
    surface->kind = kind;
    surface->samples = 1;
    return surface;
}

void GraphicsDevice::DeleteRenderSurface(RenderSurface* surface)
{
    FreeTagged(surface, kGraphicsDeviceCategory);
}

// Copies the surface record, not any pixels. The size is taken from the source's kind, so the
// destination must have been allocated for at least that much. The texture id and the back-buffer
// mark are copied too, and callers that need other values set them afterwards.
void GraphicsDevice::ResolveSurface(RenderSurface* destination, RenderSurface* source)
{
    if (!destination || !source || destination == source)
        return;
    std::memcpy(static_cast<void*>(destination), source, static_cast<size_t>(GetRenderSurfaceSize(source->kind)));
}

RenderSurface* GraphicsDevice::CloneRenderSurface(RenderSurface* surface)
{
    if (!surface)
        return nullptr;
    RenderSurface* clone = CreateRenderSurfaceProxy(surface->kind == kRenderSurfaceColor);
    if (clone)
        ResolveSurface(clone, surface);
    return clone;
}

RenderSurface* GraphicsDevice::CloneRenderSurfaceWithTexture(int32_t textureId, RenderSurface* surface)
{
    RenderSurface* clone = CloneRenderSurface(surface);
    if (!clone)
        return nullptr;
    // The new id is in place before the discard, which is told the id the copy came with.
    const int32_t previous = clone->textureId;
    clone->textureId = textureId;
    DiscardSurface(clone, previous);
    return clone;
}

// Fills in the common part of a record without creating anything on the device. The callers pass
// it on to CreateColorSurface or CreateDepthSurface and differ in what they do when that fails.
RenderSurface* GraphicsDevice::NewSurfaceOfKind(uint8_t kind, int32_t textureId, int32_t width, int32_t height,
                                                int32_t samples, int32_t depthSlices, int32_t dimension,
                                                uint32_t flags)
{
    RenderSurface* surface = CreateRenderSurfaceProxy(kind == kRenderSurfaceColor);
    if (!surface)
        return nullptr;
    surface->textureId = textureId;
    surface->width = width;
    surface->height = height;
    surface->samples = samples;
    surface->depthSlices = depthSlices;
    surface->dimension = dimension;
    surface->flags = flags;
    surface->backBuffer = 0;
    return surface;
}

// Keeps a surface whose device object could not be created and marks it as failed, so the caller
// still gets a record with its size and texture id. CreateRenderColorSurface deletes the record
// and returns null instead. The output is null only when the record itself could not be allocated.
void GraphicsDevice::MakeColorSurface(RenderSurface*& out, int32_t textureId, int32_t width, int32_t height,
                                      int32_t samples, int32_t depthSlices, int32_t dimension, int32_t format,
                                      uint32_t flags)
{
    out = NewSurfaceOfKind(kRenderSurfaceColor, textureId, width, height, samples, depthSlices, dimension, flags);
    if (out && !CreateColorSurface(out, format))
        out->flags |= kRenderSurfaceCreationFailed;
}

void GraphicsDevice::MakeDepthSurface(RenderSurface*& out, int32_t textureId, int32_t width, int32_t height,
                                      int32_t samples, int32_t dimension, int32_t depthFormat, uint32_t flags)
{
    // A depth surface takes no slice count from the caller: dimension 5 gets two slices, any other
    // dimension one.
    out = NewSurfaceOfKind(kRenderSurfaceDepth, textureId, width, height, samples, dimension == 5 ? 2 : 1,
                           dimension, flags);
    if (out && !CreateDepthSurface(out, depthFormat))
        out->flags |= kRenderSurfaceCreationFailed;
}

RenderSurface* GraphicsDevice::CreateRenderColorSurface(int32_t textureId, int32_t width, int32_t height,
                                                        int32_t samples, int32_t depthSlices, int32_t dimension,
                                                        int32_t format, uint32_t flags)
{
    RenderSurface* surface =
        NewSurfaceOfKind(kRenderSurfaceColor, textureId, width, height, samples, depthSlices, dimension, flags);
    if (surface && !CreateColorSurface(surface, format))
    {
        DeleteRenderSurface(surface);
        return nullptr;
    }
    return surface;
}

RenderSurface* GraphicsDevice::CreateRenderDepthSurface(int32_t textureId, int32_t width, int32_t height,
                                                        int32_t samples, int32_t dimension, int32_t depthFormat,
                                                        uint32_t flags)
{
    RenderSurface* surface = NewSurfaceOfKind(kRenderSurfaceDepth, textureId, width, height, samples,
                                              dimension == 5 ? 2 : 1, dimension, flags);
    if (surface && !CreateDepthSurface(surface, depthFormat))
    {
        DeleteRenderSurface(surface);
        return nullptr;
    }
    return surface;
}

// Wraps a surface made elsewhere under a texture id. The copied back-buffer mark is cleared,
// because DestroyRenderSurface would otherwise refuse to destroy the wrapper.
RenderSurface* GraphicsDevice::AdoptExternalSurface(int32_t textureId, RenderSurface* external)
{
    RenderSurface* surface = CloneRenderSurfaceWithTexture(textureId, external);
    if (surface)
        surface->backBuffer = 0;
    return surface;
}

bool GraphicsDevice::CanCreateRenderTexture(int32_t width, int32_t height, int32_t, int32_t)
{
    return IsRenderTargetSizeSupported(width, height);
}

void GraphicsDevice::DestroyRenderSurface(RenderSurface*& surface)
{
    // Back-buffer surfaces are left in place and the caller's pointer is not cleared. They belong
    // to the device, whose destructor frees them.
    if (!surface || surface->backBuffer)
        return;
    // Commands already queued may still refer to this surface, so they are flushed before its
    // resources go.
    if (GraphicsDevice* current = GetGraphicsDevice())
        current->FlushCommands();
    DestroySurfaceResources(surface);
    DeleteRenderSurface(surface);
    surface = nullptr;
}

// Copies the given records into the device's own two surfaces, whose addresses therefore stay the
// same for anyone holding them. A null argument leaves that surface unchanged.
void GraphicsDevice::SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth)
{
    EnsureBackBufferSurfaces();
    if (color && m_BackBufferColor)
    {
        ResolveSurface(m_BackBufferColor, color);
        // Set again after the copy, which overwrites the mark with that of the source.
        m_BackBufferColor->backBuffer = 1;
    }
    if (depth && m_BackBufferDepth)
    {
        ResolveSurface(m_BackBufferDepth, depth);
        m_BackBufferDepth->backBuffer = 1;
    }
}

void GraphicsDevice::GetBackBufferColorSurface(RenderSurface*& out)
{
    EnsureBackBufferSurfaces();
    out = m_BackBufferColor;
}

void GraphicsDevice::GetBackBufferDepthSurface(RenderSurface*& out)
{
    EnsureBackBufferSurfaces();
    out = m_BackBufferDepth;
}

// A device that binds nothing else draws into its back buffer.
void GraphicsDevice::GetActiveColorSurface(RenderSurface*& out, int32_t index)
{
    EnsureBackBufferSurfaces();
    out = index == 0 ? m_BackBufferColor : nullptr;
}

void GraphicsDevice::GetActiveDepthSurface(RenderSurface*& out)
{
    EnsureBackBufferSurfaces();
    out = m_BackBufferDepth;
}

int32_t GraphicsDevice::GetActiveColorSurfaceCount()
{
    return 1;
}

int32_t GraphicsDevice::GetActiveCubeFace()
{
    return -1;
}

// The size comes from whatever GetActiveColorSurface answers for index 0, and is 0 when there is
// no such surface.
int32_t GraphicsDevice::GetActiveColorSurfaceWidth()
{
    RenderSurface* surface = nullptr;
    GetActiveColorSurface(surface, 0);
    return surface ? surface->width : 0;
}

int32_t GraphicsDevice::GetActiveColorSurfaceHeight()
{
    RenderSurface* surface = nullptr;
    GetActiveColorSurface(surface, 0);
    return surface ? surface->height : 0;
}

// Each side is compared separately and the limit itself is allowed. With a limit of 128, 128 x 128
// passes and 129 x 1 does not.
bool GraphicsDevice::IsRenderTargetSizeSupported(int32_t width, int32_t height) const
{
    const int32_t limit = GetGraphicsCaps().maxRenderTextureSize;
    return width <= limit && height <= limit;
}

void GraphicsDevice::SetRenderTargetDescription(const RenderTargetDescription& description)
{
    m_RenderTargetWords = description;
    ApplyRenderTargetDescription(description);
}

// Ids and the texture-id map.

int32_t GraphicsDevice::CreateTextureId(int32_t* out)
{
    // Relaxed order is enough: the addition is atomic, so no two callers get the same id, and
    // nothing else is published through the counter.
    const int32_t id = s_NextTextureId.fetch_add(1, std::memory_order_relaxed);
    if (out)
        *out = id;
    return id;
}

int32_t GraphicsDevice::CreateResourceId(int32_t* out)
{
    const int32_t id = s_NextResourceId.fetch_add(1, std::memory_order_relaxed);
    if (out)
        *out = id;
    return id;
}

void GraphicsDevice::RegisterTextureId(int32_t textureId, void* native)
{
    RegisterNativeTexture(textureId, native);
}

// The scope operator reaches the free function that writes to the map. Without it the name would
// be looked up in the class, where this member hides it.
void GraphicsDevice::RegisterNativeTexture(int32_t textureId, void* native)
{
    ::RegisterNativeTexture(NativeTextureEntry{textureId, native});
}

void GraphicsDevice::UnregisterNativeTexture(int32_t textureId)
{
    RemoveNativeTexture(textureId);
}

void RemoveNativeTexture(int32_t textureId)
{
    // -1 and -2 are the map's empty and deleted keys.
    if (s_TextureIdMap && textureId != -1 && textureId != -2)
        s_TextureIdMap->erase(textureId);
}

namespace {

// Both id maps keep -1 and -2 as their empty and deleted keys.
void CreateIdMap(TextureIdHashMap*& map)
{
    if (!map)
        map = NewTagged<TextureIdHashMap>(kGraphicsDeviceCategory, -1, -2);
}

void DestroyIdMap(TextureIdHashMap*& map)
{
    // Setting the pointer to null matters for late callers: find, remove and register test it and
    // then answer without a map.
    DeleteTagged(map, kGraphicsDeviceCategory);
    map = nullptr;
}

} // namespace

void CreateRenderTextureIdMap()
{
    CreateIdMap(s_RenderTextureIdMap);
}

void DestroyRenderTextureIdMap()
{
    DestroyIdMap(s_RenderTextureIdMap);
}

RenderTextureIdMap* GetRenderTextureIdMap()
{
    return s_RenderTextureIdMap;
}

// The getters create the two surfaces when needed, so this also works before anyone has asked for
// the back buffer.
void BindBackBufferAsTarget(GraphicsDevice& device)
{
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    device.GetBackBufferColorSurface(color);
    device.GetBackBufferDepthSurface(depth);
    device.SetRenderTargets(color, depth);
}

void CreateTextureIdMap()
{
    CreateIdMap(s_TextureIdMap);
}

void DestroyTextureIdMap()
{
    DestroyIdMap(s_TextureIdMap);
}

// Registering an id again replaces its native object. The result is false when the map does not
// exist yet or the id is one of its reserved keys, and nothing is stored then.
bool RegisterNativeTexture(const NativeTextureEntry& entry)
{
    // The map's reserved keys cannot be stored.
    if (!s_TextureIdMap || entry.textureId == -1 || entry.textureId == -2)
        return false;
    (*s_TextureIdMap)[entry.textureId] = entry.native;
    return true;
}

// Null stands both for an unknown id and for a missing map. An id registered with a null object
// cannot be told apart from these.
void* FindNativeTexture(int32_t textureId)
{
    if (!s_TextureIdMap || textureId == -1 || textureId == -2)
        return nullptr;
    auto found = s_TextureIdMap->find(textureId);
    return found == s_TextureIdMap->end() ? nullptr : found->second;
}

void ForEachNativeTexture(void (*visit)(int32_t textureId, void* native, void* context), void* context)
{
    if (!s_TextureIdMap || !visit)
        return;
    // The visitor runs inside the walk over the map, so it should not register or remove textures
    // itself.
    for (auto& entry : *s_TextureIdMap)
        visit(entry.first, entry.second, context);
}

// Frames and statistics.

bool GraphicsDevice::IsDeviceValid()
{
    return true;
}

bool GraphicsDevice::IsReadyToRender()
{
    return true;
}

bool GraphicsDevice::TestDeviceReady()
{
    return IsReadyToRender();
}

void GraphicsDevice::ResetFrameStats()
{
    m_FrameStats.Reset();
}

void GraphicsDevice::BeginFrameTimer()
{
    m_FrameStats.timerRunning = true;
    m_FrameStats.timerStart = GetTimeSinceStartup();
}

void GraphicsDevice::EndFrameTimer()
{
    m_FrameStats.timerRunning = false;
    // Adds to the total, so several timed intervals within a frame sum up. The difference is taken
    // before the conversion to float.
    m_FrameStats.frameTime += static_cast<float>(GetTimeSinceStartup() - m_FrameStats.timerStart);
}

void GraphicsDevice::GetFrameStats(GraphicsFrameStats& out)
{
    out = m_FrameStats;
}

// Makes a copy that RestoreFrameStats can put back, so that work done in between does not show in
// the statistics. There is a single copy, so a second save replaces the first.
void GraphicsDevice::SaveFrameStats()
{
    m_PreviousFrameStats.CopyFrameBlocks(m_FrameStats);
}

void GraphicsDevice::RestoreFrameStats()
{
    m_FrameStats.CopyFrameBlocks(m_PreviousFrameStats);
}

void GraphicsDevice::CountStatsEvent()
{
    ++m_FrameStats.counterBlock[kStatsEventCounter];
}

void GraphicsDevice::SetBatchKind(int32_t kind)
{
    m_BatchKind = kind;
}

void GraphicsDevice::SetRenderThreadOwned(bool owned)
{
    m_RenderThreadOwned = owned;
}

// Jobs.

void GraphicsDevice::ExecuteDeviceJobs(int32_t count, DeviceJobFunction function, DeviceJobItem* items,
                                       void* userData, JobGroup dependency)
{
    // Runs the items in order on the calling thread once the dependency has finished. Each item
    // learns its device before its function is called, and its optional completion callback runs
    // before the next item starts.
    if (!dependency.IsEmpty())
        WaitForJobGroup(dependency);
    for (int32_t i = 0; i < count; ++i)
    {
        items[i].device = this;
        function(&items[i], userData);
        if (items[i].complete)
            items[i].complete(&items[i]);
    }
}

JobGroup GraphicsDevice::ScheduleDeviceJob(JobFunction function, void* data, JobGroup dependency)
{
    JobGroup fence;
    ScheduleJob(fence, function, data, dependency, 0);
    // The fence is both returned and remembered, so WaitForDeviceJobs can wait for the job even if
    // the caller drops its copy.
    m_PendingJobs.PushBack(fence);
    return fence;
}

void GraphicsDevice::WaitForDeviceJobs()
{
    for (JobGroup& fence : m_PendingJobs)
        if (!fence.IsEmpty())
            WaitForJobGroup(fence);
    // Forgets the finished fences, so the next wait does not go through them again.
    m_PendingJobs.ResizeUninitialized(0);
}

// Brackets the callback with the begin and end of external commands, so the device can prepare
// for, and recover from, code that talks to the native device directly.
void GraphicsDevice::InvokeWithDevice(DeviceCallback function, void* userData)
{
    BeginExternalCommands();
    function(userData);
    EndExternalCommands();
}

// Acts on three independent bits in a fixed order: 4 restores textures, 2 logs the loss and 1
// recreates render textures. Flags of 5 thus restore both kinds, textures first, without a
// message. A hook that is not set is skipped.
void GraphicsDevice::RestoreAfterDeviceEvent(uint32_t flags)
{
    if ((flags & 4) && s_RestoreTextures)
        s_RestoreTextures();
    if (flags & 2)
        LogMessage("The graphics device was lost and restored", 0, __FILE__, kDeviceEventWarningLine, 512);
    if ((flags & 1) && s_RecreateRenderTextures)
        s_RecreateRenderTextures();
}

namespace {

DeviceLifetimeHook s_DeviceCreatedHook = nullptr;
DeviceLifetimeHook s_DeviceDestroyedHook = nullptr;

} // namespace

// Replaces both hooks together, so passing null for one of them switches that one off.
void SetDeviceLifetimeHooks(DeviceLifetimeHook created, DeviceLifetimeHook destroyed)
{
    s_DeviceCreatedHook = created;
    s_DeviceDestroyedHook = destroyed;
}

void RunDeviceCreatedHook()
{
    if (s_DeviceCreatedHook)
        s_DeviceCreatedHook();
}

void RunDeviceDestroyedHook()
{
    if (s_DeviceDestroyedHook)
        s_DeviceDestroyedHook();
}

void SetDeviceEventRestoreHooks(DeviceEventRestoreHook restoreTextures, DeviceEventRestoreHook recreateRenderTextures)
{
    s_RestoreTextures = restoreTextures;
    s_RecreateRenderTextures = recreateRenderTextures;
}

void SetReleaseRenderTextureObjectsHook(DeviceEventRestoreHook release)
{
    s_ReleaseRenderTextureObjects = release;
}

void ReleaseRenderTextureObjects()
{
    if (s_ReleaseRenderTextureObjects)
        s_ReleaseRenderTextureObjects();
}

// Converts between a top and a bottom origin, and cuts the result off at zero. With a height of
// 100, y = 10 and 20 rows become y = 70 and 20 rows. With y = 90 and 20 rows the edges are 10 and
// -10, which leaves y = 0 and 10 rows. Taking the minimum and maximum also copes with a negative
// height.
void GraphicsDevice::FlipRectVertically(RectInt& rect, int32_t height)
{
    const int32_t top = height - rect.y;
    const int32_t bottom = top - rect.height;
    rect.y = std::max(0, std::min(top, bottom));
    rect.height = std::max(0, std::max(top, bottom) - rect.y);
}

// Geometry jobs.

void GraphicsDevice::ScheduleGeometryJobs(GeometryJobFunction function, GeometryJobRequest* requests, int32_t count)
{
    m_GeometryJobs.ScheduleLocked(*this, function, requests, count);
}

void GraphicsDevice::ScheduleDynamicGeometryJobs(JobIterationFunction function, JobFunction combine,
                                                 DynamicGeometryJobData* data, int32_t count, int32_t topology,
                                                 DynamicVertexChunk& outChunk)
{
    m_GeometryJobs.ScheduleDynamic(*this, function, combine, data, count, topology, outChunk);
}

// Ends a job once: a handle that was already freed fails the validity test and is ignored. The
// slot index is taken from the handle's own bits, so it can still be computed after the handle has
// been freed.
void GraphicsDevice::EndGeometryJob(uint32_t handle)
{
    if (!m_GeometryJobHandles.IsValid(handle))
        return;
    m_GeometryJobHandles.Free(handle);
    m_GeometryJobs.End(*this, handle & kHandleIndexMask);
}

void GraphicsDevice::EndAllGeometryJobs()
{
    m_GeometryJobs.EndAll(*this, m_GeometryJobHandles);
}

// Immediate-mode drawing: the base bodies hand every call to the collector.

void GraphicsDevice::ImmediateVertex(float x, float y, float z)
{
    // The collector is null after ReleaseDefaultBuffers. This call and the ones below then do
    // nothing.
    if (m_Immediate)
        m_Immediate->Vertex(x, y, z);
}

void GraphicsDevice::ImmediateNormal(float x, float y, float z)
{
    if (m_Immediate)
        m_Immediate->Normal(x, y, z);
}

void GraphicsDevice::ImmediateColor(float r, float g, float b, float a)
{
    if (m_Immediate)
        m_Immediate->Color(r, g, b, a);
}

void GraphicsDevice::ImmediateTexCoord(float x, float y, float z)
{
    if (m_Immediate)
        m_Immediate->TexCoord(x, y, z);
}

void GraphicsDevice::ImmediateMultiTexCoord(int32_t unit, float x, float y, float z)
{
    if (m_Immediate)
        m_Immediate->MultiTexCoord(unit, x, y, z);
}

void GraphicsDevice::ImmediateBegin(int32_t primitive, const void* channelMask)
{
    if (m_Immediate)
        m_Immediate->Begin(primitive, static_cast<const uint32_t*>(channelMask));
}

void GraphicsDevice::ImmediateEnd()
{
    if (m_Immediate)
        m_Immediate->End();
}

namespace {

constexpr int kUnknownShapeLine = 1342;
constexpr uint32_t kUnknownShapeMode = 0x8011;
// The dodecahedron's circumradius as a share of the size argument.
constexpr float kDodecahedronScale = 1.0f;

struct Dodecahedron
{
    // Unit circumradius; twelve faces of five corners each, in winding order.
    float corners[20][3];
    int faces[12][5];
};

const Dodecahedron& GetDodecahedron()
{
    // Built on the first call and kept. Initialisation of a function-local static happens once,
    // even when several threads arrive together.
    static const Dodecahedron shape = [] {
        Dodecahedron d = {};
        const float phi = (1.0f + std::sqrt(5.0f)) * 0.5f;
        const float inv = 1.0f / phi;
        const float radius = std::sqrt(3.0f);
        int n = 0;
        auto add = [&](float x, float y, float z) {
            d.corners[n][0] = x / radius;
            d.corners[n][1] = y / radius;
            d.corners[n][2] = z / radius;
            ++n;
        };
        // The eight corners of a cube, with one bit of i for the sign of each axis. They lie at
        // distance sqrt(3) from the centre, and so do the twelve corners added below, since 1/phi²
        // + phi² = 3. Dividing by that radius puts all twenty on the unit sphere.
        for (int i = 0; i < 8; ++i)
            add(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
        for (int i = 0; i < 4; ++i)
        {
            // Two signs, each used in three cyclic arrangements of the coordinates, give 4 * 3 =
            // 12 corners and fill the table to 20.
            const float a = i & 1 ? inv : -inv;
            const float b = i & 2 ? phi : -phi;
            add(0.0f, a, b);
            add(a, b, 0.0f);
            add(b, 0.0f, a);
        }
        // Each face centre lies along a vertex of the dual icosahedron; its
        // five corners are the ones nearest to it, ordered around it.
        int face = 0;
        for (int axis = 0; axis < 3; ++axis)
            for (int i = 0; i < 4; ++i)
            {
                float normal[3] = {};
                normal[axis] = 0.0f;
                // Three axes with four sign pairs each give the twelve face directions. They must
                // use phi and 1 in this cyclic order: with the two exchanged they would no longer
                // point at face centres.
                normal[(axis + 1) % 3] = i & 1 ? phi : -phi;
                normal[(axis + 2) % 3] = i & 2 ? 1.0f : -1.0f;
                float best[20];
                for (int c = 0; c < 20; ++c)
                    best[c] = d.corners[c][0] * normal[0] + d.corners[c][1] * normal[1] + d.corners[c][2] * normal[2];
                int picked[5];
                float top = -1e9f;
                for (float value : best)
                    top = std::max(top, value);
                int count = 0;
                // The five corners of a face have the same projection on its normal, about 1.51,
                // and the next ones reach only about 0.36. The tolerance therefore only has to
                // absorb rounding.
                for (int c = 0; c < 20 && count < 5; ++c)
                    if (best[c] > top - 1e-3f)
                        picked[count++] = c;
                // Order by angle around the normal.
                float u[3] = {d.corners[picked[0]][0], d.corners[picked[0]][1], d.corners[picked[0]][2]};
                const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
                float nn[3] = {normal[0] / length, normal[1] / length, normal[2] / length};
                // Removes the part of the first corner that points along the normal, which leaves
                // an axis u lying in the face. The cross product of the unit normal and u then has
                // the same length as u, so the angles below are not distorted.
                const float dot = u[0] * nn[0] + u[1] * nn[1] + u[2] * nn[2];
                for (int k = 0; k < 3; ++k)
                    u[k] -= dot * nn[k];
                const float v[3] = {nn[1] * u[2] - nn[2] * u[1], nn[2] * u[0] - nn[0] * u[2], nn[0] * u[1] - nn[1] * u[0]};
                float angles[5];
                for (int k = 0; k < 5; ++k)
                {
                    const float* p = d.corners[picked[k]];
                    angles[k] = std::atan2(p[0] * v[0] + p[1] * v[1] + p[2] * v[2], p[0] * u[0] + p[1] * u[1] + p[2] * u[2]);
                }
                // Sorts the corners by angle and moves the indices along with the angles.
                // Neighbours in the list are then neighbours on the face, which the triangle fan
                // in ImmediateShape relies on, and the winding has the same sense on each face.
                for (int a = 0; a < 5; ++a)
                    for (int b = a + 1; b < 5; ++b)
                        if (angles[b] < angles[a])
                        {
                            std::swap(angles[a], angles[b]);
                            std::swap(picked[a], picked[b]);
                        }
                for (int k = 0; k < 5; ++k)
                    d.faces[face][k] = picked[k];
                ++face;
            }
        return d;
    }();
    return shape;
}

} // namespace

// Draws a cube (kind 0) or a dodecahedron (kind 1) around the given point through the
// immediate-mode calls. For the cube, s is half the edge length: x = 10 and s = 2 reach from 8 to
// 12. For the dodecahedron it is the distance from centre to corner. Other kinds are logged and
// draw nothing.
void GraphicsDevice::ImmediateShape(float x, float y, float z, float s, int32_t kind)
{
    if (kind == 0)
    {
        // Six faces of four corners each, in the order the quad primitive takes them.
        static const int8_t kCubeCorners[24][3] = {
            {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1},   {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},   {-1, 1, 1},
            {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1},   {1, -1, -1}, {1, 1, -1},  {1, 1, 1},   {1, -1, 1},
            {-1, -1, -1}, {1, -1, -1}, {1, -1, 1},  {-1, -1, 1},  {1, 1, -1},  {-1, 1, -1}, {-1, 1, 1},  {1, 1, 1},
        };
        ImmediateBegin(kPrimitiveQuads, nullptr);
        ImmediateNormal(0.0f, 0.0f, 0.0f);
        for (const int8_t* corner : kCubeCorners)
            ImmediateVertex(x + corner[0] * s, y + corner[1] * s, z + corner[2] * s);
        ImmediateEnd();
        return;
    }
    if (kind == 1)
    {
        const Dodecahedron& shape = GetDodecahedron();
        const float r = s * kDodecahedronScale;
        ImmediateBegin(kPrimitiveTriangles, nullptr);
        ImmediateNormal(0.0f, 0.0f, 0.0f);
        // Each five-cornered face becomes a fan of three triangles around its first corner: 0-1-2,
        // 0-2-3 and 0-3-4. Twelve faces make 108 vertices.
        for (const int* face : shape.faces)
            for (int t = 1; t < 4; ++t)
                for (int corner : {face[0], face[t], face[t + 1]})
                {
                    const float* p = shape.corners[corner];
                    ImmediateVertex(x + p[0] * r, y + p[1] * r, z + p[2] * r);
                }
        ImmediateEnd();
        return;
    }
    LogMessage("Unknown immediate-mode shape kind", 0, __FILE__, kUnknownShapeLine, kUnknownShapeMode);
}

// ---- Plug-in events, the VR module's query and the capability word.

namespace {
std::atomic<PluginRenderEventHook> s_PluginRenderEventHook{nullptr};
} // namespace

void SetPluginRenderEventHook(PluginRenderEventHook hook)
{
    s_PluginRenderEventHook.store(hook, std::memory_order_release);
}

// Runs wherever the device runs: a recording device replays it on its render
// thread, between the records issued before and after it.
void GraphicsDevice::IssuePluginEvent(int32_t eventId)
{
    if (!HasGraphicsDevice())
        return;
    // The hook is loaded once into a local, so a change made by another thread between the test
    // and the call cannot turn it into null.
    if (const PluginRenderEventHook hook = s_PluginRenderEventHook.load(std::memory_order_acquire))
        hook(*this, eventId);
}

// Runs wherever the device runs, like a plug-in event.
void GraphicsDevice::SendVrEvent(int32_t event, int32_t value)
{
    if (VrModuleInterface* vr = GetVrModule())
        vr->OnRenderEvent(this, event, value);
}

// The base device has nothing to recover and just reports whether it can render.
bool GraphicsDevice::RecoverLostDevice()
{
    return IsReadyToRender();
}

void* GraphicsDevice::QueryVrModule(int32_t a, int32_t b)
{
    VrModuleInterface* vr = GetVrModule();
    return vr ? vr->QueryDevice(a, b) : nullptr;
}

void GraphicsDevice::SetCapsValue(int32_t value)
{
    SetGraphicsTier(value);
}

void GraphicsDevice::SetStereoRenderingMode(int32_t mode)
{
    m_StereoMode = mode;
}

// Remembers the current mode and switches stereo off. A second suspend finds mode 0 and returns,
// so it does not overwrite the remembered mode with 0.
void GraphicsDevice::SuspendStereo()
{
    if (m_StereoMode == 0)
        return;
    m_SuspendedStereoMode = m_StereoMode;
    m_StereoMode = 0;
}

void GraphicsDevice::ResumeStereo()
{
    // Zero means that nothing is suspended. The remembered mode is cleared once it has been put
    // back, so a further resume cannot override a mode chosen since then.
    if (m_SuspendedStereoMode == 0)
        return;
    m_StereoMode = m_SuspendedStereoMode;
    m_SuspendedStereoMode = 0;
}

void GraphicsDevice::SetScissorRect(const RectInt& rect)
{
    m_ScissorRect = rect;
    m_ScissorEnabled = true;
}

// Keeps the rectangle, so GetScissorRect still answers the last one set. Callers have to ask
// IsScissorEnabled to know whether it applies.
void GraphicsDevice::DisableScissor()
{
    m_ScissorEnabled = false;
}

bool GraphicsDevice::IsScissorEnabled()
{
    return m_ScissorEnabled;
}

void GraphicsDevice::GetScissorRect(RectInt& out)
{
    out = m_ScissorRect;
}

void GraphicsDevice::SetWireframe(bool wireframe)
{
    m_Wireframe = wireframe;
}

bool GraphicsDevice::GetWireframe()
{
    return m_Wireframe;
}

void GraphicsDevice::SetCubeFaceMode(bool on)
{
    m_CubeFaceMode = on;
}

bool GraphicsDevice::GetCubeFaceMode()
{
    return m_CubeFaceMode;
}
