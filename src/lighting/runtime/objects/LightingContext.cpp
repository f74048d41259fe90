/*
 * Runs the calling side of the lighting runtime: it keeps systems, probe sets, instances and
 * volumes in id registries and passes operations to a world as command records. A threaded world
 * receives copies through its ring, any other executes them at once. A removed object leaves its
 * registry first and is released only after the world returns it on the release list, which is
 * drained in each update, after a removal on an unthreaded world and when the world is stopped.
 * Teardown relies on order: stop the worker, destroy the world, then release the registered
 * objects. One report forwarder, counted by reference, is shared by the contexts.
 */
#include "lighting/runtime/objects/LightingContext.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/runtime/objects/LightingVolume.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Index of the word, among the nine given to AddWithDescription, whose bits are read as a float to
// decide whether the command is sent.
constexpr int kDescriptionFloatWord = 5;
constexpr const char* kContextLabel = "LightingContext";
constexpr const char* kContextStatisticsLabel = "Lighting context";
constexpr const char* kSteppedStatisticsLabel = "Lighting context, stepped";
// Registering and unregistering both use this mask, so the two calls always name the same handler
// with the same severities.
constexpr uint32_t kForwardedSeverities = 0x3F;
// Equals the length of the caller's output arrays in VolumeCoefficients and VolumeFourthChannel.
// Both fill this many floats before copying, so raising it without enlarging those arrays would
// write past their end.
constexpr int32_t kVolumeCoefficientLimit = 9;
constexpr int32_t kDefaultVolumeSize = 4;
constexpr uint32_t kProbeByteSectionMask = 8;
constexpr uint32_t kProbeFloatSectionMask = 1;

// Stays null until SetLightingWorldFactory is called. WorldLightingContext reads it once, in its
// constructor, so a factory set later does not give an existing context a world.
LightingWorldFactory g_LightingWorldFactory = nullptr;
} // namespace

// The one report forwarder of the process, shared by every context and
// passing the runtime's reports on to the first context's sink.
namespace LightingContextForwarding
{
// The object exists for its lifetime: the report handler is registered right after it is built and
// unregistered by its destructor. The count is a plain integer, so contexts must not be created
// and destroyed on several threads at once.
class Forwarder
{
public:
    virtual ~Forwarder();
    int32_t references = 0;
};

Forwarder* g_Forwarder = nullptr;
// Borrowed, not owned. It is replaced only when a context arrives while no forwarder exists, so
// the first sink must outlive every context that shares the forwarder, not just the one that
// brought it.
LightingReportSink* g_Sink = nullptr;

// Without a sink the answer is false; otherwise the sink's own answer is passed back to the
// runtime.
bool Forward(int32_t severity, int32_t, const char* text)
{
    return g_Sink ? g_Sink->Report(severity, text) : false;
}

Forwarder::~Forwarder()
{
    UnregisterReportHandler(&Forward, kForwardedSeverities);
}

// True when a reference was taken.
bool Take(LightingReportSink* sink)
{
    if (!g_Forwarder)
    {
        void* block = LightingRuntimeAllocate(uint32_t(sizeof(Forwarder)), uint32_t(alignof(Forwarder)), __FILE__,
                                              __LINE__, kContextLabel);
        if (block)
        {
            g_Forwarder = new (block) Forwarder;
            RegisterReportHandler(&Forward, kForwardedSeverities);
        }
        g_Sink = sink;
    }
    else if (sink != g_Sink)
    {
        LightingReport(ReportSeverity::Warning,
                       "LightingContext: a second report sink is ignored; reports go to the first one");
    }
    // Reached without a forwarder only when its allocation failed. The caller then records that it
    // holds no reference and must not call Drop.
    if (!g_Forwarder)
        return false;
    ++g_Forwarder->references;
    return true;
}

// Pairs with one successful Take. At a count of 2 it only lowers the count to 1; at 1 it runs the
// destructor, which unregisters the handler, before the memory goes back. The pointer is cleared
// last, so that the next Take builds a new forwarder with its own sink.
void Drop()
{
    if (!g_Forwarder || --g_Forwarder->references > 0)
        return;
    g_Forwarder->~Forwarder();
    LightingRuntimeFree(g_Forwarder, __FILE__, __LINE__, kContextLabel);
    g_Forwarder = nullptr;
}
} // namespace LightingContextForwarding

void SetLightingWorldFactory(LightingWorldFactory factory)
{
    g_LightingWorldFactory = factory;
}

LightingWorldFactory GetLightingWorldFactory()
{
    return g_LightingWorldFactory;
}

// Surface type 0 follows the encoding, types 1 to 3 are packed whatever the encoding, and other
// values give no format. Type 2 with any encoding, for example, yields
// kLightingSurfaceFormatPacked. BindSystemSurface passes its slot as the type, so slot numbers and
// types must stay in step.
int32_t LightingOutputFormat(int32_t surfaceType, int32_t encoding)
{
    if (surfaceType == 0)
        return LightingSurfaceFormatForEncoding(encoding);
    if (surfaceType >= 1 && surfaceType <= 3)
        return kLightingSurfaceFormatPacked;
    return kLightingSurfaceFormatNone;
}

