#pragma once

#include <cstdint>

// One of the GUI's script binding tables: managed method names and native
// functions in parallel, the names ending with a null entry.
struct GuiBindingTable
{
    const char* const* names = nullptr;
    const void* const* functions = nullptr;
};

// Events, GUI state, controls and windows, clipping, styles, then style
// states with the skin and services: registered in this order.
constexpr int32_t kGuiBindingTableCount = 6;

// Installed by the bindings from their registration; empty until then.
// Null gives every table back its empty form.
void SetGuiBindingTables(const GuiBindingTable* tables);
const GuiBindingTable& GetGuiBindingTable(int32_t index);
// Registers every pair of one table with the script runtime.
void RegisterGuiBindingTable(const GuiBindingTable& table);
