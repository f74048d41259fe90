#include "shell/SoftwareCursor.h"

#include "app/SharedOperations.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/renderers/screen/ScreenQuad.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/Texture.h"
#include "input/InputManager.h"
#include "math/Color.h"
#include "input/backend/Cursor.h"

void DrawSoftwareCursor()
{
    auto* texture = dynamic_cast<Texture*>(GetCursorTexture());
    const DisplayManager* screen = GetDisplayManager();
    GraphicsDevice* device = GetGraphicsDevice();
    if (!texture || !screen || !screen->GetCursorVisible() || !device)
        return;
    const InputManager* input = GetInputManager();
    const float mouseX = input ? input->GetMouseX() : 0.0f;
    const float mouseY = input ? input->GetMouseY() : 0.0f;
    float hotspotX = 0.0f;
    float hotspotY = 0.0f;
    GetCursorHotspot(hotspotX, hotspotY);
    MatrixStateScope matrices(*device);
    SetWindowPixelProjection();
    // The hotspot counts from the top left, the mouse from the bottom left: the
    // rectangle starts at the hotspot's row and runs down by the texture height.
    const Rect rect(float(int32_t(mouseX - hotspotX)), float(int32_t(mouseY + hotspotY)),
                    float(texture->GetDataWidth()), -float(texture->GetDataHeight()));
    const uint8_t channel = uint8_t(FloatToByte(kSoftwareCursorColor));
    const uint8_t color[4] = {channel, channel, channel, channel};
    DrawScreenTexture(rect, texture, color, nullptr, -1);
}