// An object's id is the leading bytes of its data block, so the block must hold at least
// sizeof(LightingObjectId) bytes. The byte copy puts no alignment demand on the pointer, and null
// gives the value-initialised id.
LightingObjectId LightingDataId(const void* data)
{
    LightingObjectId id{};
    if (data)
        std::memcpy(&id, data, sizeof(id));
    return id;
}

LightingContext::LightingContext() = default;

// The settings are copied byte by byte, which adds no reference to the object in words[1]. The
// context thereby takes over the caller's reference, and the destructor releases it.
LightingContext::LightingContext(const LightingContextSettings& settings, LightingReportSink* sink)
{
    std::memcpy(&m_Settings, &settings, sizeof(m_Settings));
    if (LightingTimingStats* statistics = m_Settings.Statistics())
        statistics->Label() = RuntimeString(kContextStatisticsLabel);
    m_HoldsForwarder = LightingContextForwarding::Take(sink) ? 1 : 0;
}

LightingContext::~LightingContext()
{
    // The forwarder goes before the world and the objects. If this context held the last
    // reference, reports made during the rest of the teardown no longer reach the sink.
    if (m_HoldsForwarder)
        LightingContextForwarding::Drop();
    m_HoldsForwarder = 0;
    // The world keeps no object of the registries alive: it goes first, the
    // objects it pointed at after it.
    if (m_World && m_OwnsWorld)
    {
        // The destructor call and the free are separate steps, so an owned world must have been
        // placed in memory from the runtime's allocator. A world that is not owned is only
        // forgotten.
        m_World->~LightingWorldOperations();
        LightingRuntimeFree(m_World, __FILE__, __LINE__, kContextLabel);
    }
    m_World = nullptr;
    m_OwnsWorld = 0;
    ReleaseAllObjects();
    LightingObject::Release(reinterpret_cast<LightingObject*>(m_Settings.words[1]));
    m_Settings.words[1] = 0;
    // The registries go in the order volumes, instances, probe sets,
    // systems: their members' reverse order.
}

LightingSystem* LightingContext::NewSystem()
{
    return LightingSystem::Create(m_Settings.Word(14));
}

LightingProbeSet* LightingContext::NewProbeSet()
{
    return LightingProbeSet::Create();
}

LightingInstance* LightingContext::NewInstance()
{
    return LightingInstance::Create();
}

LightingVolume* LightingContext::NewVolume(const LightingVolumeDescription& description)
{
    return LightingVolume::Create(description);
}

void LightingContext::PrepareShutDown()
{
}

// This version has no set to offer, whatever the word passed in.
LightingSurfaceSet* LightingContext::SurfaceSetFor(uintptr_t)
{
    return nullptr;
}

// Always null in this version, so CreateSystemWithSurfaceSet ends at its null check without
// touching a surface set.
LightingSystem* LightingContext::SystemFor(uintptr_t, uintptr_t, uintptr_t)
{
    return nullptr;
}

// The step through which BindSystem gets its system. Here it follows AcquireSystem's rule: a
// system still in use is refused, a released one is reused, an unknown id gets a new one.
LightingSystem* LightingContext::TakeSystem(const LightingObjectId& id)
{
    return AcquireSystem(id);
}

// The made flag tells who owns the surfaces. AddSystemWithNewSurfaces passes true and gives its
// references away; AddSystemWithSurfaces passes false, and the caller keeps them. Entries may be
// null, since a factory can fail for a single surface.
uintptr_t LightingContext::AddSystem(const void*, LightingHostSurface* const* surfaces, int32_t count, int32_t, bool made)
{
    // Nothing takes the surfaces here: the ones made for it go back.
    if (made)
        for (int32_t i = 0; i < count; ++i)
            if (surfaces[i])
                surfaces[i]->Release();
    return 0;
}

// Objects the world has handed back are released first, then the registered ones are stepped, and
// only then is the world told of the frame and asked for its next step. Without a world the first
// call does nothing, but the objects are still stepped.
void LightingContext::Update()
{
    DrainReleaseList();
    StepObjects();
    if (!m_World)
        return;
    m_World->FrameUpdate();
    m_World->RequestStep();
}

