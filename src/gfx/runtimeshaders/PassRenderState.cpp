/*
 * Turns a pass's render-state values, each a constant or a property reference, into the four
 * device state objects and binds them. BuildDeviceStates starts from the default descriptions,
 * lets the Evaluate methods overwrite what the pass controls, then asks the device for one object
 * per description. Property values are free floats, so factors, functions, operations and masks go
 * through the saturating and clamping helpers on the way. The raster description has to be
 * evaluated before the stencil one, which reads its cull mode. A separate hash condenses a list of
 * property values into one number.
 */
#include "gfx/runtimeshaders/PassRenderState.h"

#include "core/hash/MurmurHash.h"
#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/runtimeshaders/ShaderPropertyLookup.h"
#include "gfx/shaders/ParameterSheet.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr uint32_t kStateHashSeed = 0x9747B28Cu;
// Value lists up to this size hash from the stack.
constexpr uint32_t kStackScratchBytes = 2000;

// high must not exceed 255, or the cast would wrap the clamped value. NaN and -3 both give 0.
uint8_t ClampedByte(float value, int32_t high)
{
    return uint8_t(ClampedFloatToInt(value, 0, high));
}

} // namespace

float StateValue::Resolve(const ParameterSheet* material, const ParameterSheet& global) const
{
    if (IsFixed())
        return value;
    // Only the first float is read, so a vector property acts through its first component.
    return *ResolvePropertyValue(material, global, property).value;
}

bool StencilOperationSet::IsInUse() const
{
    // A default-constructed set is the reference, so a default changed in the header carries over.
    // A value that reads a property counts as in use even if the property resolves to the default.
    const StencilOperationSet start;
    for (int32_t i = 0; i < 4; ++i)
        if (!values[i].IsFixed() || values[i].value != start.values[i].value)
            return true;
    return false;
}

