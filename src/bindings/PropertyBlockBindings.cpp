/*
 * Gives scripts a property block: a managed object whose wrapper points to a native ParameterSheet
 * of shader values keyed by property id. Creation attaches a sheet, the setters and getters reach
 * it through PropertyBlockSheetOf, and release detaches it and drops the block's reference. Single
 * getters answer a neutral value when the property is absent. Array and list setters differ only
 * in how they unpack their managed argument, and then meet in SetSheetArray.
 */
#include "bindings/PropertyBlockBindings.h"

#include "core/memory/NewTagged.h"
#include "gfx/shaders/ComputeBuffer.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture.h"
#include "gfx/view/RenderableBase.h"
#include "bindings/ShaderBindings.h"

const char kPropertyBlockUnusableText[] = "The property block is null or has no properties object behind it.";

namespace
{

// Bytes in one float, one vector of four floats and one matrix of sixteen. The property kind is
// the index, so kPropertyFloat, kPropertyVector and kPropertyMatrix must be 0, 1 and 2 in that
// order. Other kinds, such as textures, have no entry and must not be used with it.
constexpr uint32_t kElementBytes[3] = {4, 16, 64};

const Vector4 kMissingVector(0.0f, 0.0f, 0.0f, 0.0f);
Matrix4x4 IdentityMatrix()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}
// What a matrix getter answers for an absent property: identity, not zeros, so that using it as a
// transform changes nothing.
const Matrix4x4 kMissingMatrix = IdentityMatrix();

// An empty argument changes nothing, as for the global properties.
void SetSheetArray(ParameterSheet& sheet, int32_t id, int32_t kind, const ScriptArrayArgument& values)
{
    if (values.count == 0)
        return;
    // The size comes from the kind and not from the caller: a matrix array is passed on with 64
    // bytes per element.
    sheet.SetArray(ShaderPropertyName(id), kind, values.data, kElementBytes[kind], values.count);
}

} // namespace

// Finds the sheet behind a block, and raises the same error for a null block as for a block
// without a sheet. Callers use the result unchecked, so the raise must not return. The pointer is
// borrowed: no reference is added, and it must not be released by the caller.
ParameterSheet* PropertyBlockSheetOf(ScriptObject* block)
{
    void* native = block ? GetScriptWrapperTarget(block) : nullptr;
    if (!native)
        RaiseScriptException("%s", kPropertyBlockUnusableText);
    return static_cast<ParameterSheet*>(native);
}

void PropertyBlockCreate(ScriptObject* self)
{
    // PropertyBlockRelease passes this same category when it drops the reference, so the two must
    // stay alike.
    ParameterSheet* sheet = NewTagged<ParameterSheet>(kPropertyBlockCategory, kPropertyBlockCategory);
    SetScriptWrapperTarget(self, sheet);
}

// Reads the wrapper directly instead of calling PropertyBlockSheetOf, because releasing a null or
// already released block must do nothing rather than raise. The field is cleared before the
// reference goes, so a second call finds null and the sheet is not released twice.
void PropertyBlockRelease(ScriptObject* self)
{
    if (!self)
        return;
    auto* sheet = static_cast<ParameterSheet*>(GetScriptWrapperTarget(self));
    if (!sheet)
        return;
    // Draws queued with the block hold copies; the block's own reference goes.
    SetScriptWrapperTarget(self, nullptr);
    sheet->Release(kPropertyBlockCategory);
}

uint8_t PropertyBlockIsEmpty(ScriptObject* self)
{
    return ScriptBoolResult(PropertyBlockSheetOf(self)->GetEntryCount() == 0);
}

// Empties the sheet but leaves it attached to the block, so the block can be filled again without
// being created anew.
void PropertyBlockClear(ScriptObject* self)
{
    PropertyBlockSheetOf(self)->Clear(true);
}

void PropertyBlockSetFloat(ScriptObject* self, int32_t id, float value)
{
    PropertyBlockSheetOf(self)->SetFloat(ShaderPropertyName(id), value);
}

void PropertyBlockSetVector(ScriptObject* self, int32_t id, const Vector4* value)
{
    PropertyBlockSheetOf(self)->SetVector(ShaderPropertyName(id), *value);
}

void PropertyBlockSetColor(ScriptObject* self, int32_t id, const Vector4* value)
{
    // A colour is stored as a vector of four floats; the kSheetColor argument is all that sets
    // this call apart from PropertyBlockSetVector.
    PropertyBlockSheetOf(self)->SetVector(ShaderPropertyName(id), *value, kSheetColor);
}

void PropertyBlockSetMatrix(ScriptObject* self, int32_t id, const Matrix4x4* value)
{
    PropertyBlockSheetOf(self)->SetMatrix(ShaderPropertyName(id), *value);
}

