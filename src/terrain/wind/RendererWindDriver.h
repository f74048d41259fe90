#pragma once

#include "object/Component.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "terrain/wind/VegetationWindState.h"

#include <cstdint>

constexpr int32_t kRendererWindDriverClassId = 193;
inline constexpr const char* kRendererWindDriverAssetField = "m_WindParameters";
// The material switch of wind, and the vector the wind sources write without an asset.
inline constexpr const char* kWindEnablePropertyName = "_WindEnabled";
inline constexpr const char* kWindVectorPropertyName = "_WindVector";

class Renderer;
class VegetationWindAsset;
struct LocalWindState;

// Bends its entity's renderer in the wind whenever a camera is about to draw
// it: from a vegetation wind asset through the wind manager (one evaluation per
// frame time for a level-of-detail group), or without one as the summed wind
// of the active wind sources in the entity's own space.
class RendererWindDriver : public Component
{
    GANNET_CLASS(RendererWindDriver, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    RendererWindDriver(MemoryCategory category, int32_t creationMode);
    ~RendererWindDriver() override;

    uint32_t GetMessageMask() const override;
    void Deactivate(int32_t mode) override;
    void Deactivate();

    bool OnWillRenderObject() { return Update(); }
    bool Update();
    bool UpdateFromAsset(VegetationWindAsset& asset);

    InstanceId GetWindParameters() const { return m_WindParameters; }
    void SetWindParameters(InstanceId id) { m_WindParameters = id; }
    float GetLastWindTime() const { return m_LastWindTime; }
    LocalWindState* GetLocalZone() const { return m_LocalZone; }
    const WindPhaseRecord& GetPhaseRecord() const { return m_PhaseRecord; }

    static void InitClass();
    static void PostInitClass() {}

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRef(pass, m_WindParameters, kRendererWindDriverAssetField, "PPtr<VegetationWindAsset>", 0);
    }

private:
    // The driver of the group that evaluates for this one (this one outside a group).
    RendererWindDriver* FindSharingDriver(Renderer& renderer);
    void ReleaseZone();

    InstanceId m_WindParameters = 0;
    float m_LastWindTime = -1.0f;
    LocalWindState* m_LocalZone = nullptr;
    WindPhaseRecord m_PhaseRecord;
};

void RegisterRendererWindDriverClass();
// The ids of the two material properties; -1 before the property names exist.
int32_t GetWindEnablePropertyId();
int32_t GetWindVectorPropertyId();
