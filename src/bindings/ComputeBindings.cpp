/*
 * Backs the managed compute buffer and compute shader classes with native objects. A buffer
 * wrapper owns a ComputeBuffer record from ComputeBufferCreate until ComputeBufferRelease, and
 * most buffer calls raise when that record is gone. Array calls reduce a managed array to a
 * pointer and a byte count, while binding a buffer or dispatching from one passes its handle to
 * the shader. Two tables, registered separately, connect the functions to their managed names.
 */
#include "bindings/ComputeBindings.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/ComputeBuffer.h"
#include "gfx/shaders/ComputeShader.h"
#include "math/Vector4.h"
#include "bindings/ScriptObjectQueries.h"
#include "script/manager/ScriptManager.h"

namespace
{

// Creation and deletion have to name the same category, so both take it from here.
constexpr MemoryCategory kComputeBufferRecordCategory = MemoryCategory(50);

// Null means either a null wrapper or one whose record was released; callers cannot tell the two
// apart.
ComputeBuffer* BufferOf(ScriptObject* self)
{
    return self ? static_cast<ComputeBuffer*>(GetScriptWrapperTarget(self)) : nullptr;
}

// The role completes the message: "target" gives "The target compute buffer is null or has been
// released." Callers use the result unchecked.
ComputeBuffer* RequireBuffer(ScriptObject* self, const char* role)
{
    ComputeBuffer* buffer = BufferOf(self);
    if (!buffer)
        RaiseScriptException("The %s compute buffer is null or has been released.", role);
    return buffer;
}

// The array's first element and its byte size (element size x length, in 64
// bits); null and 0 for a null or empty array or a size below 1.
void* ArrayBytes(ScriptObject* array, int32_t elementSize, int64_t& bytes)
{
    // Set first so that the early return leaves a count that agrees with the null pointer.
    bytes = 0;
    const uint32_t length = array ? GetScriptArrayLength(array) : 0;
    if (!length || elementSize <= 0)
        return nullptr;
    // Both factors are widened before multiplying. 200,000,000 elements of 16 bytes make
    // 3,200,000,000, which does not fit a signed 32-bit integer.
    bytes = int64_t(elementSize) * int64_t(length);
    return ScriptArrayElementAddress(array, 0, elementSize);
}

uint8_t SetShaderBytes(ScriptObject* self, int32_t nameId, const void* data, int64_t bytes)
{
    ComputeShader* shader = GetNativeReceiver<ComputeShader>(self);
    // SetParameter gets a 32-bit count, so larger sizes are capped: 3,200,000,000 becomes
    // 2,147,483,647, where a plain cast would turn negative.
    const int32_t count = bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
    return ScriptBoolResult(shader->SetParameter(nameId, count, data));
}

} // namespace

// ---- compute buffers ----

void ComputeBufferCreate(ScriptObject* self, int32_t count, int32_t stride, int32_t kind)
{
    // Checked before the allocation, so a null wrapper leaves no record without an owner.
    RaiseIfNullArgument(self);
    auto* buffer = NewTagged<ComputeBuffer>(kComputeBufferRecordCategory, count, stride, kind);
    if (!buffer)
        RaiseInvalidOperation("The compute buffer of %d elements of %d bytes could not be made.", int(count),
                              int(stride));
    // Stored last: when creation fails and raises, the wrapper has not been touched.
    SetScriptWrapperTarget(self, buffer);
}

void ComputeBufferRelease(ScriptObject* self)
{
    ComputeBuffer* buffer = BufferOf(self);
    // Makes a repeated release, or one on a wrapper that never got a record, do nothing.
    if (!buffer)
        return;
    // The wrapper lets go first, so a later call through it finds null rather than a deleted
    // record. Release works on the record and therefore has to come before the delete.
    ClearScriptWrapperTarget(self);
    buffer->Release();
    DeleteTagged(buffer, kComputeBufferRecordCategory);
}

