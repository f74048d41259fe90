#include "procedural/GenerationManager.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "images/TextureFormat.h"
#include "object/ManagerTable.h"

#include <cstring>
#include <new>
#include <string>

namespace generation_link
{

constexpr int32_t kLinkerSelectAll = 2;
constexpr int32_t kLinkerSelectOutput = 1;
constexpr int32_t kLinkerOutputKind = 2;
constexpr int32_t kRemapInput = 1;
constexpr int32_t kRemapOutput = 0;
constexpr uint32_t kInputNotFound = 0xFFFFFFFFu;
constexpr uint32_t kLinkedDataAlignment = 32;
// Words the library may write into one input descriptor.
constexpr uint32_t kDescriptorWords = 16;

GeneratedMaterialData* g_RecordBeingLinked = nullptr;

uint32_t LowHalf(uint64_t value)
{
    return uint32_t(value);
}

uint32_t HighHalf(uint64_t value)
{
    return uint32_t(value >> 32);
}

void LogLinkError(const std::string& text, InstanceId material)
{
    LogMessage(text.c_str(), 0, __FILE__, __LINE__, 1, nullptr, material);
}

void MarkAllLinkFailed(ProceduralVector<GeneratedMaterialData*>& records)
{
    for (GeneratedMaterialData* record : records)
        record->flags |= kGenerationLinkFailed;
}

// A linker context with the identifier callback and a linker in it; both are
// released with the object, whatever was made of them.
struct LinkerPair
{
    explicit LinkerPair(const GeneratorLibrary& library) : library(library) {}
    ~LinkerPair() { Close(); }
    void Close()
    {
        if (hasLinker)
            library.releaseLinker(linker);
        if (hasContext)
            library.releaseLinkerContext(context);
        hasLinker = hasContext = false;
    }
    bool Open()
    {
        if (library.createLinkerContext(&context, kGeneratorLinkerContextFlags, kGeneratorLinkerVersion) != 0)
            return false;
        hasContext = true;
        if (library.setLinkerCallback(context, kGeneratorLinkerIdentifierSlot, reinterpret_cast<void*>(&OnLinkIdRemap)) != 0)
            return false;
        if (library.createLinker(&linker, context) != 0)
            return false;
        hasLinker = true;
        return true;
    }

