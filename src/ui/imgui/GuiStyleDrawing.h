#pragma once

#include "object/types/SceneObject.h"
#include "ui/imgui/GuiConstants.h"

#include <cstdint>

class CachedTextMesh;
class Material;
class Texture;
struct ControlContent;
struct ControlStyle;
struct GuiState;
struct StyleState;

struct GuiStyleDrawFlags
{
    bool hover = false;
    bool active = false;
    bool on = false;
    bool keyboard = false;
};

// What a text field adds to a style: its cursor or selection, and the
// composition underline.
struct GuiTextStateDraw
{
    bool drawUnderline = false;
    int32_t firstIndex = 0;
    int32_t lastIndex = 0;
    float cursorColour[4] = {kGuiUnit, kGuiUnit, kGuiUnit, kGuiUnit};
    float selectionColour[4] = {kGuiUnit, kGuiUnit, kGuiUnit, kGuiUnit};
};

// Shader names of the three GUI materials.
inline constexpr const char* kGuiTextureShaderName = "Hidden/Gui-Texture";
inline constexpr const char* kGuiTextShaderName = "Hidden/Gui-Text";
inline constexpr const char* kGuiMaterialAShaderName = "Hidden/Gui-TextureClip";
inline constexpr const char* kGuiColourProperty = "_Color";
inline constexpr const char* kGuiMainTextureProperty = "_MainTex";
// The underline: thickness and offset as fractions of the line height.
constexpr float kGuiUnderlineThickness = 0.08f;
constexpr float kGuiUnderlineOffset = 0.95f;
// How far below a line the end must be to count as a later line.
constexpr float kGuiLineSlack = 1.0f;

void DrawGuiStyle(const ControlStyle* style, GuiState& state, const GuiRect& rect, const ControlContent& content,
                  const GuiStyleDrawFlags& flags);
void DrawGuiStyleWithTextState(const ControlStyle* style, GuiState& state, const GuiRect& rect,
                               const ControlContent& content, const GuiStyleDrawFlags& flags,
                               const GuiTextStateDraw& text);
void DrawStyleBackground(const ControlStyle& style, GuiState& state, const GuiRect& rect, const StyleState& look);
void DrawStyleContent(const ControlStyle& style, GuiState& state, const GuiRect& rect, const ControlContent& content,
                      const StyleState& look);
void DrawStyleText(const ControlStyle& style, const GuiRect& textRect, CachedTextMesh& mesh);
void DrawGuiTextureWithBorders(const float tint[4], const GuiRect& rect, Texture* texture, int32_t left, int32_t right,
                               int32_t top, int32_t bottom);
void DrawStyleCursor(const ControlStyle& style, GuiState& state, const GuiRect& rect, const ControlContent& content,
                     int32_t index, const float colour[4]);
void DrawStyleSelection(const ControlStyle& style, GuiState& state, const GuiRect& rect,
                        const ControlContent& content, int32_t first, int32_t last, const float cursorColour[4],
                        const float selectionColour[4]);
void DrawStyleUnderline(const ControlStyle& style, GuiState& state, const GuiRect& rect,
                        const ControlContent& content, int32_t first, int32_t last, const StyleState& look);

// Made on first use from their shaders; null while the shader is missing.
Material* GetGuiTextureMaterial();
Material* GetGuiTextMaterial();
Material* GetGuiMaterialA();
// Between runs: forgets the materials (the object system owns them).
void ForgetGuiMaterials();

// Sees every textured rect and text the style code draws, in order, before it
// goes to the device: what tools and tests inspect without reading pixels.
struct GuiDrawRecord
{
    enum Kind : int32_t
    {
        kTexture,
        kText
    };
    Kind kind = kTexture;
    GuiRect rect;
    InstanceId texture = 0;
    uint32_t tint = 0;
    int32_t borders[4] = {};
};
using GuiDrawObserver = void (*)(const GuiDrawRecord& record);
void SetGuiDrawObserver(GuiDrawObserver observer);
