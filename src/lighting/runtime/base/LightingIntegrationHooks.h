#pragma once

#include <cstdint>

// The operations of the lighting integration and of the solver kernels that
// the runtime calls. The runtime includes neither: the integration fills this
// table at start-up. Until it does, every entry refuses data (sizes -1,
// builds null, queries and solves false with cost 0), so a runtime without an
// integration refuses its data instead of crashing. Data blobs are opaque
// here; only the integration knows their layout. The integration installs
// the entries its data objects answer; the others keep refusing.
// The kinds of data that name other systems.
enum LightingReferencingData : int32_t
{
    // A surface set's data: its system's radiosity data.
    kLightingSurfaceSetData = 0,
    kLightingProbeSetData = 1,
    kLightingInstanceData = 2,
};

struct LightingIntegrationHooks
{
    // Output arrays of a system: header plus count x element size bytes, or
    // -1 when the system is null or has no output of that kind.
    int32_t (*getColourOutputSize)(const void* system);
    int32_t (*getHalfOutputSize)(const void* system);
    int32_t (*getByteOutputSize)(const void* system);

    // A system's solver state for its data and creation parameter.
    int32_t (*lightingDataStateSize)(const void* data, int32_t parameter);
    void* (*buildLightingDataState)(void* block, const void* data, int32_t parameter);
    // The solver state a system (or an instance) keeps between its solves,
    // sized and built from its data and its input description (a system's
    // active surface set's data; an instance's own data, which carries its
    // sample set): -1 (or 0) when it keeps none; the build lays it out in
    // 16-byte aligned memory of that size and gives it back, or null.
    int32_t (*getSystemSolverStateSize)(const void* data, const void* input);
    void* (*buildSystemSolverState)(void* memory, const void* data, const void* input);
    int32_t (*getInstanceSolverStateSize)(const void* data, const void* input);
    void* (*buildInstanceSolverState)(void* memory, const void* data, const void* input);
    // The system's auxiliary output block.
    int32_t (*systemOutputArraySize)(const void* data, int32_t parameter);
    void* (*buildSystemOutputArray)(void* block, const void* data, int32_t parameter);
    // Whether the data carries its first (0) or second (1) optional section.
    bool (*lightingDataHasOptionalSection)(const void* data, int32_t section);
    int32_t (*lightingDataExtraASize)(const void* data, int32_t parameter);
    void* (*buildLightingDataExtraA)(void* block, const void* data, int32_t parameter);
    int32_t (*lightingDataExtraBSize)(const void* data, int32_t parameter);
    void* (*buildLightingDataExtraB)(void* block, const void* data, int32_t parameter);
    int32_t (*lightingDataKeyedBlockSize)(const void* data, int32_t parameter);
    void* (*buildLightingDataKeyedBlock)(void* block, const void* data, int32_t parameter);
    // mode 0: the copied slot size; mode -1: the default block's size.
    int32_t (*lightingDataSlotSize)(const void* data, int32_t mode);
    bool (*writeLightingDataSlot)(const float value[4], const void* data, uint32_t bindingValue,
                                  void* systemBlock, void* slotBlock);
    int32_t (*lightingDataWorkBlockSize)(const void* data);
    // The systems that data of the kind (LightingReferencingData) names: a
    // system's surface data, a probe set's blob and an instance's data are
    // laid out differently and carry no tag of their own, so the caller says
    // which it holds. -1 when the data is not of that kind.
    int32_t (*getReferencedSystemCount)(const void* data, int32_t kind);
    // The id of the index-th system the data names; false past the last.
    bool (*getReferencedSystemId)(const void* data, int32_t kind, int32_t index, uint32_t id[4]);
    bool (*lightingDataListQuery)(const void* data, const uint32_t* list, int32_t count, uint32_t* countArray,
                                  uint32_t* result);
    int32_t (*lightingDataSectionCount)(const void* probeBlob);
    // The probe-count word of a probe data blob, -1 when it is not one.
    int32_t (*getProbeCount)(const void* probeBlob);
    // Whether a probe data blob is whole for the sections of the mask.
    bool (*checkLightingBlob)(const void* probeBlob, uint32_t sectionMask);
    // The coefficients per colour channel a probe data blob holds, -1 when it is not one.
    int32_t (*getProbeCoefficientCount)(const void* probeBlob);
    // A cube map's solver work block for its face size and creation value,
    // and the solve of its six faces from it.
    int32_t (*lightingCubeWorkSize)(int32_t faceSize, int32_t creationValue);
    void* (*buildLightingCubeWork)(void* block, int32_t faceSize, int32_t creationValue);
    bool (*computeLightingCube)(void* workBlock, void* texels, int32_t faceSize);
    // Whether an instance's data carries its sample set (its per-light part)
    // and its outputs; the data's output keys, false past the last.
    bool (*lightingDataHasSampleSet)(const void* data);
    bool (*lightingDataHasOutputs)(const void* data);
    int32_t (*lightingDataOutputKeyCount)(const void* data);
    bool (*lightingDataOutputKey)(const void* data, int32_t index, uint32_t key[4]);
    // Item sizes of a system's or an instance's data (item 2: a light's
    // visibility buffer), -1 when the data has none.
    int32_t (*systemDataSize)(const void* data, int32_t item);
    int32_t (*instanceDataSize)(const void* data, int32_t item);

