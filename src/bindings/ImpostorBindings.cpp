/*
 * Connects script calls on impostor assets and impostor renderers to their native objects. Each
 * asset accessor resolves the native asset from its script wrapper; the array getters and counts
 * read the record behind GetData, while the list setters go through ListElements, which checks the
 * script list and yields a pointer and a count. A list setter stores the new values first and
 * calls NotifyChanged afterwards. The macro list near the end produces the name and function
 * arrays, which RegisterImpostorBindings submits as one table.
 */
#include "bindings/ImpostorBindings.h"

#include "gfx/camera/Camera.h"
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "gfx/renderers/impostor/ImpostorDrawing.h"
#include "gfx/renderers/impostor/ImpostorRenderer.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"
#include "script/manager/ScriptManager.h"

// The extern declarations in the header give these constants external linkage; a const array at
// namespace scope would otherwise be private to this source file.
const char kImpostorSheetMissingText[] = "The property sheet is null.";
const char kImpostorCameraMissingText[] = "The camera is null.";

namespace
{

// Element strides for the script array and list helpers. The setters view script elements directly
// as these native types, so each size has to match the script element it stands for.
constexpr int32_t kRectSize = int32_t(sizeof(Vector4));
constexpr int32_t kVertexSize = int32_t(sizeof(Vector2));
constexpr int32_t kIndexSize = int32_t(sizeof(uint16_t));
// The core library's unsigned 16-bit class in the common block.
constexpr int kCommonUInt16Slot = 8;

ImpostorAsset* ImpostorOf(ScriptObject* self)
{
    return GetNativeReceiver<ImpostorAsset>(self);
}

// Finds the script class that index arrays and lists are made of. The manager's common block is
// tried first, and a lookup by name in the core library is the fallback.
ScriptClass* UInt16Class()
{
    ScriptManager* manager = GetScriptManagerObject();
    // Covers two misses at once: without a manager the pointer is null, and an unfilled slot is
    // null as well. Either way control falls through to the lookup by name.
    if (ScriptClass* common = manager ? manager->GetCommonClasses().coreClasses[kCommonUInt16Slot] : nullptr)
        return common;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.FindClass(api.GetCoreLibraryImage(), kCoreScriptNamespace, "UInt16");
}

// The list's elements as the items array holds them, at most its length.
const void* ListElements(ScriptObject* list, int32_t elementSize, uint32_t& count)
{
    // Neither raise is followed by a return, so both are relied on to leave the function; the code
    // after them assumes a real list with a known layout.
    if (!list)
        RaiseArgumentNull("list");
    ScriptListLayout layout;
    if (!GetScriptListLayout(list, layout))
        RaiseArgumentException("The list argument is not a list.");
    ScriptObject* items = GetScriptListItems(list, layout);
    const int32_t stored = GetScriptListCount(list, layout);
    const uint32_t length = GetScriptArrayLength(items);
    // Takes the smaller of the list's count and the array's length: count 3 in an array of 8 gives
    // 3, count 5 in an array of 4 gives 4. The sign is tested before the cast because -1 would
    // become 4294967295 and select the whole array; it gives 0 instead.
    count = stored < 0 ? 0u : (uint32_t(stored) < length ? uint32_t(stored) : length);
    // Element 0 is addressed only if there is one. An empty list therefore yields a null pointer
    // together with a count of 0, and the setters pass that pair on as it is.
    return count ? ScriptArrayElementAddress(items, 0, elementSize) : nullptr;
}

} // namespace

void ImpostorAssetConstruct(ScriptObject* self)
{
    ConstructNativeForScript(self, ImpostorAsset::GetClassTypeInfo());
}

float ImpostorAssetGetWidth(ScriptObject* self)
{
    return ImpostorOf(self)->GetQuadWidth();
}

void ImpostorAssetSetWidth(ScriptObject* self, float value)
{
    ImpostorOf(self)->SetQuadWidth(value);
}

float ImpostorAssetGetHeight(ScriptObject* self)
{
    return ImpostorOf(self)->GetQuadHeight();
}

void ImpostorAssetSetHeight(ScriptObject* self, float value)
{
    ImpostorOf(self)->SetQuadHeight(value);
}

float ImpostorAssetGetBottom(ScriptObject* self)
{
    return ImpostorOf(self)->GetBaseOffset();
}

void ImpostorAssetSetBottom(ScriptObject* self, float value)
{
    ImpostorOf(self)->SetBaseOffset(value);
}

// This count and the next two are the sizes of the same arrays that the getters further down hand
// to scripts, so they change as soon as a list setter stores new values.
int32_t ImpostorAssetGetImageCount(ScriptObject* self)
{
    return int32_t(ImpostorOf(self)->GetData()->viewRects.size());
}

int32_t ImpostorAssetGetVertexCount(ScriptObject* self)
{
    return int32_t(ImpostorOf(self)->GetData()->outlineVertices.size());
}

