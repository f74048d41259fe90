/*
 * Declares the script-visible module members as data, one X line each, and leaves the expansion to
 * whoever passes a macro in. The table, the names and the functions built from the same lists
 * therefore agree in content and order. Members that take an index or an array do not fit the
 * one-field pattern and are plain functions at the end. A member whose name ends in Scalar and its
 * namesake without the suffix share one curve field, so setting either changes what the other
 * reads. The shape enum records which types a member's functions use, which the table needs
 * because it stores them as untyped pointers.
 */
#pragma once

#include "particles/bindings/ParticleBindingFrame.h"

#include <cstdint>

// The script members of the system's modules. Each module's members are one
// declaration list: X(module class, script name, shape, field). The binding
// table, the native functions and the table-driven test all expand these
// lists, so a member exists in all three or in none. The script sees a module
// as a value holding the system's handle, and each member as a pair of
// functions "GannetCore.<module>::Get<name>" / "::Set<name>" taking that
// handle first.
//
// Shapes:
//   Flag        bool field; any non-zero byte stores 1
//   Int         i32 (or u32) field, stored unchanged
//   Float       f32 field, stored unchanged
//   Scalar      the scalar of a curve field; the setter rebuilds the fast forms
//   Curve       a whole curve through its script record
//   Gradient    a whole gradient through its script record
//   Vector      a vector of three; (0, 0, 0) from a missing system
//   Pair        a vector of two; (0, 0) from a missing system
//   Object      an object reference kept as its id
//   MeshSource  as Object, and a changed id drops the resolved mesh
//   CycleCount  f32 field crossing as i32 (set converts, get truncates)
//   Truncated   i32 field set from an f32 truncated toward zero
//   FlagAsInt   bool field whose getter answers 0 or 1 as an i32
//   CountGetter an i32 field scripts only read
//   AutoPlay    the auto-play flag set through the system's hierarchy

#define PARTICLE_PLAYBACK_MEMBERS(X)                                                                             \
    X(PlaybackModule, Duration, Float, duration)                                                                 \
    X(PlaybackModule, Looping, Flag, looping)                                                                    \
    X(PlaybackModule, Prewarm, Flag, prewarm)                                                                    \
    X(PlaybackModule, StartDelayScalar, Scalar, startDelay)                                                      \
    X(PlaybackModule, SimulationSpace, Int, simulationSpace)                                                     \
    X(PlaybackModule, CustomSimulationSpace, Object, customSimulationSpace)                                      \
    X(PlaybackModule, SimulationSpeed, Float, simulationSpeed)                                                   \
    X(PlaybackModule, ScalingMode, Int, scalingMode)                                                             \
    X(PlaybackModule, AutoPlay, AutoPlay, autoPlay)                                                              \
    X(PlaybackModule, StartDelay, Curve, startDelay)

// The curve fields appear twice: StartSpeedScalar reads and sets the scalar of startSpeed, while
// StartSpeed moves the whole curve in and out. The suffix keeps the registered names apart, as
// GetStartSpeedScalar and GetStartSpeed. StartColor is a gradient and has no scalar form. The
// per-axis flags are ordinary fields: storing a value for the Y or Z axis does not switch them on,
// so a script sets SizePerAxis or RotationPerAxis itself.
#define PARTICLE_SPAWN_VALUES_MEMBERS(X)                                                                         \
    X(SpawnValuesModule, Enabled, Flag, enabled)                                                                 \
    X(SpawnValuesModule, StartLifetimeScalar, Scalar, startLifetime)                                             \
    X(SpawnValuesModule, StartSpeedScalar, Scalar, startSpeed)                                                   \
    X(SpawnValuesModule, SizePerAxis, Flag, sizePerAxis)                                                         \
    X(SpawnValuesModule, StartSizeXScalar, Scalar, startSizeX)                                                   \
    X(SpawnValuesModule, StartSizeYScalar, Scalar, startSizeY)                                                   \
    X(SpawnValuesModule, StartSizeZScalar, Scalar, startSizeZ)                                                   \
    X(SpawnValuesModule, RotationPerAxis, Flag, rotationPerAxis)                                                 \
    X(SpawnValuesModule, StartRotationXScalar, Scalar, startRotationX)                                           \
    X(SpawnValuesModule, StartRotationYScalar, Scalar, startRotationY)                                           \
    X(SpawnValuesModule, StartRotationZScalar, Scalar, startRotationZ)                                           \
    X(SpawnValuesModule, RotationFlipChance, Float, rotationFlipChance)                                          \
    X(SpawnValuesModule, StartColor, Gradient, startColor)                                                       \
    X(SpawnValuesModule, GravityMultiplierScalar, Scalar, gravityMultiplier)                                     \
    X(SpawnValuesModule, MaxParticles, Int, maxParticles)                                                        \
    X(SpawnValuesModule, StartLifetime, Curve, startLifetime)                                                    \
    X(SpawnValuesModule, StartSpeed, Curve, startSpeed)                                                          \
    X(SpawnValuesModule, StartSizeX, Curve, startSizeX)                                                          \
    X(SpawnValuesModule, StartSizeY, Curve, startSizeY)                                                          \
    X(SpawnValuesModule, StartSizeZ, Curve, startSizeZ)                                                          \
    X(SpawnValuesModule, StartRotationX, Curve, startRotationX)                                                  \
    X(SpawnValuesModule, StartRotationY, Curve, startRotationY)                                                  \
    X(SpawnValuesModule, StartRotationZ, Curve, startRotationZ)                                                  \
    X(SpawnValuesModule, GravityMultiplier, Curve, gravityMultiplier)

