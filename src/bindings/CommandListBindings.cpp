/*
 * Lets scripts record rendering commands into a native RenderCommandList held by a managed
 * wrapper. CommandListCreate attaches the list and CommandListRelease detaches it; the calls
 * between them reach it through ListOf, which raises once it is gone. A recording call turns
 * wrappers into native pointers, ids or handles and then appends one command. Most convert their
 * arguments before asking for the list, so a bad argument is reported ahead of a released list.
 * The COMMAND_LIST macro at the end ties the script names to these functions.
 */
#include "bindings/CommandListBindings.h"

#include "core/log/LogMessage.h"
#include "gfx/materials/Material.h"
#include "gfx/shaders/ComputeBuffer.h"
#include "gfx/shaders/ParameterSheet.h"
#include "bindings/RenderTextureBindings.h"
#include "bindings/ShaderBindings.h"

#include <algorithm>
#include <string>

// Raised by ListOf for a null wrapper as well as for one without a list. The texts here are passed
// as arguments to "%s", so they are never read as format strings themselves.
const char kCommandListUnusableText[] =
    "The command list is not usable: it was never created or has been released.";
const char kCommandListMissingMeshText[] = "The command list cannot draw a mesh that is null or destroyed.";
const char kCommandListMissingRendererText[] = "The command list cannot draw a renderer that is null or destroyed.";

namespace
{

// Mip level, cube face and depth slice of the several-targets form.
constexpr int32_t kAnyCubeFace = -1;

// Optional arguments first, then the receiver: a list without its native
// part raises with the family's own text rather than the bare exception.
RenderCommandList* ListOf(ScriptObject* self)
{
    // A null wrapper is folded into the same case as a wrapper without a list, so both raise the
    // same text.
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        RaiseScriptException("%s", kCommandListUnusableText);
    // The wrapper holds an untyped pointer. The cast is right because CommandListCreate stores a
    // RenderCommandList there.
    return static_cast<RenderCommandList*>(native);
}

// The parameter block is optional: the draw calls pass a null sheet on instead of raising.
const ParameterSheet* BlockSheet(ScriptObject* block)
{
    return GetNativeArgument<ParameterSheet>(block);
}

// The list records the buffer's handle and not the object. Zero stands for no buffer.
uint32_t BufferHandle(ScriptObject* buffer)
{
    const ComputeBuffer* native = GetNativeArgument<ComputeBuffer>(buffer);
    return native ? uint32_t(native->GetHandle()) : 0u;
}

// Describes a texture object as a render target, so that a texture source can go through the same
// blit command as a target source.
RenderTargetId TextureTarget(ScriptObject* texture)
{
    RenderTargetId id;
    id.type = kTargetTypeTexture;
    // The target is identified by its texture id, so the name slot is set to -1.
    id.nameId = -1;
    id.texture = GetArgumentInstanceId(texture);
    return id;
}

// The array forms need values: checked before the receiver.
ScriptArrayArgument RequiredArray(ScriptObject* array, int32_t elementSize)
{
    // Null and empty arrays raise different exceptions, so a script can tell a forgotten array
    // from one without values.
    if (!array)
        RaiseArgumentNull("values");
    if (GetScriptArrayLength(array) == 0)
        RaiseArgumentException("The array of values for the global property is empty.");
    // The element size must be that of the managed element type, because the callers cast the data
    // pointer to the matching native type.
    return ArrayArgument(array, elementSize);
}

} // namespace

// From here the wrapper holds the native list until CommandListRelease takes it away.
void CommandListCreate(ScriptObject* self)
{
    // The class allocator takes the list's category; failure leaves the field null.
    RenderCommandList* list = new RenderCommandList(kScriptCommandListCategory);
    SetScriptWrapperTarget(self, list);
}

// Accepts a null wrapper and a list already released, where the other calls raise through ListOf.
// Cleanup code can therefore call it more than once.
void CommandListRelease(ScriptObject* self)
{
    if (!self)
        return;
    auto* list = static_cast<RenderCommandList*>(GetScriptWrapperTarget(self));
    if (!list)
        return;
    // The field is cleared first: a second release finds nothing to drop.
    SetScriptWrapperTarget(self, nullptr);
    list->Release();
}

ScriptObject* CommandListGetName(ScriptObject* self)
{
    return ScriptStringResult(ListOf(self)->GetName());
}

