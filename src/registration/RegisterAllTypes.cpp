/*
 * Registers the built-in types and a fixed table of core classes with the type registry, then
 * hands over the modules' registration functions through setters. Each table row joins an id, a
 * name, a parent id and a kind to a binding, which holds either a routine that registers the class
 * itself or the data from which RegisterCoreClass fills a registration. Parents are linked by the
 * addresses of static descriptors, so the rows need no parent-first order. RegisterAllTypes drives
 * it all: script tables, built-in types, classes, module functions, and the module callbacks last.
 */
#include "registration/RegisterAllTypes.h"

#include "app/DeferredCallQueue.h"
#include "audio/module/AudioModule.h"
#include "app/FeatureSettingsManager.h"
#include "app/ModuleCallbacks.h"
#include "app/TimeManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/ScriptLoadMethodTable.h"
#include "multiplayer/NetworkManager.h"
#include "multiplayer/NetworkReplicator.h"
#include "navigation/NavigationModule.h"
#include "scene/culling/CullingArea.h"
#include "scene/culling/VisibilityPortal.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/SkyOverride.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "gfx/projector/Projector.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "app/quality/QualityLevels.h"
#include "gfx/renderers/LodSelector.h"
#include "gfx/lines/PolylineRenderer.h"
#include "gfx/lines/StreakRenderer.h"
#include "gfx/renderers/MarkerBehaviour.h"
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "gfx/renderers/impostor/ImpostorRenderer.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "culling/module/CullingModule.h"
#include "gfx/lighting/SceneRenderData.h"
#include "gfx/renderers/screen/ScreenElement.h"
#include "gfx/sprites/renderer/SpriteImageRenderer.h"
#include "gfx/renderers/screen/ScreenTexture.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderWarmupSet.h"
#include "gfx/shaders/ComputeShader.h"
#include "gfx/shaders/QuadTextAsset.h"
#include "gfx/sprites/Sprite.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/AnimationController.h"
#include "animation/controller/AnimationControllerOverride.h"
#include "animation/module/AnimationModule.h"
#include "ui/imgui/ImmediateGuiModule.h"
#include "web/json/scripts/JsonTransferPrograms.h"
#include "gfx/textures/CubeMapArrayTexture.h"
#include "gfx/textures/CubeMapTexture.h"
#include "gfx/textures/GeneratedTexture.h"
#include "gfx/textures/SparseTexture.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/view/CameraManager.h"
#include "input/InputManager.h"
#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/DualTextAsset.h"
#include "script/manager/ScriptAsset.h"
#include "object/Entity.h"
#include "object/GraphBehaviour.h"
#include "object/LayerTagManager.h"
#include "object/Manager.h"
#include "app/web/WebTransferModule.h"
#include "physics/HeightfieldModule.h"
#include "vr/host/HostFrameExchange.h"
#include "web/analytics/AnalyticsModule.h"
#include "web/analytics/AnalyticsUploadSettings.h"
#include "physics/PhysicsModule.h"
#include "physics/ClothModule.h"
#include "bindings/animation/AnimationBindingFrame.h"
#include "app/transport/NetworkTransportSettings.h"
#include "app/remoteinput/RemoteInputModule.h"
#include "multiplayer/framesync/FrameSyncModule.h"
#include "bindings/TransportBindings.h"
#include "bindings/AnalyticsScriptTables.h"
#include "bindings/VrBindings.h"
#include "particles/bindings/LegacyParticleBindings.h"
#include "particles/bindings/ParticleScriptBindings.h"
#include "particles/legacy/LegacyParticlesModule.h"
#include "particles/system/ParticlesModule.h"
#include "physics/VehicleModule.h"
#include "physics2d/Physics2DModule.h"
#include "resources/DependencyManifest.h"
#include "resources/PreloadList.h"
#include "resources/ResourceTable.h"
#include "resources/packages/AssetPackage.h"
#include "resources/procedural/ProceduralPackage.h"
#include "scene/effects/FlareDefinition.h"
#include "scene/effects/FlareSource.h"
#include "scene/effects/GlowSource.h"
#include "gfx/lights/Light.h"
#include "scene/effects/ShaderSettings.h"
#include "gfx/renderers/base/ProbeVolume.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/wind/VegetationWindAsset.h"
#include "terrain/wind/WindSource.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptManager.h"
#include "lighting/debug/LightingDebugStepping.h"
#include "lighting/integration/LightingModule.h"
#include "object/types/TypeRegistry.h"
#include "text/layout/TextModule.h"
#include "ui/canvas/CanvasModule.h"
#include "vr/VrSettings.h"