// Mesh, RigidRenderer and SkinnedRenderer each keep their own id but share the shape's single
// resolvedMesh, so a new id in any of them drops it; the other members here, such as MeshPlacement
// and MeshSection, leave it alone. BoxSize is the only member in the lists that uses the Vector
// shape. The system holds this module by value, so given a live system the module lookup always
// succeeds.
#define PARTICLE_SHAPE_MEMBERS(X)                                                                                \
    X(EmitterShapeModule, Enabled, Flag, enabled)                                                                \
    X(EmitterShapeModule, Type, Int, type)                                                                       \
    X(EmitterShapeModule, RandomDirectionAmount, Float, randomDirectionAmount)                                   \
    X(EmitterShapeModule, SpherizeAmount, Float, spherizeAmount)                                                 \
    X(EmitterShapeModule, AlignToDirection, Flag, alignToDirection)                                              \
    X(EmitterShapeModule, Radius, Float, radius)                                                                 \
    X(EmitterShapeModule, Angle, Float, angle)                                                                   \
    X(EmitterShapeModule, Length, Float, length)                                                                 \
    X(EmitterShapeModule, BoxSize, Vector, boxSize)                                                              \
    X(EmitterShapeModule, MeshPlacement, Int, meshPlacement)                                                     \
    X(EmitterShapeModule, Mesh, MeshSource, mesh)                                                                \
    X(EmitterShapeModule, RigidRenderer, MeshSource, rigidRenderer)                                              \
    X(EmitterShapeModule, SkinnedRenderer, MeshSource, skinnedRenderer)                                          \
    X(EmitterShapeModule, SingleSection, Flag, singleSection)                                                    \
    X(EmitterShapeModule, MeshSection, Int, meshSection)                                                         \
    X(EmitterShapeModule, UseMeshColors, Flag, useMeshColors)                                                    \
    X(EmitterShapeModule, NormalOffset, Float, normalOffset)                                                     \
    X(EmitterShapeModule, MeshScale, Float, meshScale)                                                           \
    X(EmitterShapeModule, Arc, Float, arc)

// The bursts are two members of their own beside these.
#define PARTICLE_SPAWN_RATE_MEMBERS(X)                                                                           \
    X(SpawnRateModule, Enabled, Flag, enabled)                                                                   \
    X(SpawnRateModule, BurstCount, CountGetter, burstCount)                                                      \
    X(SpawnRateModule, RateOverTimeScalar, Scalar, rateOverTime)                                                 \
    X(SpawnRateModule, RateOverDistanceScalar, Scalar, rateOverDistance)                                         \
    X(SpawnRateModule, RateOverTime, Curve, rateOverTime)                                                        \
    X(SpawnRateModule, RateOverDistance, Curve, rateOverDistance)

// Script names and field names differ here: SizeX and SizeXScalar both reach sizeFactorX. The
// second argument is what scripts bind to and the fourth is the C++ field, so a field can be
// renamed without changing the script side. Storing a curve for one axis changes neither the other
// axes nor SeparateAxes.
#define PARTICLE_SIZE_BY_AGE_MEMBERS(X)                                                                          \
    X(SizeByAgeModule, Enabled, Flag, enabled)                                                                   \
    X(SizeByAgeModule, SizeXScalar, Scalar, sizeFactorX)                                                         \
    X(SizeByAgeModule, SizeYScalar, Scalar, sizeFactorY)                                                         \
    X(SizeByAgeModule, SizeZScalar, Scalar, sizeFactorZ)                                                         \
    X(SizeByAgeModule, SeparateAxes, Flag, separateAxes)                                                         \
    X(SizeByAgeModule, SizeX, Curve, sizeFactorX)                                                                \
    X(SizeByAgeModule, SizeY, Curve, sizeFactorY)                                                                \
    X(SizeByAgeModule, SizeZ, Curve, sizeFactorZ)

