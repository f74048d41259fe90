#pragma once

#include "math/Matrix4x4.h"
#include "math/Vector4.h"

#include <cstdint>

// The fixed numbers of pass state and parameter look-up, in the numbering the
// back ends use for blend factors, operations, comparisons and masks.

// Blend factor One, which is also the depth-offset value that stands for
// "the state did not say" (both offsets at it are reset to 0 for passes that
// ask for it); every colour channel written; the value that turns a switch off.
constexpr float kStateFactorOne = 1.0f;
constexpr float kStateWriteMaskAll = 15.0f;
constexpr float kStateOff = 0.0f;
constexpr float kDepthOffsetSentinel = kStateFactorOne;

// The ranges device descriptions accept.
constexpr int32_t kMaxBlendFactor = 10;
constexpr int32_t kMaxBlendOperation = 35;
constexpr int32_t kMaxWriteMask = 15;
constexpr int32_t kMaxCompareFunction = 8;
constexpr int32_t kMaxCullMode = 2;
constexpr int32_t kMaxStencilOperation = 7;

// Blend operations by group: subtract and reverse subtract, min and max, the
// logic operations and the advanced ones.
constexpr int32_t kFirstSubtractOperation = 1;
constexpr int32_t kLastSubtractOperation = 2;
constexpr int32_t kFirstMinMaxOperation = 3;
constexpr int32_t kLastMinMaxOperation = 4;
constexpr int32_t kFirstLogicOperation = 5;
constexpr int32_t kLastLogicOperation = 20;
constexpr int32_t kFirstAdvancedOperation = 21;
constexpr int32_t kLastAdvancedOperation = 35;

// Stencil defaults: all bits read and written, comparison Always.
constexpr float kDefaultStencilMask = 255.0f;
constexpr float kDefaultStencilCompare = 8.0f;

// Cull modes as the stencil face choice reads them.
constexpr int32_t kCullOff = 0;
constexpr int32_t kCullFront = 1;
constexpr int32_t kCullBack = 2;

// What a look-up gives when no sheet and no built-in value has the id.
constexpr float kDefaultPropertyFloat = 0.0f;
constexpr Vector4 kDefaultPropertyVector = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr uint32_t kDefaultPropertyHandle = 0;
// The default matrix is the identity.

// The built-in time vectors and the numbers they are made of. A time below
// the threshold means "now": the time manager's time is taken instead.
constexpr int32_t kTimeVector = 70;
constexpr int32_t kSinTimeVector = 71;
constexpr int32_t kCosTimeVector = 72;
constexpr int32_t kWrappedTimeVector = 73;
constexpr int32_t kDeltaTimeVector = 74;
constexpr float kTimeThreshold = 0.0f;
constexpr float kTimeScale1 = 1.0f / 20.0f;
constexpr float kTimeScale2 = 2.0f;
constexpr float kTimeScale3 = 3.0f;
constexpr float kTimeScale4 = 1.0f / 8.0f;
constexpr float kTimeScale5 = 1.0f / 4.0f;
constexpr float kTimeScale6 = 1.0f / 2.0f;
constexpr float kTimeScale7 = 1.0f / 20.0f;
// Wrapping keeps the precision of float time in long runs.
constexpr float kTimeModulus = 1000.0f;
// Frame deltas outside this range are not real frame times (the first frame,
// a stall); above the maximum the nominal delta stands in.
constexpr float kMinimumFrameDelta = 1.0e-4f;
constexpr float kMaximumFrameDelta = 1.0f;
constexpr float kReplacementFrameDelta = 0.02f;
constexpr float kDeltaNumerator = 1.0f;
