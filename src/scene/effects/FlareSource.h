#pragma once

#include "math/Color.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class FlareDefinition;

constexpr int32_t kFlareSourceClassId = 123;
constexpr int32_t kFlareViewerClassId = 124;
// The camera component's class, found on a viewer's entity by id (the camera
// sits above the scene effects).
constexpr int32_t kCameraComponentClassId = 20;
// Layers 1 and 2 do not hide a flare unless the source says otherwise.
constexpr uint32_t kDefaultNonOccludingLayers = 6;

// Stored field names, shared with the sample-project generator.
inline constexpr const char* kFlareSourceDefinitionField = "m_Definition";
inline constexpr const char* kFlareSourceTintField = "m_Tint";
inline constexpr const char* kFlareSourceIntensityField = "m_Intensity";
inline constexpr const char* kFlareSourceFadeRateField = "m_FadeRate";
inline constexpr const char* kFlareSourceNonOccludingField = "m_NonOccludingLayers";
inline constexpr const char* kFlareSourceInfiniteField = "m_InfiniteDistance";
inline constexpr const char* kFlareDefinitionReferenceType = "PPtr<FlareDefinition>";

// Puts one lens flare at its entity's position, or infinitely far along the
// entity's forward axis. It holds a registry record while it is enabled and
// its entity is active, and rewrites the record whenever it or its transform
// changes meanwhile.
class FlareSource : public Behaviour
{
    GANNET_CLASS(FlareSource, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    FlareSource(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    void AttachToUpdater() override;
    void DetachFromUpdater() override;

    // Writes the record from the component and its entity; only while registered.
    void UpdateRecord();

    // Each stores the value and, while registered, rewrites the record.
    void SetIntensity(float value);
    void SetFadeRate(float value);
    void SetTint(const Color& value);
    void SetDefinition(const FlareDefinition* definition);
    void SetInfiniteDistance(bool value);
    void SetNonOccludingLayers(uint32_t layers);

    float GetIntensity() const { return m_Intensity; }
    float GetFadeRate() const { return m_FadeRate; }
    const Color& GetTint() const { return m_Tint; }
    InstanceId GetDefinition() const { return m_Definition; }
    bool GetInfiniteDistance() const { return m_InfiniteDistance; }
    uint32_t GetNonOccludingLayers() const { return m_NonOccludingLayers; }
    int32_t GetRegistryIndex() const { return m_RegistryIndex; }

    template <class Pass> void Transfer(Pass& pass);

    static void InitType();
    static void CleanupType() {}

private:
    InstanceId m_Definition = 0;
    Color m_Tint;
    float m_Intensity;
    float m_FadeRate;
    uint32_t m_NonOccludingLayers;
    int32_t m_RegistryIndex = -1;
    bool m_InfiniteDistance;
};

template <class Pass> void FlareSource::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    TransferObjectRef(pass, m_Definition, kFlareSourceDefinitionField, kFlareDefinitionReferenceType);
    TransferColor(pass, m_Tint, kFlareSourceTintField);
    pass.TransferScalar(m_Intensity, kFlareSourceIntensityField, kFloatTypeName, 0);
    pass.TransferScalar(m_FadeRate, kFlareSourceFadeRateField, kFloatTypeName, 0);
    TransferLayerBits(pass, m_NonOccludingLayers, kFlareSourceNonOccludingField);
    // The last byte of the object: nothing aligns after it.
    pass.TransferScalar(m_InfiniteDistance, kFlareSourceInfiniteField, kBoolTypeName, 0);
}

// Marks its entity's camera as one that draws flares, with fades of its own,
// while it is enabled and its entity is active.
class FlareViewer : public Behaviour
{
    GANNET_CLASS(FlareViewer, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;

    void AttachToUpdater() override;
    void DetachFromUpdater() override;

private:
    // The camera given fades when the viewer was added (0 for none), so that
    // the removal drops that entry even after the camera itself is gone.
    InstanceId m_Camera = 0;
};
