/*
 * Connects the engine's native functions to the script runtime in two stages. The core families
 * sit in one constant array, and a loop calls each one's registrar directly. The module families
 * work indirectly: after the modules are initialised, each Install call hands over its table, and
 * the final Invoke runs the registrars that use them. The steps depend on that order, since a
 * registrar that runs before its table has arrived has nothing to walk. The array is also readable
 * from outside, so other code can go through the core tables without registering anything.
 */
#include "bindings/RegisterAllScriptBindings.h"

#include "app/ModuleCallbacks.h"
#include "bindings/ApplicationBindings.h"
#include "bindings/AnchoredTransformBindings.h"
#include "bindings/AreaGateFlareBindings.h"
#include "bindings/ArchiveBindings.h"
#include "bindings/AudioBindings.h"
#include "bindings/CameraBindings.h"
#include "bindings/CanvasBindings.h"
#include "bindings/ClothBindings.h"
#include "bindings/EnvironmentProbeBindings.h"
#include "bindings/ComponentBindings.h"
#include "bindings/CommandListBindings.h"
#include "bindings/ComputeBindings.h"
#include "bindings/DrawingBindings.h"
#include "bindings/CursorLogDisplayBindings.h"
#include "bindings/DetailLevelBindings.h"
#include "bindings/DiskCacheBindings.h"
#include "bindings/Hash128Bindings.h"
#include "bindings/EntityBindings.h"
#include "bindings/GeneratedMaterialBindings.h"
#include "bindings/GradientBindings.h"
#include "bindings/KeyframeCurveBindings.h"
#include "bindings/GuiBindings.h"
#include "bindings/HeightfieldColliderBindings.h"
#include "bindings/ImpostorBindings.h"
#include "bindings/InputBindings.h"
#include "bindings/LayerBindings.h"
#include "bindings/LightBindings.h"
#include "bindings/LightingBindings.h"
#include "bindings/MaterialBindings.h"
#include "bindings/MeshBindings.h"
#include "bindings/MathBindings.h"
#include "bindings/NavigationBindings.h"
#include "bindings/NetworkBindings.h"
#include "bindings/MeshRendererBindings.h"
#include "bindings/NodeGraphBindings.h"
#include "bindings/ObjectBindings.h"
#include "bindings/RandomBindings.h"
#include "bindings/RendererBindings.h"
#include "bindings/Physics2DBindings.h"
#include "bindings/JsonBindings.h"
#include "bindings/PhysicsBindings.h"
#include "bindings/PingBindings.h"
#include "bindings/PreferenceBindings.h"
#include "bindings/PropertyBlockBindings.h"
#include "bindings/RenderSettingsBindings.h"
#include "bindings/RenderTextureBindings.h"
#include "bindings/SceneManagementBindings.h"
#include "bindings/SceneLightingBindings.h"
#include "bindings/SceneReferenceBindings.h"
#include "bindings/ScreenBindings.h"
#include "bindings/ScreenDisplayBindings.h"
#include "bindings/ScreenElementBindings.h"
#include "bindings/ShaderBindings.h"
#include "bindings/SmallFamilyBindings.h"
#include "bindings/SpeechBindings.h"
#include "bindings/SpriteBindings.h"
#include "bindings/SystemInfoBindings.h"
#include "bindings/TerrainBindings.h"
#include "bindings/TextBindings.h"
#include "bindings/TextureBindings.h"
#include "bindings/TextureKindBindings.h"
#include "bindings/ScriptComponentBindings.h"
#include "bindings/SphereTrackerBindings.h"
#include "bindings/StripRendererBindings.h"
#include "bindings/TimeBindings.h"
#include "bindings/TransformBindings.h"
#include "bindings/VehicleWheelBindings.h"
#include "bindings/VisibilityCullingBindings.h"
#include "bindings/VrBindings.h"
#include "bindings/WebRequestBindings.h"
#include "bindings/RemoteInputBindings.h"
#include "bindings/FrameSyncBindings.h"
#include "bindings/WebTransferBindings.h"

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
    {&RegisterHash128Bindings, &kHash128Bindings},
    {&RegisterPreferenceBindings, &kPreferenceBindings},
    {&RegisterPingBindings, &kPingBindings},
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
    {&RegisterKeyframeCurveBindings, &kKeyframeCurveBindings},
    {&RegisterLayerBindings, &kLayerBindings},
    {&RegisterLightSmallBindings, &kLightSmallBindings},
    {&RegisterMathBindings, &kMathBindings},
    {&RegisterRandomBindings, &kRandomBindings},
    {&RegisterLightBindings, &kLightBindings},
    {&RegisterRendererBindings, &kRendererBindings},
    {&RegisterStripRendererBindings, &kStripRendererBindings},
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
    {&RegisterObjectFlagBindings, &kObjectFlagBindings},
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
    {&RegisterAnchoredTransformBindings, &kAnchoredTransformBindings},
    {&RegisterNetworkBindings, &kNetworkBindings},
    {&RegisterVisibilityCullingBindings, &kVisibilityCullingBindings},
    {&RegisterGeneratedMaterialBindings, &kGeneratedMaterialBindings},
};
// Derived from the array, so adding or removing a row needs no second edit. With 8-byte pointers a
// row takes 16 bytes, and the 74 rows give 1184 / 16 = 74.
constexpr uint32_t kCoreFamilyCount = sizeof kCoreFamilies / sizeof kCoreFamilies[0];

} // namespace

