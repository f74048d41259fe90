#include "ui/imgui/GuiStyleDrawing.h"

void DrawGuiStyle(const ControlStyle* style, GuiState& state, const GuiRect& rect, const ControlContent& content,
                  const GuiStyleDrawFlags& flags)
{
    (void)style;
    (void)state;
    (void)rect;
    (void)content;
    (void)flags;
}
