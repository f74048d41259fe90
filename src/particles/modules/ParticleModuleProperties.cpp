// The animated properties of every module kind: one table per kind, in index
// order, and the accessors that serve them.

#include "particles/modules/ColorByAgeModule.h"
#include "particles/modules/ColorFromSpeedModule.h"
#include "particles/modules/EmitterShapeModule.h"
#include "particles/modules/EmitterVelocityModule.h"
#include "particles/modules/ForceByAgeModule.h"
#include "particles/modules/ParticleCollisionModule.h"
#include "particles/modules/ParticleLightModule.h"
#include "particles/modules/ParticlePropertyTable.h"
#include "particles/modules/ParticleTrailModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/SizeByAgeModule.h"
#include "particles/modules/SizeFromSpeedModule.h"
#include "particles/modules/SpawnRateModule.h"
#include "particles/modules/SpawnValuesModule.h"
#include "particles/modules/SpeedLimitModule.h"
#include "particles/modules/SpinByAgeModule.h"
#include "particles/modules/SpinFromSpeedModule.h"
#include "particles/modules/SpriteSheetModule.h"
#include "particles/modules/TriggerVolumeModule.h"
#include "particles/modules/TurbulenceModule.h"
#include "particles/modules/VelocityByAgeModule.h"
#include "particles/modules/WindForceModule.h"

#include <cstddef>
#include <iterator>