// Repeats the script names of the size by age list; the module class in the registered name keeps
// them apart, as in "GannetCore.SizeFromSpeedModule::GetSizeX". SpeedRange crosses as one Pair, so
// both of its components are replaced in a single write and a reader never gets half of an update
// from this setter.
#define PARTICLE_SIZE_FROM_SPEED_MEMBERS(X)                                                                      \
    X(SizeFromSpeedModule, Enabled, Flag, enabled)                                                               \
    X(SizeFromSpeedModule, SizeXScalar, Scalar, sizeFactorX)                                                     \
    X(SizeFromSpeedModule, SizeYScalar, Scalar, sizeFactorY)                                                     \
    X(SizeFromSpeedModule, SizeZScalar, Scalar, sizeFactorZ)                                                     \
    X(SizeFromSpeedModule, SeparateAxes, Flag, separateAxes)                                                     \
    X(SizeFromSpeedModule, SpeedRange, Pair, speedRange)                                                         \
    X(SizeFromSpeedModule, SizeX, Curve, sizeFactorX)                                                            \
    X(SizeFromSpeedModule, SizeY, Curve, sizeFactorY)                                                            \
    X(SizeFromSpeedModule, SizeZ, Curve, sizeFactorZ)

// Three curve fields, each reached by a Scalar member and a Curve member. Setting SpinX from a
// record and then reading SpinXScalar gives the scalar that the conversion left in the curve, not
// a value sampled from its keys. SeparateAxes is independent of all six and is changed only by its
// own setter.
#define PARTICLE_SPIN_BY_AGE_MEMBERS(X)                                                                          \
    X(SpinByAgeModule, Enabled, Flag, enabled)                                                                   \
    X(SpinByAgeModule, SpinXScalar, Scalar, x)                                                                   \
    X(SpinByAgeModule, SpinYScalar, Scalar, y)                                                                   \
    X(SpinByAgeModule, SpinZScalar, Scalar, z)                                                                   \
    X(SpinByAgeModule, SeparateAxes, Flag, separateAxes)                                                         \
    X(SpinByAgeModule, SpinX, Curve, x)                                                                          \
    X(SpinByAgeModule, SpinY, Curve, y)                                                                          \
    X(SpinByAgeModule, SpinZ, Curve, z)

// Matches the spin by age list member for member, with SpeedRange added. The two modules are
// separate objects with separate fields, so setting SpinX on one has no effect on the other,
// although the script names are the same. The module class in the first argument decides which one
// a line reaches.
#define PARTICLE_SPIN_FROM_SPEED_MEMBERS(X)                                                                      \
    X(SpinFromSpeedModule, Enabled, Flag, enabled)                                                               \
    X(SpinFromSpeedModule, SpinXScalar, Scalar, x)                                                               \
    X(SpinFromSpeedModule, SpinYScalar, Scalar, y)                                                               \
    X(SpinFromSpeedModule, SpinZScalar, Scalar, z)                                                               \
    X(SpinFromSpeedModule, SeparateAxes, Flag, separateAxes)                                                     \
    X(SpinFromSpeedModule, SpeedRange, Pair, speedRange)                                                         \
    X(SpinFromSpeedModule, SpinX, Curve, x)                                                                      \
    X(SpinFromSpeedModule, SpinY, Curve, y)                                                                      \
    X(SpinFromSpeedModule, SpinZ, Curve, z)

// Two modules share this list, which works because each line names its own module class; a list is
// a grouping for the reader and has no effect on registration. Both call their gradient Color, and
// the class name in the registered string tells them apart. A gradient getter needs a live system
// and raises without one, whereas reading Enabled on a missing system answers zero.
#define PARTICLE_COLOR_MEMBERS(X)                                                                                \
    X(ColorByAgeModule, Enabled, Flag, enabled)                                                                  \
    X(ColorByAgeModule, Color, Gradient, color)                                                                  \
    X(ColorFromSpeedModule, Enabled, Flag, enabled)                                                              \
    X(ColorFromSpeedModule, Color, Gradient, color)                                                              \
    X(ColorFromSpeedModule, SpeedRange, Pair, speedRange)

