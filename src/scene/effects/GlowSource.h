#pragma once

#include "math/Color.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

constexpr int32_t kGlowSourceClassId = 122;
constexpr int32_t kGlowViewerClassId = 125;
// Half the side of a reset source's glow square.
constexpr float kDefaultGlowRadius = 0.5f;

// Stored field names, shared with the sample-project generator.
inline constexpr const char* kGlowSourceColorField = "m_GlowColor";
inline constexpr const char* kGlowSourceRadiusField = "m_Radius";

// Puts a camera-facing glow at its entity's position. It holds a glow record
// while it is enabled and its entity is active; glowId is 0 otherwise.
class GlowSource : public Behaviour
{
    GANNET_CLASS(GlowSource, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    void AttachToUpdater() override;
    void DetachFromUpdater() override;

    // Writes the record from the component and its entity; only while it has one.
    void UpdateRecord();

    // Each stores the value and, while the source has a record, rewrites it.
    void SetGlowColor(PackedColor color);
    void SetRadius(float radius);
    PackedColor GetGlowColor() const { return m_GlowColor; }
    float GetRadius() const { return m_Radius; }
    int32_t GetGlowId() const { return m_GlowId; }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferPackedColor(pass, m_GlowColor, kGlowSourceColorField);
        pass.TransferScalar(m_Radius, kGlowSourceRadiusField, kFloatTypeName, 0);
    }

    static void InitType();
    static void CleanupType() {}

private:
    PackedColor m_GlowColor{128, 128, 128, 255};
    float m_Radius = kDefaultGlowRadius;
    int32_t m_GlowId = 0;
};

// A switchable component without fields or behaviour of its own; the glow pass
// draws for every camera.
class GlowViewer : public Behaviour
{
    GANNET_CLASS(GlowViewer, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
};
