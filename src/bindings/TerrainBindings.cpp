/*
 * Carries script calls to the native terrain asset, terrain component, wind driver and terrain
 * module. An instance call first turns its managed receiver into the native object, then reads or
 * changes it; the constants and the module calls take no receiver. Where an argument is checked
 * here, a script exception is raised before native data is touched, and results go back as values,
 * out pointers, wrappers or new script arrays. Prototype and layer lists pass through shared
 * templates that copy between native records and managed objects, while tree instances cross as
 * raw blocks. Two pairs of parallel tables at the end join script names to these functions by
 * index, and InstallTerrainScriptBindings hands them to the terrain side.
 */
#include "bindings/TerrainBindings.h"

#include "app/ModuleInterfaces.h"
#include "bindings/SceneLightingBindings.h"
#include "bindings/PropertyBlockBindings.h"
#include "bindings/ShaderBindings.h"
#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/Texture2D.h"
#include "math/AABB.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/Entity.h"
#include "object/managed/ScriptObjects.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "scene/transform/Transform.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainModule.h"
#include "terrain/TerrainScriptBindingTables.h"
#include "terrain/TerrainScriptClasses.h"
#include "terrain/wind/RendererWindDriver.h"

#include <cstring>

namespace
{

// Serves as the element stride when tree arrays are made or read, while the copy into native
// storage uses sizeof directly. The assertion keeps both tied to the managed structure: a field
// added to PlacedTree stops the build instead of shifting every tree after the first.
constexpr int32_t kPlacedTreeSize = int32_t(sizeof(PlacedTree));
static_assert(sizeof(PlacedTree) == 40, "a tree instance crosses as 40 bytes");

// ---- conversions ---------------------------------------------------------------------------------

TerrainAsset* DataOf(ScriptObject* self)
{
    // Callers use the result at once without a null test, so a managed object with no native one
    // behind it has to be dealt with inside GetNativeReceiver. The same holds for TerrainOf.
    return GetNativeReceiver<TerrainAsset>(self);
}
Terrain* TerrainOf(ScriptObject* self)
{
    return GetNativeReceiver<Terrain>(self);
}

// The class of one entry of the terrain's class table; null when the engine
// assembly lacks it or the table could not be had.
ScriptClass* TableClass(ScriptClass* TerrainScriptClasses::*entry)
{
    // The entry is a pointer to member, so one function serves every class in the table: passing
    // &TerrainScriptClasses::treeInstance reads that field of whatever table is current at the
    // time of the call.
    const TerrainScriptClasses* table = GetTerrainScriptClasses();
    return table ? table->*entry : nullptr;
}
// The variant for callers that cannot go on without the class, because they are about to create an
// array or objects of it. The name is used only for the message, so it must be kept in step with
// the entry by hand.
ScriptClass* RequiredTableClass(ScriptClass* TerrainScriptClasses::*entry, const char* name)
{
    ScriptClass* klass = TableClass(entry);
    if (!klass)
        RaiseInvalidOperation("The engine assembly has no %s class.", name);
    return klass;
}

// The element storage of a value array, null for an empty one.
template <class T> T* ElementsOf(ScriptObject* array)
{
    // The length test comes before the address is taken because an empty array has no element 0 to
    // point at. Getters use the null result to skip filling; setters pass it on, which happens for
    // a rectangle without samples. T must match the array's real element type, since the stride is
    // taken from sizeof(T) and nothing here compares the two.
    return array && GetScriptArrayLength(array) ? static_cast<T*>(ScriptArrayElementAddress(array, 0, sizeof(T)))
                                                : nullptr;
}

// The argument exception unless the array exists and holds at least count
// elements: the setters read that many from it.
void CheckArrayHolds(ScriptObject* array, int64_t count, const char* what)
{
    // The null test stands apart from the length test so that a null array is refused even when
    // count is 0, as for a rectangle of width 0.
    if (!array)
        RaiseArgumentException("The %s array is null.", what);
    // The length is widened to 64 bits to compare with counts that callers multiply in 64 bits.
    // For example, 50000 x 50000 gives 2500000000, which would not fit in an int32_t but here
    // correctly exceeds a shorter array.
    if (int64_t(GetScriptArrayLength(array)) < count)
        RaiseArgumentException("The %s array holds %u elements where %lld are needed.", what,
                               GetScriptArrayLength(array), static_cast<long long>(count));
}

// The rectangle's corners must lie inside 0..countX and 0..countZ.
void CheckRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t countX, int32_t countZ,
                    const char* what)
{
    // The sums are made in 64 bits so that a large start cannot wrap round to a small corner: x =
    // 2147483647 with width = 1 gives 2147483648, which fails the test against countX. The far
    // corner is exclusive, so with 513 samples x = 500 and width = 13 is accepted and width = 14
    // is refused.
    const int64_t right = int64_t(x) + width;
    const int64_t top = int64_t(y) + height;
    if (x < 0 || y < 0 || right < 0 || top < 0 || right > countX || top > countZ)
        RaiseArgumentException("The %s rectangle (%d, %d, %d, %d) is outside the %d x %d samples.", what, x, y,
                               width, height, countX, countZ);
}

// A managed object of a script layout: its reference fields come first (each
// stored so that the collector sees it), its plain values after them.
template <class Layout> ScriptObject* NewLayoutObject(ScriptClass* klass, const Layout& layout, int references)
{
    // The references argument must equal the number of ScriptObject pointers at the start of
    // Layout. Too low a number would copy the remaining pointers as plain bytes, without the
    // collector being told; too high a number would store plain values as if they were references.
    ScriptObject* object = NewScriptObject(klass);
    if (!object)
        return nullptr;
    // The fields of a managed object begin right after its header, so the layout is laid over the
    // memory from that offset on. This works only while Layout has the same field order, sizes and
    // padding as the managed class.
    auto* fields = reinterpret_cast<uint8_t*>(object) + kScriptObjectHeaderSize;
    const auto* source = reinterpret_cast<const uint8_t*>(&layout);
    const size_t referenceBytes = size_t(references) * sizeof(ScriptObject*);
    for (int i = 0; i < references; ++i)
    {
        ScriptObject* reference;
        // The reference is lifted out with memcpy because source is only a byte pointer into the
        // layout; this avoids reading it through an unrelated pointer type.
        std::memcpy(&reference, source + size_t(i) * sizeof reference, sizeof reference);
        StoreScriptReference(reinterpret_cast<ScriptObject**>(fields + size_t(i) * sizeof reference), reference);
    }
    // Copies what follows the references in one block. With two references and 8-byte pointers,
    // bytes 0 to 15 went through the loop above and the copy starts at byte 16 on both sides.
    std::memcpy(fields + referenceBytes, source + referenceBytes, sizeof(Layout) - referenceBytes);
    return object;
}
template <class Layout> Layout ReadLayoutObject(ScriptObject* object)
{
    // The reverse of NewLayoutObject. The references come across as plain bytes here, since the
    // target is a local copy and no managed object is written. The object must be non-null and of
    // the class that Layout describes; RecordsFromScript tests for null before calling.
    Layout layout;
    std::memcpy(static_cast<void*>(&layout), reinterpret_cast<const uint8_t*>(object) + kScriptObjectHeaderSize,
                sizeof layout);
    return layout;
}

// Vector to script array: one new object of the class per record.
template <class Record, class Layout, class Convert>
ScriptObject* LayoutObjectArray(ScriptClass* klass, const Record* records, uint32_t count, int references,
                                Convert convert)
{
    // The array holds references, so its element size is that of a reference and not of the
    // layout.
    ScriptObject* array = NewScriptArray(klass, kScriptReferenceSize, count);
    // Testing array in the loop condition makes a failed allocation return null without converting
    // anything. If only one object cannot be created, NewLayoutObject gives null and that slot is
    // stored as null.
    for (uint32_t i = 0; i < count && array; ++i)
    {
        Layout layout;
        convert(records[i], layout);
        SetScriptArrayElementRef(array, i, NewLayoutObject(klass, layout, references));
    }
    return array;
}