// Holds five modules, and the same script name may carry different types in them. Multiplier on
// EmitterVelocityModule is a whole curve stored in the field named curve, so its setter takes a
// record; Multiplier on WindForceModule is a plain float. In SpeedLimitModule the three axis
// limits and speedLimit are separate fields, so setting SpeedLimit does not change LimitX, LimitY
// or LimitZ, and SeparateAxes is not updated by either.
#define PARTICLE_VELOCITY_MEMBERS(X)                                                                             \
    X(VelocityByAgeModule, Enabled, Flag, enabled)                                                               \
    X(VelocityByAgeModule, AgeVelocityXScalar, Scalar, x)                                                        \
    X(VelocityByAgeModule, AgeVelocityYScalar, Scalar, y)                                                        \
    X(VelocityByAgeModule, AgeVelocityZScalar, Scalar, z)                                                        \
    X(VelocityByAgeModule, InWorldSpace, Flag, inWorldSpace)                                                     \
    X(VelocityByAgeModule, AgeVelocityX, Curve, x)                                                               \
    X(VelocityByAgeModule, AgeVelocityY, Curve, y)                                                               \
    X(VelocityByAgeModule, AgeVelocityZ, Curve, z)                                                               \
    X(ForceByAgeModule, Enabled, Flag, enabled)                                                                  \
    X(ForceByAgeModule, ForceXScalar, Scalar, x)                                                                 \
    X(ForceByAgeModule, ForceYScalar, Scalar, y)                                                                 \
    X(ForceByAgeModule, ForceZScalar, Scalar, z)                                                                 \
    X(ForceByAgeModule, InWorldSpace, Flag, inWorldSpace)                                                        \
    X(ForceByAgeModule, RandomizePerStep, Flag, randomizePerStep)                                                \
    X(ForceByAgeModule, ForceX, Curve, x)                                                                        \
    X(ForceByAgeModule, ForceY, Curve, y)                                                                        \
    X(ForceByAgeModule, ForceZ, Curve, z)                                                                        \
    X(SpeedLimitModule, Enabled, Flag, enabled)                                                                  \
    X(SpeedLimitModule, LimitXScalar, Scalar, limitX)                                                            \
    X(SpeedLimitModule, LimitYScalar, Scalar, limitY)                                                            \
    X(SpeedLimitModule, LimitZScalar, Scalar, limitZ)                                                            \
    X(SpeedLimitModule, SpeedLimitScalar, Scalar, speedLimit)                                                    \
    X(SpeedLimitModule, Dampen, Float, dampen)                                                                   \
    X(SpeedLimitModule, SeparateAxes, Flag, separateAxes)                                                        \
    X(SpeedLimitModule, InWorldSpace, Flag, inWorldSpace)                                                        \
    X(SpeedLimitModule, LimitX, Curve, limitX)                                                                   \
    X(SpeedLimitModule, LimitY, Curve, limitY)                                                                   \
    X(SpeedLimitModule, LimitZ, Curve, limitZ)                                                                   \
    X(SpeedLimitModule, SpeedLimit, Curve, speedLimit)                                                           \
    X(EmitterVelocityModule, Enabled, Flag, enabled)                                                             \
    X(EmitterVelocityModule, Mode, Int, mode)                                                                    \
    X(EmitterVelocityModule, MultiplierScalar, Scalar, curve)                                                    \
    X(EmitterVelocityModule, Multiplier, Curve, curve)                                                           \
    X(WindForceModule, Enabled, Flag, enabled)                                                                   \
    X(WindForceModule, Multiplier, Float, multiplier)

// DivideByFrequency is the one FlagAsInt member: its setter takes a byte and its getter returns an
// int32_t, so storing 5 reads back as 1. The remap curves are stored whether or not RemapEnabled
// is set, which lets a script prepare them first and switch them on afterwards. StrengthXScalar
// writes the scalar of the same strengthX that StrengthX replaces whole, so when a script uses
// both, the later call decides the scalar.
#define PARTICLE_TURBULENCE_MEMBERS(X)                                                                           \
    X(TurbulenceModule, Enabled, Flag, enabled)                                                                  \
    X(TurbulenceModule, SeparateAxes, Flag, separateAxes)                                                        \
    X(TurbulenceModule, StrengthXScalar, Scalar, strengthX)                                                      \
    X(TurbulenceModule, StrengthYScalar, Scalar, strengthY)                                                      \
    X(TurbulenceModule, StrengthZScalar, Scalar, strengthZ)                                                      \
    X(TurbulenceModule, Frequency, Float, frequency)                                                             \
    X(TurbulenceModule, DivideByFrequency, FlagAsInt, divideByFrequency)                                         \
    X(TurbulenceModule, OctaveCount, Int, octaveCount)                                                           \
    X(TurbulenceModule, OctaveAmplitudeFactor, Float, octaveAmplitudeFactor)                                     \
    X(TurbulenceModule, OctaveFrequencyFactor, Float, octaveFrequencyFactor)                                     \
    X(TurbulenceModule, NoiseDimensionMode, Int, noiseDimensionMode)                                             \
    X(TurbulenceModule, ScrollSpeedScalar, Scalar, scrollSpeed)                                                  \
    X(TurbulenceModule, RemapEnabled, Flag, remapEnabled)                                                        \
    X(TurbulenceModule, RemapCurveXScalar, Scalar, remapCurveX)                                                  \
    X(TurbulenceModule, RemapCurveYScalar, Scalar, remapCurveY)                                                  \
    X(TurbulenceModule, RemapCurveZScalar, Scalar, remapCurveZ)                                                  \
    X(TurbulenceModule, StrengthX, Curve, strengthX)                                                             \
    X(TurbulenceModule, StrengthY, Curve, strengthY)                                                             \
    X(TurbulenceModule, StrengthZ, Curve, strengthZ)                                                             \
    X(TurbulenceModule, ScrollSpeed, Curve, scrollSpeed)                                                         \
    X(TurbulenceModule, RemapCurveX, Curve, remapCurveX)                                                         \
    X(TurbulenceModule, RemapCurveY, Curve, remapCurveY)                                                         \
    X(TurbulenceModule, RemapCurveZ, Curve, remapCurveZ)

