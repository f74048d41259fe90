#pragma once

#include "core/sync/Semaphore.h"
#include "core/threads/Thread.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "images/Image.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "resources/procedural/GeneratorLibrary.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

// Package output ids, ascending.
using OutputIdSet = std::set<uint32_t>;

// What one command asks of the thread that executes it.
enum GenerationCommandKind : int32_t
{
    kCommandRegisterImageUser = 0,
    kCommandRerunInstance = 1,
    kCommandReportError = 2,
    kCommandLinkPass = 3,
    kCommandNoOperation = 4,
    kCommandResumeJobs = 5,
    kCommandRunJob = 6,
    kCommandForceRegenerate = 7,
    kCommandQueueForLink = 8,
    kCommandApplyAndRequest = 9,
    kCommandReleaseGeneratorObject = 10,
    kCommandApplyData = 11,
    kCommandDeliverImage = 12,
    kCommandDeviceFence = 13,
    kCommandJobDropped = 14,
};

// A kind and five words whose meaning depends on it (pointer-sized, as the
// words carry record pointers); unused words are zero.
struct GenerationCommand
{
    int32_t kind = kCommandNoOperation;
    uintptr_t words[5] = {};
};

inline GenerationCommand MakeGenerationCommand(int32_t kind, uintptr_t w1 = 0, uintptr_t w2 = 0, uintptr_t w3 = 0)
{
    GenerationCommand command;
    command.kind = kind;
    command.words[0] = w1;
    command.words[1] = w2;
    command.words[2] = w3;
    return command;
}

// Lists of more commands than this give their storage back after a run:
// 1024 bytes of six-word commands.
constexpr uint32_t kCommandListKeptCount = 42;

// A list of commands in kProceduralBytesCategory that grows by doubling and
// hands its storage to another list whole.
class GenerationCommandList
{
public:
    GenerationCommandList() = default;
    ~GenerationCommandList() { Free(); }
    GenerationCommandList(const GenerationCommandList&) = delete;
    GenerationCommandList& operator=(const GenerationCommandList&) = delete;

    // False (the list unchanged) when the grown storage cannot be had.
    bool PushBack(const GenerationCommand& command);
    void Swap(GenerationCommandList& other);
    // Empty, the storage kept.
    void Clear() { m_Size = 0; }
    void Free();

    uint32_t size() const { return m_Size; }
    uint32_t capacity() const { return m_Capacity; }
    bool empty() const { return m_Size == 0; }
    const GenerationCommand& operator[](uint32_t i) const { return m_Data[i]; }
    const GenerationCommand* begin() const { return m_Data; }
    const GenerationCommand* end() const { return m_Data + m_Size; }

private:
    GenerationCommand* m_Data = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
};
// Materials whose images one frame step integrates.
constexpr uint32_t kIntegrationsPerStep = 4;
// The pause of the wait loops.
constexpr double kGenerationWaitSleepSeconds = 0.001;
inline constexpr const char* kGeneratorThreadName = "Procedural Generator";

// The generation manager: the main thread stages commands, hands the staged
// batch to the generator thread when it is idle, and executes what the
// worker posts back in its frame step.
class GenerationManager : public GeneratedMaterialManager
{
public:
    struct ReadyImage
    {
        InstanceId textureId;
        GeneratedImage image;
    };

    // Takes the generator library's table in use now; starts the worker.
    GenerationManager();
    // The manager made last while it lives (the generator's callbacks and the
    // instances' last releases reach it here).
    static GenerationManager* Current();
    ~GenerationManager() override;

    bool IsBusy() const override;
    void FrameStep(bool skipTicks) override;
    // Worker: asks the main thread for the texture's pixels in the image and
    // waits until its frame step (or the shutdown) has served the request.
    void RequestImageRead(InstanceId material, InstanceId texture, const ImageRef& image);
    void RequestGeneration(GeneratedMaterial& material, bool force) override;
    void WaitForMaterial(GeneratedMaterial& material) override;
    void WaitForBatchInFlight() override;

    // True when no new copy was staged.
    bool QueueForLink(GeneratedMaterial& material) override;
    void UnregisterImageUser(uintptr_t generatorHandle, InstanceId material) override;
    void CancelPending();
    // Every material that registered as a user of the instance's images frees
    // its decoded input images.
    void DropCachedInputImages(GeneratorHandle handle);
    void ReleaseGeneratorObject(GeneratorHandle handle);
    void WaitForAll(struct GenerationProgress* progress);
    void WaitForAll() override { WaitForAll(nullptr); }
    void SetThreadMode(int32_t mode);
    int32_t GetThreadMode() const { return m_ThreadMode.load(std::memory_order_relaxed); }
    void Shutdown();

