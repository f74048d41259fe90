#pragma once

#include "lighting/runtime/base/LightingIdMap.h"
#include "lighting/runtime/objects/LightingCommand.h"
#include "lighting/runtime/objects/LightingHostSurface.h"

#include <cstdint>

class LightingInstance;
class LightingProbeSet;
class LightingSurfaceSet;
class LightingSystem;
class LightingTimingStats;
class LightingVolume;
struct LightingVolumeDescription;

// The context's settings: sixteen words, pointer-sized on this build, copied
// bytewise. Word 0 the surface factory, 1 an owned object, 2 and 3 the output
// encodings of systems and instances, 5 the extra system surfaces, 6 and 7
// the volumes' default sizes, 8 the statistics block, the lowest byte of 15
// byte coefficients; the world reads 2 to 5 and 8 to 15.
struct LightingContextSettings
{
    uintptr_t words[16];

    LightingSurfaceFactory* SurfaceFactory() const { return reinterpret_cast<LightingSurfaceFactory*>(words[0]); }
    LightingTimingStats* Statistics() const { return reinterpret_cast<LightingTimingStats*>(words[8]); }
    int32_t Word(int index) const { return int32_t(words[index]); }
    bool ByteCoefficients() const { return (words[15] & 0xFF) != 0; }
};

// Where the host wants the runtime's reports: (severity, text) -> handled.
class LightingReportSink
{
public:
    virtual bool Report(int32_t severity, const char* text) = 0;

protected:
    virtual ~LightingReportSink() = default;
};

// The world a context makes, filled in by the world's folder at start-up;
// null while none is installed (the context then has no world).
using LightingWorldFactory = LightingWorldOperations* (*)(const LightingContextSettings& settings);
void SetLightingWorldFactory(LightingWorldFactory factory);
LightingWorldFactory GetLightingWorldFactory();

// The surface format of an output encoding for a surface type: type 0 by the
// encoding's format, types 1 to 3 always packed, any other none.
int32_t LightingOutputFormat(int32_t surfaceType, int32_t encoding);

// The id a runtime data blob starts with.
LightingObjectId LightingDataId(const void* data);

// The runtime's top-level object: a copy of its settings, the systems, probe
// sets, instances and volumes by id, and the world that does the work; every
// change reaches the world as one command (executed at once by an unthreaded
// world). This is the base level; the levels above add the per-frame stop
// and the world they make.
class LightingContext : public LightingObject
{
public:
    // A context without settings that forwards to a world it is given; it
    // keeps no reference on the report forwarder.
    LightingContext();
    LightingContext(const LightingContextSettings& settings, LightingReportSink* sink);
    ~LightingContext() override;
    LightingContext(const LightingContext&) = delete;
    LightingContext& operator=(const LightingContext&) = delete;

    // The world given here is not owned; one the levels make is.
    void SetWorld(LightingWorldOperations* world) { m_World = world; }
    LightingWorldOperations* World() const { return m_World; }
    const LightingContextSettings& Settings() const { return m_Settings; }
    uint64_t FrameTotal() const { return m_FrameTotal; }

    LightingIdMap<LightingObject*>& Systems() { return m_Systems; }
    LightingIdMap<LightingObject*>& ProbeSets() { return m_ProbeSets; }
    LightingIdMap<LightingObject*>& Instances() { return m_Instances; }
    LightingIdMap<LightingObject*>& Volumes() { return m_Volumes; }

    // The factories of the four kinds.
    virtual LightingSystem* NewSystem();
    virtual LightingProbeSet* NewProbeSet();
    virtual LightingInstance* NewInstance();
    virtual LightingVolume* NewVolume(const LightingVolumeDescription& description);
    // Operations the levels above give their meaning; the bodies here give
    // nothing. The surface list of AddSystem holds count surfaces; made: the
    // context made them, so whoever refuses them releases them.
    virtual void PrepareShutDown();
    virtual LightingSurfaceSet* SurfaceSetFor(uintptr_t word);
    virtual LightingSystem* SystemFor(uintptr_t first, uintptr_t second, uintptr_t third);
    virtual LightingSystem* TakeSystem(const LightingObjectId& id);
    virtual uintptr_t AddSystem(const void* data, LightingHostSurface* const* surfaces, int32_t count,
                                int32_t encoding, bool made);

