/*
 * Holds one process-wide table of hook functions through which the lighting runtime reaches its
 * integration code. Each entry assigned here has a default that does no work and answers with a
 * failure or empty result, so callers can call through the table without testing entries for null.
 * Installing a table copies it, replaces its null entries with the defaults and then stores it as
 * a whole. Patching reads the current table, lets a callback change the copy and installs that
 * through the same path. A new hook therefore needs a default function, an assignment in the
 * default table and a fill step on installation.
 */
#include "lighting/runtime/base/LightingIntegrationHooks.h"

namespace LightingHookLeast
{

// The answer is -1 and not 0, so that it can be told apart from a real size or count of zero. The
// same function serves byte sizes as well as counts, such as the probe count.
int32_t NoSize(const void*)
{
    return -1;
}
int32_t NoStateSize(const void*, const void*)
{
    return -1;
}

// Returns null without writing to the buffer. It is paired with a size function that answers -1,
// so the size and build steps of a hook pair agree that there is no state.
void* NoStateBuild(void*, const void*, const void*)
{
    return nullptr;
}

int32_t NoSizeWith(const void*, int32_t)
{
    return -1;
}
void* NoBuild(void*, const void*, int32_t)
{
    return nullptr;
}
bool NoSection(const void*, int32_t)
{
    return false;
}
// The destination pointers are left untouched, so after a false result their contents are whatever
// the caller had there.
bool NoSlotWrite(const float*, const void*, uint32_t, void*, void*)
{
    return false;
}
// Neither output word is written on this path; a caller may read them only after a true result, or
// must set them beforehand.
bool NoListQuery(const void*, const uint32_t*, int32_t, uint32_t*, uint32_t*)
{
    return false;
}
bool NoInstanceSlotWrite(const float*, const void*, uint64_t, uint32_t, void*)
{
    return false;
}
// Both output words stay as they were, unlike the solve defaults below, which clear their
// counters.
bool NoSurfaceWords(const void*, int32_t*, int32_t*)
{
    return false;
}
// Leaves the block exactly as the caller passed it. It serves both the solve request and the probe
// set kernel block, so neither is initialised by the default.
void NoInit(void*)
{
}
// The tick count is cleared even though the solve fails, so a caller that adds up times without
// looking at the result adds 0. The pointer may be null.
bool NoTimedSolve(void*, uint32_t* ticks)
{
    if (ticks)
        *ticks = 0;
    return false;
}
// Serves parameter hooks A and B of both instances and systems; with it in place a parameter
// change has no effect and gives no sign of that, since there is no result to test.
void NoParameter(const void*, void*, const void*)
{
}
// Returns null and not the array it was given, so the result can't be used as a pass-through of
// the second argument.
void* NoFinish(const void*, void*)
{
    return nullptr;
}

bool NoTargetFromRecords(const void*, void*, const void*, int32_t, bool)
{
    return false;
}

bool NoTargetFromInterface(const void*, void*, void*, bool)
{
    return false;
}

// None of the three facts is written, so they carry no meaning after a false result.
bool NoComposeFacts(const void*, int32_t*, int32_t*, int32_t*)
{
    return false;
}

bool NoCubemapFaces(void*, void*, int32_t*)
{
    return false;
}

bool NoProbeLights(const void*, int32_t, const void* const*, uint32_t)
{
    return false;
}

int32_t NoProbeSize(const void*)
{
    return -1;
}

// Answers that outputs are not current. The same default is used for probe sets, instances and
// system inputs, so it must stay independent of what kind of object the pointer refers to.
bool NoProbeCurrent(const void*)
{
    return false;
}

bool NoParameterReset(const void*, void*, float)
{
    return false;
}

bool NoParameterValue(const void*, void*, float, bool)
{
    return false;
}

void NoBufferReset(const void*, void*)
{
}

bool NoInstanceLights(const void*, const void* const*, uint32_t)
{
    return false;
}

// Clears both results before failing: a cost of 0 and nothing produced. Each pointer is tested on
// its own, so a caller may pass either, both or neither.
bool NoInstanceSolve(void*, void*, uint32_t* cost, bool* produced)
{
    if (cost)
        *cost = 0;
    if (produced)
        *produced = false;
    return false;
}

// A plain bit set with no bits, since this hook has no separate way to signal failure.
uint32_t NoReportFlags(const void*)
{
    return 0;
}

void NoRecordPreparation(void*, const void*)
{
}

bool NoReferencedId(const void*, int32_t, uint32_t*)
{
    return false;
}

bool NoReferencedIdOfKind(const void*, int32_t, int32_t, uint32_t*)
{
    return false;
}

int32_t NoInputSize(const void*)
{
    return -1;
}

bool NoFurtherValues(const void*, float*)
{
    return false;
}

// Both counters are cleared separately, so passing null for one still clears the other.
bool NoInputSolve(void*, uint32_t* cost, uint32_t* third)
{
    if (cost)
        *cost = 0;
    if (third)
        *third = 0;
    return false;
}

bool NoInputPartial(void*, uint32_t* cost)
{
    if (cost)
        *cost = 0;
    return false;
}

// The count is cleared along with the false result, so a loop over the baked items runs zero times
// even if the result is ignored.
bool NoBake(const void*, uint32_t* count)
{
    if (count)
        *count = 0;
    return false;
}

bool NoCompose(void*, void*, int32_t* elapsed)
{
    if (elapsed)
        *elapsed = 0;
    return false;
}
// Shared by the two probe set kernels and by the full and partial probe set solves, which all have
// this signature; a change here affects all four entries.
bool NoKernel(void*, int32_t* cost)
{
    if (cost)
        *cost = 0;
    return false;
}

// Refuses every blob whatever its content or size, so no data passes the check until a real check
// is installed.
bool NoBlobCheck(const void*, uint32_t)
{
    return false;
}
// Follows the same scheme as the other size, build and solve hooks: size -1 here, then a null work
// block, then a failed solve.
int32_t NoCubeSize(int32_t, int32_t)
{
    return -1;
}
void* NoCubeBuild(void*, int32_t, int32_t)
{
    return nullptr;
}
bool NoCubeSolve(void*, void*, int32_t)
{
    return false;
}

bool NoDataPart(const void*)
{
    return false;
}
// Goes with a key count of -1 from NoSize, so a loop that counts up from 0 to the key count never
// gets here.
bool NoOutputKey(const void*, int32_t, uint32_t*)
{
    return false;
}

// Null means that no buffer was made; the matching size hook answers -1.
void* NoParameterBuffer(void*, const void*)
{
    return nullptr;
}
void* NoVolumeLink(void*, const void*, int32_t, int32_t, int32_t, const float*)
{
    return nullptr;
}

// The shared table. It starts with all defaults, so hooks can be called before anything has been
// installed.
LightingIntegrationHooks g_Hooks = LeastLightingIntegrationHooks();

// Both arguments must have the same type F, so pairing an entry with a default of another
// signature doesn't compile. An entry that is already set is left alone.
template <class F>
void FillMissing(F& entry, F least)
{
    if (!entry)
        entry = least;
}

} // namespace LightingHookLeast