    // ---- the command lists ----
    // Every push raises the pending count before it appends.
    void Stage(const GenerationCommand& command);
    void ExecuteCommands(GenerationCommandList& list);
    // Worker side: the to-main list under its lock.
    void LockToMainList();
    void UnlockToMainList() { m_ToMainLock.exchange(0, std::memory_order_acq_rel); }
    void PostToMain(const GenerationCommand& command);
    void PostRegisterImageUser(GeneratorHandle handle, InstanceId material);
    void PostError(const char* messageTemplate, InstanceId material, int32_t errorCode);
    // The owner takes the finished record; the copy is destroyed in every case.
    GeneratedMaterial* ApplyQueuedData(GeneratedMaterialData* copy);

    // ---- what the link pass and the jobs reach ----
    ProceduralVector<GeneratedMaterialData*>& GetLinkQueue() { return m_LinkQueue; }
    bool AreJobsEnabled() const { return m_JobsEnabled.load(std::memory_order_acquire) != 0; }
    const GeneratorLibrary& GetLibrary() const { return m_Library; }
    GeneratorHandle GetContext() const { return m_Context; }

    // ---- inspection ----
    int32_t GetPendingCommands() const { return m_PendingCommands.load(std::memory_order_acquire); }
    bool IsBatchInFlight() const { return m_BatchInFlight.load(std::memory_order_acquire) != 0; }
    const GenerationCommandList& GetStagingList() const { return m_Staging; }
    const GenerationCommandList& GetWorkerList() const { return m_Worker; }
    // Main thread, between steps.
    const GenerationCommandList& GetToMainList() const { return m_ToMain; }
    int32_t GetUndeliveredImages() const { return m_UndeliveredImages.load(std::memory_order_acquire); }
    int32_t GetFencesInFlight() const { return m_FencesInFlight.load(std::memory_order_acquire); }
    const std::map<GeneratorHandle, std::set<InstanceId>>& GetImageUsers() const { return m_ImageUsers; }
    Thread& GetWorkerThread() { return m_Thread; }

    // ---- the worker's link pass and jobs ----
    // Links every queued record into one generator instance and posts each
    // record back to its material.
    void RunLinkPass();
    void LinkQueuedMaterials(ProceduralVector<GeneratedMaterialData*>& queue);
    void RunJob(GeneratedMaterialData* copy);
    // The rerun of a copy's instance with its base level; the copy is destroyed.
    void RunInstance(GeneratedMaterialData* copy);
    void RunInstance(GeneratorInstance* instance, bool useLevel, bool raiseLevel);
    void ActivateInstance(GeneratorInstance* instance);
    // True when the generator ran (or the record failed its link).
    bool GenerateMaterial(GeneratedMaterialData& record);
    void ApplyInputValues(GeneratedMaterialData& record, bool& changed, int32_t phase, OutputIdSet& outputIds);
    void RequestJobOutputs(GeneratedMaterialData& record, bool& changed, int32_t phase, OutputIdSet& outputIds,
                           const OutputIdSet& cachedIds);
    // The generator's callbacks, on the worker while it runs.
    void OnOutputReady(void* first, void* second);
    void OnLevelRaise();
    // The generator asks for the pixels of an image input: the binding's
    // decoded image is made or reused, read from its texture on the main
    // thread and converted to the layout asked for.
    void HandleImageInputRequest(GeneratedMaterialData& record, uint32_t inputIndex, const uint8_t* request);
    // The instance's last reference went: its handle leaves the image users.
    void ForgetInstance(GeneratorInstance* instance);

    GeneratedMaterialData* GetCurrentJob() const { return m_CurrentJob; }
    void SetCurrentJob(GeneratedMaterialData* record) { m_CurrentJob = record; }
    GeneratorInstance* GetActiveInstance() const { return m_ActiveInstance.load(std::memory_order_acquire); }
    const std::map<InstanceId, GeneratedImage>& GetJobImages() const { return m_JobImages; }

    static GeneratedMaterialData* NewRecordOf(const GeneratedMaterial& material);
    static void DestroyRecord(GeneratedMaterialData* record);

private:
    static void* WorkerMain(void* self);
    void ExecuteOne(const GenerationCommand& command);
    void IntegrateReadyImages(InstanceId material, std::vector<ReadyImage>& images);
    void TickAnimated();
    void DiscardQueuedRecords(GenerationCommandList& list);
    // True when a request was pending; it is then served and the worker released.
    bool ServeImageRead(bool fallbackOnly);

