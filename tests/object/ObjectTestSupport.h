/*
 * Restarts the object system around a test and supplies two related classes, one derived from the
 * other, whose instances record their destroy callback. Registrations do not outlive the restart
 * in SetUp, so a test calls RegisterProbeClasses in its own body before it creates probes.
 */
#pragma once

#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <vector>

// Each test gets a fresh registry and id map.
class ObjectSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
    }
    void TearDown() override
    {
        // The hook goes before the shutdown, so one that a test installed is not in place while
        // the system comes down or when the next test starts.
        SetObjectDestroyedHook(nullptr);
        ShutdownObjectSystem();
    }
};

// A concrete class that records what the destroy path does to it.
class Probe : public SceneObject
{
    GANNET_CLASS(Probe, SceneObject)
public:
    Probe(MemoryCategory category, int32_t mode) : SceneObject(category, mode) {}
    void AboutToDestroy() override { aboutToDestroyIdSeen = GetInstanceId(), ++aboutToDestroyCalls; }

    int aboutToDestroyCalls = 0;
    InstanceId aboutToDestroyIdSeen = 0;
};

class ProbeChild : public Probe
{
    GANNET_CLASS(ProbeChild, Probe)
public:
    using Probe::Probe;
};

constexpr int32_t kProbeClassId = 300;
constexpr int32_t kProbeChildClassId = 301;

inline void RegisterProbeClasses()
{
    RegisterClass<Probe>({kProbeClassId, "Probe"});
    RegisterClass<ProbeChild>({kProbeChildClassId, "ProbeChild"});
    GetTypeRegistry()->BuildIdTables();
}

inline Probe* NewProbe(MemoryCategory category = MemoryCategory::Default)
{
    return static_cast<Probe*>(CreateObjectOfType(Probe::GetClassTypeInfo(), 0, category, 0));
}