void CommandListSetName(ScriptObject* self, ScriptObject* name)
{
    // The local string keeps the characters alive while SetName reads them. It is converted before
    // the receiver is looked up.
    const String text = ScriptStringArg(name).AsString();
    ListOf(self)->SetName(text.c_str());
}

// Reports the size of the recorded command stream, not the memory of the resources it refers to.
int32_t CommandListGetSizeInBytes(ScriptObject* self)
{
    return int32_t(ListOf(self)->GetStream().GetSize());
}

// The native list stays attached to the wrapper, so recording can go on afterwards.
void CommandListClear(ScriptObject* self)
{
    ListOf(self)->Clear();
}

// Records one mesh draw. The mesh is required, but a null material or block is passed on. With
// both a missing mesh and a released list, the script sees the mesh's exception, as the list is
// looked up last.
void CommandListDrawMesh(ScriptObject* self, ScriptObject* mesh, const Matrix4x4* matrix, ScriptObject* material,
                         int32_t submesh, int32_t pass, ScriptObject* block)
{
    const ParameterSheet* sheet = BlockSheet(block);
    const Material* drawMaterial = GetNativeArgument<Material>(material);
    const SceneObject* drawMesh = GetNativeArgument<SceneObject>(mesh);
    if (!drawMesh)
        RaiseScriptException("%s", kCommandListMissingMeshText);
    ListOf(self)->AddDrawMesh(*matrix, drawMesh, drawMaterial, submesh, pass, sheet);
}

// Follows the same order as the mesh draw: the renderer is required and is checked before the
// list.
void CommandListDrawRenderer(ScriptObject* self, ScriptObject* renderer, ScriptObject* material, int32_t submesh,
                             int32_t pass)
{
    const Material* drawMaterial = GetNativeArgument<Material>(material);
    const SceneObject* drawRenderer = GetNativeArgument<SceneObject>(renderer);
    if (!drawRenderer)
        RaiseScriptException("%s", kCommandListMissingRendererText);
    ListOf(self)->AddDrawRenderer(drawRenderer, drawMaterial, submesh, pass);
}

// Needs no mesh or renderer, so nothing is checked here but the list itself.
void CommandListDrawProcedural(ScriptObject* self, const Matrix4x4* matrix, ScriptObject* material, int32_t pass,
                               int32_t topology, int32_t vertexCount, int32_t instanceCount, ScriptObject* block)
{
    const ParameterSheet* sheet = BlockSheet(block);
    const Material* drawMaterial = GetNativeArgument<Material>(material);
    ListOf(self)->AddDrawProcedural(*matrix, drawMaterial, pass, topology, vertexCount, instanceCount, sheet);
}

void CommandListDrawProceduralIndirect(ScriptObject* self, const Matrix4x4* matrix, ScriptObject* material,
                                       int32_t pass, int32_t topology, ScriptObject* buffer, int32_t offset,
                                       ScriptObject* block)
{
    const ParameterSheet* sheet = BlockSheet(block);
    const Material* drawMaterial = GetNativeArgument<Material>(material);
    // An indirect draw takes its arguments from the buffer, so a missing one raises.
    // CommandListSetGlobalBuffer differs: it records handle 0 instead.
    if (!GetNativeArgument<ComputeBuffer>(buffer))
        RaiseNullReference();
    const uint32_t handle = BufferHandle(buffer);
    ListOf(self)->AddDrawProceduralIndirect(*matrix, drawMaterial, pass, topology, handle, offset, sheet);
}

// Records many instances of one mesh, with one matrix each. Unlike the single draw, it passes a
// null mesh on to the list.
void CommandListDrawMeshInstanced(ScriptObject* self, ScriptObject* mesh, int32_t submesh, ScriptObject* material,
                                  int32_t pass, ScriptObject* matrices, int32_t count, ScriptObject* block)
{
    const ParameterSheet* sheet = BlockSheet(block);
    const Material* drawMaterial = GetNativeArgument<Material>(material);
    const SceneObject* drawMesh = GetNativeArgument<SceneObject>(mesh);
    // Looked up before the count is checked, so a released list raises without first logging a
    // message about the count.
    RenderCommandList* list = ListOf(self);
    // A count past the array would read beyond it: at most the array's
    // matrices are recorded (none for a null array).
    const int32_t available = int32_t(std::min<uint32_t>(GetScriptArrayLength(matrices), INT32_MAX));
    // With 4 matrices and a count of 10, the message is logged and 4 instances are recorded. A
    // count of 3 goes through unchanged.
    if (count > available)
    {
        LogMessage(("The instance count " + std::to_string(count) + " exceeds the " + std::to_string(available) +
                    " matrices given; " + std::to_string(available) + " instances are recorded.")
                       .c_str(),
                   0, __FILE__, kCommandListInstanceCountLine, 1);
        count = available;
    }
    // With nothing to draw the pointer stays null, so no element address is taken from a null or
    // empty array.
    const Matrix4x4* values =
        count > 0 ? static_cast<const Matrix4x4*>(ScriptArrayElementAddress(matrices, 0, sizeof(Matrix4x4)))
                  : nullptr;
    list->AddDrawMeshInstanced(drawMesh, submesh, drawMaterial, pass, values, count, sheet);
}

