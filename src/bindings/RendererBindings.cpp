/*
 * Gives scripts a flat function for each renderer property they can read or write, and lists those
 * functions by script name in one table that RegisterRendererBindings hands to the script runtime.
 * A function first turns its script wrapper into a native Renderer, then converts arguments, calls
 * the renderer and converts the result back. The shadow, motion vector and probe modes are two-bit
 * fields packed into the renderer's shared flags word, so they are written by read, change and
 * store. Object references are mostly passed on as instance ids rather than pointers. No state is
 * kept here between calls.
 */
#include "bindings/RendererBindings.h"

#include "core/log/LogMessage.h"
#include "gfx/materials/Material.h"
#include "gfx/shaders/ParameterSheet.h"
#include "object/Entity.h"
#include "gfx/renderers/base/EntityRendererBounds.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/managed/ScriptClasses.h"

#include <cstdio>

const char kRendererMaterialsMissingText[] = "The materials array is null.";
const char kRendererPropertyBlockMissingText[] = "The property block is null.";

namespace
{

// Resolves the wrapper anew on every call. A caller that runs other code between two uses of the
// renderer should call this again instead of keeping the pointer.
Renderer* Self(ScriptObject* self)
{
    return GetNativeReceiver<Renderer>(self);
}

// Reads one two-bit mode as a number from 0 to 3. With a shift of 4, flags of 0xB0 become 0xB, and
// the mask leaves 3.
uint32_t Bits(const Renderer& renderer, uint32_t shift)
{
    return (renderer.GetRenderableFlags() >> shift) & 3u;
}

// Stores the low two bits of the value and changes nothing else.
void SetBits(Renderer& renderer, uint32_t shift, int32_t value)
{
    // The old field is cleared before the new one is merged in, since an OR alone could not turn a
    // 3 back into a 1. With flags 0xFF, shift 4 and value 1, clearing gives 0xCF and merging gives
    // 0xDF. A value outside 0 to 3 is not refused but cut: 5 is stored as 1, and -1 as 3.
    const uint32_t flags = renderer.GetRenderableFlags();
    renderer.SetRenderableFlags((flags & ~(3u << shift)) | ((uint32_t(value) & 3u) << shift));
}

} // namespace

// ---- materials ----

ScriptObject* RendererGetOwnMaterial(ScriptObject* self)
{
    // Asks for the renderer's own copy of the material in slot 0, so a mere read from a script can
    // create a material.
    return ScriptObjectResult(Self(self)->GetUniqueMaterial(0, false));
}

// Replaces the first material only; materials in further slots keep their places.
void RendererSetMaterial(ScriptObject* self, ScriptObject* material)
{
    Renderer* renderer = Self(self);
    const InstanceId id = GetArgumentInstanceId(material);
    const int32_t count = renderer->GetMaterialCount();
    // Slot 0 must exist before it is written. A renderer without materials grows to one slot,
    // while one with three keeps all three.
    renderer->SetMaterialCount(count > 1 ? count : 1);
    renderer->SetMaterialNoNotify(id, 0);
}

// Builds an array with one own copy per material slot. The slot count is read once, before any
// copy is made, and fixes the length of the array.
ScriptObject* RendererGetOwnMaterials(ScriptObject* self)
{
    const uint32_t count = uint32_t(Self(self)->GetMaterialCount());
    ScriptObject* array = NewScriptArray(CoreScriptClasses().MaterialClass, kScriptReferenceSize, count);
    // If the array could not be made, the loop does not run and null is returned, so no material
    // is copied for nothing.
    for (uint32_t i = 0; array && i < count; ++i)
    {
        // A copy may run code that destroys the renderer: check it each time.
        Material* copy = Self(self)->GetUniqueMaterial(int32_t(i), false);
        SetScriptArrayElementRef(array, i, ScriptObjectResult(copy));
    }
    return array;
}

