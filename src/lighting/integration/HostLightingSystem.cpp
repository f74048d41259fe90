#include "lighting/integration/HostLightingSystem.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"
#include "lighting/runtime/kernels/RuntimeLights.h"
#include "lighting/runtime/objects/LightingOutputBuffers.h"

#include <cstring>

#include "core/log/LogMessage.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/integration/SystemInputClusterColours.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/kernels/VisibilityBuffers.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <new>
#include <string>

namespace
{
constexpr const char* kHostSystemLabel = "HostLightingSystem";
constexpr uint32_t kHostSystemAlignment = 8;
// One reference for each of the system's two outputs.
constexpr int32_t kHostSystemOutputs = 2;
constexpr const char* kInputPairingRefused =
    "Lighting: a system's captured albedo cannot be paired with its clusters, so they keep reflecting white: ";
} // namespace

HostLightingSystem* HostLightingSystem::Create()
{
    void* block = LightingRuntimeAllocate(uint32_t(sizeof(HostLightingSystem)), kHostSystemAlignment, __FILE__,
                                          __LINE__, kHostSystemLabel);
    return block ? new (block) HostLightingSystem : nullptr;
}

HostLightingSystem::HostLightingSystem() : LightingSystem(0)
{
    SetInputReceiver(this, 0);
}

HostLightingSystem::~HostLightingSystem()
{
    LightingRuntimeFree(m_Visibility.workspace, __FILE__, __LINE__, kHostSystemLabel);
    LightingRuntimeFree(m_ClusterColour, __FILE__, __LINE__, kHostSystemLabel);
    LightingRuntimeFree(m_ClusterEmission, __FILE__, __LINE__, kHostSystemLabel);
    if (textureSet)
        for (int32_t i = 0; i < kHostSystemOutputs; ++i)
            textureSet->userCount.fetch_sub(1, std::memory_order_acq_rel);
}

void HostLightingSystem::Release()
{
    this->~HostLightingSystem();
    LightingRuntimeFree(this, __FILE__, __LINE__, kHostSystemLabel);
}

bool HostLightingSystem::CommitOutput()
{
    LightingOutputObject* output = OutputObject();
    if (!output || !output->HasNewResults())
        return false;
    output->CommitResults();
    // The manager may not have prepared the textures yet: the results are
    // committed all the same and the upload follows once the set exists.
    if (textureSet)
    {
        textureSet->changed[0].store(1, std::memory_order_relaxed);
        textureSet->changed[1].store(1, std::memory_order_relaxed);
    }
    return true;
}

void HostLightingSystem::Receive(const void* block, uint32_t)
{
    LightingOutputBuffers* buffers = OutputBuffers();
    const auto* input = static_cast<const SystemInputData*>(Data());
    if (!block || !buffers || !buffers->ColourArray() || !input)
        return;
    uint64_t words[3];
    std::memcpy(words, block, sizeof(words));
    const void* albedo = reinterpret_cast<const void*>(uintptr_t(words[1]));
    const void* emission = reinterpret_cast<const void*>(uintptr_t(words[2]));
    if (!albedo || !emission)
        return;
    // The system's own per-cluster arrays, made once and refilled on every
    // hand-over: the output buffers read them from then on.
    if (!m_ClusterColour)
        m_ClusterColour = MakeOwnedArray(GetColourOutputSize(input), InitColourOutputArray);
    if (!m_ClusterEmission)
        m_ClusterEmission = MakeOwnedArray(GetHalfOutputSize(input), InitHalfOutputArray);
    const ClusterColourOutcome outcome =
        MakeClusterColours(*input, albedo, emission, m_ClusterColour, m_ClusterEmission);
    if (outcome.result == ClusterColourResult::Refused)
    {
        // The sources stay what they were (the neutral white before any
        // hand-over); said once for the system, not at every hand-over.
        if (!m_RefusalReported)
        {
            m_RefusalReported = true;
            const std::string message = std::string(kInputPairingRefused) + outcome.why;
            LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1);
        }
        return;
    }
    buffers->SetSource({nullptr, nullptr, m_ClusterColour, m_ClusterEmission, nullptr, 0}, Data());
}

void* HostLightingSystem::MakeOwnedArray(int32_t size, void* (*init)(const void*, void*))
{
    if (size <= 0)
        return nullptr;
    void* memory = LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, kHostSystemLabel);
    return memory ? init(Data(), memory) : nullptr;
}

bool HostLightingSystem::IsConverged() const
{
    const LightingBuffer* output = GetCurrentOutput();
    return !output || IsOutputConverged(*output);
}

void HostLightingSystem::Operation22(const void* description, int32_t lightIndex)
{
    if (!description || lightIndex < 0)
        return;
    // The world made the light's slot with its own visibility buffer: the
    // slot writer fills it for the light's direction.
    if (lightIndex >= SlotBlocks().Count() || !SlotBlocks()[lightIndex])
        return;
    const auto* light = static_cast<const DirectionalLightDescriptor*>(description);
    float direction[4];
    std::memcpy(direction, &light->direction, sizeof(direction));
    const bool bound = m_Visibility.visibility && m_Visibility.workspace;
    GetLightingIntegrationHooks().writeLightingDataSlot(direction, Data(), Value(), bound ? &m_Visibility : nullptr,
                                                        SlotBlocks()[lightIndex]);
}

bool HostLightingSystem::SetDirectionalVisibility(const void* visibility)
{
    LightingRuntimeFree(m_Visibility.workspace, __FILE__, __LINE__, kHostSystemLabel);
    m_Visibility = SystemVisibilitySource{};
    const auto* input = static_cast<const SystemInputData*>(Data());
    if (!visibility || !input)
        return false;
    // The size and the build check the visibility against the system's
    // clusters and report a refusal; a refused one stays unbound.
    const int32_t size = GetVisibilityBufferSize(input, visibility);
    if (size <= 0)
        return false;
    void* memory = LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, kHostSystemLabel);
    if (!memory || !CreateVisibilityBuffer(memory, input, visibility))
    {
        LightingRuntimeFree(memory, __FILE__, __LINE__, kHostSystemLabel);
        return false;
    }
    m_Visibility = SystemVisibilitySource{visibility, memory};
    return true;
}
