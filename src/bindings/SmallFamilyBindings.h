#pragma once

#include "math/SphericalHarmonics9.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "bindings/ScriptBindingSupport.h"

// Small static families, each wrapping one engine facility: the draw
// (sorting) layers, third-order spherical harmonics, the start-up splash,
// memory statistics, the wind source's cached settings (its mode and five
// strengths, each stored only when it differs), and calls that are accepted
// here and only log.
extern const ScriptBindingTable kSortingLayerBindings;
extern const ScriptBindingTable kSphericalHarmonicsBindings;
extern const ScriptBindingTable kSplashScreenBindings;
extern const ScriptBindingTable kMemoryStatisticsBindings;
void RegisterSortingLayerBindings();
void RegisterSphericalHarmonicsBindings();
void RegisterSplashScreenBindings();
void RegisterMemoryStatisticsBindings();

// Log line of the calls that are not available here.
constexpr int kUnavailableOperationLine = 1;
extern const char kUnavailableOperationText[];

int32_t SortingLayerGetLayerValueFromId(int32_t id);
uint8_t SortingLayerIsValidId(int32_t id);
ScriptObject* SortingLayerGetAllIds();
int32_t SortingLayerGetLayerValueFromName(ScriptObject* name);
int32_t SortingLayerGetIdFromName(ScriptObject* name);
ScriptObject* SortingLayerGetNameFromId(int32_t id);

void SphericalHarmonicsClear(SphericalHarmonics9* coefficients);
void SphericalHarmonicsAddAmbient(Vector3 colour, SphericalHarmonics9* coefficients);
void SphericalHarmonicsAddDirectional(Vector3 colour, const Vector4* direction, SphericalHarmonics9* coefficients);

uint8_t SplashScreenIsFinished();
void SplashScreenBegin();
void SplashScreenDraw();

class WindSource;
// A missing receiver raises the null-reference exception.
void WindSourceSetMode(ScriptObject* self, int32_t mode);
void WindSourceSetRadius(ScriptObject* self, float value);
void WindSourceSetMainStrength(ScriptObject* self, float value);
void WindSourceSetTurbulence(ScriptObject* self, float value);
void WindSourceSetPulseMagnitude(ScriptObject* self, float value);
void WindSourceSetPulseFrequency(ScriptObject* self, float value);
float WindSourceGetPulseMagnitude(ScriptObject* self);

uint8_t MemoryStatisticsSetExtraAllocatorSize(uint32_t bytes);
int32_t MemoryStatisticsGetExtraAllocatorUsed();
int32_t MemoryStatisticsGetTotalUsed();
int32_t MemoryStatisticsGetTotalReserved();
int32_t MemoryStatisticsGetReservedUnused();

void UnavailableOperationOpen();
void UnavailableOperationClose();
void UnavailableOperationWithText(ScriptObject* text);
int32_t UnavailableOperationQuery(ScriptObject* text);
