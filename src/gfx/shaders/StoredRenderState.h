/*
 * Holds the render state of a shader pass as values that are either constants or shader
 * properties, and moves it through a serialization pass. The same templates serve reading, writing
 * and other kinds of pass; traits of the pass type choose at compile time what differs. Control
 * runs from the whole state down through blend targets and stencil operations to single values,
 * each a number followed by a property name. Property ids are stored as names, and a read turns
 * them back into ids. The order of the transfer calls is the order of the stored fields.
 */
#pragma once

#include "core/containers/String.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderStateConstants.h"
#include "gfx/shaders/ShaderTagMap.h"
#include "gfx/shaders/StoredShaderNames.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>


// One state value: a constant, or the shader property (id, -1 for none) that
// gives the value at draw time.
struct StoredStateValue
{
    // Stored even when a property is set, so both members make the round trip.
    float value = 0.0f;
    int32_t property = ShaderPropertyName::kNone;
};

// Blending state of one render target. By default both source factors are one, the destination
// factors and operations are 0, and the write mask is full; no value refers to a property.
struct StoredBlendTarget
{
    StoredStateValue srcColorFactor{kStateFactorOne};
    StoredStateValue dstColorFactor;
    StoredStateValue srcAlphaFactor{kStateFactorOne};
    StoredStateValue dstAlphaFactor;
    StoredStateValue colorOp;
    StoredStateValue alphaOp;
    StoredStateValue writeMask{kStateWriteMaskAll};

    // Lets the transfer loop reach the members by number, 0 for srcColorFactor up to 6 for
    // writeMask. The declaration order must therefore match kBlendValueFields, or values would be
    // stored under each other's names.
    StoredStateValue* Values() { return &srcColorFactor; }
};
// Fails the build when a member is added or removed without the count of seven being changed; the
// loop in TransferStoredBlendValues needs the same change. It does not notice two members trading
// places.
static_assert(sizeof(StoredBlendTarget) == 7 * sizeof(StoredStateValue));

// The three stencil operations (pass, fail, depth fail) and the comparison.
struct StoredStencilOp
{
    StoredStateValue stencilOpA;
    StoredStateValue stencilOpB;
    StoredStateValue stencilOpC;
    StoredStateValue compare;

    // Numbered as in StoredBlendTarget: the order here must match kStencilOpFields.
    StoredStateValue* Values() { return &stencilOpA; }
};
static_assert(sizeof(StoredStencilOp) == 4 * sizeof(StoredStateValue));

// Four components that can each name a property of their own, plus one property for the vector as
// a whole.
struct StoredStateVector
{
    StoredStateValue components[4];
    int32_t property = ShaderPropertyName::kNone;
};

struct StoredRenderState
{
    String name;
    StoredStateValue depthCompare;
    StoredStateValue depthWrite;
    StoredStateValue cullMode;
    StoredStateValue slopeBias;
    StoredStateValue depthBias;
    StoredStateValue alphaToCoverage;
    // All eight are transferred whatever separateBlendTargets says.
    StoredBlendTarget blendTargets[8];
    StoredStencilOp stencilGeneric;
    StoredStencilOp stencilFront;
    StoredStencilOp stencilBack;
    StoredStateValue stencilReadMask;
    StoredStateValue stencilWriteMask;
    StoredStateValue stencilRef;
    StoredStateValue valueJ;
    StoredStateValue valueK;
    StoredStateValue valueL;
    StoredStateVector stateVector;
    int32_t int1 = 0;
    int32_t variantBaseValue = 0;
    ShaderTagMap tags;
    int32_t lod = 0;
    bool defaultModeFlag = false;
    bool separateBlendTargets = false;
};

// A property name: a struct holding its text. Reading interns the text (the
// none text gives -1); writing stores the text of the id (-1 gives the none text).
template <class Pass> void TransferStoredPropertyName(Pass& pass, int32_t& id, const char* name)
{
    if (!pass.BeginComposite(name, kStoredPropertyNameType, &id, 0))
        return;
    TempString text;
    // A pass that remaps references has no use for the text, so the look-up is left out and an
    // empty string goes through.
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
        text = ShaderPropertyName::GetName(id);
    TransferString(pass, text, kStatePropertyField);
    if constexpr (PassTraits<Pass>::kReads)
    {
        // Before the name table exists a holder is only recorded for later,
        // which neither this local holder nor the text outlives.
        ShaderPropertyName interned;
        if (ShaderPropertyNamesExist())
            interned.SetFromName(text.c_str());
        // Assigned even when nothing was interned, so an id held before the read does not survive
        // it.
        id = interned.index;
    }
    pass.EndComposite();
}