// Script array to vector: empty for a null array; a null element raises,
// naming its index, before the caller changes anything.
template <class Record, class Layout, class Convert>
void RecordsFromScript(ScriptObject* array, DynamicArray<Record>& out, Convert convert)
{
    const uint32_t count = GetScriptArrayLength(array);
    // The vector is sized before the loop so that the converter writes into an existing,
    // initialised record at the same index as the script element.
    out.ResizeInitialized(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ScriptObject* element = GetScriptArrayElementRef(array, i);
        if (!element)
            RaiseScriptException("Element %u of the array is null.", i);
        // The element is copied out whole before conversion, so the converter works on a native
        // structure and never on managed memory. Since the records land in the caller's temporary
        // vector, a null at index 3 of 5 leaves the terrain's own list as it was.
        convert(ReadLayoutObject<Layout>(element), out[i]);
    }
}

// Rows come first, so a script indexes the result as [row, column]; callers pass the height as
// rows and the width as columns. The 4 is the element size in bytes of the core library's Single.
ScriptObject* NewFloatArray2D(int32_t rows, int32_t columns)
{
    return NewScriptArray2D(FindCoreLibraryClass("Single"), 4, uint32_t(rows), uint32_t(columns));
}

// ---- terrain constants ---------------------------------------------------------------------------

int32_t TerrainMaxDetailPatchesPerSide()
{
    // This and the four functions after it answer with fixed numbers and take no receiver, so a
    // script can ask for the limits without having a terrain. They only report: the setters here
    // do not compare their arguments with them.
    return 34816;
}
int32_t TerrainMaxSplatLayersPerPass()
{
    return 8;
}
int32_t TerrainMinTreeDistanceSteps()
{
    return 1000;
}
int32_t TerrainMaxTreeDistance()
{
    return 10000;
}
int32_t TerrainMaxAlphaMapResolution()
{
    return 2048;
}

// ---- terrain data: users and heightmap -----------------------------------------------------------

void DataCreate(ScriptObject* self)
{
    // The type info handed over decides which native class is built, and that is what makes the
    // static_cast in the callback valid. The callback passes the new asset's heightmap through
    // SetResolution(0), so its initial state comes from the same function that later resolution
    // changes use.
    ConstructNativeForScript(self, TerrainAsset::GetClassTypeInfo(), [](SceneObject& object)
                             { static_cast<TerrainAsset&>(object).GetHeightmap().SetResolution(0); });
}
uint8_t DataHasUser(ScriptObject* self, ScriptObject* entity)
{
    // Entity arguments go through GetNativeArgument and not GetNativeReceiver: only the object the
    // method is called on is treated as the receiver. AddUser and RemoveUser take their entity the
    // same way.
    return ScriptBoolResult(DataOf(self)->HasUser(GetNativeArgument<Entity>(entity)));
}
void DataAddUser(ScriptObject* self, ScriptObject* entity)
{
    DataOf(self)->AddUser(GetNativeArgument<Entity>(entity));
}
void DataRemoveUser(ScriptObject* self, ScriptObject* entity)
{
    DataOf(self)->RemoveUser(GetNativeArgument<Entity>(entity));
}
int32_t DataGetHeightmapWidth(ScriptObject* self)
{
    return DataOf(self)->GetHeightmap().GetSampleCountX();
}
int32_t DataGetHeightmapHeight(ScriptObject* self)
{
    return DataOf(self)->GetHeightmap().GetSampleCountZ();
}
void DataSetHeightmapResolution(ScriptObject* self, int32_t resolution)
{
    // The requested number is passed on as given. A script that wants to know beforehand what a
    // request turns into can ask DataGetAdjustedResolution, which changes nothing here and only
    // returns the heightmap's answer.
    DataOf(self)->GetHeightmap().SetResolution(resolution);
}
int32_t DataGetAdjustedResolution(ScriptObject* self, int32_t resolution)
{
    return DataOf(self)->GetHeightmap().GetAdjustedResolution(resolution);
}
void DataGetHeightmapScale(ScriptObject* self, Vector3* out)
{
    *out = DataOf(self)->GetHeightmap().GetScale();
}
void DataGetSize(ScriptObject* self, Vector3* out)
{
    *out = DataOf(self)->GetHeightmap().GetSize();
}
void DataSetSize(ScriptObject* self, const Vector3* size)
{
    DataOf(self)->GetHeightmap().SetSize(*size);
}
void DataGetBounds(ScriptObject* self, AABB* out)
{
    // The box is that of patch (0, 0) at the level given by GetLevels(), which stands for the
    // whole heightmap, so no walk over the samples is made here.
    const Heightmap& heightmap = DataOf(self)->GetHeightmap();
    *out = heightmap.GetPatchBounds(0, 0, heightmap.GetLevels());
}
float DataGetThickness(ScriptObject* self)
{
    return DataOf(self)->GetHeightmap().GetThickness();
}
void DataSetThickness(ScriptObject* self, float thickness)
{
    DataOf(self)->GetHeightmap().SetThickness(thickness);
}
float DataGetHeight(ScriptObject* self, int32_t i, int32_t j)
{
    return DataOf(self)->GetHeightmap().GetHeight(i, j);
}
float DataGetInterpolatedHeight(ScriptObject* self, float u, float v)
{
    return DataOf(self)->GetHeightmap().GetInterpolatedHeight(u, v);
}
ScriptObject* DataGetHeights(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const Heightmap& heightmap = DataOf(self)->GetHeightmap();
    // The rectangle is checked before the array is made, so bad values raise their own message and
    // never reach the unsigned casts in NewFloatArray2D.
    CheckRectangle(x, y, width, height, heightmap.GetSampleCountX(), heightmap.GetSampleCountZ(), "heights");
    // The native call fills width * height floats in one run, which fits the array's row-by-row
    // storage. A rectangle of width 3 and height 2 gives a [2, 3] array with 6 values. An empty
    // rectangle returns an empty array and skips the call.
    ScriptObject* array = NewFloatArray2D(height, width);
    if (float* values = ElementsOf<float>(array))
        heightmap.GetHeights(x, y, width, height, values);
    return array;
}
// The shared body of the immediate and the delayed setter. Both checks come before the write, so a
// refused call leaves the heightmap unchanged.
void SetHeights(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height, ScriptObject* values,
                bool delayed)
{
    TerrainAsset* data = DataOf(self);
    Heightmap& heightmap = data->GetHeightmap();
    CheckRectangle(x, y, width, height, heightmap.GetSampleCountX(), heightmap.GetSampleCountZ(), "heights");
    // Only the total number of elements is tested, not the shape of the script's array. An array
    // longer than needed is accepted, and its first width * height values are the ones meant for
    // the rectangle.
    CheckArrayHolds(values, int64_t(width) * height, "heights");
    heightmap.SetHeights(x, y, width, height, ElementsOf<float>(values), delayed);
    // Trees are fitted to the new ground straight after an immediate change. A delayed change
    // leaves them alone here, so a caller making many such edits does not pay for this step each
    // time; TerrainApplyDelayedHeightmapChanges is the separate call that applies them.
    if (!delayed)
        data->GetTreeData().SnapInstancesToHeightmap();
}
void DataSetHeights(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height, ScriptObject* values)
{
    SetHeights(self, x, y, width, height, values, false);
}
void DataSetHeightsDelayed(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height,
                           ScriptObject* values)
{
    SetHeights(self, x, y, width, height, values, true);
}
float DataGetSteepness(ScriptObject* self, float u, float v)
{
    return DataOf(self)->GetHeightmap().GetSteepness(u, v);
}
void DataGetInterpolatedNormal(ScriptObject* self, float u, float v, Vector3* out)
{
    *out = DataOf(self)->GetHeightmap().GetInterpolatedNormal(u, v);
}

// ---- terrain data: grass details -----------------------------------------------------------------

