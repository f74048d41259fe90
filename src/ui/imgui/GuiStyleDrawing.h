#pragma once

#include "ui/imgui/GuiConstants.h"

struct ControlContent;
struct GuiState;

// A control's look, drawn with its interaction flags. Styles are drawn by the
// style code; until it exists a style is an opaque handle and nothing is drawn.
struct ControlStyle;

struct GuiStyleDrawFlags
{
    bool hover = false;
    bool active = false;
    bool on = false;
    bool keyboard = false;
};

void DrawGuiStyle(const ControlStyle* style, GuiState& state, const GuiRect& rect, const ControlContent& content,
                  const GuiStyleDrawFlags& flags);