LightingIntegrationHooks LeastLightingIntegrationHooks()
{
    using namespace LightingHookLeast;
    // Value initialisation starts the table from a defined state, so an entry without an
    // assignment below doesn't hold a random pointer.
    LightingIntegrationHooks h{};
    h.getColourOutputSize = NoSize;
    h.getHalfOutputSize = NoSize;
    h.getByteOutputSize = NoSize;
    h.getSystemSolverStateSize = NoStateSize;
    h.buildSystemSolverState = NoStateBuild;
    h.getInstanceSolverStateSize = NoStateSize;
    h.buildInstanceSolverState = NoStateBuild;
    h.lightingDataStateSize = NoSizeWith;
    h.buildLightingDataState = NoBuild;
    h.systemOutputArraySize = NoSizeWith;
    h.buildSystemOutputArray = NoBuild;
    h.lightingDataHasOptionalSection = NoSection;
    h.lightingDataExtraASize = NoSizeWith;
    h.buildLightingDataExtraA = NoBuild;
    h.lightingDataExtraBSize = NoSizeWith;
    h.buildLightingDataExtraB = NoBuild;
    h.lightingDataKeyedBlockSize = NoSizeWith;
    h.buildLightingDataKeyedBlock = NoBuild;
    h.lightingDataSlotSize = NoSizeWith;
    h.writeLightingDataSlot = NoSlotWrite;
    h.lightingDataWorkBlockSize = NoSize;
    h.getReferencedSystemCount = NoSizeWith;
    h.lightingDataListQuery = NoListQuery;
    h.lightingDataSectionCount = NoSize;
    // Several entries share a default when their signatures match and the same refusal suits them;
    // the probe count and the coefficient count both answer -1 this way.
    h.getProbeCount = NoSize;
    h.checkLightingBlob = NoBlobCheck;
    h.getProbeCoefficientCount = NoSize;
    h.lightingCubeWorkSize = NoCubeSize;
    h.buildLightingCubeWork = NoCubeBuild;
    h.computeLightingCube = NoCubeSolve;
    h.lightingDataHasSampleSet = NoDataPart;
    h.lightingDataHasOutputs = NoDataPart;
    h.lightingDataOutputKeyCount = NoSize;
    h.lightingDataOutputKey = NoOutputKey;
    h.systemDataSize = NoSizeWith;
    h.instanceDataSize = NoSizeWith;
    h.lightingInstanceSlotSize = NoSizeWith;
    h.writeLightingInstanceSlot = NoInstanceSlotWrite;
    h.lightingInstanceKeyedSize = NoSizeWith;
    h.buildLightingInstanceKeyed = NoBuild;
    h.getInstanceSurfaceWords = NoSurfaceWords;
    h.initLightingSolveRequest = NoInit;
    h.runLightingTimedSolve = NoTimedSolve;
    h.applyInstanceParameterA = NoParameter;
    h.applyInstanceParameterB = NoParameter;
    h.composeInstanceOutput = NoCompose;
    h.initProbeSetKernelBlock = NoInit;
    h.runProbeSetKernel = NoKernel;
    h.runProbeSetKernelKind4 = NoKernel;
    h.finishOutputArray = NoFinish;
    h.updateTargetFromRecords = NoTargetFromRecords;
    h.updateTargetFromInterface = NoTargetFromInterface;
    h.instanceComposeFacts = NoComposeFacts;
    h.computeInstanceFromCubemap = NoCubemapFaces;
    h.bakeVolume = NoBake;
    h.prepareProbeSetLights = NoProbeLights;
    h.probeSetWorkSize = NoProbeSize;
    h.probeSetBufferSize = NoProbeSize;
    h.probeSetOutputsCurrent = NoProbeCurrent;
    h.solveProbeSet = NoKernel;
    h.solveProbeSetPartial = NoKernel;
    h.systemInputElementCount = NoInputSize;
    // Uses the variant with the extra integer argument, because the entry's signature takes two
    // integers before the output pointer.
    h.getReferencedSystemId = NoReferencedIdOfKind;
    h.applySystemParameterA = NoParameter;
    h.applySystemParameterB = NoParameter;
    h.resetSystemParameterState = NoParameterReset;
    h.setSystemParameterValue = NoParameterValue;
    h.resetInstanceParameterBuffer = NoBufferReset;
    h.probeSetReportFlags = NoReportFlags;
    h.prepareInstanceSolveLights = NoInstanceLights;
    h.instanceOutputsCurrent = NoProbeCurrent;
    h.solveInstanceCubemap = NoInstanceSolve;
    h.prepareChangeRecord = NoRecordPreparation;
    h.instanceParameterBufferSize = NoSize;
    h.createInstanceParameterBuffer = NoParameterBuffer;
    h.createVolumeLink = NoVolumeLink;
    h.systemInputWorkSize = NoInputSize;
    h.systemInputFurtherValues = NoFurtherValues;
    h.systemInputOutputsCurrent = NoProbeCurrent;
    h.solveSystemInput = NoInputSolve;
    h.solveSystemInputPartial = NoInputPartial;
    return h;
}

