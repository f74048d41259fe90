#include "text/layout/WorldTextRebuild.h"

void RebuildAllWorldTexts()
{
    // The world text component has no mesh of its own yet; once it has, each
    // live one rebuilds it here.
}
