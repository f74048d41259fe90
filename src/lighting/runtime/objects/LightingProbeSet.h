#pragma once

#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingObjectId.h"

#include <atomic>
#include <cstdint>

// The probe set's defaults.
constexpr int32_t kLightingProbeDefaultCoefficients = 4;
constexpr float kLightingProbeDefaultWeight = 1.0f;
constexpr float kLightingProbeDefaultScale = 1.0f;
// The float parameter's value that stands for the world's default.
constexpr float kLightingProbeUnsetParameter = -1.0f;
// The transform's identity: ones on the diagonal, zeros elsewhere.
constexpr float kLightingIdentityDiagonal = 1.0f;
constexpr float kLightingIdentityOffDiagonal = 0.0f;

// The lighting of the probes of one probe data blob: per probe three colour
// channels of c coefficients, as floats or as bytes. The world writes them
// and raises the updated word, which the host takes atomically.
class alignas(16) LightingProbeSet : public LightingObject
{
public:
    static constexpr int32_t kCountedArrays = 5;

    // The context's probe-set factory: null when the allocation fails.
    static LightingProbeSet* Create();

    LightingProbeSet();
    ~LightingProbeSet() override;

    // The world takes the object out (kept: it stays registered there).
    virtual void OnWorldRemoval(bool kept) { (void)kept; }
    void Unload();
    void SetPendingValue(uint32_t value) { m_PendingValue = value; }
    // 0 without a blob or without a probe count.
    int32_t ResultSize() const;
    int32_t SectionSize() const;
    bool TakeUpdated() { return AtomicExchangeUpdated() != 0; }
    // The world's side: the coefficients are written.
    void MarkUpdated() { m_Updated.store(1, std::memory_order_release); }

    // The context's set-up: the blob and its value, c per channel.
    void SetBlob(const void* blob, uint32_t value, int32_t coefficients);
    // Storage the caller keeps (not freed here); either may be null.
    void UseCoefficients(float* floats, uint8_t* bytes);
    // The second coefficient set: e per channel per probe (red, green, blue),
    // as floats, as bytes or both, kept by the caller; its two scale factors
    // (the 8-bit form takes both, the float form the second).
    void UseSecondCoefficients(const float* floats, const uint8_t* bytes, int32_t coefficients, float firstScale,
                               float secondScale)
    {
        m_SecondFloats = floats;
        m_SecondBytes = bytes;
        m_SecondCoefficients = coefficients > 0 ? coefficients : 0;
        m_SecondScales[0] = firstScale;
        m_SecondScales[1] = secondScale;
    }
    const float* SecondFloatCoefficients() const { return m_SecondCoefficients > 0 ? m_SecondFloats : nullptr; }
    const uint8_t* SecondByteCoefficients() const { return m_SecondCoefficients > 0 ? m_SecondBytes : nullptr; }
    int32_t SecondCoefficients() const { return m_SecondCoefficients; }
    float SecondScale(int32_t index) const { return m_SecondScales[index]; }
    // Owned storage for the blob's probes, as floats or as bytes; false when
    // the blob gives no probe count or the memory cannot be had.
    bool AllocateCoefficients(bool asBytes);

    // The world's working arrays (counted-array element pointers) and block;
    // the probe set frees them.
    void SetWorkArray(void* elements) { m_WorkArray = elements; }
    void SetCountedArray(int32_t index, void* elements) { m_Counted[index] = elements; }
    void SetWorkBlock(void* block) { m_WorkBlock = block; }

