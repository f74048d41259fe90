/*
 * Gives the texts under which stored shader data names its record types and fields, grouped into
 * render state, program variants and shader records. Code that describes or matches a stored
 * layout takes the text from here, so both sides agree on one spelling. The constants point to
 * string literals, so compare them by content and not by address. Renaming a constant leaves
 * stored data alone; changing its text does not.
 */
#pragma once

// Field and type names of the stored shader records. Stored layouts are
// matched by these texts, so they never change once files exist.

// Render state.
inline constexpr const char* kStoredStateValueType = "StoredStateValue";
inline constexpr const char* kStoredPropertyNameType = "StoredPropertyName";
inline constexpr const char* kStoredBlendTargetType = "StoredBlendTarget";
inline constexpr const char* kStoredStencilOpType = "StoredStencilOp";
inline constexpr const char* kStoredStateVectorType = "StoredStateVector";
inline constexpr const char* kStoredRenderStateType = "StoredRenderState";
// The field texts are shorter than the constants' names suggest: "val" holds the value and "name"
// the property.
inline constexpr const char* kStateValueField = "val";
inline constexpr const char* kStatePropertyField = "name";
// The eight target fields: one text with the target index appended.
inline constexpr const char* const kBlendTargetFields[8] = {"rtBlend0", "rtBlend1", "rtBlend2", "rtBlend3",
                                                            "rtBlend4", "rtBlend5", "rtBlend6", "rtBlend7"};
// Position matters to code that walks this by index: colour factors, alpha factors, the two
// operations, then the mask. For example, index 2 is "srcBlendAlpha" and index 4 is "blendOp".
inline constexpr const char* const kBlendValueFields[7] = {"srcBlend", "destBlend", "srcBlendAlpha", "destBlendAlpha",
                                                           "blendOp",  "blendOpAlpha", "colMask"};
// The comparison comes last here, after the three outcomes, so index 3 is "comp".
inline constexpr const char* const kStencilOpFields[4] = {"pass", "fail", "zFail", "comp"};
inline constexpr const char* const kStateVectorFields[4] = {"x", "y", "z", "w"};

// Program variants.
inline constexpr const char* kStoredProgramListType = "StoredProgramList";
inline constexpr const char* kStoredProgramVariantType = "StoredProgramVariant";
inline constexpr const char* kStoredChannelBindingsType = "StoredChannelBindings";
inline constexpr const char* kStoredChannelBindingType = "StoredChannelBinding";
inline constexpr const char* kStoredVectorParamType = "StoredVectorParam";
inline constexpr const char* kStoredMatrixParamType = "StoredMatrixParam";
inline constexpr const char* kStoredTextureParamType = "StoredTextureParam";
inline constexpr const char* kStoredBufferParamType = "StoredBufferParam";
inline constexpr const char* kStoredIndexedParamType = "StoredIndexedParam";
inline constexpr const char* kStoredConstantBufferType = "StoredConstantBuffer";

// Shader records.
inline constexpr const char* kStoredShaderType = "StoredShader";
inline constexpr const char* kStoredPropertyListType = "StoredPropertyList";
inline constexpr const char* kStoredPropertyType = "StoredProperty";
inline constexpr const char* kStoredTextureDefaultType = "StoredTextureDefault";
inline constexpr const char* kStoredSubShaderType = "StoredSubShader";
inline constexpr const char* kStoredPassType = "StoredPass";
inline constexpr const char* kStoredDependencyType = "StoredDependency";
inline constexpr const char* kPassNameTableType = "PassNameTable";
inline constexpr const char* kShaderTagMapType = "ShaderTagMap";
// The angle brackets are part of the text and must match character for character.
inline constexpr const char* kShaderReferenceType = "PPtr<Shader>";
