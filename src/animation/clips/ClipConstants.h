#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

// The clip's fixed values and stored names, in one place; the sample-project
// generator writes its clips with the same ones.

constexpr int32_t kClipAssetBaseClassId = 207;
constexpr int32_t kClipAssetClassId = 74;
constexpr int16_t kClipAssetVersion = 6;

// Curve and event arrays, and the clip's arena pages.
constexpr MemoryCategory kClipArrayCategory = MemoryCategory(25);
// Dependents' link storage, key arrays, binding constants.
constexpr MemoryCategory kClipLinkCategory = MemoryCategory(68);

// Event firing runs this many passes over the events, plus one per whole clip
// length that a looping clip's end time lies beyond.
constexpr int32_t kClipEventBasePasses = 1;
// Sample rates below this are refused.
constexpr float kClipMinimumSampleRate = 0.0001f;
constexpr float kClipDefaultSampleRate = 60.0f;
// The velocity of a clip without clip data.
constexpr float kClipDefaultVelocity[3] = {0.0f, 0.0f, 0.0f};
// Both halves of the bounds of a new clip.
constexpr float kClipDefaultBoundsVector[3] = {0.0f, 0.0f, 0.0f};
// A rotation curve whose first key lies before this time loses its start when
// compressed (key times are packed from 0).
constexpr float kClipEarlyKeyThreshold = 0.0f;
// Object-reference curves last one frame, this numerator over the sample rate,
// past their last key.
constexpr float kClipFrameLengthNumerator = 1.0f;
// Scale of the float query in the speed measure.
constexpr float kClipSpeedMeasureScale = 1.0f;
// Component class of the animator, whose float curves may drive body channels.
constexpr int32_t kClipAnimatorClassId = 95;
// Channels below this are the motion and root transforms.
constexpr int32_t kClipFirstHumanoidChannel = 14;

// Stored type and field names.
inline constexpr const char* kClipEventTypeName = "ClipEvent";
inline constexpr const char* kRotationCurveEntryTypeName = "RotationCurveEntry";
inline constexpr const char* kVectorCurveEntryTypeName = "VectorCurveEntry";
inline constexpr const char* kFloatCurveEntryTypeName = "FloatCurveEntry";
inline constexpr const char* kObjectCurveEntryTypeName = "ObjectCurveEntry";
inline constexpr const char* kBindingConstantsTypeName = "ClipBindingConstants";

inline constexpr const char* kEntryCurveFieldName = "m_Curve";
inline constexpr const char* kEntryKeysFieldName = "m_Curve";
inline constexpr const char* kEntryPathFieldName = "m_Path";
inline constexpr const char* kEntryAttributeFieldName = "m_Attribute";
inline constexpr const char* kEntryClassIdFieldName = "m_ClassId";
inline constexpr const char* kEntryScriptFieldName = "m_Script";

inline constexpr const char* kEventTimeFieldName = "time";
inline constexpr const char* kEventFunctionNameFieldName = "functionName";
inline constexpr const char* kEventStringParameterFieldName = "stringParameter";
inline constexpr const char* kEventObjectReferenceFieldName = "objectReference";
inline constexpr const char* kEventFloatParameterFieldName = "floatParameter";
inline constexpr const char* kEventIntParameterFieldName = "intParameter";
inline constexpr const char* kEventMessageOptionsFieldName = "messageOptions";

inline constexpr const char* kClipLegacyFieldName = "m_Legacy";
inline constexpr const char* kClipCompressedFieldName = "m_Compressed";
inline constexpr const char* kClipAuxiliaryFlagFieldName = "m_AuxiliaryFlag";
inline constexpr const char* kClipRotationCurvesFieldName = "m_RotationCurves";
inline constexpr const char* kClipCompressedRotationCurvesFieldName = "m_CompressedRotationCurves";
inline constexpr const char* kClipEulerCurvesFieldName = "m_EulerCurves";
inline constexpr const char* kClipPositionCurvesFieldName = "m_PositionCurves";
inline constexpr const char* kClipScaleCurvesFieldName = "m_ScaleCurves";
inline constexpr const char* kClipFloatCurvesFieldName = "m_FloatCurves";
inline constexpr const char* kClipObjectCurvesFieldName = "m_ObjectCurves";
inline constexpr const char* kClipSampleRateFieldName = "m_SampleRate";
inline constexpr const char* kClipWrapModeFieldName = "m_WrapMode";
inline constexpr const char* kClipBoundsFieldName = "m_Bounds";
inline constexpr const char* kClipDataSizeFieldName = "m_ClipDataSize";
inline constexpr const char* kClipDataFieldName = "m_ClipData";
inline constexpr const char* kClipBindingConstantsFieldName = "m_BindingConstants";
inline constexpr const char* kClipGenericBindingsFieldName = "genericBindings";
inline constexpr const char* kClipBindingObjectsFieldName = "bindingObjects";
inline constexpr const char* kClipEventsFieldName = "m_Events";
// Stored data of version 5 or lower: the integer that said whether the clip is legacy (1).
inline constexpr const char* kClipFormerKindFieldName = "m_FormerKind";
constexpr int32_t kClipFormerKindLegacy = 1;

// Former field names: older name, current name. Through the first, older files
// read the compressed flag; the second names the former kind field by its
// even older name.
inline constexpr const char* kClipFormerNames[2][2] = {
    {"m_RotationCompression", kClipCompressedFieldName},
    {"m_ClipKind", kClipFormerKindFieldName},
};

// Stored version 4 or lower named some animator attributes differently: older
// name, current name, tried in this order. The first five are compared by length
// and bytes, the last two as whole strings.
inline constexpr const char* kClipAttributeRenames[7][2] = {
    {"BodyPos.X", "Body.PX"},       {"BodyPos.Y", "Body.PY"},       {"BodyPos.Z", "Body.PZ"},
    {"BodyRot.X", "Body.RX"},       {"MotionP.X", "Motion.PX"},     {"BodyRotation.Y", "Body.RY"},
    {"BodyRotation.Z", "Body.RZ"},
};

// The transform properties a clip's curves animate, each under two names; a
// property name selects its class when it begins with either. The first
// rotation, position and scale names are the transform's stored field names.
inline constexpr const char* kClipRotationNames[2] = {"m_LocalRotation", "localRotation"};
inline constexpr const char* kClipEulerNames[2] = {"m_LocalEuler", "localEuler"};
inline constexpr const char* kClipPositionNames[2] = {"m_LocalPosition", "localPosition"};
inline constexpr const char* kClipScaleNames[2] = {"m_LocalScale", "localScale"};
// Class ids the editing treats as transforms.
constexpr int32_t kClipTransformClassId = 4;
constexpr int32_t kClipAnchoredTransformClassId = 224;
// Components without keys of a new vector or scale curve.
constexpr float kClipDefaultCurveVector[3] = {0.0f, 0.0f, 0.0f};
constexpr float kClipDefaultCurveScale[3] = {1.0f, 1.0f, 1.0f};
// An event change moves the stop time by more than this before the users are told.
constexpr float kClipStopTimeTolerance = 1.0e-6f;
