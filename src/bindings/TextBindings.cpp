#include "bindings/TextBindings.h"

#include "text/layout/TextBindingTables.h"

namespace
{
const char* const kNoTextNames[] = {nullptr};
const void* const kNoTextFunctions[] = {nullptr};
} // namespace

void InstallTextScriptBindings()
{
    SetTextScriptBindingTable(kNoTextNames, kNoTextFunctions);
}