int32_t ImpostorAssetGetIndexCount(ScriptObject* self)
{
    return int32_t(ImpostorOf(self)->GetData()->outlineIndices.size());
}

ScriptObject* ImpostorAssetGetMaterial(ScriptObject* self)
{
    return ScriptObjectResultById(ImpostorOf(self)->GetMaterial());
}

void ImpostorAssetSetMaterial(ScriptObject* self, ScriptObject* material)
{
    ImpostorAsset* asset = ImpostorOf(self);
    const InstanceId id = GetArgumentInstanceId(material);
    // Assigning the material that is already referenced stops here, so SetMaterial runs only when
    // the id differs.
    if (id != asset->GetMaterial())
        asset->SetMaterial(id);
}

// Requests a new script array on every call. The list variant below fills a list supplied by the
// caller instead, which suits repeated reads better.
ScriptObject* ImpostorAssetGetImageRects(ScriptObject* self)
{
    const DynamicArray<Vector4>& rects = ImpostorOf(self)->GetData()->viewRects;
    return NewScriptValueArray(CoreScriptClasses().Vector4Class, kRectSize, rects.data(), rects.size());
}

int32_t ImpostorAssetGetImageRectsIntoList(ScriptObject* self, ScriptObject* list)
{
    const DynamicArray<Vector4>& rects = ImpostorOf(self)->GetData()->viewRects;
    // The helper's own return value goes back to the script unchanged.
    return StoreIntoScriptList(list, CoreScriptClasses().Vector4Class, kRectSize, rects.data(), rects.size());
}

// Replaces all rectangles with the list's contents, one Vector4 per rectangle. An empty list
// reaches SetViewRects as null with count 0.
void ImpostorAssetSetImageRects(ScriptObject* self, ScriptObject* list)
{
    ImpostorAsset* asset = ImpostorOf(self);
    uint32_t count = 0;
    const void* values = ListElements(list, kRectSize, count);
    asset->SetViewRects(static_cast<const Vector4*>(values), count);
    // Comes after the store so that anything reacting to the change finds the new rectangles.
    asset->NotifyChanged();
}

ScriptObject* ImpostorAssetGetVertices(ScriptObject* self)
{
    const DynamicArray<Vector2>& vertices = ImpostorOf(self)->GetData()->outlineVertices;
    return NewScriptValueArray(CoreScriptClasses().Vector2Class, kVertexSize, vertices.data(), vertices.size());
}

int32_t ImpostorAssetGetVerticesIntoList(ScriptObject* self, ScriptObject* list)
{
    const DynamicArray<Vector2>& vertices = ImpostorOf(self)->GetData()->outlineVertices;
    return StoreIntoScriptList(list, CoreScriptClasses().Vector2Class, kVertexSize, vertices.data(), vertices.size());
}

void ImpostorAssetSetVertices(ScriptObject* self, ScriptObject* list)
{
    ImpostorAsset* asset = ImpostorOf(self);
    uint32_t count = 0;
    const void* values = ListElements(list, kVertexSize, count);
    asset->SetOutlineVertices(static_cast<const Vector2*>(values), count);
    // Sent without a condition, unlike in the index setter, where the notification depends on the
    // result of the store.
    asset->NotifyChanged();
}

// Indices are 16 bits wide, so 65535 is the highest vertex an outline index can name. Their
// element class comes from UInt16Class, whereas the vector arrays use CoreScriptClasses.
ScriptObject* ImpostorAssetGetIndices(ScriptObject* self)
{
    const DynamicArray<uint16_t>& indices = ImpostorOf(self)->GetData()->outlineIndices;
    return NewScriptValueArray(UInt16Class(), kIndexSize, indices.data(), indices.size());
}

int32_t ImpostorAssetGetIndicesIntoList(ScriptObject* self, ScriptObject* list)
{
    const DynamicArray<uint16_t>& indices = ImpostorOf(self)->GetData()->outlineIndices;
    return StoreIntoScriptList(list, UInt16Class(), kIndexSize, indices.data(), indices.size());
}

// Because indices past the outline are refused, a larger outline has to be set through
// ImpostorAssetSetVertices before the indices that use its added vertices. A refused list sends no
// change notification.
void ImpostorAssetSetIndices(ScriptObject* self, ScriptObject* list)
{
    ImpostorAsset* asset = ImpostorOf(self);
    uint32_t count = 0;
    const void* values = ListElements(list, kIndexSize, count);
    // Indices past the outline are refused with the asset's own error.
    if (asset->SetOutlineIndices(static_cast<const uint16_t*>(values), count))
        asset->NotifyChanged();
}