// The frame total is rebuilt from zero on each call. Three systems with frame counts of 2, 0 and 5
// leave it at 7.
void LightingContext::StepObjects()
{
    m_FrameTotal = 0;
    for (int32_t i = 0; i < m_Systems.Count(); ++i)
        if (auto* system = static_cast<LightingSystem*>(m_Systems.ValueAt(i)))
        {
            system->Operation12();
            m_FrameTotal += system->FrameCount();
        }
    for (int32_t i = 0; i < m_Volumes.Count(); ++i)
        if (auto* volume = static_cast<LightingVolume*>(m_Volumes.ValueAt(i)))
            volume->FinishWriting();
    for (int32_t i = 0; i < m_Instances.Count(); ++i)
    {
        auto* instance = static_cast<LightingInstance*>(m_Instances.ValueAt(i));
        if (!instance || !instance->UpdateFlag())
            continue;
        if (LightingHostSurface* surface = instance->Surface())
            if (LightingSurfaceAccessor* accessor = surface->Accessor())
                accessor->FinishWriting();
        // Cleared even if the instance has no surface or accessor, so a flag set once is handled
        // once and not looked at again in later frames.
        instance->SetUpdateFlag(false);
    }
}

// The worker must have stopped before the list is drained, so that objects it hands back in its
// last commands are released as well. Calling this without a world does nothing.
void LightingContext::StopWorld()
{
    if (m_World)
        m_World->StopWorker();
    DrainReleaseList();
}

// The world works off its commands and shuts down while the registered objects still hold their
// references; those are given up last.
void LightingContext::ShutDownObjects()
{
    if (m_World)
    {
        m_World->ProcessCommands();
        m_World->ShutDown();
    }
    ReleaseAllObjects();
}

void LightingContext::ShutDownObjectsPrepared()
{
    PrepareShutDown();
    ShutDownObjects();
}

// Keys and values are parallel arrays and must be cleared together. Clearing also makes a second
// call harmless: after ShutDownObjects, the destructor's call finds empty registries and releases
// nothing twice.
void LightingContext::ReleaseAllObjects()
{
    for (LightingIdMap<LightingObject*>* registry : {&m_Systems, &m_ProbeSets, &m_Instances, &m_Volumes})
    {
        for (int32_t i = 0; i < registry->Count(); ++i)
            LightingObject::Release(registry->ValueAt(i));
        registry->Keys().Clear();
        registry->Values().Clear();
    }
}

// An id maps to one system object that can be used again. If the id is known, the system is
// returned only when its kLightingSystemReleased flag is set, and null means that it is still in
// use. If the id is unknown, a new system is registered under it.
LightingSystem* LightingContext::AcquireSystem(const LightingObjectId& id)
{
    if (LightingObject* found = m_Systems.Find(id))
    {
        auto* system = static_cast<LightingSystem*>(found);
        if (!(system->StateFlags() & kLightingSystemReleased))
            return nullptr;
        system->SetId(id);
        return system;
    }
    LightingSystem* system = NewSystem();
    if (!system)
        return nullptr;
    // A negative index means the registry did not take the system. The registry then holds no
    // reference to it, so the one from its creation has to be released here.
    if (m_Systems.Insert(id, system) < 0)
    {
        LightingObject::Release(system);
        return nullptr;
    }
    system->SetId(id);
    return system;
}

// Unlike AcquireSystem, this refuses an id that is already registered, even if that system has
// been released. The data goes to the system only after registration has succeeded.
LightingSystem* LightingContext::CreateSystem(const LightingObjectId& id, const void* data, uint32_t parameter)
{
    if (!data || m_Systems.Contains(id))
        return nullptr;
    LightingSystem* system = NewSystem();
    if (!system)
        return nullptr;
    if (m_Systems.Insert(id, system) < 0)
    {
        LightingObject::Release(system);
        return nullptr;
    }
    system->Operation21(id, data, parameter);
    return system;
}

// The two lookups are separate: without a system nothing is bound, whereas a null surface set is
// still passed to the system.
LightingSystem* LightingContext::CreateSystemWithSurfaceSet(uintptr_t setWord, uintptr_t first, uintptr_t second,
                                                            uintptr_t third)
{
    LightingSystem* system = SystemFor(first, second, third);
    if (!system)
        return nullptr;
    system->SetSingleSurfaceSet(SurfaceSetFor(setWord));
    system->SetOwnsSurfaceSets(true);
    return system;
}

// Data comes first because the id is read from it; the same pointer is then given to the system
// along with both values.
LightingSystem* LightingContext::BindSystem(const void* data, uint32_t value, uint32_t secondValue)
{
    if (!data)
        return nullptr;
    LightingSystem* system = TakeSystem(LightingDataId(data));
    if (!system)
        return nullptr;
    system->Bind(data, value, secondValue);
    return system;
}

// The array's four entries match the largest case: one surface in the encoded format plus up to
// three packed ones. Word 5 equal to 1 gives two surfaces in all, equal to 2 gives four, and any
// other value gives one. Without a factory the count stays 0 and AddSystem is still called.
uintptr_t LightingContext::AddSystemWithNewSurfaces(const void* data, int32_t width, int32_t height)
{
    LightingHostSurface* surfaces[4] = {};
    int32_t count = 0;
    const int32_t encoding = m_Settings.Word(2);
    if (LightingSurfaceFactory* factory = m_Settings.SurfaceFactory())
    {
        surfaces[count++] = factory->CreateSurface(width, height, LightingOutputFormat(0, encoding));
        const int32_t extra = m_Settings.Word(5) == 1 ? 1 : m_Settings.Word(5) == 2 ? 3 : 0;
        for (int32_t i = 0; i < extra; ++i)
            surfaces[count++] = factory->CreateSurface(width, height, kLightingSurfaceFormatPacked);
    }
    return AddSystem(data, surfaces, count, encoding, true);
}