float DataGetWaveSpeed(ScriptObject* self)
{
    return DataOf(self)->GetDetailData().waveSpeed;
}
float DataGetWaveBend(ScriptObject* self)
{
    return DataOf(self)->GetDetailData().waveBend;
}
float DataGetWaveScale(ScriptObject* self)
{
    return DataOf(self)->GetDetailData().waveScale;
}
void DataGetWaveTint(ScriptObject* self, Color* out)
{
    *out = DataOf(self)->GetDetailData().waveTint;
}
void DataSetWaveTint(ScriptObject* self, const Color* tint)
{
    // Written straight into the field, with no setter of the detail data in between, so this call
    // itself triggers no further work.
    DataOf(self)->GetDetailData().waveTint = *tint;
}
int32_t DataGetDetailWidth(ScriptObject* self)
{
    const TerrainDetailData& details = DataOf(self)->GetDetailData();
    // The width is counted in samples and not in patches: 64 patches of 16 samples give 1024. It
    // is computed on each call, so it follows DataSetDetailResolution without being stored.
    return details.patchCount * details.patchSamples;
}
int32_t DataGetDetailSamplesPerPatch(ScriptObject* self)
{
    return DataOf(self)->GetDetailData().patchSamples;
}
void DataSetDetailResolution(ScriptObject* self, int32_t patchCount, int32_t patchSamples)
{
    DataOf(self)->GetDetailData().SetResolution(patchCount, patchSamples);
}
int32_t DataClearDetailDirtyFlags(ScriptObject* self)
{
    // The result is whatever the detail data reports from the clearing, so reading it also uses it
    // up; a second call cannot be relied on to give the same answer.
    return DataOf(self)->GetDetailData().ClearDirtyFlags();
}
void DataRefreshPrototypes(ScriptObject* self)
{
    TerrainAsset* data = DataOf(self);
    // Details and trees keep separate prototype lists, so both are refreshed to make one script
    // call cover the whole asset.
    data->GetDetailData().RefreshPrototypes();
    data->GetTreeData().RefreshPrototypeData();
}
ScriptObject* DataGetDetailPrototypes(ScriptObject* self)
{
    const TerrainDetailData& details = DataOf(self)->GetDetailData();
    // The class is looked up first, so a missing class raises before any object is made. The 2
    // passed below is the number of leading references in ScriptDetailPrototype.
    ScriptClass* klass = RequiredTableClass(&TerrainScriptClasses::detailPrototype, kDetailPrototypeScriptClass);
    return LayoutObjectArray<DetailKind, ScriptDetailPrototype>(klass, details.prototypes.data(),
                                                                details.prototypes.size(), 2,
                                                                &DetailPrototypeToScript);
}
void DataSetDetailPrototypes(ScriptObject* self, ScriptObject* array)
{
    TerrainDetailData& details = DataOf(self)->GetDetailData();
    // The script objects are converted into a temporary list before SetPrototypes is reached, so a
    // null element raises while the present prototypes are still in place. A null array counts as
    // an empty list and is passed on as such.
    DynamicArray<DetailKind> kinds{MemoryCategory::Temporary};
    RecordsFromScript<DetailKind, ScriptDetailPrototype>(array, kinds, &DetailPrototypeFromScript);
    details.SetPrototypes(kinds.data(), kinds.size());
}
ScriptObject* DataGetSupportedLayers(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const TerrainDetailData& details = DataOf(self)->GetDetailData();
    // Asks twice: with a null target the call only returns how many layers there are, and the
    // second call writes their indices. Both must get the same rectangle, since the array is sized
    // by the first answer. A count of 3 makes a three-element array, and a count of zero or less
    // makes an empty one and skips the second call.
    const int32_t count = details.GetSupportedLayers(x, y, width, height, nullptr);
    ScriptObject* array = NewScriptArray(FindCoreLibraryClass("Int32"), 4, uint32_t(count > 0 ? count : 0));
    if (int32_t* layers = ElementsOf<int32_t>(array))
        details.GetSupportedLayers(x, y, width, height, layers);
    return array;
}
ScriptObject* DataGetDetailLayer(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height,
                                 int32_t prototype)
{
    const TerrainDetailData& details = DataOf(self)->GetDetailData();
    // The size must be tested before the casts below: a width of -1 would become 4294967295 as an
    // unsigned array dimension. Zero is allowed and gives an empty array.
    if (width < 0 || height < 0)
        RaiseArgumentException("The detail layer's size (%d x %d) is negative.", width, height);
    ScriptObject* array =
        NewScriptArray2D(FindCoreLibraryClass("Int32"), 4, uint32_t(height), uint32_t(width));
    if (int32_t* densities = ElementsOf<int32_t>(array))
        details.GetDetailLayer(x, y, width, height, prototype, densities);
    return array;
}
void DataSetDetailLayer(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height, int32_t prototype,
                        ScriptObject* values)
{
    TerrainDetailData& details = DataOf(self)->GetDetailData();
    if (width < 0 || height < 0)
        RaiseArgumentException("The detail layer's size (%d x %d) is negative.", width, height);
    // The product is made in 64 bits from sizes already known not to be negative, so the needed
    // count is exact. As with heights, only the total is compared, not the shape.
    CheckArrayHolds(values, int64_t(width) * height, "detail layer");
    details.SetDetailLayer(x, y, width, height, prototype, ElementsOf<int32_t>(values));
}
void DataRemoveDetailPrototype(ScriptObject* self, int32_t)
{
    TerrainAsset* data = DataOf(self);
    // The prototype index is ignored and the list stays as it is; the call only logs. The line
    // reported is a named constant and not __LINE__, so it does not move when this source is
    // edited. The asset and its id go along to tie the message to the object.
    LogMessage("Removing a single detail prototype is not supported; set the prototype list instead", 0, __FILE__,
               kDetailPrototypeRemovalLine, 1, data, data->GetInstanceId());
}

// ---- terrain data: trees -------------------------------------------------------------------------

