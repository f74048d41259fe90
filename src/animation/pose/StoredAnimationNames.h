/*
 * Supplies the strings that the transfer templates of the animation records hand to a pass: a type
 * name goes to BeginComposite, a field name to a scalar or nested transfer. The binary order of
 * the fields comes from the order of calls in those templates, so moving a constant here changes
 * nothing, while editing a string changes what the stored names are matched against. Being inline
 * constexpr, each constant is one object shared by the units that include it.
 */
#pragma once

// The type and field names of the stored animation records, matched by name in
// the layout-tree pass; the sample-project generator writes the same ones.

inline constexpr const char* kFloat3TypeName = "Float3";
// Float4 and Float3 both take 16 bytes in memory, but Float4 stores 16 and Float3 only 12, so the
// two type names cannot stand in for each other.
inline constexpr const char* kFloat4TypeName = "Float4";
inline constexpr const char* kTRSTransformTypeName = "TRSTransform";
inline constexpr const char* kFloatPairTypeName = "FloatPair";
inline constexpr const char* kValueSchemaEntryTypeName = "ValueSchemaEntry";
inline constexpr const char* kValueArraySchemaTypeName = "ValueArraySchema";
inline constexpr const char* kBindingKeyTypeName = "BindingKey";
inline constexpr const char* kObjectKeyframeTypeName = "ObjectKeyframe";
inline constexpr const char* kBodyGoalTypeName = "BodyGoal";
inline constexpr const char* kExtremityPoseTypeName = "ExtremityPose";
inline constexpr const char* kBodyPoseTypeName = "BodyPose";
// Shared by the fixed-capacity arrays whatever their element: goals, vectors and plain values each
// open a composite of this type, with the array node and its count inside.
inline constexpr const char* kFixedArrayTypeName = "FixedArray";
inline constexpr const char* kClipDataTypeName = "ClipData";
inline constexpr const char* kCurveDataTypeName = "CurveData";
inline constexpr const char* kSampleStreamTypeName = "SampleStream";
inline constexpr const char* kDenseSamplesTypeName = "DenseSamples";
// Passed for both BindingKey::script and ObjectKeyframe::value. The constant's name differs from
// its string, and the string is what the pass receives.
inline constexpr const char* kPPtrTypeName = "ObjectRef";

