/*
 * Turns a host's colour, emission and weight arrays into converted copies held by the runtime.
 * SetSource stores the record, raises the changed flag and has EnsureBuffers allocate what is
 * missing; Update then runs Refresh, which fills the copies, and NotifyChanged, which lowers the
 * flag and calls the host back. Refresh writes either override constants or source elements mapped
 * through lookup tables. It leaves the flag raised itself, so calling it without NotifyChanged
 * makes the next call do the work again.
 */
#include "lighting/runtime/objects/LightingOutputBuffers.h"

#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingOutputElements.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"

#include <cstring>

namespace
{

constexpr const char* kOutputBuffersLabel = "LightingOutputBuffers";

// Exact widening of a binary16 value.
float OutputHalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    // Exponent 31 marks infinity and NaN; the mantissa is carried over so a NaN stays a NaN.
    // Normal values are rebiased by 127 - 15 = 112: 0x3C00 has exponent 15, which becomes 127,
    // giving 1.0.
    if (exponent == 0x1Fu)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent != 0)
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    else if (mantissa == 0)
        bits = sign;
    else
    {
        // Subnormal: normalise.
        exponent = 113;
        // Each shift doubles the mantissa, so the exponent drops by one to keep the value. Half
        // 0x0001 needs ten shifts, ending at exponent 103, which is 2^-24. A zero mantissa would
        // never end this loop and is handled above.
        while ((mantissa & 0x400u) == 0)
        {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The upper limit is the largest finite half, so infinity becomes 65504 and the result still fits
// when it is converted back to a half.
float ClampEmission(float value)
{
    // NaN compares false both ways and takes the minimum.
    if (!(value >= kLightingEmissionMinimum))
        return kLightingEmissionMinimum;
    return value > kLightingEmissionMaximum ? kLightingEmissionMaximum : value;
}

uint8_t RescaleWeight(uint8_t byte)
{
    float scaled = (float(byte) / kLightingByteScale) * kLightingByteScale;
    if (scaled < 0.0f)
        scaled = 0.0f;
    if (scaled > kLightingByteScale)
        scaled = kLightingByteScale;
    // The cast truncates, so the added half absorbs the small error of the divide and multiply:
    // 200 returns as 200 even if the product lands just below it.
    return uint8_t(scaled + kLightingByteRounding);
}

// Each byte of a colour element and of a weight maps to one result, and each
// half to one clamped half: the conversions are done once per possible value
// into tables, which the refresh then reads.
struct OutputConversionTables
{
    uint8_t colour[256];
    uint8_t alpha[256];
    uint8_t weight[256];
    uint16_t emission[65536];

    OutputConversionTables()
    {
        for (int32_t b = 0; b < 256; ++b)
        {
            // One byte goes into all four channels, so a single round trip yields both the colour
            // entry (channel 0, also used for channels 1 and 2) and the alpha entry (channel 3).
            const uint8_t in[4] = {uint8_t(b), uint8_t(b), uint8_t(b), uint8_t(b)};
            uint8_t out[4];
            EncodeColourElement(DecodeColourElement(in), out);
            colour[b] = out[0];
            alpha[b] = out[3];
            weight[b] = RescaleWeight(uint8_t(b));
        }
        for (uint32_t h = 0; h < 65536; ++h)
            emission[h] = LightingRuntime::FloatToHalf(ClampEmission(OutputHalfToFloat(uint16_t(h))));
    }
};

const OutputConversionTables& ConversionTables()
{
    // Built on the first call, which only a refresh outside override mode makes; the language
    // guarantees one initialisation even with concurrent callers.
    static const OutputConversionTables tables;
    return tables;
}

// Limits a copy to elements both arrays have; a negative count gives 0, so the loops do not run.
int32_t CommonCount(const void* a, const void* b)
{
    const int32_t x = OutputArrayCount(a), y = OutputArrayCount(b);
    const int32_t n = x < y ? x : y;
    return n > 0 ? n : 0;
}

// Asks for the size, allocates, then initialises in place. A size below the header, a failed
// allocation or a failed init gives null, and the memory is released in the last case. The
// destructor later frees the pointer init returned, so init must hand back the address it was
// given.
void* MakeOutputArray(const void* system, int32_t (*size)(const void*), void* (*init)(const void*, void*))
{
    const int32_t bytes = size(system);
    if (bytes < kLightingOutputArrayHeaderSize)
        return nullptr;
    void* memory = LightingRuntimeAllocate(uint32_t(bytes), 16, __FILE__, __LINE__, kOutputBuffersLabel);
    if (!memory)
        return nullptr;
    void* array = init(system, memory);
    if (!array)
        LightingRuntimeFree(memory, __FILE__, __LINE__, kOutputBuffersLabel);
    return array;
}

} // namespace

void LightingOutputs::SetSource(const LightingOutputSource& source, const void* system)
{
    // Only the pointers are copied, so the host's arrays must stay alive for as long as Refresh
    // may read them.
    m_Source = source;
    m_Changed = true;
    EnsureBuffers(system);
}

bool LightingOutputs::HasColourInputs() const
{
    return m_Source.colour != nullptr || m_Source.emission != nullptr;
}

void LightingOutputs::NotifyChanged(const void*)
{
    // Lowered before the callback, so a SetSource made from inside it raises the flag again and is
    // not lost.
    m_Changed = false;
    if (m_Source.callback)
        m_Source.callback(m_Source.userData);
}

LightingOutputBuffers::~LightingOutputBuffers()
{
    LightingRuntimeFree(m_Colour, __FILE__, __LINE__, kOutputBuffersLabel);
    LightingRuntimeFree(m_Emission, __FILE__, __LINE__, kOutputBuffersLabel);
    LightingRuntimeFree(m_Weight, __FILE__, __LINE__, kOutputBuffersLabel);
}

// An array that exists is kept, and one whose allocation failed stays null and is tried again on
// the next call.
void LightingOutputBuffers::EnsureBuffers(const void* system)
{
    if (!m_Colour && m_Source.colour)
        m_Colour = MakeOutputArray(system, GetColourOutputSize, InitColourOutputArray);
    if (!m_Emission && m_Source.emission)
        m_Emission = MakeOutputArray(system, GetHalfOutputSize, InitHalfOutputArray);
    if (!m_Weight && m_Source.weight)
        m_Weight = MakeOutputArray(system, GetByteOutputSize, InitByteOutputArray);
}

void LightingOutputBuffers::Refresh(const void*, bool override)
{
    // Switching the mode counts as a change in both directions, since the copies still hold the
    // other mode's values.
    if (override != m_Override)
    {
        m_Override = override;
        m_Changed = true;
    }
    if (!m_Changed)
        return;

    // Override needs no source: every array that was made is filled over its full count.
    if (m_Override)
    {
        if (m_Colour)
        {
            uint8_t element[4];
            const float c = kLightingOverrideColour;
            EncodeColourElement({c, c, c, c}, element);
            uint8_t* out = OutputArrayElements(m_Colour);
            for (int32_t i = 0, n = OutputArrayCount(m_Colour); i < n; ++i)
                std::memcpy(out + size_t(i) * 4, element, 4);
        }
        if (m_Emission)
        {
            const uint16_t h = LightingRuntime::FloatToHalf(ClampEmission(kLightingOverrideEmission));
            uint16_t* out = reinterpret_cast<uint16_t*>(OutputArrayElements(m_Emission));
            for (int32_t i = 0, n = OutputArrayCount(m_Emission) * 4; i < n; ++i)
                out[i] = h;
        }
        // The count is held at 0 or above because a negative one would become a huge size_t.
        if (m_Weight)
            std::memset(OutputArrayElements(m_Weight), 0, size_t(OutputArrayCount(m_Weight) > 0 ? OutputArrayCount(m_Weight) : 0));
        return;
    }

    const OutputConversionTables& tables = ConversionTables();
    if (m_Colour && m_Source.colour)
    {
        const uint8_t* in = OutputArrayElements(m_Source.colour);
        uint8_t* out = OutputArrayElements(m_Colour);
        // Four bytes per element, so 10 common elements give n = 40. Elements past the common
        // count keep their earlier contents.
        for (int32_t i = 0, n = CommonCount(m_Colour, m_Source.colour) * 4; i < n; i += 4)
        {
            out[i] = tables.colour[in[i]];
            out[i + 1] = tables.colour[in[i + 1]];
            out[i + 2] = tables.colour[in[i + 2]];
            out[i + 3] = tables.alpha[in[i + 3]];
        }
    }
    if (m_Emission && m_Source.emission)
    {
        const uint16_t* in = reinterpret_cast<const uint16_t*>(OutputArrayElements(m_Source.emission));
        uint16_t* out = reinterpret_cast<uint16_t*>(OutputArrayElements(m_Emission));
        for (int32_t i = 0, n = CommonCount(m_Emission, m_Source.emission) * 4; i < n; ++i)
            out[i] = tables.emission[in[i]];
    }
    if (m_Weight && m_Source.weight)
    {
        const uint8_t* in = OutputArrayElements(m_Source.weight);
        uint8_t* out = OutputArrayElements(m_Weight);
        for (int32_t i = 0, n = CommonCount(m_Weight, m_Source.weight); i < n; ++i)
            out[i] = tables.weight[in[i]];
    }
}
