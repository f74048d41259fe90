#pragma once

#include "object/serialize/ValueTransfers.h"

#include <cstdint>

inline constexpr const char* kParticleModuleEnabledFieldName = "enabled";

// The base of every module of a particle system but the playback module: the
// on/off switch that the update passes and the render-data step test before
// they call the module's step. Each module's constructor sets it.
class ParticleModule
{
public:
    explicit ParticleModule(bool enabledByDefault) : enabled(enabledByDefault) {}
    virtual ~ParticleModule() = default;
    ParticleModule(const ParticleModule&) = default;
    ParticleModule& operator=(const ParticleModule&) = default;

    bool GetEnabled() const { return enabled; }
    void SetEnabled(bool on) { enabled = on; }

    // The stored form of the base, first in every module's stored form: one
    // byte, then alignment to 4. A stored form without the field keeps the
    // current value.
    template <class Pass> void TransferBase(Pass& pass)
    {
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        pass.TransferScalar(enabled, kParticleModuleEnabledFieldName, kBoolTypeName, 0);
        pass.Align();
    }

    bool enabled;
};