void CommandListSetTarget(ScriptObject* self, const RenderTargetId* target, int32_t mip, int32_t face,
                          int32_t slice)
{
    ListOf(self)->AddSetTarget(*target, mip, face, slice);
}

// A single colour target is passed as an array of one, so this form and the form for several
// targets share one recording call.
void CommandListSetColorDepthTargets(ScriptObject* self, const RenderTargetId* color, const RenderTargetId* depth,
                                     int32_t mip, int32_t face, int32_t slice)
{
    ListOf(self)->AddSetTargets(1, color, *depth, mip, face, slice);
}

// A bad count is logged and the call records nothing, leaving the list as it was; it does not
// raise. A null array is turned away here too, as its length counts as zero.
void CommandListSetColorTargets(ScriptObject* self, ScriptObject* colors, const RenderTargetId* depth)
{
    RenderCommandList* list = ListOf(self);
    const uint32_t count = GetScriptArrayLength(colors);
    if (count < 1 || count > uint32_t(kMaxCommandColorTargets))
    {
        LogMessage(("A command list sets 1 to " + std::to_string(kMaxCommandColorTargets) + " colour targets; " +
                    std::to_string(count) + " were given.")
                       .c_str(),
                   0, __FILE__, kCommandListTargetCountLine, 1);
        return;
    }
    // The managed elements are read in place as RenderTargetId, so both sides must share one
    // layout.
    const auto* ids = static_cast<const RenderTargetId*>(ScriptArrayElementAddress(colors, 0, sizeof(RenderTargetId)));
    // This form has no script arguments for mip, face and slice, so it records mip 0, no
    // particular face and slice 0.
    list->AddSetTargets(int32_t(count), ids, *depth, 0, kAnyCubeFace, 0);
}

// The source is a texture object here, which TextureTarget wraps in an identifier;
// CommandListCopyTarget takes an identifier directly. Both record the same kind of command.
void CommandListCopyTexture(ScriptObject* self, ScriptObject* source, const RenderTargetId* destination,
                            ScriptObject* material, int32_t pass)
{
    const Material* copyMaterial = GetNativeArgument<Material>(material);
    const RenderTargetId from = TextureTarget(source);
    ListOf(self)->AddBlit(from, *destination, copyMaterial, pass);
}

void CommandListCopyTarget(ScriptObject* self, const RenderTargetId* source, const RenderTargetId* destination,
                           ScriptObject* material, int32_t pass)
{
    const Material* copyMaterial = GetNativeArgument<Material>(material);
    ListOf(self)->AddBlit(*source, *destination, copyMaterial, pass);
}

void CommandListGetTemporary(ScriptObject* self, int32_t id, int32_t width, int32_t height, int32_t depthBits,
                             int32_t filter, int32_t format, int32_t readWrite, int32_t antiAliasing)
{
    // The recording call takes format and depth ahead of filter, unlike the script's order. Filter
    // and format are both plain integers, so swapping them would still compile.
    ListOf(self)->AddAcquireTemporary(id, width, height, format, DepthClassFromBits(depthBits), filter, readWrite,
                                      antiAliasing);
}

// The id is the one the script gave to CommandListGetTemporary.
void CommandListReleaseTemporary(ScriptObject* self, int32_t id)
{
    ListOf(self)->AddReleaseTemporary(id);
}

// Builds a bit mask from the two booleans: 1 for colour, and 6, which is 2 and 4 together, for
// depth with stencil. Both give 7, colour alone 1, depth alone 6 and neither 0.
void CommandListClearTarget(ScriptObject* self, uint8_t clearDepth, uint8_t clearColor, const Vector4* color,
                            float depth)
{
    // Depth and stencil are cleared together.
    const int32_t flags = (ScriptBoolArgument(clearColor) ? 1 : 0) | (ScriptBoolArgument(clearDepth) ? 6 : 0);
    ListOf(self)->AddClearTarget(flags, *color, depth, 0);
}

