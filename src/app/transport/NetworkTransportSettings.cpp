/*
 * Connects a manager without data of its own to the serialisation passes and to start-up. Each
 * pass ends in the shared Transfer, except a layout read whose field is missing or cannot be read
 * directly. Module start-up registers the class and then its do-nothing callbacks.
 */
#include "app/transport/NetworkTransportSettings.h"

#include "app/ModuleCallbacks.h"
#include "core/containers/CallbackList.h"
#include "object/types/TypeRegistry.h"

NetworkTransportSettings::NetworkTransportSettings(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode)
{
}

// The layout passes wrap the object base in the class's one field; the other
// passes transfer the object base alone.
void NetworkTransportSettings::TransferLayout(TypeLayoutBuilder& pass)
{
    pass.BeginField(kTransferRootFieldName, GetClassTypeInfo()->name, this, 0);
    pass.BeginField(kNetworkTransportSettingsFieldName, kNetworkTransportSettingsFieldType, this, 0);
    Transfer(pass);
    pass.EndField();
    pass.EndField();
}

void NetworkTransportSettings::TransferLayoutTreeRead(LayoutTreeReader& pass)
{
    // A missing root was never opened, so this return skips EndField; the inner field below
    // follows the same pairing rule.
    if (pass.BeginField(kTransferRootFieldName, GetClassTypeInfo()->name, nullptr, true) == kFieldMissing)
        return;
    FieldConverter converter = nullptr;
    const int found =
        pass.BeginField(kNetworkTransportSettingsFieldName, kNetworkTransportSettingsFieldType, &converter, false);
    // A positive result reads the data in place. For any other result but missing, the converter,
    // if one was supplied, reads the old form; without one the field is closed and the object
    // stays as it was.
    if (found != kFieldMissing)
    {
        if (found > 0)
            Transfer(pass);
        else if (converter)
            converter(this, pass);
        pass.EndField();
    }
    pass.EndField();
}

void NetworkTransportSettings::TransferReferences(ReferenceRemapper& pass)
{
    Transfer(pass);
}

void NetworkTransportSettings::TransferReadSwapped(SwappedBinaryReader& pass)
{
    Transfer(pass);
}

void NetworkTransportSettings::TransferRead(BinaryReader& pass)
{
    Transfer(pass);
}

void NetworkTransportSettings::TransferWrite(BinaryWriter& pass)
{
    Transfer(pass);
}

void RegisterNetworkTransportSettingsClass()
{
    RegisterClass<NetworkTransportSettings>({kNetworkTransportSettingsClassId, kNetworkTransportSettingsTypeName});
}

void RegisterModule_NetworkTransport()
{
    RegisterNetworkTransportSettingsClass();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&DoNothing, nullptr);
    callbacks->createInterfaces.Register(&DoNothing, nullptr);
    callbacks->destroyInterfaces.Register(&DoNothing, nullptr);
}
