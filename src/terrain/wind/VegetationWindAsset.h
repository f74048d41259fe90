#pragma once

#include "object/Asset.h"
#include "object/serialize/TransferEntries.h"
#include "terrain/wind/VegetationWindState.h"

constexpr int32_t kVegetationWindAssetClassId = 228;

// How a kind of vegetation answers the wind. Its state is registered with the
// wind manager from wake-up to destruction; reading a file changes only the
// parameters.
class VegetationWindAsset : public Asset
{
    GANNET_CLASS(VegetationWindAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;

    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;

    VegetationWindState& GetState() { return m_State; }
    const VegetationWindState& GetState() const { return m_State; }
    VegetationWindParameters& GetParameters() { return m_State.parameters; }

    static void InitType() {}
    static void CleanupType() {}

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferWindRecord(pass, m_State.parameters, "m_Parameters", "VegetationWindParameters");
    }

private:
    VegetationWindState m_State;
};

void RegisterVegetationWindAssetClass();