// Replaces the whole material list; the array's length becomes the slot count. An empty array is
// accepted and leaves no slots, whereas a null one raises before the renderer is touched.
void RendererSetMaterials(ScriptObject* self, ScriptObject* materials)
{
    if (!materials)
        RaiseScriptException("%s", kRendererMaterialsMissingText);
    const uint32_t count = GetScriptArrayLength(materials);
    // The count is set first so that each index written below has a slot.
    Self(self)->SetMaterialCount(int32_t(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        const InstanceId id = GetArgumentInstanceId(GetScriptArrayElementRef(materials, i));
        // The renderer is resolved again for every slot, as in RendererGetOwnMaterials, instead of
        // being held across the calls.
        Self(self)->SetMaterialNoNotify(id, int32_t(i));
    }
}

// ---- mode bits ----

int32_t RendererGetShadowCastingMode(ScriptObject* self)
{
    return int32_t(Self(self)->GetShadowCastingMode());
}

// Writes the flag bits directly, and only the low two bits of the mode count: 4 would be stored as
// 0.
void RendererSetShadowCastingMode(ScriptObject* self, int32_t mode)
{
    SetBits(*Self(self), kShadowCastingShift, mode);
}

uint8_t RendererGetCastShadows(ScriptObject* self)
{
    return ScriptBoolResult(Self(self)->GetCastShadows());
}

// Goes through the renderer's own setter rather than SetBits, so the renderer decides which mode a
// plain yes or no stands for.
void RendererSetCastShadows(ScriptObject* self, uint8_t value)
{
    Self(self)->SetCastShadows(ScriptBoolArgument(value));
}

uint8_t RendererGetReceiveShadows(ScriptObject* self)
{
    return ScriptBoolResult(Self(self)->GetReceiveShadows());
}

void RendererSetReceiveShadows(ScriptObject* self, uint8_t value)
{
    Self(self)->SetReceiveShadows(ScriptBoolArgument(value));
}

// Returns the two bits at kMotionVectorShift as they stand, from 0 to 3.
int32_t RendererGetModeC(ScriptObject* self)
{
    return int32_t(Bits(*Self(self), kMotionVectorShift));
}

void RendererSetModeC(ScriptObject* self, int32_t mode)
{
    SetBits(*Self(self), kMotionVectorShift, mode);
}

// Tests a single flag bit, not a two-bit field. Scripts can only read it: the table below has no
// setter for it.
uint8_t RendererGetStateBit(ScriptObject* self)
{
    return ScriptBoolResult((Self(self)->GetRenderableFlags() & kRenderableVisibleBit) != 0);
}

// A yes-or-no view of the field that RendererGetProbeLightingMode returns whole: modes 1, 2 and 3
// all read as true.
uint8_t RendererGetUsesProbeLighting(ScriptObject* self)
{
    return ScriptBoolResult(Bits(*Self(self), kProbeUsageShift) != 0);
}

// True stores mode 1 whatever was there. Reading true from a renderer in mode 2 and writing it
// back therefore changes the mode to 1; use RendererSetProbeLightingMode to keep the exact mode.
void RendererSetUsesProbeLighting(ScriptObject* self, uint8_t value)
{
    SetBits(*Self(self), kProbeUsageShift, ScriptBoolArgument(value) ? 1 : 0);
}

int32_t RendererGetProbeLightingMode(ScriptObject* self)
{
    return int32_t(Bits(*Self(self), kProbeUsageShift));
}

void RendererSetProbeLightingMode(ScriptObject* self, int32_t mode)
{
    SetBits(*Self(self), kProbeUsageShift, mode);
}

// Reads the field at kBoxProbeShift, which is separate from the one at kProbeUsageShift used by
// the two probe lighting pairs above.
int32_t RendererGetProbeUsageMode(ScriptObject* self)
{
    return int32_t(Bits(*Self(self), kBoxProbeShift));
}

void RendererSetProbeUsageMode(ScriptObject* self, int32_t mode)
{
    SetBits(*Self(self), kBoxProbeShift, mode);
}

// ---- lighting and batching ----

int32_t RendererGetLightmapIndex(ScriptObject* self)
{
    // The last argument picks the lightmap set: 0 here, 1 in the functions for the second
    // lightmap. The same numbering holds for the scale-offsets below.
    return Self(self)->GetLightmapIndex(0);
}

void RendererSetLightmapIndex(ScriptObject* self, int32_t index)
{
    // The lightmap index comes first and the set second. Both are integers, so swapping them would
    // still compile.
    Self(self)->SetLightmapSlot(index, 0);
}

int32_t RendererGetSecondLightmapIndex(ScriptObject* self)
{
    return Self(self)->GetLightmapIndex(1);
}

void RendererSetSecondLightmapIndex(ScriptObject* self, int32_t index)
{
    Self(self)->SetLightmapSlot(index, 1);
}

void RendererGetLightmapScaleOffset(ScriptObject* self, Vector4* out)
{
    *out = Self(self)->GetLightmapUvTransform(0);
}

// Stores the scale and offset for set 0. On a statically batched renderer it logs a message as
// well, but the value is stored either way.
void RendererSetLightmapScaleOffset(ScriptObject* self, const Vector4* value)
{
    Renderer* renderer = Self(self);
    if (renderer->GetStaticBatchRange().submeshCount != 0)
    {
        char text[256];
        // A long renderer name is cut to fit the buffer; snprintf still ends the text with a zero.
        std::snprintf(text, sizeof text,
                      "The lightmap scale-offset of the statically batched renderer '%s' is baked into the batch; "
                      "the new value may not show",
                      renderer->GetName());
        LogMessage(text, 0, __FILE__, kStaticBatchScaleOffsetLine, 0x200, renderer, renderer->GetInstanceId());
    }
    renderer->SetLightmapUvTransform(*value, 0);
}

void RendererGetSecondLightmapScaleOffset(ScriptObject* self, Vector4* out)
{
    *out = Self(self)->GetLightmapUvTransform(1);
}

// Stores the transform for set 1 without the static batch message that set 0 gives.
void RendererSetSecondLightmapScaleOffset(ScriptObject* self, const Vector4* value)
{
    Self(self)->SetLightmapUvTransform(*value, 1);
}

// Both numbers are narrowed to 16 bits, so callers must keep them within 0 to 65535; 65536 would
// arrive as 0.
void RendererSetStaticBatchRange(ScriptObject* self, int32_t first, int32_t count)
{
    Self(self)->SetStaticBatchRange(uint16_t(first), uint16_t(count));
}

// A submesh count of zero is what marks a renderer as not batched; the first submesh plays no part
// in the test.
uint8_t RendererIsStaticBatched(ScriptObject* self)
{
    return ScriptBoolResult(Self(self)->GetStaticBatchRange().submeshCount != 0);
}

void RendererSetStaticBatchRoot(ScriptObject* self, ScriptObject* root)
{
    Renderer* renderer = Self(self);
    renderer->SetBatchRoot(GetArgumentInstanceId(root));
}

// ---- transforms, bounds and references ----

void RendererGetWorldToLocal(ScriptObject* self, Matrix4x4* out)
{
    *out = Self(self)->GetWorldToLocalMatrix();
}

void RendererGetLocalToWorld(ScriptObject* self, Matrix4x4* out)
{
    *out = Self(self)->GetLocalToWorldMatrix();
}

// Returns the bounds worked out for the whole entity, not a box stored in this renderer.
void RendererGetBounds(ScriptObject* self, AABB* out)
{
    Entity* entity = Self(self)->GetEntity();
    *out = AABB::Invalid();
    // The result was set to the invalid box just before, so a renderer without an entity reports
    // that box and not whatever the caller's memory held.
    if (entity)
        GetEntityRendererBounds(*entity, *out);
}

// Passes the object on as an instance id for the probe volume override; its type is not looked at
// here.
void RendererSetReferenceA(ScriptObject* self, ScriptObject* object)
{
    Renderer* renderer = Self(self);
    renderer->SetProbeVolumeOverride(GetArgumentInstanceId(object));
}

void RendererSetProbeAnchor(ScriptObject* self, ScriptObject* object)
{
    Renderer* renderer = Self(self);
    renderer->SetLightingAnchor(GetArgumentInstanceId(object));
}

// Tells only whether a root id is set. It does not look the object up, so it says nothing about
// whether the root still exists.
uint8_t RendererHasBatchRoot(ScriptObject* self)
{
    return ScriptBoolResult(Self(self)->GetBatchRoot() != 0);
}

// ---- property block and sorting layer ----

void RendererGetPropertyBlock(ScriptObject* self, ScriptObject* block)
{
    // The block is resolved and checked before the renderer, so a missing block is the error
    // reported first.
    auto* sheet = GetNativeArgument<ParameterSheet>(block);
    if (!sheet)
        RaiseScriptException("%s", kRendererPropertyBlockMissingText);
    Renderer* renderer = Self(self);
    // The script's block is overwritten in both cases. A renderer without a sheet of its own
    // clears the block, so values left from an earlier use cannot be taken for this renderer's.
    if (ParameterSheet* own = renderer->GetPropertySheet())
        sheet->CopyFrom(*own);
    else
        sheet->Clear(true);
}

ScriptObject* RendererGetSortingLayerName(ScriptObject* self)
{
    return ScriptStringResult(Self(self)->GetDrawLayerName());
}

namespace
{

// One list feeds both arrays below, which keeps each name at the same index as its function. Add
// or remove a binding here only. Names ending in _ByRef belong to functions that take structures
// through pointers.
#define RENDERER_BINDINGS(X)                                                                                     \
    X("GannetCore.Renderer::get_material", RendererGetOwnMaterial)                                              \
    X("GannetCore.Renderer::set_material", RendererSetMaterial)                                                 \
    X("GannetCore.Renderer::get_materials", RendererGetOwnMaterials)                                            \
    X("GannetCore.Renderer::set_materials", RendererSetMaterials)                                               \
    X("GannetCore.Renderer::get_shadowCastingMode", RendererGetShadowCastingMode)                               \
    X("GannetCore.Renderer::set_shadowCastingMode", RendererSetShadowCastingMode)                               \
    X("GannetCore.Renderer::get_castShadows", RendererGetCastShadows)                                           \
    X("GannetCore.Renderer::set_castShadows", RendererSetCastShadows)                                           \
    X("GannetCore.Renderer::get_receiveShadows", RendererGetReceiveShadows)                                     \
    X("GannetCore.Renderer::set_receiveShadows", RendererSetReceiveShadows)                                     \
    X("GannetCore.Renderer::get_motionVectorGenerationMode", RendererGetModeC)                                  \
    X("GannetCore.Renderer::set_motionVectorGenerationMode", RendererSetModeC)                                  \
    X("GannetCore.Renderer::get_isVisible", RendererGetStateBit)                                                \
    X("GannetCore.Renderer::get_useLightProbes", RendererGetUsesProbeLighting)                                  \
    X("GannetCore.Renderer::set_useLightProbes", RendererSetUsesProbeLighting)                                  \
    X("GannetCore.Renderer::get_lightProbeUsage", RendererGetProbeLightingMode)                                 \
    X("GannetCore.Renderer::set_lightProbeUsage", RendererSetProbeLightingMode)                                 \
    X("GannetCore.Renderer::get_reflectionProbeUsage", RendererGetProbeUsageMode)                               \
    X("GannetCore.Renderer::set_reflectionProbeUsage", RendererSetProbeUsageMode)                               \
    X("GannetCore.Renderer::get_lightmapIndex", RendererGetLightmapIndex)                                       \
    X("GannetCore.Renderer::set_lightmapIndex", RendererSetLightmapIndex)                                       \
    X("GannetCore.Renderer::get_realtimeLightmapIndex", RendererGetSecondLightmapIndex)                         \
    X("GannetCore.Renderer::set_realtimeLightmapIndex", RendererSetSecondLightmapIndex)                         \
    X("GannetCore.Renderer::get_lightmapScaleOffset_ByRef", RendererGetLightmapScaleOffset)                  \
    X("GannetCore.Renderer::set_lightmapScaleOffset_ByRef", RendererSetLightmapScaleOffset)                  \
    X("GannetCore.Renderer::get_realtimeLightmapScaleOffset_ByRef", RendererGetSecondLightmapScaleOffset)    \
    X("GannetCore.Renderer::set_realtimeLightmapScaleOffset_ByRef", RendererSetSecondLightmapScaleOffset)    \
    X("GannetCore.Renderer::SetStaticBatchInfo", RendererSetStaticBatchRange)                                   \
    X("GannetCore.Renderer::get_isPartOfStaticBatch", RendererIsStaticBatched)                                  \
    X("GannetCore.Renderer::SetStaticBatchRootTransform", RendererSetStaticBatchRoot)                           \
    X("GannetCore.Renderer::get_worldToLocalMatrix_ByRef", RendererGetWorldToLocal)                          \
    X("GannetCore.Renderer::get_localToWorldMatrix_ByRef", RendererGetLocalToWorld)                          \
    X("GannetCore.Renderer::get_bounds_ByRef", RendererGetBounds)                                            \
    X("GannetCore.Renderer::set_lightProbeProxyVolumeOverride", RendererSetReferenceA)                          \
    X("GannetCore.Renderer::set_probeAnchor", RendererSetProbeAnchor)                                           \
    X("GannetCore.Renderer::get_hasBatchRoot", RendererHasBatchRoot)                                            \
    X("GannetCore.Renderer::GetPropertyBlock", RendererGetPropertyBlock)                                        \
    X("GannetCore.Renderer::get_sortingLayerName", RendererGetSortingLayerName)

// The comma is part of the macro, so the entries join into an initializer list that the closing
// nullptr can follow directly.
#define BINDING_NAME(name, function) name,
// The function is a template argument, so ScriptNativeMethod is instantiated separately for each
// distinct function.
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The nullptr at the end marks where the names stop, since the table carries no length.
const char* const kRendererNames[] = {RENDERER_BINDINGS(BINDING_NAME) nullptr};
const void* const kRendererFunctions[] = {RENDERER_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

// A const object at namespace scope is normally private to its source file; the extern declaration
// in the header is what makes this one visible to others.
const ScriptBindingTable kRendererBindings = {kRendererNames, kRendererFunctions};

// Hands over pointers to static arrays, which stay valid for the whole run of the program.
void RegisterRendererBindings()
{
    RegisterScriptBindingTable(kRendererBindings);
}