ScriptObject* DataGetTreeInstances(ScriptObject* self)
{
    const TerrainTreeData& trees = DataOf(self)->GetTreeData();
    ScriptClass* klass = RequiredTableClass(&TerrainScriptClasses::treeInstance, kTreeInstanceScriptClass);
    // Tree instances are plain values, so the whole list becomes one value array in a single step,
    // without an object per tree as prototypes need. The script receives its own array; changing
    // an element there has no effect until it is passed to a setter.
    return NewScriptValueArray(klass, kPlacedTreeSize, trees.instances.data(), trees.instances.size());
}
// Shared by the single-tree getter and setter. The sign is tested before the cast, after which the
// index can be compared with the unsigned size. With 10 instances, 0 to 9 pass while -1 and 10
// raise; an empty list refuses every index.
void CheckTreeIndex(const TerrainTreeData& trees, int32_t index)
{
    if (index < 0 || uint32_t(index) >= trees.instances.size())
        RaiseOutOfRange("Tree instance %d is outside the %u instances.", index, trees.instances.size());
}
void DataGetTreeInstance(ScriptObject* self, int32_t index, PlacedTree* out)
{
    const TerrainTreeData& trees = DataOf(self)->GetTreeData();
    CheckTreeIndex(trees, index);
    *out = trees.instances[uint32_t(index)];
}
void DataSetTreeInstance(ScriptObject* self, int32_t index, const PlacedTree* instance)
{
    TerrainTreeData& trees = DataOf(self)->GetTreeData();
    CheckTreeIndex(trees, index);
    const PlacedTree& stored = trees.instances[uint32_t(index)];
    // Only the other fields of a stored tree may change through this call. Position is compared
    // exactly, so the script should read the tree, edit that copy and write it back; if the stored
    // tree has moved in between, the old copy is refused. Changing the prototype or position takes
    // a removal and an addition, or replacing the whole list.
    if (instance->prototypeIndex != stored.prototypeIndex)
        RaiseArgumentException("A tree instance's prototype cannot be changed.");
    if (instance->position.x != stored.position.x || instance->position.y != stored.position.y ||
        instance->position.z != stored.position.z)
        RaiseArgumentException("A tree instance's position cannot be changed.");
    trees.SetInstance(index, *instance);
}
int32_t DataGetTreeInstanceCount(ScriptObject* self)
{
    return int32_t(DataOf(self)->GetTreeData().instances.size());
}
void DataSetTreeInstances(ScriptObject* self, ScriptObject* array)
{
    TerrainTreeData& trees = DataOf(self)->GetTreeData();
    // A null array raises here, unlike in the prototype and layer setters, where null means an
    // empty list. The test stands before the resize so that the present trees survive a refused
    // call.
    RaiseIfNullArgument(array);
    const uint32_t count = GetScriptArrayLength(array);
    trees.instances.ResizeInitialized(count);
    // With no elements there is no element 0 whose address could be taken, so the copy is skipped
    // and the list is simply left empty. Otherwise the trees are copied as one block: 3 trees are
    // 120 bytes.
    if (count)
        std::memcpy(static_cast<void*>(trees.instances.data()), ScriptArrayElementAddress(array, 0, kPlacedTreeSize),
                    size_t(count) * sizeof(PlacedTree));
    // The block copy takes over whatever the script wrote, prototype indices included, without
    // looking at single trees. Validation therefore has to follow the copy, and it must run for an
    // empty list too so that the change is announced.
    trees.ValidateAndNotify();
}
ScriptObject* DataGetTreePrototypes(ScriptObject* self)
{
    const TerrainTreeData& trees = DataOf(self)->GetTreeData();
    // A tree prototype has one leading reference, hence the 1 below, where details and splat
    // layers have 2. The lambdas here and in the setter adapt converters that return their result
    // to the form the templates expect, which fills an out parameter.
    ScriptClass* klass = RequiredTableClass(&TerrainScriptClasses::treePrototype, kTreePrototypeScriptClass);
    return LayoutObjectArray<TreeKind, ScriptTreeKind>(
        klass, trees.prototypes.data(), trees.prototypes.size(), 1,
        [](const TreeKind& kind, ScriptTreeKind& out) { out = TreeKindToScript(kind); });
}
void DataSetTreePrototypes(ScriptObject* self, ScriptObject* array)
{
    TerrainTreeData& trees = DataOf(self)->GetTreeData();
    DynamicArray<TreeKind> kinds{MemoryCategory::Temporary};
    RecordsFromScript<TreeKind, ScriptTreeKind>(
        array, kinds, [](const ScriptTreeKind& value, TreeKind& out) { out = TreeKindFromScript(value); });
    // Reached only when each element has been converted, so the old prototypes are replaced as a
    // whole or not at all.
    trees.SetPrototypes(kinds);
}
void DataRemoveTreePrototype(ScriptObject* self, int32_t)
{
    // The index is not used: single removal is not offered for trees either, and the tree data
    // writes its own message.
    DataOf(self)->GetTreeData().LogUnsupportedOperation();
}
void DataSnapTrees(ScriptObject* self)
{
    DataOf(self)->GetTreeData().SnapInstancesToHeightmap();
}
uint8_t DataHasIgnoredPrefabScale(ScriptObject* self)
{
    return ScriptBoolResult(DataOf(self)->GetTreeData().HasIgnoredPrefabScale());
}
void DataAddTree(ScriptObject* self, const PlacedTree* instance)
{
    DataOf(self)->GetTreeData().AddInstance(*instance);
}
int32_t DataRemoveTrees(ScriptObject* self, const Vector2* position, float radius, int32_t prototype)
{
    // Gives the script the tree data's own result, while TerrainRemoveTrees on the component
    // reduces its answer to 0 or 1.
    return DataOf(self)->GetTreeData().RemoveInstancesInRadius(position->x, position->y, radius, prototype);
}

// ---- terrain data: splat layers and alpha maps ---------------------------------------------------

int32_t DataGetSplatLayerCount(ScriptObject* self)
{
    return int32_t(DataOf(self)->GetSplatData().layers.size());
}
ScriptObject* DataGetAlphaMaps(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height)
{
    TerrainSplatData& splat = DataOf(self)->GetSplatData();
    // Negative sizes must be stopped before the unsigned casts below, where -1 would ask for
    // 4294967295 rows.
    if (x < 0 || y < 0 || width < 0 || height < 0)
        RaiseArgumentException("The alpha map rectangle (%d, %d, %d, %d) has a negative value.", x, y, width,
                               height);
    const uint32_t layers = splat.layers.size();
    // The dimensions are [row, column, layer], so the weights of one sample lie next to each
    // other. A 2 x 2 rectangle with 5 layers holds 20 floats. Without layers the last dimension is
    // 0, the array is empty and the read is skipped.
    ScriptObject* array =
        NewScriptArray3D(FindCoreLibraryClass("Single"), 4, uint32_t(height), uint32_t(width), layers);
    if (float* values = ElementsOf<float>(array))
        splat.GetAlphaMaps(x, y, width, height, values);
    return array;
}
int32_t DataGetAlphaMapResolution(ScriptObject* self)
{
    return DataOf(self)->GetSplatData().alphaMapResolution;
}
void DataSetAlphaMapResolution(ScriptObject* self, int32_t resolution)
{
    DataOf(self)->GetSplatData().SetAlphaMapResolution(resolution);
}
void DataSetBaseMapResolution(ScriptObject* self, int32_t resolution)
{
    DataOf(self)->GetSplatData().SetBaseMapResolution(resolution);
}
void DataSetAlphaMaps(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height, ScriptObject* values)
{
    TerrainSplatData& splat = DataOf(self)->GetSplatData();
    const int32_t resolution = splat.alphaMapResolution;
    // The alpha map is square, so the one resolution bounds both directions. The getter above only
    // refuses negative values, while writing also requires the rectangle to end inside the map.
    CheckRectangle(x, y, width, height, resolution, resolution, "alpha map");
    // The layer count is part of the needed length: 16 x 16 samples with 4 layers need 1024
    // floats. A script that kept an array from before a layer was added is refused here.
    CheckArrayHolds(values, int64_t(width) * height * int64_t(splat.layers.size()), "alpha map");
    splat.SetAlphaMaps(x, y, width, height, ElementsOf<float>(values));
}
void DataRegenerateBaseMaps(ScriptObject* self)
{
    // Works together with DataSetSplatDirty: the flag says that the base maps are out of date, and
    // this call does the rebuilding only when it is set. A script that wants a rebuild without
    // other changes sets the flag first.
    DataOf(self)->GetSplatData().RegenerateIfDirty();
}
void DataSetSplatDirty(ScriptObject* self, uint8_t dirty)
{
    // Any non-zero byte is stored as 1, so code comparing the flag with 1 also works. Passing zero
    // withdraws a pending rebuild.
    DataOf(self)->GetSplatData().dirty = dirty ? 1 : 0;
}
ScriptObject* DataGetAlphaTexture(ScriptObject* self, int32_t index)
{
    const TerrainSplatData& splat = DataOf(self)->GetSplatData();
    // The limit is the number of alpha textures, not of splat layers; the two are separate counts
    // and must not be swapped.
    if (index < 0 || index >= splat.GetAlphaTextureCount())
        RaiseOutOfRange("Alpha texture %d is outside the %d alpha textures.", index, splat.GetAlphaTextureCount());
    // The texture itself is wrapped for the script, not a copy of its pixels, in contrast to
    // DataGetAlphaMaps.
    return ScriptObjectResult(splat.GetAlphaTexture(index));
}
int32_t DataGetAlphaTextureCount(ScriptObject* self)
{
    return DataOf(self)->GetSplatData().GetAlphaTextureCount();
}
ScriptObject* DataGetSplatLayers(ScriptObject* self)
{
    const TerrainSplatData& splat = DataOf(self)->GetSplatData();
    ScriptClass* klass = RequiredTableClass(&TerrainScriptClasses::splatLayer, kSplatLayerScriptClass);
    return LayoutObjectArray<SplatLayer, ScriptSplatLayer>(klass, splat.layers.data(), splat.layers.size(), 2,
                                                           &SplatLayer::ToScript);
}
void DataSetSplatLayers(ScriptObject* self, ScriptObject* array)
{
    TerrainSplatData& splat = DataOf(self)->GetSplatData();
    DynamicArray<SplatLayer> layers{MemoryCategory::Temporary};
    RecordsFromScript<SplatLayer, ScriptSplatLayer>(array, layers, &SplatLayer::FromScript);
    // The new list is complete before the splat data sees it. Since the alpha map arrays have one
    // value per layer, scripts must size them again after a call that changes the number of
    // layers.
    splat.SetSplatLayers(layers);
}

