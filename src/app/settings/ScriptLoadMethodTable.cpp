#include "app/settings/ScriptLoadMethodTable.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ScriptLoadMethodTable)