    // Per frame: drain, step the objects, the world's frame update, a step request.
    void Update();
    void StepObjects();
    // Stops the world's worker and releases what it handed back.
    void StopWorld();
    void ShutDownObjects();
    void ShutDownObjectsPrepared();
    void ReleaseAllObjects();

    // Creation: each gives the object, or null.
    LightingSystem* AcquireSystem(const LightingObjectId& id);
    LightingSystem* CreateSystem(const LightingObjectId& id, const void* data, uint32_t parameter);
    LightingSystem* CreateSystemWithSurfaceSet(uintptr_t setWord, uintptr_t first, uintptr_t second, uintptr_t third);
    LightingSystem* BindSystem(const void* data, uint32_t value, uint32_t secondValue);
    uintptr_t AddSystemWithNewSurfaces(const void* data, int32_t width, int32_t height);
    uintptr_t AddSystemWithSurfaces(const void* data, LightingHostSurface* const* surfaces, int32_t count,
                                    int32_t encoding);
    LightingProbeSet* CreateProbeSet(const void* blob, bool byteCoefficients, uint32_t value, int32_t coefficients,
                                     void* storage);
    LightingProbeSet* CreateProbeSetWithStorage(const void* blob, bool byteCoefficients, uint32_t value,
                                                int32_t coefficients, void* storage);
    LightingInstance* CreateInstance(const void* data);
    LightingInstance* CreateInstanceWithTransform(const void* data, uint64_t a, float b, const float transform[16]);
    LightingVolume* CreateVolume(const LightingVolumeDescription& description, bool defaultSize);

    // Removal without release (null when absent).
    LightingObject* TakeSystemOut(const LightingObjectId& id) { return TakeOut(m_Systems, id); }
    LightingObject* TakeProbeSetOut(const LightingObjectId& id) { return TakeOut(m_ProbeSets, id); }
    LightingObject* TakeInstanceOut(const LightingObjectId& id) { return TakeOut(m_Instances, id); }
    LightingObject* TakeVolumeOut(const LightingObjectId& id) { return TakeOut(m_Volumes, id); }
    bool WorldOperation25();

    // Queries by id: an absent id gives false, 0 or null.
    bool HasSystem(LightingObjectId id) const { return m_Systems.Find(id) != nullptr; }
    bool HasProbeSet(LightingObjectId id) const { return m_ProbeSets.Find(id) != nullptr; }
    bool HasInstance(LightingObjectId id) const { return m_Instances.Find(id) != nullptr; }
    bool HasVolume(LightingObjectId id) const { return m_Volumes.Find(id) != nullptr; }
    uint32_t SystemState(LightingObjectId id) const;
    bool ProbeSetIsUnset(LightingObjectId id) const;
    bool InstanceState(LightingObjectId id) const;
    bool BindSystemSurface(LightingObjectId id, int32_t slot, LightingHostSurface* surface);
    bool BindVolumeSurface(LightingObjectId id, int32_t channel, LightingHostSurface* surface);
    bool BindInstanceSurface(LightingObjectId id, LightingHostSurface* surface);
    LightingHostSurface* SystemSurface(LightingObjectId id, int32_t slot) const;
    bool VolumeCoefficients(LightingObjectId id, float r[9], float g[9], float b[9]) const;
    bool VolumeFourthChannel(LightingObjectId id, float values[9]) const;
    LightingHostSurface* VolumeSurface(LightingObjectId id, int32_t index) const;
    LightingHostSurface* InstanceSurface(LightingObjectId id) const;
    // The identity when absent.
    void VolumeTransform(LightingObjectId id, float out[16]) const;
    const float* ProbeFloatCoefficients(LightingObjectId id, int32_t probe) const;
    const uint8_t* ProbeByteCoefficients(LightingObjectId id, int32_t probe) const;
    // The float storage once per update of the probe set, else null.
    const float* TakeUpdatedProbeCoefficients(LightingObjectId id, int32_t* stride);