// ---- terrain component ---------------------------------------------------------------------------

ScriptObject* TerrainGetData(ScriptObject* self)
{
    // The component refers to its data by instance id and not by pointer, so the object is looked
    // up at each call. The material template below is handled in the same way.
    return ScriptObjectResultById(TerrainOf(self)->GetTerrainDataId());
}
void TerrainSetData(ScriptObject* self, ScriptObject* data)
{
    TerrainOf(self)->SetTerrainData(GetArgumentInstanceId(data));
}
ScriptObject* TerrainGetMaterialTemplate(ScriptObject* self)
{
    return ScriptObjectResultById(TerrainOf(self)->GetMaterialTemplate());
}
void TerrainSetMaterialTemplate(ScriptObject* self, ScriptObject* material)
{
    TerrainOf(self)->SetMaterialTemplate(GetArgumentInstanceId(material));
}
void TerrainSetMaterialType(ScriptObject* self, int32_t type)
{
    TerrainOf(self)->SetMaterialType(type);
}
void TerrainGetLegacySpecular(ScriptObject* self, Color* out)
{
    // Stored as one byte per channel, so reading divides by 255: a stored 51 gives 0.2. A colour
    // set by a script therefore comes back as multiples of 1/255 and may differ slightly from what
    // was set.
    const PackedColor stored = TerrainOf(self)->legacySpecular;
    *out = Color(stored.r / 255.0f, stored.g / 255.0f, stored.b / 255.0f, stored.a / 255.0f);
}
void TerrainSetLegacySpecular(ScriptObject* self, const Color* color)
{
    Terrain* terrain = TerrainOf(self);
    terrain->SetLegacySpecular(PackedColor(uint8_t(FloatToByte(color->r)), uint8_t(FloatToByte(color->g)),
                                           uint8_t(FloatToByte(color->b)), uint8_t(FloatToByte(color->a))));
}
void TerrainSetLegacyShininess(ScriptObject* self, float value)
{
    TerrainOf(self)->SetLegacyShininess(value);
}
void TerrainSetDetailDensity(ScriptObject* self, float value)
{
    TerrainOf(self)->SetDetailObjectDensity(value);
}
// Both lightmap indices are kept as 16-bit numbers with one value set aside for no lightmap.
// Scripts see that value as -1, and any other is widened unchanged, so 3 stays 3.
int32_t LightmapIndexResult(uint16_t stored)
{
    return stored == kNoTerrainLightmap ? -1 : int32_t(stored);
}
int32_t TerrainGetLightmapIndex(ScriptObject* self)
{
    return LightmapIndexResult(TerrainOf(self)->lightmapIndex);
}
int32_t TerrainGetDynamicLightmapIndex(ScriptObject* self)
{
    return LightmapIndexResult(TerrainOf(self)->dynamicLightmapIndex);
}
void TerrainSetLightmapIndex(ScriptObject* self, int32_t value)
{
    // The second argument selects the slot: 0 for the lightmap and 1 for the dynamic one. The
    // scale and offset setters below use the same numbers, and the getters read the matching
    // fields directly.
    TerrainOf(self)->SetLightmapIndex(value, 0);
}
void TerrainSetDynamicLightmapIndex(ScriptObject* self, int32_t value)
{
    TerrainOf(self)->SetLightmapIndex(value, 1);
}
void TerrainGetLightmapScaleOffset(ScriptObject* self, Vector4* out)
{
    *out = TerrainOf(self)->lightmapScaleOffset;
}
void TerrainGetDynamicLightmapScaleOffset(ScriptObject* self, Vector4* out)
{
    *out = TerrainOf(self)->dynamicLightmapScaleOffset;
}
void TerrainSetLightmapScaleOffset(ScriptObject* self, const Vector4* value)
{
    TerrainOf(self)->SetLightmapScaleOffset(*value, 0);
}
void TerrainSetDynamicLightmapScaleOffset(ScriptObject* self, const Vector4* value)
{
    TerrainOf(self)->SetLightmapScaleOffset(*value, 1);
}
float TerrainGetTreeLodBias(ScriptObject* self)
{
    return TerrainOf(self)->treeLodBiasMultiplier;
}
void TerrainSetTreeLodBias(ScriptObject* self, float value)
{
    Terrain* terrain = TerrainOf(self);
    // Zero and negative multipliers are replaced and not refused: -1 logs the message and stores
    // kDefaultTreeLodBiasMultiplier, while 0.5 is stored as it is. The script gets no exception
    // and finds the default when it reads the property back.
    if (value <= 0.0f)
    {
        LogMessage("The tree LOD bias multiplier must be above zero; the default is used", 0, __FILE__,
                   kTreeLodBiasWarningLine, 0x200, terrain, terrain->GetInstanceId());
        value = kDefaultTreeLodBiasMultiplier;
    }
    terrain->SetTreeLodBiasMultiplier(value);
}
uint8_t TerrainGetCollectDetailPatches(ScriptObject* self)
{
    return ScriptBoolResult(TerrainOf(self)->collectDetailPatches != 0);
}
void TerrainSetCollectDetailPatches(ScriptObject* self, uint8_t value)
{
    // The byte from the script is reduced to 0 or 1, so a value such as 2 is stored as 1. The
    // other switches of the component are written in the same way.
    TerrainOf(self)->collectDetailPatches = value ? 1 : 0;
}
int32_t TerrainGetDrawFlags(ScriptObject* self)
{
    return TerrainOf(self)->drawFlags;
}
void TerrainSetDrawFlags(ScriptObject* self, int32_t flags)
{
    // The flag bits are stored whole and unchecked, and the getter returns exactly this number. To
    // change one bit, a script has to read the flags, alter them and write them all back.
    TerrainOf(self)->drawFlags = flags;
}
void TerrainSetTreeCrossFadeLength(ScriptObject* self, float value)
{
    // This and the next few setters write the field and nothing more, with no range check and no
    // call into the terrain. Logic that must run on a change belongs in a Terrain setter, as with
    // SetTreeLodBiasMultiplier.
    TerrainOf(self)->treeCrossFadeLength = value;
}
void TerrainSetMostMeshTrees(ScriptObject* self, int32_t value)
{
    TerrainOf(self)->treeMaximumFullLodCount = value;
}
void TerrainSetHeightmapPixelError(ScriptObject* self, float value)
{
    TerrainOf(self)->heightmapPixelError = value;
}
void TerrainSetBaseMapDistance(ScriptObject* self, float value)
{
    TerrainOf(self)->basemapDistance = value;
}
void TerrainSetCastShadows(ScriptObject* self, uint8_t value)
{
    TerrainOf(self)->castShadows = value ? 1 : 0;
}
uint8_t TerrainGetDrawHeightmap(ScriptObject* self)
{
    return ScriptBoolResult(TerrainOf(self)->drawHeightmap != 0);
}
void TerrainSetDrawHeightmap(ScriptObject* self, uint8_t value)
{
    TerrainOf(self)->drawHeightmap = value ? 1 : 0;
}
void TerrainSetDrawTreesAndFoliage(ScriptObject* self, uint8_t value)
{
    TerrainOf(self)->drawTreesAndFoliage = value ? 1 : 0;
}
float TerrainSampleHeight(ScriptObject* self, const Vector3* position)
{
    return TerrainOf(self)->SampleHeight(*position);
}
void TerrainGetPosition(ScriptObject* self, Vector3* out)
{
    *out = TerrainOf(self)->GetWorldPosition();
}
void TerrainGetReflectionProbes(ScriptObject* self, ScriptObject* list)
{
    Terrain* terrain = TerrainOf(self);
    ScriptClass* entryClass = FindEngineScriptClass(kProbeBlendEntryClassName);
    // Both tests come before any probe is looked for, so a refused call leaves the script's list
    // as it was. The receiver is resolved earlier still, so a bad receiver is reported before a
    // null list.
    if (!list)
        RaiseArgumentNull("result");
    if (!entryClass)
        RaiseInvalidOperation("The engine assembly has no probe blend entry structure.");
    AABB bounds;
    terrain->GetWorldBounds(bounds);
    DynamicArray<ProbeWeight> entries{MemoryCategory::Temporary};
    // Without a probe manager the entries stay empty, and the store below still runs with a count
    // of 0, so the script's list is handled the same way whether or not probes exist.
    if (EnvironmentProbeManager* manager = GetEnvironmentProbeManager())
        manager->GetProbesAffectingBounds(bounds, terrain->GetTransformComponent(), terrain->reflectionProbeUsage,
                                          entries);
    StoreProbeBlendEntries(list, entryClass, entries.data(), entries.size());
}
void TerrainApplyDelayedHeightmapChanges(ScriptObject* self)
{
    TerrainOf(self)->ApplyDelayedHeightmapChanges();
}
uint8_t TerrainAddTree(ScriptObject* self, const PlacedTree* instance)
{
    return ScriptBoolResult(TerrainOf(self)->AddTreeInstance(*instance));
}
int32_t TerrainRemoveTrees(ScriptObject* self, const Vector2* position, float radius, int32_t prototype)
{
    // The script side expects a number, so the answer is reduced to 1 when the terrain reports a
    // removal and to 0 otherwise. It is not the number of trees removed.
    return TerrainOf(self)->RemoveTreeInstances(*position, radius, prototype) ? 1 : 0;
}
void TerrainSetNeighbours(ScriptObject* self, ScriptObject* left, ScriptObject* top, ScriptObject* right,
                          ScriptObject* bottom)
{
    // The order is left, top, right, bottom, both from the script and into the terrain. All four
    // are of the same type, so the compiler would not notice two swapped arguments. Only this
    // terrain is called; the neighbours are not told here.
    TerrainOf(self)->SetNeighbours(GetNativeArgument<Terrain>(left), GetNativeArgument<Terrain>(top),
                                   GetNativeArgument<Terrain>(right), GetNativeArgument<Terrain>(bottom));
}
int32_t TerrainReleaseRenderers(ScriptObject* self)
{
    Terrain* terrain = TerrainOf(self);
    // The count has to be read before the renderers are destroyed, because it reports how many
    // camera records there were at the time of the call.
    const int32_t count = int32_t(terrain->GetCameraRecords().size());
    terrain->DestroyCameraRenderers();
    return count;
}
void TerrainSetPropertyBlock(ScriptObject* self, ScriptObject* block)
{
    TerrainOf(self)->SetPropertyBlock(GetNativeArgument<ParameterSheet>(block));
}
void TerrainGetPropertyBlock(ScriptObject* self, ScriptObject* block)
{
    Terrain* terrain = TerrainOf(self);
    // The block is the output here: the terrain fills the sheet of the block the script passes in,
    // and no new block is made. The script must therefore supply one to be written to.
    terrain->GetPropertyBlock(*PropertyBlockSheetOf(block));
}
// Kept for scripts written against an older interface: it has no effect.
void IgnoredTerrainSetting(InstanceId)
{
}
int32_t TerrainSetObsoleteReference(ScriptObject* self, ScriptObject* object)
{
    // The result is not needed; the call stays so that the receiver is resolved as in the other
    // methods, even though nothing on the terrain changes.
    TerrainOf(self);
    const InstanceId id = GetArgumentInstanceId(object);
    IgnoredTerrainSetting(id);
    // The return value is the id of the object passed in and does not show that anything was
    // stored.
    return int32_t(id);
}