// The planes are indexed members beside these.
#define PARTICLE_COLLISION_MEMBERS(X)                                                                            \
    X(ParticleCollisionModule, Enabled, Flag, enabled)                                                           \
    X(ParticleCollisionModule, Type, Int, type)                                                                  \
    X(ParticleCollisionModule, WorldKind, Int, worldKind)                                                        \
    X(ParticleCollisionModule, DampenScalar, Scalar, dampen)                                                     \
    X(ParticleCollisionModule, BounceScalar, Scalar, bounce)                                                     \
    X(ParticleCollisionModule, LifetimeLossScalar, Scalar, lifetimeLoss)                                         \
    X(ParticleCollisionModule, MinKillSpeed, Float, minKillSpeed)                                                \
    X(ParticleCollisionModule, MaxKillSpeed, Float, maxKillSpeed)                                                \
    X(ParticleCollisionModule, CollidesWith, Int, collidesWith)                                                  \
    X(ParticleCollisionModule, IncludeDynamicColliders, Flag, includeDynamicColliders)                           \
    X(ParticleCollisionModule, AcceptInitialOverlaps, Flag, acceptInitialOverlaps)                               \
    X(ParticleCollisionModule, MaxCollisionShapes, Int, maxCollisionShapes)                                      \
    X(ParticleCollisionModule, Quality, Int, quality)                                                            \
    X(ParticleCollisionModule, VoxelSize, Float, voxelSize)                                                      \
    X(ParticleCollisionModule, RadiusScale, Float, radiusScale)                                                  \
    X(ParticleCollisionModule, RecordCollisionEvents, Flag, recordCollisionEvents)                               \
    X(ParticleCollisionModule, Dampen, Curve, dampen)                                                            \
    X(ParticleCollisionModule, Bounce, Curve, bounce)                                                            \
    X(ParticleCollisionModule, LifetimeLoss, Curve, lifetimeLoss)

// TemplateLight crosses as an object but is stored as an id, and is looked up again on each read.
// RangeCurve and IntensityCurve are already called curves in their fields, so their scalar members
// are named RangeCurveScalar and IntensityCurveScalar. The three flags for colour, range and
// intensity are independent fields, and none of them is changed by storing a curve.
#define PARTICLE_LIGHT_MEMBERS(X)                                                                                \
    X(ParticleLightModule, Enabled, Flag, enabled)                                                               \
    X(ParticleLightModule, LightFraction, Float, lightFraction)                                                  \
    X(ParticleLightModule, RandomAssignment, Flag, randomAssignment)                                             \
    X(ParticleLightModule, TemplateLight, Object, templateLight)                                                 \
    X(ParticleLightModule, TakeParticleColor, Flag, takeParticleColor)                                           \
    X(ParticleLightModule, SizeScalesRange, Flag, sizeScalesRange)                                               \
    X(ParticleLightModule, AlphaScalesIntensity, Flag, alphaScalesIntensity)                                     \
    X(ParticleLightModule, RangeCurveScalar, Scalar, rangeCurve)                                                 \
    X(ParticleLightModule, IntensityCurveScalar, Scalar, intensityCurve)                                         \
    X(ParticleLightModule, LightLimit, Int, lightLimit)                                                          \
    X(ParticleLightModule, RangeCurve, Curve, rangeCurve)                                                        \
    X(ParticleLightModule, IntensityCurve, Curve, intensityCurve)

