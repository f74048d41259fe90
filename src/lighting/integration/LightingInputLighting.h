#pragma once

#include "core/memory/DynamicArray.h"
#include "lighting/integration/LightingMetaPassCapture.h"
#include "math/Hash128.h"

class PrecomputedLightingMap;
struct LightingSystemRecord;
struct Vector4;

// One capture item per renderer record of the system, in record order: the
// record's object and lightmap scale-offset, a terrain's cell placed by its
// texture scale-offset in this system and its own realtime lightmap
// scale-offset.
void BuildMetaPassItems(const Hash128& systemId, const PrecomputedLightingMap& data,
                        DynamicArray<MetaPassItem>& items);

// Gives the whole instance of the key a constant emission colour (sRGB,
// linearised) and recomputes the record's emission buffer from its emission
// image; false when a piece of the record's input is missing or nothing of
// the instance is in the input.
bool WriteConstantEmission(const Hash128& instanceKey, LightingSystemRecord* record, const Vector4& colour);
// The range the emission image's bytes encode, as the emission meta pass
// wrote them.
float InputEmissionRange();