// A configured factory and surfaces from the caller exclude each other. Only the first surface is
// checked here, so later entries may reach AddSystem as null.
uintptr_t LightingContext::AddSystemWithSurfaces(const void* data, LightingHostSurface* const* surfaces, int32_t count,
                                                 int32_t encoding)
{
    if (m_Settings.SurfaceFactory())
    {
        LightingReport(ReportSeverity::Warning,
                       "LightingContext: systems take their surfaces from the surface factory; the given ones are refused");
        return 0;
    }
    if (!surfaces || count < 1 || !surfaces[0])
    {
        LightingReport(ReportSeverity::Warning, "LightingContext: a system needs its first surface");
        return 0;
    }
    return AddSystem(data, surfaces, count, encoding, false);
}

// The settings, not the byteCoefficients argument, decide which blob section is checked and
// whether the coefficient count must match the blob. An existing set is reused only while it is
// free; one in use gives null. Its state is reset in either case, so nothing from an earlier use
// of the id remains in the fields set below.
LightingProbeSet* LightingContext::CreateProbeSet(const void* blob, bool byteCoefficients, uint32_t value,
                                                  int32_t coefficients, void* storage)
{
    if (!blob)
        return nullptr;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const bool storedAsBytes = m_Settings.ByteCoefficients();
    if (!hooks.checkLightingBlob(blob, storedAsBytes ? kProbeByteSectionMask : kProbeFloatSectionMask))
        return nullptr;
    if (!storedAsBytes)
    {
        // Float blobs carry their own count, and a request for another one is refused: asking for
        // 9 of a blob that holds 4 reports an error and returns null.
        const int32_t own = hooks.getProbeCoefficientCount(blob);
        if (coefficients != own)
        {
            LightingReport(ReportSeverity::Error,
                           "LightingContext: %d coefficients asked of a probe blob that holds %d", coefficients, own);
            return nullptr;
        }
    }
    const LightingObjectId id = LightingDataId(blob);
    LightingProbeSet* probeSet;
    if (LightingObject* found = m_ProbeSets.Find(id))
    {
        probeSet = static_cast<LightingProbeSet*>(found);
        if (!probeSet->Free())
            return nullptr;
    }
    else
    {
        probeSet = NewProbeSet();
        if (!probeSet)
            return nullptr;
        if (m_ProbeSets.Insert(id, probeSet) < 0)
        {
            LightingObject::Release(probeSet);
            return nullptr;
        }
        probeSet->SetId(id);
    }
    probeSet->SetBlob(blob, value, coefficients);
    probeSet->SetValid(true);
    probeSet->SetFree(false);
    probeSet->SetPendingValue(0);
    if (storage)
    {
        // Bytes are used only for exactly four coefficients. A request for bytes with 9
        // coefficients treats the storage as floats, so the caller must size it for floats.
        // CreateProbeSetWithStorage repeats this condition and must be changed with it.
        if (byteCoefficients && coefficients == 4)
            probeSet->UseCoefficients(nullptr, static_cast<uint8_t*>(storage));
        else
            probeSet->UseCoefficients(static_cast<float*>(storage), nullptr);
    }
    return probeSet;
}

// Storage is allocated only if the set has none of the kind it needs, so the caller's storage, or
// storage kept from an earlier use, stays in place. A failed allocation is reported, yet the set
// is still returned; callers must check its coefficients before using them.
LightingProbeSet* LightingContext::CreateProbeSetWithStorage(const void* blob, bool byteCoefficients, uint32_t value,
                                                             int32_t coefficients, void* storage)
{
    LightingProbeSet* probeSet = CreateProbeSet(blob, byteCoefficients, value, coefficients, storage);
    if (!probeSet)
        return nullptr;
    const bool asBytes = byteCoefficients && coefficients == 4;
    const bool missing = asBytes ? probeSet->ByteCoefficients() == nullptr : probeSet->FloatCoefficients() == nullptr;
    if (missing && !probeSet->AllocateCoefficients(asBytes))
        LightingReport(ReportSeverity::Error, "LightingContext: no coefficient storage for a probe set");
    return probeSet;
}

// Makes a new instance on each call and never looks for an existing one to reuse. It is registered
// only after Operation2 succeeds; if either step fails, the reference from its creation is
// released.
LightingInstance* LightingContext::CreateInstance(const void* data)
{
    if (!data)
        return nullptr;
    const LightingObjectId id = LightingDataId(data);
    LightingInstance* instance = NewInstance();
    if (!instance)
        return nullptr;
    instance->BindData(data);
    instance->SetId(id);
    if (!instance->Operation2(m_Settings.SurfaceFactory(), m_Settings.Word(3)) || m_Instances.Insert(id, instance) < 0)
    {
        LightingObject::Release(instance);
        return nullptr;
    }
    return instance;
}