// Fills the caller's sheet with the values for drawing this impostor from one camera. The sheet is
// checked before the camera, so when both are missing the script sees the sheet's message.
void ImpostorAssetMakeShaderParameters(ScriptObject* self, ScriptObject* sheet, ScriptObject* camera)
{
    ImpostorAsset* asset = ImpostorOf(self);
    auto* nativeSheet = GetNativeArgument<ParameterSheet>(sheet);
    // The message travels as an argument of "%s", so its text is never interpreted as a format
    // string.
    if (!nativeSheet)
        RaiseScriptException("%s", kImpostorSheetMissingText);
    auto* nativeCamera = GetNativeArgument<Camera>(camera);
    if (!nativeCamera)
        RaiseScriptException("%s", kImpostorCameraMissingText);
    // Uses the camera's matrix and position as they are at this moment. Once the camera moves, the
    // sheet is out of date until the script calls again.
    SetImpostorMaterialCameraParameters(*nativeSheet, nativeCamera->GetWorldToViewMatrix(),
                                        nativeCamera->GetWorldPosition(), *asset->GetData());
}

// The renderer holds its asset as an id, which is turned into a script object on each read.
ScriptObject* ImpostorRendererGetAsset(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<ImpostorRenderer>(self)->GetAssetRef());
}

void ImpostorRendererSetAsset(ScriptObject* self, ScriptObject* asset)
{
    // An id change re-resolves the asset; a changed asset moves the listener node.
    GetNativeReceiver<ImpostorRenderer>(self)->SetAsset(GetArgumentInstanceId(asset));
}

namespace
{

// Each entry supplies a script name and its function together, so adding a binding takes one new
// line and the two arrays cannot drift apart. Script names and native names differ in places: the
// script's image texture coordinates are the view rectangles here, and MakeMaterialProperties
// leads to ImpostorAssetMakeShaderParameters.
#define IMPOSTOR_BINDINGS(X)                                                                                \
    X("GannetCore.ImpostorAsset::Internal_Create", ImpostorAssetConstruct)                                  \
    X("GannetCore.ImpostorAsset::get_width", ImpostorAssetGetWidth)                                         \
    X("GannetCore.ImpostorAsset::set_width", ImpostorAssetSetWidth)                                         \
    X("GannetCore.ImpostorAsset::get_height", ImpostorAssetGetHeight)                                       \
    X("GannetCore.ImpostorAsset::set_height", ImpostorAssetSetHeight)                                       \
    X("GannetCore.ImpostorAsset::get_bottom", ImpostorAssetGetBottom)                                       \
    X("GannetCore.ImpostorAsset::set_bottom", ImpostorAssetSetBottom)                                       \
    X("GannetCore.ImpostorAsset::get_imageCount", ImpostorAssetGetImageCount)                               \
    X("GannetCore.ImpostorAsset::get_vertexCount", ImpostorAssetGetVertexCount)                             \
    X("GannetCore.ImpostorAsset::get_indexCount", ImpostorAssetGetIndexCount)                               \
    X("GannetCore.ImpostorAsset::get_material", ImpostorAssetGetMaterial)                                   \
    X("GannetCore.ImpostorAsset::set_material", ImpostorAssetSetMaterial)                                   \
    X("GannetCore.ImpostorAsset::GetImageTexCoordsInternal", ImpostorAssetGetImageRects)                    \
    X("GannetCore.ImpostorAsset::GetImageTexCoordsInternalList", ImpostorAssetGetImageRectsIntoList)        \
    X("GannetCore.ImpostorAsset::SetImageTexCoordsInternalList", ImpostorAssetSetImageRects)                \
    X("GannetCore.ImpostorAsset::GetVerticesInternal", ImpostorAssetGetVertices)                            \
    X("GannetCore.ImpostorAsset::GetVerticesInternalList", ImpostorAssetGetVerticesIntoList)                \
    X("GannetCore.ImpostorAsset::SetVerticesInternalList", ImpostorAssetSetVertices)                        \
    X("GannetCore.ImpostorAsset::GetIndicesInternal", ImpostorAssetGetIndices)                              \
    X("GannetCore.ImpostorAsset::GetIndicesInternalList", ImpostorAssetGetIndicesIntoList)                  \
    X("GannetCore.ImpostorAsset::SetIndicesInternalList", ImpostorAssetSetIndices)                          \
    X("GannetCore.ImpostorAsset::MakeMaterialProperties", ImpostorAssetMakeShaderParameters)                \
    X("GannetCore.ImpostorRenderer::get_asset", ImpostorRendererGetAsset)                                   \
    X("GannetCore.ImpostorRenderer::set_asset", ImpostorRendererSetAsset)

// Both helper macros end in a comma, which lets the closing nullptr follow the expanded list
// directly.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kImpostorNames[] = {IMPOSTOR_BINDINGS(BINDING_NAME) nullptr};
const void* const kImpostorFunctions[] = {IMPOSTOR_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

// Carries just the two array pointers and no count, so the null at the end of each array marks
// where it stops.
const ScriptBindingTable kImpostorBindings = {kImpostorNames, kImpostorFunctions};

void RegisterImpostorBindings()
{
    RegisterScriptBindingTable(kImpostorBindings);
}
