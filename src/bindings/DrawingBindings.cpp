/*
 * Carries out script requests to draw, copy textures, bind render targets and run command lists,
 * and answers questions about frustum planes and bounds. The bindings turn managed objects and
 * arrays into native pointers, check what the engine call below them depends on, and then hand
 * over. Bad arguments mostly raise a script exception, and the code after a raise relies on
 * control not coming back. Calls that need the shader global state do nothing while there is none.
 * One macro list at the end produces both the name table and the function table.
 */
#include "bindings/DrawingBindings.h"

#include "core/log/LogMessage.h"
#include "gfx/camera/Blit.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/RenderCommandList.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/renderers/screen/ScreenQuad.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/TextureCopy.h"
#include "gfx/view/DrawNode.h"
#include "math/Frustum.h"
#include "math/Plane.h"
#include "object/ManagerTable.h"
#include "bindings/PropertyBlockBindings.h"

#include <algorithm>

// Has external linkage because the header declares it extern; a const at namespace scope would
// otherwise be private to this source file.
const char kBoundsOfNullPointsText[] = "The points to bound are null.";

// Plane arrays from scripts are read and written in place through a Plane pointer, so a change of
// the struct's size would shift every plane after the first.
static_assert(sizeof(Plane) == 16, "scripts pass planes as four floats");

namespace
{

// Gives direct access to the script array's storage, without a copy. The pointer is const for the
// box test; the plane calculation casts that away to write its result.
const Plane* PlaneArgument(ScriptObject* planes)
{
    const uint32_t count = GetScriptArrayLength(planes);
    if (!planes)
        RaiseArgumentNull("planes");
    // Six planes are written or read: a shorter array would be overrun.
    if (count < kFrustumPlaneCount)
        RaiseArgumentException("The plane array must hold at least %u planes (it holds %u).", kFrustumPlaneCount,
                               count);
    return static_cast<const Plane*>(ScriptArrayElementAddress(planes, 0, sizeof(Plane)));
}

// Called before the shader state is looked at, so a missing material raises even when there is
// nothing to draw with.
Material* RequiredMaterial(ScriptObject* material)
{
    Material* native = GetNativeArgument<Material>(material);
    if (!native)
        RaiseArgumentException("The copy needs a material (null was given).");
    return native;
}

// Returns the colour buffers in place and their number through count. An empty array gives 0 and
// null, and element 0 is not asked for, since it does not exist.
const RenderBuffer* BufferArray(ScriptObject* colors, int32_t& count)
{
    // The unsigned length is capped before the cast, so the signed count cannot turn negative.
    count = int32_t(std::min<uint32_t>(GetScriptArrayLength(colors), INT32_MAX));
    return count ? static_cast<const RenderBuffer*>(ScriptArrayElementAddress(colors, 0, sizeof(RenderBuffer)))
                 : nullptr;
}

} // namespace

// Queues a mesh for drawing by making a transient renderable and then applying the request's
// optional overrides to it. Mesh and property block are resolved first, so a bad mesh raises
// before anything has been queued.
void DrawingDrawMesh(const DrawMeshRequest* request, ScriptObject* block, ScriptObject* mesh, ScriptObject* material,
                     ScriptObject* camera)
{
    // The object is fetched as a plain SceneObject and its type checked by hand, which is what
    // makes the later static_cast to Mesh valid. Null and an object of another type raise the same
    // error.
    SceneObject* object = GetNativeArgument<SceneObject>(mesh);
    if (!object || !object->IsDerivedFrom(Mesh::GetClassTypeInfo()))
        RaiseArgumentNull("mesh");
    ParameterSheet* sheet = block ? PropertyBlockSheetOf(block) : nullptr;
    const void* drawingCamera = GetNativeArgument<SceneObject>(camera);
    // The material travels as an instance id and not as a pointer, so no material pointer is held
    // for the queued draw here.
    TransientMeshRenderable* renderable = CreateTransientMeshWithMeshBounds(
        request->matrix, static_cast<Mesh*>(object), GetArgumentInstanceId(material), request->layer,
        request->castShadows, request->receiveShadows != 0, request->submesh, drawingCamera);
    if (!renderable)
        return;
    if (request->lightProbeUsage != 0)
    {
        // The request holds the mode plus one, so that 0 can mean "not set". A value of 3 becomes
        // mode 2, is shifted into the probe bits and replaces what was there; the two masks keep
        // the other flags untouched.
        const uint32_t usage = uint32_t(request->lightProbeUsage - 1) << kProbeUsageShift;
        renderable->SetRenderableFlags((renderable->GetRenderableFlags() & ~kProbeUsageMask) |
                                       (usage & kProbeUsageMask));
    }
    if (request->probeAnchor != 0)
        renderable->SetProbeAnchor(request->probeAnchor);
    if (sheet)
    {
        // The record keeps a copy: later changes to the block reach later draws only.
        sheet->UpdateHash();
        renderable->SetPropertySheet(sheet);
    }
}

