#pragma once

#include "core/memory/DynamicArray.h"
#include "lighting/integration/LightingMetaPassCapture.h"
#include "math/Hash128.h"

class PrecomputedLightingMap;

// One capture item per renderer record of the system, in record order: the
// record's object and lightmap scale-offset, a terrain's cell placed by its
// texture scale-offset in this system and its own realtime lightmap
// scale-offset.
void BuildMetaPassItems(const Hash128& systemId, const PrecomputedLightingMap& data,
                        DynamicArray<MetaPassItem>& items);