namespace
{

// Tests at compile time whether &T::InitType is valid and gives a null slot when it is not, so a
// class needs no empty hook. A misspelt hook name therefore compiles and yields null. A static
// InitType inherited from a base is found through T as well, and the base's hook is then
// registered for the derived class too.
template <class T> constexpr TypeHook InitHookOf()
{
    if constexpr (requires { &T::InitType; })
        return &T::InitType;
    else
        return nullptr;
}
template <class T> constexpr TypeHook PostInitHookOf()
{
    // The slot takes a plain function pointer, so the member has to be static; a non-static
    // PostInitType passes the test above and then fails to compile here.
    if constexpr (requires { &T::PostInitType; })
        return &T::PostInitType;
    else
        return nullptr;
}
template <class T> constexpr TypeHook CleanupHookOf()
{
    if constexpr (requires { &T::CleanupType; })
        return &T::CleanupType;
    else
        return nullptr;
}

// A built class: its descriptor, its factory (none that produces for an
// abstract class), its size and the hooks it declares.
template <class T, bool Abstract = false>
const CoreClassBinding kBinding = {
    &T::s_TypeInfo,
    Abstract ? &ProduceNothing : &ProduceObject<T>,
    int32_t(sizeof(T)),
    InitHookOf<T>(),
    PostInitHookOf<T>(),
    CleanupHookOf<T>(),
    nullptr,
};

// The shader settings start and end the camera services with their class.
const CoreClassBinding kShaderSettingsBinding = {
    &ShaderSettings::s_TypeInfo,
    &ProduceObject<ShaderSettings>,
    int32_t(sizeof(ShaderSettings)),
    &CreateCameraManager,
    nullptr,
    &DestroyCameraManager,
    nullptr,
};

// The camera's own factory (which reports a failed allocation as null) and its
// init hook; its post-init and cleanup slots have nothing to do.
const CoreClassBinding kCameraBinding = {
    &Camera::s_TypeInfo,
    &Camera::Produce,
    int32_t(sizeof(Camera)),
    &Camera::InitClass,
    &Camera::PostInitClass,
    &Camera::CleanupClass,
    nullptr,
};

// The scene render options and their three class steps.
const CoreClassBinding kSceneRenderOptionsBinding = {
    &SceneRenderOptions::s_TypeInfo,
    &ProduceObject<SceneRenderOptions>,
    int32_t(sizeof(SceneRenderOptions)),
    &SceneRenderOptions::InitClass,
    &SceneRenderOptions::PostInitClass,
    &SceneRenderOptions::CleanupClass,
    nullptr,
};

// A built class that registers itself, hooks included.
template <class T, void (*Routine)()>
const CoreClassBinding kRoutine = {&T::s_TypeInfo, nullptr, 0, nullptr, nullptr, nullptr, Routine};

// A kind ends up as two flags in the descriptor: A sets isAbstract, X sets extraFlag and C sets
// neither, so no row can ask for both.
constexpr CoreClassKind A = kAbstractClass;
constexpr CoreClassKind C = kConcreteClass;
constexpr CoreClassKind X = kConcreteExtraClass;
// Hook bits are joined with |, as in I | P | K for Renderer. RegisterCoreClass does not read them:
// the hooks that get registered come from the row's binding or its routine. A new hook has to
// appear there, and changing the bits alone changes no registration.
constexpr uint8_t I = kInitHook;
constexpr uint8_t P = kPostInitHook;
constexpr uint8_t K = kCleanupHook;

// Parents by persistent class id; 0 is SceneObject.
const CoreClassRow kCoreClasses[kCoreClassCount] = {
    {142, "AssetPackage", 130, C, 0, &kBinding<AssetPackage>},
    {290, "DependencyManifest", 130, C, 0, &kBinding<DependencyManifest>},
    {8, "Behaviour", 2, A, I | K, &kRoutine<Behaviour, RegisterBehaviourClass>},
    {226, "ImpostorAsset", 130, X, 0, &kBinding<ImpostorAsset>},
    {227, "ImpostorRenderer", 25, X, 0, &kBinding<ImpostorRenderer>},
    {141, "FeatureSettingsManager", 6, C, 0, &kBinding<FeatureSettingsManager>},
    {20, "Camera", 8, X, I | K, &kCameraBinding},
    {72, "ComputeShader", 130, C, 0, &kRoutine<ComputeShader, &ComputeShader::Register>},
    {89, "CubeMapTexture", 28, C, 0, &kRoutine<CubeMapTexture, &RegisterCubeMapTextureClass>},
    {188, "CubeMapArrayTexture", 27, C, 0, &kRoutine<CubeMapArrayTexture, &RegisterCubeMapArrayTextureClass>},
    {109, "QuadTextAsset", 49, C, 0, &kRoutine<QuadTextAsset, &QuadTextAsset::Register>},
    {98, "DeferredCallQueue", 6, C, 0, &kBinding<DeferredCallQueue>},
    {320, "GraphBehaviour", 8, A, 0, &kBinding<GraphBehaviour, true>},
    {18, "ContentObject", 0, A, 0, &kRoutine<ContentObject, RegisterContentObjectClass>},
    {121, "FlareDefinition", 130, C, 0, &kBinding<FlareDefinition>},
    {124, "FlareViewer", 8, C, 0, &kBinding<FlareViewer>},
    {1, "Entity", 18, C, I | K, &kRoutine<Entity, RegisterEntityClass>},
    {9, "Manager", 0, A, 0, &kBinding<Manager, true>},
    {6, "GlobalManager", 9, A, 0, &kBinding<GlobalManager, true>},
    {30, "ShaderSettings", 6, C, I | K, &kShaderSettingsBinding},
    {133, "ScreenElement", 8, A, 0, &kBinding<ScreenElement, true>},
    {92, "ScreenElementLayer", 8, C, I | K, &kBinding<ScreenElementLayer>},
    {131, "ScreenTexture", 133, C, I | K, &kBinding<ScreenTexture>},
    {122, "GlowSource", 8, C, I | K, &kBinding<GlowSource>},
    {125, "GlowViewer", 8, C, 0, &kBinding<GlowViewer>},
    {13, "InputManager", 6, C, I | K, &kBinding<InputManager>},
    {123, "FlareSource", 8, C, I | K, &kBinding<FlareSource>},
    {3, "PerSceneManager", 9, A, 0, &kBinding<PerSceneManager, true>},
    {108, "Light", 8, X, I | K, &kBinding<Light>},
    {220, "MarkerBehaviour", 8, C, 0, &kBinding<MarkerBehaviour>},
    {259, "ProbeVolume", 8, X, 0, &kBinding<ProbeVolume>},
    {258, "LightProbeData", 130, C, I | K, &kBinding<LightProbeData>},
    {157, "BakedLightingSettings", 3, C, I | K, &kBinding<BakedLightingSettings>},
    {120, "PolylineRenderer", 25, C, I | K, &kBinding<PolylineRenderer>},
    {205, "LodSelector", 2, C, I | K, &kBinding<LodSelector>},
    {21, "Material", 130, C, I | K, &kRoutine<Material, &Material::Register>},
    {43, "Mesh", 130, C, 0, &kBinding<Mesh>},
    {33, "MeshHolder", 2, C, I | K, &kBinding<MeshHolder>},
    {23, "RigidMeshRenderer", 25, X, I, &kBinding<RigidMeshRenderer>},
    {130, "Asset", 18, A, 0, &kRoutine<Asset, RegisterAssetClass>},
    {192, "CullingArea", 2, C, I | K, &kBinding<CullingArea>},
    {363, "CullingData", 130, C, 0, &kBinding<CullingData>},
    {41, "VisibilityPortal", 2, C, 0, &kBinding<VisibilityPortal>},
    {129, "ApplicationSettings", 6, C, I | P | K, &kBinding<ApplicationSettings>},
    {150, "PreloadList", 130, C, 0, &kBinding<PreloadList>},
    {185, "GeneratedMaterial", 21, C, I | P | K, &kRoutine<GeneratedMaterial, &GeneratedMaterial::Register>},
    {186, "GeneratedTexture", 27, C, 0, &kRoutine<GeneratedTexture, &RegisterGeneratedTextureClass>},
    {119, "Projector", 8, C, I | K, &kBinding<Projector>},
    {215, "ReflectionProbe", 8, X, I | K, &kBinding<EnvironmentProbe>},
    {25, "Renderer", 2, A, I | P | K, &kRoutine<Renderer, RegisterRendererClass>},
    {104, "SceneRenderOptions", 3, C, I | P | K, &kSceneRenderOptionsBinding},
    {84, "RenderTexture", 27, C, 0, &kRoutine<RenderTexture, &RegisterRenderTextureClass>},
    {147, "ResourceTable", 6, C, 0, &kBinding<ResourceTable>},
    {300, "ScriptLoadMethodTable", 6, C, I | K, &kBinding<ScriptLoadMethodTable>},
    {94, "GraphicsOptions", 6, C, 0, &kRoutine<GraphicsOptions, &GraphicsOptions::Register>},
    {48, "Shader", 130, C, 0, &kRoutine<Shader, &Shader::Register>},
    {200, "ShaderWarmupSet", 130, C, 0, &kRoutine<ShaderWarmupSet, &ShaderWarmupSet::Register>},
    {137, "SkinnedRenderer", 25, C, I | K, &kBinding<SkinnedRenderer>},
    {45, "SkyOverride", 8, C, 0, &kBinding<SkyOverride>},
    {171, "SparseTexture", 27, C, 0, &kRoutine<SparseTexture, &RegisterSparseTextureClass>},
    {228, "VegetationWindAsset", 130, C, I | K, &kRoutine<VegetationWindAsset, &RegisterVegetationWindAssetClass>},
    {212, "SpriteImageRenderer", 25, X, I | K, &kBinding<SpriteImageRenderer>},
    {213, "Sprite", 130, C, 0, &kRoutine<Sprite, &RegisterSpriteClass>},
    {184, "ProceduralPackage", 130, C, 0, &kRoutine<ProceduralPackage, &RegisterProceduralPackage>},
    {78, "LayerTagManager", 6, X, 0, &kBinding<LayerTagManager>},
    {5, "TimeManager", 6, C, 0, &kBinding<TimeManager>},
    {49, "DualTextAsset", 130, C, 0, &kBinding<DualTextAsset>},
    {27, "Texture", 130, A, I | K, &kRoutine<Texture, &RegisterTextureClass>},
    {28, "Texture2D", 27, C, I | K, &kRoutine<Texture2D, &RegisterTexture2DClass>},
    {187, "TextureArray", 27, C, 0, &kRoutine<TextureArray, &RegisterTextureArrayClass>},
    {117, "VolumeTexture", 27, C, 0, &kRoutine<VolumeTexture, &RegisterVolumeTextureClass>},
    {96, "StreakRenderer", 25, C, I | K, &kBinding<StreakRenderer>},
    {4, "Transform", 2, C, I | K, &kRoutine<Transform, RegisterTransformClass>},
    {47, "QualityLevels", 6, C, I | K, &kBinding<QualityLevels>},
    {182, "WindSource", 8, C, 0, &kRoutine<WindSource, &RegisterWindSourceClass>},
    {2, "Component", 18, C, 0, &kRoutine<Component, RegisterComponentClass>},
    {224, "AnchoredTransform", 4, X, I | K, &kRoutine<AnchoredTransform, RegisterAnchoredTransformClass>},
    {114, "ScriptComponent", 8, X, I | K, &kRoutine<ScriptComponent, RegisterScriptComponentClass>},
    {116, "ScriptManager", 6, C, 0, &kBinding<ScriptManager>},
    {115, "ScriptAsset", 49, C, 0, &kBinding<ScriptAsset>},
    {155, "SecondaryNetworkManager", 6, C, 0, &kBinding<SecondaryNetworkManager>},
    {149, "NetworkManager", 6, C, I | K, &kBinding<NetworkManager>},
    {148, "ReplicationComponent", 8, C, I | K, &kBinding<NetworkReplicator>},
    {207, "ClipAssetBase", 130, A, 0, &kRoutine<ClipAssetBase, &RegisterClipAssetBaseClass>},
    {74, "ClipAsset", 207, C, I, &kRoutine<ClipAsset, &RegisterClipAssetClass>},
    {93, "AnimationControllerBase", 130, A, 0,
     &kRoutine<AnimationControllerBase, &RegisterAnimationControllerBaseClass>},
    {91, "AnimationController", 93, C, I, &kRoutine<AnimationController, &RegisterAnimationControllerClass>},
    {221, "AnimationControllerOverride", 93, C, I,
     &kRoutine<AnimationControllerOverride, &RegisterAnimationControllerOverrideClass>},
};

// Namespace texts; every other class has none.
const char kComponentNamespace[] = "Engine";
const char kAnchoredTransformNamespace[] = "Engine";

// The order of registration, which is not the order of the ids: 100011 comes fourth. Each id from
// 100000 to 100011 stands here once; a repeated id would register the same descriptor twice.
const int32_t kBuiltinTypeOrder[kBuiltinClassCount] = {
    100000, 100001, 100002, 100011, 100010, 100005, 100009, 100008, 100004, 100007, 100003, 100006,
};
// Sorted by id, not by kBuiltinTypeOrder: entry 3 belongs to 100003. Inserting a name shifts the
// names of all later ids, and a list that is too short still compiles, with null names at its end.
const char* const kBuiltinTypeNames[kBuiltinClassCount] = {
    "int",
    "bool",
    "float",
    "BuiltinType100003",
    "BuiltinType100004",
    "BuiltinType100005",
    "BuiltinType100006",
    "BuiltinType100007",
    "BuiltinType100008",
    "BuiltinType100009",
    "BuiltinType100010",
    "BuiltinType100011",
};

// Indexed like the names. Static storage matters: the registry is given the addresses of these
// objects, so they must not be local or move.
TypeInfo s_BuiltinTypes[kBuiltinClassCount];
// Descriptors of the rows whose class is not built yet.
TypeInfo s_Unbuilt[kCoreClassCount];

// position is an index into kCoreClasses, not a class id, and must be below kCoreClassCount. Both
// callers accept a null binding.
const CoreClassBinding* BindingOfRow(int32_t position)
{
    return kCoreClasses[position].binding;
}

// Gives one fixed address per row, whether or not the class has been registered yet. The same
// address serves as the class's own descriptor and as the parent of its children, which ties the
// tree together.
TypeInfo* DescriptorOfRow(int32_t position)
{
    const CoreClassBinding* binding = BindingOfRow(position);
    return binding ? binding->typeInfo : &s_Unbuilt[position];
}

// Walks the table and takes the first match, so an id must stand in one row only. For parent 27
// the scan stops at Texture's row and gives &Texture::s_TypeInfo. The result may be a descriptor
// that is not filled yet: AssetPackage is the first row, while its parent 130, Asset, comes much
// later.
TypeInfo* DescriptorOfId(int32_t persistentClassId)
{
    if (persistentClassId == 0)
        return SceneObject::GetClassTypeInfo();
    for (int32_t i = 0; i < kCoreClassCount; ++i)
    {
        if (kCoreClasses[i].persistentClassId == persistentClassId)
            return DescriptorOfRow(i);
    }
    // An unknown id gives null, which would be passed on as the parent; a new row's parent id has
    // to be 0 or stand in the table.
    return nullptr;
}

// Registers one row in one of two ways. A binding with a routine does its own registration and
// only the kind is taken from the row; otherwise the row and the binding together fill a
// TypeRegistration.
void RegisterCoreClass(TypeRegistry& registry, int32_t position)
{
    const CoreClassRow& row = kCoreClasses[position];
    const CoreClassBinding* bound = BindingOfRow(position);
    if (bound && bound->registration)
    {
        // The routine takes no arguments, so neither the registry nor the row reaches it. The id,
        // name and parent it registers have to agree with the row, because children find this
        // class through the row's id.
        bound->registration();
        // The table decides the kind, whoever wrote the routine.
        TypeInfo* type = bound->typeInfo;
        // Has to follow the routine, whose registration could otherwise overwrite the flags.
        // Texture, of kind A, ends with 1 and 0; ScriptComponent, of kind X, with 0 and 1.
        type->isAbstract = row.kind == kAbstractClass ? 1 : 0;
        type->extraFlag = row.kind == kConcreteExtraClass ? 1 : 0;
        return;
    }
    TypeRegistration registration = {};
    registration.image.parent = DescriptorOfId(row.parentClassId);
    // Set before the binding is looked at, so a row without one still has ProduceNothing as its
    // factory and not an empty slot.
    registration.image.factory = &ProduceNothing;
    // The registered name is the row's text and may differ from the C++ class: EnvironmentProbe is
    // registered as ReflectionProbe, and NetworkReplicator as ReplicationComponent.
    registration.image.name = row.name;
    registration.image.nameSpace = row.persistentClassId == 2     ? kComponentNamespace
                                   : row.persistentClassId == 224 ? kAnchoredTransformNamespace
                                                                  : "";
    registration.image.persistentClassId = row.persistentClassId;
    registration.image.classIndex = kUnnumberedClassIndex;
    registration.image.isAbstract = row.kind == kAbstractClass ? 1 : 0;
    registration.image.extraFlag = row.kind == kConcreteExtraClass ? 1 : 0;
    // This must be the address DescriptorOfId returns for the row's id; with another one, the
    // children would point at an object that is not this class.
    registration.typeInfo = DescriptorOfRow(position);
    if (const CoreClassBinding* binding = bound)
    {
        // For a class bound with kBinding<T, true>, such as Manager, this is ProduceNothing again,
        // while the size below is still sizeof(T).
        registration.image.factory = binding->factory;
        registration.image.instanceSize = binding->instanceSize;
        registration.initHook = binding->initHook;
        registration.postInitHook = binding->postInitHook;
        registration.cleanupHook = binding->cleanupHook;
    }
    RegisterType(registry, registration);
}

} // namespace