    // description: an id, then five 32-bit values of which the second (bytes
    // 20..23) is a float; refused unless that float is above 0.
    bool AddWithDescription(const uint32_t description[9]);
    bool SetValue3(uint32_t value);
    bool SetValue4(uint32_t value);
    bool SetValue5(uint32_t value);
    bool SetValue6(uint32_t value);
    // Removals: the id leaves the registry first (unless kept), then the
    // world is told; an unthreaded world's releases happen before the return.
    bool RemoveOutputObject(const LightingObjectId& id, uint32_t keep);
    bool RemoveProbeSet(const LightingObjectId& id, uint32_t keep);
    bool RemoveInstance(const LightingObjectId& id, uint32_t keep);
    bool RemoveVolume(const LightingObjectId& id);
    bool SetPairForObject(const LightingObjectId& id, uint32_t first, uint32_t second);
    bool ObjectOperation13(const LightingObjectId& id);
    bool WorldOperation14();
    bool ObjectOperation15(const LightingObjectId& id);
    bool ObjectOperation16(const LightingObjectId& id, uint64_t first, uint64_t second, uint32_t value);
    bool ObjectOperation17(const LightingObjectId& id, uint64_t first, uint64_t second, uint32_t value);
    bool WorldOperation18();
    bool SetValue19(uint32_t value);
    bool SetTwoValues20(uint32_t first, uint32_t second);
    bool SetObjectTransform(const LightingObjectId& id, const float matrix[16]);
    bool SetValue23(uint32_t value);
    bool ObjectOperation48(const LightingObjectId& id);
    bool SetIdList(const uint32_t* values, int32_t count);

    // Returns once every earlier command ran.
    void FlushWorld();
    // Releases every object the world handed back, in order, under the release lock.
    void DrainReleaseList();

protected:
    // For the level that makes the world.
    void AdoptWorld(LightingWorldOperations* world)
    {
        m_World = world;
        m_OwnsWorld = world != nullptr;
    }

private:
    static LightingObject* TakeOut(LightingIdMap<LightingObject*>& registry, const LightingObjectId& id)
    {
        int32_t index = -1;
        return registry.Remove(id, index);
    }
    bool SubmitValue(bool (LightingWorldOperations::*operation)(const LightingCommandArgsB*), uint32_t value);
    bool SubmitId(bool (LightingWorldOperations::*operation)(const LightingCommandArgsD*), const LightingObjectId& id);
    bool SubmitRemoval(bool (LightingWorldOperations::*operation)(const LightingCommandArgsE*),
                       LightingIdMap<LightingObject*>* registry, const LightingObjectId& id, uint32_t keep);
    bool SurfaceTakesFormat(LightingHostSurface* surface, int32_t format, const char* what) const;

    LightingContextSettings m_Settings{};
    LightingIdMap<LightingObject*> m_Systems;
    LightingIdMap<LightingObject*> m_ProbeSets;
    LightingIdMap<LightingObject*> m_Instances;
    LightingIdMap<LightingObject*> m_Volumes;
    LightingWorldOperations* m_World = nullptr;
    uint64_t m_FrameTotal = 0;
    uint8_t m_OwnsWorld = 0;
    uint8_t m_HoldsForwarder = 0;
};

// The second level: the frame total starts at 0, and destruction first
// stops the world and drains what it handed back.
class SteppedLightingContext : public LightingContext
{
public:
    SteppedLightingContext(const LightingContextSettings& settings, LightingReportSink* sink);
    ~SteppedLightingContext() override;
};

// The third level: makes its world through the installed world factory. The
// integration's own level derives from it.
class WorldLightingContext : public SteppedLightingContext
{
public:
    // Null when the allocation fails.
    static WorldLightingContext* Create(const LightingContextSettings& settings, LightingReportSink* sink);
    WorldLightingContext(const LightingContextSettings& settings, LightingReportSink* sink);
};