    const GeneratorLibrary& m_Library;
    GeneratorHandle m_Context = 0;
    Semaphore m_WorkSemaphore;
    Semaphore m_ReplySemaphore;
    std::atomic<int32_t> m_PendingCommands{0};
    std::atomic<int32_t> m_BatchInFlight{0};
    GenerationCommandList m_Staging;
    GenerationCommandList m_Worker;
    GenerationCommandList m_ToMain;
    std::atomic<int32_t> m_ToMainLock{0};
    std::atomic<int32_t> m_ToMainWaiter{0};
    std::atomic<int32_t> m_LinkRequests{0};
    ProceduralVector<GeneratedMaterialData*> m_LinkQueue;
    // The queue's length for the waits of the main thread.
    std::atomic<int32_t> m_LinkQueueLength{0};
    std::map<InstanceId, std::vector<ReadyImage>> m_ReadyOutputs;
    std::atomic<int32_t> m_UndeliveredImages{0};
    std::atomic<int32_t> m_FencesInFlight{0};
    std::atomic<int32_t> m_JobsEnabled{1};
    std::map<GeneratorHandle, std::set<InstanceId>> m_ImageUsers;
    struct ImageReadRequest
    {
        InstanceId material = 0;
        InstanceId texture = 0;
        ImageRef image;
        std::atomic<int32_t> pending{0};
    } m_ImageRead;
    // Job state, worker only (the active instance is also cleared by the
    // release of its last reference, on any thread).
    GeneratedMaterialData* m_CurrentJob = nullptr;
    std::map<InstanceId, GeneratedImage> m_JobImages;
    std::map<uint32_t, MaterialOutput> m_JobOutputRequests;
    std::atomic<GeneratorInstance*> m_ActiveInstance{nullptr};
    Thread m_Thread;
    // Scripts change it on the main thread while the worker reads it for a run.
    std::atomic<int32_t> m_ThreadMode{1};
    uint8_t m_Waiting = 0;
    bool m_ShutDown = false;
};

// The 88 bytes of the generator's set-options call.
struct GeneratorOptions
{
    uint8_t bytes[88] = {};
};
// Thread slot bytes and the level word of the options.
constexpr uint32_t kGeneratorOptionsThreadSlots = 4;
constexpr uint32_t kGeneratorOptionsThreadSlotCount = 32;
constexpr uint32_t kGeneratorOptionsLevel = 68;
GeneratorOptions BuildGeneratorOptions(int32_t threadMode, int32_t processorCount, uint32_t levelValue);
uint32_t LevelValue(int32_t level);
// The generator format code the link declares for an effective texture format.
int32_t GeneratorFormatCodeOf(int32_t effectiveFormat);
// The linker's mapping block of one output: four mappings and a flag word.
struct LinkChannelMapping
{
    int32_t sourceId = 0;
    int32_t sourceChannel = 0;
    float a = 0.0f;
    float b = 0.0f;
};
struct LinkOutputMapping
{
    LinkChannelMapping channels[4];
    int32_t flag = 0;
};
// The constant of the mappings that carry a scale.
constexpr float kLinkMappingScale = 1.0f;
LinkOutputMapping BuildLinkOutputMapping(const MaterialOutput& output);
// Declares a record's outputs on the linker; 0 or the failing call's code.
int32_t DeclareLinkOutputs(const GeneratorLibrary& library, GeneratorHandle linker,
                           ProceduralVector<MaterialOutput>& outputs, ProceduralVector<MaterialInput>& inputs);
// The linker's identifier callback, on the record being linked.
void OnLinkIdRemap(void* userData, int32_t kind, uint32_t oldId, uint32_t newId);
void SetRecordBeingLinked(GeneratedMaterialData* record);
// The two inputs the link applies to the generator, when the record keeps them unchanged.
bool IsReservedInput(const GeneratedMaterialData& record, const MaterialInput& input);

// Offsets of the generator's 24-byte image request.
constexpr uint32_t kImageRequestWidth = 12;
constexpr uint32_t kImageRequestHeight = 16;
constexpr uint32_t kImageRequestCode = 20;
constexpr uint32_t kImageRequestExtra = 21;
// The largest side the 16-bit image record holds.
constexpr int32_t kImageRequestMaxSide = 65535;
// Converts the binding's decoded image (3 bytes a pixel for luminance) into
// the layout the generator asked for.
void ConvertBindingPixels(ImageInputBinding& binding, bool luminance, bool wide, uint32_t wideBytesPerPixel);

// A caller's record of a wait's progress.
struct GenerationProgress
{
    float* output = nullptr;
    float scale = 1.0f;
    float total = 0.0f;
    float done = 0.0f;
};
// The colour an image input gets when its texture cannot be read: (c, 0, 0, c).
constexpr float kUnreadableImageChannel = 1.0f;
// The output of a progress record whose total is zero.
constexpr float kGenerationProgressWithoutTotal = 1.0f;

// Makes the generation manager the seam creates, and runs its frame step in
// frame hook 73 (the player's service list names it).
void InstallGenerationManager();
// The script-facing wrappers.
void SetGeneratorThreadMode(int32_t mode);
int32_t GetGeneratorThreadMode();
void CancelAllGenerations(bool wait);
