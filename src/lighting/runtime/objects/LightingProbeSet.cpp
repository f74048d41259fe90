/*
 * Manages the coefficient storage and working memory of a probe set. SetBlob comes first, because
 * the probe count and stride it determines size what AllocateCoefficients reserves;
 * UseCoefficients instead adopts the caller's memory. Each change of storage ends in
 * PublishStorage, which keeps the report values in step with the pointers.
 */
#include "lighting/runtime/objects/LightingProbeSet.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"

#include <cstring>

namespace
{
constexpr const char* kProbeSetLabel = "LightingProbeSet";
constexpr uint32_t kProbeAllOnes = 0xFFFFFFFFu;
} // namespace

LightingProbeSet* LightingProbeSet::Create()
{
    return CreateLightingObject<LightingProbeSet>(__FILE__, __LINE__, kProbeSetLabel);
}

LightingProbeSet::LightingProbeSet()
{
    m_Id = LightingObjectId::FromWords(kProbeAllOnes, kProbeAllOnes, kProbeAllOnes, kProbeAllOnes);
    // Elements 0, 5, 10 and 15 are the diagonal of the 4x4 matrix.
    for (int32_t i = 0; i < 16; ++i)
        m_Transform[i] = i % 5 == 0 ? kLightingIdentityDiagonal : kLightingIdentityOffDiagonal;
}

LightingProbeSet::~LightingProbeSet()
{
    FreeCountedArray(m_WorkArray, __FILE__, __LINE__, kProbeSetLabel);
    if (m_OwnsCoefficients)
        FreeOwnedCoefficients();
    for (void*& array : m_Counted)
    {
        FreeCountedArray(array, __FILE__, __LINE__, kProbeSetLabel);
        array = nullptr;
    }
    LightingRuntimeFree(m_WorkBlock, __FILE__, __LINE__, kProbeSetLabel);
}

void LightingProbeSet::Unload()
{
    FreeCountedArray(m_WorkArray, __FILE__, __LINE__, kProbeSetLabel);
    m_WorkArray = nullptr;
    // Entries 0 and 1 outlive an unload, as do the coefficients; the destructor frees them. Freed
    // pointers are nulled so that it does not free them twice.
    for (int32_t i = 2; i < kCountedArrays; ++i)
    {
        FreeCountedArray(m_Counted[i], __FILE__, __LINE__, kProbeSetLabel);
        m_Counted[i] = nullptr;
    }
    m_PendingValue = 0;
    m_Free = 1;
    LightingRuntimeFree(m_WorkBlock, __FILE__, __LINE__, kProbeSetLabel);
    m_WorkBlock = nullptr;
}

int32_t LightingProbeSet::ProbeCount() const
{
    const int32_t count = m_Blob ? GetLightingIntegrationHooks().getProbeCount(m_Blob) : 0;
    return count > 0 ? count : 0;
}

int32_t LightingProbeSet::ResultSize() const
{
    if (!m_Blob)
        return 0;
    // Each probe takes its coefficients plus 8 bytes. With 4 coefficients the stride is 12, so a
    // probe needs 56 bytes as floats or 20 as bytes; floats decide when both are set. A total
    // beyond int32_t gives 0.
    const int64_t perProbe = m_Floats ? int64_t(m_Stride) * 4 + 8 : int64_t(m_Stride) + 8;
    const int64_t size = perProbe * ProbeCount();
    return size > 0x7FFFFFFF ? 0 : int32_t(size);
}

int32_t LightingProbeSet::SectionSize() const
{
    if (!m_Blob)
        return 0;
    return 4 * GetLightingIntegrationHooks().lightingDataSectionCount(m_Blob);
}

void LightingProbeSet::SetBlob(const void* blob, uint32_t value, int32_t coefficients)
{
    m_Blob = blob;
    m_Value = value;
    m_Coefficients = coefficients;
    m_Stride = 3 * coefficients;
    PublishStorage();
}

void LightingProbeSet::UseCoefficients(float* floats, uint8_t* bytes)
{
    if (m_OwnsCoefficients)
        FreeOwnedCoefficients();
    m_Floats = floats;
    m_Bytes = bytes;
    // Cleared so that the caller's memory is not freed by a later change of storage or by the
    // destructor.
    m_OwnsCoefficients = 0;
    PublishStorage();
}

bool LightingProbeSet::AllocateCoefficients(bool asBytes)
{
    // Computed in 64 bits so the limit check sees the true size: 10 probes at stride 12 are 120
    // values, 480 bytes as floats.
    const int64_t count = int64_t(ProbeCount()) * m_Stride;
    const int64_t bytes = asBytes ? count : count * 4;
    if (count < 1 || bytes > 0x7FFFFFFF)
        return false;
    void* block = LightingRuntimeAllocate(uint32_t(bytes), 16, __FILE__, __LINE__, kProbeSetLabel);
    if (!block)
        return false;
    std::memset(block, 0, size_t(bytes));
    // The old storage goes only once the new block exists, so a failed call leaves the set as it
    // was.
    if (m_OwnsCoefficients)
        FreeOwnedCoefficients();
    m_Floats = asBytes ? nullptr : static_cast<float*>(block);
    m_Bytes = asBytes ? static_cast<uint8_t*>(block) : nullptr;
    m_OwnsCoefficients = 1;
    PublishStorage();
    return true;
}

// Leaves the ownership flag alone; callers that go on to install other storage set it themselves.
void LightingProbeSet::FreeOwnedCoefficients()
{
    LightingRuntimeFree(m_Floats, __FILE__, __LINE__, kProbeSetLabel);
    LightingRuntimeFree(m_Bytes, __FILE__, __LINE__, kProbeSetLabel);
    m_Floats = nullptr;
    m_Bytes = nullptr;
    PublishStorage();
}

// Must follow every change to the pointers or the coefficient count, or the report would keep
// addresses of freed memory.
void LightingProbeSet::PublishStorage()
{
    m_Report.w[3] = uint32_t(m_Coefficients);
    m_Report.p = reinterpret_cast<uintptr_t>(m_Floats);
    m_Report.q = reinterpret_cast<uintptr_t>(m_Bytes);
}