    const GeneratorLibrary& library;
    GeneratorHandle context = 0;
    GeneratorHandle linker = 0;
    bool hasContext = false;
    bool hasLinker = false;
};

// The instance the link pass makes: its last release forgets it in the
// manager and releases the generator's instance and the linked data it owns.
class LinkedGeneratorInstance final : public GeneratorInstance
{
public:
    static LinkedGeneratorInstance* Create()
    {
        void* block = AllocateTaggedWithFlags(uint32_t(sizeof(LinkedGeneratorInstance)), kLinkedDataAlignment,
                                              kProceduralRecordCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
        return block ? new (block) LinkedGeneratorInstance() : nullptr;
    }

protected:
    void Destroy() override
    {
        if (GenerationManager* manager = GenerationManager::Current())
        {
            manager->ForgetInstance(this);
            if (handle)
                manager->ReleaseGeneratorObject(handle);
        }
        else if (handle)
            GetGeneratorLibrary().releaseInstance(handle);
        if (!dataNotOwned && linkedData)
            FreeTagged(const_cast<void*>(linkedData), kProceduralRecordCategory);
        this->~LinkedGeneratorInstance();
        FreeTagged(this, kProceduralRecordCategory);
    }
};

} // namespace generation_link

using namespace generation_link;

// ---- the pieces of the pass ----------------------------------------------------------------------------

void SetRecordBeingLinked(GeneratedMaterialData* record)
{
    g_RecordBeingLinked = record;
}

void OnLinkIdRemap(void*, int32_t kind, uint32_t oldId, uint32_t newId)
{
    GeneratedMaterialData* record = g_RecordBeingLinked;
    if (!record)
        return;
    if (kind == kRemapInput)
    {
        for (MaterialInput& input : record->inputs)
            if (input.inputUid == oldId)
            {
                input.runtimeUid = newId;
                break;
            }
    }
    else if (kind == kRemapOutput)
    {
        for (MaterialOutput& output : record->outputs)
        {
            if (HighHalf(output.outputIdentifier) == oldId)
                MaterialOutput::SetCurrentId(output, newId);
            if (HighHalf(output.alphaSourceIdentifier) == oldId)
                output.alphaSourceIdentifier = (output.alphaSourceIdentifier & 0xFFFFFFFF00000000ull) | newId;
        }
    }
}

bool IsReservedInput(const GeneratedMaterialData& record, const MaterialInput& input)
{
    if (!(record.flags & kGenerationReservedInputsUnchanged))
        return false;
    return input.identifier == kReservedOutputSizeInput || input.identifier == kReservedRandomSeedInput;
}

int32_t GeneratorFormatCodeOf(int32_t effectiveFormat)
{
    switch (effectiveFormat)
    {
    case kTexFormatBC1: return 1;
    case kTexFormatBC3: return 17;
    case 32:
    case kTexFormatPVRTC4RGBA: return 7;
    case kTexFormatCompressed34: return 11;
    default: return 0;
    }
}

LinkOutputMapping BuildLinkOutputMapping(const MaterialOutput& output)
{
    const int32_t id = int32_t(LowHalf(output.outputIdentifier));
    const float c = kLinkMappingScale;
    const uint32_t alphaLow = LowHalf(output.alphaSourceIdentifier);
    const int32_t alphaId = output.alphaSourceUid != 0 && alphaLow != 0 ? int32_t(alphaLow) : id;
    const int32_t alphaChannel = output.alphaChannel != 0 ? 0 : 3;
    LinkChannelMapping rgba[4];
    LinkOutputMapping mapping;
    if (output.usageSnapshot == 4)
    {
        mapping.flag = 1;
        rgba[0] = {id, 0, 0.0f, c};
        rgba[1] = {id, 1, c, 0.0f};
        rgba[2] = {id, 2, 0.0f, c};
        rgba[3] = {id, 3, 0.0f, c};
    }
    else if (output.usageSnapshot == 3)
    {
        mapping.flag = 1;
        rgba[0] = rgba[1] = rgba[2] = {id, 1, c, 0.0f};
        rgba[3] = {id, 0, 0.0f, c};
    }
    else if (output.remapSwitch == 0)
    {
        mapping.flag = 0;
        rgba[0] = {id, 0, 0.0f, 0.0f};
        rgba[1] = {id, 1, 0.0f, 0.0f};
        rgba[2] = {id, 2, 0.0f, 0.0f};
        rgba[3] = {alphaId, alphaChannel, 0.0f, 0.0f};
    }
    else
    {
        mapping.flag = 1;
        rgba[0] = {id, 0, 0.0f, c};
        rgba[1] = {id, 1, 0.0f, c};
        rgba[2] = {id, 2, 0.0f, c};
        rgba[3] = {alphaId, alphaChannel, c, 0.0f};
    }
    if (output.effectiveFormat == kTexFormatA8R8G8B8)
    {
        mapping.channels[0] = rgba[3];
        mapping.channels[1] = rgba[0];
        mapping.channels[2] = rgba[1];
        mapping.channels[3] = rgba[2];
    }
    else
        for (int i = 0; i < 4; ++i)
            mapping.channels[i] = rgba[i];
    return mapping;
}

int32_t DeclareLinkOutputs(const GeneratorLibrary& library, GeneratorHandle linker,
                           ProceduralVector<MaterialOutput>& outputs, ProceduralVector<MaterialInput>& inputs)
{
    for (MaterialOutput& output : outputs)
    {
        output.packageOutputId = LowHalf(output.outputIdentifier);
        const LinkOutputMapping mapping = BuildLinkOutputMapping(output);
        uint32_t newId = 0;
        const int32_t result = library.declareOutput(linker, &newId, GeneratorFormatCodeOf(output.effectiveFormat),
                                                     output.linkerOption, kLinkerOutputKind, &mapping);
        if (result != 0)
            return result;
        MaterialOutput::SetCurrentId(output, newId);
        if (output.alphaSourceUid != 0)
        {
            const uint32_t alphaPackageId = HighHalf(output.alphaSourceIdentifier);
            const uint32_t ownPackageId = HighHalf(output.outputIdentifier);
            for (MaterialInput& input : inputs)
                if (input.alteredOutputIds.count(alphaPackageId))
                    input.alteredOutputIds.insert(ownPackageId);
        }
    }
    return 0;
}

// ---- the pass ------------------------------------------------------------------------------------------

namespace generation_link
{

// The inputs' uids from an instance of the record's package alone; false when
// no linker could be had or the package did not link.
bool FetchInputUids(const GeneratorLibrary& library, GeneratorHandle generatorContext, GeneratedMaterialData& record)
{
    PackageData* package = record.packageData.Get();
    if (!package)
        return false;
    LinkerPair pair(library);
    if (!pair.Open())
        return false;
    // The package's own ids come back through the identifier callback too;
    // they must not renumber the record's outputs before its own link.
    SetRecordBeingLinked(nullptr);
    const void* data = nullptr;
    uint32_t size = 0;
    const bool linked = library.addPackage(pair.linker, package->bytes.data(), uint32_t(package->bytes.size())) == 0 &&
                        library.link(pair.linker, &data, &size) == 0;
    SetRecordBeingLinked(&record);
    if (!linked)
        return false;
    GeneratorHandle instance = 0;
    if (library.createInstance(&instance, generatorContext, data, size, 0) != 0)
        return true;
    for (MaterialInput& input : record.inputs)
    {
        uint32_t descriptor[kDescriptorWords] = {};
        if (library.getInputDescriptor(instance, input.inputIndex, descriptor) == 0)
            input.inputUid = descriptor[0];
    }
    library.releaseInstance(instance);
    return true;
}

} // namespace generation_link

void GenerationManager::LinkQueuedMaterials(ProceduralVector<GeneratedMaterialData*>& queue)
{
    const GeneratorLibrary& library = m_Library;
    LinkerPair pair(library);
    // The package data's marks live only inside one pass.
    struct PassMarks
    {
        ProceduralVector<GeneratedMaterialData*>& queue;
        ~PassMarks()
        {
            for (GeneratedMaterialData* record : queue)
                if (PackageData* package = record->packageData.Get())
                {
                    package->linkedInThisPass = 0;
                    package->names.clear();
                }
            SetRecordBeingLinked(nullptr);
        }
    } marks{queue};
    if (!pair.Open())
    {
        LogLinkError("The procedural material linker could not be created", 0);
        MarkAllLinkFailed(queue);
        return;
    }

    ProceduralVector<GeneratedMaterialData*> linked;
    for (GeneratedMaterialData* record : queue)
    {
        if ((record->flags & kGenerationLinkFailed) || record->loadBehaviour == kLoadBakedOnly)
            continue;
        SetRecordBeingLinked(record);
        for (MaterialOutput& output : record->outputs)
            MaterialOutput::SetCurrentId(output, HighHalf(output.outputIdentifier));
        if (!record->inputs.empty() && record->inputs[0].inputUid == 0 &&
            !FetchInputUids(library, m_Context, *record))
        {
            LogLinkError("The procedural material linker could not be created", record->ownerId);
            record->flags |= kGenerationLinkFailed;
            continue;
        }
        for (MaterialInput& input : record->inputs)
            input.runtimeUid = input.inputUid;
        for (MaterialOutput& output : record->outputs)
            output.alphaSourceIdentifier =
                (output.alphaSourceIdentifier & 0xFFFFFFFF00000000ull) | HighHalf(output.alphaSourceIdentifier);

        PackageData* package = record->packageData.Get();
        if (!package || !package->linkedInThisPass || package->names.count(record->generatorName))
        {
            if (!package ||
                library.addPackage(pair.linker, package->bytes.data(), uint32_t(package->bytes.size())) != 0)
            {
                LogLinkError("The procedural package could not be added to the link", record->ownerId);
                record->flags |= kGenerationLinkFailed;
                continue;
            }
            package->linkedInThisPass = 1;
        }
        package->names.insert(record->generatorName);

        if (const int32_t code = DeclareLinkOutputs(library, pair.linker, record->outputs, record->inputs))
        {
            LogLinkError("The outputs of a procedural material could not be declared (error " +
                             std::to_string(code) + ")",
                         0);
            record->flags |= kGenerationLinkFailed;
            continue;
        }
        if (record->flags & kGenerationReservedInputsUnchanged)
            for (MaterialInput& input : record->inputs)
            {
                if (!IsReservedInput(*record, input))
                    continue;
                const int32_t values[4] = {int32_t(input.value.x), int32_t(input.value.y), int32_t(input.value.z),
                                           int32_t(input.value.w)};
                if (library.constantInput(pair.linker, input.runtimeUid, values) != 0)
                    break;
            }
        linked.push_back(record);
    }
    SetRecordBeingLinked(nullptr);

    if (linked.empty())
        return;
    if (library.select(pair.linker, kLinkerSelectAll, 0) != 0)
    {
        LogLinkError("The procedural material linker refused its selection", 0);
        MarkAllLinkFailed(linked);
        return;
    }
    for (size_t i = linked.size(); i-- > 0;)
    {
        GeneratedMaterialData* record = linked[i];
        for (const MaterialOutput& output : record->outputs)
        {
            const int32_t result = library.select(pair.linker, kLinkerSelectOutput, output.packageOutputId);
            if (result != 0)
            {
                LogLinkError("An output of a procedural material could not be selected (error " +
                                 std::to_string(result) + ")",
                             0);
                record->flags |= kGenerationLinkFailed;
                linked.erase(linked.begin() + ptrdiff_t(i));
                break;
            }
        }
    }
    if (linked.empty())
        return;

    LinkedGeneratorInstance* instance = LinkedGeneratorInstance::Create();
    if (!instance)
    {
        LogLinkError("No memory for a procedural generator instance", 0);
        MarkAllLinkFailed(linked);
        return;
    }
    // The new instance holds the pass's own reference.
    instance->Init();

    const void* data = nullptr;
    uint32_t size = 0;
    bool haveData = false;
    GeneratedMaterialData* first = linked[0];
    PackageData* shared =
        linked.size() == 1 && (first->flags & kGenerationSharedGeneratorData) ? first->packageData.Get() : nullptr;
    if (shared && shared->HasBlock(first->generatorName))
    {
        data = shared->FindBlock(first->generatorName);
        size = 0;
        instance->dataNotOwned = 1;
        haveData = true;
    }
    else
    {
        if (library.link(pair.linker, &data, &size) != 0)
        {
            LogLinkError("The procedural materials could not be linked", first->ownerId);
            MarkAllLinkFailed(linked);
            instance->Release();
            return;
        }
        // A failed store has warned; the result is then copied as for any link.
        if (shared && shared->StoreBlock(first->generatorName, data, size))
        {
            data = shared->FindBlock(first->generatorName);
            instance->dataNotOwned = 1;
            haveData = true;
        }
    }
    if (!haveData)
    {
        void* copy = AllocateTaggedWithFlags(size, kLinkedDataAlignment, kProceduralRecordCategory,
                                             kAllocateNullOnFailure, __FILE__, __LINE__);
        if (!copy)
        {
            LogLinkError("No memory for the linked procedural data", 0);
            MarkAllLinkFailed(linked);
            instance->Release();
            return;
        }
        if (size)
            std::memcpy(copy, data, size);
        data = copy;
    }
    instance->linkedData = data;

    // The linker's result is not needed past here.
    pair.Close();

    GeneratorHandle handle = 0;
    if (library.createInstance(&handle, m_Context, data, size, 0) != 0)
    {
        LogLinkError("The procedural generator instance could not be created", first->ownerId);
        MarkAllLinkFailed(linked);
        instance->Release();
        return;
    }
    instance->handle = handle;

    ProceduralVector<uint32_t> descriptors;
    for (uint32_t position = 0;; ++position)
    {
        uint32_t descriptor[kDescriptorWords] = {};
        if (library.getInputDescriptor(handle, position, descriptor) != 0)
            break;
        descriptors.push_back(descriptor[0]);
    }
    for (GeneratedMaterialData* record : linked)
    {
        bool missing = false;
        for (MaterialInput& input : record->inputs)
        {
            input.inputIndex = kInputNotFound;
            for (uint32_t position = 0; position < descriptors.size(); ++position)
                if (descriptors[position] == input.runtimeUid)
                {
                    input.inputIndex = position;
                    break;
                }
            if (input.inputIndex == kInputNotFound && !IsReservedInput(*record, input))
                missing = true;
        }
        if (missing)
        {
            LogLinkError("An input of a procedural material is missing from its linked generator", record->ownerId);
            record->flags |= kGenerationLinkFailed;
            continue;
        }
        record->generatorHandle.Reset(instance);
        instance->BeginInFlight();
        record->flags |= kGenerationHandleBusy;
    }
    instance->Release();
}

void GenerationManager::RunLinkPass()
{
    if (m_LinkQueue.empty())
        return;
    LinkQueuedMaterials(m_LinkQueue);
    bool remembered = false;
    for (GeneratedMaterialData* record : m_LinkQueue)
    {
        const bool onRequest = record->loadBehaviour == kLoadOnRequest || record->loadBehaviour == kLoadOnRequestCached;
        const InstanceId owner = record->ownerId;
        LockToMainList();
        if ((record->flags & kGenerationLinkFailed) ||
            (!(record->flags & kGenerationWaitModeRequested) && IsWorldRunning() && onRequest))
        {
            m_PendingCommands.fetch_add(2, std::memory_order_acq_rel);
            m_ToMain.PushBack(MakeGenerationCommand(kCommandApplyData, reinterpret_cast<uintptr_t>(record)));
            m_ToMain.PushBack(MakeGenerationCommand(kCommandJobDropped, uintptr_t(uint32_t(owner))));
        }
        else
        {
            m_PendingCommands.fetch_add(1, std::memory_order_acq_rel);
            m_ToMain.PushBack(MakeGenerationCommand(kCommandApplyAndRequest, reinterpret_cast<uintptr_t>(record)));
            remembered = remembered || !onRequest;
        }
        UnlockToMainList();
    }
    if (remembered)
        PostToMain(MakeGenerationCommand(kCommandForceRegenerate, uintptr_t(uint32_t(m_LinkQueue.back()->ownerId))));
    m_LinkQueue.clear();
    m_LinkQueueLength.store(0, std::memory_order_release);
}

void GenerationManager::ForgetInstance(GeneratorInstance* instance)
{
    GeneratorInstance* expected = instance;
    m_ActiveInstance.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    // The image-user map is the main thread's; an instance whose last record
    // went on the worker was never registered there by a finished job.
    if (IsMainThread())
        m_ImageUsers.erase(instance->handle);
}
