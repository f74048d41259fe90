#pragma once

#include <cstdint>

class ClipAsset;
class Entity;

// Writes the pose of one clip at one time into an entity's transforms and
// animated properties: through the entity's Animator when it samples the
// clip, otherwise curve by curve. The time is first wrapped into the clip's
// range by the wrap mode. Curves that cannot be bound are skipped. The
// answer is the Animator's when it sampled the clip, else false.
bool SampleClipOnEntity(Entity& entity, ClipAsset& clip, float time, int32_t wrapMode);