// TRSTransform
inline constexpr const char* kTranslationFieldName = "t";
inline constexpr const char* kRotationFieldName = "q";
// t, q and s store 12 + 16 + 12 = 40 bytes, while a TRSTransform takes 48 in memory because its
// two three-float vectors carry a fourth float.
inline constexpr const char* kScaleFieldName = "s";
// FloatPair
inline constexpr const char* kFirstFieldName = "first";
inline constexpr const char* kSecondFieldName = "second";
// ValueSchemaEntry
inline constexpr const char* kIdFieldName = "m_Id";
inline constexpr const char* kTypeFieldName = "m_Type";
inline constexpr const char* kIndexFieldName = "m_Index";
// BindingKey
inline constexpr const char* kPathFieldName = "m_PathHash";
inline constexpr const char* kAttributeFieldName = "m_Attribute";
inline constexpr const char* kScriptFieldName = "m_Script";
// From here the key stores 2 + 1 + 1 bytes. With the two 4-byte values before the script that
// makes 12 of the 24 stored bytes, which leaves 12 for the script reference.
inline constexpr const char* kClassIdFieldName = "m_ClassId";
inline constexpr const char* kCustomKindFieldName = "m_CustomKind";
inline constexpr const char* kIsObjectCurveFieldName = "m_IsObjectCurve";
// ObjectKeyframe (and the keys of the keyframe curves)
inline constexpr const char* kObjectKeyTimeFieldName = "time";
inline constexpr const char* kObjectKeyValueFieldName = "value";
// BodyGoal
inline constexpr const char* kGoalTargetFieldName = "m_Target";
inline constexpr const char* kGoalTranslationWeightFieldName = "m_TranslationWeight";
inline constexpr const char* kGoalRotationWeightFieldName = "m_RotationWeight";
inline constexpr const char* kGoalHintFieldName = "m_HintPosition";
inline constexpr const char* kGoalHintWeightFieldName = "m_HintWeight";
// ExtremityPose
inline constexpr const char* kExtremityTransformFieldName = "m_Transform";
inline constexpr const char* kExtremityValuesFieldName = "m_Values";
// Indexed by the loop over ExtremityPose::kFurtherCount, so a name is needed for each of those
// floats.
inline constexpr const char* kExtremityFurtherFieldNames[4] = {"m_Extra0", "m_Extra1", "m_Extra2", "m_Extra3"};
// BodyPose
inline constexpr const char* kPoseRootFieldName = "m_Root";
inline constexpr const char* kPoseLookAtFieldName = "m_LookAtTarget";
inline constexpr const char* kPoseLookAtWeightFieldName = "m_LookAtWeights";
inline constexpr const char* kPoseGoalsFieldName = "m_Goals";
// The member is an ExtremityPose, but the stored string says hand; the constant can be renamed
// freely, the string cannot.
inline constexpr const char* kPoseFirstExtremityFieldName = "m_FirstHand";
inline constexpr const char* kPoseSecondExtremityFieldName = "m_SecondHand";
// The same string as in ExtremityPose and in the constant values; each belongs to a different
// record.
inline constexpr const char* kPoseValuesFieldName = "m_Values";
inline constexpr const char* kPoseVectorsFieldName = "m_Vectors";
// ClipData
inline constexpr const char* kClipReferencePoseFieldName = "m_ReferencePose";
inline constexpr const char* kClipStartRootFieldName = "m_StartRoot";
inline constexpr const char* kClipStopRootFieldName = "m_StopRoot";
inline constexpr const char* kClipFirstFootFieldName = "m_FirstFootOffset";
inline constexpr const char* kClipSecondFootFieldName = "m_SecondFootOffset";
inline constexpr const char* kClipVelocityFieldName = "m_Velocity";
inline constexpr const char* kClipCurvesFieldName = "m_Curves";
inline constexpr const char* kClipStartTimeFieldName = "m_StartTime";
inline constexpr const char* kClipStopTimeFieldName = "m_StopTime";
inline constexpr const char* kClipOrientationOffsetFieldName = "m_OrientationOffset";
inline constexpr const char* kClipLevelFieldName = "m_Level";
inline constexpr const char* kClipCycleOffsetFieldName = "m_CycleOffset";
inline constexpr const char* kClipSixthFloatFieldName = "m_ExtraValue";
inline constexpr const char* kClipIndexTableFieldName = "m_ChannelIndices";
inline constexpr const char* kClipValueRangeFieldName = "m_ValueRange";
inline constexpr const char* kClipReferenceValuesFieldName = "m_ReferenceValues";
// The bound is fixed at 11: with fewer strings the array would still compile, and its last
// elements would be null pointers.
inline constexpr const char* kClipFlagFieldNames[11] = {
    "m_Mirror",         "m_Loops",           "m_LoopBlend",          "m_KeepStartOrientation",
    "m_KeepStartHeight", "m_KeepStartPosition", "m_SeventhFlag",       "m_OrientationRelative",
    "m_HeightRelative",  "m_PositionRelative",  "m_HeightFromFeet"};
// CurveData
inline constexpr const char* kCurveStreamFieldName = "m_Stream";
inline constexpr const char* kCurveDenseFieldName = "m_Dense";
inline constexpr const char* kCurveConstantsFieldName = "m_Constants";
inline constexpr const char* kCurveValueDescriptionFieldName = "m_ValueDescription";
inline constexpr const char* kStreamWordsFieldName = "m_Words";
inline constexpr const char* kStreamCurveCountFieldName = "m_CurveCount";
inline constexpr const char* kDenseFrameCountFieldName = "m_FrameCount";
// Equal to the stream's string, yet a field of another record, so either may change without the
// other.
inline constexpr const char* kDenseCurveCountFieldName = "m_CurveCount";
inline constexpr const char* kDenseSampleRateFieldName = "m_SampleRate";
inline constexpr const char* kDenseBeginTimeFieldName = "m_BeginTime";
inline constexpr const char* kDenseSamplesFieldName = "m_Samples";
inline constexpr const char* kConstantValuesFieldName = "m_Values";
inline constexpr const char* kSchemaEntriesFieldName = "m_Entries";
