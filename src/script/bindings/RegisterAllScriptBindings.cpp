/*
 * Holds one constant table that pairs the registrar of a core binding family with its binding
 * table, and drives start-up registration from it. GetCoreScriptBindingFamilies lends the table
 * out for reading, while RegisterAllScriptBindings runs its registrars from first to last,
 * initialises the modules, has the physics, 2D physics and vehicle wheel bindings installed and
 * finally invokes the modules' own registration callbacks. The table is fixed at compile time, so
 * a new core family takes part by getting a row, and the row's position sets its turn.
 */
#include "script/bindings/RegisterAllScriptBindings.h"

#include "app/ModuleCallbacks.h"
#include "script/bindings/ApplicationBindings.h"
#include "script/bindings/AreaGateFlareBindings.h"
#include "script/bindings/ArchiveBindings.h"
#include "script/bindings/CameraBindings.h"
#include "script/bindings/ClothBindings.h"
#include "script/bindings/EnvironmentProbeBindings.h"
#include "script/bindings/ComponentBindings.h"
#include "script/bindings/CommandListBindings.h"
#include "script/bindings/ComputeBindings.h"
#include "script/bindings/DrawingBindings.h"
#include "script/bindings/CursorLogDisplayBindings.h"
#include "script/bindings/DetailLevelBindings.h"
#include "script/bindings/DiskCacheBindings.h"
#include "script/bindings/EntityBindings.h"
#include "script/bindings/GradientBindings.h"
#include "script/bindings/ImpostorBindings.h"
#include "script/bindings/InputBindings.h"
#include "script/bindings/LayerBindings.h"
#include "script/bindings/LightBindings.h"
#include "script/bindings/LightingBindings.h"
#include "script/bindings/MaterialBindings.h"
#include "script/bindings/MeshBindings.h"
#include "script/bindings/MathBindings.h"
#include "script/bindings/MeshRendererBindings.h"
#include "script/bindings/NodeGraphBindings.h"
#include "script/bindings/ObjectBindings.h"
#include "script/bindings/RandomBindings.h"
#include "script/bindings/RendererBindings.h"
#include "script/bindings/Physics2DBindings.h"
#include "script/bindings/PhysicsBindings.h"
#include "script/bindings/PropertyBlockBindings.h"
#include "script/bindings/RenderSettingsBindings.h"
#include "script/bindings/RenderTextureBindings.h"
#include "script/bindings/SceneManagementBindings.h"
#include "script/bindings/SceneLightingBindings.h"
#include "script/bindings/SceneReferenceBindings.h"
#include "script/bindings/ScreenBindings.h"
#include "script/bindings/ScreenDisplayBindings.h"
#include "script/bindings/ScreenElementBindings.h"
#include "script/bindings/ShaderBindings.h"
#include "script/bindings/SmallFamilyBindings.h"
#include "script/bindings/SpeechBindings.h"
#include "script/bindings/SpriteBindings.h"
#include "script/bindings/SystemInfoBindings.h"
#include "script/bindings/TextureBindings.h"
#include "script/bindings/TextureKindBindings.h"
#include "script/bindings/ScriptComponentBindings.h"
#include "script/bindings/SphereTrackerBindings.h"
#include "script/bindings/TimeBindings.h"
#include "script/bindings/TransformBindings.h"
#include "script/bindings/VehicleWheelBindings.h"