int32_t SaturatingFloatToInt(float value)
{
    // NaN fails both range checks below, and casting it to an integer is undefined behaviour.
    if (std::isnan(value))
        return 0;
    // 2^31 is the first float beyond the range; -2^31 is exact.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

int32_t ClampedFloatToInt(float value, int32_t low, int32_t high)
{
    // Saturating first keeps huge inputs on the right side: 1e20 becomes INT32_MAX, then high. low
    // must not exceed high.
    const int32_t v = SaturatingFloatToInt(value);
    return v < low ? low : (v > high ? high : v);
}

BlendStateDescription MakeDefaultBlendDescription()
{
    BlendStateDescription d{};
    // EvaluateBlend writes only target 0 without separate targets, so the others keep these
    // values. The initialisers follow the struct's field order.
    for (BlendStateDescription::Target& target : d.targets)
        target = {1, 0, 1, 0, 0, 0, uint8_t(kMaxWriteMask), 0};
    return d;
}

DepthStateDescription MakeDefaultDepthDescription()
{
    return {1, 2, {0, 0}};
}

RasterStateDescription MakeDefaultRasterDescription()
{
    return {kCullBack, 0, 0.0f};
}

StencilStateDescription MakeDefaultStencilDescription()
{
    return {0, 255, 255, 0, {8, 0, 0, 0}, {8, 0, 0, 0}};
}

void PassRenderState::EvaluateBlend(const ParameterSheet* material, const ParameterSheet& global,
                                    BlendStateDescription& out) const
{
    out.separateTargets = separateTargets ? 1 : 0;
    const int32_t count = GetBlendTargetCount();
    for (int32_t t = 0; t < count; ++t)
    {
        const StateValue* v = blendTargets[t];
        BlendStateDescription::Target& target = out.targets[t];
        target.sourceColor = ClampedByte(v[kBlendSourceFactor].Resolve(material, global), kMaxBlendFactor);
        target.destinationColor = ClampedByte(v[kBlendDestinationFactor].Resolve(material, global), kMaxBlendFactor);
        target.sourceAlpha = ClampedByte(v[kBlendSourceAlphaFactor].Resolve(material, global), kMaxBlendFactor);
        target.destinationAlpha =
            ClampedByte(v[kBlendDestinationAlphaFactor].Resolve(material, global), kMaxBlendFactor);
        target.colorOperation = ClampedByte(v[kBlendColorOperation].Resolve(material, global), kMaxBlendOperation);
        target.alphaOperation = ClampedByte(v[kBlendAlphaOperation].Resolve(material, global), kMaxBlendOperation);
        target.writeMask = ClampedByte(v[kBlendWriteMask].Resolve(material, global), kMaxWriteMask);
    }
    // Compared as a float, without truncation: any value other than kStateOff itself turns it on.
    out.alphaToMask = alphaToCoverage.Resolve(material, global) != kStateOff ? 1 : 0;
}

void PassRenderState::EvaluateDepth(const ParameterSheet* material, const ParameterSheet& global,
                                    DepthStateDescription& out) const
{
    out.depthWrite = depthWrite.Resolve(material, global) != kStateOff ? 1 : 0;
    out.depthFunction = ClampedByte(depthCompare.Resolve(material, global), kMaxCompareFunction);
}

void PassRenderState::EvaluateRaster(const ParameterSheet* material, const ParameterSheet& global,
                                     RasterStateDescription& out) const
{
    out.cullMode = ClampedFloatToInt(cullMode.Resolve(material, global), 0, kMaxCullMode);
    // The bias has no enumerated range to clamp to, so it only saturates.
    out.depthBias = SaturatingFloatToInt(depthBias.Resolve(material, global));
    out.slopeScaledDepthBias = slopeBias.Resolve(material, global);
}

void PassRenderState::EvaluateStencil(const ParameterSheet* material, const ParameterSheet& global,
                                      int32_t cull, StencilStateDescription& out) const
{
    // Masks keep their low eight bits, as a byte-wide register would.
    out.readMask = uint8_t(SaturatingFloatToInt(stencilReadMask.Resolve(material, global)));
    // The cast keeps the value modulo 256: 256 gives 0, -1 gives 255.
    out.writeMask = uint8_t(SaturatingFloatToInt(stencilWriteMask.Resolve(material, global)));
    // A null set leaves that face as the caller initialised it.
    const StencilOperationSet* front = stencilFront.IsInUse() ? &stencilFront : nullptr;
    const StencilOperationSet* back = stencilBack.IsInUse() ? &stencilBack : nullptr;
    if (stencilGeneric.IsInUse())
    {
        // The generic set stands for the faces that are drawn.
        if (cull == kCullFront || cull == kCullOff)
            back = &stencilGeneric;
        // Culling back faces leaves the front ones drawn, so the generic set replaces the front
        // set. With culling off it replaces both, even sets the pass gave explicitly.
        if (cull == kCullBack || cull == kCullOff)
            front = &stencilGeneric;
    }
    const StencilOperationSet* sets[2] = {front, back};
    StencilStateDescription::Face* faces[2] = {&out.front, &out.back};
    for (int32_t f = 0; f < 2; ++f)
    {
        if (!sets[f])
            continue;
        const StateValue* v = sets[f]->values;
        faces[f]->function = ClampedByte(v[0].Resolve(material, global), kMaxCompareFunction);
        faces[f]->passOperation = ClampedByte(v[1].Resolve(material, global), kMaxStencilOperation);
        faces[f]->failOperation = ClampedByte(v[2].Resolve(material, global), kMaxStencilOperation);
        faces[f]->depthFailOperation = ClampedByte(v[3].Resolve(material, global), kMaxStencilOperation);
        // Reached only for a face with a set, so a pass without stencil values keeps the default
        // here.
        out.enabled = 1;
    }
}

void BuildDeviceStates(const PassRenderState& state, GraphicsDevice& device, const ParameterSheet* material,
                       const ParameterSheet& global, StateEntry& out)
{
    BlendStateDescription blend = MakeDefaultBlendDescription();
    DepthStateDescription depth = MakeDefaultDepthDescription();
    RasterStateDescription raster = MakeDefaultRasterDescription();
    StencilStateDescription stencil = MakeDefaultStencilDescription();
    state.EvaluateBlend(material, global, blend);
    state.EvaluateDepth(material, global, depth);
    state.EvaluateRaster(material, global, raster);
    state.EvaluateStencil(material, global, raster.cullMode, stencil);
    // out.key is not written here; it stays as the caller left it.
    out.blend = device.CreateBlendState(blend);
    out.depth = device.CreateDepthState(depth);
    out.raster = device.CreateRasterState(raster);
    out.stencil = device.CreateStencilState(stencil);
}

void ApplyDeviceStates(GraphicsDevice& device, const StateEntry& entry, const ShaderGlobalState& state,
                       int32_t stencilReference)
{
    device.SetBlendState(entry.blend);
    device.SetDepthState(entry.depth);
    device.SetRasterState(entry.raster);
    if (state.fullStencil)
        device.SetStencilState(entry.stencil, stencilReference);
    else
        device.SetStencilReference(stencilReference);
}

uint32_t ComputeRenderStateValueHash(const int32_t* ids, uint32_t count, const ParameterSheet* material,
                                     const ParameterSheet& global)
{
    if (count == 0)
        return 0;
    // Widened before multiplying: 0x40000000 ids need 2^32 bytes, which would wrap to 0 in 32
    // bits. A list that long, or a failed allocation, also hashes to 0.
    const uint64_t bytes = uint64_t(count) * sizeof(float);
    if (bytes > UINT32_MAX)
        return 0;
    alignas(16) uint8_t stack[kStackScratchBytes];
    float* values = reinterpret_cast<float*>(stack);
    void* heap = nullptr;
    // 499 ids take 1996 bytes and stay on the stack (1999 < 2000); 500 ids go to the heap.
    if (bytes + 3 >= kStackScratchBytes)
    {
        heap = AllocateTagged(uint32_t(bytes), MemoryCategory::Temporary, 16, __FILE__, __LINE__);
        if (!heap)
            return 0;
        values = static_cast<float*>(heap);
    }
    // Values are packed in id order and hashed as raw bits, so the order of ids matters and 0.0
    // and -0.0 are different input.
    for (uint32_t i = 0; i < count; ++i)
        values[i] = *ResolvePropertyValue(material, global, ids[i]).value;
    const uint32_t hash = MurmurHash2(values, uint32_t(bytes), kStateHashSeed);
    if (heap)
        FreeTagged(heap, MemoryCategory::Temporary);
    return hash;
}
