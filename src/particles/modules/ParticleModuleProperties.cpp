// The animated properties of every module kind: one table per kind, in index
// order, and the accessors that serve them. A kind whose members are not here
// yet has an empty table; its module fills the table in place.

#include "particles/modules/ColorByAgeModule.h"
#include "particles/modules/ColorFromSpeedModule.h"
#include "particles/modules/EmitterShapeModule.h"
#include "particles/modules/EmitterVelocityModule.h"
#include "particles/modules/ForceByAgeModule.h"
#include "particles/modules/ParticlePropertyTable.h"
#include "particles/modules/SizeByAgeModule.h"
#include "particles/modules/SizeFromSpeedModule.h"
#include "particles/modules/SpinByAgeModule.h"
#include "particles/modules/SpinFromSpeedModule.h"
#include "particles/modules/TriggerVolumeModule.h"
#include "particles/modules/VelocityByAgeModule.h"
#include "particles/modules/WindForceModule.h"

#include <cstddef>
#include <iterator>

namespace
{

using Kind = ParticlePropertyKind;

template <auto Member> constexpr ParticlePropertyMember kMember = &ParticlePropertyMemberOf<Member>;

// A member of a member: the colours of a module's gradient.
template <auto Outer, auto Inner> void* NestedMemberOf(void* module)
{
    using Module = typename ParticlePropertyMemberClass<decltype(Outer)>::Type;
    return &((static_cast<Module*>(module)->*Outer).*Inner);
}
template <auto Outer> constexpr ParticlePropertyMember kMinColor = &NestedMemberOf<Outer, &ParticleGradient::minColor>;
template <auto Outer> constexpr ParticlePropertyMember kMaxColor = &NestedMemberOf<Outer, &ParticleGradient::maxColor>;

constexpr uint32_t kRed = offsetof(PackedColor, r), kGreen = offsetof(PackedColor, g),
                   kBlue = offsetof(PackedColor, b), kAlpha = offsetof(PackedColor, a);
constexpr uint32_t kLow = offsetof(Vector2, x), kHigh = offsetof(Vector2, y);

const ParticlePropertyField kSizeByAgeProperties[] = {
    {"SizeByAgeModule.sizeFactorX.scalar", Kind::CurveScalar, 0, kMember<&SizeByAgeModule::sizeFactorX>},
    {"SizeByAgeModule.sizeFactorY.scalar", Kind::CurveScalar, 0, kMember<&SizeByAgeModule::sizeFactorY>},
    {"SizeByAgeModule.sizeFactorZ.scalar", Kind::CurveScalar, 0, kMember<&SizeByAgeModule::sizeFactorZ>},
};

const ParticlePropertyField kSpinByAgeProperties[] = {
    {"SpinByAgeModule.x.scalar", Kind::CurveScalar, 0, kMember<&SpinByAgeModule::x>},
    {"SpinByAgeModule.y.scalar", Kind::CurveScalar, 0, kMember<&SpinByAgeModule::y>},
    {"SpinByAgeModule.z.scalar", Kind::CurveScalar, 0, kMember<&SpinByAgeModule::z>},
};

// The channels of the min colour, then those of the max colour, in memory order.
#define GANNET_GRADIENT_COLOR_PROPERTIES(module, name)                                                         \
    {#module "." #name ".minColor.r", Kind::Byte, kRed, kMinColor<&module::name>},                           \
        {#module "." #name ".minColor.g", Kind::Byte, kGreen, kMinColor<&module::name>},                     \
        {#module "." #name ".minColor.b", Kind::Byte, kBlue, kMinColor<&module::name>},                      \
        {#module "." #name ".minColor.a", Kind::Byte, kAlpha, kMinColor<&module::name>},                     \
        {#module "." #name ".maxColor.r", Kind::Byte, kRed, kMaxColor<&module::name>},                       \
        {#module "." #name ".maxColor.g", Kind::Byte, kGreen, kMaxColor<&module::name>},                     \
        {#module "." #name ".maxColor.b", Kind::Byte, kBlue, kMaxColor<&module::name>},                      \
        {#module "." #name ".maxColor.a", Kind::Byte, kAlpha, kMaxColor<&module::name>}

const ParticlePropertyField kColorByAgeProperties[] = {
    GANNET_GRADIENT_COLOR_PROPERTIES(ColorByAgeModule, color),
};

const ParticlePropertyField kVelocityByAgeProperties[] = {
    {"VelocityByAgeModule.x.scalar", Kind::CurveScalar, 0, kMember<&VelocityByAgeModule::x>},
    {"VelocityByAgeModule.y.scalar", Kind::CurveScalar, 0, kMember<&VelocityByAgeModule::y>},
    {"VelocityByAgeModule.z.scalar", Kind::CurveScalar, 0, kMember<&VelocityByAgeModule::z>},
};

const ParticlePropertyField kEmitterVelocityProperties[] = {
    {"EmitterVelocityModule.multiplier.scalar", Kind::CurveScalar, 0, kMember<&EmitterVelocityModule::curve>},
};

const ParticlePropertyField kForceByAgeProperties[] = {
    {"ForceByAgeModule.x.scalar", Kind::CurveScalar, 0, kMember<&ForceByAgeModule::x>},
    {"ForceByAgeModule.y.scalar", Kind::CurveScalar, 0, kMember<&ForceByAgeModule::y>},
    {"ForceByAgeModule.z.scalar", Kind::CurveScalar, 0, kMember<&ForceByAgeModule::z>},
    {"ForceByAgeModule.randomizePerStep", Kind::Bool, 0, kMember<&ForceByAgeModule::randomizePerStep>},
};

const ParticlePropertyField kWindForceProperties[] = {
    {"WindForceModule.multiplier", Kind::Float, 0, kMember<&WindForceModule::multiplier>},
};

const ParticlePropertyField kSizeFromSpeedProperties[] = {
    {"SizeFromSpeedModule.sizeFactorX.scalar", Kind::CurveScalar, 0, kMember<&SizeFromSpeedModule::sizeFactorX>},
    {"SizeFromSpeedModule.sizeFactorY.scalar", Kind::CurveScalar, 0, kMember<&SizeFromSpeedModule::sizeFactorY>},
    {"SizeFromSpeedModule.sizeFactorZ.scalar", Kind::CurveScalar, 0, kMember<&SizeFromSpeedModule::sizeFactorZ>},
    {"SizeFromSpeedModule.speedRange.x", Kind::Float, kLow, kMember<&SizeFromSpeedModule::speedRange>},
    {"SizeFromSpeedModule.speedRange.y", Kind::Float, kHigh, kMember<&SizeFromSpeedModule::speedRange>},
};

const ParticlePropertyField kSpinFromSpeedProperties[] = {
    {"SpinFromSpeedModule.x.scalar", Kind::CurveScalar, 0, kMember<&SpinFromSpeedModule::x>},
    {"SpinFromSpeedModule.y.scalar", Kind::CurveScalar, 0, kMember<&SpinFromSpeedModule::y>},
    {"SpinFromSpeedModule.z.scalar", Kind::CurveScalar, 0, kMember<&SpinFromSpeedModule::z>},
    {"SpinFromSpeedModule.speedRange.x", Kind::Float, kLow, kMember<&SpinFromSpeedModule::speedRange>},
    {"SpinFromSpeedModule.speedRange.y", Kind::Float, kHigh, kMember<&SpinFromSpeedModule::speedRange>},
};

const ParticlePropertyField kColorFromSpeedProperties[] = {
    GANNET_GRADIENT_COLOR_PROPERTIES(ColorFromSpeedModule, color),
    {"ColorFromSpeedModule.speedRange.x", Kind::Float, kLow, kMember<&ColorFromSpeedModule::speedRange>},
    {"ColorFromSpeedModule.speedRange.y", Kind::Float, kHigh, kMember<&ColorFromSpeedModule::speedRange>},
};

#undef GANNET_GRADIENT_COLOR_PROPERTIES

const ParticlePropertyField kTriggerProperties[] = {
    {"TriggerVolumeModule.radiusScale", Kind::Float, 0, kMember<&TriggerVolumeModule::radiusScale>},
};

const ParticlePropertyField kShapeProperties[] = {
    {"EmitterShapeModule.meshSection", Kind::Int, 0, kMember<&EmitterShapeModule::meshSection>},
};

template <size_t N>
ParticlePropertyAccessor MakeAccessor(ParticleModuleSlot slot, const ParticlePropertyField (&fields)[N])
{
    return ParticlePropertyAccessor(fields, int32_t(N), slot, nullptr);
}
ParticlePropertyAccessor Empty(ParticleModuleSlot slot)
{
    return ParticlePropertyAccessor(nullptr, 0, slot, nullptr);
}

using Slot = ParticleModuleSlot;
ParticlePropertyAccessor s_Accessors[] = {
    Empty(Slot::SpawnValues),
    MakeAccessor(Slot::Shape, kShapeProperties),
    Empty(Slot::SpawnRate),
    MakeAccessor(Slot::SizeByAge, kSizeByAgeProperties),
    MakeAccessor(Slot::SpinByAge, kSpinByAgeProperties),
    MakeAccessor(Slot::ColorByAge, kColorByAgeProperties),
    Empty(Slot::SpriteSheet),
    MakeAccessor(Slot::VelocityByAge, kVelocityByAgeProperties),
    MakeAccessor(Slot::EmitterVelocity, kEmitterVelocityProperties),
    MakeAccessor(Slot::ForceByAge, kForceByAgeProperties),
    MakeAccessor(Slot::WindForce, kWindForceProperties),
    Empty(Slot::SpeedLimit),
    Empty(Slot::Turbulence),
    MakeAccessor(Slot::SizeFromSpeed, kSizeFromSpeedProperties),
    MakeAccessor(Slot::SpinFromSpeed, kSpinFromSpeedProperties),
    MakeAccessor(Slot::ColorFromSpeed, kColorFromSpeedProperties),
    Empty(Slot::Collision),
    MakeAccessor(Slot::Trigger, kTriggerProperties),
    Empty(Slot::Light),
    Empty(Slot::Trail),
};
static_assert(std::size(s_Accessors) == size_t(kParticlePropertyAccessorCount));

} // namespace

const ParticlePropertyAccessor* GetParticlePropertyAccessors()
{
    return s_Accessors;
}

void SetParticleModuleLookup(ParticleModuleLookup lookup)
{
    for (ParticlePropertyAccessor& accessor : s_Accessors)
        accessor.SetLookup(lookup);
}
