/*
 * Holds six slots of parallel name and function tables and hands a table's pairs to the script
 * runtime. Unfilled slots and bad indexes give a table whose name list is only the ending null.
 */
#include "ui/imgui/GuiBindingTables.h"

#include "object/managed/ScriptNativeMethods.h"

namespace
{
const char* const kNoNames[] = {nullptr};
const void* const kNoFunctions[] = {nullptr};
const GuiBindingTable kEmptyTable{kNoNames, kNoFunctions};
GuiBindingTable s_Tables[kGuiBindingTableCount] = {kEmptyTable, kEmptyTable, kEmptyTable,
                                                   kEmptyTable, kEmptyTable, kEmptyTable};
} // namespace

void SetGuiBindingTables(const GuiBindingTable* tables)
{
    for (int32_t i = 0; i < kGuiBindingTableCount; ++i)
    {
        // An entry lacking either array is replaced whole, so a stored table never has a null
        // pointer.
        const bool complete =
            tables != nullptr && tables[i].names != nullptr && tables[i].functions != nullptr;
        s_Tables[i] = complete ? tables[i] : kEmptyTable;
    }
}

const GuiBindingTable& GetGuiBindingTable(int32_t index)
{
    return index >= 0 && index < kGuiBindingTableCount ? s_Tables[index] : kEmptyTable;
}

void RegisterGuiBindingTable(const GuiBindingTable& table)
{
    for (int i = 0; table.names[i] != nullptr; ++i)
        RegisterNativeMethod(table.names[i], table.functions[i]);
}