LightingInstance* LightingContext::CreateInstanceWithTransform(const void* data, uint64_t a, float b,
                                                               const float transform[16])
{
    LightingInstance* instance = CreateInstance(data);
    if (!instance)
        return nullptr;
    instance->SetBinding(a, b);
    instance->SetTransform(transform);
    return instance;
}

// An id already in the registry is refused before anything is built. With defaultSize both sizes
// are 4; otherwise they come from setting words 6 and 7. The volume is fully configured before it
// is registered.
LightingVolume* LightingContext::CreateVolume(const LightingVolumeDescription& description, bool defaultSize)
{
    if (m_Volumes.Contains(description.id))
        return nullptr;
    LightingVolume* volume = NewVolume(description);
    if (!volume)
        return nullptr;
    volume->ConfigureChannels(m_Settings.SurfaceFactory(), defaultSize ? kDefaultVolumeSize : m_Settings.Word(6),
                              defaultSize ? kDefaultVolumeSize : m_Settings.Word(7), defaultSize);
    if (m_Volumes.Insert(description.id, volume) < 0)
    {
        LightingObject::Release(volume);
        return nullptr;
    }
    return volume;
}

// Calls the world directly on the caller's thread instead of submitting a record, so it is not
// ordered with commands still waiting in the ring.
bool LightingContext::WorldOperation25()
{
    return m_World ? m_World->WorldOperation25() : false;
}

// Returns 0 for an unknown id, the same as for a system with no flags set.
uint32_t LightingContext::SystemState(LightingObjectId id) const
{
    auto* system = static_cast<LightingSystem*>(m_Systems.Find(id));
    return system ? system->StateFlags() : 0;
}

// An unknown id gives false, so false does not prove that a value is pending.
bool LightingContext::ProbeSetIsUnset(LightingObjectId id) const
{
    auto* probeSet = static_cast<LightingProbeSet*>(m_ProbeSets.Find(id));
    return probeSet && probeSet->PendingValue() == 0;
}

bool LightingContext::InstanceState(LightingObjectId id) const
{
    auto* instance = static_cast<LightingInstance*>(m_Instances.Find(id));
    return instance && instance->Operation3();
}

// A null surface, or one without an accessor, is reported and refused like one of the wrong
// format. The Bind methods therefore cannot be used to remove a surface by passing null.
bool LightingContext::SurfaceTakesFormat(LightingHostSurface* surface, int32_t format, const char* what) const
{
    LightingSurfaceAccessor* accessor = surface ? surface->Accessor() : nullptr;
    if (accessor && accessor->CanHoldFormat(format))
        return true;
    LightingReport(ReportSeverity::Error, "LightingContext: the %s surface cannot hold format %d", what, format);
    return false;
}

// The slot picks the required format: slot 0 follows setting word 2, slots 1 to 3 need the packed
// format. The surface goes into the active set only, so a system without one is refused.
bool LightingContext::BindSystemSurface(LightingObjectId id, int32_t slot, LightingHostSurface* surface)
{
    auto* system = static_cast<LightingSystem*>(m_Systems.Find(id));
    LightingSurfaceSet* active = system ? system->ActiveSurfaceSet() : nullptr;
    if (!active || slot < 0 || slot >= LightingSurfaceSet::kSlotCount)
        return false;
    if (!SurfaceTakesFormat(surface, LightingOutputFormat(slot, m_Settings.Word(2)), "system"))
        return false;
    active->SetSurface(slot, surface);
    return true;
}

bool LightingContext::BindVolumeSurface(LightingObjectId id, int32_t channel, LightingHostSurface* surface)
{
    auto* volume = static_cast<LightingVolume*>(m_Volumes.Find(id));
    if (!volume || channel < 0 || channel >= LightingVolume::kChannels)
        return false;
    if (!SurfaceTakesFormat(surface, kLightingSurfaceFormatCoefficients, "volume"))
        return false;
    volume->SetSurface(channel, surface);
    return true;
}

bool LightingContext::BindInstanceSurface(LightingObjectId id, LightingHostSurface* surface)
{
    auto* instance = static_cast<LightingInstance*>(m_Instances.Find(id));
    if (!instance)
        return false;
    if (!SurfaceTakesFormat(surface, LightingSurfaceFormatForEncoding(m_Settings.Word(3)), "instance"))
        return false;
    instance->SetSurface(surface);
    return true;
}

LightingHostSurface* LightingContext::SystemSurface(LightingObjectId id, int32_t slot) const
{
    auto* system = static_cast<LightingSystem*>(m_Systems.Find(id));
    LightingSurfaceSet* active = system ? system->ActiveSurfaceSet() : nullptr;
    if (!active || slot < 0 || slot >= LightingSurfaceSet::kSlotCount)
        return nullptr;
    return active->GetSurface(slot, false);
}