// Sends the whole array from its first element. With an element size of 4 and a length of 10 that
// is 40 bytes, so elementSize must match the array's real element type. A null or empty array is
// passed on as null and 0.
void ComputeBufferSetData(ScriptObject* self, ScriptObject* array, int32_t elementSize)
{
    ComputeBuffer* buffer = RequireBuffer(self, "target");
    int64_t bytes = 0;
    const void* data = ArrayBytes(array, elementSize, bytes);
    buffer->SetData(data, bytes);
}

// The mirror of ComputeBufferSetData: the array's own storage is the destination, and its length
// sets how many bytes are asked for.
void ComputeBufferGetData(ScriptObject* self, ScriptObject* array, int32_t elementSize)
{
    ComputeBuffer* buffer = RequireBuffer(self, "source");
    int64_t bytes = 0;
    void* data = ArrayBytes(array, elementSize, bytes);
    buffer->GetData(data, bytes);
}

void ComputeBufferSetCounterValue(ScriptObject* self, uint32_t value)
{
    RequireBuffer(self, "counter")->SetCounter(value);
}

void ComputeBufferCopyCount(ScriptObject* source, ScriptObject* destination, int32_t byteOffset)
{
    // BufferOf is used instead of RequireBuffer, so a missing buffer on either side does not raise
    // here but reaches CopyCounter as null.
    ComputeBuffer::CopyCounter(BufferOf(source), BufferOf(destination), uint32_t(byteOffset));
}

intptr_t ComputeBufferGetNativeBufferPtr(ScriptObject* self, intptr_t* out)
{
    ComputeBuffer* buffer = BufferOf(self);
    RaiseIfNullArgument(buffer);
    GraphicsDevice* device = GetGraphicsDevice();
    // Without a device, or with a zero handle, the answer is 0 and the device is not asked.
    const intptr_t handle =
        device && buffer->GetHandle() != 0 ? device->GetComputeBufferNativeHandle(buffer->GetHandle()) : 0;
    // The same value goes out both ways; the pointer is optional.
    if (out)
        *out = handle;
    return handle;
}

// ---- compute shaders ----

int32_t ComputeShaderFindKernel(ScriptObject* self, ScriptObject* name)
{
    ComputeShader* shader = GetNativeReceiver<ComputeShader>(self);
    const int32_t id = ShaderPropertyIdFromScriptString(name);
    // Tested first so that an unknown name raises with the shader and kernel names in the message.
    // Scripts that want a plain yes or no use ComputeShaderHasKernel.
    if (!shader->HasKernel(id))
        RaiseEngineException("The compute shader '%s' has no kernel named '%s'.", shader->GetName(),
                             ScriptUtf8Text(name).Get());
    return shader->FindKernel(id);
}

uint8_t ComputeShaderHasKernel(ScriptObject* self, ScriptObject* name)
{
    ComputeShader* shader = GetNativeReceiver<ComputeShader>(self);
    return ScriptBoolResult(shader->HasKernel(ShaderPropertyIdFromScriptString(name)));
}