void DrawingDrawTexture(const DrawTextureRequest* request)
{
    DrawTextureRegion(request->screenRect, GetNativeArgument<Texture>(request->texture), request->sourceRect,
                      request->leftBorder, request->rightBorder, request->topBorder, request->bottomBorder,
                      request->color, GetNativeArgument<Material>(request->material), request->pass);
}

void DrawingBlit(ScriptObject* source, ScriptObject* destination)
{
    if (ShaderGlobalState* state = GetShaderGlobalState())
        BlitDefault(*state, GetNativeArgument<Texture>(source), GetNativeArgument<RenderTexture>(destination));
}

// Same path as the plain copy, but with the caller's material and pass in place of the default.
void DrawingBlitWithMaterial(ScriptObject* source, ScriptObject* destination, ScriptObject* material, int32_t pass)
{
    Material* native = RequiredMaterial(material);
    if (ShaderGlobalState* state = GetShaderGlobalState())
        Blit(*state, GetNativeArgument<Texture>(source), GetNativeArgument<RenderTexture>(destination), native, pass,
             0, -1, Vector2(1.0f, 1.0f), Vector2(0.0f, 0.0f));
}

void DrawingBlitMultiTap(ScriptObject* source, ScriptObject* destination, ScriptObject* material,
                         ScriptObject* offsets)
{
    Material* native = RequiredMaterial(material);
    if (!offsets)
        RaiseArgumentException("The multi-tap copy needs an array of offsets (null was given).");
    // The number of offsets is the number of taps. With an empty array the count is 0 and the
    // pointer null.
    const uint32_t count = GetScriptArrayLength(offsets);
    const auto* taps = count ? static_cast<const Vector2*>(ScriptArrayElementAddress(offsets, 0, sizeof(Vector2)))
                             : nullptr;
    if (ShaderGlobalState* state = GetShaderGlobalState())
        BlitWithTapOffsets(*state, GetNativeArgument<Texture>(source), GetNativeArgument<RenderTexture>(destination),
                           native, int32_t(count), taps, -1);
}

uint8_t DrawingCopyTexture(ScriptObject* source, ScriptObject* destination)
{
    return ScriptBoolResult(CopyTexture(GetNativeArgument<Texture>(source), GetNativeArgument<Texture>(destination)));
}

uint8_t DrawingCopyTextureElement(ScriptObject* source, int32_t sourceElement, int32_t sourceMip,
                                  ScriptObject* destination, int32_t destinationElement, int32_t destinationMip)
{
    return ScriptBoolResult(CopyTextureElement(GetNativeArgument<Texture>(source), sourceElement, sourceMip,
                                               GetNativeArgument<Texture>(destination), destinationElement,
                                               destinationMip));
}

uint8_t DrawingCopyTextureRegion(ScriptObject* source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX,
                                 int32_t sourceY, int32_t width, int32_t height, ScriptObject* destination,
                                 int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
                                 int32_t destinationY)
{
    return ScriptBoolResult(CopyTextureRegion(GetNativeArgument<Texture>(source), sourceElement, sourceMip, sourceX,
                                              sourceY, width, height, GetNativeArgument<Texture>(destination),
                                              destinationElement, destinationMip, destinationX, destinationY));
}

