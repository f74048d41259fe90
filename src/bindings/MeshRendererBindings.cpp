/*
 * Connects script properties and methods of the mesh holder and the skinned renderer to their
 * native objects. Each function resolves the script object to its native receiver, converts the
 * arguments, makes one native call and converts the result back. One macro list at the end pairs
 * script names with functions; it is expanded twice, into a name array and a function array that
 * must stay in step, and RegisterMeshRendererBindings hands both over as one table. Several C++
 * function names differ from the script names they serve, so the list is the place to look up
 * which script member reaches which function.
 */
#include "bindings/MeshRendererBindings.h"

#include "core/memory/DynamicArray.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "scene/transform/Transform.h"


// ---- mesh holder ----

ScriptObject* MeshHolderGetOwnMesh(ScriptObject* self)
{
    // Serves the script's get_mesh and asks for the instance mesh, whereas set_sharedMesh below
    // works on the mesh reference.
    return ScriptObjectResult(GetNativeReceiver<MeshHolder>(self)->GetInstanceMesh());
}

// Resolves the argument to a native Mesh pointer first, unlike MeshHolderSetMeshById, which passes
// on just the id.
void MeshHolderSetMesh(ScriptObject* self, ScriptObject* mesh)
{
    GetNativeReceiver<MeshHolder>(self)->SetMesh(GetNativeArgument<Mesh>(mesh));
}

void MeshHolderSetMeshById(ScriptObject* self, ScriptObject* mesh)
{
    // Only the instance id is taken from the wrapper, so the holder is given a reference by id and
    // no Mesh pointer is needed here.
    const InstanceId id = GetArgumentInstanceId(mesh);
    GetNativeReceiver<MeshHolder>(self)->SetMeshRef(id);
}

// ---- skinned renderer ----

void SkinnedRendererSetBones(ScriptObject* self, ScriptObject* bones)
{
    // The list is a local that lives only for this call; SetBones gets it while it is still alive.
    DynamicArray<InstanceId> ids(kScriptBoneListCategory);
    const uint32_t count = GetScriptArrayLength(bones);
    // Leaving the slots uninitialised is fine because the loop writes each of them before SetBones
    // reads the list. An empty script array gives count 0, skips the loop and passes an empty
    // list.
    ids.ResizeUninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = ScriptObjectInstanceId(GetScriptArrayElementRef(bones, i));
    // Bones are handed over as instance ids in script array order, so index i of the array stays
    // index i of the list.
    GetNativeReceiver<SkinnedRenderer>(self)->SetBones(ids);
}

ScriptObject* SkinnedRendererGetRootBone(ScriptObject* self)
{
    return ScriptObjectResult(GetNativeReceiver<SkinnedRenderer>(self)->GetRootBone());
}

void SkinnedRendererSetRootBone(ScriptObject* self, ScriptObject* bone)
{
    GetNativeReceiver<SkinnedRenderer>(self)->SetRootBone(GetNativeArgument<Transform>(bone));
}

// Serves the script property named quality, not one named after skin weights.
int32_t SkinnedRendererGetSkinWeights(ScriptObject* self)
{
    return GetNativeReceiver<SkinnedRenderer>(self)->GetQuality();
}

void SkinnedRendererSetSkinWeights(ScriptObject* self, int32_t value)
{
    // The integer goes through unchanged, so any limit on its range has to come from SetQuality.
    GetNativeReceiver<SkinnedRenderer>(self)->SetQuality(value);
}

ScriptObject* SkinnedRendererGetMesh(ScriptObject* self)
{
    return ScriptObjectResult(GetNativeReceiver<SkinnedRenderer>(self)->GetMesh());
}

void SkinnedRendererSetMesh(ScriptObject* self, ScriptObject* mesh)
{
    GetNativeReceiver<SkinnedRenderer>(self)->SetMesh(GetNativeArgument<Mesh>(mesh));
}

// Bound to the script's updateWhenOffscreen; natively that is the switch for taking the bounds
// from the bones.
uint8_t SkinnedRendererGetPoseBounds(ScriptObject* self)
{
    return ScriptBoolResult(GetNativeReceiver<SkinnedRenderer>(self)->GetBoundsFromBones());
}

void SkinnedRendererSetPoseBounds(ScriptObject* self, uint8_t value)
{
    GetNativeReceiver<SkinnedRenderer>(self)->SetBoundsFromBones(ScriptBoolArgument(value));
}

// Bound to skinnedMotionVectors in the script and in the native renderer; only the C++ function
// name speaks of a cached skin.
uint8_t SkinnedRendererGetCachedSkin(ScriptObject* self)
{
    return ScriptBoolResult(GetNativeReceiver<SkinnedRenderer>(self)->GetSkinnedMotionVectors());
}

