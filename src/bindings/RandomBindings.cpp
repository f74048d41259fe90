/*
 * Lets scripts seed, save, restore and draw from the one generator that GetGlobalRandom() returns.
 * No state is kept here, so script draws share a single sequence with whatever else uses that
 * generator, and seeding or restoring it changes what every later draw gives. One macro list pairs
 * managed names with these functions, and the resulting table is what gets registered.
 */
#include "bindings/RandomBindings.h"

int32_t RandomGetSeed()
{
    // The x word: the seed only until the first draw moves it on.
    return int32_t(GetGlobalRandom().x);
}

// The cast keeps the bits, so a seed of -1 goes in as 4294967295, and RandomGetSeed's cast back
// gives -1 again until a draw.
void RandomSetSeed(int32_t seed)
{
    GetGlobalRandom().Seed(uint32_t(seed));
}

// Copies the whole generator, so passing the copy to RandomSetState later replays the draws that
// followed this call.
void RandomGetState(RandomState* out)
{
    *out = GetGlobalRandom();
}

void RandomSetState(const RandomState* state)
{
    GetGlobalRandom() = *state;
}

float RandomGetValue()
{
    return GetGlobalRandom().NextFloat01();
}

float RandomRangeFloat(float min, float max)
{
    return GetGlobalRandom().RangeFloat(min, max);
}

// Scripts reach this as RandomRangeInt; the name Range belongs to the float version.
int32_t RandomRangeInt(int32_t min, int32_t max)
{
    return GetGlobalRandom().RangeInt(min, max);
}

void RandomGetPointInBall(Vector3* out)
{
    *out = GetGlobalRandom().PointInBall();
}

void RandomGetPointInDisc(Vector2* out)
{
    *out = GetGlobalRandom().PointInDisc();
}

void RandomGetPointOnSphere(Vector3* out)
{
    *out = GetGlobalRandom().PointOnSphere();
}

void RandomGetUniformRotation(Quaternion* out)
{
    *out = GetGlobalRandom().UniformRotation();
}

void RandomGetNormalisedRotation(Quaternion* out)
{
    *out = GetGlobalRandom().NormalisedRotation();
}

namespace
{

// The seed setter and the explicit seeding call share one function.
#define RANDOM_BINDINGS(X)                                                                                       \
    X("GannetCore.Random::get_seed", RandomGetSeed)                                                             \
    X("GannetCore.Random::set_seed", RandomSetSeed)                                                             \
    X("GannetCore.Random::InitState", RandomSetSeed)                                                            \
    X("GannetCore.Random::get_state_ByRef", RandomGetState)                                                  \
    X("GannetCore.Random::set_state_ByRef", RandomSetState)                                                  \
    X("GannetCore.Random::get_value", RandomGetValue)                                                           \
    X("GannetCore.Random::Range", RandomRangeFloat)                                                             \
    X("GannetCore.Random::RandomRangeInt", RandomRangeInt)                                                      \
    X("GannetCore.Random::get_insideUnitSphere_ByRef", RandomGetPointInBall)                                 \
    X("GannetCore.Random::GetRandomUnitCircle", RandomGetPointInDisc)                                           \
    X("GannetCore.Random::get_onUnitSphere_ByRef", RandomGetPointOnSphere)                                   \
    X("GannetCore.Random::get_rotationUniform_ByRef", RandomGetUniformRotation)                              \
    X("GannetCore.Random::get_rotation_ByRef", RandomGetNormalisedRotation)

// Expanding the same list twice keeps names and functions at matching indexes.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The table holds no count, so the closing nullptr marks its end.
const char* const kRandomNames[] = {RANDOM_BINDINGS(BINDING_NAME) nullptr};
const void* const kRandomFunctions[] = {RANDOM_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

// The header's extern declaration gives this const external linkage, which the core family list
// needs to take its address.
const ScriptBindingTable kRandomBindings = {kRandomNames, kRandomFunctions};

void RegisterRandomBindings()
{
    RegisterScriptBindingTable(kRandomBindings);
}
