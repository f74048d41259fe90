/*
 * Connects scripts to projectors, the sky override, light probe data, lightmaps, instanced and
 * immediate mesh drawing, vertex lights, display modes and the probes that affect a renderer.
 * Functions resolve and check their script arguments, gather values in temporary native arrays
 * where needed, and make the engine call last, so bad input mostly raises before anything changes.
 * Plain values cross as raw bytes, which is why sizes are checked at compile time; object
 * references cross one at a time as wrappers or instance ids. The table at the end ties the script
 * names to the functions and must be registered through RegisterSceneLightingBindings.
 */
#include "bindings/SceneLightingBindings.h"

#include "app/SharedOperations.h"
#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/SkyOverride.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "gfx/projector/Projector.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/lighting/LightProbeSampling.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/view/CameraManager.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "gfx/lights/Light.h"
#include "gfx/lights/LightShaderSetup.h"
#include "gfx/renderers/base/EntityRendererBounds.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"
#include "bindings/MaterialBindings.h"
#include "bindings/PropertyBlockBindings.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"

#include <algorithm>
#include <cstring>

// Probe arrays are read and filled as raw memory by ProbeDataSetCoefficients and
// ProbeDataGetCoefficients, so the native size must equal the script structure's: 27 floats of 4
// bytes make 108.
static_assert(sizeof(SphericalHarmonics9) == 108, "scripts pass probe coefficients as 27 floats");
// DisplayGetResolutions passes its native list on as raw elements of this size, three integers of
// 4 bytes each.
static_assert(sizeof(Resolution) == 12, "scripts read resolutions as three integers");

namespace
{

// The element size for position arrays: three floats of 4 bytes, 12 in all, without padding.
constexpr int32_t kVector3Bytes = int32_t(sizeof(float) * 3);

Projector* ProjectorOf(ScriptObject* self)
{
    return GetNativeReceiver<Projector>(self);
}

// Stores the value when it differs, then lets the projector keep its
// settings consistent.
template <class T> void SetProjectorField(ScriptObject* self, T Projector::*field, T value)
{
    // Writing the value already held does nothing and skips the consistency check. A NaN never
    // equals itself, so writing one always goes through to the store and the check.
    Projector* projector = ProjectorOf(self);
    if (projector->*field == value)
        return;
    projector->*field = value;
    // Runs after the store because it works on the projector's fields. A later read returns what
    // this call left there, which may differ from the value the script gave.
    projector->CheckConsistency();
}

// The object argument when it is of the type; null otherwise.
template <class T> T* ArgumentOfType(ScriptObject* wrapper)
{
    // The object is fetched as the common base type and its real type tested before the cast,
    // since a static_cast makes no check itself. Callers cannot tell a wrong type from a null
    // argument.
    SceneObject* object = GetNativeArgument<SceneObject>(wrapper);
    return object && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}

// Callers use the result without a null test and rely on the raise to leave the function. An
// object of another type gets the same message as a missing one.
Mesh* RequiredMesh(ScriptObject* mesh)
{
    Mesh* native = ArgumentOfType<Mesh>(mesh);
    if (!native)
        RaiseScriptException("The mesh to draw is null or has been destroyed.");
    return native;
}

// The same rule as RequiredMesh, for the material.
Material* RequiredMaterial(ScriptObject* material)
{
    Material* native = ArgumentOfType<Material>(material);
    if (!native)
        RaiseScriptException("The material to draw with is null or has been destroyed.");
    return native;
}

// The common end of both instanced draws. The callers have already made sure that count matrices
// can be read from the pointer; with a count of 0 the pointer is null.
void DrawInstanced(ScriptObject* mesh, int32_t submesh, ScriptObject* material, const Matrix4x4* matrices,
                   uint32_t count, ScriptObject* block, int32_t shadowMode, uint8_t receiveShadows, int32_t layer,
                   ScriptObject* camera)
{
    // Mesh and material are checked before the optional block is touched, so an error in either is
    // reported first.
    Mesh* drawn = RequiredMesh(mesh);
    Material* with = RequiredMaterial(material);
    // No block is a normal case and gives a null sheet, meaning no extra properties.
    ParameterSheet* sheet = block ? PropertyBlockSheetOf(block) : nullptr;
    DrawMeshInstanced(drawn, submesh, with->GetInstanceId(), shadowMode, ScriptBoolArgument(receiveShadows), layer,
                      GetNativeArgument<SceneObject>(camera), matrices, count, sheet);
}

// The immediate draw's frame: the material of the pass applied last must
// still exist; the device's view matrix is the current camera's for the draw
// and the saved one afterwards.
template <class Draw> void DrawNow(Draw draw)
{
    // Filled by the last SetPass, not by the draw call: scripts must apply a material pass first
    // and draw afterwards.
    const ImmediatePassSelection& selection = GetImmediatePassSelection();
    // A negative pass means none is active, so the id is not even looked up. The selection holds
    // an id and not a pointer, which lets a material destroyed since SetPass show up as null here.
    Material* material =
        selection.pass >= 0 ? static_cast<Material*>(FindLiveObject(selection.material)) : nullptr;
    if (!material || !material->IsDerivedFrom(Material::GetClassTypeInfo()))
    {
        // Logs and returns instead of raising, so the script goes on after a draw that did not
        // happen.
        LogMessage("A mesh was to be drawn now, but no material pass is active (apply one with SetPass first).", 0,
                   __FILE__, kDrawNowWithoutPassLine, 1);
        return;
    }
    GraphicsDevice* device = GetGraphicsDevice();
    // The calling thread may have no device of its own; the second lookup then supplies one, and
    // without either the draw is quietly dropped.
    if (!device)
        device = GetGraphicsDeviceOrMain();
    if (!device)
        return;
    // Taken by value before the matrix is replaced, as a reference could follow the change and
    // restore nothing.
    const Matrix4x4 savedView = device->GetViewMatrix();
    // Without a current camera the device keeps the view matrix it has, and the draw uses that
    // one.
    if (CameraView* view = GetCameraManager().GetCurrentCamera())
    {
        auto* camera = static_cast<Camera*>(view->GetCameraComponent());
        // The camera component's matrix is preferred; a view without a component falls back to the
        // matrix the view itself holds.
        device->SetViewMatrix(camera ? camera->GetWorldToViewMatrix() : view->worldToCameraMatrix);
    }
    draw(selection.channelMask);
    device->SetViewMatrix(savedView);
}

} // namespace