template <class Pass> void TransferStoredStateValue(Pass& pass, StoredStateValue& value, const char* name)
{
    if (!pass.BeginComposite(name, kStoredStateValueType, &value, 0))
        return;
    pass.TransferScalar(value.value, kStateValueField, kFloatTypeName, 0);
    TransferStoredPropertyName(pass, value.property, kStatePropertyField);
    pass.EndComposite();
}

// The seven values of a target under their field names, inside whatever field is open.
template <class Pass> void TransferStoredBlendValues(Pass& pass, StoredBlendTarget& target)
{
    for (int i = 0; i < 7; ++i)
        TransferStoredStateValue(pass, target.Values()[i], kBlendValueFields[i]);
}

template <class Pass> void TransferStoredStencilOp(Pass& pass, StoredStencilOp& op, const char* name)
{
    if (!pass.BeginComposite(name, kStoredStencilOpType, &op, 0))
        return;
    for (int i = 0; i < 4; ++i)
        TransferStoredStateValue(pass, op.Values()[i], kStencilOpFields[i]);
    pass.EndComposite();
}

template <class Pass> void TransferStoredRenderState(Pass& pass, StoredRenderState& state, const char* name)
{
    if (!pass.BeginComposite(name, kStoredRenderStateType, &state, 0))
        return;
    pass.SetVersion(2);
    TransferString(pass, state.name, "m_Name");
    for (int i = 0; i < 8; ++i)
    {
        // A target the pass does not open keeps its present values, and the loop goes on with the
        // next one.
        if (!pass.BeginComposite(kBlendTargetFields[i], kStoredBlendTargetType, &state.blendTargets[i], 0))
            continue;
        TransferStoredBlendValues(pass, state.blendTargets[i]);
        pass.EndComposite();
    }
    pass.TransferScalar(state.separateBlendTargets, "m_rtSeparateBlend", kBoolTypeName, 0);
    // The flag takes a single byte; aligning puts the next value back on a boundary. Readers and
    // writers must do this at the same place.
    pass.Align();
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        // The first layout kept one target's values in the state itself.
        if (pass.IsVersion(1))
        {
            // Those seven values lie directly in the state under the same field names, so the
            // helper runs here without opening a composite. Only target 0 is filled; targets 1 to
            // 7 keep what they had.
            TransferStoredBlendValues(pass, state.blendTargets[0]);
            state.separateBlendTargets = false;
        }
    }
    // The quoted texts are the stored field names and differ from the member names in places, as
    // with slopeBias and offsetFactor. A member can be renamed freely, but a changed text no
    // longer matches data that is read by name.
    TransferStoredStateValue(pass, state.depthCompare, "zTest");
    TransferStoredStateValue(pass, state.depthWrite, "zWrite");
    TransferStoredStateValue(pass, state.cullMode, "culling");
    TransferStoredStateValue(pass, state.slopeBias, "offsetFactor");
    TransferStoredStateValue(pass, state.depthBias, "offsetUnits");
    TransferStoredStateValue(pass, state.alphaToCoverage, "alphaToMask");
    TransferStoredStencilOp(pass, state.stencilGeneric, "stencilOp");
    TransferStoredStencilOp(pass, state.stencilFront, "stencilOpFront");
    TransferStoredStencilOp(pass, state.stencilBack, "stencilOpBack");
    TransferStoredStateValue(pass, state.stencilReadMask, "stencilReadMask");
    TransferStoredStateValue(pass, state.stencilWriteMask, "stencilWriteMask");
    TransferStoredStateValue(pass, state.stencilRef, "stencilRef");
    TransferStoredStateValue(pass, state.valueJ, "valueJ");
    TransferStoredStateValue(pass, state.valueK, "valueK");
    TransferStoredStateValue(pass, state.valueL, "valueL");
    if (pass.BeginComposite("stateVector", kStoredStateVectorType, &state.stateVector, 0))
    {
        for (int i = 0; i < 4; ++i)
            TransferStoredStateValue(pass, state.stateVector.components[i], kStateVectorFields[i]);
        TransferStoredPropertyName(pass, state.stateVector.property, kStatePropertyField);
        pass.EndComposite();
    }
    pass.TransferScalar(state.int1, "int1", kSInt32TypeName, 0);
    pass.TransferScalar(state.variantBaseValue, "variantBase", kSInt32TypeName, 0);
    TransferShaderTagMap(pass, state.tags, "m_Tags");
    pass.TransferScalar(state.lod, "m_LOD", kSInt32TypeName, 0);
    pass.TransferScalar(state.defaultModeFlag, "defaultMode", kBoolTypeName, 0);
    pass.Align();
    pass.EndComposite();
}
