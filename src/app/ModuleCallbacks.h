#pragma once

#include "core/containers/CallbackList.h"

#include <cstdint>

// The life-cycle lists the optional modules fill from their initialisers.
struct ModuleCallbacks
{
    CallbackList createInterfaces;
    CallbackList registerBindings;
    CallbackList destroyInterfaces;
    // Called with the ModuleCallbacks pointer once every module is registered.
    CallbackList modulesRegistered;
    bool done = false;

    // Registers every module once, whoever asks first; 0 when already done.
    int32_t InitOnce();
};

ModuleCallbacks* GetModuleCallbacks();
// The module initialisers in their fixed order. Each registers its classes and
// adds its life-cycle callbacks; a module that is not part of the program yet
// has an empty initialiser.
void RegisterAllModules();

// A module initialiser that lives above this folder.
using ModuleClassRegistration = void (*)();

void RegisterNetworkingTransportModule();
void RegisterNetworkingMessagesModule();
void RegisterFontsTextAndUIModule();
void RegisterNetworkingMatchmakingModule();
// Frame synchronisation (the first initialiser) lives above this folder.
void SetFrameSyncModuleRegistration(ModuleClassRegistration registration);
// The remote inputs (the second initialiser) live above this folder.
void SetRemoteInputModuleRegistration(ModuleClassRegistration registration);
// The UDP transport's script face (the fourth initialiser) lives above this
// folder; the type registration hands it in.
void SetUdpTransportModuleRegistration(ModuleClassRegistration registration);
void RegisterHostProcessIntegrationModule();
// The host frame exchange lives above this folder; the type registration
// hands its initialiser in before the initialisers run.
void SetHostExchangeModuleRegistration(ModuleClassRegistration registration);
void RegisterUserInterfaceModule();
void RegisterAnimationClipsModule();
// The animation module lives above this folder; the type registration hands
// its initialiser in before the initialisers run.
void SetAnimationModuleRegistration(ModuleClassRegistration registration);
void RegisterParticleSystemModule();
// The particle system module lives above this folder; the type registration
// hands its initialiser in before the initialisers run.
void SetParticleSystemModuleRegistration(ModuleClassRegistration registration);
void RegisterLegacyParticlesModule();
// The older particle family lives above this folder; the type registration
// hands its initialiser in before the initialisers run.
void SetLegacyParticlesModuleRegistration(ModuleClassRegistration registration);
void RegisterTerrainModule();
// The terrain module lives above this folder; the type registration hands its
// initialiser in before the initialisers run.
void SetTerrainModuleRegistration(ModuleClassRegistration registration);
void RegisterNavigationModule();
// The navigation module lives above this folder; the type registration hands
// its initialiser in before the initialisers run.
void SetNavigationModuleRegistration(ModuleClassRegistration registration);
void RegisterUICanvasesModule();
// The UI canvas classes live above this folder; the type registration hands
// their registration in before the initialisers run.
void SetUICanvasesModuleRegistration(ModuleClassRegistration registration);
// The terrain physics module (twelfth) and the web-request module (sixth).
void SetTerrainPhysicsModuleRegistration(ModuleClassRegistration registration);
void SetWebTransfersModuleRegistration(ModuleClassRegistration registration);
void RegisterPhysics3DModule();
// The 3D physics module lives above this folder; the type registration hands
// its initialiser in before the initialisers run.
void SetPhysics3DModuleRegistration(ModuleClassRegistration registration);
// The precomputed-lighting module lives above this folder; its initialiser
// runs after all the others.
void SetLightingModuleRegistration(ModuleClassRegistration registration);
// The 2D physics module's initialiser, set by the class table (which sits above it).
void SetPhysics2DModuleRegistration(ModuleClassRegistration registration);
void RegisterPhysics2DModule();
void RegisterWebServicesAndAnalyticsModule();
// The web-service settings' initialiser (the fifteenth), handed in by the type
// registration.
void SetWebServiceModuleRegistration(ModuleClassRegistration registration);
void RegisterNetworkingReplicationModule();
// The network transport settings' initialiser (the sixteenth), handed in by
// the type registration.
void SetNetworkTransportModuleRegistration(ModuleClassRegistration registration);
void RegisterVirtualRealityModule();
// The VR module lives above this folder; the type registration hands its
// initialiser in before the initialisers run.
void SetVirtualRealityModuleRegistration(ModuleClassRegistration registration);
// The analytics upload settings' initialiser (the seventeenth), handed in by
// the type registration.
void SetAnalyticsUploadSettingsModuleRegistration(ModuleClassRegistration registration);
void RegisterAnalyticsSessionsModule();
void RegisterAnalyticsEventsModule();
// The analytics settings' (eighteenth) and the analytics manager's (nineteenth)
// initialisers, handed in by the type registration.
void SetAnalyticsSettingsModuleRegistration(ModuleClassRegistration registration);
void SetAnalyticsModuleRegistration(ModuleClassRegistration registration);
void RegisterAudioAndVideoModule();
// The audio module lives above this folder; the type registration hands its
// initialiser in before the initialisers run.
void SetAudioAndVideoModuleRegistration(ModuleClassRegistration registration);
// The text module's initialiser, handed in by the type registration.
void SetTextModuleRegistration(ModuleClassRegistration registration);
void RegisterTextModule();
void RegisterVisibilityCullingModule();
// The visibility-culling module lives above this folder; the type
// registration hands its initialiser in before the initialisers run.
void SetVisibilityCullingClassRegistration(ModuleClassRegistration registration);
void RegisterAnalyticsRemoteSettingsModule();
// The service-events module (23rd) lives above this folder; the type
// registration hands its initialiser in before the initialisers run.
void SetServiceEventsModuleRegistration(ModuleClassRegistration registration);
void RegisterImmediateModeGuiModule();
// The immediate-mode GUI module lives above this folder; the type registration
// hands its initialiser in before the initialisers run.
void SetImmediateGuiModuleRegistration(ModuleClassRegistration registration);
void RegisterObjectJsonTransferModule();
// The JSON transfer of managed objects lives above this folder; the type
// registration hands its initialiser in before the initialisers run.
void SetObjectJsonTransferModuleRegistration(ModuleClassRegistration registration);
void RegisterAnalyticsPerformanceModule();
// The VR device module (26th) lives above this folder; the type registration
// hands its initialiser in before the initialisers run.
void SetVrDevicesModuleRegistration(ModuleClassRegistration registration);
void RegisterVehiclesModule();
void RegisterClothModule();
// The vehicle and cloth modules live above this folder; the type registration
// hands their initialisers in before the initialisers run.
void SetVehiclesModuleRegistration(ModuleClassRegistration registration);
void SetClothModuleRegistration(ModuleClassRegistration registration);