void ComputeShaderGetKernelThreadGroupSizes(ScriptObject* self, int32_t kernel, uint32_t* x, uint32_t* y,
                                            uint32_t* z)
{
    ComputeShader* shader = GetNativeReceiver<ComputeShader>(self);
    int32_t sizes[3] = {0, 0, 0};
    // The unsigned comparison rejects negative indices as well: -1 becomes 4,294,967,295. With two
    // kernels only 0 and 1 pass, and the size query is not run for anything else.
    const bool found = uint32_t(kernel) < uint32_t(shader->GetKernelCount()) &&
                       shader->GetKernelThreadGroupSize(kernel, sizes[0], sizes[1], sizes[2]);
    // A failed query may already have filled some of the sizes; this brings all three back to 0.
    if (!found)
        sizes[0] = sizes[1] = sizes[2] = 0;
    uint32_t* outs[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
    {
        // The results are stored before the raise below, so on failure the caller's variables hold
        // 0. Any of the three pointers may be null.
        if (outs[i])
            *outs[i] = uint32_t(sizes[i]);
    }
    if (!found)
        RaiseEngineException("The kernel index %d of the compute shader '%s' is out of range.", int(kernel),
                             shader->GetName());
}

uint8_t ComputeShaderSetFloat(ScriptObject* self, int32_t nameId, float value)
{
    // The address of the parameter is good only until this function returns, which is enough for
    // the call itself.
    return SetShaderBytes(self, nameId, &value, sizeof value);
}

uint8_t ComputeShaderSetVector(ScriptObject* self, int32_t nameId, const Vector4* value)
{
    // Runs before SetShaderBytes looks up the shader, so a null value is reported ahead of a
    // missing receiver.
    RaiseIfNullArgument(value);
    return SetShaderBytes(self, nameId, value, sizeof *value);
}

uint8_t ComputeShaderSetFloatArray(ScriptObject* self, int32_t nameId, ScriptObject* values)
{
    int64_t bytes = 0;
    const void* data = ArrayBytes(values, sizeof(float), bytes);
    // Three floats give 12 bytes. A null or empty array is not an error here: the shader is given
    // null and 0, and its answer is returned.
    return SetShaderBytes(self, nameId, data, bytes);
}

uint8_t ComputeShaderSetVectorArray(ScriptObject* self, int32_t nameId, ScriptObject* values)
{
    int64_t bytes = 0;
    const void* data = ArrayBytes(values, sizeof(Vector4), bytes);
    return SetShaderBytes(self, nameId, data, bytes);
}

uint8_t ComputeShaderSetBuffer(ScriptObject* self, int32_t kernel, int32_t nameId, ScriptObject* buffer)
{
    ComputeShader* shader = GetNativeReceiver<ComputeShader>(self);
    ComputeBuffer* record = RequireBuffer(buffer, "bound");
    // The shader receives the handle as it is now, not the record, so binding does not keep the
    // ComputeBuffer alive.
    return ScriptBoolResult(shader->SetBuffer(kernel, nameId, record->GetHandle()));
}

uint8_t ComputeShaderDispatch(ScriptObject* self, int32_t kernel, int32_t x, int32_t y, int32_t z)
{
    ComputeShader* shader = GetNativeReceiver<ComputeShader>(self);
    return ScriptBoolResult(shader->Dispatch(kernel, x, y, z));
}

uint8_t ComputeShaderDispatchIndirect(ScriptObject* self, int32_t kernel, ScriptObject* argumentBuffer,
                                      uint32_t byteOffset)
{
    ComputeShader* shader = GetNativeReceiver<ComputeShader>(self);
    // The argument buffer stands in for the x, y and z of ComputeShaderDispatch; the offset is in
    // bytes.
    ComputeBuffer* arguments = RequireBuffer(argumentBuffer, "argument");
    return ScriptBoolResult(shader->DispatchIndirect(kernel, arguments->GetHandle(), int32_t(byteOffset)));
}

// ---- the small family ----

int32_t ComputeQueryWithOut(ScriptObject*, int64_t* out)
{
    // Stored so that the caller's variable has a defined value; the result is 0 whatever the
    // receiver.
    if (out)
        *out = 0;
    return 0;
}

// Gives an empty string array, so a caller can loop over it directly. Null comes back only when no
// string class can be found or the array itself cannot be made.
ScriptObject* ComputeListNames()
{
    ScriptManager* manager = GetScriptManagerObject();
    ScriptClass* stringClass = manager ? manager->GetCommonClasses().String() : nullptr;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    // The runtime lookup is a fallback for a missing manager or class, and both entry points are
    // checked because either may be absent.
    if (!stringClass && api.FindClass && api.GetCoreLibraryImage)
        stringClass = api.FindClass(api.GetCoreLibraryImage(), "System", "String");
    return stringClass ? NewScriptArray(stringClass, kScriptReferenceSize, 0) : nullptr;
}

namespace
{

// Joins the class prefix and the method by literal concatenation, so the argument must be a string
// literal, not a variable.
#define BUFFER_NAME(method) "GannetCore.ComputeBuffer::" method
#define SHADER_NAME(method) "GannetCore.ComputeShader::" method
// Seventeen names match the seventeen functions below by position, each array closed by null. A
// shift in one array would bind scripts to functions with the wrong signature.
const char* const kNames[] = {
    BUFFER_NAME("InitBuffer"),
    BUFFER_NAME("DestroyBuffer"),
    BUFFER_NAME("InternalSetData"),
    BUFFER_NAME("InternalGetData"),
    BUFFER_NAME("SetCounterValue"),
    BUFFER_NAME("CopyCount"),
    BUFFER_NAME("GetNativeBufferPtr"),
    SHADER_NAME("FindKernel"),
    SHADER_NAME("HasKernel"),
    SHADER_NAME("GetKernelThreadGroupSizes"),
    SHADER_NAME("SetFloat"),
    SHADER_NAME("SetVector_ByRef"),
    SHADER_NAME("SetFloatArray"),
    SHADER_NAME("SetVectorArray"),
    SHADER_NAME("SetBuffer"),
    SHADER_NAME("Dispatch"),
    SHADER_NAME("DispatchIndirect"),
    nullptr,
};
const void* const kFunctions[] = {
    ScriptNativeMethod<&ComputeBufferCreate>(),
    ScriptNativeMethod<&ComputeBufferRelease>(),
    ScriptNativeMethod<&ComputeBufferSetData>(),
    ScriptNativeMethod<&ComputeBufferGetData>(),
    ScriptNativeMethod<&ComputeBufferSetCounterValue>(),
    ScriptNativeMethod<&ComputeBufferCopyCount>(),
    ScriptNativeMethod<&ComputeBufferGetNativeBufferPtr>(),
    ScriptNativeMethod<&ComputeShaderFindKernel>(),
    ScriptNativeMethod<&ComputeShaderHasKernel>(),
    ScriptNativeMethod<&ComputeShaderGetKernelThreadGroupSizes>(),
    ScriptNativeMethod<&ComputeShaderSetFloat>(),
    ScriptNativeMethod<&ComputeShaderSetVector>(),
    ScriptNativeMethod<&ComputeShaderSetFloatArray>(),
    ScriptNativeMethod<&ComputeShaderSetVectorArray>(),
    ScriptNativeMethod<&ComputeShaderSetBuffer>(),
    ScriptNativeMethod<&ComputeShaderDispatch>(),
    ScriptNativeMethod<&ComputeShaderDispatchIndirect>(),
    nullptr,
};

// Same pairing by position; here the managed names differ from the functions: QueryKeywordValue is
// ComputeQueryWithOut and GetKeywordNames is ComputeListNames.
const char* const kExtraNames[] = {
    SHADER_NAME("QueryKeywordValue"),
    SHADER_NAME("GetKeywordNames"),
    nullptr,
};
const void* const kExtraFunctions[] = {
    ScriptNativeMethod<&ComputeQueryWithOut>(),
    ScriptNativeMethod<&ComputeListNames>(),
    nullptr,
};
#undef BUFFER_NAME
#undef SHADER_NAME

} // namespace

const ScriptBindingTable kComputeBindings = {kNames, kFunctions};
const ScriptBindingTable kComputeExtraBindings = {kExtraNames, kExtraFunctions};

void RegisterComputeBindings()
{
    RegisterScriptBindingTable(kComputeBindings);
}

// Registers only the two extra entries; RegisterComputeBindings does not include them.
void RegisterComputeExtraBindings()
{
    RegisterScriptBindingTable(kComputeExtraBindings);
}