void CommandListSetGlobalFloat(ScriptObject* self, int32_t id, float value)
{
    ListOf(self)->AddSetGlobalFloat(id, value);
}

// The vector is read through the pointer and passed by reference, so it must not be null.
void CommandListSetGlobalVector(ScriptObject* self, int32_t id, const Vector4* value)
{
    ListOf(self)->AddSetGlobalVector(id, *value);
}

void CommandListSetGlobalMatrix(ScriptObject* self, int32_t id, const Matrix4x4* value)
{
    ListOf(self)->AddSetGlobalMatrix(id, *value);
}

void CommandListSetGlobalTexture(ScriptObject* self, int32_t id, const RenderTargetId* target)
{
    ListOf(self)->AddSetGlobalTexture(id, *target);
}

void CommandListSetGlobalBuffer(ScriptObject* self, int32_t id, ScriptObject* buffer)
{
    // A null buffer is accepted and recorded as handle 0.
    const uint32_t handle = BufferHandle(buffer);
    ListOf(self)->AddSetGlobalBuffer(id, handle);
}

// The list forms go through ListArgument and have no check of their own for null or empty input,
// unlike the array forms below.
void CommandListSetGlobalFloatList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    // The number is the element size in bytes: 4 for a float, 16 for a vector of four floats and
    // 64 for a matrix of sixteen. It must match the type in the cast below.
    const ScriptArrayArgument values = ListArgument(list, 4);
    ListOf(self)->AddSetGlobalFloatArray(id, static_cast<const float*>(values.data), int32_t(values.count));
}

void CommandListSetGlobalVectorList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    const ScriptArrayArgument values = ListArgument(list, 16);
    ListOf(self)->AddSetGlobalVectorArray(id, static_cast<const Vector4*>(values.data), int32_t(values.count));
}

void CommandListSetGlobalMatrixList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    const ScriptArrayArgument values = ListArgument(list, 64);
    ListOf(self)->AddSetGlobalMatrixArray(id, static_cast<const Matrix4x4*>(values.data), int32_t(values.count));
}

// The array forms check their values first, so a null or empty array raises about the array even
// when the list has been released.
void CommandListSetGlobalFloatArray(ScriptObject* self, int32_t id, ScriptObject* array)
{
    const ScriptArrayArgument values = RequiredArray(array, 4);
    ListOf(self)->AddSetGlobalFloatArray(id, static_cast<const float*>(values.data), int32_t(values.count));
}

void CommandListSetGlobalVectorArray(ScriptObject* self, int32_t id, ScriptObject* array)
{
    const ScriptArrayArgument values = RequiredArray(array, 16);
    ListOf(self)->AddSetGlobalVectorArray(id, static_cast<const Vector4*>(values.data), int32_t(values.count));
}

void CommandListSetGlobalMatrixArray(ScriptObject* self, int32_t id, ScriptObject* array)
{
    const ScriptArrayArgument values = RequiredArray(array, 64);
    ListOf(self)->AddSetGlobalMatrixArray(id, static_cast<const Matrix4x4*>(values.data), int32_t(values.count));
}

// What scripts call a target option is recorded as a sampling mode command.
void CommandListSetTargetOption(ScriptObject* self, const RenderTargetId* target, int32_t option)
{
    ListOf(self)->AddSetSamplingMode(*target, option);
}

// Both integers are recorded as given, without a check here.
void CommandListDeviceCall(ScriptObject* self, int32_t first, int32_t second)
{
    ListOf(self)->AddDeviceEvent(first, second);
}