void SkinnedRendererSetCachedSkin(ScriptObject* self, uint8_t value)
{
    GetNativeReceiver<SkinnedRenderer>(self)->SetSkinnedMotionVectors(ScriptBoolArgument(value));
}

// Writes the bounds through the pointer the script passes, which is what the _ByRef ending of the
// bound name refers to.
void SkinnedRendererGetLocalBounds(ScriptObject* self, AABB* out)
{
    *out = GetNativeReceiver<SkinnedRenderer>(self)->GetLocalBounds();
}

void SkinnedRendererSetLocalBounds(ScriptObject* self, const AABB* bounds)
{
    GetNativeReceiver<SkinnedRenderer>(self)->SetLocalBounds(*bounds);
}

void SkinnedRendererBakeMesh(ScriptObject* self, ScriptObject* mesh)
{
    SkinnedRenderer* renderer = GetNativeReceiver<SkinnedRenderer>(self);
    Mesh* target = GetNativeArgument<Mesh>(mesh);
    // BakeMesh takes a reference, so a missing target has to be raised as a script error before
    // the pointer is dereferenced.
    if (!target)
        RaiseNullReference();
    renderer->BakeMesh(*target);
}

float SkinnedRendererGetBlendShapeWeight(ScriptObject* self, int32_t index)
{
    return GetNativeReceiver<SkinnedRenderer>(self)->GetBlendShapeWeight(index);
}

void SkinnedRendererSetBlendShapeWeight(ScriptObject* self, int32_t index, float value)
{
    GetNativeReceiver<SkinnedRenderer>(self)->SetBlendShapeWeight(index, value);
}

namespace
{

// Each row is one script member and the function that serves it. Adding a row extends both arrays
// below at the same position, so a name cannot drift away from its function.
#define MESH_RENDERERS(X)                                                                                        \
    X("GannetCore.MeshHolder::get_mesh", MeshHolderGetOwnMesh)                                                  \
    X("GannetCore.MeshHolder::set_mesh", MeshHolderSetMesh)                                                     \
    X("GannetCore.MeshHolder::set_sharedMesh", MeshHolderSetMeshById)                                           \
    X("GannetCore.SkinnedRenderer::set_bones", SkinnedRendererSetBones)                                         \
    X("GannetCore.SkinnedRenderer::get_rootBone", SkinnedRendererGetRootBone)                                   \
    X("GannetCore.SkinnedRenderer::set_rootBone", SkinnedRendererSetRootBone)                                   \
    X("GannetCore.SkinnedRenderer::get_quality", SkinnedRendererGetSkinWeights)                                 \
    X("GannetCore.SkinnedRenderer::set_quality", SkinnedRendererSetSkinWeights)                                 \
    X("GannetCore.SkinnedRenderer::get_sharedMesh", SkinnedRendererGetMesh)                                     \
    X("GannetCore.SkinnedRenderer::set_sharedMesh", SkinnedRendererSetMesh)                                     \
    X("GannetCore.SkinnedRenderer::get_updateWhenOffscreen", SkinnedRendererGetPoseBounds)                      \
    X("GannetCore.SkinnedRenderer::set_updateWhenOffscreen", SkinnedRendererSetPoseBounds)                      \
    X("GannetCore.SkinnedRenderer::get_skinnedMotionVectors", SkinnedRendererGetCachedSkin)                     \
    X("GannetCore.SkinnedRenderer::set_skinnedMotionVectors", SkinnedRendererSetCachedSkin)                     \
    X("GannetCore.SkinnedRenderer::get_localBounds_ByRef", SkinnedRendererGetLocalBounds)                    \
    X("GannetCore.SkinnedRenderer::set_localBounds_ByRef", SkinnedRendererSetLocalBounds)                    \
    X("GannetCore.SkinnedRenderer::BakeMesh", SkinnedRendererBakeMesh)                                          \
    X("GannetCore.SkinnedRenderer::GetBlendShapeWeight", SkinnedRendererGetBlendShapeWeight)                    \
    X("GannetCore.SkinnedRenderer::SetBlendShapeWeight", SkinnedRendererSetBlendShapeWeight)

// Both helper macros end in a comma, which lets the rows follow one another in an initialiser and
// be closed by the nullptr.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The closing nullptr marks the end of the list, as no count is stored in the table.
const char* const kMeshRendererNames[] = {MESH_RENDERERS(BINDING_NAME) nullptr};
const void* const kMeshRendererFunctions[] = {MESH_RENDERERS(BINDING_FUNCTION) nullptr};

} // namespace

// Stands outside the unnamed namespace because the header declares it extern for other source
// files.
const ScriptBindingTable kMeshRendererBindings = {kMeshRendererNames, kMeshRendererFunctions};

void RegisterMeshRendererBindings()
{
    RegisterScriptBindingTable(kMeshRendererBindings);
}