// Returns a reference to the live table, not a snapshot: a reference kept across a later
// installation shows the new entries. Copy the table to keep the old ones, for example to restore
// them afterwards.
const LightingIntegrationHooks& GetLightingIntegrationHooks()
{
    return LightingHookLeast::g_Hooks;
}

// Null restores all defaults. Otherwise the table is copied, so the caller's struct may go away
// after the call, while the functions it points to must stay callable. No lock is taken, so
// install while no other thread is using the hooks.
void SetLightingIntegrationHooks(const LightingIntegrationHooks* hooks)
{
    using namespace LightingHookLeast;
    const LightingIntegrationHooks least = LeastLightingIntegrationHooks();
    if (!hooks)
    {
        g_Hooks = least;
        return;
    }
    // Working on a copy leaves the caller's table unchanged and also allows hooks to point at the
    // live table itself.
    LightingIntegrationHooks h = *hooks;
    // One step per entry, since a struct has no way to loop over members of different types. A
    // table with only the probe count set keeps that one function and gets defaults for the rest.
    FillMissing(h.getColourOutputSize, least.getColourOutputSize);
    FillMissing(h.getHalfOutputSize, least.getHalfOutputSize);
    FillMissing(h.getByteOutputSize, least.getByteOutputSize);
    FillMissing(h.getSystemSolverStateSize, least.getSystemSolverStateSize);
    FillMissing(h.buildSystemSolverState, least.buildSystemSolverState);
    FillMissing(h.getInstanceSolverStateSize, least.getInstanceSolverStateSize);
    FillMissing(h.buildInstanceSolverState, least.buildInstanceSolverState);
    FillMissing(h.lightingDataStateSize, least.lightingDataStateSize);
    FillMissing(h.buildLightingDataState, least.buildLightingDataState);
    FillMissing(h.systemOutputArraySize, least.systemOutputArraySize);
    FillMissing(h.buildSystemOutputArray, least.buildSystemOutputArray);
    FillMissing(h.lightingDataHasOptionalSection, least.lightingDataHasOptionalSection);
    FillMissing(h.lightingDataExtraASize, least.lightingDataExtraASize);
    FillMissing(h.buildLightingDataExtraA, least.buildLightingDataExtraA);
    FillMissing(h.lightingDataExtraBSize, least.lightingDataExtraBSize);
    FillMissing(h.buildLightingDataExtraB, least.buildLightingDataExtraB);
    FillMissing(h.lightingDataKeyedBlockSize, least.lightingDataKeyedBlockSize);
    FillMissing(h.buildLightingDataKeyedBlock, least.buildLightingDataKeyedBlock);
    FillMissing(h.lightingDataSlotSize, least.lightingDataSlotSize);
    FillMissing(h.writeLightingDataSlot, least.writeLightingDataSlot);
    FillMissing(h.lightingDataWorkBlockSize, least.lightingDataWorkBlockSize);
    FillMissing(h.getReferencedSystemCount, least.getReferencedSystemCount);
    FillMissing(h.lightingDataListQuery, least.lightingDataListQuery);
    FillMissing(h.lightingDataSectionCount, least.lightingDataSectionCount);
    FillMissing(h.getProbeCount, least.getProbeCount);
    FillMissing(h.checkLightingBlob, least.checkLightingBlob);
    FillMissing(h.getProbeCoefficientCount, least.getProbeCoefficientCount);
    FillMissing(h.lightingCubeWorkSize, least.lightingCubeWorkSize);
    FillMissing(h.buildLightingCubeWork, least.buildLightingCubeWork);
    FillMissing(h.computeLightingCube, least.computeLightingCube);
    FillMissing(h.lightingDataHasSampleSet, least.lightingDataHasSampleSet);
    FillMissing(h.lightingDataHasOutputs, least.lightingDataHasOutputs);
    FillMissing(h.lightingDataOutputKeyCount, least.lightingDataOutputKeyCount);
    FillMissing(h.lightingDataOutputKey, least.lightingDataOutputKey);
    FillMissing(h.systemDataSize, least.systemDataSize);
    FillMissing(h.instanceDataSize, least.instanceDataSize);
    FillMissing(h.lightingInstanceSlotSize, least.lightingInstanceSlotSize);
    FillMissing(h.writeLightingInstanceSlot, least.writeLightingInstanceSlot);
    FillMissing(h.lightingInstanceKeyedSize, least.lightingInstanceKeyedSize);
    FillMissing(h.buildLightingInstanceKeyed, least.buildLightingInstanceKeyed);
    FillMissing(h.getInstanceSurfaceWords, least.getInstanceSurfaceWords);
    FillMissing(h.initLightingSolveRequest, least.initLightingSolveRequest);
    FillMissing(h.runLightingTimedSolve, least.runLightingTimedSolve);
    FillMissing(h.applyInstanceParameterA, least.applyInstanceParameterA);
    FillMissing(h.applyInstanceParameterB, least.applyInstanceParameterB);
    FillMissing(h.composeInstanceOutput, least.composeInstanceOutput);
    FillMissing(h.initProbeSetKernelBlock, least.initProbeSetKernelBlock);
    FillMissing(h.runProbeSetKernel, least.runProbeSetKernel);
    FillMissing(h.runProbeSetKernelKind4, least.runProbeSetKernelKind4);
    FillMissing(h.finishOutputArray, least.finishOutputArray);
    FillMissing(h.updateTargetFromRecords, least.updateTargetFromRecords);
    FillMissing(h.updateTargetFromInterface, least.updateTargetFromInterface);
    FillMissing(h.instanceComposeFacts, least.instanceComposeFacts);
    FillMissing(h.computeInstanceFromCubemap, least.computeInstanceFromCubemap);
    FillMissing(h.bakeVolume, least.bakeVolume);
    FillMissing(h.prepareProbeSetLights, least.prepareProbeSetLights);
    FillMissing(h.probeSetWorkSize, least.probeSetWorkSize);
    FillMissing(h.probeSetBufferSize, least.probeSetBufferSize);
    FillMissing(h.probeSetOutputsCurrent, least.probeSetOutputsCurrent);
    FillMissing(h.solveProbeSet, least.solveProbeSet);
    FillMissing(h.solveProbeSetPartial, least.solveProbeSetPartial);
    FillMissing(h.systemInputElementCount, least.systemInputElementCount);
    FillMissing(h.getReferencedSystemId, least.getReferencedSystemId);
    FillMissing(h.applySystemParameterA, least.applySystemParameterA);
    FillMissing(h.applySystemParameterB, least.applySystemParameterB);
    FillMissing(h.resetSystemParameterState, least.resetSystemParameterState);
    FillMissing(h.setSystemParameterValue, least.setSystemParameterValue);
    FillMissing(h.resetInstanceParameterBuffer, least.resetInstanceParameterBuffer);
    FillMissing(h.probeSetReportFlags, least.probeSetReportFlags);
    FillMissing(h.prepareInstanceSolveLights, least.prepareInstanceSolveLights);
    FillMissing(h.instanceOutputsCurrent, least.instanceOutputsCurrent);
    FillMissing(h.solveInstanceCubemap, least.solveInstanceCubemap);
    FillMissing(h.prepareChangeRecord, least.prepareChangeRecord);
    FillMissing(h.systemInputWorkSize, least.systemInputWorkSize);
    FillMissing(h.systemInputFurtherValues, least.systemInputFurtherValues);
    FillMissing(h.systemInputOutputsCurrent, least.systemInputOutputsCurrent);
    FillMissing(h.solveSystemInput, least.solveSystemInput);
    FillMissing(h.solveSystemInputPartial, least.solveSystemInputPartial);
    FillMissing(h.instanceParameterBufferSize, least.instanceParameterBufferSize);
    FillMissing(h.createInstanceParameterBuffer, least.createInstanceParameterBuffer);
    FillMissing(h.createVolumeLink, least.createVolumeLink);
    // Stored only once all gaps are filled, so the live table doesn't pass through a state with
    // null entries.
    g_Hooks = h;
}

// The callback picks which entries to take over from the second table; those it doesn't touch keep
// what is installed now. It is called without a test and must not be null.
void PatchLightingIntegrationHooks(
    void (*copy)(LightingIntegrationHooks& hooks, const LightingIntegrationHooks& from),
    const LightingIntegrationHooks& from)
{
    LightingIntegrationHooks hooks = GetLightingIntegrationHooks();
    copy(hooks, from);
    // Goes through the normal installation, so an entry that the callback set to null becomes the
    // default, not the function that was installed before.
    SetLightingIntegrationHooks(&hooks);
}