// The count and the buffer pointer come from the same array, and the validation runs before depth
// is dereferenced, so the order of these lines matters.
void DrawingSetRenderTargets(ScriptObject* colors, const RenderBuffer* depth, int32_t mip, int32_t face,
                             int32_t slice)
{
    int32_t count = 0;
    const RenderBuffer* buffers = BufferArray(colors, count);
    ValidateRenderTargetArguments(count, buffers, depth);
    SetScriptRenderTargets(count, buffers, *depth, mip, face, slice);
}

void DrawingSetRenderTargetsWithActions(ScriptObject* colors, const RenderBuffer* depth, int32_t mip, int32_t face,
                                        int32_t slice, ScriptObject* loadActions, ScriptObject* storeActions,
                                        int32_t depthLoad, int32_t depthStore)
{
    int32_t count = 0;
    const RenderBuffer* buffers = BufferArray(colors, count);
    ValidateRenderTargetArguments(count, buffers, depth);
    // One load and one store action per colour buffer.
    if (int32_t(GetScriptArrayLength(loadActions)) < count || int32_t(GetScriptArrayLength(storeActions)) < count)
        RaiseArgumentException("Each of the %d colour buffers needs a load and a store action.", count);
    // Actions are read in place as 4-byte integers, entry i belonging to colour buffer i. Arrays
    // longer than the colour count pass the check above; with 3 colours and 2 load actions it
    // raises.
    const auto* loads = static_cast<const int32_t*>(ScriptArrayElementAddress(loadActions, 0, 4));
    const auto* stores = static_cast<const int32_t*>(ScriptArrayElementAddress(storeActions, 0, 4));
    BindRenderTargetsByInstanceId(count, buffers, *depth, mip, face, slice, loads, stores, depthLoad, depthStore);
}

// Runs a command list immediately, within the script call. A null or released list is logged as an
// error instead of raising, so the script carries on.
void DrawingExecuteCommandList(ScriptObject* list)
{
    auto* native = list ? static_cast<RenderCommandList*>(GetScriptWrapperTarget(list)) : nullptr;
    if (!native)
    {
        LogMessage("A command list to run is null or has been released; nothing was run.", 0, __FILE__,
                   kExecuteNullCommandListLine, 1);
        return;
    }
    ShaderGlobalState* state = GetShaderGlobalState();
    if (!state)
        return;
    // The draws of this run belong to it alone.
    DrawNodeQueue queue;
    // Prepare and Execute share one queue, so they must run in this order and with the same
    // object. Resources are released after execution, while the commands no longer need them, and
    // the queue is emptied last.
    native->Prepare(*state, queue);
    native->Execute(*state, queue);
    native->ReleaseResources();
    queue.Clear();
}

// Does nothing when there are no baked lighting settings to receive the probes.
void DrawingSetSceneLightProbes(ScriptObject* probes)
{
    if (BakedLightingSettings* settings = GetBakedLightingSettings())
        settings->SetLightProbeData(GetNativeArgument<LightProbeData>(probes));
}

void DrawingSetRenderLoopSkipsNodeCallbacks(uint8_t skip, ScriptObject* camera)
{
    // Anything but a camera, or none, has no render loop to switch.
    SceneObject* object = GetNativeArgument<SceneObject>(camera);
    if (object && object->IsDerivedFrom(Camera::GetClassTypeInfo()))
        static_cast<Camera*>(object)->SetSkipsExtraNodeCallbacks(ScriptBoolArgument(skip));
}

// The array is checked before the planes are computed, so a bad one raises without being partly
// written. The result goes through a local FrustumPlanes and the six planes are then copied into
// the script's array.
void GeometryCalculateFrustumPlanes(const Matrix4x4* matrix, ScriptObject* planes)
{
    Plane* out = const_cast<Plane*>(PlaneArgument(planes));
    FrustumPlanes frustum;
    ExtractFrustumPlanes(*matrix, frustum);
    std::copy(frustum.planes, frustum.planes + kFrustumPlaneCount, out);
}

