#include "gfx/renderers/renderloop/RenderLoop.h"

void RenderForward(RenderLoop&, DynamicArray<RenderItem>&, const RenderLoopCullResults&, bool, bool, bool, uint32_t)
{
}