// ---- wind driver ---------------------------------------------------------------------------------

ScriptObject* WindDriverGetRetiredValue(ScriptObject* self)
{
    // Resolves the receiver although its result is unused, so that this method treats a bad one
    // like its neighbours do; the answer is null for each driver.
    GetNativeReceiver<RendererWindDriver>(self);
    return nullptr;
}
uint8_t WindDriverHasWindParameters(ScriptObject* self)
{
    const RendererWindDriver* driver = GetNativeReceiver<RendererWindDriver>(self);
    // The reference is resolved to an object before the test, so the answer depends on the
    // parameters object being found and not merely on a reference having been set.
    return ScriptBoolResult(ObjectRef::Get(driver->GetWindParameters()) != nullptr);
}

// ---- terrain module ------------------------------------------------------------------------------

ScriptObject* ModuleGetActiveTerrain()
{
    TerrainModuleInterface* module = GetTerrainModule();
    // No terrain module is an ordinary case: the script gets null, not an exception.
    return module ? ScriptObjectResult(module->GetFirstActiveTerrain()) : nullptr;
}
ScriptObject* ModuleGetActiveTerrains()
{
    TerrainModuleInterface* module = GetTerrainModule();
    // A missing module or list leaves the vector empty, so the script gets an empty array where
    // ModuleGetActiveTerrain would give null. Scripts can loop over the result without testing it.
    const ActiveTerrainList* list = module ? module->GetActiveTerrains() : nullptr;
    DynamicArray<SceneObject*> terrains{MemoryCategory::Temporary};
    // Each pointer is converted from Terrain* to SceneObject* as it is added, since the wrapper
    // array is made from base-class pointers. Copying the list as raw memory would skip that
    // conversion.
    if (list)
        list->ForEach([&](Terrain* terrain) { terrains.PushBack(terrain); });
    ScriptClass* klass = RequiredTableClass(&TerrainScriptClasses::terrain, kTerrainScriptClass);
    return NewScriptWrapperArray(klass, terrains.data(), terrains.size());
}
ScriptObject* ModuleCreateTerrainEntity(ScriptObject* data)
{
    TerrainModuleInterface* module = GetTerrainModule();
    if (!module)
        return nullptr;
    // The argument is taken as a general SceneObject, so this function does not itself require it
    // to be a TerrainAsset; what to do with it is left to the module.
    return ScriptObjectResult(module->CreateTerrainEntity(GetNativeArgument<SceneObject>(data)));
}

// Adjacent string literals are joined by the compiler, so these prefixes turn each short entry
// below into a full "class::method" name. They are undefined after the tables so that such general
// names do not reach further.
#define TERRAIN_DATA "GannetCore.TerrainAsset::"
#define TERRAIN "GannetCore.Terrain::"

