/*
 * Holds one registration callback per engine module and runs them in a fixed order at start-up, so
 * this folder can start modules it does not include. Code above hands each callback in through a
 * Set function, which only stores it in the shared s_Registrations table. The first InitOnce call
 * then walks the Register functions through RegisterAllModules, runs the start-up callbacks and
 * notifies the receivers of modulesRegistered. A callback therefore has to be set before InitOnce;
 * one set later is stored, but InitOnce will not run it. Several Register functions run a slot
 * with a different name, so follow the slot and not the function name.
 */
#include "app/ModuleCallbacks.h"

#include "core/threads/StartupCallbackTable.h"

namespace
{

// The initialisers of the modules that live above this folder, handed in by
// the type registration before the initialisers run; absent until then.
enum ModuleRegistrationSlot
{
    // These values only index s_Registrations and say nothing about the running order, which
    // kInitialisers decides. Physics 3D, for example, has slot 0 but runs thirteenth.
    kPhysics3DRegistration,
    kPhysics2DRegistration,
    kVisibilityCullingRegistration,
    kVehiclesRegistration,
    kClothRegistration,
    kParticleSystemRegistration,
    kLegacyParticlesRegistration,
    kAudioAndVideoRegistration,
    kTerrainRegistration,
    kNavigationRegistration,
    kAnimationRegistration,
    kTextRegistration,
    kUICanvasesRegistration,
    kImmediateGuiRegistration,
    kTerrainPhysicsRegistration,
    kWebTransfersRegistration,
    kVirtualRealityRegistration,
    kHostExchangeRegistration,
    kAnalyticsUploadSettingsRegistration,
    kObjectJsonTransferRegistration,
    kWebServiceRegistration,
    kAnalyticsSettingsRegistration,
    kAnalyticsRegistration,
    kLightingRegistration,
    kUdpTransportRegistration,
    kNetworkTransportRegistration,
    kRemoteInputRegistration,
    kFrameSyncRegistration,
    kServiceEventsRegistration,
    kVrDevicesRegistration,
    // Must stay last, because it sizes the table. A new slot goes above it and also needs a setter
    // and a place in RegisterAllModules, or its callback is never run.
    kModuleRegistrationSlotCount
};

// Every slot starts empty, so the setters can be called in any order. Setting a slot twice keeps
// only the later callback.
ModuleClassRegistration s_Registrations[kModuleRegistrationSlotCount] = {};

// An empty slot is skipped silently, so a module that was never handed in simply does not
// register. The slot is not cleared after the call: running it again calls the callback again, and
// the protection against repeats is in InitOnce.
void RunRegistration(ModuleRegistrationSlot slot)
{
    if (s_Registrations[slot])
        s_Registrations[slot]();
}

} // namespace

// The one instance is built on the first call and lives until the program exits. Callers share it
// and must not delete it.
ModuleCallbacks* GetModuleCallbacks()
{
    static ModuleCallbacks callbacks;
    return &callbacks;
}

// First in the order, and it runs the frame-sync slot.
void RegisterNetworkingTransportModule()
{
    RunRegistration(kFrameSyncRegistration);
}

// Second in the order; the callback comes from SetRemoteInputModuleRegistration.
void RegisterNetworkingMessagesModule()
{
    RunRegistration(kRemoteInputRegistration);
}

void RegisterFontsTextAndUIModule()
{
    RunRegistration(kUICanvasesRegistration);
}

// Fourth in the order; it runs the UDP transport slot, while the network transport slot waits for
// the sixteenth place.
void RegisterNetworkingMatchmakingModule()
{
    RunRegistration(kUdpTransportRegistration);
}

void SetFrameSyncModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kFrameSyncRegistration] = registration;
}

void SetRemoteInputModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kRemoteInputRegistration] = registration;
}

void SetUdpTransportModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kUdpTransportRegistration] = registration;
}

void SetHostExchangeModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kHostExchangeRegistration] = registration;
}

// Fifth in the order, running whatever SetHostExchangeModuleRegistration stored.
void RegisterHostProcessIntegrationModule()
{
    RunRegistration(kHostExchangeRegistration);
}

void SetWebTransfersModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kWebTransfersRegistration] = registration;
}

// The web-request module registers sixth in the order.
void RegisterUserInterfaceModule()
{
    RunRegistration(kWebTransfersRegistration);
}

void SetAnimationModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kAnimationRegistration] = registration;
}

void RegisterAnimationClipsModule()
{
    RunRegistration(kAnimationRegistration);
}

void SetParticleSystemModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kParticleSystemRegistration] = registration;
}

void RegisterParticleSystemModule()
{
    RunRegistration(kParticleSystemRegistration);
}

void SetLegacyParticlesModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kLegacyParticlesRegistration] = registration;
}

void RegisterLegacyParticlesModule()
{
    RunRegistration(kLegacyParticlesRegistration);
}

void SetTerrainModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kTerrainRegistration] = registration;
}

void RegisterTerrainModule()
{
    RunRegistration(kTerrainRegistration);
}

void SetNavigationModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kNavigationRegistration] = registration;
}

void RegisterNavigationModule()
{
    RunRegistration(kNavigationRegistration);
}

// Run by RegisterFontsTextAndUIModule in third place, not by RegisterUICanvasesModule.
void SetUICanvasesModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kUICanvasesRegistration] = registration;
}

void SetTerrainPhysicsModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kTerrainPhysicsRegistration] = registration;
}

// The canvases register with the fonts, text and UI subsystem, third in the
// order; this twelfth place is the terrain physics module's.
void RegisterUICanvasesModule()
{
    RunRegistration(kTerrainPhysicsRegistration);
}

void SetPhysics3DModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kPhysics3DRegistration] = registration;
}

void RegisterPhysics3DModule()
{
    RunRegistration(kPhysics3DRegistration);
}

void SetPhysics2DModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kPhysics2DRegistration] = registration;
}

void RegisterPhysics2DModule()
{
    RunRegistration(kPhysics2DRegistration);
}

void SetWebServiceModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kWebServiceRegistration] = registration;
}

void RegisterWebServicesAndAnalyticsModule()
{
    RunRegistration(kWebServiceRegistration);
}

// Sixteenth in the order, twelve places after the UDP transport slot.
void RegisterNetworkingReplicationModule()
{
    RunRegistration(kNetworkTransportRegistration);
}

void SetNetworkTransportModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kNetworkTransportRegistration] = registration;
}

void SetVirtualRealityModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kVirtualRealityRegistration] = registration;
}

// Has no Register function of its own: RegisterVirtualRealityModule runs this slot.
void SetAnalyticsUploadSettingsModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kAnalyticsUploadSettingsRegistration] = registration;
}

// The seventeenth place, after the network transport settings and before the
// web-service module, is the VR subsystem's: its module, and beside it the
// analytics upload settings, which the same source registers.
void RegisterVirtualRealityModule()
{
    RunRegistration(kVirtualRealityRegistration);
    // Runs second within the same place. The two slots are tested separately, so the upload
    // settings register even when no VR callback was set.
    RunRegistration(kAnalyticsUploadSettingsRegistration);
}

void SetAnalyticsSettingsModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kAnalyticsSettingsRegistration] = registration;
}

// Eighteenth in the order. It runs the analytics settings slot, so the settings register just
// before the analytics module itself, which is nineteenth.
void RegisterAnalyticsSessionsModule()
{
    RunRegistration(kAnalyticsSettingsRegistration);
}

void SetAnalyticsModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kAnalyticsRegistration] = registration;
}

void RegisterAnalyticsEventsModule()
{
    RunRegistration(kAnalyticsRegistration);
}

void SetAudioAndVideoModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kAudioAndVideoRegistration] = registration;
}

void RegisterAudioAndVideoModule()
{
    RunRegistration(kAudioAndVideoRegistration);
}

void SetTextModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kTextRegistration] = registration;
}

void RegisterTextModule()
{
    RunRegistration(kTextRegistration);
}

void SetVisibilityCullingClassRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kVisibilityCullingRegistration] = registration;
}

