#include "text/layout/TextScriptTypes.h"

void CallFontTextureRebuiltHandler(Font*)
{
    // Found by name in the scripts once the text script types are made.
}