// Entry i names the script method served by entry i of kDataFunctions, so a new binding goes into
// both tables at the same position. Names do not always resemble their functions:
// "SetBaseMapDirty" belongs to DataSetSplatDirty and "get_alphamapLayers" to
// DataGetSplatLayerCount. The entries starting with INTERNAL_ pass vectors, colours, boxes or
// trees by pointer.
const char* const kDataNames[] = {
    TERRAIN_DATA "get_maxDetailPatchesPerSide",
    TERRAIN_DATA "get_maxSplatLayersPerPass",
    TERRAIN_DATA "get_minTreeDistanceSteps",
    TERRAIN_DATA "get_maxTreeDistance",
    TERRAIN_DATA "get_maxAlphaMapResolution",
    TERRAIN_DATA "Internal_Create",
    TERRAIN_DATA "HasUser",
    TERRAIN_DATA "AddUser",
    TERRAIN_DATA "RemoveUser",
    TERRAIN_DATA "get_heightmapWidth",
    TERRAIN_DATA "get_heightmapHeight",
    TERRAIN_DATA "Internal_SetHeightmapResolution",
    TERRAIN_DATA "GetAdjustedResolution",
    TERRAIN_DATA "INTERNAL_get_heightmapScale",
    TERRAIN_DATA "INTERNAL_get_size",
    TERRAIN_DATA "INTERNAL_set_size",
    TERRAIN_DATA "INTERNAL_get_bounds",
    TERRAIN_DATA "get_thickness",
    TERRAIN_DATA "set_thickness",
    TERRAIN_DATA "GetHeight",
    TERRAIN_DATA "GetInterpolatedHeight",
    TERRAIN_DATA "GetHeights",
    TERRAIN_DATA "Internal_SetHeights",
    TERRAIN_DATA "Internal_SetHeightsDelayed",
    TERRAIN_DATA "GetSteepness",
    TERRAIN_DATA "INTERNAL_GetInterpolatedNormal",
    TERRAIN_DATA "get_wavingGrassSpeed",
    TERRAIN_DATA "get_wavingGrassBend",
    TERRAIN_DATA "get_wavingGrassScale",
    TERRAIN_DATA "INTERNAL_get_wavingGrassTint",
    TERRAIN_DATA "INTERNAL_set_wavingGrassTint",
    TERRAIN_DATA "get_detailWidth",
    TERRAIN_DATA "get_detailSamplesPerPatch",
    TERRAIN_DATA "SetDetailResolution",
    TERRAIN_DATA "ClearDetailDirtyFlags",
    TERRAIN_DATA "RefreshPrototypes",
    TERRAIN_DATA "get_detailPrototypes",
    TERRAIN_DATA "set_detailPrototypes",
    TERRAIN_DATA "GetSupportedLayers",
    TERRAIN_DATA "GetDetailLayer",
    TERRAIN_DATA "Internal_SetDetailLayer",
    TERRAIN_DATA "RemoveDetailPrototype",
    TERRAIN_DATA "get_treeInstances",
    TERRAIN_DATA "INTERNAL_GetTreeInstance",
    TERRAIN_DATA "INTERNAL_SetTreeInstance",
    TERRAIN_DATA "get_treeInstanceCount",
    TERRAIN_DATA "set_treeInstances",
    TERRAIN_DATA "get_treePrototypes",
    TERRAIN_DATA "set_treePrototypes",
    TERRAIN_DATA "RemoveTreePrototype",
    TERRAIN_DATA "SnapTrees",
    TERRAIN_DATA "HasIgnoredPrefabScale",
    TERRAIN_DATA "INTERNAL_AddTree",
    TERRAIN_DATA "INTERNAL_RemoveTrees",
    TERRAIN_DATA "get_alphamapLayers",
    TERRAIN_DATA "GetAlphamaps",
    TERRAIN_DATA "get_alphamapResolution",
    TERRAIN_DATA "set_alphamapResolution",
    TERRAIN_DATA "set_baseMapResolution",
    TERRAIN_DATA "Internal_SetAlphamaps",
    TERRAIN_DATA "RegenerateBaseMaps",
    TERRAIN_DATA "SetBaseMapDirty",
    TERRAIN_DATA "GetAlphamapTexture",
    TERRAIN_DATA "get_alphamapTextureCount",
    TERRAIN_DATA "get_splatLayers",
    TERRAIN_DATA "set_splatLayers",
    nullptr,
};
// The entries are untyped pointers, so a function put in the wrong row still compiles and would be
// called with another method's arguments. The closing null matches the one in the name table and
// must stay last.
const void* const kDataFunctions[] = {
    ScriptNativeMethod<&TerrainMaxDetailPatchesPerSide>(),
    ScriptNativeMethod<&TerrainMaxSplatLayersPerPass>(),
    ScriptNativeMethod<&TerrainMinTreeDistanceSteps>(),
    ScriptNativeMethod<&TerrainMaxTreeDistance>(),
    ScriptNativeMethod<&TerrainMaxAlphaMapResolution>(),
    ScriptNativeMethod<&DataCreate>(),
    ScriptNativeMethod<&DataHasUser>(),
    ScriptNativeMethod<&DataAddUser>(),
    ScriptNativeMethod<&DataRemoveUser>(),
    ScriptNativeMethod<&DataGetHeightmapWidth>(),
    ScriptNativeMethod<&DataGetHeightmapHeight>(),
    ScriptNativeMethod<&DataSetHeightmapResolution>(),
    ScriptNativeMethod<&DataGetAdjustedResolution>(),
    ScriptNativeMethod<&DataGetHeightmapScale>(),
    ScriptNativeMethod<&DataGetSize>(),
    ScriptNativeMethod<&DataSetSize>(),
    ScriptNativeMethod<&DataGetBounds>(),
    ScriptNativeMethod<&DataGetThickness>(),
    ScriptNativeMethod<&DataSetThickness>(),
    ScriptNativeMethod<&DataGetHeight>(),
    ScriptNativeMethod<&DataGetInterpolatedHeight>(),
    ScriptNativeMethod<&DataGetHeights>(),
    ScriptNativeMethod<&DataSetHeights>(),
    ScriptNativeMethod<&DataSetHeightsDelayed>(),
    ScriptNativeMethod<&DataGetSteepness>(),
    ScriptNativeMethod<&DataGetInterpolatedNormal>(),
    ScriptNativeMethod<&DataGetWaveSpeed>(),
    ScriptNativeMethod<&DataGetWaveBend>(),
    ScriptNativeMethod<&DataGetWaveScale>(),
    ScriptNativeMethod<&DataGetWaveTint>(),
    ScriptNativeMethod<&DataSetWaveTint>(),
    ScriptNativeMethod<&DataGetDetailWidth>(),
    ScriptNativeMethod<&DataGetDetailSamplesPerPatch>(),
    ScriptNativeMethod<&DataSetDetailResolution>(),
    ScriptNativeMethod<&DataClearDetailDirtyFlags>(),
    ScriptNativeMethod<&DataRefreshPrototypes>(),
    ScriptNativeMethod<&DataGetDetailPrototypes>(),
    ScriptNativeMethod<&DataSetDetailPrototypes>(),
    ScriptNativeMethod<&DataGetSupportedLayers>(),
    ScriptNativeMethod<&DataGetDetailLayer>(),
    ScriptNativeMethod<&DataSetDetailLayer>(),
    ScriptNativeMethod<&DataRemoveDetailPrototype>(),
    ScriptNativeMethod<&DataGetTreeInstances>(),
    ScriptNativeMethod<&DataGetTreeInstance>(),
    ScriptNativeMethod<&DataSetTreeInstance>(),
    ScriptNativeMethod<&DataGetTreeInstanceCount>(),
    ScriptNativeMethod<&DataSetTreeInstances>(),
    ScriptNativeMethod<&DataGetTreePrototypes>(),
    ScriptNativeMethod<&DataSetTreePrototypes>(),
    ScriptNativeMethod<&DataRemoveTreePrototype>(),
    ScriptNativeMethod<&DataSnapTrees>(),
    ScriptNativeMethod<&DataHasIgnoredPrefabScale>(),
    ScriptNativeMethod<&DataAddTree>(),
    ScriptNativeMethod<&DataRemoveTrees>(),
    ScriptNativeMethod<&DataGetSplatLayerCount>(),
    ScriptNativeMethod<&DataGetAlphaMaps>(),
    ScriptNativeMethod<&DataGetAlphaMapResolution>(),
    ScriptNativeMethod<&DataSetAlphaMapResolution>(),
    ScriptNativeMethod<&DataSetBaseMapResolution>(),
    ScriptNativeMethod<&DataSetAlphaMaps>(),
    ScriptNativeMethod<&DataRegenerateBaseMaps>(),
    ScriptNativeMethod<&DataSetSplatDirty>(),
    ScriptNativeMethod<&DataGetAlphaTexture>(),
    ScriptNativeMethod<&DataGetAlphaTextureCount>(),
    ScriptNativeMethod<&DataGetSplatLayers>(),
    ScriptNativeMethod<&DataSetSplatLayers>(),
    nullptr,
};
// The limit counts bindings, and the 1 added leaves room for the closing null.
static_assert(sizeof kDataNames / sizeof kDataNames[0] <= kTerrainDataBindingLimit + 1);
// Both tables hold pointers of one size, so equal sizes mean equal numbers of entries. This
// catches a row added on one side only, but not two rows in a different order.
static_assert(sizeof kDataNames == sizeof kDataFunctions, "parallel tables");