// The visibility-culling module registers 22nd: first the per-scene render
// data class, so that scenes that carry one load, then its life-cycle callbacks.
void RegisterVisibilityCullingModule()
{
    RunRegistration(kVisibilityCullingRegistration);
}

void SetServiceEventsModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kServiceEventsRegistration] = registration;
}

// Twenty-third in the order; the callback is the one given to SetServiceEventsModuleRegistration.
void RegisterAnalyticsRemoteSettingsModule()
{
    RunRegistration(kServiceEventsRegistration);
}

void SetImmediateGuiModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kImmediateGuiRegistration] = registration;
}

void RegisterImmediateModeGuiModule()
{
    RunRegistration(kImmediateGuiRegistration);
}

void SetObjectJsonTransferModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kObjectJsonTransferRegistration] = registration;
}

void RegisterObjectJsonTransferModule()
{
    RunRegistration(kObjectJsonTransferRegistration);
}

void SetVrDevicesModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kVrDevicesRegistration] = registration;
}

// Runs the VR devices slot in twenty-sixth place, nine places after the VR module.
void RegisterAnalyticsPerformanceModule()
{
    RunRegistration(kVrDevicesRegistration);
}

void SetVehiclesModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kVehiclesRegistration] = registration;
}

void SetClothModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kClothRegistration] = registration;
}

void RegisterVehiclesModule()
{
    RunRegistration(kVehiclesRegistration);
}

void RegisterClothModule()
{
    RunRegistration(kClothRegistration);
}

// Runs each slot of the table exactly once: 28 initialisers, of which the VR one runs two slots,
// make 29, and lighting is the thirtieth.
void RegisterAllModules()
{
    using Initialiser = void (*)();
    // The position in this array is the registration order. Moving an entry changes which classes
    // already exist when a later module registers.
    static const Initialiser kInitialisers[] = {
        &RegisterNetworkingTransportModule,
        &RegisterNetworkingMessagesModule,
        &RegisterFontsTextAndUIModule,
        &RegisterNetworkingMatchmakingModule,
        &RegisterHostProcessIntegrationModule,
        &RegisterUserInterfaceModule,
        &RegisterAnimationClipsModule,
        &RegisterParticleSystemModule,
        &RegisterLegacyParticlesModule,
        &RegisterTerrainModule,
        &RegisterNavigationModule,
        &RegisterUICanvasesModule,
        &RegisterPhysics3DModule,
        &RegisterPhysics2DModule,
        &RegisterWebServicesAndAnalyticsModule,
        &RegisterNetworkingReplicationModule,
        &RegisterVirtualRealityModule,
        &RegisterAnalyticsSessionsModule,
        &RegisterAnalyticsEventsModule,
        &RegisterAudioAndVideoModule,
        &RegisterTextModule,
        &RegisterVisibilityCullingModule,
        &RegisterAnalyticsRemoteSettingsModule,
        &RegisterImmediateModeGuiModule,
        &RegisterObjectJsonTransferModule,
        &RegisterAnalyticsPerformanceModule,
        &RegisterVehiclesModule,
        &RegisterClothModule,
    };
    for (Initialiser initialiser : kInitialisers)
        initialiser();
    // The precomputed-lighting module starts after every other one.
    RunRegistration(kLightingRegistration);
}

// Lighting has no entry in kInitialisers; RegisterAllModules runs this slot directly after the
// loop.
void SetLightingModuleRegistration(ModuleClassRegistration registration)
{
    s_Registrations[kLightingRegistration] = registration;
}

// Returns 0 both on the first call and on repeats, so the result does not tell a caller whether
// the modules were registered just now.
int32_t ModuleCallbacks::InitOnce()
{
    if (done)
        return 0;
    // Has to come before RunStartupCallbacks, because the registrations may add records that the
    // call below runs.
    RegisterAllModules();
    // Start-up records that the initialisers added run now.
    RunStartupCallbacks();
    // Receivers are told last, when the registrations and start-up callbacks have finished, and
    // get this object as their argument.
    modulesRegistered.Invoke1(this);
    // Set only after everything above has returned, so registrations and receivers still see
    // false. They must not call InitOnce themselves, as the whole sequence would start again.
    done = true;
    return 0;
}