// CycleCount appears here as script name, shape and, in lower case, field; the position of an
// argument gives its role. The field is a float, so setting 3 stores 3.0 and reads back 3, while a
// field that holds 2.75 reads as 2. UvChannelMask is an Int, so its bits pass through unchanged in
// both directions. FrameOverTime and StartFrame each have a scalar and a whole-curve member over
// one field.
#define PARTICLE_SPRITE_SHEET_MEMBERS(X)                                                                         \
    X(SpriteSheetModule, Enabled, Flag, enabled)                                                                 \
    X(SpriteSheetModule, TilesX, Int, tilesX)                                                                    \
    X(SpriteSheetModule, TilesY, Int, tilesY)                                                                    \
    X(SpriteSheetModule, AnimationType, Int, animationType)                                                      \
    X(SpriteSheetModule, RandomRow, Flag, randomRow)                                                             \
    X(SpriteSheetModule, FrameOverTimeScalar, Scalar, frameOverTime)                                             \
    X(SpriteSheetModule, StartFrameScalar, Scalar, startFrame)                                                   \
    X(SpriteSheetModule, CycleCount, CycleCount, cycleCount)                                                     \
    X(SpriteSheetModule, RowIndex, Int, rowIndex)                                                                \
    X(SpriteSheetModule, UvChannelMask, Int, uvChannelMask)                                                      \
    X(SpriteSheetModule, FlipUChance, Float, flipUChance)                                                        \
    X(SpriteSheetModule, FlipVChance, Float, flipVChance)                                                        \
    X(SpriteSheetModule, FrameOverTime, Curve, frameOverTime)                                                    \
    X(SpriteSheetModule, StartFrame, Curve, startFrame)

#define PARTICLE_TRAIL_MEMBERS(X)                                                                                \
    X(ParticleTrailModule, Enabled, Flag, enabled)                                                               \
    X(ParticleTrailModule, TrailRatio, Float, trailRatio)                                                        \
    X(ParticleTrailModule, TrailLifetimeScalar, Scalar, trailLifetime)                                           \
    X(ParticleTrailModule, MinPointDistance, Float, minPointDistance)                                            \
    X(ParticleTrailModule, TextureMode, Truncated, textureMode)                                                  \
    X(ParticleTrailModule, WorldSpace, Flag, worldSpace)                                                         \
    X(ParticleTrailModule, DieWithParticle, Flag, dieWithParticle)                                               \
    X(ParticleTrailModule, WidthFromSize, Flag, widthFromSize)                                                   \
    X(ParticleTrailModule, LifetimeFromSize, Flag, lifetimeFromSize)                                             \
    X(ParticleTrailModule, ColorFromParticle, Flag, colorFromParticle)                                           \
    X(ParticleTrailModule, ColorOverLifetime, Gradient, colorOverLifetime)                                       \
    X(ParticleTrailModule, WidthOverTrailScalar, Scalar, widthOverTrail)                                         \
    X(ParticleTrailModule, ColorOverTrail, Gradient, colorOverTrail)                                             \
    X(ParticleTrailModule, TrailLifetime, Curve, trailLifetime)                                                  \
    X(ParticleTrailModule, WidthOverTrail, Curve, widthOverTrail)

// The colliders are indexed members, and the child list has members of its own.
#define PARTICLE_TRIGGER_CHILD_MEMBERS(X)                                                                        \
    X(TriggerVolumeModule, Enabled, Flag, enabled)                                                               \
    X(TriggerVolumeModule, InsideAction, Int, insideAction)                                                      \
    X(TriggerVolumeModule, OutsideAction, Int, outsideAction)                                                    \
    X(TriggerVolumeModule, EnterAction, Int, enterAction)                                                        \
    X(TriggerVolumeModule, ExitAction, Int, exitAction)                                                          \
    X(TriggerVolumeModule, RadiusScale, Float, radiusScale)                                                      \
    X(ChildEmitterModule, Enabled, Flag, enabled)

// Joins the lists in one fixed order. A new list must be added here, or its members reach no
// expansion at all. The order may change as long as names and functions are still expanded from
// this same macro, since they are paired by position. Inside these macros a // comment would
// swallow the rest of the list, because the continued lines are joined before comments are
// removed.
#define PARTICLE_MODULE_MEMBERS(X)                                                                               \
    PARTICLE_PLAYBACK_MEMBERS(X)                                                                                 \
    PARTICLE_SPAWN_VALUES_MEMBERS(X)                                                                             \
    PARTICLE_SHAPE_MEMBERS(X)                                                                                    \
    PARTICLE_SPAWN_RATE_MEMBERS(X)                                                                               \
    PARTICLE_SIZE_BY_AGE_MEMBERS(X)                                                                              \
    PARTICLE_SIZE_FROM_SPEED_MEMBERS(X)                                                                          \
    PARTICLE_SPIN_BY_AGE_MEMBERS(X)                                                                              \
    PARTICLE_SPIN_FROM_SPEED_MEMBERS(X)                                                                          \
    PARTICLE_COLOR_MEMBERS(X)                                                                                    \
    PARTICLE_VELOCITY_MEMBERS(X)                                                                                 \
    PARTICLE_TURBULENCE_MEMBERS(X)                                                                               \
    PARTICLE_COLLISION_MEMBERS(X)                                                                                \
    PARTICLE_LIGHT_MEMBERS(X)                                                                                    \
    PARTICLE_SPRITE_SHEET_MEMBERS(X)                                                                             \
    PARTICLE_TRAIL_MEMBERS(X)                                                                                    \
    PARTICLE_TRIGGER_CHILD_MEMBERS(X)