// Fills a script list of weight and probe pairs in two passes and returns the number of pairs.
// Plain bytes go in together, but references to script objects are written one at a time through
// the runtime's setter, because raw copies would put them past its notice.
int32_t StoreProbeBlendEntries(ScriptObject* list, ScriptClass* entryClass, const ProbeWeight* entries,
                               uint32_t count)
{
    const int32_t elementSize = GetScriptClassElementSize(entryClass);
    // The plain values first: the weights, with null references.
    DynamicArray<uint8_t> records{MemoryCategory::Temporary};
    // One zeroed block holds all records. With an element size of 16 and three entries it is 48
    // bytes, and the weight of the last entry goes to byte 32 plus the weight offset.
    records.ResizeInitialized(uint32_t(elementSize) * count);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(records.data() + size_t(i) * size_t(elementSize) + kProbeBlendWeightOffset, &entries[i].weight,
                    sizeof(float));
    StoreIntoScriptList(list, entryClass, elementSize, records.data(), count);
    // Layout and items are read only after the store, because a list that had to grow can hold a
    // different array from before.
    ScriptListLayout layout;
    GetScriptListLayout(list, layout);
    ScriptObject* items = GetScriptListItems(list, layout);
    for (uint32_t i = 0; i < count; ++i)
        SetScriptArrayElementFieldRef(items, i, elementSize, kProbeBlendProbeOffset,
                                      ScriptObjectResult(entries[i].probe));
    return int32_t(count);
}

// ---- projector ----