// Works only for volumes without a surface in channel 0; otherwise it returns false and leaves the
// outputs untouched. Only the first cell is read.
bool LightingContext::VolumeCoefficients(LightingObjectId id, float r[9], float g[9], float b[9]) const
{
    auto* volume = static_cast<LightingVolume*>(m_Volumes.Find(id));
    if (!volume || volume->Surface(0))
        return false;
    float* out[3] = {r, g, b};
    const LightingVolumeCell* cell = volume->Cells();
    for (int32_t channel = 0; channel < 3; ++channel)
    {
        std::fill(out[channel], out[channel] + kVolumeCoefficientLimit, 0.0f);
        if (!cell || !cell->channels[channel])
            continue;
        // With a cell count of 4, four floats are copied and the last five stay zero; a count of
        // 16 is cut to 9 so the copy stays within the output.
        const int32_t count = std::min<int32_t>(cell->coefficientCount, kVolumeCoefficientLimit);
        std::memcpy(out[channel], cell->channels[channel], size_t(count) * sizeof(float));
    }
    return true;
}

// False has two forms. An unknown volume or one with a surface in channel 3 leaves the array
// untouched, while setting word 7 equal to 0 returns false after zeroing it. A missing channel
// gives true with nine zeros.
bool LightingContext::VolumeFourthChannel(LightingObjectId id, float values[9]) const
{
    auto* volume = static_cast<LightingVolume*>(m_Volumes.Find(id));
    if (!volume || volume->Surface(3))
        return false;
    std::fill(values, values + kVolumeCoefficientLimit, 0.0f);
    if (m_Settings.Word(7) == 0)
        return false;
    const LightingVolumeCell* cell = volume->Cells();
    if (cell && cell->channels[3])
    {
        const int32_t count = std::min<int32_t>(cell->channel3Count, kVolumeCoefficientLimit);
        std::memcpy(values, cell->channels[3], size_t(count) * sizeof(float));
    }
    return true;
}

LightingHostSurface* LightingContext::VolumeSurface(LightingObjectId id, int32_t index) const
{
    auto* volume = static_cast<LightingVolume*>(m_Volumes.Find(id));
    return volume && index >= 0 && index < LightingVolume::kChannels ? volume->Surface(index) : nullptr;
}

LightingHostSurface* LightingContext::InstanceSurface(LightingObjectId id) const
{
    auto* instance = static_cast<LightingInstance*>(m_Instances.Find(id));
    return instance ? instance->Surface() : nullptr;
}

