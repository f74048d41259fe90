/*
 * Connects the managed canvas classes to the native canvas, element renderer and element group.
 * InstallCanvasScriptBindings hands over four pairs of name and function tables and one callback;
 * a script call then lands in a small wrapper that finds the native object, converts the arguments
 * and forwards. The vertex stream functions do more: they check all their lists first, then
 * convert between one list of whole vertices and separate lists per attribute. The handle of the
 * will-render method is cached, and dropped and looked up anew through the script reload
 * callbacks.
 */
#include "bindings/CanvasBindings.h"

#include "bindings/ScriptBindingSupport.h"
#include "bindings/ShaderBindings.h"
#include "core/memory/Allocation.h"
#include "gfx/camera/Camera.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/textures/Texture.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptExceptionLog.h"
#include "scene/transform/Transform.h"
#include "script/manager/ScriptManager.h"
#include "text/layout/TextScriptTypes.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasElementGroup.h"
#include "ui/canvas/CanvasElementRenderer.h"
#include "ui/canvas/CanvasManager.h"
#include "ui/canvas/CanvasModule.h"
#include "ui/canvas/UiMeshVertexStreams.h"

#include <cstring>
#include <initializer_list>

namespace
{
// Scratch buffers of the stream conversions.
constexpr MemoryCategory kStreamScratchCategory = MemoryCategory(1);
// The cached handle of the will-render method.
constexpr MemoryCategory kCallbackRecordCategory = MemoryCategory(76);
// Has to be at least the alignment of ScriptMethodRef, because the record is constructed in place
// in a raw block.
constexpr uint32_t kCallbackRecordAlignment = 16;
// The element renderer's dirty bits that mean geometry or layout still to build.
constexpr uint16_t kPendingChangeMask = 0x0407;

// The wrappers call through the result without testing it, so they rely on GetNativeReceiver to
// deal with a self that has no native object. Arguments other than self go through
// GetNativeArgument instead.
Canvas* CanvasOf(ScriptObject* self)
{
    return GetNativeReceiver<Canvas>(self);
}
CanvasElementRenderer* ElementOf(ScriptObject* self)
{
    return GetNativeReceiver<CanvasElementRenderer>(self);
}
CanvasElementGroup* GroupOf(ScriptObject* self)
{
    return GetNativeReceiver<CanvasElementGroup>(self);
}

Vector4 RectToVector(const Rect& r)
{
    // Keeps position and size, not two corners: a rectangle at (10, 20) of 30 by 40 becomes (10,
    // 20, 30, 40), not (10, 20, 40, 60).
    return Vector4(r.x, r.y, r.width, r.height);
}

// ---- default materials ----

Material* MakeDefaultMaterial(const char* shaderName, const char* materialName)
{
    // Missing graphics options and an unknown shader name end the same way, with the default
    // shader, so a canvas does not depend on its own shader being present.
    GraphicsOptions* options = GetGraphicsOptions();
    Shader* shader = options ? options->FindShader(shaderName) : nullptr;
    if (!shader)
        shader = LoadDefaultShader();
    Material* material = CreateMaterialForShader(shader, kCanvasDefaultMaterialVisibility);
    // A failed creation is passed on as null; only the naming is skipped.
    if (material)
        material->SetName(materialName);
    return material;
}

// ---- the will-render callback ----

ScriptMethodRef* s_WillRender = nullptr;
// Kept apart from s_WillRender because that pointer turns null at every reload and so cannot tell
// whether the callbacks are already registered.
bool s_WillRenderReloadRegistered = false;

// Call only while s_WillRender is null: the pointer is overwritten without freeing, so an existing
// record would be lost. GetCanvasWillRenderMethod tests for this and RebuildWillRenderRecord frees
// first.
void BuildWillRenderRecord()
{
    void* block = AllocateTaggedWithFlags(sizeof(ScriptMethodRef), kCallbackRecordAlignment, kCallbackRecordCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    // Leaves s_WillRender null, so the next request tries the allocation again.
    if (!block)
        return;
    // The record is kept whatever the lookup returns. A method that was not found is therefore not
    // searched for again on each canvas update; InvokeWillRender tests the handle with IsNull
    // instead.
    s_WillRender = new (block) ScriptMethodRef(FindScriptMethodByPath(
        kEngineAssemblyFileName, kEngineScriptNamespace, kCanvasWillRenderClass, kCanvasWillRenderMethod));
}

// The old handle must go first, as BuildWillRenderRecord does not free it. Freeing accepts a
// missing record, so this also works when FreeCanvasWillRenderMethod has already run.
void RebuildWillRenderRecord()
{
    FreeCanvasWillRenderMethod();
    BuildWillRenderRecord();
}

void InvokeWillRender()
{
    // Tested before the handle is requested: asking for it without scripting would do the lookup
    // too early and cache its result until the next reload.
    if (!IsScriptingAvailable())
        return;
    const ScriptMethodRef* method = GetCanvasWillRenderMethod();
    // Two different cases: no record could be allocated, or the record holds no method.
    if (!method || method->IsNull())
        return;
    ScriptObject* exception = nullptr;
    // The method is static and takes nothing, hence no target and no arguments. An exception comes
    // back through the pointer and ends in the log, so it does not travel into the canvas code
    // that fired the callback.
    InvokeScriptMethod(*method, nullptr, nullptr, &exception);
    if (exception)
        LogScriptException(exception, 0, nullptr);
}

// ---- vertex streams ----

struct StreamList
{
    // Not null once CheckList has returned.
    ScriptObject* list;
    // Byte offsets of the list's fields, found once by CheckList and used by the reads and by
    // Commit.
    ScriptListLayout layout;
};

// Refuses a null list or a non-list before anything is written.
StreamList CheckList(ScriptObject* list)
{
    // A null list and a wrong kind of object give scripts different exceptions. The null test
    // comes first because the layout lookup needs an object to look at.
    if (!list)
        RaiseNullReference();
    StreamList out{list, {}};
    if (!GetScriptListLayout(list, out.layout))
        RaiseArgumentException("The vertex stream argument is not a list.");
    return out;
}

// The list's elements as read: its array and a count within that array.
template <class T> const T* ListElements(const StreamList& arg, uint32_t& count)
{
    ScriptObject* items = GetScriptListItems(arg.list, arg.layout);
    const int32_t stored = GetScriptListCount(arg.list, arg.layout);
    const uint32_t length = GetScriptArrayLength(items);
    // Native reads have no managed bounds check behind them, so the count is held against the
    // array here. A count of 3 in an array of 4 passes and yields 3; a count of 5, or a negative
    // one, raises.
    if (stored < 0 || uint32_t(stored) > length)
        RaiseArgumentException("The list's count lies outside its array.");
    count = uint32_t(stored);
    // An empty list gives null, as an array of length 0 has no element whose address could be
    // taken. Callers pass the null on together with a count of 0.
    return count ? static_cast<const T*>(ScriptArrayElementAddress(items, 0, int32_t(sizeof(T)))) : nullptr;
}
// The whole array behind a list, for reads by index (managed typing makes
// its elements the list's element type).
template <class T> const T* ArrayElements(const StreamList& arg, uint32_t& length)
{
    ScriptObject* items = GetScriptListItems(arg.list, arg.layout);
    // The length is the array's, not the list's count: a list counting 3 in an array of 4 gives 4
    // here. Use ListElements where the count matters.
    length = GetScriptArrayLength(items);
    return length ? static_cast<const T*>(ScriptArrayElementAddress(items, 0, int32_t(sizeof(T)))) : nullptr;
}

// Room for n elements (a new array of the class when the current one is
// shorter); Commit then raises the version and stores the count.
template <class T> T* ListRoom(const StreamList& arg, ScriptClass* elementClass, uint32_t n)
{
    // A layout of its own for the grow call; arg is const and keeps the one CheckList found, which
    // Commit uses.
    ScriptListLayout layout;
    ScriptObject* items = GrowScriptListItems(arg.list, layout, elementClass, int32_t(sizeof(T)), n);
    // With n of 0 there is no element to point at, so the target is null and nothing may be
    // written through it.
    return n ? static_cast<T*>(ScriptArrayElementAddress(items, 0, int32_t(sizeof(T)))) : nullptr;
}
// Call after the elements are written, so the list never counts elements that are not filled yet.
// Elements beyond n stay in the array: going from 5 to 3 leaves two old values behind the count,
// which does no harm to plain value types.
void Commit(const StreamList& arg, uint32_t n)
{
    char* base = reinterpret_cast<char*>(arg.list);
    int32_t version;
    // The fields are reached by byte offset into an object C++ has no type for; copying avoids any
    // assumption about alignment or aliasing.
    std::memcpy(&version, base + arg.layout.versionOffset, sizeof version);
    // Enumerators of a managed list compare this number, so a loop running over the list notices
    // the change instead of going on with mixed contents.
    version += 1;
    std::memcpy(base + arg.layout.versionOffset, &version, sizeof version);
    const int32_t count = int32_t(n);
    std::memcpy(base + arg.layout.countOffset, &count, sizeof count);
}

ScriptClass* IndexClass()
{
    const ScriptManager* manager = GetScriptManagerObject();
    ScriptClass* klass = manager ? manager->GetCommonClasses().Int32() : nullptr;
    // Covers both a missing manager and a manager without the class, so index lists can still be
    // stored.
    return klass ? klass : FindCoreLibraryClass("Int32");
}
ScriptClass* VertexClass()
{
    const TextScriptTypes* types = GetTextScriptTypes();
    // Null without the text script types; unlike IndexClass there is no second place to look.
    return types ? types->vertexClass : nullptr;
}

// One scratch block of the stream conversions, freed with the scope.
class StreamScratch
{
public:
    // Zero bytes allocate nothing and leave the block null, which suits empty lists: the
    // conversions then get a null pointer with a count of 0.
    StreamScratch(uint32_t bytes, uint32_t alignment)
        : m_Block(bytes ? AllocateTagged(bytes, kStreamScratchCategory, alignment, __FILE__, __LINE__) : nullptr)
    {
    }
    ~StreamScratch()
    {
        // Frees under the category it was allocated with; the two have to stay the same.
        if (m_Block)
            FreeTagged(m_Block, kStreamScratchCategory);
    }
    // A copy would own the same block and free it a second time.
    StreamScratch(const StreamScratch&) = delete;
    StreamScratch& operator=(const StreamScratch&) = delete;
    // Only casts; nothing is constructed. T must fit the size and alignment given to the
    // constructor.
    template <class T> T* As() const { return static_cast<T*>(m_Block); }

private:
    void* m_Block;
};

} // namespace

// ---- default materials and the callback handle ----

Material* GetCanvasDefaultMaterial()
{
    // Made once, on the first request, and kept whatever came out. That first request has to come
    // when the graphics options can already find the shader, otherwise the fallback shader stays
    // for good.
    static Material* s_Material = MakeDefaultMaterial(kCanvasDefaultShaderName, kCanvasDefaultMaterialName);
    return s_Material;
}

Material* GetCanvasLettersMaterial()
{
    // A static of its own, so asking for one material does not create the other.
    static Material* s_Material = MakeDefaultMaterial(kCanvasLettersShaderName, kCanvasLettersMaterialName);
    return s_Material;
}

const ScriptMethodRef* GetCanvasWillRenderMethod()
{
    // Also true after a reload or a failed allocation, so the record is built on demand and not
    // only at the start.
    if (!s_WillRender)
    {
        BuildWillRenderRecord();
        // Done once even if the build above failed; registering at each rebuild would pile up
        // callbacks.
        if (!s_WillRenderReloadRegistered)
        {
            s_WillRenderReloadRegistered = true;
            RegisterScriptReloadCallbacks(&RebuildWillRenderRecord, &FreeCanvasWillRenderMethod);
        }
    }
    // Owned here and valid until FreeCanvasWillRenderMethod runs, so callers should ask again
    // rather than store it. Null when the allocation failed.
    return s_WillRender;
}

void FreeCanvasWillRenderMethod()
{
    // Makes a second call harmless, as when the reload callbacks free and then rebuild.
    if (!s_WillRender)
        return;
    // Counterpart of the placement new in BuildWillRenderRecord: the destructor is called by hand,
    // then the raw block is released under the same category.
    s_WillRender->~ScriptMethodRef();
    FreeTagged(s_WillRender, kCallbackRecordCategory);
    // Tells GetCanvasWillRenderMethod to build a new record.
    s_WillRender = nullptr;
}

// ---- Canvas ----

int32_t CanvasGetRenderMode(ScriptObject* self)
{
    return CanvasOf(self)->GetRenderMode();
}
void CanvasSetRenderMode(ScriptObject* self, int32_t mode)
{
    // The number is passed on as it comes; any check of the range is left to the canvas.
    CanvasOf(self)->SetRenderMode(mode);
}
uint8_t CanvasIsRoot(ScriptObject* self)
{
    return ScriptBoolResult(CanvasOf(self)->IsRoot());
}
ScriptObject* CanvasGetCamera(ScriptObject* self)
{
    // The canvas answers with an instance id, not a pointer, so the managed object is looked up by
    // id. The root canvas below comes as a pointer and takes the other helper.
    return ScriptObjectResultById(CanvasOf(self)->GetCamera());
}
void CanvasSetCamera(ScriptObject* self, ScriptObject* camera)
{
    // Stores the id for the same reason: the canvas is handed no pointer to a camera here.
    CanvasOf(self)->SetCamera(GetArgumentInstanceId(camera));
}
ScriptObject* CanvasGetRootCanvas(ScriptObject* self)
{
    return ScriptObjectResult(CanvasOf(self)->GetRootCanvas());
}
// By-reference result: the managed caller provides the Rect that out points to, and the whole of
// it is overwritten.
void CanvasGetPixelRect(ScriptObject* self, Rect* out)
{
    *out = CanvasOf(self)->GetPixelRect();
}
float CanvasGetScaleFactor(ScriptObject* self)
{
    return CanvasOf(self)->GetScaleFactor();
}
void CanvasSetScaleFactor(ScriptObject* self, float value)
{
    CanvasOf(self)->SetScaleFactor(value);
}
float CanvasGetReferenceScale(ScriptObject* self)
{
    return CanvasOf(self)->GetReferenceScale();
}
void CanvasSetReferenceScale(ScriptObject* self, float value)
{
    CanvasOf(self)->SetReferenceScale(value);
}
uint8_t CanvasGetPixelPerfect(ScriptObject* self)
{
    // Flags cross the border as one byte. ScriptBoolResult and ScriptBoolArgument convert in the
    // two directions, so no wrapper hands a C++ bool to a script directly.
    return ScriptBoolResult(CanvasOf(self)->GetPixelPerfect());
}
void CanvasSetPixelPerfect(ScriptObject* self, uint8_t on)
{
    CanvasOf(self)->SetPixelPerfect(ScriptBoolArgument(on));
}
uint8_t CanvasGetOverridePixelPerfect(ScriptObject* self)
{
    return ScriptBoolResult(CanvasOf(self)->GetOverridePixelPerfect());
}
void CanvasSetOverridePixelPerfect(ScriptObject* self, uint8_t on)
{
    CanvasOf(self)->SetOverridePixelPerfect(ScriptBoolArgument(on));
}
float CanvasGetPlaneDistance(ScriptObject* self)
{
    return CanvasOf(self)->GetPlaneDistance();
}
void CanvasSetPlaneDistance(ScriptObject* self, float value)
{
    CanvasOf(self)->SetPlaneDistance(value);
}
int32_t CanvasGetTargetDisplay(ScriptObject* self)
{
    return CanvasOf(self)->GetTargetDisplay();
}
void CanvasSetTargetDisplay(ScriptObject* self, int32_t display)
{
    CanvasOf(self)->SetTargetDisplay(display);
}
int32_t CanvasGetSortingLayerId(ScriptObject* self)
{
    return CanvasOf(self)->GetSortingLayerId();
}
void CanvasSetSortingLayerId(ScriptObject* self, int32_t id)
{
    CanvasOf(self)->SetSortingLayerId(id);
}
ScriptObject* CanvasGetSortingLayerName(ScriptObject* self)
{
    return ScriptStringResult(CanvasOf(self)->GetSortingLayerName());
}
void CanvasSetSortingLayerName(ScriptObject* self, ScriptObject* name)
{
    // Finds the canvas in a statement of its own, so a bad self is dealt with before the name is
    // converted.
    Canvas* canvas = CanvasOf(self);
    // The temporary strings live until the end of this statement, so the character pointer is good
    // only during the call.
    canvas->SetSortingLayerName(ScriptStringArg(name).AsString().c_str());
}
int32_t CanvasGetSortingLayerOrder(ScriptObject* self)
{
    // The position of the sorting layer, converted to the script's int. It can only be read;
    // scripts choose a layer by id or by name.
    return int32_t(CanvasOf(self)->GetSortingLayerOrder());
}
int32_t CanvasGetSortingOrder(ScriptObject* self)
{
    return int32_t(CanvasOf(self)->GetSortingOrder());
}
void CanvasSetSortingOrder(ScriptObject* self, int32_t order)
{
    CanvasOf(self)->SetSortingOrder(order);
}
uint8_t CanvasGetOverrideSorting(ScriptObject* self)
{
    return ScriptBoolResult(CanvasOf(self)->GetOverrideSorting());
}
void CanvasSetOverrideSorting(ScriptObject* self, uint8_t on)
{
    CanvasOf(self)->SetOverrideSorting(ScriptBoolArgument(on));
}
int32_t CanvasGetRenderOrder(ScriptObject* self)
{
    // Asked of the canvas manager on each call instead of being stored in the canvas, so the
    // answer can change without this canvas being touched. The canvas itself is looked up, not its
    // root.
    return CanvasManagerCall().IndexOfRoot(CanvasOf(self));
}
float CanvasGetGridFraction(ScriptObject* self)
{
    return CanvasOf(self)->GetSortingGridFraction();
}
void CanvasSetGridFraction(ScriptObject* self, float value)
{
    CanvasOf(self)->SetSortingGridFraction(value);
}
int32_t CanvasGetGridFractionInt(ScriptObject* self)
{
    // The integer view of the same value that CanvasGetGridFraction returns. The conversion cuts
    // toward zero: 0.75 reads as 0 and 1.9 as 1.
    return int32_t(CanvasOf(self)->GetSortingGridFraction());
}
void CanvasSetGridFractionInt(ScriptObject* self, int32_t value)
{
    // Writes the one shared float, so the last of the two setters wins. Whole numbers up to
    // 16777216 survive exactly; 16777217 is stored as 16777216.
    CanvasOf(self)->SetSortingGridFraction(float(value));
}

// ---- CanvasElementRenderer ----

void ElementGetColor(ScriptObject* self, Vector4* out)
{
    *out = ElementOf(self)->GetColor();
}
void ElementSetColor(ScriptObject* self, const Vector4* color)
{
    ElementOf(self)->SetColor(*color);
}
float ElementGetAlpha(ScriptObject* self)
{
    // Alpha has no storage of its own; it is the w of the color.
    return ElementOf(self)->GetColor().w;
}
void ElementSetAlpha(ScriptObject* self, float alpha)
{
    CanvasElementRenderer* element = ElementOf(self);
    // Reads the color, replaces w and writes it back, so x, y and z survive and an alpha change
    // takes the same path through SetColor as a full color.
    Vector4 color = element->GetColor();
    color.w = alpha;
    element->SetColor(color);
}
void ElementSetClipRect(ScriptObject* self, const Rect* rect)
{
    // The element gets x, y, width and height in this order, as RectToVector keeps them.
    // ElementDisableClipRect is the way back; there is no empty rectangle that means no clipping
    // here.
    ElementOf(self)->SetClipRect(RectToVector(*rect));
}
void ElementDisableClipRect(ScriptObject* self)
{
    ElementOf(self)->DisableClipRect();
}
uint8_t ElementHasClipping(ScriptObject* self)
{
    return ScriptBoolResult(ElementOf(self)->GetClipEnabled());
}
uint8_t ElementGetCull(ScriptObject* self)
{
    return ScriptBoolResult(ElementOf(self)->GetCull());
}
void ElementSetCull(ScriptObject* self, uint8_t on)
{
    ElementOf(self)->SetCull(ScriptBoolArgument(on));
}
void ElementSetHasPopInstruction(ScriptObject* self, uint8_t on)
{
    ElementOf(self)->SetHasPopInstruction(ScriptBoolArgument(on));
}
void ElementSetMesh(ScriptObject* self, ScriptObject* mesh)
{
    // Two statements fix the order: self is resolved before the mesh argument, so with both bad it
    // is self that is dealt with first. The material and texture setters do the same.
    CanvasElementRenderer* element = ElementOf(self);
    element->SetMesh(GetNativeArgument<Mesh>(mesh));
}
void ElementClear(ScriptObject* self)
{
    ElementOf(self)->Clear();
}
void ElementSetMaterialCount(ScriptObject* self, int32_t count)
{
    // Sets how many materials there are, separately from SetMaterial, which fills a single index.
    // The pop materials have a count and indices of their own.
    ElementOf(self)->SetMaterialCount(count);
}
int32_t ElementGetMaterialCount(ScriptObject* self)
{
    return ElementOf(self)->GetMaterialCount();
}
void ElementSetMaterial(ScriptObject* self, ScriptObject* material, int32_t index)
{
    CanvasElementRenderer* element = ElementOf(self);
    element->SetMaterial(GetNativeArgument<Material>(material), index);
}
ScriptObject* ElementGetMaterial(ScriptObject* self, int32_t index)
{
    // The index goes through unchecked; the element decides what an index outside its count gives.
    return ScriptObjectResult(ElementOf(self)->GetMaterial(index));
}
void ElementSetPopMaterialCount(ScriptObject* self, int32_t count)
{
    ElementOf(self)->SetPopMaterialCount(count);
}
int32_t ElementGetPopMaterialCount(ScriptObject* self)
{
    return ElementOf(self)->GetPopMaterialCount();
}
void ElementSetPopMaterial(ScriptObject* self, ScriptObject* material, int32_t index)
{
    CanvasElementRenderer* element = ElementOf(self);
    element->SetPopMaterial(GetNativeArgument<Material>(material), index);
}
ScriptObject* ElementGetPopMaterial(ScriptObject* self, int32_t index)
{
    return ScriptObjectResult(ElementOf(self)->GetPopMaterial(index));
}
void ElementSetTexture(ScriptObject* self, ScriptObject* texture)
{
    CanvasElementRenderer* element = ElementOf(self);
    element->SetTexture(GetNativeArgument<Texture>(texture));
}
void ElementSetAlphaTexture(ScriptObject* self, ScriptObject* texture)
{
    CanvasElementRenderer* element = ElementOf(self);
    element->SetAlphaTexture(GetNativeArgument<Texture>(texture));
}
int32_t ElementGetRenderItemIndex(ScriptObject* self)
{
    // Only slot 0 is consulted, here and in ElementGetDrawingOrder. The slot's numbers mean
    // something only while it is in a list, so -1 stands for an element that is not.
    const CanvasRenderSlot& slot = ElementOf(self)->GetSlot(0);
    return slot.IsInList() ? slot.itemIndex : -1;
}
int32_t ElementGetDrawingOrder(ScriptObject* self)
{
    const CanvasRenderSlot& slot = ElementOf(self)->GetSlot(0);
    // Another number of the same slot, under the same condition: draw order here, item index
    // above.
    return slot.IsInList() ? slot.drawOrder : -1;
}
uint8_t ElementHasPendingChanges(ScriptObject* self)
{
    // The mask 0x0407 covers bits 0, 1, 2 and 10. Dirty bits of 0x0008 give false, as that bit is
    // not in it, and 0x0404 gives true. The comparison with 0 comes before the conversion because
    // 0x0400 cut down to one byte would read as 0.
    return ScriptBoolResult((ElementOf(self)->GetDirtyBits() & kPendingChangeMask) != 0);
}

// ---- CanvasElementGroup ----

void GroupSetAlpha(ScriptObject* self, float alpha)
{
    GroupOf(self)->SetAlpha(alpha);
}
uint8_t GroupGetFirstFlag(ScriptObject* self)
{
    // Scripts know this flag as interactable, according to the group table below.
    return ScriptBoolResult(GroupOf(self)->GetFirstFlag());
}
void GroupSetFirstFlag(ScriptObject* self, uint8_t on)
{
    GroupOf(self)->SetFirstFlag(ScriptBoolArgument(on));
}
void GroupSetSecondFlag(ScriptObject* self, uint8_t on)
{
    // Bound as blocksRaycasts. It is set only; no getter for it is bound here.
    GroupOf(self)->SetSecondFlag(ScriptBoolArgument(on));
}
uint8_t GroupGetStopsAlphaInheritance(ScriptObject* self)
{
    return ScriptBoolResult(GroupOf(self)->GetStopsAlphaInheritance());
}
void GroupSetStopsAlphaInheritance(ScriptObject* self, uint8_t on)
{
    GroupOf(self)->SetStopsAlphaInheritance(ScriptBoolArgument(on));
}

// ---- static helpers ----

ScriptObject* CanvasHelperDefaultMaterial()
{
    // The one shared material, not a copy: a script that changes it changes it for everything else
    // that uses it.
    return ScriptObjectResult(GetCanvasDefaultMaterial());
}
ScriptObject* CanvasHelperLettersMaterial()
{
    return ScriptObjectResult(GetCanvasLettersMaterial());
}
uint8_t CanvasHelperRectangleContainsScreenPoint(ScriptObject* element, const Vector2* point, ScriptObject* camera)
{
    // The native function takes the point first, while scripts pass the element first.
    return ScriptBoolResult(RectangleContainsScreenPoint(*point, GetNativeArgument<AnchoredTransform>(element),
                                                         GetNativeArgument<Camera>(camera)));
}
// The result is complete before it is assigned, so point and out may be the same variable.
void CanvasHelperPixelAdjustPoint(const Vector2* point, ScriptObject* element, ScriptObject* canvas, Vector2* out)
{
    *out = Canvas::PixelAdjustPoint(*point, GetNativeArgument<Transform>(element), GetNativeArgument<Canvas>(canvas));
}
// Needs an AnchoredTransform, where the point version accepts a plain Transform.
void CanvasHelperPixelAdjustRect(ScriptObject* element, ScriptObject* canvas, Rect* out)
{
    *out = Canvas::PixelAdjustRect(GetNativeArgument<AnchoredTransform>(element), GetNativeArgument<Canvas>(canvas));
}

void UiStreamsSplit(ScriptObject* vertices, ScriptObject* positions, ScriptObject* colors, ScriptObject* uv0,
                    ScriptObject* uv1, ScriptObject* normals, ScriptObject* tangents)
{
    // All seven lists are checked before any is read or grown, so a bad last argument leaves the
    // earlier lists as they were.
    const StreamList in = CheckList(vertices);
    const StreamList pos = CheckList(positions), col = CheckList(colors), t0 = CheckList(uv0),
                       t1 = CheckList(uv1), nrm = CheckList(normals), tan = CheckList(tangents);
    uint32_t n = 0;
    // Goes by the list's count, so spare room at the end of the vertex array is not split.
    const UiMeshVertex* source = ListElements<UiMeshVertex>(in, n);

    // Supplies the element classes for ListRoom, which needs them when a list's array is too short
    // and a new one has to be made.
    const CoreScriptClassTable& core = CoreScriptClasses();
    UiMeshVertexStreamTargets out{};
    // Every stream gets room for the same n before the split runs: 4 vertices lead to six lists of
    // 4 elements each, whatever they held before.
    out.positions = ListRoom<Vector3>(pos, core.Vector3Class, n);
    out.normals = ListRoom<Vector3>(nrm, core.Vector3Class, n);
    out.colors = ListRoom<PackedColor>(col, core.Color32Class, n);
    out.uv0 = ListRoom<Vector2>(t0, core.Vector2Class, n);
    out.uv1 = ListRoom<Vector2>(t1, core.Vector2Class, n);
    out.tangents = ListRoom<Vector4>(tan, core.Vector4Class, n);
    SplitUiMeshVertices(source, n, out);
    // Counts and versions change only now that all elements are in place; the order among the
    // lists does not matter.
    for (const StreamList* list : {&pos, &nrm, &col, &t0, &t1, &tan})
        Commit(*list, n);
}

void UiStreamsBuildSequentialIndices(ScriptObject* vertices, ScriptObject* indices)
{
    const StreamList in = CheckList(vertices);
    // Called only for its refusal; StoreIntoScriptList takes the list itself. Checking here means
    // a bad target is refused before any work is done.
    CheckList(indices);
    uint32_t n = 0;
    // Wanted for n alone. The vertices are not read, but their count still has to fit the array.
    ListElements<UiMeshVertex>(in, n);
    // Four bytes for each vertex: 3 vertices take 12 bytes, and an empty list allocates nothing.
    StreamScratch scratch(n * uint32_t(sizeof(int32_t)), alignof(int32_t));
    BuildSequentialUiMeshIndices(scratch.As<int32_t>(), n);
    // Copies out of the scratch block, which is freed when the function ends.
    StoreIntoScriptList(indices, IndexClass(), int32_t(sizeof(int32_t)), scratch.As<int32_t>(), n);
}

void UiStreamsAssemble(ScriptObject* vertices, ScriptObject* positions, ScriptObject* colors, ScriptObject* uv0,
                       ScriptObject* uv1, ScriptObject* normals, ScriptObject* tangents, ScriptObject* indices)
{
    // Here the vertex list is the output and the streams are the input, the reverse of
    // UiStreamsSplit.
    const StreamList out = CheckList(vertices);
    const StreamList pos = CheckList(positions), col = CheckList(colors), t0 = CheckList(uv0),
                       t1 = CheckList(uv1), nrm = CheckList(normals), tan = CheckList(tangents),
                       idx = CheckList(indices);
    UiMeshVertexStreamSources sources{};
    // The streams are read by index, so each is given with the length of its whole array. These
    // lengths are what the index check below compares against, and they may differ from stream to
    // stream.
    sources.positions = ArrayElements<Vector3>(pos, sources.positionCount);
    sources.normals = ArrayElements<Vector3>(nrm, sources.normalCount);
    sources.colors = ArrayElements<PackedColor>(col, sources.colorCount);
    sources.uv0 = ArrayElements<Vector2>(t0, sources.uv0Count);
    sources.uv1 = ArrayElements<Vector2>(t1, sources.uv1Count);
    sources.tangents = ArrayElements<Vector4>(tan, sources.tangentCount);
    uint32_t n = 0;
    // The index list decides the size of the result: 6 indices give 6 vertices, even if the
    // streams hold only 4 elements. Its count is used, not its array's length.
    const int32_t* order = ListElements<int32_t>(idx, n);
    // All indices are tested before the first vertex is put together, as the assembly reads the
    // arrays directly. Raising here, before the scratch block exists, also leaves nothing to free
    // and the output list unchanged. The text goes in through "%s" so that it is not itself taken
    // as a format.
    if (!UiMeshVertexIndicesInRange(sources, order, n))
        RaiseArgumentException("%s", kUiStreamIndexText);

    // The 4 has to satisfy the alignment of UiMeshVertex; a member that needs more would mean
    // raising it.
    StreamScratch scratch(n * uint32_t(sizeof(UiMeshVertex)), 4);
    AssembleUiMeshVertices(sources, order, n, scratch.As<UiMeshVertex>());
    // The output list is touched only once all vertices are finished in the scratch block.
    StoreIntoScriptList(out.list, VertexClass(), int32_t(sizeof(UiMeshVertex)), scratch.As<UiMeshVertex>(), n);
}

// ---- registration ----

namespace
{
// Each list of X entries is expanded twice, once for names and once for functions, so adding a
// binding means adding one line. The strings are what the managed side is matched by and need not
// resemble the C++ names: get_cachedSortingLayerValue leads to CanvasGetSortingLayerOrder.
#define CANVAS_BINDINGS(X)                                                                                   \
    X("GannetCore.Canvas::get_renderMode", CanvasGetRenderMode)                                              \
    X("GannetCore.Canvas::set_renderMode", CanvasSetRenderMode)                                              \
    X("GannetCore.Canvas::get_isRootCanvas", CanvasIsRoot)                                                   \
    X("GannetCore.Canvas::get_worldCamera", CanvasGetCamera)                                                 \
    X("GannetCore.Canvas::set_worldCamera", CanvasSetCamera)                                                 \
    X("GannetCore.Canvas::get_rootCanvas", CanvasGetRootCanvas)                                              \
    X("GannetCore.Canvas::get_pixelRect_ByRef", CanvasGetPixelRect)                                       \
    X("GannetCore.Canvas::get_scaleFactor", CanvasGetScaleFactor)                                            \
    X("GannetCore.Canvas::set_scaleFactor", CanvasSetScaleFactor)                                            \
    X("GannetCore.Canvas::get_referencePixelsPerUnit", CanvasGetReferenceScale)                              \
    X("GannetCore.Canvas::set_referencePixelsPerUnit", CanvasSetReferenceScale)                              \
    X("GannetCore.Canvas::get_pixelPerfect", CanvasGetPixelPerfect)                                          \
    X("GannetCore.Canvas::set_pixelPerfect", CanvasSetPixelPerfect)                                          \
    X("GannetCore.Canvas::get_overridePixelPerfect", CanvasGetOverridePixelPerfect)                          \
    X("GannetCore.Canvas::set_overridePixelPerfect", CanvasSetOverridePixelPerfect)                          \
    X("GannetCore.Canvas::get_planeDistance", CanvasGetPlaneDistance)                                        \
    X("GannetCore.Canvas::set_planeDistance", CanvasSetPlaneDistance)                                        \
    X("GannetCore.Canvas::get_targetDisplay", CanvasGetTargetDisplay)                                        \
    X("GannetCore.Canvas::set_targetDisplay", CanvasSetTargetDisplay)                                        \
    X("GannetCore.Canvas::get_sortingLayerID", CanvasGetSortingLayerId)                                      \
    X("GannetCore.Canvas::set_sortingLayerID", CanvasSetSortingLayerId)                                      \
    X("GannetCore.Canvas::get_sortingLayerName", CanvasGetSortingLayerName)                                  \
    X("GannetCore.Canvas::set_sortingLayerName", CanvasSetSortingLayerName)                                  \
    X("GannetCore.Canvas::get_cachedSortingLayerValue", CanvasGetSortingLayerOrder)                          \
    X("GannetCore.Canvas::get_sortingOrder", CanvasGetSortingOrder)                                          \
    X("GannetCore.Canvas::set_sortingOrder", CanvasSetSortingOrder)                                          \
    X("GannetCore.Canvas::get_overrideSorting", CanvasGetOverrideSorting)                                    \
    X("GannetCore.Canvas::set_overrideSorting", CanvasSetOverrideSorting)                                    \
    X("GannetCore.Canvas::get_renderOrder", CanvasGetRenderOrder)                                            \
    X("GannetCore.Canvas::get_sortingGridNormalizedSize", CanvasGetGridFraction)                             \
    X("GannetCore.Canvas::set_sortingGridNormalizedSize", CanvasSetGridFraction)                             \
    X("GannetCore.Canvas::get_sortingGridSize", CanvasGetGridFractionInt)                                    \
    X("GannetCore.Canvas::set_sortingGridSize", CanvasSetGridFractionInt)

// Three script names differ from what is returned: get_absoluteDepth gives the item index,
// get_relativeDepth the draw order, and get_hasMoved the test for pending changes.
#define ELEMENT_BINDINGS(X)                                                                                  \
    X("GannetCore.CanvasElementRenderer::GetColor_ByRef", ElementGetColor)                                \
    X("GannetCore.CanvasElementRenderer::SetColor_ByRef", ElementSetColor)                                \
    X("GannetCore.CanvasElementRenderer::GetAlpha", ElementGetAlpha)                                         \
    X("GannetCore.CanvasElementRenderer::SetAlpha", ElementSetAlpha)                                         \
    X("GannetCore.CanvasElementRenderer::EnableRectClipping_ByRef", ElementSetClipRect)                    \
    X("GannetCore.CanvasElementRenderer::DisableRectClipping", ElementDisableClipRect)                       \
    X("GannetCore.CanvasElementRenderer::get_hasRectClipping", ElementHasClipping)                           \
    X("GannetCore.CanvasElementRenderer::get_cull", ElementGetCull)                                          \
    X("GannetCore.CanvasElementRenderer::set_cull", ElementSetCull)                                          \
    X("GannetCore.CanvasElementRenderer::set_hasPopInstruction", ElementSetHasPopInstruction)                \
    X("GannetCore.CanvasElementRenderer::SetMesh", ElementSetMesh)                                           \
    X("GannetCore.CanvasElementRenderer::Clear", ElementClear)                                               \
    X("GannetCore.CanvasElementRenderer::set_materialCount", ElementSetMaterialCount)                        \
    X("GannetCore.CanvasElementRenderer::get_materialCount", ElementGetMaterialCount)                        \
    X("GannetCore.CanvasElementRenderer::SetMaterial", ElementSetMaterial)                                   \
    X("GannetCore.CanvasElementRenderer::GetMaterial", ElementGetMaterial)                                   \
    X("GannetCore.CanvasElementRenderer::set_popMaterialCount", ElementSetPopMaterialCount)                  \
    X("GannetCore.CanvasElementRenderer::get_popMaterialCount", ElementGetPopMaterialCount)                  \
    X("GannetCore.CanvasElementRenderer::SetPopMaterial", ElementSetPopMaterial)                             \
    X("GannetCore.CanvasElementRenderer::GetPopMaterial", ElementGetPopMaterial)                             \
    X("GannetCore.CanvasElementRenderer::SetTexture", ElementSetTexture)                                     \
    X("GannetCore.CanvasElementRenderer::SetAlphaTexture", ElementSetAlphaTexture)                           \
    X("GannetCore.CanvasElementRenderer::get_absoluteDepth", ElementGetRenderItemIndex)                      \
    X("GannetCore.CanvasElementRenderer::get_relativeDepth", ElementGetDrawingOrder)                         \
    X("GannetCore.CanvasElementRenderer::get_hasMoved", ElementHasPendingChanges)

#define GROUP_BINDINGS(X)                                                                                    \
    X("GannetCore.CanvasElementGroup::set_alpha", GroupSetAlpha)                                             \
    X("GannetCore.CanvasElementGroup::get_interactable", GroupGetFirstFlag)                                  \
    X("GannetCore.CanvasElementGroup::set_interactable", GroupSetFirstFlag)                                  \
    X("GannetCore.CanvasElementGroup::set_blocksRaycasts", GroupSetSecondFlag)                               \
    X("GannetCore.CanvasElementGroup::get_ignoreParentGroups", GroupGetStopsAlphaInheritance)                \
    X("GannetCore.CanvasElementGroup::set_ignoreParentGroups", GroupSetStopsAlphaInheritance)

// Collects static functions of three managed classes, so the part before the double colon varies
// within this table. None of them takes a self.
#define HELPER_BINDINGS(X)                                                                                   \
    X("GannetCore.Canvas::GetDefaultCanvasMaterial", CanvasHelperDefaultMaterial)                            \
    X("GannetCore.Canvas::GetLettersCanvasMaterial", CanvasHelperLettersMaterial)                            \
    X("GannetCore.CanvasUtility::RectangleContainsScreenPoint_ByRef", CanvasHelperRectangleContainsScreenPoint) \
    X("GannetCore.CanvasUtility::PixelAdjustPoint_ByRef", CanvasHelperPixelAdjustPoint)                   \
    X("GannetCore.CanvasUtility::PixelAdjustRect_ByRef", CanvasHelperPixelAdjustRect)                     \
    X("GannetCore.UiMeshVertexStreams::Split", UiStreamsSplit)                                               \
    X("GannetCore.UiMeshVertexStreams::BuildSequentialIndices", UiStreamsBuildSequentialIndices)             \
    X("GannetCore.UiMeshVertexStreams::Assemble", UiStreamsAssemble)

// Brings its own comma, which is why the entries have none between them and the closing nullptr
// can follow directly.
#define BINDING_NAME(name, function) name,
// Takes the function as a template argument, so each binding gets its own entry point.
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Entry i of the names belongs to entry i of the functions. That holds because both arrays expand
// the same list; never edit one of them alone.
const char* const kCanvasNames[] = {CANVAS_BINDINGS(BINDING_NAME) nullptr};
const void* const kCanvasFunctions[] = {CANVAS_BINDINGS(BINDING_FUNCTION) nullptr};
const char* const kElementNames[] = {ELEMENT_BINDINGS(BINDING_NAME) nullptr};
const void* const kElementFunctions[] = {ELEMENT_BINDINGS(BINDING_FUNCTION) nullptr};
// The nullptr ends the table, as no length is passed along: the six group bindings make seven
// elements, with the null at index 6.
const char* const kGroupNames[] = {GROUP_BINDINGS(BINDING_NAME) nullptr};
const void* const kGroupFunctions[] = {GROUP_BINDINGS(BINDING_FUNCTION) nullptr};
const char* const kHelperNames[] = {HELPER_BINDINGS(BINDING_NAME) nullptr};
const void* const kHelperFunctions[] = {HELPER_BINDINGS(BINDING_FUNCTION) nullptr};
} // namespace

void InstallCanvasScriptBindings()
{
    // The two arrays of one call have to come from the same list. They have static storage, so the
    // pointers stay valid after this function returns.
    SetCanvasScriptBindingTables(0, kCanvasNames, kCanvasFunctions);
    SetCanvasScriptBindingTables(1, kElementNames, kElementFunctions);
    SetCanvasScriptBindingTables(2, kGroupNames, kGroupFunctions);
    SetCanvasScriptBindingTables(3, kHelperNames, kHelperFunctions);
    // Only the callback is set here; the script method behind it is looked up when the callback
    // first fires with scripting available.
    SetCanvasWillRenderCallback(&InvokeWillRender);
}