namespace
{

// Each entry holds a script name and its function, so one line adds a member to both arrays below.
// Names ending in _ByRef belong to functions that take a struct by pointer; changing a parameter
// between value and pointer means changing the managed declaration too.
#define COMMAND_LIST(X)                                                                                          \
    X("GannetCore.Rendering.RenderCommandList::CreateNative", CommandListCreate)                                 \
    X("GannetCore.Rendering.RenderCommandList::ReleaseNative", CommandListRelease)                               \
    X("GannetCore.Rendering.RenderCommandList::get_name", CommandListGetName)                                    \
    X("GannetCore.Rendering.RenderCommandList::set_name", CommandListSetName)                                    \
    X("GannetCore.Rendering.RenderCommandList::get_sizeInBytes", CommandListGetSizeInBytes)                      \
    X("GannetCore.Rendering.RenderCommandList::Clear", CommandListClear)                                         \
    X("GannetCore.Rendering.RenderCommandList::DrawMeshImpl_ByRef", CommandListDrawMesh)                      \
    X("GannetCore.Rendering.RenderCommandList::DrawRendererImpl", CommandListDrawRenderer)                       \
    X("GannetCore.Rendering.RenderCommandList::DrawProceduralImpl_ByRef", CommandListDrawProcedural)          \
    X("GannetCore.Rendering.RenderCommandList::DrawProceduralIndirectImpl_ByRef",                            \
      CommandListDrawProceduralIndirect)                                                                         \
    X("GannetCore.Rendering.RenderCommandList::DrawMeshInstancedImpl", CommandListDrawMeshInstanced)             \
    X("GannetCore.Rendering.RenderCommandList::SetRenderTargetImpl_ByRef", CommandListSetTarget)              \
    X("GannetCore.Rendering.RenderCommandList::SetRenderTargetColorDepthImpl_ByRef",                         \
      CommandListSetColorDepthTargets)                                                                           \
    X("GannetCore.Rendering.RenderCommandList::SetRenderTargetMultipleImpl_ByRef", CommandListSetColorTargets) \
    X("GannetCore.Rendering.RenderCommandList::BlitTextureImpl_ByRef", CommandListCopyTexture)                \
    X("GannetCore.Rendering.RenderCommandList::BlitIdentifierImpl_ByRef", CommandListCopyTarget)              \
    X("GannetCore.Rendering.RenderCommandList::GetTemporaryRT", CommandListGetTemporary)                         \
    X("GannetCore.Rendering.RenderCommandList::ReleaseTemporaryRT", CommandListReleaseTemporary)                 \
    X("GannetCore.Rendering.RenderCommandList::ClearRenderTargetImpl_ByRef", CommandListClearTarget)          \
    X("GannetCore.Rendering.RenderCommandList::SetGlobalFloat", CommandListSetGlobalFloat)                       \
    X("GannetCore.Rendering.RenderCommandList::SetGlobalVectorImpl_ByRef", CommandListSetGlobalVector)        \
    X("GannetCore.Rendering.RenderCommandList::SetGlobalMatrixImpl_ByRef", CommandListSetGlobalMatrix)        \
    X("GannetCore.Rendering.RenderCommandList::SetGlobalTextureImpl_ByRef", CommandListSetGlobalTexture)      \
    X("GannetCore.Rendering.RenderCommandList::SetGlobalBuffer", CommandListSetGlobalBuffer)                     \
    X("GannetCore.Rendering.RenderCommandList::SetGlobalFloatListImpl", CommandListSetGlobalFloatList)           \
    X("GannetCore.Rendering.RenderCommandList::SetGlobalVectorListImpl", CommandListSetGlobalVectorList)         \
    X("GannetCore.Rendering.RenderCommandList::SetGlobalMatrixListImpl", CommandListSetGlobalMatrixList)         \
    X("GannetCore.Rendering.RenderCommandList::SetGlobalFloatArray", CommandListSetGlobalFloatArray)             \
    X("GannetCore.Rendering.RenderCommandList::SetGlobalVectorArray", CommandListSetGlobalVectorArray)           \
    X("GannetCore.Rendering.RenderCommandList::SetGlobalMatrixArray", CommandListSetGlobalMatrixArray)           \
    X("GannetCore.Rendering.RenderCommandList::SetTargetOptionImpl_ByRef", CommandListSetTargetOption)        \
    X("GannetCore.Rendering.RenderCommandList::IssueDeviceCall", CommandListDeviceCall)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The closing null marks the end of the table, since no count is stored. Both arrays expand the
// same list, so equal indexes belong together.
const char* const kCommandListNames[] = {COMMAND_LIST(BINDING_NAME) nullptr};
const void* const kCommandListFunctions[] = {COMMAND_LIST(BINDING_FUNCTION) nullptr};

} // namespace

// The table only points at the two arrays, which exist for the whole run of the program.
const ScriptBindingTable kCommandListBindings = {kCommandListNames, kCommandListFunctions};

void RegisterCommandListBindings()
{
    RegisterScriptBindingTable(kCommandListBindings);
}