void PropertyBlockSetTexture(ScriptObject* self, int32_t id, ScriptObject* texture)
{
    const SceneObject* native = GetNativeArgument<SceneObject>(texture);
    // Raised before the block itself is looked at, so when both are null the texture is what the
    // script hears about.
    if (!native)
        RaiseArgumentException("A property block's texture must be a texture that exists (null was given).");
    PropertyBlockSheetOf(self)->SetTextureFromObject(ShaderPropertyName(id), native);
}

void PropertyBlockSetBuffer(ScriptObject* self, int32_t id, ScriptObject* buffer)
{
    const ComputeBuffer* native = GetNativeArgument<ComputeBuffer>(buffer);
    // Unlike a texture, a null buffer is accepted and stored as handle 0, so a script can use null
    // to unset a buffer.
    PropertyBlockSheetOf(self)->SetHandle(ShaderPropertyName(id), native ? uint32_t(native->GetHandle()) : 0u);
}

float PropertyBlockGetFloat(ScriptObject* self, int32_t id)
{
    const ParameterSheet* sheet = PropertyBlockSheetOf(self);
    // The lookup takes the kind as well as the id, and a negative position means there is no such
    // entry. A position of 0 is valid, so the test has to be for less than zero.
    const int32_t position = sheet->FindPosition(kPropertyFloat, id);
    return position < 0 ? 0.0f : sheet->GetFloat(position);
}

// Writes out on both paths: an absent vector gives (0, 0, 0, 0), so a script cannot tell it from a
// stored zero vector.
void PropertyBlockGetVector(ScriptObject* self, int32_t id, Vector4* out)
{
    const ParameterSheet* sheet = PropertyBlockSheetOf(self);
    const int32_t position = sheet->FindPosition(kPropertyVector, id);
    *out = position < 0 ? kMissingVector : sheet->GetVector(position);
}

void PropertyBlockGetMatrix(ScriptObject* self, int32_t id, Matrix4x4* out)
{
    const ParameterSheet* sheet = PropertyBlockSheetOf(self);
    const int32_t position = sheet->FindPosition(kPropertyMatrix, id);
    *out = position < 0 ? kMissingMatrix : sheet->GetMatrix(position);
}

// Null has two sources here: the property is absent, or its entry is present but holds texture id
// 0.
ScriptObject* PropertyBlockGetTexture(ScriptObject* self, int32_t id)
{
    const ParameterSheet* sheet = PropertyBlockSheetOf(self);
    const int32_t position = sheet->FindPosition(kPropertyTexture, id);
    if (position < 0)
        return nullptr;
    const int32_t textureId = sheet->GetTextureEntry(position).slot.texture;
    // The entry holds an id and not a pointer, so the texture is looked up afresh on each call.
    return textureId ? ScriptObjectResult(FindTextureById(textureId)) : nullptr;
}

void PropertyBlockSetFloatArray(ScriptObject* self, int32_t id, ScriptObject* array)
{
    // The 4 is the element size for unpacking the managed array and has to agree with
    // kElementBytes for the same kind, as do the 16 and 64 below. The sheet and the array are both
    // arguments of one call, so C++ leaves open which is checked first when both are bad.
    SetSheetArray(*PropertyBlockSheetOf(self), id, kPropertyFloat, ArrayArgument(array, 4));
}
// The list form needs ListArgument because a managed list is a different object from an array;
// after that the path is the same.
void PropertyBlockSetFloatList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    SetSheetArray(*PropertyBlockSheetOf(self), id, kPropertyFloat, ListArgument(list, 4));
}
void PropertyBlockSetVectorArray(ScriptObject* self, int32_t id, ScriptObject* array)
{
    SetSheetArray(*PropertyBlockSheetOf(self), id, kPropertyVector, ArrayArgument(array, 16));
}
void PropertyBlockSetVectorList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    SetSheetArray(*PropertyBlockSheetOf(self), id, kPropertyVector, ListArgument(list, 16));
}
void PropertyBlockSetMatrixArray(ScriptObject* self, int32_t id, ScriptObject* array)
{
    SetSheetArray(*PropertyBlockSheetOf(self), id, kPropertyMatrix, ArrayArgument(array, 64));
}
void PropertyBlockSetMatrixList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    SetSheetArray(*PropertyBlockSheetOf(self), id, kPropertyMatrix, ListArgument(list, 64));
}