float ProjectorGetNear(ScriptObject* self)
{
    return ProjectorOf(self)->nearClip;
}
void ProjectorSetNear(ScriptObject* self, float value)
{
    SetProjectorField(self, &Projector::nearClip, value);
}
float ProjectorGetFar(ScriptObject* self)
{
    return ProjectorOf(self)->farClip;
}
void ProjectorSetFar(ScriptObject* self, float value)
{
    SetProjectorField(self, &Projector::farClip, value);
}
float ProjectorGetFieldOfView(ScriptObject* self)
{
    return ProjectorOf(self)->fieldOfView;
}
void ProjectorSetFieldOfView(ScriptObject* self, float value)
{
    SetProjectorField(self, &Projector::fieldOfView, value);
}
float ProjectorGetAspect(ScriptObject* self)
{
    return ProjectorOf(self)->aspectRatio;
}
void ProjectorSetAspect(ScriptObject* self, float value)
{
    SetProjectorField(self, &Projector::aspectRatio, value);
}
uint8_t ProjectorGetOrthographic(ScriptObject* self)
{
    return ScriptBoolResult(ProjectorOf(self)->orthographic);
}
void ProjectorSetOrthographic(ScriptObject* self, uint8_t value)
{
    // The script's byte is turned into a bool first, since the field and the value must have the
    // same type for the template to match.
    SetProjectorField(self, &Projector::orthographic, ScriptBoolArgument(value));
}
float ProjectorGetOrthographicSize(ScriptObject* self)
{
    return ProjectorOf(self)->orthographicSize;
}
void ProjectorSetOrthographicSize(ScriptObject* self, float value)
{
    SetProjectorField(self, &Projector::orthographicSize, value);
}
int32_t ProjectorGetIgnoreLayers(ScriptObject* self)
{
    // The mask is shown to scripts as a signed number: with every bit set it reads as -1.
    return int32_t(ProjectorOf(self)->ignoreLayers);
}
void ProjectorSetIgnoreLayers(ScriptObject* self, int32_t value)
{
    // The cast matches the field's unsigned type, which the template needs, and keeps all 32 bits,
    // so -1 ignores every layer.
    SetProjectorField(self, &Projector::ignoreLayers, uint32_t(value));
}
ScriptObject* ProjectorGetMaterial(ScriptObject* self)
{
    // The projector stores an id, so the object is looked up again at each read instead of being
    // held by pointer.
    return ScriptObjectResultById(ProjectorOf(self)->material);
}
void ProjectorSetMaterial(ScriptObject* self, ScriptObject* material)
{
    const InstanceId id = GetArgumentInstanceId(material);
    // Ids are compared, not material contents: assigning the same material again does nothing.
    SetProjectorField(self, &Projector::material, id);
}

// ---- sky override ----

ScriptObject* SkyOverrideGetMaterial(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<SkyOverride>(self)->GetMaterialId());
}
void SkyOverrideSetMaterial(ScriptObject* self, ScriptObject* material)
{
    SkyOverride* sky = GetNativeReceiver<SkyOverride>(self);
    sky->SetMaterial(GetNativeArgument<SceneObject>(material));
}

// ---- probe lighting data and interpolation ----

ScriptObject* ProbeDataGetPositions(ScriptObject* self)
{
    // The positions are taken from the mesh inside the probe cells, not from a list of their own.
    const auto& positions = GetNativeReceiver<LightProbeData>(self)->GetCells().mesh.positions;
    return NewScriptValueArray(CoreScriptClasses().Vector3Class, kVector3Bytes, positions.data(), positions.size());
}

ScriptObject* ProbeDataGetCoefficients(ScriptObject* self)
{
    // Returns null, not an exception, when the script class cannot be found by name; data without
    // probes gives an empty array.
    const LightProbeData::CoefficientArray& sets = GetNativeReceiver<LightProbeData>(self)->GetCoefficients();
    ScriptClass* klass = FindEngineScriptClass("SphericalHarmonicsL2");
    return klass ? NewScriptValueArray(klass, int32_t(sizeof(SphericalHarmonics9)), sets.data(), sets.size())
                 : nullptr;
}

