#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderStateConstants.h"

#include <cstdint>

struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceRasterState;
struct DeviceStencilState;
class GraphicsDevice;
class ParameterSheet;
struct ShaderGlobalState;

// A render-state value: a constant, or the property (id) that gives it at draw
// time, in which case the constant is 0.
struct StateValue
{
    float value = 0.0f;
    int32_t property = ShaderPropertyName::kNone;

    bool IsFixed() const { return property == ShaderPropertyName::kNone; }
    // The constant, or the property's value from the sheets.
    float Resolve(const ParameterSheet* material, const ParameterSheet& global) const;
};

// The device state objects of one key.
struct StateEntry
{
    int32_t key;
    DeviceBlendState* blend;
    DeviceDepthState* depth;
    DeviceRasterState* raster;
    DeviceStencilState* stencil;
};

// The seven values of a blend target, in the order devices number them.
enum BlendTargetValue : int32_t
{
    kBlendSourceFactor,
    kBlendDestinationFactor,
    kBlendSourceAlphaFactor,
    kBlendDestinationAlphaFactor,
    kBlendColorOperation,
    kBlendAlphaOperation,
    kBlendWriteMask,
    kBlendValueCount,
};

// A stencil operation set: the comparison, then the pass, fail and depth-fail
// operations.
struct StencilOperationSet
{
    StateValue values[4] = {{kDefaultStencilCompare, ShaderPropertyName::kNone}, {}, {}, {}};

    // A set differs from its start when any value reads a property or was given
    // another constant.
    bool IsInUse() const;
};

// A pass's fixed-function state as it runs. The value block from the slope
// bias to the last stencil operation is contiguous, because dependencies walk
// it in this order.
struct PassRenderState
{
    StateValue blendTargets[8][kBlendValueCount];
    StateValue alphaToCoverage;
    uint8_t separateTargets = 0;
    StateValue depthWrite;
    StateValue depthCompare;
    StateValue cullMode;
    StateValue depthBias;
    StateValue slopeBias;
    StateValue stencilReadMask{kDefaultStencilMask, ShaderPropertyName::kNone};
    StateValue stencilWriteMask{kDefaultStencilMask, ShaderPropertyName::kNone};
    StencilOperationSet stencilGeneric;
    StencilOperationSet stencilFront;
    StencilOperationSet stencilBack;
    StateValue stencilReference;
    int32_t variantBaseValue = -1;

    // The four device descriptions from the values; the material sheet may be null.
    void EvaluateBlend(const ParameterSheet* material, const ParameterSheet& global,
                       BlendStateDescription& out) const;
    void EvaluateDepth(const ParameterSheet* material, const ParameterSheet& global,
                       DepthStateDescription& out) const;
    void EvaluateRaster(const ParameterSheet* material, const ParameterSheet& global,
                        RasterStateDescription& out) const;
    // Reads the cull mode the raster evaluation gave.
    void EvaluateStencil(const ParameterSheet* material, const ParameterSheet& global, int32_t cullMode,
                         StencilStateDescription& out) const;
    // The blend targets that are in use: all eight with separate targets, else the first.
    int32_t GetBlendTargetCount() const { return separateTargets ? 8 : 1; }
};

// The device descriptions every evaluation starts from.
BlendStateDescription MakeDefaultBlendDescription();
DepthStateDescription MakeDefaultDepthDescription();
RasterStateDescription MakeDefaultRasterDescription();
StencilStateDescription MakeDefaultStencilDescription();

// A float from a material property made an integer: NaN gives 0, a value
// outside the integer range its nearest end, and in-range values truncate.
int32_t SaturatingFloatToInt(float value);
// The same, then clamped into [low, high].
int32_t ClampedFloatToInt(float value, int32_t low, int32_t high);

// Makes the four device states of the state's values from the two sheets.
void BuildDeviceStates(const PassRenderState& state, GraphicsDevice& device, const ParameterSheet* material,
                       const ParameterSheet& global, StateEntry& out);
// Sets the entry's states on the device; the stencil state goes with the
// reference only while the global state asks for the full stencil state.
void ApplyDeviceStates(GraphicsDevice& device, const StateEntry& entry, const ShaderGlobalState& state,
                       int32_t stencilReference);

// The hash of the first floats of the ids' values (material, then global
// sheet, then the default), 0 for no ids.
uint32_t ComputeRenderStateValueHash(const int32_t* ids, uint32_t count, const ParameterSheet* material,
                                     const ParameterSheet& global);