    // Stored as given; nothing else changes.
    void SetEnvironment(uint64_t first, uint64_t second)
    {
        m_EnvironmentId.first = first;
        m_EnvironmentId.second = second;
    }
    const LightingObjectId& EnvironmentId() const { return m_EnvironmentId; }
    const LightingObjectId& Id() const { return m_Id; }
    void SetId(const LightingObjectId& id) { m_Id = id; }
    const float* Transform() const { return m_Transform; }
    void SetTransform(const float transform[16])
    {
        for (int i = 0; i < 16; ++i)
            m_Transform[i] = transform[i];
    }
    const void* Blob() const { return m_Blob; }
    uint32_t Value() const { return m_Value; }
    int32_t Coefficients() const { return m_Coefficients; }
    int32_t Stride() const { return m_Stride; }
    float* FloatCoefficients() const { return m_Floats; }
    uint8_t* ByteCoefficients() const { return m_Bytes; }
    void* WorkArray() const { return m_WorkArray; }
    void* CountedArray(int32_t index) const { return m_Counted[index]; }
    void* WorkBlock() const { return m_WorkBlock; }
    float Weight() const { return m_Weight; }
    float Scale() const { return m_Scale; }
    uint32_t PendingValue() const { return m_PendingValue; }
    int32_t UpdatePeriod() const { return m_UpdatePeriod; }
    int32_t UpdateCounter() const { return m_UpdateCounter; }
    void SetUpdatePeriod(int32_t period) { m_UpdatePeriod = period; }
    void SetUpdateCounter(int32_t counter) { m_UpdateCounter = counter; }
    // The world's probe update: the solve kind (4 selects the second kernel),
    // three further arguments, the target the solves write and its argument
    // (not owned), the float parameter (kLightingProbeUnsetParameter: the
    // world's default), the pending and second-stage bytes and the solved word.
    int32_t SolveKind() const { return m_SolveKind; }
    void SetSolveKind(int32_t kind) { m_SolveKind = kind; }
    uint32_t SolveArgument(int32_t index) const { return m_SolveArguments[index]; }
    void SetSolveArgument(int32_t index, uint32_t value) { m_SolveArguments[index] = value; }
    void* Target() const { return m_Target; }
    uint32_t TargetArgument() const { return m_TargetArgument; }
    void SetTarget(void* target, uint32_t argument)
    {
        m_Target = target;
        m_TargetArgument = argument;
    }
    // The values its change record copies: w1 to w4, the two words p and q
    // after them and two floats. w4 is the coefficient count, p and q the
    // addresses of the float and the byte coefficients, kept as the storage
    // changes.
    struct ReportValues
    {
        uint32_t w[4];
        uintptr_t p, q;
        float values[2];
    };
    ReportValues& Report() { return m_Report; }
    const ReportValues& Report() const { return m_Report; }
    float Parameter() const { return m_Parameter; }
    void SetParameter(float parameter) { m_Parameter = parameter; }
    uint8_t& PendingByte() { return m_PendingByte; }
    uint8_t& SecondStageByte() { return m_SecondStageByte; }
    uint32_t SolvedWord() const { return m_SolvedWord; }
    void SetSolvedWord(uint32_t word) { m_SolvedWord = word; }
    bool WorldFlag() const { return m_WorldFlag != 0; }
    bool Valid() const { return m_Valid != 0; }
    bool Free() const { return m_Free != 0; }
    void SetValid(bool valid) { m_Valid = valid ? 1 : 0; }
    void SetFree(bool free) { m_Free = free ? 1 : 0; }
    // The world's side: the changed byte, the objects it references and its pending updates.
    void SetWorldFlag(bool flag) { m_WorldFlag = flag ? 1 : 0; }
    LightingVector<LightingObject*>& Referenced() { return m_Referenced; }
    int32_t PendingUpdates() const { return m_PendingUpdates; }
    void SetPendingUpdates(int32_t count) { m_PendingUpdates = count; }
    bool OwnsCoefficients() const { return m_OwnsCoefficients != 0; }

private:
    int32_t AtomicExchangeUpdated() { return m_Updated.exchange(0, std::memory_order_acq_rel); }
    void FreeOwnedCoefficients();
    void PublishStorage();
    int32_t ProbeCount() const;

    LightingObjectId m_Id;
    float m_Transform[16];
    const void* m_Blob = nullptr;
    uint32_t m_Value = 0;
    void* m_WorkArray = nullptr;
    uint32_t m_Word = 0;
    LightingVector<uint32_t> m_List;
    int32_t m_Coefficients = kLightingProbeDefaultCoefficients;
    float* m_Floats = nullptr;
    uint8_t* m_Bytes = nullptr;
    int32_t m_FourValue = 4;
    void* m_Counted[kCountedArrays] = {};
    void* m_WorkBlock = nullptr;
    float m_Weight = kLightingProbeDefaultWeight;
    int32_t m_Stride = 3 * kLightingProbeDefaultCoefficients;
    float m_Scale = kLightingProbeDefaultScale;
    uint32_t m_PendingValue = 0;
    int32_t m_UpdatePeriod = 1;
    int32_t m_UpdateCounter = 0;
    uint8_t m_WorldFlag = 0;
    uint8_t m_Valid = 0;
    uint8_t m_Free = 0;
    uint8_t m_OwnsCoefficients = 1;
    std::atomic<int32_t> m_Updated{0};
    LightingVector<LightingObject*> m_Referenced;
    int32_t m_PendingUpdates = 0;
    int32_t m_SolveKind = 0;
    uint32_t m_SolveArguments[3] = {};
    void* m_Target = nullptr;
    uint32_t m_TargetArgument = 0;
    float m_Parameter = kLightingProbeUnsetParameter;
    uint8_t m_PendingByte = 0;
    uint8_t m_SecondStageByte = 0;
    uint32_t m_SolvedWord = 0;
    ReportValues m_Report{};
    LightingObjectId m_EnvironmentId;
    const float* m_SecondFloats = nullptr;
    const uint8_t* m_SecondBytes = nullptr;
    int32_t m_SecondCoefficients = 0;
    float m_SecondScales[2] = {1.0f, 1.0f};
};