// Replaces the coefficients of all probes at once. The number of probes cannot be changed this
// way: with five probes, four or six sets raise and the old data stays.
void ProbeDataSetCoefficients(ScriptObject* self, ScriptObject* coefficients)
{
    LightProbeData* data = GetNativeReceiver<LightProbeData>(self);
    const uint32_t length = GetScriptArrayLength(coefficients);
    const uint32_t probes = uint32_t(data->GetProbeCount());
    // A null array is an empty one: right only for data without probes.
    if (length != probes)
        RaiseArgumentException("The coefficients must hold one set per probe: %u sets for %u probes.", length, probes);
    // An empty array has no first element whose address could be taken, so null goes on with a
    // length of zero.
    const auto* sets = length ? static_cast<const SphericalHarmonics9*>(
                                    ScriptArrayElementAddress(coefficients, 0, int32_t(sizeof(SphericalHarmonics9))))
                              : nullptr;
    data->SetCoefficients(sets, length);
}

int32_t ProbeDataGetCount(ScriptObject* self)
{
    return GetNativeReceiver<LightProbeData>(self)->GetProbeCount();
}

// Evaluates the probe lighting at a world position. Both pointers are checked before any work,
// while the renderer is optional.
void ProbeInterpolate(const Vector3* position, ScriptObject* renderer, SphericalHarmonics9* out)
{
    RaiseIfNullArgument(position);
    RaiseIfNullArgument(out);
    // The snapshot is filled on each call from the current probe settings and ambient lighting, so
    // nothing computed here is reused by a later call.
    LightingSnapshot snapshot;
    FillLightingSnapshot(snapshot, GetBakedProbeSettings(), GetSceneAmbientLighting());
    const Renderer* from = ArgumentOfType<Renderer>(renderer);
    ProbeCellRecord cell;
    // The renderer only supplies a starting hint for the cell search; null or an object of another
    // type gives -1. The cell found is not written back to the renderer here.
    ComputeProbeCell(snapshot, *position, from ? from->GetProbeCellHint() : -1, cell);
    SampleProbesOrAmbient(snapshot, cell, *out);
}

// ---- lightmaps ----

ScriptObject* LightmapsGet()
{
    // The class and its two fields are found by name. If any is missing, null is returned before
    // an array is made.
    ScriptClass* klass = FindEngineScriptClass(kLightmapEntryClassName);
    ScriptField* colorField = klass ? FindScriptField(klass, kLightmapEntryColorField) : nullptr;
    ScriptField* secondField = klass ? FindScriptField(klass, kLightmapEntrySecondField) : nullptr;
    if (!colorField || !secondField)
        return nullptr;
    const uint32_t colorOffset = GetScriptFieldOffset(colorField);
    const uint32_t secondOffset = GetScriptFieldOffset(secondField);
    const BakedLightingSettings* settings = GetBakedLightingSettings();
    // Without lighting settings the count is 0, so the script receives an empty array and not
    // null.
    const uint32_t count = settings ? settings->GetLightmaps().size() : 0u;
    ScriptObject* array = NewScriptArray(klass, kScriptReferenceSize, count);
    for (uint32_t i = 0; i < count && array; ++i)
    {
        // Copied by value, so the pair stays usable whatever the calls below do to the settings.
        const LightmapEntry pair = settings->GetLightmaps()[i];
        ScriptObject* color = ScriptObjectResultById(pair.colorTexture);
        ScriptObject* second = ScriptObjectResultById(pair.secondTexture);
        // Made without its constructor: the two fields are all it holds.
        ScriptObject* entry = NewScriptObject(klass);
        // If an entry cannot be made, the array is returned as far as it was filled, with nulls in
        // the remaining places.
        if (!entry)
            break;
        auto* bytes = reinterpret_cast<uint8_t*>(entry);
        // The offset counts from the start of the script object. The reference is stored through
        // the runtime's function, not by plain assignment, as it lies in memory the runtime
        // manages.
        StoreScriptReference(reinterpret_cast<ScriptObject**>(bytes + colorOffset), color);
        StoreScriptReference(reinterpret_cast<ScriptObject**>(bytes + secondOffset), second);
        SetScriptArrayElementRef(array, i, entry);
    }
    return array;
}

