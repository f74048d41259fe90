#include "text/layout/CachedTextMesh.h"

// The cache itself comes with the text generator; until then it is always empty.
void SweepCachedTextMeshes()
{
}

void ClearCachedTextMeshes()
{
}