// The array getters return a managed array as their result, while the list getters fill the list
// passed in and return nothing.
ScriptObject* PropertyBlockGetFloatArray(ScriptObject* self, int32_t id)
{
    return NewSheetArray(*PropertyBlockSheetOf(self), id, kPropertyFloat, false);
}
void PropertyBlockGetFloatList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    CopySheetArrayToList(*PropertyBlockSheetOf(self), id, kPropertyFloat, false, list);
}
ScriptObject* PropertyBlockGetVectorArray(ScriptObject* self, int32_t id)
{
    return NewSheetArray(*PropertyBlockSheetOf(self), id, kPropertyVector, false);
}
void PropertyBlockGetVectorList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    CopySheetArrayToList(*PropertyBlockSheetOf(self), id, kPropertyVector, false, list);
}
ScriptObject* PropertyBlockGetMatrixArray(ScriptObject* self, int32_t id)
{
    return NewSheetArray(*PropertyBlockSheetOf(self), id, kPropertyMatrix, false);
}
void PropertyBlockGetMatrixList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    CopySheetArrayToList(*PropertyBlockSheetOf(self), id, kPropertyMatrix, false, list);
}

namespace
{

// The list getters are registered under Extract names, so PropertyBlockGetFloatList answers to
// ExtractFloatArrayImpl. Names ending in _ByRef go with functions that take their vector or matrix
// through a pointer; a by-value parameter there would not fit the call.
#define PROPERTY_BLOCK(X)                                                                                        \
    X("GannetCore.PropertyBlock::CreateNative", PropertyBlockCreate)                                             \
    X("GannetCore.PropertyBlock::ReleaseNative", PropertyBlockRelease)                                           \
    X("GannetCore.PropertyBlock::get_isEmpty", PropertyBlockIsEmpty)                                             \
    X("GannetCore.PropertyBlock::Clear", PropertyBlockClear)                                                     \
    X("GannetCore.PropertyBlock::SetFloatImpl", PropertyBlockSetFloat)                                           \
    X("GannetCore.PropertyBlock::SetVectorImpl_ByRef", PropertyBlockSetVector)                                \
    X("GannetCore.PropertyBlock::SetColorImpl_ByRef", PropertyBlockSetColor)                                  \
    X("GannetCore.PropertyBlock::SetMatrixImpl_ByRef", PropertyBlockSetMatrix)                                \
    X("GannetCore.PropertyBlock::SetTextureImpl", PropertyBlockSetTexture)                                       \
    X("GannetCore.PropertyBlock::SetBufferImpl", PropertyBlockSetBuffer)                                         \
    X("GannetCore.PropertyBlock::GetFloatImpl", PropertyBlockGetFloat)                                           \
    X("GannetCore.PropertyBlock::GetVectorImpl_ByRef", PropertyBlockGetVector)                                \
    X("GannetCore.PropertyBlock::GetMatrixImpl_ByRef", PropertyBlockGetMatrix)                                \
    X("GannetCore.PropertyBlock::GetTextureImpl", PropertyBlockGetTexture)                                       \
    X("GannetCore.PropertyBlock::SetFloatArrayImpl", PropertyBlockSetFloatArray)                                 \
    X("GannetCore.PropertyBlock::SetFloatListImpl", PropertyBlockSetFloatList)                                   \
    X("GannetCore.PropertyBlock::SetVectorArrayImpl", PropertyBlockSetVectorArray)                               \
    X("GannetCore.PropertyBlock::SetVectorListImpl", PropertyBlockSetVectorList)                                 \
    X("GannetCore.PropertyBlock::SetMatrixArrayImpl", PropertyBlockSetMatrixArray)                               \
    X("GannetCore.PropertyBlock::SetMatrixListImpl", PropertyBlockSetMatrixList)                                 \
    X("GannetCore.PropertyBlock::GetFloatArrayImpl", PropertyBlockGetFloatArray)                                 \
    X("GannetCore.PropertyBlock::ExtractFloatArrayImpl", PropertyBlockGetFloatList)                              \
    X("GannetCore.PropertyBlock::GetVectorArrayImpl", PropertyBlockGetVectorArray)                               \
    X("GannetCore.PropertyBlock::ExtractVectorArrayImpl", PropertyBlockGetVectorList)                            \
    X("GannetCore.PropertyBlock::GetMatrixArrayImpl", PropertyBlockGetMatrixArray)                               \
    X("GannetCore.PropertyBlock::ExtractMatrixArrayImpl", PropertyBlockGetMatrixList)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Expanded from the same rows as the function array below, so both have 26 entries in the same
// order and a closing null. Add a binding as a row in the list, never to one array alone, or every
// later name would pair with the wrong function.
const char* const kPropertyBlockNames[] = {PROPERTY_BLOCK(BINDING_NAME) nullptr};
const void* const kPropertyBlockFunctions[] = {PROPERTY_BLOCK(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kPropertyBlockBindings = {kPropertyBlockNames, kPropertyBlockFunctions};

void RegisterPropertyBlockBindings()
{
    RegisterScriptBindingTable(kPropertyBlockBindings);
}