// Reads all entries into a temporary list and hands that over in one call at the end, so the
// current lightmaps are replaced as a whole or not at all.
void LightmapsSet(ScriptObject* entries)
{
    const uint32_t count = GetScriptArrayLength(entries);
    ScriptClass* klass = FindEngineScriptClass(kLightmapEntryClassName);
    ScriptField* colorField = klass ? FindScriptField(klass, kLightmapEntryColorField) : nullptr;
    ScriptField* secondField = klass ? FindScriptField(klass, kLightmapEntrySecondField) : nullptr;
    // The class is needed only when there are entries to read. An empty array can therefore clear
    // the lightmaps even without it, and the loop below can rely on both fields being present.
    if (count != 0 && (!colorField || !secondField))
        RaiseInvalidOperation("The engine assembly has no lightmap entry class.");
    DynamicArray<LightmapEntry> pairs{MemoryCategory::Temporary};
    pairs.Reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ScriptObject* entry = GetScriptArrayElementRef(entries, i);
        // Checked before anything is stored: a raise leaves the list as it was.
        if (!entry)
            RaiseScriptException("Lightmap entry %u is null.", i);
        const auto* bytes = reinterpret_cast<const uint8_t*>(entry);
        // Plain loads mirror the two stores in LightmapsGet; both must use the offsets of the same
        // two fields.
        ScriptObject* color = *reinterpret_cast<ScriptObject* const*>(bytes + GetScriptFieldOffset(colorField));
        ScriptObject* second = *reinterpret_cast<ScriptObject* const*>(bytes + GetScriptFieldOffset(secondField));
        pairs.PushBack({GetArgumentInstanceId(color), GetArgumentInstanceId(second)});
    }
    // Without settings the entries have still been checked, but nothing is stored.
    if (BakedLightingSettings* settings = GetBakedLightingSettings())
        settings->SetLightmaps(pairs);
}

// ---- drawing and device ----

void DrawMeshInstancedFromArray(ScriptObject* mesh, int32_t submesh, ScriptObject* material, ScriptObject* matrices,
                                int32_t count, ScriptObject* block, int32_t shadowMode, uint8_t receiveShadows,
                                int32_t layer, ScriptObject* camera)
{
    // With ten matrices, counts from 0 to 10 pass, while 11 and -1 raise. The negative test comes
    // first, so the cast to unsigned is only applied to a number it keeps intact.
    const uint32_t length = GetScriptArrayLength(matrices);
    // More draws than matrices would read past the array.
    if (count < 0 || uint32_t(count) > length)
        RaiseArgumentException("The instance count %d must lie within 0 and the %u matrices given.", count, length);
    // Points straight into the script array, without a copy. With a count of 0 there may be no
    // first element, so the pointer is null.
    const auto* values =
        count ? static_cast<const Matrix4x4*>(ScriptArrayElementAddress(matrices, 0, int32_t(sizeof(Matrix4x4))))
              : nullptr;
    DrawInstanced(mesh, submesh, material, values, uint32_t(count), block, shadowMode, receiveShadows, layer, camera);
}

// Takes the matrices from a script list and draws all of them, so unlike the array form it needs
// no separate count.
void DrawMeshInstancedFromList(ScriptObject* mesh, int32_t submesh, ScriptObject* material, ScriptObject* matrices,
                               ScriptObject* block, int32_t shadowMode, uint8_t receiveShadows, int32_t layer,
                               ScriptObject* camera)
{
    ScriptListLayout layout;
    // Null is tested first, so the layout is only asked of a real object.
    if (!matrices || !GetScriptListLayout(matrices, layout))
        RaiseArgumentException("The matrices must be given as a list.");
    ScriptObject* items = GetScriptListItems(matrices, layout);
    // A list's array is usually longer than its content, so the list's count decides, limited to
    // what the array holds. A count of 5 in an array of 8 draws 5, a count of 5 in an array of 4
    // draws 4, and a negative count draws none.
    const uint32_t count =
        std::min<uint32_t>(uint32_t(std::max(GetScriptListCount(matrices, layout), 0)), GetScriptArrayLength(items));
    const auto* values =
        count ? static_cast<const Matrix4x4*>(ScriptArrayElementAddress(items, 0, int32_t(sizeof(Matrix4x4))))
              : nullptr;
    DrawInstanced(mesh, submesh, material, values, count, block, shadowMode, receiveShadows, layer, camera);
}