uint8_t GeometryTestPlanesAABB(ScriptObject* planes, const AABB* bounds)
{
    return ScriptBoolResult(AABBInsideFrustum(*bounds, PlaneArgument(planes)));
}

// Each point is transformed first and the box grown round the results, so the box is aligned to
// the axes of the matrix's target space. Transforming a finished box instead could give a looser
// one.
void GeometryBoundsOfPoints(ScriptObject* points, const Matrix4x4* matrix, AABB* out)
{
    if (!points)
        RaiseScriptException("%s", kBoundsOfNullPointsText);
    const uint32_t count = GetScriptArrayLength(points);
    // Without this test the box would stay in its empty starting state, whose centre and size
    // describe nothing.
    if (count == 0)
        RaiseArgumentException("There are no points to bound.");
    const auto* values = static_cast<const Vector3*>(ScriptArrayElementAddress(points, 0, sizeof(Vector3)));
    BoxMinMax box = BoxMinMax::Empty();
    for (uint32_t i = 0; i < count; ++i)
        BoxMinMax::Include(box, matrix->MultiplyPoint3(values[i]));
    *out = AABB((box.m_Min + box.m_Max) * 0.5f, (box.m_Max - box.m_Min) * 0.5f);
}

namespace
{

// The one list of bindings. Each X(name, function) line is expanded twice below, once per table,
// so a name and its function cannot drift apart; a new binding needs one new line here.
#define DRAWING(X)                                                                                               \
    X("GannetCore.Graphics::DrawMeshImpl_ByRef", DrawingDrawMesh)                                             \
    X("GannetCore.Graphics::DrawTextureImpl_ByRef", DrawingDrawTexture)                                       \
    X("GannetCore.Graphics::Blit", DrawingBlit)                                                                  \
    X("GannetCore.Graphics::BlitMaterialImpl", DrawingBlitWithMaterial)                                          \
    X("GannetCore.Graphics::BlitMultiTapImpl", DrawingBlitMultiTap)                                              \
    X("GannetCore.Graphics::CopyTextureImpl", DrawingCopyTexture)                                                \
    X("GannetCore.Graphics::CopyTextureSliceImpl", DrawingCopyTextureElement)                                    \
    X("GannetCore.Graphics::CopyTextureRegionImpl", DrawingCopyTextureRegion)                                    \
    X("GannetCore.Graphics::SetRenderTargetsImpl_ByRef", DrawingSetRenderTargets)                             \
    X("GannetCore.Graphics::SetRenderTargetsWithActionsImpl_ByRef", DrawingSetRenderTargetsWithActions)       \
    X("GannetCore.Graphics::ExecuteCommandList", DrawingExecuteCommandList)                                      \
    X("GannetCore.Graphics::SetSceneLightProbes", DrawingSetSceneLightProbes)                                   \
    X("GannetCore.Graphics::SetRenderLoopSkipsNodeCallbacks", DrawingSetRenderLoopSkipsNodeCallbacks)           \
    X("GannetCore.GeometryUtility::CalculateFrustumPlanesImpl_ByRef", GeometryCalculateFrustumPlanes)         \
    X("GannetCore.GeometryUtility::TestPlanesAABBImpl_ByRef", GeometryTestPlanesAABB)                         \
    X("GannetCore.GeometryUtility::BoundsOfPointsImpl_ByRef", GeometryBoundsOfPoints)

// Both macros end in a comma, which separates the entries and leaves room for the closing null of
// each table.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kDrawingNames[] = {DRAWING(BINDING_NAME) nullptr};
const void* const kDrawingFunctions[] = {DRAWING(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kDrawingBindings = {kDrawingNames, kDrawingFunctions};

void RegisterDrawingBindings()
{
    RegisterScriptBindingTable(kDrawingBindings);
}