namespace
{

using Kind = ParticlePropertyKind;

// One function is instantiated per pointer to member, and its address is what a row stores.
// Pointers to members of different classes have different types and could not share one table
// column; these function pointers all have the same type, whatever module or member they reach.
template <auto Member> constexpr ParticlePropertyMember kMember = &ParticlePropertyMemberOf<Member>;

// A member of a member: the colours of a module's gradient.
template <auto Outer, auto Inner> void* NestedMemberOf(void* module)
{
    using Module = typename ParticlePropertyMemberClass<decltype(Outer)>::Type;
    // The untyped pointer must address an object of the class that Outer belongs to, since the
    // cast checks nothing. That class is derived from Outer itself, so a row cannot name one class
    // for the cast and another for the member. The result points into the module and is good only
    // as long as the module is.
    return &((static_cast<Module*>(module)->*Outer).*Inner);
}
// Reaches the min colour as a whole; the channel comes from the row's offset. For
// "ColorByAgeModule.color.minColor.g" the function yields the address of color.minColor, and
// kGreen then selects the byte inside it. The four channel rows of one colour therefore share one
// function.
template <auto Outer>
constexpr ParticlePropertyMember kMinColor = &NestedMemberOf<Outer, &ParticleGradient::minColor>;
// The max colour needs a function of its own: a row carries an offset inside the colour but
// nothing that tells the two colours of a gradient apart.
template <auto Outer>
constexpr ParticlePropertyMember kMaxColor = &NestedMemberOf<Outer, &ParticleGradient::maxColor>;

// Byte offsets inside a colour, taken from the struct rather than written as 0 to 3, so the rows
// still hit the right channel if the order of the channels in PackedColor changes.
constexpr uint32_t kRed = offsetof(PackedColor, r), kGreen = offsetof(PackedColor, g),
                   kBlue = offsetof(PackedColor, b), kAlpha = offsetof(PackedColor, a);
// The ends of a speed range kept in a Vector2: x is the low end and y the high one.
constexpr uint32_t kLow = offsetof(Vector2, x), kHigh = offsetof(Vector2, y);

// The channels of the min colour, then those of the max colour, in memory order.
// clang-format off
#define GANNET_GRADIENT_COLOR_PROPERTIES(module, name)                                                       \
    {#module "." #name ".minColor.r", Kind::Byte, kRed, kMinColor<&module::name>},                           \
    {#module "." #name ".minColor.g", Kind::Byte, kGreen, kMinColor<&module::name>},                         \
    {#module "." #name ".minColor.b", Kind::Byte, kBlue, kMinColor<&module::name>},                          \
    {#module "." #name ".minColor.a", Kind::Byte, kAlpha, kMinColor<&module::name>},                         \
    {#module "." #name ".maxColor.r", Kind::Byte, kRed, kMaxColor<&module::name>},                           \
    {#module "." #name ".maxColor.g", Kind::Byte, kGreen, kMaxColor<&module::name>},                         \
    {#module "." #name ".maxColor.b", Kind::Byte, kBlue, kMaxColor<&module::name>},                          \
    {#module "." #name ".maxColor.a", Kind::Byte, kAlpha, kMaxColor<&module::name>}
// clang-format on

// The first three live in the playback module and are served from here.
const ParticlePropertyField kSpawnValuesProperties[] = {
    {"PlaybackModule.looping", Kind::Bool, 0, kMember<&PlaybackModule::looping>, true},
    {"PlaybackModule.simulationSpeed", Kind::Float, 0, kMember<&PlaybackModule::simulationSpeed>, true},
    {"PlaybackModule.startDelay.scalar", Kind::CurveScalar, 0, kMember<&PlaybackModule::startDelay>, true},
    {"SpawnValuesModule.startLifetime.scalar", Kind::CurveScalar, 0,
     kMember<&SpawnValuesModule::startLifetime>},
    {"SpawnValuesModule.startSpeed.scalar", Kind::CurveScalar, 0, kMember<&SpawnValuesModule::startSpeed>},
    {"SpawnValuesModule.startSizeX.scalar", Kind::CurveScalar, 0, kMember<&SpawnValuesModule::startSizeX>},
    {"SpawnValuesModule.startSizeY.scalar", Kind::CurveScalar, 0, kMember<&SpawnValuesModule::startSizeY>},
    {"SpawnValuesModule.startSizeZ.scalar", Kind::CurveScalar, 0, kMember<&SpawnValuesModule::startSizeZ>},
    {"SpawnValuesModule.startRotationX.scalar", Kind::CurveScalar, 0,
     kMember<&SpawnValuesModule::startRotationX>},
    {"SpawnValuesModule.startRotationY.scalar", Kind::CurveScalar, 0,
     kMember<&SpawnValuesModule::startRotationY>},
    {"SpawnValuesModule.startRotationZ.scalar", Kind::CurveScalar, 0,
     kMember<&SpawnValuesModule::startRotationZ>},
    GANNET_GRADIENT_COLOR_PROPERTIES(SpawnValuesModule, startColor),
    {"SpawnValuesModule.rotationFlipChance", Kind::Float, 0, kMember<&SpawnValuesModule::rotationFlipChance>},
    {"SpawnValuesModule.gravityMultiplier.scalar", Kind::CurveScalar, 0,
     kMember<&SpawnValuesModule::gravityMultiplier>},
};

// The four slots of an array member, as rows i = 0..3.
// clang-format off
#define GANNET_BURST_PROPERTIES(name, kind)                                                                  \
    {"SpawnRateModule." #name "[0]", kind, 0, kMember<&SpawnRateModule::name>},                              \
    {"SpawnRateModule." #name "[1]", kind, 4, kMember<&SpawnRateModule::name>},                              \
    {"SpawnRateModule." #name "[2]", kind, 8, kMember<&SpawnRateModule::name>},                              \
    {"SpawnRateModule." #name "[3]", kind, 12, kMember<&SpawnRateModule::name>}
// clang-format on

const ParticlePropertyField kSpawnRateProperties[] = {
    {"SpawnRateModule.rateOverTime.scalar", Kind::CurveScalar, 0, kMember<&SpawnRateModule::rateOverTime>},
    {"SpawnRateModule.rateOverDistance.scalar", Kind::CurveScalar, 0,
     kMember<&SpawnRateModule::rateOverDistance>},
    GANNET_BURST_PROPERTIES(burstMinCount, Kind::Int),
    GANNET_BURST_PROPERTIES(burstMaxCount, Kind::Int),
    GANNET_BURST_PROPERTIES(burstTime, Kind::Float),
    {"SpawnRateModule.burstCount", Kind::BurstCount, 0, kMember<&SpawnRateModule::burstCount>},
};

#undef GANNET_BURST_PROPERTIES

// A row's place is its property index, so sizeFactorY is 1; inserting or reordering rows renumbers
// those after them. The rows hand out the whole curve, not the address of its scalar, because a
// new scalar must also rebuild the curve's fast forms, as SetScalar does in ClampCurveScalar. The
// last field, true in the playback rows above, is left at its default here and in the tables
// below.
const ParticlePropertyField kSizeByAgeProperties[] = {
    {"SizeByAgeModule.sizeFactorX.scalar", Kind::CurveScalar, 0, kMember<&SizeByAgeModule::sizeFactorX>},
    {"SizeByAgeModule.sizeFactorY.scalar", Kind::CurveScalar, 0, kMember<&SizeByAgeModule::sizeFactorY>},
    {"SizeByAgeModule.sizeFactorZ.scalar", Kind::CurveScalar, 0, kMember<&SizeByAgeModule::sizeFactorZ>},
};

// The x, y and z names recur in the velocity and force tables; the class name in front keeps the
// paths apart.
const ParticlePropertyField kSpinByAgeProperties[] = {
    {"SpinByAgeModule.x.scalar", Kind::CurveScalar, 0, kMember<&SpinByAgeModule::x>},
    {"SpinByAgeModule.y.scalar", Kind::CurveScalar, 0, kMember<&SpinByAgeModule::y>},
    {"SpinByAgeModule.z.scalar", Kind::CurveScalar, 0, kMember<&SpinByAgeModule::z>},
};

// The one macro line expands to eight rows: indices 0 to 3 are the min colour's r, g, b and a, 4
// to 7 those of the max colour. So maxColor.g is index 5.
const ParticlePropertyField kColorByAgeProperties[] = {
    GANNET_GRADIENT_COLOR_PROPERTIES(ColorByAgeModule, color),
};

// Laid out like the spin table: index 0 is x, 1 is y and 2 is z, each a whole curve.
const ParticlePropertyField kVelocityByAgeProperties[] = {
    {"VelocityByAgeModule.x.scalar", Kind::CurveScalar, 0, kMember<&VelocityByAgeModule::x>},
    {"VelocityByAgeModule.y.scalar", Kind::CurveScalar, 0, kMember<&VelocityByAgeModule::y>},
    {"VelocityByAgeModule.z.scalar", Kind::CurveScalar, 0, kMember<&VelocityByAgeModule::z>},
};

// The path says multiplier while the member is called curve. The path is a plain string that is
// not derived from the member, so renaming the member leaves the path as it is, and the two must
// be matched by hand.
const ParticlePropertyField kEmitterVelocityProperties[] = {
    {"EmitterVelocityModule.multiplier.scalar", Kind::CurveScalar, 0, kMember<&EmitterVelocityModule::curve>},
};

// The switch follows the three curves as index 3 and has its own kind, since a bool must not be
// read or written as a curve.
const ParticlePropertyField kForceByAgeProperties[] = {
    {"ForceByAgeModule.x.scalar", Kind::CurveScalar, 0, kMember<&ForceByAgeModule::x>},
    {"ForceByAgeModule.y.scalar", Kind::CurveScalar, 0, kMember<&ForceByAgeModule::y>},
    {"ForceByAgeModule.z.scalar", Kind::CurveScalar, 0, kMember<&ForceByAgeModule::z>},
    {"ForceByAgeModule.randomizePerStep", Kind::Bool, 0, kMember<&ForceByAgeModule::randomizePerStep>},
};

// Here the multiplier is a plain float, so the path has no ".scalar" ending and the kind is Float,
// unlike the emitter velocity's multiplier, which is a curve.
const ParticlePropertyField kWindForceProperties[] = {
    {"WindForceModule.multiplier", Kind::Float, 0, kMember<&WindForceModule::multiplier>},
};

// The octave count, the noise dimension and the two switches are not animated.
const ParticlePropertyField kTurbulenceProperties[] = {
    {"TurbulenceModule.strengthX.scalar", Kind::CurveScalar, 0, kMember<&TurbulenceModule::strengthX>},
    {"TurbulenceModule.strengthY.scalar", Kind::CurveScalar, 0, kMember<&TurbulenceModule::strengthY>},
    {"TurbulenceModule.strengthZ.scalar", Kind::CurveScalar, 0, kMember<&TurbulenceModule::strengthZ>},
    {"TurbulenceModule.frequency", Kind::Float, 0, kMember<&TurbulenceModule::frequency>},
    {"TurbulenceModule.divideByFrequency", Kind::Bool, 0, kMember<&TurbulenceModule::divideByFrequency>},
    {"TurbulenceModule.octaveAmplitudeFactor", Kind::Float, 0,
     kMember<&TurbulenceModule::octaveAmplitudeFactor>},
    {"TurbulenceModule.octaveFrequencyFactor", Kind::Float, 0,
     kMember<&TurbulenceModule::octaveFrequencyFactor>},
    {"TurbulenceModule.scrollSpeed.scalar", Kind::CurveScalar, 0, kMember<&TurbulenceModule::scrollSpeed>},
    {"TurbulenceModule.remapCurveX.scalar", Kind::CurveScalar, 0, kMember<&TurbulenceModule::remapCurveX>},
    {"TurbulenceModule.remapCurveY.scalar", Kind::CurveScalar, 0, kMember<&TurbulenceModule::remapCurveY>},
    {"TurbulenceModule.remapCurveZ.scalar", Kind::CurveScalar, 0, kMember<&TurbulenceModule::remapCurveZ>},
};

// The last two rows share the member speedRange and differ only in their offset, kLow or kHigh.
// Each addresses one end by itself, so a change to one row's value says nothing about the other
// end.
const ParticlePropertyField kSizeFromSpeedProperties[] = {
    {"SizeFromSpeedModule.sizeFactorX.scalar", Kind::CurveScalar, 0,
     kMember<&SizeFromSpeedModule::sizeFactorX>},
    {"SizeFromSpeedModule.sizeFactorY.scalar", Kind::CurveScalar, 0,
     kMember<&SizeFromSpeedModule::sizeFactorY>},
    {"SizeFromSpeedModule.sizeFactorZ.scalar", Kind::CurveScalar, 0,
     kMember<&SizeFromSpeedModule::sizeFactorZ>},
    {"SizeFromSpeedModule.speedRange.x", Kind::Float, kLow, kMember<&SizeFromSpeedModule::speedRange>},
    {"SizeFromSpeedModule.speedRange.y", Kind::Float, kHigh, kMember<&SizeFromSpeedModule::speedRange>},
};

// Same shape as the size table above: the curves are indices 0 to 2, the low end of the range is 3
// and the high end 4.
const ParticlePropertyField kSpinFromSpeedProperties[] = {
    {"SpinFromSpeedModule.x.scalar", Kind::CurveScalar, 0, kMember<&SpinFromSpeedModule::x>},
    {"SpinFromSpeedModule.y.scalar", Kind::CurveScalar, 0, kMember<&SpinFromSpeedModule::y>},
    {"SpinFromSpeedModule.z.scalar", Kind::CurveScalar, 0, kMember<&SpinFromSpeedModule::z>},
    {"SpinFromSpeedModule.speedRange.x", Kind::Float, kLow, kMember<&SpinFromSpeedModule::speedRange>},
    {"SpinFromSpeedModule.speedRange.y", Kind::Float, kHigh, kMember<&SpinFromSpeedModule::speedRange>},
};

// The gradient takes the first eight indices, so the range ends are 8 and 9 here, not 3 and 4 as
// in the other two speed tables.
const ParticlePropertyField kColorFromSpeedProperties[] = {
    GANNET_GRADIENT_COLOR_PROPERTIES(ColorFromSpeedModule, color),
    {"ColorFromSpeedModule.speedRange.x", Kind::Float, kLow, kMember<&ColorFromSpeedModule::speedRange>},
    {"ColorFromSpeedModule.speedRange.y", Kind::Float, kHigh, kMember<&ColorFromSpeedModule::speedRange>},
};

// Both rows are curves: frameOverTime is index 0 and startFrame index 1.
const ParticlePropertyField kSpriteSheetProperties[] = {
    {"SpriteSheetModule.frameOverTime.scalar", Kind::CurveScalar, 0,
     kMember<&SpriteSheetModule::frameOverTime>},
    {"SpriteSheetModule.startFrame.scalar", Kind::CurveScalar, 0, kMember<&SpriteSheetModule::startFrame>},
};

// dampen is a Float here but a CurveScalar in the collision table. The kind has to follow the type
// of the member it is paired with; equal names in two modules do not make equal kinds.
const ParticlePropertyField kSpeedLimitProperties[] = {
    {"SpeedLimitModule.limitX.scalar", Kind::CurveScalar, 0, kMember<&SpeedLimitModule::limitX>},
    {"SpeedLimitModule.limitY.scalar", Kind::CurveScalar, 0, kMember<&SpeedLimitModule::limitY>},
    {"SpeedLimitModule.limitZ.scalar", Kind::CurveScalar, 0, kMember<&SpeedLimitModule::limitZ>},
    {"SpeedLimitModule.speedLimit.scalar", Kind::CurveScalar, 0, kMember<&SpeedLimitModule::speedLimit>},
    {"SpeedLimitModule.dampen", Kind::Float, 0, kMember<&SpeedLimitModule::dampen>},
};

// The two switches have different kinds: includeDynamicColliders is FlagAsFloat and
// acceptInitialOverlaps is Bool. Copying one row to make the other would change how the value is
// handled. The first three rows are curves, while the kill speeds and the radius scale are plain
// floats.
const ParticlePropertyField kCollisionProperties[] = {
    {"ParticleCollisionModule.dampen.scalar", Kind::CurveScalar, 0,
     kMember<&ParticleCollisionModule::dampen>},
    {"ParticleCollisionModule.bounce.scalar", Kind::CurveScalar, 0,
     kMember<&ParticleCollisionModule::bounce>},
    {"ParticleCollisionModule.lifetimeLoss.scalar", Kind::CurveScalar, 0,
     kMember<&ParticleCollisionModule::lifetimeLoss>},
    {"ParticleCollisionModule.minKillSpeed", Kind::Float, 0, kMember<&ParticleCollisionModule::minKillSpeed>},
    {"ParticleCollisionModule.maxKillSpeed", Kind::Float, 0, kMember<&ParticleCollisionModule::maxKillSpeed>},
    {"ParticleCollisionModule.includeDynamicColliders", Kind::FlagAsFloat, 0,
     kMember<&ParticleCollisionModule::includeDynamicColliders>},
    {"ParticleCollisionModule.acceptInitialOverlaps", Kind::Bool, 0,
     kMember<&ParticleCollisionModule::acceptInitialOverlaps>},
    {"ParticleCollisionModule.radiusScale", Kind::Float, 0, kMember<&ParticleCollisionModule::radiusScale>},
};

// The paths use the member names, not the stored field names: lightFraction is stored as "ratio"
// and alphaScalesIntensity as "intensity". Changing one set does not change the other.
// templateLight and lightLimit are stored settings too but have no row, so they are not animated.
const ParticlePropertyField kLightProperties[] = {
    {"ParticleLightModule.lightFraction", Kind::Float, 0, kMember<&ParticleLightModule::lightFraction>},
    {"ParticleLightModule.randomAssignment", Kind::Bool, 0, kMember<&ParticleLightModule::randomAssignment>},
    {"ParticleLightModule.takeParticleColor", Kind::Bool, 0,
     kMember<&ParticleLightModule::takeParticleColor>},
    {"ParticleLightModule.sizeScalesRange", Kind::Bool, 0, kMember<&ParticleLightModule::sizeScalesRange>},
    {"ParticleLightModule.alphaScalesIntensity", Kind::Bool, 0,
     kMember<&ParticleLightModule::alphaScalesIntensity>},
    {"ParticleLightModule.rangeCurve.scalar", Kind::CurveScalar, 0,
     kMember<&ParticleLightModule::rangeCurve>},
    {"ParticleLightModule.intensityCurve.scalar", Kind::CurveScalar, 0,
     kMember<&ParticleLightModule::intensityCurve>},
};

// Two gradients make the indices jump: the seven single rows are 0 to 6, colorOverLifetime takes 7
// to 14, widthOverTrail is 15 and colorOverTrail takes 16 to 23. A row added before either
// gradient moves everything after it.
const ParticlePropertyField kTrailProperties[] = {
    {"ParticleTrailModule.trailRatio", Kind::Float, 0, kMember<&ParticleTrailModule::trailRatio>},
    {"ParticleTrailModule.trailLifetime.scalar", Kind::CurveScalar, 0,
     kMember<&ParticleTrailModule::trailLifetime>},
    {"ParticleTrailModule.minPointDistance", Kind::Float, 0, kMember<&ParticleTrailModule::minPointDistance>},
    {"ParticleTrailModule.dieWithParticle", Kind::Bool, 0, kMember<&ParticleTrailModule::dieWithParticle>},
    {"ParticleTrailModule.widthFromSize", Kind::Bool, 0, kMember<&ParticleTrailModule::widthFromSize>},
    {"ParticleTrailModule.lifetimeFromSize", Kind::Bool, 0, kMember<&ParticleTrailModule::lifetimeFromSize>},
    {"ParticleTrailModule.colorFromParticle", Kind::Bool, 0,
     kMember<&ParticleTrailModule::colorFromParticle>},
    GANNET_GRADIENT_COLOR_PROPERTIES(ParticleTrailModule, colorOverLifetime),
    {"ParticleTrailModule.widthOverTrail.scalar", Kind::CurveScalar, 0,
     kMember<&ParticleTrailModule::widthOverTrail>},
    GANNET_GRADIENT_COLOR_PROPERTIES(ParticleTrailModule, colorOverTrail),
};

#undef GANNET_GRADIENT_COLOR_PROPERTIES

// A table of one row is still an array, which MakeAccessor needs to deduce the length.
const ParticlePropertyField kTriggerProperties[] = {
    {"TriggerVolumeModule.radiusScale", Kind::Float, 0, kMember<&TriggerVolumeModule::radiusScale>},
};

// The only property of this module is an integer, so its kind is Int and its path has no ".scalar"
// ending.
const ParticlePropertyField kShapeProperties[] = {
    {"EmitterShapeModule.meshSection", Kind::Int, 0, kMember<&EmitterShapeModule::meshSection>},
};

// Taking the table by reference to an array lets the compiler deduce N, so a row added to a table
// is counted without another edit: three for kSizeByAgeProperties, one for kWindForceProperties. A
// bare pointer would not compile here.
template <size_t N>
ParticlePropertyAccessor MakeAccessor(ParticleModuleSlot slot, const ParticlePropertyField (&fields)[N])
{
    // The accessor is given the table's address, which stays valid because the tables have static
    // storage. It starts without a module lookup; SetParticleModuleLookup supplies one later.
    return ParticlePropertyAccessor(fields, int32_t(N), slot, nullptr);
}

using Slot = ParticleModuleSlot;
// Each entry pairs a slot with the table of the same module; nothing checks the pairing, so a
// wrong table under a slot would have its functions cast the module to the wrong class. The
// playback module has no entry, as its three properties sit in the SpawnValues table. The array is
// not const because the lookup is set on its entries, and it stands below the tables it points to.
ParticlePropertyAccessor s_Accessors[] = {
    MakeAccessor(Slot::SpawnValues, kSpawnValuesProperties),
    MakeAccessor(Slot::Shape, kShapeProperties),
    MakeAccessor(Slot::SpawnRate, kSpawnRateProperties),
    MakeAccessor(Slot::SizeByAge, kSizeByAgeProperties),
    MakeAccessor(Slot::SpinByAge, kSpinByAgeProperties),
    MakeAccessor(Slot::ColorByAge, kColorByAgeProperties),
    MakeAccessor(Slot::SpriteSheet, kSpriteSheetProperties),
    MakeAccessor(Slot::VelocityByAge, kVelocityByAgeProperties),
    MakeAccessor(Slot::EmitterVelocity, kEmitterVelocityProperties),
    MakeAccessor(Slot::ForceByAge, kForceByAgeProperties),
    MakeAccessor(Slot::WindForce, kWindForceProperties),
    MakeAccessor(Slot::SpeedLimit, kSpeedLimitProperties),
    MakeAccessor(Slot::Turbulence, kTurbulenceProperties),
    MakeAccessor(Slot::SizeFromSpeed, kSizeFromSpeedProperties),
    MakeAccessor(Slot::SpinFromSpeed, kSpinFromSpeedProperties),
    MakeAccessor(Slot::ColorFromSpeed, kColorFromSpeedProperties),
    MakeAccessor(Slot::Collision, kCollisionProperties),
    MakeAccessor(Slot::Trigger, kTriggerProperties),
    MakeAccessor(Slot::Light, kLightProperties),
    MakeAccessor(Slot::Trail, kTrailProperties),
};
// Callers get a bare pointer and have only this constant to bound their loops, so the two must
// agree. The check covers the number of entries, not their order or a slot listed twice.
static_assert(std::size(s_Accessors) == size_t(kParticlePropertyAccessorCount));

} // namespace

// The result is the first of kParticlePropertyAccessorCount accessors in the order of s_Accessors.
// The caller does not own them.
const ParticlePropertyAccessor* GetParticlePropertyAccessors()
{
    // The same address on each call, so a caller may keep it; a lookup set later shows through it
    // as well.
    return s_Accessors;
}

// Gives one lookup to all the accessors and replaces the one before. It has to run after static
// initialisation, since building the entries leaves them without a lookup, and nothing here locks
// against a thread that is using the accessors.
void SetParticleModuleLookup(ParticleModuleLookup lookup)
{
    // The reference matters: a loop over copies would set the lookup on temporaries and leave the
    // table unchanged.
    for (ParticlePropertyAccessor& accessor : s_Accessors)
        accessor.SetLookup(lookup);
}