// Each enumerator is spelled exactly as in the lists, because the table macro pastes the third
// argument after ParticleMemberShape::. The same word also completes the names of the
// ParticleMember template and of the two entry macros, so a new shape needs all four. A table
// reader switches on this value to choose the signature for the untyped functions.
enum class ParticleMemberShape : uint8_t
{
    // Both directions use a byte instead of a C++ bool, so the setter accepts any byte value and
    // reduces it to a flag before storing.
    Flag,
    // Used for modes, masks and limits alike. The setter applies no range of its own, so the field
    // holds what the script passed.
    Int,
    // NaN and infinities are stored like any other float; nothing is clamped on the way in or out.
    Float,
    // The field is a ParticleCurve, not a float, so code that goes through the storage address
    // must treat it as a curve.
    Scalar,
    // Crosses by pointer to a 32-byte record. Getting one raises for a missing system instead of
    // answering zero, and a null record pointer leaves both sides unchanged.
    Curve,
    // Works like Curve, but with a 56-byte record that carries two gradient references and two
    // colours.
    Gradient,
    // Crosses by pointer, so the caller supplies the storage. A null source stores nothing.
    Vector,
    // Runs the same code as Vector. It is a separate value so that a table reader casts to the
    // two-component signature.
    Pair,
    // Getter and setter exchange object pointers while the field holds an InstanceId, so a raw
    // look at the storage sees an id.
    Object,
    // Reads exactly as Object does. Storing the id that is already there keeps the resolved mesh.
    MeshSource,
    // The getter pins values outside the integer range and answers 0 for NaN, so a float of 1e10
    // reads as 2147483647.
    CycleCount,
    // The conversion happens on the way in, so the fraction is lost when stored and cannot be read
    // back.
    Truncated,
    // The field is the same as for Flag; only the getter's return type is wider, and a cast to the
    // Flag signature would be wrong.
    FlagAsInt,
    // Has no setter in the table or among the registered entries, so readers must allow for null
    // there.
    CountGetter,
    // Shares the signatures of Flag, but the setter reaches beyond the system it is called on, so
    // a test of it can change other systems in the hierarchy.
    AutoPlay,
};

// One member of the lists above as the table test walks it: its functions
// (plain, not the raise-catching thunks), typed by the shape:
//   Flag, AutoPlay:     uint8_t get(ScriptObject*),  void set(ScriptObject*, uint8_t)
//   Int, CountGetter:   int32_t get(ScriptObject*),  void set(ScriptObject*, int32_t) (none for CountGetter)
//   Float, Scalar:      float get(ScriptObject*),    void set(ScriptObject*, float)
//   Curve:              void get(ScriptObject*, ScriptParticleCurve*),    void set(ScriptObject*, const ScriptParticleCurve*)
//   Gradient:           void get(ScriptObject*, ScriptParticleGradient*), void set(ScriptObject*, const ScriptParticleGradient*)
//   Vector:             void get(ScriptObject*, Vector3*), void set(ScriptObject*, const Vector3*)
//   Pair:               void get(ScriptObject*, Vector2*), void set(ScriptObject*, const Vector2*)
//   Object, MeshSource: ScriptObject* get(ScriptObject*), void set(ScriptObject*, ScriptObject*)
//   CycleCount:         int32_t get(ScriptObject*),  void set(ScriptObject*, int32_t)
//   Truncated:          int32_t get(ScriptObject*),  void set(ScriptObject*, float)
//   FlagAsInt:          int32_t get(ScriptObject*),  void set(ScriptObject*, uint8_t)
// field gives the member's storage in a live system (null when the system
// lacks the module).
struct ParticleModuleMemberInfo
{
    // The full registered name, such as "GannetCore.SpawnRateModule::GetBurstCount". It points to
    // a string literal, so nobody owns or frees it.
    const char* getterName;
    // Null exactly when setter is null, which is the case for CountGetter members.
    const char* setterName;
    // Must be read before either function is called, as it is the only record of their types.
    ParticleMemberShape shape;
    // Cast this back to the signature listed for the shape before calling it; calling through any
    // other function type is undefined.
    const void* getter;
    // Test for null first. Here too the shape gives the argument type, which may differ from what
    // the getter returns: a Truncated member takes a float and returns an int32_t.
    const void* setter;
    // Gives direct access to the storage, so a test can compare what a setter stored with what the
    // getter answers. The pointer has the field's own type, not the crossing type: it is a bool
    // for FlagAsInt and a float for CycleCount. Members sharing a field, such as StartSpeed and
    // StartSpeedScalar, return the same address.
    void* (*field)(ParticleSystem& system);
};

