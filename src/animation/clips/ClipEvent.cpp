#include "animation/clips/ClipEvent.h"

#include "object/types/SceneObject.h"

void CopyResolvedReference(const ClipInfoPair& src, ClipInfoPair& dst)
{
    dst.clipId = ObjectRef::Get(src.clipId) ? src.clipId : 0;
    dst.weight = src.weight;
}