// Hands out the constant array itself, not a copy: it lives as long as the program, and the caller
// must not free it. Module families are absent from it, because their tables go through the
// Install calls instead.
const CoreScriptBindingFamily* GetCoreScriptBindingFamilies(uint32_t& count)
{
    // The count travels beside the pointer because the array has no end marker, unlike the name
    // and function arrays inside the tables, which close with nullptr.
    count = kCoreFamilyCount;
    return kCoreFamilies;
}

// Meant to run once during startup. Nothing here remembers an earlier call, so a second one would
// run every core registrar again.
void RegisterAllScriptBindings()
{
    // Uses just the registrar of each row; the table pointer next to it serves callers of
    // GetCoreScriptBindingFamilies. A row whose two halves belong to different families would
    // still register, but would then report the wrong table to those callers.
    for (uint32_t i = 0; i < kCoreFamilyCount; ++i)
        kCoreFamilies[i].registrar();
    // One ModuleCallbacks object serves both the initialisation here and the Invoke at the end, so
    // the registrars that run are those of the modules just initialised.
    ModuleCallbacks* modules = GetModuleCallbacks();
    // Has to come before Invoke, because the registrars belong to the modules and expect them to
    // be initialised.
    modules->InitOnce();
    // The modules' registrars walk the tables their bindings hand over here.
    InstallPhysicsScriptBindings();
    // These calls hand over tables and leave the registering to the modules' registrars. A new
    // module family needs its Install call in this run of lines: placed after Invoke, its table
    // would arrive when the registrars had already finished.
    InstallHeightfieldColliderScriptBindings();
    InstallPhysics2DScriptBindings();
    InstallVehicleWheelScriptBindings();
    InstallAudioScriptBindings();
    InstallTextScriptBindings();
    InstallGuiScriptBindings();
    InstallNavigationScriptBindings();
    InstallTerrainScriptBindings();
    InstallCanvasScriptBindings();
    InstallWebRequestScriptBindings();
    InstallWebTransferScriptBindings();
    // The table is handed over whether or not remote input is switched on. Its functions test for
    // the settings and the network module on each call, so scripts can still bind to them and get
    // neutral answers.
    InstallRemoteInputScriptBindings();
    InstallFrameSyncScriptBindings();
    InstallVrScriptBindings();
    // The last table to arrive; from here on each module family listed above has been handed over
    // and the registrars can run.
    InstallJsonScriptBindings();
    // Runs the modules' registrars, which completes the registration. It stays last because it
    // depends on both the initialisation and all the Install calls above.
    modules->registerBindings.Invoke();
}