// Declared without a bound, so sizeof cannot be used on it outside the source file that defines
// it; use the count below.
extern const ParticleModuleMemberInfo kParticleModuleMembers[];
// Computed from the table itself, so it follows the lists without being edited.
extern const uint32_t kParticleModuleMemberCount;

// The registration names and thunks of every module member, the bursts, the
// indexed slots and the child list, ending in a null name.
extern const char* const kParticleModuleMemberNames[];
// Entry i is the function for name i. Walk both arrays with one index and let the null name stop
// the walk.
extern const void* const kParticleModuleMemberFunctions[];

// The members outside the lists.
int32_t SpawnRateModuleGetBursts(ScriptObject* system, ScriptObject* bursts);
// Replaces the whole set of bursts, not single entries: afterwards the count is the number taken
// from the array. Unlike the getter, which answers 0, it raises when the system is missing.
void SpawnRateModuleSetBursts(ScriptObject* system, ScriptObject* bursts, int32_t size);
// Slots 0..5; an index outside is clamped into them.
ScriptObject* ParticleCollisionModuleGetPlane(ScriptObject* system, int32_t index);
// Keeps the plane as an id and then marks the system's procedural state invalid, which setting a
// collider does not do.
void ParticleCollisionModuleSetPlane(ScriptObject* system, int32_t index, ScriptObject* plane);
// An index past the end returns the last slot's object instead of failing, so a script cannot find
// the number of slots by probing.
ScriptObject* TriggerVolumeModuleGetCollider(ScriptObject* system, int32_t index);
// Waits for the particle jobs before storing, as setting a plane does, but leaves the procedural
// state as it is.
void TriggerVolumeModuleSetCollider(ScriptObject* system, int32_t index, ScriptObject* collider);

// Answers 0 without raising for a missing system or module, so a loop over the children simply
// does not run.
int32_t ChildEmitterModuleGetChildCount(ScriptObject* system);
// For the three typed setters the index is handed to the module together with the type and does
// not pass the range check of the functions ending in At.
void ChildEmitterModuleSetBirthChild(ScriptObject* system, int32_t index, ScriptObject* child);
// Differs from the birth setter only in the type constant it passes on.
void ChildEmitterModuleSetCollisionChild(ScriptObject* system, int32_t index, ScriptObject* child);
void ChildEmitterModuleSetDeathChild(ScriptObject* system, int32_t index, ScriptObject* child);
// Asks the module for the child by type and index and turns the id it answers into an object. It
// raises when the system or the module is missing.
ScriptObject* ChildEmitterModuleGetBirthChild(ScriptObject* system, int32_t index);
ScriptObject* ChildEmitterModuleGetCollisionChild(ScriptObject* system, int32_t index);
ScriptObject* ChildEmitterModuleGetDeathChild(ScriptObject* system, int32_t index);
// The child must be a live system. It is checked first, and a failure raises the text for a
// missing other system before the receiving system is looked at.
void ChildEmitterModuleAddChild(ScriptObject* system, ScriptObject* child, int32_t type, int32_t inherit);
// Valid indices run from 0 to the child count minus 1, as for all functions ending in At. A script
// that removes several entries must ask for the count again, since it may have changed.
void ChildEmitterModuleRemoveChildAt(ScriptObject* system, int32_t index);
// Changes only the system reference of the entry; its type and inherit values stay as they were.
void ChildEmitterModuleSetChildSystemAt(ScriptObject* system, int32_t index, ScriptObject* child);
// The index is checked, while the type is stored as the script gave it.
void ChildEmitterModuleSetChildTypeAt(ScriptObject* system, int32_t index, int32_t type);
// Also stores its value as given and leaves the entry's system and type alone.
void ChildEmitterModuleSetChildInheritAt(ScriptObject* system, int32_t index, int32_t inherit);
// Returns the object found from the entry's id, and raises for a bad index instead of returning
// null.
ScriptObject* ChildEmitterModuleGetChildSystemAt(ScriptObject* system, int32_t index);
// Returns the stored integer directly, so it matches what the type setter last wrote.
int32_t ChildEmitterModuleGetChildTypeAt(ScriptObject* system, int32_t index);
int32_t ChildEmitterModuleGetChildInheritAt(ScriptObject* system, int32_t index);

// The texts of the child list's exceptions.
extern const char kParticleOtherSystemMissingText[];
// Formatted with the index and the largest valid index.
extern const char kParticleChildIndexOutOfRangeText[];
