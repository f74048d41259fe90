#pragma once

#include "animation/definitions/EvaluationRecords.h"
#include "object/serialize/BlobAllocator.h"

class SceneObject;
struct ValueArraySchema;
struct ValueArray;

// The definition an animator plays one clip by, without a controller asset:
// one layer at full weight over one state machine of one state, whose one-leaf
// blend tree plays the clip. The parameter table is a copy of the clip's value
// table (valueTable, may be null) and the defaults are laid out for it, filled
// from the clip's defaults when given. The state's three ids are the CRC-32 of
// the clip's name. Null when an allocation fails (nothing is left behind).
ControllerDef* BuildSingleClipControllerDef(const SceneObject& clip, const ValueArraySchema* valueTable,
                                            const ValueArray* defaults, BlobAllocator& allocator);
// Releases a definition made by the builder, record by record; null does nothing.
void ReleaseSingleClipControllerDef(ControllerDef* controller, BlobAllocator& allocator);
