#pragma once

#include <cstdint>
#include <string>

class ObjectFileBuilder;
class WrittenObjects;

// The built-in table's plain textures, drawn here since no artwork ships with
// the player: a checker, the user interface's shapes (white on clear, so that
// a graphic's colour tints them), plain white and black, and the noise set.
// All are RGBA, small and the same on every build.

// One texture of the set: its table name, local id and size.
struct BuiltinTextureSpec
{
    const char* name;
    int64_t localId;
    int32_t width;
    int32_t height;
};
constexpr int32_t kBuiltinUiShapeSize = 32;
constexpr int32_t kBuiltinCheckerSize = 64;
// The checker's squares, light and dark (grey levels).
constexpr int32_t kBuiltinCheckerSquare = 8;
constexpr uint8_t kBuiltinCheckerLight = 255;
constexpr uint8_t kBuiltinCheckerDark = 204;
constexpr int32_t kBuiltinPlainSize = 4;
constexpr int32_t kBuiltinNoiseSize = 64;
constexpr int32_t kBuiltinNoiseCount = 26;
constexpr int64_t kBuiltinNoiseFirstLocalId = 11001;
// The user interface's sprite over the whole of its texture, and its border
// for sliced drawing.
constexpr int64_t kBuiltinUiSpriteTextureLocalId = 10403;
constexpr int64_t kBuiltinUiSpriteLocalId = 10404;
constexpr float kBuiltinUiSpriteBorder = 10.0f;

// Every texture but the noise set, in local-id order.
constexpr BuiltinTextureSpec kBuiltinShapeTextures[] = {
    {"Checker.png", 10400, kBuiltinCheckerSize, kBuiltinCheckerSize},
    {"Knob.psd", 10401, kBuiltinUiShapeSize, kBuiltinUiShapeSize},
    {"Background.psd", 10402, kBuiltinUiShapeSize, kBuiltinUiShapeSize},
    {"Sprite.psd", kBuiltinUiSpriteTextureLocalId, kBuiltinUiShapeSize, kBuiltinUiShapeSize},
    {"Checkmark.psd", 10407, kBuiltinUiShapeSize, kBuiltinUiShapeSize},
    {"Dropdown.psd", 10408, kBuiltinUiShapeSize, kBuiltinUiShapeSize},
    {"InputField.psd", 10409, kBuiltinUiShapeSize, kBuiltinUiShapeSize},
    {"Mask.psd", 10410, kBuiltinUiShapeSize, kBuiltinUiShapeSize},
    {"Panel.psd", 10411, kBuiltinUiShapeSize, kBuiltinUiShapeSize},
    {"White.png", 10413, kBuiltinPlainSize, kBuiltinPlainSize},
    {"Black.png", 10414, kBuiltinPlainSize, kBuiltinPlainSize},
};

// Names, draws and adds the textures, the noise set and the sprite to the
// file. False with the reason in error.
bool AddBuiltinTextures(ObjectFileBuilder& file, WrittenObjects& made, std::string& error);
