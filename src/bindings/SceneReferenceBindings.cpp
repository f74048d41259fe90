#include "bindings/SceneReferenceBindings.h"

#include "core/memory/DynamicArray.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "app/quality/QualityLevels.h"
#include "object/ManagerTable.h"
#include "scene/effects/FlareSource.h"
#include "gfx/renderers/base/Renderer.h"
#include "bindings/ShaderBindings.h"
#include "object/managed/ScriptClasses.h"

namespace
{

// A new array of wrappers of the ids, element by element; an id that does not
// resolve leaves its element null.
ScriptObject* WrapperArrayOfIds(ScriptClass* elementClass, const DynamicArray<InstanceId>& ids)
{
    if (!elementClass)
        return nullptr;
    ScriptObject* array = NewScriptArray(elementClass, kScriptReferenceSize, uint32_t(ids.size()));
    for (uint32_t i = 0; i < ids.size(); ++i)
        if (ScriptObject* wrapper = ScriptObjectResultById(ids[i]))
            SetScriptArrayElementRef(array, i, wrapper);
    return array;
}

} // namespace

ScriptObject* SceneObjectForInstanceId(int32_t id)
{
    return ScriptObjectResultById(id);
}
ScriptObject* SceneGetSkyMaterial()
{
    SceneRenderOptions* options = GetSceneRenderOptions();
    return options ? ScriptObjectResult(options->GetSkyMaterial()) : nullptr;
}
ScriptObject* RendererGetMaterialArray(ScriptObject* self)
{
    Renderer* renderer = GetNativeReceiver<Renderer>(self);
    return WrapperArrayOfIds(CoreScriptClasses().MaterialClass, renderer->GetMaterials());
}
ScriptObject* SkinnedRendererGetBoneArray(ScriptObject* self)
{
    SkinnedRenderer* renderer = GetNativeReceiver<SkinnedRenderer>(self);
    return WrapperArrayOfIds(CoreScriptClasses().TransformClass, renderer->GetBones());
}
ScriptObject* QualityGetLevelNames()
{
    ScriptClass* stringClass = FindCoreLibraryClass("String");
    QualityLevels* levels = GetQualityLevels();
    const uint32_t count = levels ? uint32_t(levels->GetLevels().size()) : 0u;
    if (!stringClass)
        return nullptr;
    ScriptObject* array = NewScriptArray(stringClass, kScriptReferenceSize, count);
    for (uint32_t i = 0; i < count; ++i)
        SetScriptArrayElementRef(array, i, ScriptStringResult(levels->GetLevels()[i].name));
    return array;
}

ScriptObject* MeshHolderGetSharedMesh(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<MeshHolder>(self)->GetMeshRef());
}
ScriptObject* RigidMeshRendererGetSecondMesh(ScriptObject* self)
{
    return ScriptObjectResult(GetNativeReceiver<RigidMeshRenderer>(self)->GetAdditionalStreamsMesh());
}
void RigidMeshRendererSetSecondMesh(ScriptObject* self, ScriptObject* mesh)
{
    RigidMeshRenderer* renderer = GetNativeReceiver<RigidMeshRenderer>(self);
    SceneObject* object = GetNativeArgument<SceneObject>(mesh);
    renderer->SetAdditionalStreamsMesh(object && object->IsDerivedFrom(Mesh::GetClassTypeInfo())
                                           ? static_cast<Mesh*>(object)
                                           : nullptr);
}
ScriptObject* RendererGetStaticBatchRoot(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<Renderer>(self)->GetBatchRoot());
}
ScriptObject* RendererGetProbeVolumeOverride(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<Renderer>(self)->GetProbeVolumeOverride());
}
ScriptObject* RendererGetProbeAnchor(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<Renderer>(self)->GetProbeAnchor());
}
ScriptObject* FlareSourceGetFlare(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<FlareSource>(self)->GetDefinition());
}

namespace
{

#define SCENE_REFERENCES(X)                                                                                  \
    X("GannetCore.Object::FindObjectFromInstanceID", SceneObjectForInstanceId)                               \
    X("GannetCore.RenderSettings::GetSceneSkyMaterial", SceneGetSkyMaterial)                                 \
    X("GannetCore.Renderer::GetMaterialArray", RendererGetMaterialArray)                                     \
    X("GannetCore.SkinnedRenderer::get_bones", SkinnedRendererGetBoneArray)                                  \
    X("GannetCore.QualitySettings::get_names", QualityGetLevelNames)                                         \
    X("GannetCore.MeshHolder::GetSharedMesh", MeshHolderGetSharedMesh)                                       \
    X("GannetCore.RigidMeshRenderer::get_additionalVertexStreams", RigidMeshRendererGetSecondMesh)            \
    X("GannetCore.RigidMeshRenderer::set_additionalVertexStreams", RigidMeshRendererSetSecondMesh)            \
    X("GannetCore.Renderer::GetStaticBatchRoot", RendererGetStaticBatchRoot)                                 \
    X("GannetCore.Renderer::GetProbeVolumeOverride", RendererGetProbeVolumeOverride)                         \
    X("GannetCore.Renderer::GetProbeAnchor", RendererGetProbeAnchor)                                         \
    X("GannetCore.FlareSource::GetFlare", FlareSourceGetFlare)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kSceneReferenceNames[] = {SCENE_REFERENCES(BINDING_NAME) nullptr};
const void* const kSceneReferenceFunctions[] = {SCENE_REFERENCES(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kSceneReferenceBindings = {kSceneReferenceNames, kSceneReferenceFunctions};

void RegisterSceneReferenceBindings()
{
    RegisterScriptBindingTable(kSceneReferenceBindings);
}