void DrawMeshNowWithPose(ScriptObject* mesh, const Vector3* position, const Quaternion* rotation, int32_t submesh)
{
    Mesh* drawn = RequiredMesh(mesh);
    RaiseIfNullArgument(position);
    RaiseIfNullArgument(rotation);
    // The checks that raise stand before DrawNow, so they cannot interrupt it between changing the
    // view matrix and putting it back. The captured references are safe to use because the lambda
    // runs before this function returns.
    DrawNow([&](uint32_t channels) { DrawMeshImmediateAt(channels, *drawn, *position, *rotation, submesh); });
}

void DrawMeshNowWithMatrix(ScriptObject* mesh, const Matrix4x4* matrix, int32_t submesh)
{
    Mesh* drawn = RequiredMesh(mesh);
    RaiseIfNullArgument(matrix);
    // Differs from the pose form only in taking a finished matrix instead of position and
    // rotation.
    DrawNow([&](uint32_t channels) { DrawMeshImmediateWithMatrix(channels, *drawn, *matrix, submesh); });
}

void SetVertexLights(ScriptObject* lights)
{
    const uint32_t count = GetScriptArrayLength(lights);
    DynamicArray<const LightSettings*> settings{MemoryCategory::Temporary};
    // One zeroed place per element, so null entries and objects that are not lights remain null
    // pointers. They are not closed up: lights at 0 and 2 keep those places, and the count passed
    // on is still 3.
    settings.ResizeInitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        if (Light* light = ArgumentOfType<Light>(GetScriptArrayElementRef(lights, i)))
            settings[i] = &light->GetSettings();
    // Without global shader state the call has no effect.
    if (ShaderGlobalState* state = GetShaderGlobalState())
        SetupVertexLitFromLights(settings.data(), int32_t(count), *state);
}

ScriptObject* DisplayGetResolutions()
{
    // Stays empty when there is no display manager, and the script then gets an array of length
    // zero.
    DynamicArray<Resolution> modes{MemoryCategory::Temporary};
    if (DisplayManager* manager = GetDisplayManager())
        manager->ListResolutions(modes);
    return NewScriptValueArray(CoreScriptClasses().ResolutionClass, int32_t(sizeof(Resolution)), modes.data(),
                               modes.size());
}

// ---- probe blend ----

int32_t RendererGetProbeBlend(ScriptObject* self, ScriptObject* list)
{
    // Finds the reflection probes that affect the renderer's entity and writes them with their
    // weights to the script's list. The list and the entry class are checked before the search, so
    // a failure leaves the list alone.
    Renderer* renderer = GetNativeReceiver<Renderer>(self);
    ScriptClass* entryClass = FindEngineScriptClass(kProbeBlendEntryClassName);
    if (!list)
        RaiseArgumentNull("result");
    if (!entryClass)
        RaiseInvalidOperation("The engine assembly has no probe blend entry structure.");
    // A renderer without an entity goes on with the invalid box; the search is not skipped.
    AABB bounds = AABB::Invalid();
    if (Entity* entity = renderer->GetEntity())
        GetEntityRendererBounds(*entity, bounds);
    DynamicArray<ProbeWeight> entries{MemoryCategory::Temporary};
    if (EnvironmentProbeManager* manager = GetEnvironmentProbeManager())
    {
        // The anchor is stored as an id. If it has been destroyed or is not a Transform, the
        // search gets null and runs as if no anchor were set.
        SceneObject* anchor = FindLiveObject(renderer->GetProbeAnchor());
        const auto* transform = anchor && anchor->IsDerivedFrom(Transform::GetClassTypeInfo())
                                    ? static_cast<const Transform*>(anchor)
                                    : nullptr;
        manager->GetProbesAffectingBounds(bounds, transform, int32_t(renderer->GetBoxProbeMode()), entries);
    }
    // Also runs with no entries when there is no probe manager, so the call then returns 0 in the
    // normal way.
    return StoreProbeBlendEntries(list, entryClass, entries.data(), entries.size());
}