// Holds the component's methods, then the three module calls and the two wind driver methods, in
// the same order as kComponentFunctions. The script names differ in places: "realtimeLightmap"
// entries lead to the DynamicLightmap functions, and "editorRenderFlags" to the draw flags.
const char* const kComponentNames[] = {
    TERRAIN "get_terrainData",
    TERRAIN "set_terrainData",
    TERRAIN "get_materialTemplate",
    TERRAIN "set_materialTemplate",
    TERRAIN "set_materialType",
    TERRAIN "INTERNAL_get_legacySpecular",
    TERRAIN "INTERNAL_set_legacySpecular",
    TERRAIN "set_legacyShininess",
    TERRAIN "set_detailObjectDensity",
    TERRAIN "get_lightmapIndex",
    TERRAIN "get_realtimeLightmapIndex",
    TERRAIN "set_lightmapIndex",
    TERRAIN "set_realtimeLightmapIndex",
    TERRAIN "INTERNAL_get_lightmapScaleOffset",
    TERRAIN "INTERNAL_get_realtimeLightmapScaleOffset",
    TERRAIN "INTERNAL_set_lightmapScaleOffset",
    TERRAIN "INTERNAL_set_realtimeLightmapScaleOffset",
    TERRAIN "get_treeLODBiasMultiplier",
    TERRAIN "set_treeLODBiasMultiplier",
    TERRAIN "get_collectDetailPatches",
    TERRAIN "set_collectDetailPatches",
    TERRAIN "get_editorRenderFlags",
    TERRAIN "set_editorRenderFlags",
    TERRAIN "set_treeCrossFadeLength",
    TERRAIN "set_treeMaximumFullLODCount",
    TERRAIN "set_heightmapPixelError",
    TERRAIN "set_basemapDistance",
    TERRAIN "set_castShadows",
    TERRAIN "get_drawHeightmap",
    TERRAIN "set_drawHeightmap",
    TERRAIN "set_drawTreesAndFoliage",
    TERRAIN "Native_SampleHeight",
    TERRAIN "INTERNAL_get_position",
    TERRAIN "GetClosestReflectionProbesInternal",
    TERRAIN "ApplyDelayedHeightmapModification",
    TERRAIN "Native_AddTreeInstance",
    TERRAIN "Native_RemoveTrees",
    TERRAIN "SetNeighbors",
    TERRAIN "ReleaseRenderers",
    TERRAIN "SetSplatMaterialPropertyBlock",
    TERRAIN "GetSplatMaterialPropertyBlock",
    TERRAIN "Internal_SetRetiredReference",
    TERRAIN "get_activeTerrain",
    TERRAIN "get_activeTerrains",
    TERRAIN "CreateTerrainEntity",
    "GannetCore.RendererWindDriver::get_retiredValue",
    "GannetCore.RendererWindDriver::get_hasWindParameters",
    nullptr,
};
// The module functions take no receiver while the others do. ScriptNativeMethod is given each
// function as a template argument, so the signature is known there, before the entry becomes an
// untyped pointer.
const void* const kComponentFunctions[] = {
    ScriptNativeMethod<&TerrainGetData>(),
    ScriptNativeMethod<&TerrainSetData>(),
    ScriptNativeMethod<&TerrainGetMaterialTemplate>(),
    ScriptNativeMethod<&TerrainSetMaterialTemplate>(),
    ScriptNativeMethod<&TerrainSetMaterialType>(),
    ScriptNativeMethod<&TerrainGetLegacySpecular>(),
    ScriptNativeMethod<&TerrainSetLegacySpecular>(),
    ScriptNativeMethod<&TerrainSetLegacyShininess>(),
    ScriptNativeMethod<&TerrainSetDetailDensity>(),
    ScriptNativeMethod<&TerrainGetLightmapIndex>(),
    ScriptNativeMethod<&TerrainGetDynamicLightmapIndex>(),
    ScriptNativeMethod<&TerrainSetLightmapIndex>(),
    ScriptNativeMethod<&TerrainSetDynamicLightmapIndex>(),
    ScriptNativeMethod<&TerrainGetLightmapScaleOffset>(),
    ScriptNativeMethod<&TerrainGetDynamicLightmapScaleOffset>(),
    ScriptNativeMethod<&TerrainSetLightmapScaleOffset>(),
    ScriptNativeMethod<&TerrainSetDynamicLightmapScaleOffset>(),
    ScriptNativeMethod<&TerrainGetTreeLodBias>(),
    ScriptNativeMethod<&TerrainSetTreeLodBias>(),
    ScriptNativeMethod<&TerrainGetCollectDetailPatches>(),
    ScriptNativeMethod<&TerrainSetCollectDetailPatches>(),
    ScriptNativeMethod<&TerrainGetDrawFlags>(),
    ScriptNativeMethod<&TerrainSetDrawFlags>(),
    ScriptNativeMethod<&TerrainSetTreeCrossFadeLength>(),
    ScriptNativeMethod<&TerrainSetMostMeshTrees>(),
    ScriptNativeMethod<&TerrainSetHeightmapPixelError>(),
    ScriptNativeMethod<&TerrainSetBaseMapDistance>(),
    ScriptNativeMethod<&TerrainSetCastShadows>(),
    ScriptNativeMethod<&TerrainGetDrawHeightmap>(),
    ScriptNativeMethod<&TerrainSetDrawHeightmap>(),
    ScriptNativeMethod<&TerrainSetDrawTreesAndFoliage>(),
    ScriptNativeMethod<&TerrainSampleHeight>(),
    ScriptNativeMethod<&TerrainGetPosition>(),
    ScriptNativeMethod<&TerrainGetReflectionProbes>(),
    ScriptNativeMethod<&TerrainApplyDelayedHeightmapChanges>(),
    ScriptNativeMethod<&TerrainAddTree>(),
    ScriptNativeMethod<&TerrainRemoveTrees>(),
    ScriptNativeMethod<&TerrainSetNeighbours>(),
    ScriptNativeMethod<&TerrainReleaseRenderers>(),
    ScriptNativeMethod<&TerrainSetPropertyBlock>(),
    ScriptNativeMethod<&TerrainGetPropertyBlock>(),
    ScriptNativeMethod<&TerrainSetObsoleteReference>(),
    ScriptNativeMethod<&ModuleGetActiveTerrain>(),
    ScriptNativeMethod<&ModuleGetActiveTerrains>(),
    ScriptNativeMethod<&ModuleCreateTerrainEntity>(),
    ScriptNativeMethod<&WindDriverGetRetiredValue>(),
    ScriptNativeMethod<&WindDriverHasWindParameters>(),
    nullptr,
};
// The same two checks as for the data tables, against this family's own limit.
static_assert(sizeof kComponentNames / sizeof kComponentNames[0] <= kTerrainComponentBindingLimit + 1);
static_assert(sizeof kComponentNames == sizeof kComponentFunctions, "parallel tables");

#undef TERRAIN_DATA
#undef TERRAIN

} // namespace

// A const object at namespace scope is visible to other source files only when an earlier
// declaration makes it extern, so these two rely on such a declaration. They pair the same arrays
// that InstallTerrainScriptBindings passes on, so both routes give the same bindings.
const ScriptBindingTable kTerrainDataScriptBindings = {kDataNames, kDataFunctions};
const ScriptBindingTable kTerrainComponentScriptBindings = {kComponentNames, kComponentFunctions};

// Hands over each family's names and functions as a matching pair; mixing the arrays of two
// families would join names to the wrong functions. The arrays are static and last as long as the
// program, so pointers to them stay valid after this returns.
void InstallTerrainScriptBindings()
{
    SetTerrainScriptBindingTables(kTerrainDataBindingFamily, kDataNames, kDataFunctions);
    SetTerrainScriptBindingTables(kTerrainComponentBindingFamily, kComponentNames, kComponentFunctions);
}