namespace
{

// The core binding families, in registration order; each walks its own
// (managed name, native function) table.
constexpr CoreScriptBindingFamily kCoreFamilies[] = {
    {&RegisterScriptComponentBindings, &kScriptComponentBindings},
    {&RegisterComponentBindings, &kComponentBindings},
    {&RegisterColourTextBindings, &kColourTextBindings},
    {&RegisterEntityBindings, &kEntityBindings},
    {&RegisterTransformBindings, &kTransformBindings},
    {&RegisterObjectBindings, &kObjectBindings},
    {&RegisterApplicationBindings, &kApplicationBindings},
    {&RegisterInputBindings, &kInputBindings},
    {&RegisterTimeBindings, &kTimeBindings},
    {&RegisterSceneBindings, &kSceneBindings},
    {&RegisterSceneManagerBindings, &kSceneManagerBindings},
    {&RegisterBuildSceneListBindings, &kBuildSceneListBindings},
    {&RegisterSphereTrackerBindings, &kSphereTrackerBindings},
    {&RegisterDiskCacheBindings, &kDiskCacheBindings},
    {&RegisterComputeBindings, &kComputeBindings},
    {&RegisterComputeExtraBindings, &kComputeExtraBindings},
    {&RegisterArchiveBindings, &kArchiveBindings},
    {&RegisterArchiveManifestBindings, &kArchiveManifestBindings},
    {&RegisterAsyncOperationBindings, &kAsyncOperationBindings},
    {&RegisterNodeGraphBindings, &kNodeGraphBindings},
    {&RegisterSortingLayerBindings, &kSortingLayerBindings},
    {&RegisterSphericalHarmonicsBindings, &kSphericalHarmonicsBindings},
    {&RegisterSplashScreenBindings, &kSplashScreenBindings},
    {&RegisterMemoryStatisticsBindings, &kMemoryStatisticsBindings},
    {&RegisterSpeechBindings, &kSpeechBindings},
    {&RegisterBakedLightingBindings, &kBakedLightingBindings},
    {&RegisterLightingPreviewBindings, &kLightingPreviewBindings},
    {&RegisterMeshBindings, &kMeshBindings},
    {&RegisterMeshRendererBindings, &kMeshRendererBindings},
    {&RegisterGradientBindings, &kGradientBindings},
    {&RegisterLayerBindings, &kLayerBindings},
    {&RegisterLightSmallBindings, &kLightSmallBindings},
    {&RegisterMathBindings, &kMathBindings},
    {&RegisterRandomBindings, &kRandomBindings},
    {&RegisterLightBindings, &kLightBindings},
    {&RegisterRendererBindings, &kRendererBindings},
    {&RegisterCameraBindings, &kCameraBindings},
    {&RegisterShaderBindings, &kShaderBindings},
    {&RegisterMaterialBindings, &kMaterialBindings},
    {&RegisterTextureBindings, &kTextureBindings},
    {&RegisterTextureKindBindings, &kTextureKindBindings},
    {&RegisterRenderTextureBindings, &kRenderTextureBindings},
    {&RegisterClothBindings, &kClothBindings},
    {&RegisterCommandListBindings, &kCommandListBindings},
    {&RegisterPropertyBlockBindings, &kPropertyBlockBindings},
    {&RegisterDrawingBindings, &kDrawingBindings},
    {&RegisterSpriteBindings, &kSpriteBindings},
    {&RegisterRenderSettingsBindings, &kRenderSettingsBindings},
    {&RegisterQualitySettingsBindings, &kQualitySettingsBindings},
    {&RegisterScreenBindings, &kScreenBindings},
    {&RegisterImmediateDrawingBindings, &kImmediateDrawingBindings},
    {&RegisterScreenDisplayBindings, &kScreenDisplayBindings},
    {&RegisterSystemInfoBindings, &kSystemInfoBindings},
    {&RegisterCursorBindings, &kCursorBindings},
    {&RegisterDebugBindings, &kDebugBindings},
    {&RegisterDisplayBindings, &kDisplayBindings},
    {&RegisterSceneReferenceBindings, &kSceneReferenceBindings},
    {&RegisterSceneLightingBindings, &kSceneLightingBindings},
    {&RegisterScreenElementBindings, &kScreenElementBindings},
    {&RegisterDetailLevelBindings, &kDetailLevelBindings},
    {&RegisterProbeVolumeBindings, &kProbeVolumeBindings},
    {&RegisterImpostorBindings, &kImpostorBindings},
    {&RegisterAreaGateFlareBindings, &kAreaGateFlareBindings},
    {&RegisterEnvironmentProbeBindings, &kEnvironmentProbeBindings},
};
// Derived from the array, so adding or removing a row changes the registration loop and the
// reported count together. The total size is divided by the size of row 0, so the 64 rows above
// give 64 whatever one row measures.
constexpr uint32_t kCoreFamilyCount = sizeof kCoreFamilies / sizeof kCoreFamilies[0];

} // namespace

// Gives read access to the core table without registering anything. The pointer refers to a
// constant array with static storage, so it stays valid for the whole run and must not be freed.
// Valid indices run from 0 to count - 1; no terminating row marks the end, so a walk has to stop
// at count.
const CoreScriptBindingFamily* GetCoreScriptBindingFamilies(uint32_t& count)
{
    // Pure output: whatever the caller's variable held before is overwritten.
    count = kCoreFamilyCount;
    return kCoreFamilies;
}

// Keeps no record of having run: every call goes through all the core registrars and the module
// callbacks again, so it belongs at one place in start-up. The registrars' outcome is not looked
// at, and nothing is reported back to the caller.
void RegisterAllScriptBindings()
{
    // Row order is call order, from the script components in row 0 to the environment probes in
    // row 63. Only the registrar of a row is used here; the table pointer beside it is for readers
    // of the array.
    for (uint32_t i = 0; i < kCoreFamilyCount; ++i)
        kCoreFamilies[i].registrar();
    // The same object serves the initialisation and the final invoke, so both act on one set of
    // module callbacks.
    ModuleCallbacks* modules = GetModuleCallbacks();
    // Must stay ahead of the invoke at the end, because module registrars are promised initialised
    // modules.
    modules->InitOnce();
    // The modules' registrars walk the tables their bindings hand over here.
    InstallPhysicsScriptBindings();
    // Independent of the core loop above; what counts is that it precedes the invoke, since a
    // table handed over later would miss the walk.
    InstallPhysics2DScriptBindings();
    // A further module whose registrar reads a table installed from here needs its install call in
    // this group.
    InstallVehicleWheelScriptBindings();
    // Comes last, when the core families are registered and the three installs are done. A
    // callback added to registerBindings after this call is not reached by it.
    modules->registerBindings.Invoke();
}