    // Instances.
    int32_t (*lightingInstanceSlotSize)(const void* data, int32_t mode);
    bool (*writeLightingInstanceSlot)(const float value[4], const void* data, uint64_t bindingValue,
                                      uint32_t bindingParameter, void* slotBlock);
    int32_t (*lightingInstanceKeyedSize)(const void* data, int32_t creationValue);
    void* (*buildLightingInstanceKeyed)(void* block, const void* data, int32_t creationValue);
    // The instance surface's two extent words and its size word; false when
    // the data is not instance data.
    bool (*getInstanceSurfaceWords)(const void* data, int32_t extents[2], int32_t* size);

    // The timed solve of a system's update measure.
    void (*initLightingSolveRequest)(void* request);
    bool (*runLightingTimedSolve)(void* request, uint32_t* ticks);

    // Solver kernels.
    void (*applyInstanceParameterA)(const void* instanceData, void* parameterBuffer, const void* block);
    void (*applyInstanceParameterB)(const void* instanceData, void* parameterBuffer, const void* block);
    bool (*composeInstanceOutput)(void* composeBlock, void* workBuffer, int32_t* elapsed);
    void (*initProbeSetKernelBlock)(void* block);
    bool (*runProbeSetKernel)(void* block, int32_t* cost);
    bool (*runProbeSetKernelKind4)(void* block, int32_t* cost);
    // After a compose: the layout's derived elements written past the cells of
    // the output array, then one zero element; returns the end written (null
    // when nothing was).
    void* (*finishOutputArray)(const void* layout, void* outputArray);
    // A system's follow-on target brought up to date from the world's change
    // records or from its change interface; false when nothing was done.
    bool (*updateTargetFromRecords)(const void* systemData, void* target, const void* records, int32_t count,
                                    bool force);
    bool (*updateTargetFromInterface)(const void* systemData, void* target, void* changeInterface, bool force);
    // An instance's compose facts: its face resolution, the entries of its
    // further block (0 without one) and the items of its kept count; false
    // when the data lacks them.
    bool (*instanceComposeFacts)(const void* instanceData, int32_t* resolution, int32_t* furtherEntries,
                                 int32_t* items);
    // The six faces of an instance from a cube map (a LightingCubemapBlock);
    // false, elapsed untouched, when the block is refused.
    bool (*computeInstanceFromCubemap)(void* cubemapBlock, void* workBuffer, int32_t* elapsed);
    // A volume's bake from the world's change records (a bake block); its
    // count goes to the world's work counter.
    bool (*bakeVolume)(const void* bakeBlock, uint32_t* count);
    // Probe sets: the lights prepared for the first (1) or second (2) stage
    // of the blob; the work and buffer sizes (-1: none); whether the block's
    // outputs are current; the first and the continuing solve of a block.
    bool (*prepareProbeSetLights)(const void* probeBlob, int32_t stage, const void* const* lights, uint32_t count);
    int32_t (*probeSetWorkSize)(const void* probeBlob);
    int32_t (*probeSetBufferSize)(const void* probeBlob);
    bool (*probeSetOutputsCurrent)(const void* block);
    bool (*solveProbeSet)(void* block, int32_t* cost);
    bool (*solveProbeSetPartial)(void* block, int32_t* cost);
    // A system input's data: its element count, its work size (-1: no work),
    // its three further values (false: none); whether a solve block's outputs
    // are current; the full solve (cost and its third output) and the partial one.
    int32_t (*systemInputElementCount)(const void* inputData);
    int32_t (*systemInputWorkSize)(const void* inputData);
    bool (*systemInputFurtherValues)(const void* inputData, float values[3]);
    bool (*systemInputOutputsCurrent)(const void* block);
    bool (*solveSystemInput)(void* block, uint32_t* cost, uint32_t* thirdOutput);
    bool (*solveSystemInputPartial)(void* block, uint32_t* cost);
    // A system's parameter state: a parameter block applied to it, reset to a
    // value, set to a value (recomputed when it differs or when forced); an
    // instance's parameter buffer reset.
    void (*applySystemParameterA)(const void* systemData, void* parameterState, const void* block);
    void (*applySystemParameterB)(const void* systemData, void* parameterState, const void* block);
    bool (*resetSystemParameterState)(const void* systemData, void* parameterState, float value);
    bool (*setSystemParameterValue)(const void* systemData, void* parameterState, float value, bool force);
    void (*resetInstanceParameterBuffer)(const void* instanceData, void* parameterBuffer);
    // A probe data blob's two report flags (bits 0 and 1); the derived part of
    // a change record (208 bytes) and bits 0 and 1 of its flag word.
    // An instance's direct path: its lights prepared, whether a solve
    // block's outputs are current, and the solve of its cube map.
    bool (*prepareInstanceSolveLights)(const void* instanceData, const void* const* lights, uint32_t count);
    bool (*instanceOutputsCurrent)(const void* block);
    bool (*solveInstanceCubemap)(void* block, void* workBuffer, uint32_t* cost, bool* produced);
    uint32_t (*probeSetReportFlags)(const void* probeBlob);
    void (*prepareChangeRecord)(void* record, const void* probeBlob);
    // An instance's parameter buffer: its byte size (-1: none) and the buffer
    // built in the memory given (null memory or data gives null).
    int32_t (*instanceParameterBufferSize)(const void* instanceData);
    void* (*createInstanceParameterBuffer)(void* memory, const void* instanceData);
    // The link of an instance's output key to a volume, built in 80 bytes of
    // 16-byte aligned memory from the volume's cells, its three sizes and its
    // placement; null when refused.
    void* (*createVolumeLink)(void* memory, const void* cells, int32_t sizeX, int32_t sizeY, int32_t sizeZ,
                              const float* placement);
};

// The table in force. Never null: the least entries until the integration installs its own.
const LightingIntegrationHooks& GetLightingIntegrationHooks();
// Every null entry of the given table takes its least body; null restores the least table.
void SetLightingIntegrationHooks(const LightingIntegrationHooks* hooks);
// The table of least bodies.
LightingIntegrationHooks LeastLightingIntegrationHooks();
// Over the table in force, the entries that copy takes from the given table
// (the others stay as they are): how each part of the integration installs
// its own entries, and puts the least ones back.
void PatchLightingIntegrationHooks(
    void (*copy)(LightingIntegrationHooks& hooks, const LightingIntegrationHooks& from),
    const LightingIntegrationHooks& from);