// Hands out the table itself: kCoreClassCount rows in registration order, with no end marker. It
// is constant and lives as long as the program, so the caller does not free it.
const CoreClassRow* GetCoreClassRows()
{
    return kCoreClasses;
}

// Gives kBuiltinClassCount ids in registration order; a caller that needs them ascending has to
// sort a copy.
const int32_t* GetBuiltinTypeOrder()
{
    return kBuiltinTypeOrder;
}

void RegisterBuiltinTypes()
{
    TypeRegistry* registry = GetTypeRegistry();
    if (!registry)
        return;
    for (int32_t id : kBuiltinTypeOrder)
    {
        // Turns the id into a place in the two parallel arrays: 100011 gives 11, so the fourth
        // pass registers BuiltinType100011 with s_BuiltinTypes[11]. An id outside the range would
        // index past both.
        const int32_t index = id - kFirstBuiltinClassId;
        RegisterBuiltinType(*registry, id, &s_BuiltinTypes[index], kBuiltinTypeNames[index], "");
    }
}

// The script tables are installed first and on every call, even when there is no registry or it is
// already filled. The registry checks come next and can end the call. Only a registry without the
// core classes goes on to the types, the module functions and the callbacks.
void RegisterAllTypes()
{
    // The particle module's registrar walks the table of the bindings floor
    // above it, handed over from here.
    InstallParticleScriptBindings();
    InstallLegacyParticleScriptBindings();
    InstallAnimationScriptBindings();
    TypeRegistry* registry = GetTypeRegistry();
    if (!registry)
        return;
    // Once per registry: a class registered twice would become its own ancestor.
    if (FindTypeById(kCoreClasses[0].persistentClassId))
        return;
    // Reached only when the first row's class, AssetPackage with id 142, was not found. That one
    // class stands for the whole table: once it is present, the rest counts as registered.
    RegisterBuiltinTypes();
    // Goes by table order without sorting by parent: ImpostorRenderer is registered before
    // Renderer, its parent. RegisterType therefore has to accept a parent whose own row is still
    // to come. The constant and the table have to change together; with too few rows, the empty
    // entries at the end would be registered like the others.
    for (int32_t position = 0; position < kCoreClassCount; ++position)
        RegisterCoreClass(*registry, position);
    // The setters from here down are passed the address of a function, not its result, so this
    // code calls no module function itself. A new module needs its own line here to be handed
    // over.
    SetVisibilityCullingClassRegistration(&RegisterModule_Culling);
    SetPhysics3DModuleRegistration(&RegisterModule_Physics);
    SetLightingModuleRegistration(&CreateLightingModule);
    InstallLightingDebugView();
    SetNavigationModuleRegistration(&RegisterModule_Navigation);
    SetPhysics2DModuleRegistration(&RegisterModule_Physics2D);
    SetVehiclesModuleRegistration(&RegisterModule_Vehicles);
    SetClothModuleRegistration(&RegisterModule_Cloth);
    SetParticleSystemModuleRegistration(&RegisterModule_Particles);
    SetLegacyParticlesModuleRegistration(&RegisterModule_LegacyParticles);
    SetAudioAndVideoModuleRegistration(&RegisterModule_Audio);
    SetTextModuleRegistration(&RegisterModule_Text);
    SetUICanvasesModuleRegistration(&RegisterModule_UiCanvas);
    SetImmediateGuiModuleRegistration(&RegisterModule_ImmediateGui);
    SetObjectJsonTransferModuleRegistration(&RegisterModule_JsonTransfer);
    SetTerrainModuleRegistration(&RegisterModule_Terrain);
    SetTerrainPhysicsModuleRegistration(&RegisterModule_TerrainPhysics);
    SetWebTransfersModuleRegistration(&RegisterModule_WebTransfers);
    SetAnimationModuleRegistration(&RegisterModule_Animation);
    SetVirtualRealityModuleRegistration(&RegisterModule_Vr);
    SetHostExchangeModuleRegistration(&RegisterModule_HostExchange);
    SetAnalyticsUploadSettingsModuleRegistration(&RegisterModule_AnalyticsUploadSettings);
    SetWebServiceModuleRegistration(&RegisterModule_WebService);
    SetAnalyticsSettingsModuleRegistration(&RegisterModule_AnalyticsSettings);
    SetAnalyticsModuleRegistration(&RegisterModule_Analytics);
    SetServiceEventsModuleRegistration(&RegisterModule_ServiceEvents);
    SetVrDevicesModuleRegistration(&RegisterModule_VrDevices);
    // The analytics and VR device modules' registrars walk constant tables of
    // the bindings: they are handed over with the modules themselves.
    InstallAnalyticsScriptBindings();
    // Both of these installs lie behind the registry check, so unlike the three at the top they
    // are not repeated when a later call finds the classes registered.
    InstallVrDeviceScriptBindings();
    SetUdpTransportModuleRegistration(&RegisterModule_UdpTransport);
    SetNetworkTransportModuleRegistration(&RegisterModule_NetworkTransport);
    SetRemoteInputModuleRegistration(&RegisterModule_RemoteInput);
    SetFrameSyncModuleRegistration(&RegisterModule_FrameSync);
    // Comes last: by now the classes are registered and the functions and script tables above are
    // handed over, so a new setter belongs above this line. The check on the first row keeps a
    // repeated call from getting here again.
    GetModuleCallbacks()->InitOnce();
}
