#include "app/ModuleCallbacks.h"

#include "core/threads/StartupCallbackTable.h"

ModuleCallbacks* GetModuleCallbacks()
{
    static ModuleCallbacks callbacks;
    return &callbacks;
}

void RegisterNetworkingTransportModule()
{
}

void RegisterNetworkingMessagesModule()
{
}

void RegisterFontsTextAndUIModule()
{
}

void RegisterNetworkingMatchmakingModule()
{
}

void RegisterHostProcessIntegrationModule()
{
}

void RegisterUserInterfaceModule()
{
}

void RegisterAnimationClipsModule()
{
}

void RegisterParticleSystemModule()
{
}

void RegisterLegacyParticlesModule()
{
}

void RegisterTerrainModule()
{
}

void RegisterNavigationModule()
{
}

void RegisterUICanvasesModule()
{
}

namespace
{
ModuleClassRegistration s_Physics3DModule = nullptr;
} // namespace

void SetPhysics3DModuleRegistration(ModuleClassRegistration registration)
{
    s_Physics3DModule = registration;
}

void RegisterPhysics3DModule()
{
    if (s_Physics3DModule)
        s_Physics3DModule();
}

namespace
{
ModuleClassRegistration s_Physics2DModule = nullptr;
} // namespace

void SetPhysics2DModuleRegistration(ModuleClassRegistration registration)
{
    s_Physics2DModule = registration;
}

void RegisterPhysics2DModule()
{
    if (s_Physics2DModule)
        s_Physics2DModule();
}

void RegisterWebServicesAndAnalyticsModule()
{
}

void RegisterNetworkingReplicationModule()
{
}

void RegisterVirtualRealityModule()
{
}

void RegisterAnalyticsSessionsModule()
{
}

void RegisterAnalyticsEventsModule()
{
}

void RegisterAudioAndVideoModule()
{
}

void RegisterTextModule()
{
}

namespace
{
ModuleClassRegistration s_VisibilityCullingClasses = nullptr;
} // namespace

void SetVisibilityCullingClassRegistration(ModuleClassRegistration registration)
{
    s_VisibilityCullingClasses = registration;
}

void RegisterVisibilityCullingModule()
{
    // The per-scene render data is registered even while the module itself is
    // absent, so that scenes that carry one load.
    if (s_VisibilityCullingClasses)
        s_VisibilityCullingClasses();
}

void RegisterAnalyticsRemoteSettingsModule()
{
}

void RegisterImmediateModeGuiModule()
{
}

void RegisterObjectJsonTransferModule()
{
}

void RegisterAnalyticsPerformanceModule()
{
}

namespace
{
ModuleClassRegistration s_VehiclesModule = nullptr;
ModuleClassRegistration s_ClothModule = nullptr;
} // namespace

void SetVehiclesModuleRegistration(ModuleClassRegistration registration)
{
    s_VehiclesModule = registration;
}

void SetClothModuleRegistration(ModuleClassRegistration registration)
{
    s_ClothModule = registration;
}

void RegisterVehiclesModule()
{
    if (s_VehiclesModule)
        s_VehiclesModule();
}

void RegisterClothModule()
{
    if (s_ClothModule)
        s_ClothModule();
}

void RegisterAllModules()
{
    using Initialiser = void (*)();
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
}

int32_t ModuleCallbacks::InitOnce()
{
    if (done)
        return 0;
    RegisterAllModules();
    // Start-up records that the initialisers added run now.
    RunStartupCallbacks();
    modulesRegistered.Invoke1(this);
    done = true;
    return 0;
}
