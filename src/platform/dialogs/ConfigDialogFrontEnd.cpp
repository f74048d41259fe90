/*
 * Keeps the front end that the configuration dialog runs on, without owning it, and answers with
 * the headless one while none is set.
 */
#include "platform/dialogs/ConfigDialogSurface.h"
#include "platform/dialogs/RecordingConfigDialog.h"

namespace
{

HeadlessConfigDialogFrontEnd s_Headless;
ConfigDialogFrontEnd* s_FrontEnd = nullptr;

} // namespace

void SetConfigDialogFrontEnd(ConfigDialogFrontEnd* frontEnd)
{
    s_FrontEnd = frontEnd;
}

ConfigDialogFrontEnd& GetConfigDialogFrontEnd()
{
    return s_FrontEnd ? *s_FrontEnd : s_Headless;
}