void LightingContext::VolumeTransform(LightingObjectId id, float out[16]) const
{
    if (auto* volume = static_cast<LightingVolume*>(m_Volumes.Find(id)))
    {
        std::memcpy(out, volume->Transform(), 16 * sizeof(float));
        return;
    }
    // An unknown id yields the identity matrix: the indices divisible by 5, namely 0, 5, 10 and
    // 15, are the diagonal.
    for (int32_t i = 0; i < 16; ++i)
        out[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

// The probe index is checked against the count in the blob, and the stride is counted in floats.
// With a stride of 9, probe 2 starts at float 18. The pointer leads into the set's storage and is
// not a copy.
const float* LightingContext::ProbeFloatCoefficients(LightingObjectId id, int32_t probe) const
{
    auto* probeSet = static_cast<LightingProbeSet*>(m_ProbeSets.Find(id));
    if (!probeSet || !probeSet->FloatCoefficients() || probe < 0 ||
        probe >= GetLightingIntegrationHooks().getProbeCount(probeSet->Blob()))
        return nullptr;
    return probeSet->FloatCoefficients() + size_t(probe) * probeSet->Stride();
}

const uint8_t* LightingContext::ProbeByteCoefficients(LightingObjectId id, int32_t probe) const
{
    auto* probeSet = static_cast<LightingProbeSet*>(m_ProbeSets.Find(id));
    if (!probeSet || !probeSet->ByteCoefficients() || probe < 0 ||
        probe >= GetLightingIntegrationHooks().getProbeCount(probeSet->Blob()))
        return nullptr;
    return probeSet->ByteCoefficients() + size_t(probe) * probeSet->Stride();
}

// The stride is written only when an update was taken, so callers should look at it only after a
// non-null result. A set holding only bytes returns null even though its update has been taken.
const float* LightingContext::TakeUpdatedProbeCoefficients(LightingObjectId id, int32_t* stride)
{
    auto* probeSet = static_cast<LightingProbeSet*>(m_ProbeSets.Find(id));
    if (!probeSet || !probeSet->TakeUpdated())
        return nullptr;
    if (stride)
        *stride = probeSet->Stride();
    return probeSet->FloatCoefficients();
}

SteppedLightingContext::SteppedLightingContext(const LightingContextSettings& settings, LightingReportSink* sink)
    : LightingContext(settings, sink)
{
    // The base constructor has already written its own label by now; this one replaces it.
    if (LightingTimingStats* statistics = Settings().Statistics())
        statistics->Label() = RuntimeString(kSteppedStatisticsLabel);
}

// Stopping here means the worker no longer runs when the base destructor destroys the world and
// releases the objects.
SteppedLightingContext::~SteppedLightingContext()
{
    StopWorld();
}

WorldLightingContext* WorldLightingContext::Create(const LightingContextSettings& settings, LightingReportSink* sink)
{
    return CreateLightingObject<WorldLightingContext>(__FILE__, __LINE__, kContextLabel, settings, sink);
}

// The factory must have been set beforehand. Without a factory or a world the error is reported
// but the context remains usable: its methods check for a missing world.
WorldLightingContext::WorldLightingContext(const LightingContextSettings& settings, LightingReportSink* sink)
    : SteppedLightingContext(settings, sink)
{
    if (LightingWorldFactory factory = GetLightingWorldFactory())
        AdoptWorld(factory(Settings()));
    if (!World())
        LightingReport(ReportSeverity::Error, "LightingContext: no world could be made");
}

// The record lives on this stack frame, which is enough in both cases: an unthreaded world
// finishes with it before the return, a threaded one works on its copy in the ring. False means no
// world, a full ring, or, when executed at once, a false result from the operation.
bool LightingContext::SubmitValue(bool (LightingWorldOperations::*operation)(const LightingCommandArgsB*),
                                  uint32_t value)
{
    if (!m_World)
        return false;
    LightingCommandB record(operation, {value});
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::SubmitId(bool (LightingWorldOperations::*operation)(const LightingCommandArgsD*),
                               const LightingObjectId& id)
{
    if (!m_World)
        return false;
    LightingCommandD record(operation, {id});
    return SubmitLightingCommand(*m_World, record);
}

// With keep equal to 0 the id leaves its registry before the command is sent, so lookups miss it
// at once while the world may still be using the object. Any other value leaves the entry in place
// and only informs the world.
bool LightingContext::SubmitRemoval(bool (LightingWorldOperations::*operation)(const LightingCommandArgsE*),
                                    LightingIdMap<LightingObject*>* registry, const LightingObjectId& id,
                                    uint32_t keep)
{
    if (!m_World)
        return false;
    // The removed object is not released here: the world hands it back.
    if (keep == 0)
    {
        int32_t index = -1;
        registry->Remove(id, index);
    }
    LightingCommandE record(operation, {id, uint64_t(keep)});
    const bool result = SubmitLightingCommand(*m_World, record);
    // An unthreaded world has already executed the removal, so what it handed back can be released
    // now. With a threaded world the object waits for a later Update or StopWorld.
    if (!m_World->IsThreaded())
        DrainReleaseList();
    return result;
}

bool LightingContext::AddWithDescription(const uint32_t description[9])
{
    float amount;
    std::memcpy(&amount, &description[kDescriptionFloatWord], sizeof(amount));
    // Written as a negated comparison so that NaN is refused along with zero and negative amounts.
    if (!m_World || !(amount > 0.0f))
        return false;
    LightingCommandArgsF arguments{};
    // Nine 32-bit words become four 64-bit values and one 32-bit value: words 0 to 7 fill the 32
    // bytes of the array, and word 8 follows on its own. The float in word 5 travels inside
    // values[2].
    std::memcpy(arguments.values, description, 4 * sizeof(uint64_t));
    arguments.value = description[8];
    LightingCommandF record(&LightingWorldOperations::AddWithDescription, arguments);
    SubmitLightingCommand(*m_World, record);
    return true;
}

// Returns true whatever became of the submission, even without a world. SetValue4, SetValue5,
// SetValue6 and SetValue23 do the same, while SetValue19 passes the result on.
bool LightingContext::SetValue3(uint32_t value)
{
    SubmitValue(&LightingWorldOperations::SetValue3, value);
    return true;
}

bool LightingContext::SetValue4(uint32_t value)
{
    SubmitValue(&LightingWorldOperations::SetValue4, value);
    return true;
}

bool LightingContext::SetValue5(uint32_t value)
{
    SubmitValue(&LightingWorldOperations::SetValue5, value);
    return true;
}

bool LightingContext::SetValue6(uint32_t value)
{
    SubmitValue(&LightingWorldOperations::SetValue6, value);
    return true;
}

bool LightingContext::RemoveOutputObject(const LightingObjectId& id, uint32_t keep)
{
    return SubmitRemoval(&LightingWorldOperations::RemoveSystem, &m_Systems, id, keep);
}

bool LightingContext::RemoveProbeSet(const LightingObjectId& id, uint32_t keep)
{
    return SubmitRemoval(&LightingWorldOperations::RemoveProbeSet, &m_ProbeSets, id, keep);
}

bool LightingContext::RemoveInstance(const LightingObjectId& id, uint32_t keep)
{
    return SubmitRemoval(&LightingWorldOperations::RemoveInstance, &m_Instances, id, keep);
}

bool LightingContext::RemoveVolume(const LightingObjectId& id)
{
    return SubmitRemoval(&LightingWorldOperations::RemoveVolume, &m_Volumes, id, 0);
}

bool LightingContext::SetPairForObject(const LightingObjectId& id, uint32_t first, uint32_t second)
{
    if (!m_World)
        return false;
    // Packs both values as LightingCommandArgsE unpacks them. First 1 and second 2 give
    // 0x200000001; the widening before the shift is needed, because shifting a 32-bit value by 32
    // is undefined.
    LightingCommandE record(&LightingWorldOperations::SetPairForObject, {id, uint64_t(first) | (uint64_t(second) << 32)});
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::ObjectOperation13(const LightingObjectId& id)
{
    return SubmitId(&LightingWorldOperations::ObjectOperation13, id);
}

bool LightingContext::WorldOperation14()
{
    if (!m_World)
        return false;
    LightingCommandA record(&LightingWorldOperations::WorldOperation14);
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::ObjectOperation15(const LightingObjectId& id)
{
    return SubmitId(&LightingWorldOperations::ObjectOperation15, id);
}

bool LightingContext::ObjectOperation16(const LightingObjectId& id, uint64_t first, uint64_t second, uint32_t value)
{
    if (!m_World)
        return false;
    LightingCommandG record(&LightingWorldOperations::ObjectOperation16, {id, first, second, value});
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::ObjectOperation17(const LightingObjectId& id, uint64_t first, uint64_t second, uint32_t value)
{
    if (!m_World)
        return false;
    LightingCommandG record(&LightingWorldOperations::ObjectOperation17, {id, first, second, value});
    return SubmitLightingCommand(*m_World, record);
}

// Sends SettingsChanging, the one operation here whose name differs from that of the method
// submitting it.
bool LightingContext::WorldOperation18()
{
    if (!m_World)
        return false;
    LightingCommandA record(&LightingWorldOperations::SettingsChanging);
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::SetValue19(uint32_t value)
{
    return SubmitValue(&LightingWorldOperations::SetValue19, value);
}

bool LightingContext::SetTwoValues20(uint32_t first, uint32_t second)
{
    if (!m_World)
        return false;
    LightingCommandC record(&LightingWorldOperations::SetTwoValues20, {first, second});
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::SetObjectTransform(const LightingObjectId& id, const float matrix[16])
{
    if (!m_World)
        return false;
    LightingCommandArgsL arguments;
    arguments.id = id;
    // The size is taken from the array member, 64 bytes. The matrix parameter is really a pointer,
    // so its sizeof would copy only part of the matrix.
    std::memcpy(arguments.matrix, matrix, sizeof(arguments.matrix));
    LightingCommandL record(&LightingWorldOperations::SetObjectTransform, arguments);
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::SetValue23(uint32_t value)
{
    SubmitValue(&LightingWorldOperations::SetValue23, value);
    return true;
}

bool LightingContext::ObjectOperation48(const LightingObjectId& id)
{
    return SubmitId(&LightingWorldOperations::ObjectOperation48, id);
}

// A null pointer or a count of zero or less still submits a command, with an empty list. The
// record owns its own copy of the values, so the caller's array may go away as soon as this
// returns.
bool LightingContext::SetIdList(const uint32_t* values, int32_t count)
{
    if (!m_World)
        return false;
    // A vector whose copy cannot be had travels empty (the vector reports it).
    LightingCommandArgsH arguments;
    if (count > 0 && values && arguments.values.Allocate(count))
        for (int32_t i = 0; i < count; ++i)
            arguments.values.PushBack(values[i]);
    LightingCommandH record(&LightingWorldOperations::SetIdList, arguments);
    return SubmitLightingCommand(*m_World, record);
}

// Returns once the world has worked through the commands submitted before it. A threaded world
// reaches the marker only after the records ahead of it in the ring; any other processes its
// commands right here.
void LightingContext::FlushWorld()
{
    if (!m_World)
        return;
    if (!m_World->IsThreaded())
    {
        m_World->ProcessCommands();
        return;
    }
    LightingEvent done;
    LightingCommandM marker(&done);
    // The event lives on this stack and the marker holds only its address, so the wait has no time
    // limit: returning early would leave the worker signalling a dead object. If the ring refuses
    // the marker, nobody would signal, so there is no wait.
    if (SubmitLightingCommand(*m_World, marker))
        done.Wait(0xFFFFFFFFu);
}

void LightingContext::DrainReleaseList()
{
    if (!m_World)
        return;
    // Held across both the release loop and the clear. If it were dropped in between, an object
    // the worker added at that moment would be cleared from the list without being released.
    ScopedLock lock(m_World->ReleaseLock());
    LightingVector<LightingObject*>& list = m_World->ReleaseList();
    for (int32_t i = 0; i < list.Count(); ++i)
        LightingObject::Release(list[i]);
    list.Clear();
}
