#pragma once

#include "object/ManagerTable.h"

// The global manager of slot 19, read through GetManager (19). Only the class
// exists so far; its table and scene callbacks come with the script layer.
class ScriptLoadMethodTable : public GlobalManager
{
    GANNET_CLASS(ScriptLoadMethodTable, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    ScriptLoadMethodTable(MemoryCategory category, int32_t creationMode)
        : GlobalManager(category, creationMode)
    {
    }
};

constexpr int32_t kScriptLoadMethodTableClassId = 300;