namespace
{

// The single list of script names and functions, expanded twice below so that both arrays keep the
// same order. A script class may be spread over several tables: Renderer::GetClosestProbes is
// bound here, the other Renderer methods shown are in kRendererBindings.
#define SCENE_LIGHTING(X)                                                                                      \
    X("GannetCore.Projector::get_nearClipPlane", ProjectorGetNear)                                             \
    X("GannetCore.Projector::set_nearClipPlane", ProjectorSetNear)                                             \
    X("GannetCore.Projector::get_farClipPlane", ProjectorGetFar)                                               \
    X("GannetCore.Projector::set_farClipPlane", ProjectorSetFar)                                               \
    X("GannetCore.Projector::get_fieldOfView", ProjectorGetFieldOfView)                                        \
    X("GannetCore.Projector::set_fieldOfView", ProjectorSetFieldOfView)                                        \
    X("GannetCore.Projector::get_aspectRatio", ProjectorGetAspect)                                             \
    X("GannetCore.Projector::set_aspectRatio", ProjectorSetAspect)                                             \
    X("GannetCore.Projector::get_orthographic", ProjectorGetOrthographic)                                      \
    X("GannetCore.Projector::set_orthographic", ProjectorSetOrthographic)                                      \
    X("GannetCore.Projector::get_orthographicSize", ProjectorGetOrthographicSize)                              \
    X("GannetCore.Projector::set_orthographicSize", ProjectorSetOrthographicSize)                              \
    X("GannetCore.Projector::get_ignoreLayers", ProjectorGetIgnoreLayers)                                      \
    X("GannetCore.Projector::set_ignoreLayers", ProjectorSetIgnoreLayers)                                      \
    X("GannetCore.Projector::get_material", ProjectorGetMaterial)                                              \
    X("GannetCore.Projector::set_material", ProjectorSetMaterial)                                              \
    X("GannetCore.SkyOverride::get_material", SkyOverrideGetMaterial)                                          \
    X("GannetCore.SkyOverride::set_material", SkyOverrideSetMaterial)                                          \
    X("GannetCore.LightProbeData::get_positions", ProbeDataGetPositions)                                       \
    X("GannetCore.LightProbeData::get_bakedProbes", ProbeDataGetCoefficients)                                  \
    X("GannetCore.LightProbeData::set_bakedProbes", ProbeDataSetCoefficients)                                  \
    X("GannetCore.LightProbeData::get_count", ProbeDataGetCount)                                               \
    X("GannetCore.LightProbeData::GetInterpolatedProbe_ByRef", ProbeInterpolate)                            \
    X("GannetCore.LightmapSettings::get_lightmaps", LightmapsGet)                                              \
    X("GannetCore.LightmapSettings::set_lightmaps", LightmapsSet)                                              \
    X("GannetCore.Graphics::DrawMeshInstancedImpl", DrawMeshInstancedFromArray)                                \
    X("GannetCore.Graphics::DrawMeshInstancedListImpl", DrawMeshInstancedFromList)                             \
    X("GannetCore.Graphics::DrawMeshNowPose_ByRef", DrawMeshNowWithPose)                                    \
    X("GannetCore.Graphics::DrawMeshNowMatrix_ByRef", DrawMeshNowWithMatrix)                                \
    X("GannetCore.Graphics::SetVertexLights", SetVertexLights)                                                 \
    X("GannetCore.Screen::get_resolutions", DisplayGetResolutions)                                             \
    X("GannetCore.Renderer::GetClosestProbes", RendererGetProbeBlend)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Both arrays end in nullptr at the same index, as both come from the same list.
const char* const kSceneLightingNames[] = {SCENE_LIGHTING(BINDING_NAME) nullptr};
const void* const kSceneLightingFunctions[] = {SCENE_LIGHTING(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kSceneLightingBindings = {kSceneLightingNames, kSceneLightingFunctions};

// Until this has run, the runtime has not been given these functions.
void RegisterSceneLightingBindings()
{
    RegisterScriptBindingTable(kSceneLightingBindings);
}
